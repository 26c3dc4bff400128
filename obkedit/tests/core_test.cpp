// The parts of the dialogs without Qt: name lists, number rules and the
// sound-directory listing.
#include "core.h"
#include "tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace obkedit;
namespace fs = std::filesystem;

// Turns test text, embedded NUL bytes included, into the byte vector that parseNameList takes.
std::vector<std::uint8_t> bytesOf(const std::string& s) {
  return {s.begin(), s.end()};
}

// Flattens a list to label=value; pairs so that a whole list compares as one string.
std::string labels(const NameList& l) {
  std::string out;
  for (const auto& e : l.entries) out += e.label + "=" + std::to_string(e.value) + ";";
  return out;
}

// Gives a fresh empty folder under DSK_TEST_TMP, or under /tmp when that is unset; anything left
// by an earlier run is removed first.
fs::path tempDir(const std::string& name) {
  const char* base = std::getenv("DSK_TEST_TMP");
  fs::path dir = fs::path(base ? base : "/tmp") / ("obkedit-core-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(ObkNameList, ParsesLinesAndSurvivesHostileText) {
  struct Case {
    const char* name;
    std::string text;
    std::string entries;
    bool problem;
  };
  // Every parsed list starts with these two fixed names, even for empty or unusable input.
  const std::string fixed = "Random=0;Original=1;";
  // The cases show which lines are kept: only a line with a whole number, a tab and a non-empty
  // name. Text after a second tab is ignored, CR is dropped, and each rejected line sets a
  // problem.
  const Case cases[] = {
      {"empty", "", fixed, false},
      {"two names, CRLF dropped, no final newline", "7\tSgt Harlan\r\n12\tCpl Voss",
       fixed + "Sgt Harlan=7;Cpl Voss=12;", false},
      {"a tab ends the name too", "3\tAnna\tsecond column\n", fixed + "Anna=3;", false},
      {"tabs only", "\t\t\t\t", fixed, true},
      {"no tabs", "Sgt Harlan\nCpl Voss\n", fixed, true},
      {"number not whole or too big", "x7\ta\n99999999999\tb\n-4\tc\n", fixed + "c=-4;", true},
      {"empty name, empty lines", "5\t\n\n\n6\tok\n", fixed + "ok=6;", true},
      {"binary with NULs", std::string("1\tA\0B\n\xff\xfe\t\x01\n2\tC\n", 16), fixed + "C=2;",
       true},
  };
  // The binary case is built with an explicit length so that its embedded NUL reaches the parser.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NameList list = parseNameList(bytesOf(c.text), "f.txt");
    EXPECT_EQ(labels(list), c.entries);
    EXPECT_EQ(!list.problem.empty(), c.problem) << list.problem;
    if (c.problem) {
      // A reported problem begins with the file name, as "f.txt: ".
      EXPECT_EQ(list.problem.rfind("f.txt: ", 0), 0u);
    }
  }
}

TEST(ObkNameList, BoundsCountLengthAndFileSize) {
  std::string many;
  // With 5000 lines and a cap of 4096, 5000 - 4096 = 904 names are dropped, and that count must
  // appear in the message.
  for (int i = 0; i < 5000; ++i) many += std::to_string(i) + "\tn" + std::to_string(i) + "\n";
  NameList list = parseNameList(bytesOf(many));
  EXPECT_EQ(list.entries.size(), 2 + kNameListMaxEntries);
  EXPECT_NE(list.problem.find("904 name(s) beyond the first 4096 dropped"), std::string::npos);

  // A 1000-character name is cut to kNameMaxLength rather than refused.
  list = parseNameList(bytesOf("1\t" + std::string(1000, 'x') + "\n"));
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[2].label.size(), kNameMaxLength);

  const fs::path dir = tempDir("names");
  const fs::path huge = dir / "huge.txt";
  {
    std::ofstream out(huge, std::ios::binary);
    const std::string line = "1\t" + std::string(100, 'y') + "\n";
    // Writes more than kNameFileMaxBytes in whole 103-byte lines ("1", a tab, 100 letters and a
    // newline), so the reader must stop at the size limit.
    for (std::size_t n = 0; n < (kNameFileMaxBytes / line.size()) + 100; ++n) out << line;
  }
  list = readNameList(huge.string());
  EXPECT_EQ(list.entries.size(), 2 + kNameListMaxEntries);
  EXPECT_NE(list.problem.find("larger than 1 MiB"), std::string::npos) << list.problem;
  // The cut falls on a line boundary, so the last name kept has all 100 characters.
  EXPECT_EQ(list.entries.back().label, std::string(100, 'y')); // no half line at the cut

  // A file that cannot be opened still yields the two fixed names, and the problem names the file.
  list = readNameList((dir / "missing.txt").string());
  EXPECT_EQ(labels(list), "Random=0;Original=1;");
  EXPECT_NE(list.problem.find("missing.txt: cannot be opened"), std::string::npos);
}

TEST(ObkNumbers, LeadingNumbersAndFixedPoint) {
  struct IntCase {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // leadingInteger skips leading spaces, takes an optional sign and the digits up to the first
  // other character, and saturates at INT64_MAX. It yields nullopt when no digit follows.
  const IntCase ints[] = {{"65535", 65535},
                          {"  12abc", 12},
                          {"-7", -7},
                          {"+3", 3},
                          {"abc", std::nullopt},
                          {"", std::nullopt},
                          {"-", std::nullopt},
                          {"99999999999999999999999", INT64_MAX}};
  for (const auto& c : ints) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(leadingInteger(c.text), c.value);
  }
  EXPECT_EQ(leadingNumber("4.35 m"), 4.35);
  EXPECT_EQ(leadingNumber("-0.5"), -0.5);
  EXPECT_EQ(leadingNumber("x1"), std::nullopt);
  // An overflow to infinity counts as no number.
  EXPECT_EQ(leadingNumber("1e999"), std::nullopt);
  // Shown decimals come back to the word they were shown from.
  EXPECT_EQ(toFixed(4.35, 1000), 4350);
  // toFixed rounds to the nearest unit: 0.29 * 100 lies just below 29 in binary and would truncate
  // to 28. 1.5 * 65536 = 98304 = 0x18000, and huge inputs clamp at 9000000000000000000 instead of
  // overflowing.
  EXPECT_EQ(toFixed(0.29, 100), 29);
  EXPECT_EQ(toFixed(1.5, 65536), 0x18000);
  EXPECT_EQ(toFixed(1e300, 1000), 9000000000000000000LL);
}

TEST(ObkNumbers, PreviewPitchAndVolume) {
  // pitchFactor is 2 to the power of semitones / 12, so 12 doubles the pitch and -24 quarters it.
  EXPECT_DOUBLE_EQ(pitchFactor(12), 2.0);
  EXPECT_DOUBLE_EQ(pitchFactor(-24), 0.25);
  EXPECT_DOUBLE_EQ(volumeGain(100), 1.0);
  // 50 %: 2048 ln(0.5) = -1419.6 hundredths of a decibel.
  EXPECT_NEAR(volumeGain(50), std::pow(10.0, 2048 * std::log(0.5) / 2000), 1e-12);
  EXPECT_DOUBLE_EQ(volumeGain(0.5), volumeGain(1)); // at or below 1 counts as 1
  EXPECT_GT(volumeGain(1), 0.0);
}

TEST(ObkWave, ListsFilesBeforeFoldersAndSkipsHiddenAndLinks) {
  const fs::path dir = tempDir("listing");
  // Files with a mixed-case extension, a non-WAV file, nested, hidden and sibling folders; each
  // file holds one byte.
  for (const char* f :
       {"b.WAV", "a.wav", "z.txt", "sub/c.wav", "sub/deeper/d.wav", ".hidden/e.wav", "aa/f.wav"}) {
    fs::create_directories((dir / f).parent_path());
    std::ofstream(dir / f) << "x";
  }
  // A symlink to the root itself; following it would recurse forever.
  fs::create_directory_symlink(dir, dir / "loop");
  // Root files come first in byte order, then the folders aa and sub in order, each with its own
  // files before its subfolders; .hidden, loop and z.txt are absent.
  const std::vector<std::string> expected = {"a.wav", "b.WAV", "aa\\f.wav", "sub\\c.wav",
                                             "sub\\deeper\\d.wav"};
  EXPECT_EQ(listWavFiles(dir), expected);
  // A missing folder gives an empty listing, not an error.
  EXPECT_TRUE(listWavFiles(dir / "absent").empty());
}

TEST(ObkTables, SelectionRulesOfTheTables) {
  // Armour value 1 is Big; key 25 falls in the 21-29 gap and has no label.
  EXPECT_STREQ(labelForValue(kArmour, 1), "Big");
  EXPECT_EQ(labelForValue(kKeys, 25), nullptr);
  // Type 7 (Marine) has 18 subtypes, type 10 is outside 1-9, and any valid Tombrel type has
  // exactly one subtype.
  EXPECT_EQ(dskCharacterSubtypes(7).size(), 18u);
  EXPECT_TRUE(dskCharacterSubtypes(10).empty());
  EXPECT_EQ(tombrelCreatureSubtypes(10).size(), 1u);
  // First every civilian value, then soldier values that must not count as civilian.
  for (int s : {30, 31, 32, 40, 41, 80, 90, 91, 100, 110, 120})
    EXPECT_TRUE(isCivilianSubtype(s)) << s;
  for (int s : {0, 5, 10, 20, 50, 60, 70}) EXPECT_FALSE(isCivilianSubtype(s)) << s;
}

} // namespace
