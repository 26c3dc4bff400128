/*
 * Wraps an audio::WavePlayer for the sound dialogs: load reads a file capped at kWaveMaxBytes,
 * setPitchVolume turns the dialog's semitones and percent into player factors, and play starts
 * playback, with each step reporting to the log.
 */
#include "sound_preview.h"

#include "core.h"
#include "dialog_base.h"

namespace obkedit {

namespace {
// 256 MiB (256 << 20), the largest file load passes to the player.
constexpr std::size_t kWaveMaxBytes = std::size_t{256} << 20;
} // namespace

SoundPreview::SoundPreview() {
  logLine(m_player.available() ? "preview: ready" : "preview: no sound device");
}

bool SoundPreview::load(const std::filesystem::path& file) {
  if (!m_player.available()) return false;
  std::string error;
  if (!m_player.load(file, &error, audio::WaveLayout::FmtFirst, kWaveMaxBytes)) {
    logLine("preview: " + error);
    return false;
  }
  const audio::WaveFormat& f = m_player.format();
  logLine("preview: loaded " + file.filename().string() + " (" + std::to_string(f.samplesPerSec) +
          " Hz, " + std::to_string(f.channels) + " ch, " + std::to_string(f.bitsPerSample) +
          " bit)");
  return true;
}

void SoundPreview::setPitchVolume(double semitones, double percent) {
  m_player.setPitch(pitchFactor(semitones));
  m_player.setGain(volumeGain(percent));
}

void SoundPreview::play(bool loop) {
  // A log line is written only when the player reports that playback started.
  if (m_player.play(loop)) logLine(loop ? "preview: playing, looped" : "preview: playing once");
}

} // namespace obkedit
