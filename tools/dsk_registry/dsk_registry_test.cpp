/*
 * These tests run the built dsk-registry binary through a shell, with DSK_REGISTRY pointing at a
 * store file inside a fresh test directory, and check its exit statuses and captured stdout. One
 * test takes a key through set, get, list, export, an import into a second store, and delete. The
 * other walks a table of argument strings, each paired with the exit code it should give.
 */
#include "platform/file_io.h"
#include "platform/registry.h"
#include "test_dir.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace {

// status is the child's exit code, or -1 when it did not exit normally, for example when a signal
// killed it.
struct ToolRun {
  int status;
  std::string out;
};

// Runs dsk-registry with the store in dir; stdout is captured, stderr goes to the log.
ToolRun run(const std::filesystem::path& dir, const std::string& args) {
  // args go into the shell command unquoted, so tests wrap keys in single quotes or double their
  // backslashes: "\\\\" in C++ source is two backslashes to the shell, which leaves one for the
  // tool.
  const std::string cmd = "DSK_REGISTRY='" + (dir / "registry").string() +
                          "' " DSK_REGISTRY_EXE " " + args + " 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

} // namespace

TEST(DskRegistry, SetGetListExportImportDelete) {
  const auto dir = freshTestDir();
  const std::string key = "'HKEY_LOCAL_MACHINE\\Software\\Korrind\\Facetor\\Display'";
  EXPECT_EQ(run(dir, "set " + key + " DriverID 'Mesa (llvmpipe)'").status, 0);
  EXPECT_EQ(run(dir, "set " + key + " BFILTER 1 --type dword").status, 0);
  EXPECT_EQ(run(dir, "set " + key + " Paths 'a|b' --type multi_sz").status, 0);
  // The name is looked up as "driverid" but was set as "DriverID", so this requires value names to
  // match without regard to case.
  EXPECT_EQ(run(dir, "get " + key + " driverid").out, "Mesa (llvmpipe)\n");
  EXPECT_EQ(run(dir, "get " + key + " BFILTER").out, "1\n");
  EXPECT_EQ(run(dir, "list HKLM\\\\Software\\\\Korrind\\\\Facetor").out, "Display\\\n");
  const ToolRun listed = run(dir, "list " + key);
  EXPECT_NE(listed.out.find("BFILTER  REG_DWORD 0x00000001 (1)"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Paths  REG_MULTI_SZ a|b"), std::string::npos) << listed.out;

  const ToolRun exported = run(dir, "export");
  ASSERT_EQ(exported.status, 0);
  ASSERT_TRUE(platform::writeFileAtomic(dir / "saved.reg", exported.out));
  const auto other = dir / "other";
  std::filesystem::create_directories(other);
  // The import goes into a separate, empty store, which shows that the exported text alone is
  // enough to rebuild the value.
  EXPECT_EQ(run(other, "import '" + (dir / "saved.reg").string() + "'").status, 0);
  EXPECT_EQ(run(other, "get " + key + " DriverID").out, "Mesa (llvmpipe)\n");

  EXPECT_EQ(run(dir, "delete " + key + " BFILTER").status, 0);
  EXPECT_EQ(run(dir, "get " + key + " BFILTER").status, 3);
  // Deleting an ancestor key takes Display with it, so listing Display afterwards must fail with
  // 3.
  EXPECT_EQ(run(dir, "delete HKLM\\\\Software").status, 0);
  EXPECT_EQ(run(dir, "list " + key).status, 3);
}

TEST(DskRegistry, UsageAndFailuresHaveTheirExitCodes) {
  const auto dir = freshTestDir();
  struct Case {
    std::string args;
    int status;
  };
  // All cases share one directory. "import - </dev/zero" relies on the shell's redirection, and
  // the 256-character key name must fail with 3 rather than 2.
  const Case cases[] = {
      {"", 2},
      {"--help", 0},
      {"frobnicate", 2},
      {"get HKEY_NOWHERE\\\\x v", 2},
      {"set HKCU\\\\x v notanumber --type dword", 2},
      {"get HKCU\\\\missing v", 3},
      {"import /no/such/file", 3},
      {"--version", 0},
      // Inputs that never end are refused instead of read until memory runs out.
      {"import /dev/zero", 3},
      {"import - </dev/zero", 3},
      // The system registry's limit on a key name (255 characters).
      {"set 'HKCU\\\\" + std::string(256, 'k') + "' v x", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 40));
    EXPECT_EQ(run(dir, c.args).status, c.status);
  }
}
