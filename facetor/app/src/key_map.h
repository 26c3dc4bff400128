// key_map.h: Qt key events to the keyboard scan codes the editor reads.
#pragma once

#include <cstdint>

namespace facetor::app {

// The scan code (select/keyboard.h) of a Qt key: `key` is Qt::Key, `keypad` whether
// the event carried Qt::KeypadModifier, `nativeScanCode` the X11 key code when known
// (0 otherwise; it tells left from right Shift, Ctrl and Alt). 0 when the editor has
// no such key.
int scanCodeOfQtKey(int key, bool keypad, std::uint32_t nativeScanCode);

} // namespace facetor::app
