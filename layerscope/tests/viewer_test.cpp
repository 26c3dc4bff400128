/*
 * Widget tests of the main window, run offscreen through the shared qtApp(). Each Viewer test gets
 * a temporary directory named after itself, its own registry file through DSK_REGISTRY, and a
 * shown MainWindow. Files are written with the fixtures and opened through openFile, drops, or a
 * separate process for export. chooseLayer and chooseChannel drive the bar's lists the way a
 * user's pick does. The checks cover the bars' contents, zoom sizing, title-bar room for tiny
 * pictures, shared documents, recent files in the registry, bar state across a restart, the game
 * view and the command-line export.
 */
#include "fixtures.h"
#include "main_window.h"
#include "qt_app.h"
#include "viewer_settings.h"
#include "zoom_dialog.h"

#include "platform/registry.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace layerscope;
using namespace lstest;

namespace {

// Item texts in list order, for comparing whole lists at once.
QStringList items(const QComboBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

class Viewer : public ::testing::Test {
protected:
  void SetUp() override {
    qtApp();
    m_dir = tempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A settings store of the test's own: tests running side by side must not see one
    // another's recent files.
    std::filesystem::remove(m_dir / "registry");
    ::setenv("DSK_REGISTRY", (m_dir / "registry").c_str(), 1);
    // The window is made only after the registry path is set.
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    // Sizes and grabs below need a real exposed window, even offscreen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
  }
  QString file(const char* name, const Bytes& bytes) {
    writeFile(m_dir / name, bytes);
    return QString::fromStdString((m_dir / name).string());
  }
  void chooseLayer(int index) {
    m_window->layerList()->setCurrentIndex(index);
    // setCurrentIndex never emits activated, which Qt sends only for user picks, so the signal is
    // raised by hand to run the window's handler.
    emit m_window->layerList()->activated(index);
  }
  void chooseChannel(int index) {
    m_window->channelList()->setCurrentIndex(index);
    emit m_window->channelList()->activated(index);
  }
  std::filesystem::path m_dir;
  std::unique_ptr<MainWindow> m_window;
};

} // namespace

TEST_F(Viewer, BarsFollowTheOpenedDocumentAndTheChoices) {
  EXPECT_EQ(m_window->windowTitle(), "Korrind Graphics File Viewer");
  EXPECT_EQ(m_window->infoLabel()->text(), "<invalid bitmap>");
  ASSERT_TRUE(m_window->openFile(file("layers.psd", layeredPsd())));
  EXPECT_EQ(items(m_window->layerList()), (QStringList{"Image", "Back", "Spot", "Layer 2"}));
  EXPECT_EQ(items(m_window->channelList()),
            (QStringList{"Composite", "Red", "Green", "Blue", "*Shine"}));
  // Opening selects the merged image, whose composite is 5 x 3 with no palette.
  EXPECT_EQ(m_window->infoLabel()->text(), "5x3x0");
  EXPECT_EQ(m_window->activeView()->pictureRect().size(), QSize(5, 3));
  chooseLayer(2);
  EXPECT_EQ(items(m_window->channelList()),
            (QStringList{"Composite", "0: Red", "1: User Mask", "2: Unknown"}));
  EXPECT_EQ(m_window->infoLabel()->text(), "4x2x0");
  chooseChannel(2);
  // User Mask is the mask at its own 3 x 2 size, shown as 256 greys.
  EXPECT_EQ(m_window->infoLabel()->text(), "3x2x256");
  // The information bar's pane holds its widest text.
  EXPECT_GE(m_window->infoLabel()->width(),
            m_window->infoLabel()->fontMetrics().horizontalAdvance("1024x1024x1048576"));
  // Names and ids of the bar's lists.
  EXPECT_EQ(m_window->layerList()->objectName(), "1001");
  EXPECT_EQ(m_window->channelList()->objectName(), "1002");
}

TEST_F(Viewer, MipLevelsResizeTheChildToTheFullImage) {
  ASSERT_TRUE(m_window->openFile(file("mip.kig", mipKig(4))));
  EXPECT_EQ(m_window->activeView()->pictureRect().size(), QSize(16, 16));
  chooseLayer(2);
  EXPECT_EQ(m_window->infoLabel()->text(), "4x4x4");
  // The 4 x 4 level at zoom 4 fills the same 16 x 16 picture area as the full image.
  EXPECT_EQ(m_window->activeView()->zoom(), 4.0);
  EXPECT_EQ(m_window->activeView()->pictureRect().size(), QSize(16, 16));
  EXPECT_GT(m_window->chunkTree()->topLevelItemCount(), 0);
  EXPECT_TRUE(m_window->chunkTree()->topLevelItem(0)->text(0).startsWith("CAT"));
}

TEST_F(Viewer, ZoomSizesTheClientAreaAndTheDialogRefusesOutOfRange) {
  ASSERT_TRUE(m_window->openFile(
      file("wide.kig", ilbm(256, 128, 1, 2, [](unsigned x, unsigned) { return x & 1; }))));
  QMdiSubWindow* sub = m_window->mdiArea()->activeSubWindow();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(m_window->activeView()->size(), QSize(256, 128));
  const QSize borders = sub->size() - m_window->activeView()->size();
  // Zooming resizes the view to the picture, 256 x 128 * 0.5 = 128 x 64, while the frame around it
  // keeps the same border sizes.
  m_window->zoomActive(0.5);
  EXPECT_EQ(m_window->activeView()->size(), QSize(128, 64));
  EXPECT_EQ(sub->size() - m_window->activeView()->size(), borders);
  m_window->zoomActive(1.3); // truncated
  // 256 * 1.3 = 332.8 and 128 * 1.3 = 166.4, both truncated.
  EXPECT_EQ(m_window->activeView()->size(), QSize(332, 166));

  struct Case {
    const char* text;
    bool ok;
  };
  // The accepted range is 0.03125 (1/32) to 32 inclusive. Text with trailing characters, or empty
  // text, is refused.
  for (const Case& c :
       {Case{"0.03125", true}, Case{"32", true}, Case{"0.5", true}, Case{"0.03", false},
        Case{"32.01", false}, Case{"abc", false}, Case{"", false}, Case{"2x", false}}) {
    SCOPED_TRACE(c.text);
    const ZoomParse p = parseZoom(c.text);
    EXPECT_EQ(p.value.has_value(), c.ok);
    if (std::string(c.text) == "0.03") {
      EXPECT_EQ(p.message, "Please enter a number between 0.03125 and 32.");
    }
  }
  ZoomDialog dialog(0.5);
  EXPECT_EQ(dialog.windowTitle(), "Zoom");
  // The dialog's line edit, found by its object name, shows the starting zoom.
  EXPECT_EQ(dialog.findChild<QLineEdit*>("1000")->text(), "0.5");
}

// A 4 x 4 picture at zoom 1 once shrank its window below its own title bar: the
// buttons lay over the icon and past the frame's edge, and the window could hardly be
// closed. The window keeps the room its title bar needs; the picture keeps its size.
TEST_F(Viewer, TinyPicturesKeepTheirWindowsTitleBar) {
  ASSERT_TRUE(m_window->openFile(
      file("tiny.kig", ilbm(4, 4, 1, 2, [](unsigned x, unsigned y) { return (x + y) & 1; }))));
  QMdiSubWindow* sub = m_window->mdiArea()->activeSubWindow();
  ASSERT_NE(sub, nullptr);
  ImageView* view = m_window->activeView();
  for (double zoom : {1.0, 0.5, 8.0}) {
    SCOPED_TRACE(zoom);
    m_window->zoomActive(zoom);
    // The picture side is 4 * zoom: 4, 2 and 32 here, never below 1.
    const int side = std::max(1, static_cast<int>(4 * zoom));
    EXPECT_GE(sub->width(), sub->minimumSizeHint().width());
    EXPECT_GE(sub->height(), sub->minimumSizeHint().height());
    EXPECT_EQ(view->pictureRect(), QRect(0, 0, side, side));
    EXPECT_TRUE(view->rect().contains(view->pictureRect()));
  }
  // What is drawn: the picture at its size, the rest of the view blank.
  const QImage shot = view->grab().toImage();
  // The top-left pixel of the grab matches the picture, and the right edge shows the window colour
  // because the view is wider than the picture.
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(view->image().pixelColor(0, 0)));
  EXPECT_EQ(shot.pixelColor(view->width() - 1, 0), view->palette().window().color());
}

TEST_F(Viewer, NewWindowSharesTheDocumentAndSaveIsNeverOffered) {
  ASSERT_TRUE(m_window->openFile(file("mip.kig", mipKig(4))));
  m_window->newWindow();
  const auto subs = m_window->mdiArea()->subWindowList();
  ASSERT_EQ(subs.size(), 2);
  // The second view of a document is titled with ":2", and both views hold the same document
  // pointer.
  EXPECT_EQ(subs[1]->windowTitle(), "mip.kig:2");
  EXPECT_EQ(qobject_cast<ImageView*>(subs[0]->widget())->document(),
            qobject_cast<ImageView*>(subs[1]->widget())->document());
  for (const char* name : {"saveAction", "saveAsAction"}) {
    auto* a = m_window->findChild<QAction*>(name);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->isEnabled());
  }
}

TEST_F(Viewer, UnreadableFilesFailAndRecentFilesAreKept) {
  std::string error;
  // A failed open names the file in its error and opens no child window.
  EXPECT_FALSE(m_window->openFile(file("bad.kig", Bytes{'N', 'O', 'P', 'E'}), &error, true));
  EXPECT_NE(error.find("bad.kig"), std::string::npos);
  EXPECT_TRUE(m_window->mdiArea()->subWindowList().isEmpty());
  const QString a = file("a.kig", mipKig(1)), b = file("b.psd", layeredPsd());
  ASSERT_TRUE(m_window->openFile(a));
  ASSERT_TRUE(m_window->openFile(b));
  // Reopening a moves it to the front without a duplicate, so the list starts a, b.
  ASSERT_TRUE(m_window->openFile(a));
  const std::vector<std::string> expect{a.toStdString(), b.toStdString()};
  std::vector<std::string> stored = loadRecentFiles();
  ASSERT_GE(stored.size(), 2u);
  stored.resize(2);
  EXPECT_EQ(stored, expect);
  platform::RegValue v;
  EXPECT_EQ(platform::RegistryStore::instance().getValue(
                platform::RegRoot::CurrentUser,
                "Software\\Korrind\\Internal\\Layerscope\\Recent File List", "File1", v),
            platform::kRegSuccess);
  // File1 holds the most recent file.
  EXPECT_EQ(v.text, a.toStdString());
  // A fifth file goes to the front and the oldest drops off, keeping four.
  EXPECT_EQ(withRecentFile({"1", "2", "3", "4"}, "5"),
            (std::vector<std::string>{"5", "1", "2", "3"}));
}

TEST_F(Viewer, DroppedFilesOpen) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(file("drop.kig", mipKig(2))),
                QUrl::fromLocalFile(file("drop.psd", layeredPsd()))});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(m_window.get(), &enter);
  // The window accepts file drags on entry, or the drop would never arrive.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(m_window.get(), &drop);
  const auto subs = m_window->mdiArea()->subWindowList();
  // Both dropped URLs open, in order, titled by their file names.
  ASSERT_EQ(subs.size(), 2);
  EXPECT_EQ(subs[0]->windowTitle(), "drop.kig");
  EXPECT_EQ(subs[1]->windowTitle(), "drop.psd");
}

TEST_F(Viewer, BarStatesSurviveARestart) {
  auto* infoBar = m_window->findChild<QWidget*>("infoBar");
  ASSERT_NE(infoBar, nullptr);
  infoBar->hide();
  m_window->close();
  MainWindow again;
  // The hidden state is stored, so a new window starts with the bar hidden.
  EXPECT_TRUE(again.findChild<QWidget*>("infoBar")->isHidden());
  // The info bar's stored state is set back to shown.
  saveBarState("InfoBar", true);
}

TEST_F(Viewer, AsTheGameSeesItShowsTheReadersPicture) {
  ASSERT_TRUE(m_window->openFile(file("dxt5.kig", s3tcKig(iff::kFourCcDxt5))));
  EXPECT_TRUE(m_window->gameViewBox()->isEnabled());
  m_window->gameViewBox()->setChecked(true);
  EXPECT_TRUE(m_window->activeView()->gameView());
  // The window shows the blended DXT5 picture, white at alpha 0x80 over the light square (0xE6).
  // The layer list is disabled while the game view is on.
  EXPECT_EQ(m_window->activeView()->image().pixel(0, 0), qRgb(0xE6, 0xE6, 0xE6));
  EXPECT_FALSE(m_window->layerList()->isEnabled());
}

TEST(LayerscopeExport, WritesWhatAViewShows) {
  const auto dir = tempDir("export");
  writeFile(dir / "in.psd", layeredPsd());
  writeFile(dir / "mode5.psd", Bytes{'8', 'B', 'P', 'S'});
  const QString in = QString::fromStdString((dir / "in.psd").string());
  const QString out = QString::fromStdString((dir / "out.png").string());
  struct Case {
    QStringList args;
    int status;
    QSize size;
  };
  // Exit 0 writes the PNG. Exit 3 means an unknown layer or channel, or an unreadable input; exit
  // 2 means bad arguments. "1: user mask" still finds "1: User Mask". --help exits 0 without
  // writing.
  const Case cases[] = {
      {{"--export", in, out}, 0, {5, 3}},
      {{"--export", in, out, "--layer", "2", "--channel", "1: user mask"}, 0, {3, 2}},
      {{"--export", in, out, "--layer", "9"}, 3, {}},
      {{"--export", in, out, "--channel", "Alpha"}, 3, {}},
      {{"--export", QString::fromStdString((dir / "mode5.psd").string()), out}, 3, {}},
      {{"--export", in}, 2, {}},
      {{"--export", in, out, "--layer", "x"}, 2, {}},
      {{"--help"}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // The output is removed before each run, so its existence reflects that run alone.
    std::filesystem::remove(dir / "out.png");
    QProcess p;
    p.start(LAYERSCOPE_BIN, c.args);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), c.status) << p.readAllStandardError().toStdString();
    EXPECT_EQ(std::filesystem::exists(dir / "out.png"), c.size.isValid());
    if (c.size.isValid()) {
      EXPECT_EQ(QImage(out).size(), c.size);
    }
  }
}
