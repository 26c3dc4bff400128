// settings_access.h: the editor's settings as the launcher reads and writes them.
//
// The editor's key is HKEY_LOCAL_MACHINE "Software\Korrind\Facetor" with seven areas
// (subkeys). Every call opens its area, does one thing and closes it again, so each
// value reaches the store on its own. A call on an area that cannot be opened fails
// and changes nothing; the launcher skips such values without a word.
#pragma once

#include "platform/registry.h"

#include <cstdint>
#include <string>

namespace launcher {

// The areas created at start, in this order.
inline constexpr const char* kRegAreas[] = {"Sound",   "Settings",    "Performance", "Display",
                                            "Network", "Controllers", "Replay"};

// Strings are read into buffers of this many bytes, the terminating zero included; a
// longer stored text does not read at all.
inline constexpr std::uint32_t kStoredTextBytes = 128;

class SettingsAccess {
public:
  virtual ~SettingsAccess() = default;
  // Creates the key and the area (and closes it again).
  virtual platform::RegStatus createArea(const char* area) = 0;
  virtual platform::RegStatus readDword(const char* area, const char* name,
                                        std::uint32_t& value) = 0;
  virtual platform::RegStatus readString(const char* area, const char* name, std::string& text) = 0;
  virtual platform::RegStatus writeDword(const char* area, const char* name,
                                         std::uint32_t value) = 0;
  virtual platform::RegStatus writeString(const char* area, const char* name,
                                          const std::string& text) = 0;
  // Where the settings are kept, as the user should be told.
  virtual std::string location() const = 0;
};

// The real thing: the platform's settings store (platform::RegistryStore::instance()).
class StoreSettingsAccess final : public SettingsAccess {
public:
  platform::RegStatus createArea(const char* area) override;
  platform::RegStatus readDword(const char* area, const char* name, std::uint32_t& value) override;
  platform::RegStatus readString(const char* area, const char* name, std::string& text) override;
  platform::RegStatus writeDword(const char* area, const char* name, std::uint32_t value) override;
  platform::RegStatus writeString(const char* area, const char* name,
                                  const std::string& text) override;
  std::string location() const override;
};

// Creates the key and all seven areas; false when any of them could not be created
// (the rest are still tried).
bool createAllAreas(SettingsAccess& settings);

// What "Start Tool" stores.
struct SetupChoice {
  std::string adapter;    // the adapter entry's text
  std::string audio;      // the audio device's description
  std::string resolution; // the mode entry's text
  bool disableSound = false;
};

// Writes the choice in the order the editor's settings have always been written:
// Display/DriverID, Sound/DriverID, Display/Resolution, Display/BFILTER, Sound/Enabled,
// Display/DITHER, Display/USE8BIT, Display/DISABLEFMV. The four display switches are
// written as 0. Returns false when any write failed (the others are still made).
bool writeSetupChoice(SettingsAccess& settings, const SetupChoice& choice);

// Removes the editor's whole key. Success when it is gone (or was never there).
platform::RegStatus resetEditorSettings();

} // namespace launcher
