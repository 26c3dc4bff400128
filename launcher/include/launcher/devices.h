// devices.h: the display adapters, their modes and the audio devices the set-up page
// offers.
//
// Adapters are SDL2's video displays, each written "<display name> (<video driver>)";
// where SDL2 has no video driver, or only its headless "offscreen" one (displays of
// 0 x 0 pixels), Qt's screens stand in ("<screen name> (<Qt platform>)") with each
// screen's current size and depth as its one mode. A display or screen without a name
// is called "Display N" or "Screen N". Audio devices are
// OpenAL's list of output devices by description.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

struct DisplayMode {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
};

class DeviceSource {
public:
  virtual ~DeviceSource() = default;
  // Adapter entry texts; nothing when the displays cannot be enumerated.
  virtual std::optional<std::vector<std::string>> adapters() = 0;
  // Every mode of adapter `index`, as the system reports them; nothing on failure.
  virtual std::optional<std::vector<DisplayMode>> modes(int index) = 0;
  // Audio output device descriptions (empty when there are none).
  virtual std::vector<std::string> audioDevices() = 0;
};

// SDL2 video (or Qt's screens) and OpenAL. Needs a QGuiApplication for the Qt fallback.
std::unique_ptr<DeviceSource> makeSystemDeviceSource();

// "%s (%s)": a display's name and the driver's.
std::string adapterText(const std::string& displayName, const std::string& driverName);
// "%dx%d pixels (%d bit)".
std::string modeText(const DisplayMode& mode);
// The entries of the mode list: modes of at least 640 x 480 with more than 8 bits per
// pixel, in the order given, each text once (a mode offered at several refresh rates
// is one entry).
std::vector<std::string> listedModes(const std::vector<DisplayMode>& modes);

// Splits a list of zero-terminated strings ending with an empty one, reading no more
// than maxBytes (a list that runs on is cut there).
std::vector<std::string> splitDeviceList(const char* list, std::size_t maxBytes);

} // namespace launcher
