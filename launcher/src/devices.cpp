/*
 * Turns SDL2's video displays and modes, Qt's screens and OpenAL's device list into the texts the
 * set-up page shows. The system source starts SDL2's video subsystem when it is made and releases
 * it when it is destroyed. Where SDL2 comes up only with its headless driver under a Qt GUI
 * application, it drops SDL2 and adapters() reads Qt's screens instead. adapters() must run before
 * modes(), because adapters() sets which of the two sources modes() reads. listedModes filters and
 * de-duplicates mode texts, and splitDeviceList reads OpenAL's zero-separated lists within a byte
 * bound.
 */
#include "launcher/devices.h"

#include <AL/alc.h>
#include <SDL2/SDL.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstring>
#include <set>

namespace launcher {

std::string adapterText(const std::string& displayName, const std::string& driverName) {
  return displayName + " (" + driverName + ")";
}

std::string modeText(const DisplayMode& mode) {
  // 96 bytes is enough for three ints of up to 11 characters each plus the fixed words; snprintf
  // cuts anything longer instead of overrunning.
  char text[96];
  std::snprintf(text, sizeof text, "%dx%d pixels (%d bit)", mode.width, mode.height,
                mode.bitsPerPixel);
  return text;
}

std::vector<std::string> listedModes(const std::vector<DisplayMode>& modes) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& m : modes) {
    // Example: 640x480 at 16 bits passes; 640x480 at 8 bits and 639x480 at 32 bits are dropped.
    if (m.width < 640 || m.height < 480 || m.bitsPerPixel <= 8) continue;
    std::string text = modeText(m);
    // seen holds every text already listed, so 1024x768 (32 bit) reported at two refresh rates
    // gives one entry, at the first one's position.
    if (seen.insert(text).second) out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> splitDeviceList(const char* list, std::size_t maxBytes) {
  std::vector<std::string> out;
  // A null list gives no devices: neither enumeration extension is present, or the query returned
  // nothing.
  if (!list) return out;
  std::size_t at = 0;
  // Example: "A\0BC\0\0" gives "A" and "BC". A last entry cut at maxBytes keeps the bytes read; at
  // then passes maxBytes and the loop ends without reading further.
  while (at < maxBytes && list[at] != '\0') {
    const std::size_t len = ::strnlen(list + at, maxBytes - at);
    out.emplace_back(list + at, len);
    at += len + 1;
  }
  return out;
}

namespace {

// Device lists are short; anything longer than this is not a list we trust.
constexpr std::size_t kMaxDeviceListBytes = 64 * 1024;

class SystemDeviceSource final : public DeviceSource {
public:
  SystemDeviceSource() {
    // Both hints are set before the subsystem starts, since SDL2 reads them at initialisation; the
    // first keeps SDL2 from installing its own signal handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Looking at the displays must not keep the screen saver away while the page is up.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // m_sdlVideo records whether this object holds the video subsystem, so the destructor releases
    // only what was taken.
    m_sdlVideo = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // SDL2's own headless driver reports displays of 0 x 0 pixels; where Qt draws,
    // its screens say more.
    const char* driver = m_sdlVideo ? SDL_GetCurrentVideoDriver() : nullptr;
    // SDL2 is dropped only when a QGuiApplication exists, because the Qt fallback needs one;
    // without it, the offscreen displays are still listed.
    if (driver && std::strcmp(driver, "offscreen") == 0 &&
        qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      m_sdlVideo = false;
    }
  }
  ~SystemDeviceSource() override {
    if (m_sdlVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SystemDeviceSource(const SystemDeviceSource&) = delete;
  SystemDeviceSource& operator=(const SystemDeviceSource&) = delete;

  std::optional<std::vector<std::string>> adapters() override {
    if (m_sdlVideo) {
      const int count = SDL_GetNumVideoDisplays();
      const char* driver = SDL_GetCurrentVideoDriver();
      // When SDL2 reports no displays, this falls through to Qt's screens rather than returning an
      // empty list.
      if (count > 0) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
          const char* name = SDL_GetDisplayName(i);
          // Example: unnamed display 1 on the x11 driver gives "Display 1 (x11)".
          out.push_back(adapterText(name ? name : "Display " + std::to_string(i),
                                    driver ? driver : "unknown"));
        }
        return out;
      }
    }
    // No SDL2 video: the screens Qt knows.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return std::nullopt;
    std::vector<std::string> out;
    const std::string platform = QGuiApplication::platformName().toStdString();
    for (qsizetype i = 0; i < screens.size(); ++i) {
      const std::string name = screens[i]->name().toStdString();
      out.push_back(adapterText(name.empty() ? "Screen " + std::to_string(i) : name, platform));
    }
    // From here on modes() reads Qt's screens by the same index; nothing clears this flag.
    m_qtScreens = true;
    return out;
  }

  std::optional<std::vector<DisplayMode>> modes(int index) override {
    if (index < 0) return std::nullopt;
    if (m_qtScreens) {
      const auto screens = QGuiApplication::screens();
      if (index >= screens.size()) return std::nullopt;
      const QScreen* s = screens[index];
      // Modes are given in device pixels: a 1280x720 screen at ratio 2 gives 2560x1440.
      const QSize size = s->size() * s->devicePixelRatio();
      return std::vector<DisplayMode>{{size.width(), size.height(), s->depth()}};
    }
    if (!m_sdlVideo || index >= SDL_GetNumVideoDisplays()) return std::nullopt;
    const int count = SDL_GetNumDisplayModes(index);
    if (count < 0) return std::nullopt;
    std::vector<DisplayMode> out;
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode mode{};
      // One unreadable mode discards the whole list, and the page then keeps its previous mode
      // list.
      if (SDL_GetDisplayMode(index, i, &mode) != 0) return std::nullopt;
      out.push_back({mode.w, mode.h, static_cast<int>(SDL_BITSPERPIXEL(mode.format))});
    }
    return out;
  }

  std::vector<std::string> audioDevices() override {
    const char* list = nullptr;
    // The "all devices" extension is preferred; without either extension list stays null and no
    // devices are offered.
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE)
      list = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
    else if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") == ALC_TRUE)
      list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    return splitDeviceList(list, kMaxDeviceListBytes);
  }

private:
  bool m_sdlVideo = false;
  bool m_qtScreens = false;
};

} // namespace

std::unique_ptr<DeviceSource> makeSystemDeviceSource() {
  return std::make_unique<SystemDeviceSource>();
}

} // namespace launcher
