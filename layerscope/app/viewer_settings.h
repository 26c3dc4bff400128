// viewer_settings.h: what the viewer keeps in the settings store, under
// HKEY_CURRENT_USER "Software\Korrind\Internal\Layerscope": the recent files (values
// "File1".."File4" of "Recent File List", newest first) and which bars are shown
// (dword values of "Bar States").
#pragma once

#include <string>
#include <vector>

namespace layerscope {

inline constexpr const char* kSettingsKey = "Software\\Korrind\\Internal\\Layerscope";
inline constexpr unsigned kRecentFileCount = 4;

std::vector<std::string> loadRecentFiles();
void saveRecentFiles(const std::vector<std::string>& files);
// Puts `file` first, drops an older entry of it and anything beyond the fourth.
std::vector<std::string> withRecentFile(std::vector<std::string> files, const std::string& file);

// A bar's stored state; `fallback` when nothing is stored.
bool loadBarState(const char* bar, bool fallback);
void saveBarState(const char* bar, bool shown);

} // namespace layerscope
