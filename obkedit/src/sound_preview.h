// sound_preview.h: playing a WAV file from the sound dialogs through OpenAL, with the
// game's pitch and volume mapping. Without a sound device every call does nothing.
#pragma once

#include "audio/wave_player.h"

#include <filesystem>

namespace obkedit {

class SoundPreview {
public:
  SoundPreview(); // opens the default device; unavailable when there is none

  bool available() const { return m_player.available(); }
  // Loads a file in the game's layout into a new buffer (the previous one is
  // released). False on failure, silently but for the log: the preview simply has
  // nothing to play.
  bool load(const std::filesystem::path& file);
  // Pitch in semitones (0: unchanged), volume in percent.
  void setPitchVolume(double semitones, double percent);
  void play(bool loop);
  bool playingLooped() const { return m_player.playingLooped(); }

private:
  audio::WavePlayer m_player;
};

} // namespace obkedit
