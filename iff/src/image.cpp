// image.cpp: pictures to pixels (palette path, alpha plane, block-compressed path).
#include "iff/image.h"

#include "iff/dxt.h"
#include "planar.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace iff {

bool pictureHasAlpha(const IlbmPicture& picture) {
  if (picture.body) return picture.alpha != nullptr;
  return picture.s3tc && picture.s3tc->hasOwnAlpha();
}

namespace {
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}
} // namespace

namespace {

// A palette colour as the 4 bytes red, green, blue, flag in memory order, so that one
// 4-byte store writes a pixel (the flag byte is overwritten by the next pixel). The
// flag marks indices beyond the CMAP.
using PackedColour = std::uint32_t;

PackedColour packColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t flag) {
  const std::uint8_t bytes[4] = {r, g, b, flag};
  PackedColour c;
  std::memcpy(&c, bytes, 4);
  return c;
}

// One row of at most 8 planes to RGB through `lut`, eight pixels per column byte.
// Each pixel is one 4-byte store; the last pixel of the row is written with 3 bytes
// when `exactEnd` (nothing of ours follows it), otherwise its fourth byte lands on the
// next row, which is written later. Answers the OR of all looked-up entries.
template <unsigned Planes, bool kCheck>
PackedColour rowToRgb(const std::uint8_t* planes, std::size_t w, const PackedColour* lut,
                      std::uint8_t* out, bool exactEnd) {
  const std::size_t rb = (w + 7) / 8;
  const std::size_t fullColumns = w / 8;
  // The last column of a row that ends the output goes through the tail loop too.
  const std::size_t fast = exactEnd && w % 8 == 0 ? fullColumns - 1 : fullColumns;
  PackedColour seen = 0;
  std::size_t j = 0;
#if defined(__SSE2__)
  // Sixteen columns (128 pixels) transposed at once, then looked up.
  alignas(16) std::uint8_t values[128];
  for (; j + 16 <= fast; j += 16) {
    planar::columns16<Planes>(planes, rb, j, values);
    for (unsigned c = 0; c < 16; ++c, out += 24) {
      for (unsigned k = 0; k < 8; ++k) {
        const PackedColour colour = lut[values[8 * c + 7 - k]];
        if constexpr (kCheck) seen |= colour;
        std::memcpy(out + 3 * k, &colour, 4);
      }
    }
  }
#endif
  for (; j < fast; ++j, out += 24) {
    const std::uint64_t v = planar::column<Planes>(planes, rb, j);
    for (unsigned k = 0; k < 8; ++k) {
      const PackedColour c = lut[(v >> (8 * k)) & 0xFF];
      if constexpr (kCheck) seen |= c;
      std::memcpy(out + 3 * k, &c, 4);
    }
  }
  if (j < rb) {
    const std::uint64_t v = planar::column<Planes>(planes, rb, j);
    const std::size_t n = j < fullColumns ? 8 : w % 8;
    for (std::size_t k = 0; k < n; ++k) {
      const PackedColour c = lut[(v >> (8 * k)) & 0xFF];
      seen |= c;
      std::memcpy(out + 3 * k, &c, exactEnd && k + 1 == n ? 3 : 4);
    }
  }
  return seen;
}

// True when some pixel of a plane row (planes <= 8, width w, rb bytes per plane) has a
// value of at least limit: the planes are compared bit-sliced, eight pixels a byte,
// plane by plane over a stretch of bytes so that the loops run in vector registers.
bool rowReaches(const std::uint8_t* row, std::size_t rb, unsigned planes, std::uint32_t limit,
                std::size_t w) {
  constexpr std::size_t kStretch = 256;
  std::uint8_t any = 0;
  for (std::size_t base = 0; base < rb; base += kStretch) {
    const std::size_t n = std::min(kStretch, rb - base);
    std::uint8_t greater[kStretch], equal[kStretch];
    std::memset(greater, 0, n);
    std::memset(equal, 0xFF, n);
    for (unsigned k = planes; k-- > 0;) {
      const std::uint8_t* p = row + k * rb + base;
      if ((limit >> k) & 1) {
        for (std::size_t i = 0; i < n; ++i) equal[i] &= p[i];
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          greater[i] |= equal[i] & p[i];
          equal[i] &= static_cast<std::uint8_t>(~p[i]);
        }
      }
    }
    if (base + n == rb && (w & 7) != 0) { // the pad bits of the last byte are no pixels
      const auto keep = static_cast<std::uint8_t>(0xFF << (8 - (w & 7)));
      greater[n - 1] &= keep;
      equal[n - 1] &= keep;
    }
    for (std::size_t i = 0; i < n; ++i) any |= greater[i] | equal[i];
  }
  return any != 0;
}

using RowToRgb = PackedColour (*)(const std::uint8_t*, std::size_t, const PackedColour*,
                                  std::uint8_t*, bool);
// By plane count; the second table for palettes with a colour for every value, where
// no entry can carry the flag.
constexpr RowToRgb kRowToRgb[9] = {&rowToRgb<0, true>, &rowToRgb<1, true>, &rowToRgb<2, true>,
                                   &rowToRgb<3, true>, &rowToRgb<4, true>, &rowToRgb<5, true>,
                                   &rowToRgb<6, true>, &rowToRgb<7, true>, &rowToRgb<8, true>};
constexpr RowToRgb kRowToRgbCovered[9] = {
    &rowToRgb<0, false>, &rowToRgb<1, false>, &rowToRgb<2, false>,
    &rowToRgb<3, false>, &rowToRgb<4, false>, &rowToRgb<5, false>,
    &rowToRgb<6, false>, &rowToRgb<7, false>, &rowToRgb<8, false>};

} // namespace

namespace {
// What every palette decode checks before it starts: a body with its BMHD and a CMAP,
// a size, at most 32 planes.
bool checkBody(const IlbmPicture& picture, std::string* error) {
  const IlbmHeaderChunk* header = picture.header;
  if (!picture.body) return fail(error, "no BODY chunk");
  if (!header) return fail(error, "no BMHD chunk for the BODY");
  if (!picture.palette || picture.palette->entries.empty())
    return fail(error, "no CMAP chunk (or an empty one) for the BODY");
  if (header->width == 0 || header->height == 0)
    return fail(error, "the BMHD gives an empty picture");
  if (header->planes > kIlbmMaxPlanes) return fail(error, "the BMHD gives more than 32 bit planes");
  return true;
}
bool startBody(const IlbmPicture& picture, std::string* error) {
  const IlbmHeaderChunk* header = picture.header;
  if (!picture.body->startDecode(header))
    return fail(error, "the BODY data is too short for a " + std::to_string(header->width) + "x" +
                           std::to_string(header->height) + "x" + std::to_string(header->planes) +
                           " picture");
  return true;
}
} // namespace

bool decodeBodyRgbBands(const IlbmPicture& picture, std::span<std::uint8_t> band,
                        const RgbBandSink& sink, std::string* error, bool unpackFirst) {
  if (!checkBody(picture, error)) return false;
  IlbmBodyChunk* body = picture.body;
  const IlbmHeaderChunk* header = picture.header;
  const std::size_t w = header->width;
  const std::size_t rowBytes = w * 3;
  if (band.size() < rowBytes) return fail(error, "the band holds no whole row");
  if (!startBody(picture, error)) return false;
  const auto& cmap = picture.palette->entries;
  const unsigned planes = header->planes;
  const std::uint32_t height = header->height;
  const std::uint32_t bandRows =
      static_cast<std::uint32_t>(std::min<std::size_t>(band.size() / rowBytes, height));
  auto badValue = [&](std::uint32_t value) {
    body->endDecode();
    return fail(error, "pixel value " + std::to_string(value) + " beyond the " +
                           std::to_string(cmap.size()) + "-entry CMAP");
  };
  auto runsOut = [&](std::uint32_t y) {
    body->endDecode();
    return fail(error, "the BODY data runs out in row " + std::to_string(y));
  };
  auto stopped = [&] {
    body->endDecode();
    return false;
  };
  std::uint32_t failedRow = 0;
  if (unpackFirst && !body->unpackAhead(height, failedRow)) return runsOut(failedRow);
  // With every row unpacked, a palette that leaves values uncovered is checked against
  // all of them before the first band goes out, so the decode cannot fail part way.
  bool checkedAhead = false;
  if (unpackFirst && planes <= 8 && cmap.size() < (std::size_t{1} << planes)) {
    const std::size_t rb = (w + 7) / 8;
    const auto limit = static_cast<std::uint32_t>(cmap.size());
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* row = body->unpackedRow(y);
      if (!rowReaches(row, rb, planes, limit, w)) continue;
      for (std::size_t x = 0; x < w; ++x)
        if (const std::uint32_t v = planar::pixel(row, rb, planes, x); v >= limit)
          return badValue(v);
    }
    checkedAhead = true;
  }

  if (planes <= 8) {
    // Every value fits a byte: one table of 256 colours, the flag set on entries
    // beyond the CMAP, checked once per row.
    PackedColour lut[256];
    const PackedColour badFlag = packColour(0, 0, 0, 1);
    for (std::size_t i = 0; i < 256; ++i)
      lut[i] =
          i < cmap.size() ? packColour(cmap[i].r, cmap[i].g, cmap[i].b, 0) : packColour(0, 0, 0, 1);
    const RowToRgb convert = checkedAhead || cmap.size() >= (std::size_t{1} << planes)
                                 ? kRowToRgbCovered[planes]
                                 : kRowToRgb[planes];
    const std::size_t rb = (w + 7) / 8;
    for (std::uint32_t y0 = 0; y0 < height; y0 += bandRows) {
      const std::uint32_t n = std::min(bandRows, height - y0);
      std::uint8_t* out = band.data();
      for (std::uint32_t i = 0; i < n; ++i, out += rowBytes) {
        const std::uint8_t* row = body->nextPlaneRow();
        if (!row) return runsOut(y0 + i);
        // The last row of a band is written exactly; the others spill one byte into the
        // next row, which overwrites it.
        if (convert(row, w, lut, out, i + 1 == n) & badFlag) {
          for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t v = planar::pixel(row, rb, planes, x);
            if (v >= cmap.size()) return badValue(v);
          }
        }
      }
      if (!sink(std::span<const std::uint8_t>(band.data(), n * rowBytes))) return stopped();
    }
    body->endDecode();
    return true;
  }

  for (std::uint32_t y0 = 0; y0 < height; y0 += bandRows) {
    const std::uint32_t n = std::min(bandRows, height - y0);
    std::uint8_t* out = band.data();
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t* row = body->nextRow();
      if (!row) return runsOut(y0 + i);
      for (std::size_t x = 0; x < w; ++x, out += 3) {
        if (row[x] >= cmap.size()) return badValue(row[x]);
        const IlbmRgb& c = cmap[row[x]];
        out[0] = c.r;
        out[1] = c.g;
        out[2] = c.b;
      }
    }
    if (!sink(std::span<const std::uint8_t>(band.data(), n * rowBytes))) return stopped();
  }
  body->endDecode();
  return true;
}

bool decodeBodyRgb(const IlbmPicture& picture, std::vector<std::uint8_t>& rgb, std::string* error) {
  rgb.clear();
  if (!checkBody(picture, error)) return false;
  // Refuse a size the data cannot hold before allocating for it.
  if (!startBody(picture, error)) return false;
  picture.body->endDecode();
  rgb.resize(std::size_t{picture.header->width} * picture.header->height * 3);
  // The whole picture is one band.
  if (!decodeBodyRgbBands(
          picture, rgb, [](std::span<const std::uint8_t>) { return true; }, error)) {
    rgb.clear();
    return false;
  }
  return true;
}

bool paletteCoversEveryValue(const IlbmPicture& picture) {
  if (!picture.header || !picture.palette || picture.header->planes > 8) return false;
  return picture.palette->entries.size() >= (std::size_t{1} << picture.header->planes);
}

namespace {
bool decodeAlphaPlane(const IlbmPicture& picture, std::vector<std::uint8_t>& alpha,
                      std::string& error) {
  IlbmAlphaChunk* a = picture.alpha;
  const IlbmHeaderChunk* header = picture.header;
  if (!a) return fail(&error, "the picture has no alpha channel");
  if (!header || header->width == 0 || header->height == 0)
    return fail(&error, "no usable BMHD for the ALPH chunk");
  if (!a->startDecode(header)) return fail(&error, "the ALPH data is too short or malformed");
  const std::size_t w = header->width;
  alpha.assign(w * header->height, 0);
  for (std::uint32_t y = 0; y < header->height; ++y) {
    const std::uint32_t* row = a->nextRow();
    if (!row) {
      a->endDecode();
      return fail(&error, "the ALPH data runs out in row " + std::to_string(y));
    }
    // Pixels beyond the alpha plane's own width stay 0.
    const std::size_t n = std::min<std::size_t>(w, a->alphaWidth);
    for (std::size_t x = 0; x < n; ++x) alpha[y * w + x] = static_cast<std::uint8_t>(row[x]);
  }
  a->endDecode();
  return true;
}
} // namespace

DecodedImage decodePicture(const IlbmPicture& picture, Channel channel) {
  DecodedImage img;
  img.hasAlpha = pictureHasAlpha(picture);
  if (picture.body) {
    if (picture.header) {
      img.width = picture.header->width;
      img.height = picture.header->height;
    }
    img.paletteSize =
        picture.palette ? static_cast<std::uint32_t>(picture.palette->entries.size()) : 0;
    if (channel == Channel::Alpha) {
      std::vector<std::uint8_t> alpha;
      if (!decodeAlphaPlane(picture, alpha, img.error)) return img;
      img.rgba.resize(alpha.size() * 4);
      for (std::size_t i = 0; i < alpha.size(); ++i) {
        img.rgba[i * 4] = img.rgba[i * 4 + 1] = img.rgba[i * 4 + 2] = alpha[i];
        img.rgba[i * 4 + 3] = 255;
      }
      return img;
    }
    std::vector<std::uint8_t> rgb;
    if (!decodeBodyRgb(picture, rgb, &img.error)) return img;
    img.rgba.resize(rgb.size() / 3 * 4);
    for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
      img.rgba[i * 4] = rgb[i * 3];
      img.rgba[i * 4 + 1] = rgb[i * 3 + 1];
      img.rgba[i * 4 + 2] = rgb[i * 3 + 2];
      img.rgba[i * 4 + 3] = 255;
    }
    return img;
  }
  if (picture.s3tc) {
    const IlbmS3tcChunk& s = *picture.s3tc;
    img.width = s.width;
    img.height = s.height;
    if (channel == Channel::Alpha && !s.hasOwnAlpha()) {
      img.error = "the picture has no alpha channel";
      return img;
    }
    auto result = decodeS3tc(s);
    if (result.failedStep != S3tcStep::None) {
      img.error = s3tcStepMessage(result.failedStep);
      return img;
    }
    img.rgba = std::move(result.bgra);
    for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
      const std::uint8_t b = img.rgba[i], r = img.rgba[i + 2], a = img.rgba[i + 3];
      if (channel == Channel::Alpha) {
        img.rgba[i] = img.rgba[i + 1] = img.rgba[i + 2] = a;
        img.rgba[i + 3] = 255;
      } else {
        img.rgba[i] = r;
        img.rgba[i + 2] = b;
      }
    }
    return img;
  }
  img.error = "no picture (no BODY or S3TC in a FORM ILBM)";
  return img;
}

} // namespace iff
