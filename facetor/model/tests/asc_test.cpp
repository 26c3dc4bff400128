// ASC export and import.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "facetor_model/asc_file.h"
#include "model_fixture.h"

namespace facetor::test {
namespace {

using AscTest = ModelTest;

// Splits only at CR LF pairs, so a bare LF stays inside its line. A final CR LF adds no empty
// entry because the loop stops once pos reaches the end. Example: "a\r\nb" gives {"a", "b"} and
// "a\r\n" gives {"a"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    // Text after the last CR LF, with no terminator of its own, becomes the final entry.
    if (end == std::string::npos) {
      out.push_back(text.substr(pos));
      break;
    }
    out.push_back(text.substr(pos, end - pos));
    // Steps past both bytes of the terminator.
    pos = end + 2;
  }
  return out;
}

TEST_F(AscTest, ExportsTheDefaultBoxGolden) {
  createDefaultGeomObj();
  const std::string text = exportAscText("/data/box.asc");
  // The first LF must sit one byte after the first CR LF, so a file using bare LF line ends fails
  // here.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1); // CR LF line ends
  const auto l = lines(text);
  // Keeps the indexing below, up to l[20], inside the vector.
  ASSERT_GE(l.size(), 30u);
  const std::vector<std::string> head = {
      ";",
      "; Auto-generated ASC data from DSK Facetor",
      "; /data/box.asc",
      ";",
      "",
      "Ambient light color: Red=0.039216 Green=0.039216 Blue=0.039216",
      "",
      "Named object: \"OBJECT0000\"",
      "Tri-mesh, Vertices: 8\tFaces: 12",
      "Vertex list:"};
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 10), head);
  // The ten header lines fill indices 0 to 9, so vertex k is at index 10 + k and vertex 4 is at
  // 14.
  EXPECT_EQ(l[14], "Vertex 4:\tX: -2.000000\tY: -2.000000\tZ: 4.000000");
  // The eight vertex lines fill indices 10 to 17, which puts the face list header at 18.
  EXPECT_EQ(l[18], "Face list:");
  // The Tri-mesh line gives 12 faces for the box's 8 vertices, and this face and the next are
  // triangles, so each box quad is written as two triangles.
  EXPECT_EQ(l[19], "Face 0:\tA:3 B:2 C:0 AB:1 BC:0 CA:1");
  EXPECT_EQ(l[20], "Face 1:\tA:1 B:0 C:2 AB:1 BC:0 CA:1");
  // 19 lines up to and including the face list header, plus one line per face and nothing after.
  EXPECT_EQ(l.size(), 19u + 12u);
}

TEST_F(AscTest, ExportUsesWorldPositionsAndTriangles) {
  const std::int16_t i = createDefaultGeomObj();
  // The object offset is added to exported coordinates: box vertex 0 at x = -2 is written as 8.
  obj(i).x = 10.0f;
  // Turning face 0 into a triangle lowers the exported face count from 12 to 11, because a
  // triangle is written as one face and a quad as two.
  obj(i).faceBuffer[0].numVert = 3;
  obj(i).faceBuffer[0].links[3] = -1;
  const auto l = lines(exportAscText("p"));
  EXPECT_EQ(l[8], "Tri-mesh, Vertices: 8\tFaces: 11");
  EXPECT_EQ(l[10], "Vertex 0:\tX: 8.000000\tY: -2.000000\tZ: 0.000000");
  // The triangle is written with its three corners 3 2 1, and all three edge flags are 1.
  EXPECT_EQ(l[19], "Face 0:\tA:3 B:2 C:1 AB:1 BC:1 CA:1");
}

TEST_F(AscTest, RoundTripGivesWorldVerticesAndTriangles) {
  const std::int16_t i = createDefaultGeomObj();
  obj(i).x = 3.0f;
  // Export writes world coordinates that include both the offset and the rotation.
  obj(i).matrix = yRotationMatrix(256);
  std::vector<point_4> world(obj(i).vertexBuffer.get(), obj(i).vertexBuffer.get() + 8);
  // world now holds the transformed positions, which the imported vertices must match.
  updateGeomObjPos(obj(i), world.data(), 8);
  const std::string text = exportAscText("x");
  // Clears the editor, so the imported object is the only one.
  resetGeomToolState();
  const AscImportResult r = importAscText(text);
  EXPECT_EQ(r.objectsAdded, 1);
  EXPECT_EQ(r.linesSkipped, 0);
  const GEOMOBJ& o = obj(s().lastGeomObjUsed);
  EXPECT_EQ(std::string(o.name), "OBJECT0000");
  // The import puts the placement into the vertices, so the object sits at no offset with an
  // unrotated matrix.
  EXPECT_EQ(o.x, 0.0f);
  EXPECT_EQ(o.matrix.aElements[5], 1.0f);
  ASSERT_EQ(o.numVertex, 8);
  for (int k = 0; k < 8; ++k)
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(o.vertexBuffer[k].aElements[a], world[k].aElements[a], 1e-5f);
  // Every imported face is a triangle, and links[3] = -1 marks the missing fourth corner.
  ASSERT_EQ(o.numFaces, 12);
  for (int f = 0; f < 12; ++f) {
    EXPECT_EQ(o.faceBuffer[f].numVert, 3);
    EXPECT_EQ(o.faceBuffer[f].links[3], -1);
  }
  // The exported "Face 1: A:1 B:0 C:2" comes back with its corners in the same order.
  EXPECT_EQ(o.faceBuffer[1].links[0], 1);
  EXPECT_EQ(o.faceBuffer[1].links[2], 2);
}

// An imported object named like the figure takes its place and shows one message. The unit of
// length is then taken from the new figure: with these two vertices the expected value is 3.
TEST_F(AscTest, DravikObjectReplacesTheFigureAndSetsTheUnit) {
  createDravikGeomObj();
  const std::string text =
      "Named object: \"dravik2\"\nVertex 0: X: 0 Y: 0 Z: 0\nVertex 1: X: 1 Y: 1 Z: 6\n"
      "Named object: \"box\"\nNamed object: \"box\"\n";
  importAscText(text);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text, "Got a new dravik object");
  EXPECT_EQ(s().geomObjInUse, 3); // the old figure is gone, both "box" objects came in
  EXPECT_EQ(name(s().gDravikObject), "dravik2");
  EXPECT_EQ(obj(s().gDravikObject).flags, 0); // an imported figure is not protected
  EXPECT_EQ(s().gfOneMetre, 3.0f);
}

// Vertex and face lines carry their own index. An index is accepted only if it rewrites an
// existing entry or appends the next one; every other index counts as a skipped line.
TEST_F(AscTest, IndexAddressedStorageIsGuarded) {
  struct Case {
    const char* name;
    std::string body;
    int vertices, faces, skipped;
  };
  // "gap": vertex 5 after vertex 0 is skipped. "overwrite": a repeated index replaces the entry
  // and the count stays 1. "missing fields": a line with only an index still adds an entry.
  // "ignored lines": list headers, the Tri-mesh line and Smoothing lines neither add nor skip.
  const Case cases[] = {
      {"in order", "Vertex 0: X: 1\nVertex 1: X: 2\nFace 0: A:0 B:1 C:1\n", 2, 1, 0},
      {"gap", "Vertex 0: X: 1\nVertex 5: X: 2\n", 1, 0, 1},
      {"overwrite", "Vertex 0: X: 1\nVertex 0: X: 2\n", 1, 0, 0},
      {"negative", "Vertex -1: X: 1\nFace -3: A:1\n", 0, 0, 2},
      {"no colon", "Vertex 0 X 1\nFace 0\n", 0, 0, 2},
      {"huge index", "Vertex 99999999999999: X: 1\nFace 40000: A:1\n", 0, 0, 2},
      {"missing fields", "Vertex 0:\nFace 0:\n", 1, 1, 0},
      {"ignored lines", "Vertex list:\nFace list:\nTri-mesh, Vertices: 1\tFaces: 1\nSmoothing: 1\n",
       0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGeomToolState();
    // The header ends in CR LF and the bodies in LF, so the reader is shown to take both line
    // ends.
    const AscImportResult r = importAscText("Named object: \"a\"\r\n" + c.body);
    const GEOMOBJ& o = obj(s().lastGeomObjUsed);
    EXPECT_EQ(o.numVertex, c.vertices);
    EXPECT_EQ(o.numFaces, c.faces);
    EXPECT_EQ(r.linesSkipped, c.skipped);
  }
  resetGeomToolState();
  importAscText(
      "Named object: \"a\"\nVertex 0: X: 1\nVertex 0:\tX: 2 Y: 3 Z: 4\nFace 0: A:7 B:8 C:9\n");
  const GEOMOBJ& o = obj(0);
  EXPECT_EQ(o.vertexBuffer[0], (point_4{2, 4, 3, 1})); // y and z exchanged
  EXPECT_EQ(o.faceBuffer[0].links[0], 7);              // links kept as read
}

TEST_F(AscTest, LinesAfterAnObjectWithoutSlotAreSkipped) {
  // Leaves exactly one free slot: "a" takes it and "b" gets none.
  for (int k = 0; k < kGeomObjCapacity - 1; ++k) findAvailableGeomObj();
  const AscImportResult r = importAscText("Named object: \"a\"\nVertex 0: X: 1\nNamed object: "
                                          "\"b\"\nVertex 0: X: 1\nFace 0: A:0 B:0 C:0\n");
  EXPECT_EQ(r.objectsAdded, 1);
  // The "b" header and the two lines after it are all counted as skipped, and nothing is stored
  // for them.
  EXPECT_EQ(r.linesSkipped, 3);
  EXPECT_EQ(obj(s().lastGeomObjUsed).numVertex, 1);
}

TEST_F(AscTest, ImportFlowMessages) {
  const auto dir = tempDir();
  const auto file = dir / "in.asc";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The only data line comes before any Named object line, so no object is made, yet the import
    // is still reported.
    std::fputs("; no objects here\nVertex 0: X: 1\n", f);
    std::fclose(f);
  }
  ui.queueFileName(file.string());
  importAscFile();
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text, "Imported ASC File " + file.string() + ".");
  EXPECT_EQ(s().geomObjInUse, 0);
  ui.clear();
  ui.queueFileName((dir / "absent.asc").string());
  importAscFile();
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text, "Can't open the selected input file");
  ui.clear();
  createDefaultGeomObj();
  ui.queueFileName((dir / "out.asc").string());
  exportAscFile();
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text, "Exported ASC File " + (dir / "out.asc").string() + " Saved.");
  EXPECT_EQ(ui.fileDialogs()[0].request.title, "Export Geometry Data");
  // Exporting writes a copy and does not mark the model saved.
  EXPECT_FALSE(s().gbJustSaved);
}

// Import reserves storage from the announced counts; what it leaves must be exactly what
// appending one entry at a time under the growth rule leaves: counts, capacities,
// entries, skip counts and gbJustSaved, whether the announcement is true, too high, too
// low or missing, around every doubling step and the 16384 limit.
TEST_F(AscTest, ImportMatchesThePlainGrowthRuleAroundEverySize) {
  // Sizes 0 and 1, plus each doubling step from 128 to 16384 together with its neighbours one
  // below and one above: 8 steps times 3, plus 2, gives 26 sizes.
  std::vector<int> sizes = {0, 1};
  for (int step = 128; step <= 16384; step *= 2)
    for (int d : {-1, 0, 1}) sizes.push_back(step + d);
  // Each index gets different values, so an entry stored at the wrong place shows up in the memcmp
  // below.
  auto vertexAt = [](int k) { return point_4{k * 0.5f, -k * 0.25f, k * 0.125f, 1.0f}; };
  auto faceAt = [](int k) {
    GEOMFACE f;
    f.numVert = 3;
    f.links[0] = k;
    f.links[1] = k + 1;
    // A negative link, which import must keep as written.
    f.links[2] = -k;
    f.links[3] = -1;
    return f;
  };
  enum class Claim { True, High, Low, None };
  for (int n : sizes) {
    for (Claim claim : {Claim::True, Claim::High, Claim::Low, Claim::None}) {
      SCOPED_TRACE(testing::Message() << n << " entries, claim " << static_cast<int>(claim));
      // The plain rule: entries appended one at a time to a fresh object.
      resetGeomToolState();
      const std::int16_t ref = findAvailableGeomObj();
      ASSERT_TRUE(allocGeomObjArrays(obj(ref), kInitialVertexCapacity, kInitialFaceCapacity));
      // Starts true so the import can be seen to clear it.
      s().gbJustSaved = true;
      int refSkipped = 0;
      // An append returns -1 once the limit is reached, and the reference counts each such refusal
      // as a skipped line.
      for (int k = 0; k < n; ++k) refSkipped += appendGeomObjVertex(ref, vertexAt(k)) == -1;
      for (int k = 0; k < n; ++k) refSkipped += appendGeomObjFace(ref, faceAt(k)) == -1;
      const GEOMOBJ& r = obj(ref);

      std::string text = "Named object: \"m\"\r\n";
      // High always announces 16384. Low announces n / 3, so n = 129 announces 43.
      const int announced = claim == Claim::True ? n : claim == Claim::High ? 16384 : n / 3;
      if (claim != Claim::None)
        text += "Tri-mesh, Vertices: " + std::to_string(announced) +
                "\tFaces: " + std::to_string(announced) + "\r\n";
      text += "Vertex list:\r\n";
      for (int k = 0; k < n; ++k) {
        const point_4 v = vertexAt(k);
        text += "Vertex " + std::to_string(k) + ":\tX: " + std::to_string(v.aElements[0]) +
                "\tY: " + std::to_string(v.aElements[2]) +
                "\tZ: " + std::to_string(v.aElements[1]) + "\r\n";
      }
      text += "Face list:\r\n";
      for (int k = 0; k < n; ++k)
        text += "Face " + std::to_string(k) + ":\tA:" + std::to_string(k) +
                " B:" + std::to_string(k + 1) + " C:" + std::to_string(-k) + " AB:1 BC:1 CA:1\r\n";
      // The import fills the next free slot, which is read before the import takes it.
      const std::int16_t imp = s().nextGeomObjFree;
      const AscImportResult res = importAscText(text);
      const GEOMOBJ& o = obj(imp);
      EXPECT_EQ(res.linesSkipped, refSkipped);
      EXPECT_FALSE(s().gbJustSaved); // an import adds an object: quitting must ask
      ASSERT_EQ(o.numVertex, r.numVertex);
      ASSERT_EQ(o.numFaces, r.numFaces);
      EXPECT_EQ(o.vertexAllocated, r.vertexAllocated);
      EXPECT_EQ(o.facesAllocated, r.facesAllocated);
      EXPECT_EQ(0, std::memcmp(o.vertexBuffer.get(), r.vertexBuffer.get(),
                               sizeof(point_4) * static_cast<std::size_t>(r.numVertex)));
      EXPECT_EQ(0, std::memcmp(o.faceBuffer.get(), r.faceBuffer.get(),
                               sizeof(GEOMFACE) * static_cast<std::size_t>(r.numFaces)));
      // The arrays really are as long as their capacities (the sanitizers check this).
      obj(imp).vertexBuffer[static_cast<std::size_t>(o.vertexAllocated - 1)] = point_4{};
      obj(imp).faceBuffer[static_cast<std::size_t>(o.facesAllocated - 1)] = GEOMFACE{};
    }
  }
}

// Coordinates read exactly as std::from_chars reads them, however they are written:
// halfway cases between two floats, long mantissas, exponents, signed zeros.
TEST_F(AscTest, CoordinatesReadExactlyAsFromChars) {
  std::vector<std::string> texts = {
      "0.000000", "-0.000000", "16777217", "16777217.0", "8388608.5", "-8388608.5", "33554435",
      "0.1", "1e3", "1.5E-2", "123456789012345678901.5", "3.4028236e38", "1e-50",
      "9007199254740993", "9007199254740992.000000", "0.0000000000000000000000001", "1.",
      "12345678.900000",
      // Decimals whose nearest double lies exactly halfway between two floats.
      "47.18954277038574", "51.28847694396973", "15.68474531173706", "-38.92574119567871"};
  // A fixed seed makes the same random texts appear on every run.
  std::mt19937_64 rng(20240611);
  char buf[64];
  for (int k = 0; k < 40000; ++k) {
    // 1 to 19 digits; 10^19 still fits in a uint64_t.
    const int digits = 1 + static_cast<int>(rng() % 19);
    std::uint64_t m = rng();
    std::uint64_t limit = 1;
    for (int d = 0; d < digits; ++d) limit *= 10;
    m %= limit;
    const int frac = static_cast<int>(rng() % static_cast<std::uint64_t>(digits + 1));
    std::string s = std::to_string(m);
    // Pads with zeros so that at least one digit comes before the point: m = 5 with frac = 3
    // becomes "0005", then "0.005".
    s.insert(0, static_cast<std::size_t>(std::max(0, frac + 1 - static_cast<int>(s.size()))), '0');
    if (frac > 0) s.insert(s.size() - static_cast<std::size_t>(frac), ".");
    if (rng() & 1) s.insert(0, "-");
    texts.push_back(s);
    // The exporter's form of a float.
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (std::isfinite(f) && std::fabs(f) < 1e9f) {
      std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(f));
      texts.push_back(buf);
    }
  }
  // 16000 vertices per object, which stays below the 16384 limit.
  const std::size_t perObject = 16000;
  for (std::size_t first = 0; first < texts.size(); first += perObject) {
    resetGeomToolState();
    std::string text = "Named object: \"f\"\n";
    const std::size_t n = std::min(perObject, texts.size() - first);
    for (std::size_t k = 0; k < n; ++k)
      text += "Vertex " + std::to_string(k) + ":\tX: " + texts[first + k] + "\tY: 0\tZ: 0\n";
    importAscText(text);
    const GEOMOBJ& o = obj(0);
    ASSERT_EQ(static_cast<std::size_t>(o.numVertex), n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::string& t = texts[first + k];
      float expected = 0.0f;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), expected);
      // Texts that overflow or underflow a float, such as "1e-50", are read as a double and then
      // narrowed. This gives the value import is expected to store.
      if (r.ec == std::errc::result_out_of_range) {
        double d = 0.0;
        std::from_chars(t.data(), t.data() + t.size(), d);
        expected = static_cast<float>(d);
      }
      // Comparing bits tells -0.0 from 0.0, which an ordinary float comparison would not.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(o.vertexBuffer[k].aElements[0]),
                std::bit_cast<std::uint32_t>(expected))
          << t;
    }
  }
}

TEST_F(AscTest, TruncationSweepNeverStoresPartialGarbage) {
  createDefaultGeomObj();
  createDravikGeomObj();
  const std::string text = exportAscText("t");
  // Cuts the export at every seventh length. Any prefix must leave each object's counts within its
  // capacities.
  for (std::size_t n = 0; n <= text.size(); n += 7) {
    resetGeomToolState();
    const std::string cut = text.substr(0, n); // fresh buffer per length
    importAscText(cut);
    for (std::int16_t i : geomObjWalk()) {
      const GEOMOBJ& o = obj(i);
      ASSERT_LE(o.numVertex, o.vertexAllocated);
      ASSERT_LE(o.numFaces, o.facesAllocated);
    }
  }
}

} // namespace
} // namespace facetor::test
