// bmp.cpp: Windows bitmap reader (little-endian fields throughout).
#include "render/bmp.h"

#include <bit>
#include <cstdlib>

#include "platform/bytes.h"

namespace render {

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

bool fail(std::string* error, const std::string& name, const std::string& what) {
  if (error) *error = name + ": " + what;
  return false;
}

// Value of a bit field given its mask, scaled to 0-255.
std::uint8_t fieldValue(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t max = mask >> shift;
  const std::uint32_t v = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>((v * 255u + max / 2) / max);
}

bool contiguousMask(std::uint32_t mask) {
  if (mask == 0) return true;
  const std::uint32_t shifted = mask >> std::countr_zero(mask);
  return (shifted & (shifted + 1)) == 0;
}

} // namespace

bool readBmp(std::span<const std::uint8_t> bytes, const std::string& name, BmpImage& out,
             std::string* error) {
  platform::ByteReader in{bytes};
  if (in.u8() != 'B' || in.u8() != 'M' || !in.ok())
    return fail(error, name, "not a BMP file (no \"BM\" signature)");
  in.u32le(); // file size: not trusted, the buffer's size is
  in.u16le();
  in.u16le();
  const std::uint32_t offBits = in.u32le();
  const std::size_t infoStart = in.position();
  const std::uint32_t headerSize = in.u32le();
  if (!in.ok()) return fail(error, name, "truncated file header");

  std::int64_t width = 0, height = 0;
  std::uint32_t planes = 0, bpp = 0, compression = kBiRgb, clrUsed = 0;
  std::uint32_t masks[3] = {0, 0, 0};
  bool core = false;
  // A 12-byte core header has an unsigned 16-bit width, a signed 16-bit height, no compression
  // field and 3-byte colour table entries.
  if (headerSize == 12) {
    core = true;
    width = in.u16le();
    height = in.i16le();
    planes = in.u16le();
    bpp = in.u16le();
  } else if (headerSize == 40 || headerSize == 108 || headerSize == 124) {
    width = in.i32le();
    height = in.i32le();
    planes = in.u16le();
    bpp = in.u16le();
    compression = in.u32le();
    in.u32le(); // image size: derived from the dimensions instead
    in.i32le();
    in.i32le();
    clrUsed = in.u32le();
    in.u32le();
    if (headerSize >= 108) {
      masks[0] = in.u32le();
      masks[1] = in.u32le();
      masks[2] = in.u32le();
    }
  } else {
    return fail(error, name, "unsupported info header size " + std::to_string(headerSize));
  }
  if (!in.ok()) return fail(error, name, "truncated info header");
  if (planes != 1) return fail(error, name, "plane count " + std::to_string(planes) + " is not 1");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    return fail(error, name, "unsupported bit depth " + std::to_string(bpp));
  // A 40-byte header keeps its bit-field masks just past headerSize, so they are read by seeking
  // there. Larger headers already read them inline.
  if (compression == kBiBitfields) {
    if (bpp != 32) return fail(error, name, "bit-field masks are only read for 32-bit pixels");
    if (headerSize == 40) { // masks follow the 40-byte header
      if (!in.seek(infoStart + 40)) return fail(error, name, "truncated bit-field masks");
      masks[0] = in.u32le();
      masks[1] = in.u32le();
      masks[2] = in.u32le();
      if (!in.ok()) return fail(error, name, "truncated bit-field masks");
    }
    // Each mask must be one run of ones so fieldValue can shift and scale it; a zero mask passes
    // and decodes that channel as 0.
    for (std::uint32_t m : masks)
      if (!contiguousMask(m)) return fail(error, name, "bit-field mask is not contiguous");
  } else if (compression != kBiRgb) {
    return fail(error, name, "unsupported compression " + std::to_string(compression));
  } else if (bpp == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
  }
  // A negative height marks rows stored top-down; height is 64-bit, so negating the most negative
  // 32-bit value cannot overflow.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > kBmpMaxDimension || height > kBmpMaxDimension)
    return fail(error, name,
                "bad dimensions " + std::to_string(width) + " x " + std::to_string(height));

  // Colour table: right after the info header (and the masks of a 40-byte header).
  std::vector<BmpRgb> palette;
  // Only depths of 8 or fewer bits have a colour table. A clrUsed of 0 means the full 2^bpp
  // entries, for example 16 at 4 bpp.
  if (bpp <= 8) {
    const std::uint32_t maxColours = 1u << bpp;
    if (clrUsed > maxColours)
      return fail(error, name,
                  "colour count " + std::to_string(clrUsed) + " exceeds " +
                      std::to_string(maxColours));
    const std::uint32_t colours = clrUsed ? clrUsed : maxColours;
    if (!in.seek(infoStart + headerSize)) return fail(error, name, "truncated colour table");
    const std::size_t entry = core ? 3 : 4;
    // The whole table must fit in what is left of the buffer before anything is resized or read.
    if (in.remaining() < colours * entry) return fail(error, name, "truncated colour table");
    palette.resize(colours);
    for (auto& c : palette) {
      c.b = in.u8();
      c.g = in.u8();
      c.r = in.u8();
      if (!core) in.u8();
    }
  }

  // The pixel limit is checked first, then the row and image sizes are computed with overflow
  // checks. Rows are padded to 4 bytes: 3 pixels at 24 bpp are 72 bits, rounded up to 3 words,
  // giving a stride of 12 bytes.
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  if (w * h > kBmpMaxPixels) return fail(error, name, "image has too many pixels");
  std::size_t rowBits = 0, stride = 0, pixelBytes = 0;
  if (platform::mulOverflows(w, bpp, rowBits)) return fail(error, name, "row size overflows");
  stride = ((rowBits + 31) / 32) * 4;
  if (platform::mulOverflows(stride, h, pixelBytes))
    return fail(error, name, "image size overflows");
  // offBits is compared before the subtraction so the unsigned difference cannot wrap.
  if (offBits > bytes.size() || bytes.size() - offBits < pixelBytes)
    return fail(error, name, "pixel data runs past the end of the file");

  BmpImage img;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.bitsPerPixel = static_cast<int>(bpp);
  img.palette = std::move(palette);
  img.rgb.resize(w * h * 3);
  const std::uint8_t* pixels = bytes.data() + offBits;
  for (std::size_t row = 0; row < h; ++row) {
    // Bottom-up files store the last displayed row first. The output is always top-down, with 3
    // bytes per pixel in R, G, B order.
    const std::uint8_t* src = pixels + (topDown ? row : h - 1 - row) * stride;
    std::uint8_t* dst = img.rgb.data() + row * w * 3;
    for (std::size_t x = 0; x < w; ++x, dst += 3) {
      if (bpp <= 8) {
        // Sub-byte pixels are packed from the most significant bit. At 4 bpp, x = 3 is bit 12, so
        // it lands in byte 1 with shift 8 - 4 - 4 = 0, the low nibble; at 1 bpp, x = 0 has shift
        // 7.
        const std::size_t bit = x * bpp;
        const unsigned shift = static_cast<unsigned>(8 - bpp - (bit & 7));
        const unsigned index = (src[bit / 8] >> shift) & ((1u << bpp) - 1);
        // Indices are checked against the actual table size, because clrUsed may make the table
        // smaller than 2^bpp.
        if (index >= img.palette.size())
          return fail(error, name,
                      "pixel colour index " + std::to_string(index) +
                          " is outside the colour table");
        dst[0] = img.palette[index].r;
        dst[1] = img.palette[index].g;
        dst[2] = img.palette[index].b;
      } else if (bpp == 24) {
        // 24-bit pixels are stored as B, G, R.
        dst[0] = src[x * 3 + 2];
        dst[1] = src[x * 3 + 1];
        dst[2] = src[x * 3 + 0];
      } else {
        const std::uint8_t* p = src + x * 4;
        const std::uint32_t v =
            static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        dst[0] = fieldValue(v, masks[0]);
        dst[1] = fieldValue(v, masks[1]);
        dst[2] = fieldValue(v, masks[2]);
      }
    }
  }
  out = std::move(img);
  return true;
}

// Writes an uncompressed, bottom-up 24-bit file with a 40-byte info header, so the pixel data
// starts at 14 + 40 = 54. rgb must hold width * height * 3 top-down bytes. Rows are rounded up to
// 4 bytes: a width of 5 gives 15 bytes, padded to 16.
std::vector<std::uint8_t> writeBmp24(int width, int height, std::span<const std::uint8_t> rgb) {
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  const std::size_t stride = (w * 3 + 3) & ~std::size_t{3};
  platform::ByteWriter out(54 + stride * h);
  out.u8('B');
  out.u8('M');
  out.u32le(static_cast<std::uint32_t>(54 + stride * h));
  out.u32le(0);
  out.u32le(54);
  out.u32le(40);
  out.i32le(width);
  out.i32le(height);
  out.u16le(1);
  out.u16le(24);
  // A compression of 0 is the plain RGB code that readBmp accepts.
  out.u32le(0);
  out.u32le(static_cast<std::uint32_t>(stride * h));
  out.i32le(2835);
  out.i32le(2835);
  out.u32le(0);
  out.u32le(0);
  for (std::size_t row = 0; row < h; ++row) {
    const std::uint8_t* src = rgb.data() + (h - 1 - row) * w * 3;
    for (std::size_t x = 0; x < w; ++x) {
      out.u8(src[x * 3 + 2]);
      out.u8(src[x * 3 + 1]);
      out.u8(src[x * 3 + 0]);
    }
    // Pads each row out to the stride.
    out.zeros(stride - w * 3);
  }
  return out.take();
}

} // namespace render
