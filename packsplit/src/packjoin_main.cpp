// packjoin: builds a fast file from a directory tree, so that packsplit of the result
// gives the same files back.
#include "fastfile/join.h"

#include <platform/cli.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: packjoin OUT.ffl DIR\n"
    "Builds the fast file OUT.ffl from every regular file below DIR. Entries hold\n"
    "the paths relative to DIR with '\\' between components, sorted by path.\n"
    "Files that extraction could not give back are left out with a warning:\n"
    "symbolic links, paths without any '.', names holding '\\', files of 4 GiB or more.\n"
    "OUT.ffl is replaced only once it is complete.\n"
    "\n"
    "Exit status: 0 all files packed, 1 some left out, 2 usage error, 3 failure.\n";

// --help and --version act wherever they appear. Every other argument is positional, even one
// starting with '-', and exactly two non-empty ones are needed.
int run(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return platform::kExitOk;
    }
    if (arg == "--version") return platform::printVersion("packjoin");
    args.emplace_back(arg);
  }
  if (args.size() != 2 || args[0].empty() || args[1].empty()) {
    std::fputs("packjoin: expected OUT.ffl and DIR\nTry 'packjoin --help'.\n", stderr);
    return platform::kExitUsage;
  }
  fastfile::JoinStats stats;
  std::string error;
  // joinDirectory prints its own warnings for left-out files; only the final error is printed
  // here, escaped for the terminal.
  if (!fastfile::joinDirectory(args[0], args[1], stderr, stats, &error)) {
    std::fprintf(stderr, "packjoin: %s\n", platform::escapeForTerminal(error).c_str());
    return platform::kExitFailure;
  }
  // The summary is shown only on a terminal, so a script reading stderr sees nothing but warnings
  // and errors.
  if (platform::stderrIsTerminal())
    std::fprintf(stderr, "packjoin: %s: %zu files, %llu bytes\n",
                 platform::escapeForTerminal(args[0]).c_str(), stats.files,
                 static_cast<unsigned long long>(stats.bytes));
  // Left-out files still give a complete OUT.ffl, but the status tells the caller something is
  // missing.
  return stats.skipped == 0 ? platform::kExitOk : platform::kExitWarnings;
}

} // namespace

int main(int argc, char** argv) {
  return platform::runMain("packjoin", [&] { return run(argc, argv); });
}
