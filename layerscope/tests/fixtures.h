// fixtures.h: small KIG and PSD files for the viewer's tests, made in the formats'
// layouts by the IFF and PSD test builders.
#pragma once

#include "iff/ilbm.h"
#include "iff_builder.h"
#include "psd_builder.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace lstest {

using Bytes = std::vector<std::uint8_t>;

// A palette picture w x h of `planes` planes whose pixel values are v(x, y), with a CMAP
// of `colours` entries (entry i is (i, 255-i, i*7)).
template <class F>
Bytes ilbm(unsigned w, unsigned h, unsigned planes, unsigned colours, F v) {
  using namespace ifftest;
  return form("ILBM", {bmhd(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                            static_cast<std::uint8_t>(planes)),
                       cmap(colours), chunk("BODY", planarBody(w, h, planes, v))});
}

// A 16 x 16 KIG with a FORM MIPM whose CONT count is `count` and one level LIST per
// level (8, 4, 2, 1 pixels square).
inline Bytes mipKig(unsigned count) {
  using namespace ifftest;
  auto level = [](unsigned size) {
    return group("LIST", "ILBM",
                 {ilbm(size, size, 2, 4, [](unsigned x, unsigned) { return x % 4; })});
  };
  return group("CAT ", "ILBM",
               {ilbm(16, 16, 2, 4, [](unsigned x, unsigned y) { return (x + y) % 4; }),
                form("MIPM", {chunk("CONT", {static_cast<std::uint8_t>(count), 0})}), level(8),
                level(4), level(2), level(1)});
}

// A 4 x 4 S3TC picture of one block (DXT1: 8 bytes, opaque white; DXT5: 16 bytes,
// white with alpha 0x80).
inline Bytes s3tcKig(std::uint32_t fourCc) {
  using namespace ifftest;
  Bytes s;
  put32(s, 0);
  put32(s, fourCc);
  put16(s, 0);
  put16(s, 0);
  put16(s, 0);
  put16(s, 4);
  put16(s, 4);
  Bytes block;
  if (fourCc != iff::kFourCcDxt1) block = {0x80, 0x80, 0, 0, 0, 0, 0, 0};
  for (std::uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}) block.push_back(b);
  put32(s, static_cast<std::uint32_t>(block.size()));
  s.insert(s.end(), block.begin(), block.end());
  return form("ILBM", {bmhd(4, 4, 0), chunk("S3TC", s)});
}

inline void writeFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::filesystem::path tempDir(const std::string& name) {
  const auto dir = std::filesystem::path(DSK_TEST_BINARY_DIR) / "layerscope-tmp" / name;
  std::filesystem::create_directories(dir);
  return dir;
}

// A 5 x 3 RGB document with four channels (the fourth named "Shine" through resource
// 1006, and holding merged transparency), a negative layer count of -3, and three
// layers: "Back" (full size, colour and transparency), "Spot" (4 x 2 at 1,2 with a
// 3 x 2 user mask) and a layer named with blanks only.
inline Bytes layeredPsd() {
  using namespace psdtest;
  Document d;
  d.channels = 4;
  d.width = 5;
  d.height = 3;
  d.resources = {alphaNames({"Shine"})};
  d.negativeLayerCount = true;
  for (int c = 0; c < 4; ++c)
    d.merged.push_back(plane(5, 3, [c](unsigned x, unsigned y) { return 40 * c + 10 * x + y; }));
  Layer a{"Back", 0, 0, 3, 5, false, 0, 0, 0, 0, {}};
  for (int c = -1; c < 3; ++c)
    a.channels.push_back({static_cast<std::int16_t>(c),
                          plane(5, 3, [c](unsigned x, unsigned) { return 50 * (c + 1) + x; })});
  Layer b{"Spot", 1, 2, 3, 6, true, 0, 0, 2, 3, {}};
  b.channels.push_back({0, plane(4, 2, [](unsigned, unsigned) { return 200; })});
  b.channels.push_back({-2, plane(3, 2, [](unsigned x, unsigned) { return x * 100; })});
  b.channels.push_back({7, plane(4, 2, [](unsigned, unsigned) { return 1; })});
  Layer c{"  ", 0, 0, 1, 1, false, 0, 0, 0, 0, {{0, {9}}}};
  d.layers = {a, b, c};
  return build(d);
}

} // namespace lstest
