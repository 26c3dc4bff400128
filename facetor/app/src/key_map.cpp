// key_map.cpp: Qt keys to scan codes (key_map.h).
#include "key_map.h"

#include <Qt>

#include "select/keyboard.h"

namespace facetor::app {

using namespace facetor::select;

namespace {
// X11 key codes (evdev + 8) of the right-hand modifiers.
constexpr std::uint32_t kX11RightShift = 62, kX11RightControl = 105, kX11RightAlt = 108;

// Qt names a keypad key as a digit or as a navigation key depending on Num Lock, so both names of
// each pad key share one scan code: Key_7 and Key_Home both give kScanPad7. 0 means not a pad key.
int padKey(int key) {
  switch (key) {
  case Qt::Key_0:
  case Qt::Key_Insert:
    return kScanPad0;
  case Qt::Key_1:
  case Qt::Key_End:
    return kScanPad1;
  case Qt::Key_2:
  case Qt::Key_Down:
    return kScanPad2;
  case Qt::Key_3:
  case Qt::Key_PageDown:
    return kScanPad3;
  case Qt::Key_4:
  case Qt::Key_Left:
    return kScanPad4;
  case Qt::Key_5:
  case Qt::Key_Clear:
    return kScanPad5;
  case Qt::Key_6:
  case Qt::Key_Right:
    return kScanPad6;
  case Qt::Key_7:
  case Qt::Key_Home:
    return kScanPad7;
  case Qt::Key_8:
  case Qt::Key_Up:
    return kScanPad8;
  case Qt::Key_9:
  case Qt::Key_PageUp:
    return kScanPad9;
  case Qt::Key_Plus:
    return kScanPadPlus;
  case Qt::Key_Minus:
    return kScanPadMinus;
  case Qt::Key_Enter:
    return kScanPadEnter;
  case Qt::Key_Asterisk:
    return 0x37;
  case Qt::Key_Slash:
    return 0xB5;
  case Qt::Key_Delete:
  case Qt::Key_Period:
    return 0x53;
  default:
    return 0;
  }
}
} // namespace

int scanCodeOfQtKey(int key, bool keypad, std::uint32_t native) {
  // Keypad keys are tried first, so a pad arrow or pad digit is not taken for its main-keyboard
  // twin; a key padKey does not know returns 0 and falls through to the general mapping below.
  if (keypad) {
    if (const int pad = padKey(key)) return pad;
  }
  // Qt's letter and digit keys are consecutive, so the offset gives the character: Key_C is Key_A
  // + 2, which yields 'C'.
  if (key >= Qt::Key_A && key <= Qt::Key_Z)
    return scanCodeOfCharacter(static_cast<char>('A' + (key - Qt::Key_A)));
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return scanCodeOfCharacter(static_cast<char>('0' + (key - Qt::Key_0)));
  // F1 to F10 are taken as offsets from kScanF1 (Key_F4 gives kScanF1 + 3); F11 and F12 are
  // matched one by one below.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F10) return kScanF1 + (key - Qt::Key_F1);
  switch (key) {
  // The shifted top row still names its key.
  case Qt::Key_Exclam:
    return scanCodeOfCharacter('1');
  case Qt::Key_At:
    return scanCodeOfCharacter('2');
  case Qt::Key_NumberSign:
    return scanCodeOfCharacter('3');
  case Qt::Key_Dollar:
    return scanCodeOfCharacter('4');
  case Qt::Key_Percent:
    return scanCodeOfCharacter('5');
  case Qt::Key_AsciiCircum:
    return scanCodeOfCharacter('6');
  case Qt::Key_Ampersand:
    return scanCodeOfCharacter('7');
  // Without the keypad flag, Asterisk is the shifted 8; the keypad asterisk was already handled by
  // padKey.
  case Qt::Key_Asterisk:
    return scanCodeOfCharacter('8');
  case Qt::Key_ParenLeft:
    return scanCodeOfCharacter('9');
  case Qt::Key_ParenRight:
    return scanCodeOfCharacter('0');
  case Qt::Key_Minus:
  case Qt::Key_Underscore:
    return kScanMinus;
  case Qt::Key_Equal:
  case Qt::Key_Plus:
    return kScanEquals;
  case Qt::Key_QuoteLeft:
  case Qt::Key_AsciiTilde:
  case Qt::Key_notsign:
    return kScanGrave;
  case Qt::Key_Space:
    return kScanSpace;
  case Qt::Key_Return:
  // Enter reaches here only without the keypad flag, so it counts as the main Return key.
  case Qt::Key_Enter:
    return kScanReturn;
  case Qt::Key_Backspace:
    return kScanBackspace;
  case Qt::Key_Tab:
    return kScanTab;
  case Qt::Key_Escape:
    return kScanEscape;
  case Qt::Key_F11:
    return kScanF11;
  case Qt::Key_F12:
    return kScanF12;
  case Qt::Key_Up:
    return kScanUp;
  case Qt::Key_Down:
    return kScanDown;
  case Qt::Key_Left:
    return kScanLeft;
  case Qt::Key_Right:
    return kScanRight;
  case Qt::Key_Delete:
    return kScanDelete;
  case Qt::Key_Insert:
    return kScanInsert;
  case Qt::Key_Home:
    return kScanHome;
  case Qt::Key_End:
    return kScanEnd;
  case Qt::Key_PageUp:
    return kScanPageUp;
  case Qt::Key_PageDown:
    return kScanPageDown;
  case Qt::Key_Shift:
    // An unknown native code (0) never equals the right-hand code, so Shift, Ctrl and Alt fall
    // back to the left-hand key.
    return native == kX11RightShift ? kScanRightShift : kScanLeftShift;
  case Qt::Key_Control:
    return native == kX11RightControl ? kScanRightControl : kScanLeftControl;
  case Qt::Key_Alt:
    return native == kX11RightAlt ? kScanRightAlt : kScanLeftAlt;
  // AltGr has no left-hand counterpart and always maps to the right Alt.
  case Qt::Key_AltGr:
    return kScanRightAlt;
  // 0 tells the caller the editor has no such key; forwardKey then drops the event.
  default:
    return 0;
  }
}

} // namespace facetor::app
