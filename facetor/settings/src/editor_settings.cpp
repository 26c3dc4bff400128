#include "facetor_settings/editor_settings.h"

#include "platform/interaction.h"
#include "platform/log.h"
#include "platform/reg_key.h"

#include <charconv>
#include <cstring>

namespace facetor {

using namespace platform;

namespace {

constexpr DWORD kDriverIdBytes = 128;
constexpr DWORD kResolutionBytes = 256;

// A decimal integer at the start of text (after blanks, with an optional sign), as
// the original conversion reads it; nothing when there are no digits.
std::optional<int> leadingInt(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc{}) return std::nullopt;
  return value;
}

// Reads a string value of at most `capacity` bytes (with its NUL). Empty on failure.
bool readString(CRegKey& key, const char* name, DWORD capacity, std::string& out) {
  std::string buffer(capacity, '\0');
  DWORD size = capacity;
  if (key.QueryValue(buffer.data(), name, &size) != kRegSuccess) return false;
  out.assign(buffer.c_str(), ::strnlen(buffer.c_str(), capacity));
  return true;
}

bool readSwitch(CRegKey& key, const char* name) {
  DWORD value = 0;
  if (key.QueryValue(value, name) != kRegSuccess) return false;
  return value == 1;
}

} // namespace

void parseResolution(std::string_view text, EditorSettings& settings) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return;
  if (auto w = leadingInt(text.substr(0, x))) settings.gUserWidth = *w;
  const std::string_view afterX = text.substr(x + 1);
  const std::size_t space = afterX.find(' ');
  if (auto h = leadingInt(afterX.substr(0, space))) settings.gUserHeight = *h;
  if (space == std::string_view::npos) return;
  // The depth starts just after " pixels (", 9 characters past the space.
  if (afterX.size() < space + 9) return;
  std::string_view depth = afterX.substr(space + 9);
  depth = depth.substr(0, depth.find(' '));
  if (auto d = leadingInt(depth)) settings.gUserBitDepth = *d;
}

bool readEditorSettings(EditorSettings& settings, Interaction& ui, LogFile& log,
                        void (*startInput)()) {
  {
    CGameRegKey display;
    const RegStatus opened = display.OpenArea("Display");
    if (opened == kRegBadFile) {
      // A damaged store is not a missing one: say where it is damaged instead of
      // sending the user to the launcher, which could not write it either.
      const std::string& where = RegistryStore::instance().lastError();
      log.write("ERROR : Registry store damaged: " + where + "\n");
      ui.messageBox(kAppName, std::string(kDamagedStoreMessage) + where, MessageIcon::Error,
                    MessageButtons::Ok);
      return false;
    }
    if (opened != kRegSuccess) {
      log.write(kNoRegistryLog);
      ui.messageBox(kAppName, kNoDisplayAreaMessage, MessageIcon::None, MessageButtons::Ok);
      return false;
    }
    std::string driver;
    if (!readString(display, "DriverID", kDriverIdBytes, driver)) {
      log.write(kNoRegistryLog);
      ui.messageBox(kAppName, kNoDriverIdMessage, MessageIcon::None, MessageButtons::Ok);
      return false;
    }
    log.write("Registry Entry Found.\n");
  }
  if (startInput) startInput();

  CGameRegKey display;
  if (display.OpenArea("Display") == kRegSuccess) {
    readString(display, "DriverID", kDriverIdBytes, settings.DeviceName);
    std::string resolution;
    if (readString(display, "Resolution", kResolutionBytes, resolution))
      parseResolution(resolution, settings);
    settings.TextureLinear = readSwitch(display, "BFILTER");
    settings.TextureDither = readSwitch(display, "DITHER");
    settings.Force8Bit = readSwitch(display, "USE8BIT");
    display.Close();
  }

  CGameRegKey sound;
  if (sound.OpenArea("Sound") == kRegSuccess) {
    readString(sound, "DriverID", kDriverIdBytes, settings.DsDeviceName);
    settings.bDisableSound = readSwitch(sound, "Enabled");
    sound.Close();
  }

  settings.WantZBuffer = true;
  return true;
}

} // namespace facetor
