// core.h: the parts of the property dialogs that need no Qt: the NPC name-list
// reader and the number rules the edits use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace obkedit {

struct NameEntry {
  std::string label;
  std::int32_t value;
};

// The names a Marine's name combo offers: "Random" (0), "Original" (1), then one
// entry per line of the file in file order.
struct NameList {
  std::vector<NameEntry> entries;
  std::string problem; // empty, or what was wrong with the file (names the file)
};

inline constexpr std::size_t kNameFileMaxBytes = 1u << 20; // read no more than this
inline constexpr std::size_t kNameListMaxEntries = 4096;   // names kept beyond the two
inline constexpr std::size_t kNameMaxLength = 255;         // bytes of one name

// Parses a name-list file's bytes. A line is a decimal number, a tab and a name; a
// line feed or a tab ends a text, and a carriage return before the line feed is
// dropped. Lines that do not hold a number and a name are skipped and counted in
// problem. Never fails: the two fixed entries are always there.
NameList parseNameList(std::span<const std::uint8_t> bytes, std::string_view fileName = {});
// Reads and parses path; a file that cannot be opened gives the two fixed entries
// and says why in problem. Files above kNameFileMaxBytes are read up to that size.
NameList readNameList(const std::string& path);

// File names of the two lists, put after the caller's prefix.
inline constexpr const char* kCivilianNameFile = "hnpc_civvie.txt";
inline constexpr const char* kMarineNameFile = "hnpcmarine.txt";

// The whole number at the start of text (after blanks, with an optional sign),
// saturated to the int64 range; nullopt when the text does not start with one.
std::optional<std::int64_t> leadingInteger(std::string_view text);
// The floating-point number at the start of text; nullopt when there is none.
std::optional<double> leadingNumber(std::string_view text);

// A number shown with decimals back into the fixed-point word it came from, rounded
// to the nearest step so that OK on an untouched dialog stores what was shown.
std::int64_t toFixed(double shown, double scale);

// Sound preview: the frequency factor of a pitch shift in semitones, and the gain
// (linear, 0-1) of a volume in percent, through the game's attenuation of
// 2048 x ln(v / 100) hundredths of a decibel (v at or below 1 counts as 1).
double pitchFactor(double semitones);
double volumeGain(double percent);

// ---------------------------------------------------------------------------------
// Sounds

// Every "*.wav" below dir (any case), as '\' separated paths relative to dir: a
// directory's files in name order, then its subdirectories in name order. Hidden
// directories (names starting with '.') and symbolic links to directories are
// skipped; an unreadable directory lists nothing. Names longer than 255 bytes are
// left out (the records hold 256 bytes with the terminator).
std::vector<std::string> listWavFiles(const std::filesystem::path& dir);

} // namespace obkedit
