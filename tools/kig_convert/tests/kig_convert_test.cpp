// kig-convert end to end: outputs, options, errors and exit codes.
#include "iff_builder.h"
#include "kig_bmi/kig_bmi.h"
#include "platform/file_io.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace ifftest;
namespace fs = std::filesystem;

namespace {

// The tool's exit status together with everything it wrote to standard output and standard error,
// read back as text.
struct ToolRun {
  int code;
  std::string out, err;
};

// Each test runs the built tool as a separate process through `sh -c` and inspects its exit code,
// its captured streams and the files it leaves in the test's own folder.
class KigConvert : public ::testing::Test {
protected:
  void SetUp() override {
    // One folder per test: CTest runs the cases in parallel.
    dir = fs::path(DSK_TEST_BINARY_DIR) / "kig_convert_tmp" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The folder persists between runs and is never emptied here, so a test that checks that a
    // file is absent must remove it first.
    fs::create_directories(dir);
  }
  std::string file(const std::string& name) const { return (dir / name).string(); }
  // A failed write is only recorded with EXPECT, so the test goes on and the path is still
  // returned.
  std::string write(const std::string& name, const Bytes& bytes) {
    EXPECT_TRUE(platform::writeFileAtomic(file(name), bytes));
    return file(name);
  }
  // An unreadable or missing file reads as an empty string, the same as an empty file; tests that
  // must tell them apart use fs::exists.
  std::string read(const std::string& name) const {
    auto b = platform::readWholeFile(file(name));
    return b ? std::string(b->begin(), b->end()) : std::string();
  }
  ToolRun run(const std::string& args) {
    // A shell prefix ending in "exec " goes before the program.
    std::string prefix, rest = args;
    // For "trap '' XFSZ; ulimit -f 1; exec --ppm a b" the prefix is everything up to and including
    // "exec ", so the shell replaces itself with the tool and the limits apply to it.
    if (const auto exec = args.find("exec "); exec != std::string::npos)
      prefix = args.substr(0, exec + 5), rest = args.substr(exec + 5);
    // The arguments are pasted into the shell line as they stand, so callers single-quote each
    // path; both streams go to files so binary output survives intact.
    const std::string cmd = prefix + "'" + KIG_CONVERT + "' " + rest + " >'" + file("stdout") +
                            "' 2>'" + file("stderr") + "'";
    const int code = platform::runProcess({"sh", "-c", cmd});
    return {code, read("stdout"), read("stderr")};
  }
  fs::path dir;
};

// An s x s, 2-plane uncompressed picture with a 4-entry CMAP in which every pixel has value v.
Bytes image(std::uint16_t s, std::uint32_t v) {
  return form("ILBM", {bmhd(s, s, 2), cmap(4),
                       chunk("BODY", planarBody(s, s, 2, [=](unsigned, unsigned) { return v; }))});
}
// The full 16x16 image (value 1), an unknown JUNK chunk, a MIPM form whose CONT chunk begins with
// 2, then mip levels 1 (8x8, value 2) and 2 (4x4, value 3), so each output's first byte shows
// which level was written.
Bytes mipFile() {
  return group("CAT ", "ILBM",
               {image(16, 1), chunk("JUNK", {1, 2, 3}), form("MIPM", {chunk("CONT", {2, 0})}),
                group("LIST", "ILBM", {image(8, 2)}), group("LIST", "ILBM", {image(4, 3)})});
}

// ByteRun1 of each image row of an uncompressed body (runs restart at every row), each
// row after a no-op control byte 128.
Bytes byteRun1(const Bytes& plain, std::size_t rowBytes) {
  Bytes out;
  // Each row is packed on its own, so no run crosses from one row into the next.
  for (std::size_t row = 0; row < plain.size(); row += rowBytes) {
    out.push_back(128);
    ifftest::packByteRun1(plain.data() + row, rowBytes, out);
  }
  return out;
}

// A palette picture: w x h, `planes` planes, a CMAP of `colours` entries, values below
// `values` in stripes with some noise; ByteRun1 when `packed`, the BMHD's masking field
// set when `masked` (the decoder reads `planes` planes either way).
Bytes palettePicture(std::uint16_t w, std::uint16_t h, std::uint8_t planes, unsigned colours,
                     unsigned values, bool packed, bool masked) {
  auto v = [=](unsigned x, unsigned y) {
    // Diagonal stripes 6 pixels wide, plus one wherever (x*31 + y*17) is a multiple of 11; e.g.
    // x=0, y=0 gives (0 + 0 + 1) % values = 1, and every result stays below `values`.
    return ((x / 6) * 3 + y + ((x * 31 + y * 17) % 11 == 0 ? 1u : 0u)) % values;
  };
  const Bytes plain = planarBody(w, h, planes, v);
  Bytes header = bmhd(w, h, planes, packed ? 1 : 0);
  // Index 8 skips the chunk's identifier and length, and the masking byte is byte 9 of the BMHD
  // data.
  if (masked) header[8 + 9] = 1;
  // Each row holds one line per plane of ceil(w/8) bytes; e.g. w=203 with 5 planes gives 26 * 5 =
  // 130 bytes.
  const std::size_t rowBytes = std::size_t{planes} * ((w + 7u) / 8u);
  return form("ILBM",
              {header, cmap(colours), chunk("BODY", packed ? byteRun1(plain, rowBytes) : plain)});
}

} // namespace

TEST_F(KigConvert, WritesPngAndPpmAtTheChosenLevel) {
  const std::string in = write("mip.kig", mipFile());
  ToolRun r = run("'" + in + "' '" + file("full.png") + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string png = read("full.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // The PNG signature (8 bytes), the IHDR length (4) and its type (4) come first, so the
  // big-endian width takes bytes 16 to 19.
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
  // --limit 8 rejects the 16x16 image and takes level 1, the first that fits; with --limit 1
  // nothing fits and the 4x4 last level is expected.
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
  // The stored length leaves out the top chunk's own 8-byte identifier and length.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "CAT  ILBM " + std::to_string(mipFile().size() - 8));
  EXPECT_NE(r.out.find("\n  JUNK 3 (opaque)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n    BMHD 20\n"), std::string::npos) << r.out;
  // 14 is the MIPM type (4) plus the CONT chunk's 8-byte header and its 2 data bytes.
  EXPECT_NE(r.out.find("\n  FORM MIPM 14\n    CONT 2\n"), std::string::npos) << r.out;
}

TEST_F(KigConvert, ErrorsUseTheExitCodesAndLeaveNoOutput) {
  fs::remove(file("out.png")); // from an earlier run that failed
  const std::string in = write("mip.kig", mipFile());
  // BMHD compression 2 is outside the values 0 and 1 that a body is decoded with.
  const std::string bad =
      write("bad.kig", form("ILBM", {bmhd(4, 4, 2, 2), cmap(4), chunk("BODY", Bytes(16, 0))}));
  Bytes nested = image(4, 1);
  // 70 nested LISTs exceed the 64-level nesting limit, which both conversion and --tree must
  // report.
  for (int i = 0; i < 70; ++i) nested = group("LIST", "ILBM", {nested});
  const std::string deep = write("deep.kig", group("CAT ", "ILBM", {nested}));
  // A 64x64 8-plane palette picture goes through the streamed PPM path, and its 12288 pixel bytes
  // pass the file size limit.
  const std::string picture = write("pic.kig", palettePicture(64, 64, 8, 253, 253, true, false));
  // A full disk: the file size limit makes every write past 1 KiB fail with EFBIG.
  const std::string full = "trap '' XFSZ; ulimit -f 1; exec ";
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
               {"--alpha '" + in + "' '" + file("out.png") + "'", 3, "no alpha channel"},
               {"'" + deep + "' '" + file("out.png") + "'", 3, "nested deeper than 64 levels"},
               {"--tree '" + deep + "'", 3, "nested deeper than 64 levels"},
               {full + "--ppm '" + picture + "' '" + file("out.png") + "'", 3, "File too large"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // No case, including the failed streamed write, may leave out.png behind.
    EXPECT_FALSE(fs::exists(file("out.png")));
  }
  const ToolRun help = run("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("usage: kig-convert"), std::string::npos);
}

TEST_F(KigConvert, ConvertsTheCommittedNetpbmFixture) {
  const ToolRun r = run(std::string("--ppm '") + DSK_TEST_DATA + "/demo.ilbm' -");
  ASSERT_EQ(r.code, 0) << r.err;
  // 13 is the length of "P6\n64 48\n255\n".
  EXPECT_EQ(r.out.substr(0, 13), "P6\n64 48\n255\n");
  EXPECT_EQ(r.out.size(), 13u + 64 * 48 * 3);
}

// --ppm streams palette pictures on its own path; it must give the plug-in's pixels
// byte for byte, and files that path does not take (more than 8 planes, a CMAP short of
// some plane values, bodies that fail) must come out of the plug-in path as before.
TEST_F(KigConvert, PpmGivesThePluginPixelsOnEveryPath) {
  // A ByteRun1 body whose last row is cut short.
  Bytes packed =
      byteRun1(planarBody(40, 6, 4, [](unsigned x, unsigned y) { return (x * 5 + y) % 16; }), 20);
  // Dropping the last 5 bytes leaves the final row (row 5 of 6) short of data, so decoding fails
  // there.
  packed.resize(packed.size() - 5);
  // Compression 1 with 4 planes of 40 pixels gives the 20-byte rows the body was packed with.
  const Bytes cut = form("ILBM", {bmhd(40, 6, 4, 1), cmap(16), chunk("BODY", packed)});
  const struct {
    const char* name;
    Bytes file;
    const char* error; // null: converts
  } cases[] = {
      {"1 plane, odd width, plain", palettePicture(13, 5, 1, 2, 2, false, false), nullptr},
      {"3 planes, ByteRun1", palettePicture(37, 9, 3, 8, 8, true, false), nullptr},
      {"5 planes, masked, wide rows", palettePicture(203, 7, 5, 32, 32, true, true), nullptr},
      {"8 planes, ByteRun1", palettePicture(515, 11, 8, 256, 256, true, false), nullptr},
      {"8 planes, plain", palettePicture(256, 3, 8, 256, 256, false, false), nullptr},
      {"6 planes, CMAP short of the planes", palettePicture(70, 5, 6, 40, 40, true, false),
       nullptr},
      {"8 planes, 253 colours (as netpbm writes)", palettePicture(515, 9, 8, 253, 253, true, false),
       nullptr},
      {"8 planes, 253 colours, values beyond", palettePicture(515, 9, 8, 253, 256, true, false),
       "beyond the"},
      {"24 planes", palettePicture(33, 4, 24, 64, 64, true, false), nullptr},
      {"value beyond the CMAP", palettePicture(30, 4, 4, 10, 16, false, false), "beyond the"},
      {"24 planes beyond the CMAP", palettePicture(9, 2, 24, 4, 9, false, false), "beyond the"},
      {"ByteRun1 body cut short", cut, "runs out in row 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = write("in.ilbm", c.file);
    std::string want;
    kig_bmi::KigImage image;
    std::uint32_t fullW = 0, fullH = 0;
    std::string error;
    platform::ConsoleInteraction console(false, false);
    // The plug-in's own decoder with default options gives the expected bytes, and whether it
    // succeeds must match whether the case expects an error.
    const bool decoded = kig_bmi::decodeKigFile(in, {}, console, image, fullW, fullH, &error);
    ASSERT_EQ(decoded, c.error == nullptr) << error;
    if (decoded)
      want = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n" +
             std::string(image.rgb.begin(), image.rgb.end());
    // Removed before both runs so that the existence checks reflect only this case.
    fs::remove(file("out.ppm"));
    // Standard output and a named file are written in different ways by the streamed path, so both
    // are compared.
    for (const std::string& out : {std::string("-"), file("out.ppm")}) {
      const ToolRun r = run("--ppm '" + in + "' '" + out + "'");
      const std::string got = out == "-" ? r.out : read("out.ppm");
      if (c.error) {
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(fs::exists(file("out.ppm")));
        continue;
      }
      ASSERT_EQ(r.code, 0) << r.err;
      // Comparing with EXPECT_TRUE keeps a mismatch from printing the binary pixels; only the
      // sizes are shown.
      EXPECT_TRUE(got == want) << out << ": " << got.size() << " bytes, " << want.size()
                               << " expected";
    }
  }
}
