// wave.h: a bounded reader for RIFF WAVE sound files, shared by every program that
// plays or checks a sound.
//
// Accepts PCM only: 8-bit unsigned or 16-bit signed little-endian samples, mono or
// stereo, 1,000 to 384,000 samples per second. Every chunk size is checked against
// the bytes that are left before it is used; anything else (compressed formats,
// other sample sizes, more channels, a chunk that runs past the end, a file cut
// short) is refused with a message that says what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace audio {

// The "fmt " chunk's PCM fields.
struct WaveFormat {
  std::uint16_t formatTag = 0; // 1 = PCM
  std::uint16_t channels = 0;  // 1 or 2
  std::uint32_t samplesPerSec = 0;
  std::uint32_t avgBytesPerSec = 0;
  std::uint16_t blockAlign = 0; // bytes per frame = channels * bitsPerSample / 8
  std::uint16_t bitsPerSample = 0;
};

// A parsed wave: the format and a view of the sample bytes inside the input (whole
// frames only; a trailing partial frame is dropped).
struct WaveView {
  WaveFormat format;
  std::span<const std::uint8_t> samples;
  std::size_t frameCount() const { return samples.size() / format.blockAlign; }
};

// Which chunk layouts are read.
enum class WaveLayout {
  // Chunks in any order; unknown chunks anywhere are skipped.
  AnyChunks,
  // The layout the game's own loader reads: the fmt chunk first and 16 or 18 bytes
  // long, then the data chunk with at most one other chunk between them.
  FmtFirst,
};

// Parses a whole WAVE file held in memory. On failure returns nothing and puts the
// reason in *error (without the file name; callers add it).
std::optional<WaveView> parseWave(std::span<const std::uint8_t> bytes, std::string* error = nullptr,
                                  WaveLayout layout = WaveLayout::AnyChunks);

// Leaves bytes uninitialised when a vector grows: a file's bytes are read straight
// over them, so zero-filling tens of megabytes first would only cost time.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// A wave that owns its bytes. It moves but does not copy: a copy's view would still
// point into the original's bytes.
struct WaveFile {
  WaveFile() = default;
  WaveFile(WaveFile&&) noexcept = default;
  WaveFile& operator=(WaveFile&&) noexcept = default;
  WaveFile(const WaveFile&) = delete;
  WaveFile& operator=(const WaveFile&) = delete;

  std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> bytes; // the whole file
  WaveView view;                                                         // points into bytes
};

inline constexpr std::size_t kMaxWaveFileBytes = std::size_t{1} << 30;

// Reads and parses a WAVE file; *error is "<file>: <reason>" on failure. Files larger
// than maxBytes are refused before anything is read, as is anything that is not a
// regular file (a FIFO is refused without waiting for a writer).
std::optional<WaveFile> loadWaveFile(const std::filesystem::path& path,
                                     std::string* error = nullptr,
                                     WaveLayout layout = WaveLayout::AnyChunks,
                                     std::size_t maxBytes = kMaxWaveFileBytes);

// Builds a PCM WAVE file (for tests, generators and fixtures).
std::vector<std::uint8_t> makeWaveFile(const WaveFormat& format,
                                       std::span<const std::uint8_t> samples);

} // namespace audio
