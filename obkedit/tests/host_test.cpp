// The library inside hosts of different kinds: one that runs its own QApplication,
// one that runs a Qt application without widgets, and a call from a second thread.
// Each case runs in a child process, since a process holds one Qt application.
#include "obkedit.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

int argc = 1;
char name[] = "host";
char* argv[] = {name, nullptr};

class ObkHost : public ::testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void runKeepsTheHostsApplication() {
  QApplication app(argc, argv);
  PickupRecord r{0, 0};
  obkedit_set_answers("check 1093 on\nok\n");
  edit_tombrel_pickup(&r);
  const bool ok = QCoreApplication::instance() == &app && r.starts_inactive == 1 &&
                  obkedit_last_call_shown() == 1;
  std::exit(ok ? 0 : 1);
}

TEST_F(ObkHost, KeepsTheHostsApplication) {
  EXPECT_EXIT(runKeepsTheHostsApplication(), ::testing::ExitedWithCode(0), "");
}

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

void runRefusesAHostWithoutWidgets() {
  QCoreApplication app(argc, argv);
  PickupRecord r{3, 1};
  edit_tombrel_pickup(&r);
  std::exit(r.type == 3 && r.starts_inactive == 1 && obkedit_last_call_shown() == 0 ? 0 : 1);
}

TEST_F(ObkHost, RefusesAHostWithoutWidgets) {
  EXPECT_EXIT(runRefusesAHostWithoutWidgets(), ::testing::ExitedWithCode(0), "without widgets");
}

void runRefusesCallsFromAnotherThread() {
  PickupRecord r{3, 1};
  obkedit_set_answers("cancel\n");
  edit_tombrel_pickup(&r); // makes the application on this thread
  int shown = -1;
  std::thread other([&] {
    edit_tombrel_pickup(&r);
    shown = obkedit_last_call_shown();
  });
  other.join();
  std::exit(r.type == 3 && shown == 0 ? 0 : 1);
}

TEST_F(ObkHost, RefusesCallsFromAnotherThread) {
  EXPECT_EXIT(runRefusesCallsFromAnotherThread(), ::testing::ExitedWithCode(0),
              "other than the GUI thread");
}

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

} // namespace
