// process.h: starting programs and waiting for them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessHandle {
  int pid = -1;
};

// Starts argv[0] (looked up on PATH when it has no '/') with the given working
// directory (empty: the current one). Nothing when it cannot be started (*error says
// why).
std::optional<ProcessHandle> startProcess(const std::vector<std::string>& argv,
                                          const std::filesystem::path& workingDirectory = {},
                                          std::string* error = nullptr);
// Waits for the process to end: its exit status, 128 + signal when killed, -1 on error.
int waitProcess(ProcessHandle process);
// Start and wait; -1 when it could not be started.
int runProcess(const std::vector<std::string>& argv,
               const std::filesystem::path& workingDirectory = {}, std::string* error = nullptr);
// The directory the running executable lives in.
std::filesystem::path executableDir();

} // namespace platform
