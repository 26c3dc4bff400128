// reg_key.h: registry handles and calls in the style the tools were written against,
// on top of RegistryStore, plus the CRegKey and CGameRegKey wrappers.
//
// A handle is an open key: a root plus a path, and the access it was opened with.
// The three root handles are predefined and never closed. Writes through a handle
// opened without write access fail with kRegAccessDenied.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace platform {

using DWORD = std::uint32_t;
using REGSAM = std::uint32_t;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

struct RegKeyHandle {
  RegRoot root;
  std::string path; // relative to root, '\' separated
  REGSAM access;
  bool predefined;
  RegistryStore* store; // null: RegistryStore::instance()
};
using HKEY = RegKeyHandle*;

extern HKEY const HKEY_LOCAL_MACHINE;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_CLASSES_ROOT;

// Open an existing key below parent (kRegFileNotFound when it does not exist).
RegStatus RegOpenKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result);
// Open or create.
RegStatus RegCreateKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result);
RegStatus RegCloseKey(HKEY key);
// Copies a value out. data may be null to ask for type and size. For strings the
// size counts the terminating NUL; multi-strings end with two NULs. When *size is too
// small, kRegMoreData and *size is set to what is needed.
RegStatus RegQueryValueEx(HKEY key, const char* name, RegType* type, std::uint8_t* data,
                          DWORD* size);
RegStatus RegSetValueEx(HKEY key, const char* name, RegType type, const std::uint8_t* data,
                        DWORD size);
RegStatus RegDeleteValue(HKEY key, const char* name);
RegStatus RegDeleteKey(HKEY parent, const char* subKey);

// The registry key wrapper the editor and tools use.
class CRegKey {
public:
  CRegKey() = default;
  virtual ~CRegKey();
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;

  // On success the previous key is closed and the new one kept.
  RegStatus Open(HKEY parent, const char* path, REGSAM access = KEY_ALL_ACCESS);
  RegStatus Create(HKEY parent, const char* path, REGSAM access = KEY_ALL_ACCESS);
  RegStatus Close(); // m_hKey is null afterwards
  RegStatus QueryValue(DWORD& value, const char* name);
  // Reads a string value into text (size in: buffer size; out: bytes incl. the NUL).
  // A value of a type other than Sz, MultiSz or ExpandSz is an error.
  RegStatus QueryValue(char* text, const char* name, DWORD* size);
  RegStatus SetValue(DWORD value, const char* name);
  RegStatus SetValue(const char* text, const char* name);

  HKEY m_hKey = nullptr;
};

// The editor's own key, HKEY_LOCAL_MACHINE "Software\Korrind\Facetor", and its areas.
inline constexpr const char* kFacetorKeyPath = "Software\\Korrind\\Facetor";
class CGameRegKey : public CRegKey {
public:
  // Opens "Software\Korrind\Facetor\<area>" (the key itself when area is null).
  RegStatus OpenArea(const char* area, REGSAM access = KEY_ALL_ACCESS);
  RegStatus CreateArea(const char* area, REGSAM access = KEY_ALL_ACCESS);
};

} // namespace platform
