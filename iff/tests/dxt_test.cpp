// DXT decoding: colour tables of both block modes, explicit and interpolated alpha,
// partial edge blocks and the step failures of the surface decode.
#include "iff/dxt.h"
#include "iff/ilbm.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

using namespace iff;

namespace {
using Px = std::array<int, 4>; // b, g, r, a
Px pixel(const std::vector<std::uint8_t>& bgra, std::size_t i) {
  return {bgra[i * 4], bgra[i * 4 + 1], bgra[i * 4 + 2], bgra[i * 4 + 3]};
}
std::vector<std::uint8_t> decode(std::uint32_t fourCc, const std::vector<std::uint8_t>& blocks,
                                 unsigned w, unsigned h) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4, 0xCD);
  EXPECT_TRUE(dxtDecode(fourCc, blocks, w, h, out));
  return out;
}
// Colour block: color0, color1 little-endian; indices 0,1,2,3 repeating.
std::vector<std::uint8_t> colourBlock(std::uint16_t c0, std::uint16_t c1) {
  return {static_cast<std::uint8_t>(c0),
          static_cast<std::uint8_t>(c0 >> 8),
          static_cast<std::uint8_t>(c1),
          static_cast<std::uint8_t>(c1 >> 8),
          0xE4,
          0xE4,
          0xE4,
          0xE4};
}
} // namespace

TEST(Dxt, ColourBlocksInBothModes) {
  const auto four = decode(kFourCcDxt1, colourBlock(0xF800, 0x001F), 4, 4);
  EXPECT_EQ(pixel(four, 0), (Px{0, 0, 255, 255}));
  EXPECT_EQ(pixel(four, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(four, 2), (Px{85, 0, 170, 255}));
  EXPECT_EQ(pixel(four, 3), (Px{170, 0, 85, 255}));
  // color0 <= color1: three colours and transparent black.
  const auto three = decode(kFourCcDxt1, colourBlock(0x001F, 0xF800), 4, 4);
  EXPECT_EQ(pixel(three, 2), (Px{127, 0, 127, 255}));
  EXPECT_EQ(pixel(three, 3), (Px{0, 0, 0, 0}));
  // Equal end points are three-colour mode too; 565 expands by bit replication.
  const auto equal = decode(kFourCcDxt1, colourBlock(0x8410, 0x8410), 4, 4);
  EXPECT_EQ(pixel(equal, 0), (Px{132, 130, 132, 255}));
  EXPECT_EQ(pixel(equal, 3), (Px{0, 0, 0, 0}));
  // DXT3/DXT5 colour blocks are always four-colour.
  std::vector<std::uint8_t> dxt3(8, 0xFF);
  const auto cb = colourBlock(0x001F, 0xF800);
  dxt3.insert(dxt3.end(), cb.begin(), cb.end());
  EXPECT_EQ(pixel(decode(kFourCcDxt3, dxt3, 4, 4), 3), (Px{85, 0, 170, 255}));
}

TEST(Dxt, ExplicitAndInterpolatedAlpha) {
  const auto cb = colourBlock(0xFFFF, 0x0000);
  std::vector<std::uint8_t> dxt3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  dxt3.insert(dxt3.end(), cb.begin(), cb.end());
  const auto a3 = decode(kFourCcDxt3, dxt3, 4, 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a3[static_cast<std::size_t>(i) * 4 + 3], i * 17) << i;

  // Codes 0..7 for pixels 0..7, then code 1.
  std::uint64_t codes = 0;
  for (int i = 0; i < 16; ++i) codes |= std::uint64_t(i < 8 ? i : 1) << (3 * i);
  auto dxt5 = [&](std::uint8_t a0, std::uint8_t a1) {
    std::vector<std::uint8_t> b = {a0, a1};
    for (int i = 0; i < 6; ++i) b.push_back(static_cast<std::uint8_t>(codes >> (8 * i)));
    b.insert(b.end(), cb.begin(), cb.end());
    std::vector<int> alpha;
    const auto px = decode(kFourCcDxt5, b, 4, 4);
    for (int i = 0; i < 9; ++i) alpha.push_back(px[static_cast<std::size_t>(i) * 4 + 3]);
    return alpha;
  };
  EXPECT_EQ(dxt5(255, 0), (std::vector<int>{255, 0, 219, 182, 146, 109, 73, 36, 0}));
  EXPECT_EQ(dxt5(0, 255), (std::vector<int>{0, 255, 51, 102, 153, 204, 0, 255, 255}));
}

TEST(Dxt, PartialEdgeBlocksAreCropped) {
  // 5 x 3: two blocks across, one down.
  // Solid blocks: every index 0 (color0).
  auto blocks = colourBlock(0xF800, 0x0000);
  auto second = colourBlock(0x07E0, 0x0000);
  for (int i = 4; i < 8; ++i)
    blocks[static_cast<std::size_t>(i)] = second[static_cast<std::size_t>(i)] = 0;
  blocks.insert(blocks.end(), second.begin(), second.end());
  const auto px = decode(kFourCcDxt1, blocks, 5, 3);
  EXPECT_EQ(px.size(), 5u * 3 * 4);
  EXPECT_EQ(pixel(px, 3), (Px{0, 0, 255, 255}));
  EXPECT_EQ(pixel(px, 4), (Px{0, 255, 0, 255}));
  EXPECT_EQ(pixel(px, 14), (Px{0, 255, 0, 255}));
}

TEST(Dxt, SurfaceDecodeFailsAtTheRightStep) {
  IlbmS3tcChunk chunk;
  chunk.width = 5;
  chunk.height = 3;
  const struct {
    const char* name;
    std::uint32_t fourCc;
    std::size_t size;
    S3tcStep step;
  } cases[] = {{"DXT1 exact", kFourCcDxt1, 16, S3tcStep::None},
               {"DXT5 exact", kFourCcDxt5, 32, S3tcStep::None},
               {"DXT1 one byte short", kFourCcDxt1, 15, S3tcStep::SizeMismatch},
               {"DXT1 one byte over", kFourCcDxt1, 17, S3tcStep::SizeMismatch},
               {"unknown FourCC", 0x12345678, 16, S3tcStep::CreateSource}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chunk.fourCc = c.fourCc;
    chunk.data.assign(c.size, 0);
    const auto r = decodeS3tc(chunk);
    EXPECT_EQ(r.failedStep, c.step);
    EXPECT_EQ(r.bgra.size(), c.step == S3tcStep::None ? 60u : 0u);
  }
  EXPECT_STREQ(s3tcStepMessage(S3tcStep::SizeMismatch),
               "Direct draw surface size doesn't match stored surface size");
  chunk.width = 0;
  chunk.fourCc = kFourCcDxt1;
  EXPECT_EQ(decodeS3tc(chunk).failedStep, S3tcStep::CreateSource);
}

namespace {
// A surface of random blocks; every fifth block gets equal colour (and alpha) end
// points, the boundary of the three-colour and six-step modes.
std::vector<std::uint8_t> randomSurface(std::uint32_t fourCc, unsigned w, unsigned h,
                                        std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> blocks(*dxtSurfaceBytes(fourCc, w, h));
  for (auto& b : blocks) b = static_cast<std::uint8_t>(rng());
  const std::size_t size = dxtBlockBytes(fourCc), colour = size - 8;
  for (std::size_t at = 0; at < blocks.size(); at += 5 * size) {
    blocks[at + colour + 2] = blocks[at + colour];
    blocks[at + colour + 3] = blocks[at + colour + 1];
    if (size == 16) blocks[at + 1] = blocks[at];
  }
  return blocks;
}

// Every alpha end-point pair (a0, a1) once, with codes 0..7 twice over, so each of the
// 8 alpha values of every pair is decoded; the colour end points run through every pair
// of 6-bit greens (and 5-bit reds and blues), so each (2a + b + 1) / 3 a colour channel
// can ask for appears.
std::vector<std::uint8_t> everyEndPointPair() {
  std::vector<std::uint8_t> blocks;
  std::uint64_t codes = 0;
  for (int i = 0; i < 16; ++i) codes |= std::uint64_t(i % 8) << (3 * i);
  for (unsigned k = 0; k < 65536; ++k) {
    const unsigned g0 = k & 63, g1 = (k >> 6) & 63;
    const unsigned c0 = ((g0 >> 1) << 11) | (g0 << 5) | (31 - (g0 >> 1));
    const unsigned c1 = ((g1 >> 1) << 11) | (g1 << 5) | (31 - (g1 >> 1));
    blocks.push_back(static_cast<std::uint8_t>(k));
    blocks.push_back(static_cast<std::uint8_t>(k >> 8));
    for (int i = 0; i < 6; ++i) blocks.push_back(static_cast<std::uint8_t>(codes >> (8 * i)));
    for (unsigned v : {c0 & 255, c0 >> 8, c1 & 255, c1 >> 8, 0xE4u, 0x1Bu, 0xE4u, 0x1Bu})
      blocks.push_back(static_cast<std::uint8_t>(v));
  }
  return blocks;
}
} // namespace

// The vector decoders must give the scalar reference's bytes: random blocks of every
// format at sizes with and without partial edge blocks, and every end-point pair of the
// divisions done by multiplication.
TEST(Dxt, VectorDecodersGiveTheScalarBytes) {
  const struct {
    const char* name;
    std::uint32_t fourCc;
    unsigned w, h;
  } cases[] = {{"DXT1 whole groups", kFourCcDxt1, 256, 64},
               {"DXT1 ragged", kFourCcDxt1, 101, 39},
               {"DXT1 narrower than a group", kFourCcDxt1, 29, 8},
               {"DXT2 ragged", kFourCcDxt2, 67, 10},
               {"DXT3 whole groups", kFourCcDxt3, 128, 32},
               {"DXT3 ragged", kFourCcDxt3, 97, 21},
               {"DXT4 ragged", kFourCcDxt4, 35, 6},
               {"DXT5 whole groups", kFourCcDxt5, 160, 48},
               {"DXT5 ragged", kFourCcDxt5, 63, 17},
               {"DXT5 one row of pixels", kFourCcDxt5, 64, 1}};
  std::vector<DxtKernel> kernels;
  for (DxtKernel k : {DxtKernel::Auto, DxtKernel::Avx2})
    if (dxtKernelAvailable(k)) kernels.push_back(k);
  auto compare = [&](std::uint32_t fourCc, const std::vector<std::uint8_t>& blocks, unsigned w,
                     unsigned h) {
    std::vector<std::uint8_t> want(std::size_t{w} * h * 4, 0xCD);
    ASSERT_TRUE(dxtDecode(fourCc, blocks, w, h, want, DxtKernel::Scalar));
    for (DxtKernel k : kernels) {
      std::vector<std::uint8_t> got(want.size(), 0x5A);
      ASSERT_TRUE(dxtDecode(fourCc, blocks, w, h, got, k));
      for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(int(got[i]), int(want[i]))
            << "kernel " << int(k) << ", pixel " << i / 4 << " (x " << i / 4 % w << ", y "
            << i / 4 / w << "), byte " << i % 4;
    }
  };
  std::uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    compare(c.fourCc, randomSurface(c.fourCc, c.w, c.h, seed++), c.w, c.h);
  }
  SCOPED_TRACE("every end-point pair");
  const auto pairs = everyEndPointPair();
  compare(kFourCcDxt5, pairs, 1024, 256);
  compare(kFourCcDxt3, pairs, 1024, 256);
  // A kernel the processor lacks is refused rather than run.
  if (!dxtKernelAvailable(DxtKernel::Avx2)) {
    std::vector<std::uint8_t> out(64);
    EXPECT_FALSE(dxtDecode(kFourCcDxt1, std::vector<std::uint8_t>(8), 4, 4, out, DxtKernel::Avx2));
  }
}
