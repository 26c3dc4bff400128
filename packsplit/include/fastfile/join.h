// join.h: building a fast file from a directory tree (the packjoin program).
//
// Every regular file below the directory becomes one entry, its path relative to the
// directory with '\' separators, entries sorted by that path (byte order) and data in
// the same order. Extracting the result gives back the same files byte for byte, so
// files that extraction could not give back are left out with a warning: symbolic
// links and special files, names holding '\', paths without any '.' (extraction turns
// those into directories) and files of 4 GiB or more.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fastfile/fast_file.h"

namespace fastfile {

struct JoinStats {
  std::size_t files = 0;   // entries written
  std::size_t skipped = 0; // files left out with a warning
  std::uint64_t bytes = 0; // data bytes written
};

// The entries for the regular files below dir, sorted; warnings for what is left out
// go to err. `exclude` (when it exists) is never listed: it is the output file.
std::vector<JoinItem> collectTree(const std::filesystem::path& dir,
                                  const std::filesystem::path& exclude, std::FILE* err,
                                  JoinStats& stats);

// Writes the fast file for dir to out through a temporary file that replaces out only
// when complete. False with *error when the tree cannot be read or out not written.
bool joinDirectory(const std::filesystem::path& out, const std::filesystem::path& dir,
                   std::FILE* err, JoinStats& stats, std::string* error);

} // namespace fastfile
