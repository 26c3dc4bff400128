/*
 * Keeps a list of input devices, with the keyboard always in slot 0 and the SDL joysticks opened
 * after it, and reads the chosen one as a bit mask of directions and buttons. InitInput builds the
 * list in the shared InputState and selects the keyboard. PickInputDevice changes the choice and
 * updates the menu through the hooks. ReadGameInput reads either the keyboard hook or the
 * joystick, and an unplugged joystick is reopened by its GUID through ReacquireInput. CleanupInput
 * closes the joysticks and clears the state, so joysticks read nothing until InitInput runs again.
 */
#include "facetor_media/input_devices.h"

#include "platform/log.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

namespace facetor::media {

namespace {

// Used only by ReacquireInput for unplug and replug notes. InitInput sets it and CleanupInput
// clears it, and the notes are skipped while it is null.
platform::LogFile* g_log = nullptr;

// The line is followed by SDL's last error text, indented, or by a fixed phrase when SDL gives
// none.
void logCause(platform::LogFile& log, const char* line) {
  log.write(line);
  const char* cause = SDL_GetError();
  log.writef("          - %s\n", cause && *cause ? cause : "no reason given");
}

std::array<std::uint8_t, 16> guidOf(SDL_JoystickGUID g) {
  std::array<std::uint8_t, 16> out{};
  std::memcpy(out.data(), g.data, out.size());
  return out;
}

// Slot 0, the keyboard, is skipped. An SDL instance already open in a slot is reported, so two
// joysticks of one model, which share a GUID, are not both matched to one device.
bool inUse(int sdlInstance) {
  const InputState& s = inputState();
  for (int i = 1; i < s.g_cpdevFound; ++i)
    if (s.g_rgpdevFound[static_cast<std::size_t>(i)].joystick &&
        s.g_rgpdevFound[static_cast<std::size_t>(i)].sdlInstance == sdlInstance)
      return true;
  return false;
}

} // namespace

InputState& inputState() {
  static InputState state;
  return state;
}

// Scales the raw value to -1000..1000, treats magnitudes up to 500 as zero and stretches the rest
// back over 0..1000. Raw 24575 gives 749 and then (749-500)*1000/500 = 498; raw -32768 clamps to
// -1000 and stays -1000.
int joystickAxis(std::int16_t raw) {
  const int v = std::clamp(static_cast<int>(raw) * 1000 / 32767, -1000, 1000);
  const int magnitude = v < 0 ? -v : v;
  if (magnitude <= 500) return 0;
  const int scaled = (magnitude - 500) * 1000 / 500;
  return v < 0 ? -scaled : scaled;
}

// Always returns 1. A joystick subsystem that fails to start is only logged, which leaves the
// keyboard as the sole device.
int InitInput(const InputHooks& hooks, platform::LogFile& log) {
  InputState& s = inputState();
  g_log = &log;
  log.write("INFO : Starting InitInput\n");
  // Started again: the joysticks opened last time are closed first.
  for (auto& d : s.g_rgpdevFound)
    if (d.joystick) SDL_JoystickClose(d.joystick);
  if (s.joysticksStarted) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  s = InputState{};
  s.hooks = hooks;
  s.g_rgpdevFound[0].name = "Keyboard";
  s.g_cpdevFound = 1;

  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Joysticks are read whether or not an SDL window has the focus (there is none).
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    logCause(log, "ERROR : DirectInputCreate 5.0 FAILED - no joystick support\n");
  } else {
    s.joysticksStarted = true;
    const int count = SDL_NumJoysticks();
    // The keyboard uses one of the kMaxInputDevices slots.
    for (int i = 0; i < count && s.g_cpdevFound < kMaxInputDevices; ++i) {
      SDL_Joystick* j = SDL_JoystickOpen(i);
      if (!j) {
        logCause(log, "ERROR : IDirectInput::CreateDevice (Joystick) FAILED\n");
        continue;
      }
      // A device without x and y cannot take the axis range: the list stops here.
      if (SDL_JoystickNumAxes(j) < 2) {
        log.write("ERROR : IDirectInputDevice::SetProperty(DIPH_RANGE) (Joystick) FAILED\n");
        log.writef("          - %s has %d axes, needs x and y\n", SDL_JoystickName(j),
                   SDL_JoystickNumAxes(j));
        SDL_JoystickClose(j);
        break;
      }
      InputDevice& d = s.g_rgpdevFound[static_cast<std::size_t>(s.g_cpdevFound++)];
      d.joystick = j;
      d.name = SDL_JoystickName(j) ? SDL_JoystickName(j) : "Joystick";
      d.guid = guidOf(SDL_JoystickGetGUID(j));
      d.sdlInstance = SDL_JoystickInstanceID(j);
    }
  }
  PickInputDevice(0);
  log.write("INFO : Finishing InitInput\n");
  return 1;
}

// An index out of range returns 0 and changes nothing. With three devices and n 2, the items
// kInputMenuFirst..kInputMenuFirst+2 form the group and kInputMenuFirst+2 is checked.
int PickInputDevice(int n) {
  InputState& s = inputState();
  if (n < 0 || n >= s.g_cpdevFound) return 0;
  s.g_pdevCurrent = n;
  if (s.hooks.checkMenu)
    s.hooks.checkMenu(kInputMenuFirst, kInputMenuFirst + s.g_cpdevFound - 1, kInputMenuFirst + n);
  if (n > 0) ReacquireInput();
  return 1;
}

// Returns true when the keyboard is chosen or the joystick is attached or reopened. A lost
// joystick is searched for by GUID, because its SDL index can change after a replug; its slot
// keeps the old name.
bool ReacquireInput() {
  InputState& s = inputState();
  if (s.g_pdevCurrent <= 0 || !s.joysticksStarted) return s.g_pdevCurrent == 0;
  InputDevice& d = s.g_rgpdevFound[static_cast<std::size_t>(s.g_pdevCurrent)];
  if (d.joystick && SDL_JoystickGetAttached(d.joystick)) return true;
  if (d.joystick) {
    SDL_JoystickClose(d.joystick);
    d.joystick = nullptr;
    if (g_log) g_log->writef("NOTE : Joystick %s was unplugged\n", d.name.c_str());
  }
  SDL_JoystickUpdate(); // notices devices plugged in since the last read
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (guidOf(SDL_JoystickGetDeviceGUID(i)) != d.guid) continue;
    if (inUse(SDL_JoystickGetDeviceInstanceID(i))) continue;
    SDL_Joystick* j = SDL_JoystickOpen(i);
    if (!j) continue;
    d.joystick = j;
    d.sdlInstance = SDL_JoystickInstanceID(j);
    if (g_log) g_log->writef("NOTE : Joystick %s is back\n", d.name.c_str());
    return true;
  }
  return false;
}

std::uint32_t ReadJoystickInput() {
  InputState& s = inputState();
  // A detached joystick gives 0 for this read even if ReacquireInput finds it again.
  if (s.g_pdevCurrent <= 0 || !s.joysticksStarted) return 0;
  SDL_JoystickUpdate();
  InputDevice& d = s.g_rgpdevFound[static_cast<std::size_t>(s.g_pdevCurrent)];
  if (!d.joystick || !SDL_JoystickGetAttached(d.joystick)) {
    ReacquireInput();
    return 0;
  }
  std::uint32_t mask = 0;
  const int x = joystickAxis(SDL_JoystickGetAxis(d.joystick, 0));
  const int y = joystickAxis(SDL_JoystickGetAxis(d.joystick, 1));
  if (y > 0) mask |= kJoyDown;
  if (x < 0) mask |= kJoyLeft;
  if (x > 0) mask |= kJoyRight;
  if (y < 0) mask |= kJoyUp;
  // Only the first 8 buttons map to kJoyButtonBits; any further buttons are ignored.
  const int buttons = std::min<int>(SDL_JoystickNumButtons(d.joystick), 8);
  for (int b = 0; b < buttons; ++b)
    if (SDL_JoystickGetButton(d.joystick, b)) mask |= kJoyButtonBits[static_cast<std::size_t>(b)];
  return mask;
}

std::uint32_t ReadGameInput() {
  InputState& s = inputState();
  if (s.g_pdevCurrent == 0) return s.hooks.readKeyboard ? s.hooks.readKeyboard() : 0;
  return ReadJoystickInput();
}

// Out of range gives a static empty string, so the returned reference always stays valid.
const std::string& InputDeviceName(int n) {
  static const std::string none;
  const InputState& s = inputState();
  if (n < 0 || n >= s.g_cpdevFound) return none;
  return s.g_rgpdevFound[static_cast<std::size_t>(n)].name;
}

void CleanupInput(platform::LogFile& log) {
  InputState& s = inputState();
  log.write("INFO : Starting CleanupInput\n");
  for (int i = 1; i < s.g_cpdevFound; ++i) {
    InputDevice& d = s.g_rgpdevFound[static_cast<std::size_t>(i)];
    if (d.joystick) SDL_JoystickClose(d.joystick);
    d.joystick = nullptr;
  }
  if (s.joysticksStarted) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  s = InputState{};
  g_log = nullptr;
  log.write("INFO : Finished CleanupInput\n");
}

} // namespace facetor::media
