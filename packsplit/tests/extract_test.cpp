// Extraction: the program's texts and order of work, directory making, and hostile
// fast files that must not write outside the directory.
#include "fastfile/extract.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fastfile;
namespace fs = std::filesystem;
using fftest::Capture;
using fftest::RawEntry;
using fftest::readFile;
using fftest::writeFile;

namespace {

// String copies of the banner and nothing-found texts, so expected output can be built with '+'.
const std::string kBannerText(kBanner);
const std::string kNothingText(kNothingFound);

// Runs the extractor the way the program does, in a scratch game directory.
class ExtractTest : public ::testing::Test {
protected:
  // The default run searches "fastfile" below the current directory, so every test works from its
  // own scratch game directory.
  void SetUp() override {
    m_old = fs::current_path();
    m_game = m_tmp.path() / "game";
    fs::create_directories(m_game);
    fs::current_path(m_game);
  }
  // Restores the old working directory so later tests do not start inside a scratch directory.
  void TearDown() override { fs::current_path(m_old); }

  // Each run replaces m_out and m_err with what it printed to stdout and stderr.
  int run(PacksplitOptions options = {}) {
    Capture out, err;
    const int status = runPacksplit(options, out.file(), err.file());
    m_out = out.text();
    m_err = err.text();
    return status;
  }
  // Places the file where the default search looks for it.
  void addFastFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    writeFile(m_game / "fastfile" / name, bytes);
  }

  fftest::TempDir m_tmp;
  fs::path m_old, m_game;
  std::string m_out, m_err;
};

} // namespace

// Entries mix '\' and '/' between components; both make directories, and each "Creating" line
// shows the path exactly as stored.
TEST_F(ExtractTest, TwoLevelPathMakesBothDirectoriesAndPrintsTheStoredPath) {
  addFastFile("a.ffl", fftest::fastFile({{"Data\\Sub\\file.txt", "hello"},
                                         {"Data/top.bin", std::string("\0\1\2", 3)}}));
  fs::create_directories(m_game / "Data"); // an existing directory on the way is fine
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(m_out, kBannerText + "Creating Data\\Sub\\file.txt\nCreating Data/top.bin\n");
  EXPECT_EQ(m_err, "");
  EXPECT_EQ(readFile(m_game / "Data/Sub/file.txt"), "hello");
  EXPECT_EQ(readFile(m_game / "Data/top.bin"), std::string("\0\1\2", 3));
}

// "Data\Readme" has no dot, so it ends up as a directory and is reported as entry 0. The following
// entry is still extracted, and the status is 1.
TEST_F(ExtractTest, PathWithoutDotBecomesADirectoryAndIsPassedOver) {
  addFastFile("a.ffl", fftest::fastFile({{"Data\\Readme", "text"}, {"after.txt", "ok"}}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(m_out, kBannerText + "Creating after.txt\n");
  EXPECT_TRUE(fs::is_directory(m_game / "Data/Readme"));
  EXPECT_NE(m_err.find("entry 0 (Data\\Readme)"), std::string::npos) << m_err;
  EXPECT_EQ(readFile(m_game / "after.txt"), "ok");
}

// In byte order "A.FFL" comes before "b.ffl". The file in the subdirectory "sub" is not picked up
// by the search.
TEST_F(ExtractTest, FastFilesAreTakenInNameOrderAndLaterOnesOverwrite) {
  // "A.FFL" sorts before "b.ffl"; both write x.txt, so the last one's bytes stay.
  addFastFile("b.ffl", fftest::fastFile({{"x.txt", "from b"}}));
  addFastFile("A.FFL", fftest::fastFile({{"x.txt", "from A, longer"}}));
  fs::create_directories(m_game / "fastfile/dir.ffl"); // directories are passed over
  writeFile(m_game / "fastfile/sub/c.ffl", fftest::fastFile({{"sub.txt", "no"}}));
  // The longer old copy checks that the shorter new contents replace it completely, leaving no old
  // tail.
  writeFile(m_game / "x.txt", "an older copy that is much longer than either");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(m_out, kBannerText + "Creating x.txt\nCreating x.txt\n");
  EXPECT_EQ(readFile(m_game / "x.txt"), "from b");
  EXPECT_FALSE(fs::exists(m_game / "sub.txt"));
}

// Version 1 is refused with a warning naming the file. A header with no entries prints nothing. A
// dangling link prints "Failed to open" on stdout. The FIFO must be passed over without blocking.
TEST_F(ExtractTest, BadHeadersAndUnopenableFilesFollowTheOriginalTexts) {
  addFastFile("1-version1.ffl", fftest::rawFastFile({{0, 1, "v.txt"}}, "v", 1));
  addFastFile("2-header-only.ffl", fftest::rawFastFile({}, ""));
  fs::create_symlink("nowhere.ffl", m_game / "fastfile/3-dangling.ffl");
  addFastFile("4-good.ffl", fftest::fastFile({{"g.txt", "g"}}));
  // A FIFO holds nothing to read and must not make the run wait for a writer.
  ASSERT_EQ(::mkfifo((m_game / "fastfile/0-fifo.ffl").c_str(), 0644), 0);
  EXPECT_EQ(run(), 1);
  // No line break follows "Failed to open %s".
  EXPECT_EQ(m_out, kBannerText + "Failed to open fastfile\\3-dangling.fflCreating g.txt\n");
  EXPECT_FALSE(fs::exists(m_game / "v.txt"));
  EXPECT_NE(m_err.find("1-version1.ffl: a fast file of an unknown version"), std::string::npos)
      << m_err;
  EXPECT_EQ(m_err.find("2-header-only"), std::string::npos) << m_err;
}

// The same text appears whether "fastfile" is missing or holds only files that are not .ffl.
TEST_F(ExtractTest, NoFastFilesGivesTheFailureMessageOnce) {
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(m_out, kBannerText + kNothingText);
  fs::create_directories(m_game / "fastfile");
  writeFile(m_game / "fastfile/readme.txt", "not a fast file");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(m_out, kBannerText + kNothingText);
}

TEST_F(ExtractTest, HostileEntriesWriteNothingOutsideTheDirectory) {
  // The sandbox holds the game directory and an "outside" directory reachable from it
  // only through symbolic links.
  const fs::path outside = m_tmp.path() / "outside";
  writeFile(outside / "target.txt", "precious");
  fs::create_directory_symlink(outside, m_game / "linkdir");
  fs::create_symlink(outside / "target.txt", m_game / "leaf.txt");
  // The snapshot taken before the run is compared after it to show that nothing outside was
  // touched.
  const auto outsideBefore = fftest::snapshot(outside);

  // Absolute and UNC paths, drive names, ".." climbing above the top (also after "." or a
  // descent), and paths through the linked directory must all be refused.
  const std::vector<std::string> refused = {"/abs.txt",
                                            "\\abs.txt",
                                            "\\\\server\\share\\x.txt",
                                            "C:\\x.txt",
                                            "c:x.txt",
                                            "..\\x.txt",
                                            "a\\..\\..\\x.txt",
                                            "a/../../x.txt",
                                            ".\\..\\x.txt",
                                            "../outside/target.txt",
                                            "linkdir\\target.txt",
                                            "linkdir/new.txt",
                                            "linkdir\\sub\\new.txt"};
  std::vector<RawEntry> entries;
  // Offset 0, length 4 is "EVIL" in the data, so any refused entry that got written would show up
  // as that text.
  for (const auto& p : refused) entries.push_back({0, 4, p});
  // Offset 4 is "GOOD": a step down into "a" and back up stays inside and gives inside.txt.
  entries.push_back({4, 4, "a\\..\\inside.txt"});  // climbs down and back: allowed
  entries.push_back({0, 100, "past-end.txt"});     // data past the end: passed over
  // The data start is summed in 64 bits, so this offset cannot wrap around to land inside the
  // file.
  entries.push_back({0xfffffff0u, 4, "wrap.txt"}); // offset far past the end
  // "LINK" must replace the symbolic link itself with a regular file and leave its target in
  // outside untouched.
  entries.push_back({8, 4, "leaf.txt"});           // replaces the link, not its target
  addFastFile("evil.ffl", fftest::rawFastFile(entries, "EVILGOODLINK"));

  EXPECT_EQ(run(), 1);
  EXPECT_EQ(m_out, kBannerText + "Creating a\\..\\inside.txt\nCreating leaf.txt\n");
  EXPECT_EQ(fftest::snapshot(outside), outsideBefore);
  EXPECT_EQ(readFile(m_game / "inside.txt"), "GOOD");
  EXPECT_TRUE(fs::is_directory(m_game / "a"));
  EXPECT_FALSE(fs::is_symlink(m_game / "leaf.txt"));
  EXPECT_EQ(readFile(m_game / "leaf.txt"), "LINK");
  EXPECT_FALSE(fs::exists(m_tmp.path() / "x.txt"));
  EXPECT_FALSE(fs::exists(m_tmp.path() / "abs.txt"));
  for (const char* what : {"absolute", "drive name", "climbs out", "symbolic link", "lie outside"})
    EXPECT_NE(m_err.find(what), std::string::npos) << what << "\n" << m_err;
}

// The hard link still reads "old", so the new contents went into a new file rather than through
// the existing inode. Mode 0640 carries over, and no ".packsplit" temporary is left behind.
TEST_F(ExtractTest, ReplacingAFileDoesNotWriteThroughItsOtherLinks) {
  writeFile(m_game / "shared.txt", "old");
  fs::create_hard_link(m_game / "shared.txt", m_game / "other-name.txt");
  fs::permissions(m_game / "shared.txt", fs::perms(0640));
  addFastFile("a.ffl", fftest::fastFile({{"shared.txt", "new"}}));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(readFile(m_game / "shared.txt"), "new");
  EXPECT_EQ(readFile(m_game / "other-name.txt"), "old");
  EXPECT_EQ(fs::status(m_game / "shared.txt").permissions(), fs::perms(0640));
  for (const auto& e : fs::directory_iterator(m_game))
    EXPECT_FALSE(e.path().filename().string().starts_with(".packsplit")) << e.path();
}

// A dry run prints "Would create" and makes not even the destination directory. The real run then
// writes below the given directory, not the game directory.
TEST_F(ExtractTest, OtherDirectoryDryRunAndExplicitFiles) {
  const auto bytes = fftest::fastFile({{"d\\one.txt", "1"}, {"two.txt", "22"}});
  writeFile(m_tmp.path() / "pack.ffl", bytes);
  PacksplitOptions opt;
  opt.files = {(m_tmp.path() / "pack.ffl").string()};
  opt.banner = false;
  opt.dryRun = true;
  opt.directory = m_tmp.path() / "dest";
  EXPECT_EQ(run(opt), 0);
  EXPECT_EQ(m_out, "Would create d\\one.txt\nWould create two.txt\n");
  EXPECT_FALSE(fs::exists(m_tmp.path() / "dest"));

  opt.dryRun = false;
  EXPECT_EQ(run(opt), 0);
  EXPECT_EQ(readFile(m_tmp.path() / "dest/d/one.txt"), "1");
  EXPECT_EQ(readFile(m_tmp.path() / "dest/two.txt"), "22");
  EXPECT_FALSE(fs::exists(m_game / "two.txt"));

  opt.mode = PacksplitOptions::Mode::List;
  EXPECT_EQ(run(opt), 0);
  // Header 20 bytes plus two fixed parts of 8, plus path fields of 12 bytes for the 9-character
  // "d\one.txt" and 8 for the 7-character "two.txt": 56. The second entry's data starts 1 byte
  // later, after "1".
  const std::size_t data = 20 + 2 * 8 + 12 + 8; // header, two entries, path fields
  EXPECT_EQ(m_out, "d\\one.txt\t1\t" + std::to_string(data) + "\ntwo.txt\t2\t" +
                       std::to_string(data + 1) + "\n");
}

// The writer pool changes when bytes are written, never what is written or printed:
// over a table of fast files, every writer count gives the serial run's files, stdout,
// stderr and exit status.
TEST_F(ExtractTest, WriterThreadsGiveTheSameResultAsTheSerialPath) {
  // Deterministic contents, so every run of a case writes the same bytes.
  auto bytes = [](std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7) >> 3);
    return s;
  };
  auto manySmall = [&](const std::string& dir, unsigned from, unsigned count) {
    std::vector<std::pair<std::string, std::string>> files;
    // Files spread over seven subdirectories; every fifth file is empty, and the rest are under
    // 700 bytes.
    for (unsigned i = from; i < from + count; ++i)
      files.push_back({dir + "\\" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".bin",
                       bytes(i % 5 == 0 ? 0 : i * 13 % 700, i)});
    return files;
  };
  // Hostile entries go in the middle of good ones, built from a table of good files.
  auto withHostile = [&](std::vector<std::pair<std::string, std::string>> good,
                         std::vector<RawEntry> hostile, std::size_t at) {
    std::vector<RawEntry> entries;
    std::string data;
    for (std::size_t i = 0; i < good.size(); ++i) {
      // Hostile entries go before good entry number at; their offsets point into the good data.
      if (i == at)
        for (const auto& h : hostile) entries.push_back(h);
      entries.push_back({static_cast<std::uint32_t>(data.size()),
                         static_cast<std::uint32_t>(good[i].second.size()), good[i].first});
      data += good[i].second;
    }
    return fftest::rawFastFile(entries, data);
  };
  // A length far past the end, a dotless name that becomes a directory, and a path that needs the
  // file pre\existing.txt to be a directory.
  const std::vector<RawEntry> hostile = {{0, 4, "..\\x.txt"},
                                         {0, 4, "/abs.txt"},
                                         {0, 0x7fffffff, "past-end.txt"},
                                         {0, 4, "NoDotDir"},
                                         {0, 4, "pre\\existing.txt\\under-a-file.txt"}};

  auto small = manySmall("Small", 0, 400);
  // A repeated path: the later entry must win under every writer count.
  small.push_back({"Small\\1\\f1.bin", "the same path again: replaced in entry order"});
  // Replaces the "old contents" file that extract puts in place before each run.
  small.push_back({"pre\\existing.txt", "new contents"});
  auto large = manySmall("Large", 0, 20);
  // A 3 MiB entry between small ones.
  large.insert(large.begin() + 10, {"Large\\big.dat", bytes(3u << 20, 99)});
  auto failing = manySmall("Fail", 0, 60);
  // At 2 MiB this entry passes the 1 MiB file size limit of the last case, so its write fails
  // partway.
  failing.insert(failing.begin() + 30, {"Fail\\too-big.dat", bytes(2u << 20, 5)});

  struct Case {
    const char* name;
    std::vector<std::uint8_t> fastFile;
    rlim_t fileSizeLimit; // RLIM_INFINITY, or a limit that makes large writes fail
  };
  const std::vector<Case> cases = {
      {"many small files", fftest::fastFile(small), RLIM_INFINITY},
      {"one large file", fftest::fastFile(large), RLIM_INFINITY},
      {"hostile entries in the middle", withHostile(small, hostile, 200), RLIM_INFINITY},
      {"a write error, then hostile entries", withHostile(failing, hostile, 45), 1u << 20},
  };

  struct Result {
    int status;
    std::string out, err;
    std::vector<std::string> tree;
  };
  // Each run gets its own directory, so the serial and threaded trees can be compared afterwards.
  auto extract = [&](const Case& c, unsigned writers, const fs::path& dir) {
    writeFile(dir / "pre" / "existing.txt", "old contents");
    const fs::path ffl = m_tmp.path() / "case.ffl";
    writeFile(ffl, c.fastFile);
    PacksplitOptions options;
    options.directory = dir;
    options.files = {ffl.string()};
    options.writers = writers;
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, passing the limit makes the write fail with an error instead of
    // killing the test process. The limit and the handler are restored once the run ends.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // The soft limit may not exceed the hard limit.
    limited.rlim_cur = std::min(c.fileSizeLimit, old.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    Result r;
    r.status = run(options);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    // The fast file's name differs per run only through the scratch path.
    r.out = m_out;
    r.err = m_err;
    r.tree = fftest::snapshot(dir);
    return r;
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A writer count of 0 gives the serial result that every threaded run must match.
    const Result serial = extract(c, 0, m_tmp.path() / (std::string(c.name) + " serial"));
    EXPECT_NE(serial.out.find("Creating"), std::string::npos);
    // too-big.dat is entry 30 and the hostile entries start at 45, so the write failure must be
    // reported first: warnings keep entry order.
    if (c.fileSizeLimit != RLIM_INFINITY) { // the failure comes before later warnings
      EXPECT_LT(serial.err.find("too-big.dat): writing failed"), serial.err.find("climbs out"))
          << serial.err;
    }
    for (const unsigned writers : {1u, 2u, 4u}) {
      SCOPED_TRACE(writers);
      const Result threaded =
          extract(c, writers, m_tmp.path() / (std::string(c.name) + " " + std::to_string(writers)));
      EXPECT_EQ(threaded.status, serial.status);
      EXPECT_EQ(threaded.out, serial.out);
      EXPECT_EQ(threaded.err, serial.err);
      EXPECT_TRUE(threaded.tree == serial.tree) << "the extracted trees differ";
    }
  }
}

// Stored names reach the terminal escaped, on every line that prints them: a name
// cannot forge a "Creating" line or recolour the terminal.
TEST_F(ExtractTest, StoredNamesCannotDriveTheTerminal) {
  // A newline, an escape sequence and a bell character inside stored names.
  addFastFile("evil.ffl", fftest::fastFile({{"evil\nCreating fake.txt", "1"},
                                            {"\x1b[31mred.txt", "2"},
                                            {"bell\a.txt", "3"}}));
  EXPECT_EQ(run(), 0) << m_err;
  // A newline is printed as \n, ESC as \e and BEL as \x07, so no line can be forged. The files are
  // still created under their raw names.
  EXPECT_EQ(m_out, kBannerText + "Creating evil\\nCreating fake.txt\nCreating \\e[31mred.txt\n"
                                 "Creating bell\\x07.txt\n");
  EXPECT_EQ(readFile(m_game / "evil\nCreating fake.txt"), "1");

  PacksplitOptions list;
  list.mode = PacksplitOptions::Mode::List;
  // A relative name, resolved from the game directory, which is the working directory.
  list.files = {"fastfile/evil.ffl"};
  EXPECT_EQ(run(list), 0);
  EXPECT_EQ(m_out.find('\x1b'), std::string::npos) << m_out;
  EXPECT_NE(m_out.find("evil\\nCreating fake.txt\t1\t"), std::string::npos) << m_out;
  PacksplitOptions dry;
  dry.dryRun = true;
  EXPECT_EQ(run(dry), 0);
  EXPECT_NE(m_out.find("Would create \\e[31mred.txt\n"), std::string::npos) << m_out;
}

// A run killed while replacing a file leaves its temporary behind; the next run that
// replaces a file in that directory removes it, but never one a live run holds.
TEST_F(ExtractTest, TemporariesOfKilledRunsAreRemovedWhenReplacingBesideThem) {
  writeFile(m_game / "x.txt", "old");
  // Stale and live temporaries share a name pattern; only the flock held on the live one should
  // save it from removal.
  const fs::path stale = m_game / ".packsplit-4000000-0000001a";
  const fs::path live = m_game / ".packsplit-4000001-0000001b";
  // A name outside the pattern must be left alone.
  const fs::path other = m_game / ".packsplit-notes";
  for (const auto& p : {stale, live, other}) {
    writeFile(p, "partial");
    // All three are dated an hour back, so age alone does not protect any of them.
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
  }
  const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The exclusive lock is held for the whole run and released only after it.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  addFastFile("a.ffl", fftest::fastFile({{"x.txt", "new"}}));
  EXPECT_EQ(run(), 0) << m_err;
  ::close(held);
  EXPECT_EQ(readFile(m_game / "x.txt"), "new");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
}

// A read-only file is never replaced (whoever runs the program); the others are.
TEST_F(ExtractTest, ReadOnlyFilesAreLeftAsTheyAre) {
  writeFile(m_game / "locked.txt", "keep");
  fs::permissions(m_game / "locked.txt", fs::perms(0444));
  addFastFile("a.ffl", fftest::fastFile({{"locked.txt", "new"}, {"open.txt", "made"}}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(readFile(m_game / "locked.txt"), "keep");
  EXPECT_EQ(readFile(m_game / "open.txt"), "made");
  EXPECT_NE(m_err.find("entry 0 (locked.txt): the file exists and is read-only"), std::string::npos)
      << m_err;
}
