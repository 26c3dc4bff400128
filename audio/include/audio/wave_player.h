// wave_player.h: one WAVE file played once or looped through OpenAL, on a context of
// its own so a host that plays its own sounds keeps its context current. Without a
// sound device it is silently absent: every call does nothing and says so by
// returning false.
#pragma once

#include "audio/wave.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace audio {

// Fills the OpenAL buffer `buffer` of the current context with a wave's samples, in
// the host's byte order and the matching OpenAL format. A refusal is left in
// alGetError() for the caller, as with alBufferData itself.
void fillAlBuffer(unsigned buffer, const WaveView& wave);

class WavePlayer {
public:
  WavePlayer();  // opens the default device; unavailable when there is none
  ~WavePlayer(); // releases the source, buffer, context and device
  WavePlayer(const WavePlayer&) = delete;
  WavePlayer& operator=(const WavePlayer&) = delete;

  bool available() const { return m_context != nullptr; }

  // Reads and checks a file, then puts it in a new buffer in place of the previous
  // sound (which stops). False, with *error naming the file and what is wrong, when
  // it cannot be read or played; the previous sound then stays loaded when the file
  // was unreadable. Without a device nothing is read.
  bool load(const std::filesystem::path& file, std::string* error = nullptr,
            WaveLayout layout = WaveLayout::AnyChunks, std::size_t maxBytes = kMaxWaveFileBytes);
  // The format of the loaded sound (all zero before the first load).
  const WaveFormat& format() const { return m_format; }

  // The playback rate as a factor of the recorded one (OpenAL accepts 1/16 to 16 here;
  // other factors are brought into that range) and the gain, linear, 0 to 1.
  void setPitch(double factor);
  void setGain(double gain);

  // Plays the loaded sound from its start; false when nothing is loaded or OpenAL
  // refuses.
  bool play(bool loop);
  void stop();
  bool playing() const;
  bool playingLooped() const;

private:
  void releaseBuffer();
  void* m_device = nullptr;  // ALCdevice*
  void* m_context = nullptr; // ALCcontext*
  unsigned m_source = 0;
  unsigned m_buffer = 0;
  WaveFormat m_format;
};

} // namespace audio
