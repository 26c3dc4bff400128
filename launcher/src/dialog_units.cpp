/*
 * Converts the page tables' dialog units to pixels from the metrics of the page's font.
 * baseUnitsOf measures the font, and both toPixels overloads then scale x by base.x/4 and y by
 * base.y/8, rounding to nearest.
 */
#include "launcher/dialog_units.h"

#include <QFontMetrics>

namespace launcher {

namespace {
// a * b / c rounded to nearest, for the small positive values of a layout.
int mulDivRound(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  return static_cast<int>(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}
} // namespace

DialogBaseUnits baseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The alphabet has 52 letters, so (alphabet/26 + 1)/2 is the average width rounded. Example: 312
  // px gives 12, then 6; a 50-unit-wide button is 50*6/4 = 75 px.
  return {(alphabet / 26 + 1) / 2, metrics.height()};
}

QRect toPixels(const DluRect& rect, DialogBaseUnits base) {
  return {mulDivRound(rect.x, base.x, 4), mulDivRound(rect.y, base.y, 8),
          mulDivRound(rect.w, base.x, 4), mulDivRound(rect.h, base.y, 8)};
}

QSize toPixels(int width, int height, DialogBaseUnits base) {
  return {mulDivRound(width, base.x, 4), mulDivRound(height, base.y, 8)};
}

QFont dialogFont() {
  QFont font(QStringLiteral("Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

} // namespace launcher
