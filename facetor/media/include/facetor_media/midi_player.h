// midi_player.h: the MIDI stream player and the music calls the editor makes.
//
// MidiStreamPlayer plays a standard MIDI file through a MidiSynth: the converter fills
// two stream buffers of 35,536 bytes from the file's tracks; the player consumes one
// while the other waits, and each buffer it finishes is "returned", refilled and
// queued again behind the other. At the end of the file it starts again from the
// beginning when bLooped is set. Events are dispatched at the exact sample frame they
// fall on inside render(), so the same code drives a live audio device and an
// off-line render into memory (tests).
//
// Usage for the editor (process-wide player on the default synthesizer):
//   start_midi("music\\theme.mid");   // true when it plays
//   set_midi_volume(800);             // 80.0 %
//   stop_midi(); ...; kill_midi();    // kill_midi when the window is destroyed
//
// Threads: render() runs on the audio thread; every other call may come from the
// main thread. One mutex guards the player; the progress callback is called on the
// audio thread and must only post (e.g. a queued Qt signal).
#pragma once

#include "facetor_media/midi_file.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace facetor::media {

// A software synthesizer the player sends events to.
class MidiSynth {
public:
  virtual ~MidiSynth() = default;
  // status | data1 << 8 | data2 << 16.
  virtual void shortMessage(std::uint32_t message) = 0;
  // A system-exclusive message (with its leading 0xF0 when it has one).
  virtual void longMessage(std::span<const std::uint8_t> data) = 0;
  // Every sounding note off at once.
  virtual void allNotesOff() = 0;
  // Adds `frames` stereo frames of output into left and right.
  virtual void render(float* left, float* right, std::size_t frames) = 0;
};

class MidiStreamPlayer {
public:
  MidiStreamPlayer(MidiSynth& synth, double sampleRate);

  // Opens a file (header and first track reads); the player stays stopped. Both stream
  // buffers are filled when playing starts.
  bool open(std::unique_ptr<MidiSource> source, std::string* error = nullptr);
  void close();
  bool isOpen() const;
  void play();  // from where it stopped (or the start)
  void pause(); // keeps the position; sounding notes are ended
  void rewind();
  bool isPlaying() const;
  // True once a file without looping has played to its end.
  bool finished() const;

  // Mixes `frames` of output into left and right, dispatching the events due.
  void render(float* left, float* right, std::size_t frames);

  // Playback controls (defaults: looped, 100 % tempo, 1000 = 100.0 % volume).
  void setLooped(bool looped);
  void setTempoMultiplier(std::uint32_t percent); // 1..10000
  // Tenths of a percent (1000 = as written); channel volumes are scaled by it.
  void setVolume(std::uint32_t tenthsOfPercent);
  std::uint32_t volume() const;

  // Called when a stream buffer is returned: bytes of the file consumed and its size.
  void onProgress(std::function<void(std::uint64_t done, std::uint64_t total)> f);
  // Called once when a file without looping ends.
  void onEnd(std::function<void()> f);
  // The last read error ("" when none); the player stops on one.
  std::string lastError() const;

private:
  struct Buffer {
    ConvertInfo info;
    std::size_t readOffset = 0;
  };
  bool refill(Buffer& b);
  bool prime();
  bool fetchNextEvent();
  void dispatch(const StreamEvent& ev);
  double microsecondsPerTick() const;

  mutable std::mutex m_mutex;
  MidiSynth& m_synth;
  double m_sampleRate;
  MidiConverter m_converter;
  std::array<Buffer, 2> m_buffers;
  int m_current = 0;
  bool m_endOfFile = false;
  bool m_primed = false;
  bool m_playing = false;
  bool m_finished = false;
  bool m_haveEvent = false;
  StreamEvent m_event;
  double m_nowUs = 0;
  double m_eventDueUs = 0;
  std::uint32_t m_tempo = 500000; // microseconds per quarter note
  bool bLooped = true;
  std::uint32_t dwTempoMultiplier = 100;
  std::uint32_t dwVolumePercent = 1000;
  std::array<std::uint32_t, 16> dwVolCache{};
  std::function<void(std::uint64_t, std::uint64_t)> m_progress;
  std::function<void()> m_end;
  std::string m_error;
};

// The synthesizer on FluidSynth with a General MIDI sound font. The font is
// $DSK_SOUNDFONT when set, else the distribution's small General MIDI font.
std::unique_ptr<MidiSynth> makeFluidSynth(double sampleRate, std::string* error = nullptr);
std::string defaultSoundFont();

// A player with its own synthesizer and audio output (FluidSynth's audio driver).
class MidiDevice {
public:
  static std::unique_ptr<MidiDevice> create(std::string* error = nullptr);
  ~MidiDevice();
  MidiStreamPlayer& player() { return *m_player; }

private:
  MidiDevice() = default;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::unique_ptr<MidiSynth> m_synth;
  std::unique_ptr<MidiStreamPlayer> m_player;
};

// The process-wide stream player the editor uses. File names may be stored paths and
// are looked up among the data files. Errors are written to the log given to
// setMidiLog (when any) with the messages of midi_file.h.
void setMidiLog(std::function<void(const std::string&)> log);
// Where the player reports each returned stream buffer (bytes of the file consumed,
// file size), for a progress display. Called on the audio thread: post, do not work.
void setMidiProgress(std::function<void(std::uint64_t done, std::uint64_t total)> progress);
bool start_midi(const char* fileName);
void stop_midi(bool rewind = true);
void kill_midi();
void set_midi_volume(std::uint32_t tenthsOfPercent);

} // namespace facetor::media
