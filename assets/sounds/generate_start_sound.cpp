// generate_start_sound: synthesises the editor's start-up sound, a short two-note
// bell chime, and writes it as 16-bit mono PCM WAVE.
//
//   generate_start_sound OUT.wav
//
// Each note is a sum of inharmonic partials (the ratios of a struck bar) under an
// exponential decay, with a 5 ms attack so it starts without a click. The output is
// the same bytes on every run.
#include "audio/wave.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kSeconds = 0.9;

struct Note {
  double start, hz, gain;
};

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "--version"))) {
    std::printf("generate_start_sound OUT.wav: writes the editor's start-up chime\n");
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: generate_start_sound OUT.wav\n");
    return 2;
  }
  const Note notes[] = {{0.0, 659.25, 0.55}, {0.12, 987.77, 0.45}}; // E5 then B5
  const double partials[][2] = {{1.0, 1.0}, {2.76, 0.35}, {5.40, 0.12}, {8.93, 0.05}};
  const auto frames = static_cast<std::size_t>(kSeconds * kRate);
  std::vector<double> mix(frames, 0.0);
  for (const Note& n : notes) {
    for (std::size_t i = static_cast<std::size_t>(n.start * kRate); i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate - n.start;
      const double attack = std::min(1.0, t / 0.005);
      double v = 0;
      for (const auto& p : partials)
        v += p[1] * std::exp(-t * (3.0 + 2.0 * p[0])) * std::sin(2 * M_PI * n.hz * p[0] * t);
      mix[i] += n.gain * attack * v;
    }
  }
  std::vector<std::uint8_t> pcm;
  pcm.reserve(frames * 2);
  const double fadeFrom = kSeconds - 0.05;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double fade = t > fadeFrom ? (kSeconds - t) / 0.05 : 1.0;
    const auto s =
        static_cast<std::int16_t>(std::lround(std::clamp(mix[i] * fade, -1.0, 1.0) * 26000));
    pcm.push_back(static_cast<std::uint8_t>(s & 0xFF));
    pcm.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
  }
  const audio::WaveFormat format{1, 1, kRate, kRate * 2, 2, 16};
  const auto bytes = audio::makeWaveFile(format, pcm);
  std::string error;
  if (!platform::writeFileAtomic(argv[1], bytes, &error)) {
    std::fprintf(stderr, "generate_start_sound: %s\n", error.c_str());
    return 3;
  }
  return 0;
}
