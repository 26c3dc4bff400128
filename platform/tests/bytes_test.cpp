/*
 * Tests ByteReader and ByteWriter: reads in both byte orders, failure when a read runs past the
 * end, failure that persists, sub-readers limited to their slice, and a write, patch and read
 * round trip.
 */
#include "platform/bytes.h"

#include <gtest/gtest.h>

using platform::ByteReader;
using platform::ByteWriter;

TEST(ByteReader, ReadsBothByteOrdersAndFailsPastEnd) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t le, be;
    bool ok;
  };
  const Case cases[] = {
      {"exact", {0x12, 0x34, 0x56, 0x78}, 0x78563412, 0x12345678, true},
      {"short", {0x12, 0x34, 0x56}, 0, 0, false},
      {"empty", {}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteReader le{c.bytes};
    EXPECT_EQ(le.u32le(), c.le);
    EXPECT_EQ(le.ok(), c.ok);
    ByteReader be{c.bytes};
    EXPECT_EQ(be.u32be(), c.be);
    EXPECT_EQ(be.ok(), c.ok);
  }
}

TEST(ByteReader, FailureIsStickyAndSubReadersAreFenced) {
  const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5};
  ByteReader in{bytes};
  // sub(2) fences the new reader to bytes 1 and 2 and advances in past them, so in's next byte is
  // 3.
  ByteReader fenced = in.sub(2);
  EXPECT_EQ(fenced.u16le(), 0x0201);
  EXPECT_EQ(fenced.u8(), 0);
  EXPECT_FALSE(fenced.ok());
  EXPECT_EQ(in.u8(), 3);
  // take(10) asks for more than the two bytes left, so it returns empty and fails in.
  EXPECT_TRUE(in.take(10).empty());
  EXPECT_FALSE(in.ok());
  EXPECT_EQ(in.u8(), 0); // stays failed though a byte remains
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(ByteWriter, RoundTripsThroughReader) {
  ByteWriter w;
  w.u32le(0xdeadbeef);
  w.u16be(0x1234);
  w.f32le(1.5f);
  w.fixedString("abc", 6);
  // Overwrites the first four bytes in place, so the reader sees 0x01020304 instead of the
  // little-endian 0xdeadbeef.
  w.patchU32be(0, 0x01020304);
  ByteReader r{w.data()};
  EXPECT_EQ(r.u32be(), 0x01020304u);
  EXPECT_EQ(r.u16be(), 0x1234);
  EXPECT_EQ(r.f32le(), 1.5f);
  EXPECT_EQ(r.fixedString(6), "abc");
  EXPECT_TRUE(r.atEnd());
}
