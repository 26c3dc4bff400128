// settings.cpp: options in the registry store, game paths, the tools settings file, the
// log, the KIG size reader and the exporter's process-wide state.
#include "kif_exp/settings.h"

#include "iff/iff.h"
#include "iff/ilbm.h"
#include "kif_exp/messages.h"
#include "kig_bmi/kig_bmi.h"
#include "maxhost/bitmap.h"
#include "platform/paths.h"
#include "platform/reg_key.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kif_exp {

using namespace platform;

// Our texts hold one "%s" or "%d"; the argument replaces the first of them. No printf:
// names from scenes may hold '%' themselves.
namespace {
std::string substitute(const char* format, std::string_view conversion, std::string_view value) {
  std::string out{format};
  // Only the first occurrence is replaced; formatText("%d of %d", 3) gives "3 of %d", and a format
  // without the conversion comes back unchanged.
  const std::size_t at = out.find(conversion);
  if (at != std::string::npos) out.replace(at, conversion.size(), value);
  return out;
}
} // namespace

std::string formatText(const char* format, const std::string& argument) {
  return substitute(format, "%s", argument);
}

std::string formatText(const char* format, int argument) {
  return substitute(format, "%d", std::to_string(argument));
}

// Each "%s", "%d", "% s" or "% d" takes the next argument in order. Once the arguments run out,
// the remaining conversions are copied as they stand, and extra arguments are ignored. For
// example, "%s has % d" with {"a", "2"} gives "a has 2".
std::string formatTexts(const char* format, std::initializer_list<std::string> arguments) {
  std::string out;
  const std::string_view f{format};
  auto next = arguments.begin();
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && next != arguments.end()) {
      std::size_t k = i + 1;
      if (k < f.size() && f[k] == ' ') ++k;
      if (k < f.size() && (f[k] == 's' || f[k] == 'd')) {
        out += *next++;
        i = k;
        continue;
      }
    }
    out += f[i];
  }
  return out;
}

// ---- Options -------------------------------------------------------------------------

bool& ShapeExportOptions::at(int i) {
  // Indices 0 to 3 follow the order of kOptionControls used by the load and save loops; any other
  // index yields vertexColours.
  switch (i) {
  case 0:
    return augmentedMerge;
  case 1:
    return exportDummies;
  case 2:
    return onlyChanged;
  default:
    return vertexColours;
  }
}

namespace {

// A DWORD value; 0 when missing or of another type or size.
DWORD readDword(HKEY key, const char* name) {
  RegType type = RegType::None;
  std::uint8_t data[4] = {};
  DWORD size = sizeof data;
  if (RegQueryValueEx(key, name, &type, data, &size) != kRegSuccess) return 0;
  // Only a 4-byte DWORD counts, and its bytes are joined little-endian, so {1, 0, 0, 0} gives 1.
  if (type != RegType::Dword || size != 4) return 0;
  return static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
         static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
}

} // namespace

ShapeExportOptions loadShapeExportOptions() {
  ShapeExportOptions options;
  HKEY key = nullptr;
  // If the key cannot be opened, the default-constructed options are returned.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kOptionsKeyPath, KEY_READ, &key) != kRegSuccess)
    return options;
  // Any nonzero DWORD makes the flag true.
  for (int i = 0; i < 4; ++i) options.at(i) = readDword(key, kOptionControls[i].value) != 0;
  RegCloseKey(key);
  return options;
}

bool saveShapeExportOptions(const ShapeExportOptions& options) {
  CRegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, kOptionsKeyPath) != kRegSuccess) return false;
  // at() is non-const, so the flags are read through a copy.
  ShapeExportOptions copy = options;
  bool ok = true;
  for (int i = 0; i < 4; ++i)
    ok = key.SetValue(copy.at(i) ? 1u : 0u, kOptionControls[i].value) == kRegSuccess && ok;
  return ok;
}

const char* optionHelpText(int control) {
  for (const auto& c : kOptionControls)
    if (c.control == control) return c.help;
  return nullptr;
}

// ---- Game paths ------------------------------------------------------------------------

std::filesystem::path defaultGameDirectory() {
  return userDataHome() / "Pelmora" / "Duskfall";
}

GamePaths readGamePaths() {
  std::string stored;
  CRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kGameKeyPath, KEY_READ) == kRegSuccess) {
    char text[kMaxGamePath + 1] = {};
    DWORD size = sizeof text;
    if (key.QueryValue(text, kGamePathValue, &size) == kRegSuccess) stored = text;
  }
  GamePaths p;
  // The installer reads the same value through the same conversion.
  p.game = stored.empty() ? defaultGameDirectory() : hostDirectoryFromStored(stored);
  p.graphics = p.game / "Graphics";
  // Appending "" gives these directories a trailing separator; graphics and sequences get none.
  p.fastfile = p.game / "Fastfile" / "";
  p.tools = p.game / "Tools" / "";
  p.sound = p.game / "Sound" / "";
  p.sequences = p.game / "Tools" / "Sequences.txt";
  p.shapeKifs = p.game / "shape_kifs" / "";
  return p;
}

// ---- KIG sizes -------------------------------------------------------------------------

bool readKigImageSize(const std::filesystem::path& path, int& width, int& height) {
  iff::registerIlbmChunkKinds();
  iff::IffFile file;
  if (!file.load(path)) return false;
  std::uint32_t w = 0, h = 0;
  const iff::IlbmPicture pic = kig_bmi::choosePluginPicture(file, {}, w, h);
  // On failure, width and height are left untouched.
  if (!pic.found() || w == 0 || h == 0) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// ---- State -------------------------------------------------------------------------------

ExporterState& exporterState() {
  // A function-local static gives one state per process, built on first use.
  static ExporterState state;
  return state;
}

// Clearing initialised makes the next ensureExporterSetUp redo all setup, including registering
// the .kig reader. Clearing the two path overrides means the defaults under configDir apply unless
// they are set again.
void resetExporterState() {
  ExporterState& s = exporterState();
  s.log.close();
  s.initialised = false;
  s.iniPath.reset();
  s.logPath.reset();
  s.paths = GamePaths{};
  s.toolsIni = IniFile{};
}

void ensureExporterSetUp() {
  ExporterState& s = exporterState();
  if (s.initialised) return;
  // The flag is set first, so every later call returns at once until resetExporterState clears it.
  s.initialised = true;
  // The host asks this reader for a .kig bitmap's size; it reports false when readKigImageSize
  // cannot find a picture.
  maxhost::TheManager().registerReader(".kig", [](maxhost::BitmapInfo& info) {
    int w = 0, h = 0;
    if (!readKigImageSize(info.Name(), w, h)) return false;
    info.SetWidth(w);
    info.SetHeight(h);
    return true;
  });
  // logPath overrides the default; directory creation errors are caught in ec and ignored, and
  // open is attempted anyway.
  const std::filesystem::path logPath = s.logPath.value_or(configDir() / kLogFileName);
  std::error_code ec;
  std::filesystem::create_directories(logPath.parent_path(), ec);
  s.log.open(logPath);
  s.toolsIni.load(s.iniPath.value_or(configDir() / kToolsIniName));
  // The log is open before the game paths are read, so this line precedes that step.
  s.log.write(std::string{kLogGettingPaths} + "\n");
  s.paths = readGamePaths();
}

} // namespace kif_exp
