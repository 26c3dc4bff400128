// dsk-install run from the distribution this build lays out (ninja dsk-medium), then
// each installed piece used the way the desktop uses it: the thumbnailer's command,
// the image plug-in through the session's QT_PLUGIN_PATH, the Blender add-on.
#include "installer/installer.h"

#include <platform/registry.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The value of key in a key-file or environment file's text ("" when missing).
std::string valueOf(const std::string& text, const std::string& key) {
  const std::string head = "\n" + key + "=";
  const auto at = ("\n" + text).find(head);
  if (at == std::string::npos) return {};
  const auto start = at + head.size() - 1;
  return text.substr(start, text.find('\n', start) - start);
}

// The program of an Exec line written for a path without quotes or backslashes.
std::string execProgram(const std::string& exec) {
  if (exec.size() < 2 || exec.front() != '"') return {};
  return exec.substr(1, exec.find('"', 1) - 1);
}

class MediumTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* base = std::getenv("DSK_TEST_TMP");
    const fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(root);
    std::string pattern = (root / "medium-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_tmp = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_tmp, ec);
  }
  fs::path m_tmp;
};

} // namespace

TEST_F(MediumTest, InstalledToolsWorkFromTheDesktop) {
  const fs::path medium = DSK_MEDIUM_DIR;
  for (const char* needed : {"Tools/launcher", "Tools/facetor", "Tools/kig-thumbnail",
                             installer::kQtPluginFile, "Tools/libobkedit.so", "Tools/obkedit.h"})
    if (!fs::exists(medium / needed))
      GTEST_SKIP() << needed << " is not built: add its folder to DSK_COMPONENTS";

  const fs::path game = m_tmp / "game dir", data = m_tmp / "data", config = m_tmp / "config";
  platform::RegistryStore store(m_tmp / "registry");
  ASSERT_EQ(store.setValue(platform::RegRoot::LocalMachine, installer::kGameKeyPath,
                           installer::kGamePathValue, platform::RegValue::sz(game.string())),
            platform::kRegSuccess);

  // No display: the messages come as lines on stderr.
  QProcessEnvironment env;
  env.insert("PATH", "/usr/bin:/bin");
  env.insert("HOME", QString::fromStdString(m_tmp.string()));
  env.insert("DSK_REGISTRY", QString::fromStdString((m_tmp / "registry").string()));
  env.insert("XDG_DATA_HOME", QString::fromStdString(data.string()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
  QProcess install;
  install.setProcessEnvironment(env);
  install.setWorkingDirectory(QString::fromStdString(medium.string()));
  install.start(DSK_INSTALL_EXE, {});
  ASSERT_TRUE(install.waitForFinished(120000));
  const std::string log = install.readAllStandardError().toStdString();
  // Programs of other tool sets (corvmain.exe and the like) are not on this medium.
  EXPECT_EQ(install.exitCode(), 1) << log;
  EXPECT_NE(log.find("Failed to copy Tools/corvmain.exe"), std::string::npos) << log;

  // Everything the build put on the medium landed, byte for byte.
  for (const auto& entry : fs::recursive_directory_iterator(medium)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), medium);
    SCOPED_TRACE(rel.string());
    EXPECT_EQ(readFile(game / rel), readFile(entry.path()));
    EXPECT_EQ(log.find("Failed to copy " + rel.string()), std::string::npos);
  }

  // The launcher's entry runs the launcher, whose editor is beside it; its icon exists.
  const std::string launcher = readFile(data / "applications/dsk-launcher.desktop");
  EXPECT_EQ(execProgram(valueOf(launcher, "Exec")), (game / "Tools/launcher").string());
  EXPECT_TRUE(fs::exists(game / "Tools/facetor"));
  EXPECT_TRUE(fs::exists(fs::path(valueOf(launcher, "Path")) / "wav/launch_start.wav"));
  EXPECT_TRUE(fs::exists(data / "icons/hicolor/64x64/apps" / (valueOf(launcher, "Icon") + ".png")));

  // The session's QT_PLUGIN_PATH (empty before) names the per-user plug-in root: a Qt
  // program started with it reads .kig pictures. (First in this process: Qt reads the
  // variable once, when it first looks for a plug-in.)
  const fs::path kig = m_tmp / "picture.kig";
  fs::copy_file(DSK_KIG_FIXTURE, kig);
  // systemd's own reading of environment.d when it is here, else the line by hand.
  const std::string envFile = readFile(config / installer::kEnvironmentFile);
  std::string pluginPath = valueOf(envFile, "QT_PLUGIN_PATH");
  const std::string keep = "${QT_PLUGIN_PATH:+:${QT_PLUGIN_PATH}}";
  ASSERT_TRUE(pluginPath.ends_with(keep)) << envFile;
  pluginPath.resize(pluginPath.size() - keep.size());
  const char* generator =
      "/usr/lib/systemd/user-environment-generators/30-systemd-environment-d-generator";
  if (fs::exists(generator)) {
    QProcess session;
    QProcessEnvironment sessionEnv;
    sessionEnv.insert("HOME", QString::fromStdString(m_tmp.string()));
    sessionEnv.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
    session.setProcessEnvironment(sessionEnv);
    session.start(generator, {});
    ASSERT_TRUE(session.waitForFinished(30000));
    pluginPath = valueOf(session.readAllStandardOutput().toStdString(), "QT_PLUGIN_PATH");
  }
  EXPECT_EQ(fs::path(pluginPath), data / "qt6/plugins");
  ::setenv("QT_PLUGIN_PATH", pluginPath.c_str(), 1);
  int argc = 1;
  char name[] = "medium_test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  QImageReader reader(QString::fromStdString(kig.string()));
  EXPECT_EQ(reader.format(), "kig");
  const QImage image = reader.read();
  EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();

  // The thumbnailer's command, as a file manager runs it, makes a PNG of a .kig.
  const std::string thumb = readFile(data / "thumbnailers/dsk-kig.thumbnailer");
  EXPECT_EQ(valueOf(thumb, "TryExec"), (game / "Tools/kig-thumbnail").string());
  const std::string exec = valueOf(thumb, "Exec");
  ASSERT_EQ(exec.substr(exec.size() - 9), " %i %o %s") << exec;
  const fs::path png = m_tmp / "thumb.png";
  EXPECT_EQ(QProcess::execute(QString::fromStdString(execProgram(exec)),
                              {QString::fromStdString(kig.string()),
                               QString::fromStdString(png.string()), "128"}),
            0);
  EXPECT_FALSE(QImage(QString::fromStdString(png.string())).isNull());

  // Blender, when installed, loads the add-on from the user's folder and the add-on
  // finds the installed kif-export without any setting.
  const auto version = installer::installedBlenderVersion();
  if (!version) {
    EXPECT_NE(log.find("Blender is not installed"), std::string::npos);
    return;
  }
  const fs::path addon = config / "blender" / *version / "scripts/addons/io_export_kif.py";
  ASSERT_TRUE(fs::exists(addon)) << log;
  QProcess blender;
  blender.setProcessEnvironment(env);
  blender.start("blender", {"-b", "--factory-startup", "--python-exit-code", "1", "--python-expr",
                            "import addon_utils\n"
                            "mod = addon_utils.enable('io_export_kif', default_set=True)\n"
                            "print('KIF-EXPORT:' + str(mod.find_kif_export('')))\n"});
  ASSERT_TRUE(blender.waitForFinished(120000));
  const std::string out = blender.readAllStandardOutput().toStdString();
  EXPECT_EQ(blender.exitCode(), 0) << out;
  EXPECT_NE(out.find("KIF-EXPORT:" + (game / "Tools/kif-export").string() + "\n"),
            std::string::npos)
      << out;
}
