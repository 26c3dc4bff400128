// The shape-export modes end to end: scenes written here (OBJ and glTF text), exported
// into new and existing KIF files with scripted answers, checked through the KIF
// library.
#include <gtest/gtest.h>

#include "export_test_util.h"
#include "kif/document.h"
#include "kif/object.h"
#include "kif/shape.h"
#include "kif_exp/messages.h"
#include "kif_exp/plugin.h"
#include "kif_exp/shape_export.h"
#include "platform/registry.h"

#include <cmath>
#include <fstream>

using namespace kif_exp;
using platform::MessageIcon;
using platform::MessageResult;
using Status = ExportResult::Status;

namespace {

// dravik (2000 tall: scale 1), nucleus, and two quads.
std::string levelObj(double floorX = 0) {
  // The second number passed to objQuad is the OBJ index of the quad's first vertex, so each quad
  // starts right after the previous object's vertices: dravik takes 1 to 3, nucleus 4 to 7, Floor
  // 8 to 11 and Wall 12 to 15. floorX shifts only the Floor, which lets a later export change that
  // one shape and nothing else.
  return test::objDravik(1) + test::objQuad("nucleus", 4, -50, 10) +
         test::objQuad("Floor", 8, floorX, 100) + test::objQuad("Wall", 12, 300, 50);
}

// Each test gets a fresh directory. The message box is shared by every run in a test and keeps its
// messages until a test calls box.clear(). prompts and optionsDialogs are overwritten by each run,
// so they describe only the latest one.
class ExportFlow : public ::testing::Test {
protected:
  void SetUp() override { m_dir = test::freshDir(); }

  // Writes the scene text under the test directory and returns its full path, which is what
  // openScene is then given.
  std::filesystem::path scene(std::string_view name, std::string_view text) {
    return test::writeText(m_dir / name, text);
  }

  // Runs the host's export of `sceneFile` into `target` with the script (mode 0 unless
  // the script says otherwise); messages land in box.
  ExportResult run(const std::filesystem::path& sceneFile, const std::filesystem::path& target,
                   ScriptedExportUi::Script script, bool suppress = false) {
    // Filled by openScene when the scene cannot be read, so that the failing expectation shows the
    // reason.
    std::string error;
    auto s = maxhost::openScene(sceneFile, {}, &error);
    EXPECT_NE(s, nullptr) << error;
    // A scene that fails to open has already failed the test; a default ExportResult is returned
    // so the caller's own checks fail rather than crash.
    if (!s) return {};
    ScriptedExportUi ui{box, std::move(script)};
    ExportResult r = exportScene(target, *s, ui, suppress);
    // Copied out after the export so tests can check which object-choice prompts were asked and
    // whether the options dialog appeared.
    prompts = ui.prompts();
    optionsDialogs = ui.optionsDialogs();
    return r;
  }
  // The base script: mode 0 is the modules export, and every other answer keeps its default.
  static ScriptedExportUi::Script modules() {
    ScriptedExportUi::Script s;
    s.mode = 0;
    return s;
  }
  // Returns the message texts in the order shown, and also checks that every message carried the
  // exporter's caption.
  std::vector<std::string> messageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : box.messages()) {
      EXPECT_EQ(m.caption, kCaption);
      out.push_back(m.text);
    }
    return out;
  }

  // Holds the scenes, targets and the LOGFILE.TXT written next to them, so each test starts from
  // an empty folder.
  std::filesystem::path m_dir;
  platform::ScriptedInteraction box;
  std::vector<std::string> prompts;
  int optionsDialogs = 0;
};

// Looks an object up by name in a loaded document and returns the shape data of its shape.
const kif::ShapeData& shapeOf(kif::KifDocument& doc, std::string_view name) {
  kif::KrObjectChunk* o = doc.findObject(name);
  EXPECT_NE(o, nullptr) << name;
  EXPECT_NE(o->shape(), nullptr) << name;
  return o->shape()->shapeData();
}

// Exact integer comparison, so expected vertices must be written already rounded and in game axes.
bool hasVertex(const kif::ShapeData& d, kif::ShapeVertex v) {
  return std::find(d.vertices.begin(), d.vertices.end(), v) != d.vertices.end();
}

} // namespace

// A first export into a file that does not exist yet: every scene object is added, nothing is
// replaced, and the options dialog is shown once because prompts are not suppressed.
TEST_F(ExportFlow, ModulesIntoNewFile) {
  const auto file = scene("level.obj", levelObj());
  const auto target = m_dir / "level.kif";
  const ExportResult r = run(file, target, modules());
  ASSERT_EQ(r.status, Status::Saved) << r.error;
  // hostResult is the value handed back to the host; a saved export gives 1.
  EXPECT_EQ(r.hostResult, 1);
  EXPECT_TRUE(messageTexts().empty());
  EXPECT_EQ(optionsDialogs, 1);
  ASSERT_EQ(r.lists.size(), 1u);
  EXPECT_EQ(r.lists[0].caption, kListsObjects);
  // The added list follows the scene's object order.
  EXPECT_EQ(r.lists[0].added, (std::vector<std::string>{"dravik", "nucleus", "Floor", "Wall"}));
  EXPECT_TRUE(r.lists[0].replaced.empty());

  kif::KifDocument doc{target};
  ASSERT_EQ(doc.errorCode(), 0) << doc.errorMessage();
  EXPECT_EQ(doc.kifFileNameText(), "level");
  kif::KrObjectChunk* floor = doc.findObject("Floor");
  ASSERT_NE(floor, nullptr);
  ASSERT_NE(floor->shape(), nullptr);
  EXPECT_EQ(floor->header()->shapeNumber, floor->shape()->shapeNumber());
  // In modules mode the object header keeps no position, because the geometry is already placed in
  // the shape's vertices.
  EXPECT_EQ(floor->header()->position, (std::array<std::int32_t, 3>{0, 0, 0}));
  EXPECT_NE(floor->findChild("OBINTDT"), nullptr);
  const kif::ShapeData& d = floor->shape()->shapeData();
  ASSERT_EQ(d.polygons.size(), 2u);
  // The file's (100, 0, -100) is the scene's (100, 100, 0) and the game's (100, 0, 100).
  EXPECT_TRUE(hasVertex(d, {100, 0, 100}));
  // The OBJ quad became two triangles sharing a hidden diagonal, and the merge data records them
  // as each other's partner.
  auto* merge = floor->shape()->findChildAs<kif::ShpMrgDtChunk>(kif::ShpMrgDtChunk::kId);
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(merge->partners, (std::vector<std::int32_t>{1, 0})) << "the OBJ quad comes back";
  auto* split = floor->shape()->findChildAs<kif::ShpPcInfChunk>(kif::ShpPcInfChunk::kId);
  ASSERT_NE(split, nullptr);
  // The quad's four corners were counted before splitting, and every polygon's indices stay below
  // 4.
  EXPECT_EQ(split->vertexCountBefore, 4u);
  for (const kif::ShapePolygon& p : d.polygons)
    for (int k = 0; k < 3; ++k) EXPECT_LT(p.vertices[static_cast<std::size_t>(k)], 4);

  // The exporter writes its log next to the target, and the merge passes appear there with the
  // same text the conversion tests check.
  const auto logBytes = test::readBytes(m_dir / "LOGFILE.TXT");
  const std::string log(logBytes.begin(), logBytes.end());
  EXPECT_NE(log.find("Getting paths from KorTools.ini\n"), std::string::npos);
  EXPECT_NE(log.find("First pass\n\nNum merged = 1\n"), std::string::npos);
}

// Re-exporting into an existing file must replace scene objects in place and keep everything the
// exporter does not produce.
TEST_F(ExportFlow, UpdateKeepsUnknownChunksAndOtherObjects) {
  const auto target = m_dir / "level.kif";
  ASSERT_EQ(run(scene("a.obj", levelObj()), target, modules()).status, Status::Saved);

  // Add what the exporter does not know: unknown chunks at three levels, an object
  // that is not in the scene, and bone data on the Floor's shape.
  const std::vector<std::uint8_t> topBytes{1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<std::uint8_t> objBytes{9, 9, 9, 9};
  const std::vector<std::uint8_t> shpBytes{0xAB, 0xCD, 0xEF, 0x01};
  std::vector<std::uint8_t> ghostBlock;
  {
    kif::KifDocument doc{target};
    ASSERT_EQ(doc.errorCode(), 0);
    new kif::KifOpaqueChunk(&doc, "ZZTOPUNK", topBytes);
    kif::KrObjectChunk* floor = doc.findObject("Floor");
    new kif::KifOpaqueChunk(floor, "ZZOBJUNK", objBytes);
    new kif::KifOpaqueChunk(floor->shape(), "ZZSHPUNK", shpBytes);
    auto* bones = new kif::KifRawChunk(floor->shape(), "SHPBONHD");
    bones->bytes() = {0, 0, 0, 0};
    kif::ObjectRecord ghost;
    ghost.name = "Ghost";
    ghost.position = {7, 8, 9};
    auto* g = new kif::KrObjectChunk(&doc, ghost);
    new kif::KifOpaqueChunk(g, "ZZGHOST1", objBytes);
    ASSERT_TRUE(doc.save(target));
    kif::KifDocument again{target};
    // The Ghost's block is taken from a reloaded copy, so it can be compared byte for byte with
    // the block after the second export.
    ghostBlock = again.findObject("Ghost")->makeBlock();
  }

  // The Floor gains a vertex: the bone data must be redone.
  const std::string moved = test::objDravik(1) + test::objQuad("nucleus", 4, -50, 10) +
                            "o Floor\nv 0 0 0\nv 100 0 0\nv 100 0 -100\nv 0 0 -100\nv 50 0 50\n"
                            "f 8 9 10 11\nf 8 12 9\n" +
                            test::objQuad("Wall", 13, 300, 50);
  // The moved scene changes the Floor's vertex count (4 to 5), which makes the exporter warn that
  // the bone data needs redoing.
  const ExportResult r = run(scene("b.obj", moved), target, modules());
  ASSERT_EQ(r.status, Status::Saved) << r.error;
  EXPECT_EQ(r.lists[0].replaced, (std::vector<std::string>{"dravik", "nucleus", "Floor", "Wall"}));
  EXPECT_EQ(r.lists[0].unaffected, (std::vector<std::string>{"Ghost"}));
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{formatText(kMsgBonesRedo, "Floor")}));

  kif::KifDocument doc{target};
  ASSERT_EQ(doc.errorCode(), 0);
  std::size_t objects = 0;
  for (auto* o : doc.objects()) objects += o != nullptr;
  // Four replaced objects plus the Ghost; a doubled object would push this count above five.
  EXPECT_EQ(objects, 5u) << "replaced in place, nothing doubled";
  auto* top = dynamic_cast<kif::KifOpaqueChunk*>(doc.findChild("ZZTOPUNK"));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->payload(), topBytes);
  kif::KrObjectChunk* floor = doc.findObject("Floor");
  auto* objUnk = dynamic_cast<kif::KifOpaqueChunk*>(floor->findChild("ZZOBJUNK"));
  ASSERT_NE(objUnk, nullptr);
  EXPECT_EQ(objUnk->payload(), objBytes);
  auto* shpUnk = dynamic_cast<kif::KifOpaqueChunk*>(floor->shape()->findChild("ZZSHPUNK"));
  ASSERT_NE(shpUnk, nullptr);
  EXPECT_EQ(shpUnk->payload(), shpBytes);
  EXPECT_EQ(floor->shape()->shapeData().vertices.size(), 5u);
  EXPECT_EQ(doc.findObject("Ghost")->makeBlock(), ghostBlock) << "byte for byte";
  // The Ghost has no shape, so only the four exported objects have one.
  EXPECT_EQ(doc.shapes().size(), 4u);
}

// Each way an export can stop must leave an existing target byte for byte as it was and leave no
// temporary file behind.
TEST_F(ExportFlow, StoppedExportsLeaveTheTargetAlone) {
  const auto level = scene("level.obj", levelObj());
  const auto target = m_dir / "level.kif";
  ASSERT_EQ(run(level, target, modules()).status, Status::Saved);
  const auto before = test::readBytes(target);
  const auto noDravik = scene("nodravik.obj", test::objQuad("Floor", 1, 0, 100));
  // A scale reference 1e-7 tall: 2e10 game units a scene unit, so the floor's corners
  // are far beyond the shape's integers.
  const auto tinyReference =
      scene("tiny.obj", "o dravik\nv 0 0 0\nv 0 0 0\nv 0 1e-7 0\nf 1 2 3\n" +
                            test::objQuad("nucleus", 4, 0, 0) + test::objQuad("Floor", 8, 0, 100));

  struct Case {
    const char* name;
    std::filesystem::path scene;
    ScriptedExportUi::Script script;
    Status status;
    std::vector<std::string> messages;
  };
  // Starts each case from the modules script and lets the case change one answer.
  auto script = [](auto edit) {
    ScriptedExportUi::Script s = modules();
    edit(s);
    return s;
  };
  // Each case gives the expected status and the exact error messages. Messages are cleared before
  // each case, so every list holds only that case's messages.
  const Case cases[] = {
      {"mode dialog cancelled",
       level,
       script([](auto& s) { s.mode.reset(); }),
       Status::Cancelled,
       {}},
      {"no dravik", noDravik, modules(), Status::Failed, {kMsgNoDravik}},
      {"coordinates beyond the integers",
       tinyReference,
       modules(),
       Status::Failed,
       {formatText(kMsgCoordinatesTooLarge, "Floor")}},
      {"progress cancelled",
       level,
       script([](auto& s) { s.cancelProgressAfter = 0; }),
       Status::Cancelled,
       {kMsgExportCancelled}},
      {"options cancelled",
       level,
       script([](auto& s) { s.optionsAnswer = OptionsAnswer::Cancel; }),
       Status::Cancelled,
       {}},
      {"lists cancelled",
       level,
       script([](auto& s) { s.confirmOk = false; }),
       Status::Cancelled,
       {}},
      {"unknown radio button",
       level,
       script([](auto& s) { s.mode = 12; }),
       Status::Failed,
       {kMsgRadioNotRecognised}},
      {"dry run", level, modules(), Status::DryRun, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box.clear();
    std::string error;
    auto s = maxhost::openScene(c.scene, {}, &error);
    ASSERT_NE(s, nullptr) << error;
    ScriptedExportUi ui{box, c.script};
    // Only the dry-run case asks for a dry run; it goes through the whole flow without writing.
    const ExportResult r = exportScene(target, *s, ui, false, c.status == Status::DryRun);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(messageTexts(), c.messages);
    // Every message a stopped export shows uses the error icon.
    for (const auto& m : box.messages()) EXPECT_EQ(m.icon, MessageIcon::Error);
    EXPECT_EQ(test::readBytes(target), before);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "~temp~level.kif"));
  }
  // A new target is not made by a stopped export either.
  const ExportResult r = run(noDravik, m_dir / "new.kif", modules());
  // Failure gives the host 0, and the target file is never created.
  EXPECT_EQ(r.hostResult, 0);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "new.kif"));
}

// Two nuclei whose names differ only in letter case count as two nuclei, because scene names are
// compared without case. The user is then asked which one gives the origin.
TEST_F(ExportFlow, TwoNucleiAskWhichOneGivesTheOrigin) {
  using test::GltfNode;
  const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
  const test::GltfMesh tri{{{0, 0, 0}, {10, 0, 0}, {0, 0, -10}}, {0, 1, 2}};
  GltfNode dravik{"dravik", 0}, floor{"Floor", 1}, first{"nucleus"}, second{"Nucleus"};
  second.translation = {1000, 0, 0};
  const auto file = scene("two.gltf", test::gltf({tall, tri}, {dravik, first, second, floor}));

  ScriptedExportUi::Script s = modules();
  // "#2" picks the second nucleus, which sits at x = 1000.
  s.objectChoices = {"#2"};
  const ExportResult r = run(file, m_dir / "two.kif", s);
  ASSERT_EQ(r.status, Status::Saved) << r.error;
  EXPECT_EQ(prompts, (std::vector<std::string>{kMsgTwoNuclei}));
  kif::KifDocument doc{m_dir / "two.kif"};
  // The Floor's corner (10, 0, 0) measured from the second nucleus at 1000 gives -990.
  EXPECT_TRUE(hasVertex(shapeOf(doc, "Floor"), {-990, 0, 0})) << "relative to the second";

  ScriptedExportUi::Script cancel = modules(); // no answer: the choice is cancelled
  EXPECT_EQ(run(file, m_dir / "none.kif", cancel).status, Status::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "none.kif"));
}

// With no nucleus the user picks a base object. A 50-character name is rejected as too long, which
// fails the export before any file is made.
TEST_F(ExportFlow, WithoutNucleusTheUserChoosesABaseObject) {
  const std::string longName(50, 'L');
  const auto file = scene("base.obj", test::objDravik(1) + test::objQuad("Floor", 4, 0, 100) +
                                          test::objQuad(longName, 8, 500, 10));
  ScriptedExportUi::Script s = modules();
  s.objectChoices = {"Floor"};
  const ExportResult ok = run(file, m_dir / "a.kif", s);
  ASSERT_EQ(ok.status, Status::Saved) << ok.error;
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{kMsgNoNucleus}));
  // The missing nucleus is a warning, not an error: the export goes on to ask for a base object.
  EXPECT_EQ(box.messages()[0].icon, MessageIcon::Warning);
  EXPECT_EQ(prompts, (std::vector<std::string>{kMsgSelectBase}));

  box.clear();
  s.objectChoices = {longName};
  const ExportResult tooLong = run(file, m_dir / "b.kif", s);
  EXPECT_EQ(tooLong.status, Status::Failed);
  EXPECT_EQ(tooLong.hostResult, 0);
  // The warning comes first, then the name-length error, then the failure to find a base.
  EXPECT_EQ(messageTexts(),
            (std::vector<std::string>{kMsgNoNucleus, formatText(kMsgNameTooLong, longName),
                                      kMsgErrorFindingBase}));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "b.kif"));

  box.clear();
  // The next message box, the missing-nucleus warning, is answered Cancel, which stops the export
  // as cancelled.
  box.queueButton(MessageResult::Cancel);
  EXPECT_EQ(run(file, m_dir / "c.kif", s).status, Status::Cancelled);
}

// Options the user confirms are stored in the registry and read back by later runs.
TEST_F(ExportFlow, OptionsPersistThroughTheRegistry) {
  const auto file = scene("level.obj", levelObj());
  // Nothing has been stored yet, so loading gives the default options.
  EXPECT_EQ(loadShapeExportOptions(), ShapeExportOptions{});
  ScriptedExportUi::Script s = modules();
  s.optionsAnswer = OptionsAnswer::Ok;
  s.turnOn.augmentedMerge = true;
  s.turnOn.vertexColours = true;
  ASSERT_EQ(run(file, m_dir / "a.kif", s).status, Status::Saved);
  const ShapeExportOptions stored = loadShapeExportOptions();
  EXPECT_TRUE(stored.augmentedMerge);
  EXPECT_TRUE(stored.vertexColours);
  EXPECT_FALSE(stored.exportDummies);

  platform::RegValue v;
  auto& reg = platform::RegistryStore::instance();
  // Each option is stored under LocalMachine as a DWORD, 1 for on.
  ASSERT_EQ(reg.getValue(platform::RegRoot::LocalMachine, kOptionsKeyPath, kValueAugmentedMerge, v),
            platform::kRegSuccess);
  EXPECT_EQ(v, platform::RegValue::dw(1));
  // A value of another type reads as 0.
  reg.setValue(platform::RegRoot::LocalMachine, kOptionsKeyPath, kValueAugmentedMerge,
               platform::RegValue::sz("1"));
  EXPECT_FALSE(loadShapeExportOptions().augmentedMerge);

  // With prompts suppressed the dialog is not shown and nothing is written.
  ASSERT_EQ(run(file, m_dir / "b.kif", modules(), true).status, Status::Saved);
  EXPECT_EQ(optionsDialogs, 0);
  EXPECT_TRUE(loadShapeExportOptions().vertexColours);
  // Help texts are looked up by control id: 1044 is the second entry's control, and 1010 has no
  // help.
  EXPECT_STREQ(optionHelpText(1044), kOptionControls[1].help);
  EXPECT_EQ(optionHelpText(1010), nullptr);
}

// Placed objects (mode 1) keep the node's rotation in the object header and leave the mesh in its
// own frame. The modules export of the same scene bakes both position and rotation into the
// vertices.
TEST_F(ExportFlow, PlacedObjectsKeepRotationModulesBakeIt) {
  using test::GltfNode;
  const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
  const test::GltfMesh tri{{{0, 0, 0}, {10, 0, 0}, {0, 0, -10}}, {0, 1, 2}};
  const float s = std::sqrt(0.5f);
  GltfNode dravik{"dravik", 0}, nucleus{"nucleus"}, crate{"Crate", 1}, lamp{"Lamp"};
  crate.translation = {100, 50, 0};
  crate.rotation = {0, s, 0, s}; // a quarter turn about the file's up axis
  lamp.translation = {0, 20, 0};
  const auto file = scene("placed.gltf", test::gltf({tall, tri}, {dravik, nucleus, crate, lamp}));

  ScriptedExportUi::Script placed;
  placed.mode = 1;
  // With dummies on, a mesh-less node other than the nucleus is written as a dummy object.
  placed.turnOn.exportDummies = true;
  const ExportResult r = run(file, m_dir / "placed.kif", placed);
  ASSERT_EQ(r.status, Status::Saved) << r.error;
  kif::KifDocument doc{m_dir / "placed.kif"};
  kif::KrObjectChunk* object = doc.findObject("Crate");
  ASSERT_NE(object, nullptr);
  // The file's (x, y, z) is the game's (x, -y, -z).
  EXPECT_EQ(object->header()->position, (std::array<std::int32_t, 3>{100, -50, 0}));
  const auto& q = object->header()->orientation;
  // q and -q give the same rotation, so only magnitudes are compared for the y and w parts.
  EXPECT_NEAR(std::fabs(q[1]), s, 1e-5);
  EXPECT_NEAR(std::fabs(q[3]), s, 1e-5);
  EXPECT_NEAR(q[0], 0, 1e-5);
  EXPECT_NEAR(q[2], 0, 1e-5);
  EXPECT_TRUE(hasVertex(shapeOf(doc, "Crate"), {10, 0, 0})) << "the mesh stays in its frame";
  // Read as a right-hand-rule rotation in game axes, the stored quaternion must take
  // the object's +x to where the modules export below moves it: (0, 0, 10).
  {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double v[3] = {10, 0, 0};
    // v' = v + 2w (u x v) + 2 u x (u x v), u = (x, y, z).
    const double c1[3] = {y * v[2] - z * v[1], z * v[0] - x * v[2], x * v[1] - y * v[0]};
    const double c2[3] = {y * c1[2] - z * c1[1], z * c1[0] - x * c1[2], x * c1[1] - y * c1[0]};
    EXPECT_NEAR(v[0] + 2 * w * c1[0] + 2 * c2[0], 0, 1e-4);
    EXPECT_NEAR(v[1] + 2 * w * c1[1] + 2 * c2[1], 0, 1e-4);
    EXPECT_NEAR(v[2] + 2 * w * c1[2] + 2 * c2[2], 10, 1e-4);
  }

  // Dummies: the lamp, not the nucleus.
  ASSERT_EQ(r.lists.size(), 2u);
  EXPECT_EQ(r.lists[1].caption, kListsDummies);
  // The nucleus node is not listed as a dummy even though it also has no mesh.
  EXPECT_EQ(r.lists[1].added, (std::vector<std::string>{"Lamp"}));
  auto dummies = doc.findChildren("DUMMYOBJ");
  ASSERT_EQ(dummies.size(), 1u);
  auto* dummy = static_cast<kif::KifGroupChunk*>(dummies[0]);
  auto* data = dynamic_cast<kif::KifRawChunk*>(dummy->findChild("DUMOBJDT"));
  ASSERT_NE(data, nullptr);
  // The dummy's data is a fixed 52-byte record.
  ASSERT_EQ(data->bytes().size(), 52u);
  // The file's (0, 20, 0) is the game's (0, -20, 0). As a byte, -20 is 236, the low byte of that
  // value.
  EXPECT_EQ(data->bytes()[4], static_cast<std::uint8_t>(-20)) << "game y of the lamp";

  ScriptedExportUi::Script modulesScript = modules();
  ASSERT_EQ(run(file, m_dir / "modules.kif", modulesScript).status, Status::Saved);
  kif::KifDocument mod{m_dir / "modules.kif"};
  // The modules export stores no position either, since the crate's offset has moved into its
  // vertices.
  EXPECT_EQ(mod.findObject("Crate")->header()->position, (std::array<std::int32_t, 3>{0, 0, 0}));
  // (10, 0, 0) turned a quarter about y is (0, 0, -10); moved: (100, 50, -10).
  EXPECT_TRUE(hasVertex(shapeOf(mod, "Crate"), {100, -50, 10}));
}

// Both nucleus and crate sit at the same place with the same quarter turn. Taken in the nucleus's
// frame, the crate is neither moved nor turned, so its vertices come out as in the file's own
// axes.
TEST_F(ExportFlow, ModulesAreTakenInTheTurnedNucleusFrame) {
  using test::GltfNode;
  const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
  const test::GltfMesh tri{{{0, 0, 0}, {10, 0, 0}, {0, 0, -10}}, {0, 1, 2}};
  const float s = std::sqrt(0.5f);
  GltfNode dravik{"dravik", 0}, nucleus{"nucleus"}, crate{"Crate", 1};
  nucleus.translation = {100, 0, 0};
  nucleus.rotation = {0, s, 0, s}; // a quarter turn about the file's up axis
  crate.translation = {100, 0, 0};
  crate.rotation = {0, s, 0, s}; // turned with the nucleus: unturned in its frame
  const auto file = scene("turned.gltf", test::gltf({tall, tri}, {dravik, nucleus, crate}));
  ASSERT_EQ(run(file, m_dir / "turned.kif", modules()).status, Status::Saved);
  kif::KifDocument doc{m_dir / "turned.kif"};
  const kif::ShapeData& d = shapeOf(doc, "Crate");
  // As if neither were turned: the file's (10, 0, 0) and (0, 0, -10) are the game's
  // (10, 0, 0) and (0, 0, 10).
  EXPECT_TRUE(hasVertex(d, {10, 0, 0}));
  EXPECT_TRUE(hasVertex(d, {0, 0, 10}));
  // The identity quaternion (0, 0, 0, 1).
  EXPECT_EQ(doc.findObject("Crate")->header()->orientation, (std::array<float, 4>{0, 0, 0, 1}))
      << "modules store no rotation";
}

// Two scene objects named Floor give one warning naming it, and only the first, at the origin, is
// exported. The copy at x = 1000 leaves no vertex behind.
TEST_F(ExportFlow, TwoObjectsOfOneNameWarnAndTheFirstIsExported) {
  using test::GltfNode;
  const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
  const test::GltfMesh tri{{{0, 0, 0}, {10, 0, 0}, {0, 0, -10}}, {0, 1, 2}};
  GltfNode dravik{"dravik", 0}, nucleus{"nucleus"}, first{"Floor", 1}, second{"Floor", 1};
  second.translation = {1000, 0, 0};
  const auto file = scene("twice.gltf", test::gltf({tall, tri}, {dravik, nucleus, first, second}));
  const ExportResult r = run(file, m_dir / "twice.kif", modules());
  ASSERT_EQ(r.status, Status::Saved) << r.error;
  ASSERT_EQ(box.messages().size(), 1u);
  EXPECT_EQ(box.messages()[0].icon, MessageIcon::Warning);
  EXPECT_NE(box.messages()[0].text.find("'Floor'"), std::string::npos) << box.messages()[0].text;
  ASSERT_EQ(r.lists.size(), 1u);
  // The nucleus node has no mesh here, so it is not among the added objects.
  EXPECT_EQ(r.lists[0].added, (std::vector<std::string>{"dravik", "Floor"}));
  kif::KifDocument doc{m_dir / "twice.kif"};
  EXPECT_TRUE(hasVertex(shapeOf(doc, "Floor"), {10, 0, 0})) << "the first Floor";
  EXPECT_FALSE(hasVertex(shapeOf(doc, "Floor"), {1010, 0, 0}));
}

// A target that cannot be loaded fails with a message naming the file, a non-empty detail and no
// change to its bytes.
TEST_F(ExportFlow, LoadErrorKeepsTheBoxTextAndGivesTheReason) {
  const auto target = test::writeText(m_dir / "broken.kif", "FORM this is no chunk file");
  const auto before = test::readBytes(target);
  const ExportResult r = run(scene("level.obj", levelObj()), target, modules());
  EXPECT_EQ(r.status, Status::Failed);
  EXPECT_EQ(messageTexts(),
            (std::vector<std::string>{formatText(kMsgErrorLoading, target.string())}));
  EXPECT_FALSE(r.detail.empty());
  EXPECT_EQ(test::readBytes(target), before);
}

TEST_F(ExportFlow, TexturesUseTheImageListOfTheFile) {
  const auto game = m_dir / "game";
  std::filesystem::create_directories(game / "Graphics" / "Walls");
  const auto kig = game / "Graphics" / "Walls" / "Brick.kig";
  {
    const auto bytes = test::kigImage(64, 32);
    std::ofstream(kig, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Sets the game folder in the registry; the exporter takes the graphics folder below it
  // (game/Graphics) from there.
  platform::RegistryStore::instance().setValue(platform::RegRoot::LocalMachine, kGameKeyPath,
                                               kGamePathValue,
                                               platform::RegValue::sz(game.string()));
  test::writeText(m_dir / "tex.mtl", "newmtl Brick\nKd 1 1 1\nmap_Kd " + kig.string() + "\n");
  const auto file = scene(
      "tex.obj", "mtllib tex.mtl\n" + test::objDravik(1) + test::objQuad("nucleus", 4, -50, 10) +
                     "o Floor\nv 0 0 0\nv 100 0 0\nv 100 0 -100\nv 0 0 -100\n"
                     "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl Brick\nf 8/1 9/2 10/3 11/4\n");

  // A file that already lists the image (another folder, other case) as number 5.
  const auto listed = m_dir / "listed.kif";
  {
    kif::KifDocument doc;
    doc.createEnvironment("listed");
    auto* names = new kif::BmpNamesChunk(doc.findChildAs<kif::KifGroupChunk>("KORENVDT"));
    names->addImage("Old\\BRICK.KIG", 64, 32);
    // The listed name differs in folder and letter case, but the base file name matches without
    // case, so this entry's number 5 is used.
    names->entries[0].imageNumber = 5;
    ASSERT_TRUE(doc.save(listed));
  }
  ASSERT_EQ(run(file, listed, modules()).status, Status::Saved);
  {
    kif::KifDocument doc{listed};
    const kif::ShapeData& d = shapeOf(doc, "Floor");
    ASSERT_EQ(d.polygons.size(), 2u);
    for (const auto& p : d.polygons) {
      EXPECT_EQ(p.type, kPolygonTextured);
      EXPECT_EQ(p.textureNumber(), 5u);
    }
    auto* names = doc.findChildAs<kif::KifGroupChunk>("KORENVDT")
                      ->findChildAs<kif::BmpNamesChunk>(kif::BmpNamesChunk::kId);
    ASSERT_NE(names, nullptr);
    // The match reuses the entry instead of adding one.
    EXPECT_EQ(names->entries.size(), 1u) << "no second entry for the same image";
    EXPECT_EQ(d.uvDescriptors[0].count, 3);
  }

  // A new file gets the image as a new entry below the graphics folder.
  ASSERT_EQ(run(file, m_dir / "fresh.kif", modules()).status, Status::Saved);
  kif::KifDocument doc{m_dir / "fresh.kif"};
  auto* names = doc.findChildAs<kif::KifGroupChunk>("KORENVDT")
                    ->findChildAs<kif::BmpNamesChunk>(kif::BmpNamesChunk::kId);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->entries.size(), 1u);
  EXPECT_EQ(names->entries[0].name, "Walls\\Brick.kig");
  EXPECT_EQ(names->entries[0].imageSize, 64u | 32u << 16);
  EXPECT_EQ(shapeOf(doc, "Floor").polygons[0].textureNumber(), names->entries[0].imageNumber);

  // Named relatively, with a relative texture path, the scene keeps its texture; an
  // image outside the graphics folder is named in a warning and its polygons are flat.
  std::filesystem::copy_file(kig, m_dir / "Other.kig");
  const std::string floorObj =
      test::objDravik(1) + test::objQuad("nucleus", 4, -50, 10) +
      "o Floor\nv 0 0 0\nv 100 0 0\nv 100 0 -100\nv 0 0 -100\n"
      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl Brick\nf 8/1 9/2 10/3 11/4\n";
  test::writeText(m_dir / "rel.mtl",
                  "newmtl Brick\nKd 1 1 1\nmap_Kd game/Graphics/Walls/Brick.kig\n");
  test::writeText(m_dir / "rel.obj", "mtllib rel.mtl\n" + floorObj);
  test::writeText(m_dir / "out.mtl", "newmtl Brick\nKd 1 1 1\nmap_Kd Other.kig\n");
  test::writeText(m_dir / "out.obj", "mtllib out.mtl\n" + floorObj);
  // The working directory moves to the test folder, so the relative scene names and the relative
  // texture paths in the .mtl files resolve there; it is restored after the last run.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(m_dir);
  for (const char* relative : {"rel.obj", "./rel.obj"}) {
    SCOPED_TRACE(relative);
    box.clear();
    // rel0.kif for "rel.obj" and rel1.kif for "./rel.obj", so the two runs do not share a target.
    const auto target = m_dir / (std::string{"rel"} + std::to_string(relative[0] == '.') + ".kif");
    ASSERT_EQ(run(relative, target, modules()).status, Status::Saved);
    EXPECT_TRUE(messageTexts().empty());
    kif::KifDocument relDoc{target};
    EXPECT_EQ(shapeOf(relDoc, "Floor").polygons[0].type, kPolygonTextured);
  }
  box.clear();
  ASSERT_EQ(run("out.obj", m_dir / "out.kif", modules()).status, Status::Saved);
  std::filesystem::current_path(cwd);
  ASSERT_EQ(box.messages().size(), 1u);
  EXPECT_EQ(box.messages()[0].icon, MessageIcon::Warning);
  EXPECT_NE(box.messages()[0].text.find("'Floor'"), std::string::npos);
  EXPECT_NE(box.messages()[0].text.find("Other.kig"), std::string::npos);
  kif::KifDocument outDoc{m_dir / "out.kif"};
  // The untextured fallback: the Floor's polygons are flat.
  EXPECT_EQ(shapeOf(outDoc, "Floor").polygons[0].type, kPolygonFlat);
}

// With only-changed on, only shapes whose data differs are replaced. Moving the Floor by 5 changes
// only it, and the skipped Wall is reported as unaffected with the unchanged ones.
TEST_F(ExportFlow, OnlyChangedShapesAreListedAgain) {
  const auto file = scene("level.obj", levelObj());
  const auto target = m_dir / "level.kif";
  ASSERT_EQ(run(file, target, modules()).status, Status::Saved);
  ScriptedExportUi::Script s = modules();
  s.turnOn.onlyChanged = true;
  s.skip = {"Wall"};
  const ExportResult r = run(scene("moved.obj", levelObj(5)), target, s);
  ASSERT_EQ(r.status, Status::Saved) << r.error;
  EXPECT_EQ(r.lists[0].replaced, (std::vector<std::string>{"Floor"}));
  EXPECT_EQ(r.lists[0].unaffected, (std::vector<std::string>{"dravik", "nucleus", "Wall"}));
}

// A skipped object and one whose only triangle has no area are both left out. Only the latter gets
// the zero-polygon message.
TEST_F(ExportFlow, SkippedAndZeroPolygonObjectsAreNotWritten) {
  // "Flat" has only a triangle without area.
  const auto file =
      scene("flat.obj", levelObj() + "o Flat\nv 0 0 0\nv 0 0 0\nv 1 0 0\nf 16 17 18\n");
  ScriptedExportUi::Script s = modules();
  s.skip = {"Wall"};
  const ExportResult r = run(file, m_dir / "flat.kif", s);
  ASSERT_EQ(r.status, Status::Saved) << r.error;
  kif::KifDocument doc{m_dir / "flat.kif"};
  EXPECT_EQ(doc.findObject("Wall"), nullptr);
  EXPECT_NE(doc.findObject("Floor"), nullptr);
  EXPECT_EQ(doc.findObject("Flat"), nullptr);
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{formatText(kMsgZeroPolys, "Flat")}));
}

// Plugin entry points and class descriptor report fixed values. An Ext index past the single
// extension gives an empty string.
TEST(Plugin, EntryPointsAndSlotsAnswerAsTheHostExpects) {
  test::freshDir();
  EXPECT_STREQ(LibDescription(), "KIF File Export");
  EXPECT_EQ(LibNumberClasses(), 1);
  EXPECT_EQ(LibVersion(), 0x07D00500u);
  EXPECT_EQ(LibClassDesc(1), nullptr);
  ClassDesc* desc = LibClassDesc(0);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->IsPublic(), 1);
  EXPECT_STREQ(desc->ClassName(), "Kif File");
  EXPECT_EQ(desc->SuperClassID(), 0xA20u);
  EXPECT_EQ(desc->ClassIDValue(), (ClassID{0x70D86233, 0x253D5501}));
  EXPECT_STREQ(desc->Category(), "KIF Export");
  EXPECT_EQ(desc->BeginCreate(nullptr), 0);
  EXPECT_EQ(desc->OkToCreate(nullptr), 1);
  EXPECT_EQ(desc->NumParamBlockDescs(), 0);
  std::unique_ptr<SceneExport> exporter{static_cast<SceneExport*>(desc->Create())};
  EXPECT_EQ(exporter->ExtCount(), 1);
  EXPECT_STREQ(exporter->Ext(0), "KIF");
  EXPECT_STREQ(exporter->Ext(1), "");
  EXPECT_STREQ(exporter->LongDesc(), "Korrind Interchangeable File Format");
  EXPECT_STREQ(exporter->ShortDesc(), "Kif File");
  EXPECT_STREQ(exporter->OtherMessage1(), "");
  EXPECT_EQ(exporter->Version(), 100u);

  // The export call: Cancel in dialog 130 answers 1; a later mode answers 0 for now.
  const auto dir = test::freshDir();
  auto s = maxhost::openScene(test::writeText(dir / "a.obj", levelObj()), {}, nullptr);
  ASSERT_NE(s, nullptr);
  platform::ScriptedInteraction box;
  // An empty script gives no mode answer, which the host call reports as 1.
  ScriptedExportUi cancel{box, {}};
  ExpInterface ei{*s};
  Interface cancelIp{cancel};
  EXPECT_EQ(exporter->DoExport((dir / "a.kif").c_str(), &ei, &cancelIp, false), 1);
  ScriptedExportUi::Script hierarchy;
  hierarchy.mode = 2;
  ScriptedExportUi later{box, hierarchy};
  Interface laterIp{later};
  // Mode 2 returns 0 and writes no file.
  EXPECT_EQ(exporter->DoExport((dir / "a.kif").c_str(), &ei, &laterIp, false), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "a.kif"));
}
