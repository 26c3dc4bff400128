// keyboard.h: keyboard scan codes, what each one drives in the editor, and the
// buffered keyboard reader behind the game-input bit set.
//
// Scan codes are the PC set-1 codes as the keyboard reader reports them, extended
// keys (arrows, right Ctrl, Delete...) with 0x80 added (kScanUp is 0xC8). A window
// turns its key events into scan codes and hands each press and release to
// keyEvent(); everything else (console, modifiers, camera views, nudges) follows
// from there.
#pragma once

#include <array>
#include <cstdint>

#include "select/select_state.h"

namespace facetor::select {

inline constexpr int kScanEscape = 0x01, kScanMinus = 0x0C, kScanEquals = 0x0D,
                     kScanBackspace = 0x0E, kScanTab = 0x0F, kScanReturn = 0x1C,
                     kScanLeftControl = 0x1D, kScanGrave = 0x29, kScanLeftShift = 0x2A,
                     kScanRightShift = 0x36, kScanLeftAlt = 0x38, kScanSpace = 0x39, kScanF1 = 0x3B,
                     kScanF10 = 0x44, kScanPad7 = 0x47, kScanPad8 = 0x48, kScanPad9 = 0x49,
                     kScanPadMinus = 0x4A, kScanPad4 = 0x4B, kScanPad5 = 0x4C, kScanPad6 = 0x4D,
                     kScanPadPlus = 0x4E, kScanPad1 = 0x4F, kScanPad2 = 0x50, kScanPad3 = 0x51,
                     kScanPad0 = 0x52, kScanF11 = 0x57, kScanF12 = 0x58, kScanPadEnter = 0x9C,
                     kScanRightControl = 0x9D, kScanRightAlt = 0xB8, kScanHome = 0xC7,
                     kScanUp = 0xC8, kScanPageUp = 0xC9, kScanLeft = 0xCB, kScanRight = 0xCD,
                     kScanEnd = 0xCF, kScanDown = 0xD0, kScanPageDown = 0xD1, kScanInsert = 0xD2,
                     kScanDelete = 0xD3;
inline constexpr int kScanCodeCount = 256;
// Scan code of a letter 'A'-'Z' or digit '0'-'9' (0 for anything else).
int scanCodeOfCharacter(char c);

// The editor key a scan code drives; Key::Count when none. Both Shift, both Ctrl and
// both Alt keys drive the one modifier.
Key editorKeyOfScanCode(int scanCode);
// The virtual key a press records in ascii_key: 'A'-'Z', '0'-'9' (top row), ' ',
// backspace 8, return 13 (either Enter), numeric-pad plus as '=' and minus as '-';
// 0 for keys the console and camera views do not read.
int asciiKeyOfScanCode(int scanCode);
// The game-input bit a scan code sets while held (0 for none).
std::uint32_t gameInputBitOfScanCode(int scanCode);

// One key event from the window. Every event leaves its scan code in freddyInput
// (the console's toggle reads it); a press records ascii_key; the editor key, if
// any, goes to keyDown/keyUp. A press of a key already down (auto-repeat) repeats
// only the character, never the editor key's press.
void keyEvent(int scanCode, bool down);
// Releases every key keyEvent still holds (the window lost the keyboard).
void releaseAllKeys();
// True while keyEvent holds the scan code down.
bool scanCodeHeld(int scanCode);

// The keyboard reader: events are buffered as they arrive and read at most 32 at a
// time; each sets (press) or clears (release) its key's bit in dwKeyState. Two keys
// that share a bit (the up arrow and numeric pad 8) share its state: releasing
// either clears the bit although the other is still held.
class KeyboardInput {
public:
  static constexpr int kBufferSize = 32;
  void push(int scanCode, bool down);
  // Applies up to 32 buffered events; returns dwKeyState. Events beyond 256 waiting
  // are dropped, as a full device buffer drops them. (keyEvent, not the reader, keeps
  // freddyInput.)
  std::uint32_t ReadKeyboardInput();
  std::uint32_t dwKeyState = 0;

private:
  struct Event {
    std::uint8_t scan;
    bool down;
  };
  std::array<Event, 256> m_events{};
  int m_head = 0, m_count = 0;
};

} // namespace facetor::select
