// input_devices.h: the game-input device list (the keyboard and joysticks) on SDL2.
//
// The editor's calls, in the order it makes them:
//   InputHooks hooks;
//   hooks.readKeyboard = [] { return keyboardMask; };            // its own key table
//   hooks.checkMenu = [](int first, int last, int chosen) {...};  // radio check 300..
//   InitInput(hooks, log);                  // after the window exists; picks device 0
//   menu: one item 300 + i named InputDeviceName(i) for i < inputState().g_cpdevFound
//   command 300..399: PickInputDevice(command - 300);
//   each frame: std::uint32_t mask = ReadGameInput();
//   at exit: CleanupInput(log);
//
// Entry 0 is always the keyboard; the rest are the joysticks attached at start-up, in
// SDL's order, at most 10 devices in all. A joystick reads as -1000..1000 on x and y
// with the middle half of the travel as dead zone, and buttons 0-7. A joystick that
// is unplugged while in use reads 0 (and is looked for again on every read); when it
// comes back it is opened again and reads as before. SDL runs without video and
// without its signal handlers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

struct _SDL_Joystick;

namespace platform {
class LogFile;
}

namespace facetor::media {

inline constexpr int kMaxInputDevices = 10;
inline constexpr int kInputMenuFirst = 300; // menu command of entry 0

// Game-input bits a joystick sets.
inline constexpr std::uint32_t kJoyDown = 0x2;  // y > 0
inline constexpr std::uint32_t kJoyLeft = 0x4;  // x < 0
inline constexpr std::uint32_t kJoyRight = 0x8; // x > 0
inline constexpr std::uint32_t kJoyUp = 0x10;   // y < 0
inline constexpr std::array<std::uint32_t, 8> kJoyButtonBits = {0x20,  0x40,  0x80,  0x100,
                                                                0x200, 0x400, 0x800, 0x1000};

struct InputHooks {
  std::function<std::uint32_t()> readKeyboard;                    // the keyboard's mask
  std::function<void(int first, int last, int chosen)> checkMenu; // radio check of the menu
};

struct InputDevice {
  std::string name;                    // "Keyboard" or the joystick's name
  _SDL_Joystick* joystick = nullptr;   // null for the keyboard and while unplugged
  std::array<std::uint8_t, 16> guid{}; // finds the joystick again after it is unplugged
  int sdlInstance = -1;
};

struct InputState {
  std::array<InputDevice, kMaxInputDevices> g_rgpdevFound;
  int g_cpdevFound = 0;
  int g_pdevCurrent = 0; // index of the device in use
  InputHooks hooks;
  bool joysticksStarted = false;
};
InputState& inputState();

// Lists the keyboard and the attached joysticks and picks entry 0. Returns 1; joystick
// failures are logged and leave the keyboard alone in the list.
int InitInput(const InputHooks& hooks, platform::LogFile& log);
// Makes entry n current (and checks its menu item); 1 when chosen, 0 when n is not
// in the list.
int PickInputDevice(int n);
// The mask of the device in use.
std::uint32_t ReadGameInput();
// The current joystick's mask; 0 while it is unplugged or when the keyboard is current.
std::uint32_t ReadJoystickInput();
// Opens the current joystick again if it was unplugged and is back; true when usable.
bool ReacquireInput();
const std::string& InputDeviceName(int n);
void CleanupInput(platform::LogFile& log);

// One axis as the game reads it: SDL's -32768..32767 to -1000..1000, with readings
// inside the middle half of the travel reported as 0 and the rest spread over the
// whole range.
int joystickAxis(std::int16_t raw);

} // namespace facetor::media
