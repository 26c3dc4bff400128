/*
 * Tests the editor settings reader against a settings store that is written as text into a
 * per-test directory, which DSK_REGISTRY points to. Each fixture test writes the store, calls
 * readEditorSettings with a scripted interaction and a log that keeps its history, then checks the
 * settings fields, the shown messages and the logged text. Resolution parsing is tested on its
 * own, without the fixture, on a buffer sized exactly to the text. A failing read must return
 * false, show one message captioned DskFacetor and leave a damaged store's bytes untouched.
 */
#include "facetor_settings/editor_settings.h"

#include "platform/file_io.h"
#include "platform/interaction.h"
#include "platform/log.h"
#include "platform/registry.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace platform;
using facetor::EditorSettings;

namespace {

// Each test gets a store of its own, written by hand in the store's text format.
class EditorSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // DSK_TEST_TMP, when set, chooses the parent directory; otherwise /tmp is used.
    const char* tmp = std::getenv("DSK_TEST_TMP");
    m_dir = std::filesystem::path(tmp ? tmp : "/tmp") /
            ("settings-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The directory is named after the test and emptied first, so a store left by an earlier run
    // of the same test cannot leak into this one.
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    ::setenv("DSK_REGISTRY", (m_dir / "registry").c_str(), 1);
    // History is kept so tests can compare history() with the exact logged text.
    m_log.keepHistory(true);
  }
  void writeStore(const std::string& text) {
    ASSERT_TRUE(writeFileAtomic(m_dir / "registry", text));
  }
  bool read(EditorSettings& s) { return facetor::readEditorSettings(s, m_ui, m_log); }

  std::filesystem::path m_dir;
  ScriptedInteraction m_ui;
  LogFile m_log;
};

// Each key line ends in a newline, so values and the next key can be appended directly.
const char* kDisplayKey = "[HKEY_LOCAL_MACHINE\\Software\\Korrind\\Facetor\\Display]\n";
const char* kSoundKey = "[HKEY_LOCAL_MACHINE\\Software\\Korrind\\Facetor\\Sound]\n";

} // namespace

TEST(ParseResolution, SplitsTheLaunchersFormatAndKeepsDefaultsForWhatFails) {
  struct Case {
    const char* text;
    int w, h, bpp;
  };
  const Case cases[] = {
      {"800x600 pixels (16 bit)", 800, 600, 16},
      {"1024x768 pixels (32 bit)", 1024, 768, 32},
      {"1920x1080 pixels (24 bit)", 1920, 1080, 24},
      {"800x600", 800, 600, 16},          // no depth part
      {"800x600 pix", 800, 600, 16},      // text ends before the depth
      {"800x600 pixels (", 800, 600, 16}, // depth empty
      {"garbage", 640, 480, 16},          // no 'x'
      {"x", 640, 480, 16},                // nothing around the 'x'
      {"abcxdef pixels (ghi bit)", 640, 480, 16},
      {"", 640, 480, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EditorSettings s;
    // A buffer holding exactly the text, so a read past its end is caught by ASan.
    const std::string copy = c.text;
    // For the empty case this is a zero-length array, and the view has no terminator to lean on.
    auto* exact = new char[copy.size()];
    std::copy(copy.begin(), copy.end(), exact);
    facetor::parseResolution(std::string_view(exact, copy.size()), s);
    delete[] exact;
    // Each part that fails keeps its default of 640x480 at 16 bits: "800x600 pix" sets 800 and 600
    // but leaves the depth at 16, while "garbage" changes nothing.
    EXPECT_EQ(s.gUserWidth, c.w);
    EXPECT_EQ(s.gUserHeight, c.h);
    EXPECT_EQ(s.gUserBitDepth, c.bpp);
  }
}

TEST_F(EditorSettingsTest, ReadsEveryValueFromAHandWrittenStore) {
  writeStore(std::string("; written by hand\n") + kDisplayKey +
             "\"DriverID\"=sz:\"Mesa llvmpipe (llvmpipe)\"\n"
             "\"Resolution\"=sz:\"1024x768 pixels (32 bit)\"\n"
             "\"BFILTER\"=dword:00000001\n\"DITHER\"=dword:1\n\"USE8BIT\"=dword:00000000\n" +
             kSoundKey + "\"DriverID\"=sz:\"OpenAL Soft\"\n\"Enabled\"=dword:00000000\n");
  EditorSettings s;
  ASSERT_TRUE(read(s));
  EXPECT_EQ(s.DeviceName, "Mesa llvmpipe (llvmpipe)");
  EXPECT_EQ(s.gUserWidth, 1024);
  EXPECT_EQ(s.gUserHeight, 768);
  EXPECT_EQ(s.gUserBitDepth, 32);
  EXPECT_TRUE(s.TextureLinear);
  EXPECT_TRUE(s.TextureDither);
  EXPECT_FALSE(s.Force8Bit);
  EXPECT_EQ(s.DsDeviceName, "OpenAL Soft");
  EXPECT_FALSE(s.bDisableSound);
  // No value in the store sets this, yet it is expected to be on after a read.
  EXPECT_TRUE(s.WantZBuffer);
  EXPECT_TRUE(m_ui.messages().empty());
  // A successful read logs exactly one line and shows no message.
  EXPECT_EQ(m_log.history(), "Registry Entry Found.\n");
}

TEST_F(EditorSettingsTest, SwitchesAreOnOnlyAtExactlyOne) {
  struct Case {
    const char* name;
    std::string extraDisplay, extraSound;
    bool filter, silent;
  };
  // Only a dword of exactly 1 turns a switch on. For Enabled the sense is inverted, so 1 sets
  // bDisableSound and 0 leaves sound on.
  const Case cases[] = {
      {"BFILTER 2 is off", "\"BFILTER\"=dword:00000002\n", "", false, false},
      {"sound off at 1", "", "\"Enabled\"=dword:00000001\n", false, true},
      {"sound on at 0", "", "\"Enabled\"=dword:00000000\n", false, false},
      {"missing values", "", "", false, false},
      {"a string is not a switch", "\"BFILTER\"=sz:\"1\"\n", "\"Enabled\"=sz:\"1\"\n", false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeStore(std::string(kDisplayKey) + "\"DriverID\"=sz:\"x\"\n" + c.extraDisplay + kSoundKey +
               c.extraSound);
    EditorSettings s;
    ASSERT_TRUE(read(s));
    EXPECT_EQ(s.TextureLinear, c.filter);
    EXPECT_EQ(s.bDisableSound, c.silent);
  }
}

TEST_F(EditorSettingsTest, MissingSettingsShowTheRightMessageAndEndStartUp) {
  struct Case {
    const char* name;
    std::string store;
    const char* message;
  };
  const Case cases[] = {
      {"launcher never ran", "", facetor::kNoDisplayAreaMessage},
      {"key without Display", "[HKEY_LOCAL_MACHINE\\Software\\Korrind\\Facetor\\Sound]\n",
       facetor::kNoDisplayAreaMessage},
      {"Display without DriverID", std::string(kDisplayKey) + "\"BFILTER\"=dword:1\n",
       facetor::kNoDriverIdMessage},
      {"DriverID of the wrong type", std::string(kDisplayKey) + "\"DriverID\"=dword:1\n",
       facetor::kNoDriverIdMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeStore(c.store);
    // Messages would otherwise carry over from the previous case and break the count of one.
    m_ui.clear();
    m_log.open(m_dir / "error.log");
    EditorSettings s;
    EXPECT_FALSE(read(s));
    ASSERT_EQ(m_ui.messages().size(), 1u);
    EXPECT_EQ(m_ui.messages()[0].caption, "DskFacetor");
    EXPECT_EQ(m_ui.messages()[0].text, c.message);
    // All four failure kinds log the same kNoRegistryLog text; only the shown message differs.
    EXPECT_EQ(m_log.history(), facetor::kNoRegistryLog);
  }
}

TEST_F(EditorSettingsTest, LongDriverIdIsPresentAndMissingAreasKeepDefaults) {
  const std::string hundred(100, 'D');
  // A 100-character DriverID must come back whole.
  writeStore(std::string(kDisplayKey) + "\"DriverID\"=sz:\"" + hundred + "\"\n");
  EditorSettings s;
  ASSERT_TRUE(read(s));
  EXPECT_EQ(s.DeviceName, hundred);
  // With no Resolution value and no Sound key, size and depth keep their defaults, sound stays on
  // and the sound device name stays empty.
  EXPECT_EQ(s.gUserWidth, 640);
  EXPECT_EQ(s.gUserHeight, 480);
  EXPECT_EQ(s.gUserBitDepth, 16);
  EXPECT_FALSE(s.bDisableSound);
  EXPECT_TRUE(s.DsDeviceName.empty());
}

TEST_F(EditorSettingsTest, DamagedStoreIsReportedAndLeftAlone) {
  const std::string damaged = std::string(kDisplayKey) + "\"DriverID\"=sz:\"unterminated\n";
  writeStore(damaged);
  EditorSettings s;
  EXPECT_FALSE(read(s));
  ASSERT_EQ(m_ui.messages().size(), 1u);
  EXPECT_NE(m_ui.messages()[0].text.find("registry:2: bad quoted string"), std::string::npos)
      << m_ui.messages()[0].text;
  // A fresh store on the same file hits the same parse error, and the bytes read back equal those
  // written, so the failed read did not rewrite the file.
  RegistryStore store(m_dir / "registry");
  RegValue v;
  EXPECT_EQ(store.getValue(RegRoot::LocalMachine, "Software", "x", v), kRegBadFile);
  EXPECT_NE(store.lastError().find("registry:2:"), std::string::npos) << store.lastError();
  auto after = readWholeFile(m_dir / "registry");
  ASSERT_TRUE(after);
  EXPECT_EQ(std::string(after->begin(), after->end()), damaged);
}
