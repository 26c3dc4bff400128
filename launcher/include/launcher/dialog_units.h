// dialog_units.h: dialog units to pixels for a given font.
//
// A horizontal unit is a quarter of the font's average character width (the width of
// "A".."Z" "a".."z" divided by 26, rounded), a vertical unit an eighth of its height.
// Pages convert with whichever font they are given, so a larger desktop font gives a
// larger page with the same proportions.
#pragma once

#include "launcher/pages_layout.h"

#include <QFont>
#include <QRect>

namespace launcher {

struct DialogBaseUnits {
  int x = 0; // average character width in pixels
  int y = 0; // character height in pixels
};

DialogBaseUnits baseUnitsOf(const QFont& font);
// Rounds to the nearest pixel, as the conversion for dialog templates does.
QRect toPixels(const DluRect& rect, DialogBaseUnits base);
QSize toPixels(int width, int height, DialogBaseUnits base);

// The font pages are drawn with: the desktop's sans-serif at 8 points.
QFont dialogFont();

} // namespace launcher
