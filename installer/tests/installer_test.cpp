// dsk-install against a scratch game directory, registry store and data directory.
#include "installer/installer.h"

#include <platform/paths.h>
#include <platform/registry.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace installer;
namespace fs = std::filesystem;
using platform::RegRoot;
using platform::RegValue;

namespace {

// A missing file yields an empty string rather than an error, so later checks fail on content
// instead of throwing.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Permissions are set after the write, so a 0444 file can still be created with its text first.
void writeFile(const fs::path& p, std::string_view text, fs::perms perms = fs::perms(0644)) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, perms);
}

// What a run wrote to its error stream.
std::string drain(std::FILE* f) {
  // The buffered output must be flushed before rewinding, or the read-back would miss the tail of
  // what the run wrote.
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  return out;
}

// Backdates the modification time relative to now. The tests use it to order the distribution's
// copies against the user's files, as writeUnlessUserNewer compares them.
void setAge(const fs::path& p, std::chrono::hours age) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

// Records each box and, for the final one, whether packsplit had finished by then.
class RecordingInteraction final : public platform::Interaction {
public:
  // The marker is the path whose existence is sampled when the Finished box appears.
  explicit RecordingInteraction(fs::path marker) : m_marker{std::move(marker)} {}
  platform::MessageResult messageBox(std::string_view caption, std::string_view text,
                                     platform::MessageIcon icon,
                                     platform::MessageButtons buttons) override {
    // runInstaller's box lambda always passes Warning and Ok, so any other pair means a box came
    // from somewhere else.
    EXPECT_EQ(icon, platform::MessageIcon::Warning);
    EXPECT_EQ(buttons, platform::MessageButtons::Ok);
    boxes.push_back(std::string(caption) + "|" + std::string(text));
    // Sampled inside the call: runInstaller shows Finished only after runProcess for packsplit
    // returns, so a present marker proves the run waited for it.
    if (caption == "Finished") markerAtFinish = fs::exists(m_marker);
    return platform::MessageResult::Ok;
  }
  // The installer never asks for files or colours, so these return nothing.
  std::optional<std::string> openFileName(const platform::FileDialogRequest&) override {
    return {};
  }
  std::optional<std::string> saveFileName(const platform::FileDialogRequest&) override {
    return {};
  }
  std::optional<platform::Rgb> chooseColour(platform::Rgb) override { return {}; }

  std::vector<std::string> boxes;
  bool markerAtFinish = false;

private:
  fs::path m_marker;
};

class InstallerTest : public ::testing::Test {
protected:
  // Each test gets a fresh mkdtemp directory under DSK_TEST_TMP, or the system temporary folder,
  // so runs never share state.
  void SetUp() override {
    const char* base = std::getenv("DSK_TEST_TMP");
    fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(root);
    std::string pattern = (root / "installer-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_tmp = pattern;
    m_store = std::make_unique<platform::RegistryStore>(m_tmp / "registry");
    // The space in the name exercises the quoting of registry commands and .desktop Exec lines.
    m_game = m_tmp / "game dir";
    m_source = m_tmp / "medium";
    m_options.sourceDir = m_source;
    m_options.dataDir = m_tmp / "data";
    m_options.store = m_store.get();
    // An empty optional means the space is unknown, and runInstaller then goes on, since it stops
    // only on a known value that is too small.
    m_options.freeSpace = [](const fs::path&) { return std::optional<std::uint64_t>{}; };
    // Keeps update-mime-database and update-desktop-database from running against the scratch
    // directory.
    m_options.runDatabaseTools = false;
    m_options.configDir = m_tmp / "config";
    // With no Blender version by default, the add-on step only prints a note when an add-on was
    // copied.
    m_options.blenderVersion = [] { return std::optional<std::string>{}; };
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps teardown from throwing when removal fails.
    fs::remove_all(m_tmp, ec);
  }
  // Writes the value that readGameDirectory reads under the LocalMachine game key.
  void setPath(const RegValue& v) {
    ASSERT_EQ(m_store->setValue(RegRoot::LocalMachine, kGameKeyPath, kGamePathValue, v),
              platform::kRegSuccess);
  }

  fs::path m_tmp, m_game, m_source;
  std::unique_ptr<platform::RegistryStore> m_store;
  InstallerOptions m_options;
};

} // namespace

TEST_F(InstallerTest, GameDirectoryThatIsMissingEmptyOrNotAStringStopsTheRun) {
  struct Case {
    const char* name;
    std::optional<RegValue> value;
  };
  // The number and the list fail readGameDirectory's type check, which accepts only Sz and
  // ExpandSz. The empty string passes it but is refused after reading.
  const Case cases[] = {{"missing", std::nullopt},
                        {"number", RegValue::dw(42)},
                        {"empty", RegValue::sz("")},
                        {"list", RegValue::multiSz({"/x"})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so "missing" must come first, before any value has been set.
    if (c.value) setPath(*c.value);
    RecordingInteraction ui{m_tmp / "none"};
    EXPECT_EQ(runInstaller(m_options, ui, stderr), 3);
    EXPECT_EQ(ui.boxes, std::vector<std::string>{std::string("Error|") + kNotFoundText});
    // The key is created when missing, as the original opened it.
    EXPECT_EQ(m_store->keyExists(RegRoot::LocalMachine, kGameKeyPath), platform::kRegSuccess);
    platform::RegKeyListing classes;
    // No ClassesRoot subkeys means writeAssociations was never reached.
    m_store->list(RegRoot::ClassesRoot, "", classes);
    EXPECT_TRUE(classes.subkeys.empty());
  }
}

TEST_F(InstallerTest, TooLittleFreeSpaceStopsWithTheFigureTheCheckUses) {
  setPath(RegValue::sz(m_game.string()));
  writeFile(m_source / "Tools/keys.txt", "k");
  m_options.files = {{"Tools\\keys.txt", "Tools/keys.txt"}};
  m_options.freeSpace = [](const fs::path&) {
    // One byte short stops the run. Exactly kRequiredFreeBytes passes below, because the check is
    // a strict less-than.
    return std::optional<std::uint64_t>{kRequiredFreeBytes - 1};
  };
  RecordingInteraction ui{m_tmp / "none"};
  EXPECT_EQ(runInstaller(m_options, ui, stderr), 3);
  EXPECT_EQ(
      ui.boxes,
      std::vector<std::string>{
          "Error|Not enough disk space. You need 100 Mb free on the drive that contains DSK"});
  // Nothing is copied, because the space check comes before the copy loop.
  EXPECT_FALSE(fs::exists(m_game / "Tools/keys.txt"));

  m_options.freeSpace = [](const fs::path&) {
    return std::optional<std::uint64_t>{kRequiredFreeBytes};
  };
  RecordingInteraction enough{m_tmp / "none"};
  // The same options with enough space return 0: the one file copies, and with no add-on in the
  // game folder the desktop step has nothing to fail on.
  EXPECT_EQ(runInstaller(m_options, enough, stderr), 0);
  EXPECT_EQ(readFile(m_game / "Tools/keys.txt"), "k");
}

TEST_F(InstallerTest, CopiesRegistersAndWaitsForPacksplitBeforeFinishing) {
  // Stored as the setup program stores it: '\' between the components. Every use
  // (copies, commands, desktop entries) names the same host directory.
  setPath(RegValue::sz(platform::toStoredPath(m_game.string()) + "\\"));
  // packsplit here is a stand-in that takes a while and leaves a mark in its working
  // directory; the final box must see the mark.
  writeFile(m_source / "Tools/packsplit", "#!/bin/sh\nsleep 0.3\npwd > packsplit-ran.txt\n",
            fs::perms(0755));
  // The nested folder exists only because the copy loop creates every missing parent first.
  writeFile(m_source / "Tools/3dsmax3_plugins/KIF_Imp.dle", "plug-in");
  writeFile(m_source / "Tools/keys.txt", "new keys");
  // The longer old copy must end up as exactly "new keys", with no leftover tail, since the new
  // file replaces it whole.
  writeFile(m_game / "Tools/keys.txt", "an older, longer copy of the keys");
  writeFile(m_source / "Tools/NotLoaded.KIG", "new picture");
  // Read-only target: copyFileReplacing refuses it, so this copy fails and the old text stays.
  writeFile(m_game / "Tools/NotLoaded.KIG", "read-only picture", fs::perms(0444));
  // texmill.exe has no source file, so its open fails. The error boxes follow list order.
  m_options.files = {{"Tools\\Packsplit.exe", "Tools/packsplit"},
                     {"Tools\\3dsmax3_plugins\\KIF_Imp.dle", "Tools/3dsmax3_plugins/KIF_Imp.dle"},
                     {"Tools\\texmill.exe", "Tools/texmill.exe"},
                     {"Tools\\keys.txt", "Tools/keys.txt"},
                     {"Tools\\NotLoaded.KIG", "Tools/NotLoaded.KIG"}};

  RecordingInteraction ui{m_game / "packsplit-ran.txt"};
  // Two failed copies make the result 1, even though everything else succeeded.
  EXPECT_EQ(runInstaller(m_options, ui, stderr), 1);
  EXPECT_EQ(ui.boxes, (std::vector<std::string>{"Error|Failed to copy Tools/texmill.exe",
                                                "Error|Failed to copy Tools/NotLoaded.KIG",
                                                "Finished|Finished copying the DSK tool files"}));
  EXPECT_EQ(readFile(m_game / "Tools/NotLoaded.KIG"), "read-only picture");
  EXPECT_TRUE(ui.markerAtFinish);
  std::string ranIn = readFile(m_game / "packsplit-ran.txt");
  ASSERT_FALSE(ranIn.empty());
  // pwd ends its output with a line break.
  ranIn.pop_back(); // the line break
  // Both sides are compared canonically, so a symlinked temporary root cannot make equal folders
  // differ.
  EXPECT_EQ(fs::canonical(ranIn), fs::canonical(m_game));
  EXPECT_EQ(readFile(m_game / "Tools/3dsmax3_plugins/KIF_Imp.dle"), "plug-in");
  EXPECT_EQ(readFile(m_game / "Tools/keys.txt"), "new keys");
  // The copy keeps the source's mode bits, which is what lets packsplit be run afterwards.
  EXPECT_EQ(fs::status(m_game / "Tools/packsplit").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);

  const std::string g = m_game.string();
  // Although the value was stored with '\' separators, the commands name the host path joined with
  // '/'.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {".kif", "kif_auto_file"},
      {"kif_auto_file", "KIF File"},
      {"kif_auto_file\\shell\\open\\command", "\"" + g + "/Tools/weldrig.exe\" \"%1\""},
      {".kig", "Layerscope.Graphic2"},
      {"Layerscope.Graphic2\\shell\\open\\command", "\"" + g + "/Tools/layerscope.exe\" \"%1\""},
      {"Layerscope.Graphic2\\shell\\open\\ddeexec", "[open(\"%1\")]"}};
  for (const auto& [key, value] : expected) {
    SCOPED_TRACE(key);
    RegValue v;
    // The empty name reads each key's default value, which is the one writeAssociations sets.
    ASSERT_EQ(m_store->getValue(RegRoot::ClassesRoot, key, "", v), platform::kRegSuccess);
    EXPECT_EQ(v, RegValue::sz(value));
  }

  const std::string xml = readFile(m_options.dataDir / "mime/packages/dsk-tools.xml");
  for (const char* what : {"KORINFF2", "KORCKIF1", "value=\"FORM\"", "value=\"KFFL\"", "*.geo"})
    EXPECT_NE(xml.find(what), std::string::npos) << what;
  const std::string viewer = readFile(m_options.dataDir / "applications/dsk-layerscope.desktop");
  // The path is quoted by desktopExecArgument; a space needs no escape inside the quotes.
  EXPECT_NE(viewer.find("Exec=\"" + g + "/Tools/layerscope\" %f\n"), std::string::npos) << viewer;
  EXPECT_NE(viewer.find("MimeType=image/x-dsk-kig;"), std::string::npos);
  EXPECT_TRUE(fs::exists(m_options.dataDir / "applications/dsk-weldrig.desktop"));
}

TEST(InstallerParts, FileListAndExecQuoting) {
  const auto list = defaultFileList();
  std::size_t shapes = 0;
  for (const auto& f : list)
    shapes += f.path.starts_with("Tools/shape_kifs/") && f.path.ends_with(".KIF");
  // An exact count of the shape files in the built-in list, so a dropped or duplicated line shows
  // up.
  EXPECT_EQ(shapes, 21u);
  ASSERT_FALSE(list.empty());
  // parseFileList keeps the text's order, so the first line must name corvmain.exe.
  EXPECT_EQ(list.front().path, "Tools/corvmain.exe");
  // Maps an entry's original name to its path, returning an empty string when it is not listed.
  auto linuxName = [&](std::string_view original) {
    for (const auto& f : list)
      if (f.original == original) return f.path;
    return std::string();
  };
  EXPECT_EQ(linuxName("Tools\\Packsplit.exe"), "Tools/packsplit");
  EXPECT_EQ(linuxName("Tools\\Layerscope.exe"), "Tools/layerscope");
  EXPECT_EQ(linuxName("Tools\\obkedit.dll"), "Tools/libobkedit.so");
  // The launcher starts the editor beside it; the Blender add-on and the desktop's
  // thumbnailer and image plug-in come from the game folder too.
  for (const std::string_view path :
       {"Tools/launcher", "Tools/facetor", "Tools/wav/launch_start.wav", "Tools/obkedit.h",
        "Tools/obkedit-run", "Tools/kig-thumbnail", kQtPluginFile, kBlenderAddonFile}) {
    bool listed = false;
    for (const auto& f : list) listed = listed || f.path == path;
    EXPECT_TRUE(listed) << path;
  }
  EXPECT_EQ(linuxName("Tools\\3dsmax3_plugins\\KIG.BMI"), ""); // same program as the max 2 one
  // Traced: "/etc/passwd" is absolute and "../x" has a ".." part, so both are dropped; "c" keeps
  // ok.txt and "d" repeats that path, so only one entry remains.
  EXPECT_EQ(parseFileList("a\t/etc/passwd\nb\t../x\nc\tok.txt\nd\tok.txt\n").size(), 1u);

  struct Case {
    const char* arg;
    const char* exec;
  };
  // Second case traced: '"' first gets a backslash, and the value pass then doubles that
  // backslash, giving two backslashes before the quote; '%' becomes "%%"; the space is left alone.
  const Case cases[] = {{"/opt/dsk/Tools/layerscope", "\"/opt/dsk/Tools/layerscope\""},
                        {"/a b/\"q\"$x`%", "\"/a b/\\\\\"q\\\\\"\\\\$x\\\\`%%\""},
                        {"/back\\slash", "\"/back\\\\\\\\slash\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(desktopExecArgument(c.arg), c.exec);
  }
}

TEST_F(InstallerTest, ProgramRunsOnTheTerminalWithoutADisplay) {
  // The program uses the process-wide store: point it at this test's file.
  setPath(RegValue::sz(m_game.string()));
  writeFile(m_source / "Tools/keys.txt", "k");
  // The environment has no display variable, so messages go to the terminal; HOME points into the
  // scratch directory.
  std::vector<std::string> env = {"DSK_REGISTRY=" + (m_tmp / "registry").string(),
                                  "PATH=/usr/bin:/bin", "HOME=" + m_tmp.string()};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string prefix = (m_tmp / "prefix").string();
  // DSK_INSTALL_EXE is the built program's path, defined for this test.
  std::vector<std::string> argv = {DSK_INSTALL_EXE, "--prefix", prefix};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const fs::path errFile = m_tmp / "stderr.txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Only stderr is captured, because that is where the boxes land without a display.
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The program copies from its working directory, the distribution root its usage text asks for.
  posix_spawn_file_actions_addchdir_np(&fa, m_source.c_str());
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1); // most of the listed files are not on this medium
  const std::string err = readFile(errFile);
  // Without a display, each box is printed as "caption: text" on its own line.
  EXPECT_NE(err.find("Error: Failed to copy Tools/corvmain.exe\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("Failed to copy Tools/keys.txt"), std::string::npos) << err;
  EXPECT_NE(err.find("Finished: Finished copying the DSK tool files\n"), std::string::npos) << err;
  EXPECT_EQ(readFile(m_game / "Tools/keys.txt"), "k");
  EXPECT_TRUE(fs::exists(m_tmp / "prefix/mime/packages/dsk-tools.xml"));
  // This holds only where update-mime-database is found on the PATH set above, since the program
  // runs the database tools.
  EXPECT_TRUE(fs::exists(m_tmp / "prefix/mime/mime.cache")) << "update-mime-database ran";
}

TEST_F(InstallerTest, EveryToolReachesTheDesktopAndAUsersNewerAddonIsKept) {
  setPath(RegValue::sz(m_game.string()));
  writeFile(m_source / "Tools/launcher", "launcher", fs::perms(0755));
  writeFile(m_source / "Tools/facetor", "editor", fs::perms(0755));
  writeFile(m_source / "Tools/kig-thumbnail", "thumbnailer", fs::perms(0755));
  writeFile(m_source / kQtPluginFile, "plug-in 1", fs::perms(0755));
  writeFile(m_source / kBlenderAddonFile, "import os\nbl_info = {}\n");
  for (const char* f :
       {"Tools/launcher", "Tools/facetor", "Tools/kig-thumbnail", kQtPluginFile, kBlenderAddonFile})
    setAge(m_source / f, std::chrono::hours(24)); // the distribution was made yesterday
  // The original names here are arbitrary; only the paths are used for copying.
  m_options.files = {{"Tools\\Launcher.exe", "Tools/launcher"},
                     {"Tools\\Facetor.exe", "Tools/facetor"},
                     {"Tools\\kig-thumbnail", "Tools/kig-thumbnail"},
                     {"x", kQtPluginFile},
                     {"y", kBlenderAddonFile}};
  // A fixed version places the add-on below blender/3.4.
  m_options.blenderVersion = [] { return std::optional<std::string>{"3.4"}; };
  const fs::path data = m_options.dataDir, config = m_options.configDir;
  const fs::path addon = config / "blender/3.4/scripts/addons/io_export_kif.py";
  const fs::path plugin = data / "qt6/plugins/imageformats/libkigimageformat.so";
  const std::string g = m_game.string();

  RecordingInteraction ui{m_tmp / "none"};
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  // The notes are drained only if the check fails, because gtest evaluates the streamed message
  // only on failure.
  EXPECT_EQ(runInstaller(m_options, ui, err), 0) << drain(err);
  std::fclose(err);
  EXPECT_EQ(readFile(m_game / "Tools/facetor"), "editor"); // the launcher finds it beside itself

  const std::string launcher = readFile(data / "applications/dsk-launcher.desktop");
  // The launcher's Exec line has no file code after the quoted program.
  EXPECT_NE(launcher.find("\nExec=\"" + g + "/Tools/launcher\"\n"), std::string::npos) << launcher;
  EXPECT_NE(launcher.find("\nIcon=dsk-launcher\n"), std::string::npos);
  // Path is filled from @DIR@, the program's folder.
  EXPECT_NE(launcher.find("\nPath=" + g + "/Tools\n"), std::string::npos); // wav/ is below it
  // The icon lands in a 64x64 folder because pngWidth read a width of 64 from the built-in PNG.
  EXPECT_EQ(readFile(data / "icons/hicolor/64x64/apps/dsk-launcher.png"),
            readFile(DSK_LAUNCHER_ICON));
  EXPECT_NE(readFile(data / "applications/dsk-layerscope.desktop").find("PSD"), std::string::npos);

  const std::string thumb = readFile(data / "thumbnailers/dsk-kig.thumbnailer");
  // TryExec is filled as a plain value from @PATH@, while Exec is the quoted @EXEC@ argument
  // followed by the thumbnailer's codes.
  EXPECT_NE(thumb.find("\nTryExec=" + g + "/Tools/kig-thumbnail\n"), std::string::npos) << thumb;
  EXPECT_NE(thumb.find("\nExec=\"" + g + "/Tools/kig-thumbnail\" %i %o %s\n"), std::string::npos);

  EXPECT_EQ(readFile(plugin), "plug-in 1");
  // This holds only if the scratch root has none of the characters environmentFileText rejects,
  // such as a space; otherwise no environment file is written.
  EXPECT_EQ(readFile(config / kEnvironmentFile),
            "# Written by dsk-install: Qt programs of this user read .kig pictures.\n"
            "QT_PLUGIN_PATH=" +
                (data / "qt6/plugins").string() + "${QT_PLUGIN_PATH:+:${QT_PLUGIN_PATH}}\n");

  const std::string installedAddon = readFile(addon);
  EXPECT_TRUE(installedAddon.starts_with("import os\nbl_info = {}\n")) << installedAddon;
  // The game path contains a space, which is valid as it stands inside the Python string literal.
  EXPECT_NE(installedAddon.find("\nos.environ.setdefault(\"KIF_EXPORT\", \"" + g +
                                "/Tools/kif-export\")\n"),
            std::string::npos)
      << installedAddon;

  // A new distribution: the plug-in the user never touched is replaced, the add-on the
  // user changed after the distribution was made is kept, and the run says so.
  writeFile(m_source / kQtPluginFile, "plug-in 2", fs::perms(0755));
  // The distribution's plug-in is 1 h old and the installed copy 2 h old. The installed copy is
  // older and its content differs, so it is replaced.
  setAge(m_source / kQtPluginFile, std::chrono::hours(1));
  setAge(plugin, std::chrono::hours(2));
  // Written now, so newer than the distribution's 24-hour-old add-on and different in content:
  // writeUnlessUserNewer returns KeptNewer.
  writeFile(addon, "# my own changes\n");
  err = std::tmpfile();
  // Keeping a newer file is only a note, so the run still returns 0.
  EXPECT_EQ(runInstaller(m_options, ui, err), 0);
  const std::string notes = drain(err);
  std::fclose(err);
  EXPECT_EQ(readFile(plugin), "plug-in 2");
  EXPECT_EQ(readFile(addon), "# my own changes\n");
  EXPECT_NE(notes.find("kept " + addon.string()), std::string::npos) << notes;

  // Without Blender the add-on is passed over with a note; a desktop file that cannot
  // be written (the data directory is a file) ends the run with warnings, not success.
  m_options.blenderVersion = [] { return std::optional<std::string>{}; };
  // A fresh config folder, so the missing blender folder below can only come from this run.
  m_options.configDir = m_tmp / "config2";
  m_options.dataDir = m_tmp / "not a directory";
  // With the data directory a plain file, every desktop write fails and fail() clears ok, giving
  // 1.
  writeFile(m_options.dataDir, "x");
  err = std::tmpfile();
  EXPECT_EQ(runInstaller(m_options, ui, err), 1);
  // The add-on is still in the game folder from the earlier runs, and no version is given, so the
  // note appears.
  EXPECT_NE(drain(err).find("Blender is not installed"), std::string::npos);
  std::fclose(err);
  EXPECT_FALSE(fs::exists(m_options.configDir / "blender"));
}

TEST(InstallerParts, ValuesWrittenIntoUserFilesCannotEscapeTheirLine) {
  // A stored game folder is the user's text: it must never add a line (a key of its
  // own) to a .desktop entry, nor expand in the session's environment.
  EXPECT_EQ(desktopExecArgument("/a\nExec=evil"), "\"/a\\nExec=evil\"");
  // The backslash is doubled, and the tab and line break become \t and \n.
  EXPECT_EQ(desktopStringValue("/a\\b\tc\nd"), "/a\\\\b\\tc\\nd");

  struct EnvCase {
    const char* root;
    bool written;
  };
  // Rejected in turn: a relative root, a space, '$', ':' and '"'.
  const EnvCase envCases[] = {{"/home/u/.local/share/qt6/plugins", true},
                              {"relative/qt6/plugins", false},
                              {"/home/a b/qt6/plugins", false},
                              {"/home/$USER/qt6/plugins", false},
                              {"/a:b/qt6/plugins", false},
                              {"/a\"b/qt6/plugins", false}};
  for (const auto& c : envCases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(environmentFileText(c.root).has_value(), c.written);
  }

  struct VersionCase {
    const char* output;
    std::optional<std::string> version;
  };
  // "3.4.1" keeps "3.4"; a two-digit minor is kept whole; "3." lacks minor digits; the head is
  // case-sensitive.
  const VersionCase versions[] = {{"Blender 3.4.1\n\tbuild date: 2023-01-01\n", "3.4"},
                                  {"Blender 4.10\n", "4.10"},
                                  {"Blender 3.\n", std::nullopt},
                                  {"blender 3.4.1\n", std::nullopt},
                                  {"Error: no display\n", std::nullopt},
                                  {"", std::nullopt}};
  for (const auto& c : versions) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(parseBlenderVersion(c.output), c.version);
  }

  // Traced: the quote becomes \", the backslash \\, byte 0x01 \x01. "x = 1" lacks a final newline,
  // so one is added before the two blank lines.
  EXPECT_EQ(blenderAddonText("x = 1", "/g \"q\"\\/\x01/kif-export").value(),
            "x = 1\n\n\n# Added by dsk-install: the kif-export installed with the game, unless "
            "KIF_EXPORT\n# names another.\nos.environ.setdefault(\"KIF_EXPORT\", "
            "\"/g \\\"q\\\"\\\\/\\x01/kif-export\")\n");
  // A valid two-byte UTF-8 sequence passes and stands for itself in the literal.
  EXPECT_TRUE(blenderAddonText("", "/sp\xc3\xa4t/kif-export").has_value());
  // Rejected: 0xff is never a lead byte, 0xc0 is an overlong lead, 0xed 0xa0 starts a surrogate,
  // and 0xc3 at the end lacks its second byte.
  for (const char* bad : {"/\xff/kif-export", "/\xc0\xaf/kif-export", "/\xed\xa0\x80/k", "/\xc3"})
    EXPECT_FALSE(blenderAddonText("", bad).has_value()) << bad;
}
