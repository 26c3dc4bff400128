// sound_preview.h: playing a WAV file from the sound dialogs through OpenAL, with the
// game's pitch and volume mapping. Without a sound device every call does nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace obkedit {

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

} // namespace obkedit
