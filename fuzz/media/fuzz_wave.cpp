// Fuzzes the WAVE reader: every accepted file must describe whole frames that lie
// inside the input.
#include "facetor_media/wave.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::string error;
  const auto w = facetor::media::parseWave(bytes, &error);
  if (!w) return 0;
  const bool inside =
      w->samples.data() >= data && w->samples.data() + w->samples.size() <= data + size;
  if (!inside || w->format.blockAlign == 0 || w->samples.size() % w->format.blockAlign != 0)
    std::abort();
  // Touch every sample byte so a bad view shows up under the sanitizers.
  unsigned sum = 0;
  for (std::uint8_t b : w->samples) sum += b;
  return static_cast<int>(sum & 0);
}
