/*
 * Checks the document model on bytes built by the fixtures: opening PSD and IFF/KIG files, listing
 * layers and channels, building a packed RGB bitmap for a chosen layer and channel, the zoom of
 * mip levels, the game view and the chunk tree. infoText renders a bitmap as width x height x
 * palette size, or "<invalid bitmap>", and most checks compare that string and single pixels.
 * Table-driven cases vary the colour mode, depth and selection. The last test compares 1-bit
 * output with ImageMagick and is skipped when that is not installed.
 */
#include "fixtures.h"
#include "layerscope/document.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace layerscope;
using namespace lstest;
using Strings = std::vector<std::string>;

namespace {

// EXPECT rather than ASSERT: a refused file fails the test, but the document is still returned, so
// the remaining checks run on it.
std::unique_ptr<Document> open(const Bytes& bytes, const std::string& name = "test") {
  auto doc = std::make_unique<Document>();
  std::string error;
  EXPECT_TRUE(openDocument(bytes, name, *doc, &error)) << error;
  return doc;
}

// The bitmap's pixel (x, y) as 0xRRGGBB.
std::uint32_t pixel(const Bitmap& b, std::uint32_t x, std::uint32_t y) {
  // Rows are packed three bytes per pixel with no padding, so (1, 0) of a 2-wide bitmap is bytes 3
  // to 5.
  const std::size_t i = (std::size_t{y} * b.width + x) * 3;
  return (std::uint32_t{b.rgb[i]} << 16) | (std::uint32_t{b.rgb[i + 1]} << 8) | b.rgb[i + 2];
}

} // namespace

TEST(LayerscopePsd, ListsLayersAndChannelsWithTheirNames) {
  const auto docOwner = open(layeredPsd());
  Document& doc = *docOwner;
  ASSERT_EQ(doc.kind, DocumentKind::Psd);
  // Stored count -3: three layers; the blanks-only third is listed by its index.
  EXPECT_EQ(layerEntries(doc), (Strings{"Image", "Back", "Spot", "Layer 2"}));
  // The fourth channel is the first beyond RGB: merged transparency, named by 1006.
  EXPECT_EQ(channelEntries(doc, 0), (Strings{"Composite", "Red", "Green", "Blue", "*Shine"}));
  // A layer's channel entries are prefixed by their position in that layer's list and named from
  // the stored id. Back stores -1, 0, 1 and 2, so Transparency comes first.
  EXPECT_EQ(channelEntries(doc, 1),
            (Strings{"Composite", "0: Transparency", "1: Red", "2: Green", "3: Blue"}));
  // Spot stores ids 0, -2 and 7: Red, User Mask, and an id beyond RGB that is shown as Unknown.
  EXPECT_EQ(channelEntries(doc, 2), (Strings{"Composite", "0: Red", "1: User Mask", "2: Unknown"}));
  // PSD layers are drawn at their own size, so every entry, the merged image included, has zoom 1.
  for (int layer = 0; layer < 4; ++layer) EXPECT_EQ(zoomForLayer(doc, layer), 1.0);
}

TEST(LayerscopePsd, FurtherChannelsWithoutNamesAreNumbered) {
  psdtest::Document d;
  d.mode = psd::kModeCmyk;
  d.channels = 6;
  d.resources = {psdtest::alphaNames({"Spec"})};
  d.merged.assign(6, Bytes{0});
  const auto docOwner = open(psdtest::build(d));
  Document& doc = *docOwner;
  // Four names come from the CMYK mode, the fifth from resource 1006 ("Spec"), and the sixth has
  // no name, so it is numbered from 0 as "Channel 5".
  EXPECT_EQ(channelEntries(doc, 0),
            (Strings{"Composite", "Cyan", "Magenta", "Yellow", "Black", "Spec", "Channel 5"}));
}

// Each case builds a 2 x 1 document whose merged planes are given directly. It then asks for layer
// 0 (the merged image) and a channel index, where 0 is Composite and 2 is the second colour.
TEST(LayerscopePsd, BitmapsOfEveryModeAndSelection) {
  struct Case {
    const char* name;
    std::uint16_t mode, depth, channels;
    std::vector<Bytes> planes; // one 2 x 1 plane each
    int channel;
    std::uint32_t palette;
    std::uint32_t left, right; // expected pixels, 0xRRGGBB; palette size
    bool valid;
  };
  const Case cases[] = {
      {"grey", psd::kModeGrey, 8, 1, {{10, 200}}, 0, 256, 0x0A0A0A, 0xC8C8C8, true},
      {"duotone shows grey",
       psd::kModeDuotone,
       8,
       1,
       {{10, 200}},
       0,
       256,
       0x0A0A0A,
       0xC8C8C8,
       true},
      {"rgb", psd::kModeRgb, 8, 3, {{1, 2}, {3, 4}, {5, 6}}, 0, 0, 0x010305, 0x020406, true},
      {"rgb, green alone",
       psd::kModeRgb,
       8,
       3,
       {{1, 2}, {3, 4}, {5, 6}},
       2,
       256,
       0x030303,
       0x040404,
       true},
      {"rgb missing channels are empty",
       psd::kModeRgb,
       8,
       1,
       {{1, 2}},
       0,
       0,
       0x010000,
       0x020000,
       true},
      {"rgb 16-bit uses the high byte",
       psd::kModeRgb,
       16,
       3,
       {{1, 9, 2, 9}, {3, 9, 4, 9}, {5, 9, 6, 9}},
       0,
       0,
       0x010305,
       0x020406,
       true},
      {"cmyk: stored samples are 255 - ink",
       psd::kModeCmyk,
       8,
       4,
       {{255, 0}, {255, 255}, {0, 255}, {255, 128}},
       0,
       0,
       0xFFFF00,
       0x008080,
       true},
      {"lab shows nothing", psd::kModeLab, 8, 3, {{1, 2}, {3, 4}, {5, 6}}, 0, 0, 0, 0, false},
      {"lab channel alone is grey",
       psd::kModeLab,
       8,
       3,
       {{1, 2}, {3, 4}, {5, 6}},
       1,
       256,
       0x010101,
       0x020202,
       true},
      {"multichannel shows nothing",
       psd::kModeMultichannel,
       8,
       2,
       {{1, 2}, {3, 4}},
       0,
       0,
       0,
       0,
       false},
      {"bitmap: a set bit is black",
       psd::kModeBitmap,
       1,
       1,
       {{0b10000000}},
       0,
       2,
       0x000000,
       0xFFFFFF,
       true},
      {"channel beyond the list", psd::kModeGrey, 8, 1, {{10, 200}}, 5, 0, 0, 0, false},
  };
  // In the CMYK case, the right pixel's stored samples C 0, M 255, Y 255 and K 128 give 0x00,
  // 0x80, 0x80. That matches each stored colour sample times the stored black over 255.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    psdtest::Document d;
    d.mode = c.mode;
    d.depth = c.depth;
    d.channels = c.channels;
    d.width = 2;
    d.merged = c.planes;
    const auto docOwner = open(psdtest::build(d));
    Document& doc = *docOwner;
    // Palette sizes follow the tables: 0 for colour composites, 256 for a single channel shown as
    // grey, and 2 for 1-bit images. In the 16-bit case, the big-endian samples 0x0109 and 0x0209
    // give 1 and 2.
    const Bitmap b = makeBitmap(doc, 0, c.channel);
    ASSERT_EQ(b.valid(), c.valid);
    // Invalid cases are Lab and multichannel composites, which have no RGB view, and a channel
    // index past the list.
    EXPECT_EQ(infoText(b), c.valid ? "2x1x" + std::to_string(c.palette) : "<invalid bitmap>");
    if (!c.valid) continue;
    EXPECT_EQ(pixel(b, 0, 0), c.left);
    EXPECT_EQ(pixel(b, 1, 0), c.right);
  }
}

// At depth 16 the index is the low byte: words 0x0103 and 0x0001 select entries 3 and 1. The
// colour data is three 256-byte planes, red first, so green of entry 1 is at offset 257.
TEST(LayerscopePsd, IndexedUsesTheLowByteAtDepth16) {
  psdtest::Document d;
  d.mode = psd::kModeIndexed;
  d.channels = 1;
  d.width = 2;
  d.depth = 16;
  d.colourData.assign(768, 0);
  d.colourData[3] = 0x11;       // red of entry 3
  d.colourData[256 + 1] = 0x22; // green of entry 1
  d.merged = {{1, 3, 0, 1}};
  const auto docOwner = open(psdtest::build(d));
  Document& doc = *docOwner;
  const Bitmap b = makeBitmap(doc, 0, 0);
  ASSERT_TRUE(b.valid());
  EXPECT_EQ(b.paletteSize, 256u);
  EXPECT_EQ(pixel(b, 0, 0), 0x110000u);
  EXPECT_EQ(pixel(b, 1, 0), 0x002200u);
}

TEST(LayerscopePsd, LayersShowAtTheirOwnSizeAndTheMaskAtItsOwn) {
  const auto docOwner = open(layeredPsd());
  Document& doc = *docOwner;
  // Back's red, green and blue planes are 50(c+1) + x, so pixel (2, 1) is 52, 102, 152.
  const Bitmap back = makeBitmap(doc, 1, 0);
  EXPECT_EQ(infoText(back), "5x3x0");
  EXPECT_EQ(pixel(back, 2, 1), (std::uint32_t{52} << 16) | (102 << 8) | 152);
  EXPECT_EQ(infoText(makeBitmap(doc, 2, 0)), "4x2x0");
  // Spot has only a red plane of 200, and the missing planes read as 0, giving 0xC80000.
  EXPECT_EQ(pixel(makeBitmap(doc, 2, 0), 0, 0), 0xC80000u); // only a red channel
  const Bitmap mask = makeBitmap(doc, 2, 2);
  // The user mask keeps its own 3 x 2 size. Its value x*100 at x = 2 is 200, which is 0xC8, shown
  // as grey.
  EXPECT_EQ(infoText(mask), "3x2x256");
  EXPECT_EQ(pixel(mask, 2, 1), 0xC8C8C8u);
  // "*Shine": merged channel 3 as grey.
  EXPECT_EQ(pixel(makeBitmap(doc, 0, 4), 1, 0), 0x828282u);
  EXPECT_EQ(infoText(makeBitmap(doc, 3, 0)), "1x1x0");
}

// A layer channel whose stored data cannot be decoded (here a damaged deflate stream)
// once drew its layer with that plane black, as if the data said so.
TEST(LayerscopePsd, AnUnreadableLayerChannelShowsNoBitmap) {
  psdtest::Document d;
  d.width = 2;
  d.height = 1;
  d.merged.assign(3, Bytes(2, 1));
  psdtest::Layer back{"Back", 0, 0, 1, 2, false, 0, 0, 0, 0, {}};
  // Channel 1 carries stored compressed bytes in place of a plain plane; the stream is damaged.
  back.channels = {
      {0, {200, 200}}, {1, {}, {0x00, 0x02, 0x78, 0x9C, 0xFF, 0xFF, 0x00}}, {2, {30, 30}}};
  psdtest::Layer front{"Front", 0, 0, 1, 2, false, 0, 0, 0, 0, {{0, {9, 9}}}};
  d.layers = {back, front};
  const auto path = tempDir("unreadable-channel") / "damaged.psd";
  writeFile(path, psdtest::build(d));
  Document doc;
  std::string error;
  // This test opens through the path overload, unlike the byte-based helper.
  ASSERT_TRUE(openDocument(path, doc, &error)) << error;
  EXPECT_EQ(channelEntries(doc, 1), (Strings{"Composite", "0: Red", "1: Green", "2: Blue"}));
  EXPECT_EQ(infoText(makeBitmap(doc, 1, 0)), "<invalid bitmap>");
  // A second request must still refuse, so the failure is kept rather than turning into a black
  // plane after the first attempt.
  EXPECT_EQ(infoText(makeBitmap(doc, 1, 0)), "<invalid bitmap>"); // and once decoded
  EXPECT_EQ(infoText(makeBitmap(doc, 1, 2)), "<invalid bitmap>");
  // Channel 1 is "0: Red" alone, which decodes fine as a 256-level grey. Only views that need the
  // damaged plane fail.
  EXPECT_EQ(infoText(makeBitmap(doc, 1, 1)), "2x1x256");
  // The other layer is unaffected by its neighbour's bad channel.
  EXPECT_EQ(infoText(makeBitmap(doc, 2, 0)), "2x1x0");
}

TEST(LayerscopePsd, GreyLayersShowGrey) {
  psdtest::Document d;
  d.mode = psd::kModeGrey;
  d.channels = 1;
  d.merged = {{0}};
  d.layers = {{"g", 0, 0, 1, 1, false, 0, 0, 0, 0, {{0, {77}}}}};
  const auto docOwner = open(psdtest::build(d));
  Document& doc = *docOwner;
  // A grey layer sample of 77 is repeated into all three bytes: 0x4D4D4D.
  EXPECT_EQ(pixel(makeBitmap(doc, 1, 0), 0, 0), 0x4D4D4Du);
}

// Colour mode 5 is refused by the PSD reader, and the IFF attempt fails too. The document ends
// Unreadable, and the error names both the file and the mode.
TEST(LayerscopeOpen, AModeTheReaderRefusesIsTriedAsIffAndFails) {
  psdtest::Document d;
  d.mode = 5;
  d.merged = {{1}, {2}, {3}};
  const auto dir = tempDir("mode5");
  writeFile(dir / "mode5.psd", psdtest::build(d));
  Document doc;
  std::string error;
  EXPECT_FALSE(openDocument(dir / "mode5.psd", doc, &error));
  EXPECT_EQ(doc.kind, DocumentKind::Unreadable);
  EXPECT_NE(error.find("mode5.psd"), std::string::npos) << error;
  EXPECT_NE(error.find("colour mode 5"), std::string::npos) << error;
  // A missing file also fails, with its name in the error.
  EXPECT_FALSE(openDocument(dir / "missing.kig", doc, &error));
  EXPECT_NE(error.find("missing.kig"), std::string::npos) << error;
}

TEST(LayerscopeIff, MipLevelsAreListedAndShownAtTheirZoom) {
  const auto docOwner = open(mipKig(4));
  Document& doc = *docOwner;
  ASSERT_EQ(doc.kind, DocumentKind::Iff);
  EXPECT_EQ(layerEntries(doc),
            (Strings{"Image", "Mip Map 1", "Mip Map 2", "Mip Map 3", "Mip Map 4"}));
  // Mip map 2 is the 4 x 4 level of a 16 x 16 image, so it is drawn at zoom 16 / 4 = 4. Each level
  // has 2 planes, hence 4 palette entries.
  EXPECT_EQ(infoText(makeBitmap(doc, 0, 0)), "16x16x4");
  EXPECT_EQ(infoText(makeBitmap(doc, 2, 0)), "4x4x4");
  EXPECT_EQ(zoomForLayer(doc, 2), 4.0);
  EXPECT_EQ(zoomForLayer(doc, 0), 1.0);
  EXPECT_EQ(channelEntries(doc, 2), Strings{"Composite"});
  // The count byte says 4: a count beyond the levels that exist lists entries that
  // show nothing.
  const auto moreOwner = open(mipKig(6));
  Document& more = *moreOwner;
  // Count 6 gives the image plus six entries, 7 in all. Only four levels exist, so entry 5 has no
  // bitmap.
  EXPECT_EQ(layerEntries(more).size(), 7u);
  EXPECT_FALSE(makeBitmap(more, 5, 0).valid());
}

TEST(LayerscopeIff, ChannelsAndBitmapsOfEachPictureKind) {
  struct Case {
    const char* name;
    Bytes file;
    Strings channels;
    std::string composite, alpha;
  };
  // DXT1 has no alpha entry, so channel 1 is invalid. A pixel value of 16 in a 16-entry CMAP is
  // out of range and voids the whole composite, while x + 12 stays within 12 to 15. With no CMAP,
  // a palette picture cannot be drawn.
  const Case cases[] = {
      {"DXT1", s3tcKig(iff::kFourCcDxt1), {"Composite"}, "4x4x0", "<invalid bitmap>"},
      {"DXT5", s3tcKig(iff::kFourCcDxt5), {"Composite", "Alpha"}, "4x4x0", "4x4x0"},
      {"CMAP of 16 reached by 16",
       ilbm(4, 2, 5, 16, [](unsigned x, unsigned) { return x == 3 ? 16u : x; }),
       {"Composite"},
       "<invalid bitmap>",
       "<invalid bitmap>"},
      {"CMAP of 16 within it",
       ilbm(4, 2, 5, 16, [](unsigned x, unsigned) { return x + 12; }),
       {"Composite"},
       "4x2x16",
       "<invalid bitmap>"},
      {"no CMAP",
       ifftest::form("ILBM", {ifftest::bmhd(2, 2, 1), ifftest::chunk("BODY", Bytes(4))}),
       {"Composite"},
       "<invalid bitmap>",
       "<invalid bitmap>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto docOwner = open(c.file);
    Document& doc = *docOwner;
    EXPECT_EQ(channelEntries(doc, 0), c.channels);
    EXPECT_EQ(infoText(makeBitmap(doc, 0, 0)), c.composite);
    EXPECT_EQ(infoText(makeBitmap(doc, 0, 1)), c.alpha);
  }
  const Bitmap alpha = makeBitmap(*open(s3tcKig(iff::kFourCcDxt5)), 0, 1);
  // The DXT5 alpha of 0x80 is shown as grey 0x808080.
  EXPECT_EQ(pixel(alpha, 0, 0), 0x808080u);
}

TEST(LayerscopeIff, GameViewBlendsAlphaOverACheckerboard) {
  const auto docOwner = open(s3tcKig(iff::kFourCcDxt5));
  Document& doc = *docOwner;
  const Bitmap b = gameView(doc);
  ASSERT_TRUE(b.valid());
  // White at alpha 0x80 over the light square 0xCC.
  EXPECT_EQ(pixel(b, 0, 0), 0xE6E6E6u);
  // PSD documents have no game view.
  EXPECT_FALSE(gameView(*open(layeredPsd())).valid());
}

TEST(LayerscopeIff, ChunkTreeGivesOffsetsInTheFile) {
  const Bytes file = mipKig(4);
  const auto docOwner = open(file);
  Document& doc = *docOwner;
  const auto rows = chunkTree(doc);
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(rows[0].id, "CAT ");
  EXPECT_EQ(rows[0].offset, 0u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    // Each row's offset must point at its 4-byte id, and offset + 8 (the id and length fields) +
    // size must fit in the file.
    ASSERT_LE(row.offset + 8 + row.size, file.size());
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(row.offset),
                          file.begin() + static_cast<std::ptrdiff_t>(row.offset) + 4),
              row.id);
  }
  // Only IFF documents have a chunk tree.
  EXPECT_TRUE(chunkTree(*open(layeredPsd())).empty());
}

TEST(LayerscopePeers, OneBitDocumentsLookAsImageMagickShowsThem) {
  const char* convert = "/usr/bin/convert";
  if (!std::filesystem::exists(convert)) GTEST_SKIP() << "ImageMagick is not installed";
  const auto dir = tempDir("bits");
  const std::string psdFile = (dir / "m.psd").string();
  // 19 is not a multiple of 8, so each packed 1-bit row ends in padding bits.
  ASSERT_EQ(std::system((std::string(convert) +
                         " -size 19x7 pattern:checkerboard -monochrome -depth 1 " + psdFile)
                            .c_str()),
            0);
  Document doc;
  ASSERT_TRUE(openDocument(psdFile, doc));
  ASSERT_EQ(doc.psd.depth, 1);
  const Bitmap b = makeBitmap(doc, 0, 0);
  ASSERT_TRUE(b.valid());
  Bytes grey;
  FILE* p = popen((std::string(convert) + " " + psdFile + "[0] -depth 8 gray:-").c_str(), "r");
  ASSERT_NE(p, nullptr);
  for (int ch; (ch = fgetc(p)) != EOF;) grey.push_back(static_cast<std::uint8_t>(ch));
  pclose(p);
  ASSERT_EQ(grey.size(), std::size_t{19} * 7);
  // Every channel of a grey pixel is equal, so comparing the red byte of each pixel with
  // ImageMagick's 8-bit grey output is enough.
  for (std::size_t i = 0; i < grey.size(); ++i) ASSERT_EQ(b.rgb[3 * i], grey[i]) << i;
}
