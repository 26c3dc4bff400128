/*
 * Stores the viewer's recent-file list and bar visibility as per-user values in the settings
 * store, under two subkeys of kSettingsKey. loadRecentFiles and saveRecentFiles map list positions
 * to the values File1..File4. withRecentFile reorders a list in memory before it is saved. Bar
 * states are stored as dwords and read back with a fallback supplied by the caller.
 */
#include "viewer_settings.h"

#include "platform/registry.h"

#include <algorithm>

namespace layerscope {

namespace {
const std::string kRecentKey = std::string(kSettingsKey) + "\\Recent File List";
const std::string kBarKey = std::string(kSettingsKey) + "\\Bar States";
} // namespace

std::vector<std::string> loadRecentFiles() {
  auto& store = platform::RegistryStore::instance();
  std::vector<std::string> files;
  // A missing, non-string or empty value is skipped rather than ending the loop, so a gap in the
  // stored numbering closes up: stored File1 and File3 come back as a two-entry list.
  for (unsigned i = 1; i <= kRecentFileCount; ++i) {
    platform::RegValue v;
    if (store.getValue(platform::RegRoot::CurrentUser, kRecentKey, "File" + std::to_string(i), v) ==
            platform::kRegSuccess &&
        v.isString() && !v.text.empty())
      files.push_back(v.text);
  }
  return files;
}

void saveRecentFiles(const std::vector<std::string>& files) {
  auto& store = platform::RegistryStore::instance();
  for (unsigned i = 1; i <= kRecentFileCount; ++i) {
    const std::string name = "File" + std::to_string(i);
    // Writes one value per entry and deletes every other slot, so a shorter list leaves no stale
    // values: saving two files removes File3 and File4. Entries beyond the fourth are never
    // written.
    if (i <= files.size())
      store.setValue(platform::RegRoot::CurrentUser, kRecentKey, name,
                     platform::RegValue::sz(files[i - 1]));
    else
      store.deleteValue(platform::RegRoot::CurrentUser, kRecentKey, name);
  }
}

std::vector<std::string> withRecentFile(std::vector<std::string> files, const std::string& file) {
  // Removing an earlier copy first keeps entries unique under exact string comparison. For
  // example, {a,b,c,d} plus c gives {c,a,b,d}, and {a,b,c,d} plus a new e gives {e,a,b,c} after
  // the resize.
  files.erase(std::remove(files.begin(), files.end(), file), files.end());
  files.insert(files.begin(), file);
  if (files.size() > kRecentFileCount) files.resize(kRecentFileCount);
  return files;
}

bool loadBarState(const char* bar, bool fallback) {
  platform::RegValue v;
  // A failed read or a value of another type gives the fallback; any non-zero dword counts as
  // shown.
  if (platform::RegistryStore::instance().getValue(platform::RegRoot::CurrentUser, kBarKey, bar,
                                                   v) != platform::kRegSuccess ||
      v.type != platform::RegType::Dword)
    return fallback;
  return v.dword != 0;
}

void saveBarState(const char* bar, bool shown) {
  platform::RegistryStore::instance().setValue(platform::RegRoot::CurrentUser, kBarKey, bar,
                                               platform::RegValue::dw(shown ? 1 : 0));
}

} // namespace layerscope
