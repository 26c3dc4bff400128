// editor_session.h: a headless editor: the geometry model, the rendering engine with
// a software device, and this module's input, passes and camera, driven one frame
// at a time. Tests and the facetor-script program replay input through it.
//
// The editor's state is process-wide (the model, the engine and this module each keep
// one), so one session may exist at a time; constructing one resets all three.
// Frames are deterministic: the frame clock advances 16 ms per frame and FPUf is 16.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "facetor_model/geom_state.h"
#include "render/software_device.h"
#include "select/editor_actions.h"
#include "select/select_state.h"

namespace platform {
class Interaction;
class LogFile;
} // namespace platform

namespace facetor::select {

inline constexpr std::uint32_t kSessionFrameMs = 16;

class EditorSession {
public:
  // Draws into its own software device of the given size.
  EditorSession(int width = 640, int height = 480);
  // Draws into `target` (which must outlive the session); savePng then fails.
  explicit EditorSession(render::RenderDevice& target);
  ~EditorSession();
  EditorSession(const EditorSession&) = delete;
  EditorSession& operator=(const EditorSession&) = delete;

  // One editor frame: input sampled, frame task, object pass, RenderFrame (with the
  // draw pass), then the edit level copied back into the model.
  void runFrame();
  void runFrames(int count);

  // Input, as the window procedure forwards it.
  void mouseMove(std::int32_t x, std::int32_t y);
  void leftDown();
  void leftUp();
  void rightDown();
  void rightUp();
  void keyDown(Key key);
  void keyUp(Key key);

  // What a click on the level's tool cell does: false (with the info-bar error) when
  // a level below objects is asked for without an editable selected object.
  bool setLevel(std::int16_t level);
  // The device changed size (a new display mode): clip window, interface textures
  // and projection follow it.
  void renderSizeChanged();
  // Sets gFarClipPlane and the projection that depends on it.
  void setFarClip(float distance);

  // For the editor program: the model's message boxes, file dialogs and log, and a
  // frame clock that advances by stepMs() per frame in place of the fixed 16 ms (the
  // program passes the real time since the last frame, capped, so time spent idle
  // never turns into one giant step).
  void setInteraction(platform::Interaction* ui, platform::LogFile* log);
  void setFrameStep(std::function<std::uint32_t()> stepMs) { m_frameStep = std::move(stepMs); }
  // Commands the model posted that are not taken yet, oldest first; taking empties it.
  std::vector<int> takePostedCommands();

  render::RenderDevice& device() { return *m_target; }
  bool savePng(const std::filesystem::path& path, std::string* error) const;
  // The model as text: selection state, then every object newest first with its
  // vertices and faces.
  std::string dumpModel() const;
  // Texts the model sent to the info bar, in order.
  const std::vector<std::string>& modelMessages() const { return m_info.messages; }
  // The information bar's current text.
  std::string infoText() const;
  const std::vector<int>& postedCommands() const { return m_commands.commands; }

private:
  void setUp();

  std::unique_ptr<render::SoftwareDevice> m_software; // null with an external target
  render::RenderDevice* m_target = nullptr;
  OverlayInfoBar m_info;
  RecordingCommandPoster m_commands;
  ModelEditorActions m_actions;
  std::uint64_t m_clockMs = 0;
  std::function<std::uint32_t()> m_frameStep;
  std::size_t m_commandsTaken = 0;
};

} // namespace facetor::select
