// ini_file.h: INI files ("[section]" then "key=value" lines), as the tools' settings
// files ("KorTools.INI") and the user's profile strings use them.
//
// Section and key names are case-insensitive. Saving is atomic and keeps comments,
// blank lines and the order of everything already in the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
  // Loads path; a missing file is an empty file. Returns false only when the file
  // exists and cannot be read.
  bool load(const std::filesystem::path& path, std::string* error = nullptr);
  bool save(const std::filesystem::path& path, std::string* error = nullptr) const;
  void parse(std::string_view text);
  std::string text() const;

  // The value, or fallback when the section or key is missing.
  std::string get(std::string_view section, std::string_view key,
                  std::string_view fallback = {}) const;
  bool has(std::string_view section, std::string_view key) const;
  void set(std::string_view section, std::string_view key, std::string_view value);
  void remove(std::string_view section, std::string_view key);
  std::vector<std::string> keys(std::string_view section) const;

private:
  struct Line {
    std::string raw;     // text as read, for comments and blank lines
    std::string section; // for "[...]" lines
    std::string key;     // for key=value lines
    std::string value;
    enum Kind { Other, Section, Entry } kind = Other;
  };
  // Index of the section header, or -1.
  long findSection(std::string_view section) const;
  long findEntry(std::string_view section, std::string_view key) const;
  std::vector<Line> m_lines;
};

// The user's profile strings: an INI file beside the registry store ("profile.ini",
// or $DSK_PROFILE). Reads re-load the file; writes are atomic.
std::filesystem::path profilePath();
std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view fallback = {});
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value);

} // namespace platform
