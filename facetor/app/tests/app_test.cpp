// app_test.cpp: the editor window as a person drives it (under Xvfb, with Mesa's
// OpenGL): the command table's edge cases, keys and the mouse, undo and redo, and
// the OpenGL device against the software device on the same frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTest>

#include "facetor_media/input_devices.h"
#include "facetor_media/sound.h"
#include "facetor_model/dialogs.h"
#include "facetor_model/edit_commands.h"
#include "facetor_model/geo_file.h"
#include "facetor_model/geom_table.h"
#include "facetor_window.h"
#include "gl_device.h"
#include "key_map.h"
#include "media_seams.h"
#include "platform/interaction.h"
#include "platform/log.h"
#include "render/display.h"
#include "render/overlay.h"
#include "render/primitives.h"
#include "select/camera.h"
#include "select/editor_session.h"
#include "select/keyboard.h"
#include "select/select_state.h"

#include <SDL.h>

namespace facetor::app {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "facetor_app_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
    return new QApplication(argc, argv);
  }();
  return *app;
}

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    application();
    log.keepHistory(true);
    settings.gUserWidth = 640;
    settings.gUserHeight = 480;
    settings.bDisableSound = true;
    openWindow();
  }
  void TearDown() override {
    select::releaseAllKeys();
    window.reset();
    media::DestroySound();
  }
  // A new window on `settings` (the old one closes first), shown and running frames.
  void openWindow() {
    window.reset();
    window = std::make_unique<FacetorWindow>(ui, log, settings);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->framesRun() > 0; }, 10000));
  }
  // A key pressed and released as the window forwards it, then frames.
  void press(int scan, int frames = 1) {
    window->viewKey(scan, true);
    window->viewKey(scan, false);
    for (int i = 0; i < frames; ++i) window->runFrame();
  }

  platform::ScriptedInteraction ui;
  platform::LogFile log;
  EditorSettings settings;
  std::unique_ptr<FacetorWindow> window;
};

TEST_F(WindowTest, StartsOnOpenGlWithTitleMenusAndTaskLog) {
  EXPECT_TRUE(window->usingOpenGl());
  EXPECT_EQ(window->deviceKind(), "RGB"); // Mesa's llvmpipe is a software rasteriser
  EXPECT_EQ(window->windowTitle().toStdString(), "DskFacetor - Mode: RGB");
  // Every listed mode passes the menu's rules; the current one is checked.
  int checked = 0;
  for (QAction* a : window->displayModesMenu()->actions()) {
    const auto m = render::unpackDisplayMode(a->data().value<std::uint32_t>());
    EXPECT_TRUE(render::modeListedInMenu(m)) << a->text().toStdString();
    checked += a->isChecked();
  }
  EXPECT_LE(checked, 1);
}

TEST_F(WindowTest, EscQuitsWithoutAQuestionWhenNothingIsUnsaved) {
  struct Case {
    const char* name;
    int objects;
    bool saved;
    bool asks;
  };
  const Case cases[] = {
      {"no objects", 0, false, false}, {"saved", 1, true, false}, {"unsaved", 1, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGeomToolState();
    for (int i = 0; i < c.objects; ++i) createDefaultGeomObj();
    geomTool().gbJustSaved = c.saved;
    ui.clear();
    ui.queueButton(platform::MessageResult::No); // when asked: stay
    window->command(kCmdExit);
    EXPECT_EQ(ui.messages().size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(ui.messages()[0].text, "Quit without saving data?");
    }
    EXPECT_EQ(window->isVisible(), c.asks) << "the window closes unless the user stays";
    window->show();
  }
}

TEST_F(WindowTest, CameraViewsAndViewDepth) {
  using namespace select;
  const int two = scanCodeOfCharacter('2'), seven = scanCodeOfCharacter('7');
  window->viewKey(kScanLeftControl, true);
  press(two);
  window->viewKey(kScanLeftControl, false);
  const GEOM_CAMERA saved = selectState().testCamera;
  window->viewKey(kScanLeft, true);
  window->viewKey(scanCodeOfCharacter('A'), true);
  for (int i = 0; i < 10; ++i) window->runFrame();
  window->viewKey(kScanLeft, false);
  window->viewKey(scanCodeOfCharacter('A'), false);
  window->runFrame();
  EXPECT_NE(selectState().testCamera.x, saved.x);
  press(two);
  EXPECT_EQ(selectState().testCamera.x, saved.x);
  EXPECT_EQ(selectState().testCamera.matrix.aElements, saved.matrix.aElements);
  // 7 faces the other way without moving.
  const float x = selectState().testCamera.x;
  press(seven);
  EXPECT_EQ(selectState().testCamera.x, x);
  EXPECT_NEAR(selectState().testCamera.matrix.at(2, 2), -1.0f, 1e-5f);

  for (int i = 0; i < 3; ++i) window->command(40025);
  EXPECT_EQ(render::pipeline().gFarClipPlane, 1000.0f);
}

TEST_F(WindowTest, DeleteReleasedAtVertexLevelDeletesTheSelectedVertices) {
  const std::int16_t o = createDefaultGeomObj();
  geomTool().gSelectionLevel = kLevelVertex;
  geomTool().gModelDrawType = 2;
  addSelectedVertex(0);
  window->runFrame();
  window->viewKey(select::kScanDelete, true);
  window->runFrame();
  EXPECT_EQ(geomTool().geomObj[o].numVertex, 8) << "nothing happens until the key is released";
  window->viewKey(select::kScanDelete, false);
  window->runFrame();
  window->runFrame();
  EXPECT_EQ(geomTool().geomObj[o].numVertex, 7);
}

TEST_F(WindowTest, ModeChangeResizesAndReappliesTheStates) {
  QAction* other = nullptr;
  for (QAction* a : window->displayModesMenu()->actions()) {
    const auto m = render::unpackDisplayMode(a->data().value<std::uint32_t>());
    if (m.width != 640 || m.height != 480) other = a;
  }
  ASSERT_NE(other, nullptr);
  const auto mode = render::unpackDisplayMode(other->data().value<std::uint32_t>());
  other->trigger();
  EXPECT_TRUE(other->isChecked());
  EXPECT_EQ(window->renderWidth(), mode.width);
  window->runFrame();
  EXPECT_EQ(render::pipeline().gRangeX, static_cast<float>(mode.width));
  const QImage frame = window->grabFrame();
  EXPECT_EQ(frame.width(), mode.width);
  EXPECT_EQ(frame.height(), mode.height);
}

TEST_F(WindowTest, UndoAndRedoEachKindOfStep) {
  struct Case {
    const char* name;
    std::function<void()> edit;
    const char* label; // what the info bar says was undone
  };
  const Case cases[] = {
      {"action bar", [] { render::runEditorAction(kLevelObject, render::kActCenterPivot); },
       "Undone: Center Pivot"},
      {"dialog confirm", [] { confirmNameDialog("door"); }, "Undone: Edit"},
      {"nudge held",
       [this] {
         window->viewKey(select::scanCodeOfCharacter('W'), true);
         for (int i = 0; i < 5; ++i) window->runFrame();
         window->viewKey(select::scanCodeOfCharacter('W'), false);
       },
       "Undone: Nudge"},
      {"file merge", [] { loadGeomBytes(serializeGeomFile()); }, "Undone: Edit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->command(kCmdNew); // answered Yes by default: a fresh model and history
    const std::int16_t o = createDefaultGeomObj();
    geomTool().geomObj[o].x = 10;
    window->runFrame();
    const auto before = serializeGeomFile();
    c.edit();
    window->runFrame();
    window->runFrame();
    ASSERT_NE(serializeGeomFile(), before);
    const auto after = serializeGeomFile();
    window->command(kCmdUndo);
    EXPECT_EQ(serializeGeomFile(), before);
    EXPECT_EQ(std::string(render::overlay().szInfoBarText.data()),
              std::string("$r2$g2$b7") + c.label);
    window->command(kCmdRedo);
    EXPECT_EQ(serializeGeomFile(), after);
    window->command(kCmdUndo);
    confirmTransform(0, 1, 0); // a new edit: redo is gone
    window->runFrame();
    EXPECT_FALSE(window->history().canRedo());
  }
}

TEST_F(WindowTest, CtrlZUndoesWithoutMovingTheCameraAndKeysReachTheGameInput) {
  QWidget* view = window->centralWidget();
  view->setFocus();
  window->command(kCmdNew);
  createDefaultGeomObj();
  window->runFrame();
  const select::GEOM_CAMERA before = select::selectState().testCamera;
  // The shortcut needs the active window (tests beside this one may hold the focus).
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
  for (int i = 0; i < 5; ++i) window->runFrame();
  EXPECT_EQ(geomTool().geomObjInUse, 0) << "Ctrl+Z undid the new object";
  EXPECT_EQ(select::selectState().testCamera.x, before.x);
  EXPECT_EQ(select::selectState().testCamera.z, before.z);

  // Up arrow and numeric pad 8 share a bit: releasing one clears it.
  QTest::keyPress(view, Qt::Key_Up);
  QTest::keyPress(view, Qt::Key_8, Qt::KeypadModifier);
  window->runFrame();
  EXPECT_EQ(window->gameInput() & 0x10u, 0x10u);
  QTest::keyRelease(view, Qt::Key_8, Qt::KeypadModifier);
  window->runFrame();
  EXPECT_EQ(window->gameInput() & 0x10u, 0u);
  QTest::keyRelease(view, Qt::Key_Up);
}

TEST(SoftwareWindow, DrawsWithoutOpenGlAndSaysSo) {
  application();
  platform::ScriptedInteraction ui;
  platform::LogFile log;
  EditorSettings settings;
  WindowOptions options;
  options.forceSoftware = true;
  FacetorWindow window(ui, log, settings, options);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.framesRun() > 2; }, 10000));
  EXPECT_FALSE(window.usingOpenGl());
  EXPECT_EQ(window.windowTitle().toStdString(), "DskFacetor - Mode: Software");
  const QImage frame = window.grabFrame();
  ASSERT_EQ(frame.size(), QSize(640, 480));
  // The tool bar's grey cells are drawn in the top right corner.
  EXPECT_GT(qGray(frame.pixel(630, 20)), 40);

  // A new mode keeps the model: only the picture is made again.
  createDefaultGeomObj();
  for (QAction* a : window.displayModesMenu()->actions()) {
    const auto m = render::unpackDisplayMode(a->data().value<std::uint32_t>());
    if (m.width == 640 && m.height == 480) continue;
    a->trigger();
    window.runFrame();
    EXPECT_EQ(window.grabFrame().size(), QSize(m.width, m.height));
    break;
  }
  EXPECT_EQ(geomTool().geomObjInUse, 1);
}

TEST(KeyMap, QtKeysBecomeTheScanCodesTheEditorReads) {
  using namespace select;
  const struct {
    int key;
    bool keypad;
    std::uint32_t native;
    int scan;
  } cases[] = {{Qt::Key_W, false, 0, 0x11},
               {Qt::Key_2, false, 0, 0x03},
               {Qt::Key_At, false, 0, 0x03},
               {Qt::Key_8, true, 0, kScanPad8},
               {Qt::Key_Up, true, 0, kScanPad8},
               {Qt::Key_Up, false, 0, kScanUp},
               {Qt::Key_Plus, true, 0, kScanPadPlus},
               {Qt::Key_Shift, false, 62, kScanRightShift},
               {Qt::Key_Shift, false, 50, kScanLeftShift},
               {Qt::Key_Control, false, 105, kScanRightControl},
               {Qt::Key_QuoteLeft, false, 0, kScanGrave},
               {Qt::Key_Delete, false, 0, kScanDelete},
               {Qt::Key_F12, false, 0, kScanF12},
               {Qt::Key_Launch0, false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(scanCodeOfQtKey(c.key, c.keypad, c.native), c.scan);
  }
}

// --- joysticks, sound and the launcher's window state -----------------------------------------

// A virtual joystick (x, y and eight buttons) attached before start-up lists the
// input devices, as one plugged in before the editor starts.
class JoystickWindowTest : public WindowTest {
protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    ASSERT_GE(attachPad(), 0) << SDL_GetError();
    ASSERT_TRUE(InitInput(log));
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    CleanupInput(log);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  static int attachPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 2;
    desc.nbuttons = 8;
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.name = "Test Pad";
    return SDL_JoystickAttachVirtualEx(&desc);
  }
  // The items of the Input menu, as the user sees them.
  QList<QAction*> inputItems() const {
    for (QAction* top : window->menuBar()->actions())
      if (top->text() == "&Input") return top->menu()->actions();
    return {};
  }
  // Moves the stick of the joystick in use and holds `buttons`.
  void stick(std::int16_t x, std::int16_t y, std::initializer_list<int> buttons = {}) {
    const media::InputState& in = media::inputState();
    SDL_Joystick* j = SDL_JoystickFromInstanceID(
        in.g_rgpdevFound[static_cast<std::size_t>(in.g_pdevCurrent)].sdlInstance);
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualAxis(j, 0, x);
    SDL_JoystickSetVirtualAxis(j, 1, y);
    for (int b = 0; b < 8; ++b) SDL_JoystickSetVirtualButton(j, b, 0);
    for (int b : buttons) SDL_JoystickSetVirtualButton(j, b, 1);
  }
  static void stopCamera() {
    select::GEOM_CAMERA& c = select::selectState().testCamera;
    c.turn_rate = c.pitch_rate = c.roll_rate = 0;
    c.GO_vel_x = c.GO_vel_y = c.GO_vel_z = 0;
  }
};

TEST_F(JoystickWindowTest, PickedFromTheInputMenuItMovesTheCameraAsTheKeysDo) {
  QList<QAction*> items = inputItems();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), "Keyboard");
  EXPECT_EQ(items[1]->text(), "Test Pad");
  EXPECT_TRUE(items[0]->isChecked());

  struct Case {
    const char* name;
    std::int16_t x, y;
    std::initializer_list<int> buttons;
    std::uint32_t bits; // game input
    int scan;           // the key that moves the camera the same way (0: none)
  };
  const Case cases[] = {
      {"left", -30000, 0, {}, 0x4, select::kScanLeft},
      {"right", 30000, 0, {}, 0x8, select::kScanRight},
      {"up", 0, -30000, {}, 0x10, select::kScanUp},
      {"down", 0, 30000, {}, 0x2, select::kScanDown},
      {"button 7 is A", 0, 0, {7}, 0x1000, select::scanCodeOfCharacter('A')},
      {"button 5 is X", 0, 0, {5}, 0x400, select::scanCodeOfCharacter('X')},
      {"inside the dead zone", 12000, -12000, {}, 0, 0},
  };
  const select::GEOM_CAMERA start = select::selectState().testCamera;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The joystick, picked from the menu.
    inputItems()[1]->trigger();
    items = inputItems();
    ASSERT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    select::selectState().testCamera = start;
    stopCamera();
    stick(c.x, c.y, c.buttons);
    window->runFrame();
    EXPECT_EQ(window->gameInput(), c.bits);
    const select::GEOM_CAMERA byJoystick = select::selectState().testCamera;
    stick(0, 0);
    window->runFrame();
    EXPECT_EQ(window->gameInput(), 0u);
    EXPECT_EQ(select::selectState().heldKeys, 0u) << "the stick's keys last one frame";

    // The keyboard, picked back, with the key held for one frame.
    inputItems()[0]->trigger();
    ASSERT_EQ(currentInputDevice(), 0);
    select::selectState().testCamera = start;
    stopCamera();
    if (c.scan) window->viewKey(c.scan, true);
    window->runFrame();
    if (c.scan) window->viewKey(c.scan, false);
    const select::GEOM_CAMERA byKey = select::selectState().testCamera;
    EXPECT_EQ(byJoystick.turn_rate, byKey.turn_rate);
    EXPECT_EQ(byJoystick.pitch_rate, byKey.pitch_rate);
    EXPECT_EQ(byJoystick.roll_rate, byKey.roll_rate);
    // Speeds scale with the frame time, which is real time here: same direction.
    const float j[3] = {byJoystick.GO_vel_x, byJoystick.GO_vel_y, byJoystick.GO_vel_z};
    const float k[3] = {byKey.GO_vel_x, byKey.GO_vel_y, byKey.GO_vel_z};
    const float jj = j[0] * j[0] + j[1] * j[1] + j[2] * j[2];
    const float kk = k[0] * k[0] + k[1] * k[1] + k[2] * k[2];
    EXPECT_EQ(jj > 0, kk > 0);
    if (jj > 0 && kk > 0) {
      EXPECT_NEAR((j[0] * k[0] + j[1] * k[1] + j[2] * k[2]) / std::sqrt(jj * kk), 1.0f, 1e-4f);
    }
    const bool moved = c.scan != 0;
    EXPECT_EQ(byJoystick.turn_rate != 0 || byJoystick.pitch_rate != 0 ||
                  byJoystick.roll_rate != 0 || jj > 0,
              moved);
  }
}

TEST_F(JoystickWindowTest, UnpluggedWhileInUseReadsNothingAndWorksAgainWhenBack) {
  inputItems()[1]->trigger();
  stick(-30000, 0);
  window->runFrame();
  ASSERT_EQ(window->gameInput(), 0x4u);

  ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
  float turn = select::selectState().testCamera.turn_rate;
  for (int i = 0; i < 3; ++i) {
    window->runFrame();
    EXPECT_EQ(window->gameInput(), 0u);
    const float now = select::selectState().testCamera.turn_rate;
    EXPECT_LT(std::fabs(now), std::fabs(turn)) << "the camera only slows down";
    turn = now;
  }
  EXPECT_EQ(currentInputDevice(), 1);
  EXPECT_EQ(inputItems().size(), 2) << "the joystick keeps its menu item";

  ASSERT_GE(attachPad(), 0);
  window->runFrame(); // finds it again
  stick(30000, 0, {0});
  window->runFrame();
  EXPECT_EQ(window->gameInput(), 0x8u | 0x20u);
  EXPECT_NE(log.history().find("Test Pad was unplugged"), std::string::npos);
  EXPECT_NE(log.history().find("Test Pad is back"), std::string::npos);

  // An idle editor runs no frames; a stick pushed starts them again by itself.
  // (Frames run only while the window is active.)
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  stick(0, 0);
  stopCamera();
  int idle = -1;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const int before = window->framesRun();
        QTest::qWait(300);
        idle = window->framesRun();
        return idle == before;
      },
      10000))
      << "the editor never came to rest";
  stick(0, 30000);
  // (Tests running beside this one on the same X server may take the focus away.)
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (!window->isActiveWindow()) window->activateWindow();
        return window->framesRun() > idle + 2;
      },
      5000));
  stick(0, 0);
}

TEST_F(WindowTest, SoundStartsAsTheSettingsSayAndTheListenerFollowsTheCamera) {
  // The tests' OpenAL has only its null output device.
  struct Case {
    const char* name;
    bool disabled;
  };
  for (const Case c : {Case{"Enabled=1: off", true}, Case{"Enabled=0: on", false}}) {
    SCOPED_TRACE(c.name);
    const std::size_t from = log.history().size();
    settings.bDisableSound = c.disabled;
    settings.DsDeviceName = "No Such Device";
    openWindow();
    const media::SoundState& s = media::soundState();
    const std::string lines = log.history().substr(from);
    const bool saysDisabled = lines.find(media::kSoundUserDisabled) != std::string::npos;
    EXPECT_EQ(saysDisabled, c.disabled);
    EXPECT_EQ(s.lpDS == nullptr, c.disabled) << "a device is opened only with sound on";
    EXPECT_EQ(s.startSound != nullptr, !c.disabled) << "the start-up sound plays";
    EXPECT_TRUE(ui.messages().empty());
    if (c.disabled) continue;
    EXPECT_NE(lines.find("taking the default device"), std::string::npos);
    ASSERT_TRUE(s.b3DSoundActive);
    // Flying forward: the listener is where the camera is after each frame.
    window->viewKey(select::scanCodeOfCharacter('A'), true);
    for (int i = 0; i < 5; ++i) window->runFrame();
    window->viewKey(select::scanCodeOfCharacter('A'), false);
    const select::GEOM_CAMERA& cam = select::selectState().testCamera;
    EXPECT_EQ(s.Listener3dProps.vPosition.x, cam.x);
    EXPECT_EQ(s.Listener3dProps.vPosition.y, cam.y);
    EXPECT_EQ(s.Listener3dProps.vPosition.z, cam.z);
    EXPECT_EQ(s.Listener3dProps.vOrientFront.z, cam.matrix.at(2, 2));
  }
}

TEST(LauncherWindowState, MaximisedOnlyWhenAskedFor) {
  application();
  struct Case {
    const char* value; // null: not set
    bool maximised;
  };
  const Case cases[] = {
      {nullptr, false}, {"maximized", true}, {"", false}, {"normal", false}, {"maximised", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      ::setenv("DSK_WINDOW_STATE", c.value, 1);
    else
      ::unsetenv("DSK_WINDOW_STATE");
    QWidget w;
    w.resize(640, 480);
    EXPECT_EQ(showAsLauncherAsks(w), c.maximised);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Filling the screen is the window manager's work (the test server has none).
    EXPECT_EQ(w.isMaximized(), c.maximised);
    if (!c.maximised) {
      EXPECT_EQ(w.size(), QSize(640, 480));
    }
  }
  ::unsetenv("DSK_WINDOW_STATE");
}

// The same frame through the OpenGL device and the software device. Tolerance: a
// channel may differ by up to 48 in at most 2% of the pixels. The two rasterisers
// place the edges of lines and polygons by different rules (the software device
// floors line steps, OpenGL uses the diamond-exit rule) and colour keying blends
// texel coverage with 8-bit rounding on one side and float on the other, so single
// edge pixels differ; anything wrong in shape, colour, depth, blending or texturing
// changes far more than 2% of the frame.
TEST(GlDevice, DrawsTheFrameTheSoftwareDeviceDraws) {
  application();
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  ASSERT_TRUE(context.create());
  ASSERT_TRUE(context.makeCurrent(&surface));
  GlDevice gl;
  std::string error;
  ASSERT_TRUE(gl.initialize(640, 480, &error)) << error;

  auto drawScene = [](select::EditorSession& session) {
    resetGeomToolState();
    const std::int16_t a = createDefaultGeomObj();
    reApplyVertex();
    const std::int16_t b = createDefaultGeomObj();
    geomTool().geomObj[b].x = 20;
    select::selectState().gDefaultWorldDrawType = 1; // polygons
    geomTool().gSelectedObject = a;
    render::overlay().Last = {300, 200};
    session.runFrames(3);
  };
  std::vector<std::uint8_t> soft;
  {
    select::EditorSession session(640, 480);
    drawScene(session);
    const auto* sd = dynamic_cast<render::SoftwareDevice*>(&session.device());
    ASSERT_NE(sd, nullptr);
    soft = sd->colour().rgba;
  }
  QImage glFrame;
  int draws = 0;
  {
    select::EditorSession session(gl);
    drawScene(session);
    glFrame = gl.grab();
    draws = gl.drawCallsLastFrame();
    // A lost context: everything made in it is gone; the next frame restores the
    // interface textures from their images and draws the same picture.
    gl.releaseGl();
    ASSERT_TRUE(gl.initialize(640, 480, &error)) << error;
    gl.markLost();
    session.runFrames(1);
    EXPECT_FALSE(gl.isLost());
    EXPECT_TRUE(gl.grab() == glFrame) << "the frame after a lost context differs";
  }
  ASSERT_EQ(glFrame.width(), 640);
  ASSERT_EQ(glFrame.height(), 480);
  long differing = 0;
  for (int y = 0; y < 480; ++y) {
    const std::uint8_t* g = glFrame.constScanLine(y);
    for (int x = 0; x < 640; ++x) {
      const std::uint8_t* s = &soft[static_cast<std::size_t>((y * 640 + x) * 4)];
      for (int k = 0; k < 3; ++k)
        if (std::abs(int(g[x * 4 + k]) - int(s[k])) > 48) {
          ++differing;
          break;
        }
    }
  }
  EXPECT_LT(differing, 640 * 480 * 2 / 100) << differing << " pixels differ";
  EXPECT_GT(draws, 0);
  EXPECT_LT(draws, 200) << "one draw per run of equal state, not one per face";
  if (const char* dir = std::getenv("DSK_TEST_TMP")) {
    glFrame.save(QString::fromStdString(std::string(dir) + "/gl_frame.png"));
  }
  gl.releaseGl();
  context.doneCurrent();
}

} // namespace
} // namespace facetor::app
