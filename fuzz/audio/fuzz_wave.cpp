// Fuzzes the WAVE reader in both layouts: every accepted file must describe whole
// frames that lie inside the input, and a file the strict layout accepts must also be
// accepted, with the same samples, by the general one.
#include "audio/wave.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

bool wholeFramesInside(const audio::WaveView& w, const std::uint8_t* data, std::size_t size) {
  return w.samples.data() >= data && w.samples.data() + w.samples.size() <= data + size &&
         w.format.blockAlign != 0 && w.samples.size() % w.format.blockAlign == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::string error;
  const auto any = audio::parseWave(bytes, &error, audio::WaveLayout::AnyChunks);
  const auto strict = audio::parseWave(bytes, &error, audio::WaveLayout::FmtFirst);
  if (any && !wholeFramesInside(*any, data, size)) std::abort();
  if (strict && (!any || !wholeFramesInside(*strict, data, size) ||
                 strict->samples.data() != any->samples.data() ||
                 strict->samples.size() != any->samples.size()))
    std::abort();
  // Touch every sample byte so a bad view shows up under the sanitizers.
  unsigned sum = 0;
  if (any)
    for (std::uint8_t b : any->samples) sum += b;
  return static_cast<int>(sum & 0);
}
