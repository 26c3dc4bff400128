// sound_preview.h: playing a WAV file from the sound dialogs through OpenAL, with the
// game's pitch and volume mapping. Without a sound device every call does nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace obkedit {

struct WaveData {
  int channels = 0;       // 1 or 2
  int bits = 0;           // 8 or 16
  std::uint32_t rate = 0; // samples per second
  std::span<const std::uint8_t> samples;
};

// Reads a WAVE file held in bytes: header, "WAVE", a 16- or 18-byte PCM format chunk
// (1 or 2 channels, 8 or 16 bits), then the data chunk (one other chunk may sit
// between them). The data are cut to what the file holds. nullopt with *error when
// the file is not such a WAVE.
std::optional<WaveData> parseWave(std::span<const std::uint8_t> bytes, std::string* error);

class SoundPreview {
public:
  SoundPreview();  // opens the default device; unavailable when there is none
  ~SoundPreview(); // releases the source, buffer, context and device
  SoundPreview(const SoundPreview&) = delete;
  SoundPreview& operator=(const SoundPreview&) = delete;

  bool available() const { return m_context != nullptr; }
  // Loads a file into a new buffer (the previous one is released). False on failure,
  // silently: the preview simply has nothing to play.
  bool load(const std::filesystem::path& file);
  // Pitch in semitones (0: unchanged), volume in percent.
  void setPitchVolume(double semitones, double percent);
  void play(bool loop);
  bool playingLooped() const;

private:
  void releaseBuffer();
  void* m_device = nullptr;
  void* m_context = nullptr;
  unsigned m_source = 0;
  unsigned m_buffer = 0;
};

// Every "*.wav" below dir (any case), as '\' separated paths relative to dir: a
// directory's files in name order, then its subdirectories in name order. Hidden
// directories (names starting with '.') and symbolic links to directories are
// skipped; an unreadable directory lists nothing. Names longer than 255 bytes are
// left out (the records hold 256 bytes with the terminator).
std::vector<std::string> listWavFiles(const std::filesystem::path& dir);

} // namespace obkedit
