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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fastfile/fast_file.h"

namespace fastfile {

struct ExtractStats {
  std::size_t created = 0;    // files written
  std::size_t passedOver = 0; // entries or fast files not (fully) extracted
};

class WriterPool;

// How many threads write file data by default: one per processor, at most 4; none
// (the calling thread writes) on a single processor.
unsigned defaultWriters();

// Extraction does the work of each entry in directory order on the calling thread:
// checks, directories, creating the file, the "Creating" line. With writers, the file's
// bytes are then written (and the file closed or renamed into place) by a small pool
// fed through a bounded queue, while the next entries go on. The output is the same as
// with no writers: stdout texts and their order do not change, and before any warning
// is printed (and at the end of each fast file) every queued write is finished and its
// failures are reported first, in directory order, so stderr reads the same too.
class Extractor {
public:
  // rootFd: the directory stored paths are relative to (not owned, kept open by the
  // caller). dryRun: check and report, write nothing. writers: threads that write file
  // data; 0 writes on the calling thread.
  Extractor(int rootFd, bool dryRun, std::FILE* out, std::FILE* err, unsigned writers = 0);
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
  struct DirHandle; // an open directory, closed when the last user lets go
  struct DirLevel {
    std::string name;
    std::shared_ptr<DirHandle> dir;
  };
  struct WriteJob;
  void extractEntry(Source& source, const Entry& entry, std::string_view shownName);
  // Makes the directories of the entry's path and returns the fd of the last one
  // (or -1 with *why set). makeLeafDir: the leaf is created as a directory too.
  std::shared_ptr<DirHandle> enterDirectories(const std::vector<std::string_view>& parts,
                                              bool makeLeafDir, std::string* why);
  // Creates the file and prints its "Creating" line; the bytes are written here or
  // queued. False (with *why) when the entry is passed over now.
  bool writeLeaf(Source& source, const Entry& entry, const std::shared_ptr<DirHandle>& dir,
                 std::string_view leaf, std::string* why);
  // Waits for every queued write and reports the failed ones (as warnings naming
  // shownName) in directory order.
  void finishWrites(std::string_view shownName);
  void warn(std::string_view shownName, const Entry& entry, std::string_view what);
  void closeLevelsFrom(std::size_t depth);

  std::shared_ptr<DirHandle> m_root;
  bool m_dryRun;
  std::FILE* m_out;
  std::FILE* m_err;
  ExtractStats m_stats;
  // Directories opened for the previous entry, reused while the next path shares
  // them (fast files list files of one directory together).
  std::vector<DirLevel> m_levels;
  unsigned m_tempCounter = 0;
  unsigned m_writers;
  std::unique_ptr<WriterPool> m_pool; // started with the first source that may queue
  bool m_queue = false;               // the current source's writes go to m_pool
  std::string m_shownName;            // the current source's name, for warnings
  friend class WriterPool;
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
  unsigned writers = defaultWriters();   // threads writing file data; 0: none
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
