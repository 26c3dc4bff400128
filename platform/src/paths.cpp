/*
 * Converts between stored paths, which use backslashes, and host paths, which use forward slashes.
 * It also finds files whose stored names may differ in letter case from the names on disk.
 * Directory helpers follow XDG variables with HOME fallbacks. findDataFile tries
 * resolveCaseInsensitive against each directory of the data search path in turn.
 */
#include "platform/paths.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>
#include <vector>

#ifndef DSK_INSTALL_DATA_DIR
#define DSK_INSTALL_DATA_DIR "/usr/local/share/dsk-tools"
#endif
#ifndef DSK_SOURCE_ASSETS_DIR
#define DSK_SOURCE_ASSETS_DIR ""
#endif

namespace platform {

std::string toHostPath(std::string_view stored) {
  std::string out(stored);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::filesystem::path hostDirectoryFromStored(std::string_view stored) {
  std::string host = toHostPath(stored);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

std::string toStoredPath(std::string_view host) {
  std::string out(host);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::optional<std::filesystem::path> resolveCaseInsensitive(const std::filesystem::path& base,
                                                            std::string_view path) {
  namespace fs = std::filesystem;
  const std::string host = toHostPath(path);
  if (host.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path direct = host.front() == '/' ? fs::path(host) : base / host;
  // The exact path is tried first, so directory scans run only when case differs.
  if (fs::exists(direct, ec)) return direct;

  fs::path current = host.front() == '/' ? fs::path("/") : base;
  std::size_t pos = 0;
  while (pos <= host.size()) {
    std::size_t next = host.find('/', pos);
    if (next == std::string::npos) next = host.size();
    const std::string part = host.substr(pos, next - pos);
    pos = next + 1;
    // Empty parts from doubled or trailing slashes are skipped, as are "." parts. The loop stops
    // once the last part has been handled.
    if (part.empty() || part == ".") {
      if (next == host.size()) break;
      continue;
    }
    if (part == "..") {
      // ".." is appended literally, not collapsed, so later parts resolve relative to it.
      current /= "..";
    } else if (fs::exists(current / part, ec)) {
      current /= part;
    } else {
      std::optional<fs::path> found;
      // A directory that cannot be read sets ec and yields no entries, so the lookup fails.
      for (const auto& entry : fs::directory_iterator(current, ec)) {
        const std::string name = entry.path().filename().string();
        if (::strcasecmp(name.c_str(), part.c_str()) == 0) {
          // Several names differing only in case: take the first in name order.
          if (!found || name < found->filename().string()) found = entry.path();
        }
      }
      if (!found) return std::nullopt;
      current = *found;
    }
    if (next == host.size()) break;
  }
  return current;
}

namespace {
std::filesystem::path envPath(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::filesystem::path(v) : std::filesystem::path();
}
std::filesystem::path homeDir() {
  auto home = envPath("HOME");
  // Without HOME, /tmp stands in as the home directory.
  return home.empty() ? std::filesystem::path("/tmp") : home;
}
} // namespace

std::filesystem::path configDir() {
  auto xdg = envPath("XDG_CONFIG_HOME");
  if (xdg.empty()) xdg = homeDir() / ".config";
  return xdg / "dsk-tools";
}

std::filesystem::path userDataHome() {
  auto xdg = envPath("XDG_DATA_HOME");
  if (xdg.empty()) xdg = homeDir() / ".local" / "share";
  return xdg;
}

std::vector<std::filesystem::path> dataSearchPath() {
  std::vector<std::filesystem::path> dirs;
  std::error_code ec;
  // A failed current_path gives an empty entry, which findDataFile skips.
  dirs.push_back(std::filesystem::current_path(ec));
  if (auto d = envPath("DSK_DATA_DIR"); !d.empty()) dirs.push_back(d);
  dirs.emplace_back(DSK_INSTALL_DATA_DIR);
  if (std::string_view(DSK_SOURCE_ASSETS_DIR).size()) dirs.emplace_back(DSK_SOURCE_ASSETS_DIR);
  return dirs;
}

std::optional<std::filesystem::path> findDataFile(std::string_view stored) {
  // The order is working directory, DSK_DATA_DIR, install directory, then source assets, and the
  // first match wins.
  for (const auto& dir : dataSearchPath()) {
    if (dir.empty()) continue;
    if (auto p = resolveCaseInsensitive(dir, stored)) return p;
  }
  return std::nullopt;
}

} // namespace platform
