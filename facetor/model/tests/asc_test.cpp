// ASC export and import.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "facetor_model/asc_file.h"
#include "model_fixture.h"

namespace facetor::test {
namespace {

using AscTest = ModelTest;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      out.push_back(text.substr(pos));
      break;
    }
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

TEST_F(AscTest, ExportsTheDefaultBoxGolden) {
  createDefaultGeomObj();
  const std::string text = exportAscText("/data/box.asc");
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1); // CR LF line ends
  const auto l = lines(text);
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
  EXPECT_EQ(l[14], "Vertex 4:\tX: -2.000000\tY: -2.000000\tZ: 4.000000");
  EXPECT_EQ(l[18], "Face list:");
  EXPECT_EQ(l[19], "Face 0:\tA:3 B:2 C:0 AB:1 BC:0 CA:1");
  EXPECT_EQ(l[20], "Face 1:\tA:1 B:0 C:2 AB:1 BC:0 CA:1");
  EXPECT_EQ(l.size(), 19u + 12u);
}

TEST_F(AscTest, ExportUsesWorldPositionsAndTriangles) {
  const std::int16_t i = createDefaultGeomObj();
  obj(i).x = 10.0f;
  obj(i).faceBuffer[0].numVert = 3;
  obj(i).faceBuffer[0].links[3] = -1;
  const auto l = lines(exportAscText("p"));
  EXPECT_EQ(l[8], "Tri-mesh, Vertices: 8\tFaces: 11");
  EXPECT_EQ(l[10], "Vertex 0:\tX: 8.000000\tY: -2.000000\tZ: 0.000000");
  EXPECT_EQ(l[19], "Face 0:\tA:3 B:2 C:1 AB:1 BC:1 CA:1");
}

TEST_F(AscTest, RoundTripGivesWorldVerticesAndTriangles) {
  const std::int16_t i = createDefaultGeomObj();
  obj(i).x = 3.0f;
  obj(i).matrix = yRotationMatrix(256);
  std::vector<point_4> world(obj(i).vertexBuffer.get(), obj(i).vertexBuffer.get() + 8);
  updateGeomObjPos(obj(i), world.data(), 8);
  const std::string text = exportAscText("x");
  resetGeomToolState();
  const AscImportResult r = importAscText(text);
  EXPECT_EQ(r.objectsAdded, 1);
  EXPECT_EQ(r.linesSkipped, 0);
  const GEOMOBJ& o = obj(s().lastGeomObjUsed);
  EXPECT_EQ(std::string(o.name), "OBJECT0000");
  EXPECT_EQ(o.x, 0.0f);
  EXPECT_EQ(o.matrix.aElements[5], 1.0f);
  ASSERT_EQ(o.numVertex, 8);
  for (int k = 0; k < 8; ++k)
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(o.vertexBuffer[k].aElements[a], world[k].aElements[a], 1e-5f);
  ASSERT_EQ(o.numFaces, 12);
  for (int f = 0; f < 12; ++f) {
    EXPECT_EQ(o.faceBuffer[f].numVert, 3);
    EXPECT_EQ(o.faceBuffer[f].links[3], -1);
  }
  EXPECT_EQ(o.faceBuffer[1].links[0], 1);
  EXPECT_EQ(o.faceBuffer[1].links[2], 2);
}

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

TEST_F(AscTest, IndexAddressedStorageIsGuarded) {
  struct Case {
    const char* name;
    std::string body;
    int vertices, faces, skipped;
  };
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
  for (int k = 0; k < kGeomObjCapacity - 1; ++k) findAvailableGeomObj();
  const AscImportResult r = importAscText("Named object: \"a\"\nVertex 0: X: 1\nNamed object: "
                                          "\"b\"\nVertex 0: X: 1\nFace 0: A:0 B:0 C:0\n");
  EXPECT_EQ(r.objectsAdded, 1);
  EXPECT_EQ(r.linesSkipped, 3);
  EXPECT_EQ(obj(s().lastGeomObjUsed).numVertex, 1);
}

TEST_F(AscTest, ImportFlowMessages) {
  const auto dir = tempDir();
  const auto file = dir / "in.asc";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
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
  EXPECT_FALSE(s().gbJustSaved);
}

TEST_F(AscTest, TruncationSweepNeverStoresPartialGarbage) {
  createDefaultGeomObj();
  createDravikGeomObj();
  const std::string text = exportAscText("t");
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
