// facetor_window.h: the editor's main window: menu bar "APPMENU" and accelerators, the
// command table, the frame loop, keyboard and mouse, the display modes, the device and
// input-device menus, the posted dialogs and undo/redo.
//
// Frames run on demand: input, a held key, a moving camera, a rolling console or an
// info-bar text still counting down asks for the next frame, at most one per display
// refresh; an idle editor runs none. Frames stop while the window is inactive or
// paused (menus, dialogs, message boxes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include "facetor_model/undo_history.h"
#include "facetor_settings/editor_settings.h"
#include "render/device.h"
#include "render/software_device.h"
#include "select/keyboard.h"
#include "software_target.h"

class QAction;
class QMenu;
class QWidget;

namespace platform {
class Interaction;
class LogFile;
} // namespace platform

namespace facetor::select {
class EditorSession;
}

namespace facetor::app {

class GlDevice;
class GlView;
class SoftwareView;

// Command ids of the menus (kept as each action's data; one switch runs them all).
enum Command : int {
  kCmdAbout = 1,
  kCmdExit = 2,
  kCmdHelp = 40002,
  kCmdOpen = 40005,
  kCmdSave = 40006,
  kCmdExportAsc = 40007,
  kCmdNew = 40009,
  kCmdMerge = 40010,
  kCmdImportAsc = 40011,
  kCmdBackfaces = 40012,
  kCmdWorldView = 40023,
  kCmdWorldShading = 40024,
  kCmdViewDepth = 40025,
  kCmdGrid = 40026,
  kCmdUndo = 40100, // the editor's own additions, beyond the original table
  kCmdRedo = 40101,
  kCmdModeFirst = 100,
  kCmdDeviceFirst = 200,
  kCmdInputFirst = 300,
};

// The editor keys (select::keyBit) a game-input bit set stands for: the keys that set
// those bits on the keyboard, as far as they are held keys (arrows, C, X, Z, A).
std::uint32_t editorKeysOfGameInput(std::uint32_t gameInputBits);

// Shows the window maximised when the launcher asks for it through the environment
// (DSK_WINDOW_STATE=maximized), else as a normal window. True when maximised.
bool showAsLauncherAsks(QWidget& window);

struct WindowOptions {
  bool forceSoftware = false;    // no OpenGL even when a context can be had
  bool reportFirstFrame = false; // print the time from start to the first frame
  std::function<long long()> startedMs = [] { return 0LL; }; // milliseconds since start
};

class FacetorWindow final : public QMainWindow {
public:
  FacetorWindow(platform::Interaction& ui, platform::LogFile& log, const EditorSettings& settings,
                WindowOptions options = {});
  ~FacetorWindow() override;

  // Runs one menu or accelerator command (the window procedure's command table).
  void command(int id, std::uint32_t itemData = 0);
  // The frame task (do_game_tasks); true when another frame is wanted.
  bool runFrame();
  // Asks for a frame on the next turn (at most one per refresh).
  void requestFrame();
  // Pause or resume the frame loop around a modal dialog, message box or menu.
  void AppPause(bool pause);

  // Input from the view, in widget pixels.
  void viewKey(int scanCode, bool down);
  void viewMouseMove(int x, int y);
  void viewMouseButton(bool left, bool down, int x, int y);
  void viewFocusLost();

  // The view's area in the widget for the render size (aspect kept, centred).
  QRect viewportIn(const QSize& widgetSize) const;
  int renderWidth() const { return m_renderWidth; }
  int renderHeight() const { return m_renderHeight; }
  // "T&L HAL", "RGB" (software OpenGL) or "Software" (no OpenGL at all).
  std::string deviceKind() const { return m_deviceKind; }
  bool usingOpenGl() const { return m_glView != nullptr; }
  // The last frame as drawn (render size).
  QImage grabFrame();
  int framesRun() const { return m_framesRun; }
  // The game-input bits read at the start of the last frame (the keyboard's or the
  // current joystick's).
  std::uint32_t gameInput() const { return game_input; }
  GlDevice* glDevice() const { return m_glDevice.get(); }
  const facetor::UndoHistory& history() const { return m_history; }
  QMenu* displayModesMenu() const { return m_modesMenu; }

  // Called by the views once their device exists (GL: in initializeGL).
  void deviceReady(render::RenderDevice& device, const std::string& kind,
                   const std::string& adapter);

protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void buildMenus();
  void buildModeMenu();
  void buildDeviceMenu();
  void buildInputMenu();
  QAction* addCommand(QMenu* menu, const QString& text, int id, const QKeySequence& key = {});
  void openPostedDialog(int id);
  void setRenderSize(int width, int height);
  void applyRenderStates();
  bool askQuit();
  void settleUndo();
  void undoRedo(bool redo);
  void updateCursor();
  // The joystick poll runs while a joystick is current and frames may run.
  void updateJoystickPoll();
  // Lets go of every key held (focus lost, a dialog or menu took the keyboard).
  void releaseKeys();
  void info(const std::string& text);
  void mapToRender(int x, int y, int& rx, int& ry) const;
  std::uint32_t frameStep();

  class PausingInteraction;
  platform::Interaction& m_ui;
  std::unique_ptr<PausingInteraction> m_pausingUi;
  platform::LogFile& m_log;
  EditorSettings m_settings;
  WindowOptions m_options;

  std::unique_ptr<GlDevice> m_glDevice;
  std::unique_ptr<SoftwareTarget> m_softDevice;
  GlView* m_glView = nullptr;
  SoftwareView* m_softView = nullptr;
  std::unique_ptr<facetor::select::EditorSession> m_session;
  std::string m_deviceKind = "RGB";
  std::string m_adapter = "Mode:";

  int m_renderWidth = 640, m_renderHeight = 480;
  bool fAppActive = false, fAppPaused = false;
  int m_pauseDepth = 0;
  int game_state = 0, old_game_state = -1, reset_3d_state = 0;
  bool m_loggedInitEngine = false;
  std::vector<std::byte> pMemoryHeapBase; // the engine's work block

  QTimer m_frameTimer;
  QTimer m_joystickPoll;
  bool m_soundStarted = false;
  QElapsedTimer m_clock;
  qint64 m_lastFrameMs = -1;
  bool m_lastWantedMore = false;
  std::uint32_t m_forcedStep = 0;
  int m_framesRun = 0;

  // The keyboard reader (game-input bits of the scan codes held), read once a frame
  // into game_input, the previous frame's kept in last_game_input.
  select::KeyboardInput m_keyboard;
  std::uint32_t game_input = 0, last_game_input = 0;

  facetor::UndoHistory m_history;
  std::string m_stepLabel = "Edit";
  QAction* m_undoAction = nullptr;
  QAction* m_redoAction = nullptr;
  QMenu* m_modesMenu = nullptr;
  QMenu* m_deviceMenu = nullptr;
  QMenu* m_inputMenu = nullptr;
  bool m_quitConfirmed = false;
};

} // namespace facetor::app
