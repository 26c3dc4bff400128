/*
 * Unit tests of the platform layer, each taking its own scratch directory from freshTestDir and
 * checking one module only through its public calls. The path tests map stored backslash paths to
 * host form and look up stored names on disk whatever their case. The file tests cover several
 * things: atomic replacement, size and file-type limits on whole reads and maps, refusal of
 * read-only or special targets, removal of temporaries left by killed writers, and concurrent
 * saves of one target. The remaining tests cover INI editing and the profile file named by
 * DSK_PROFILE, scripted dialogs, child processes, a log flushed per line, the parallel helpers,
 * terminal escaping and runMain's exit codes.
 */
#include "platform/cli.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/interaction.h"
#include "platform/log.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "test_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

TEST(Paths, CaseInsensitiveResolverFindsStoredPaths) {
  const auto dir = freshTestDir();
  // Only "graphics/Sub/foo.kig" exists on disk, so each stored spelling below must resolve to that
  // exact on-disk case or not at all.
  std::filesystem::create_directories(dir / "graphics" / "Sub");
  std::ofstream(dir / "graphics" / "Sub" / "foo.kig") << "x";
  struct Case {
    const char* stored;
    bool found;
    const char* expect;
  };
  // The cases cover four things: mixed case with backslashes, an already exact host path, a
  // doubled backslash that must count as one separator, a missing file, and an empty name, which
  // must find nothing.
  const Case cases[] = {
      {"Graphics\\SUB\\Foo.KIG", true, "graphics/Sub/foo.kig"},
      {"graphics/Sub/foo.kig", true, "graphics/Sub/foo.kig"},
      {"Graphics\\\\Sub\\Foo.kig", true, "graphics/Sub/foo.kig"},
      {"Graphics\\Missing.kig", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto p = resolveCaseInsensitive(dir, c.stored);
    ASSERT_EQ(p.has_value(), c.found);
    if (c.found) {
      // Comparing the path relative to dir checks that the on-disk spelling is returned, not the
      // stored one.
      EXPECT_EQ(std::filesystem::relative(*p, dir).string(), c.expect);
    }
  }
  // The two converters only swap separators and leave case alone.
  EXPECT_EQ(toHostPath("a\\b\\c"), "a/b/c");
  EXPECT_EQ(toStoredPath("a/b/c"), "a\\b\\c");
}

TEST(FileIo, AtomicWriteReplacesWholeOrNotAtAll) {
  const auto dir = freshTestDir();
  const auto target = dir / "file.bin";
  ASSERT_TRUE(writeFileAtomic(target, std::string_view("old content")));
  // Group read is set on purpose so the test can later check that a replacing save keeps the
  // target's permissions.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  {
    // An abandoned writer leaves the target and no temporary behind.
    AtomicFileWriter w;
    ASSERT_TRUE(w.open(target));
    const std::uint8_t partial[] = {'n', 'e', 'w'};
    // Bytes are written but the writer is never committed, so leaving the scope must discard them.
    ASSERT_TRUE(w.write(partial));
  }
  auto bytes = readWholeFile(target);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "old content");
  // Only the target itself may remain; a leftover temporary would make the count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  ASSERT_TRUE(writeFileAtomic(target, std::string_view("new")));
  bytes = readWholeFile(target);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "new");
  // The new file must carry the group read bit that was set on the old one.
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::group_read,
            std::filesystem::perms::group_read);

  std::string error;
  EXPECT_FALSE(writeFileAtomic(dir / "no" / "such" / "dir" / "f", std::string_view("x"), &error));
  // Failure messages must name the path they refer to, so a caller can print them as they are.
  EXPECT_NE(error.find("no/such/dir/f"), std::string::npos) << error;
  EXPECT_FALSE(readWholeFile(dir / "missing", &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  // The target now holds "new", which is 3 bytes, so a limit of 2 must make the read fail.
  EXPECT_FALSE(readWholeFile(target, &error, 2)); // larger than allowed
}

TEST(IniFile, KeepsCommentsAndOrderAndIgnoresCase) {
  IniFile ini;
  // The input has a leading comment, spaces around "=" and a blank line between sections, which
  // lets the rewritten text show what is kept.
  ini.parse("; tools settings\n[Paths]\nGraphics = gfx\n\n[Other]\nA=1\n");
  // Section and key lookups ignore case in both arguments.
  EXPECT_EQ(ini.get("paths", "GRAPHICS"), "gfx");
  EXPECT_EQ(ini.get("paths", "missing", "fallback"), "fallback");
  ini.set("PATHS", "Sounds", "snd");
  ini.set("paths", "graphics", "g2");
  ini.set("New", "K", "V");
  // The comment and blank line are kept, and the replaced key keeps its first spelling "Graphics"
  // but loses the spaces. The new key goes at the end of its own section, before the blank line,
  // and a new section is appended at the end of the file.
  EXPECT_EQ(ini.text(),
            "; tools settings\n[Paths]\nGraphics=g2\nSounds=snd\n\n[Other]\nA=1\n[New]\nK=V\n");

  const auto dir = freshTestDir();
  ::setenv("DSK_PROFILE", (dir / "profile.ini").c_str(), 1);
  // The file does not exist yet, so the default is returned.
  EXPECT_EQ(GetProfileString("DskFacetor", "Device", "none"), "none");
  ASSERT_TRUE(WriteProfileString("DskFacetor", "Device", "Software rasteriser"));
  // The lowercase section and key must still find what was written.
  EXPECT_EQ(GetProfileString("dskfacetor", "device"), "Software rasteriser");
  ::unsetenv("DSK_PROFILE");
}

TEST(Interaction, ScriptedAnswersAndRecords) {
  ScriptedInteraction ui;
  // With nothing queued, a Yes/No box answers Yes.
  EXPECT_EQ(ui.messageBox("Cap", "Text", MessageIcon::Question, MessageButtons::YesNo),
            MessageResult::Yes);
  // Queued answers are used by the next box, in the order they were queued.
  ui.queueButton(MessageResult::Cancel);
  EXPECT_EQ(ui.messageBox("Cap", "Two", MessageIcon::None, MessageButtons::OkCancel),
            MessageResult::Cancel);
  ui.queueFileName("scene.geo");
  EXPECT_EQ(ui.openFileName({"Open", {{"Geometry Files (*.geo)", "*.geo"}}, "", "geo", ""}),
            "scene.geo");
  // A save dialog with no queued name answers "no file".
  EXPECT_EQ(ui.saveFileName({}), std::nullopt);
  // Every box and dialog is recorded in call order, whether its answer came from the queue or not.
  ASSERT_EQ(ui.messages().size(), 2u);
  EXPECT_EQ(ui.messages()[1].text, "Two");
  EXPECT_EQ(ui.fileDialogs().size(), 2u);
  EXPECT_TRUE(ui.fileDialogs()[1].save);
}

TEST(Process, RunsWaitsAndReportsFailureToStart) {
  const auto dir = freshTestDir();
  // The exit status is returned as it is, and the child's working directory is dir; pwd prints the
  // resolved path, hence the canonical form in the comparison.
  EXPECT_EQ(runProcess({"sh", "-c", "pwd > where.txt; exit 3"}, dir), 3);
  auto bytes = readWholeFile(dir / "where.txt");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()),
            std::filesystem::canonical(dir).string() + "\n");
  std::string error;
  // A program that cannot be started gives -1 rather than an exit status, and its name appears in
  // the error.
  EXPECT_EQ(runProcess({"/no/such/program"}, {}, &error), -1);
  EXPECT_NE(error.find("/no/such/program"), std::string::npos);
}

TEST(LogFile, FlushesEveryLine) {
  const auto dir = freshTestDir();
  LogFile log;
  ASSERT_TRUE(log.open(dir / "error.log"));
  log.write("INFO : one\n");
  log.writef("TASK : %s %d\n", "two", 2);
  // Both lines must already be in the file with the log still open, so each write reaches the file
  // without a close.
  auto bytes = readWholeFile(dir / "error.log"); // read while the log is still open
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "INFO : one\nTASK : two 2\n");
}

// The pieces of parallel work: every index exactly once, and a piece that throws makes
// the call throw only after every other piece has finished.
TEST(Parallel, EveryPieceRunsOnceAndFailuresComeBackToTheCaller) {
  // The sizes include zero, one, a count smaller than 10 and a large count that is not a multiple
  // of 10.
  for (const std::size_t n :
       {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{100003}}) {
    // Atomic counters let pieces on different threads count their indices without a race; each
    // must end at exactly 1.
    std::vector<std::atomic<int>> seen(n);
    platform::forRanges(n, 10, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++seen[i];
    });
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& s) { return s == 1; })) << n;
  }
  std::atomic<int> finished{0};
  EXPECT_THROW(platform::forParts(4,
                                  [&](unsigned k) {
                                    // One piece throws at once while the others sleep, so a call
                                    // that did not wait would return before they finish.
                                    if (k == 1) throw std::runtime_error("piece 1");
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    ++finished;
                                  }),
               std::runtime_error);
  // All three pieces that did not throw have finished by the time the exception reaches the
  // caller.
  EXPECT_EQ(finished, 3);
  std::atomic<int> order{0};
  // The sum 11 shows that both functions ran exactly once.
  platform::runConcurrently({[&] { order += 1; }, [&] { order += 10; }});
  EXPECT_EQ(order, 11);
}

// Whole-file reads take regular files only: a device or a pipe would be read until
// memory runs out (or, for a FIFO, block before anything could be checked).
TEST(FileIo, WholeFileReadsRefuseWhatHasNoEndAndWhatIsTooLarge) {
  const auto dir = freshTestDir();
  ASSERT_TRUE(writeFileAtomic(dir / "plain", std::string_view("0123456789")));
  // A FIFO with no writer would block a plain open or read, so rejecting it proves the file type
  // is checked first.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::size_t maxBytes;
    const char* why; // nullptr: the read succeeds
  };
  // The plain file is 10 bytes: a limit of 10 is accepted and 9 is refused. /dev/zero never ends
  // and a directory has no bytes to read.
  const Case cases[] = {
      {"regular file", dir / "plain", 100, nullptr},
      {"exactly at the limit", dir / "plain", 10, nullptr},
      {"one byte over the limit", dir / "plain", 9, "too large"},
      {"endless device", "/dev/zero", 1u << 20, "not a regular file"},
      {"fifo without a writer", dir / "fifo", 1u << 20, "not a regular file"},
      {"directory", dir, 1u << 20, "is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto bytes = readWholeFile(c.path, &error, c.maxBytes);
    // The mapped reader must follow the same rules as readWholeFile; both write into the same
    // error string.
    auto mapped = MappedFile::open(c.path, &error, c.maxBytes);
    if (!c.why) {
      ASSERT_TRUE(bytes) << error;
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "0123456789");
      ASSERT_TRUE(mapped) << error;
      // The mapped view must hold the same bytes as the copy that was read.
      EXPECT_TRUE(std::equal(mapped->bytes().begin(), mapped->bytes().end(), bytes->begin()));
      continue;
    }
    EXPECT_FALSE(bytes);
    EXPECT_FALSE(mapped);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    // Each refusal names the rejected path as well as the reason.
    EXPECT_NE(error.find(c.path.filename().string()), std::string::npos) << error;
  }
}

// One rule for every save: a read-only target, a directory or a device is refused and
// left as it was, whoever runs the program (also with override rights).
TEST(FileIo, SavesRefuseReadOnlyAndNonRegularTargets) {
  const auto dir = freshTestDir();
  const auto readOnly = dir / "ro.bin";
  ASSERT_TRUE(writeFileAtomic(readOnly, std::string_view("keep")));
  // The mode is set directly to 0444 because the test expects the refusal to come from the mode
  // itself, even for a user whose rights would override it.
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  std::filesystem::create_directories(dir / "folder");
  struct Case {
    const char* name;
    std::filesystem::path path;
    const char* why;
  };
  const Case cases[] = {
      {"read-only file", readOnly, "read-only"},
      {"directory", dir / "folder", "is a directory"},
      {"device", "/dev/null", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(writeFileAtomic(c.path, std::string_view("new"), &error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    AtomicFileWriter writer;
    // A streaming writer must refuse at open, before any temporary is made.
    EXPECT_FALSE(writer.open(c.path, &error));
  }
  EXPECT_EQ(readWholeFile(readOnly), std::vector<std::uint8_t>({'k', 'e', 'e', 'p'}));
  // The directory holds only ro.bin and folder, so no refused save left a temporary behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

// Temporaries are named after the writer's process and locked while it writes: a
// later save removes those whose writer is gone, never one a live writer holds.
TEST(FileIo, LaterSavesRemoveTemporariesOfKilledWritersOnly) {
  const auto dir = freshTestDir();
  const auto target = dir / "out.geo";
  // make writes a file under the temporary naming pattern; when old is set, it moves the
  // modification time ten minutes back and leaves the access time as it is.
  const auto make = [&](const std::string& name, bool old) {
    ASSERT_TRUE(writeFileAtomic(dir / name, std::string_view("x")));
    if (old) {
      const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    }
  };
  make(".out.geo.1234-0123abcd.tmp", true);   // killed writer: goes
  make(".out.geo.1235-89abcdef.tmp", true);   // live writer (locked below): stays
  make(".out.geo.1236-00000000.tmp", false);  // just made, not locked yet: stays
  make(".other.geo.1237-00000000.tmp", true); // another target's: stays
  make(".out.geo.notours.tmp", true);         // not this naming: stays
  // Holding an exclusive flock on this temporary stands in for a writer that is still alive.
  const int held = ::open((dir / ".out.geo.1235-89abcdef.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // A killed writer of our own kind: a child that dies inside its save.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child opens a writer for the target and kills itself, so its temporary stays on disk with
  // its pid in the name and no lock held.
  if (child == 0) {
    AtomicFileWriter w;
    if (!w.open(target)) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<std::filesystem::path> orphans;
  // The orphan is found by the child's pid prefix, because the part after the dash is not known in
  // advance.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".out.geo." + std::to_string(child) + "-"))
      orphans.push_back(e.path());
  ASSERT_EQ(orphans.size(), 1u);
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 600, 0}};
  // The orphan is aged like the other "killed" temporary so that the age check does not keep it.
  ASSERT_EQ(::utimensat(AT_FDCWD, orphans[0].c_str(), times, 0), 0);

  ASSERT_TRUE(writeFileAtomic(target, std::string_view("saved")));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // Only the two unlocked, aged temporaries of out.geo in the pid-dash form are gone: the one made
  // by make and the child's orphan.
  EXPECT_EQ(left, (std::vector<std::string>{
                      ".other.geo.1237-00000000.tmp", ".out.geo.1235-89abcdef.tmp",
                      ".out.geo.1236-00000000.tmp", ".out.geo.notours.tmp", "out.geo"}));
  ::close(held);
}

// Many writers of one target at once: each save is whole, and the reader never sees a
// partial or mixed file.
TEST(FileIo, ConcurrentSavesOfOneTargetEachLandWhole) {
  const auto dir = freshTestDir();
  const auto target = dir / "shared";
  std::vector<std::string> contents;
  // There are four contents of 256 KiB, each one letter repeated, so any torn or mixed file would
  // match none of them.
  for (char c : std::string("abcd")) contents.emplace_back(256 * 1024, c);
  ASSERT_TRUE(writeFileAtomic(target, std::string_view(contents[0])));
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (const auto& text : contents)
    writers.emplace_back([&, text] {
      for (int i = 0; i < 20; ++i)
        if (!writeFileAtomic(target, std::string_view(text))) ++failures;
    });
  // The reads run while the writers are busy; each one must equal a whole content.
  for (int i = 0; i < 200; ++i) {
    auto bytes = readWholeFile(target);
    ASSERT_TRUE(bytes);
    const std::string seen(bytes->begin(), bytes->end());
    EXPECT_NE(std::find(contents.begin(), contents.end(), seen), contents.end());
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  // After all 80 saves, only the target is left, with no temporaries.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(Cli, PrintedNamesCannotDriveTheTerminal) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Printable text and valid UTF-8 are kept, while control bytes become readable escapes: newline
  // as \n, ESC as \e, NUL and DEL as \x00 and \x7f. C1 control characters, written either as UTF-8
  // or as a single byte, and a truncated UTF-8 sequence are escaped byte by byte.
  const Case cases[] = {
      {"Graphics\\plain name.kig", "Graphics\\plain name.kig"},
      {"evil\nCreating fake.txt", "evil\\nCreating fake.txt"},
      {"\x1b[31mred", "\\e[31mred"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"tab\there\rback\x7f", "tab\\there\\rback\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"}, // UTF-8 stays
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"}, // C1 CSI as UTF-8
      {"\x9b"
       "2J",
       "\\x9b2J"},                        // C1 CSI as one byte
      {"cut \xe2\x82", "cut \\xe2\\x82"}, // truncated sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(escapeForTerminal(c.in), c.out);
  }
}

TEST(Cli, AllocationFailureAtTheTopIsExitThree) {
  EXPECT_EQ(runMain("tool", [] { return 0; }), kExitOk);
  // Memory exhaustion and a length_error thrown from the body both end in kExitFailure rather than
  // escaping runMain.
  EXPECT_EQ(runMain("tool", []() -> int { throw std::bad_alloc(); }), kExitFailure);
  EXPECT_EQ(runMain("tool", []() -> int { throw std::length_error("vector::reserve"); }),
            kExitFailure);
}

TEST(Paths, StoredDirectoriesBecomeOneHostForm) {
  // Doubled and trailing separators are dropped, a mix of separators is allowed, a lone backslash
  // becomes the root, and a relative path stays relative.
  const std::pair<const char*, const char*> cases[] = {
      {"\\home\\ann\\Duskfall", "/home/ann/Duskfall"},
      {"\\home\\ann\\Duskfall\\\\", "/home/ann/Duskfall"},
      {"/home/ann/Duskfall/", "/home/ann/Duskfall"},
      {"/home/ann\\Duskfall", "/home/ann/Duskfall"},
      {"\\", "/"},
      {"relative\\game", "relative/game"},
  };
  for (const auto& [stored, host] : cases) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(hostDirectoryFromStored(stored).string(), host);
    // Joining a file name must give exactly one slash; at the root, "/" already ends in one, so
    // nothing is added.
    EXPECT_EQ((hostDirectoryFromStored(stored) / "Tools/weldrig.exe").string(),
              std::string(host) + (std::string(host) == "/" ? "" : "/") + "Tools/weldrig.exe");
  }
}
