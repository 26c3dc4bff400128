// editor_session.cpp: the headless editor (editor_session.h).
#include "select/editor_session.h"

#include <cstdarg>
#include <cstdio>
#include <numbers>

#include "facetor_model/geom_table.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/overlay.h"
#include "render/primitives.h"
#include "select/camera.h"
#include "select/input.h"
#include "select/picking.h"

namespace facetor::select {

namespace {
// Rebuilds the projection globals from the current gFarClipPlane, with pi/2 as the angle argument,
// then sets the viewport perspective for the given height.
void setProjection(int height) {
  render::D3DMATRIX proj;
  render::SetProjectionMatrixGlobals(proj, std::numbers::pi_v<float> / 2.0f, 1.0f, 1.0f,
                                     render::pipeline().gFarClipPlane);
  render::setViewPerspective(height);
}

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte buffer and appends it. vsnprintf truncates longer output rather than
// writing past the buffer.
void appendf(std::string& out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}
} // namespace

// Creates and owns a software device of the given size. Only this constructor lets savePng produce
// a picture.
EditorSession::EditorSession(int width, int height)
    : m_software(std::make_unique<render::SoftwareDevice>(width, height)),
      m_target(m_software.get()) {
  setUp();
}

// Draws into a device owned by the caller, so m_software stays empty.
EditorSession::EditorSession(render::RenderDevice& target) : m_target(&target) {
  setUp();
}

// Resets every global the editor uses, then hooks this session's info bar, command list and
// actions into them. Both constructors run it, so creating a second session resets the state the
// first one relies on.
void EditorSession::setUp() {
  resetGeomToolState();
  setGeomToolHooks({&m_info, &m_commands, nullptr, nullptr});
  render::resetPipeline();
  render::resetDisplay();
  render::resetFrame();
  render::resetOverlay();
  resetSelectState();

  render::display().HaveZBuffer = 1;
  render::attachRenderDevice(*m_target);
  setProjection(m_target->height());
  render::pipeline().LightSourceDirection1 = render::vector_4{0.4f, 0.8f, -0.45f};
  render::pipeline().LightSourceDirection1.Normalize();

  // A deterministic clock: FPUf is the 16 ms between frames.
  render::FrameGlobals& f = render::frame();
  render::display().rdtsc_freq = 1000;
  // Both time sources read m_clockMs, which advances only in runFrame, so timing is the same on
  // every run.
  f.timeSource = [this] { return static_cast<std::uint32_t>(m_clockMs); };
  f.cycleSource = [this] { return m_clockMs; };
  f.FPUf = static_cast<float>(kSessionFrameMs);
  f.hooks.drawEditorGeometry = &geomObjDraw;
  f.hooks.drawDragBox = &drawSelectDragBox;
  render::setEditorActions(&m_actions);
  // Publishes the starting camera view before the first frame.
  applyCameraView();
}

EditorSession::~EditorSession() {
  // Clears the hooks setUp installed so the globals stop pointing into this session once it is
  // destroyed.
  render::setEditorActions(nullptr);
  render::frame().hooks = render::FrameHooks{};
  render::frame().timeSource = nullptr;
  render::frame().cycleSource = nullptr;
  render::resetDisplay(); // releases the interface textures while the device lives
  setGeomToolHooks({});
  resetGeomToolState();
}

// Runs one frame. It moves the previous key snapshot to last_game_input and takes a fresh one from
// heldKeys. Then it runs camera and model processing, advances the clock, and renders.
void EditorSession::runFrame() {
  SelectState& s = selectState();
  s.last_game_input = s.game_input;
  s.game_input = s.heldKeys;

  GameTask();
  geomObjProcess();
  // Uses m_frameStep's result for the step when it is set, and kSessionFrameMs otherwise.
  m_clockMs += m_frameStep ? m_frameStep() : kSessionFrameMs;
  render::RenderFrame(*m_target);

  render::overlay().leftButton = false; // a press clicks a tool only in its own frame
}

void EditorSession::setInteraction(platform::Interaction* ui, platform::LogFile* log) {
  // Keeps the session's info bar and command list and adds the given ui and log.
  setGeomToolHooks({&m_info, &m_commands, ui, log});
}

// Returns only the commands posted since the last call. If the list now holds fewer than
// m_commandsTaken entries, the result is empty and the mark drops back to the list's size.
std::vector<int> EditorSession::takePostedCommands() {
  const std::vector<int>& all = m_commands.commands;
  std::vector<int> fresh(
      all.begin() + static_cast<std::ptrdiff_t>(std::min(m_commandsTaken, all.size())), all.end());
  m_commandsTaken = all.size();
  return fresh;
}

void EditorSession::runFrames(int count) {
  for (int i = 0; i < count; ++i) runFrame();
}

void EditorSession::mouseMove(std::int32_t x, std::int32_t y) {
  handleMouseMoveTo(x, y);
}
void EditorSession::leftDown() {
  handleLeftButtonDown();
}
void EditorSession::leftUp() {
  handleLeftButtonUp();
}
void EditorSession::rightDown() {
  handleRightButtonDown();
}
void EditorSession::rightUp() {
  handleRightButtonUp();
}
void EditorSession::keyDown(Key key) {
  select::keyDown(key);
}
void EditorSession::keyUp(Key key) {
  select::keyUp(key);
}

bool EditorSession::setLevel(std::int16_t level) {
  render::OverlayGlobals& o = render::overlay();
  // Every level except object needs an editable selected object. Without one, an error goes to the
  // info bar and the level stays as it was.
  if (level != kLevelObject && !m_actions.selectedObjectEditable()) {
    render::infoBar().error("$r7$g2$b2No Object Selected!!!");
    return false;
  }
  GeomToolState& m = geomTool();
  m.gSelectionLevel = level;
  // Draw type is 0 at object level, 2 at vertex level and 1 at quad and tri levels.
  m.gModelDrawType = level == kLevelObject ? 0 : (level == kLevelVertex ? 2 : 1);
  if (level != kLevelObject) o.gCursorMode = 0;
  return true;
}

void EditorSession::renderSizeChanged() {
  // Reattaches the device so the renderer picks up its new size, then rebuilds the projection for
  // the new height.
  render::attachRenderDevice(*m_target);
  setProjection(m_target->height());
}

void EditorSession::setFarClip(float distance) {
  render::pipeline().gFarClipPlane = distance;
  setProjection(m_target->height());
}

bool EditorSession::savePng(const std::filesystem::path& path, std::string* error) const {
  if (!m_software) {
    if (error) *error = "this session draws into a device that keeps no picture";
    return false;
  }
  return render::writePng(m_software->colour(), path, error);
}

std::string EditorSession::infoText() const {
  return render::overlay().szInfoBarText.data();
}

// Builds a text snapshot of the selection, the camera position and every object's vertices and
// faces. Objects are listed by following prev links from lastGeomObjUsed until -1.
std::string EditorSession::dumpModel() const {
  const GeomToolState& m = geomTool();
  const render::OverlayGlobals& o = render::overlay();
  const GEOM_CAMERA& c = selectState().testCamera;
  std::string out;
  appendf(out, "selected %d level %d drawtype %d cursor %d built %d\n", m.gSelectedObject,
          m.gSelectionLevel, m.gModelDrawType, o.gCursorMode, o.currentBuiltVertex);
  out += "selected-vertices";
  for (int i = 0; i < m.gNumSelectedVertex; ++i)
    appendf(out, " %d", m.gSelectedVertexList[static_cast<std::size_t>(i)]);
  out += "\nselected-faces";
  for (int i = 0; i < m.gNumSelectedFaces; ++i)
    appendf(out, " %d", m.gSelectedFacesList[static_cast<std::size_t>(i)]);
  appendf(out, "\ncamera %g %g %g\n", double(c.x), double(c.y), double(c.z));
  for (std::int16_t i = m.lastGeomObjUsed; i != -1;
       i = m.geomObj[static_cast<std::size_t>(i)].prev) {
    const GEOMOBJ& g = m.geomObj[static_cast<std::size_t>(i)];
    appendf(out,
            "object %d \"%s\" position %g %g %g colour %d %d %d flags %d vertices %d faces %d\n", i,
            g.name, double(g.x), double(g.y), double(g.z), g.red, g.green, g.blue, g.flags & 0xFFFF,
            g.numVertex, g.numFaces);
    for (int v = 0; v < g.numVertex; ++v) {
      const point_4& p = g.vertexBuffer[static_cast<std::size_t>(v)];
      appendf(out, "  v %d %g %g %g\n", v, double(p.aElements[0]), double(p.aElements[1]),
              double(p.aElements[2]));
    }
    for (int f = 0; f < g.numFaces; ++f) {
      const GEOMFACE& face = g.faceBuffer[static_cast<std::size_t>(f)];
      appendf(out, "  f %d %d %d %d %d %d flags %d\n", f, face.numVert, face.links[0],
              face.links[1], face.links[2], face.links[3], face.flags & 0xFFFF);
    }
  }
  return out;
}

} // namespace facetor::select
