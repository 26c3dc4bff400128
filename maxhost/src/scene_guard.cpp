// scene_guard.cpp: nesting checks on XML and glTF scene files before Assimp reads them.
#include "maxhost/scene_guard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace maxhost {

// ---- XML -------------------------------------------------------------------------

std::optional<std::string> checkXmlNesting(std::string_view text, int limit) {
  int depth = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Moves the cursor just past the next occurrence of end, or to the end of the text when there is
  // none, so an unclosed comment, CDATA section or processing instruction ends the scan.
  auto skipPast = [&](std::string_view end) {
    const std::size_t at = text.find(end, i);
    i = at == std::string_view::npos ? n : at + end.size();
  };
  while (i < n) {
    const std::size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt + 1;
    if (i >= n) break;
    // Comments, CDATA and processing instructions never change the depth, so tag-like text inside
    // them cannot count as elements.
    if (text.compare(i, 3, "!--") == 0) {
      skipPast("-->");
    } else if (text.compare(i, 8, "![CDATA[") == 0) {
      skipPast("]]>");
    } else if (text[i] == '?') {
      skipPast("?>");
    } else if (text[i] == '!') {
      // A declaration (DOCTYPE and its internal subset): brackets may nest once.
      int brackets = 0;
      // The loop stops on the closing '>' only once the bracket count is back to zero or below, so
      // markup inside a DOCTYPE internal subset is passed over as one declaration.
      for (; i < n; ++i) {
        if (text[i] == '[')
          ++brackets;
        else if (text[i] == ']')
          --brackets;
        else if (text[i] == '>' && brackets <= 0)
          break;
      }
      // Steps past the '>' that ended the declaration, or one past the end when none was found,
      // which ends the outer loop.
      ++i;
    } else if (text[i] == '/') {
      skipPast(">");
      // An end tag closes one level; the guard keeps stray end tags from driving the depth below
      // zero.
      if (depth > 0) --depth;
    } else {
      // A start tag: find its end outside quoted attribute values.
      char quote = 0;
      std::size_t k = i;
      // A '>' inside a quoted attribute value does not end the tag; a quote opened with one kind
      // of mark closes only with the same kind.
      for (; k < n; ++k) {
        const char c = text[k];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      // k > i keeps text[k - 1] inside the tag. When no '>' is found, k equals n, the tag is not
      // self-closing, and i = n + 1 ends the outer loop after this tag is counted.
      const bool selfClosing = k < n && k > i && text[k - 1] == '/';
      i = k + 1;
      // Only an element that stays open adds a level. With a limit of 2, "<a><b><c>" fails at c,
      // while "<a><b/><b/>" passes.
      if (!selfClosing && ++depth > limit)
        return "its elements are nested more than " + std::to_string(limit) + " deep";
    }
  }
  return std::nullopt;
}

// ---- glTF --------------------------------------------------------------------------

namespace {

// Reads just what the node check needs from a JSON text: the top-level "nodes" array
// and each node's "children". Everything else is skipped with its nesting counted.
class JsonScan {
public:
  explicit JsonScan(std::string_view s) : m_s{s} {}

  // False when the text is not JSON as far as read, or nested too deep (*tooDeep).
  bool readDocument(std::vector<std::vector<long long>>& children, bool& haveNodes) {
    ws();
    // Only the top-level "nodes" and "skins" members are read for content; every other member is
    // skipped at depth 1.
    return object([&](const std::string& key) {
      if (key == "nodes") {
        haveNodes = true;
        return nodes(children);
      }
      return key == "skins" ? skins() : skip(1);
    });
  }
  bool tooDeep = false;
  long long skinWithoutBindMatrices = -1; // the first such skin, -1 when none

private:
  // The skins array: notes the first skin that gives no inverse bind matrices.
  bool skins() {
    if (!at('[')) return skip(1);
    long long index = 0;
    return array([&] {
      const long long skin = index++;
      // A skin that is not an object is skipped and is not recorded as lacking matrices.
      if (!at('{')) return skip(2);
      bool hasMatrices = false;
      if (!object([&](const std::string& key) {
            if (key == "inverseBindMatrices") hasMatrices = true;
            return skip(3);
          }))
        return false;
      // Only the first index is kept. With skins [{"inverseBindMatrices":0},{}], it becomes 1.
      if (!hasMatrices && skinWithoutBindMatrices < 0) skinWithoutBindMatrices = skin;
      return true;
    });
  }
  // The nodes array: each node's "children" indices.
  bool nodes(std::vector<std::vector<long long>>& children) {
    if (!at('[')) return skip(1);
    return array([&] {
      // A node gets its entry before its own shape is checked, so a non-object node still has an
      // empty child list and node indices match array positions.
      std::vector<long long>& mine = children.emplace_back();
      if (!at('{')) return skip(2);
      return object([&](const std::string& key) {
        if (key != "children" || !at('[')) return skip(3);
        return array([&] {
          long long v = -1;
          // A number that is not a plain digit string comes back as -1, which the range check in
          // checkGltfNodes turns into a refusal.
          if (!number(&v)) return false;
          mine.push_back(v);
          return true;
        });
      });
    });
  }

  // An object at the cursor; onMember(key) reads each member's value.
  template <class F>
  bool object(const F& onMember) {
    if (!eat('{')) return false;
    ws();
    if (eat('}')) return true;
    for (;;) {
      std::string key;
      if (!string(&key)) return false;
      ws();
      if (!eat(':')) return false;
      ws();
      if (!onMember(key)) return false;
      ws();
      if (eat('}')) return true;
      if (!eat(',')) return false;
      ws();
    }
  }
  // An array at the cursor; onElement() reads each element.
  template <class F>
  bool array(const F& onElement) {
    if (!eat('[')) return false;
    ws();
    if (eat(']')) return true;
    for (;;) {
      ws();
      if (!onElement()) return false;
      ws();
      if (eat(']')) return true;
      if (!eat(',')) return false;
    }
  }

  void ws() {
    while (m_i < m_s.size() &&
           (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\n' || m_s[m_i] == '\r'))
      ++m_i;
  }
  bool at(char c) const { return m_i < m_s.size() && m_s[m_i] == c; }
  bool eat(char c) {
    if (!at(c)) return false;
    ++m_i;
    return true;
  }
  bool string(std::string* out) {
    if (!eat('"')) return false;
    while (m_i < m_s.size()) {
      const char c = m_s[m_i++];
      if (c == '"') return true;
      if (c == '\\') {
        if (m_i >= m_s.size()) return false;
        if (out) out->push_back(m_s[m_i]);
        ++m_i;
      } else if (out && out->size() < 64) {
        out->push_back(c);
      }
    }
    return false;
  }
  bool number(long long* out) {
    const std::size_t start = m_i;
    // std::strchr also matches the string's terminating NUL, so the second test keeps a zero byte
    // from being taken as part of a number.
    while (m_i < m_s.size() && (std::strchr("+-0123456789.eE", m_s[m_i]) != nullptr && m_s[m_i]))
      ++m_i;
    if (m_i == start) return false;
    if (out) {
      long long v = 0;
      bool integral = true;
      for (std::size_t k = start; k < m_i; ++k) {
        const char c = m_s[k];
        if (c < '0' || c > '9') {
          integral = false;
          break;
        }
        // Once the value passes 2^40 it stops growing, so a long digit run cannot overflow long
        // long. The large result still fails the child range check.
        v = v > (1LL << 40) ? v : v * 10 + (c - '0');
      }
      *out = integral ? v : -1;
    }
    return true;
  }
  // Any value; depth counts the arrays and objects around it.
  bool skip(int depth) {
    // Depth is checked before anything is read, so a deeply nested value stops the scan with
    // tooDeep set rather than recursing further.
    if (depth > kMaxJsonNesting) {
      tooDeep = true;
      return false;
    }
    ws();
    if (m_i >= m_s.size()) return false;
    if (at('"')) return string(nullptr);
    if (at('{')) return object([&](const std::string&) { return skip(depth + 1); });
    if (at('[')) return array([&] { return skip(depth + 1); });
    for (const char* word : {"true", "false", "null"})
      if (m_s.compare(m_i, std::strlen(word), word) == 0) {
        m_i += std::strlen(word);
        return true;
      }
    return number(nullptr);
  }

  std::string_view m_s;
  std::size_t m_i = 0;
};

} // namespace

std::optional<std::string> checkGltfNodes(std::string_view json, int limit) {
  JsonScan scan{json};
  std::vector<std::vector<long long>> children;
  bool haveNodes = false;
  if (!scan.readDocument(children, haveNodes)) {
    if (scan.tooDeep)
      return "its JSON is nested more than " + std::to_string(kMaxJsonNesting) + " deep";
    // tooDeep is set only by skip, so any other parse failure lands here and lets the file through
    // unrefused.
    return std::nullopt; // not JSON: Assimp says so in its own words
  }
  // The reader dereferences the matrices of every skin without looking.
  if (scan.skinWithoutBindMatrices >= 0)
    return "skin " + std::to_string(scan.skinWithoutBindMatrices) +
           " gives no inverse bind matrices, which the scene reader cannot do without";
  const std::size_t count = children.size();
  // Every child is checked before any depth is computed, so the traversal below can index by child
  // without further range checks.
  std::vector<long long> parent(count, -1);
  for (std::size_t p = 0; p < count; ++p)
    for (const long long c : children[p]) {
      if (c < 0 || static_cast<std::size_t>(c) >= count)
        return "node " + std::to_string(p) + " names child " + std::to_string(c) +
               ", which does not exist";
      // Allowing at most one parent and no self-parenting means the traversal from the roots
      // reaches each node at most once.
      if (parent[static_cast<std::size_t>(c)] >= 0 || static_cast<std::size_t>(c) == p)
        return "node " + std::to_string(c) + " is a child of more than one node (or of itself)";
      parent[static_cast<std::size_t>(c)] = static_cast<long long>(p);
    }
  // Depth from every top node, without recursion; nodes never reached form a cycle.
  std::vector<int> depth(count, 0);
  std::vector<std::size_t> stack;
  std::size_t reached = 0;
  // A root is any node without a parent. Each tree is walked depth-first with an explicit stack,
  // so deep trees do not use deep native recursion.
  for (std::size_t r = 0; r < count; ++r) {
    if (parent[r] >= 0) continue;
    depth[r] = 1;
    stack.push_back(r);
    while (!stack.empty()) {
      const std::size_t n = stack.back();
      stack.pop_back();
      ++reached;
      if (depth[n] > limit)
        return "its node tree is nested more than " + std::to_string(limit) + " deep";
      for (const long long c : children[n]) {
        depth[static_cast<std::size_t>(c)] = depth[n] + 1;
        stack.push_back(static_cast<std::size_t>(c));
      }
    }
  }
  // A node missing from every root's walk must lie on a cycle of parents. For example, with 0 → 1
  // and 1 → 0 neither node is a root, so reached is 0 against a count of 2.
  if (reached != count) return std::string{"its node tree has a cycle"};
  (void)haveNodes;
  return std::nullopt;
}

// ---- Files -------------------------------------------------------------------------

namespace {

std::uint32_t le32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v; // glTF binary is little-endian, as is every machine this runs on
}

} // namespace

std::optional<std::string> checkSceneBytes(std::string_view bytes, std::string_view name) {
  auto refuse = [&](const std::string& why) {
    return "Scene file '" + std::string{name} + "' is refused: " + why;
  };
  std::size_t i = 0;
  // A UTF-8 byte order mark and leading whitespace are skipped only for the text forms. The binary
  // magic is matched at offset 0.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < bytes.size() &&
         (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
    ++i;
  if (bytes.size() >= 20 && bytes.substr(0, 4) == "glTF") {
    // Header (magic, version, length), then the first chunk: length, type "JSON".
    const std::uint32_t length = le32(bytes.data() + 12);
    // size is at least 20, so size - 20 cannot wrap. A first chunk that is not JSON, or that
    // claims more bytes than the file holds, leaves the file unchecked.
    if (bytes.substr(16, 4) == "JSON" && length <= bytes.size() - 20)
      if (auto why = checkGltfNodes(bytes.substr(20, length))) return refuse(*why);
    return std::nullopt;
  }
  if (i < bytes.size() && bytes[i] == '<') {
    if (auto why = checkXmlNesting(bytes.substr(i))) return refuse(*why);
  } else if (i < bytes.size() && bytes[i] == '{') {
    if (auto why = checkGltfNodes(bytes.substr(i))) return refuse(*why);
  }
  return std::nullopt;
}

std::optional<std::string> checkSceneFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt; // Assimp reports a file it cannot open
  struct stat st {};
  std::optional<std::string> result;
  // Only non-empty regular files are examined, since mapping a zero length or a non-regular file
  // does not yield the bytes to scan.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    char head[64] = {};
    // The first 64 bytes decide whether mapping the whole file is worthwhile. A file whose first
    // non-space character lies past them is not treated as a candidate.
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    std::string_view start{head, got > 0 ? static_cast<std::size_t>(got) : 0};
    std::size_t k = start.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (k < start.size() && std::strchr(" \t\r\n", start[k]) != nullptr && start[k]) ++k;
    const bool candidate =
        start.substr(0, 4) == "glTF" || (k < start.size() && (start[k] == '<' || start[k] == '{'));
    if (candidate) {
      const auto size = static_cast<std::size_t>(st.st_size);
      // If mapping fails, the result stays empty and the file is passed on unrefused.
      void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        ::madvise(map, size, MADV_SEQUENTIAL);
        // The returned message is built from copied strings, not from the mapped bytes, so it
        // stays valid after munmap.
        result = checkSceneBytes({static_cast<const char*>(map), size}, path.string());
        ::munmap(map, size);
      }
    }
  }
  ::close(fd);
  return result;
}

} // namespace maxhost
