// registry.h: the settings store that stands in for the system registry.
//
// Keys live under three roots (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER,
// HKEY_CLASSES_ROOT). Key and value names are case-insensitive and keep the case
// they were created with. The store is one human-readable text file:
//
//   ; dsk registry 1
//   [HKEY_LOCAL_MACHINE\Software\Korrind\Facetor\Display]
//   "DriverID"=sz:"Mesa llvmpipe (llvmpipe)"
//   "BFILTER"=dword:00000001
//   @=sz:"the key's default value"
//   "Paths"=multi_sz:["a","b"]
//   "Data"=binary:00ff10
//
// Strings escape \\, \" and control characters (\n, \t, \xHH). Every change takes
// an exclusive lock on "<file>.lock", reads the file fresh, applies the change and
// replaces the file with one rename, so readers never see half a write and two
// processes writing at once lose nothing. A damaged file is reported with its path
// and line and never replaced: reads and writes fail with kRegBadFile until it is
// mended by hand.
//
// The file is $DSK_REGISTRY when set, otherwise $XDG_CONFIG_HOME/dsk-tools/registry
// (default ~/.config/dsk-tools/registry).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class RegRoot { LocalMachine, CurrentUser, ClassesRoot };

// Value types with the numbers the original platform gave them.
enum class RegType : std::uint32_t {
  None = 0,
  Sz = 1,
  ExpandSz = 2,
  Binary = 3,
  Dword = 4,
  MultiSz = 7
};

// Status codes in the style of the original platform's error numbers.
using RegStatus = long;
inline constexpr RegStatus kRegSuccess = 0;
inline constexpr RegStatus kRegFileNotFound = 2;
inline constexpr RegStatus kRegAccessDenied = 5;
inline constexpr RegStatus kRegInvalidHandle = 6;
inline constexpr RegStatus kRegInvalidData = 13;
inline constexpr RegStatus kRegInvalidParameter = 87;
inline constexpr RegStatus kRegMoreData = 234;
inline constexpr RegStatus kRegNoMoreItems = 259;
inline constexpr RegStatus kRegBadFile = 1009;
inline constexpr RegStatus kRegWriteFault = 29;

// Limits of the system registry, kept by the store: longer names and deeper paths are
// refused by every write (kRegInvalidParameter, lastError says which) and make a file
// that holds them damaged.
inline constexpr std::size_t kRegMaxKeyNameLength = 255;     // one component of a path
inline constexpr std::size_t kRegMaxKeyDepth = 512;          // components below the root
inline constexpr std::size_t kRegMaxValueNameLength = 16383; // characters

struct RegValue {
  RegType type = RegType::None;
  std::string text;                 // Sz, ExpandSz
  std::vector<std::string> strings; // MultiSz
  std::uint32_t dword = 0;          // Dword
  std::vector<std::uint8_t> binary; // Binary

  static RegValue sz(std::string s) { return {RegType::Sz, std::move(s), {}, 0, {}}; }
  static RegValue expandSz(std::string s) { return {RegType::ExpandSz, std::move(s), {}, 0, {}}; }
  static RegValue multiSz(std::vector<std::string> v) {
    return {RegType::MultiSz, {}, std::move(v), 0, {}};
  }
  static RegValue dw(std::uint32_t v) { return {RegType::Dword, {}, {}, v, {}}; }
  static RegValue bin(std::vector<std::uint8_t> b) {
    return {RegType::Binary, {}, {}, 0, std::move(b)};
  }
  bool isString() const { return type == RegType::Sz || type == RegType::ExpandSz; }
  bool operator==(const RegValue&) const = default;
};

struct RegNamedValue {
  std::string name; // "" is the key's default value (written "@")
  RegValue value;
};

struct RegKeyListing {
  std::vector<std::string> subkeys;  // direct subkeys, in name order
  std::vector<RegNamedValue> values; // in the order they were first set
};

std::string_view rootName(RegRoot root); // "HKEY_LOCAL_MACHINE" ...
// Splits "HKEY_LOCAL_MACHINE\Software\X" (also HKLM, HKCU, HKCR) into root and path.
std::optional<std::pair<RegRoot, std::string>> parseKeyPath(std::string_view full);

// Parses text in the store's format and writes it back in canonical form (keys in
// order, canonical escapes). Nothing, with "<name>:<line>: <problem>" in *error, when
// the text is damaged.
std::optional<std::string> normaliseRegistryText(std::string_view text, std::string_view name,
                                                 std::string* error = nullptr);

class RegistryStore {
public:
  explicit RegistryStore(std::filesystem::path file);
  // The process-wide store at the default location (see above).
  static RegistryStore& instance();
  static std::filesystem::path defaultPath();

  const std::filesystem::path& path() const { return m_file; }
  // Text of the last failure ("<file>:<line>: ..." for a damaged file).
  const std::string& lastError() const { return m_lastError; }

  // Paths are relative to the root, components separated by '\'. An empty path is
  // the root itself, which always exists.
  RegStatus keyExists(RegRoot root, std::string_view path);
  RegStatus createKey(RegRoot root, std::string_view path);
  // Deletes a key with no subkeys (kRegAccessDenied when it has some).
  RegStatus deleteKey(RegRoot root, std::string_view path);
  // Deletes a key with everything under it.
  RegStatus deleteTree(RegRoot root, std::string_view path);
  RegStatus getValue(RegRoot root, std::string_view path, std::string_view name, RegValue& out);
  // Creates the key on demand.
  RegStatus setValue(RegRoot root, std::string_view path, std::string_view name,
                     const RegValue& value);
  RegStatus deleteValue(RegRoot root, std::string_view path, std::string_view name);
  RegStatus list(RegRoot root, std::string_view path, RegKeyListing& out);

  // The store's text for one key and everything under it (all keys when root is
  // empty), and the reverse: merges such text into the store in one write.
  RegStatus exportText(std::optional<std::pair<RegRoot, std::string>> key, std::string& out);
  RegStatus importText(std::string_view text, std::string_view sourceName);

private:
  struct Impl;
  std::filesystem::path m_file;
  std::string m_lastError;
};

} // namespace platform
