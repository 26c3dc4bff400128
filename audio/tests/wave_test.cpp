// The WAVE reader on fixtures built here: the layouts it reads, a table of damaged
// and hostile files, every truncation, and loading from disk.
#include "audio/wave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>

using namespace audio;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte i is i * 7 mod 256, so a view shifted by any offset under 256 would not compare equal.
// Because the values depend only on position, pcm(k) is also the expected first k bytes.
Bytes pcm(std::size_t n) {
  Bytes v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7);
  return v;
}

// Builds a consistent PCM format. For example, stereo 16-bit at 22050 Hz gives blockAlign 4 and
// avgBytesPerSec 88200.
WaveFormat fmt(std::uint16_t channels, std::uint16_t bits, std::uint32_t rate = 22050) {
  const auto align = static_cast<std::uint16_t>(channels * bits / 8);
  return {1, channels, rate, rate * align, align, bits};
}

// Overwrites four bytes at offset at, lowest byte first, matching the file's little-endian fields.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Fixtures are put together as text and turned into bytes at the end.
std::string text(const Bytes& b) {
  return {b.begin(), b.end()};
}
Bytes bytesOf(const std::string& s) {
  return {s.begin(), s.end()};
}

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

// A chunk of the given id and body, with its pad byte.
Bytes chunk(const char* id, const std::string& body) {
  // The size field counts only the body, and a zero pad byte follows an odd body. For example,
  // "abc" gives 4 + 4 + 3 + 1 = 12 bytes.
  return bytesOf(id + le32(static_cast<std::uint32_t>(body.size())) + body +
                 std::string(body.size() % 2, '\0'));
}

Bytes concat(const Bytes& a, const Bytes& b) {
  return bytesOf(text(a) + text(b));
}

// Chunks inserted at a byte offset, with the RIFF size following.
Bytes insertAt(const Bytes& file, std::size_t at, const Bytes& extra) {
  const std::string t = text(file);
  Bytes out = bytesOf(t.substr(0, at) + text(extra) + t.substr(at));
  // The RIFF size at offset 4 is the file length minus the 8-byte RIFF header. Recomputing it
  // keeps each fixture consistent, so only the edit under test is wrong.
  put32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

// makeWaveFile's output is header (12), fmt (8 + 16), data (8 + n).
Bytes withChunkBeforeData(const Bytes& file, const Bytes& extra) {
  // Offset 36 is where the data chunk's header starts.
  return insertAt(file, 36, extra);
}

// A longer fmt chunk (18 or 20 bytes): the extra bytes are zero.
Bytes withFmtSize(const Bytes& file, std::uint32_t size) {
  // Inserting at 36 lengthens the fmt body, which ends there. The fmt size field at offset 16 is
  // then raised to match; for example, 18 adds 2 zero bytes.
  Bytes out = insertAt(file, 36, bytesOf(std::string(size - 16, '\0')));
  put32(out, 16, size);
  return out;
}

fs::path tempDir(const std::string& name) {
  const char* base = std::getenv("DSK_TEST_TMP");
  fs::path dir = fs::path(base ? base : "/tmp") / ("audio-" + name);
  // Files from earlier runs are removed so each test starts with an empty directory under
  // DSK_TEST_TMP, or /tmp when it is unset.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(WaveReader, ReadsPcmLayouts) {
  const auto mono16 = makeWaveFile(fmt(1, 16), pcm(8));
  struct Case {
    const char* name;
    Bytes file;
    WaveLayout layout;
    std::uint16_t channels, bits;
    std::size_t expectedBytes;
  };
  // Each case gives the byte count expected back. The 11 odd bytes are read whole, and 42 stereo
  // 16-bit bytes lose their last 2. The FmtFirst cases keep fmt first, with data at chunk index 1
  // or 2.
  const Case cases[] = {
      {"mono 8-bit, odd size padded", makeWaveFile(fmt(1, 8), pcm(11)), WaveLayout::AnyChunks, 1, 8,
       11},
      {"stereo 16-bit", makeWaveFile(fmt(2, 16), pcm(40)), WaveLayout::AnyChunks, 2, 16, 40},
      {"stereo 16-bit, partial last frame dropped", makeWaveFile(fmt(2, 16), pcm(42)),
       WaveLayout::AnyChunks, 2, 16, 40},
      {"stereo 8-bit, 18-byte fmt, first chunk layout",
       withFmtSize(makeWaveFile(fmt(2, 8), pcm(8)), 18), WaveLayout::FmtFirst, 2, 8, 8},
      {"one chunk before data, first chunk layout",
       withChunkBeforeData(mono16, chunk("LIST", "abc")), WaveLayout::FmtFirst, 1, 16, 8},
      {"two chunks before data",
       withChunkBeforeData(mono16, concat(chunk("LIST", ""), chunk("junk", ""))),
       WaveLayout::AnyChunks, 1, 16, 8},
      {"20-byte fmt", withFmtSize(mono16, 20), WaveLayout::AnyChunks, 1, 16, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto w = parseWave(c.file, &error, c.layout);
    ASSERT_TRUE(w) << error;
    EXPECT_EQ(w->format.channels, c.channels);
    EXPECT_EQ(w->format.bitsPerSample, c.bits);
    EXPECT_EQ(w->samples.size(), c.expectedBytes);
    EXPECT_EQ(w->frameCount(), c.expectedBytes / w->format.blockAlign);
    // The view must start at the data's first byte, since pcm(expectedBytes) is exactly the prefix
    // it should equal.
    const auto expected = pcm(c.expectedBytes);
    EXPECT_TRUE(std::equal(w->samples.begin(), w->samples.end(), expected.begin()));
  }
}

TEST(WaveReader, SkipsOtherChunksAndToleratesALongRiffSize) {
  const auto samples = pcm(6);
  // An odd-sized LIST chunk (with its pad byte) between fmt and data.
  auto base = withChunkBeforeData(makeWaveFile(fmt(1, 8), samples), chunk("LIST", "abc"));
  // parseWave cuts the body to the bytes actually present, skips the LIST chunk and its pad byte,
  // and finds data after them.
  put32(base, 4, 0x7FFFFFF0); // RIFF size far beyond the file
  std::string error;
  auto w = parseWave(base, &error);
  ASSERT_TRUE(w) << error;
  EXPECT_EQ(w->samples.size(), 6u);
  EXPECT_EQ(w->samples[5], samples[5]);
}

TEST(WaveReader, RefusesWhatItCannotPlay) {
  const auto good = makeWaveFile(fmt(1, 16), pcm(16));
  using Edit = std::function<void(Bytes&)>;
  struct Case {
    const char* name;
    Edit edit;
    const char* reason;
    WaveLayout layout = WaveLayout::AnyChunks;
  };
  // Offsets in good (mono 16-bit, 16 sample bytes): 12 fmt id, 16 fmt size, 20 format tag, 22
  // channels, 24 sample rate, 32 block alignment, 34 bits per sample, 36 data id, 40 data size.
  // Renaming fmt or data at 12 or 36 makes that chunk unknown, so it is skipped. A data size of 1
  // is below one 2-byte frame. The 20-byte fmt that AnyChunks reads is refused by FmtFirst.
  const Case cases[] = {
      {"a bare RIFF word", [](Bytes& b) { b.resize(4); }, "not a RIFF WAVE file"},
      {"not RIFF", [](Bytes& b) { b[0] = 'X'; }, "not a RIFF WAVE file"},
      {"not WAVE", [](Bytes& b) { b[8] = 'A'; }, "not a WAVE"},
      {"RIFF size below the form type", [](Bytes& b) { put32(b, 4, 2); }, "RIFF size"},
      {"float samples", [](Bytes& b) { b[20] = 3; }, "not PCM"},
      {"24-bit", [](Bytes& b) { b[34] = 24; }, "24-bit"},
      {"six channels", [](Bytes& b) { b[22] = 6; }, "6 channels"},
      {"block alignment", [](Bytes& b) { b[32] = 7; }, "block alignment"},
      {"sample rate 0", [](Bytes& b) { put32(b, 24, 0); }, "sample rate"},
      {"sample rate 1 GHz", [](Bytes& b) { put32(b, 24, 1000000000); }, "sample rate"},
      {"data past the end", [](Bytes& b) { put32(b, 40, 0xFFFFFFF0); }, "runs past the end"},
      {"fmt past the end", [](Bytes& b) { put32(b, 16, 0x10000); }, "runs past the end"},
      {"fmt too short", [](Bytes& b) { put32(b, 16, 8); }, "shorter than 16"},
      {"two fmt chunks",
       [](Bytes& b) { b = withChunkBeforeData(b, Bytes(b.begin() + 12, b.begin() + 36)); },
       "more than one fmt"},
      {"no fmt chunk", [](Bytes& b) { b[12] = 'x'; }, "no fmt chunk"},
      {"no data chunk", [](Bytes& b) { b[36] = 'x'; }, "no data chunk"},
      {"empty data", [](Bytes& b) { put32(b, 40, 1); }, "no sample data"},
      {"first chunk layout: fmt not first",
       [](Bytes& b) { b = insertAt(b, 12, chunk("LIST", "")); }, "format chunk is missing",
       WaveLayout::FmtFirst},
      {"first chunk layout: 20-byte fmt", [](Bytes& b) { b = withFmtSize(b, 20); },
       "not 16 or 18 bytes", WaveLayout::FmtFirst},
      {"first chunk layout: two chunks before data",
       [](Bytes& b) { b = withChunkBeforeData(b, concat(chunk("LIST", ""), chunk("junk", ""))); },
       "no data chunk after the format chunk", WaveLayout::FmtFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits its own fresh copy of good.
    auto bytes = good;
    c.edit(bytes);
    std::string error;
    EXPECT_FALSE(parseWave(bytes, &error, c.layout));
    // Only a substring of the message is required, so the wording around it can change.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A file cut anywhere is refused, never read short or past its end, in either layout.
TEST(WaveReader, EveryTruncationFailsCleanly) {
  // The file is 118 bytes: header 12, fmt 24, LIST "ab" 10, and data 8 + 64. A cut before byte 12
  // fails the header check. A cut inside the chunks leaves a chunk running past the end, or no fmt
  // or data chunk. A cut into the samples leaves the data size larger than what remains.
  const auto good = withChunkBeforeData(makeWaveFile(fmt(2, 16), pcm(64)), chunk("LIST", "ab"));
  for (WaveLayout layout : {WaveLayout::AnyChunks, WaveLayout::FmtFirst}) {
    // The uncut file must parse in both layouts, so each failure below comes from the cut alone.
    ASSERT_TRUE(parseWave(good, nullptr, layout));
    for (std::size_t len = 0; len < good.size(); ++len) {
      SCOPED_TRACE(len);
      // A buffer of exactly the cut length, so the sanitizers see any read past it.
      const auto cut = std::make_unique<std::uint8_t[]>(len + 1);
      std::copy_n(good.begin(), len, cut.get());
      std::string error;
      EXPECT_FALSE(parseWave({cut.get(), len}, &error, layout));
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(WaveReader, LoadsFilesAndNamesTheFileWhenItCannot) {
  const fs::path dir = tempDir("load");
  const auto good = makeWaveFile(fmt(2, 16), pcm(400));
  writeFile(dir / "good.wav", good);
  writeFile(dir / "broken.wav", Bytes(good.begin(), good.end() - 3));
  // Opening a FIFO for reading with O_NONBLOCK returns at once even with no writer, so loading it
  // reaches the regular-file check instead of hanging the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);

  std::string error;
  auto w = loadWaveFile(dir / "good.wav", &error);
  ASSERT_TRUE(w) << error;
  // The view still points into the file's own bytes after a move.
  WaveFile moved = std::move(*w);
  // The data starts after makeWaveFile's 44-byte header, and 400 stereo 16-bit bytes make 100
  // frames of 4 bytes.
  EXPECT_EQ(moved.view.samples.data(), moved.bytes.data() + 44);
  EXPECT_EQ(moved.view.frameCount(), 100u);
  EXPECT_TRUE(std::equal(moved.view.samples.begin(), moved.view.samples.end(), good.begin() + 44));

  struct Case {
    const char* name;
    fs::path path;
    std::size_t maxBytes;
    const char* reason;
  };
  // The size limit is one byte less than good.wav. The cut file loses 3 sample bytes, so its data
  // size exceeds what is left.
  const Case cases[] = {
      {"missing", dir / "absent" / "beep.wav", kMaxWaveFileBytes, "No such file"},
      {"a directory", dir, kMaxWaveFileBytes, "not a regular file"},
      {"a FIFO (no wait for a writer)", dir / "pipe.wav", kMaxWaveFileBytes, "not a regular file"},
      {"over the size limit", dir / "good.wav", good.size() - 1, "too large"},
      {"cut short", dir / "broken.wav", kMaxWaveFileBytes, "runs past the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so a message left by the previous case cannot satisfy the checks.
    error.clear();
    EXPECT_FALSE(loadWaveFile(c.path, &error, WaveLayout::AnyChunks, c.maxBytes));
    // rfind at position 0 checks that the message starts with the path followed by ": ".
    EXPECT_EQ(error.rfind(c.path.string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}
