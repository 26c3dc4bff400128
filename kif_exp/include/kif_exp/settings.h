// settings.h: what the exporter keeps between exports: the four shape-export options
// in the registry store, the game paths, the tools settings file "KorTools.INI" and the
// log "LOGFILE.TXT", gathered in one process-wide state with a reset function.
#pragma once

#include "platform/ini_file.h"
#include "platform/log.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kif_exp {

// HKEY_LOCAL_MACHINE key of the options; each option is a DWORD value (missing or not
// a 4-byte DWORD reads as 0).
inline constexpr const char* kOptionsKeyPath = "Software\\Korrind\\Internal\\Tools\\Max";
inline constexpr const char* kValueAugmentedMerge = "Augmented_Merge";
inline constexpr const char* kValueExportDummy = "Export_Dummy";
inline constexpr const char* kValueOnlyChanged = "Only_List_Changed_Shapes";
inline constexpr const char* kValueExportLighting = "Export_Lighting";

// The game's key (HKEY_LOCAL_MACHINE) and its string value naming the install folder.
inline constexpr const char* kGameKeyPath = "Software\\Pelmora Interactive\\Duskfall";
inline constexpr const char* kGamePathValue = "Path";
inline constexpr std::size_t kMaxGamePath = 260;

inline constexpr const char* kToolsIniName = "KorTools.INI";
inline constexpr const char* kLogFileName = "LOGFILE.TXT";

// The options dialog (139): control, check-box text, registry value, help text.
struct OptionControl {
  int control;
  const char* text;
  const char* value;
  const char* help;
};
inline constexpr OptionControl kOptionControls[4] = {
    {1043, "Use augmented merge.", kValueAugmentedMerge,
     "If this option isn't turned on then triangles will be merged into quads in the way that "
     "they are shown in max. If this option is turned on then the export process will try to "
     "merge any other triangles that it can. Either way , the merging can be modified in "
     "Weldrig."},
    {1044, "Export dummy objects", kValueExportDummy,
     "If this option is turned on then dummy objects will be exported (except for nucleus). "
     "This option isn't required for dummy objects to work in hierarchies."},
    {1045, "Only list changed shapes", kValueOnlyChanged,
     "This option is used when exporting objects that already exist in the kif file. With "
     "this option turned on , the vertex and texturing data of the max and kif versions of "
     "the objects will be compared. Any objects that appear the same won't be exported "
     "again. This should prevent morphing and texture animation data from being lost "
     "unnecessarily."},
    {1051, "Export vertex colours (prelighting)", kValueExportLighting,
     "If this option is on then the vertex colours will be read from the shapes and used as "
     "prelighting data."},
};

struct ShapeExportOptions {
  bool augmentedMerge = false;
  bool exportDummies = false;
  bool onlyChanged = false;
  bool vertexColours = false;
  bool operator==(const ShapeExportOptions&) const = default;
  // By control index 0..3 in kOptionControls order.
  bool& at(int i);
};

// Reads the four values from the registry store (0 for a missing or mistyped value).
ShapeExportOptions loadShapeExportOptions();
// Writes all four values back, creating the key. False when the store refuses.
bool saveShapeExportOptions(const ShapeExportOptions& options);
// The help text for a control of dialog 139, or null for another control.
const char* optionHelpText(int control);

// Folders and files below the game directory. Paths are host paths ('/').
struct GamePaths {
  std::filesystem::path game;      // the install folder
  std::filesystem::path graphics;  // "Graphics"
  std::filesystem::path fastfile;  // "Fastfile\"
  std::filesystem::path tools;     // "Tools\"
  std::filesystem::path sound;     // "Sound\"
  std::filesystem::path sequences; // "Tools\Sequences.txt"
  std::filesystem::path shapeKifs; // "shape_kifs\"
  std::string platformImage = "Platform.kig";
  std::string fragTypes = "fragtype.txt";
};

// The game folder when the registry names none: $XDG_DATA_HOME/Pelmora/Duskfall
// (~/.local/share/Pelmora/Duskfall), where the installer puts the game on Linux.
std::filesystem::path defaultGameDirectory();
// The game paths from the registry value "Path" (a stored path, '\' allowed; up to 260
// characters), or the default folder when the key or value is missing or empty.
GamePaths readGamePaths();

// The exporter's process-wide state. Paths default to the tools' settings folder
// (platform::configDir()); tests point them at their own scratch folder.
struct ExporterState {
  bool initialised = false;                     // set-up done (reader registered, paths computed)
  std::optional<std::filesystem::path> iniPath; // KorTools.INI; default configDir()/...
  std::optional<std::filesystem::path> logPath; // LOGFILE.TXT; default configDir()/...
  GamePaths paths;
  platform::IniFile toolsIni;
  platform::LogFile log;
  // Set by one-shot callers (the command line): the shape export frees each node's
  // host mesh once it is converted, which lowers a large export's peak memory.
  bool releaseMeshesAfterReading = false;
};
ExporterState& exporterState();
// Back to the state before set-up (closes the log). Kept: nothing.
void resetExporterState();
// The plug-in's set-up, done once per load: registers the ".kig" image-size reader
// with the host's bitmap manager, opens the log, reads "KorTools.INI" (logging
// "Getting paths from KorTools.ini") and computes the game paths.
void ensureExporterSetUp();

// Width and height of a KIG image from its own header (the main picture's BMHD),
// without decoding pixels. False when the file is not a readable KIG.
bool readKigImageSize(const std::filesystem::path& path, int& width, int& height);

} // namespace kif_exp
