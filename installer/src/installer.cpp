#include "installer/installer.h"

#include <platform/file_io.h>
#include <platform/paths.h>
#include <platform/process.h>
#include <platform/reg_key.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace installer {

namespace fs = std::filesystem;

// Built from installer/data by the build (embedded_data.cpp).
std::string_view embeddedFileList();
std::string_view embeddedMimePackage();
std::string_view embeddedLayerscopeDesktop();
std::string_view embeddedWeldrigDesktop();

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
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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

std::string desktopExecArgument(std::string_view arg) {
  // Inside a quoted Exec argument ", `, $ and \ take a backslash; the value as a whole
  // then escapes every backslash again, and % is doubled.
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
      out += c;
  }
  return out;
}

namespace {
std::string fillTemplate(std::string_view text, const fs::path& program) {
  std::string out(text);
  const std::string key = "@EXEC@";
  if (const auto at = out.find(key); at != std::string::npos)
    out.replace(at, key.size(), desktopExecArgument(program.string()));
  return out;
}
} // namespace

std::vector<std::pair<std::string, std::string>> desktopEntries(const fs::path& gameDir) {
  return {
      {"dsk-layerscope.desktop",
       fillTemplate(embeddedLayerscopeDesktop(), gameDir / "Tools/layerscope")},
      {"dsk-weldrig.desktop",
       fillTemplate(embeddedWeldrigDesktop(), gameDir / "Tools/weldrig.exe")},
  };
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
} // namespace

bool installDesktopIntegration(const fs::path& dataDir, const fs::path& gameDir, bool runTools,
                               std::FILE* err) {
  bool ok = true;
  std::error_code ec;
  const fs::path mimeDir = dataDir / "mime";
  const fs::path appsDir = dataDir / "applications";
  fs::create_directories(mimeDir / "packages", ec);
  fs::create_directories(appsDir, ec);
  std::string why;
  if (!platform::writeFileAtomic(mimeDir / "packages/dsk-tools.xml", mimePackageXml(), &why)) {
    std::fprintf(err, "dsk-install: %s\n", why.c_str());
    ok = false;
  }
  for (const auto& [name, text] : desktopEntries(gameDir)) {
    if (!platform::writeFileAtomic(appsDir / name, text, &why)) {
      std::fprintf(err, "dsk-install: %s\n", why.c_str());
      ok = false;
    }
  }
  if (runTools) {
    runIfPresent("update-mime-database", mimeDir, err);
    runIfPresent("update-desktop-database", appsDir, err);
  }
  return ok;
}

// --- The run ----------------------------------------------------------------------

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
  fs::path dataDir = options.dataDir.empty() ? platform::userDataHome() : options.dataDir;
  installDesktopIntegration(dataDir, game, options.runDatabaseTools, err);

  // packsplit writes below its working directory: the game directory.
  std::fflush(stdout);
  std::string why;
  const fs::path packsplit = game / "Tools/packsplit";
  if (platform::runProcess({packsplit.string()}, game, &why) == -1)
    std::fprintf(err, "dsk-install: could not run %s: %s\n", packsplit.c_str(), why.c_str());

  box(kFinishedCaption, kFinishedText);
  return failed == 0 ? 0 : 1;
}

} // namespace installer
