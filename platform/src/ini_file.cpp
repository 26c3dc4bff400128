/*
 * Keeps an INI file as an ordered list of lines, each tagged as a section header, a key=value
 * entry or other text kept as read, so comments and blank lines survive a load and save. load
 * reads the file and parse splits it. get, has, set, remove and keys search that list front to
 * back, so with duplicate keys the first match wins. text rebuilds the file and save writes it.
 * GetProfileString and WriteProfileString build a fresh IniFile at profilePath on every call.
 */
#include "platform/ini_file.h"

#include "platform/file_io.h"
#include "platform/paths.h"
#include "text_util.h"

#include <cstdlib>

namespace platform {

using detail::iequals;
using detail::trim;

bool IniFile::load(const std::filesystem::path& path, std::string* error) {
  m_lines.clear();
  std::error_code ec;
  // A missing file is not an error: the list stays empty, and a later set and save creates the
  // file.
  if (!std::filesystem::exists(path, ec)) return true;
  // 64u << 20 is 67,108,864 bytes (64 MiB).
  auto bytes = readWholeFile(path, error, 64u << 20);
  if (!bytes) return false;
  parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return true;
}

void IniFile::parse(std::string_view text) {
  m_lines.clear();
  std::string current;
  // The text is split on '\n' alone, and a trailing newline ends the loop without adding a line:
  // "a=1\n" gives one line, while "a=1\n\n" gives the entry plus one empty Other line.
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    // Dropping the '\r' of CRLF endings means text() writes the file back with plain '\n'.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    Line line;
    line.raw = std::string(raw);
    const std::string_view t = trim(raw);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      line.kind = Line::Section;
      line.section = std::string(trim(t.substr(1, t.size() - 2)));
      current = line.section;
    } else if (!t.empty() && t.front() != ';' && t.front() != '#' &&
               t.find('=') != std::string_view::npos) {
      const auto eq = t.find('=');
      line.kind = Line::Entry;
      // Entries take the name of the latest header; entries before any header get the empty
      // section.
      line.section = current;
      line.key = std::string(trim(t.substr(0, eq)));
      // The value is everything after the first '=', trimmed, so "a = b=c" gives key "a" and value
      // "b=c", written back as "a=b=c".
      line.value = std::string(trim(t.substr(eq + 1)));
    }
    m_lines.push_back(std::move(line));
  }
}

std::string IniFile::text() const {
  std::string out;
  for (const auto& l : m_lines) {
    switch (l.kind) {
    case Line::Section:
      out += "[" + l.section + "]";
      break;
    case Line::Entry:
      out += l.key + "=" + l.value;
      break;
    case Line::Other:
      out += l.raw;
      break;
    }
    out += "\n";
  }
  return out;
}

bool IniFile::save(const std::filesystem::path& path, std::string* error) const {
  std::error_code ec;
  // ec swallows directory-creation errors; only the result of writeFileAtomic is returned.
  if (!path.parent_path().empty()) std::filesystem::create_directories(path.parent_path(), ec);
  return writeFileAtomic(path, text(), error);
}

long IniFile::findSection(std::string_view section) const {
  for (std::size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].kind == Line::Section && iequals(m_lines[i].section, section))
      return static_cast<long>(i);
  return -1;
}

long IniFile::findEntry(std::string_view section, std::string_view key) const {
  for (std::size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].kind == Line::Entry && iequals(m_lines[i].section, section) &&
        iequals(m_lines[i].key, key))
      return static_cast<long>(i);
  return -1;
}

std::string IniFile::get(std::string_view section, std::string_view key,
                         std::string_view fallback) const {
  const long i = findEntry(section, key);
  return i < 0 ? std::string(fallback) : m_lines[static_cast<std::size_t>(i)].value;
}

bool IniFile::has(std::string_view section, std::string_view key) const {
  return findEntry(section, key) >= 0;
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  if (const long i = findEntry(section, key); i >= 0) {
    m_lines[static_cast<std::size_t>(i)].value = std::string(value);
    return;
  }
  Line entry;
  entry.kind = Line::Entry;
  entry.section = std::string(section);
  entry.key = std::string(key);
  entry.value = std::string(value);
  long s = findSection(section);
  // A section not yet present gets a new header, with the entry appended after it at the end of
  // the file.
  if (s < 0) {
    Line header;
    header.kind = Line::Section;
    header.section = std::string(section);
    m_lines.push_back(header);
    m_lines.push_back(std::move(entry));
    return;
  }
  // After the section's last entry.
  std::size_t at = static_cast<std::size_t>(s) + 1;
  // The loop runs up to the next header and leaves at just past the section's last Entry, so
  // trailing comments stay below the new key. With [S], a=1, ;note, [T] at 0..3, at ends as 2 and
  // the key lands before ;note.
  for (std::size_t i = at; i < m_lines.size() && m_lines[i].kind != Line::Section; ++i)
    if (m_lines[i].kind == Line::Entry) at = i + 1;
  m_lines.insert(m_lines.begin() + static_cast<long>(at), std::move(entry));
}

void IniFile::remove(std::string_view section, std::string_view key) {
  // Only the first matching entry is erased, so a duplicate further down becomes what get returns.
  if (const long i = findEntry(section, key); i >= 0) m_lines.erase(m_lines.begin() + i);
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
  std::vector<std::string> out;
  for (const auto& l : m_lines)
    if (l.kind == Line::Entry && iequals(l.section, section)) out.push_back(l.key);
  return out;
}

std::filesystem::path profilePath() {
  // Empty variables count as unset. DSK_PROFILE names the file itself; otherwise profile.ini sits
  // beside the DSK_REGISTRY path, and failing both, in configDir().
  if (const char* p = std::getenv("DSK_PROFILE"); p && *p) return p;
  if (const char* r = std::getenv("DSK_REGISTRY"); r && *r)
    return std::filesystem::path(r).parent_path() / "profile.ini";
  return configDir() / "profile.ini";
}

std::string GetProfileString(std::string_view section, std::string_view key,
                             std::string_view fallback) {
  IniFile ini;
  if (!ini.load(profilePath())) return std::string(fallback);
  return ini.get(section, key, fallback);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value) {
  IniFile ini;
  const auto path = profilePath();
  // A file that exists but cannot be read is never overwritten.
  if (!ini.load(path)) return false;
  ini.set(section, key, value);
  return ini.save(path);
}

} // namespace platform
