// keyboard.cpp: scan-code tables, the key-event entry and the buffered reader
// (keyboard.h).
#include "select/keyboard.h"

#include <bitset>

#include "render/overlay.h"
#include "select/input.h"

namespace facetor::select {

namespace {

// Letters in scan-code order of the three letter rows, digits 1-9 then 0.
constexpr const char* kRowQ = "QWERTYUIOP"; // 0x10-0x19
constexpr const char* kRowA = "ASDFGHJKL";  // 0x1E-0x26
constexpr const char* kRowZ = "ZXCVBNM";    // 0x2C-0x32

// Scan codes currently down, shared by every caller of keyEvent and scanCodeHeld; it persists
// across sessions because it is function-static.
std::bitset<kScanCodeCount>& heldScanCodes() {
  static std::bitset<kScanCodeCount> held;
  return held;
}

// Maps the digit row and the three letter rows to upper-case characters, for example 0x03 gives
// '2' and 0x1F gives 'S'; any other scan code gives 0.
char characterOfScanCode(int scan) {
  if (scan >= 0x02 && scan <= 0x0A) return static_cast<char>('1' + (scan - 0x02));
  if (scan == 0x0B) return '0';
  if (scan >= 0x10 && scan <= 0x19) return kRowQ[scan - 0x10];
  if (scan >= 0x1E && scan <= 0x26) return kRowA[scan - 0x1E];
  if (scan >= 0x2C && scan <= 0x32) return kRowZ[scan - 0x2C];
  return 0;
}

} // namespace

// Reverse lookup over scan codes 0 to 0x3F; returns the first match, or 0 when the character (such
// as a lower-case letter or space) is not in the rows.
int scanCodeOfCharacter(char c) {
  for (int scan = 0; scan < 0x40; ++scan)
    if (characterOfScanCode(scan) == c) return scan;
  return 0;
}

// Modifier, Delete and arrow scan codes come first; only eleven letters and the ten digits map by
// character, and Key::Count means the scan code drives no editor key.
Key editorKeyOfScanCode(int scanCode) {
  switch (scanCode) {
  case kScanLeftShift:
  case kScanRightShift:
    return Key::Shift;
  case kScanLeftControl:
  case kScanRightControl:
    return Key::Control;
  case kScanLeftAlt:
  case kScanRightAlt:
    return Key::Alt;
  case kScanDelete:
    return Key::Delete;
  case kScanLeft:
    return Key::Left;
  case kScanRight:
    return Key::Right;
  case kScanUp:
    return Key::Up;
  case kScanDown:
    return Key::Down;
  default:
    break;
  }
  switch (characterOfScanCode(scanCode)) {
  case 'Q':
    return Key::Q;
  case 'W':
    return Key::W;
  case 'E':
    return Key::E;
  case 'R':
    return Key::R;
  case 'F':
    return Key::F;
  case 'D':
    return Key::D;
  case 'A':
    return Key::A;
  case 'Z':
    return Key::Z;
  case 'X':
    return Key::X;
  case 'C':
    return Key::C;
  case 'H':
    return Key::H;
  default:
    break;
  }
  const char c = characterOfScanCode(scanCode);
  if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Digit0) + (c - '0'));
  return Key::Count;
}

// Space, Backspace (8), both Enter keys (13) and the pad's plus and minus get fixed codes;
// anything else is its row character, or 0 when it has none.
int asciiKeyOfScanCode(int scanCode) {
  switch (scanCode) {
  case kScanSpace:
    return ' ';
  case kScanBackspace:
    return 8;
  case kScanReturn:
  case kScanPadEnter:
    return 13;
  case kScanPadPlus:
    return '=';
  case kScanPadMinus:
    return '-';
  default:
    return static_cast<unsigned char>(characterOfScanCode(scanCode));
  }
}

// Each pad key and the arrow on the same line share one bit, so releasing either clears it in
// ReadKeyboardInput; unmapped scan codes give 0.
std::uint32_t gameInputBitOfScanCode(int scanCode) {
  switch (scanCode) {
  case kScanPad5:
    return 0x1;
  case kScanPad2:
  case kScanDown:
    return 0x2;
  case kScanPad4:
  case kScanLeft:
    return 0x4;
  case kScanPad6:
  case kScanRight:
    return 0x8;
  case kScanPad8:
  case kScanUp:
    return 0x10;
  case kScanRightControl:
    return 0x20;
  case kScanRightShift:
    return 0x40;
  case kScanPad7:
    return 0x80;
  default:
    break;
  }
  switch (characterOfScanCode(scanCode)) {
  case 'C':
    return 0x200;
  case 'X':
    return 0x400;
  case 'Z':
    return 0x800;
  case 'A':
    return 0x1000;
  case 'W':
    return 0x2000;
  case 'Q':
    return 0x4000;
  case 'R':
    return 0x8000;
  case 'F':
    return 0x10000;
  case 'D':
    return 0x20000;
  case 'E':
    return 0x40000;
  default:
    return 0;
  }
}

// Out-of-range scan codes are dropped before the held set is touched.
void keyEvent(int scanCode, bool down) {
  if (scanCode <= 0 || scanCode >= kScanCodeCount) return;
  auto& held = heldScanCodes();
  const auto bit = static_cast<std::size_t>(scanCode);
  const bool wasDown = held.test(bit);
  if (!down && !wasDown) return; // a release whose press we never saw
  render::OverlayGlobals& o = render::overlay();
  // freddyInput and ascii_key are set on every accepted event, auto-repeat presses included.
  o.freddyInput = scanCode;
  if (down) {
    if (const int ascii = asciiKeyOfScanCode(scanCode)) o.ascii_key = ascii;
  }
  // The held set is updated before the search below, so on a release this scan code no longer
  // counts and only other held keys keep the modifier down.
  held.set(bit, down);
  const Key key = editorKeyOfScanCode(scanCode);
  if (key == Key::Count) return;
  // Two keys driving one modifier (left and right Shift) act as one: the modifier is
  // released with the last of them.
  bool otherHeld = false;
  // Looks for another held scan code that maps to the same editor key, for example right Shift
  // while left Shift changes.
  for (int s = 1; s < kScanCodeCount; ++s)
    if (s != scanCode && held.test(static_cast<std::size_t>(s)) && editorKeyOfScanCode(s) == key)
      otherHeld = true;
  if (down) {
    // A repeat press (already down) or a second key of a pair already held sends no keyDown.
    if (!wasDown && !otherHeld) keyDown(key);
  } else if (!otherHeld) {
    keyUp(key);
  }
}

// Sends a release for every held scan code, so each editor key gets its keyUp once its last scan
// code is released.
void releaseAllKeys() {
  for (int s = 1; s < kScanCodeCount; ++s)
    if (heldScanCodes().test(static_cast<std::size_t>(s))) keyEvent(s, false);
}

bool scanCodeHeld(int scanCode) {
  return scanCode > 0 && scanCode < kScanCodeCount &&
         heldScanCodes().test(static_cast<std::size_t>(scanCode));
}

// Queues an event in a ring of m_events; an event arriving when the ring is full is dropped, not
// overwritten.
void KeyboardInput::push(int scanCode, bool down) {
  if (scanCode <= 0 || scanCode >= kScanCodeCount) return;
  if (m_count == static_cast<int>(m_events.size())) return;
  // The slot after the newest queued event, wrapping at the ring's end.
  const auto at = static_cast<std::size_t>((m_head + m_count) % static_cast<int>(m_events.size()));
  m_events[at] = Event{static_cast<std::uint8_t>(scanCode), down};
  ++m_count;
}

// Drains at most kBufferSize events per call, setting or clearing each event's bit in dwKeyState;
// the state persists across calls, and events past the limit wait for the next read.
std::uint32_t KeyboardInput::ReadKeyboardInput() {
  for (int n = 0; n < kBufferSize && m_count > 0; ++n) {
    const Event e = m_events[static_cast<std::size_t>(m_head)];
    m_head = (m_head + 1) % static_cast<int>(m_events.size());
    --m_count;
    const std::uint32_t bit = gameInputBitOfScanCode(e.scan);
    if (e.down)
      dwKeyState |= bit;
    else
      dwKeyState &= ~bit;
  }
  return dwKeyState;
}

} // namespace facetor::select
