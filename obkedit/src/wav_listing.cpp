// wav_listing.cpp: the sound-directory listing the sound dialogs use.
#include "core.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace obkedit {

namespace {

// Limits on the listing: at most 65536 names in all, and folders at most 32 levels below the
// starting folder.
constexpr std::size_t kMaxListed = 65536;
constexpr int kMaxDepth = 32;

// Compares the last four characters without regard to case, so b.WAV counts; names shorter than
// four characters never match.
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
    // Symlinked folders are skipped, so a link back to an ancestor cannot make the walk loop.
    if (it->is_symlink(sec) && it->is_directory(sec)) continue;
    if (it->is_directory(sec)) {
      // Folders whose names start with a dot are never entered.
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
    // Paths longer than 255 characters are left out, but the walk goes on with the next file.
    if (rel.size() <= 255) out.push_back(rel);
  }
  if (depth >= kMaxDepth) return;
  for (const auto& d : dirs) {
    if (out.size() >= kMaxListed) return;
    // Stored paths always use backslashes, whatever the host separator is, e.g. sub\deeper\d.wav.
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
