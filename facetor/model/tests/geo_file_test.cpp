// .geo load and save, the menu flows and the default library.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <variant>
#include <vector>

#include "facetor_model/geo_file.h"
#include "model_fixture.h"
#include "platform/file_io.h"
#include "platform/log.h"

namespace facetor::test {
namespace {

using GeoFileTest = ModelTest;
using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> messageTexts(const platform::ScriptedInteraction& ui) {
  std::vector<std::string> out;
  for (const auto& m : ui.messages()) out.push_back(m.text);
  return out;
}

// Two header bytes that a load checks against its own version, followed by a little-endian 16-bit
// object count of 0.
TEST_F(GeoFileTest, EmptyEditorSavesFourBytes) {
  EXPECT_EQ(serializeGeomFile(), (Bytes{1, 0, 0, 0}));
}

TEST_F(GeoFileTest, OneBoxGoldenBytesAndCapacitiesSurviveReload) {
  const std::int16_t i = createDefaultGeomObj();
  obj(i).x = 1.5f;
  obj(i).flags = kObjFlagHidden;
  obj(i).faceBuffer[2].flags = kFaceFlagHidden;
  const Bytes b = serializeGeomFile();
  // 4 header bytes + 352 per object + 8 vertices × 16 + 6 faces × 32 = 676.
  ASSERT_EQ(b.size(), 676u);
  EXPECT_EQ((Bytes(b.begin(), b.begin() + 4)), (Bytes{1, 0, 1, 0}));
  EXPECT_EQ(std::memcmp(b.data() + 4, "OBJECT0000\0", 11), 0);
  const std::uint8_t* h = b.data() + 4;
  EXPECT_EQ((Bytes(h + 256, h + 264)), (Bytes{127, 0, 127, 0, 0, 0, 0, 0})); // colour + padding
  EXPECT_EQ((Bytes(h + 264, h + 268)), (Bytes{0x00, 0x00, 0xc0, 0x3f}));     // x = 1.5f
  EXPECT_EQ((Bytes(h + 276, h + 280)), (Bytes{0x00, 0x00, 0x80, 0x3f}));     // matrix[0] = 1
  // Little-endian 16-bit fields: 8 vertices, capacity 512, 6 faces, capacity 256, then four more
  // bytes.
  EXPECT_EQ((Bytes(h + 340, h + 352)), (Bytes{8, 0, 0, 2, 6, 0, 0, 1, 0, 0x80, 0, 0}));
  // Vertex 0 (-2, 0, -2, 1) and face 0 (type 0, 4 corners 3 2 1 0).
  EXPECT_EQ((Bytes(h + 352, h + 368)),
            (Bytes{0, 0, 0, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0, 0, 0x80, 0x3f}));
  // Faces follow the 8 vertices of 16 bytes each, and each face is 32 bytes.
  const std::uint8_t* f = h + 352 + 8 * 16;
  EXPECT_EQ((Bytes(f, f + 24)),
            (Bytes{0, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

  resetGeomToolState();
  const GeoLoadResult r = loadGeomBytes(b);
  EXPECT_EQ(r.status, GeoLoadResult::Status::Loaded);
  ASSERT_EQ(r.loaded, 1);
  const GEOMOBJ& o = obj(s().lastGeomObjUsed);
  // Capacities come back as saved, not from the counts.
  EXPECT_EQ(o.vertexAllocated, 512);
  EXPECT_EQ(o.facesAllocated, 256);
  EXPECT_EQ(o.x, 1.5f);
  EXPECT_TRUE(o.hidden());
  EXPECT_EQ(o.faceBuffer[2].flags, kFaceFlagHidden);
  EXPECT_EQ(serializeGeomFile(), b); // byte-identical round trip
}

// Saving writes the newest object first and loading reverses that order, so the table order
// survives.
TEST_F(GeoFileTest, SaveAndLoadReverseTheObjectOrder) {
  for (const char* n : {"P", "Q", "R"}) setGeomObjName(obj(createDefaultGeomObj()), n);
  const Bytes b = serializeGeomFile();
  resetGeomToolState();
  ASSERT_EQ(loadGeomBytes(b).loaded, 3);
  std::vector<std::string> order;
  for (std::int16_t i : geomObjWalk()) order.push_back(name(i));
  EXPECT_EQ(order, (std::vector<std::string>{"P", "Q", "R"}));
  // Merging the same file twice duplicates its objects under their stored names.
  ASSERT_EQ(loadGeomBytes(b).loaded, 3);
  EXPECT_EQ(s().geomObjInUse, 6);
}

TEST_F(GeoFileTest, LoadFlowMessages) {
  createDefaultGeomObj();
  const Bytes good = serializeGeomFile();
  struct Case {
    const char* name;
    Bytes bytes;
    int added;
    std::vector<std::string> messages;
  };
  Bytes foreign = good;
  // A different version byte is refused with a message.
  foreign[0] = 2;
  Bytes cut = good;
  // One byte short cuts the last record.
  cut.resize(cut.size() - 1);
  const Case cases[] = {
      {"loaded", good, 1, {"Geom File Loaded\n 1 Objects"}},
      {"foreign version",
       foreign,
       0,
       {"Data from different Facetor Version\nUnable to complete load"}},
      {"zero objects", Bytes{1, 0, 0, 0}, 0, {}},
      {"negative count", Bytes{1, 0, 0xff, 0xff}, 0, {}},
      {"truncated",
       cut,
       0,
       {"Geometry File t.geo is damaged (object 1 is cut short).\nOnly 0 of 1 Objects were "
        "loaded."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGeomToolState();
    ui.clear();
    doActualGeomFileLoad(c.bytes, "t.geo");
    EXPECT_EQ(s().geomObjInUse, c.added);
    EXPECT_EQ(messageTexts(ui), c.messages);
    for (const auto& m : ui.messages()) EXPECT_EQ(m.caption, "DskFacetor");
  }
}

TEST_F(GeoFileTest, TruncationSweepLoadsOnlyCompleteRecords) {
  createDefaultGeomObj();
  createDravikGeomObj();
  const Bytes whole = serializeGeomFile();
  // 4 + 352 + 16 × 16 + 11 × 32 = 964 bytes up to the end of the figure's record.
  const std::size_t firstEnd = 4 + 352 + 16 * 16 + 11 * 32; // the Dravik figure is written first
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    SCOPED_TRACE(n);
    resetGeomToolState();
    Bytes cut(whole.begin(),
              whole.begin() + static_cast<std::ptrdiff_t>(n)); // fresh buffer for ASan
    const GeoLoadResult r = loadGeomBytes(cut);
    // Any prefix short of the first record loads nothing, and anything short of the whole file
    // loads only the figure.
    const int expected = n == whole.size() ? 2 : n >= firstEnd ? 1 : 0;
    EXPECT_EQ(r.loaded, expected);
    EXPECT_EQ(s().geomObjInUse, expected);
    EXPECT_EQ(r.status,
              n == whole.size() ? GeoLoadResult::Status::Loaded : GeoLoadResult::Status::Damaged);
  }
}

TEST_F(GeoFileTest, HostileFieldsAreBounded) {
  createDefaultGeomObj();
  Bytes b = serializeGeomFile();
  // Inflated capacities, a negative face count and a name without its NUL.
  b[4 + 342] = 0xff;
  b[4 + 343] = 0x7f;
  std::memset(b.data() + 4, 'A', 256);
  resetGeomToolState();
  ASSERT_EQ(loadGeomBytes(b).loaded, 1);
  EXPECT_EQ(obj(0).vertexAllocated, 512);
  EXPECT_EQ(std::string(obj(0).name).size(), 255u);
  // A face count of -1 makes the record damaged, and nothing is added.
  b[4 + 344] = 0xff;
  b[4 + 345] = 0xff;
  resetGeomToolState();
  const GeoLoadResult r = loadGeomBytes(b);
  EXPECT_EQ(r.status, GeoLoadResult::Status::Damaged);
  EXPECT_EQ(s().geomObjInUse, 0);
}

TEST_F(GeoFileTest, FullTableKeepsWhatWasRead) {
  for (int k = 0; k < 2; ++k) createDefaultGeomObj();
  const Bytes b = serializeGeomFile();
  resetGeomToolState();
  // Leaves one free slot, so the first of the two records loads and the load ends with TableFull.
  while (findAvailableGeomObj() != -1 && s().geomObjInUse < kGeomObjCapacity - 1) {
  }
  const GeoLoadResult r = loadGeomBytes(b);
  EXPECT_EQ(r.status, GeoLoadResult::Status::TableFull);
  EXPECT_EQ(r.loaded, 1);
}

TEST_F(GeoFileTest, SaveFlowIsAtomicAndReported) {
  const auto dir = tempDir();
  const auto target = dir / "scene.geo";
  createDefaultGeomObj();
  ui.queueFileName(target.string());
  saveGeomFile();
  EXPECT_TRUE(s().gbJustSaved);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].text, "Geometry File " + target.string() + " Saved.\n1 GeomObjects");
  ASSERT_EQ(ui.fileDialogs().size(), 1u);
  EXPECT_EQ(ui.fileDialogs()[0].request.title, "Save Geometry Project File");
  EXPECT_EQ(ui.fileDialogs()[0].request.defaultExtension, "GEO");
  const auto saved = platform::readWholeFile(target);
  ASSERT_TRUE(saved);
  // The same 676 bytes as the serialized single box.
  EXPECT_EQ(saved->size(), 676u);
  // A save into a missing directory fails, reports, and leaves gbJustSaved alone.
  s().gbJustSaved = false;
  ui.clear();
  ui.queueFileName((dir / "missing" / "x.geo").string());
  saveGeomFile();
  EXPECT_FALSE(s().gbJustSaved);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].icon, platform::MessageIcon::Warning);
  // Open resets the editor and loads; cancelling changes nothing.
  createDefaultGeomObj();
  ui.clear();
  ui.queueFileName(std::nullopt);
  openGeomFile();
  // A cancelled open keeps both objects.
  EXPECT_EQ(s().geomObjInUse, 2);
  ui.queueFileName(target.string());
  openGeomFile();
  // Open clears the editor before loading, while merge adds to it.
  EXPECT_EQ(s().geomObjInUse, 1);
  ui.queueFileName(target.string());
  mergeGeomFile();
  EXPECT_EQ(s().geomObjInUse, 2);
  EXPECT_EQ(ui.fileDialogs().back().request.title, "Open Geometry Project File");
  EXPECT_EQ(ui.fileDialogs().back().request.filters.size(), 2u);
  // No temporary files are left beside the target.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(GeoFileTest, DefaultLibraryListsOnlyCompleteRecords) {
  for (const char* n : {"box", "wedge", "third"}) setGeomObjName(obj(createDefaultGeomObj()), n);
  const Bytes whole = serializeGeomFile();
  // 352 + 128 + 192 = 672 bytes per box record; "third" is saved first.
  const std::size_t record = 352 + 8 * 16 + 6 * 32;
  struct Case {
    std::size_t size;
    std::vector<std::string> names;
  };
  const Case cases[] = {{whole.size(), {"third", "wedge", "box"}},
                        {whole.size() - 1, {"third", "wedge"}},
                        {4 + record, {"third"}},
                        {4 + 351, {}},
                        {3, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    s().pDefaultObjects.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.size));
    std::vector<std::string> names;
    for (const auto& r : defaultLibraryRecords()) names.push_back(r.name);
    EXPECT_EQ(names, c.names);
  }
  std::vector<point_4> v;
  std::vector<GEOMFACE> f;
  s().pDefaultObjects = whole;
  // Record 1 is "wedge", a box with 8 vertices and 6 faces; index 3 is past the last record.
  ASSERT_TRUE(readDefaultLibraryRecord(1, v, f));
  EXPECT_EQ(v.size(), 8u);
  EXPECT_EQ(f.size(), 6u);
  EXPECT_FALSE(readDefaultLibraryRecord(3, v, f));
}

} // namespace
} // namespace facetor::test

namespace facetor::test {
namespace {

TEST_F(GeoFileTest, ResetToolLoadsTheShippedLibrary) {
  platform::LogFile log;
  log.keepHistory(true);
  setGeomToolHooks({&info, &posted, &ui, &log});
  createDefaultGeomObj();
  // Reset clears every object and reads the shipped library, logging the start and the size read.
  resetTool();
  EXPECT_EQ(s().geomObjInUse, 0);
  ASSERT_TRUE(s().haveDefaultObjects);
  const auto records = defaultLibraryRecords();
  ASSERT_GE(records.size(), 8u);
  EXPECT_EQ(records.front().name, "Box");
  EXPECT_EQ(
      log.history().rfind(
          "INFO: Getting default objects file\nINFO: Done get default objects file - (size: ", 0),
      0u);
  // Every shipped shape is closed and uses only valid links.
  for (int k = 0; k < static_cast<int>(records.size()); ++k) {
    std::vector<point_4> v;
    std::vector<GEOMFACE> f;
    ASSERT_TRUE(readDefaultLibraryRecord(k, v, f));
    for (const GEOMFACE& face : f)
      EXPECT_TRUE(faceLinksValid(face, static_cast<int>(v.size()))) << records[k].name;
  }
  shutdownTool();
  // Shutdown drops the library.
  EXPECT_FALSE(s().haveDefaultObjects);
}

} // namespace
} // namespace facetor::test
