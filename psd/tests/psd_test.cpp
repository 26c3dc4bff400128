/*
 * Tests for the PSD reader that build documents in memory with psd_builder, read them with readPsd
 * (or readPsdFile from disk) and compare the decoded planes, layers, colour table and resources
 * with what was written. The cases cover raw, packed and deflated channels, the limits the header
 * checks enforce, truncation at every length, and size claims that the data does not back. They
 * also cover deferred reading, where layer pixels stay undecoded until decodeLayer asks for them
 * and the shared source is released once every layer has been decoded.
 */
#include "psd/psd.h"
#include "psd_builder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

using namespace psd;
using namespace psdtest;

namespace {

// A small RGB document with three layers (the third named with blanks only), one alpha
// channel named in resource 1006, and layer channels that need every path: colour,
// transparency and a user mask of its own size.
Document layeredDocument(bool rle) {
  // Four channels, so one alpha plane follows RGB. The negative layer count is what the read test
  // expects to see as mergedTransparency.
  Document d;
  d.channels = 4;
  d.width = 7;
  d.height = 5;
  d.resources = {alphaNames({"Shine"})};
  d.negativeLayerCount = true;
  d.layersRle = rle;
  for (int c = 0; c < 4; ++c)
    d.merged.push_back(plane(7, 5, [c](unsigned x, unsigned y) { return c * 60 + x * 3 + y; }));
  // The one flag chooses the compression of both the layer channels and the merged image.
  d.mergedCompression = rle ? 1 : 0;
  // Back covers the whole 7 x 5 document, because top and left are 0, bottom is 5 and right is 7.
  Layer a{"Back", 0, 0, 5, 7, false, 0, 0, 0, 0, {}};
  // Ids -1 to 2 give transparency 10 + x, then red, green and blue at 20, 30 and 40 + x.
  for (int c = -1; c < 3; ++c)
    a.channels.push_back({static_cast<std::int16_t>(c),
                          plane(7, 5, [c](unsigned x, unsigned) { return 10 * (c + 2) + x; })});
  // Spot's rectangle, from 1,2 to 3,6, is 4 x 2. Its mask rectangle, from 0,0 to 2,3, is 3 x 2, so
  // the mask channel needs its own width.
  Layer b{"Spot", 1, 2, 3, 6, true, 0, 0, 2, 3, {}};
  b.channels.push_back({0, plane(4, 2, [](unsigned x, unsigned y) { return 200 + x + y; })});
  b.channels.push_back({-2, plane(3, 2, [](unsigned x, unsigned) { return x * 100; })});
  // A zero-sized layer whose only channel has no samples.
  Layer c{"   ", 0, 0, 0, 0, false, 0, 0, 0, 0, {{0, {}}}};
  d.layers = {a, b, c};
  return d;
}

// A layer channel as a zlib stream: compression 2, or 3 with each sample stored as its
// difference from the one to its left (16-bit samples big-endian).
Bytes deflated(Bytes samples, std::uint32_t w, unsigned depth, bool predicted) {
  const std::size_t bytesPer = depth / 8, row = std::size_t{w} * bytesPer;
  if (predicted) {
    // Rows are differenced while their start lies inside the samples, one row of w samples at a
    // time.
    for (std::size_t y = 0; y * row < samples.size(); ++y) {
      std::uint8_t* r = samples.data() + y * row;
      // Right to left, so each difference takes its left neighbour before that neighbour is itself
      // replaced. The unsigned x stops after 1.
      for (std::size_t x = w - 1; x >= 1; --x) {
        if (bytesPer == 1) {
          r[x] = static_cast<std::uint8_t>(r[x] - r[x - 1]);
        } else {
          // The 16-bit difference is taken modulo 65536, so a borrow crosses the bytes: 0x0100 -
          // 0x00FF gives 0x0001.
          const unsigned v = ((unsigned{r[2 * x]} << 8 | r[2 * x + 1]) -
                              (unsigned{r[2 * x - 2]} << 8 | r[2 * x - 1])) &
                             0xFFFF;
          r[2 * x] = static_cast<std::uint8_t>(v >> 8);
          r[2 * x + 1] = static_cast<std::uint8_t>(v);
        }
      }
    }
  }
  // compressBound gives zlib's worst-case size; compress2 at level 9 then sets size to the real
  // length, and z is cut to it.
  uLongf size = compressBound(static_cast<uLong>(samples.size()));
  Bytes z(size);
  EXPECT_EQ(compress2(z.data(), &size, samples.data(), static_cast<uLong>(samples.size()), 9),
            Z_OK);
  z.resize(size);
  Bytes out;
  // The compression word (2 plain, 3 predicted) comes first, then the zlib stream.
  put16(out, predicted ? 3 : 2);
  append(out, z);
  return out;
}

} // namespace

// Both layer encodings, each read with the options' first field set to 0 and to 1; the trace calls
// these serial and parallel.
TEST(PsdReader, ReadsLayersChannelsAndResourcesRawAndPacked) {
  for (bool rle : {false, true}) {
    for (std::uint64_t threshold : {std::uint64_t{0}, std::uint64_t{1}}) {
      SCOPED_TRACE(std::string(rle ? "rle" : "raw") + (threshold ? " parallel" : " serial"));
      const Bytes bytes = build(layeredDocument(rle));
      PsdDocument doc;
      std::string error;
      ASSERT_TRUE(readPsd(bytes, doc, &error, {threshold})) << error;
      EXPECT_EQ(doc.width, 7u);
      EXPECT_EQ(doc.height, 5u);
      EXPECT_TRUE(doc.mergedTransparency);
      // The name written in resource 1006 comes back through alphaNames.
      EXPECT_EQ(doc.alphaNames(), std::vector<std::string>{"Shine"});
      ASSERT_EQ(doc.layers.size(), 3u);
      EXPECT_EQ(doc.layers[0].name, "Back");
      EXPECT_EQ(doc.layers[1].name, "Spot");
      EXPECT_EQ(doc.layers[2].name, "   ");
      const PsdLayer& spot = doc.layers[1];
      EXPECT_EQ(spot.bounds.width(), 4u);
      EXPECT_EQ(spot.bounds.height(), 2u);
      // The mask channel must take its width, 3, from the mask rectangle and not from the layer's
      // 4.
      ASSERT_NE(spot.channel(-2), nullptr);
      EXPECT_EQ(spot.channel(-2)->width, 3u);
      EXPECT_EQ(spot.channel(-2)->samples,
                plane(3, 2, [](unsigned x, unsigned) { return x * 100; }));
      EXPECT_EQ(spot.channel(0)->samples,
                plane(4, 2, [](unsigned x, unsigned y) { return 200 + x + y; }));
      // Back's transparency plane (c = -1) holds 10 * 1 + x.
      EXPECT_EQ(doc.layers[0].channel(-1)->samples,
                plane(7, 5, [](unsigned x, unsigned) { return 10 + x; }));
      EXPECT_TRUE(doc.layers[2].channel(0)->samples.empty());
      ASSERT_EQ(doc.merged.size(), 4u);
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(doc.merged[c].samples,
                  plane(7, 5, [c](unsigned x, unsigned y) { return c * 60 + x * 3 + y; }));
    }
  }
}

// Depth 16 samples must come back byte for byte, most significant first, with no conversion.
TEST(PsdReader, KeepsSixteenBitSamplesAndExpandsBits) {
  Document d;
  d.channels = 1;
  d.mode = kModeGrey;
  d.width = 3;
  d.height = 2;
  d.depth = 16;
  d.merged = {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00, 0x00, 0x01, 0x80, 0x00, 0x7F, 0xFF}};
  PsdDocument doc;
  std::string error;
  ASSERT_TRUE(readPsd(build(d), doc, &error)) << error;
  EXPECT_EQ(doc.merged[0].samples, d.merged[0]);

  // At width 10 each bitmap row takes 2 bytes. Bits expand to one byte each, 1 for a set bit, and
  // the 6 padding bits of every row are dropped: 10110000 01000000 becomes 1,0,1,1,0,0,0,0,0,1.
  d.mode = kModeBitmap;
  d.depth = 1;
  d.width = 10;
  d.merged = {{0b10110000, 0b01000000, 0b00000001, 0b11000000}};
  for (auto compression : {0, 1}) {
    d.mergedCompression = static_cast<std::uint16_t>(compression);
    ASSERT_TRUE(readPsd(build(d), doc, &error)) << error;
    EXPECT_EQ(doc.merged[0].samples,
              (Bytes{1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
  }
}

// Each case starts from a valid 2 x 2 RGB document and changes one field. The read must succeed
// exactly as ok says, and the error must be empty exactly when it does.
TEST(PsdReader, RefusesWhatTheHeaderChecksRule) {
  struct Case {
    const char* name;
    void (*change)(Document&);
    bool ok;
  };
  const Case cases[] = {
      {"plain rgb", [](Document&) {}, true},
      {"version 2", [](Document& d) { d.version = 2; }, false},
      {"no channels", [](Document& d) { d.channels = 0, d.merged.clear(); }, false},
      {"25 channels", [](Document& d) { d.channels = 25, d.merged.resize(25, Bytes(4)); }, false},
      {"24 channels", [](Document& d) { d.channels = 24, d.merged.resize(24, Bytes(4)); }, true},
      {"width 30001", [](Document& d) { d.width = 30001; }, false},
      {"depth 4", [](Document& d) { d.depth = 4; }, false},
      {"mode 5", [](Document& d) { d.mode = 5; }, false},
      {"mode 6", [](Document& d) { d.mode = 6; }, false},
      {"mode 10", [](Document& d) { d.mode = 10; }, false},
      {"mode 8", [](Document& d) { d.mode = 8; }, true},
      {"indexed without a table", [](Document& d) { d.mode = 2; }, false},
      {"indexed, 767-byte table", [](Document& d) { d.mode = 2, d.colourData.resize(767); }, false},
      {"indexed, 768-byte table", [](Document& d) { d.mode = 2, d.colourData.resize(768); }, true},
      {"merged compression 2", [](Document& d) { d.mergedCompression = 2; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document d;
    d.width = 2;
    d.height = 2;
    d.merged = {Bytes(4, 1), Bytes(4, 2), Bytes(4, 3)};
    c.change(d);
    PsdDocument doc;
    std::string error;
    EXPECT_EQ(readPsd(build(d), doc, &error), c.ok) << error;
    EXPECT_EQ(error.empty(), c.ok);
  }
  // A resource block with another signature.
  Document d;
  // One resource block with id 1000 and a single byte of data.
  d.width = d.height = 1;
  d.merged = {Bytes(1), Bytes(1), Bytes(1)};
  d.resources = {{1000, {1}}};
  Bytes bytes = build(d);
  // 26 header bytes, 4 for the empty colour data's length and 4 for the resource section's length
  // give offset 34.
  bytes[26 + 4 + 4] = 'X'; // the block's first signature byte
  PsdDocument doc;
  EXPECT_FALSE(readPsd(bytes, doc));
}

// The table is planar: 256 reds, then 256 greens, then 256 blues, so entry 7 is read from offsets
// 7, 263 and 519.
TEST(PsdReader, ColourTableIsRedsThenGreensThenBlues) {
  Document d;
  d.mode = kModeIndexed;
  d.channels = 1;
  d.merged = {Bytes{7}};
  d.colourData.resize(768);
  d.colourData[7] = 10;
  d.colourData[256 + 7] = 20;
  d.colourData[512 + 7] = 30;
  PsdDocument doc;
  ASSERT_TRUE(readPsd(build(d), doc));
  ASSERT_TRUE(doc.hasColourTable);
  EXPECT_EQ(doc.colourTable[7], (std::array<std::uint8_t, 3>{10, 20, 30}));
}

// Every prefix shorter than the whole file, the empty one included, must fail with a message and
// leave neither layers nor merged planes behind.
TEST(PsdReader, EveryTruncationFailsCleanly) {
  for (bool rle : {false, true}) {
    const Bytes full = build(layeredDocument(rle));
    for (std::size_t n = 0; n < full.size(); ++n) {
      const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      PsdDocument doc;
      std::string error;
      ASSERT_FALSE(readPsd(cut, doc, &error)) << "length " << n;
      EXPECT_FALSE(error.empty());
      EXPECT_TRUE(doc.layers.empty() && doc.merged.empty());
    }
  }
}

TEST(PsdReader, HugeSizesNeedTheDataToBackThem) {
  // A layer claiming 300000 x 300000 pixels with a few bytes of packed rows, and a
  // merged image of 30000 x 30000 with nothing behind it: both refused before any
  // allocation of their size.
  Document d;
  // The header accepts 30000, so this document gets as far as the merged image, whose error must
  // name it.
  d.width = 30000;
  d.height = 30000;
  d.channels = 1;
  d.mode = kModeGrey;
  d.merged = {Bytes(16)};
  PsdDocument doc;
  std::string error;
  EXPECT_FALSE(readPsd(build(d), doc, &error));
  EXPECT_NE(error.find("merged"), std::string::npos) << error;

  Document l = layeredDocument(true);
  Bytes bytes = build(l);
  // Patch the first layer's bottom/right (after header 26, colour 4, resources, section
  // and info lengths, count) to 300000.
  const std::size_t resources = 4 + 12 + 6;
  // 26 + 4 + 22 + 4 + 4 + 2 = 62, the first layer record. Its fields run top, left, bottom, right,
  // so bottom sits at +8 and right at +12.
  std::size_t rec = 26 + 4 + resources + 4 + 4 + 2;
  // Writes v most significant byte first at offset at.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put(rec + 8, 300000);
  put(rec + 12, 300000);
  EXPECT_FALSE(readPsd(bytes, doc, &error));
  EXPECT_FALSE(error.empty());
}

// Header n up to 127 copies n + 1 literal bytes, 0xFE repeats the next byte 257 - 0xFE = 3 times,
// and 128 adds nothing. The row has a fixed size, and a case fails when a header would write past
// it or the input ends before it is full.
TEST(PsdReader, UnpackBitsStopsAtTheRowsEnd) {
  struct Case {
    const char* name;
    Bytes in;
    std::size_t outSize;
    bool ok;
    Bytes out;
  };
  const Case cases[] = {
      {"literal", {2, 1, 2, 3}, 3, true, {1, 2, 3}},
      {"run", {0xFE, 9}, 3, true, {9, 9, 9}},
      {"128 skipped", {128, 0xFF, 4, 0, 0}, 3, true, {4, 4, 0}},
      {"run past the row", {0xFD, 9}, 3, false, {}},
      {"literal past the row", {3, 1, 2, 3, 4}, 3, false, {}},
      {"input runs out", {2, 1, 2}, 3, false, {}},
      {"run without its byte", {0xFE}, 2, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.outSize);
    EXPECT_EQ(unpackBitsRow(c.in, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.out);
    }
  }
}

// Deferred reading takes the bytes as a shared pointer. It decodes the merged image at once but
// leaves layer samples empty and pending until decodeLayer runs.
TEST(PsdReader, DeferredLayersDecodeOnDemandToTheSamePixels) {
  const Bytes bytes = build(layeredDocument(true));
  PsdDocument eager, lazy;
  ASSERT_TRUE(readPsd(bytes, eager));
  PsdReadOptions defer;
  defer.deferLayerPixels = true;
  ASSERT_TRUE(readPsd(std::make_shared<const Bytes>(bytes), lazy, nullptr, defer));
  ASSERT_TRUE(lazy.layerPending(1));
  EXPECT_TRUE(lazy.layers[1].channel(0)->samples.empty());
  EXPECT_EQ(lazy.merged[0].samples, eager.merged[0].samples);
  for (std::size_t i = 0; i < 3; ++i) {
    // The first layer is decoded with a second argument of 1 and the others with 0; all must match
    // the eager read.
    ASSERT_TRUE(lazy.decodeLayer(i, i == 0 ? 1 : 0));
    for (std::size_t k = 0; k < eager.layers[i].channels.size(); ++k)
      EXPECT_EQ(lazy.layers[i].channels[k].samples, eager.layers[i].channels[k].samples);
  }
  EXPECT_EQ(lazy.source, nullptr); // let go once every layer is decoded

  // Every truncation still fails while reading, deferred or not.
  for (std::size_t n = 0; n < bytes.size(); n += 7) {
    // Prefixes taken every 7 bytes must still fail in deferred mode, because records and lengths
    // are checked while reading.
    PsdDocument doc;
    ASSERT_FALSE(readPsd(std::make_shared<const Bytes>(
                             bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)),
                         doc, nullptr, defer))
        << n;
  }
}

TEST(PsdReader, APackedLayerRowThatOverrunsEmptiesOnlyItsChannel) {
  Document d;
  d.width = d.height = 2;
  d.merged.assign(3, Bytes(4, 1));
  // Two 2 x 2 channels, packed, since layersRle defaults to true. Channel 0's row 1, 2 packs as
  // the literal header 1 followed by 1, 2.
  d.layers = {{"bad", 0, 0, 2, 2, false, 0, 0, 0, 0, {{0, {1, 2, 3, 4}}, {1, {5, 6, 7, 8}}}}};
  Bytes bytes = build(d);
  // Channel 0's first packed row is "1: two literals" (3 bytes); make it claim four.
  // Header, three section lengths, info length and count; the 58-byte record; the
  // channel's compression word and its two row lengths.
  const std::size_t at = 26 + 4 + 4 + 4 + 4 + 2 + 58 + 2 + 4;
  ASSERT_EQ(bytes[at], 1);
  // Header 3 claims four literal bytes in a row only two wide.
  bytes[at] = 3;
  PsdDocument eager, lazy;
  // Read at once, one overrunning row fails the whole document.
  EXPECT_FALSE(readPsd(bytes, eager));
  PsdReadOptions defer;
  defer.deferLayerPixels = true;
  ASSERT_TRUE(readPsd(std::make_shared<const Bytes>(bytes), lazy, nullptr, defer));
  // Decoding the layer reports failure. Channel 0 is left with width 0 and no samples, while
  // channel 1 still decodes.
  EXPECT_FALSE(lazy.decodeLayer(0));
  EXPECT_EQ(lazy.layers[0].channels[0].width, 0u);
  EXPECT_TRUE(lazy.layers[0].channels[0].samples.empty());
  EXPECT_EQ(lazy.layers[0].channels[1].samples, (Bytes{5, 6, 7, 8}));
}

TEST(PsdReader, FilesReadInPartsFetchLayersWhenShown) {
  const auto dir = std::filesystem::path(DSK_TEST_BINARY_DIR) / "psd-parts";
  std::filesystem::create_directories(dir);
  const Bytes bytes = build(layeredDocument(true));
  // Truncates the file, so a shorter write leaves no old bytes behind.
  auto write = [&](const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  const auto file = dir / "layers.psd";
  write(file, bytes);
  PsdDocument eager;
  ASSERT_TRUE(readPsd(bytes, eager));
  // The first part of the layer section holds every record, or (8 bytes) does not.
  for (std::size_t first : {std::size_t{1} << 20, std::size_t{8}}) {
    SCOPED_TRACE(first);
    PsdReadOptions options;
    options.deferLayerPixels = true;
    options.firstRecordBytes = first;
    PsdDocument doc;
    std::string error;
    ASSERT_TRUE(readPsdFile(file, doc, &error, options)) << error;
    EXPECT_EQ(doc.layers.size(), 3u);
    EXPECT_EQ(doc.layers[1].name, "Spot");
    // merged[3] is the alpha plane, decoded while the file is read.
    EXPECT_EQ(doc.merged[3].samples, eager.merged[3].samples);
    ASSERT_TRUE(doc.layerPending(0));
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(doc.decodeLayer(i));
      for (std::size_t k = 0; k < eager.layers[i].channels.size(); ++k)
        EXPECT_EQ(doc.layers[i].channels[k].samples, eager.layers[i].channels[k].samples);
    }
  }
  // Cut anywhere, the file fails to read; changed after opening, its layers show
  // nothing rather than other bytes.
  PsdReadOptions defer;
  defer.deferLayerPixels = true;
  // Files cut every 5 bytes must all fail to open, even with layer pixels deferred.
  for (std::size_t n = 0; n < bytes.size(); n += 5) {
    write(dir / "cut.psd", Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    PsdDocument doc;
    ASSERT_FALSE(readPsdFile(dir / "cut.psd", doc, nullptr, defer)) << n;
  }
  PsdDocument doc;
  ASSERT_TRUE(readPsdFile(file, doc, nullptr, defer));
  Bytes changed = bytes;
  changed.push_back(0);
  // Only one byte is appended, leaving every original byte where it was, yet the later decode must
  // still fail.
  write(file, changed);
  EXPECT_FALSE(doc.decodeLayer(0));
  EXPECT_TRUE(doc.layers[0].channels[0].samples.empty());
  EXPECT_EQ(doc.layers[0].channels[0].width, 0u);
}

// Layer channels compressed with deflate (what current editors and ImageMagick write)
// once read as empty, so every layer showed black. They decode to the samples a raw
// file holds, with and without row prediction, 8- and 16-bit, read at once or deferred.
TEST(PsdReader, DeflatedLayerChannelsDecodeLikeRawOnes) {
  for (unsigned depth : {8u, 16u}) {
    // Read uncompressed, this document is the reference every deflated read must match.
    Document d = layeredDocument(false);
    d.depth = static_cast<std::uint16_t>(depth);
    if (depth == 16) {
      // Two bytes a sample, with values whose differences borrow across the bytes.
      auto widen = [](Bytes& p) {
        Bytes w;
        for (std::size_t i = 0; i < p.size(); ++i) {
          // Each byte p becomes two: high p * 7, plus 0x80 at odd positions, and low 0xFF - p.
          // Neighbours 10 and 11 give 70,245 and 205,244, so 244 - 245 borrows from the high byte.
          w.push_back(static_cast<std::uint8_t>(p[i] * 7 + (i & 1) * 0x80));
          w.push_back(static_cast<std::uint8_t>(0xFF - p[i]));
        }
        p = w;
      };
      for (auto& m : d.merged) widen(m);
      for (auto& l : d.layers)
        for (auto& c : l.channels) widen(c.samples);
    }
    PsdDocument raw;
    std::string error;
    ASSERT_TRUE(readPsd(build(d), raw, &error)) << error;
    for (bool predicted : {false, true}) {
      SCOPED_TRACE(std::to_string(depth) + (predicted ? " bit, predicted" : " bit"));
      Document z = d;
      for (auto& l : z.layers)
        for (auto& c : l.channels) {
          const bool mask = c.id == -2;
          const auto w =
              static_cast<std::uint32_t>(mask ? l.maskRight - l.maskLeft : l.right - l.left);
          // The zero-sized layer's empty channel keeps the raw path, because deflating nothing is
          // not tested here.
          if (!c.samples.empty()) c.stored = deflated(c.samples, w, depth, predicted);
        }
      const Bytes bytes = build(z);
      PsdDocument eager, lazy;
      ASSERT_TRUE(readPsd(bytes, eager, &error)) << error;
      PsdReadOptions defer;
      defer.deferLayerPixels = true;
      ASSERT_TRUE(readPsd(std::make_shared<const Bytes>(bytes), lazy, &error, defer)) << error;
      for (std::size_t i = 0; i < raw.layers.size(); ++i) {
        // Each layer is decoded lazily, and the samples and widths from both modes must equal the
        // raw reading.
        ASSERT_TRUE(lazy.decodeLayer(i));
        for (std::size_t k = 0; k < raw.layers[i].channels.size(); ++k) {
          EXPECT_EQ(eager.layers[i].channels[k].samples, raw.layers[i].channels[k].samples);
          EXPECT_EQ(lazy.layers[i].channels[k].samples, raw.layers[i].channels[k].samples);
          EXPECT_EQ(lazy.layers[i].channels[k].width, raw.layers[i].channels[k].width);
        }
      }
    }
  }
}

// A deflated channel that cannot give exactly its rows fails the way a bad packed row
// does: reading at once fails, a deferred layer empties only that channel. A stream that
// claims a huge layer is refused before anything is allocated for it.
TEST(PsdReader, DeflatedChannelsThatDoNotFillTheirRowsAreRefused) {
  // Eight 9s make two rows of 4. The damaged copy flips two bytes inside the zlib stream, which
  // starts after the 2-byte compression word.
  const Bytes good = deflated(Bytes(8, 9), 4, 8, false);
  Bytes damaged = good;
  damaged[5] ^= 0xFF;
  damaged[6] ^= 0x55;
  // One sample short and one too many for the 4 x 2 layer.
  const Bytes shortRows = deflated(Bytes(7, 9), 4, 8, false);
  const Bytes longRows = deflated(Bytes(9, 9), 4, 8, false);
  const Bytes cut(good.begin(), good.end() - 3);
  Bytes unknown = good;
  // Byte 1 is the low byte of the compression word, so the word becomes 4.
  unknown[1] = 4;
  struct Case {
    const char* name;
    Bytes stored;
    // A 4-wide, 2-high layer unless a case overrides it.
    std::int32_t bottom = 2, right = 4;
  };
  for (const Case& c : {Case{"damaged", damaged}, Case{"short", shortRows}, Case{"long", longRows},
                        Case{"cut", cut}, Case{"compression 4", unknown},
                        Case{"a huge layer from a few bytes", good, 30000, 30000}}) {
    SCOPED_TRACE(c.name);
    Document d;
    d.width = d.height = 2;
    d.merged.assign(3, Bytes(4, 1));
    d.layersRle = false;
    Layer l{"z", 0, 0, c.bottom, c.right, false, 0, 0, 0, 0, {}};
    l.channels.push_back({0, {}, c.stored});
    // A raw second channel of 5s, sized to the layer, shows that its neighbour's failure leaves it
    // intact.
    l.channels.push_back({1, Bytes(std::size_t(c.bottom) * std::size_t(c.right), 5)});
    // The huge case keeps only the deflated channel, since a raw 30000 x 30000 channel would need
    // 900 million bytes.
    if (c.bottom > 2) l.channels.pop_back();
    d.layers = {l};
    const Bytes bytes = build(d);
    PsdDocument eager, lazy;
    std::string error;
    EXPECT_FALSE(readPsd(bytes, eager, &error));
    // The eager error must name the layer channel as the part that failed.
    EXPECT_NE(error.find("layer channel"), std::string::npos) << error;
    PsdReadOptions defer;
    defer.deferLayerPixels = true;
    ASSERT_TRUE(readPsd(std::make_shared<const Bytes>(bytes), lazy, nullptr, defer));
    EXPECT_FALSE(lazy.decodeLayer(0));
    EXPECT_EQ(lazy.layers[0].channels[0].width, 0u);
    EXPECT_TRUE(lazy.layers[0].channels[0].samples.empty());
    // The deferred decode marks the failing channel as damaged as well as emptying it.
    EXPECT_TRUE(lazy.layers[0].channels[0].damaged);
    if (lazy.layers[0].channels.size() > 1) {
      EXPECT_EQ(lazy.layers[0].channels[1].samples, Bytes(8, 5));
    }
  }
  // The good stream itself decodes.
  Document d;
  d.width = d.height = 2;
  d.merged.assign(3, Bytes(4, 1));
  d.layers = {{"z", 0, 0, 2, 4, false, 0, 0, 0, 0, {{0, {}, good}}}};
  PsdDocument doc;
  ASSERT_TRUE(readPsd(build(d), doc));
  // The unchanged stream fills a 4 x 2 layer with eight 9s.
  EXPECT_EQ(doc.layers[0].channels[0].samples, Bytes(8, 9));
}
