// The fast-file layout: path fields, header checks, the bounded directory walk, stored
// path checks and the directory encoder.
#include "fastfile/fast_file.h"

#include "test_util.h"

#include <gtest/gtest.h>

using namespace fastfile;
using fftest::RawEntry;
using fftest::rawFastFile;

namespace {
// Returns no entries and leaves problem untouched when the header is not Ok. Otherwise it takes
// entries until next() gives an empty optional, then copies the reader's problem text, which the
// tests below expect to be empty after a full walk.
std::vector<Entry> readAll(std::span<const std::uint8_t> bytes, std::string* problem = nullptr) {
  MemorySource src{bytes};
  DirectoryReader dir{src};
  std::vector<Entry> out;
  if (dir.readHeader() != HeaderStatus::Ok) return out;
  while (auto e = dir.next()) out.push_back(*e);
  if (problem) *problem = dir.problem();
  return out;
}
} // namespace

TEST(FastFile, PathFieldsAreRoundedAndEntriesFollowOneAnother) {
  struct Case {
    std::string path;
    std::uint64_t field;
  };
  // Each path plus its terminating zero is rounded up to a multiple of four: 3+1 gives 4, 4+1
  // gives 8, 7+1 gives 8 and 8+1 gives 12.
  const Case cases[] = {{"a.b", 4}, {"ab.c", 8}, {"abc.def", 8}, {"abcd.efg", 12}};
  std::vector<JoinItem> items;
  std::uint64_t expectedDir = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pathFieldSize(c.path.size()), c.field);
    // Lengths of three times the path size (9, 12, 21 and 24, 66 in all) give each entry its own
    // nonzero data size.
    items.push_back({c.path, static_cast<std::uint32_t>(c.path.size() * 3)});
    // An entry is a four-byte offset, a four-byte length and its path field, so the directory is
    // 12+16+16+20 = 64 bytes.
    expectedDir += 8 + c.field;
  }
  std::string error;
  const auto bytes = encodeDirectory(items, &error);
  ASSERT_TRUE(bytes) << error;
  ASSERT_EQ(bytes->size(), kHeaderSize + expectedDir);
  // Golden header: magic, version 0, count, data offset from byte 20, reserved 0.
  const std::vector<std::uint8_t> header(bytes->begin(), bytes->begin() + 20);
  // The data offset equals the directory size, 64, which fits in the low byte of its little-endian
  // field.
  EXPECT_EQ(header,
            (std::vector<std::uint8_t>{
                'K', 'F', 'F', 'L', 0, 0, 0, 0, 4, 0, 0, 0, static_cast<std::uint8_t>(expectedDir),
                0,   0,   0,   0,   0, 0, 0}));
  // Golden first entry: offset 0, length 9, "a.b\0".
  EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin() + 20, bytes->begin() + 32),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 9, 0, 0, 0, 'a', '.', 'b', 0}));

  std::vector<std::uint8_t> file = *bytes;
  // Appends the 66 data bytes the entries claim, so every entry's data lie inside the file.
  file.resize(file.size() + (3 + 4 + 7 + 8) * 3, 0x5a);
  const auto entries = readAll(file);
  ASSERT_EQ(entries.size(), 4u);
  // Entries are packed back to back at offsets 0, 9, 21 and 42, and each data start is kHeaderSize
  // + 64 + offset.
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].storedPath, cases[i].path);
    EXPECT_EQ(entries[i].offset, offset);
    EXPECT_EQ(entries[i].dataStart, kHeaderSize + expectedDir + offset);
    EXPECT_TRUE(entries[i].dataInside);
    offset += entries[i].length;
  }
}

TEST(FastFile, HeaderIsCheckedBeforeAnything) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    HeaderStatus status;
  };
  auto v1 = rawFastFile({{0, 1, "a.txt"}}, "x", 1);
  auto badMagic = rawFastFile({{0, 1, "a.txt"}}, "x");
  // Only the fourth magic byte changes and the version stays 0, so only the magic check can fail.
  badMagic[3] = 'X';
  auto short19 = rawFastFile({}, "");
  // A file with no entries and no data is just the 20-byte header; dropping one byte leaves 19.
  short19.pop_back();
  const Case cases[] = {
      {"empty", {}, HeaderStatus::Short},
      {"19 bytes", short19, HeaderStatus::Short},
      {"exactly the header", rawFastFile({}, ""), HeaderStatus::Ok},
      {"version 1", v1, HeaderStatus::BadVersion},
      {"bad magic", badMagic, HeaderStatus::BadMagic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource src{c.bytes};
    DirectoryReader dir{src};
    EXPECT_EQ(dir.readHeader(), c.status);
  }
}

TEST(FastFile, EntriesWhoseDataLieOutsideAreFlaggedAndTheWalkGoesOn) {
  // Entry 0 ends one byte past the end, entry 1 starts past it, entry 2 is fine,
  // entry 3 has an offset that overflows 32 bits when added to the data offset.
  const auto bytes = rawFastFile(
      {{0, 5, "a.txt"}, {9, 1, "b.txt"}, {0, 4, "c.txt"}, {0xffffffffu, 1, "d.txt"}}, "abcd");
  std::string problem;
  const auto entries = readAll(bytes, &problem);
  // The data "abcd" are 4 bytes long, so offset 0 with length 5 reaches byte 5 and offset 9 starts
  // past the end. These entries are still returned, with dataInside false.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_FALSE(entries[0].dataInside);
  EXPECT_FALSE(entries[1].dataInside);
  EXPECT_TRUE(entries[2].dataInside);
  EXPECT_FALSE(entries[3].dataInside);
  // Data that lie outside are flagged on the entry and are not recorded as a walk problem.
  EXPECT_EQ(problem, "");
}

TEST(FastFile, EveryTruncationEndsTheWalkCleanly) {
  const auto whole = rawFastFile({{0, 3, "dir\\one.txt"}, {3, 2, "two.bin"}}, "abcde");
  // The whole file is a 20-byte header, a 36-byte directory (8+12 and 8+8) and 5 data bytes, 61
  // bytes in all. Every prefix from 0 to 61 bytes is read.
  for (std::size_t len = 0; len <= whole.size(); ++len) {
    SCOPED_TRACE(len);
    // A fresh buffer per length so AddressSanitizer sees any overrun.
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len));
    std::string problem;
    const auto entries = readAll(cut, &problem);
    for (const auto& e : entries)
      if (e.dataInside) {
        EXPECT_LE(e.dataStart + e.length, len);
      }
    // The last entry's data are the file's last bytes: any cut loses them.
    if (len < whole.size()) {
      // The second entry's data sit at bytes 59 and 60, so no shorter file may mark them inside.
      EXPECT_FALSE(entries.size() == 2 && entries[1].dataInside);
    }
  }
  std::string problem;
  EXPECT_EQ(readAll(whole, &problem).size(), 2u);
  EXPECT_EQ(problem, "");
}

TEST(FastFile, UnterminatedPathsAndHugeCountsEndTheWalk) {
  // The header gives a data offset of 0 and a count of 1. It is followed by a zero offset, a zero
  // length and a path "abc" that ends without a terminating zero.
  auto unterminated = rawFastFile({}, "", 0, 0, 1);
  for (const char c : std::string("\0\0\0\0\0\0\0\0abc", 11))
    unterminated.push_back(static_cast<std::uint8_t>(c));
  std::string problem;
  EXPECT_TRUE(readAll(unterminated, &problem).empty());
  EXPECT_NE(problem.find("path field of entry 0"), std::string::npos) << problem;

  // Four billion entries announced in a file that holds one: the walk stops at the end.
  const auto huge = rawFastFile({{0, 1, "a.txt"}}, "z", 0, -1, 0xffffffff);
  const auto entries = readAll(huge, &problem);
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_NE(problem.find("after 1 of 4294967295 entries"), std::string::npos) << problem;
}

TEST(FastFile, StoredPathsThatLeaveTheDirectoryAreRefused) {
  struct Case {
    const char* path;
    PathVerdict verdict;
  };
  // Both '/' and '\\' separate components. ".." is refused only when it climbs above the start,
  // and an empty component between doubled separators counts as no level. A drive name is one
  // letter and a colon, so "ab:c.txt" and "1:x.txt" pass.
  const Case cases[] = {
      {"Data\\Sub\\file.txt", PathVerdict::Ok},
      {"a/b\\c.txt", PathVerdict::Ok},
      {"a\\..\\b.txt", PathVerdict::Ok},
      {".\\a.txt", PathVerdict::Ok},
      {"C:.txt", PathVerdict::DriveName},
      {"ab:c.txt", PathVerdict::Ok},
      {"1:x.txt", PathVerdict::Ok},
      {"", PathVerdict::Empty},
      {"\\abs.txt", PathVerdict::Absolute},
      {"/abs.txt", PathVerdict::Absolute},
      {"\\\\server\\share\\x.txt", PathVerdict::Absolute},
      {"C:\\x.txt", PathVerdict::DriveName},
      {"c:x.txt", PathVerdict::DriveName},
      {"..\\x.txt", PathVerdict::ClimbsOut},
      {"a\\..\\..\\x.txt", PathVerdict::ClimbsOut},
      {"a/../../x.txt", PathVerdict::ClimbsOut},
      {".\\..\\x.txt", PathVerdict::ClimbsOut},
      {"a\\\\..\\..\\x.txt", PathVerdict::ClimbsOut},
      {"a\\..", PathVerdict::Ok},
      {"..", PathVerdict::ClimbsOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(checkStoredPath(c.path), c.verdict);
  }
}
