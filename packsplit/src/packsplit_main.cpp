// packsplit: extracts the files held in fast files. With no arguments it searches
// "fastfile" below the current directory and extracts there, as the game's tool did.
#include "fastfile/extract.h"

#include <platform/cli.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "Usage: packsplit [OPTION]... [FILE.ffl]...\n"
    "Extracts the files held in DSK fast files (.ffl).\n"
    "With no FILE, every .ffl file in the subdirectory \"fastfile\" of the current\n"
    "directory is extracted, in name order, below the current directory.\n"
    "\n"
    "  -l, --list             list each entry (path, size, offset in the fast file)\n"
    "  -C, --directory DIR    write the files below DIR instead\n"
    "  -n, --dry-run          check every entry and tell what would be created\n"
    "  -h, --help             show this text\n"
    "      --version          show the version\n"
    "\n"
    "Exit status: 0 everything extracted, 1 something was passed over (see the\n"
    "warnings on standard error), 2 usage error.\n";

int usageError(const char* what) {
  std::fprintf(stderr, "packsplit: %s\nTry 'packsplit --help'.\n", what);
  return platform::kExitUsage;
}

// An argument that is empty, is a lone "-", or does not start with '-' is a fast file name. After
// "--" every argument is one, so "-- -l" names a file "-l". Options and files may come in any
// order.
int run(int argc, char** argv) {
  fastfile::PacksplitOptions options;
  bool onlyFiles = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (onlyFiles || arg.empty() || arg.front() != '-' || arg == "-") {
      options.files.emplace_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return platform::kExitOk;
    } else if (arg == "--version") {
      return platform::printVersion("packsplit");
    } else if (arg == "-l" || arg == "--list") {
      options.mode = fastfile::PacksplitOptions::Mode::List;
    } else if (arg == "-n" || arg == "--dry-run") {
      options.dryRun = true;
    } else if (arg == "-C" || arg == "--directory") {
      // -C takes the next argument whole, even one starting with '-'.
      if (++i >= argc) return usageError("-C needs a directory");
      options.directory = argv[i];
    } else if (arg.starts_with("--directory=")) {
      // "--directory=" with nothing after it gives an empty directory, refused below.
      options.directory = std::string(arg.substr(std::strlen("--directory=")));
    } else {
      const std::string what = "unknown option " + platform::escapeForTerminal(arg);
      return usageError(what.c_str());
    }
  }
  // An empty directory is refused before any fast file is opened.
  if (options.directory.empty()) return usageError("the directory given to -C is empty");
  // The opening lines belong to the search of the fastfile directory.
  options.banner = options.files.empty();
  return fastfile::runPacksplit(options, stdout, stderr);
}

} // namespace

// The run is wrapped by platform::runMain, which receives the program name.
int main(int argc, char** argv) {
  return platform::runMain("packsplit", [&] { return run(argc, argv); });
}
