// process_time.h: timing a program as a whole process, the way a user waits for it.
#pragma once

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace bench {

// Wall time from the start to the end of the wait, and the child's processor time
// (user + system, all its threads), in seconds; -1 when it could not be started or did
// not exit with 0.
struct ProcessTime {
  double wall = -1, cpu = -1;
};

// One run of argv (argv[0] looked up on PATH unless it holds a slash), started directly
// (no shell) with standard output and error on /dev/null.
inline ProcessTime runOnce(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProcessTime t;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return t;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return t;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  auto seconds = [](const timeval& v) { return double(v.tv_sec) + double(v.tv_usec) * 1e-6; };
  t.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return t;
}

// The median of v (the upper one of an even count); -1 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Medians (wall and processor time apart) of `rounds` runs of each command, the
// commands taken in turn within a round (rotating the order), so that a busy moment of
// the machine falls on all alike. Empty when any run fails.
inline std::vector<ProcessTime> medianTimes(int rounds,
                                            const std::vector<std::vector<std::string>>& cmds) {
  std::vector<std::vector<double>> wall(cmds.size()), cpu(cmds.size());
  for (int r = 0; r < rounds; ++r)
    for (std::size_t k = 0; k < cmds.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(r)) % cmds.size();
      const ProcessTime t = runOnce(cmds[i]);
      if (t.wall < 0) return {};
      wall[i].push_back(t.wall);
      cpu[i].push_back(t.cpu);
    }
  std::vector<ProcessTime> out;
  for (std::size_t i = 0; i < cmds.size(); ++i) out.push_back({median(wall[i]), median(cpu[i])});
  return out;
}

} // namespace bench
