/*
 * Wraps the platform key store in operations on named areas, each opening its own key for that one
 * call and returning the store's status unchanged. The free functions work only through the
 * SettingsAccess interface, so any implementation of it can stand in for the store. createAllAreas
 * and writeSetupChoice attempt every step even after one fails and report only whether all
 * succeeded. resetEditorSettings deletes the editor's whole key tree.
 */
#include "launcher/settings_access.h"

#include "platform/reg_key.h"

#include <algorithm>
#include <vector>

namespace launcher {

using platform::CGameRegKey;
using platform::kRegSuccess;
using platform::RegStatus;

RegStatus StoreSettingsAccess::createArea(const char* area) {
  CGameRegKey key;
  const RegStatus status = key.CreateArea(area);
  key.Close();
  return status;
}

RegStatus StoreSettingsAccess::readDword(const char* area, const char* name, std::uint32_t& value) {
  CGameRegKey key;
  RegStatus status = key.OpenArea(area);
  if (status != kRegSuccess) return status;
  platform::DWORD v = 0;
  status = key.QueryValue(v, name);
  // On a failed query the caller's value is left untouched, so a preset default survives.
  if (status == kRegSuccess) value = v;
  key.Close();
  return status;
}

RegStatus StoreSettingsAccess::readString(const char* area, const char* name, std::string& text) {
  CGameRegKey key;
  RegStatus status = key.OpenArea(area);
  if (status != kRegSuccess) return status;
  std::vector<char> buffer(kStoredTextBytes, '\0');
  // size goes in as the buffer's capacity and comes back as the number of bytes stored.
  platform::DWORD size = kStoredTextBytes;
  status = key.QueryValue(buffer.data(), name, &size);
  if (status == kRegSuccess) {
    // size counts the terminating zero when there is one; never trust it past the buffer.
    std::size_t n = std::min<std::size_t>(size, buffer.size());
    while (n > 0 && buffer[n - 1] == '\0') --n;
    // Trailing zeros are trimmed: a stored "1024x768" with its terminator reports size 9, leaving
    // n = 8.
    text.assign(buffer.data(), n);
  }
  key.Close();
  return status;
}

RegStatus StoreSettingsAccess::writeDword(const char* area, const char* name, std::uint32_t value) {
  CGameRegKey key;
  RegStatus status = key.OpenArea(area);
  if (status != kRegSuccess) return status;
  status = key.SetValue(static_cast<platform::DWORD>(value), name);
  key.Close();
  return status;
}

RegStatus StoreSettingsAccess::writeString(const char* area, const char* name,
                                           const std::string& text) {
  CGameRegKey key;
  RegStatus status = key.OpenArea(area);
  if (status != kRegSuccess) return status;
  status = key.SetValue(text.c_str(), name);
  key.Close();
  return status;
}

std::string StoreSettingsAccess::location() const {
  return platform::RegistryStore::instance().path().string();
}

bool createAllAreas(SettingsAccess& settings) {
  // Every area is tried even after one fails; the result is false if any failed.
  bool ok = true;
  for (const char* area : kRegAreas)
    if (settings.createArea(area) != kRegSuccess) ok = false;
  return ok;
}

bool writeSetupChoice(SettingsAccess& settings, const SetupChoice& choice) {
  bool ok = true;
  const auto check = [&ok](RegStatus s) {
    if (s != kRegSuccess) ok = false;
  };
  // The writes go in this fixed order and all are attempted; Enabled stores 1 when disableSound is
  // set, otherwise 0.
  check(settings.writeString("Display", "DriverID", choice.adapter));
  check(settings.writeString("Sound", "DriverID", choice.audio));
  check(settings.writeString("Display", "Resolution", choice.resolution));
  check(settings.writeDword("Display", "BFILTER", 0));
  check(settings.writeDword("Sound", "Enabled", choice.disableSound ? 1 : 0));
  check(settings.writeDword("Display", "DITHER", 0));
  check(settings.writeDword("Display", "USE8BIT", 0));
  check(settings.writeDword("Display", "DISABLEFMV", 0));
  return ok;
}

RegStatus resetEditorSettings() {
  auto& store = platform::RegistryStore::instance();
  const RegStatus exists =
      store.keyExists(platform::RegRoot::LocalMachine, platform::kFacetorKeyPath);
  // A key that is already absent counts as reset, so a second reset also succeeds.
  if (exists == platform::kRegFileNotFound) return kRegSuccess;
  if (exists != kRegSuccess) return exists;
  return store.deleteTree(platform::RegRoot::LocalMachine, platform::kFacetorKeyPath);
}

} // namespace launcher
