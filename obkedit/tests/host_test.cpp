// The library inside hosts of different kinds: one that runs its own QApplication,
// one that runs a Qt application without widgets, and a call from a second thread.
// Each case runs in a child process, since a process holds one Qt application.
#include "obkedit.h"

#include <AL/alc.h>
#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// QApplication keeps references to argc and argv for its whole lifetime, so they live at namespace
// scope; argv ends in nullptr and name is a writable array because Qt takes char**.
int argc = 1;
char name[] = "host";
char* argv[] = {name, nullptr};

class ObkHost : public ::testing::Test {
protected:
  // With the threadsafe style, each EXPECT_EXIT re-runs the test binary for just that test, so the
  // child starts with no Qt application and may start its own threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The host builds its QApplication before calling the library, and afterwards the instance must
// still be that same object; the script ticks 1093 so starts_inactive goes from 0 to 1, and the
// call must report that it showed the dialog.
void runKeepsTheHostsApplication() {
  QApplication app(argc, argv);
  PickupRecord r{0, 0};
  obkedit_set_answers("check 1093 on\nok\n");
  edit_tombrel_pickup(&r);
  const bool ok = QCoreApplication::instance() == &app && r.starts_inactive == 1 &&
                  obkedit_last_call_shown() == 1;
  // EXPECT_EXIT sees only the exit status and stderr, so the verdict travels as the exit code.
  std::exit(ok ? 0 : 1);
}

TEST_F(ObkHost, KeepsTheHostsApplication) {
  EXPECT_EXIT(runKeepsTheHostsApplication(), ::testing::ExitedWithCode(0), "");
}

// No application exists here, so the first call must create one that supports widgets, and the
// second call must reuse it rather than replace it; choosing Treasure must leave r.type at 8.
void runMakesOneApplicationAndKeepsIt() {
  PickupRecord r{0, 0};
  obkedit_set_answers("choose 1092 Health\nok\n");
  edit_tombrel_pickup(&r);
  QCoreApplication* first = QCoreApplication::instance();
  obkedit_set_answers("choose 1092 Treasure\nok\n");
  edit_tombrel_pickup(&r);
  const bool ok = first && qobject_cast<QApplication*>(first) &&
                  QCoreApplication::instance() == first && r.type == 8;
  std::exit(ok ? 0 : 1);
}

TEST_F(ObkHost, MakesOneApplicationAndKeepsIt) {
  EXPECT_EXIT(runMakesOneApplicationAndKeepsIt(), ::testing::ExitedWithCode(0), "");
}

// A QCoreApplication cannot host widgets, so the call must leave {3, 1} untouched, show nothing,
// and write "without widgets" to stderr, which the EXPECT_EXIT pattern matches.
void runRefusesAHostWithoutWidgets() {
  QCoreApplication app(argc, argv);
  PickupRecord r{3, 1};
  edit_tombrel_pickup(&r);
  std::exit(r.type == 3 && r.starts_inactive == 1 && obkedit_last_call_shown() == 0 ? 0 : 1);
}

TEST_F(ObkHost, RefusesAHostWithoutWidgets) {
  EXPECT_EXIT(runRefusesAHostWithoutWidgets(), ::testing::ExitedWithCode(0), "without widgets");
}

// shown starts at -1 so a thread that never reaches its assignment fails the check; the refused
// call must leave r.type at 3 and report 0.
void runRefusesCallsFromAnotherThread() {
  PickupRecord r{3, 1};
  obkedit_set_answers("cancel\n");
  edit_tombrel_pickup(&r); // makes the application on this thread
  int shown = -1;
  std::thread other([&] {
    edit_tombrel_pickup(&r);
    shown = obkedit_last_call_shown();
  });
  // Joining before reading r and shown makes the thread's writes visible here.
  other.join();
  std::exit(r.type == 3 && shown == 0 ? 0 : 1);
}

TEST_F(ObkHost, RefusesCallsFromAnotherThread) {
  EXPECT_EXIT(runRefusesCallsFromAnotherThread(), ::testing::ExitedWithCode(0),
              "other than the GUI thread");
}

// With no platform or display variable set, Qt has no display; the child must still reach
// std::exit with code 0 and print "no display".
void runNoDisplayLosesTheDialogNotTheProcess() {
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  PickupRecord r{3, 1};
  edit_tombrel_pickup(&r);
  std::exit(r.type == 3 && obkedit_last_call_shown() == 0 ? 0 : 1);
}

TEST_F(ObkHost, NoDisplayLosesTheDialogNotTheProcess) {
  EXPECT_EXIT(runNoDisplayLosesTheDialogNotTheProcess(), ::testing::ExitedWithCode(0),
              "no display");
}

// A host that plays its own sounds keeps its OpenAL context current across a sound
// dialog whose preview played.
void runKeepsTheHostsSoundContext() {
  // The host's own context is made current first; exit code 2 marks a missing audio device, which
  // also fails the test.
  ALCdevice* device = alcOpenDevice(nullptr);
  ALCcontext* mine = device ? alcCreateContext(device, nullptr) : nullptr;
  if (!mine || !alcMakeContextCurrent(mine)) std::exit(2);
  const char* base = std::getenv("DSK_TEST_TMP");
  const std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") / "obkedit-host-al";
  std::filesystem::create_directories(dir);
  const std::string pcm(64, '\0');
  // le32 writes v as four bytes, lowest first: 0x12345678 gives 78 56 34 12.
  auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // The sample data is 64 zero bytes.
  std::ofstream(dir / "tick.wav", std::ios::binary)
      << "RIFF" << le32(36 + 64) << "WAVEfmt " << le32(16) << std::string("\x01\x00\x01\x00", 4)
      << le32(22050) << le32(44100) << std::string("\x02\x00\x10\x00", 4) << "data" << le32(64)
      << pcm;
  const std::string d = dir.string();
  SoundRecord r{};
  // r.directory points into d, so d must outlive the edit_sound call.
  r.directory = d.c_str();
  // The answers log must show that the preview played, and the current OpenAL context must
  // afterwards still be the host's.
  obkedit_set_answers("choose 1019 tick.wav\nclick 1065\ncancel\n");
  edit_sound(&r);
  const bool played =
      std::string(obkedit_answers_log()).find("preview: playing") != std::string::npos;
  std::exit(played && alcGetCurrentContext() == mine ? 0 : 1);
}

TEST_F(ObkHost, KeepsTheHostsSoundContext) {
  EXPECT_EXIT(runKeepsTheHostsSoundContext(), ::testing::ExitedWithCode(0), "");
}

} // namespace
