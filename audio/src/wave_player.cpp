/*
 * Plays one WAVE sound through OpenAL on a device and context that the player opens for itself.
 * Each OpenAL call runs inside a ContextScope, which makes that context current and afterwards
 * restores whatever the caller had current. The constructor creates the one source, load swaps the
 * one buffer attached to it, and fillAlBuffer turns a parsed view into buffer data. A null
 * m_context makes every method return early.
 */
#include "audio/wave_player.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

namespace audio {

namespace {

// Makes the player's context current for one operation and gives the previous one
// back afterwards.
class ContextScope {
public:
  // Records the current context, which may be none, so that exactly that one is restored.
  explicit ContextScope(void* ours) : m_previous(alcGetCurrentContext()) {
    alcMakeContextCurrent(static_cast<ALCcontext*>(ours));
  }
  ~ContextScope() { alcMakeContextCurrent(m_previous); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

private:
  ALCcontext* m_previous;
};

// Only reached with waves that parseWave accepted, so channels is 1 or 2 and bits are 8 or 16;
// anything not mono maps to a stereo format.
ALenum alFormat(const WaveFormat& f) {
  if (f.channels == 1) return f.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  return f.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

} // namespace

void fillAlBuffer(unsigned buffer, const WaveView& wave) {
  const void* samples = wave.samples.data();
  std::vector<std::uint8_t> swapped; // OpenAL takes 16-bit samples in the host's order
  // The file's 16-bit samples are little-endian, so on a big-endian host byte pairs are swapped in
  // a copy. 8-bit samples have no byte order.
  if constexpr (std::endian::native == std::endian::big) {
    if (wave.format.bitsPerSample == 16) {
      swapped.assign(wave.samples.begin(), wave.samples.end());
      for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
      samples = swapped.data();
    }
  }
  alBufferData(buffer, alFormat(wave.format), samples, static_cast<ALsizei>(wave.samples.size()),
               static_cast<ALsizei>(wave.format.samplesPerSec));
}

WavePlayer::WavePlayer() {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return;
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context) {
    alcCloseDevice(device);
    return;
  }
  const ContextScope scope(context);
  // Clears any earlier error so the check below sees only alGenSources.
  alGetError();
  alGenSources(1, &m_source);
  // Closes what was opened and leaves m_context null, so available() reports false.
  if (alGetError() != AL_NO_ERROR) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return;
  }
  m_device = device;
  m_context = context;
}

WavePlayer::~WavePlayer() {
  if (!m_context) return;
  {
    const ContextScope scope(m_context);
    alSourceStop(m_source);
    // The buffer is detached first because OpenAL does not delete a buffer that is still attached
    // to a source.
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
    releaseBuffer();
  }
  // The scope gave back the context that was current before; ours must not stay it.
  if (alcGetCurrentContext() == m_context) alcMakeContextCurrent(nullptr);
  alcDestroyContext(static_cast<ALCcontext*>(m_context));
  alcCloseDevice(static_cast<ALCdevice*>(m_device));
}

void WavePlayer::releaseBuffer() {
  if (m_buffer) {
    alDeleteBuffers(1, &m_buffer);
    m_buffer = 0;
  }
}

bool WavePlayer::load(const std::filesystem::path& file, std::string* error, WaveLayout layout,
                      std::size_t maxBytes) {
  if (!m_context) {
    if (error) *error = file.string() + ": no sound device";
    return false;
  }
  // The file is read and parsed before the current sound is touched, so a bad file leaves the old
  // buffer loaded.
  auto wave = loadWaveFile(file, error, layout, maxBytes);
  if (!wave) return false;
  const ContextScope scope(m_context);
  alSourceStop(m_source);
  alSourcei(m_source, AL_BUFFER, 0);
  releaseBuffer();
  // If the new samples are refused below, both buffer and format stay cleared, and play returns
  // false until a later load succeeds.
  m_format = {};
  alGetError();
  alGenBuffers(1, &m_buffer);
  fillAlBuffer(m_buffer, wave->view);
  if (alGetError() != AL_NO_ERROR) {
    releaseBuffer();
    if (error) *error = file.string() + ": the sound device refused the samples";
    return false;
  }
  alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_buffer));
  m_format = wave->view.format;
  return true;
}

// Clamps the factor, for example 0.0 becomes 1/16 and 100 becomes 16.
void WavePlayer::setPitch(double factor) {
  if (!m_context) return;
  const ContextScope scope(m_context);
  // NaN compares false everywhere and would pass a clamp: it plays unchanged instead.
  const double pitch = factor == factor ? std::clamp(factor, 1.0 / 16, 16.0) : 1.0;
  alSourcef(m_source, AL_PITCH, static_cast<ALfloat>(pitch));
}

void WavePlayer::setGain(double gain) {
  if (!m_context) return;
  const ContextScope scope(m_context);
  alSourcef(m_source, AL_GAIN,
            static_cast<ALfloat>(gain == gain ? std::clamp(gain, 0.0, 1.0) : 1.0));
}

bool WavePlayer::play(bool loop) {
  if (!m_context || !m_buffer) return false;
  const ContextScope scope(m_context);
  // Cleared so the result reflects only the three calls below.
  alGetError();
  alSourceStop(m_source); // a second play starts again from the beginning
  alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  alSourcePlay(m_source);
  return alGetError() == AL_NO_ERROR;
}

void WavePlayer::stop() {
  if (!m_context) return;
  const ContextScope scope(m_context);
  alSourceStop(m_source);
}

bool WavePlayer::playing() const {
  if (!m_context) return false;
  const ContextScope scope(m_context);
  ALint state = 0;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

bool WavePlayer::playingLooped() const {
  if (!m_context) return false;
  const ContextScope scope(m_context);
  ALint looping = 0;
  alGetSourcei(m_source, AL_LOOPING, &looping);
  // AL_LOOPING stays set after a looped sound stops, so the flag alone would not show playback.
  // The playing() call opens its own nested scope.
  return looping && playing();
}

} // namespace audio
