// input.h: the editor's input handlers. The application forwards raw events here and
// nothing else; the frame reads the resulting state (select_state.h).
//
// Mouse: Last (render::overlay().Last) is set by handleMouseMoveTo before the button
// handlers read it. Button handlers take no position: they use Last. Keys: keyDown and
// keyUp keep the held set, the modifier flags and the key-release actions (camera
// views, Delete) as the window procedure does.
#pragma once

#include <cstdint>

#include "select/select_state.h"

namespace facetor::select {

void handleLeftButtonDown();
void handleLeftButtonUp();
void handleRightButtonDown();
void handleRightButtonUp();
// Button states: a negative value means held (as the window procedure passes them).
void handleMouseMove(int leftState, int rightState);
// Moves Last to (x, y) and calls handleMouseMove with the held buttons.
void handleMouseMoveTo(std::int32_t x, std::int32_t y);

// Key pressed: records it (the overlay's ascii_key, as a virtual key: 'H', '1'...),
// sets Shift/Ctrl/Alt, clears gDeleteReleased. Windows call keyEvent (keyboard.h).
void keyDown(Key key);
// Key released: camera views (1-4 restore, Ctrl+1-4 save, 5-0 fixed views), clears
// the modifiers, sets gDeleteReleased for Delete.
void keyUp(Key key);

} // namespace facetor::select
