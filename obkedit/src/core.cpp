/*
 * Reads NPC name-list files and supplies the number rules the property edits use. readNameList
 * reads at most one byte past the size cap, trims an oversized read back to its last line feed,
 * and hands the bytes to parseNameList. parseNameList puts the two fixed entries first and then
 * gathers one number-and-name pair per usable line. It also counts skipped, dropped and shortened
 * lines into a single problem text. The remaining functions read a leading integer or float from
 * text, round shown decimals back into fixed-point words, and turn pitch and volume settings into
 * preview factors.
 */
#include "core.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

namespace obkedit {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Decimal int32 spanning the whole of text (optional sign, optional blanks around).
std::optional<std::int32_t> wholeInt32(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  // std::from_chars does not accept a leading '+', so it is removed here; a lone "+" leaves empty
  // text and is rejected below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t v = 0;
  const auto* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc{} || p != end || text.empty()) return std::nullopt;
  return v;
}

} // namespace

NameList parseNameList(std::span<const std::uint8_t> bytes, std::string_view fileName) {
  NameList list;
  list.entries.push_back({"Random", 0});
  list.entries.push_back({"Original", 1});
  // Views the bytes as characters without copying; the view lives only as long as the caller's
  // span.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t skipped = 0, dropped = 0, cut = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    // A last line with no line feed still counts, because its end is taken as the end of the text.
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    // The number is everything before the first tab. The name runs from after that tab up to the
    // next tab or the end of the line.
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      ++skipped;
      continue;
    }
    std::string_view name = line.substr(tab + 1);
    if (const std::size_t tab2 = name.find('\t'); tab2 != std::string_view::npos)
      name = name.substr(0, tab2); // a tab ends the name too
    const auto number = wholeInt32(line.substr(0, tab));
    // A line with an unreadable number, an empty name or a NUL byte in the name is skipped.
    if (!number || name.empty() || name.find('\0') != std::string_view::npos) {
      ++skipped;
      continue;
    }
    // The first two entries are the fixed ones, so this counts only names from the file. Once 4096
    // names are kept, later good lines are counted as dropped, while bad lines are still counted
    // as skipped.
    if (list.entries.size() - 2 >= kNameListMaxEntries) {
      ++dropped;
      continue;
    }
    if (name.size() > kNameMaxLength) {
      name = name.substr(0, kNameMaxLength);
      ++cut;
    }
    list.entries.push_back({std::string(name), *number});
  }
  std::string problem;
  // Joins only the nonzero counts with "; ". For example, 2 skipped and 1 cut give "f: 2 line(s) …
  // skipped; 1 name(s) … cut short".
  auto add = [&](std::size_t n, const char* what) {
    if (n == 0) return;
    if (!problem.empty()) problem += "; ";
    problem += std::to_string(n) + what;
  };
  add(skipped, " line(s) without a number, a tab and a name skipped");
  add(dropped, " name(s) beyond the first 4096 dropped");
  add(cut, " name(s) longer than 255 bytes cut short");
  if (!problem.empty()) list.problem = std::string(fileName) + ": " + problem;
  return list;
}

NameList readNameList(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // An empty span yields just "Random" and "Original", so a caller always gets a usable list.
    NameList list = parseNameList({}, path);
    list.problem = path + ": cannot be opened (" + std::strerror(errno) + ")";
    return list;
  }
  // Reading one byte more than the cap is how an oversized file is told apart from one of exactly
  // 1 MiB.
  std::vector<std::uint8_t> bytes(kNameFileMaxBytes + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
  const bool tooBig = got > kNameFileMaxBytes;
  bytes.resize(std::min(got, kNameFileMaxBytes));
  if (tooBig) {
    // Do not parse half a line at the cut.
    const auto lastLf = std::find(bytes.rbegin(), bytes.rend(), std::uint8_t{'\n'});
    // rend() - lastLf is the index just past the last line feed. A 1 MiB prefix with no line feed
    // at all shrinks to zero bytes.
    bytes.resize(static_cast<std::size_t>(bytes.rend() - lastLf));
  }
  NameList list = parseNameList(bytes, path);
  if (tooBig) {
    std::string note = path + ": larger than 1 MiB; only the first 1 MiB was read";
    // A parse problem already begins with "path: ". Dropping those path.size() + 2 characters lets
    // both notes share a single prefix.
    list.problem = list.problem.empty() ? note : note + "; " + list.problem.substr(path.size() + 2);
  }
  return list;
}

// Parses text such as " -12abc" as -12. Blanks, then an optional sign, then at least one digit are
// needed, and trailing text is ignored.
std::optional<std::int64_t> leadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int d = text[i] - '0';
    // v * 10 + d fits only if v <= (kMax - d) / 10. Beyond that point v sticks at kMax, so any
    // longer run of digits saturates.
    v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
  }
  // Negative input saturates at -kMax, one above the int64 minimum.
  return negative ? -v : v;
}

std::optional<double> leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  text.remove_prefix(i);
  // from_chars rejects a leading '+', so it is stripped first, as in wholeInt32.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v,
                                 std::chars_format::fixed | std::chars_format::scientific);
  if (p == text.data()) return std::nullopt;
  // from_chars accepts "inf" and "nan"; the isfinite test turns them into nullopt, just like
  // overflow.
  if (ec == std::errc::result_out_of_range || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::int64_t toFixed(double shown, double scale) {
  const double v = std::round(shown * scale);
  // 9e18 lies inside the int64 range of about ±9.22e18, so the clamped value always converts.
  constexpr double kLimit = 9.0e18;
  return static_cast<std::int64_t>(std::clamp(v, -kLimit, kLimit));
}

double pitchFactor(double semitones) {
  // Twelve semitones give 2.0 and -12 give 0.5.
  return std::pow(2.0, semitones / 12.0);
}

double volumeGain(double percent) {
  // For 50%, the code gives 2048 × ln(0.5) ≈ -1420 hundredths of a dB. Then 10^(-1420/2000) ≈
  // 0.195. Dividing by 2000 turns hundredths of a dB into an amplitude exponent (dB/20).
  const double v = percent <= 1.0 ? 1.0 : std::min(percent, 100.0);
  const double hundredthsDb = std::max(2048.0 * std::log(v / 100.0), -10000.0);
  return std::pow(10.0, hundredthsDb / 2000.0);
}

} // namespace obkedit
