// The exporter's Qt dialogs driven as a person would: every dialog is answered by
// clicking its buttons; cancelling at each dialog of each mode leaves the target byte
// for byte as it was, and a full run through the dialogs saves.
#include <gtest/gtest.h>

#include "export_test_util.h"
#include "kif/document.h"
#include "kif/hierarchy.h"
#include "kif_exp/messages.h"
#include "kif_exp/settings.h"
#include "kif_exp/shape_export.h"
#include "kif_exp_qt/qt_export_ui.h"
#include "platform/interaction.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

using namespace kif_exp;
using Status = ExportResult::Status;

namespace {

// One QApplication for the whole test binary, made on the first call. argc and argv are statics
// because QApplication keeps a reference to argc and needs argv to stay valid for its whole life.
QApplication& app() {
  static int argc = 1;
  static char name[] = "kif_exp_qt_tests";
  static char* argv[] = {name, nullptr};
  static QApplication instance{argc, argv};
  return instance;
}

// Answers every modal dialog as it appears: a step for a dialog (by its id) runs its
// action; any other dialog is confirmed with OK, message boxes with their first button.
class Driver {
public:
  // dialog is the objectName a modal widget must have for this step to match. act gets that widget
  // and is expected to close it, for example by clicking one of its buttons.
  struct Step {
    QString dialog;
    std::function<void(QWidget*)> act;
  };
  // Polls every 5 ms while the export's modal loops run. Steps are used strictly in order, so a
  // step can only match once every step before it has matched.
  explicit Driver(std::vector<Step> steps) : m_steps{std::move(steps)} {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start(5);
    // A window that is shown is answered at the next turn of the event loop as well: a
    // fast export can show and close its progress window before the timer comes round.
    m_shown.onShow = [this] { tick(); };
    QApplication::instance()->installEventFilter(&m_shown);
  }
  ~Driver() { QApplication::instance()->removeEventFilter(&m_shown); }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  // Every dialog answered, in order. Steps and default answers are recorded by objectName, message
  // boxes as "box: " followed by their text. Tests search this list to prove that a dialog
  // appeared.
  std::vector<std::string> seen;

private:
  // Returns false so the Show event still reaches the widget. The singleShot(0) puts the tick off
  // until the newly shown window can be the active modal widget.
  struct ShowWatcher : QObject {
    std::function<void()> onShow;
    bool eventFilter(QObject* watched, QEvent* e) override {
      if (e->type() == QEvent::Show && watched->isWidgetType() &&
          static_cast<QWidget*>(watched)->isWindow())
        QTimer::singleShot(0, this, [this] { onShow(); });
      return false;
    }
  };

  // Both the timer and the show watcher call this. The "answered" property keeps a dialog that is
  // still closing after its click from being answered a second time.
  void tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w->property("answered").toBool()) return;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      w->setProperty("answered", true);
      seen.push_back("box: " + box->text().toStdString());
      box->buttons().front()->click();
      return;
    }
    const QString id = w->objectName();
    // Only the next unused step is compared. A dialog that matches a later step falls through to
    // the default answer below.
    if (m_next < m_steps.size() && m_steps[m_next].dialog == id) {
      w->setProperty("answered", true);
      seen.push_back(id.toStdString());
      m_steps[m_next++].act(w);
      return;
    }
    // A progress window that no step names is left alone, so the export keeps running until the
    // window closes by itself.
    if (id == "132") return; // the progress window is only cancelled by a step
    w->setProperty("answered", true);
    seen.push_back(id.toStdString());
    // A dialog without an IDOK button is still marked answered and stays open.
    if (auto* ok = w->findChild<QPushButton*>("IDOK")) ok->click();
  }
  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  QTimer m_timer;
  ShowWatcher m_shown;
};

// On failure, ASSERT_NE returns only from this helper. The failure is recorded and the calling
// test goes on.
void click(QWidget* dialog, const char* name) {
  auto* b = dialog->findChild<QAbstractButton*>(name);
  ASSERT_NE(b, nullptr) << name;
  b->click();
}
std::function<void(QWidget*)> cancel() {
  return [](QWidget* w) { click(w, "IDCANCEL"); };
}
// Selects the named control first and then confirms with IDOK, so the dialog closes with that
// choice.
std::function<void(QWidget*)> chooseMode(const char* control) {
  return [control](QWidget* w) {
    click(w, control);
    click(w, "IDOK");
  };
}

class QtDialogs : public ::testing::Test {
protected:
  // Each test gets a fresh directory and its own sequences file, whose path goes into the
  // exporter's shared state before any export runs.
  void SetUp() override {
    app();
    m_dir = test::freshDir();
    ensureExporterSetUp();
    exporterState().paths.sequences =
        test::writeText(m_dir / "Sequences.txt", "Walk 1\n\tForward 0\n\tEnd -1\nEnd -1\n");
  }
  // dravik; nucleus > Upper > Lower (> Hand with `hand`).
  std::filesystem::path scene(bool hand) {
    using test::GltfNode;
    // Indices in children follow the order of nodes: nucleus (1) holds Upper (2), Upper holds
    // Lower (3), and with hand Lower holds Hand (4). The second constructor argument selects tall
    // (0) or tri (1).
    const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
    const test::GltfMesh tri{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}};
    GltfNode dravik{"dravik", 0}, nucleus{"nucleus"}, upper{"Upper", 1}, lower{"Lower", 1},
        extra{"Hand", 1};
    nucleus.children = {2};
    upper.children = {3};
    std::vector<GltfNode> nodes{dravik, nucleus, upper, lower};
    if (hand) {
      nodes[3].children = {4};
      nodes.push_back(extra);
    }
    return test::writeText(m_dir / (hand ? "hand.gltf" : "arm.gltf"),
                           test::gltf({tall, tri}, nodes));
  }
  // Exports with ScriptedExportUi, with no Qt dialog involved. The tests use it to build a target
  // file before the dialogs are tried.
  ExportResult scripted(const std::filesystem::path& file, ScriptedExportUi::Script s) {
    std::string error;
    auto opened = maxhost::openScene(file, {}, &error);
    platform::ScriptedInteraction box;
    ScriptedExportUi ui{box, std::move(s)};
    return exportScene(m_target, *opened, ui, true);
  }
  ExportResult withDialogs(const std::filesystem::path& file, Driver& driver) {
    (void)driver;
    std::string error;
    auto opened = maxhost::openScene(file, {}, &error);
    EXPECT_NE(opened, nullptr) << error;
    QtExportUi ui;
    return exportScene(m_target, *opened, ui, false);
  }

  std::filesystem::path m_dir;
  std::filesystem::path m_target;
};

// The target is built by one mode-1 export and then two mode-2 exports named "Arm" and "Arm2". Its
// bytes are then kept, and every cancelled case must leave them unchanged.
TEST_F(QtDialogs, CancellingAtEachDialogLeavesTheFileAsItWas) {
  m_target = m_dir / "arm.kif";
  const auto arm = scene(false);
  ScriptedExportUi::Script placed;
  placed.mode = 1;
  ASSERT_EQ(scripted(arm, placed).status, Status::Saved);
  for (const char* name : {"Arm", "Arm2"}) {
    ScriptedExportUi::Script h;
    h.mode = 2;
    h.texts = {name};
    ASSERT_EQ(scripted(arm, h).status, Status::Saved);
  }
  const auto before = test::readBytes(m_target);

  struct Case {
    const char* what;
    std::filesystem::path scene;
    std::vector<Driver::Step> steps;
    const char* cancelledAt;
  };
  // Each case picks a mode in dialog 130 and cancels at its named dialog. Any dialog in between is
  // confirmed with OK by the Driver's default.
  const Case cases[] = {
      {"mode choice", arm, {{"130", cancel()}}, "130"},
      {"progress", arm, {{"130", chooseMode("1010")}, {"132", cancel()}}, "132"},
      {"shape options", arm, {{"130", chooseMode("1010")}, {"139", cancel()}}, "139"},
      {"confirm lists", arm, {{"130", chooseMode("1011")}, {"134", cancel()}}, "134"},
      {"text entry", arm, {{"130", chooseMode("1012")}, {"135", cancel()}}, "135"},
      {"choose a hierarchy", arm, {{"130", chooseMode("1013")}, {"131", cancel()}}, "131"},
      {"animation", arm, {{"130", chooseMode("1013")}, {"133", cancel()}}, "133"},
      {"lower detail", arm, {{"130", chooseMode("1014")}, {"138", cancel()}}, "138"},
      {"hierarchy changes", scene(true), {{"130", chooseMode("1037")}, {"137", cancel()}}, "137"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Driver for each case, so both the step position and seen start over.
    Driver driver{c.steps};
    const ExportResult r = withDialogs(c.scene, driver);
    EXPECT_NE(r.status, Status::Saved);
    EXPECT_NE(std::find(driver.seen.begin(), driver.seen.end(), c.cancelledAt), driver.seen.end())
        << "the dialog was not shown";
    EXPECT_EQ(test::readBytes(m_target), before);
  }
}

// Clicking 1043 in dialog 139 must be stored in the options: augmentedMerge is read back as true.
// Choosing control 1010 is read back as last mode 0.
TEST_F(QtDialogs, AFullRunThroughTheDialogsSaves) {
  m_target = m_dir / "new.kif";
  // Modules with augmented merge switched on in dialog 139 (and so stored).
  {
    auto turnOnMerge = [](QWidget* w) {
      click(w, "1043");
      click(w, "IDOK");
    };
    Driver driver{{{"130", chooseMode("1010")}, {"139", turnOnMerge}}};
    const ExportResult r = withDialogs(scene(false), driver);
    ASSERT_EQ(r.status, Status::Saved) << r.error;
    EXPECT_NE(std::find(driver.seen.begin(), driver.seen.end(), "134"), driver.seen.end());
  }
  EXPECT_TRUE(loadShapeExportOptions().augmentedMerge);
  EXPECT_EQ(lastExportMode(), 0);
  kif::KifDocument doc{m_target};
  EXPECT_NE(doc.findObject("Upper"), nullptr);

  // The mode dialog opens on the last choice.
  Driver again{{{"130", [](QWidget* w) {
                   // The 1010 radio chosen in the run before must already be checked when the
                   // dialog opens. Cancelling there then gives Status::Cancelled.
                   auto* radio = w->findChild<QRadioButton*>("1010");
                   EXPECT_TRUE(radio && radio->isChecked());
                   click(w, "IDCANCEL");
                 }}}};
  EXPECT_EQ(withDialogs(scene(false), again).status, Status::Cancelled);
}

} // namespace
