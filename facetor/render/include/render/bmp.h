// bmp.h: a reader of Windows bitmap files (.bmp) that treats its input as hostile.
//
// Accepted: the 14-byte file header followed by a core (12-byte), info (40), V4
// (108) or V5 (124) header; 1, 4 and 8 bits per pixel with a colour table, 24 bits,
// and 32 bits (plain, or with BI_BITFIELDS masks); rows bottom-up (positive height)
// or top-down (negative height). Run-length compressed bitmaps are refused. Every
// header field is checked against the file before it is used, and pixels must lie
// inside the file, so the image allocated is bounded by the input's size.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace render {

struct BmpRgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const BmpRgb&) const = default;
};

struct BmpImage {
  int width = 0;
  int height = 0;                // always positive; rows are stored top to bottom
  int bitsPerPixel = 0;          // as in the file: 1, 4, 8, 24 or 32
  std::vector<BmpRgb> palette;   // colour table (bitsPerPixel <= 8), in file order
  std::vector<std::uint8_t> rgb; // width * height * 3 bytes, R, G, B
};

inline constexpr int kBmpMaxDimension = 32768;
inline constexpr std::size_t kBmpMaxPixels = std::size_t{1} << 26;

// Decodes a whole .bmp file. On failure returns false and sets *error to a message
// that starts with `name` and says what is wrong.
bool readBmp(std::span<const std::uint8_t> bytes, const std::string& name, BmpImage& out,
             std::string* error);

// Encodes 24-bit bottom-up BI_RGB (used by the bitmap generator and by tests).
std::vector<std::uint8_t> writeBmp24(int width, int height, std::span<const std::uint8_t> rgb);

} // namespace render
