// start_sound.h: the short sound played when each page opens.
//
// The sound is a PCM WAVE file (8 or 16 bits, mono or stereo) played through OpenAL's
// default device without waiting for it; playing it again restarts it. A missing,
// damaged or cut-short file, one over 16 MB, or no audio device, is silently no sound.
#pragma once

#include "audio/wave_player.h"

#include <filesystem>
#include <optional>

namespace launcher {

class StartSound {
public:
  // Starts the file from the beginning and returns at once; false when nothing plays.
  bool play(const std::filesystem::path& file);

private:
  audio::WavePlayer m_player;
};

// Where the start sound is: the data file "wav\launch_start.wav" along the data search
// path, then the launcher's own asset folder. Nothing when it is nowhere.
std::optional<std::filesystem::path> findStartSound();

} // namespace launcher
