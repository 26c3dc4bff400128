// start_sound.h: the short sound played when each page opens.
//
// The sound is a PCM WAVE file (8 or 16 bits, mono or stereo) played through OpenAL's
// default device without waiting for it; playing it again restarts it. A missing or
// unreadable file, or no audio device, is silently no sound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace launcher {

struct PcmSound {
  int channels = 0;      // 1 or 2
  int bitsPerSample = 0; // 8 or 16
  int sampleRate = 0;
  std::vector<std::uint8_t> data; // whole sample frames, as stored
};

// Reads a RIFF WAVE image. Nothing (and *error says why) when it is not PCM of the
// kinds above or any chunk runs past the end; a data chunk longer than the file is
// refused rather than cut.
std::optional<PcmSound> parseWave(std::span<const std::uint8_t> bytes,
                                  std::string* error = nullptr);

class StartSound {
public:
  StartSound() = default;
  ~StartSound();
  StartSound(const StartSound&) = delete;
  StartSound& operator=(const StartSound&) = delete;

  // Starts the file from the beginning and returns at once; false when nothing plays.
  bool play(const std::filesystem::path& file);

private:
  bool openDevice();
  void* m_device = nullptr;  // ALCdevice*
  void* m_context = nullptr; // ALCcontext*
  unsigned m_source = 0, m_buffer = 0;
  bool m_ready = false;
};

// Where the start sound is: the data file "wav\launch_start.wav" along the data search
// path, then the launcher's own asset folder. Nothing when it is nowhere.
std::optional<std::filesystem::path> findStartSound();

} // namespace launcher
