/*
 * Tests of the file-backed registry store and of the key classes built on it. Each test names its
 * store file inside a fresh directory, often reopening it with a new RegistryStore to show that
 * values survive the round trip through the text file. The tests check case-insensitive keys and
 * value names, the error codes for missing keys, damaged files, read-only stores and names that
 * are too long or paths that are too deep, and import and export. Forked writers show that
 * concurrent or killed saves lose nothing and tear nothing. The CRegKey tests point the store at a
 * file through DSK_REGISTRY and check the buffer-size rules of QueryValue.
 */
#include "platform/file_io.h"
#include "platform/reg_key.h"
#include "platform/registry.h"
#include "test_dir.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {
// An unreadable or missing file gives an empty string, so comparisons still work.
std::string fileText(const std::filesystem::path& p) {
  auto bytes = readWholeFile(p);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}
} // namespace

TEST(RegistryStore, EveryTypeSurvivesTheTextFile) {
  const auto dir = freshTestDir();
  // The values cover every value type, text that needs escaping, a multi-string with an empty
  // entry and one with none, and the empty name, which is the key's default value.
  const std::vector<std::pair<std::string, RegValue>> values = {
      {"plain", RegValue::sz("Mesa llvmpipe (llvmpipe)")},
      {"escapes", RegValue::sz("quote \" backslash \\ newline \n tab \t bell \x07 end")},
      {"utf8", RegValue::sz("Grüße")},
      {"expand", RegValue::expandSz("%HOME%\\games")},
      {"multi", RegValue::multiSz({"a", "", "b,c]"})},
      {"empty multi", RegValue::multiSz({})},
      {"dword", RegValue::dw(0xdeadbeef)},
      {"binary", RegValue::bin({0, 1, 0xff})},
      {"", RegValue::sz("default value")},
  };
  {
    // The store is used inside its own scope, and the later reads go through a second store on the
    // same file, so they must come from the text written there.
    RegistryStore store(dir / "registry");
    for (const auto& [name, v] : values)
      ASSERT_EQ(store.setValue(RegRoot::CurrentUser, "Software\\Test", name, v), kRegSuccess);
  }
  RegistryStore again(dir / "registry");
  for (const auto& [name, v] : values) {
    SCOPED_TRACE(name);
    RegValue out;
    // The key path is written in a different case from the one used when it was set.
    ASSERT_EQ(again.getValue(RegRoot::CurrentUser, "software\\TEST", name, out), kRegSuccess);
    EXPECT_EQ(out, v);
  }
  RegKeyListing listing;
  ASSERT_EQ(again.list(RegRoot::CurrentUser, "Software\\Test", listing), kRegSuccess);
  ASSERT_EQ(listing.values.size(), values.size());
  // Values are listed in the order they were first set, not in name order.
  EXPECT_EQ(listing.values.front().name, "plain"); // order of first setting is kept
}

TEST(RegistryStore, KeysAreCaseInsensitiveAndKeepTheirFirstSpelling) {
  const auto dir = freshTestDir();
  RegistryStore store(dir / "registry");
  ASSERT_EQ(store.createKey(RegRoot::LocalMachine, "Software\\Korrind\\Facetor\\Display"),
            kRegSuccess);
  ASSERT_EQ(store.setValue(RegRoot::LocalMachine, "SOFTWARE\\korrind\\facetor\\SOUND", "Enabled",
                           RegValue::dw(1)),
            kRegSuccess);
  // Creating the deep key also created each parent, so an intermediate key exists under any case.
  EXPECT_EQ(store.keyExists(RegRoot::LocalMachine, "software\\KORRIND"), kRegSuccess);
  EXPECT_EQ(store.keyExists(RegRoot::LocalMachine, "Software\\Other"), kRegFileNotFound);
  EXPECT_EQ(store.keyExists(RegRoot::ClassesRoot, "Software\\Korrind"), kRegFileNotFound);
  RegKeyListing listing;
  ASSERT_EQ(store.list(RegRoot::LocalMachine, "Software\\Korrind\\Facetor", listing), kRegSuccess);
  // A key keeps the spelling it had when it was first created: "SOUND" as setValue made it, and
  // "Display" from createKey.
  EXPECT_EQ(listing.subkeys, (std::vector<std::string>{"Display", "SOUND"}));
  const std::string text = fileText(dir / "registry");
  // The file uses the full root name and that first spelling.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Korrind\\Facetor\\SOUND]"),
            std::string::npos);
  EXPECT_NE(text.find("\"Enabled\"=dword:00000001"), std::string::npos);

  // A key with subkeys cannot be removed alone; deleteTree removes it with all its children and
  // leaves its parent.
  EXPECT_EQ(store.deleteKey(RegRoot::LocalMachine, "Software\\Korrind"), kRegAccessDenied);
  EXPECT_EQ(store.deleteTree(RegRoot::LocalMachine, "Software\\Korrind"), kRegSuccess);
  EXPECT_EQ(store.keyExists(RegRoot::LocalMachine, "Software\\Korrind\\Facetor"), kRegFileNotFound);
  EXPECT_EQ(store.keyExists(RegRoot::LocalMachine, "Software"), kRegSuccess);
}

TEST(RegistryStore, DamagedFileIsReportedWithLineAndNeverRewritten) {
  const auto dir = freshTestDir();
  struct Case {
    const char* name;
    const char* text;
    const char* where;
  };
  // Line numbers count from 1 and include blank and comment lines, as the "unknown root" and
  // "unknown type" cases show.
  const Case cases[] = {
      {"value before any key", "\"a\"=sz:\"b\"\n", "registry:1:"},
      {"unknown root", "\n[HKEY_NOWHERE\\x]\n", "registry:2: unknown root"},
      {"bad dword", "[HKCU\\x]\n\"a\"=dword:xyz\n", "registry:2: bad dword"},
      {"unknown type", "[HKCU\\x]\n; fine\n\"a\"=qword:1\n", "registry:3: unknown value type"},
      {"unterminated string", "[HKCU\\x]\n\"a\"=sz:\"b\n", "registry:2: bad quoted string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFileAtomic(dir / "registry", std::string_view(c.text)));
    RegistryStore store(dir / "registry");
    RegValue v;
    EXPECT_EQ(store.getValue(RegRoot::CurrentUser, "x", "a", v), kRegBadFile);
    EXPECT_NE(store.lastError().find(c.where), std::string::npos) << store.lastError();
    // A damaged file refuses writes as well as reads.
    EXPECT_EQ(store.setValue(RegRoot::CurrentUser, "x", "a", RegValue::dw(1)), kRegBadFile);
    // The damaged file stays byte for byte as it was; it is never rewritten.
    EXPECT_EQ(fileText(dir / "registry"), c.text);
  }
}

TEST(RegistryStore, ExportAndImportRoundTrip) {
  const auto dir = freshTestDir();
  RegistryStore a(dir / "a");
  a.setValue(RegRoot::LocalMachine, "Software\\X\\Y", "v", RegValue::multiSz({"1", "2"}));
  // Setting a value under a key that does not exist yet creates that key.
  a.setValue(RegRoot::LocalMachine, "Software\\X", "w", RegValue::dw(7));
  a.setValue(RegRoot::CurrentUser, "Other", "z", RegValue::sz("not exported"));
  std::string text;
  // The short root name HKLM is accepted, and only the subtree under Software\X is exported.
  ASSERT_EQ(a.exportText(parseKeyPath("HKLM\\Software\\X"), text), kRegSuccess);
  EXPECT_EQ(text.find("not exported"), std::string::npos);
  RegistryStore b(dir / "b");
  ASSERT_EQ(b.importText(text, "export"), kRegSuccess);
  RegValue v;
  ASSERT_EQ(b.getValue(RegRoot::LocalMachine, "Software\\X\\Y", "v", v), kRegSuccess);
  EXPECT_EQ(v, RegValue::multiSz({"1", "2"}));
  EXPECT_EQ(b.importText("[HKLM\\x]\nbroken\n", "input.reg"), kRegBadFile);
  EXPECT_NE(b.lastError().find("input.reg:2:"), std::string::npos);
}

TEST(RegistryStore, ReadOnlyStoreRefusesWritesWithAccessDenied) {
  // Root ignores file permissions, so the test could not see a refusal; it is skipped instead.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  const auto dir = freshTestDir();
  RegistryStore store(dir / "ro" / "registry");
  ASSERT_EQ(store.setValue(RegRoot::CurrentUser, "k", "v", RegValue::dw(1)), kRegSuccess);
  // Without write permission on the directory, no new file can be made beside the store, so the
  // save must fail with access denied.
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
  EXPECT_EQ(store.setValue(RegRoot::CurrentUser, "k", "v", RegValue::dw(2)), kRegAccessDenied);
  // Write permission is given back so the directory can be removed by the next run.
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_all);
}

// Two processes write many values at once; the lock and the fresh read under it mean
// neither loses a single write.
TEST(RegistryStore, ConcurrentWritersLoseNothing) {
  const auto dir = freshTestDir();
  const auto file = dir / "registry";
  constexpr int kWrites = 150;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      RegistryStore store(file);
      // Each child writes 150 values under its own key; any failure ends it with status 1, and
      // _exit skips the exit handlers of the forked test process.
      for (int i = 0; i < kWrites; ++i)
        if (store.setValue(RegRoot::LocalMachine, "Software\\P" + std::to_string(p),
                           "v" + std::to_string(i),
                           RegValue::dw(static_cast<std::uint32_t>(i))) != kRegSuccess)
          ::_exit(1);
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryStore store(file);
  for (int p = 0; p < 2; ++p) {
    RegKeyListing listing;
    ASSERT_EQ(store.list(RegRoot::LocalMachine, "Software\\P" + std::to_string(p), listing),
              kRegSuccess);
    // Each key must hold all 150 values, so no write from one process replaced the other's.
    EXPECT_EQ(listing.values.size(), static_cast<std::size_t>(kWrites));
  }
}

// A writer killed at any moment leaves the old or the new file, never a torn one.
TEST(RegistryStore, KillDuringWriteLeavesOldOrNewContent) {
  const auto dir = freshTestDir();
  const auto file = dir / "registry";
  {
    RegistryStore seed(file);
    // Big enough that a write takes a while.
    for (int i = 0; i < 200; ++i)
      seed.setValue(RegRoot::LocalMachine, "Software\\Big", "value" + std::to_string(i),
                    RegValue::sz(std::string(200, 'x')));
  }
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RegistryStore store(file);
      // The child never stops on its own; it saves a counter until the parent kills it.
      for (std::uint32_t i = 0;; ++i)
        store.setValue(RegRoot::LocalMachine, "Software\\Counter", "n", RegValue::dw(i));
    }
    ::usleep(static_cast<useconds_t>(2000 + round * 1500));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    RegistryStore store(file);
    RegKeyListing listing;
    ASSERT_EQ(store.list(RegRoot::LocalMachine, "Software\\Big", listing), kRegSuccess)
        << "round " << round << ": " << store.lastError();
    // The seeded key must be whole after every kill.
    EXPECT_EQ(listing.values.size(), 200u);
  }
}

TEST(RegKey, QueryValueFollowsTheOriginalSizeRules) {
  const auto dir = freshTestDir();
  ::setenv("DSK_REGISTRY", (dir / "registry").c_str(), 1);
  CRegKey key;
  // A failed Open leaves the handle null.
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Nowhere"), kRegFileNotFound);
  EXPECT_EQ(key.m_hKey, nullptr);
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Korrind\\Facetor\\Display"), kRegSuccess);
  ASSERT_EQ(key.SetValue("800x600 pixels (16 bit)", "Resolution"), kRegSuccess);
  ASSERT_EQ(key.SetValue(DWORD{2}, "BFILTER"), kRegSuccess);

  CGameRegKey area;
  ASSERT_EQ(area.OpenArea("display", KEY_READ), kRegSuccess);
  char text[32];
  DWORD size = sizeof text;
  ASSERT_EQ(area.QueryValue(text, "RESOLUTION", &size), kRegSuccess);
  EXPECT_STREQ(text, "800x600 pixels (16 bit)");
  // "800x600 pixels (16 bit)" is 23 characters, and the trailing NUL makes 24.
  EXPECT_EQ(size, 24u); // with the NUL
  size = 10;
  // When the buffer of 10 is too small, the call fails with more-data and sets size to the 24
  // bytes needed.
  EXPECT_EQ(area.QueryValue(text, "Resolution", &size), kRegMoreData);
  EXPECT_EQ(size, 24u);
  DWORD value = 0;
  EXPECT_EQ(area.QueryValue(value, "BFILTER"), kRegSuccess);
  EXPECT_EQ(value, 2u);
  // A string value read as a DWORD, or a DWORD read into a text buffer, gives invalid data.
  EXPECT_EQ(area.QueryValue(value, "Resolution"), kRegInvalidData);
  size = sizeof text;
  EXPECT_EQ(area.QueryValue(text, "BFILTER", &size), kRegInvalidData);
  // The key was opened with KEY_READ, so writes through it are refused.
  EXPECT_EQ(area.SetValue(DWORD{1}, "BFILTER"), kRegAccessDenied); // opened for reading
  EXPECT_EQ(area.Close(), kRegSuccess);
  EXPECT_EQ(area.m_hKey, nullptr);
}

// The system registry's limits: a key name of 255 characters, 512 levels, value names
// of 16,383 characters. Past them a write is refused with a message, an import too, and
// a file that holds such a key is damaged. At the limits everything works.
TEST(RegistryStore, NameAndDepthLimitsAreKeptOnSetImportAndLoad) {
  const auto dir = freshTestDir();
  // deepPath builds "k0\k1\…\k9\k0…": one short component per level.
  const auto deepPath = [](std::size_t levels) {
    std::string p;
    for (std::size_t i = 0; i < levels; ++i) p += (i ? "\\k" : "k") + std::to_string(i % 10);
    return p;
  };
  struct Case {
    const char* name;
    std::string path;
    std::string valueName;
    const char* why; // nullptr: accepted
  };
  // Each limit is tested right at its value and one past it, and the error message must name the
  // size that was refused.
  const Case cases[] = {
      {"longest key name", std::string(255, 'k'), "v", nullptr},
      {"key name too long", std::string(256, 'k'), "v", "256 characters"},
      {"deepest path", deepPath(512), "v", nullptr},
      {"path too deep", deepPath(513), "v", "deeper than 512"},
      {"longest value name", "k", std::string(16383, 'v'), nullptr},
      {"value name too long", "k", std::string(16384, 'v'), "16384 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryStore store(dir / (std::string(c.name) + ".reg"));
    const RegStatus s = store.setValue(RegRoot::CurrentUser, c.path, c.valueName, RegValue::dw(1));
    RegValue v;
    if (!c.why) {
      EXPECT_EQ(s, kRegSuccess) << store.lastError();
      EXPECT_EQ(store.getValue(RegRoot::CurrentUser, c.path, c.valueName, v), kRegSuccess);
      EXPECT_EQ(v, RegValue::dw(1));
      continue;
    }
    EXPECT_EQ(s, kRegInvalidParameter);
    EXPECT_NE(store.lastError().find(c.why), std::string::npos) << store.lastError();
    // createKey is only checked in the key cases; in the value-name cases the key "k" is valid.
    if (c.valueName == "v") {
      EXPECT_EQ(store.createKey(RegRoot::CurrentUser, c.path), kRegInvalidParameter);
    }
    // The same key in text: refused on import, damage when it is the store's file.
    std::string text = "[HKEY_CURRENT_USER\\" + c.path + "]\n";
    text += "\"" + c.valueName + "\"=dword:00000001\n";
    EXPECT_EQ(store.importText(text, "input.reg"), kRegBadFile);
    EXPECT_NE(store.lastError().find("input.reg:"), std::string::npos) << store.lastError();
    EXPECT_NE(store.lastError().find(c.why), std::string::npos) << store.lastError();
    // The same text written as the store's own file makes every later read report a damaged file,
    // with the same reason.
    ASSERT_TRUE(writeFileAtomic(store.path(), std::string_view(text)));
    EXPECT_EQ(store.getValue(RegRoot::CurrentUser, "k", "v", v), kRegBadFile);
    EXPECT_NE(store.lastError().find(c.why), std::string::npos) << store.lastError();
  }
}

// Shapes that used to cost seconds and gigabytes (a key at the deepest level, tens of
// thousands of values under one key) are ordinary stores now: each operation reads the
// file once and finds keys and values through an index.
TEST(RegistryStore, DeepKeysAndManyValuesStayCheap) {
  const auto dir = freshTestDir();
  RegistryStore store(dir / "registry");
  std::string deep;
  // There are 512 components of 8 letters, a through z repeated, joined by 511 backslashes, which
  // makes 4607 characters.
  for (int i = 0; i < 512; ++i) deep += (i ? "\\" : "") + std::string(8, 'a' + i % 26);
  ASSERT_EQ(store.setValue(RegRoot::LocalMachine, deep, "v", RegValue::sz("bottom")), kRegSuccess);
  // The file holds the deep key's path once, not once per level (which would be 512
  // lines of up to 4.6 KB each).
  EXPECT_LT(std::filesystem::file_size(store.path()), 2 * deep.size() + 200);
  std::string many = "[HKEY_CURRENT_USER\\Many]\n";
  for (int i = 0; i < 40000; ++i)
    many += "\"value" + std::to_string(i) + "\"=dword:" + std::to_string(10000000 + i) + "\n";
  ASSERT_EQ(store.importText(many, "many.reg"), kRegSuccess) << store.lastError();
  for (int round = 0; round < 3; ++round) {
    RegValue v;
    ASSERT_EQ(store.getValue(RegRoot::LocalMachine, deep, "V", v), kRegSuccess);
    EXPECT_EQ(v.text, "bottom");
    ASSERT_EQ(store.getValue(RegRoot::CurrentUser, "many", "VALUE39999", v), kRegSuccess);
    // 10000000 + 39999 gives the text "10039999", which is read as hex and so gives 0x10039999.
    EXPECT_EQ(v.dword, 0x10039999u);
    // Every round also writes into the 40000-value key, so reads and writes stay fast together.
    ASSERT_EQ(store.setValue(RegRoot::CurrentUser, "Many", "value" + std::to_string(round),
                             RegValue::dw(7)),
              kRegSuccess);
  }
  ASSERT_EQ(store.deleteValue(RegRoot::CurrentUser, "Many", "value1"), kRegSuccess);
  RegValue v;
  EXPECT_EQ(store.getValue(RegRoot::CurrentUser, "Many", "value1", v), kRegFileNotFound);
  ASSERT_EQ(store.getValue(RegRoot::CurrentUser, "Many", "value2", v), kRegSuccess);
  EXPECT_EQ(v.dword, 7u); // the index still finds values after the one removed
  RegKeyListing listing;
  ASSERT_EQ(store.list(RegRoot::CurrentUser, "Many", listing), kRegSuccess);
  // That is 40000 imported values minus the one deleted; the three values set in the loop replaced
  // ones that already existed.
  EXPECT_EQ(listing.values.size(), 39999u);
}
