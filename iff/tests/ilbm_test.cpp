// Image chunks: row decoding, ByteRun1, picture choice, mip levels, palette checks,
// field round trips and refusal of sizes the data cannot hold.
#include "iff/ilbm.h"
#include "iff/image.h"
#include "iff_builder.h"

#include <gtest/gtest.h>

using namespace iff;
using namespace ifftest;

namespace {

class Ilbm : public ::testing::Test {
protected:
  void SetUp() override { registerIlbmChunkKinds(); }
  IffFile file;
};

// The values of every row of the chosen body; empty vector for a failed row.
std::vector<std::vector<std::uint32_t>> decodeRows(const IlbmPicture& pic) {
  std::vector<std::vector<std::uint32_t>> rows;
  if (!pic.body->startDecode(pic.header)) return rows;
  for (unsigned y = 0; y < pic.header->height; ++y) {
    const std::uint32_t* r = pic.body->nextRow();
    rows.push_back(r ? std::vector<std::uint32_t>(r, r + pic.header->width)
                     : std::vector<std::uint32_t>{});
  }
  pic.body->endDecode();
  return rows;
}

} // namespace

TEST_F(Ilbm, PlaneRowsAreCeilOfWidthOver8BytesNotRoundedToEven) {
  for (unsigned w : {10u, 17u}) {
    SCOPED_TRACE(w);
    auto value = [](unsigned x, unsigned y) { return (x + y) & 1; };
    const Bytes body = planarBody(w, 2, 1, value);
    ASSERT_EQ(body.size(), 2 * ((w + 7) / 8)); // 2 rows of 2 (w=10) or 3 (w=17) bytes
    ASSERT_TRUE(file.load(
        form("ILBM", {bmhd(static_cast<std::uint16_t>(w), 2, 1), cmap(2), chunk("BODY", body)})));
    const auto rows = decodeRows(choosePicture(file));
    ASSERT_EQ(rows.size(), 2u);
    for (unsigned y = 0; y < 2; ++y)
      for (unsigned x = 0; x < w; ++x) EXPECT_EQ(rows[y].at(x), value(x, y)) << x << "," << y;
  }
}

TEST_F(Ilbm, ByteRun1ControlBytes) {
  struct Case {
    const char* name;
    std::uint16_t width;
    std::uint8_t planes;
    std::uint16_t height;
    Bytes data;
    std::vector<std::vector<std::uint32_t>> rows; // empty inner: the row fails
  };
  const std::vector<std::uint32_t> pattern16 = [] {
    std::vector<std::uint32_t> v(16);
    for (unsigned x = 0; x < 16; ++x) v[x] = (0x2A >> (7 - x % 8)) & 1;
    return v;
  }();
  const Case cases[] = {
      {"0xFF 0x2A repeats twice: 16 pixels", 16, 1, 1, {0xFF, 0x2A}, {pattern16}},
      {"128 produces nothing", 16, 1, 1, {0x80, 0x80, 0xFF, 0x2A}, {pattern16}},
      {"literal run", 16, 1, 1, {0x01, 0x2A, 0x2A}, {pattern16}},
      {"a run spans the planes of one row", 8, 2, 1, {0xFF, 0xF0}, {{3, 3, 3, 3, 0, 0, 0, 0}}},
      {"runs restart at each row, excess cut",
       8,
       1,
       2,
       {0xFD, 0xFF, 0x00, 0x00},
       {{1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}}},
      {"control byte last in the block",
       8,
       1,
       2,
       {0x00, 0xFF, 0x80, 0xFF},
       {{1, 1, 1, 1, 1, 1, 1, 1}, {}}},
      {"literal runs out",
       16,
       1,
       2,
       {0x00, 0x01, 0x01, 0xAA, 0xAA, 0x00},
       {{0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file.load(
        form("ILBM", {bmhd(c.width, c.height, c.planes, 1), cmap(4), chunk("BODY", c.data)})));
    const auto rows = decodeRows(choosePicture(file));
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(Ilbm, DeepestBodyIsChosenAndFirstOfEqualDepthStays) {
  auto image = [](std::uint8_t planes, std::uint8_t tag) {
    return form("ILBM", {bmhd(8, 1, planes), cmap(1), chunk("BODY", Bytes(planes, tag))});
  };
  const struct {
    const char* name;
    Bytes bytes;
    std::uint8_t tag;
  } cases[] = {
      {"4 then 8", group("CAT ", "ILBM", {image(4, 1), image(8, 2)}), 2},
      {"8 then 4", group("CAT ", "ILBM", {image(8, 2), image(4, 1)}), 2},
      {"8 and 8", group("CAT ", "ILBM", {image(8, 3), image(8, 4)}), 3},
      {"no BMHD is passed over",
       group("CAT ", "ILBM", {form("ILBM", {chunk("BODY", {9})}), image(1, 5)}), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file.load(c.bytes));
    const auto pic = choosePicture(file);
    ASSERT_NE(pic.body, nullptr);
    EXPECT_EQ(pic.body->data.at(0), c.tag);
  }
}

TEST_F(Ilbm, MipLevelsFollowTheListsNotTheCount) {
  auto level = [](std::uint16_t size) {
    return group(
        "LIST", "ILBM",
        {form("ILBM",
              {bmhd(size, size, 1), cmap(2),
               chunk("BODY", planarBody(size, size, 1, [](unsigned, unsigned) { return 1u; }))})});
  };
  Bytes cont;
  const Bytes in = group(
      "CAT ", "ILBM",
      {form("ILBM", {bmhd(16, 16, 1), cmap(2),
                     chunk("BODY", planarBody(16, 16, 1, [](unsigned, unsigned) { return 0u; }))}),
       form("MIPM", {chunk("CONT", {3, 0})}), level(8), level(4)});
  ASSERT_TRUE(file.load(in));
  ASSERT_NE(findMipContents(file), nullptr);
  EXPECT_EQ(findMipContents(file)->count, 3);
  EXPECT_EQ(mipLevelLists(file).size(), 2u);
  EXPECT_EQ(choosePicture(file).header->width, 16);
  EXPECT_EQ(chooseMipLevel(file, 1).header->width, 8);
  EXPECT_EQ(chooseMipLevel(file, 2).header->width, 4);
  EXPECT_FALSE(chooseMipLevel(file, 3).found());
  EXPECT_FALSE(chooseMipLevel(file, 0).found());
  const auto img = decodePicture(chooseMipLevel(file, 2));
  ASSERT_TRUE(img.ok()) << img.error;
  EXPECT_EQ(img.rgba[0], 1); // CMAP entry 1 = (1, 254, 7)
  EXPECT_EQ(img.rgba[1], 254);
}

TEST_F(Ilbm, PaletteAndDataFailuresLeaveNoPicture) {
  auto twelvePlanes = [](std::uint32_t maxValue) {
    return planarBody(4, 2, 12,
                      [=](unsigned x, unsigned y) { return x == 3 && y == 1 ? maxValue : x; });
  };
  const struct {
    const char* name;
    Bytes bytes;
    bool ok;
  } cases[] = {
      {"12 planes, values below 16",
       form("ILBM", {bmhd(4, 2, 12), cmap(16), chunk("BODY", twelvePlanes(7))}), true},
      {"12 planes, a value of 16",
       form("ILBM", {bmhd(4, 2, 12), cmap(16), chunk("BODY", twelvePlanes(16))}), false},
      {"no CMAP", form("ILBM", {bmhd(4, 2, 1), chunk("BODY", {0, 0})}), false},
      {"empty CMAP", form("ILBM", {bmhd(4, 2, 1), chunk("CMAP", {}), chunk("BODY", {0, 0})}),
       false},
      {"body one byte short", form("ILBM", {bmhd(4, 2, 1), cmap(2), chunk("BODY", {0})}), false},
      {"more than 32 planes", form("ILBM", {bmhd(4, 1, 33), cmap(2), chunk("BODY", Bytes(33, 0))}),
       false},
      {"zero width", form("ILBM", {bmhd(0, 2, 1), cmap(2), chunk("BODY", {0})}), false},
      {"CMAP surplus bytes skipped",
       form("ILBM", {bmhd(4, 1, 1), chunk("CMAP", {1, 2, 3, 4, 5, 6, 7}), chunk("BODY", {0xF0})}),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(file.load(c.bytes));
    const auto img = decodePicture(choosePicture(file));
    EXPECT_EQ(img.ok(), c.ok) << img.error;
    EXPECT_EQ(img.rgba.empty(), !c.ok);
  }
}

TEST_F(Ilbm, HugeHeaderIsRefusedBeforeAllocating) {
  // 65535 x 65535 x 32 planes with a few bytes of data: refused by the size check.
  for (std::uint8_t compression : {0, 1}) {
    ASSERT_TRUE(file.load(form(
        "ILBM", {bmhd(65535, 65535, 32, compression), cmap(2), chunk("BODY", Bytes(64, 0x81))})));
    const auto pic = choosePicture(file);
    EXPECT_FALSE(pic.body->startDecode(pic.header));
    std::vector<std::uint8_t> rgb;
    std::string error;
    EXPECT_FALSE(decodeBodyRgb(pic, rgb, &error));
    EXPECT_NE(error.find("too short"), std::string::npos) << error;
  }
}

TEST_F(Ilbm, AlphaPlaneDecodesWithItsOwnHeader) {
  Bytes alph;
  put16(alph, 8);
  put16(alph, 2);
  alph.push_back(8);
  alph.push_back(0);
  const Bytes planes = planarBody(8, 2, 8, [](unsigned x, unsigned y) { return x * 30 + y; });
  alph.insert(alph.end(), planes.begin(), planes.end());
  ASSERT_TRUE(file.load(
      form("ILBM", {bmhd(8, 2, 1), cmap(2), chunk("ALPH", alph), chunk("BODY", {0, 0})})));
  const auto pic = choosePicture(file);
  ASSERT_TRUE(pictureHasAlpha(pic));
  const auto img = decodePicture(pic, Channel::Alpha);
  ASSERT_TRUE(img.ok()) << img.error;
  EXPECT_EQ(img.rgba[(8 + 3) * 4], 3 * 30 + 1);
  EXPECT_EQ(img.rgba[(8 + 3) * 4 + 3], 255);
}

TEST_F(Ilbm, EveryChunkKindRoundTripsItsFieldsAndTheFourCcReads1TXD) {
  Bytes s3tc;
  put32(s3tc, 0xDEADBEEF);
  put32(s3tc, kFourCcDxt1);
  put16(s3tc, 1);
  put16(s3tc, 2);
  put16(s3tc, 3);
  put16(s3tc, 4);
  put16(s3tc, 4);
  put32(s3tc, 8);
  for (int i = 0; i < 8; ++i) s3tc.push_back(static_cast<std::uint8_t>(i));
  const Bytes in =
      group("CAT ", "ILBM",
            {form("ILBM", {bmhd(4, 4, 0), chunk("GRAB", {0, 1, 0, 2}),
                           chunk("TRAN", {1, 0, 5, 0, 6, 10, 20, 30}), chunk("S3TC", s3tc)}),
             form("MIPM", {chunk("CONT", {2, 9})})});
  ASSERT_TRUE(file.load(in));
  EXPECT_EQ(file.serialise(), in);
  const auto pic = choosePicture(file);
  ASSERT_NE(pic.s3tc, nullptr);
  EXPECT_EQ(pic.s3tc->fourCc, kFourCcDxt1);
  EXPECT_FALSE(pic.s3tc->hasOwnAlpha());
  ASSERT_NE(pic.transparency, nullptr);
  EXPECT_EQ(pic.transparency->value2, 6);
  EXPECT_EQ(pic.transparency->colour, (IlbmRgb{10, 20, 30}));
  const Bytes dump = file.serialise();
  const std::string text(dump.begin(), dump.end());
  EXPECT_NE(text.find("S3TC"), std::string::npos);
  EXPECT_NE(text.find("1TXD"), std::string::npos);
}

TEST_F(Ilbm, S3tcDataSizeBeyondTheChunkFailsTheLoad) {
  Bytes s3tc(18, 0);
  put32(s3tc, 0x7FFFFFFF);
  ASSERT_FALSE(file.load(form("ILBM", {chunk("S3TC", s3tc)})));
}
