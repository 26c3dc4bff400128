// packjoin: the tree it collects, and the round trip through packsplit.
#include "fastfile/extract.h"
#include "fastfile/join.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace fastfile;
namespace fs = std::filesystem;
using fftest::Capture;
using fftest::readFile;
using fftest::writeFile;

TEST(Join, RoundTripGivesBackTheSameTreeByteForByte) {
  fftest::TempDir tmp;
  const fs::path src = tmp.path() / "src";
  std::string binary;
  // 70000 bytes, more than 65536. Because 7919 is odd, the pattern runs through all 256 byte
  // values.
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7919) & 0xff);
  writeFile(src / "Graphics/Foo.KIG", binary);
  writeFile(src / "Graphics/deep/er/x.txt", "x");
  writeFile(src / "a.b", "");                  // empty file
  writeFile(src / "Levels/level 1.kif", "L1"); // a space in a name
  // An eight-character path, whose terminated field rounds up to 12 bytes.
  writeFile(src / "abcd.efg", "path of 8");

  Capture err;
  JoinStats stats;
  std::string error;
  const fs::path ffl = tmp.path() / "out.ffl";
  // Writes the fast file for the tree at src, counts collected and skipped files in stats and
  // prints warnings to err.
  ASSERT_TRUE(joinDirectory(ffl, src, err.file(), stats, &error)) << error;
  EXPECT_EQ(stats.files, 5u);
  EXPECT_EQ(stats.skipped, 0u);
  EXPECT_EQ(err.text(), "");

  // Entries are sorted by stored path with '\' separators.
  const auto bytes = readFile(ffl);
  MemorySource mem{{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}};
  DirectoryReader dir{mem};
  ASSERT_EQ(dir.readHeader(), HeaderStatus::Ok);
  std::vector<std::string> paths;
  while (auto e = dir.next()) paths.push_back(e->storedPath);
  // Paths sort by bytes, so upper-case 'G' and 'L' come before lower-case 'a', and "Foo" comes
  // before "deep".
  EXPECT_EQ(paths, (std::vector<std::string>{"Graphics\\Foo.KIG", "Graphics\\deep\\er\\x.txt",
                                             "Levels\\level 1.kif", "a.b", "abcd.efg"}));

  fs::create_directories(tmp.path() / "back");
  // The extractor works through this directory descriptor, which is closed only after the
  // Extractor has gone out of scope.
  const int back = ::open((tmp.path() / "back").c_str(), O_RDONLY | O_DIRECTORY);
  Capture out;
  {
    Extractor x{back, false, out.file(), err.file()};
    x.extractFile(ffl, "out.ffl");
    EXPECT_EQ(x.stats().created, 5u);
    EXPECT_EQ(x.stats().passedOver, 0u);
  }
  ::close(back);
  // snapshot also lists directories and file contents, so the empty file and the nested folders
  // must come back too.
  EXPECT_EQ(fftest::snapshot(tmp.path() / "back"), fftest::snapshot(src));
}

TEST(Join, FilesExtractionCouldNotGiveBackAreLeftOutWithAWarning) {
  fftest::TempDir tmp;
  const fs::path src = tmp.path() / "src";
  writeFile(src / "keep.txt", "k");
  writeFile(src / "Makefile", "no dot anywhere");
  writeFile(src / "odd\\name.txt", "backslash in a name");
  fs::create_symlink("keep.txt", src / "link.txt");
  writeFile(src / "out.ffl", "an older output inside the tree");

  Capture err;
  JoinStats stats;
  // The second argument names the output to leave out; it does not count toward the three skipped
  // files. Those three are the Makefile without a dot, the name with a backslash and the symbolic
  // link.
  const auto items = collectTree(src, src / "out.ffl", err.file(), stats);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].storedPath, "keep.txt");
  EXPECT_EQ(stats.skipped, 3u);
  for (const char* what : {"Makefile", "odd\\name.txt", "link.txt: a symbolic link"})
    EXPECT_NE(err.text().find(what), std::string::npos) << what << "\n" << err.text();
}
