// Image chunks: row decoding, ByteRun1, picture choice, mip levels, palette checks,
// field round trips and refusal of sizes the data cannot hold.
#include "iff/ilbm.h"
#include "iff/image.h"
#include "iff_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace iff;
using namespace ifftest;

namespace {

class Ilbm : public ::testing::Test {
protected:
  // registerIlbmChunkKinds runs before every test, so each test's `file.load` can recognise BMHD,
  // CMAP, BODY and the other image chunks.
  void SetUp() override { registerIlbmChunkKinds(); }
  IffFile file;
};

// The values of every row of the chosen body; empty vector for a failed row.
std::vector<std::vector<std::uint32_t>> decodeRows(const IlbmPicture& pic) {
  std::vector<std::vector<std::uint32_t>> rows;
  // startDecode refusing the header gives a result with no rows at all; a row that fails later
  // still yields one empty inner vector, and the following rows are still asked for.
  if (!pic.body->startDecode(pic.header)) return rows;
  for (unsigned y = 0; y < pic.header->height; ++y) {
    const std::uint32_t* r = pic.body->nextRow();
    rows.push_back(r ? std::vector<std::uint32_t>(r, r + pic.header->width)
                     : std::vector<std::uint32_t>{});
  }
  // endDecode pairs the successful startDecode once every row of the header has been requested.
  pic.body->endDecode();
  return rows;
}

} // namespace

// Each plane row takes (w+7)/8 bytes with no padding: w=10 gives 2 bytes and w=17 gives 3, an odd
// count that rounding to even would turn into 4.
TEST_F(Ilbm, PlaneRowsAreCeilOfWidthOver8BytesNotRoundedToEven) {
  for (unsigned w : {10u, 17u}) {
    SCOPED_TRACE(w);
    // A checkerboard flips every bit, so reading a plane row one byte too far or too short shifts
    // the pattern and fails the comparison.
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
  // The 16 pixels that two bytes of 0x2A give with one plane, read most significant bit first; x=2
  // gives (0x2A >> 5) & 1 = 1.
  const std::vector<std::uint32_t> pattern16 = [] {
    std::vector<std::uint32_t> v(16);
    for (unsigned x = 0; x < 16; ++x) v[x] = (0x2A >> (7 - x % 8)) & 1;
    return v;
  }();
  // Traces: 0xFF repeats the next byte 257-255=2 times; 0x01 takes 2 literal bytes; 0xF0 repeated
  // fills both planes of an 8-pixel row, so pixels 0-3 are 3; 0xFD gives 4 copies of which the
  // 1-byte row keeps one; in the last two cases row 0 decodes and row 1 runs out, because the
  // surplus 0xAA of a literal ends with its row.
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
  // The body is one 8-pixel row per plane filled with `tag`, so its first byte tells which form
  // was chosen.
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
  // The base picture is 16x16 of value 0, the MIPM form's CONT bytes {3, 0} read as a count of 3,
  // and only two LIST levels (8 and 4) follow.
  const Bytes in = group(
      "CAT ", "ILBM",
      {form("ILBM", {bmhd(16, 16, 1), cmap(2),
                     chunk("BODY", planarBody(16, 16, 1, [](unsigned, unsigned) { return 0u; }))}),
       form("MIPM", {chunk("CONT", {3, 0})}), level(8), level(4)});
  ASSERT_TRUE(file.load(in));
  ASSERT_NE(findMipContents(file), nullptr);
  EXPECT_EQ(findMipContents(file)->count, 3);
  // Two level lists exist although CONT says 3, so level 3 is not found; level 0 is not reached
  // through chooseMipLevel either, only through choosePicture.
  EXPECT_EQ(mipLevelLists(file).size(), 2u);
  EXPECT_EQ(choosePicture(file).header->width, 16);
  EXPECT_EQ(chooseMipLevel(file, 1).header->width, 8);
  EXPECT_EQ(chooseMipLevel(file, 2).header->width, 4);
  EXPECT_FALSE(chooseMipLevel(file, 3).found());
  EXPECT_FALSE(chooseMipLevel(file, 0).found());
  // Every pixel of the 4x4 level is 1, so the first RGBA pixel is palette entry 1.
  const auto img = decodePicture(chooseMipLevel(file, 2));
  ASSERT_TRUE(img.ok()) << img.error;
  EXPECT_EQ(img.rgba[0], 1); // CMAP entry 1 = (1, 254, 7)
  EXPECT_EQ(img.rgba[1], 254);
}

TEST_F(Ilbm, PaletteAndDataFailuresLeaveNoPicture) {
  // Pixel values are x (0 to 3) except (3, 1), which gets maxValue; with cmap(16), 7 stays inside
  // the palette and 16 is one entry past it.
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
    // A failed decode must leave no pixels, and a good one must leave some.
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
    // The reason reported by decodeBodyRgb must name the short data.
    EXPECT_NE(error.find("too short"), std::string::npos) << error;
  }
}

TEST_F(Ilbm, AlphaPlaneDecodesWithItsOwnHeader) {
  Bytes alph;
  // The ALPH header: width 8 and height 2, then a plane count of 8 and a 0 byte, followed by the
  // planes themselves.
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
  // Pixel (3, 1) is at index 8+3 with 4 bytes per pixel; its alpha value 3*30+1 = 91 lands in the
  // first byte, and the fourth byte is 255.
  EXPECT_EQ(img.rgba[(8 + 3) * 4], 3 * 30 + 1);
  EXPECT_EQ(img.rgba[(8 + 3) * 4 + 3], 255);
}

TEST_F(Ilbm, EveryChunkKindRoundTripsItsFieldsAndTheFourCcReads1TXD) {
  Bytes s3tc;
  // S3TC fields in order: a 32-bit value, the fourCC, three 16-bit values, width 4, height 4 and a
  // data size of 8, which is one 4x4 DXT1 block.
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
  // Serialising must reproduce every chunk byte for byte, including the GRAB, TRAN and CONT chunks
  // that no picture check reads.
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
  // kFourCcDxt1, as put32 writes it, appears in the bytes as the text 1TXD.
  EXPECT_NE(text.find("1TXD"), std::string::npos);
}

TEST_F(Ilbm, S3tcDataSizeBeyondTheChunkFailsTheLoad) {
  Bytes s3tc(18, 0);
  // The 22-byte field block ends with a data size of 0x7FFFFFFF, far beyond what the chunk holds,
  // so the load itself must fail.
  put32(s3tc, 0x7FFFFFFF);
  ASSERT_FALSE(file.load(form("ILBM", {chunk("S3TC", s3tc)})));
}

namespace {

// A plain decoder written straight from the format's rules, one bit at a time, beside
// which the optimised row decoder and palette path are checked.
struct ReferenceDecode {
  // True when the data passed the same empty and minimum-size check that startDecode is expected
  // to make.
  bool started = false;
  std::vector<std::vector<std::uint32_t>> rows; // up to the first failing row
  bool rowFailed = false;                       // the row after `rows` fails
  std::vector<std::uint8_t> rgb;                // empty on failure
  std::string error;                            // for a started decode
};

ReferenceDecode referenceDecode(const Bytes& d, unsigned w, unsigned h, unsigned planes,
                                bool compressed, unsigned paletteSize) {
  ReferenceDecode r;
  // The precondition the test compares with startDecode: no data, or less than minimumDataSize for
  // this shape, means no decode at all.
  if (d.empty() || IlbmBodyChunk::minimumDataSize(w, planes, h, compressed) > d.size()) return r;
  r.started = true;
  std::size_t pos = 0;
  // Run state is declared per row, so a repeat or literal never carries into the next row.
  for (unsigned y = 0; y < h && !r.rowFailed; ++y) {
    std::size_t literal = 0, repeat = 0;
    std::uint8_t repeated = 0;
    // Gives the next plane byte of the row: uncompressed data is read straight through, and
    // ByteRun1 data is expanded one byte per call.
    auto next = [&](std::uint8_t& b) {
      if (!compressed) {
        if (pos >= d.size()) return false;
        b = d[pos++];
        return true;
      }
      for (;;) {
        if (literal) {
          if (pos >= d.size()) return false;
          --literal;
          b = d[pos++];
          return true;
        }
        if (repeat) {
          --repeat;
          b = repeated;
          return true;
        }
        if (pos >= d.size()) return false;
        // Control byte 128 sets neither counter, so the loop reads the next control byte.
        const std::uint8_t n = d[pos++];
        if (n < 128) literal = n + 1u;
        if (n > 128) {
          if (pos >= d.size()) return false;
          repeated = d[pos++];
          // For example, 0xFF gives 2 copies and 0x81 gives 128.
          repeat = 257u - n;
        }
      }
    };
    std::vector<std::uint32_t> row(w, 0);
    for (unsigned p = 0; p < planes && !r.rowFailed; ++p) {
      std::uint8_t byte = 0;
      for (unsigned x = 0; x < w; ++x) {
        // A new byte is needed at every eighth pixel; its bits are used most significant first.
        if (x % 8 == 0 && !next(byte)) {
          r.rowFailed = true;
          break;
        }
        // Plane p supplies bit p of the pixel value.
        row[x] |= static_cast<std::uint32_t>(byte >> 7) << p;
        byte = static_cast<std::uint8_t>(byte << 1);
      }
    }
    if (r.rowFailed) break;
    pos += std::min(literal, d.size() - pos); // a literal run ends with its row
    r.rows.push_back(row);
  }
  // Rows are checked in order: a bad value stops the decode before a later row fails.
  for (const auto& row : r.rows)
    for (std::uint32_t v : row) {
      if (v >= paletteSize) {
        r.error = "pixel value " + std::to_string(v) + " beyond the " +
                  std::to_string(paletteSize) + "-entry CMAP";
        r.rgb.clear();
        return r;
      }
      // The same (v, 255-v, 7v) entries that cmap builds; v*7 wraps in 8 bits, so 40 gives 280-256
      // = 24.
      r.rgb.insert(r.rgb.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                                 static_cast<std::uint8_t>(v * 7)});
    }
  if (r.rowFailed) {
    // The row number is the count of good rows; this text is used only when no palette error came
    // first.
    r.error = "the BODY data runs out in row " + std::to_string(r.rows.size());
    r.rgb.clear();
  }
  return r;
}

// ByteRun1 of whole image rows (so runs cross plane rows) with every shape the decoder
// meets: literal and repeat runs of all lengths, control bytes 128, and runs that
// overshoot the row's end (their surplus is dropped).
Bytes byteRun1(const Bytes& raw, std::size_t rowBytes, std::mt19937& rng) {
  Bytes out;
  // One pass per image row; a zero row length still makes a single empty pass.
  for (std::size_t start = 0; start < raw.size() || (rowBytes == 0 && start == 0);
       start += std::max<std::size_t>(rowBytes, 1)) {
    std::size_t i = 0;
    while (i < rowBytes) {
      const std::uint8_t* in = raw.data() + start;
      // One time in eight, a no-op 128 is inserted before the next run.
      if (rng() % 8 == 0) out.push_back(128);
      std::size_t same = 1;
      while (i + same < rowBytes && same < 128 && in[i + same] == in[i]) ++same;
      const bool last = rng() % 4 == 0;
      // A repeat is written only for two or more equal bytes, and a quarter of those are sent as
      // literals instead.
      if (same >= 2 && rng() % 4 != 0) {
        // Past the row's end only when the rest of the row is this byte.
        std::size_t n = same;
        if (i + same == rowBytes && last) n = std::min<std::size_t>(128, same + rng() % 20);
        // Repeat control is 257-n: n=2 gives 0xFF and n=128 gives 0x81.
        out.push_back(static_cast<std::uint8_t>(257 - n));
        out.push_back(in[i]);
        i += same;
        continue;
      }
      const std::size_t most = std::min<std::size_t>(128, rowBytes - i);
      // The length is usually at most 20 but sometimes anything up to `most`, so long literals are
      // covered too.
      const std::size_t n =
          1 + (rng() % 3 == 0 ? rng() % most : rng() % std::min<std::size_t>(most, 20));
      std::size_t extra = 0;
      // Surplus literal bytes only at the row's end, kept to n+extra ≤ 128 so that the control
      // byte stays at or below 127.
      if (i + n == rowBytes && last) extra = std::min<std::size_t>(128 - n, rng() % 5);
      out.push_back(static_cast<std::uint8_t>(n + extra - 1));
      out.insert(out.end(), in + i, in + i + n);
      // Random surplus bytes that a decoder must skip when the row ends.
      for (std::size_t e = 0; e < extra; ++e) out.push_back(static_cast<std::uint8_t>(rng()));
      i += n;
    }
    if (rowBytes == 0) break;
  }
  return out;
}

} // namespace

TEST_F(Ilbm, FastRowDecodeAndPaletteMatchAPlainDecoder) {
  // The fixed seed makes every run draw the same cases.
  std::mt19937 rng(2024);
  int cases = 0;
  for (unsigned w : {1u, 3u, 7u, 8u, 9u, 10u, 17u, 23u, 24u, 25u, 40u, 63u, 130u, 300u})
    for (unsigned planes : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 12u, 24u})
      for (int variant = 0; variant < 6; ++variant) {
        // Variants: odd ones are compressed, 2 and 3 get a short palette, 4 and 5 are truncated.
        const bool compressed = variant % 2 == 1;
        const bool truncated = variant >= 4;
        const unsigned h = 4;
        // The exponent is capped at 9, so 12 and 24 planes still give values below 512.
        const unsigned levels = 1u << std::min(planes, 9u);
        // Smooth values (long runs) with some noise; the wider pictures reach beyond a
        // short CMAP now and then.
        const unsigned paletteSize = variant == 2 || variant == 3 ? levels / 2 + 3 : 256;
        const unsigned seed = static_cast<unsigned>(rng());
        auto value = [&](unsigned x, unsigned y) {
          // The top 5 bits are zero for about one pixel in 32, which then gets seed>>24 added as
          // noise.
          const unsigned noise = (x * 2654435761u ^ y * 40503u ^ seed) >> 27;
          return ((x / 11 + y * 3) + (noise == 0 ? seed >> 24 : 0)) % levels;
        };
        const Bytes raw = planarBody(w, h, planes, value);
        // The row length covers all plane rows of an image row, so runs can cross plane rows.
        Bytes body = compressed ? byteRun1(raw, planes * ((w + 7) / 8), rng) : raw;
        if (truncated && !body.empty())
          body.resize(body.size() - 1 - rng() % std::min<std::size_t>(body.size(), 6));
        SCOPED_TRACE(testing::Message() << "w " << w << " planes " << planes << " variant "
                                        << variant << " body " << body.size());
        ASSERT_TRUE(
            file.load(form("ILBM", {bmhd(static_cast<std::uint16_t>(w), h,
                                         static_cast<std::uint8_t>(planes), compressed ? 1 : 0),
                                    cmap(paletteSize), chunk("BODY", body)})));
        const auto pic = choosePicture(file);
        ASSERT_NE(pic.body, nullptr);
        const ReferenceDecode want = referenceDecode(body, w, h, planes, compressed, paletteSize);
        ++cases;

        ASSERT_EQ(pic.body->startDecode(pic.header), want.started);
        if (want.started) {
          // Reads every row the reference decoded, plus the failing row when there is one, which
          // must come back null.
          for (std::size_t y = 0; y < want.rows.size() + (want.rowFailed ? 1 : 0); ++y) {
            const std::uint32_t* row = pic.body->nextRow();
            if (y == want.rows.size()) {
              EXPECT_EQ(row, nullptr) << "row " << y;
              break;
            }
            ASSERT_NE(row, nullptr) << "row " << y;
            EXPECT_EQ(std::vector<std::uint32_t>(row, row + w), want.rows[y]) << "row " << y;
          }
          pic.body->endDecode();
        }

        std::vector<std::uint8_t> rgb;
        std::string error;
        const bool ok = decodeBodyRgb(pic, rgb, &error);
        // decodeBodyRgb succeeds only when the decode started and the reference found neither a
        // bad value nor a short row.
        EXPECT_EQ(ok, want.started && want.error.empty());
        EXPECT_EQ(rgb, want.rgb);
        if (want.started) {
          // Error text is compared only for started decodes, because the reference writes none
          // when the size check refuses.
          EXPECT_EQ(error, want.error);
        }
      }
  EXPECT_GT(cases, 0);
}
