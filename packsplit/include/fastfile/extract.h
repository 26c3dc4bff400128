// extract.h: writing the files of fast files out below a directory, and the whole
// run of the packsplit program (finding fast files, listing, extracting).
//
// Output texts on `out` are the program's console texts, byte for byte; warnings on
// `err` name the fast file and the entry. Nothing is written outside the root: stored
// paths that are absolute, carry a drive name or climb out with ".." are refused, and
// every directory on the way is opened relative to its parent with O_NOFOLLOW, so a
// symbolic link in the tree is never followed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fastfile/fast_file.h"

namespace fastfile {

struct ExtractStats {
  std::size_t created = 0;    // files written
  std::size_t passedOver = 0; // entries or fast files not (fully) extracted
};

class Extractor {
public:
  // rootFd: the directory stored paths are relative to (not owned, kept open by the
  // caller). dryRun: check and report, write nothing.
  Extractor(int rootFd, bool dryRun, std::FILE* out, std::FILE* err);
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Opens and extracts one fast file; shownName is how messages name it. Prints
  // "Failed to open %s" when it cannot be opened.
  void extractFile(const std::filesystem::path& hostPath, std::string_view shownName);
  // Extracts an already opened source.
  void extractSource(Source& source, std::string_view shownName);
  const ExtractStats& stats() const { return m_stats; }

private:
  struct DirLevel {
    std::string name;
    int fd;
  };
  void extractEntry(Source& source, const Entry& entry, std::string_view shownName);
  // Makes the directories of the entry's path and returns the fd of the last one
  // (or -1 with *why set). makeLeafDir: the leaf is created as a directory too.
  int enterDirectories(const std::vector<std::string_view>& parts, bool makeLeafDir,
                       std::string* why);
  bool writeLeaf(Source& source, const Entry& entry, int dirFd, std::string_view leaf,
                 std::string* why);
  void warn(std::string_view shownName, const Entry& entry, std::string_view what);
  void closeLevelsFrom(std::size_t depth);

  int m_rootFd;
  bool m_dryRun;
  std::FILE* m_out;
  std::FILE* m_err;
  ExtractStats m_stats;
  // Directories opened for the previous entry, reused while the next path shares
  // them (fast files list files of one directory together).
  std::vector<DirLevel> m_levels;
  unsigned m_tempCounter = 0;
};

// One fast file found in the fast-file directory: the name messages use
// ("fastfile\name.ffl") and where it is on disk.
struct FoundFastFile {
  std::string shownName;
  std::filesystem::path hostPath;
};

// The files of "fastfile" below base whose names end in ".ffl" (any case), in name
// order; directories are passed over and subdirectories not searched. The directory
// itself is matched without regard to case when "fastfile" is not there.
std::vector<FoundFastFile> findFastFiles(const std::filesystem::path& base);

struct PacksplitOptions {
  enum class Mode { Extract, List };
  Mode mode = Mode::Extract;
  bool dryRun = false;
  std::filesystem::path directory = "."; // where files are written (-C)
  std::vector<std::string> files;        // explicit fast files; empty: search "fastfile"
  bool banner = true;                    // print the program's opening lines
};

// Exit status of a run: 0 all extracted, 1 something passed over (or nothing found).
int runPacksplit(const PacksplitOptions& options, std::FILE* out, std::FILE* err);

// The banner and failure texts of the program.
inline constexpr std::string_view kBanner =
    "This program extracts files from the DSK fast files (.ffl)\n"
    "This program should be run in the directory that contains DSK.exe\n\n";
inline constexpr std::string_view kNothingFound =
    "Failed to find any .ffl files in the fastfile subdirectory.\n"
    "Make sure this is being run from the correct location.\n";

} // namespace fastfile
