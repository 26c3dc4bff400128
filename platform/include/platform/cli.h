// cli.h: conventions shared by the command-line tools.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The toolset's version, as "--version" prints it ("1.2.3").
const char* toolsVersion();
// Prints "<program> (DSK tools) <version>" to stdout; returns kExitOk.
int printVersion(std::string_view program);

// Text from a file (a stored path, a name) made safe to print to a terminal or a log:
// control characters become \n, \t, \r, \e or \xHH, so that a name cannot start a new
// line, move the cursor or recolour the terminal. Bytes that are not UTF-8, and the
// C1 controls U+0080..U+009F, become \xHH; other UTF-8 text is kept as it is.
std::string escapeForTerminal(std::string_view text);

// Writes "<program>: out of memory (<what>)" to stderr without allocating.
void reportOutOfMemory(std::string_view program, const char* what) noexcept;

// Runs a program's body and turns an allocation failure that reaches the top into a
// message and exit status 3 instead of an abort:
//   int main(int argc, char** argv) {
//     return platform::runMain("kiftool", [&] { return realMain(argc, argv); });
//   }
template <class Body>
int runMain(std::string_view program, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc& e) {
    reportOutOfMemory(program, e.what());
  } catch (const std::length_error& e) {
    reportOutOfMemory(program, e.what());
  }
  return kExitFailure;
}

} // namespace platform
