// fuzz_bmp.cpp: the BMP reader on arbitrary bytes; a decoded image must have the
// size its dimensions promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  render::BmpImage img;
  std::string error;
  if (render::readBmp({data, size}, "fuzz.bmp", img, &error)) {
    if (img.rgb.size() !=
        static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 3)
      std::abort();
  }
  return 0;
}
