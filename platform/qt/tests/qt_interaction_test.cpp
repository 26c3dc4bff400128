/*
 * Tests the Qt interaction in three parts. A message box runs against a live QApplication while a
 * zero-delay timer presses a button by its label. Filter strings are checked, including both
 * letter cases of each pattern. The choice between dialogs and the terminal is checked under
 * several environment settings, which the last test sets itself and restores afterwards.
 */
#include "platform_qt/qt_interaction.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform;

namespace {
// One QApplication for the whole test program, made on first call. argc and argv are static
// because Qt keeps references to them.
QApplication& app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication instance(argc, argv);
  return instance;
}

// Presses `label` on the next message box that appears, and records what it showed.
struct BoxSeen {
  QString title, text;
};
void pressWhenShown(const QString& label, BoxSeen& seen) {
  // The timer fires only once an event loop runs, which here is the modal loop that exec starts,
  // so the box is already shown when the lambda looks for it.
  QTimer::singleShot(0, [label, &seen] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      // seen is captured by reference; it outlives the box because messageBox blocks until a
      // button is clicked.
      seen = {box->windowTitle(), box->text()};
      for (QAbstractButton* b : box->buttons())
        if (b->text().remove('&') == label) b->click();
    }
  });
}
} // namespace

TEST(QtInteraction, MessageBoxShowsCaptionAndTextAndReturnsThePressedButton) {
  app();
  QtInteraction ui;
  struct Case {
    MessageButtons buttons;
    const char* press;
    MessageResult expect;
  };
  const Case cases[] = {
      {MessageButtons::Ok, "OK", MessageResult::Ok},
      {MessageButtons::YesNo, "No", MessageResult::No},
      {MessageButtons::OkCancel, "Cancel", MessageResult::Cancel},
      {MessageButtons::YesNoCancel, "Yes", MessageResult::Yes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press);
    BoxSeen seen;
    // The press is scheduled before the call, because messageBox does not return until a button is
    // clicked.
    pressWhenShown(c.press, seen);
    EXPECT_EQ(ui.messageBox("DskFacetor", "Geom File Loaded\n 3 Objects", MessageIcon::Information,
                            c.buttons),
              c.expect);
    EXPECT_EQ(seen.title, "DskFacetor");
    EXPECT_EQ(seen.text, "Geom File Loaded\n 3 Objects");
  }
}

TEST(QtInteraction, FilterStringsNameTheirPatterns) {
  EXPECT_EQ(qtFilterString({{"Geometry Files (*.geo)", "*.geo"}, {"All Files", "*.*"}}),
            "Geometry Files (*.geo);;All Files (*.*)");
  // Patterns match either case of a name, as they did where the tools came from.
  EXPECT_EQ(qtFilterString({{"Images", "*.kig;*.iff"}}), "Images (*.kig *.KIG *.iff *.IFF)");
  // The pattern as written stays first and its lower-case form follows; "*.*" has no letters, so
  // it is not repeated.
  EXPECT_EQ(qtFilterString({{"Geometry Project File", "*.GEO"}, {"All files...", "*.*"}}),
            "Geometry Project File (*.GEO *.geo);;All files... (*.*)");
}

// A console program that asks a question on a headless Qt platform must ask on the
// terminal: a box there is never seen, and the program would wait for it forever.
TEST(QtInteraction, HeadlessPlatformsAskOnTheTerminal) {
  struct Case {
    const char* display;
    const char* platform;
    bool visible;
  };
  const Case cases[] = {
      {":0", nullptr, true},           {":0", "xcb", true},
      {":0", "offscreen", false},      {nullptr, "offscreen", false},
      {nullptr, "minimal:foo", false}, {nullptr, nullptr, false},
  };
  // Saved so that QT_QPA_PLATFORM can be restored when the cases are done; DISPLAY and
  // WAYLAND_DISPLAY are simply cleared at the end.
  const std::string savedPlatform =
      std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " + (c.platform ? c.platform : "-"));
    if (c.display)
      ::setenv("DISPLAY", c.display, 1);
    else
      ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (c.platform)
      ::setenv("QT_QPA_PLATFORM", c.platform, 1);
    else
      ::unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(displayVisible(), c.visible);
    // Only invisible cases call makeDefaultInteraction, since a visible one would create a
    // QApplication and hand back Qt dialogs.
    if (!c.visible) {
      auto ui = makeDefaultInteraction();
      EXPECT_EQ(dynamic_cast<QtInteraction*>(ui.get()), nullptr);
    }
  }
  ::unsetenv("DISPLAY");
  if (savedPlatform.empty())
    ::unsetenv("QT_QPA_PLATFORM");
  else
    ::setenv("QT_QPA_PLATFORM", savedPlatform.c_str(), 1);
}
