// cli.h: conventions shared by the command-line tools.
#pragma once

namespace platform {

// Exit codes every tool uses.
enum ExitCode : int {
  kExitOk = 0,       // done
  kExitWarnings = 1, // done, with warnings on stderr
  kExitUsage = 2,    // bad command line; usage printed
  kExitFailure = 3,  // could not do the job
};

// True when stderr is a terminal (progress lines are shown only then).
bool stderrIsTerminal();

} // namespace platform
