/*
 * Helpers for the command-line tools: whether stderr is a terminal, the version line, escaping
 * text for display on a terminal, and an out-of-memory report that allocates nothing.
 * escapeForTerminal walks the text one UTF-8 sequence at a time with utf8Sequence. It keeps
 * printable characters and writes control characters and invalid bytes as backslash escapes.
 */
#include "platform/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace platform {

bool stderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

const char* toolsVersion() {
  return DSK_TOOLS_VERSION;
}

int printVersion(std::string_view program) {
  // %.*s prints exactly program's size, so the view need not be NUL-terminated.
  std::printf("%.*s (DSK tools) %s\n", static_cast<int>(program.size()), program.data(),
              toolsVersion());
  return kExitOk;
}

namespace {
// Length of the UTF-8 sequence at s (1-4), or 0 when it is not one; the code point in *cp.
std::size_t utf8Sequence(std::string_view s, char32_t* cp) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  char32_t v = 0;
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  // The lead byte gives the sequence length and its payload bits. Each continuation byte must be
  // 10xxxxxx, and a sequence cut off by the end of s is rejected.
  if ((c & 0xE0) == 0xC0)
    n = 2, v = c & 0x1F;
  else if ((c & 0xF0) == 0xE0)
    n = 3, v = c & 0x0F;
  else if ((c & 0xF8) == 0xF0)
    n = 4, v = c & 0x07;
  else
    return 0;
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by length to reject overlong forms: C0 80 decodes to 0, which is below 0x80,
  // so it is refused and later escaped byte by byte.
  if (v < kMin[n] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0;
  *cp = v;
  return n;
}

void appendHex(std::string& out, unsigned char c) {
  static const char* hex = "0123456789abcdef";
  out += "\\x";
  out += hex[c >> 4];
  out += hex[c & 15];
}
} // namespace

// Each invalid byte becomes \xHH on its own, so "A" followed by byte ff prints as A\xff. Other
// control characters and DEL become \n, \t, \r, \e or \xHH. C1 controls U+0080 to U+009F are
// written as the hex of their two UTF-8 bytes; for example U+0085 becomes \xc2\x85.
std::string escapeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t cp = 0;
    const std::size_t n = utf8Sequence(text, &cp);
    if (n == 0) {
      appendHex(out, static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    if (cp == '\n')
      out += "\\n";
    else if (cp == '\t')
      out += "\\t";
    else if (cp == '\r')
      out += "\\r";
    else if (cp == 0x1B)
      out += "\\e";
    else if (cp < 0x20 || cp == 0x7F)
      appendHex(out, static_cast<unsigned char>(cp));
    else if (cp >= 0x80 && cp <= 0x9F)
      for (std::size_t i = 0; i < n; ++i) appendHex(out, static_cast<unsigned char>(text[i]));
    else
      out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

void reportOutOfMemory(std::string_view program, const char* what) noexcept {
  // No allocation here: the heap has just failed.
  char line[256];
  const int n = std::snprintf(line, sizeof line, "%.*s: out of memory (%s); the job was stopped\n",
                              static_cast<int>(program.size()), program.data(), what ? what : "");
  if (n > 0) {
    // snprintf returns the length it would have written, so len is capped at the buffer size minus
    // its NUL; a long program name is cut short. The result of write is ignored because there is
    // nowhere to report it.
    const auto len = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1);
    [[maybe_unused]] const auto w = ::write(STDERR_FILENO, line, len);
  }
}

} // namespace platform
