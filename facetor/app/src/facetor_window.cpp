// facetor_window.cpp: the editor's main window (facetor_window.h).
//
// Contents: construction and menus; the command table; the frame loop; input; the
// display modes; dialogs and undo.
#include "facetor_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QScreen>
#include <QStackedWidget>

#include <SDL.h>

#include "facetor_model/asc_file.h"
#include "facetor_model/geo_file.h"
#include "facetor_model/geom_state.h"
#include "gl_device.h"
#include "media_seams.h"
#include "platform/ini_file.h"
#include "platform/interaction.h"
#include "platform/log.h"
#include "render/display.h"
#include "render/frame.h"
#include "render/overlay.h"
#include "render/primitives.h"
#include "select/editor_session.h"
#include "select/input.h"
#include "select/keyboard.h"
#include "select/script_dialogs.h"
#include "select/select_state.h"
#include "views.h"

#ifdef FACETOR_HAVE_DIALOGS
#include "facetor_dialogs/editor_dialogs.h"
#endif

namespace facetor::app {

namespace {

// Serves as the window's object name and title, and as the profile section that stores the chosen
// device.
constexpr const char* kAppName = "DskFacetor";
constexpr std::uint32_t kNominalStepMs = 16; // a frame after an idle spell
constexpr std::uint32_t kMaxStepMs = 100;    // a slow frame counts at most this much
constexpr int kJoystickPollMs = 50;          // an idle editor looks at its joystick this often

// Sizes are compared first; characters go through unsigned char so std::tolower stays defined.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// True when an OpenGL 3.3 core context can be made on this display.
bool openGlAvailable() {
  // The context is created without a surface. The version is checked after creation because a
  // driver may grant a version other than the one requested.
  QOpenGLContext context;
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  context.setFormat(format);
  if (!context.create()) return false;
  return context.format().version() >= qMakePair(3, 3);
}

// The display's modes through SDL2, filtered as the mode menu filters them; the
// desktop's own size and the classic modes below it when SDL has no video.
std::vector<render::DisplayMode> displayModes(const QScreen* screen) {
  // Reads only display 0. A mode equal to one already listed is skipped, and the video subsystem
  // is shut down again once the list is read.
  std::vector<render::DisplayMode> modes;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m{};
      if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
      // Depth is the bits per pixel of the mode's pixel format.
      const render::DisplayMode mode{m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format))};
      if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // Without a screen, the fallback assumes a 1024 × 768 desktop at 32 bits; with one, depth is at
  // least 16.
  if (modes.empty()) {
    const QSize desktop = screen ? screen->size() : QSize(1024, 768);
    const int depth = screen ? std::max(16, screen->depth()) : 32;
    // For a 1280 × 1024 desktop this keeps 640 × 480 through 1280 × 1024 and drops 1920 × 1080.
    // The desktop's own size is then already present, so it is not added twice.
    for (const QSize s : {QSize(640, 480), QSize(800, 600), QSize(1024, 768), QSize(1280, 720),
                          QSize(1280, 1024), QSize(1920, 1080)})
      if (s.width() <= desktop.width() && s.height() <= desktop.height())
        modes.push_back({s.width(), s.height(), depth});
    const render::DisplayMode own{desktop.width(), desktop.height(), depth};
    if (std::find(modes.begin(), modes.end(), own) == modes.end()) modes.push_back(own);
  }
  // The menu filter applies to the SDL list and the fallback alike, so the result can be empty.
  std::erase_if(modes, [](const render::DisplayMode& m) { return !render::modeListedInMenu(m); });
  return modes;
}

} // namespace

// Bits with no pair in the table add nothing. For example, 0x0C yields the Left and Right key
// bits, and 0x2001 yields no keys.
std::uint32_t editorKeysOfGameInput(std::uint32_t bits) {
  using select::Key;
  using select::keyBit;
  // The keys that set the same bits on the keyboard: the arrows for the stick,
  // C, X, Z and A for buttons 4-7. Buttons 0-3 stand for right Ctrl, right Shift and
  // numeric pad 7, which are modifiers or camera views on the keyboard, not held keys.
  struct Pair {
    std::uint32_t bit;
    Key key;
  };
  static constexpr Pair pairs[] = {{0x2, Key::Down}, {0x4, Key::Left}, {0x8, Key::Right},
                                   {0x10, Key::Up},  {0x200, Key::C},  {0x400, Key::X},
                                   {0x800, Key::Z},  {0x1000, Key::A}};
  std::uint32_t keys = 0;
  for (const Pair& p : pairs)
    if (bits & p.bit) keys |= keyBit(p.key);
  return keys;
}

// Maximizes only when the variable is exactly "maximized"; the result tells the caller which way
// the window was shown.
bool showAsLauncherAsks(QWidget& window) {
  const char* state = std::getenv("DSK_WINDOW_STATE");
  if (state != nullptr && std::strcmp(state, "maximized") == 0) {
    window.showMaximized();
    return true;
  }
  window.show();
  return false;
}

// The model's message boxes, file dialogs and colour dialog, with the frame loop paused
// around each (an action-bar request can ask from inside a frame).
class FacetorWindow::PausingInteraction final : public platform::Interaction {
public:
  // Forwards each request to the wrapped interaction unchanged, holding a pause for the duration
  // of the call.
  PausingInteraction(FacetorWindow& w, platform::Interaction& ui) : m_w{w}, m_ui{ui} {}
  platform::MessageResult messageBox(std::string_view caption, std::string_view text,
                                     platform::MessageIcon icon,
                                     platform::MessageButtons buttons) override {
    Pause p(m_w);
    return m_ui.messageBox(caption, text, icon, buttons);
  }
  std::optional<std::string> openFileName(const platform::FileDialogRequest& r) override {
    Pause p(m_w);
    return m_ui.openFileName(r);
  }
  std::optional<std::string> saveFileName(const platform::FileDialogRequest& r) override {
    Pause p(m_w);
    return m_ui.saveFileName(r);
  }
  std::optional<platform::Rgb> chooseColour(platform::Rgb initial) override {
    Pause p(m_w);
    return m_ui.chooseColour(initial);
  }

private:
  // Pauses on construction and resumes in the destructor, so the resume also runs if the call
  // throws. AppPause counts depth, so nested pauses resume only when the outermost ends.
  struct Pause {
    explicit Pause(FacetorWindow& w) : m_w{w} { m_w.AppPause(true); }
    ~Pause() { m_w.AppPause(false); }
    FacetorWindow& m_w;
  };
  FacetorWindow& m_w;
  platform::Interaction& m_ui;
};

// --- construction -------------------------------------------------------------------------

FacetorWindow::FacetorWindow(platform::Interaction& ui, platform::LogFile& log,
                             const EditorSettings& settings, WindowOptions options)
    : m_ui{ui}, m_log{log}, m_settings{settings}, m_options{options} {
  setObjectName(kAppName);
  setWindowTitle(kAppName);
  // The render size is kept within 640–4095 by 480–4095; a saved width of 320, for example,
  // becomes 640.
  m_renderWidth = std::clamp(settings.gUserWidth, 640, 4095);
  m_renderHeight = std::clamp(settings.gUserHeight, 480, 4095);
  m_clock.start();
  // The timer is single-shot: each frame is scheduled on its own by requestFrame, so no timer runs
  // while nothing moves.
  m_frameTimer.setSingleShot(true);
  m_frameTimer.setTimerType(Qt::PreciseTimer);
  // With OpenGL, the view paints the frame itself. The software path runs the frame here, hands
  // the picture to its view, and schedules another only when runFrame says something is still
  // moving.
  connect(&m_frameTimer, &QTimer::timeout, this, [this] {
    if (m_glView) {
      m_glView->frameWanted();
    } else if (m_softView) {
      const bool more = runFrame();
      m_softView->setPicture(grabFrame());
      if (more) requestFrame();
    }
  });

  // An idle editor runs no frames: while a joystick is in use it is looked at a
  // few times a second, and a stick moved or a button held starts the frames again.
  m_joystickPoll.setInterval(kJoystickPollMs);
  connect(&m_joystickPoll, &QTimer::timeout, this, [this] {
    // Polls start frames only when none is already scheduled and the joystick reports nonzero
    // bits.
    if (!m_frameTimer.isActive() && ReadJoystickInput() != 0) requestFrame();
  });

  // Menus come first because deviceReady rebuilds the Device menu, and command ignores items until
  // a session exists.
  buildMenus();

  const std::string chosen = platform::GetProfileString(kAppName, "Device");
  // Software is used when forced by the options, chosen in the profile, or when no 3.3 context can
  // be made. Only the software path calls deviceReady from here.
  const bool software = options.forceSoftware || chosen == "Software" || !openGlAvailable();
  if (!software) {
    m_glDevice = std::make_unique<GlDevice>();
    m_glDevice->setLinearFiltering(settings.TextureLinear);
    m_glView = new GlView(*this, *m_glDevice, this);
    setCentralWidget(m_glView);
    m_glView->setFocus();
  } else {
    m_softDevice = std::make_unique<SoftwareTarget>(m_renderWidth, m_renderHeight);
    m_softView = new SoftwareView(*this, this);
    setCentralWidget(m_softView);
    m_softView->setFocus();
    deviceReady(*m_softDevice, "Software", "");
  }
  // Sizes the window so the area below the menu bar is 640 × 480.
  resize(640, 480 + menuBar()->sizeHint().height());
}

// Both timers stop first so no frame runs during teardown.
FacetorWindow::~FacetorWindow() {
  m_frameTimer.stop();
  m_joystickPoll.stop();
  // The session releases the interface textures while its device still lives.
  if (m_glView) m_glView->makeCurrent();
  m_session.reset();
  if (m_glView) m_glView->doneCurrent();
  // The views use the devices: they go first, before the members they point at.
  delete m_glView;
  delete m_softView;
  m_glView = nullptr;
  m_softView = nullptr;
}

// Runs each time a device is set up. It replaces the session, resets the tool and game state, and
// schedules the first frame.
void FacetorWindow::deviceReady(render::RenderDevice& device, const std::string& kind,
                                const std::string& adapter) {
  m_deviceKind = kind;
  // The adapter the settings name, when it is the one drawing; else "Mode:".
  const std::string renderer = adapter.substr(0, adapter.find(" ("));
  // The settings' device name appears in the title only when it is non-empty and matches the
  // adapter or its leading part, ignoring case.
  m_adapter = !m_settings.DeviceName.empty() && (sameIgnoringCase(m_settings.DeviceName, adapter) ||
                                                 sameIgnoringCase(m_settings.DeviceName, renderer))
                  ? m_settings.DeviceName
                  : "Mode:";
  char title[512];
  // snprintf truncates an over-long title to 511 characters rather than overrunning the buffer.
  std::snprintf(title, sizeof title, "%s - %s %s", kAppName, m_adapter.c_str(), kind.c_str());
  setWindowTitle(title);

  render::display().log = &m_log;
  render::display().TextureLinear = m_settings.TextureLinear ? 1 : 0;
  render::display().TextureDither = m_settings.TextureDither ? 1 : 0;
  // Reset to a zero-filled buffer of fixed size on every device setup.
  pMemoryHeapBase.assign(2010000, std::byte{0});

  // init_game3d and init_game3d_meshes.
  m_log.write("start init_game3d\n");
  // The new session is built before the assignment destroys any previous one.
  m_session = std::make_unique<select::EditorSession>(device);
  // The pausing wrapper is made once and kept across device setups.
  if (!m_pausingUi) m_pausingUi = std::make_unique<PausingInteraction>(*this, m_ui);
  m_session->setInteraction(m_pausingUi.get(), &m_log);
  // Each session frame takes its time step from frameStep, which also records when the frame ran.
  m_session->setFrameStep([this] { return frameStep(); });
  render::display().log = &m_log;
  render::display().gUserWidth = static_cast<std::int16_t>(m_renderWidth);
  render::display().gUserHeight = static_cast<std::int16_t>(m_renderHeight);
  render::display().gUserBitDepth = static_cast<std::int16_t>(m_settings.gUserBitDepth);
  render::FrameGlobals& f = render::frame();
  // n = sqrt(15² + 30² + 50²) = sqrt(3625), so both light directions are unit length. They mirror
  // each other in x.
  const float n = std::sqrt(3625.0f);
  render::pipeline().LightSourceDirection1 = render::vector_4{15 / n, -30 / n, 50 / n};
  f.LightSourceDirection2 = render::vector_4{-15 / n, -30 / n, 50 / n};
  f.LightSource1R = 220, f.LightSource1G = 190, f.LightSource1B = 190;
  f.LightSource2R = f.LightSource2G = f.LightSource2B = 220;
  f.LightSource2Active = true;
  m_log.write("done init_game3d\n");
  m_log.write("start init_game3d_meshes\n");
  m_log.write("done init_game3d_meshes\n");
  // Sound starts once per window (the device can be set up again after a mode
  // change); its message boxes pause the frame loop like every other box.
  if (!m_soundStarted) {
    m_soundStarted = true;
    InitializeSound(m_log, m_settings.DsDeviceName, m_settings.bDisableSound, *m_pausingUi);
    playStartSound();
  }

  // With old_game_state at -1, the next runFrame sees a state change, initialises the console
  // messages and walks the start-up states from 0.
  facetor::resetTool();
  game_state = 0;
  old_game_state = -1;
  render::initIngameConsoleMessages();
  // Undo history from before the device setup is discarded.
  m_history.reset();
  buildDeviceMenu();
  requestFrame();
}

// The command id rides in the action's data, and triggering calls command with it. A given
// shortcut works anywhere in the window.
QAction* FacetorWindow::addCommand(QMenu* menu, const QString& text, int id,
                                   const QKeySequence& key) {
  QAction* a = menu->addAction(text);
  a->setData(id);
  if (!key.isEmpty()) {
    a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
  }
  connect(a, &QAction::triggered, this, [this, a] { command(a->data().toInt()); });
  return a;
}

void FacetorWindow::buildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("APPMENU");
  QMenu* file = bar->addMenu("&File");
  addCommand(file, "&New Geom", kCmdNew);
  addCommand(file, "&Open Geom File", kCmdOpen);
  addCommand(file, "&Save Geom File", kCmdSave);
  addCommand(file, "&Merge Geom File", kCmdMerge);
  file->addSeparator();
  addCommand(file, "&Import ASC File", kCmdImportAsc);
  addCommand(file, "&Export ASC File", kCmdExportAsc);
  file->addSeparator();
  // setShortcuts replaces any earlier key, so both F12 and Escape exit.
  QAction* exit = addCommand(file, "E&xit Tool\tF12", kCmdExit);
  exit->setShortcuts({QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)});

  QMenu* edit = bar->addMenu("&Edit");
  m_undoAction = addCommand(edit, "Undo", kCmdUndo, QKeySequence(Qt::CTRL | Qt::Key_Z));
  m_redoAction = addCommand(edit, "Redo", kCmdRedo, QKeySequence(Qt::CTRL | Qt::Key_Y));

  QMenu* view = bar->addMenu("&View");
  addCommand(view, "Toggle Backface Selection\tF3", kCmdBackfaces, Qt::Key_F3);
  addCommand(view, "Toggle World View\tF4", kCmdWorldView, Qt::Key_F4);
  addCommand(view, "Toggle World Shading\tF5", kCmdWorldShading, Qt::Key_F5);
  addCommand(view, "Toggle View Depth\tF6", kCmdViewDepth, Qt::Key_F6);
  // No menu shortcut is set, so H is not consumed by the menu bar.
  addCommand(view, "Toggle View Grid\tH", kCmdGrid); // H itself reaches the frame task
  // Full screen switches directly rather than through command.
  QAction* full = view->addAction("Full Screen\tF11");
  full->setShortcut(Qt::Key_F11);
  connect(full, &QAction::triggered, this,
          [this] { isFullScreen() ? showNormal() : showFullScreen(); });

  // The fourth item: the display modes.
  m_modesMenu = bar->addMenu("&Display Modes");
  m_deviceMenu = bar->addMenu("De&vice");
  m_inputMenu = bar->addMenu("&Input");

  QMenu* help = bar->addMenu("&Help");
  addCommand(help, "&Facetor Help\tF1", kCmdHelp, Qt::Key_F1);
  addCommand(help, "&About Facetor\tF2", kCmdAbout, Qt::Key_F2);

  // An open menu pauses the frame loop.
  for (QMenu* m : bar->findChildren<QMenu*>()) {
    connect(m, &QMenu::aboutToShow, this, [this] { AppPause(true); });
    connect(m, &QMenu::aboutToHide, this, [this] { AppPause(false); });
  }
  // Filled after the hooks above, since their items are actions of menus that already exist.
  buildModeMenu();
  buildInputMenu();
}

// Offers at most 100 modes, one command id each. Each mode is packed into its action's data and
// passed to command as item data. The exclusive group checks only the item matching the current
// render size.
void FacetorWindow::buildModeMenu() {
  m_modesMenu->clear();
  auto* group = new QActionGroup(m_modesMenu);
  int id = kCmdModeFirst;
  for (const render::DisplayMode& mode : displayModes(screen())) {
    if (id > kCmdModeFirst + 99) break;
    QAction* a = m_modesMenu->addAction(QString::fromStdString(render::modeMenuText(mode)));
    a->setCheckable(true);
    a->setChecked(mode.width == m_renderWidth && mode.height == m_renderHeight);
    group->addAction(a);
    a->setData(QVariant::fromValue(render::packDisplayMode(mode)));
    const int commandId = id++;
    connect(a, &QAction::triggered, this,
            [this, commandId, a] { command(commandId, a->data().value<std::uint32_t>()); });
  }
}

// The first item is the OpenGL kind: the running device's own kind, or "T&L HAL" when a context
// could be made. Software is always offered after it. An item is checked when it is the running
// kind or the saved choice.
void FacetorWindow::buildDeviceMenu() {
  m_deviceMenu->clear();
  std::vector<std::string> kinds;
  if (m_glDevice || openGlAvailable()) kinds.push_back(m_glDevice ? m_deviceKind : "T&L HAL");
  kinds.push_back("Software");
  const std::string chosen = platform::GetProfileString(kAppName, "Device");
  int id = kCmdDeviceFirst;
  for (const std::string& kind : kinds) {
    // "&&": the item shows the kind's own ampersand.
    QString text = QString::fromStdString(kind);
    text.replace("&", "&&");
    QAction* a = m_deviceMenu->addAction(text);
    a->setCheckable(true);
    a->setChecked(kind == m_deviceKind || kind == chosen);
    const int commandId = id++;
    // The data keeps the unescaped kind, which is what gets written to the profile.
    a->setData(QString::fromStdString(kind));
    connect(a, &QAction::triggered, this, [this, commandId] { command(commandId); });
  }
}

// An item's position in the list is its device index. Index 0 is the keyboard, as runFrame reads
// it.
void FacetorWindow::buildInputMenu() {
  m_inputMenu->clear();
  auto* group = new QActionGroup(m_inputMenu);
  int id = kCmdInputFirst;
  for (const std::string& name : inputDeviceNames()) {
    if (id > kCmdInputFirst + 99) break;
    QAction* a = m_inputMenu->addAction(QString::fromStdString(name));
    a->setCheckable(true);
    a->setChecked(id - kCmdInputFirst == currentInputDevice());
    group->addAction(a);
    const int commandId = id++;
    connect(a, &QAction::triggered, this, [this, commandId] { command(commandId); });
  }
}

// --- commands -------------------------------------------------------------------------------

void FacetorWindow::info(const std::string& text) {
  render::infoBar().notice(text, render::kInfoHoldTime);
}

// Returns true without asking when no geom object is in use or the data was just saved; otherwise
// asks Yes/No with the frame loop paused.
bool FacetorWindow::askQuit() {
  const GeomToolState& m = geomTool();
  if (m.geomObjInUse == 0 || m.gbJustSaved) return true;
  AppPause(true);
  const auto r = m_ui.messageBox(kAppName, "Quit without saving data?",
                                 platform::MessageIcon::Question, platform::MessageButtons::YesNo);
  AppPause(false);
  return r == platform::MessageResult::Yes;
}

// Ignored until a session exists. Ids fall into 100-wide blocks for modes, devices and inputs;
// anything else goes to the switch. Every path except Exit ends by requesting a frame.
void FacetorWindow::command(int id, std::uint32_t itemData) {
  if (!m_session) return;
  select::SelectState& s = select::selectState();
  render::PipelineGlobals& g = render::pipeline();
  if (id >= kCmdModeFirst && id < kCmdModeFirst + 100) {
    const render::DisplayMode mode = render::unpackDisplayMode(itemData);
    // Modes smaller than 640 × 480 are ignored. reset_3d_state makes the next frame reapply render
    // states at the new size.
    if (mode.width >= 640 && mode.height >= 480) {
      setRenderSize(mode.width, mode.height);
      reset_3d_state = 1;
    }
  } else if (id >= kCmdDeviceFirst && id < kCmdDeviceFirst + 100) {
    const auto actions = m_deviceMenu->actions();
    const int index = id - kCmdDeviceFirst;
    // The index is checked against the menu's actual items, which may be fewer than the block
    // allows. The choice is only saved to the profile; the constructor reads it at the next start.
    if (index < actions.size()) {
      platform::WriteProfileString(kAppName, "Device",
                                   actions[index]->data().toString().toStdString());
      AppPause(true);
      m_ui.messageBox(
          "3D Device Message:", "Please Quit and Restart the game for changes to take effect.",
          platform::MessageIcon::Error, platform::MessageButtons::Ok);
      AppPause(false);
    }
  } else if (id >= kCmdInputFirst && id < kCmdInputFirst + 100) {
    // When the device changes, the menu is rebuilt to move the check and joystick polling is
    // started or stopped to suit.
    if (PickInputDevice(id - kCmdInputFirst)) {
      buildInputMenu();
      updateJoystickPoll();
    }
  } else {
    switch (id) {
    case kCmdExit:
      if (askQuit()) {
        // Marks the quit as confirmed so closeEvent does not ask a second time.
        m_quitConfirmed = true;
        close();
      }
      return;
    case kCmdAbout:
    case kCmdHelp:
      openPostedDialog(id);
      break;
    case kCmdOpen: {
      // History is cleared only when the open changed the model's change count, so a cancelled
      // dialog keeps undo.
      const std::uint64_t before = geomTool().changeCount;
      AppPause(true);
      openGeomFile();
      AppPause(false);
      if (geomTool().changeCount != before) m_history.reset();
      break;
    }
    case kCmdSave:
      AppPause(true);
      saveGeomFile();
      AppPause(false);
      break;
    case kCmdExportAsc:
      AppPause(true);
      exportAscFile();
      AppPause(false);
      break;
    case kCmdMerge:
      AppPause(true);
      mergeGeomFile();
      AppPause(false);
      // Records the merge as one undo step under this label.
      m_stepLabel = "Merge Geom File";
      settleUndo();
      break;
    case kCmdImportAsc:
      AppPause(true);
      importAscFile();
      AppPause(false);
      m_stepLabel = "Import ASC File";
      settleUndo();
      break;
    case kCmdNew: {
      AppPause(true);
      const auto r =
          m_ui.messageBox(kAppName, "Delete all current Geometry data?",
                          platform::MessageIcon::Question, platform::MessageButtons::YesNo);
      // Data and history are cleared only on Yes.
      if (r == platform::MessageResult::Yes) {
        facetor::resetTool();
        m_ui.messageBox(kAppName, "All Data Deleted!!", platform::MessageIcon::Warning,
                        platform::MessageButtons::Ok);
        m_history.reset();
      }
      AppPause(false);
      break;
    }
    case kCmdBackfaces:
      s.gbBackFaceSelections = !s.gbBackFaceSelections;
      info(s.gbBackFaceSelections ? "$r2$g2$b7Backfaces Selectable"
                                  : "$r2$g2$b7Backfaces Not Selectable");
      break;
    case kCmdWorldView:
      // Any value other than 0 becomes 0.
      s.gDefaultWorldDrawType = s.gDefaultWorldDrawType == 0 ? 1 : 0;
      info(s.gDefaultWorldDrawType == 1 ? "$r2$g2$b7World Draw set to POLY"
                                        : "$r2$g2$b7World Draw set to LINE");
      break;
    case kCmdWorldShading:
      g.gEnablePolyShading = !g.gEnablePolyShading;
      info(g.gEnablePolyShading ? "$r2$g2$b7World Shading ON" : "$r2$g2$b7World Shading OFF");
      break;
    case kCmdViewDepth: {
      // Each press halves the depth, and below 16 it jumps back to 1000. From 1000, presses give
      // 500, 250, 125, 62.5 and 31.25, then 15.625 < 16 resets it to 1000.
      float far = g.gFarClipPlane * 0.5f;
      if (far < 16.0f) far = 1000.0f;
      m_session->setFarClip(far);
      char text[128];
      std::snprintf(text, sizeof text, "$r2$g2$b7World View Depth set to %f", far);
      info(text);
      reset_3d_state = 1;
      break;
    }
    case kCmdGrid:
      render::toggleShowGrid();
      break;
    case kCmdUndo:
      undoRedo(false);
      break;
    case kCmdRedo:
      undoRedo(true);
      break;
    default:
      // Any other id opens a dialog only when it has a resource name.
      if (*select::dialogResourceOfCommand(id) != '\0') openPostedDialog(id);
      break;
    }
  }
  requestFrame();
}

// --- dialogs and undo -------------------------------------------------------------------------

void FacetorWindow::openPostedDialog(int id) {
  // Without a resource name, About falls back to "AppAbout" and any other id to "AppQhelp". The
  // name is cleared only when a dialog actually ran, so an unavailable dialog is reported on the
  // info bar.
  const char* resource = select::dialogResourceOfCommand(id);
  std::string name = *resource ? resource : (id == kCmdAbout ? "AppAbout" : "AppQhelp");
  AppPause(true);
#ifdef FACETOR_HAVE_DIALOGS
  if (facetor_dialogs::hasEditorDialog(id)) {
    facetor_dialogs::runEditorDialog(id, this);
    name.clear();
  }
#endif
  AppPause(false);
  if (!name.empty()) {
    // Never silently: a request whose dialog cannot open says so.
    render::infoBar().error("$r7$g2$b2The " + name + " dialog is missing from this build", 1000.0f);
  }
  // The step label takes the resource name only when a dialog ran and had one; otherwise the
  // pending label stands.
  m_stepLabel = name.empty() && *resource ? resource : m_stepLabel;
  // Whatever the dialog changed is settled as an undo step under that label.
  settleUndo();
  requestFrame();
}

void FacetorWindow::settleUndo() {
  const select::SelectState& s = select::selectState();
  using select::Key;
  // Nudge keys count only without Control. A nudge label overrides a drag label when both apply.
  const std::uint32_t nudgeKeys = select::keyBit(Key::Q) | select::keyBit(Key::W) |
                                  select::keyBit(Key::E) | select::keyBit(Key::R) |
                                  select::keyBit(Key::F) | select::keyBit(Key::D);
  // A drag is the left button held while the pointer is over a transform handle.
  const bool dragging = s.leftHeld && s.gWasOverTransform != -1;
  const bool nudging = (s.heldKeys & nudgeKeys) != 0 && s.gControlHeld == 0;
  if (dragging) m_stepLabel = "Handle Drag";
  if (nudging) m_stepLabel = "Nudge";
  // Undo and redo steps are counted together because settle can add an undo step and drop redo
  // steps. Either change, or a lost redo, means the label was used and resets to "Edit".
  const std::size_t before = m_history.undoSteps() + m_history.redoSteps();
  const bool hadRedo = m_history.canRedo();
  // The second argument is true while a drag or nudge is still in progress.
  m_history.settle(m_stepLabel, dragging || nudging);
  if (m_history.undoSteps() + m_history.redoSteps() != before || (hadRedo && !m_history.canRedo()))
    m_stepLabel = "Edit";
  if (m_undoAction) m_undoAction->setEnabled(m_history.canUndo());
  if (m_redoAction) m_redoAction->setEnabled(m_history.canRedo());
}

// An empty label from history means there was nothing to undo or redo, and the info bar says so.
void FacetorWindow::undoRedo(bool redo) {
  settleUndo(); // an edit still open becomes its own step first
  const std::string label = redo ? m_history.redo() : m_history.undo();
  if (label.empty()) {
    info(redo ? "$r2$g2$b7Nothing to Redo" : "$r2$g2$b7Nothing to Undo");
  } else {
    info(std::string(redo ? "$r2$g2$b7Redone: " : "$r2$g2$b7Undone: ") + label);
  }
  if (m_undoAction) m_undoAction->setEnabled(m_history.canUndo());
  if (m_redoAction) m_redoAction->setEnabled(m_history.canRedo());
}

// --- frame loop --------------------------------------------------------------------------------

void FacetorWindow::AppPause(bool pause) {
  // Pauses nest by count. A resume at depth 0 is ignored, and only the outermost resume restarts
  // frames.
  if (pause) {
    ++m_pauseDepth;
    fAppPaused = true;
    // Releases every held key on each pause so none stays down while a dialog has focus.
    releaseKeys(); // the dialog takes the key releases
  } else if (m_pauseDepth > 0 && --m_pauseDepth == 0) {
    fAppPaused = false;
    // Clearing this makes the next frameStep use the nominal 16 ms instead of the whole paused
    // time.
    m_lastWantedMore = false; // time spent paused is no frame time
  }
  updateCursor();
  updateJoystickPoll();
  if (!fAppPaused) requestFrame();
}

// The system cursor is hidden only while the window is active and running; paused or inactive
// windows show an arrow.
void FacetorWindow::updateCursor() {
  QWidget* view = m_glView ? static_cast<QWidget*>(m_glView) : m_softView;
  if (!view) return;
  // The engine draws the editor's own cursor.
  view->setCursor(fAppActive && !fAppPaused ? Qt::BlankCursor : Qt::ArrowCursor);
}

void FacetorWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    // Losing activation releases held keys, and time spent inactive is not counted as frame time.
    fAppActive = isActiveWindow();
    if (!fAppActive) releaseKeys();
    m_lastWantedMore = false;
    updateCursor();
    updateJoystickPoll();
    requestFrame();
  }
  QMainWindow::changeEvent(event);
}

// Stops the frame timer, joystick polling and music only when the close actually goes ahead.
void FacetorWindow::closeEvent(QCloseEvent* event) {
  // Closing the window is quitting: unsaved edits are asked about as Exit asks.
  if (!m_quitConfirmed && !askQuit()) {
    event->ignore();
    return;
  }
  m_frameTimer.stop();
  m_joystickPoll.stop();
  stopMidiMusic();
  event->accept();
}

// Polling runs only with a session, an active and unpaused window, and a non-keyboard input
// device.
void FacetorWindow::updateJoystickPoll() {
  const bool wanted = m_session && fAppActive && !fAppPaused && currentInputDevice() != 0;
  if (wanted && !m_joystickPoll.isActive())
    m_joystickPoll.start();
  else if (!wanted)
    m_joystickPoll.stop();
}

// Does nothing while a frame is already scheduled. At 60 Hz the period is 16 ms: a frame 10 ms
// after the last fires in 6 ms, and the very first fires at once. Rates of 1 Hz or less count as
// 60, and periods never drop below 4 ms.
void FacetorWindow::requestFrame() {
  if (!m_session || fAppPaused || !fAppActive || m_frameTimer.isActive()) return;
  const QScreen* sc = screen();
  const double hz = sc && sc->refreshRate() > 1.0 ? sc->refreshRate() : 60.0;
  const qint64 period = std::max<qint64>(4, static_cast<qint64>(1000.0 / hz));
  const qint64 since = m_lastFrameMs < 0 ? period : m_clock.elapsed() - m_lastFrameMs;
  m_frameTimer.start(static_cast<int>(std::max<qint64>(0, period - since)));
}

// A forced step is used once. Otherwise, after a frame that wanted more, the real gap is used,
// kept within 1–100 ms; after an idle spell the step is 16 ms. A 250 ms gap while animating
// therefore counts as 100 ms.
std::uint32_t FacetorWindow::frameStep() {
  const qint64 now = m_clock.elapsed();
  std::uint32_t step = kNominalStepMs;
  if (m_forcedStep != 0) {
    step = m_forcedStep;
    m_forcedStep = 0;
  } else if (m_lastWantedMore && m_lastFrameMs >= 0) {
    step = static_cast<std::uint32_t>(std::clamp<qint64>(now - m_lastFrameMs, 1, kMaxStepMs));
  }
  m_lastFrameMs = now;
  return step;
}

bool FacetorWindow::runFrame() {
  // A film playing in the view has it to itself; whoever played it asks for the next frame.
  if (!m_session || fAppPaused || filmPlaying()) return false;
  // The counter makes the start-up report print only on the first frame.
  if (++m_framesRun == 1 && m_options.reportFirstFrame) {
    std::printf("first frame %lld ms after start\n", static_cast<long long>(m_options.startedMs()));
    std::fflush(stdout);
  }
  // A change of game state re-initialises the console messages, starting with the first frame
  // after deviceReady.
  if (game_state != old_game_state) {
    old_game_state = game_state;
    render::doConsoleMessage(render::CM_CONSOLE_INIT);
  }
  // State 0 becomes 2, and the block below turns 2 into 1 in the same frame. "initengine" is
  // logged once per window; "waitstart" is logged after every device setup.
  if (game_state == 0) {
    if (!m_loggedInitEngine) m_log.write("TASK : initengine\n");
    m_loggedInitEngine = true;
    game_state = 2;
  }
  last_game_input = game_input;
  // Input is read once per frame, from the keyboard queue when device 0 is selected and from the
  // joystick otherwise.
  game_input = currentInputDevice() == 0 ? m_keyboard.ReadKeyboardInput() : ReadJoystickInput();
  // A joystick drives the editor keys its bits stand for, for this frame only.
  const std::uint32_t joystickKeys =
      currentInputDevice() == 0 ? 0u : editorKeysOfGameInput(game_input);
  // Applied before the state-2 block sets the flag again, so a device setup's render states are
  // applied on the following frame.
  if (reset_3d_state) {
    applyRenderStates();
    reset_3d_state = 0;
  }
  if (game_state == 2) {
    m_log.write("TASK : waitstart\n");
    reset_3d_state = 1;
    render::frame().doPlayerOmni = false;
    render::frame().GameView = 0;
    game_state = 1;
  }
  {
    // The view's paint runs frames with its context current; anyone else (the
    // software timer, scripted runs) makes it current here.
    const bool needContext = m_glView && QOpenGLContext::currentContext() != m_glView->context();
    if (needContext) m_glView->makeCurrent();
    std::uint32_t& held = select::selectState().heldKeys;
    // Only joystick keys not already held are added, and only those are removed afterwards. Up
    // held on both the keyboard and the joystick therefore stays held.
    const std::uint32_t added = joystickKeys & ~held;
    held |= added;
    m_session->runFrame();
    held &= ~added;
    if (needContext) m_glView->doneCurrent();
  }
  // A step an action-bar entry made is named after the entry ("Center Pivot").
  render::OverlayGlobals& ov = render::overlay();
  // Uses the label of the last matching entry in the action's level, with each three-character
  // colour code stripped from the front, so "$r2$g2$b7X" becomes "X". The action is cleared either
  // way.
  if (ov.lastActionCode != 0) {
    for (const render::ActionBarEntry& e : render::actionBarSet(ov.lastActionLevel))
      if (e.label != nullptr && e.code == ov.lastActionCode) {
        std::string label = e.label;
        while (label.size() >= 3 && label[0] == '$') label.erase(0, 3); // colour codes
        m_stepLabel = label;
      }
    ov.lastActionLevel = ov.lastActionCode = 0;
  }
  const select::GEOM_CAMERA& cam = select::selectState().testCamera;
  // The sound listener follows the test camera, facing along the third row of its matrix.
  updateListener(cam.x, cam.y, cam.z, cam.matrix.at(2, 0), cam.matrix.at(2, 1),
                 cam.matrix.at(2, 2));

  // Posted dialogs open on a later turn of the event loop, outside the running frame.
  for (const int id : m_session->takePostedCommands())
    QTimer::singleShot(0, this, [this, id] { openPostedDialog(id); });
  settleUndo();

  // Another frame while anything is still moving or counting down.
  const select::SelectState& s = select::selectState();
  const render::OverlayGlobals& o = render::overlay();
  const auto moving = [](float v) { return std::fabs(v) > 1e-3f; };
  const std::uint32_t modifiers = select::keyBit(select::Key::Shift) |
                                  select::keyBit(select::Key::Control) |
                                  select::keyBit(select::Key::Alt);
  // Frames continue for any held key other than a modifier, camera or selection motion, console
  // activity or rollout, a held left button, or a drag box.
  const bool animating = ((s.heldKeys | joystickKeys) & ~modifiers) != 0 || moving(cam.turn_rate) ||
                         moving(cam.pitch_rate) || moving(cam.roll_rate) || moving(cam.GO_vel_x) ||
                         moving(cam.GO_vel_y) || moving(cam.GO_vel_z) || moving(s.xRate) ||
                         moving(s.yRate) || moving(s.zRate) || moving(s.rxRate) ||
                         moving(s.ryRate) || moving(s.rzRate) || o.processingConsoleMessage ||
                         (o.showConsole ? o.consoleRollout < 254 : o.consoleRollout > 0) ||
                         s.leftHeld || s.gTrashDragBoxCnt > 0;
  m_lastWantedMore = animating;
  if (!animating) {
    // Only the info bar is counting down: one frame when its text runs out, not one
    // per refresh (a hover renews the text every frame while the pointer rests).
    const float left = std::max(o.gInfoErrorOverride, o.infoBarTime);
    if (left > 0.0f) {
      m_forcedStep = static_cast<std::uint32_t>(std::ceil(left)) + 1;
      const int delay = static_cast<int>(std::min<float>(left, 60000.0f));
      QTimer::singleShot(delay, this, [this] { requestFrame(); });
    }
  }
  return animating;
}

// Uses the filtering the display globals now hold and reapplies the pipeline's far clip plane.
void FacetorWindow::applyRenderStates() {
  // Setup3DState: filtering from the settings and the projection of the render size.
  if (m_glDevice) m_glDevice->setLinearFiltering(render::display().TextureLinear == 1);
  m_session->setFarClip(render::pipeline().gFarClipPlane);
}

// The OpenGL grab needs the view's context current. The software image is copied because a QImage
// built on existing data does not own it.
QImage FacetorWindow::grabFrame() {
  if (m_glDevice) {
    if (m_glView) m_glView->makeCurrent();
    QImage img = m_glDevice->grab();
    if (m_glView) m_glView->doneCurrent();
    return img;
  }
  if (!m_softDevice) return {};
  const render::Image& c = m_softDevice->colour();
  return QImage(c.rgba.data(), c.width, c.height, c.width * 4, QImage::Format_RGBA8888).copy();
}

// --- display modes ----------------------------------------------------------------------------

void FacetorWindow::setRenderSize(int width, int height) {
  m_renderWidth = width;
  m_renderHeight = height;
  render::display().gUserWidth = static_cast<std::int16_t>(width);
  render::display().gUserHeight = static_cast<std::int16_t>(height);
  if (m_glDevice) {
    m_glView->makeCurrent();
    m_glDevice->resize(width, height);
    m_session->renderSizeChanged();
    m_glView->doneCurrent();
  } else if (m_softDevice) {
    // The model and the session stay; only the picture underneath is made again.
    m_softDevice->resize(width, height);
    m_session->renderSizeChanged();
  }
  for (QAction* a : m_modesMenu->actions()) {
    const render::DisplayMode m = render::unpackDisplayMode(a->data().value<std::uint32_t>());
    a->setChecked(m.width == width && m.height == height);
  }
}

// Fits the render size into the widget without distortion and centres it. A 1280 × 800 widget
// showing 640 × 480 scales by 1.667 to 1067 × 800 at x offset 106.
QRect FacetorWindow::viewportIn(const QSize& widget) const {
  const double sx = static_cast<double>(widget.width()) / m_renderWidth;
  const double sy = static_cast<double>(widget.height()) / m_renderHeight;
  const double scale = std::min(sx, sy);
  const int w = std::max(1, static_cast<int>(std::lround(m_renderWidth * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(m_renderHeight * scale)));
  return QRect((widget.width() - w) / 2, (widget.height() - h) / 2, w, h);
}

// --- input ---------------------------------------------------------------------------------------

void FacetorWindow::mapToRender(int x, int y, int& rx, int& ry) const {
  const QWidget* view = m_glView ? static_cast<const QWidget*>(m_glView) : m_softView;
  const QRect r = viewportIn(view ? view->size() : QSize(m_renderWidth, m_renderHeight));
  // Inside the clip window, in render pixels.
  rx = std::clamp(static_cast<int>((x - r.left()) * static_cast<double>(m_renderWidth) / r.width()),
                  0, m_renderWidth - 1);
  ry =
      std::clamp(static_cast<int>((y - r.top()) * static_cast<double>(m_renderHeight) / r.height()),
                 0, m_renderHeight - 1);
}

// Keys are dropped while paused. Otherwise each key goes both to the selection state and to the
// keyboard queue that runFrame reads.
void FacetorWindow::viewKey(int scanCode, bool down) {
  if (fAppPaused || !m_session) return;
  select::keyEvent(scanCode, down);
  m_keyboard.push(scanCode, down);
  requestFrame();
}

void FacetorWindow::viewMouseMove(int x, int y) {
  if (fAppPaused || !m_session) return;
  int rx = 0, ry = 0;
  mapToRender(x, y, rx, ry);
  select::handleMouseMoveTo(rx, ry);
  requestFrame();
}

// The move is applied first so the press lands at the current pointer position.
void FacetorWindow::viewMouseButton(bool left, bool down, int x, int y) {
  if (fAppPaused || !m_session) return;
  viewMouseMove(x, y);
  if (left)
    down ? select::handleLeftButtonDown() : select::handleLeftButtonUp();
  else
    down ? select::handleRightButtonDown() : select::handleRightButtonUp();
  requestFrame();
}

void FacetorWindow::viewFocusLost() {
  releaseKeys();
}

// Pushes a release into the keyboard queue for each held scan code from 1 upward, then clears the
// selection state's keys.
void FacetorWindow::releaseKeys() {
  for (int scan = 1; scan < select::kScanCodeCount; ++scan)
    if (select::scanCodeHeld(scan)) m_keyboard.push(scan, false);
  select::releaseAllKeys();
}

} // namespace facetor::app
