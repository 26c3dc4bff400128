// The one-sound player on OpenAL's null device (the test environment's driver): it
// plays once and looped, keeps what it had when a file is bad, and leaves the host's
// own context current around every call.
#include "audio/wave_player.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

fs::path writeWave(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const char* base = std::getenv("DSK_TEST_TMP");
  const fs::path dir = fs::path(base ? base : "/tmp") / "audio-player";
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return dir / name;
}

std::vector<std::uint8_t> stereo16(std::size_t frames) {
  return audio::makeWaveFile({1, 2, 22050, 22050 * 4, 4, 16},
                             std::vector<std::uint8_t>(frames * 4, 0x20));
}

} // namespace

TEST(WavePlayer, PlaysOnceAndLoopedOnItsOwnContext) {
  // A host with its own context current, as the dialogs' hosts and the editor are.
  ALCdevice* hostDevice = alcOpenDevice(nullptr);
  ASSERT_NE(hostDevice, nullptr);
  ALCcontext* host = alcCreateContext(hostDevice, nullptr);
  ASSERT_TRUE(alcMakeContextCurrent(host));
  {
    audio::WavePlayer player;
    ASSERT_TRUE(player.available());
    EXPECT_FALSE(player.play(false)); // nothing loaded yet
    const fs::path good = writeWave("long.wav", stereo16(22050 * 5));
    std::string error;
    ASSERT_TRUE(player.load(good, &error)) << error;
    EXPECT_EQ(player.format().channels, 2);
    EXPECT_EQ(alcGetCurrentContext(), host);

    player.setPitch(0.0); // out of OpenAL's range: brought into it, not an error
    player.setGain(0.5);
    ASSERT_TRUE(player.play(true));
    EXPECT_TRUE(player.playing());
    EXPECT_TRUE(player.playingLooped());
    ASSERT_TRUE(player.play(false)); // again, from the start, once
    EXPECT_TRUE(player.playing());
    EXPECT_FALSE(player.playingLooped());

    // A bad file is refused with its name; the sound already loaded still plays.
    const fs::path bad = writeWave("cut.wav", [] {
      auto b = stereo16(100);
      b.resize(b.size() - 5);
      return b;
    }());
    EXPECT_FALSE(player.load(bad, &error));
    EXPECT_NE(error.find("cut.wav: "), std::string::npos) << error;
    EXPECT_TRUE(player.play(false));
    player.stop();
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(alcGetCurrentContext(), host);
  }
  EXPECT_EQ(alcGetCurrentContext(), host); // the player's end leaves the host's context
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(host);
  alcCloseDevice(hostDevice);
}

TEST(WavePlayer, WithoutADeviceEveryCallIsQuiet) {
  // No driver at all: the player is absent and says so, without touching the file.
  setenv("ALSOFT_DRIVERS", "none-such", 1);
  audio::WavePlayer player;
  unsetenv("ALSOFT_DRIVERS");
  if (player.available()) GTEST_SKIP() << "OpenAL opened a device without a driver";
  std::string error;
  EXPECT_FALSE(player.load("/nonexistent/beep.wav", &error));
  EXPECT_NE(error.find("no sound device"), std::string::npos) << error;
  player.setPitch(2);
  EXPECT_FALSE(player.play(true));
  EXPECT_FALSE(player.playing());
}
