// installer.h: dsk-install, which copies the tool files beside the installed game,
// registers the tools' file types and runs packsplit in the game directory.
//
// Steps, in order: read the game directory from the registry store; check the free
// space of the file system holding it; copy the listed files from the source directory
// (the distribution's root) to the same relative paths below the game directory; write
// the file associations under HKEY_CLASSES_ROOT; install the freedesktop MIME package
// and .desktop entries; run Tools/packsplit in the game directory and wait for it;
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
// One argument of a .desktop Exec line, quoted and escaped as the format requires.
std::string desktopExecArgument(std::string_view arg);
// The .desktop entries: (file name, contents) for the .kig viewer and the .kif opener.
std::vector<std::pair<std::string, std::string>>
desktopEntries(const std::filesystem::path& gameDir);
// Writes the MIME package to dataDir/mime/packages and the entries to
// dataDir/applications, then runs update-mime-database and update-desktop-database
// when runTools and they are installed. False (err says why) when a file failed.
bool installDesktopIntegration(const std::filesystem::path& dataDir,
                               const std::filesystem::path& gameDir, bool runTools, std::FILE* err);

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
  platform::RegistryStore* store = nullptr; // null: the process-wide store
  std::vector<ListedFile> files = defaultFileList();
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeSpace =
      installer::freeSpace;
  bool runDatabaseTools = true;
};

// Exit status: 0 done, 1 done but some files were not copied, 3 stopped (no game
// directory or not enough space). err gets notes that have no message box.
int runInstaller(const InstallerOptions& options, platform::Interaction& ui, std::FILE* err);

} // namespace installer
