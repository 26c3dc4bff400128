#include "sound_preview.h"

#include "core.h"
#include "dialog_base.h"
#include "platform/file_io.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace obkedit {

namespace {

constexpr std::size_t kWaveMaxBytes = std::size_t{256} << 20;

// Makes the preview's context current for one operation and gives the previous one
// back afterwards, so a host that plays its own sounds through OpenAL keeps its context.
class ContextScope {
public:
  explicit ContextScope(void* ours) : m_previous(alcGetCurrentContext()) {
    alcMakeContextCurrent(static_cast<ALCcontext*>(ours));
  }
  ~ContextScope() { alcMakeContextCurrent(m_previous); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

private:
  ALCcontext* m_previous;
};

} // namespace

SoundPreview::SoundPreview() {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) {
    logLine("preview: no sound device");
    return;
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context) {
    alcCloseDevice(device);
    logLine("preview: no sound device");
    return;
  }
  m_device = device;
  m_context = context;
  const ContextScope scope(m_context);
  alGenSources(1, &m_source);
  logLine("preview: ready");
}

SoundPreview::~SoundPreview() {
  if (!m_context) return;
  {
    const ContextScope scope(m_context);
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
    releaseBuffer();
  }
  alcDestroyContext(static_cast<ALCcontext*>(m_context));
  alcCloseDevice(static_cast<ALCdevice*>(m_device));
}

void SoundPreview::releaseBuffer() {
  if (m_buffer) {
    alDeleteBuffers(1, &m_buffer);
    m_buffer = 0;
  }
}

bool SoundPreview::load(const std::filesystem::path& file) {
  if (!m_context) return false;
  std::string error;
  const auto bytes = platform::readWholeFile(file, &error, kWaveMaxBytes);
  if (!bytes) {
    logLine("preview: " + error);
    return false;
  }
  const auto wave = parseWave(*bytes, &error);
  if (!wave) {
    logLine("preview: " + file.string() + ": " + error);
    return false;
  }
  const ContextScope scope(m_context);
  alSourceStop(m_source);
  alSourcei(m_source, AL_BUFFER, 0);
  releaseBuffer();
  const ALenum format = wave->channels == 1
                            ? (wave->bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                            : (wave->bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
  alGenBuffers(1, &m_buffer);
  alBufferData(m_buffer, format, wave->samples.data(), static_cast<ALsizei>(wave->samples.size()),
               static_cast<ALsizei>(wave->rate));
  if (alGetError() != AL_NO_ERROR) {
    releaseBuffer();
    return false;
  }
  alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_buffer));
  logLine("preview: loaded " + file.filename().string() + " (" + std::to_string(wave->rate) +
          " Hz, " + std::to_string(wave->channels) + " ch, " + std::to_string(wave->bits) +
          " bit)");
  return true;
}

void SoundPreview::setPitchVolume(double semitones, double percent) {
  if (!m_context) return;
  const ContextScope scope(m_context);
  alSourcef(m_source, AL_PITCH,
            static_cast<ALfloat>(std::clamp(pitchFactor(semitones), 1.0 / 16, 16.0)));
  alSourcef(m_source, AL_GAIN, static_cast<ALfloat>(volumeGain(percent)));
}

void SoundPreview::play(bool loop) {
  if (!m_context || !m_buffer) return;
  const ContextScope scope(m_context);
  alSourcei(m_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  alSourcePlay(m_source);
  logLine(loop ? "preview: playing, looped" : "preview: playing once");
}

bool SoundPreview::playingLooped() const {
  if (!m_context) return false;
  const ContextScope scope(m_context);
  ALint state = 0, looping = 0;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  alGetSourcei(m_source, AL_LOOPING, &looping);
  return state == AL_PLAYING && looping;
}

} // namespace obkedit
