// export_test_util.h: per-test scratch folders (own registry store and log), scene
// files written by the tests (OBJ text, glTF with an embedded buffer) and a small KIG
// writer.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include "kif/registry.h"
#include "kif_exp/settings.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kif_exp::test {

// A fresh folder named after the test, with the registry store, the exporter's log and
// settings file inside it, and the exporter and chunk library states reset.
inline std::filesystem::path freshDir() {
  // DSK_TEST_TMP picks the scratch root at run time; without it the folders go under the
  // DSK_TEST_BINARY_DIR path fixed at build time, always in a "kif_exp" subfolder.
  const char* root = std::getenv("DSK_TEST_TMP");
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path parent =
      std::filesystem::path{root != nullptr ? root : DSK_TEST_BINARY_DIR} / "kif_exp";
  std::filesystem::create_directories(parent);
  // The folder name is "Suite.Test-XXXXXX"; mkdtemp replaces the six X characters in place with a
  // unique suffix, so reruns of the same test never share a folder.
  std::string pattern =
      (parent / (std::string{info->test_suite_name()} + "." + info->name() + "-XXXXXX")).string();
  // ADD_FAILURE marks the test failed but lets it continue, so the returned path is then the
  // pattern string as it stands.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
  const std::filesystem::path dir{pattern};
  ::setenv("DSK_REGISTRY", (dir / "registry").c_str(), 1);
  // Both paths are assigned after resetExporterState, so the reset cannot replace them with other
  // values.
  resetExporterState();
  exporterState().logPath = dir / "LOGFILE.TXT";
  exporterState().iniPath = dir / "KorTools.INI";
  kif::resetKifContext();
  return dir;
}

// The parent folders are created first. Binary mode writes the text byte for byte with no newline
// translation, and the path is returned so a call can be passed straight on.
inline std::filesystem::path writeText(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out{path, std::ios::binary};
  out << text;
  return path;
}

// A file that cannot be opened yields an empty vector, because the stream iterator starts at
// end-of-stream.
inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>(in), {}};
}

// ---- OBJ ----------------------------------------------------------------------------

// A triangle standing 2000 units tall (the file's y): the scale reference at scale 1.
inline std::string objDravik(int firstVertex, std::string_view name = "dravik") {
  // firstVertex is the 1-based OBJ index of this object's first vertex in the whole file, so a
  // second object after one dravik passes 4: "f 4 5 6".
  std::ostringstream s;
  s << "o " << name << "\nv 0 0 0\nv 10 0 0\nv 0 2000 0\nf " << firstVertex << " "
    << firstVertex + 1 << " " << firstVertex + 2 << "\n";
  return s.str();
}

// A unit quad of side `size` at height y, as one OBJ polygon (two triangles sharing a
// hidden diagonal once the host fans it).
inline std::string objQuad(std::string_view name, int firstVertex, double x, double size) {
  // The quad lies in the y = 0 plane and extends toward negative z; for x 5 and size 2 the corners
  // are (5,0,0), (7,0,0), (7,0,-2), (5,0,-2), listed in that order in a single four-index face.
  std::ostringstream s;
  s << "o " << name << "\n";
  s << "v " << x << " 0 0\nv " << x + size << " 0 0\nv " << x + size << " 0 " << -size << "\nv "
    << x << " 0 " << -size << "\n";
  s << "f " << firstVertex << " " << firstVertex + 1 << " " << firstVertex + 2 << " "
    << firstVertex + 3 << "\n";
  return s.str();
}

// ---- glTF ---------------------------------------------------------------------------

inline std::string base64(const std::vector<std::uint8_t>& bytes) {
  // Standard base64 alphabet; each 6-bit group indexes one character.
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Full 3-byte groups are consumed first; the test i + 2 < size stops before a partial group.
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes pack into 24 bits, read out as four 6-bit indices from the top down.
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += k[v >> 18], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += k[v & 63];
  }
  // Leftover bytes are padded: one byte gives two characters plus "==", two bytes give three plus
  // "=". For the single byte 0x4D, v is 0x4D0000, giving indices 19 and 16, so "TQ==". Empty input
  // gives an empty string.
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = bytes[i] << 16;
    out += k[v >> 18], out += k[(v >> 12) & 63], out += "==";
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8;
    out += k[v >> 18], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += '=';
  }
  return out;
}

// One glTF mesh with a single triangle primitive: float positions and 32-bit indices, plus
// optional skinning data and morph targets.
struct GltfMesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::uint32_t> indices;
  // Skinning (per vertex, four joints of the node's skin and their weights), optional.
  std::vector<std::array<std::uint16_t, 4>> joints{};
  // Weights are written only when joints is non-empty, and their accessor count is weights.size().
  std::vector<std::array<float, 4>> weights{};
  // Morph targets: per target, a position offset per vertex.
  std::vector<std::vector<std::array<float, 3>>> targets{};
};
struct GltfNode {
  std::string name;
  int mesh = -1; // index into the meshes, -1 for an empty node
  std::array<float, 3> translation{0, 0, 0};
  std::array<float, 4> rotation{0, 0, 0, 1}; // x, y, z, w
  std::array<float, 3> scale{1, 1, 1};
  std::vector<int> children{}; // node indices; nodes nobody lists are top-level
  // Index into the skins argument of gltf; -1 leaves the "skin" key out.
  int skin = -1;               // index into the skins
};
// One animation channel: key times in seconds and values (3 or 4 floats a key).
struct GltfChannel {
  // Index of the animated node in the nodes vector.
  int node = 0;
  std::string path; // "translation" or "rotation"
  std::vector<float> times;
  // The output accessor count is times.size(), so values needs 3 floats per key for translation
  // and 4 for rotation.
  std::vector<float> values;
};

// A glTF 2.0 file (JSON, buffer as a data URI): nodes with children, meshes and one
// animation of linear channels.
inline std::string gltf(const std::vector<GltfMesh>& meshes, const std::vector<GltfNode>& nodes,
                        const std::vector<GltfChannel>& channels = {},
                        const std::vector<std::vector<int>>& skins = {}) {
  // One binary buffer holds every mesh, key and matrix. Each element written is a multiple of 4
  // bytes, so every view starts 4-byte aligned.
  std::vector<std::uint8_t> buf;
  auto put = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    buf.insert(buf.end(), b, b + n);
  };
  // Each buffer view gets exactly one accessor, appended at the same moment, so the view counter
  // is also the accessor index used in all JSON references.
  std::ostringstream views, accessors, meshJson;
  int view = 0;
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    const GltfMesh& g = meshes[m];
    // The POSITION accessor carries per-axis min and max bounds, collected here from all
    // positions.
    std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const auto& p : g.positions)
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    // The positions accessor index; the indices accessor is always the next one.
    const int posView = view;
    const std::size_t posOffset = buf.size();
    for (const auto& p : g.positions) put(p.data(), 12);
    const std::size_t idxOffset = buf.size();
    for (std::uint32_t i : g.indices) put(&i, 4);
    // A nonzero view count means earlier entries exist and need a separating comma; the comma
    // operator emits all three separators.
    if (view) views << ",", accessors << ",", meshJson << ",";
    // Each view's byteLength is the difference of buffer offsets. With 3 positions and 3 indices
    // as the first mesh: view 0 has offset 0 and length 36, view 1 has offset 36 and length 12.
    views << R"({"buffer":0,"byteOffset":)" << posOffset << R"(,"byteLength":)"
          << idxOffset - posOffset << R"(},{"buffer":0,"byteOffset":)" << idxOffset
          << R"(,"byteLength":)" << buf.size() - idxOffset << "}";
    // 5126 is the glTF float component type and 5125 is unsigned 32-bit int.
    accessors << R"({"bufferView":)" << view << R"(,"componentType":5126,"count":)"
              << g.positions.size() << R"(,"type":"VEC3","min":[)" << lo[0] << "," << lo[1] << ","
              << lo[2] << "],\"max\":[" << hi[0] << "," << hi[1] << "," << hi[2] << "]},"
              << R"({"bufferView":)" << view + 1 << R"(,"componentType":5125,"count":)"
              << g.indices.size() << R"(,"type":"SCALAR"})";
    view += 2;
    std::string extraAttributes, targetsJson;
    if (!g.joints.empty()) {
      const std::size_t jOffset = buf.size();
      // Four uint16 joints make 8 bytes a vertex, and four float weights make 16; 5123 is unsigned
      // 16-bit.
      for (const auto& j : g.joints) put(j.data(), 8);
      const std::size_t wOffset = buf.size();
      for (const auto& w : g.weights) put(w.data(), 16);
      views << R"(,{"buffer":0,"byteOffset":)" << jOffset << R"(,"byteLength":)"
            << wOffset - jOffset << R"(},{"buffer":0,"byteOffset":)" << wOffset
            << R"(,"byteLength":)" << buf.size() - wOffset << "}";
      accessors << R"(,{"bufferView":)" << view << R"(,"componentType":5123,"count":)"
                << g.joints.size() << R"(,"type":"VEC4"},{"bufferView":)" << view + 1
                << R"(,"componentType":5126,"count":)" << g.weights.size() << R"(,"type":"VEC4"})";
      // Spliced into the primitive's attributes right after POSITION.
      extraAttributes =
          ",\"JOINTS_0\":" + std::to_string(view) + ",\"WEIGHTS_0\":" + std::to_string(view + 1);
      view += 2;
    }
    // Each morph target takes one view and one VEC3 accessor with its own bounds.
    for (std::size_t t = 0; t < g.targets.size(); ++t) {
      const std::size_t tOffset = buf.size();
      std::array<float, 3> tlo{1e30f, 1e30f, 1e30f}, thi{-1e30f, -1e30f, -1e30f};
      for (const auto& p : g.targets[t]) {
        put(p.data(), 12);
        for (int k = 0; k < 3; ++k)
          tlo[k] = std::min(tlo[k], p[k]), thi[k] = std::max(thi[k], p[k]);
      }
      views << R"(,{"buffer":0,"byteOffset":)" << tOffset << R"(,"byteLength":)"
            << buf.size() - tOffset << "}";
      accessors << R"(,{"bufferView":)" << view << R"(,"componentType":5126,"count":)"
                << g.targets[t].size() << R"(,"type":"VEC3","min":[)" << tlo[0] << "," << tlo[1]
                << "," << tlo[2] << "],\"max\":[" << thi[0] << "," << thi[1] << "," << thi[2]
                << "]}";
      targetsJson += (t ? "," : "") + std::string{"{\"POSITION\":"} + std::to_string(view) + "}";
      ++view;
    }
    // Without skinning or targets, the first mesh becomes {"POSITION":0},"indices":1.
    meshJson << R"({"primitives":[{"attributes":{"POSITION":)" << posView << extraAttributes
             << R"(},"indices":)" << posView + 1;
    if (!targetsJson.empty()) meshJson << ",\"targets\":[" << targetsJson << "]";
    meshJson << "}]}";
  }
  std::ostringstream anim;
  // Channel c's key times are accessor firstView + 2c and its values are the next accessor; the
  // sampler list below depends on this. After one plain mesh, firstView is 2, so channel 1 uses 4
  // and 5.
  const int firstView = view;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const GltfChannel& ch = channels[c];
    const std::size_t timeOffset = buf.size();
    for (float t : ch.times) put(&t, 4);
    const std::size_t valueOffset = buf.size();
    for (float v : ch.values) put(&v, 4);
    const bool rot = ch.path == "rotation";
    // The input min is always written as 0 and the max as the largest key time.
    float tmax = 0;
    for (float t : ch.times) tmax = std::max(tmax, t);
    if (view) views << ",", accessors << ",";
    views << R"({"buffer":0,"byteOffset":)" << timeOffset << R"(,"byteLength":)"
          << valueOffset - timeOffset << R"(},{"buffer":0,"byteOffset":)" << valueOffset
          << R"(,"byteLength":)" << buf.size() - valueOffset << "}";
    accessors << R"({"bufferView":)" << view << R"(,"componentType":5126,"count":)"
              << ch.times.size() << R"(,"type":"SCALAR","min":[0],"max":[)" << tmax << "]},"
              << R"({"bufferView":)" << view + 1 << R"(,"componentType":5126,"count":)"
              << ch.times.size() << R"(,"type":")" << (rot ? "VEC4" : "VEC3") << "\"}";
    // Channel c always uses sampler c, and the samplers are written in the same order.
    anim << (c ? "," : "") << R"({"sampler":)" << c << R"(,"target":{"node":)" << ch.node
         << R"(,"path":")" << ch.path << "\"}}";
    view += 2;
  }
  // Identity inverse bind matrices, one per joint.
  std::vector<int> ibmAccessor;
  for (const auto& joints : skins) {
    const std::size_t offset = buf.size();
    for (std::size_t j = 0; j < joints.size(); ++j)
      for (int e = 0; e < 16; ++e) {
        // Of 16 floats, e % 5 == 0 holds for 0, 5, 10 and 15, the diagonal of a 4x4 matrix, so
        // each joint gets an identity matrix.
        const float v = e % 5 == 0 ? 1.0f : 0.0f;
        put(&v, 4);
      }
    if (view) views << ",", accessors << ",";
    views << R"({"buffer":0,"byteOffset":)" << offset << R"(,"byteLength":)" << buf.size() - offset
          << "}";
    accessors << R"({"bufferView":)" << view << R"(,"componentType":5126,"count":)" << joints.size()
              << R"(,"type":"MAT4"})";
    // Remembered per skin so the skins list below can point at its matrices.
    ibmAccessor.push_back(view++);
  }
  // Any node listed as another's child is excluded from the scene roots. Child indices must lie
  // within nodes, since they index isChild directly.
  std::vector<bool> isChild(nodes.size(), false);
  for (const GltfNode& n : nodes)
    for (int c : n.children) isChild[static_cast<std::size_t>(c)] = true;
  std::ostringstream s;
  s << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[)";
  bool firstTop = true;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (!isChild[i]) s << (firstTop ? "" : ",") << i, firstTop = false;
  s << "]}],\"nodes\":[";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const GltfNode& n = nodes[i];
    // Translation, rotation and scale are always written, defaults included.
    s << (i ? "," : "") << R"({"name":")" << n.name << R"(","translation":[)" << n.translation[0]
      << "," << n.translation[1] << "," << n.translation[2] << "],\"rotation\":[" << n.rotation[0]
      << "," << n.rotation[1] << "," << n.rotation[2] << "," << n.rotation[3] << "],\"scale\":["
      << n.scale[0] << "," << n.scale[1] << "," << n.scale[2] << "]";
    if (n.mesh >= 0) s << R"(,"mesh":)" << n.mesh;
    if (n.skin >= 0) s << R"(,"skin":)" << n.skin;
    if (!n.children.empty()) {
      s << ",\"children\":[";
      for (std::size_t k = 0; k < n.children.size(); ++k) s << (k ? "," : "") << n.children[k];
      s << "]";
    }
    s << "}";
  }
  s << "]";
  // All channels form one animation, written only when there are channels.
  if (!channels.empty()) {
    s << ",\"animations\":[{\"channels\":[" << anim.str() << "],\"samplers\":[";
    for (std::size_t c = 0; c < channels.size(); ++c)
      s << (c ? "," : "") << R"({"input":)" << firstView + 2 * static_cast<int>(c)
        << R"(,"output":)" << firstView + 2 * static_cast<int>(c) + 1
        << R"(,"interpolation":"LINEAR"})";
    s << "]}]";
  }
  if (!skins.empty()) {
    s << ",\"skins\":[";
    for (std::size_t k = 0; k < skins.size(); ++k) {
      s << (k ? "," : "") << "{\"inverseBindMatrices\":" << ibmAccessor[k] << ",\"joints\":[";
      // Skin joints are written as given, as node indices.
      for (std::size_t j = 0; j < skins[k].size(); ++j) s << (j ? "," : "") << skins[k][j];
      s << "]}";
    }
    s << "]";
  }
  // The buffer is embedded as a base64 data URI, and its byteLength is the total of all bytes put
  // above.
  s << ",\"meshes\":[" << meshJson.str() << "],\"accessors\":[" << accessors.str()
    << "],\"bufferViews\":[" << views.str() << R"(],"buffers":[{"byteLength":)" << buf.size()
    << R"(,"uri":"data:application/octet-stream;base64,)" << base64(buf) << "\"}]}";
  return s.str();
}

// ---- KIG ------------------------------------------------------------------------------

// A minimal KIG image: FORM ILBM with BMHD (w x h, 1 plane, uncompressed), a two-entry
// CMAP and a BODY of zero rows.
inline std::vector<std::uint8_t> kigImage(std::uint16_t w, std::uint16_t h) {
  std::vector<std::uint8_t> out;
  // IFF integers are big-endian, most significant byte first.
  auto u32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8)), out.push_back(static_cast<std::uint8_t>(v));
  };
  auto id = [&](const char* s) { out.insert(out.end(), s, s + 4); };
  // One plane means one bit per pixel, rounded up to whole bytes: a width of 10 gives 2 bytes a
  // row.
  const std::uint32_t rowBytes = (w + 7) / 8;
  const std::uint32_t body = rowBytes * h;
  // Chunk data is padded to an even length. For w 8 and h 3, body is 3 and bodyPadded is 4.
  const std::uint32_t bodyPadded = body + (body & 1);
  id("FORM");
  // This is the FORM size: 4 for "ILBM", plus 8 + 20 for BMHD, 8 + 6 for CMAP and 8 + bodyPadded
  // for BODY, which is 54 + bodyPadded (58 for the 8 x 3 example).
  u32(4 + 8 + 20 + 8 + 6 + 8 + bodyPadded);
  id("ILBM");
  // Width, height, then x and y origin 0.
  id("BMHD"), u32(20), u16(w), u16(h), u16(0), u16(0);
  // The plane count of 1 is followed by three zero bytes: masking, compression (none) and pad.
  out.push_back(1), out.push_back(0), out.push_back(0), out.push_back(0);
  // Transparent colour 0, aspect 1:1, and page size equal to the image.
  u16(0), out.push_back(1), out.push_back(1), u16(w), u16(h);
  id("CMAP"), u32(6);
  // Six bytes are two RGB entries: 0, 40, 80 and 120, 160, 200.
  for (int i = 0; i < 6; ++i) out.push_back(static_cast<std::uint8_t>(i * 40));
  // The BODY size records the unpadded length while the pad byte still follows. All pixels are
  // zero, so every pixel uses colour 0.
  id("BODY"), u32(body);
  out.insert(out.end(), bodyPadded, 0);
  return out;
}

} // namespace kif_exp::test
