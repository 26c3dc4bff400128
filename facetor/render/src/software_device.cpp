// software_device.cpp: triangle, line and point rasterisation into an RGBA image.
#include "render/software_device.h"

#include <algorithm>
#include <cmath>

namespace render {

// Sizes below 1 are raised to 1, so neither buffer is ever empty. For example, SoftwareDevice(0,
// 5) gives a 1 x 5 image holding 20 colour bytes and 5 depth values.
SoftwareDevice::SoftwareDevice(int width, int height)
    : m_width{std::max(1, width)}, m_height{std::max(1, height)} {
  m_colour.width = m_width;
  m_colour.height = m_height;
  m_colour.rgba.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4,
                       0);
  // Every pixel starts black with alpha 255. Only the alpha bytes (offsets 3, 7, 11, ...) need
  // setting, because assign already zeroed the rest.
  for (std::size_t i = 3; i < m_colour.rgba.size(); i += 4) m_colour.rgba[i] = 255;
  // Depth starts at 1.0 for every pixel. With depth testing on, any fragment whose z is at most
  // 1.0 passes on a fresh buffer.
  m_depth.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), 1.0f);
}

// The rectangle is half-open, [x0, x1) by [y0, y1), and is clamped to the image first. Corners off
// the image are pulled in, and an inverted rectangle (x1 <= x0) paints nothing. rgb is packed
// 0xRRGGBB. Each covered pixel gets that colour, alpha 255 and depth z.
void SoftwareDevice::clear(int x0, int y0, int x1, int y1, std::uint32_t rgb, float z) {
  x0 = std::clamp(x0, 0, m_width);
  x1 = std::clamp(x1, 0, m_width);
  y0 = std::clamp(y0, 0, m_height);
  y1 = std::clamp(y1, 0, m_height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * m_width + x);
      m_colour.rgba[i * 4 + 0] = static_cast<std::uint8_t>(rgb >> 16);
      m_colour.rgba[i * 4 + 1] = static_cast<std::uint8_t>(rgb >> 8);
      m_colour.rgba[i * 4 + 2] = static_cast<std::uint8_t>(rgb);
      m_colour.rgba[i * 4 + 3] = 255;
      m_depth[i] = z;
    }
}

// Returns 0 for an empty image or one whose byte count is not width*height*4. m_next is
// pre-incremented, so the first handle is 1 and 0 never names a texture. Handles only grow, so a
// released handle number is not given out again by this device.
TextureHandle SoftwareDevice::createTexture(const Image& image) {
  if (image.empty() || image.rgba.size() != static_cast<std::size_t>(image.width) *
                                                static_cast<std::size_t>(image.height) * 4)
    return 0;
  m_textures[++m_next] = image;
  return m_next;
}

// Only an existing texture with the same width, height and byte count can be replaced. An unknown
// handle or a size change returns false and leaves the stored texture as it was.
bool SoftwareDevice::updateTexture(TextureHandle handle, const Image& image) {
  auto it = m_textures.find(handle);
  if (it == m_textures.end() || image.width != it->second.width ||
      image.height != it->second.height || image.rgba.size() != it->second.rgba.size())
    return false;
  it->second = image;
  return true;
}

void SoftwareDevice::releaseTexture(TextureHandle handle) {
  m_textures.erase(handle);
}
bool SoftwareDevice::textureValid(TextureHandle handle) const {
  return m_textures.count(handle) != 0;
}

// m_texture is the bound handle. Both 0 and a handle that has since been released give nullptr,
// and drawing then falls back to vertex colour only.
const Image* SoftwareDevice::boundTexture() const {
  if (m_texture == 0) return nullptr;
  auto it = m_textures.find(m_texture);
  return it == m_textures.end() ? nullptr : &it->second;
}

namespace {
struct Sample {
  float r, g, b, a; // 0-1
};
// This modulo stays in [0, n) for negative i, which gives repeating texture addressing. For
// example, wrapIndex(-1, 4): -1 % 4 is -1, then 3 is returned. n must be positive.
int wrapIndex(int i, int n) {
  const int m = i % n;
  return m < 0 ? m + n : m;
}
// Reads texel (x, y) with both coordinates wrapped and returns its four channels scaled from 0-255
// to 0-1.
Sample texel(const Image& t, int x, int y) {
  const std::uint8_t* p = &t.rgba[(static_cast<std::size_t>(wrapIndex(y, t.height)) *
                                       static_cast<std::size_t>(t.width) +
                                   static_cast<std::size_t>(wrapIndex(x, t.width))) *
                                  4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}
// Extracts one byte of a packed 0xRRGGBB colour as a float from 0 to 255. Shift 16 gives red, 8
// gives green and 0 gives blue.
float colourChannel(std::uint32_t c, int shift) {
  return static_cast<float>((c >> shift) & 0xFF);
}
} // namespace

// Callers must pass a pixel inside the image; no bounds check is made here. With the depth test
// on, a fragment is rejected only when its z is greater than the stored depth, so equal depths
// pass. r, g and b are 0-255, while u and v are normalised texture coordinates.
void SoftwareDevice::plot(int x, int y, float z, float r, float g, float b, float u, float v,
                          bool minify) {
  const std::size_t i = static_cast<std::size_t>(y * m_width + x);
  if (m_depthTest && z > m_depth[i]) return;
  float sr = r / 255.0f, sg = g / 255.0f, sb = b / 255.0f, coverage = 1.0f;
  if (const Image* t = boundTexture()) {
    Sample s;
    // These convert to texel units. For example, u = 0.5 on an 8-wide texture gives fu = 4.0.
    const float fu = u * static_cast<float>(t->width), fv = v * static_cast<float>(t->height);
    if (minify) {
      // 2 x 2 texels around the sample point, weighted by their coverage.
      const int x0 = static_cast<int>(std::floor(fu - 0.5f)),
                y0 = static_cast<int>(std::floor(fv - 0.5f));
      Sample acc{0, 0, 0, 0};
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const Sample q = texel(*t, x0 + dx, y0 + dy);
          // Colours are premultiplied by alpha so transparent texels add no colour, and the sum is
          // later divided by the total alpha. The result's alpha is the opaque fraction: 3 opaque
          // texels out of 4 give 0.75. If all four are transparent, the sample is all zero.
          acc.r += q.r * q.a;
          acc.g += q.g * q.a;
          acc.b += q.b * q.a;
          acc.a += q.a;
        }
      s = acc.a > 0 ? Sample{acc.r / acc.a, acc.g / acc.a, acc.b / acc.a, acc.a / 4.0f}
                    : Sample{0, 0, 0, 0};
    } else {
      s = texel(*t, static_cast<int>(std::floor(fu)), static_cast<int>(std::floor(fv)));
    }
    // With colour keying on, a zero-alpha sample discards the pixel entirely, writing neither
    // colour nor depth. A partial alpha from the 2 x 2 filter becomes the blend coverage. With
    // keying off, texture alpha is ignored and coverage stays 1.
    if (m_colorKey) {
      if (s.a <= 0.0f) return;
      coverage = s.a;
    }
    // The texture modulates the interpolated vertex colour channel by channel.
    sr *= s.r;
    sg *= s.g;
    sb *= s.b;
  }
  std::uint8_t* d = &m_colour.rgba[i * 4];
  const float dr = d[0] / 255.0f, dg = d[1] / 255.0f, db = d[2] / 255.0f;
  float outR, outG, outB;
  // Coverage moves the result between the destination and the blended colour. Additive adds the
  // source, Multiplicative scales the destination by the source, and every other mode replaces it.
  // For example, default mode with destination 0, source 1 and coverage 0.75 gives 0.75.
  switch (m_blend) {
  case BlendMode::Additive:
    outR = dr + sr * coverage;
    outG = dg + sg * coverage;
    outB = db + sb * coverage;
    break;
  case BlendMode::Multiplicative:
    outR = dr + (dr * sr - dr) * coverage;
    outG = dg + (dg * sg - dg) * coverage;
    outB = db + (db * sb - db) * coverage;
    break;
  default:
    outR = dr + (sr - dr) * coverage;
    outG = dg + (sg - dg) * coverage;
    outB = db + (sb - db) * coverage;
    break;
  }
  // Clamping makes additive overflow saturate at 255, and the + 0.5 rounds to nearest. The
  // destination alpha byte is never changed by drawing.
  auto to8 = [](float f) {
    return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f);
  };
  d[0] = to8(outR);
  d[1] = to8(outG);
  d[2] = to8(outB);
  // Depth is written only for opaque, unblended drawing, so blended geometry does not hide what is
  // drawn behind it later.
  if (m_depthWrite && m_blend == BlendMode::Off) m_depth[i] = z;
}

// area is twice the signed screen area. Writing the test as !(|area| > 1e-12) also rejects NaN
// coordinates, since NaN comparisons are false. Both windings are drawn.
void SoftwareDevice::triangle(const D3DTLVERTEX& a, const D3DTLVERTEX& b, const D3DTLVERTEX& c) {
  const float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
  if (!(std::fabs(area) > 1e-12f)) return;
  const float minXf = std::min({a.sx, b.sx, c.sx}), maxXf = std::max({a.sx, b.sx, c.sx});
  const float minYf = std::min({a.sy, b.sy, c.sy}), maxYf = std::max({a.sy, b.sy, c.sy});
  // Skips triangles whose bounding box lies wholly off the image; NaN coordinates also fail this
  // test.
  if (!(maxXf >= 0 && maxYf >= 0 && minXf <= static_cast<float>(m_width) &&
        minYf <= static_cast<float>(m_height)))
    return;
  // The box is clipped to valid pixel indices. ceil can include one column or row past the
  // triangle, and the edge tests below discard those pixels.
  const int x0 = std::max(0, static_cast<int>(std::floor(minXf)));
  const int x1 = std::min(m_width - 1, static_cast<int>(std::ceil(maxXf)));
  const int y0 = std::max(0, static_cast<int>(std::floor(minYf)));
  const int y1 = std::min(m_height - 1, static_cast<int>(std::ceil(maxYf)));
  const Image* t = boundTexture();
  bool minify = false;
  if (t) {
    // Texel area against pixel area decides the filter for the whole triangle.
    const float tu = static_cast<float>(t->width), tv = static_cast<float>(t->height);
    // tArea is twice the triangle's area measured in texels, compared against twice its screen
    // area. For example, a 64 x 64 texture drawn on a 32 x 32 pixel square covers 4 texels per
    // pixel, which is over 1.5, so the 2 x 2 filter is used.
    const float tArea = std::fabs((b.tu - a.tu) * tu * (c.tv - a.tv) * tv -
                                  (b.tv - a.tv) * tv * (c.tu - a.tu) * tu);
    minify = tArea > std::fabs(area) * 1.5f;
  }
  const float inv = 1.0f / area;
  // Edge functions with the top-left rule (orientation-independent).
  auto edge = [](const D3DTLVERTEX& p, const D3DTLVERTEX& q, float x, float y) {
    return (q.sx - p.sx) * (y - p.sy) - (q.sy - p.sy) * (x - p.sx);
  };
  // Multiplying by sign makes interior edge values non-negative whatever the winding, so one set
  // of tests serves both orientations.
  const float sign = area > 0 ? 1.0f : -1.0f;
  // After normalisation, an edge going up the screen (dy < 0), or a horizontal edge with dx > 0,
  // owns pixel centres lying exactly on it. Two triangles sharing an edge therefore draw those
  // centres only once.
  auto topLeft = [sign](const D3DTLVERTEX& p, const D3DTLVERTEX& q) {
    const float dx = (q.sx - p.sx) * sign, dy = (q.sy - p.sy) * sign;
    return (dy < 0) || (dy == 0 && dx > 0);
  };
  const bool tl0 = topLeft(b, c), tl1 = topLeft(c, a), tl2 = topLeft(a, b);
  for (int y = y0; y <= y1; ++y) {
    // Coverage is sampled at pixel centres.
    const float py = static_cast<float>(y) + 0.5f;
    for (int x = x0; x <= x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      const float w0 = edge(b, c, px, py) * sign, w1 = edge(c, a, px, py) * sign,
                  w2 = edge(a, b, px, py) * sign;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      if ((w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2)) continue;
      // Since w already carries sign, and inv * sign is 1/|area|, the weights lie in [0, 1] and
      // sum to 1.
      const float l0 = w0 * inv * sign, l1 = w1 * inv * sign, l2 = w2 * inv * sign;
      // Depth and colour are interpolated linearly in screen space.
      const float z = l0 * a.sz + l1 * b.sz + l2 * c.sz;
      const float r = l0 * colourChannel(a.color, 16) + l1 * colourChannel(b.color, 16) +
                      l2 * colourChannel(c.color, 16);
      const float g = l0 * colourChannel(a.color, 8) + l1 * colourChannel(b.color, 8) +
                      l2 * colourChannel(c.color, 8);
      const float bl = l0 * colourChannel(a.color, 0) + l1 * colourChannel(b.color, 0) +
                       l2 * colourChannel(c.color, 0);
      float u = 0, v = 0;
      if (t) {
        // Texture coordinates are perspective-corrected: tu*rhw, tv*rhw and rhw are interpolated,
        // then divided through. A zero interpolated rhw gives u = v = 0.
        const float w = l0 * a.rhw + l1 * b.rhw + l2 * c.rhw;
        const float iw = w != 0 ? 1.0f / w : 0.0f;
        u = (l0 * a.tu * a.rhw + l1 * b.tu * b.rhw + l2 * c.tu * c.rhw) * iw;
        v = (l0 * a.tv * a.rhw + l1 * b.tv * b.rhw + l2 * c.tv * c.rhw) * iw;
      }
      plot(x, y, z, r, g, bl, u, v, minify);
    }
  }
}

// Vertex 0 is paired with each consecutive pair, so n vertices give n - 2 triangles. Fewer than 3
// vertices draw nothing but still count as a draw call.
void SoftwareDevice::drawTriangleFan(std::span<const D3DTLVERTEX> v) {
  ++m_drawCalls;
  for (std::size_t i = 2; i < v.size(); ++i) triangle(v[0], v[i - 1], v[i]);
}

// Vertices are taken in pairs, and an odd trailing vertex is ignored. Each segment is stepped once
// per pixel of its longer axis, plus one, capped at 65536 steps. For example, dx = 3.2 and dy = 1
// give ceil(3.2) + 1 = 5 steps, at t = 0, 0.25, 0.5, 0.75 and 1.
void SoftwareDevice::drawLineList(std::span<const D3DTLVERTEX> v) {
  ++m_drawCalls;
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
    const D3DTLVERTEX &a = v[i], &b = v[i + 1];
    const float dx = b.sx - a.sx, dy = b.sy - a.sy;
    // Non-finite deltas are skipped before the step count converts them to int.
    if (!std::isfinite(dx) || !std::isfinite(dy)) continue;
    const int steps =
        std::min(1 << 16, static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))) + 1);
    for (int s = 0; s < steps; ++s) {
      // When both endpoints land on the same spot, steps is 1 and only t = 0 is plotted.
      const float t = steps > 1 ? static_cast<float>(s) / static_cast<float>(steps - 1) : 0.0f;
      const int x = static_cast<int>(std::floor(a.sx + t * dx)),
                y = static_cast<int>(std::floor(a.sy + t * dy));
      if (x < 0 || y < 0 || x >= m_width || y >= m_height) continue;
      const float r = colourChannel(a.color, 16) +
                      t * (colourChannel(b.color, 16) - colourChannel(a.color, 16));
      const float g =
          colourChannel(a.color, 8) + t * (colourChannel(b.color, 8) - colourChannel(a.color, 8));
      const float bl =
          colourChannel(a.color, 0) + t * (colourChannel(b.color, 0) - colourChannel(a.color, 0));
      // Lines pass u = v = 0, so a bound texture is still sampled, always at texel (0, 0).
      plot(x, y, a.sz + t * (b.sz - a.sz), r, g, bl, 0, 0, false);
    }
  }
}

// Each finite point fills the one pixel containing it, using its own texture coordinates without
// the 2 x 2 filter.
void SoftwareDevice::drawPointList(std::span<const D3DTLVERTEX> v) {
  ++m_drawCalls;
  for (const D3DTLVERTEX& p : v) {
    if (!std::isfinite(p.sx) || !std::isfinite(p.sy)) continue;
    const int x = static_cast<int>(std::floor(p.sx)), y = static_cast<int>(std::floor(p.sy));
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) continue;
    plot(x, y, p.sz, colourChannel(p.color, 16), colourChannel(p.color, 8),
         colourChannel(p.color, 0), p.tu, p.tv, false);
  }
}

} // namespace render
