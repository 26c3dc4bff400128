// kig-convert end to end: outputs, options, errors and exit codes.
#include "iff_builder.h"
#include "platform/file_io.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace ifftest;
namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int code;
  std::string out, err;
};

class KigConvert : public ::testing::Test {
protected:
  void SetUp() override {
    // One folder per test: CTest runs the cases in parallel.
    dir = fs::path(DSK_TEST_BINARY_DIR) / "kig_convert_tmp" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
  }
  std::string file(const std::string& name) const { return (dir / name).string(); }
  std::string write(const std::string& name, const Bytes& bytes) {
    EXPECT_TRUE(platform::writeFileAtomic(file(name), bytes));
    return file(name);
  }
  std::string read(const std::string& name) const {
    auto b = platform::readWholeFile(file(name));
    return b ? std::string(b->begin(), b->end()) : std::string();
  }
  ToolRun run(const std::string& args) {
    const std::string cmd = std::string("'") + KIG_CONVERT + "' " + args + " >'" + file("stdout") +
                            "' 2>'" + file("stderr") + "'";
    const int code = platform::runProcess({"sh", "-c", cmd});
    return {code, read("stdout"), read("stderr")};
  }
  fs::path dir;
};

Bytes image(std::uint16_t s, std::uint32_t v) {
  return form("ILBM", {bmhd(s, s, 2), cmap(4),
                       chunk("BODY", planarBody(s, s, 2, [=](unsigned, unsigned) { return v; }))});
}
Bytes mipFile() {
  return group("CAT ", "ILBM",
               {image(16, 1), chunk("JUNK", {1, 2, 3}), form("MIPM", {chunk("CONT", {2, 0})}),
                group("LIST", "ILBM", {image(8, 2)}), group("LIST", "ILBM", {image(4, 3)})});
}

} // namespace

TEST_F(KigConvert, WritesPngAndPpmAtTheChosenLevel) {
  const std::string in = write("mip.kig", mipFile());
  ToolRun r = run("'" + in + "' '" + file("full.png") + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string png = read("full.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(static_cast<unsigned char>(png[19]), 16); // IHDR width, low byte
  const struct {
    const char* args;
    std::string header;
    std::size_t bytes;
    unsigned char first;
  } cases[] = {{"--ppm", "P6\n16 16\n255\n", 16 * 16 * 3, 1},
               {"--ppm --level 2", "P6\n4 4\n255\n", 4 * 4 * 3, 3},
               {"--ppm --limit 8", "P6\n8 8\n255\n", 8 * 8 * 3, 2},
               {"--ppm --limit 1", "P6\n4 4\n255\n", 4 * 4 * 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    r = run(std::string(c.args) + " '" + in + "' -");
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.out.size(), c.header.size() + c.bytes);
    EXPECT_EQ(r.out.substr(0, c.header.size()), c.header);
    EXPECT_EQ(static_cast<unsigned char>(r.out[c.header.size()]), c.first); // CMAP red = index
  }
}

TEST_F(KigConvert, InfoAndTreeDescribeTheFileWithoutDecoding) {
  const std::string in = write("mip.kig", mipFile());
  ToolRun r = run("--info '" + in + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* line : {"size: 16 x 16", "kind: ILBM body", "planes: 2", "palette: 4 entries",
                           "transparency: none", "mip levels: 2"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  r = run("--tree '" + in + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "CAT  ILBM " + std::to_string(mipFile().size() - 8));
  EXPECT_NE(r.out.find("\n  JUNK 3 (opaque)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n    BMHD 20\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  FORM MIPM 14\n    CONT 2\n"), std::string::npos) << r.out;
}

TEST_F(KigConvert, ErrorsUseTheExitCodesAndLeaveNoOutput) {
  const std::string in = write("mip.kig", mipFile());
  const std::string bad =
      write("bad.kig", form("ILBM", {bmhd(4, 4, 2, 2), cmap(4), chunk("BODY", Bytes(16, 0))}));
  const struct {
    std::string args;
    int code;
    const char* message;
  } cases[] = {{"", 2, "expected IN and OUT"},
               {"--level 0 '" + in + "' x.png", 2, "--level"},
               {"--bogus '" + in + "' x.png", 2, "unknown option"},
               {"'" + file("missing.kig") + "' '" + file("out.png") + "'", 3, "missing.kig"},
               {"'" + bad + "' '" + file("out.png") + "'", 3, "compression 2"},
               {"--level 3 '" + in + "' '" + file("out.png") + "'", 3, "mip level 3"},
               {"--alpha '" + in + "' '" + file("out.png") + "'", 3, "no alpha channel"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("out.png")));
  }
  const ToolRun help = run("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("usage: kig-convert"), std::string::npos);
}

TEST_F(KigConvert, ConvertsTheCommittedNetpbmFixture) {
  const ToolRun r = run(std::string("--ppm '") + DSK_TEST_DATA + "/demo.ilbm' -");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 13), "P6\n64 48\n255\n");
  EXPECT_EQ(r.out.size(), 13u + 64 * 48 * 3);
}
