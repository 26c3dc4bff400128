// dsk-install: copies the DSK tools beside the installed game, registers their file
// types and unpacks the game's fast files. Run it from the root of the distribution.
#include "installer/installer.h"

#include <platform/cli.h>
#include <platform_qt/qt_interaction.h>

#include <cstdio>
#include <string_view>

namespace {
constexpr const char* kUsage =
    "Usage: dsk-install [--prefix DIR]\n"
    "Copies the DSK tool files from the current directory (the root of the\n"
    "distribution) into the game directory named by the registry store value \"Path\"\n"
    "under HKEY_LOCAL_MACHINE\\Software\\Pelmora Interactive\\Duskfall, registers the\n"
    ".kif and .kig file types, installs the MIME types, .desktop entries, launcher\n"
    "icon, .kig thumbnailer and Qt image plug-in into the user's data directory\n"
    "($XDG_DATA_HOME), sets QT_PLUGIN_PATH for the session in\n"
    "$XDG_CONFIG_HOME/environment.d, puts the KIF export add-on where Blender finds\n"
    "user add-ons when Blender is installed, and runs Tools/packsplit in the game\n"
    "directory. Messages appear as dialogs when a display is available.\n"
    "\n"
    "  --prefix DIR   install the data files below DIR and the configuration files\n"
    "                 below DIR/config instead\n"
    "  -h, --help     show this text\n"
    "      --version  show the version\n"
    "\n"
    "Exit status: 0 done, 1 some files were not copied, 2 usage error, 3 stopped.\n";

// Arguments are read left to right, and help and version return at once, so anything after them is
// never checked: "--help --bogus" prints the help and exits with kExitOk.
int run(int argc, char** argv) {
  installer::InstallerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return platform::kExitOk;
    }
    if (arg == "--version") return platform::printVersion("dsk-install");
    // The two-word form takes the next argument only when one exists and is not empty; otherwise
    // "--prefix" falls through to the unexpected-argument branch. A later --prefix replaces an
    // earlier one.
    if (arg == "--prefix" && i + 1 < argc && *argv[i + 1]) {
      options.dataDir = argv[++i];
      options.configDir = options.dataDir / "config";
    } else if (arg.starts_with("--prefix=") && arg.size() > 9) {
      options.dataDir = std::string(arg.substr(9));
      options.configDir = options.dataDir / "config";
    } else {
      // A usage error returns before the interaction is made, so no dialog is ever opened for it.
      std::fprintf(stderr, "dsk-install: unexpected argument '%s'\nTry 'dsk-install --help'.\n",
                   platform::escapeForTerminal(argv[i]).c_str());
      return platform::kExitUsage;
    }
  }
  // This runs only once every argument has been accepted; help, version and usage errors write to
  // the terminal alone.
  auto ui = platform::makeDefaultInteraction();
  return installer::runInstaller(options, *ui, stderr);
}
} // namespace

int main(int argc, char** argv) {
  return platform::runMain("dsk-install", [&] { return run(argc, argv); });
}
