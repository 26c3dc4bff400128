#include "facetor_media/midi_player.h"

#include <algorithm>
#include <cmath>

namespace facetor::media {

MidiStreamPlayer::MidiStreamPlayer(MidiSynth& synth, double sampleRate)
    : m_synth{synth}, m_sampleRate{sampleRate > 0 ? sampleRate : 44100} {
  dwVolCache.fill(100);
}

bool MidiStreamPlayer::open(std::unique_ptr<MidiSource> source, std::string* error) {
  std::lock_guard lock{m_mutex};
  m_playing = false;
  m_haveEvent = false;
  m_error.clear();
  if (!m_converter.open(std::move(source), error)) return false;
  m_endOfFile = false;
  m_finished = false;
  m_nowUs = 0;
  m_eventDueUs = 0;
  m_tempo = 500000;
  dwVolCache.fill(100);
  m_current = 0;
  for (auto& b : m_buffers) b = Buffer{};
  m_primed = false;
  return true;
}

// Fills both stream buffers before the first event is taken, so that the looping
// setting made after open() is the one the buffers are filled with.
bool MidiStreamPlayer::prime() {
  if (m_primed) return true;
  m_primed = true;
  for (auto& b : m_buffers)
    if (!refill(b)) return false;
  return true;
}

void MidiStreamPlayer::close() {
  std::lock_guard lock{m_mutex};
  if (m_playing) m_synth.allNotesOff();
  m_playing = false;
  m_haveEvent = false;
  m_converter.close();
  for (auto& b : m_buffers) b = Buffer{};
}

bool MidiStreamPlayer::isOpen() const {
  std::lock_guard lock{m_mutex};
  return m_converter.isOpen();
}

void MidiStreamPlayer::play() {
  std::lock_guard lock{m_mutex};
  if (m_converter.isOpen() && !m_finished) m_playing = true;
}

void MidiStreamPlayer::pause() {
  std::lock_guard lock{m_mutex};
  if (m_playing) m_synth.allNotesOff();
  m_playing = false;
}

void MidiStreamPlayer::rewind() {
  std::lock_guard lock{m_mutex};
  if (!m_converter.isOpen()) return;
  m_synth.allNotesOff();
  m_haveEvent = false;
  m_finished = false;
  m_endOfFile = false;
  m_nowUs = m_eventDueUs = 0;
  m_tempo = 500000;
  m_current = 0;
  for (auto& b : m_buffers) b = Buffer{};
  m_primed = false;
  if (!m_converter.reset(&m_error)) m_playing = false;
}

bool MidiStreamPlayer::isPlaying() const {
  std::lock_guard lock{m_mutex};
  return m_playing;
}

bool MidiStreamPlayer::finished() const {
  std::lock_guard lock{m_mutex};
  return m_finished;
}

void MidiStreamPlayer::setLooped(bool looped) {
  std::lock_guard lock{m_mutex};
  bLooped = looped;
}

void MidiStreamPlayer::setTempoMultiplier(std::uint32_t percent) {
  std::lock_guard lock{m_mutex};
  dwTempoMultiplier = std::clamp<std::uint32_t>(percent, 1, 10000);
}

void MidiStreamPlayer::setVolume(std::uint32_t tenthsOfPercent) {
  std::lock_guard lock{m_mutex};
  dwVolumePercent = std::min<std::uint32_t>(tenthsOfPercent, 1000);
  for (std::uint32_t ch = 0; ch < 16; ++ch) {
    const std::uint32_t v = dwVolCache[ch] * dwVolumePercent / 1000;
    m_synth.shortMessage((0xB0 | ch) | 7u << 8 | std::min<std::uint32_t>(v, 127) << 16);
  }
}

std::uint32_t MidiStreamPlayer::volume() const {
  std::lock_guard lock{m_mutex};
  return dwVolumePercent;
}

void MidiStreamPlayer::onProgress(std::function<void(std::uint64_t, std::uint64_t)> f) {
  std::lock_guard lock{m_mutex};
  m_progress = std::move(f);
}

void MidiStreamPlayer::onEnd(std::function<void()> f) {
  std::lock_guard lock{m_mutex};
  m_end = std::move(f);
}

std::string MidiStreamPlayer::lastError() const {
  std::lock_guard lock{m_mutex};
  return m_error;
}

// Fills a returned buffer from the file; at the end of the file starts over when
// looping. False on a read error (the player then stops).
bool MidiStreamPlayer::refill(Buffer& b) {
  b.readOffset = 0;
  b.info.dwStartOffset = 0;
  b.info.dwBytesRecorded = 0;
  if (m_endOfFile) return true;
  ConvertResult r = m_converter.convertToBuffer(b.info, &m_error);
  if (r == ConvertResult::Done) {
    if (bLooped) {
      // Go on from the start in the same buffer, after what it already holds; a file
      // without a single event ends here instead of spinning.
      if (!m_converter.reset(&m_error)) return false;
      const std::uint32_t before = b.info.dwBytesRecorded;
      b.info.dwStartOffset = before;
      r = m_converter.convertToBuffer(b.info, &m_error);
      b.info.dwStartOffset = 0;
      if (r == ConvertResult::Done && b.info.dwBytesRecorded == before) m_endOfFile = true;
    } else {
      m_endOfFile = true;
    }
  }
  return r != ConvertResult::Error;
}

double MidiStreamPlayer::microsecondsPerTick() const {
  const std::uint32_t division = m_converter.file().dwTimeDivision;
  if (division & 0x8000) {
    // SMPTE: frames per second (negative, 29 meaning 29.97) and ticks per frame.
    const int fps = -static_cast<std::int8_t>(division >> 8);
    const double rate = fps == 29 ? 29.97 : fps;
    const double ticks = rate * static_cast<double>(division & 0xFF);
    return ticks > 0 ? 1e6 / ticks * 100.0 / dwTempoMultiplier : 1e6;
  }
  return static_cast<double>(m_tempo) / static_cast<double>(division) * 100.0 / dwTempoMultiplier;
}

// Takes the next event from the current buffer, returning finished buffers to be
// refilled as it goes.
bool MidiStreamPlayer::fetchNextEvent() {
  if (!prime()) {
    m_playing = false;
    m_synth.allNotesOff();
    return false;
  }
  for (int guard = 0; guard < 4; ++guard) {
    Buffer& b = m_buffers[static_cast<std::size_t>(m_current)];
    std::span<const std::uint8_t> used{b.info.data.data(), b.info.dwBytesRecorded};
    if (auto ev = readStreamEvent(used, b.readOffset)) {
      m_event = *ev;
      m_eventDueUs += static_cast<double>(ev->delta) * microsecondsPerTick();
      m_haveEvent = true;
      return true;
    }
    // This buffer is done: it comes back, is refilled and waits behind the other.
    const bool wasEmpty = b.info.dwBytesRecorded == 0;
    if (!refill(b)) {
      m_playing = false;
      m_synth.allNotesOff();
      return false;
    }
    if (m_progress && !wasEmpty)
      m_progress(m_converter.bytesConsumed(), m_converter.file().cbFileLength);
    m_current ^= 1;
  }
  // Both buffers empty: the end of a file that does not loop.
  m_haveEvent = false;
  m_playing = false;
  m_finished = true;
  if (m_end) m_end();
  return false;
}

void MidiStreamPlayer::dispatch(const StreamEvent& ev) {
  switch (ev.kind) {
  case MEVT_SHORTMSG: {
    std::uint32_t msg = ev.value;
    const std::uint32_t status = msg & 0xFF;
    // Channel volume goes out scaled by the player's volume; the written value is kept
    // so a later volume change can be applied to it.
    if ((status & 0xF0) == 0xB0 && ((msg >> 8) & 0x7F) == 7) {
      const std::uint32_t written = (msg >> 16) & 0x7F;
      dwVolCache[status & 0x0F] = written;
      msg = (msg & 0xFFFF) | (written * dwVolumePercent / 1000) << 16;
    }
    m_synth.shortMessage(msg);
    break;
  }
  case MEVT_TEMPO:
    if (ev.value > 0) m_tempo = ev.value;
    break;
  case MEVT_LONGMSG:
    m_synth.longMessage(ev.data);
    break;
  default:
    break;
  }
}

void MidiStreamPlayer::render(float* left, float* right, std::size_t frames) {
  std::lock_guard lock{m_mutex};
  const double usPerFrame = 1e6 / m_sampleRate;
  std::size_t done = 0;
  while (done < frames) {
    std::size_t run = frames - done;
    if (m_playing) {
      if (!m_haveEvent && !fetchNextEvent()) continue;
      const double wait = (m_eventDueUs - m_nowUs) / usPerFrame;
      if (wait < 0.5) {
        dispatch(m_event);
        m_haveEvent = false;
        continue;
      }
      run = std::min<std::size_t>(run, static_cast<std::size_t>(std::llround(wait)));
    }
    m_synth.render(left + done, right + done, run);
    done += run;
    m_nowUs += static_cast<double>(run) * usPerFrame;
  }
}

} // namespace facetor::media
