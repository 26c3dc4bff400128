// sequences.h: the sequences file ("Sequences.txt" in the game's Tools folder) that
// lists the animation sequence types and their sub-sequence types.
//
// Format, one line at a time (at most 1024 characters are read of a line):
//   # comment                  skipped anywhere, also inside a type block
//   (blank line)               skipped (blanks, tabs, CR, LF only)
//   NAME NUMBER                outside a block: opens type NAME; NUMBER -1 ends the file
//   \tSUBNAME NUMBER           inside a block: a sub-sequence; NUMBER -1 closes the block
// A line that gives no name and number is reported with its number (from 1, counting
// every line) and reading goes on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kif_exp {

struct SubSequenceType {
  std::string name;
  std::int32_t number = 0;
};
struct SequenceType {
  std::string name;
  std::int32_t number = 0;
  std::vector<SubSequenceType> subSequences;
};

struct SequencesFile {
  std::vector<SequenceType> types;
  std::vector<int> unrecognisedLines; // line numbers, from 1
};

// Parses the text of a sequences file.
SequencesFile parseSequences(std::string_view text);

// Reads and parses the file; false when it cannot be read (a file larger than 4 MiB is
// refused as not a sequences file).
bool readSequencesFile(const std::filesystem::path& path, SequencesFile& out);

} // namespace kif_exp
