// Fuzz target: the full decode path: load, picture choice, every mip level, composite
// and alpha decoding of bodies and block-compressed surfaces, and the banded palette
// decode with every row unpacked first (as kig-convert streams PPM).
#include "iff/ilbm.h"
#include "iff/image.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  iff::registerIlbmChunkKinds();
  iff::IffFile file;
  if (!file.load(std::span<const std::uint8_t>(data, size))) return 0;
  auto decodeBoth = [](const iff::IlbmPicture& pic) {
    if (!pic.found()) return;
    // A few kilobytes of ByteRun1 can describe millions of pixels. Such a picture goes
    // through the band decoder up to its first band only: its checks and first rows are
    // the same code, and a whole decode would make the target a thousand times slower
    // (a fresh image of many megabytes for every input).
    constexpr std::uint64_t kWholeDecodePixels = std::uint64_t{1} << 18;
    if (pic.header && std::uint64_t{pic.header->width} * pic.header->height > kWholeDecodePixels) {
      if (pic.body && pic.header->width <= 4096) {
        std::vector<std::uint8_t> band(std::size_t{pic.header->width} * 3);
        iff::decodeBodyRgbBands(pic, band, [](std::span<const std::uint8_t>) { return false; });
      }
      return;
    }
    iff::decodePicture(pic, iff::Channel::Composite);
    iff::decodePicture(pic, iff::Channel::Alpha);
    if (pic.body && pic.header && pic.header->width <= 4096) {
      // Bands of three rows: several bands on any picture taller than that.
      std::vector<std::uint8_t> band(std::size_t{pic.header->width} * 3 * 3);
      iff::decodeBodyRgbBands(
          pic, band, [](std::span<const std::uint8_t>) { return true; }, nullptr, true);
    }
  };
  decodeBoth(iff::choosePicture(file));
  decodeBoth(iff::choosePicture(file, iff::PictureKind::S3tc));
  if (const auto* cont = iff::findMipContents(file))
    for (unsigned k = 1; k <= cont->count; ++k) decodeBoth(iff::chooseMipLevel(file, k));
  return 0;
}
