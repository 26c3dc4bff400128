/*
 * Starts child programs with fork and execvp, and reports a failed start to the caller before
 * returning. waitProcess turns the child's end into a shell-style exit code. runProcess does both
 * in one call.
 */
#include "platform/process.h"

#include "platform/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

std::optional<ProcessHandle> startProcess(const std::vector<std::string>& argv,
                                          const std::filesystem::path& workingDirectory,
                                          std::string* error) {
  if (argv.empty()) {
    if (error) *error = "no program given";
    return std::nullopt;
  }
  std::vector<char*> args;
  // The pointers stay valid because argv is still alive when the child calls exec.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // A pipe closed on exec tells the parent whether exec worked (and errno if not).
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (error) *error = std::strerror(errno);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(pipefd[0]);
    int err = 0;
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) err = errno;
    if (err == 0) {
      ::execvp(args[0], args.data());
      err = errno;
    }
    // Reached only when chdir or exec failed: the child sends its errno to the parent and exits
    // with 127.
    [[maybe_unused]] auto n = ::write(pipefd[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(pipefd[1]);
  int childErr = 0;
  ssize_t n;
  do {
    n = ::read(pipefd[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  ::close(pipefd[0]);
  // End-of-file means exec succeeded and closed the pipe. A full int is the child's errno, and
  // that child is reaped here before returning.
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (error) *error = argv[0] + ": " + std::strerror(childErr);
    return std::nullopt;
  }
  return ProcessHandle{pid};
}

int waitProcess(ProcessHandle process) {
  if (process.pid <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(process.pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Signals map as in shells: a child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int runProcess(const std::vector<std::string>& argv, const std::filesystem::path& workingDirectory,
               std::string* error) {
  auto p = startProcess(argv, workingDirectory, error);
  return p ? waitProcess(*p) : -1;
}

std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Falls back to the working directory when /proc/self/exe cannot be read.
  return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

} // namespace platform
