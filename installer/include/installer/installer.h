// installer.h: dsk-install, which copies the tool files beside the installed game,
// registers the tools' file types and runs packsplit in the game directory.
//
// Steps, in order: read the game directory from the registry store; check the free
// space of the file system holding it; copy the listed files from the source directory
// (the distribution's root) to the same relative paths below the game directory; write
// the file associations under HKEY_CLASSES_ROOT; install the freedesktop MIME package,
// .desktop entries, launcher icon and thumbnailer, the Qt image plug-in and the Blender
// add-on for this user; run Tools/packsplit in the game directory and wait for it;
// report "Finished". Every message box goes through platform::Interaction with the
// warning icon and an OK button.
#pragma once

#include <platform/interaction.h>
#include <platform/registry.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace installer {

// The game's key under HKEY_LOCAL_MACHINE and the string value naming its directory.
inline constexpr const char* kGameKeyPath = "Software\\Pelmora Interactive\\Duskfall";
inline constexpr const char* kGamePathValue = "Path";

// The free space asked for: the message and the check use the same figure. The tools
// alone take far less, but packsplit then unpacks the game's fast files beside them.
inline constexpr int kRequiredFreeMb = 100;
inline constexpr std::uint64_t kRequiredFreeBytes = std::uint64_t{kRequiredFreeMb} * 1024 * 1024;

// Message texts and captions.
inline constexpr const char* kErrorCaption = "Error";
inline constexpr const char* kFinishedCaption = "Finished";
inline constexpr const char* kNotFoundText =
    "Failed to find location of DSK from registry. Make sure it has been installed properly "
    "using the setup program.";
inline constexpr const char* kFinishedText = "Finished copying the DSK tool files";
std::string notEnoughSpaceText(); // "Not enough disk space. You need 100 Mb free ..."
std::string failedCopyText(std::string_view relativePath);

// --- The file list ----------------------------------------------------------------

struct ListedFile {
  std::string original; // name in the original tool set, '\' separated
  std::string path;     // relative path here, '/' separated
};

// Parses "original<TAB>path" lines ('#' starts a comment). A path listed again is
// dropped; paths that are absolute or climb out with ".." are dropped too.
std::vector<ListedFile> parseFileList(std::string_view text);
// The list built into the program.
std::vector<ListedFile> defaultFileList();

// --- Registry ---------------------------------------------------------------------

// The game directory: "Path" under HKEY_LOCAL_MACHINE kGameKeyPath (the key is created
// when missing). Nothing when the value is missing, not a string, or empty.
std::optional<std::string> readGameDirectory(platform::RegistryStore* store = nullptr);

// The six HKEY_CLASSES_ROOT keys and their default values, in the order written.
std::vector<std::pair<std::string, std::string>> associationEntries(const std::string& gameDir);
// Writes them; a key that cannot be created is passed over. Returns how many were set.
int writeAssociations(const std::string& gameDir, platform::RegistryStore* store = nullptr);

// --- Desktop integration ----------------------------------------------------------

// The shared-mime-info package (.kif, .kig, .ffl, .geo).
std::string_view mimePackageXml();
// One argument of a .desktop Exec line, quoted and escaped as the format requires
// (line breaks and tabs as \n, \t, \r so that a path can never start a new key).
std::string desktopExecArgument(std::string_view arg);
// A path as a plain key-file string value (TryExec): backslashes doubled, line breaks
// and tabs escaped.
std::string desktopStringValue(std::string_view text);
// The .desktop entries: (file name, contents) for the .kig viewer, the .kif opener and
// the editor's set-up launcher.
std::vector<std::pair<std::string, std::string>>
desktopEntries(const std::filesystem::path& gameDir);
// The thumbnailer entry for .kig pictures, running gameDir/Tools/kig-thumbnail.
std::string thumbnailerEntry(const std::filesystem::path& gameDir);
// The launcher's icon (PNG) and its edge in pixels, read from the PNG header (0 when
// the header is not a PNG's).
std::string_view launcherIconPng();
int pngWidth(std::string_view png);

// Where the KIG image plug-in goes below the data directory: a Qt plug-in root, so Qt
// looks in its imageformats/ folder once QT_PLUGIN_PATH names it.
inline constexpr const char* kQtPluginRoot = "qt6/plugins";
inline constexpr const char* kQtPluginFile = "Tools/imageformats/libkigimageformat.so";
// The environment file (below the config directory) that adds that root to
// QT_PLUGIN_PATH for the user's session, keeping whatever the variable held.
inline constexpr const char* kEnvironmentFile = "environment.d/60-dsk-tools.conf";
// Its text; nothing when pluginRoot holds characters the file format would expand or
// split on (whitespace, quotes, '$', '\\', ':'), which the user then sets by hand.
std::optional<std::string> environmentFileText(const std::filesystem::path& pluginRoot);

// The exporter's Blender add-on as copied into the game folder, and its name in
// Blender's user add-on folder.
inline constexpr const char* kBlenderAddonFile = "Tools/blender/io_export_kif.py";
inline constexpr const char* kBlenderAddonName = "io_export_kif.py";
// The add-on text with a closing block that makes the installed kif-export its default
// (KIF_EXPORT, unless the user's environment already sets it). Nothing when the path
// cannot be written as a Python literal (not UTF-8).
std::optional<std::string> blenderAddonText(std::string_view addon,
                                            const std::filesystem::path& kifExport);
// "3.4" from `blender --version` output ("Blender 3.4.1 ..."); nothing when the first
// line is not of that form.
std::optional<std::string> parseBlenderVersion(std::string_view versionOutput);
// Runs `blender --version` (at most 30 s); nothing when Blender is not installed or
// does not answer with a version.
std::optional<std::string> installedBlenderVersion();

// Everything the per-user integration needs to know.
struct DesktopTargets {
  std::filesystem::path dataDir;   // $XDG_DATA_HOME or --prefix DIR
  std::filesystem::path configDir; // $XDG_CONFIG_HOME or DIR/config
  std::filesystem::path gameDir;   // host path: the tools are below its Tools/
  // The distribution's root: a file the user changed after the distribution's copy was
  // made is kept (see writeUnlessUserNewer).
  std::filesystem::path sourceDir;
  std::optional<std::string> blenderVersion; // nothing: no add-on, with a note
  bool runTools = true;                      // update-mime-database, update-desktop-database
};

// Writes text to dst atomically unless dst already holds it, or dst differs and was
// changed after reference (the distribution's copy): then the user's file is kept.
enum class UserFileResult { Written, Unchanged, KeptNewer, Failed };
UserFileResult writeUnlessUserNewer(const std::filesystem::path& dst, std::string_view text,
                                    const std::filesystem::path& reference,
                                    std::filesystem::perms perms, std::string* why);

// Writes the MIME package to dataDir/mime/packages, the entries to
// dataDir/applications, the launcher's icon to dataDir/icons/hicolor/<N>x<N>/apps, the
// thumbnailer entry to dataDir/thumbnailers, the image plug-in below
// dataDir/<kQtPluginRoot> with the environment file, and the Blender add-on to
// configDir/blender/<version>/scripts/addons; then runs the database tools when asked
// and installed. False (err says why) when a file failed.
bool installDesktopIntegration(const DesktopTargets& targets, std::FILE* err);

// --- The run ----------------------------------------------------------------------

// Bytes available to unprivileged users on the file system holding dir (or its
// nearest existing parent); nothing when the query fails.
std::optional<std::uint64_t> freeSpace(const std::filesystem::path& dir);

// Copies src over dst: the bytes go to a temporary file beside dst that replaces it
// with one rename, with src's permission bits, so a running program is never written
// into and a failed copy leaves the old file. False with *why on failure.
bool copyFileReplacing(const std::filesystem::path& src, const std::filesystem::path& dst,
                       std::string* why);

struct InstallerOptions {
  std::filesystem::path sourceDir = ".";    // where the listed files come from
  std::filesystem::path dataDir;            // XDG data directory for MIME and .desktop
  std::filesystem::path configDir;          // XDG config directory (environment, Blender)
  platform::RegistryStore* store = nullptr; // null: the process-wide store
  std::vector<ListedFile> files = defaultFileList();
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpace =
      installer::freeSpace;
  bool runDatabaseTools = true;
  std::function<std::optional<std::string>()> blenderVersion = installedBlenderVersion;
};

// The user's configuration directory: $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path userConfigHome();

// Exit status: 0 done, 1 done but some files were not copied or a desktop file not
// written, 3 stopped (no game directory or not enough space). err gets notes that have
// no message box.
int runInstaller(const InstallerOptions& options, platform::Interaction& ui, std::FILE* err);

} // namespace installer
