// image.h: one call from a layered image file to RGBA pixels, for viewers and tools.
//
// Usage: IffFile file; file.load(path); auto pic = choosePicture(file) (or
// chooseMipLevel); auto img = decodePicture(pic, Channel::Composite).
#pragma once

#include "iff/ilbm.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace iff {

enum class Channel { Composite, Alpha };

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba; // width*height*4, rows top down
  bool hasAlpha = false;          // an alpha channel exists (ALPH, or S3TC other than DXT1)
  std::uint32_t paletteSize = 0;  // CMAP entries for a body, 0 for S3TC
  std::string error;              // why the picture could not be decoded (empty: fine)
  bool ok() const { return error.empty(); }
};

// Whether the picture offers an alpha channel (ALPH found for a body; S3TC other than
// DXT1).
bool pictureHasAlpha(const IlbmPicture& picture);

// Decodes the picture. Composite: palette colours (alpha from ALPH when present, else
// 255) or the S3TC pixels; Alpha: the alpha value as grey (alpha 255). Failures (no
// header or palette, index beyond the palette, data running out, S3TC step failure)
// leave `error` set and no pixels. Sizes the data cannot hold are refused before any
// allocation.
DecodedImage decodePicture(const IlbmPicture& picture, Channel channel = Channel::Composite);

// The body's palette path into packed RGB (3 bytes per pixel): what the bitmap plug-in
// uses. False with *error on a missing CMAP/BMHD, an index beyond the CMAP or a row
// that fails.
bool decodeBodyRgb(const IlbmPicture& picture, std::vector<std::uint8_t>& rgb,
                   std::string* error = nullptr);

// The same decode in bands of rows, for writers that stream: rows go into `band` (at
// least one row of width * 3 bytes; as many whole rows as fit) and each filled band is
// handed to `sink`, which answers false to stop (the decode then answers false with no
// error text). The pixels equal decodeBodyRgb's. With `unpackFirst` every row's planes
// are unpacked before the first band, so data that run out fail the decode before
// anything is handed out, and with at most 8 planes every value is checked against
// the CMAP then too; only a picture of more planes whose palette does not cover every
// value (!paletteCoversEveryValue) can still fail part way.
using RgbBandSink = std::function<bool(std::span<const std::uint8_t> rows)>;
bool decodeBodyRgbBands(const IlbmPicture& picture, std::span<std::uint8_t> band,
                        const RgbBandSink& sink, std::string* error = nullptr,
                        bool unpackFirst = false);

// True when the picture has at most 8 planes and a CMAP colour for every value they can
// form, so no pixel can fall outside the palette.
bool paletteCoversEveryValue(const IlbmPicture& picture);

} // namespace iff
