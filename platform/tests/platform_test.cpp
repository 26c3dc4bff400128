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

using namespace platform;

TEST(Paths, CaseInsensitiveResolverFindsStoredPaths) {
  const auto dir = freshTestDir();
  std::filesystem::create_directories(dir / "graphics" / "Sub");
  std::ofstream(dir / "graphics" / "Sub" / "foo.kig") << "x";
  struct Case {
    const char* stored;
    bool found;
    const char* expect;
  };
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
      EXPECT_EQ(std::filesystem::relative(*p, dir).string(), c.expect);
    }
  }
  EXPECT_EQ(toHostPath("a\\b\\c"), "a/b/c");
  EXPECT_EQ(toStoredPath("a/b/c"), "a\\b\\c");
}

TEST(FileIo, AtomicWriteReplacesWholeOrNotAtAll) {
  const auto dir = freshTestDir();
  const auto target = dir / "file.bin";
  ASSERT_TRUE(writeFileAtomic(target, std::string_view("old content")));
  std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  {
    // An abandoned writer leaves the target and no temporary behind.
    AtomicFileWriter w;
    ASSERT_TRUE(w.open(target));
    const std::uint8_t partial[] = {'n', 'e', 'w'};
    ASSERT_TRUE(w.write(partial));
  }
  auto bytes = readWholeFile(target);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "old content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  ASSERT_TRUE(writeFileAtomic(target, std::string_view("new")));
  bytes = readWholeFile(target);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "new");
  EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::group_read,
            std::filesystem::perms::group_read);

  std::string error;
  EXPECT_FALSE(writeFileAtomic(dir / "no" / "such" / "dir" / "f", std::string_view("x"), &error));
  EXPECT_NE(error.find("no/such/dir/f"), std::string::npos) << error;
  EXPECT_FALSE(readWholeFile(dir / "missing", &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  EXPECT_FALSE(readWholeFile(target, &error, 2)); // larger than allowed
}

TEST(IniFile, KeepsCommentsAndOrderAndIgnoresCase) {
  IniFile ini;
  ini.parse("; tools settings\n[Paths]\nGraphics = gfx\n\n[Other]\nA=1\n");
  EXPECT_EQ(ini.get("paths", "GRAPHICS"), "gfx");
  EXPECT_EQ(ini.get("paths", "missing", "fallback"), "fallback");
  ini.set("PATHS", "Sounds", "snd");
  ini.set("paths", "graphics", "g2");
  ini.set("New", "K", "V");
  EXPECT_EQ(ini.text(),
            "; tools settings\n[Paths]\nGraphics=g2\nSounds=snd\n\n[Other]\nA=1\n[New]\nK=V\n");

  const auto dir = freshTestDir();
  ::setenv("DSK_PROFILE", (dir / "profile.ini").c_str(), 1);
  EXPECT_EQ(GetProfileString("DskFacetor", "Device", "none"), "none");
  ASSERT_TRUE(WriteProfileString("DskFacetor", "Device", "Software rasteriser"));
  EXPECT_EQ(GetProfileString("dskfacetor", "device"), "Software rasteriser");
  ::unsetenv("DSK_PROFILE");
}

TEST(Interaction, ScriptedAnswersAndRecords) {
  ScriptedInteraction ui;
  EXPECT_EQ(ui.messageBox("Cap", "Text", MessageIcon::Question, MessageButtons::YesNo),
            MessageResult::Yes);
  ui.queueButton(MessageResult::Cancel);
  EXPECT_EQ(ui.messageBox("Cap", "Two", MessageIcon::None, MessageButtons::OkCancel),
            MessageResult::Cancel);
  ui.queueFileName("scene.geo");
  EXPECT_EQ(ui.openFileName({"Open", {{"Geometry Files (*.geo)", "*.geo"}}, "", "geo", ""}),
            "scene.geo");
  EXPECT_EQ(ui.saveFileName({}), std::nullopt);
  ASSERT_EQ(ui.messages().size(), 2u);
  EXPECT_EQ(ui.messages()[1].text, "Two");
  EXPECT_EQ(ui.fileDialogs().size(), 2u);
  EXPECT_TRUE(ui.fileDialogs()[1].save);
}

TEST(Process, RunsWaitsAndReportsFailureToStart) {
  const auto dir = freshTestDir();
  EXPECT_EQ(runProcess({"sh", "-c", "pwd > where.txt; exit 3"}, dir), 3);
  auto bytes = readWholeFile(dir / "where.txt");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()),
            std::filesystem::canonical(dir).string() + "\n");
  std::string error;
  EXPECT_EQ(runProcess({"/no/such/program"}, {}, &error), -1);
  EXPECT_NE(error.find("/no/such/program"), std::string::npos);
}

TEST(LogFile, FlushesEveryLine) {
  const auto dir = freshTestDir();
  LogFile log;
  ASSERT_TRUE(log.open(dir / "error.log"));
  log.write("INFO : one\n");
  log.writef("TASK : %s %d\n", "two", 2);
  auto bytes = readWholeFile(dir / "error.log"); // read while the log is still open
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "INFO : one\nTASK : two 2\n");
}

// The pieces of parallel work: every index exactly once, and a piece that throws makes
// the call throw only after every other piece has finished.
TEST(Parallel, EveryPieceRunsOnceAndFailuresComeBackToTheCaller) {
  for (const std::size_t n :
       {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{100003}}) {
    std::vector<std::atomic<int>> seen(n);
    platform::forRanges(n, 10, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) ++seen[i];
    });
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& s) { return s == 1; })) << n;
  }
  std::atomic<int> finished{0};
  EXPECT_THROW(platform::forParts(4,
                                  [&](unsigned k) {
                                    if (k == 1) throw std::runtime_error("piece 1");
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    ++finished;
                                  }),
               std::runtime_error);
  EXPECT_EQ(finished, 3);
  std::atomic<int> order{0};
  platform::runConcurrently({[&] { order += 1; }, [&] { order += 10; }});
  EXPECT_EQ(order, 11);
}
