// dsk-registry: look at and mend the tools' settings store from the command line.
#include "platform/cli.h"
#include "platform/file_io.h"
#include "platform/registry.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Printed to stdout by the help commands and to stderr after every usage error; the closing
// exit-status line matches the codes that usage() and failure() return.
const char* kUsage =
    "usage: dsk-registry COMMAND ...\n"
    "\n"
    "Shows and changes the settings the DSK tools keep in their registry store.\n"
    "\n"
    "  list KEY                      values and subkeys of KEY\n"
    "  get KEY NAME                  one value (NAME \"\" or @ is the default value)\n"
    "  set KEY NAME VALUE [--type sz|expand_sz|multi_sz|dword|binary]\n"
    "                                set a value (default type sz; multi_sz items are\n"
    "                                separated by '|'; dword takes decimal or 0x hex;\n"
    "                                binary takes hex digits)\n"
    "  delete KEY [NAME]             delete a value, or KEY with everything under it\n"
    "  export [KEY]                  print the store (or one key) in the store's format\n"
    "  import FILE                   merge a file in the store's format ('-': stdin)\n"
    "\n"
    "KEY is a full path such as HKEY_LOCAL_MACHINE\\Software\\Korrind\\Facetor\\Display\n"
    "(HKLM, HKCU and HKCR are accepted). The store is the file named by $DSK_REGISTRY,\n"
    "or $XDG_CONFIG_HOME/dsk-tools/registry.\n"
    "Exit status: 0 done, 2 usage, 3 failure (key or value missing, damaged store).\n";

// Writes the optional problem to stderr after escaping it for the terminal, then the full usage
// text, and returns kExitUsage so a caller can return usage(...) directly. With no argument only
// the usage text is printed, as for an empty command line.
int usage(const char* problem = nullptr) {
  if (problem) std::cerr << "dsk-registry: " << escapeForTerminal(problem) << "\n";
  std::cerr << kUsage;
  return kExitUsage;
}

// Reports a store failure on one line: the escaped key or file the user named, a phrase for the
// not-found and access-denied statuses (other statuses get none), then the store's last error in
// parentheses if it has one. It returns kExitFailure.
int failure(RegistryStore& store, RegStatus status, const std::string& what) {
  std::cerr << "dsk-registry: " << escapeForTerminal(what);
  if (status == kRegFileNotFound)
    std::cerr << ": not found";
  else if (status == kRegAccessDenied)
    std::cerr << ": access denied";
  if (!store.lastError().empty()) std::cerr << " (" << escapeForTerminal(store.lastError()) << ")";
  std::cerr << "\n";
  return kExitFailure;
}

// Renders a value on one line as its type tag and contents, for list and for get on types that
// have no plain form. A dword 1 gives "REG_DWORD 0x00000001 (1)", multi_sz items are joined with
// '|', and binary bytes {0x0a, 0xff} give "REG_BINARY 0aff".
std::string describe(const RegValue& v) {
  char buf[32];
  std::string out;
  switch (v.type) {
  case RegType::Sz:
    return "REG_SZ " + v.text;
  case RegType::ExpandSz:
    return "REG_EXPAND_SZ " + v.text;
  case RegType::MultiSz:
    out = "REG_MULTI_SZ ";
    for (std::size_t i = 0; i < v.strings.size(); ++i) out += (i ? "|" : "") + v.strings[i];
    return out;
  case RegType::Dword:
    std::snprintf(buf, sizeof buf, "REG_DWORD 0x%08x (%u)", v.dword, v.dword);
    return buf;
  case RegType::Binary:
  // REG_NONE shares the hex dump with REG_BINARY; only the tag differs.
  case RegType::None:
    out = v.type == RegType::Binary ? "REG_BINARY " : "REG_NONE ";
    for (auto b : v.binary) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      out += buf;
    }
    return out;
  }
  // Reached only for a type value outside the enumerators, and out is still empty there.
  return out;
}

// "@" selects the default value, which is stored under an empty name, so "@" and "" name the same
// value.
std::string valueName(const std::string& arg) {
  return arg == "@" ? std::string() : arg;
}

// Turns the --type word and the VALUE text into a RegValue. It returns nullopt for an unknown type
// or for text that does not parse, and set then exits with a usage error (2).
std::optional<RegValue> parseValue(const std::string& type, const std::string& text) {
  if (type == "sz") return RegValue::sz(text);
  if (type == "expand_sz") return RegValue::expandSz(text);
  if (type == "multi_sz") {
    std::vector<std::string> items;
    std::size_t pos = 0;
    // Empty text gives an empty list, not one empty item. Otherwise each '|' splits: "a||b" gives
    // "a", "", "b". On the last piece find returns npos, so substr takes the rest of the text.
    if (!text.empty()) {
      for (;;) {
        const std::size_t bar = text.find('|', pos);
        items.push_back(text.substr(pos, bar - pos));
        if (bar == std::string::npos) break;
        pos = bar + 1;
      }
    }
    return RegValue::multiSz(std::move(items));
  }
  if (type == "dword") {
    std::string_view digits = text;
    int base = 10;
    // The prefix switches to base 16 only when at least one character follows it. "0x1F" gives 31,
    // while a bare "0x" stays base 10, parses "0" and stops at 'x', so the end check rejects it.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      digits.remove_prefix(2);
      base = 16;
    }
    std::uint32_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    // This rejects empty digits, values above 32 bits (from_chars reports out of range), and
    // trailing text such as "12abc". from_chars accepts no sign or leading spaces, so "-5" fails
    // too.
    if (digits.empty() || r.ec != std::errc{} || r.ptr != digits.data() + digits.size())
      return std::nullopt;
    return RegValue::dw(v);
  }
  if (type == "binary") {
    // An odd digit count is refused before any pair is read. Empty text gives an empty byte
    // vector.
    if (text.size() % 2) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
      unsigned b = 0;
      // Each byte is parsed from exactly two characters. A pair such as "0g" stops after one
      // character, so the pointer check fails.
      auto r = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
      if (r.ptr != text.data() + i + 2) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(b));
    }
    return RegValue::bin(std::move(bytes));
  }
  return std::nullopt;
}

// Help and version are handled before the store instance is obtained. Every other command checks
// its argument count and KEY before it touches the store.
int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kUsage;
    return kExitOk;
  }
  if (args[0] == "--version") return printVersion("dsk-registry");
  RegistryStore& store = RegistryStore::instance();
  const std::string& cmd = args[0];

  // Gives nullopt when the argument is absent or when parseKeyPath rejects its root or form.
  auto needKey = [&](std::size_t index) -> std::optional<std::pair<RegRoot, std::string>> {
    if (args.size() <= index) return std::nullopt;
    return parseKeyPath(args[index]);
  };

  if (cmd == "list") {
    if (args.size() != 2) return usage("list takes one KEY");
    auto key = needKey(1);
    if (!key)
      return usage(
          "KEY must start with HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_CLASSES_ROOT");
    RegKeyListing listing;
    if (auto s = store.list(key->first, key->second, listing); s != kRegSuccess)
      return failure(store, s, args[1]);
    // Subkeys come first, each followed by a backslash so they stand apart from values; the test
    // expects "Display\" for a key with one subkey.
    for (const auto& sub : listing.subkeys) std::cout << sub << "\\\n";
    for (const auto& v : listing.values)
      std::cout << (v.name.empty() ? "@" : escapeForTerminal(v.name)) << "  " << describe(v.value)
                << "\n";
    return kExitOk;
  }
  if (cmd == "get") {
    if (args.size() != 3) return usage("get takes KEY NAME");
    auto key = needKey(1);
    if (!key) return usage("bad KEY");
    RegValue v;
    if (auto s = store.getValue(key->first, key->second, valueName(args[2]), v); s != kRegSuccess)
      return failure(store, s, args[1] + " " + args[2]);
    // Strings are printed bare and dwords in decimal so a script can use the output as it is;
    // other types fall back to describe().
    if (v.isString())
      std::cout << v.text << "\n";
    else if (v.type == RegType::Dword)
      std::cout << v.dword << "\n";
    else
      std::cout << describe(v) << "\n";
    return kExitOk;
  }
  if (cmd == "set") {
    // --type may appear anywhere, as two arguments or as --type=X, and the last one wins. A
    // trailing "--type" with nothing after it lands in rest, so the count check gives a usage
    // error.
    std::string type = "sz";
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--type" && i + 1 < args.size())
        type = args[++i];
      else if (args[i].rfind("--type=", 0) == 0)
        type = args[i].substr(7);
      else
        rest.push_back(args[i]);
    }
    if (rest.size() != 3) return usage("set takes KEY NAME VALUE");
    auto key = parseKeyPath(rest[0]);
    if (!key) return usage("bad KEY");
    auto value = parseValue(type, rest[2]);
    // The message is a temporary string; its c_str() stays valid until the end of this full
    // expression, which includes the whole usage() call.
    if (!value) return usage(("cannot read '" + rest[2] + "' as " + type).c_str());
    if (auto s = store.setValue(key->first, key->second, valueName(rest[1]), *value);
        s != kRegSuccess)
      return failure(store, s, rest[0]);
    return kExitOk;
  }
  if (cmd == "delete") {
    if (args.size() != 2 && args.size() != 3) return usage("delete takes KEY [NAME]");
    auto key = needKey(1);
    if (!key) return usage("bad KEY");
    // With NAME only that value goes; without it the key is removed together with everything
    // beneath it.
    const RegStatus s = args.size() == 3
                            ? store.deleteValue(key->first, key->second, valueName(args[2]))
                            : store.deleteTree(key->first, key->second);
    if (s != kRegSuccess) return failure(store, s, args[1]);
    return kExitOk;
  }
  if (cmd == "export") {
    if (args.size() > 2) return usage("export takes at most one KEY");
    // Without a KEY this stays nullopt and the export covers the whole store, so a failure is
    // reported against the store's path instead.
    std::optional<std::pair<RegRoot, std::string>> key;
    if (args.size() == 2) {
      key = needKey(1);
      if (!key) return usage("bad KEY");
    }
    std::string text;
    if (auto s = store.exportText(key, text); s != kRegSuccess)
      return failure(store, s, args.size() == 2 ? args[1] : store.path().string());
    std::cout << text;
    return kExitOk;
  }
  if (cmd == "import") {
    if (args.size() != 2) return usage("import takes FILE");
    std::string text;
    if (args[1] == "-") {
      // The same bound as a file: standard input may never end (/dev/zero).
      constexpr std::size_t kMaxImport = 64u << 20;
      char chunk[65536];
      // The loop also runs after a short final read: read() then fails, but gcount() still holds
      // the bytes it got, and they are appended before the loop ends.
      while (std::cin.read(chunk, sizeof chunk) || std::cin.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(std::cin.gcount()));
        // The check follows the append, so up to one chunk beyond 64 MiB (64 << 20 = 67,108,864
        // bytes) is held before the input is refused with exit 3.
        if (text.size() > kMaxImport) {
          std::cerr << "dsk-registry: standard input is larger than " << kMaxImport
                    << " bytes, more than a store can hold\n";
          return kExitFailure;
        }
      }
    } else {
      std::string error;
      // A named file gets the same 64 MiB bound, enforced by readWholeFile's limit argument.
      auto bytes = readWholeFile(args[1], &error, 64u << 20);
      if (!bytes) {
        std::cerr << "dsk-registry: " << error << "\n";
        return kExitFailure;
      }
      text.assign(bytes->begin(), bytes->end());
    }
    // The FILE argument ("-" for stdin) is passed to importText along with the text, and a failure
    // is reported as "import FILE".
    if (auto s = store.importText(text, args[1]); s != kRegSuccess)
      return failure(store, s, "import " + args[1]);
    return kExitOk;
  }
  // Any first word that matched no command ends here with exit 2.
  return usage(("unknown command '" + cmd + "'").c_str());
}

} // namespace

int main(int argc, char** argv) {
  // runMain wraps run() under the program's name, and run()'s result becomes the exit status.
  return platform::runMain("dsk-registry", [&] { return run(argc, argv); });
}
