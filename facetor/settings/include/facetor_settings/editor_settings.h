// editor_settings.h: the display and sound settings the editor reads at start-up.
//
// The set-up launcher writes them under HKEY_LOCAL_MACHINE "Software\Korrind\Facetor"
// in the areas "Display" and "Sound"; the editor only reads them. Missing settings
// end start-up with a message telling the user to run the launcher first.
#pragma once

#include <string>
#include <string_view>

namespace platform {
class Interaction;
class LogFile;
} // namespace platform

namespace facetor {

// What the display, texture and sound set-up take from the registry.
struct EditorSettings {
  std::string DeviceName; // "Display"/"DriverID": the adapter entry, "%s (%s)"
  int gUserWidth = 640;   // from "Display"/"Resolution"
  int gUserHeight = 480;
  int gUserBitDepth = 16;
  bool TextureLinear = false; // "BFILTER" == 1
  bool TextureDither = false; // "DITHER" == 1
  bool Force8Bit = false;     // "USE8BIT" == 1
  std::string DsDeviceName;   // "Sound"/"DriverID"
  bool bDisableSound = false; // "Sound"/"Enabled" == 1 (the value's name is inverted)
  bool WantZBuffer = false;   // always on once the settings are read
};

// Registry areas the launcher creates, in order.
inline constexpr const char* c_apszRegAreasToInit[] = {
    "Sound", "Settings", "Performance", "Display", "Network", "Controllers", "Replay"};

inline constexpr const char* kNoRegistryLog =
    "No Registry Data Found - User needs to run Launcher.exe\n";
// The two messages differ on purpose: the first when there is no "Display" area, the
// second when the area exists but has no "DriverID".
inline constexpr const char* kNoDisplayAreaMessage =
    "ERROR: No Registry Data Found!\nPlease run LAUNCHER.EXE first the time you start Facetor.";
inline constexpr const char* kNoDriverIdMessage =
    "ERROR: No Registry Data Found!\nPlease run LAUNCHER.EXE the first time you start Facetor.";
// Followed by "<file>:<line>: <problem>".
inline constexpr const char* kDamagedStoreMessage =
    "ERROR: The settings store is damaged and was left as it is.\nMend it (or run "
    "dsk-registry import) and start Facetor again.\n\n";
inline constexpr const char* kAppName = "DskFacetor";

// Splits "%dx%d pixels (%d bit)" into width, height and bits per pixel. Parts that do
// not parse keep the values already in settings; never reads past text.
void parseResolution(std::string_view text, EditorSettings& settings);

// Reads the settings as the editor does at start-up: the presence test (messages
// through ui, captioned "DskFacetor", and the log line), then the "Display" and
// "Sound" values. Returns false when start-up must end. startInput, when given, runs
// where the editor starts its input (after the presence test succeeds).
bool readEditorSettings(EditorSettings& settings, platform::Interaction& ui, platform::LogFile& log,
                        void (*startInput)() = nullptr);

} // namespace facetor
