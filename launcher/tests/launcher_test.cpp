// The launcher's pages as a user drives them, offscreen, against a private settings
// store; the editor's own settings reader checks what "Start Tool" leaves behind.
#include "launcher/devices.h"
#include "launcher/dialog_units.h"
#include "launcher/editor_start.h"
#include "launcher/pages.h"
#include "launcher/settings_access.h"
#include "launcher/start_sound.h"

#include "facetor_settings/editor_settings.h"
#include "platform/file_io.h"
#include "platform/interaction.h"
#include "platform/log.h"
#include "platform/registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace launcher;
using platform::RegRoot;

namespace {

// The QApplication lives in main(), so it is torn down (fonts and all) before the
// process ends.
void app() {
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
}

// Two adapters with a few modes each; counts how often the modes are asked for.
class FakeDevices final : public DeviceSource {
public:
  std::optional<std::vector<std::string>> adapters() override {
    if (failAdapters) return std::nullopt;
    return std::vector<std::string>{"Screen A (x11)", "Screen B (x11)"};
  }
  std::optional<std::vector<DisplayMode>> modes(int index) override {
    ++modeCalls;
    if (failModes) return std::nullopt;
    if (index == 0) return std::vector<DisplayMode>{{1024, 768, 32}, {800, 600, 16}, {640, 480, 8}};
    return std::vector<DisplayMode>{{1920, 1080, 32}, {1280, 720, 32}};
  }
  std::vector<std::string> audioDevices() override { return {"Speakers", "Headphones"}; }

  bool failAdapters = false;
  bool failModes = false;
  int modeCalls = 0;
};

// The real store, with every write recorded as "Area/Name=value".
class RecordingSettings final : public SettingsAccess {
public:
  platform::RegStatus createArea(const char* area) override { return m_store.createArea(area); }
  platform::RegStatus readDword(const char* area, const char* name, std::uint32_t& v) override {
    return m_store.readDword(area, name, v);
  }
  platform::RegStatus readString(const char* area, const char* name, std::string& t) override {
    return m_store.readString(area, name, t);
  }
  platform::RegStatus writeDword(const char* area, const char* name, std::uint32_t v) override {
    writes.push_back(std::string(area) + "/" + name + "=" + std::to_string(v));
    const auto status = m_store.writeDword(area, name, v);
    checkOnDisk(area, name, platform::RegValue::dw(v));
    return status;
  }
  platform::RegStatus writeString(const char* area, const char* name,
                                  const std::string& t) override {
    writes.push_back(std::string(area) + "/" + name + "=" + t);
    const auto status = m_store.writeString(area, name, t);
    checkOnDisk(area, name, platform::RegValue::sz(t));
    return status;
  }
  std::string location() const override { return m_store.location(); }

  std::vector<std::string> writes;
  bool everyWriteOnDisk = true; // each value was in the file as soon as it was written

private:
  // Reads the file afresh, as another program would.
  void checkOnDisk(const char* area, const char* name, const platform::RegValue& want) {
    platform::RegistryStore fresh(platform::RegistryStore::defaultPath());
    platform::RegValue got;
    if (fresh.getValue(RegRoot::LocalMachine, std::string("Software\\Korrind\\Facetor\\") + area,
                       name, got) != platform::kRegSuccess ||
        !(got == want))
      everyWriteOnDisk = false;
  }
  StoreSettingsAccess m_store;
};

class LauncherTest : public ::testing::Test {
protected:
  void SetUp() override {
    app();
    const char* tmp = std::getenv("DSK_TEST_TMP");
    m_dir = fs::path(tmp ? tmp : "/tmp") /
            ("launcher-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    useStore(m_dir / "registry");
  }
  void useStore(const fs::path& file) { ::setenv("DSK_REGISTRY", file.c_str(), 1); }
  platform::RegistryStore& store() { return platform::RegistryStore::instance(); }
  void setValue(const char* area, const char* name, const platform::RegValue& v) {
    ASSERT_EQ(store().setValue(RegRoot::LocalMachine,
                               std::string("Software\\Korrind\\Facetor\\") + area, name, v),
              platform::kRegSuccess);
  }
  template <class T>
  T* child(QWidget& page, int id) {
    auto* w = page.findChild<T*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  std::vector<std::string> modeTexts(SetupPage& page) {
    std::vector<std::string> out;
    auto* list = child<QListWidget>(page, IDC_MODES);
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
  }

  fs::path m_dir;
  FakeDevices m_devices;
  RecordingSettings m_settings;
  platform::ScriptedInteraction m_ui;
};

} // namespace

// Every control of both pages is where its table puts it, in the font the page uses:
// a larger font gives a proportionally larger page.
TEST_F(LauncherTest, PagesAreBuiltFromTheirTablesInTheFontInForce) {
  for (const int points : {8, 14}) {
    SCOPED_TRACE(points);
    QFont font = dialogFont();
    font.setPointSize(points);
    WelcomePage welcome({}, font);
    SetupPage setup(m_settings, m_devices, m_ui, {}, font);
    for (auto [page, spec] :
         {std::pair<QDialog*, const PageSpec*>{&welcome, &kWelcomePage}, {&setup, &kSetupPage}}) {
      SCOPED_TRACE(spec->caption);
      const DialogBaseUnits base = baseUnitsOf(font);
      ASSERT_GT(base.x, 0);
      EXPECT_EQ(page->windowTitle().toStdString(), spec->caption);
      EXPECT_EQ(page->size(), toPixels(spec->width, spec->height, base));
      for (const ControlSpec& c : spec->controls) {
        auto* w = page->findChild<QWidget*>(controlName(c));
        ASSERT_NE(w, nullptr) << controlName(c).toStdString();
        const QRect want = toPixels(c.rect, base);
        const QRect got = w->geometry();
        EXPECT_EQ(got.topLeft(), want.topLeft()) << c.id;
        EXPECT_EQ(got.width(), want.width()) << c.id;
        if (c.kind != ControlKind::DropDownList) {
          EXPECT_EQ(got.height(), want.height()) << c.id;
        }
        if (auto* b = qobject_cast<QPushButton*>(w)) {
          EXPECT_EQ(b->text().toStdString(), c.text);
          EXPECT_EQ(b->isDefault(), c.kind == ControlKind::DefaultButton);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
          EXPECT_EQ(g->title().toStdString(), c.text);
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
          EXPECT_EQ(box->text().toStdString(), c.text);
        } else if (auto* label = qobject_cast<QLabel*>(w);
                   label && c.kind == ControlKind::Picture) {
          EXPECT_FALSE(label->pixmap().isNull()) << c.text; // the bitmap is compiled in
        } else if (label && c.kind == ControlKind::Static && c.text[0]) {
          EXPECT_EQ(label->text().toStdString(), c.text);
        }
      }
    }
  }
  // Dialog units follow the font: 8 points is about 6 x 13 pixels per character cell at
  // 96 dots an inch, and 14 points gives more.
  QFont big = dialogFont();
  big.setPointSize(14);
  EXPECT_GT(baseUnitsOf(big).x, baseUnitsOf(dialogFont()).x);
  EXPECT_GT(baseUnitsOf(big).y, baseUnitsOf(dialogFont()).y);
}

TEST_F(LauncherTest, WelcomePageContinuesOrQuitsAndPlaysTheSoundOnOpening) {
  for (const int button : {IDC_CONTINUE, IDC_QUIT}) {
    int played = 0;
    WelcomePage page([&played] { ++played; });
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(played, 1);
    QTest::mouseClick(child<QPushButton>(page, button), Qt::LeftButton);
    EXPECT_EQ(page.result(), button == IDC_CONTINUE ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_FALSE(page.isVisible());
  }
}

TEST_F(LauncherTest, FirstRunCreatesTheAreasAndSelectsTheFirstEntries) {
  int played = 0;
  SetupPage page(m_settings, m_devices, m_ui, [&played] { ++played; });
  for (const char* area : kRegAreas)
    EXPECT_EQ(store().keyExists(RegRoot::LocalMachine,
                                std::string("Software\\Korrind\\Facetor\\") + area),
              platform::kRegSuccess)
        << area;
  EXPECT_TRUE(m_ui.messages().empty());
  EXPECT_TRUE(m_settings.writes.empty()); // opening the page stores no values
  const SetupChoice c = page.currentChoice();
  EXPECT_EQ(c.adapter, "Screen A (x11)");
  EXPECT_EQ(c.resolution, "1024x768 pixels (32 bit)");
  EXPECT_EQ(c.audio, "Speakers");
  EXPECT_FALSE(c.disableSound);
  // 640x480 at 8 bits per pixel is not offered.
  EXPECT_EQ(modeTexts(page),
            (std::vector<std::string>{"1024x768 pixels (32 bit)", "800x600 pixels (16 bit)"}));
  EXPECT_EQ(played, 1);
  // The page says where the settings go.
  auto* where = page.findChild<QLabel*>(QStringLiteral("settingsFile"));
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->toolTip().toStdString(), store().path().string());
  EXPECT_TRUE(where->text().startsWith(QStringLiteral("Settings file: ")));
}

// Stored entries are selected by their exact text; anything that no longer matches
// leaves the first entry.
TEST_F(LauncherTest, StoredValuesAreSelectedByExactText) {
  struct Case {
    const char* name;
    const char* adapter;
    const char* resolution;
    const char* audio;
    std::uint32_t enabled;
    SetupChoice want;
  };
  const Case cases[] = {
      {"all offered",
       "Screen B (x11)",
       "1280x720 pixels (32 bit)",
       "Headphones",
       1,
       {"Screen B (x11)", "Headphones", "1280x720 pixels (32 bit)", true}},
      {"resolution gone",
       "Screen A (x11)",
       "1600x1200 pixels (32 bit)",
       "Speakers",
       0,
       {"Screen A (x11)", "Speakers", "1024x768 pixels (32 bit)", false}},
      {"another adapter's mode",
       "Screen A (x11)",
       "1920x1080 pixels (32 bit)",
       "Headphones",
       2,
       {"Screen A (x11)", "Headphones", "1024x768 pixels (32 bit)", false}},
      {"case differs",
       "screen b (x11)",
       "800X600 pixels (16 bit)",
       "speakers",
       1,
       {"Screen A (x11)", "Speakers", "1024x768 pixels (32 bit)", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setValue("Display", "DriverID", platform::RegValue::sz(c.adapter));
    setValue("Display", "Resolution", platform::RegValue::sz(c.resolution));
    setValue("Sound", "DriverID", platform::RegValue::sz(c.audio));
    setValue("Sound", "Enabled", platform::RegValue::dw(c.enabled));
    SetupPage page(m_settings, m_devices, m_ui);
    const SetupChoice got = page.currentChoice();
    EXPECT_EQ(got.adapter, c.want.adapter);
    EXPECT_EQ(got.resolution, c.want.resolution);
    EXPECT_EQ(got.audio, c.want.audio);
    EXPECT_EQ(got.disableSound, c.want.disableSound);
  }
}

TEST_F(LauncherTest, ModeListIsRebuiltOnlyWhenAnotherAdapterIsPicked) {
  SetupPage page(m_settings, m_devices, m_ui);
  auto* adapters = child<QComboBox>(page, IDC_ADAPTERS);
  auto* modes = child<QListWidget>(page, IDC_MODES);
  ASSERT_EQ(page.modeListBuilds(), 1);
  modes->setCurrentRow(1);     // the user picks 800x600
  emit adapters->activated(0); // the same adapter again
  EXPECT_EQ(m_devices.modeCalls, 1);
  EXPECT_EQ(page.currentChoice().resolution, "800x600 pixels (16 bit)");

  adapters->setCurrentIndex(1);
  emit adapters->activated(1);
  EXPECT_EQ(page.modeListBuilds(), 2);
  EXPECT_EQ(page.currentChoice().resolution, "1920x1080 pixels (32 bit)");

  // A failed enumeration leaves the list as it was, and is tried again next time.
  m_devices.failModes = true;
  adapters->setCurrentIndex(0);
  emit adapters->activated(0);
  EXPECT_EQ(modeTexts(page),
            (std::vector<std::string>{"1920x1080 pixels (32 bit)", "1280x720 pixels (32 bit)"}));
  m_devices.failModes = false;
  emit adapters->activated(0);
  EXPECT_EQ(page.currentChoice().resolution, "1024x768 pixels (32 bit)");
}

// "Start Tool" writes each value through its own open-write-close of the area, in the
// fixed order; "Quit Tool" leaves the store byte for byte as it was.
TEST_F(LauncherTest, StartToolWritesInOrderAndQuitWritesNothing) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Quit Tool");
    SetupPage page(m_settings, m_devices, m_ui);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const auto before = platform::readWholeFile(store().path());
    ASSERT_TRUE(before);
    if (escape)
      QTest::keyClick(&page, Qt::Key_Escape);
    else
      QTest::mouseClick(child<QPushButton>(page, IDCANCEL), Qt::LeftButton);
    EXPECT_EQ(page.result(), QDialog::Rejected);
    EXPECT_TRUE(m_settings.writes.empty());
    EXPECT_EQ(platform::readWholeFile(store().path()), before);
  }
  // Enter presses "Start Tool".
  SetupPage page(m_settings, m_devices, m_ui);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  child<QListWidget>(page, IDC_MODES)->setCurrentRow(1);
  child<QComboBox>(page, IDC_AUDIO_DEVICES)->setCurrentIndex(1);
  QTest::keyClick(&page, Qt::Key_Return);
  EXPECT_EQ(page.result(), QDialog::Accepted);
  EXPECT_EQ(m_settings.writes, (std::vector<std::string>{
                                   "Display/DriverID=Screen A (x11)",
                                   "Sound/DriverID=Headphones",
                                   "Display/Resolution=800x600 pixels (16 bit)",
                                   "Display/BFILTER=0",
                                   "Sound/Enabled=0",
                                   "Display/DITHER=0",
                                   "Display/USE8BIT=0",
                                   "Display/DISABLEFMV=0",
                               }));
  EXPECT_TRUE(m_settings.everyWriteOnDisk);
}

// Ticking "Disable All Sound" stores Enabled = 1, and the editor's own reader then
// starts silent with the chosen adapter and mode.
TEST_F(LauncherTest, DisableAllSoundReachesTheEditorsSettings) {
  SetupPage page(m_settings, m_devices, m_ui);
  child<QComboBox>(page, IDC_ADAPTERS)->setCurrentIndex(1);
  emit child<QComboBox>(page, IDC_ADAPTERS)->activated(1);
  QTest::mouseClick(child<QCheckBox>(page, IDC_DISABLE_SOUND), Qt::LeftButton);
  QTest::mouseClick(child<QPushButton>(page, IDC_START_TOOL), Qt::LeftButton);
  ASSERT_EQ(page.result(), QDialog::Accepted);

  facetor::EditorSettings s;
  platform::ScriptedInteraction editorUi;
  platform::LogFile log;
  ASSERT_TRUE(facetor::readEditorSettings(s, editorUi, log));
  EXPECT_TRUE(s.bDisableSound);
  EXPECT_EQ(s.DeviceName, "Screen B (x11)");
  EXPECT_EQ(s.DsDeviceName, "Speakers");
  EXPECT_EQ(s.gUserWidth, 1920);
  EXPECT_EQ(s.gUserHeight, 1080);
  EXPECT_EQ(s.gUserBitDepth, 32);
  EXPECT_FALSE(s.TextureLinear);
}

// A store that cannot be made: the message, then the page works as far as it can.
// A failed display enumeration leaves the adapter and mode lists empty.
TEST_F(LauncherTest, FailuresAreShownOrLeaveTheListsEmpty) {
  std::ofstream(m_dir / "not-a-folder") << "x";
  useStore(m_dir / "not-a-folder" / "registry");
  {
    SetupPage page(m_settings, m_devices, m_ui);
    ASSERT_EQ(m_ui.messages().size(), 1u);
    EXPECT_EQ(m_ui.messages()[0].caption, "Facetor");
    EXPECT_EQ(m_ui.messages()[0].text, "ERROR creating Registry");
    EXPECT_EQ(page.currentChoice().adapter, "Screen A (x11)");
    // Writing fails too: said so, and the page stays open.
    QTest::mouseClick(child<QPushButton>(page, IDC_START_TOOL), Qt::LeftButton);
    ASSERT_EQ(m_ui.messages().size(), 2u);
    EXPECT_EQ(m_ui.messages()[1].text.rfind("ERROR writing Registry", 0), 0u);
    EXPECT_NE(page.result(), QDialog::Accepted);
  }
  useStore(m_dir / "registry");
  m_devices.failAdapters = true;
  SetupPage page(m_settings, m_devices, m_ui);
  EXPECT_EQ(child<QComboBox>(page, IDC_ADAPTERS)->count(), 0);
  EXPECT_EQ(child<QListWidget>(page, IDC_MODES)->count(), 0);
  EXPECT_EQ(child<QComboBox>(page, IDC_AUDIO_DEVICES)->count(), 2);
}

TEST(LauncherDevices, ModesAreFilteredWordedAndListedOnce) {
  const std::vector<DisplayMode> modes = {{1920, 1080, 32}, {1920, 1080, 32}, // two refresh rates
                                          {640, 480, 16},   {640, 480, 8},    {639, 480, 32},
                                          {640, 479, 32},   {800, 600, 24}};
  EXPECT_EQ(listedModes(modes),
            (std::vector<std::string>{"1920x1080 pixels (32 bit)", "640x480 pixels (16 bit)",
                                      "800x600 pixels (24 bit)"}));
  const char list[] = "First\0Second\0\0Beyond";
  EXPECT_EQ(splitDeviceList(list, sizeof list), (std::vector<std::string>{"First", "Second"}));
  const char runsOn[] = {'A', '\0', 'B', 'C'}; // no end marker within the bytes given
  EXPECT_EQ(splitDeviceList(runsOn, sizeof runsOn), (std::vector<std::string>{"A", "BC"}));
  EXPECT_TRUE(splitDeviceList(nullptr, 10).empty());
}

// What this machine's lists show in the test environment: SDL2's dummy video driver
// gives one display with one mode; OpenAL's null driver its own device.
TEST(LauncherDevices, SystemListsUnderTheTestEnvironment) {
  app();
  auto devices = makeSystemDeviceSource();
  const auto adapters = devices->adapters();
  ASSERT_TRUE(adapters);
  ASSERT_FALSE(adapters->empty());
  for (const auto& a : *adapters) std::printf("adapter: %s\n", a.c_str());
  const auto modes = devices->modes(0);
  ASSERT_TRUE(modes);
  for (const auto& m : listedModes(*modes)) std::printf("mode: %s\n", m.c_str());
  for (const auto& d : devices->audioDevices()) std::printf("audio: %s\n", d.c_str());
  EXPECT_EQ(adapters->front(), adapterText("0", "dummy"));
  EXPECT_EQ(listedModes(*modes), (std::vector<std::string>{"1024x768 pixels (24 bit)"}));
  EXPECT_FALSE(devices->modes(static_cast<int>(adapters->size())));
  devices.reset();

  // Without the dummy driver SDL2 finds only its headless one here, and Qt's offscreen
  // screen is listed instead.
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  devices = makeSystemDeviceSource();
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  const auto screens = devices->adapters();
  ASSERT_TRUE(screens);
  ASSERT_EQ(screens->size(), static_cast<std::size_t>(QGuiApplication::screens().size()));
  for (const auto& a : *screens) std::printf("adapter: %s\n", a.c_str());
  EXPECT_EQ(screens->front(), "Screen 0 (offscreen)"); // the offscreen screen has no name
  const auto screenModes = devices->modes(0);
  ASSERT_TRUE(screenModes);
  for (const auto& m : listedModes(*screenModes)) std::printf("mode: %s\n", m.c_str());
  ASSERT_EQ(screenModes->size(), 1u);
}

// The editor is taken from beside the launcher, else from an absolute PATH entry; the
// working directory (an empty or relative PATH entry) is never searched.
TEST(LauncherEditorStart, EditorIsFoundBesideTheLauncherOrOnAbsolutePath) {
  const char* tmp = std::getenv("DSK_TEST_TMP");
  const fs::path root = fs::path(tmp ? tmp : "/tmp") / "launcher-find-editor";
  fs::remove_all(root);
  for (const char* d : {"beside", "bin", "cwd", "plain"}) fs::create_directories(root / d);
  const auto makeEditor = [&](const char* dir, bool executable) {
    std::ofstream(root / dir / kEditorProgram) << "#!/bin/sh\nexit 0\n";
    fs::permissions(root / dir / kEditorProgram,
                    executable ? fs::perms::owner_all
                               : fs::perms::owner_read | fs::perms::owner_write);
  };
  makeEditor("beside", true);
  makeEditor("bin", true);
  makeEditor("cwd", true);
  makeEditor("plain", false);
  const fs::path cwd = fs::current_path();
  fs::current_path(root / "cwd");
  struct Case {
    const char* name;
    fs::path launcherDir;
    std::string path;
    std::optional<fs::path> want;
  };
  const std::string bin = (root / "bin").string(), plain = (root / "plain").string();
  const Case cases[] = {
      {"beside wins", root / "beside", bin, root / "beside" / kEditorProgram},
      {"then PATH", root / "cwd" / "..", ":.:cwd:" + plain + ":" + bin,
       root / "bin" / kEditorProgram},
      {"working directory never", root / "empty", ":.:" + plain, std::nullopt},
      {"relative launcher dir never", "cwd", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findEditor(c.launcherDir, c.path), c.want);
  }
  std::string why;
  EXPECT_FALSE(startEditorDetached(root / "empty" / kEditorProgram, &why));
  EXPECT_FALSE(why.empty());
  fs::current_path(cwd);
}

TEST(LauncherStartSound, FindsAndPlaysTheStartSound) {
  const auto file = findStartSound();
  ASSERT_TRUE(file);
  std::string error;
  const auto sound = audio::loadWaveFile(*file, &error);
  ASSERT_TRUE(sound) << error;
  EXPECT_EQ(sound->view.format.channels, 1);
  EXPECT_EQ(sound->view.format.bitsPerSample, 16);
  EXPECT_EQ(sound->view.format.samplesPerSec, 22050u);
  EXPECT_EQ(sound->view.samples.size(), sound->bytes.size() - 44);
  StartSound player; // the null OpenAL driver plays into nothing
  EXPECT_TRUE(player.play(*file));
  EXPECT_TRUE(player.play(*file)); // again, from the start
  EXPECT_FALSE(player.play("/nonexistent/launch_start.wav"));
  // A damaged file is no sound, not a failure of the page.
  const fs::path cut = fs::path(std::getenv("DSK_TEST_TMP")) / "launch_cut.wav";
  platform::writeFileAtomic(
      cut, std::span<const std::uint8_t>(sound->bytes.data(), sound->bytes.size() - 1));
  EXPECT_FALSE(player.play(cut));
}

// launcher --reset --yes removes the editor's key and nothing else.
TEST_F(LauncherTest, ResetClearsOnlyTheEditorsSettings) {
  SetupPage page(m_settings, m_devices, m_ui);
  QTest::mouseClick(child<QPushButton>(page, IDC_START_TOOL), Qt::LeftButton);
  ASSERT_EQ(store().setValue(RegRoot::LocalMachine, "Software\\Pelmora Interactive\\Duskfall",
                             "Path", platform::RegValue::sz("/games/dsk")),
            platform::kRegSuccess);
  QProcess reset;
  reset.start(QString::fromLatin1(LAUNCHER_EXE),
              {QStringLiteral("--reset"), QStringLiteral("--yes")});
  ASSERT_TRUE(reset.waitForFinished(30000));
  EXPECT_EQ(reset.exitCode(), 0) << reset.readAllStandardError().toStdString();
  EXPECT_EQ(store().keyExists(RegRoot::LocalMachine, "Software\\Korrind\\Facetor"),
            platform::kRegFileNotFound);
  platform::RegValue path;
  EXPECT_EQ(store().getValue(RegRoot::LocalMachine, "Software\\Pelmora Interactive\\Duskfall",
                             "Path", path),
            platform::kRegSuccess);

  // The editor now asks for the launcher again; a second reset has nothing to do.
  facetor::EditorSettings s;
  platform::ScriptedInteraction editorUi;
  platform::LogFile log;
  EXPECT_FALSE(facetor::readEditorSettings(s, editorUi, log));
  reset.start(QString::fromLatin1(LAUNCHER_EXE),
              {QStringLiteral("--reset"), QStringLiteral("--yes")});
  ASSERT_TRUE(reset.waitForFinished(30000));
  EXPECT_EQ(reset.exitCode(), 0);
  reset.start(QString::fromLatin1(LAUNCHER_EXE), {QStringLiteral("--bogus")});
  ASSERT_TRUE(reset.waitForFinished(30000));
  EXPECT_EQ(reset.exitCode(), 2);
}

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
