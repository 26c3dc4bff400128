// Cross-checks against files written and decoded by programs nobody here wrote:
// netpbm's ppmtoilbm/ilbmtoppm for ILBM bodies, ImageMagick's DDS writer and decoder
// for DXT1/DXT3/DXT5 surfaces. Skipped with a message when the programs are missing.
#include "iff/ilbm.h"
#include "iff/image.h"
#include "iff_builder.h"
#include "platform/file_io.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace iff;
using namespace ifftest;
namespace fs = std::filesystem;

namespace {

// The shell's `command -v` exits with 0 only when the name resolves.
bool haveProgram(const char* name) {
  return platform::runProcess({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}) == 0;
}
// Runs the line through `sh -c` and reports exit status 0; callers put paths in single quotes.
bool sh(const std::string& cmd) {
  return platform::runProcess({"sh", "-c", cmd}) == 0;
}

fs::path scratch(const char* name) {
  const char* base = std::getenv("DSK_TEST_TMP");
  // DSK_TEST_TMP, when set, takes the place of the build directory; each test gets its own folder
  // below iff_peers, created when missing.
  fs::path dir = fs::path(base ? base : DSK_TEST_BINARY_DIR) / "iff_peers" / name;
  fs::create_directories(dir);
  return dir;
}

// The pixels of a binary PPM (P6, maxval 255).
std::vector<std::uint8_t> readPpm(const fs::path& path, unsigned& w, unsigned& h) {
  auto bytes = platform::readWholeFile(path);
  if (!bytes) return {};
  // The header is scanned from at most the first 64 bytes.
  std::string header(bytes->begin(), bytes->begin() + std::min<std::size_t>(bytes->size(), 64));
  unsigned maxval = 0;
  int used = 0;
  // %n stores the offset just past maxval; a header other than P6 or a maxval other than 255 gives
  // an empty result.
  if (std::sscanf(header.c_str(), "P6 %u %u %u%n", &w, &h, &maxval, &used) != 3 || maxval != 255)
    return {};
  // One whitespace byte follows maxval: for "P6 16 5 255\n", used is 11 and the pixels start at
  // 12.
  const std::size_t start = static_cast<std::size_t>(used) + 1;
  return std::vector<std::uint8_t>(bytes->begin() + static_cast<std::ptrdiff_t>(start),
                                   bytes->end());
}

} // namespace

TEST(Peers, NetpbmIlbmDecodesToTheSamePixelsAsIlbmtoppm) {
  if (!haveProgram("ppmtoilbm") || !haveProgram("ilbmtoppm") || !haveProgram("convert"))
    GTEST_SKIP() << "netpbm (ppmtoilbm, ilbmtoppm) or ImageMagick convert not installed";
  registerIlbmChunkKinds();
  const fs::path dir = scratch("netpbm");
  // Widths whose plane rows are an even number of bytes (the writer pads to even).
  const struct {
    unsigned w, h;
    int colours;
    const char* method;
  } cases[] = {
      {16, 5, 2, "none"}, {32, 9, 16, "byterun1"}, {48, 7, 200, "byterun1"}, {64, 3, 5, "none"}};
  for (const auto& c : cases) {
    const std::string tag = std::to_string(c.w) + "x" + std::to_string(c.h) + "_" + c.method;
    SCOPED_TRACE(tag);
    const fs::path ppm = dir / (tag + ".ppm"), ilbm = dir / (tag + ".ilbm"),
                   back = dir / (tag + "_back.ppm");
    // A fixed seed and a reduced colour count give a reproducible palette picture for ppmtoilbm to
    // index.
    ASSERT_TRUE(sh("convert -size " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                   " plasma:fractal -seed 7 +dither -colors " + std::to_string(c.colours) +
                   " -depth 8 ppm:'" + ppm.string() + "' 2>/dev/null"));
    // At most 8 planes, compressed or not according to c.method.
    ASSERT_TRUE(sh("ppmtoilbm -maxplanes 8 -cmethod " + std::string(c.method) + " '" +
                   ppm.string() + "' > '" + ilbm.string() + "' 2>/dev/null"));
    // ilbmtoppm's output serves as the expected pixels.
    ASSERT_TRUE(sh("ilbmtoppm '" + ilbm.string() + "' > '" + back.string() + "' 2>/dev/null"));
    unsigned w = 0, h = 0;
    const auto expected = readPpm(back, w, h);
    ASSERT_EQ(expected.size(), std::size_t{c.w} * c.h * 3);
    IffFile file;
    ASSERT_TRUE(file.load(ilbm));
    const auto pic = choosePicture(file);
    ASSERT_TRUE(pic.body && pic.palette && pic.header);
    std::vector<std::uint8_t> rgb;
    std::string error;
    ASSERT_TRUE(decodeBodyRgb(pic, rgb, &error)) << error;
    // RGB bytes must match exactly.
    EXPECT_EQ(rgb, expected);
  }
}

TEST(Peers, ImageMagickDdsSurfacesDecodeLikeImageMagick) {
  if (!haveProgram("convert")) GTEST_SKIP() << "ImageMagick convert not installed";
  registerIlbmChunkKinds();
  const fs::path dir = scratch("dds");
  // This ImageMagick writes DXT1 and DXT5 only (it answers dxt3 with DXT5), so the DXT3
  // case rewrites its DXT5 file with explicit 4-bit alpha and lets ImageMagick decode that.
  const struct {
    const char* compression;
    std::uint32_t fourCc;
    const char* source;
  } cases[] = {
      {"dxt1", kFourCcDxt1, "plasma:fractal"},
      {"dxt3", kFourCcDxt3, "gradient:rgba(255,0,0,1)-rgba(0,0,255,0.1)"},
      {"dxt5", kFourCcDxt5, "gradient:rgba(255,200,0,1)-rgba(0,90,255,0)"},
  };
  const auto rewriteAsDxt3 = [](const fs::path& path) {
    auto bytes = platform::readWholeFile(path);
    // Byte 87 is the last character of the fourCC at offset 84 in the 128-byte DDS header; only a
    // DXT5 file is changed.
    if (!bytes || bytes->size() < 128 || (*bytes)[87] != '5') return false;
    (*bytes)[87] = '3';
    std::uint32_t seed = 12345;
    // In each 16-byte block, the first 8 bytes are replaced by pseudo-random bytes, which DXT3
    // reads as explicit 4-bit alpha.
    for (std::size_t o = 128; o + 16 <= bytes->size(); o += 16)
      for (std::size_t i = 0; i < 8; ++i) {
        seed = seed * 1103515245u + 12345u;
        (*bytes)[o + i] = static_cast<std::uint8_t>(seed >> 16);
      }
    return platform::writeFileAtomic(path, *bytes);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compression);
    const fs::path dds = dir / (std::string(c.compression) + ".dds"),
                   raw = dir / (std::string(c.compression) + ".rgba");
    // 37 x 21: partial blocks at the right and bottom edges.
    ASSERT_TRUE(sh(std::string("convert -seed 3 -size 37x21 '") + c.source +
                   "' -define dds:compression=" + c.compression + " -define dds:mipmaps=0 '" +
                   dds.string() + "' 2>/dev/null"));
    if (c.fourCc == kFourCcDxt3) {
      ASSERT_TRUE(rewriteAsDxt3(dds));
    }
    // ImageMagick decodes the same DDS to raw 8-bit RGBA for comparison.
    ASSERT_TRUE(
        sh("convert '" + dds.string() + "' -depth 8 rgba:'" + raw.string() + "' 2>/dev/null"));
    const auto ddsBytes = platform::readWholeFile(dds);
    const auto expected = platform::readWholeFile(raw);
    ASSERT_TRUE(ddsBytes && expected);
    ASSERT_GT(ddsBytes->size(), 128u);
    const auto le32 = [&](std::size_t o) {
      return std::uint32_t((*ddsBytes)[o]) | std::uint32_t((*ddsBytes)[o + 1]) << 8 |
             std::uint32_t((*ddsBytes)[o + 2]) << 16 | std::uint32_t((*ddsBytes)[o + 3]) << 24;
    };
    ASSERT_EQ(le32(84), c.fourCc);
    // The DDS header stores the height at offset 12 and the width at offset 16.
    const std::uint16_t h = static_cast<std::uint16_t>(le32(12)),
                        w = static_cast<std::uint16_t>(le32(16));
    // Wrap the DDS payload in an S3TC chunk and read it back through the container.
    Bytes s3tc;
    put32(s3tc, 0);
    put32(s3tc, c.fourCc);
    put16(s3tc, 0);
    put16(s3tc, 0);
    put16(s3tc, 0);
    put16(s3tc, w);
    put16(s3tc, h);
    // The data size is everything after the 128-byte header.
    put32(s3tc, static_cast<std::uint32_t>(ddsBytes->size() - 128));
    s3tc.insert(s3tc.end(), ddsBytes->begin() + 128, ddsBytes->end());
    IffFile file;
    // Zero planes, with the picture taken from the S3TC chunk.
    ASSERT_TRUE(file.load(form("ILBM", {bmhd(w, h, 0), chunk("S3TC", s3tc)})));
    const auto img = decodePicture(choosePicture(file));
    ASSERT_TRUE(img.ok()) << img.error;
    ASSERT_EQ(img.rgba.size(), expected->size());
    int worst = 0;
    // Tracks the largest difference between any two matching channel bytes.
    for (std::size_t i = 0; i < img.rgba.size(); ++i)
      worst = std::max(worst, std::abs(int(img.rgba[i]) - int((*expected)[i])));
    // Interpolated colours and alphas may round either way by one step.
    EXPECT_LE(worst, 1) << "largest channel difference";
  }
}
