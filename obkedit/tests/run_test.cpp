// obkedit-run end to end: the library loaded with dlopen, a record from JSON, the
// dialog answered by a script under the offscreen platform, the record printed back.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// status is the child's exit code, or -1 if it did not exit normally; out and err hold what it
// wrote.
struct Result {
  int status;
  std::string out, err;
};

// One folder per test: CTest runs the tests of this file side by side.
fs::path workDir() {
  const char* base = std::getenv("DSK_TEST_TMP");
  // The static is set once per process, from whichever test first calls workDir, and remove_all
  // clears what an earlier run left there.
  static const fs::path dir = [&] {
    fs::path d = fs::path(base ? base : "/tmp") /
                 (std::string("obkedit-run-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file is overwritten on each call, so same-named files from earlier cases are replaced.
fs::path file(const std::string& name, const std::string& text) {
  const fs::path p = workDir() / name;
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

// args reach the shell as given, so callers single-quote their own paths; run("sound") becomes
// '<OBKEDIT_RUN>' sound >'<dir>/stdout' 2>'<dir>/stderr', with envPrefix such as "env -u DISPLAY "
// placed in front.
Result run(const std::string& args, const std::string& envPrefix = {}) {
  const fs::path out = workDir() / "stdout", err = workDir() / "stderr";
  const std::string cmd = envPrefix + std::string("'") + OBKEDIT_RUN + "' " + args + " >'" +
                          out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ObkRun, EditsRecordsThroughTheLoadedLibrary) {
  // A case gives the kind with its options, the record JSON, the answers script, the expected exit
  // code, and text that must appear in stdout and in stderr.
  struct Case {
    const char* name;
    std::string args;
    std::string record;
    std::string answers;
    int status;
    std::vector<std::string> out;
    std::vector<std::string> err;
  };
  const Case cases[] = {
      {"OK writes the record back",
       "simple_object",
       R"({"type": 5, "extra": 1, "explosion": 7, "values": 65537})",
       "show 1001\nok\n",
       0,
       {R"("explosion": 0)", R"("extra": 1)", R"("values": 65537)"},
       {R"(1001: combo items=2 selected="Big")"}},
      {"Cancel prints the record as it came",
       "x4_bad_guy",
       R"({"type": 3, "distance": 2500, "objective": 4294967295, "flags": 4294967295})",
       "text 1012 9\ncancel\n",
       0,
       {R"("distance": 2500)", R"("objective": 4294967295)", R"("flags": 4294967295)"},
       {}},
      {"the name prefix is a text field",
       "dsk_bad_guy",
       R"({"type": 7, "extra": 40, "name_prefix": "/nowhere/"})",
       "show 1022\nok\n",
       0,
       {R"("name_prefix": "/nowhere/")", R"("extra": 40)"},
       {R"(1022: combo items=2 selected="Random")", "/nowhere/hnpc_civvie.txt: cannot be opened"}},
      {"a refused value keeps the dialog open, then Cancel",
       "tombrel_inanimate",
       R"({"health": 40, "pickups": [3, 200, -1, 11]})",
       "text 1091 101\nok\ncancel\n",
       0,
       {R"("health": 40)", "-56"},
       {"Please enter an integer between 0 and 100."}},
      {"viewing only: OK cannot be pressed",
       "light_fx --view-only",
       R"({"type": 2, "fade_up": 98304})",
       "ok\ncancel\n",
       1,
       {R"("type": 2)", R"("fade_up": 98304)"},
       {"line 1: OK is disabled"}},
      {"sound names are texts inside the record",
       "sound",
       R"({"file": "sub\\x.wav", "volume": 50, "flag_mask": 3})",
       "ok\n",
       0,
       {R"("file": "sub\\x.wav")", R"("volume": 50.39)", R"("directory": null)"},
       {}},
  };
  // Every case rewrites record.json and answers.txt in the same folder, so cases run one after
  // another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path record = file("record.json", c.record);
    const fs::path answers = file("answers.txt", c.answers);
    const Result r =
        run(c.args + " --record '" + record.string() + "' --answers '" + answers.string() + "'");
    // stderr is printed on a status mismatch, since the tool explains its failures there.
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const auto& s : c.out) EXPECT_TRUE(has(r.out, s)) << s << "\n" << r.out;
    for (const auto& s : c.err) EXPECT_TRUE(has(r.err, s)) << s << "\n" << r.err;
  }
}

TEST(ObkRun, UsageAndFailures) {
  const fs::path ok = file("ok.txt", "ok\n");
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string err;
  };
  // Exit code 2 marks a bad command line (no kind, unknown kind, unknown option), and 3 marks bad
  // inputs or a failed run; the load-failure case passes a text file as the library.
  const Case cases[] = {
      {"no kind", "", 2, "KIND is missing"},
      {"unknown kind", "teapot", 2, "unknown KIND teapot"},
      {"unknown option", "sound --loud", 2, "unknown option --loud"},
      {"record file missing", "sound --record '" + (workDir() / "none.json").string() + "'", 3,
       "none.json"},
      {"not JSON", "sound --record '" + file("bad.json", "{\"volume\": ").string() + "'", 3,
       "bad.json: not a JSON object"},
      {"unknown field", "pickup_x", 2, "unknown KIND"},
      {"field of another record",
       "tombrel_pickup --record '" + file("f.json", R"({"health": 3})").string() + "'", 3,
       "unknown field \"health\" for tombrel_pickup"},
      {"value out of range",
       "tombrel_pickup --record '" + file("g.json", R"({"type": 4294967296})").string() + "'", 3,
       "field \"type\" must be a 32-bit integer"},
      {"script with an unknown command",
       "tombrel_pickup --answers '" + file("s.txt", "ok\nfly 3\n").string() + "'", 3,
       "line 2: unknown command 'fly'"},
      {"library that cannot be loaded",
       "tombrel_pickup --library '" + ok.string() + "' --answers '" + ok.string() + "'", 3,
       "cannot load libobkedit.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(has(r.err, c.err)) << r.err;
    // A failing run must print nothing to stdout, so no partial record reaches a caller.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // Without a display the dialog is lost, not the process, and the tool says so.
  Result r = run("tombrel_pickup", "env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY ");
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(has(r.err, "no display")) << r.err;
  EXPECT_TRUE(has(r.err, "the dialog could not be shown")) << r.err;
  // --help and --version write to stdout and exit 0.
  r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "usage: obkedit-run KIND"));
  r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.out, "obkedit-run "));
  // The library named explicitly, as a host in another folder would.
  r = run(std::string("tombrel_pickup --library '") + OBKEDIT_LIBRARY + "' --answers '" +
          ok.string() + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, R"("starts_inactive": 0)"));
}

} // namespace
