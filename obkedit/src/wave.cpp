// wave.cpp: the WAVE reader and the sound-directory listing the sound dialogs use.
#include "core.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>

namespace obkedit {

namespace {

constexpr std::size_t kMaxListed = 65536;
constexpr int kMaxDepth = 32;

// Little-endian reads. The caller must already have checked that at + 4 (or at + 2) bytes are in
// range, because span indexing is unchecked.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

} // namespace

// Checks the RIFF/WAVE header and a PCM fmt chunk of 16 or 18 bytes that follows it directly. It
// accepts 1-2 channels, 8 or 16 bits and a rate of 1-384000, then finds the data chunk. On failure
// it stores a reason in error when error is non-null and returns nullopt.
std::optional<WaveData> parseWave(std::span<const std::uint8_t> b, std::string* error) {
  auto fail = [&](const char* what) -> std::optional<WaveData> {
    if (error) *error = what;
    return std::nullopt;
  };
  // 20 bytes cover the 12-byte RIFF header plus the first chunk's 8-byte header, so the fmt id and
  // size read below are in range.
  if (b.size() < 20 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return fail("not a RIFF WAVE file");
  std::size_t at = 12;
  const std::uint32_t fmtSize = le32(b, at + 4);
  if (std::memcmp(b.data() + at, "fmt ", 4) != 0 || (fmtSize != 16 && fmtSize != 18))
    return fail("the format chunk is missing or not 16 or 18 bytes");
  at += 8;
  // The file must hold the whole fmt chunk plus the next chunk's 8-byte header. at is 20 and the
  // size is already known to be at least 20, so the subtraction cannot wrap.
  if (b.size() - at < fmtSize + 8) return fail("the file ends inside the format chunk");
  WaveData w;
  const std::uint16_t format = le16(b, at);
  w.channels = le16(b, at + 2);
  w.rate = le32(b, at + 4);
  // Bits per sample sit at offset 14; the byte rate and block align at offsets 8-13 are not read.
  w.bits = le16(b, at + 14);
  at += fmtSize;
  if (format != 1) return fail("the sound is not PCM");
  if (w.channels != 1 && w.channels != 2) return fail("only 1 or 2 channels are played");
  if (w.bits != 8 && w.bits != 16) return fail("only 8 or 16 bits are played");
  if (w.rate == 0 || w.rate > 384000) return fail("the sample rate is out of range");
  // The data chunk, with at most one other chunk before it.
  for (int tries = 0; tries < 2; ++tries) {
    // Each try needs a full 8-byte chunk header. The data chunk may come first or after exactly
    // one other chunk, so two extra chunks fail.
    if (b.size() - at < 8) return fail("the file ends before the data chunk");
    const std::uint32_t size = le32(b, at + 4);
    if (std::memcmp(b.data() + at, "data", 4) == 0) {
      at += 8;
      // A data size larger than the bytes left is clamped to the end of the file and then cut to
      // whole frames. 16-bit stereo has 4-byte frames, so 10 remaining bytes give 8.
      const std::size_t n = std::min<std::size_t>(size, b.size() - at);
      const std::size_t frame = static_cast<std::size_t>(w.channels) * (w.bits / 8);
      w.samples = b.subspan(at, n - n % frame);
      return w;
    }
    // RIFF chunks are padded to an even length, so an odd size skips one byte more: size 3 skips 8
    // + 3 + 1 = 12 bytes.
    const std::size_t skip = std::size_t{8} + size + (size & 1);
    if (skip > b.size() - at) return fail("a chunk runs past the end of the file");
    at += skip;
  }
  return fail("no data chunk after the format chunk");
}

namespace {

bool endsWithWav(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".wav";
}

void listInto(const std::filesystem::path& dir, const std::string& stored, int depth,
              std::vector<std::string>& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<std::string> files, dirs;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    std::error_code sec;
    if (it->is_symlink(sec) && it->is_directory(sec)) continue;
    if (it->is_directory(sec)) {
      if (!name.empty() && name[0] != '.') dirs.push_back(name);
    } else if (endsWithWav(name)) {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
  for (const auto& f : files) {
    if (out.size() >= kMaxListed) return;
    const std::string rel = stored + f;
    if (rel.size() <= 255) out.push_back(rel);
  }
  if (depth >= kMaxDepth) return;
  for (const auto& d : dirs) {
    if (out.size() >= kMaxListed) return;
    listInto(dir / d, stored + d + "\\", depth + 1, out);
  }
}

} // namespace

std::vector<std::string> listWavFiles(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  if (!dir.empty()) listInto(dir, {}, 0, out);
  return out;
}

} // namespace obkedit
