#include "installer/installer.h"

#include <platform/file_io.h>
#include <platform/paths.h>
#include <platform/process.h>
#include <platform/reg_key.h>
#include <platform/text_lines.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace installer {

namespace fs = std::filesystem;

// Built from installer/data by the build (embedded_data.cpp).
std::string_view embeddedFileList();
std::string_view embeddedMimePackage();
std::string_view embeddedLayerscopeDesktop();
std::string_view embeddedWeldrigDesktop();
std::string_view embeddedLauncherDesktop();
std::string_view embeddedThumbnailer();
std::string_view embeddedLauncherIcon();

std::string notEnoughSpaceText() {
  return "Not enough disk space. You need " + std::to_string(kRequiredFreeMb) +
         " Mb free on the drive that contains DSK";
}

std::string failedCopyText(std::string_view relativePath) {
  return "Failed to copy " + std::string(relativePath);
}

// --- The file list ----------------------------------------------------------------

std::vector<ListedFile> parseFileList(std::string_view text) {
  std::vector<ListedFile> out;
  platform::TextLines lines{text};
  while (auto next = lines.next()) {
    const std::string_view line = *next;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    ListedFile f{std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))};
    const fs::path rel(f.path);
    bool unsafe = f.path.empty() || rel.is_absolute();
    for (const auto& part : rel)
      if (part == "..") unsafe = true;
    if (unsafe) continue;
    bool seen = false;
    for (const auto& g : out) seen = seen || g.path == f.path;
    if (!seen) out.push_back(std::move(f));
  }
  return out;
}

std::vector<ListedFile> defaultFileList() {
  return parseFileList(embeddedFileList());
}

// --- Registry ---------------------------------------------------------------------

namespace {
platform::RegKeyHandle rootHandle(platform::RegRoot root, platform::RegistryStore* store) {
  return {root, "", platform::KEY_ALL_ACCESS, true, store};
}
} // namespace

std::optional<std::string> readGameDirectory(platform::RegistryStore* store) {
  auto machine = rootHandle(platform::RegRoot::LocalMachine, store);
  platform::CRegKey key;
  if (key.Create(&machine, kGameKeyPath, platform::KEY_ALL_ACCESS) != platform::kRegSuccess)
    return std::nullopt;
  platform::RegType type = platform::RegType::None;
  platform::DWORD size = 0;
  if (platform::RegQueryValueEx(key.m_hKey, kGamePathValue, &type, nullptr, &size) !=
      platform::kRegSuccess)
    return std::nullopt;
  if (type != platform::RegType::Sz && type != platform::RegType::ExpandSz) return std::nullopt;
  std::vector<std::uint8_t> bytes(size + 1, 0);
  platform::DWORD got = size;
  if (platform::RegQueryValueEx(key.m_hKey, kGamePathValue, &type, bytes.data(), &got) !=
      platform::kRegSuccess)
    return std::nullopt;
  std::string text(reinterpret_cast<const char*>(bytes.data()));
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<std::pair<std::string, std::string>> associationEntries(const std::string& gameDir) {
  // The commands run on this system, so they name host paths: the stored directory
  // goes through the one conversion every program uses, and the rest joins with '/'.
  const std::string host = platform::hostDirectoryFromStored(gameDir).string();
  return {
      {".kif", "kif_auto_file"},
      {"kif_auto_file", "KIF File"},
      {"kif_auto_file\\shell\\open\\command", "\"" + host + "/Tools/weldrig.exe\" \"%1\""},
      {".kig", "Layerscope.Graphic2"},
      {"Layerscope.Graphic2\\shell\\open\\command", "\"" + host + "/Tools/layerscope.exe\" \"%1\""},
      {"Layerscope.Graphic2\\shell\\open\\ddeexec", "[open(\"%1\")]"},
  };
}

int writeAssociations(const std::string& gameDir, platform::RegistryStore* store) {
  auto classes = rootHandle(platform::RegRoot::ClassesRoot, store);
  int written = 0;
  for (const auto& [path, value] : associationEntries(gameDir)) {
    platform::HKEY key = nullptr;
    if (platform::RegCreateKeyEx(&classes, path.c_str(), platform::KEY_ALL_ACCESS, &key) !=
        platform::kRegSuccess)
      continue;
    if (platform::RegSetValueEx(key, nullptr, platform::RegType::Sz,
                                reinterpret_cast<const std::uint8_t*>(value.c_str()),
                                static_cast<platform::DWORD>(value.size() + 1)) ==
        platform::kRegSuccess)
      ++written;
    platform::RegCloseKey(key);
  }
  return written;
}

// --- Desktop integration ----------------------------------------------------------

std::string_view mimePackageXml() {
  return embeddedMimePackage();
}

namespace {
// Key-file string escapes for characters that would end or split the line.
void appendEscapedControl(std::string& out, char c) {
  if (c == '\n')
    out += "\\n";
  else if (c == '\t')
    out += "\\t";
  else if (c == '\r')
    out += "\\r";
  else
    out += c;
}
} // namespace

std::string desktopExecArgument(std::string_view arg) {
  // Inside a quoted Exec argument ", `, $ and \ take a backslash; the value as a whole
  // then escapes every backslash again, and % is doubled. A line break stays inside
  // the quotes as the value escape \n, so a path can never add a key of its own.
  std::string quoted = "\"";
  for (const char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (const char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      appendEscapedControl(out, c);
  }
  return out;
}

std::string desktopStringValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\\\";
    else
      appendEscapedControl(out, c);
  }
  return out;
}

namespace {
// @EXEC@: the program as an Exec argument; @PATH@: the program and @DIR@ its folder
// as plain values.
std::string fillTemplate(std::string_view text, const fs::path& program) {
  std::string out(text);
  const auto replaceAll = [&](const std::string& key, const std::string& value) {
    for (auto at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
      out.replace(at, key.size(), value);
  };
  replaceAll("@EXEC@", desktopExecArgument(program.string()));
  replaceAll("@PATH@", desktopStringValue(program.string()));
  replaceAll("@DIR@", desktopStringValue(program.parent_path().string()));
  return out;
}
} // namespace

std::vector<std::pair<std::string, std::string>> desktopEntries(const fs::path& gameDir) {
  return {
      {"dsk-layerscope.desktop",
       fillTemplate(embeddedLayerscopeDesktop(), gameDir / "Tools/layerscope")},
      {"dsk-weldrig.desktop",
       fillTemplate(embeddedWeldrigDesktop(), gameDir / "Tools/weldrig.exe")},
      {"dsk-launcher.desktop", fillTemplate(embeddedLauncherDesktop(), gameDir / "Tools/launcher")},
  };
}

std::string thumbnailerEntry(const fs::path& gameDir) {
  return fillTemplate(embeddedThumbnailer(), gameDir / "Tools/kig-thumbnail");
}

std::string_view launcherIconPng() {
  return embeddedLauncherIcon();
}

int pngWidth(std::string_view png) {
  // Signature, then the IHDR chunk: length 13, "IHDR", width and height big-endian.
  static constexpr std::string_view kHead("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  if (png.size() < 24 || png.substr(0, 16) != kHead) return 0;
  std::uint32_t w = 0;
  for (int i = 16; i < 20; ++i) w = (w << 8) | static_cast<unsigned char>(png[i]);
  return w > 0 && w <= 4096 ? static_cast<int>(w) : 0;
}

std::optional<std::string> environmentFileText(const fs::path& pluginRoot) {
  const std::string root = pluginRoot.string();
  if (root.empty() || root.front() != '/') return std::nullopt;
  for (const char c : root) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7f || c == '"' || c == '\'' || c == '$' || c == '\\' || c == ':' ||
        c == '`' || c == '#')
      return std::nullopt;
  }
  return "# Written by dsk-install: Qt programs of this user read .kig pictures.\n"
         "QT_PLUGIN_PATH=" +
         root + "${QT_PLUGIN_PATH:+:${QT_PLUGIN_PATH}}\n";
}

namespace {
// Strict UTF-8 (no overlong forms, no surrogates), as Python reads its source files.
bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xbf; // bounds of the second byte
    if (c < 0x80) {
      n = 0;
    } else if (c >= 0xc2 && c <= 0xdf) {
      n = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      n = 2;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 3;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      return false;
    }
    if (n >= s.size() - i) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b & 0xc0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}
} // namespace

std::optional<std::string> blenderAddonText(std::string_view addon, const fs::path& kifExport) {
  const std::string path = kifExport.string();
  if (!validUtf8(path)) return std::nullopt;
  // A Python string literal: backslash escapes for the quote, the backslash and every
  // control character; other characters (UTF-8 included) stand for themselves.
  std::string literal = "\"";
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (u < 0x20 || u == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      literal += hex;
    } else {
      literal += c;
    }
  }
  literal += '"';
  std::string out(addon);
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += "\n\n# Added by dsk-install: the kif-export installed with the game, unless "
         "KIF_EXPORT\n# names another.\nos.environ.setdefault(\"KIF_EXPORT\", " +
         literal + ")\n";
  return out;
}

std::optional<std::string> parseBlenderVersion(std::string_view text) {
  const std::string_view head = "Blender ";
  if (!text.starts_with(head)) return std::nullopt;
  text.remove_prefix(head.size());
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && i - start < 4 && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (!digits() || i >= text.size() || text[i] != '.') return std::nullopt;
  ++i;
  if (!digits()) return std::nullopt;
  // The release number after major.minor is not part of the folder name.
  return std::string(text.substr(0, i));
}

std::optional<std::string> installedBlenderVersion() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("blender"), const_cast<char*>("--version"), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "blender", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return std::nullopt; // not installed
  }
  // The first line is all that is needed; the read is bounded in size and time.
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buffer[4096];
  bool timedOut = false;
  while (out.size() < 16384) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return parseBlenderVersion(out);
}

UserFileResult writeUnlessUserNewer(const fs::path& dst, std::string_view text,
                                    const fs::path& reference, fs::perms perms, std::string* why) {
  std::error_code ec;
  if (fs::exists(dst, ec)) {
    // Files placed here are small; anything larger than this is not ours to compare.
    constexpr std::size_t kCompareLimit = std::size_t{256} << 20;
    std::string ignored;
    const auto old = platform::readWholeFile(dst, &ignored, kCompareLimit);
    if (old && std::string_view(reinterpret_cast<const char*>(old->data()), old->size()) == text)
      return UserFileResult::Unchanged;
    const auto mine = fs::last_write_time(dst, ec);
    std::error_code refEc;
    const auto theirs = fs::last_write_time(reference, refEc);
    if (!ec && !refEc && mine > theirs) return UserFileResult::KeptNewer;
  }
  fs::create_directories(dst.parent_path(), ec);
  platform::AtomicFileWriter out;
  if (!out.open(dst, why)) return UserFileResult::Failed;
  out.setPermissions(static_cast<std::uint32_t>(perms));
  out.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return out.commit(why) ? UserFileResult::Written : UserFileResult::Failed;
}

namespace {
// Runs a database tool when it is installed; its absence is no failure.
void runIfPresent(const std::string& tool, const fs::path& arg, std::FILE* err) {
  std::string why;
  const int status = platform::runProcess({tool, arg.string()}, {}, &why);
  if (status == -1) return; // not installed
  if (status != 0)
    std::fprintf(err, "dsk-install: %s %s ended with status %d\n", tool.c_str(), arg.c_str(),
                 status);
}

std::optional<std::string> readText(const fs::path& p, std::string* why) {
  constexpr std::size_t kLimit = std::size_t{256} << 20;
  auto bytes = platform::readWholeFile(p, why, kLimit);
  if (!bytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}
} // namespace

bool installDesktopIntegration(const DesktopTargets& t, std::FILE* err) {
  bool ok = true;
  std::error_code ec;
  std::string why;
  const auto fail = [&](const std::string& what) {
    std::fprintf(err, "dsk-install: %s\n", what.c_str());
    ok = false;
  };
  const auto write = [&](const fs::path& dst, std::string_view text) {
    fs::create_directories(dst.parent_path(), ec);
    if (!platform::writeFileAtomic(dst, text, &why)) fail(why);
  };
  // A file from the game folder into the user's folders; the distribution's copy
  // (relative path rel) decides whether the user's own changes are newer.
  const auto place = [&](const fs::path& dst, std::string_view text, const std::string& rel,
                         fs::perms perms) {
    switch (writeUnlessUserNewer(dst, text, t.sourceDir / rel, perms, &why)) {
    case UserFileResult::Failed:
      fail(why);
      break;
    case UserFileResult::KeptNewer:
      std::fprintf(err, "dsk-install: kept %s: it was changed after the copy in %s\n", dst.c_str(),
                   rel.c_str());
      break;
    default:
      break;
    }
  };

  const fs::path mimeDir = t.dataDir / "mime";
  const fs::path appsDir = t.dataDir / "applications";
  write(mimeDir / "packages/dsk-tools.xml", mimePackageXml());
  fs::create_directories(appsDir, ec);
  for (const auto& [name, text] : desktopEntries(t.gameDir)) write(appsDir / name, text);

  const std::string_view icon = launcherIconPng();
  if (const int edge = pngWidth(icon); edge > 0) {
    const std::string size = std::to_string(edge) + "x" + std::to_string(edge);
    write(t.dataDir / "icons/hicolor" / size / "apps/dsk-launcher.png", icon);
  } else {
    fail("the launcher's icon built into dsk-install is not a PNG");
  }

  write(t.dataDir / "thumbnailers/dsk-kig.thumbnailer", thumbnailerEntry(t.gameDir));

  // The image plug-in: a per-user Qt plug-in root that the session's QT_PLUGIN_PATH
  // names (the system's plug-in folder needs root). Nothing is placed when the game
  // folder has no plug-in (its copy failed and was reported).
  const fs::path pluginRoot = t.dataDir / kQtPluginRoot;
  if (const auto plugin = readText(t.gameDir / kQtPluginFile, &why)) {
    place(pluginRoot / "imageformats/libkigimageformat.so", *plugin, kQtPluginFile,
          fs::perms(0755));
    const fs::path absoluteRoot = fs::absolute(pluginRoot, ec);
    if (const auto env = environmentFileText(absoluteRoot))
      write(t.configDir / kEnvironmentFile, *env);
    else
      fail("QT_PLUGIN_PATH not set: add " + absoluteRoot.string() +
           " to it yourself (the path cannot be written to " + kEnvironmentFile + ")");
  }

  // The Blender add-on, where Blender looks for this version's user add-ons. Without
  // the add-on in the game folder (its copy failed and was reported) nothing is said.
  const auto addon = readText(t.gameDir / kBlenderAddonFile, &why);
  if (addon && !t.blenderVersion) {
    std::fprintf(err, "dsk-install: Blender is not installed: its KIF export add-on was "
                      "not installed\n");
  } else if (addon) {
    const auto text = blenderAddonText(*addon, t.gameDir / "Tools/kif-export");
    const fs::path dst =
        t.configDir / "blender" / *t.blenderVersion / "scripts/addons" / kBlenderAddonName;
    // A path that cannot be a Python literal leaves the add-on to find kif-export on PATH.
    place(dst, text ? *text : *addon, kBlenderAddonFile, fs::perms(0644));
  }

  if (t.runTools) {
    runIfPresent("update-mime-database", mimeDir, err);
    runIfPresent("update-desktop-database", appsDir, err);
  }
  return ok;
}

// --- The run ----------------------------------------------------------------------

fs::path userConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".config";
}

std::optional<std::uint64_t> freeSpace(const fs::path& dir) {
  fs::path probe = dir;
  std::error_code ec;
  while (!probe.empty() && !fs::exists(probe, ec)) {
    const fs::path parent = probe.parent_path();
    if (parent == probe) break;
    probe = parent;
  }
  if (probe.empty()) probe = ".";
  struct statvfs st {};
  if (::statvfs(probe.c_str(), &st) != 0) return std::nullopt;
  return std::uint64_t{st.f_bavail} * std::uint64_t{st.f_frsize};
}

bool copyFileReplacing(const fs::path& src, const fs::path& dst, std::string* why) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *why = platform::describeErrno(src, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = src.string() + ": not a regular file";
    ::close(in);
    return false;
  }
  // The save rules of every tool: a read-only target is refused, the copy lands whole
  // with one rename, and temporaries of an installer that was killed are removed.
  platform::AtomicFileWriter out;
  if (!out.open(dst, why)) {
    ::close(in);
    return false;
  }
  out.setPermissions(st.st_mode);
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = platform::describeErrno(src, errno);
      ::close(in);
      return false; // the writer removes its temporary
    }
    if (n == 0) break;
    if (!out.write({buffer.data(), static_cast<std::size_t>(n)})) break; // commit says why
  }
  ::close(in);
  return out.commit(why);
}

int runInstaller(const InstallerOptions& options, platform::Interaction& ui, std::FILE* err) {
  using platform::MessageButtons;
  using platform::MessageIcon;
  auto box = [&](const char* caption, const std::string& text) {
    ui.messageBox(caption, text, MessageIcon::Warning, MessageButtons::Ok);
  };

  const auto gameDir = readGameDirectory(options.store);
  if (!gameDir) {
    box(kErrorCaption, kNotFoundText);
    return 3;
  }
  const fs::path game = platform::hostDirectoryFromStored(*gameDir);

  if (const auto free = options.freeSpace(game); free && *free < kRequiredFreeBytes) {
    box(kErrorCaption, notEnoughSpaceText());
    return 3;
  }

  std::size_t failed = 0;
  for (const auto& f : options.files) {
    const fs::path dst = game / f.path;
    // Every directory on the way, each only when missing; a failure shows at the copy.
    std::error_code ec;
    fs::create_directories(dst.parent_path(), ec);
    std::string why;
    if (!copyFileReplacing(options.sourceDir / f.path, dst, &why)) {
      std::fprintf(err, "dsk-install: %s\n", why.c_str());
      box(kErrorCaption, failedCopyText(f.path));
      ++failed;
    }
  }

  writeAssociations(*gameDir, options.store);
  DesktopTargets targets;
  targets.dataDir = options.dataDir.empty() ? platform::userDataHome() : options.dataDir;
  targets.configDir = options.configDir.empty() ? userConfigHome() : options.configDir;
  targets.gameDir = game;
  targets.sourceDir = options.sourceDir;
  // Blender is asked for its version only when there is an add-on to give it.
  std::error_code ec;
  if (options.blenderVersion && fs::exists(game / kBlenderAddonFile, ec))
    targets.blenderVersion = options.blenderVersion();
  targets.runTools = options.runDatabaseTools;
  const bool desktopDone = installDesktopIntegration(targets, err);

  // packsplit writes below its working directory: the game directory.
  std::fflush(stdout);
  std::string why;
  const fs::path packsplit = game / "Tools/packsplit";
  if (platform::runProcess({packsplit.string()}, game, &why) == -1)
    std::fprintf(err, "dsk-install: could not run %s: %s\n", packsplit.c_str(), why.c_str());

  box(kFinishedCaption, kFinishedText);
  return failed == 0 && desktopDone ? 0 : 1;
}

} // namespace installer
