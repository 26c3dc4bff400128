// registry.cpp: the registry store's text file, its parser and its locked updates.
//
// Contents:
//   1. Key paths and names
//   2. The document: keys in a map ordered by lower-cased full path
//   3. Text format: writing and parsing
//   4. Locked load / modify / replace
//   5. The public operations
#include "platform/registry.h"

#include "platform/file_io.h"
#include "platform/paths.h"
#include "text_util.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {

using detail::iequals;
using detail::lower;
using detail::trim;

// ---------------------------------------------------------------------------------
// 1. Key paths and names

std::string_view rootName(RegRoot root) {
  switch (root) {
  case RegRoot::LocalMachine:
    return "HKEY_LOCAL_MACHINE";
  case RegRoot::CurrentUser:
    return "HKEY_CURRENT_USER";
  case RegRoot::ClassesRoot:
    return "HKEY_CLASSES_ROOT";
  }
  // Reached only when root holds a value outside the three named ones; it then falls back to the
  // local-machine name rather than returning nothing.
  return "HKEY_LOCAL_MACHINE";
}

namespace {

// Matches the long root name or its four-letter short form in any letter case, so "hkcu" and
// "HKEY_Current_User" both give CurrentUser; any other text, an empty one included, gives nothing.
std::optional<RegRoot> parseRoot(std::string_view name) {
  if (iequals(name, "HKEY_LOCAL_MACHINE") || iequals(name, "HKLM")) return RegRoot::LocalMachine;
  if (iequals(name, "HKEY_CURRENT_USER") || iequals(name, "HKCU")) return RegRoot::CurrentUser;
  if (iequals(name, "HKEY_CLASSES_ROOT") || iequals(name, "HKCR")) return RegRoot::ClassesRoot;
  return std::nullopt;
}

// Splits a key path into its components, trimmed of blanks, ignoring empty ones
// ("a\\\\ b \\" -> a, b).
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // pos runs up to size() inclusive so the part after a trailing backslash is still visited; next
  // + 1 then passes size() and ends the loop. An empty path yields no components.
  while (pos <= path.size()) {
    std::size_t next = path.find('\\', pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view part = trim(path.substr(pos, next - pos));
    if (!part.empty()) out.emplace_back(part);
    pos = next + 1;
  }
  return out;
}

// Why a key path cannot be stored, or nothing: key names hold no control characters
// (they are written unquoted in the file), each is at most kRegMaxKeyNameLength
// characters and a path has at most kRegMaxKeyDepth of them. The limits are the
// system registry's; they also keep every operation's cost in proportion to the store.
std::optional<std::string> keyPathProblem(std::string_view path) {
  // The control-character test runs over the raw path before any trimming, so even a tab at the
  // edge of a component is rejected rather than trimmed away.
  if (std::any_of(path.begin(), path.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return std::string("control character in a key name");
  std::size_t depth = 0;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('\\', pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view part = trim(path.substr(pos, next - pos));
    // Only non-empty trimmed parts count, matching what components() keeps: a path with a doubled
    // separator between a and b has depth 2, and the length limit applies to the trimmed name.
    if (!part.empty()) {
      if (part.size() > kRegMaxKeyNameLength)
        return "key name of " + std::to_string(part.size()) + " characters (at most " +
               std::to_string(kRegMaxKeyNameLength) + ")";
      if (++depth > kRegMaxKeyDepth)
        return "key path deeper than " + std::to_string(kRegMaxKeyDepth) + " levels";
    }
    pos = next + 1;
  }
  return std::nullopt;
}

std::optional<std::string> valueNameProblem(std::string_view name) {
  // Value names are only length-checked: unlike key names they are written quoted, where
  // appendQuoted escapes control characters.
  if (name.size() > kRegMaxValueNameLength)
    return "value name of " + std::to_string(name.size()) + " characters (at most " +
           std::to_string(kRegMaxValueNameLength) + ")";
  return std::nullopt;
}

} // namespace

std::optional<std::pair<RegRoot, std::string>> parseKeyPath(std::string_view full) {
  full = trim(full);
  const std::size_t sep = full.find('\\');
  const auto root = parseRoot(full.substr(0, sep));
  if (!root) return std::nullopt;
  std::string rest;
  if (sep != std::string_view::npos) {
    for (const auto& c : components(full.substr(sep + 1))) {
      if (!rest.empty()) rest += '\\';
      rest += c;
    }
  }
  return std::make_pair(*root, rest);
}

// ---------------------------------------------------------------------------------
// 2. The document

namespace {

// One key. values keep insertion order, which is the order they are written and listed in, while
// index maps each lower-cased value name to its position in values so lookups ignore case.
struct KeyNode {
  std::string display; // full path as first created: "HKEY_LOCAL_MACHINE\Software\X"
  std::vector<RegNamedValue> values;
  std::unordered_map<std::string, std::size_t> index; // lower(value name) -> values[i]

  RegNamedValue* findValue(std::string_view name) {
    auto it = index.find(lower(name));
    return it == index.end() ? nullptr : &values[it->second];
  }
  // emplace keeps an existing index entry, so this must only be called for a name findValue does
  // not already find; setValue and parseDocument check first.
  void addValue(RegNamedValue value) {
    index.emplace(lower(value.name), values.size());
    values.push_back(std::move(value));
  }
  // Sets or adds; answers whether anything changed.
  bool setValue(std::string_view name, const RegValue& value) {
    if (RegNamedValue* existing = findValue(name)) {
      // An equal value reports no change, which lets modify skip rewriting the file.
      if (existing->value == value) return false;
      existing->value = value;
      return true;
    }
    // A new name keeps the case given here; a later set in other case updates the value but not
    // the stored name.
    addValue({std::string(name), value});
    return true;
  }
  bool eraseValue(std::string_view name) {
    auto it = index.find(lower(name));
    if (it == index.end()) return false;
    // Erasing shifts every later value down one place, so the whole index is rebuilt rather than
    // adjusted, at the cost of a pass over the key's values.
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(it->second));
    index.clear();
    for (std::size_t i = 0; i < values.size(); ++i) index.emplace(lower(values[i].name), i);
    return true;
  }
};

// Keys are held by lower-cased full path, so lookups ignore case and the entries that start with a
// key's path plus a backslash sort next to each other. A root gets an entry only when created
// directly, by a [root] line or a value set on a bare root; create never adds one as an ancestor.
struct Document {
  // By lower(display); a transparent order so that prefixes are looked up without copies.
  std::map<std::string, KeyNode, std::less<>> keys;

  static std::string fullPath(RegRoot root, std::string_view path) {
    std::string full(rootName(root));
    // Rebuilt from components, so (CurrentUser, " Software\\X\") gives
    // HKEY_CURRENT_USER\Software\X; the case of path is kept and only map keys are lowered.
    for (const auto& c : components(path)) full += "\\" + c;
    return full;
  }

  KeyNode* find(const std::string& full) {
    auto it = keys.find(lower(full));
    return it == keys.end() ? nullptr : &it->second;
  }

  bool exists(const std::string& full) {
    // A path with no backslash is a bare root, which counts as existing whether or not it has an
    // entry.
    return full.find('\\') == std::string::npos || find(full) != nullptr;
  }

  // Creates the key and its ancestors, keeping the case of those that exist. full is
  // in the form fullPath gives. Costs one lookup when the parent exists (as it does
  // for every key line of a file the store wrote), never a walk from the root per key.
  KeyNode& create(const std::string& full) {
    const std::string low = lower(full);
    // This fast path also serves a key line repeated in a file: the same path in any case returns
    // the first node and keeps its display.
    if (auto it = keys.find(low); it != keys.end()) return it->second;
    std::vector<std::size_t> ends; // end of each prefix: the root, then each component
    for (std::size_t i = 0; i < full.size(); ++i)
      if (full[i] == '\\') ends.push_back(i);
    ends.push_back(full.size());
    if (ends.size() == 1) {
      auto& root = keys[low];
      root.display = full;
      return root;
    }
    // The deepest ancestor below the root that exists already.
    std::size_t from = 1;
    // If no ancestor is found the display starts from the root name as spelled in full, and the
    // root's own entry is neither looked up nor created.
    std::string display = full.substr(0, ends[0]);
    // k counts down from the parent's prefix to the first component's, so the first hit is the
    // deepest existing ancestor. For HKEY_CURRENT_USER\A\B, ends is {17, 19, 21}; if the entry for
    // ...\a exists, from becomes 2 and only \B is appended to that node's display.
    for (std::size_t k = ends.size() - 1; k-- > 1;) {
      if (auto it = keys.find(std::string_view(low).substr(0, ends[k])); it != keys.end()) {
        display = it->second.display;
        from = k + 1;
        break;
      }
    }
    KeyNode* node = nullptr;
    for (std::size_t k = from; k < ends.size(); ++k) {
      display += std::string_view(full).substr(ends[k - 1], ends[k] - ends[k - 1]);
      auto [it, inserted] = keys.try_emplace(low.substr(0, ends[k]));
      if (inserted) it->second.display = display;
      // When the entry already existed its stored display wins and later components are appended
      // to it, so a request in other case never re-cases an existing key.
      display = it->second.display;
      node = &it->second;
    }
    // from is at most ends.size() - 1, so the loop above runs at least once and node is set.
    return *node;
  }

  // Full lower-case paths of the key and everything below it.
  std::vector<std::string> subtree(const std::string& full) {
    std::vector<std::string> out;
    const std::string low = lower(full);
    const std::string prefix = low + "\\";
    // Starts at the key's own entry, or the first after it, and collects entries while each equals
    // the key or begins with its path plus a backslash, stopping at the first that does neither.
    for (auto it = keys.lower_bound(low); it != keys.end(); ++it) {
      if (it->first != low && it->first.compare(0, prefix.size(), prefix) != 0) break;
      out.push_back(it->first);
    }
    return out;
  }

  std::vector<std::string> children(const std::string& full) {
    std::vector<std::string> out;
    const std::string prefix = lower(full) + "\\";
    // Starting at the prefix reaches the first entry under the key directly; entries with a
    // further backslash are deeper and skipped. Names come from display, so they keep stored case,
    // in lower-cased order.
    for (auto it = keys.lower_bound(prefix); it != keys.end(); ++it) {
      if (it->first.compare(0, prefix.size(), prefix) != 0) break;
      if (it->first.find('\\', prefix.size()) == std::string::npos)
        out.push_back(it->second.display.substr(prefix.size()));
    }
    return out;
  }
};

RegNamedValue* findValue(KeyNode& key, std::string_view name) {
  return key.findValue(name);
}

// ---------------------------------------------------------------------------------
// 3. Text format

void appendQuoted(std::string& out, std::string_view s) {
  // Escapes exactly what LineParser::quoted undoes: backslash, quote and the three named controls
  // get letter escapes, other control bytes and DEL become \x with two lower-case hex digits, so
  // any text stays on one line. Bytes from 0x80 up pass through unchanged.
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20 || c == 0x7f) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
      } else {
        out += ch;
      }
    }
  }
  out += '"';
}

std::string formatValue(const RegValue& v) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  switch (v.type) {
  case RegType::Sz:
    out = "sz:";
    appendQuoted(out, v.text);
    break;
  case RegType::ExpandSz:
    out = "expand_sz:";
    appendQuoted(out, v.text);
    break;
  case RegType::MultiSz:
    out = "multi_sz:[";
    for (std::size_t i = 0; i < v.strings.size(); ++i) {
      if (i) out += ',';
      appendQuoted(out, v.strings[i]);
    }
    out += ']';
    break;
  case RegType::Dword: {
    char buf[16];
    // "dword:" plus eight digits is 14 characters, which with the terminator fits buf; 255 is
    // written as dword:000000ff.
    std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
    out = buf;
    break;
  }
  case RegType::Binary:
  case RegType::None:
    // None shares Binary's hex form and differs only in its prefix; parseValue rebuilds both
    // through bin.
    out = v.type == RegType::None ? "none:" : "binary:";
    for (auto b : v.binary) {
      out += hex[b >> 4];
      out += hex[b & 15];
    }
    break;
  }
  return out;
}

void appendKey(std::string& out, const KeyNode& key) {
  // Every key block starts with a blank line; an empty value name is written as @, which
  // parseDocument reads back as the empty name.
  out += "\n[" + key.display + "]\n";
  for (const auto& v : key.values) {
    if (v.name.empty())
      out += "@";
    else
      appendQuoted(out, v.name);
    out += "=" + formatValue(v.value) + "\n";
  }
}

// Both header lines start with ';', which parseDocument skips as comments.
const char* kHeader =
    "; dsk registry 1\n"
    "; Settings of the DSK tools. Edit with dsk-registry, or by hand with care.\n";

// A key without values that has subkeys needs no line of its own: loading a subkey's
// line makes it. Leaving those lines out keeps the file in proportion to what it holds
// (every line repeats the full path, so writing each level of a deep key would make
// the file grow with the square of its depth).
bool impliedByASubkey(const Document& doc, const std::string& low, const KeyNode& key) {
  if (!key.values.empty()) return false;
  const std::string prefix = low + "\\";
  // lower_bound on the key's path plus a backslash lands on the first entry below the key, if any;
  // since entries sharing that prefix sort together, checking that one entry is enough.
  const auto next = doc.keys.lower_bound(prefix);
  return next != doc.keys.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

std::string serialise(const Document& doc) {
  std::string out = kHeader;
  // Keys are written in map order, so a parent precedes its subkeys and key order depends only on
  // the lower-cased paths.
  for (const auto& [low, key] : doc.keys)
    if (!impliedByASubkey(doc, low, key)) appendKey(out, key);
  return out;
}

// A forward-only cursor over one trimmed line. consume and word skip blanks and tabs first, quoted
// skips them only before its opening quote, and rest takes everything left.
class LineParser {
public:
  LineParser(std::string_view text) : m_s{text} {}
  bool atEnd() { return m_pos >= m_s.size(); }
  void skipSpace() {
    while (m_pos < m_s.size() && (m_s[m_pos] == ' ' || m_s[m_pos] == '\t')) ++m_pos;
  }
  bool consume(char c) {
    skipSpace();
    if (m_pos < m_s.size() && m_s[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }
  // Gives nothing when the opening quote is missing, an escape is unknown, \x lacks two hex
  // digits, or the line ends before the closing quote; m_pos is then left partway, and every
  // caller abandons the line.
  std::optional<std::string> quoted() {
    if (!consume('"')) return std::nullopt;
    std::string out;
    while (m_pos < m_s.size()) {
      char c = m_s[m_pos++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_pos >= m_s.size()) return std::nullopt;
      c = m_s[m_pos++];
      switch (c) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        if (m_pos + 2 > m_s.size()) return std::nullopt;
        unsigned v = 0;
        // from_chars must consume both characters, so a \x with one hex digit followed by a
        // non-hex character fails instead of yielding a shorter byte.
        auto r = std::from_chars(m_s.data() + m_pos, m_s.data() + m_pos + 2, v, 16);
        if (r.ptr != m_s.data() + m_pos + 2) return std::nullopt;
        out += static_cast<char>(v);
        m_pos += 2;
        break;
      }
      default:
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
  std::string_view word() {
    skipSpace();
    const std::size_t start = m_pos;
    // May return an empty view, for instance when ':' stands where the type should be.
    while (m_pos < m_s.size() &&
           (std::isalnum(static_cast<unsigned char>(m_s[m_pos])) || m_s[m_pos] == '_'))
      ++m_pos;
    return m_s.substr(start, m_pos - start);
  }
  std::string_view rest() {
    // m_pos ends at size(), so any later rest() or consume() sees nothing.
    auto r = trim(m_s.substr(std::min(m_pos, m_s.size())));
    m_pos = m_s.size();
    return r;
  }

private:
  std::string_view m_s;
  std::size_t m_pos = 0;
};

std::optional<std::vector<std::uint8_t>> parseHex(std::string_view s) {
  // Blanks and commas anywhere are dropped before digits are paired, so "de ad,BE ef" and
  // "deadbeef" give the same four bytes; an odd digit count or a non-hex character fails, and
  // empty input gives no bytes.
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != ',') digits += c;
  if (digits.size() % 2) return std::nullopt;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    unsigned v = 0;
    auto r = std::from_chars(digits.data() + i, digits.data() + i + 2, v, 16);
    if (r.ptr != digits.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Parses the value after "name=". Returns an error text or nothing on success.
std::optional<std::string> parseValue(LineParser& p, RegValue& out) {
  // The type word is lower-cased, so SZ and Dword are accepted too.
  const std::string type = lower(p.word());
  if (!p.consume(':')) return "expected ':' after the value type";
  if (type == "sz" || type == "expand_sz") {
    auto s = p.quoted();
    if (!s) return "bad quoted string";
    out = type == "sz" ? RegValue::sz(*s) : RegValue::expandSz(*s);
  } else if (type == "multi_sz") {
    if (!p.consume('[')) return "expected '[' for multi_sz";
    std::vector<std::string> items;
    if (!p.consume(']')) {
      for (;;) {
        auto s = p.quoted();
        if (!s) return "bad quoted string in multi_sz";
        items.push_back(*s);
        if (p.consume(']')) break;
        if (!p.consume(',')) return "expected ',' or ']' in multi_sz";
      }
    }
    out = RegValue::multiSz(std::move(items));
  } else if (type == "dword") {
    // dword takes the whole rest of the line, so it returns early without the trailing-text check
    // below; the 0x prefix is stripped only when digits follow, so a bare 0x fails at the x.
    std::string_view digits = p.rest();
    int base = 16;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
      digits.remove_prefix(2);
    else if (!digits.empty() && digits[0] == '#') {
      digits.remove_prefix(1); // "#123": decimal, for hand edits
      base = 10;
    }
    std::uint32_t v = 0;
    // from_chars into a uint32_t reports result_out_of_range beyond 0xffffffff, so 100000000 fails
    // while leading zeros, as in 000000ff, pass.
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (digits.empty() || r.ec != std::errc{} || r.ptr != digits.data() + digits.size())
      return "bad dword (expected up to 8 hex digits)";
    out = RegValue::dw(v);
    return std::nullopt;
  } else if (type == "binary" || type == "none") {
    auto b = parseHex(p.rest());
    if (!b) return "bad hex bytes";
    out = RegValue::bin(std::move(*b));
    // bin always makes Binary, so none is retyped afterwards to keep its type on a round trip.
    if (type == "none") out.type = RegType::None;
    return std::nullopt;
  } else {
    return "unknown value type '" + type + "'";
  }
  // Only sz, expand_sz and multi_sz reach here; text after the closing quote or bracket is an
  // error.
  if (!p.rest().empty()) return "unexpected text after the value";
  return std::nullopt;
}

// Parses text into doc. On failure returns "<name>:<line>: <what>".
std::optional<std::string> parseDocument(std::string_view text, std::string_view name,
                                         Document& doc) {
  // Lines are split at newlines only; trim removes a carriage return before one, so CRLF files
  // parse. lineNo counts every line, blank and comment ones included, so messages point at the
  // file's own line.
  KeyNode* current = nullptr;
  int lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    line = trim(line);
    auto fail = [&](std::string what) {
      return std::string(name) + ":" + std::to_string(lineNo) + ": " + what;
    };
    // Comments are whole lines only; a ';' after a value belongs to that value's text, which its
    // parser then rejects.
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // A lone [ fails here, and [] reaches parseKeyPath with empty text and fails as an unknown
      // root.
      if (line.back() != ']') return fail("key line without closing ']'");
      const auto key = parseKeyPath(line.substr(1, line.size() - 2));
      if (!key) return fail("unknown root in key '" + std::string(line) + "'");
      if (auto problem = keyPathProblem(key->second)) return fail(*problem);
      // create returns a reference into the std::map, whose nodes do not move on later inserts, so
      // current stays valid for the following value lines.
      current = &doc.create(Document::fullPath(key->first, key->second));
      continue;
    }
    if (!current) return fail("value outside any [key]");
    LineParser p(line);
    std::string valueName;
    if (!p.consume('@')) {
      auto q = p.quoted();
      if (!q) return fail("expected a quoted value name or @");
      valueName = *q;
      if (auto problem = valueNameProblem(valueName)) return fail(*problem);
    }
    if (!p.consume('=')) return fail("expected '=' after the value name");
    RegValue value;
    if (auto err = parseValue(p, value)) return fail(*err);
    // A name repeated within one key, even across two blocks for the same key, overwrites the
    // earlier value and keeps its position.
    if (auto* existing = findValue(*current, valueName))
      existing->value = std::move(value);
    else
      current->addValue({valueName, std::move(value)});
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------
// 4. Locked load / modify / replace

class FileLock {
public:
  // Locks a separate file named after the store with .lock appended, created if absent, so locking
  // works before the store file exists. On failure the descriptor is closed and held() is false;
  // callers then read errno.
  FileLock(const std::filesystem::path& file, int operation) {
    const std::string lockPath = file.string() + ".lock";
    m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0) return;
    // flock blocks until the lock is granted when operation lacks LOCK_NB, as with modify's
    // LOCK_EX; only an interruption by a signal is retried.
    while (::flock(m_fd, operation) != 0) {
      if (errno != EINTR) {
        ::close(m_fd);
        m_fd = -1;
        return;
      }
    }
  }
  ~FileLock() {
    if (m_fd >= 0) ::close(m_fd); // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return m_fd >= 0; }

private:
  int m_fd = -1;
};

} // namespace

struct RegistryStore::Impl {
  // Reads the file into doc. A missing file is an empty store.
  static RegStatus load(RegistryStore& self, Document& doc) {
    std::error_code ec;
    // An error from exists is also treated as a missing file, so the store reads as empty rather
    // than failing.
    if (!std::filesystem::exists(self.m_file, ec)) return kRegSuccess;
    std::string error;
    // 256u << 20 caps the read at 268435456 bytes, that is 256 MiB.
    auto bytes = readWholeFile(self.m_file, &error, 256u << 20);
    if (!bytes) {
      self.m_lastError = error;
      // Permission denied maps to kRegAccessDenied; every other read failure maps to kRegBadFile.
      return errno == EACCES ? kRegAccessDenied : kRegBadFile;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto err = parseDocument(text, self.m_file.string(), doc)) {
      self.m_lastError = *err;
      return kRegBadFile;
    }
    return kRegSuccess;
  }

  static RegStatus read(RegistryStore& self, Document& doc) {
    // Read-only operations clear m_lastError first, so after one succeeds it holds no earlier
    // message.
    self.m_lastError.clear();
    return load(self, doc);
  }

  // Runs change on the freshly loaded document under the exclusive lock and writes
  // the result when change returns kRegSuccess and reports a modification.
  static RegStatus modify(RegistryStore& self,
                          const std::function<RegStatus(Document&, bool& changed)>& change) {
    self.m_lastError.clear();
    std::error_code ec;
    const auto dir = self.m_file.parent_path();
    // The directory is made before locking because the lock file lives beside the store; its error
    // is ignored and shows up as a failure to open the lock.
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    // The lock is taken before load and held through the write, so two modify calls on the same
    // file cannot interleave their read and write and lose a change.
    FileLock lock(self.m_file, LOCK_EX);
    if (!lock.held()) {
      self.m_lastError = describeErrno(self.m_file.string() + ".lock", errno);
      return errno == EACCES || errno == EROFS ? kRegAccessDenied : kRegWriteFault;
    }
    Document doc;
    if (RegStatus s = load(self, doc); s != kRegSuccess) return s;
    bool changed = false;
    // A failing change, or one reporting no modification, returns before writing and leaves the
    // file as it was; the lock is released when lock goes out of scope.
    if (RegStatus s = change(doc, changed); s != kRegSuccess || !changed) return s;
    std::string error;
    if (!writeFileAtomic(self.m_file, serialise(doc), &error)) {
      self.m_lastError = error;
      return errno == EACCES || errno == EROFS ? kRegAccessDenied : kRegWriteFault;
    }
    return kRegSuccess;
  }
};

// ---------------------------------------------------------------------------------
// 5. The public operations

std::optional<std::string> normaliseRegistryText(std::string_view text, std::string_view name,
                                                 std::string* error) {
  // Parsing then serialising drops comments, leaves out value-less keys implied by subkeys, merges
  // repeated key blocks under the first spelling of the path and repeated value names with the
  // last value, and orders keys by lower-cased path.
  Document doc;
  if (auto err = parseDocument(text, name, doc)) {
    if (error) *error = *err;
    return std::nullopt;
  }
  return serialise(doc);
}

RegistryStore::RegistryStore(std::filesystem::path file) : m_file{std::move(file)} {}

std::filesystem::path RegistryStore::defaultPath() {
  // An empty DSK_REGISTRY counts as unset.
  if (const char* p = std::getenv("DSK_REGISTRY"); p && *p) return p;
  return configDir() / "registry";
}

RegistryStore& RegistryStore::instance() {
  // One store per path, kept for the life of the process, so a reference taken before
  // DSK_REGISTRY changes (tests do that) never dangles.
  static std::map<std::filesystem::path, std::unique_ptr<RegistryStore>> stores;
  // The path is looked up on every call, so after DSK_REGISTRY changes a new store is made and
  // older ones stay in the map.
  auto& store = stores[defaultPath()];
  if (!store) store = std::make_unique<RegistryStore>(defaultPath());
  return *store;
}

RegStatus RegistryStore::keyExists(RegRoot root, std::string_view path) {
  Document doc;
  if (RegStatus s = Impl::read(*this, doc); s != kRegSuccess) return s;
  // A bare root always exists; otherwise a missing key gives kRegFileNotFound, and load errors
  // pass through.
  return doc.exists(Document::fullPath(root, path)) ? kRegSuccess : kRegFileNotFound;
}

RegStatus RegistryStore::createKey(RegRoot root, std::string_view path) {
  // Validated before taking the lock; the message shows at most 300 characters of the path.
  if (auto problem = keyPathProblem(path)) {
    m_lastError =
        std::string(rootName(root)) + "\\" + std::string(path.substr(0, 300)) + ": " + *problem;
    return kRegInvalidParameter;
  }
  const auto full = Document::fullPath(root, path);
  return Impl::modify(*this, [&](Document& doc, bool& changed) {
    // An existing key, a bare root included, is left alone and nothing is written.
    if (!doc.exists(full)) {
      doc.create(full);
      changed = true;
    }
    return kRegSuccess;
  });
}

RegStatus RegistryStore::deleteKey(RegRoot root, std::string_view path) {
  const auto full = Document::fullPath(root, path);
  // A path that reduces to a bare root, an empty one included, is refused before any locking.
  if (full.find('\\') == std::string::npos) return kRegAccessDenied; // roots stay
  return Impl::modify(*this, [&](Document& doc, bool& changed) {
    if (!doc.find(full)) return kRegFileNotFound;
    // Only a key without subkeys is removed, and its values go with it.
    if (!doc.children(full).empty()) return kRegAccessDenied;
    doc.keys.erase(lower(full));
    changed = true;
    return kRegSuccess;
  });
}

RegStatus RegistryStore::deleteTree(RegRoot root, std::string_view path) {
  const auto full = Document::fullPath(root, path);
  return Impl::modify(*this, [&](Document& doc, bool& changed) {
    auto all = doc.subtree(full);
    // Only a non-root path with nothing collected is an error; a bare root with nothing under it
    // succeeds and writes nothing.
    if (all.empty() && full.find('\\') != std::string::npos) return kRegFileNotFound;
    for (const auto& k : all) doc.keys.erase(k);
    changed = !all.empty();
    return kRegSuccess;
  });
}

RegStatus RegistryStore::getValue(RegRoot root, std::string_view path, std::string_view name,
                                  RegValue& out) {
  Document doc;
  if (RegStatus s = Impl::read(*this, doc); s != kRegSuccess) return s;
  KeyNode* key = doc.find(Document::fullPath(root, path));
  if (!key) return kRegFileNotFound;
  // Value names match case-insensitively; the empty name is the value written as @.
  const RegNamedValue* v = findValue(*key, name);
  if (!v) return kRegFileNotFound;
  out = v->value;
  return kRegSuccess;
}

RegStatus RegistryStore::setValue(RegRoot root, std::string_view path, std::string_view name,
                                  const RegValue& value) {
  auto problem = keyPathProblem(path);
  if (!problem) problem = valueNameProblem(name);
  if (problem) {
    m_lastError =
        std::string(rootName(root)) + "\\" + std::string(path.substr(0, 300)) + ": " + *problem;
    return kRegInvalidParameter;
  }
  const auto full = Document::fullPath(root, path);
  return Impl::modify(*this, [&](Document& doc, bool& changed) {
    // create makes the key and any missing ancestors; when all exist and the value is equal,
    // changed stays false and the file is not rewritten.
    changed = doc.create(full).setValue(name, value);
    return kRegSuccess;
  });
}

RegStatus RegistryStore::deleteValue(RegRoot root, std::string_view path, std::string_view name) {
  const auto full = Document::fullPath(root, path);
  return Impl::modify(*this, [&](Document& doc, bool& changed) {
    KeyNode* key = doc.find(full);
    if (!key) return kRegFileNotFound;
    // A missing key and a missing value both report kRegFileNotFound.
    if (!key->eraseValue(name)) return kRegFileNotFound;
    changed = true;
    return kRegSuccess;
  });
}

RegStatus RegistryStore::list(RegRoot root, std::string_view path, RegKeyListing& out) {
  Document doc;
  if (RegStatus s = Impl::read(*this, doc); s != kRegSuccess) return s;
  const auto full = Document::fullPath(root, path);
  if (!doc.exists(full)) return kRegFileNotFound;
  out.subkeys = doc.children(full);
  out.values.clear();
  // A bare root that was never created has no node, so its values stay empty while its subkeys are
  // still listed.
  if (KeyNode* key = doc.find(full)) out.values = key->values;
  return kRegSuccess;
}

RegStatus RegistryStore::exportText(std::optional<std::pair<RegRoot, std::string>> key,
                                    std::string& out) {
  Document doc;
  if (RegStatus s = Impl::read(*this, doc); s != kRegSuccess) return s;
  if (!key) {
    out = serialise(doc);
    return kRegSuccess;
  }
  const auto full = Document::fullPath(key->first, key->second);
  const auto all = doc.subtree(full);
  // An empty subtree of an existing path means a bare root with nothing under it, which exports as
  // the header alone.
  if (all.empty() && !doc.exists(full)) return kRegFileNotFound;
  out = kHeader;
  for (const auto& k : all) {
    // at() cannot throw here: every k came from subtree over this same doc.
    const KeyNode& node = doc.keys.at(k);
    // The exported key itself keeps its line, so that importing the text makes it.
    if (k == all.front() || !impliedByASubkey(doc, k, node)) appendKey(out, node);
  }
  return kRegSuccess;
}

RegStatus RegistryStore::importText(std::string_view text, std::string_view sourceName) {
  Document incoming;
  // The whole text is parsed before locking, so a syntax error leaves the store untouched.
  if (auto err = parseDocument(text, sourceName, incoming)) {
    m_lastError = *err;
    return kRegBadFile;
  }
  return Impl::modify(*this, [&](Document& doc, bool& changed) {
    for (const auto& [low, key] : incoming.keys) {
      (void)low;
      // Creating by the incoming display keeps the case of keys the store already has; incoming
      // values overwrite same-named ones, and existing values absent from the text are kept.
      KeyNode& target = doc.create(key.display);
      for (const auto& v : key.values) target.setValue(v.name, v.value);
    }
    // changed is set unconditionally, so any import that parses rewrites the file, even one that
    // adds nothing.
    changed = true;
    return kRegSuccess;
  });
}

} // namespace platform
