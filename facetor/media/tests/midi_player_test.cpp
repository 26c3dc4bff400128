// The MIDI stream player: event timing on a recording synthesizer, real notes
// rendered through FluidSynth into memory, and the music command strings.
#include "facetor_media/mci.h"
#include "facetor_media/midi_player.h"
#include "midi_builder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace facetor::media;
using namespace facetor::media::test;

namespace {

// Frames a second for every player and for every expected frame position.
constexpr double kRate = 48000;

// Remembers the output frame of every message it is sent.
class RecordingSynth final : public MidiSynth {
public:
  struct Msg {
    std::size_t frame;
    std::uint32_t message;
  };
  // frame is the count rendered so far, so each message is stamped with the output frame it lands
  // on.
  void shortMessage(std::uint32_t m) override { messages.push_back({frame, m}); }
  void longMessage(std::span<const std::uint8_t>) override { ++longMessages; }
  void allNotesOff() override { ++notesOff; }
  // Only counts frames; no samples are written.
  void render(float*, float*, std::size_t frames) override { frame += frames; }

  std::vector<std::size_t> noteOnFrames() const {
    std::vector<std::size_t> out;
    for (const auto& m : messages)
      if ((m.message & 0xF0) == 0x90 && (m.message >> 16) != 0) out.push_back(m.frame);
    return out;
  }
  std::size_t frame = 0;
  std::vector<Msg> messages;
  int longMessages = 0, notesOff = 0;
};

// 96 ticks a quarter at 120 bpm: note at 0 s, 0.5 s, then the tempo doubles at 1.0 s
// and the last note falls at 1.25 s. The file lasts 1.5 s.
std::vector<std::uint8_t> timingFile() {
  // A tempo of 500000 µs a quarter makes a tick 0.5/96 s, so tick 96 is 0.5 s and the change at
  // tick 192 falls at 1.0 s. Tick 288 then lies 96 ticks of the faster tempo later, at 1.25 s. The
  // notes track ends at tick 384, 1.5 s.
  TrackBuilder conductor, notes;
  conductor.tempo(0, 500000).tempo(192, 250000).end(96);
  notes.event(0, {0xC0, 0})
      .event(0, {0x90, 69, 110})
      .event(48, {0x80, 69, 0})
      .event(48, {0x90, 72, 110})
      .event(48, {0x80, 72, 0})
      .event(144, {0x90, 76, 110})
      .event(48, {0x80, 76, 0})
      .end(48);
  return midiFile(1, 96, {conductor, notes});
}

void renderSeconds(MidiStreamPlayer& p, double seconds, std::vector<float>* left = nullptr) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> l(frames), r(frames);
  // In blocks, as an audio device asks for them.
  for (std::size_t at = 0; at < frames; at += 512) {
    const std::size_t n = std::min<std::size_t>(512, frames - at);
    p.render(l.data() + at, r.data() + at, n);
  }
  if (left) *left = std::move(l);
}

std::size_t frameAt(double seconds) {
  // Rounds to the nearest frame; 1.25 s is frame 60000.
  return static_cast<std::size_t>(std::llround(seconds * kRate));
}

} // namespace

TEST(MidiPlayer, NotesStartOnTheirFramesAcrossTempoChanges) {
  const auto file = timingFile();
  struct Case {
    const char* name;
    std::uint32_t tempoPercent;
    std::vector<double> starts;
  };
  const Case cases[] = {{"as written", 100, {0.0, 0.5, 1.25}},
                        {"twice as fast", 200, {0.0, 0.25, 0.625}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSynth synth;
    MidiStreamPlayer player{synth, kRate};
    std::string error;
    ASSERT_TRUE(player.open(memoryMidiSource(file), &error)) << error;
    player.setLooped(false);
    player.setTempoMultiplier(c.tempoPercent);
    player.play();
    // Two seconds outlast the whole file, so the player must have finished.
    renderSeconds(player, 2.0);
    std::vector<std::size_t> want;
    for (double s : c.starts) want.push_back(frameAt(s));
    EXPECT_EQ(synth.noteOnFrames(), want);
    EXPECT_TRUE(player.finished());
  }
}

TEST(MidiPlayer, LoopsFromTheStartAndEndsWhenNotLooped) {
  const auto file = timingFile();
  RecordingSynth synth;
  MidiStreamPlayer player{synth, kRate};
  ASSERT_TRUE(player.open(memoryMidiSource(file)));
  int ends = 0;
  player.onEnd([&] { ++ends; });
  player.play(); // looped by default
  // 3.2 s covers two whole 1.5 s passes plus the first note of a third at 3.0 s. Each pass repeats
  // its notes at 0, 0.5 and 1.25 s.
  renderSeconds(player, 3.2);
  const std::vector<std::size_t> want = {frameAt(0),   frameAt(0.5),  frameAt(1.25), frameAt(1.5),
                                         frameAt(2.0), frameAt(2.75), frameAt(3.0)};
  EXPECT_EQ(synth.noteOnFrames(), want);
  // No end is reported while looping.
  EXPECT_EQ(ends, 0);
  EXPECT_TRUE(player.isPlaying());

  // Passes already queued in the two buffers still play, then it stops at the end
  // of a pass.
  player.setLooped(false);
  renderSeconds(player, 6.0);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(player.finished());
  // Only whole passes sound, each with three notes.
  EXPECT_EQ(synth.noteOnFrames().size() % 3, 0u);
}

TEST(MidiPlayer, VolumeScalesChannelVolumeInTenthsOfAPercent) {
  TrackBuilder t;
  t.event(0, {0xB3, 7, 100}).event(96, {0x90, 60, 100}).end();
  const auto file = midiFile(0, 96, {t});
  RecordingSynth synth;
  MidiStreamPlayer player{synth, kRate};
  ASSERT_TRUE(player.open(memoryMidiSource(file)));
  player.setVolume(500); // 50.0 %: every channel at half its volume
  // The new volume goes to all 16 channels at once, before play.
  ASSERT_EQ(synth.messages.size(), 16u);
  EXPECT_EQ(synth.messages[0].message, 0xB0u | 7u << 8 | 50u << 16); // 100 to start with
  synth.messages.clear();
  player.play();
  // 0.1 s stays short of the note at 0.5 s, so the file's controller is the only message.
  renderSeconds(player, 0.1);
  ASSERT_FALSE(synth.messages.empty());
  // The file's controller 7 value of 100 on channel 3 is scaled to 50 as it plays.
  EXPECT_EQ(synth.messages[0].message, 0xB3u | 7u << 8 | 50u << 16);
  player.setVolume(1000);
  // Going back to 1000 sends one message per channel again, the last one on channel 15 (0xBF).
  EXPECT_EQ(synth.messages.back().message & 0xFF, 0xBFu);
  // Index 0 is the file's controller from play, and the 16 new messages start at index 1. So
  // channel 3's message is at 1 + 3 and carries the file's 100 at full volume.
  EXPECT_EQ(synth.messages[1 + 3].message, 0xB3u | 7u << 8 | 100u << 16);
}

TEST(MidiPlayer, FileWithoutEventsEndsInsteadOfSpinning) {
  TrackBuilder empty;
  empty.end();
  const auto file = midiFile(0, 96, {empty});
  RecordingSynth synth;
  MidiStreamPlayer player{synth, kRate};
  ASSERT_TRUE(player.open(memoryMidiSource(file)));
  player.play(); // looped: still must come to an end
  renderSeconds(player, 0.1);
  EXPECT_FALSE(player.isPlaying());
  // The synth is still rendered for the whole 0.1 s after playing stops.
  EXPECT_EQ(synth.frame, frameAt(0.1));
}

TEST(MidiPlayer, FluidSynthSoundsEachNoteFromItsStartTime) {
  std::string error;
  // A real synthesizer; the test ends here with its error if none can be made.
  auto synth = makeFluidSynth(kRate, &error);
  ASSERT_NE(synth, nullptr) << error;
  MidiStreamPlayer player{*synth, kRate};
  ASSERT_TRUE(player.open(memoryMidiSource(timingFile()), &error)) << error;
  player.setLooped(false);
  player.play();
  std::vector<float> left;
  renderSeconds(player, 1.6, &left);
  // Energy in 10 ms windows: silence just before each note, sound just after it.
  auto energy = [&](double from) {
    const std::size_t a = frameAt(from), b = frameAt(from + 0.01);
    double sum = 0;
    // Mean square of the left channel over the window.
    for (std::size_t i = a; i < b; ++i) sum += double{left[i]} * left[i];
    return sum / static_cast<double>(b - a);
  };
  for (double start : {0.0, 0.5, 1.25}) {
    SCOPED_TRACE(start);
    // The window from 5 to 15 ms after each start must carry sound.
    EXPECT_GT(energy(start + 0.005), 1e-6);
    if (start > 0) {
      // The window from 12 to 2 ms before each later note must be quieter than a twentieth of
      // that.
      EXPECT_LT(energy(start - 0.012), energy(start + 0.005) / 20);
    }
  }
  // The first note (A4) has its fundamental at 440 Hz: the strongest period between
  // 300 and 600 Hz.
  std::size_t bestLag = 0;
  double best = 0;
  // Lags from 80 to 160 frames cover 600 down to 300 Hz at 48000 frames a second.
  for (std::size_t lag = static_cast<std::size_t>(kRate / 600); lag <= kRate / 300; ++lag) {
    double sum = 0;
    // Sums over 0.05 to 0.2 s, after the first onset. i + lag stays well inside the 1.6 s buffer.
    for (std::size_t i = frameAt(0.05); i < frameAt(0.2); ++i)
      sum += double{left[i]} * left[i + lag];
    if (sum > best) {
      best = sum;
      bestLag = lag;
    }
  }
  ASSERT_GT(bestLag, 0u);
  // At 48000 frames a second, 440 Hz is lag 109 (440.4 Hz). The 5 Hz margin accepts only lags 108
  // to 110.
  EXPECT_NEAR(kRate / static_cast<double>(bestLag), 440.0, 5.0);
}

namespace {

// Records what the interpreter asks a music device to do.
struct FakeBackend final : MusicBackend {
  // Shared with the test, which clears and checks it around each command.
  std::vector<std::string>* calls;
  // The callback the interpreter hands over. The test calls it to act as the end of a play.
  std::function<void()> end;
  bool playing = false;
  explicit FakeBackend(std::vector<std::string>* c) : calls{c} {}
  bool open(const std::string& file, std::string* error) override {
    calls->push_back("open " + file);
    // Only this name fails, with the same message form as the file reader's.
    if (file == "missing.mid") {
      *error = "Could not open \"missing.mid\" for read.\n";
      return false;
    }
    return true;
  }
  void play(bool fromStart) override {
    calls->push_back(fromStart ? "play from start" : "play");
    playing = true;
  }
  void stop() override {
    calls->push_back("stop");
    playing = false;
  }
  bool isPlaying() const override { return playing; }
  void onEnd(std::function<void()> f) override { end = std::move(f); }
};

} // namespace

TEST(MciCommands, EditorMusicCallsRunOnTheDevice) {
  std::vector<std::string> calls;
  FakeBackend* last = nullptr;
  // Each open makes a new fake backend. last points at the newest one, which the test later
  // drives.
  MciInterpreter mci{[&] {
    auto b = std::make_unique<FakeBackend>(&calls);
    last = b.get();
    return b;
  }};
  std::vector<std::string> notified;
  mci.onNotify([&](const std::string& alias) { notified.push_back(alias); });
  struct Step {
    const char* command;
    MciError result;
    const char* call; // what the device was asked, "" for nothing
  };
  // Aliases ignore case, so alias music clashes with MUSIC. The quoted path keeps its space and
  // backslash on the way to the device. "from 10" is refused while "from 0" plays from the start.
  // The failed open still reaches the device. After close all, the last stop finds no alias.
  const Step steps[] = {
      {"close all", MciError::None, ""},
      {"open \"music\\theme one.mid\" type sequencer alias MUSIC", MciError::None,
       "open music\\theme one.mid"},
      {"play MUSIC from 0 notify", MciError::None, "play from start"},
      {"stop MUSIC", MciError::None, "stop"},
      {"play MUSIC notify", MciError::None, "play"},
      {"open other.mid type sequencer alias music", MciError::AliasInUse, ""},
      {"play MUSIC from 10", MciError::BadParameter, ""},
      {"play NOISE", MciError::UnknownAlias, ""},
      {"open x.wav type waveaudio alias FX", MciError::UnsupportedDeviceType, ""},
      {"open missing.mid type sequencer alias M2", MciError::CannotOpenFile, "open missing.mid"},
      {"rewind MUSIC", MciError::UnrecognizedCommand, ""},
      {"open \"unterminated type sequencer", MciError::BadParameter, ""},
      {"", MciError::UnrecognizedCommand, ""},
      {"close all", MciError::None, ""},
      {"stop MUSIC", MciError::UnknownAlias, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.command);
    calls.clear();
    EXPECT_EQ(mci.sendString(s.command), s.result);
    // An empty call means the device must not have been asked anything.
    EXPECT_EQ(calls, *s.call ? std::vector<std::string>{s.call} : std::vector<std::string>{});
    // Right after the open, mode is stopped, and firing the device's end callback notifies once,
    // with the alias in lower case.
    if (std::string{s.command}.starts_with("open \"music")) {
      std::string mode;
      EXPECT_EQ(mci.sendString("status music mode", &mode), MciError::None);
      EXPECT_EQ(mode, "stopped");
      ASSERT_NE(last, nullptr);
      last->end(); // the device reports the end of a play
      EXPECT_EQ(notified, std::vector<std::string>{"music"});
    }
  }
  // The error of the failed open is kept through all the later commands.
  EXPECT_EQ(mci.lastOpenError(), "Could not open \"missing.mid\" for read.\n");
}

TEST(MidiPlayer, StartMidiOnAMissingFileLogsTheOpenMessage) {
  std::vector<std::string> lines;
  setMidiLog([&](const std::string& line) { lines.push_back(line); });
  EXPECT_FALSE(start_midi("music\\missing.mid"));
  ASSERT_EQ(lines.size(), 1u);
  // The backslash in the path comes back as a slash in the message.
  EXPECT_EQ(lines[0], "Could not open \"music/missing.mid\" for read.\n");
  stop_midi();
  kill_midi(); // nothing open: both are harmless
  // The sink captures lines by reference, so it is removed before lines goes out of scope.
  setMidiLog({});
}
