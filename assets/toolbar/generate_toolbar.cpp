// generate_toolbar.cpp: makes the editor's four interface bitmaps from a DejaVu font
// (FreeType) and simple vector shapes drawn with 4 x 4 supersampling.
//
//   generate_toolbar FONT_BOLD.ttf OUT_DIR
//
// Writes tools1.bmp (256 x 256: 32 x 32 icon cells, 8 to a row; cell 0 is the bar
// background), num1.bmp (256 x 256: 24 x 24 glyph cells, 10 to a row, '!' first),
// console.bmp (160 x 128 tile) and cursors1.bmp (128 x 32: 32 x 32 cells). Pixels
// that are to be transparent are full red + full blue (255, 0, 255), the colour key
// the editor loads them with. Files are 24-bit bottom-up BMP.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Channels are straight (not premultiplied) values in 0..1. The all-zero default is transparent
// black, so a new canvas starts fully transparent.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

// Straight-alpha canvas, composited with "over".
class Canvas {
public:
  Canvas(int w, int h) : m_w{w}, m_h{h}, m_px(static_cast<std::size_t>(w * h)) {}
  int width() const { return m_w; }
  int height() const { return m_h; }
  // Row-major with no bounds check. Callers that may stray outside the canvas go through blend,
  // which does check.
  Rgba& at(int x, int y) { return m_px[static_cast<std::size_t>(y * m_w + x)]; }
  // Coverage is capped at 1 and scales the source alpha. Then "over" is applied in straight alpha:
  // outA = a + dA(1 - a), and each channel is the alpha-weighted mix divided by outA. Example:
  // white at a = 0.5 over opaque black gives outA = 1 and r = 0.5. Pixels off the canvas and zero
  // coverage are ignored.
  void blend(int x, int y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= m_w || y >= m_h || coverage <= 0) return;
    Rgba& d = at(x, y);
    const float a = c.a * std::min(coverage, 1.0f);
    const float outA = a + d.a * (1 - a);
    // outA is zero only when both source and destination are fully transparent. The pixel is then
    // left as it is, which also avoids dividing by zero.
    if (outA <= 0) return;
    d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
    d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
    d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
    d.a = outA;
  }
  // Fills a shape given by an inside test, 4 x 4 samples per pixel, within a box.
  template <typename Inside, typename Colour>
  void fill(float x0, float y0, float x1, float y1, Inside inside, Colour colour) {
    // The scan covers the box widened by one pixel on each side (the upper bounds are exclusive,
    // hence +2), clipped to the canvas. Each pixel takes 16 samples at sub-pixel centres, and its
    // coverage is hits / 16. The colour is evaluated once, at the pixel centre. Pixels with no
    // hits are left untouched.
    for (int y = std::max(0, static_cast<int>(y0) - 1); y < std::min(m_h, static_cast<int>(y1) + 2);
         ++y)
      for (int x = std::max(0, static_cast<int>(x0) - 1);
           x < std::min(m_w, static_cast<int>(x1) + 2); ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            hits += inside(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4,
                           static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4);
        if (hits)
          blend(x, y, colour(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f),
                static_cast<float>(hits) / 16);
      }
  }
  // An abbreviated function template (`auto` parameter) that wraps a constant colour as the colour
  // callback of fill.
  void fillSolid(float x0, float y0, float x1, float y1, auto inside, Rgba c) {
    fill(x0, y0, x1, y1, inside, [c](float, float) { return c; });
  }

private:
  int m_w, m_h;
  std::vector<Rgba> m_px;
};

// Colour channels are converted from 0..255 to 0..1; alpha is already given in 0..1.
Rgba rgb(int r, int g, int b, float a = 1) {
  return {r / 255.f, g / 255.f, b / 255.f, a};
}

bool inRoundRect(float x, float y, float x0, float y0, float x1, float y1, float rad) {
  // Clamps the point into the rectangle shrunk by rad, then requires it to lie within rad of that
  // clamped point. Points in the inner rectangle are at distance zero; near a corner this gives
  // the quarter circle. std::clamp needs x0 + rad ≤ x1 - rad (and the same for y).
  const float cx = std::clamp(x, x0 + rad, x1 - rad), cy = std::clamp(y, y0 + rad, y1 - rad);
  return x >= x0 && x <= x1 && y >= y0 && y <= y1 &&
         (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
}

// Point in polygon (even-odd).
bool inPolygon(float x, float y, const std::vector<float>& p) {
  // p holds flat x, y pairs. A ray is cast to the right and each edge that straddles y and is
  // crossed right of x toggles `in`. j starts at the last vertex, which closes the polygon. The
  // division is only reached when the straddle test holds, so yi ≠ yj there. An empty p gives
  // false.
  bool in = false;
  const std::size_t n = p.size() / 2;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const float xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

float segmentDistance(float x, float y, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  // t is the projection of the point onto the segment, clamped to [0, 1]. Beyond either end, the
  // distance is therefore to that end point.
  const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  const float px = ax + t * dx - x, py = ay + t * dy - y;
  return std::sqrt(px * px + py * py);
}

void polygon(Canvas& c, const std::vector<float>& p, Rgba colour) {
  // A bounding box of the points, so that fill only scans the polygon's own area.
  float x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (std::size_t i = 0; i < p.size(); i += 2) {
    x0 = std::min(x0, p[i]);
    x1 = std::max(x1, p[i]);
    y0 = std::min(y0, p[i + 1]);
    y1 = std::max(y1, p[i + 1]);
  }
  c.fillSolid(
      x0, y0, x1, y1, [&](float x, float y) { return inPolygon(x, y, p); }, colour);
}

void line(Canvas& c, float ax, float ay, float bx, float by, float width, Rgba colour) {
  const float h = width / 2;
  // Tests against a capsule of radius width / 2 around the segment, so both ends come out rounded.
  c.fillSolid(
      std::min(ax, bx) - h, std::min(ay, by) - h, std::max(ax, bx) + h, std::max(ay, by) + h,
      [&](float x, float y) { return segmentDistance(x, y, ax, ay, bx, by) <= h; }, colour);
}

void disc(Canvas& c, float cx, float cy, float r, Rgba colour) {
  c.fillSolid(
      cx - r, cy - r, cx + r, cy + r,
      [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }, colour);
}

// ---- Fonts ---------------------------------------------------------------------

struct Font {
  // Both handles are created in main and released there after the last bitmap is made.
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
};

// Coverage mask of one character at a pixel size: width, height, left, top offsets.
struct Glyph {
  int w = 0, h = 0, left = 0, top = 0;
  std::vector<float> cover;
};

Glyph renderGlyph(Font& f, unsigned ch, int pixelSize) {
  Glyph g;
  // The pixel size is set on every call because the callers ask for different sizes (22 for axis
  // letters, 19 for the font sheet).
  FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(pixelSize));
  // When the character fails to load, an empty glyph (0 x 0) is returned, and drawGlyph then draws
  // nothing for it.
  if (FT_Load_Char(f.face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) return g;
  const FT_Bitmap& bm = f.face->glyph->bitmap;
  g.w = static_cast<int>(bm.width);
  g.h = static_cast<int>(bm.rows);
  g.left = f.face->glyph->bitmap_left;
  g.top = f.face->glyph->bitmap_top;
  g.cover.resize(static_cast<std::size_t>(g.w * g.h));
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x)
      g.cover[static_cast<std::size_t>(y * g.w + x)] = bm.buffer[y * bm.pitch + x] / 255.0f;
  return g;
}

// Draws a glyph with its origin (pen position, baseline) at (ox, oy), with an outline
// of `outline` pixels in outlineColour under it.
void drawGlyph(Canvas& c, const Glyph& g, int ox, int oy, Rgba fill, float outline,
               Rgba outlineColour, int clipX0 = 0, int clipY0 = 0, int clipX1 = 1 << 20,
               int clipY1 = 1 << 20) {
  auto cover = [&](int x, int y) {
    // The bitmap's top-left corner sits at (ox + left, oy - top), because FreeType measures top
    // upwards from the baseline.
    const int gx = x - (ox + g.left), gy = y - (oy - g.top);
    if (gx < 0 || gy < 0 || gx >= g.w || gy >= g.h) return 0.0f;
    return g.cover[static_cast<std::size_t>(gy * g.w + gx)];
  };
  const int r = static_cast<int>(std::ceil(outline));
  // The scan reaches r pixels beyond the glyph box so that the outline can extend past it.
  for (int y = oy - g.top - r; y < oy - g.top + g.h + r; ++y)
    for (int x = ox + g.left - r; x < ox + g.left + g.w + r; ++x) {
      // The clip box has exclusive upper bounds. The defaults are effectively unbounded, and the
      // canvas bounds are left to blend.
      if (x < clipX0 || y < clipY0 || x >= clipX1 || y >= clipY1) continue;
      if (outline > 0) {
        float o = 0;
        // The outline value is the largest neighbouring coverage within outline + 0.5 pixels,
        // weighted down with distance to soften its edge. With outline 1.4, r = 2: a neighbour at
        // distance 1 weighs 0.9, a diagonal at √2 weighs about 0.49, and one at distance 2 is
        // excluded.
        for (int dy = -r; dy <= r; ++dy)
          for (int dx = -r; dx <= r; ++dx) {
            const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
            if (d <= outline + 0.5f)
              o = std::max(o, cover(x + dx, y + dy) * std::clamp(outline + 0.5f - d, 0.0f, 1.0f));
          }
        c.blend(x, y, outlineColour, o);
      }
      // The fill is blended after the outline, so the letter sits on top of its own outline.
      c.blend(x, y, fill, cover(x, y));
    }
}

// ---- Output ----------------------------------------------------------------------

// Flattens onto the colour key: mostly transparent pixels become the key; the rest
// are composited over `matte` (so soft edges fade into the outline colour).
bool writeBmp(const Canvas& c, const std::string& path, Rgba matte, float threshold) {
  const int w = c.width(), h = c.height();
  // Rounds each row's byte count up to a multiple of 4, as BMP rows require. For example, w = 5
  // needs 15 bytes and is padded to 16.
  const int stride = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> out;
  auto u16 = [&](unsigned v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
  };
  auto u32 = [&](unsigned v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  // A 14-byte file header plus a 40-byte BITMAPINFOHEADER puts the pixels at offset 54. The
  // positive height marks the image as bottom-up. The header sets 1 plane, 24 bits per pixel,
  // compression 0 (uncompressed) and 2835 pixels per metre (about 72 dpi).
  out.push_back('B');
  out.push_back('M');
  u32(static_cast<unsigned>(54 + stride * h));
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<unsigned>(w));
  u32(static_cast<unsigned>(h));
  u16(1);
  u16(24);
  u32(0);
  u32(static_cast<unsigned>(stride * h));
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  auto to8 = [](float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  // Rows are written from the bottom up, each pixel in B, G, R order.
  for (int row = h - 1; row >= 0; --row) {
    for (int x = 0; x < w; ++x) {
      const Rgba p = const_cast<Canvas&>(c).at(x, row);
      std::uint8_t r, g, b;
      // Pixels with alpha below the threshold become the colour key. The font sheet uses 0.3
      // rather than 0.5 so more of the soft outline edge survives.
      if (p.a < threshold) {
        r = 255;
        g = 0;
        b = 255;
      } else {
        // Partly transparent pixels are composited over the matte. Every call here passes black,
        // which matches the outlines and shadows.
        r = to8(p.r * p.a + matte.r * (1 - p.a));
        g = to8(p.g * p.a + matte.g * (1 - p.a));
        b = to8(p.b * p.a + matte.b * (1 - p.a));
        if (r == 255 && g == 0 && b == 255) g = 1; // never the key by accident
      }
      out.push_back(b);
      out.push_back(g);
      out.push_back(r);
    }
    for (int k = w * 3; k < stride; ++k) out.push_back(0);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // Returns false if the file cannot be opened, is not fully written, or fails to close.
  return std::fclose(f) == 0 && ok;
}

// ---- Tool icons --------------------------------------------------------------------

const Rgba kInk = rgb(246, 248, 255);
// Dark at 85% alpha. It is drawn one pixel down and right, under coloured shapes, as a drop
// shadow.
const Rgba kShadow = rgb(20, 24, 34, 0.85f);

void panel(Canvas& c, float ox, float oy, bool border) {
  // Vertical gradient; a light top line and a dark base line so stretched bars keep
  // an edge.
  c.fill(
      ox, oy, ox + 32, oy + 32,
      [&](float x, float y) {
        // A bordered cell is a rounded rectangle (inset 0.5, radius 4). A plain cell covers the
        // full 32 x 32 square.
        return border ? inRoundRect(x, y, ox + 0.5f, oy + 0.5f, ox + 31.5f, oy + 31.5f, 4)
                      : (x >= ox && x < ox + 32 && y >= oy && y < oy + 32);
      },
      [&](float, float y) {
        // t runs from 0 at the top of the cell to 1 at the bottom. Red, for example, falls from
        // 214 to 144.
        const float t = (y - oy) / 32.0f;
        return Rgba{(214 - 70 * t) / 255, (220 - 68 * t) / 255, (232 - 62 * t) / 255, 1};
      });
  if (border) {
    c.fill(
        ox, oy, ox + 32, oy + 32,
        [&](float x, float y) {
          // A one-pixel ring: the outer rounded rectangle minus one inset by a further pixel with
          // a smaller radius.
          return inRoundRect(x, y, ox + 0.5f, oy + 0.5f, ox + 31.5f, oy + 31.5f, 4) &&
                 !inRoundRect(x, y, ox + 1.5f, oy + 1.5f, ox + 30.5f, oy + 30.5f, 3);
        },
        [](float, float) { return rgb(60, 66, 82); });
  } else {
    line(c, ox, oy + 0.5f, ox + 32, oy + 0.5f, 1, rgb(240, 244, 250));
    line(c, ox, oy + 31.5f, ox + 32, oy + 31.5f, 1, rgb(96, 102, 120));
  }
}

void axisLetter(Canvas& c, Font& f, float ox, float oy, char letter, Rgba colour, bool active) {
  const Glyph g = renderGlyph(f, static_cast<unsigned char>(letter), 22);
  // Centres the glyph horizontally in the cell using its left offset and half its width. The
  // baseline sits 24 pixels below the cell's top.
  const int px = static_cast<int>(ox) + 16 - (g.left + g.w / 2), py = static_cast<int>(oy) + 24;
  drawGlyph(c, g, px + 1, py + 1, kShadow, 0, kShadow);
  drawGlyph(c, g, px, py, active ? colour : rgb(150, 154, 166), 0.8f, rgb(24, 28, 40));
  // An inactive letter is drawn grey with a red slash from lower left to upper right. An active
  // letter keeps its colour and gets a green dot in the lower right corner.
  if (!active)
    line(c, ox + 7, oy + 25, ox + 25, oy + 7, 3, rgb(200, 40, 40));
  else
    disc(c, ox + 26, oy + 26, 2.6f, rgb(90, 230, 110));
}

void makeTools(Font& bold, const std::string& dir) {
  Canvas c(256, 256);
  // Cell i has its top-left corner at column i % 8 and row i / 8, 32 pixels per step. For example,
  // cell(13) is (160, 32).
  auto cell = [](int i) {
    return std::pair<float, float>{32.0f * static_cast<float>(i % 8),
                                   32.0f * static_cast<float>(i / 8)};
  };
  // 0: the bar background (also an empty cell).
  panel(c, 0, 0, false);
  // Cells 6 and 7 get no panel, because they are drawn on black as additive overlays. Cell 0 was
  // given the borderless bar panel above.
  for (int i : {1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15}) {
    const float ox = cell(i).first, oy = cell(i).second;
    panel(c, ox, oy, true);
  }
  { // 1 object level: a shaded cube.
    const float ox = cell(1).first, oy = cell(1).second;
    const float cx = ox + 16, cy = oy + 16;
    // Three faces of the cube: the top rhombus, then the lighter left face and the darker right
    // face. They all meet at (cx, cy).
    polygon(c, {cx, cy - 10, cx + 10, cy - 5, cx, cy, cx - 10, cy - 5}, rgb(238, 242, 252));
    polygon(c, {cx - 10, cy - 5, cx, cy, cx, cy + 11, cx - 10, cy + 6}, rgb(120, 150, 210));
    polygon(c, {cx + 10, cy - 5, cx, cy, cx, cy + 11, cx + 10, cy + 6}, rgb(70, 96, 160));
    // The six outline edges of the hexagon, plus the three inner edges that meet at the centre.
    for (auto [ax, ay, bx, by] : {std::array<float, 4>{cx, cy - 10, cx + 10, cy - 5},
                                  {cx + 10, cy - 5, cx + 10, cy + 6},
                                  {cx + 10, cy + 6, cx, cy + 11},
                                  {cx, cy + 11, cx - 10, cy + 6},
                                  {cx - 10, cy + 6, cx - 10, cy - 5},
                                  {cx - 10, cy - 5, cx, cy - 10},
                                  {cx - 10, cy - 5, cx, cy},
                                  {cx, cy, cx + 10, cy - 5},
                                  {cx, cy, cx, cy + 11}})
      line(c, ax, ay, bx, by, 1.2f, rgb(24, 30, 50));
  }
  { // 2 quad level: a face with its corners.
    const float ox = cell(2).first, oy = cell(2).second;
    const std::vector<float> q = {ox + 7,  oy + 10, ox + 23, oy + 6,
                                  ox + 26, oy + 23, ox + 9,  oy + 26};
    polygon(c, q, rgb(110, 160, 235));
    for (int k = 0; k < 4; ++k)
      line(c, q[2 * k], q[2 * k + 1], q[(2 * k + 2) % 8], q[(2 * k + 3) % 8], 1.6f,
           rgb(24, 30, 50));
    for (int k = 0; k < 4; ++k) disc(c, q[2 * k], q[2 * k + 1], 2.2f, rgb(255, 214, 90));
  }
  { // 3 triangle level.
    const float ox = cell(3).first, oy = cell(3).second;
    const std::vector<float> t = {ox + 16, oy + 5, ox + 27, oy + 25, ox + 5, oy + 25};
    polygon(c, t, rgb(120, 210, 150));
    for (int k = 0; k < 3; ++k)
      line(c, t[2 * k], t[2 * k + 1], t[(2 * k + 2) % 6], t[(2 * k + 3) % 6], 1.6f,
           rgb(24, 30, 50));
    for (int k = 0; k < 3; ++k) disc(c, t[2 * k], t[2 * k + 1], 2.2f, rgb(255, 214, 90));
  }
  { // 4 edge.
    const float ox = cell(4).first, oy = cell(4).second;
    line(c, ox + 7, oy + 24, ox + 25, oy + 8, 2.4f, rgb(24, 30, 50));
    disc(c, ox + 7, oy + 24, 3, rgb(255, 214, 90));
    disc(c, ox + 25, oy + 8, 3, rgb(255, 214, 90));
  }
  { // 5 vertex level: a point cloud.
    const float ox = cell(5).first, oy = cell(5).second;
    const float pts[][2] = {{9, 10}, {23, 8}, {25, 23}, {10, 24}, {16, 16}};
    // Only the first four points are joined, in a closed loop. The fifth, central point is just a
    // dot.
    for (int k = 0; k < 4; ++k)
      line(c, ox + pts[k][0], oy + pts[k][1], ox + pts[(k + 1) % 4][0], oy + pts[(k + 1) % 4][1], 1,
           rgb(90, 100, 130));
    for (auto& p : pts) {
      // A dark disc under a smaller yellow one leaves a one-pixel dark ring around each point.
      disc(c, ox + p[0], oy + p[1], 3.4f, rgb(24, 30, 50));
      disc(c, ox + p[0], oy + p[1], 2.4f, rgb(255, 214, 90));
    }
  }
  { // 6 hover highlight (drawn additively: black adds nothing).
    const float ox = cell(6).first, oy = cell(6).second;
    c.fill(
        ox, oy, ox + 32, oy + 32,
        [&](float x, float y) {
          return inRoundRect(x, y, ox + 0.5f, oy + 0.5f, ox + 31.5f, oy + 31.5f, 4);
        },
        [&](float x, float y) {
          const float dx = std::min(x - ox, ox + 32 - x), dy = std::min(y - oy, oy + 32 - y);
          const float edge = std::min(dx, dy);
          const float glow = edge < 2.5f ? 0.55f : 0.16f * std::exp(-(edge - 2.5f) / 6.0f) + 0.04f;
          return Rgba{glow * 0.8f, glow * 0.9f, glow, 1};
        });
  }
  { // 7 selected frame (additive): a warm two-pixel border.
    const float ox = cell(7).first, oy = cell(7).second;
    // The whole cell is first made opaque black, so that only the border adds light.
    c.fillSolid(
        ox, oy, ox + 32, oy + 32,
        [&](float x, float y) { return x >= ox && y >= oy && x < ox + 32 && y < oy + 32; },
        rgb(0, 0, 0));
    c.fillSolid(
        ox, oy, ox + 32, oy + 32,
        [&](float x, float y) {
          return inRoundRect(x, y, ox + 0.5f, oy + 0.5f, ox + 31.5f, oy + 31.5f, 4) &&
                 !inRoundRect(x, y, ox + 2.5f, oy + 2.5f, ox + 29.5f, oy + 29.5f, 2.5f);
        },
        rgb(255, 176, 40));
  }
  { // 8 rotation axis: a circular arrow.
    const float ox = cell(8).first, oy = cell(8).second;
    const float cx = ox + 16, cy = oy + 16;
    // The shadow pass (offset 1) is drawn first, then the coloured pass over it.
    for (float dy : {1.0f, 0.0f}) {
      const Rgba col = dy > 0 ? kShadow : rgb(70, 110, 200);
      c.fillSolid(
          ox, oy, ox + 32, oy + 32,
          [&](float x, float y) {
            const float d = std::hypot(x - cx - dy, y - cy - dy);
            const float a = std::atan2(y - cy - dy, x - cx - dy);
            // A ring between radii 7.5 and 10.5 with a gap for angles between -1.9 and -0.5
            // radians. Because y grows downwards, that gap is above and right of the centre, where
            // the arrowhead is drawn.
            return d >= 7.5f && d <= 10.5f && !(a > -1.9f && a < -0.5f);
          },
          col);
      polygon(c, {cx + 2 + dy, cy - 14 + dy, cx + 9 + dy, cy - 9 + dy, cx + 1 + dy, cy - 5 + dy},
              col);
    }
  }
  { // 15 movement axis: four arrows.
    const float ox = cell(15).first, oy = cell(15).second;
    const float cx = ox + 16, cy = oy + 16;
    for (float d : {1.0f, 0.0f}) {
      const Rgba col = d > 0 ? kShadow : rgb(70, 110, 200);
      line(c, cx - 10 + d, cy + d, cx + 10 + d, cy + d, 2.6f, col);
      line(c, cx + d, cy - 10 + d, cx + d, cy + 10 + d, 2.6f, col);
      polygon(c, {cx + d, cy - 14 + d, cx + 5 + d, cy - 8 + d, cx - 5 + d, cy - 8 + d}, col);
      polygon(c, {cx + d, cy + 14 + d, cx + 5 + d, cy + 8 + d, cx - 5 + d, cy + 8 + d}, col);
      polygon(c, {cx - 14 + d, cy + d, cx - 8 + d, cy - 5 + d, cx - 8 + d, cy + 5 + d}, col);
      polygon(c, {cx + 14 + d, cy + d, cx + 8 + d, cy - 5 + d, cx + 8 + d, cy + 5 + d}, col);
    }
  }
  // Active letters go in cells 9, 11 and 13. Their inactive forms go in the cells just after: 10,
  // 12 and 14.
  const std::pair<char, Rgba> axes[] = {
      {'X', rgb(236, 84, 84)}, {'Y', rgb(80, 200, 96)}, {'Z', rgb(84, 128, 240)}};
  for (int k = 0; k < 3; ++k) {
    const float ax = cell(9 + 2 * k).first, ay = cell(9 + 2 * k).second;
    axisLetter(c, bold, ax, ay, axes[k].first, axes[k].second, true);
    const float dx = cell(10 + 2 * k).first, dy = cell(10 + 2 * k).second;
    axisLetter(c, bold, dx, dy, axes[k].first, axes[k].second, false);
  }

  // The written result is not checked; an unwritable directory goes unreported.
  writeBmp(c, dir + "/tools1.bmp", rgb(0, 0, 0), 0.5f);
}

void makeFont(Font& bold, const std::string& dir) {
  Canvas c(256, 256);
  // 94 printable characters, 10 per row, fill rows 0 to 9. For example, '~' (126) gives k = 93, so
  // column 3, row 9, whose cell ends at y = 240, within the 256-pixel sheet.
  for (int ch = 33; ch < 127; ++ch) {
    const int k = ch - 33, col = k % 10, row = k / 10;
    const Glyph g = renderGlyph(bold, static_cast<unsigned>(ch), 19);
    const int ox = 24 * col + 12 - (g.left + g.w / 2);
    const int oy = 24 * row + 18;
    // Clipping to the glyph's own 24 x 24 cell keeps outlines and wide glyphs from spilling into
    // neighbouring cells.
    drawGlyph(c, g, ox, oy, rgb(255, 255, 255), 1.4f, rgb(0, 0, 0), 24 * col, 24 * row,
              24 * col + 24, 24 * row + 24);
  }
  writeBmp(c, dir + "/num1.bmp", rgb(0, 0, 0), 0.3f);
}

void makeConsole(const std::string& dir) {
  Canvas c(160, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 160; ++x) {
      // Seamless low-frequency shading (periods divide the tile).
      const float fx = static_cast<float>(x) / 160.0f * 6.2831853f,
                  fy = static_cast<float>(y) / 128.0f * 6.2831853f;
      // Every term completes a whole number of periods across the tile, so opposite edges match.
      // The amplitudes add up to 0.5 around 0.5, so n stays within 0..1.
      const float n = 0.5f + 0.25f * std::sin(fx) * std::cos(fy) + 0.15f * std::sin(2 * fx + fy) +
                      0.1f * std::cos(3 * fy - fx);
      // Pixels are written directly as opaque colours, so nothing in this tile becomes the key.
      c.at(x, y) = Rgba{(14 + 10 * n) / 255, (20 + 14 * n) / 255, (38 + 22 * n) / 255, 1};
    }
  writeBmp(c, dir + "/console.bmp", rgb(0, 0, 0), 0.5f);
}

void makeCursors(const std::string& dir) {
  Canvas c(128, 32);
  // Seven corners of the pointer: its tip at (1, 1), down the left edge, out to the tail, and back
  // in to the right wing.
  const std::vector<float> arrow = {1, 1, 1, 19, 5.5f, 15, 9, 22.5f, 12, 21, 8.8f, 14, 14.5f, 14};
  // The three cursors sit at x offsets 0, 32 and 64. The fourth cell is left transparent, so it is
  // written entirely as the key.
  for (int i = 0; i < 3; ++i) {
    const float ox = 32.0f * static_cast<float>(i);
    std::vector<float> a = arrow;
    for (std::size_t k = 0; k < a.size(); k += 2) a[k] += ox;
    // Outline: the arrow grown by a pixel, then the white arrow.
    c.fillSolid(
        ox, 0, ox + 24, 26,
        [&](float x, float y) {
          // True inside the arrow or within 1.3 pixels of any of its edges, which grows it into a
          // black outline. The white arrow is then drawn over it.
          if (inPolygon(x, y, a)) return true;
          for (std::size_t k = 0; k < a.size(); k += 2) {
            const std::size_t j = (k + 2) % a.size();
            if (segmentDistance(x, y, a[k], a[k + 1], a[j], a[j + 1]) <= 1.3f) return true;
          }
          return false;
        },
        rgb(0, 0, 0));
    polygon(c, a, rgb(255, 255, 255));
    if (i == 1) { // building a face: a small cross-hair
      // A thick black cross centred at (ox + 24, 23), covered by a thinner white one, so the white
      // cross-hair has a dark edge.
      line(c, ox + 24, ox * 0 + 16, ox + 24, 30, 3.2f, rgb(0, 0, 0));
      line(c, ox + 17, 23, ox + 31, 23, 3.2f, rgb(0, 0, 0));
      line(c, ox + 24, 17, ox + 24, 29, 1.4f, rgb(255, 255, 255));
      line(c, ox + 18, 23, ox + 30, 23, 1.4f, rgb(255, 255, 255));
    } else if (i == 2) { // dragging: a small four-way mark
      // Black, white and black discs stacked from large to small leave a white ring with a dark
      // edge and a dark centre.
      disc(c, ox + 24, 23, 6.5f, rgb(0, 0, 0));
      disc(c, ox + 24, 23, 5.0f, rgb(255, 255, 255));
      disc(c, ox + 24, 23, 2.2f, rgb(0, 0, 0));
    }
  }
  writeBmp(c, dir + "/cursors1.bmp", rgb(0, 0, 0), 0.5f);
}

} // namespace

int main(int argc, char** argv) {
  // Exit codes: 2 for wrong usage, 1 when the font cannot be loaded.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FONT_BOLD.ttf OUT_DIR\n", argv[0]);
    return 2;
  }
  Font bold;
  // `||` short-circuits, so no face is opened when the library fails to initialise.
  if (FT_Init_FreeType(&bold.lib) || FT_New_Face(bold.lib, argv[1], 0, &bold.face)) {
    std::fprintf(stderr, "%s: cannot load the font\n", argv[1]);
    return 1;
  }
  const std::string dir = argv[2];
  makeTools(bold, dir);
  makeFont(bold, dir);
  makeConsole(dir);
  makeCursors(dir);
  // The face is released before the library that created it.
  FT_Done_Face(bold.face);
  FT_Done_FreeType(bold.lib);
  return 0;
}
