#include "launcher/start_sound.h"

#include "launcher/pages_layout.h"
#include "platform/file_io.h"
#include "platform/paths.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace launcher {

namespace {
std::uint32_t u32le(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16le(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// Start sounds are short; a bigger file is not one of ours.
constexpr std::size_t kMaxWaveBytes = 16u << 20;
} // namespace

std::optional<PcmSound> parseWave(std::span<const std::uint8_t> bytes, std::string* error) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    fail(error, "not a RIFF WAVE file");
    return std::nullopt;
  }
  PcmSound sound;
  bool haveFormat = false, haveData = false;
  std::size_t at = 12;
  while (bytes.size() - at >= 8) {
    const std::uint32_t size = u32le(bytes, at + 4);
    const std::size_t body = at + 8;
    if (size > bytes.size() - body) {
      fail(error, "a chunk runs past the end of the file");
      return std::nullopt;
    }
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
      if (size < 16) {
        fail(error, "the format chunk is too short");
        return std::nullopt;
      }
      const std::uint16_t tag = u16le(bytes, body);
      sound.channels = u16le(bytes, body + 2);
      sound.sampleRate =
          static_cast<int>(std::min<std::uint32_t>(u32le(bytes, body + 4), 1u << 20));
      sound.bitsPerSample = u16le(bytes, body + 14);
      if (tag != 1 || (sound.channels != 1 && sound.channels != 2) ||
          (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) || sound.sampleRate < 1000) {
        fail(error, "not 8- or 16-bit PCM in one or two channels");
        return std::nullopt;
      }
      haveFormat = true;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && !haveData) {
      if (!haveFormat) {
        fail(error, "sample data before the format chunk");
        return std::nullopt;
      }
      const std::size_t frame =
          static_cast<std::size_t>(sound.channels) * (sound.bitsPerSample / 8);
      const std::size_t whole = size - size % frame;
      sound.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                        bytes.begin() + static_cast<std::ptrdiff_t>(body + whole));
      haveData = true;
    }
    at = body + size + (size & 1u);
    if (at > bytes.size()) break; // a pad byte missing after the last chunk
  }
  if (!haveFormat || !haveData) {
    fail(error, haveFormat ? "no sample data" : "no format chunk");
    return std::nullopt;
  }
  return sound;
}

StartSound::~StartSound() {
  if (!m_device) return;
  if (m_ready) {
    alSourceStop(m_source);
    alDeleteSources(1, &m_source);
    alDeleteBuffers(1, &m_buffer);
  }
  alcMakeContextCurrent(nullptr);
  if (m_context) alcDestroyContext(static_cast<ALCcontext*>(m_context));
  alcCloseDevice(static_cast<ALCdevice*>(m_device));
}

bool StartSound::openDevice() {
  if (m_device) return m_ready;
  auto* device = alcOpenDevice(nullptr);
  if (!device) return false;
  m_device = device;
  auto* context = alcCreateContext(device, nullptr);
  if (!context) return false;
  m_context = context;
  if (alcMakeContextCurrent(context) != ALC_TRUE) return false;
  alGetError();
  alGenSources(1, &m_source);
  alGenBuffers(1, &m_buffer);
  m_ready = alGetError() == AL_NO_ERROR;
  return m_ready;
}

bool StartSound::play(const std::filesystem::path& file) {
  std::string why;
  const auto bytes = platform::readWholeFile(file, &why, kMaxWaveBytes);
  if (!bytes) return false;
  const auto sound = parseWave(*bytes);
  if (!sound || sound->data.empty() || !openDevice()) return false;
  const ALenum format = sound->channels == 1
                            ? (sound->bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                            : (sound->bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
  std::vector<std::uint8_t> samples = sound->data;
  if constexpr (std::endian::native == std::endian::big) {
    if (sound->bitsPerSample == 16)
      for (std::size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
  }
  alSourceStop(m_source);
  alSourcei(m_source, AL_BUFFER, 0);
  alBufferData(m_buffer, format, samples.data(), static_cast<ALsizei>(samples.size()),
               sound->sampleRate);
  alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_buffer));
  alSourcePlay(m_source);
  return alGetError() == AL_NO_ERROR;
}

std::optional<std::filesystem::path> findStartSound() {
  if (auto found = platform::findDataFile(kStartSound)) return found;
  return platform::resolveCaseInsensitive(DSK_LAUNCHER_ASSETS_DIR, kStartSound);
}

} // namespace launcher
