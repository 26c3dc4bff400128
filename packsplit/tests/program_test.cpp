// The packsplit and packjoin programs as users start them: arguments, exit statuses
// and the plain run's console texts.
#include "fastfile/extract.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;
using fftest::readFile;
using fftest::run;
using fftest::writeFile;

TEST(Programs, PlainRunPrintsTheOriginalTextsAndJoinSplitRoundTrips) {
  fftest::TempDir tmp;
  writeFile(tmp.path() / "tree/Sounds/hit.wav", "RIFF....");
  writeFile(tmp.path() / "tree/readme.txt", "hello");
  fs::create_directories(tmp.path() / "game/fastfile");

  auto r = run({PACKJOIN_EXE, "game/fastfile/data.ffl", "tree"}, tmp.path(), tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;

  r = run({PACKSPLIT_EXE}, tmp.path() / "game", tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            std::string(fastfile::kBanner) + "Creating Sounds\\hit.wav\nCreating readme.txt\n");
  EXPECT_EQ(readFile(tmp.path() / "game/Sounds/hit.wav"), "RIFF....");

  r = run({PACKSPLIT_EXE, "--list", "fastfile/data.ffl"}, tmp.path() / "game", tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Sounds\\hit.wav\t8\t64\nreadme.txt\t5\t72\n");

  r = run({PACKSPLIT_EXE}, tmp.path(), tmp.path()); // no fastfile directory here
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(fastfile::kBanner) + std::string(fastfile::kNothingFound));
}

TEST(Programs, UsageErrorsExitWithTwo) {
  fftest::TempDir tmp;
  const std::vector<std::vector<std::string>> cases = {{PACKSPLIT_EXE, "--bogus"},
                                                       {PACKSPLIT_EXE, "-C"},
                                                       {PACKJOIN_EXE},
                                                       {PACKJOIN_EXE, "only-one"}};
  for (const auto& argv : cases) {
    SCOPED_TRACE(argv.back());
    const auto r = run(argv, tmp.path(), tmp.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--help"), std::string::npos);
  }
  EXPECT_EQ(run({PACKSPLIT_EXE, "--help"}, tmp.path(), tmp.path()).status, 0);
}

// A folder that cannot be made is reported with mkdir's own reason (it used to be the
// "No such file or directory" of the open that followed). Needs an unprivileged user:
// run as root, the program is started as nobody through setpriv.
TEST(Programs, AFolderThatCannotBeMadeGivesTheSystemsReason) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run the program as an unprivileged user";
  fftest::TempDir tmp;
  // nobody must reach the fast file and the output folder, and not write in the latter.
  for (fs::path p = tmp.path().parent_path(); p != p.root_path(); p = p.parent_path())
    if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none)
      GTEST_SKIP() << p << " cannot be entered by other users";
  fs::permissions(tmp.path(), fs::perms(0755));
  writeFile(tmp.path() / "a.ffl", fftest::fastFile({{"sub\\file.txt", "DATA"}}));
  fs::permissions(tmp.path() / "a.ffl", fs::perms(0644));
  fs::create_directory(tmp.path() / "out");
  fs::permissions(tmp.path() / "out", fs::perms(0555));
  const auto r =
      run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", PACKSPLIT_EXE,
           "-C", (tmp.path() / "out").string(), (tmp.path() / "a.ffl").string()},
          tmp.path(), tmp.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot make directory \"sub\": Permission denied"), std::string::npos)
      << r.err;
}
