/*
 * Emulates a registry handle API on top of RegistryStore. A handle carries a root, a
 * backslash-joined path, access bits and an optional store. The Reg* functions check the handle,
 * and most also check its access bits, before delegating to the store. They convert values to and
 * from flat byte buffers laid out as toBytes produces. Handles from RegOpenKeyEx or RegCreateKeyEx
 * are heap-allocated and belong to the caller until RegCloseKey. CRegKey owns one such handle, and
 * CGameRegKey opens areas under kFacetorKeyPath in HKEY_LOCAL_MACHINE.
 */
#include "platform/reg_key.h"

#include <cstring>

namespace platform {

namespace {
// The three root handles are static and flagged predefined, so RegCloseKey never deletes them.
// Their null store sends them to RegistryStore::instance().
RegKeyHandle gLocalMachine{RegRoot::LocalMachine, "", KEY_ALL_ACCESS, true, nullptr};
RegKeyHandle gCurrentUser{RegRoot::CurrentUser, "", KEY_ALL_ACCESS, true, nullptr};
RegKeyHandle gClassesRoot{RegRoot::ClassesRoot, "", KEY_ALL_ACCESS, true, nullptr};

RegistryStore& storeOf(HKEY key) {
  return key->store ? *key->store : RegistryStore::instance();
}

std::string childPath(HKEY parent, const char* subKey) {
  std::string path = parent->path;
  // A null or empty subKey yields the parent's own path, so opening "" gives a second handle to
  // the same key.
  if (subKey && *subKey) {
    if (!path.empty()) path += '\\';
    path += subKey;
  }
  return path;
}

bool canWrite(HKEY key) {
  // Either of the two write bits allows every change, to values and to subkeys alike.
  return (key->access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0;
}
bool canRead(HKEY key) {
  return (key->access & KEY_QUERY_VALUE) != 0;
}

// The bytes a value has in the original platform's representation.
std::vector<std::uint8_t> toBytes(const RegValue& v) {
  std::vector<std::uint8_t> out;
  auto addString = [&](const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  };
  switch (v.type) {
  case RegType::Sz:
  case RegType::ExpandSz:
    addString(v.text);
    break;
  case RegType::MultiSz:
    // Each string ends with its NUL, and one more NUL ends the list: {"a","bc"} becomes a\0bc\0\0,
    // 6 bytes.
    for (const auto& s : v.strings) addString(s);
    out.push_back(0);
    break;
  case RegType::Dword:
    // The value is stored little-endian: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v.dword >> (8 * i)));
    break;
  case RegType::Binary:
  case RegType::None:
    out = v.binary;
    break;
  }
  return out;
}

// The text of a string value given as bytes, cut at the first NUL.
std::string cString(const std::uint8_t* data, DWORD size) {
  std::size_t n = 0;
  while (n < size && data[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(data), n);
}
} // namespace

HKEY const HKEY_LOCAL_MACHINE = &gLocalMachine;
HKEY const HKEY_CURRENT_USER = &gCurrentUser;
HKEY const HKEY_CLASSES_ROOT = &gClassesRoot;

RegStatus RegOpenKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result) {
  if (!parent || !result) return kRegInvalidHandle;
  const std::string path = childPath(parent, subKey);
  RegistryStore& store = storeOf(parent);
  if (RegStatus s = store.keyExists(parent->root, path); s != kRegSuccess) return s;
  *result = new RegKeyHandle{parent->root, path, access, false, parent->store};
  return kRegSuccess;
}

RegStatus RegCreateKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result) {
  if (!parent || !result) return kRegInvalidHandle;
  if (!canWrite(parent)) return kRegAccessDenied;
  const std::string path = childPath(parent, subKey);
  if (RegStatus s = storeOf(parent).createKey(parent->root, path); s != kRegSuccess) return s;
  *result = new RegKeyHandle{parent->root, path, access, false, parent->store};
  return kRegSuccess;
}

RegStatus RegCloseKey(HKEY key) {
  if (!key) return kRegInvalidHandle;
  // Closing a root handle succeeds without freeing anything.
  if (!key->predefined) delete key;
  return kRegSuccess;
}

RegStatus RegQueryValueEx(HKEY key, const char* name, RegType* type, std::uint8_t* data,
                          DWORD* size) {
  if (!key) return kRegInvalidHandle;
  if (!canRead(key)) return kRegAccessDenied;
  if (data && !size) return kRegInvalidParameter;
  RegValue value;
  if (RegStatus s = storeOf(key).getValue(key->root, key->path, name ? name : "", value);
      s != kRegSuccess)
    return s;
  if (type) *type = value.type;
  const auto bytes = toBytes(value);
  // *size holds the buffer capacity on entry and the needed byte count on return, and null data
  // makes this a size query. A string "abc" needs 4 bytes, so a 3-byte buffer returns kRegMoreData
  // with *size set to 4 and nothing copied.
  if (!size) return kRegSuccess;
  const DWORD available = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (!data) return kRegSuccess;
  if (bytes.size() > available) return kRegMoreData;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return kRegSuccess;
}

RegStatus RegSetValueEx(HKEY key, const char* name, RegType type, const std::uint8_t* data,
                        DWORD size) {
  if (!key) return kRegInvalidHandle;
  if (!canWrite(key)) return kRegAccessDenied;
  if (!data && size) return kRegInvalidParameter;
  RegValue value;
  switch (type) {
  case RegType::Sz:
    value = RegValue::sz(cString(data, size));
    break;
  case RegType::ExpandSz:
    value = RegValue::expandSz(cString(data, size));
    break;
  case RegType::MultiSz: {
    std::vector<std::string> items;
    DWORD pos = 0;
    // Reading stops at an empty string (two NULs in a row) or at the end of the buffer, so an
    // unterminated last string is still taken.
    while (pos < size && data[pos] != 0) {
      std::string s = cString(data + pos, size - pos);
      pos += static_cast<DWORD>(s.size()) + 1;
      items.push_back(std::move(s));
    }
    value = RegValue::multiSz(std::move(items));
    break;
  }
  case RegType::Dword:
    // A DWORD must be exactly 4 little-endian bytes.
    if (size != 4) return kRegInvalidParameter;
    value = RegValue::dw(static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
                         static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24);
    break;
  case RegType::Binary:
  case RegType::None:
    value = RegValue::bin(std::vector<std::uint8_t>(data, data + size));
    // The type is set after bin so that None values keep None.
    value.type = type;
    break;
  default:
    return kRegInvalidParameter;
  }
  return storeOf(key).setValue(key->root, key->path, name ? name : "", value);
}

RegStatus RegDeleteValue(HKEY key, const char* name) {
  if (!key) return kRegInvalidHandle;
  if (!canWrite(key)) return kRegAccessDenied;
  return storeOf(key).deleteValue(key->root, key->path, name ? name : "");
}

RegStatus RegDeleteKey(HKEY parent, const char* subKey) {
  if (!parent) return kRegInvalidHandle;
  // An empty subKey is rejected, so a handle cannot be used to delete its own key.
  if (!subKey || !*subKey) return kRegInvalidParameter;
  return storeOf(parent).deleteKey(parent->root, childPath(parent, subKey));
}

CRegKey::~CRegKey() {
  Close();
}

RegStatus CRegKey::Open(HKEY parent, const char* path, REGSAM access) {
  HKEY key = nullptr;
  const RegStatus s = RegOpenKeyEx(parent, path, access, &key);
  // On failure the key already held stays open and unchanged.
  if (s == kRegSuccess) {
    Close();
    m_hKey = key;
  }
  return s;
}

RegStatus CRegKey::Create(HKEY parent, const char* path, REGSAM access) {
  HKEY key = nullptr;
  const RegStatus s = RegCreateKeyEx(parent, path, access, &key);
  if (s == kRegSuccess) {
    Close();
    m_hKey = key;
  }
  return s;
}

RegStatus CRegKey::Close() {
  RegStatus s = kRegSuccess;
  if (m_hKey) s = RegCloseKey(m_hKey);
  m_hKey = nullptr;
  return s;
}

RegStatus CRegKey::QueryValue(DWORD& value, const char* name) {
  RegType type = RegType::None;
  std::uint8_t bytes[4] = {};
  DWORD size = sizeof bytes;
  // The type first, so a value of another type reads as invalid, whatever its size.
  if (RegStatus s = RegQueryValueEx(m_hKey, name, &type, nullptr, nullptr); s != kRegSuccess)
    return s;
  if (type != RegType::Dword) return kRegInvalidData;
  if (RegStatus s = RegQueryValueEx(m_hKey, name, &type, bytes, &size); s != kRegSuccess) return s;
  value = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
          static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
  return kRegSuccess;
}

RegStatus CRegKey::QueryValue(char* text, const char* name, DWORD* size) {
  if (!size) return kRegInvalidParameter;
  RegType type = RegType::None;
  const RegStatus s =
      RegQueryValueEx(m_hKey, name, &type, reinterpret_cast<std::uint8_t*>(text), size);
  if (s != kRegSuccess) return s;
  // The type is checked after the copy, so on kRegInvalidData the buffer already holds the value's
  // bytes. A MultiSz comes back with embedded NULs.
  if (type != RegType::Sz && type != RegType::MultiSz && type != RegType::ExpandSz)
    return kRegInvalidData;
  return kRegSuccess;
}

RegStatus CRegKey::SetValue(DWORD value, const char* name) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return RegSetValueEx(m_hKey, name, RegType::Dword, bytes, 4);
}

RegStatus CRegKey::SetValue(const char* text, const char* name) {
  return RegSetValueEx(m_hKey, name, RegType::Sz, reinterpret_cast<const std::uint8_t*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1));
}

namespace {
// "Software\Korrind\Facetor\<area>" built in a 261-character buffer.
bool areaPath(const char* area, char (&path)[261]) {
  const int n = area ? std::snprintf(path, sizeof path, "%s\\%s", kFacetorKeyPath, area)
                     : std::snprintf(path, sizeof path, "%s", kFacetorKeyPath);
  // Fails on an snprintf error, or when the text plus its NUL would need more than the
  // 261-character buffer.
  return n >= 0 && static_cast<std::size_t>(n) < sizeof path;
}
} // namespace

RegStatus CGameRegKey::OpenArea(const char* area, REGSAM access) {
  char path[261];
  // An over-long area name is rejected before the store is touched.
  if (!areaPath(area, path)) return kRegInvalidParameter;
  return Open(HKEY_LOCAL_MACHINE, path, access);
}

RegStatus CGameRegKey::CreateArea(const char* area, REGSAM access) {
  char path[261];
  if (!areaPath(area, path)) return kRegInvalidParameter;
  return Create(HKEY_LOCAL_MACHINE, path, access);
}

} // namespace platform
