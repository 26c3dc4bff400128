// The reader beside ImageMagick: documents ImageMagick writes are read by both, and the
// samples must agree (merged image and layers, 8 and 16 bit, RGB, grey, indexed, CMYK,
// raw and packed).
#include "psd/psd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Path of ImageMagick's command-line tool. SetUp skips every test here when no file exists at it.
const char* kConvert = "/usr/bin/convert";

// Returns everything the shell command writes to standard output, read in 64 KiB chunks until
// fread gives 0. A failed popen yields no bytes, and the exit status is not checked, so a failing
// command appears as an empty result that then fails the comparison.
Bytes capture(const std::string& command) {
  Bytes out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::uint8_t buf[65536];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}

// Each test gets its own directory under the build tree, named after the test, holding the shared
// input in.ppm. Files written later sit beside it and are overwritten on every run.
class PsdPeers : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kConvert)) GTEST_SKIP() << "ImageMagick's convert is not installed";
    m_dir = fs::path(DSK_TEST_BINARY_DIR) / "psd-peers" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(m_dir);
    // A 37 x 23 picture (odd sizes, every row different) as a 16-bit PPM.
    std::ofstream ppm(m_dir / "in.ppm", std::ios::binary);
    // A binary PPM, 37 wide and 23 high. The maximum of 65535 makes every sample two bytes, most
    // significant first.
    ppm << "P6\n37 23\n65535\n";
    for (unsigned y = 0; y < 23; ++y)
      for (unsigned x = 0; x < 37; ++x)
        for (unsigned v : {x * 1700 + y * 3, y * 2800 + 77, (x * y * 97) % 65536}) {
          // High byte first, as the header requires: at x = 1, y = 0 red is 1700 = 0x06A4, written
          // as 0x06 then 0xA4. The largest red and green values, 61266 and 61677, stay below
          // 65536.
          ppm.put(static_cast<char>(v >> 8));
          ppm.put(static_cast<char>(v & 0xFF));
        }
  }
  std::string path(const char* name) const { return (m_dir / name).string(); }
  fs::path m_dir;
};

// Interleaves the document's merged planes (first `channels`) as ImageMagick's raw
// output lays them out.
Bytes interleaved(const psd::PsdDocument& doc, unsigned channels) {
  // Walks pixels in row order and copies each byte of channel 0, then channel 1, up to channels -
  // 1. Stored byte order is kept, which at depth 16 matches the -endian MSB output below. For 3
  // channels at depth 8 the result starts R0 G0 B0 R1. Each plane used must hold width * height *
  // bytesPerSample bytes.
  Bytes out;
  const unsigned bps = doc.bytesPerSample();
  for (std::size_t i = 0; i < std::size_t{doc.width} * doc.height; ++i)
    for (unsigned c = 0; c < channels; ++c)
      for (unsigned b = 0; b < bps; ++b) out.push_back(doc.merged[c].samples[i * bps + b]);
  return out;
}

} // namespace

TEST_F(PsdPeers, MergedImageMatchesImageMagick) {
  struct Case {
    const char* name;
    const char* write; // options when writing
    const char* raw;   // ImageMagick's raw format to compare against
    std::uint16_t mode, depth;
    unsigned channels;
    bool invert; // CMYK is stored as 255 - ink
  };
  const Case cases[] = {
      {"rgb8", "-depth 8", "rgb", psd::kModeRgb, 8, 3, false},
      {"rgb8-rle", "-depth 8 -compress RLE", "rgb", psd::kModeRgb, 8, 3, false},
      {"rgb16", "-depth 16", "rgb", psd::kModeRgb, 16, 3, false},
      {"rgb16-rle", "-depth 16 -compress RLE", "rgb", psd::kModeRgb, 16, 3, false},
      {"grey8", "-colorspace Gray -depth 8 -compress RLE", "gray", psd::kModeGrey, 8, 1, false},
      {"grey16", "-colorspace Gray -depth 16", "gray", psd::kModeGrey, 16, 1, false},
      {"cmyk8", "-colorspace CMYK -depth 8", "cmyk", psd::kModeCmyk, 8, 4, true},
  };
  // Every case rewrites the same out.psd, so each one reads only what its own convert call
  // produced.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = path("out.psd");
    ASSERT_EQ(
        std::system(
            (std::string(kConvert) + " " + path("in.ppm") + " " + c.write + " " + out).c_str()),
        0);
    psd::PsdDocument doc;
    std::string error;
    ASSERT_TRUE(psd::readPsdFile(out, doc, &error)) << error;
    EXPECT_EQ(doc.colourMode, c.mode);
    EXPECT_EQ(doc.depth, c.depth);
    EXPECT_EQ(doc.width, 37u);
    EXPECT_EQ(doc.height, 23u);
    Bytes ours = interleaved(doc, c.channels);
    if (c.invert)
      for (auto& v : ours) v = static_cast<std::uint8_t>(255 - v);
    // [0] asks ImageMagick for the document's composite image. The single quotes keep the shell
    // from treating the brackets as a pattern, and a target of "-" sends bare samples to standard
    // output.
    const Bytes theirs = capture(std::string(kConvert) + " '" + out + "[0]' -endian MSB -depth " +
                                 std::to_string(c.depth) + " " + c.raw + ":-");
    EXPECT_EQ(ours, theirs);
  }
}

TEST_F(PsdPeers, IndexedThroughTheColourTableMatchesImageMagick) {
  // ImageMagick cannot read back the indexed documents it writes, so its decoding of
  // the palette picture the document was made from stands in.
  const std::string png = path("indexed.png"), out = path("indexed.psd");
  // Reduces the picture to at most 40 colours in an 8-bit palette PNG, the reference for the
  // comparison below.
  ASSERT_EQ(std::system((std::string(kConvert) + " " + path("in.ppm") +
                         " -depth 8 -colors 40 -type Palette " + png)
                            .c_str()),
            0);
  ASSERT_EQ(std::system((std::string(kConvert) + " " + png + " -type Palette " + out).c_str()), 0);
  psd::PsdDocument doc;
  std::string error;
  ASSERT_TRUE(psd::readPsdFile(out, doc, &error)) << error;
  ASSERT_EQ(doc.colourMode, psd::kModeIndexed);
  ASSERT_TRUE(doc.hasColourTable);
  Bytes ours;
  // Each index picks a three-byte colour-table entry, giving the interleaved red, green, blue
  // stream that the PNG's rgb output holds.
  for (std::uint8_t index : doc.merged[0].samples)
    for (std::uint8_t v : doc.colourTable[index]) ours.push_back(v);
  EXPECT_EQ(ours, capture(std::string(kConvert) + " " + png + " -depth 8 rgb:-"));
}

TEST_F(PsdPeers, LayersMatchImageMagick) {
  // The composite first, then two layers (one with transparency, one offset).
  const std::string out = path("layers.psd");
  // The second image is a 20 x 10 crop taken at 3,4 and placed at 5,7. The third is the whole
  // picture with alpha i/w, rising from left to right. The escaped brackets reach convert as its
  // grouping parentheses.
  const std::string cmd = std::string(kConvert) + " " + path("in.ppm") + " \\( " + path("in.ppm") +
                          " -crop 20x10+3+4 +repage -repage +5+7 \\) \\( " + path("in.ppm") +
                          " -alpha set -channel A -fx 'i/w' +channel \\) -depth 8 -compress RLE " +
                          out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  psd::PsdDocument doc;
  std::string error;
  ASSERT_TRUE(psd::readPsdFile(out, doc, &error)) << error;
  ASSERT_EQ(doc.layers.size(), 2u);
  for (unsigned k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const psd::PsdLayer& layer = doc.layers[k];
    // Alpha is judged by the presence of a transparency channel; only the second layer, made with
    // -alpha set, should have one.
    const bool alpha = layer.channel(psd::kChannelTransparency) != nullptr;
    EXPECT_EQ(alpha, k == 1);
    const std::size_t n = std::size_t{layer.bounds.width()} * layer.bounds.height();
    Bytes ours;
    for (std::size_t i = 0; i < n; ++i) {
      // Ids 0 to 2, then -1 when present, for each pixel: the order of ImageMagick's rgb and rgba
      // output. at() throws if a channel holds fewer samples than the layer's rectangle.
      for (std::int16_t id : {0, 1, 2}) ours.push_back(layer.channel(id)->samples.at(i));
      if (alpha) ours.push_back(layer.channel(-1)->samples.at(i));
    }
    // Image k + 1, because image 0 is the composite.
    const Bytes theirs = capture(std::string(kConvert) + " '" + out + "[" + std::to_string(k + 1) +
                                 "]' -depth 8 " + (alpha ? "rgba" : "rgb") + ":-");
    EXPECT_EQ(ours, theirs);
  }
  // The +5+7 offset and the 20-pixel crop width must survive as the first layer's bounds.
  EXPECT_EQ(doc.layers[0].bounds.left, 5);
  EXPECT_EQ(doc.layers[0].bounds.top, 7);
  EXPECT_EQ(doc.layers[0].bounds.width(), 20u);
}
