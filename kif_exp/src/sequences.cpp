// sequences.cpp: the sequences file parser.
#include "kif_exp/sequences.h"
#include "platform/text_lines.h"

#include <charconv>
#include <fstream>
#include <optional>

namespace kif_exp {

namespace {

constexpr std::size_t kMaxLine = 1023; // a 1024-byte line buffer with its terminator
// Files above 4 MiB (4 << 20 = 4,194,304 bytes) are refused before anything is read.
constexpr std::uintmax_t kMaxFileSize = 4u << 20;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A name and a number as "%s %d" reads them: blanks, a word, blanks, an integer (its
// digits may be followed by anything). Nothing when either is missing.
std::optional<SubSequenceType> nameAndNumber(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  const std::size_t nameStart = i;
  while (i < line.size() && !isBlank(line[i])) ++i;
  if (i == nameStart) return std::nullopt;
  SubSequenceType out;
  out.name = std::string{line.substr(nameStart, i - nameStart)};
  while (i < line.size() && isBlank(line[i])) ++i;
  // from_chars takes no leading '+', so it is skipped here as "%d" would skip it; "-7" still
  // reaches from_chars and parses as -7.
  if (i < line.size() && line[i] == '+') ++i;
  long long value = 0;
  const char* first = line.data() + i;
  const char* last = line.data() + line.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  // The number is read as long long and then range-checked, so "3000000000" fails; "x" gives end
  // == first and also fails.
  if (ec != std::errc{} || end == first || value < INT32_MIN || value > INT32_MAX)
    return std::nullopt;
  out.number = static_cast<std::int32_t>(value);
  return out;
}

} // namespace

// Outside a block, an entry opens a new type; inside, entries become its sub-sequences until one
// numbered -1 closes the block. A -1 outside a block ends parsing. For example, "walk 3", "step
// 1", "x -1" and "y -1" give type walk 3 holding step 1, then stop.
SequencesFile parseSequences(std::string_view text) {
  SequencesFile out;
  bool inBlock = false;
  platform::TextLines lines{text};
  while (auto next = lines.next()) {
    std::string_view line = *next;
    const int lineNumber = lines.number();
    // A longer line keeps only its first 1023 characters, and the rest is dropped.
    if (line.size() > kMaxLine) line = line.substr(0, kMaxLine);
    // Only a '#' in the first column marks a comment; "  #x" goes on to nameAndNumber.
    if (!line.empty() && line[0] == '#') continue;
    bool blank = true;
    for (const char c : line) blank = blank && isBlank(c);
    if (blank) continue;
    const auto entry = nameAndNumber(line);
    if (!entry) {
      out.unrecognisedLines.push_back(lineNumber);
      continue;
    }
    if (!inBlock) {
      if (entry->number == -1) break; // the end of the file
      out.types.push_back({entry->name, entry->number, {}});
      inBlock = true;
    } else if (entry->number == -1) {
      inBlock = false;
    } else {
      // back() always exists here, because inBlock is set only after a push_back.
      out.types.back().subSequences.push_back(*entry);
    }
  }
  return out;
}

bool readSequencesFile(const std::filesystem::path& path, SequencesFile& out) {
  std::error_code ec;
  // On any failure, out is left as it was.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFileSize) return false;
  std::ifstream in{path, std::ios::binary};
  if (!in) return false;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  // The string is shrunk to the bytes actually read if the stream delivers fewer than file_size
  // reported.
  text.resize(static_cast<std::size_t>(in.gcount()));
  out = parseSequences(text);
  return true;
}

} // namespace kif_exp
