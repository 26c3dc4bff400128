/*
 * Checks the BMP decoder, D3DTexture loading and whole-frame output of the software device.
 * makeBmp builds small BMP files in memory with any bit depth and either row order. The decoder
 * tests cover every depth, corrupted header fields and every truncated prefix. The texture test
 * registers a built-in bitmap and checks key modes, texel units and log lines. The golden test
 * renders demo scenes and compares them with stored PNG pictures within a tolerance.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/bytes.h"
#include "render/bmp.h"
#include "render/demo_scene.h"
#include "render/software_device.h"
#include "render/texture.h"
#include "test_support.h"

using namespace render;

namespace {
// A 3 x 2 BMP with a colour table (bits <= 8) or direct pixels; `rows` gives the
// pixel rows top to bottom as palette indices (or as BGR(A) bytes).
std::vector<std::uint8_t> makeBmp(int bpp, bool topDown, const std::vector<BmpRgb>& palette,
                                  const std::vector<std::vector<std::uint8_t>>& rowsTopDown) {
  // Width is fixed at 3 and height comes from the row count. Stride rounds the bits per row up to
  // a multiple of 4 bytes: 1 bpp uses 3 bits and gives 4 bytes, while 24 bpp uses 9 bytes and
  // gives 12.
  const int w = 3, h = static_cast<int>(rowsTopDown.size());
  const std::size_t stride =
      ((static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp) + 31) / 32) * 4;
  // Pixel data starts after the 14-byte file header, the 40-byte info header and 4 bytes per
  // palette entry.
  const std::uint32_t off = 54 + 4 * static_cast<std::uint32_t>(palette.size());
  platform::ByteWriter o;
  o.u8('B');
  o.u8('M');
  o.u32le(0);
  o.u32le(0);
  o.u32le(off);
  o.u32le(40);
  o.i32le(w);
  // A negative height marks top-down row order.
  o.i32le(topDown ? -h : h);
  o.u16le(1);
  o.u16le(static_cast<std::uint16_t>(bpp));
  o.u32le(0);
  o.u32le(0);
  o.u32le(0);
  o.u32le(0);
  // The colour count field sits at byte 46, which the malformed-header cases corrupt.
  o.u32le(static_cast<std::uint32_t>(palette.size()));
  o.u32le(0);
  for (const BmpRgb& c : palette) {
    o.u8(c.b);
    o.u8(c.g);
    o.u8(c.r);
    o.u8(0);
  }
  for (int r = 0; r < h; ++r) {
    // Bottom-up files store the last picture row first, so the row index is reversed.
    const auto& row = rowsTopDown[static_cast<std::size_t>(topDown ? r : h - 1 - r)];
    std::vector<std::uint8_t> bytes(stride, 0);
    if (bpp <= 8) {
      for (int x = 0; x < w; ++x) {
        // Indices are packed from the high bit down. At 4 bpp, x = 1 has bit = 4 and shift 8 - 4 -
        // 4 = 0, giving the low nibble. At 1 bpp, x = 0 is shifted by 7.
        const int bit = x * bpp;
        bytes[static_cast<std::size_t>(bit / 8)] |=
            static_cast<std::uint8_t>(row[static_cast<std::size_t>(x)] << (8 - bpp - bit % 8));
      }
    } else {
      // Direct-colour rows are copied as given, and the remaining bytes stay zero as padding.
      std::copy(row.begin(), row.end(), bytes.begin());
    }
    o.bytes(bytes);
  }
  return o.take();
}
const BmpRgb kRed{255, 0, 0}, kKey{255, 0, 255}, kBlue{0, 0, 255};
} // namespace

TEST(Bmp, DecodesEveryDepthAndRowOrder) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  const std::vector<BmpRgb> pal = {kRed, kKey, kBlue};
  // Top row: red, key, blue. Bottom row: blue, blue, red.
  const std::vector<std::vector<std::uint8_t>> idx = {{0, 1, 2}, {2, 2, 0}};
  const std::vector<std::vector<std::uint8_t>> bgr = {{0, 0, 255, 255, 0, 255, 255, 0, 0},
                                                      {255, 0, 0, 255, 0, 0, 0, 0, 255}};
  const std::vector<std::vector<std::uint8_t>> bgrx = {{0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 0, 0},
                                                       {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0}};
  const Case cases[] = {
      {"1 bit", makeBmp(1, false, {kRed, kBlue}, {{0, 1, 1}, {1, 1, 0}})},
      {"4 bit", makeBmp(4, false, pal, idx)},
      {"8 bit top-down", makeBmp(8, true, pal, idx)},
      {"24 bit", makeBmp(24, false, {}, bgr)},
      {"32 bit top-down", makeBmp(32, true, {}, bgrx)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpImage img;
    std::string error;
    ASSERT_TRUE(readBmp(c.file, "t.bmp", img, &error)) << error;
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    // Top-left red, bottom-right red (1-bit: bottom-right red too), top-right blue.
    EXPECT_EQ(img.rgb[0], 255);
    EXPECT_EQ(img.rgb[2], 0);
    // rgb holds 3 bytes per pixel, top row first. Byte 8 is the blue channel of pixel 2
    // (top-right), and byte 15 is the red channel of pixel 5 (bottom-right).
    EXPECT_EQ(img.rgb[6 + 2], 255);
    EXPECT_EQ(img.rgb[15], 255);
  }
}

TEST(Bmp, RejectsMalformedHeadersAndEveryTruncation) {
  const auto good = makeBmp(8, false, {kRed, kKey, kBlue}, {{0, 1, 2}, {2, 2, 0}});
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
    const char* message;
  };
  // Each offset is one header field: 14 is the info header size, 26 the planes, 28 the bit depth,
  // 30 the compression and 46 the colour count. 54 + 12 is the first pixel byte after the 3-entry
  // palette, set to index 9.
  const Case cases[] = {
      {"signature", 0, 'X', "signature"},
      {"header size", 14, 41, "info header size"},
      {"planes", 26, 2, "plane count"},
      {"depth", 28, 7, "bit depth"},
      {"compression", 30, 1, "compression"},
      {"colour count", 46, 255, "colour count"},
      {"index outside table", 54 + 12, 9, "outside the colour table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bad = good;
    bad[c.offset] = c.value;
    // Setting the next byte makes the little-endian colour count 0x01FF, which is 511.
    if (std::string(c.name) == "colour count") bad[47] = 1;
    BmpImage img;
    std::string error;
    EXPECT_FALSE(readBmp(bad, "x.bmp", img, &error));
    EXPECT_NE(error.find("x.bmp: "), std::string::npos);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // Every prefix shorter than the whole file, from 0 bytes up, must be rejected. A null error
  // pointer is passed as well.
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    BmpImage img;
    EXPECT_FALSE(readBmp(cut, "cut.bmp", img, nullptr)) << n;
  }
}

TEST(Texture, KeyModesUnitsRestoreAndLogTexts) {
  test::resetEngine();
  platform::LogFile log;
  log.keepHistory(true);
  display().log = &log;
  SoftwareDevice dev(4, 4);
  // Palette: red, the magenta key, black. The top row uses indices 0, 1 and 2.
  const auto file = makeBmp(8, false, {kRed, kKey, {0, 0, 0}}, {{0, 1, 2}, {2, 1, 0}});
  registerBitmapResource("Test\\Key.BMP", file);
  struct Case {
    std::int16_t mode;
    int transparentIndex;
  };
  // Modes 1 and 7 fall back to the magenta key, so index 1 turns transparent. Mode 2 keys black,
  // index 2.
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{7, 1}}) {
    SCOPED_TRACE(c.mode);
    D3DTexture t;
    // The different case and slash direction still reach the registered resource through the
    // shared key normalisation.
    ASSERT_EQ(t.Load(dev, "test/key.bmp", c.mode), 1);
    // A 3 x 2 bitmap gives texel units of 1/3 and 1/2.
    EXPECT_FLOAT_EQ(t.Get_U_unit(), 1.0f / 3);
    EXPECT_FLOAT_EQ(t.Get_V_unit(), 0.5f);
    EXPECT_EQ(t.GetPalette().size(), 3u);
    const auto& px = t.GetSurface().rgba;
    const int x = c.transparentIndex == 1 ? 1 : 2; // top row: 0, 1, 2
    // Reads the alpha byte of the keyed top-row pixel. px[3] is the opaque red top-left pixel.
    EXPECT_EQ(px[static_cast<std::size_t>(x) * 4 + 3], 0);
    EXPECT_EQ(px[3], 255);
    EXPECT_TRUE(dev.textureValid(t.GetHandle()));
    t.Release();
  }
  D3DTexture missing;
  EXPECT_EQ(missing.Load(dev, "toolbar\\no_such.bmp", 1), 0);
  EXPECT_EQ(missing.GetHandle(), 0);
  EXPECT_EQ(missing.Restore(dev), 0);
  const std::string& h = log.history();
  EXPECT_NE(h.find("D3DTexture::Load(test/key.bmp)\n"), std::string::npos);
  EXPECT_NE(h.find("ERROR : d3dtextLoad-LoadImage failed(toolbar\\no_such.bmp)\n"),
            std::string::npos);
  EXPECT_NE(h.find("ERROR : D3DTEXTURE:RESTORE ~ Device or Memory surface == NULL\n"),
            std::string::npos);
  // The table holds a span into file, which goes out of scope after this test, so it is cleared
  // here.
  clearBitmapResources();
  display().log = nullptr;
}

// Whole frames from the software device against committed pictures (looked at when
// made). DSK_UPDATE_GOLDEN=1 rewrites them.
TEST(Golden, WholeFramesMatchWithinTolerance) {
  struct Case {
    const char* file;
    DemoSceneOptions options;
  };
  DemoSceneOptions gridOnly;
  gridOnly.editorBox = gridOnly.engineBox = false;
  DemoSceneOptions hover;
  hover.mouseX = 560;
  hover.mouseY = 32;
  hover.selectionLevel = 2;
  DemoSceneOptions console;
  console.consoleOpen = true;
  const Case cases[] = {
      {"grid.png", gridOnly}, {"boxes_toolbar_hover.png", hover}, {"console_open.png", console}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SoftwareDevice dev(640, 480);
    DemoScene scene;
    setUpDemoScene(dev, scene, c.options);
    RenderFrame(dev);
    const std::filesystem::path golden = std::filesystem::path(DSK_TEST_DATA) / c.file;
    std::string error;
    // With the variable set, the golden file is written first. The comparison below then reads
    // back what was just written.
    if (std::getenv("DSK_UPDATE_GOLDEN")) {
      ASSERT_TRUE(writePng(dev.colour(), golden, &error)) << error;
    }
    Image expected;
    ASSERT_TRUE(readPng(golden, expected, &error)) << error;
    ASSERT_EQ(expected.width, 640);
    ASSERT_EQ(expected.height, 480);
    int differing = 0;
    // A pixel counts as differing when any RGB channel is off by more than 8; alpha is not
    // compared. Fewer than 640*480/500 = 614 such pixels, about 0.2%, must be found.
    for (std::size_t i = 0; i < expected.rgba.size(); i += 4)
      for (int k = 0; k < 3; ++k)
        if (std::abs(expected.rgba[i + static_cast<std::size_t>(k)] -
                     dev.colour().rgba[i + static_cast<std::size_t>(k)]) > 8) {
          ++differing;
          break;
        }
    EXPECT_LT(differing, 640 * 480 / 500) << "pixels differing by more than 8";
    // The display is reset so the next case starts from a clean state.
    resetDisplay();
  }
}
