// The game-input device list driven by SDL's virtual joysticks.
#include "facetor_media/input_devices.h"

#include "platform/log.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

using namespace facetor::media;

namespace {

// Holds the arguments of the last checkMenu call and the number of calls so far.
struct MenuCheck {
  int first = -1, last = -1, chosen = -1, calls = 0;
};

class JoystickTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Keeps SDL from installing its own signal handlers in the test process.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    log.keepHistory(true);
    // The hooks read and write the fixture's fields, so a test can set keyboardMask and inspect
    // menu after the calls.
    hooks.readKeyboard = [this] { return keyboardMask; };
    hooks.checkMenu = [this](int f, int l, int c) { menu = {f, l, c, menu.calls + 1}; };
  }
  void TearDown() override {
    // Input is cleaned up before the pads go. Detaching shifts the remaining devices down, so the
    // loop below always detaches index 0 until none are left.
    CleanupInput(log);
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  // A virtual pad with x, y and eight buttons; returns its device index.
  int attachPad() {
    // Zero-initialised, so every field not set below is empty.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 2;
    desc.nbuttons = 8;
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.name = "Test Pad";
    // SDL returns the new device index, or -1 on failure.
    return SDL_JoystickAttachVirtualEx(&desc);
  }
  // Finds the SDL joystick of the picked device through its stored instance id.
  SDL_Joystick* current() {
    return SDL_JoystickFromInstanceID(
        inputState()
            .g_rgpdevFound[static_cast<std::size_t>(inputState().g_pdevCurrent)]
            .sdlInstance);
  }
  void set(std::int16_t x, std::int16_t y, std::initializer_list<int> buttons) {
    SDL_Joystick* j = current();
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualAxis(j, 0, x);
    SDL_JoystickSetVirtualAxis(j, 1, y);
    // All eight buttons are released first, so none carries over from the previous case.
    for (int b = 0; b < 8; ++b) SDL_JoystickSetVirtualButton(j, b, 0);
    for (int b : buttons) SDL_JoystickSetVirtualButton(j, b, 1);
  }

  platform::LogFile log;
  InputHooks hooks;
  // The value readKeyboard returns. ReadGameInput gives it back while the keyboard is the picked
  // device.
  std::uint32_t keyboardMask = 0x4000;
  MenuCheck menu;
};

} // namespace

TEST(JoystickAxis, DeadZoneIsTheMiddleHalfOfTheTravel) {
  struct Case {
    std::int16_t raw;
    int value;
  };
  // Raw values within about half the travel (±16383) read 0. Beyond that the value grows to ±1000
  // at the ends; 24576, three quarters of full travel, gives 500.
  const Case cases[] = {{0, 0},       {16000, 0},    {-16383, 0},     {16500, 6},
                        {24576, 500}, {32767, 1000}, {-32768, -1000}, {-24576, -500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(joystickAxis(c.raw), c.value);
  }
}

TEST_F(JoystickTest, WithoutJoysticksOnlyTheKeyboardIsListed) {
  ASSERT_EQ(InitInput(hooks, log), 1);
  EXPECT_EQ(inputState().g_cpdevFound, 1);
  EXPECT_EQ(InputDeviceName(0), "Keyboard");
  EXPECT_EQ(menu.calls, 1);
  // Menu ids start at 300, which is device 0, the keyboard.
  EXPECT_EQ(menu.chosen, 300);
  // Index 1 is past the only listed device. It is refused with 0, the menu is not updated and the
  // current device stays 0.
  EXPECT_EQ(PickInputDevice(1), 0);
  EXPECT_EQ(menu.calls, 1);
  EXPECT_EQ(inputState().g_pdevCurrent, 0);
  EXPECT_EQ(ReadGameInput(), 0x4000u); // still the keyboard
  EXPECT_EQ(log.history(), "INFO : Starting InitInput\nINFO : Finishing InitInput\n");
}

TEST_F(JoystickTest, PickedJoystickGivesAxisAndButtonBitsOutsideTheDeadZone) {
  ASSERT_GE(attachPad(), 0) << SDL_GetError();
  ASSERT_EQ(InitInput(hooks, log), 1);
  ASSERT_EQ(inputState().g_cpdevFound, 2);
  EXPECT_EQ(InputDeviceName(1), "Test Pad");
  ASSERT_EQ(PickInputDevice(1), 1);
  // The menu check covers ids 300 to 301 for two devices and marks 301, the pad.
  EXPECT_EQ(menu.first, 300);
  EXPECT_EQ(menu.last, 301);
  EXPECT_EQ(menu.chosen, 301);
  struct Case {
    const char* name;
    std::int16_t x, y;
    std::initializer_list<int> buttons;
    std::uint32_t mask;
  };
  // Button b sets bit 0x20 << b, from 0x20 for button 0 to 0x1000 for button 7, so all eight give
  // 0x1FE0. The keyboard's 0x4000 no longer appears once the pad is picked.
  const Case cases[] = {
      {"at rest in the dead zone, buttons only", 12000, -15000, {0, 7}, 0x20 | 0x1000},
      {"left and up", -30000, -30000, {}, kJoyLeft | kJoyUp},
      {"right and down with buttons 3 and 4",
       30000,
       30000,
       {3, 4},
       kJoyRight | kJoyDown | 0x100 | 0x200},
      {"every button", 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}, 0x1FE0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.x, c.y, c.buttons);
    EXPECT_EQ(ReadGameInput(), c.mask);
  }
}

TEST_F(JoystickTest, UnpluggedJoystickReadsZeroAndWorksAgainWhenPluggedBack) {
  ASSERT_GE(attachPad(), 0);
  ASSERT_EQ(InitInput(hooks, log), 1);
  ASSERT_EQ(PickInputDevice(1), 1);
  set(30000, 0, {1});
  EXPECT_EQ(ReadGameInput(), kJoyRight | 0x40);

  ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
  // A second read also gives 0 while the pad is away.
  EXPECT_EQ(ReadGameInput(), 0u);
  EXPECT_EQ(ReadGameInput(), 0u);
  EXPECT_NE(log.history().find("Test Pad was unplugged"), std::string::npos);

  ASSERT_GE(attachPad(), 0);
  // This read finds the reattached pad again; its result is not checked.
  ReadGameInput(); // finds it again
  set(-30000, 0, {2});
  EXPECT_EQ(ReadGameInput(), kJoyLeft | 0x80);
  EXPECT_NE(log.history().find("Test Pad is back"), std::string::npos);
}

TEST_F(JoystickTest, AtMostTenDevicesInAll) {
  for (int i = 0; i < 12; ++i) ASSERT_GE(attachPad(), 0);
  ASSERT_EQ(InitInput(hooks, log), 1);
  // Twelve pads are attached, but the list holds ten: the keyboard and nine pads.
  EXPECT_EQ(inputState().g_cpdevFound, 10);
  EXPECT_EQ(PickInputDevice(9), 1);
  // Device 9's menu id is 300 + 9.
  EXPECT_EQ(menu.last, 309);
  EXPECT_EQ(PickInputDevice(10), 0);
}
