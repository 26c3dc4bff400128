// Sound start-up and sound objects rendered through OpenAL's loopback device: the
// tests read the samples that would have gone to the speakers.
#include "facetor_media/sound.h"

#include "platform/interaction.h"
#include "platform/log.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace facetor::media;

namespace {

// Output rate of the loopback context; render() and frequency() convert between frames and seconds
// with it, so 0.4 s is 19200 frames.
constexpr int kRate = 48000;
namespace fs = std::filesystem;

// Uses DSK_TEST_TMP when it is set and /tmp otherwise, plus a media-sound subfolder; an existing
// folder is kept, so every call returns the same path.
fs::path tempDir() {
  fs::path dir =
      fs::path{std::getenv("DSK_TEST_TMP") ? std::getenv("DSK_TEST_TMP") : "/tmp"} / "media-sound";
  fs::create_directories(dir);
  return dir;
}

// A 16-bit mono sine written as a WAVE file; returns its path.
std::string writeSine(const std::string& name, double hz, double seconds, int rate = 22050,
                      std::uint16_t channels = 1) {
  // Truncated frame count: 0.5 s at 22050 Hz gives 11025 frames.
  const std::size_t frames = static_cast<std::size_t>(seconds * rate);
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < frames; ++i) {
    // Peak 12000 of the int16 range; the cast truncates toward zero.
    const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * hz * i / rate));
    for (int c = 0; c < channels; ++c) {
      // Little-endian, low byte first; every channel gets the same sample, so a stereo file
      // carries two identical channels.
      data.push_back(static_cast<std::uint8_t>(v & 0xFF));
      data.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
  }
  // Two bytes per channel per frame; the byte rate is rate × align, e.g. 22050 × 2 = 44100 for
  // mono. Format tag 1 with 16 bits is plain PCM.
  const auto align = static_cast<std::uint16_t>(2 * channels);
  const auto bytes = audio::makeWaveFile({1, channels, static_cast<std::uint32_t>(rate),
                                          static_cast<std::uint32_t>(rate) * align, align, 16},
                                         data);
  const fs::path path = tempDir() / name;
  // Binary write that replaces any earlier file of the same name.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// Rendered output split by channel; both vectors always have the same length.
struct Stereo {
  std::vector<float> left, right;
};

class SoundTest : public ::testing::Test {
protected:
  // The tests read panning as a plain left/right level difference, which needs HRTF off, a stereo
  // float loopback context and kRate. A non-empty createContext replaces context creation, and its
  // bool says whether a 3D context is wanted.
  void start(std::function<ALCcontext*(ALCdevice*, bool)> createContext = {},
             bool disabled = false) {
    // The history is kept so tests can search the exact log text afterwards.
    log.keepHistory(true);
    SoundStartup s;
    s.DsDeviceName = "loopback";
    s.bDisableSound = disabled;
    // An ASSERT here only returns from start(), so on failure the test is marked failed and sound
    // is never initialised.
    s.device = alcLoopbackOpenDeviceSOFT(nullptr);
    ASSERT_NE(s.device, nullptr);
    s.contextAttributes = {ALC_FORMAT_CHANNELS_SOFT,
                           ALC_STEREO_SOFT,
                           ALC_FORMAT_TYPE_SOFT,
                           ALC_FLOAT_SOFT,
                           ALC_FREQUENCY,
                           kRate,
                           ALC_HRTF_SOFT,
                           ALC_FALSE};
    s.createContext = std::move(createContext);
    InitializeSound(s, ui, log);
  }
  // Runs after every fixture test, including those where sound was disabled or never got a device.
  void TearDown() override { DestroySound(); }

  // Each call advances playback by `seconds`, so tests find source positions by adding render
  // durations. The interleaved frame i holds left at 2i and right at 2i+1.
  Stereo render(double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> interleaved(frames * 2);
    alcRenderSamplesSOFT(soundState().lpDS, interleaved.data(), static_cast<ALCsizei>(frames));
    Stereo out;
    for (std::size_t i = 0; i < frames; ++i) {
      out.left.push_back(interleaved[2 * i]);
      out.right.push_back(interleaved[2 * i + 1]);
    }
    return out;
  }

  // Covers the range [from, to), with to clamped to the size; an empty range gives 0 instead of
  // dividing by zero.
  static double rms(const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, v.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double{v[i]} * v[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
  }

  // Records message boxes, so tests can count them and check their caption and text.
  platform::ScriptedInteraction ui;
  platform::LogFile log;
};

// Frequency from the rising zero crossings between the first and the last one.
double frequency(const std::vector<float>& v) {
  // N rising crossings span N−1 periods. At 440 Hz over 0.4 s there are about 176 crossings, 175
  // periods in about 19091 frames, so 48000 × 175 / 19091 ≈ 440.
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t i = 1; i < v.size(); ++i)
    if (v[i - 1] < 0 && v[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  // Fewer than two crossings give 0, which fails any nonzero EXPECT_NEAR.
  return crossings > 1 ? (crossings - 1) * double{kRate} / static_cast<double>(last - first) : 0;
}

} // namespace

TEST_F(SoundTest, A440WaveComesOutAt440Hz) {
  start();
  ASSERT_TRUE(soundState().b3DSoundActive);
  SNDOBJ* tone = SndObjCreate(writeSine("a440.wav", 440, 0.5).c_str(), 1);
  ASSERT_NE(tone, nullptr) << log.history();
  ASSERT_TRUE(SndObjPlay(tone, 0));
  const Stereo out = render(0.4);
  EXPECT_NEAR(frequency(out.left), 440.0, 1.0);
  EXPECT_NEAR(frequency(out.right), 440.0, 1.0);
  EXPECT_GT(rms(out.left), 0.05);
  // A plain object sits in the middle: both sides equally loud.
  EXPECT_NEAR(rms(out.left), rms(out.right), 0.01);
}

// Each object renders from silence, so its timing is measured from the start of its render() call.
TEST_F(SoundTest, LoopingPlaysOnOnlyForAOneCopyObject) {
  start();
  const std::string wave = writeSine("short.wav", 300, 0.05);
  SNDOBJ* once = SndObjCreate(wave.c_str(), 1);
  SNDOBJ* loop = SndObjCreate(wave.c_str(), 1);
  SNDOBJ* multi = SndObjCreate(wave.c_str(), 3);
  ASSERT_TRUE(once && loop && multi);
  // Looping is refused whenever the object has more than one copy.
  EXPECT_FALSE(SndObjPlay(multi, DSBPLAY_LOOPING)); // several copies never loop

  ASSERT_TRUE(SndObjPlay(once, 0));
  Stereo out = render(0.3);
  // kRate/40 = 1200 frames, the first 25 ms, while the 50 ms tone is sounding; kRate/10 = 4800
  // frames starts at 100 ms, after it has ended.
  EXPECT_GT(rms(out.left, 0, kRate / 40), 0.05);
  EXPECT_LT(rms(out.left, kRate / 10), 1e-4); // over after 50 ms

  ASSERT_TRUE(SndObjPlay(loop, DSBPLAY_LOOPING));
  out = render(0.3);
  // kRate/4 = 12000 frames, i.e. 250 ms, well past the 50 ms wave, so sound there proves looping.
  EXPECT_GT(rms(out.left, kRate / 4), 0.05); // still going at 250 ms
  EXPECT_TRUE(SndObjStop(loop));
  out = render(0.05);
  EXPECT_LT(rms(out.left), 1e-4);
}

TEST_F(SoundTest, DisabledLayerPlaysNothing) {
  start();
  SNDOBJ* tone = SndObjCreate(writeSine("quiet.wav", 440, 0.2).c_str(), 2);
  ASSERT_NE(tone, nullptr);
  // Turned on after the object exists, so play itself checks the flag.
  soundState().bDisableSound2 = true;
  EXPECT_FALSE(SndObjPlay(tone, 0));
  EXPECT_FALSE(SndObjPlay(nullptr, 0));
  EXPECT_LT(rms(render(0.1).left), 1e-6);
}

TEST_F(SoundTest, UserDisabledSoundOpensNoDevice) {
  // With sound disabled no device is opened; a single log line and no message box are expected.
  start({}, /*disabled=*/true);
  EXPECT_EQ(soundState().lpDS, nullptr);
  EXPECT_EQ(log.history(), "SOUND : Not setting up, user forced disabled...\n");
  EXPECT_TRUE(ui.messages().empty());
  EXPECT_EQ(SndObjCreate("anything.wav", 1), nullptr);
  EXPECT_FALSE(PlayStartSound());
}

TEST_F(SoundTest, NoThreeDFallsBackToAPlainContextWithOneMessageAndNoListener) {
  // Refuses the 3D request, then builds the plain context with the same stereo float format at
  // kRate; the list ends with 0.
  start([](ALCdevice* device, bool want3D) -> ALCcontext* {
    if (want3D) return nullptr;
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,
                            kRate,
                            0};
    return alcCreateContext(device, attrs);
  });
  const std::string& h = log.history();
  EXPECT_NE(h.find("SOUND : Trying to create 3D Primary Buffer - \nERROR SOUND : Failed to "
                   "create 3D Primary Buffer\nSOUND : Trying to create Standard Primary Buffer - "
                   "OK! Got Standard Primary Buffer\n"),
            std::string::npos)
      << h;
  // No listener step may be logged once 3D has failed.
  EXPECT_EQ(h.find("Listener"), std::string::npos) << h;
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].caption, "Sound Error!");
  EXPECT_EQ(ui.messages()[0].text, "Failed to create 3D Primary Buffer");
  EXPECT_FALSE(soundState().b3DSoundActive);
  EXPECT_FALSE(soundState().efx);

  // Sound still plays, unplaced, and moving the camera changes nothing.
  SNDOBJ3D* s3 = SndObj3DCreate(writeSine("p.wav", 500, 0.3).c_str(), 1);
  ASSERT_NE(s3, nullptr);
  // A far-off listener and a sound placed at x=64 still come out centred, because without 3D
  // nothing is positioned.
  UpdateListener({1000, 0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_TRUE(SndObj3DPlay(s3, 0, {64, 0, 0}));
  const Stereo out = render(0.2);
  EXPECT_NEAR(rms(out.left), rms(out.right), 0.01);
  EXPECT_GT(rms(out.left), 0.05);
}

TEST_F(SoundTest, NeitherContextLeavesTheEditorSilent) {
  // Both context kinds fail, so two message boxes appear: the 3D failure first, then the standard
  // one.
  start([](ALCdevice*, bool) -> ALCcontext* { return nullptr; });
  EXPECT_TRUE(soundState().bDisableSound);
  EXPECT_EQ(soundState().lpDS, nullptr);
  EXPECT_NE(
      log.history().find("ERROR SOUND : Failed to create Standard Primary Buffer\n          - "),
      std::string::npos);
  ASSERT_EQ(ui.messages().size(), 2u);
  EXPECT_EQ(ui.messages()[1].text, "Failed to create Standard Primary Buffer");
}

TEST_F(SoundTest, CopiesRotateFreeFirstThenInTurnAndRestartFromTheBeginning) {
  start();
  SNDOBJ* s = SndObjCreate(writeSine("long.wav", 220, 2.0).c_str(), 2);
  ASSERT_NE(s, nullptr);
  // The entries of Buffers are used as OpenAL source names; the offset is in seconds from the
  // start of the wave.
  auto offset = [](unsigned source) {
    ALfloat sec = 0;
    alGetSourcef(source, AL_SEC_OFFSET, &sec);
    return sec;
  };
  auto playing = [](unsigned source) {
    ALint st = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &st);
    return st == AL_PLAYING;
  };
  // With two copies, a is copy 0 and b is copy 1.
  const unsigned a = s->Buffers[0], b = s->Buffers[1];
  ASSERT_TRUE(SndObjPlay(s, 0));
  EXPECT_TRUE(playing(a));
  EXPECT_FALSE(playing(b));
  render(0.2);
  ASSERT_TRUE(SndObjPlay(s, 0)); // a is busy: b is free
  EXPECT_TRUE(playing(b));
  render(0.2);
  // a has played 0.2 + 0.2 s; b started after the first render and has 0.2 s.
  EXPECT_NEAR(offset(a), 0.4, 0.05);
  EXPECT_NEAR(offset(b), 0.2, 0.05);
  ASSERT_TRUE(SndObjPlay(s, 0)); // both busy: the next in turn (a) starts over
  render(0.1);
  // a restarted at 0 and has had 0.1 s; b went on from 0.2 to 0.3.
  EXPECT_NEAR(offset(a), 0.1, 0.05);
  EXPECT_NEAR(offset(b), 0.3, 0.05);
  ASSERT_TRUE(SndObjPlay(s, 0)); // then b
  render(0.1);
  EXPECT_NEAR(offset(a), 0.2, 0.05);
  EXPECT_NEAR(offset(b), 0.1, 0.05);
}

TEST_F(SoundTest, ListenerFollowsTheCameraInEditorCoordinates) {
  start();
  ASSERT_TRUE(soundState().bActive3DSound);
  EXPECT_TRUE(soundState().efx); // the reverb slot placed sounds send to
  EXPECT_NE(log.history().find("SOUND : Trying to get Listener Interface - OK!\n"),
            std::string::npos);
  SNDOBJ3D* s = SndObj3DCreate(writeSine("placed.wav", 400, 1.0).c_str(), 1);
  ASSERT_NE(s, nullptr);
  struct Case {
    const char* name;
    D3DVECTOR front;
    bool rightLouder;
  };
  // The sound is at +x; facing +z (the editor's forward) +x is on the right.
  const Case cases[] = {{"facing +z", {0, 0, 1}, true}, {"facing -z", {0, 0, -1}, false}};
  for (const auto& c : cases) {
    // Names the failing case in the output of the loop.
    SCOPED_TRACE(c.name);
    UpdateListener({0, 0, 0}, c.front, {0, 1, 0});
    ASSERT_TRUE(SndObj3DPlay(s, 0, {64, 0, 0}));
    const Stereo out = render(0.2);
    if (c.rightLouder)
      EXPECT_GT(rms(out.right), 2 * rms(out.left));
    else
      EXPECT_GT(rms(out.left), 2 * rms(out.right));
  }
  // Looking straight up with "up" as the top gives no orientation: the last one stays
  // (facing -z, +x on the left) instead of the sound going wrong.
  UpdateListener({0, 0, 0}, {0, 1, 0}, {0, 1, 0});
  // Forward parallel to up leaves no orientation to set, so the −z facing from the last case is
  // expected to remain.
  ASSERT_TRUE(SndObj3DPlay(s, 0, {64, 0, 0}));
  const Stereo kept = render(0.2);
  EXPECT_GT(rms(kept.left), 2 * rms(kept.right));
  // Far away it is quieter (roll-off).
  UpdateListener({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
  // Moving the source from 32 to 640 units, 20 times farther, must cut the level by more than five
  // times.
  ASSERT_TRUE(SndObj3DPlay(s, 0, {0, 0, 32}));
  const double near = rms(render(0.2).left);
  ASSERT_TRUE(SndObj3DPlay(s, 0, {0, 0, 640}));
  const double far = rms(render(0.2).left);
  EXPECT_LT(far, near / 5);
}

TEST_F(SoundTest, StereoWaveCannotBePlaced) {
  start();
  // A two-channel file cannot become a placed sound; the refusal shows one message box.
  EXPECT_EQ(SndObj3DCreate(writeSine("st.wav", 440, 0.1, 22050, 2).c_str(), 1), nullptr);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].caption, "SOUND ERROR!!");
  EXPECT_EQ(ui.messages()[0].text, "Can't get 3D Sound Buffer Interface");
}

// Uses no fixture: each case calls InitializeSound with a null device, so a real device is opened
// by name.
TEST(SoundDevice, UnknownNameFallsBackToTheDefaultAndAKnownNameMatchesWithoutCase) {
  // ALSOFT_DRIVERS=null in the test environment: the one device is the null output.
  const ALCchar* list = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
  ASSERT_TRUE(list && *list);
  std::string name = list;
  // The name is upper-cased so that a match shows names are compared without case.
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::string wanted;
    bool fallback;
  };
  for (const Case& c : {Case{"No Such Card", true}, Case{name, false}}) {
    SCOPED_TRACE(c.wanted);
    platform::ScriptedInteraction ui;
    platform::LogFile log;
    log.keepHistory(true);
    // Fields in order: device name, not disabled, no device, then empty context attributes and
    // factory.
    InitializeSound({c.wanted, false, nullptr, {}, {}}, ui, log);
    // A second start in a row must still give a device, which the checks below test.
    InitializeSound({c.wanted, false, nullptr, {}, {}}, ui, log); // again: the first is closed
    const std::string& h = log.history();
    EXPECT_EQ(h.find("taking the default device") != std::string::npos, c.fallback) << h;
    // The log names the device actually opened, whether the name matched or the default was taken.
    EXPECT_NE(h.find("DIRECTSOUNDCREATE : " + std::string{list}), std::string::npos) << h;
    EXPECT_NE(soundState().lpDS, nullptr);
    DestroySound();
  }
}

TEST_F(SoundTest, StartSoundIsFoundAmongTheDataFilesAndPlays) {
  start();
  // Expects the start sound to be found in the data files and to produce output above 0.01 RMS.
  ASSERT_TRUE(PlayStartSound()) << log.history();
  EXPECT_GT(rms(render(0.3).left), 0.01);
}
