// png_io.cpp: PNG output of rendered frames (libpng, RGB 8-bit) and input for tests.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/file_io.h"
#include "render/software_device.h"

namespace render {

namespace {
// libpng write callback: each chunk of encoded bytes is appended to the vector that writePng
// registers as the io pointer, so the whole file is built in memory first.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Output goes to memory, so there is nothing to flush.
void noFlush(png_structp) {}

// Read position in the file's bytes; readBytes keeps pos within the vector's size.
struct ReadCursor {
  const std::vector<std::uint8_t>* bytes;
  std::size_t pos;
};
void readBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* c = static_cast<ReadCursor*>(png_get_io_ptr(png));
  // Comparing against the bytes left (size - pos) rather than pos + length cannot overflow;
  // png_error longjmps to readPng's setjmp, which reports an unreadable PNG.
  if (length > c->bytes->size() - c->pos) png_error(png, "truncated PNG");
  std::memcpy(data, c->bytes->data() + c->pos, length);
  c->pos += length;
}
} // namespace

bool writePng(const Image& image, const std::filesystem::path& path, std::string* error) {
  if (image.empty()) {
    if (error) *error = path.string() + ": empty image";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = path.string() + ": cannot start the PNG encoder";
    return false;
  }
  // One RGB row, three bytes per pixel, reused for every image row.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3);
  // libpng reports encoder errors by longjmp back here; the structs are freed and the in-memory
  // bytes are never written out.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = path.string() + ": PNG encoding failed";
    return false;
  }
  png_set_write_fn(png, &bytes, appendBytes, noFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Source rows are RGBA, four bytes a pixel; the first three of each are copied. For width 2, src
  // spans 8 bytes and row gets 6.
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src =
        &image.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 4];
    for (int x = 0; x < image.width; ++x)
      std::memcpy(&row[static_cast<std::size_t>(x) * 3], src + x * 4, 3);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The file is written only once encoding has finished.
  return platform::writeFileAtomic(path, bytes, error);
}

bool readPng(const std::filesystem::path& path, Image& out, std::string* error) {
  // Files above 256 MiB (256 << 20 bytes) are not read.
  auto bytes = platform::readWholeFile(path, error, std::size_t{256} << 20);
  if (!bytes) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  ReadCursor cursor{&*bytes, 0};
  Image img;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error) *error = path.string() + ": not a readable PNG";
    return false;
  }
  png_set_read_fn(png, &cursor, readBytes);
  png_read_info(png, info);
  // These transforms give 8-bit RGBA for every colour type: palettes and low bit depths expanded,
  // 16-bit stripped, grey made RGB and alpha 0xFF added after the colour bytes where absent;
  // read_update_info applies them first.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  img.width = static_cast<int>(png_get_image_width(png, info));
  img.height = static_cast<int>(png_get_image_height(png, info));
  // Each side must be 1 to 16384, which caps rgba at 16384 × 16384 × 4 bytes; png_error jumps to
  // the setjmp above.
  if (img.width <= 0 || img.height <= 0 || img.width > 16384 || img.height > 16384)
    png_error(png, "bad size");
  img.rgba.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4);
  for (int y = 0; y < img.height; ++y)
    png_read_row(png,
                 &img.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) * 4],
                 nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  // out changes only on success.
  out = std::move(img);
  return true;
}

} // namespace render
