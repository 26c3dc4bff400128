// The hierarchy, animation and hierarchy-update modes end to end on glTF scenes written
// here, with the sequences file parser; results read back through the KIF library.
#include <gtest/gtest.h>

#include "export_test_util.h"
#include "kif/document.h"
#include "kif/hierarchy.h"
#include "kif/md5.h"
#include "kif/object.h"
#include "kif_exp/messages.h"
#include "kif_exp/sequences.h"
#include "kif_exp/settings.h"
#include "kif_exp/shape_export.h"
#include "platform/interaction.h"

#include <cmath>

using namespace kif_exp;
using platform::MessageIcon;
using platform::MessageResult;
using Status = ExportResult::Status;

namespace {

// Table-driven checks of parseSequences. A type line whose number is −1 ends reading, so "Walk -1"
// as the first line yields no types. Tab-indented sub-sequences belong to the open type until
// "\tEnd -1" closes the block. A top-level "End -1" stops the parse, so later lines such as "Run
// 2" are never read.
TEST(SequencesFile, TypesBlocksCommentsAndBadLines) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::pair<std::string, std::size_t>> types; // name, sub-sequence count
    std::vector<int> badLines;
  };
  const Case cases[] = {
      {"first type ends the file", "Walk -1\nRun 2\n\tFast 0\n\tEnd -1\n", {}, {}},
      {"a comment inside a block does not close it",
       "Walk 1\n\tForward 0\n# a comment\n\tBack 1\n\tEnd -1\nRun 2\n\tFast 0\n\tEnd -1\nEnd -1\n",
       {{"Walk", 2}, {"Run", 1}},
       {}},
      {"blank lines and CRLF",
       "\r\nWalk 1\r\n  \t\r\n\tForward 0\r\n\tEnd -1\r\n",
       {{"Walk", 1}},
       {}},
      {"bad lines are numbered over all lines and skipped",
       "# head\nWalk 1\n\tnonumber\n\tForward 0\nlonely\n\tEnd -1\n",
       {{"Walk", 1}},
       {3, 5}},
      {"nothing after the end is read", "Walk 1\n\tEnd -1\nEnd -1\nRun 2\n", {{"Walk", 0}}, {}},
  };
  for (const Case& c : cases) {
    // Tags every failure below with the case's description, so the failing row can be identified.
    SCOPED_TRACE(c.what);
    const SequencesFile f = parseSequences(c.text);
    // An ASSERT failing here returns from the whole test, skipping later cases. It also keeps the
    // index loop from reading past f.types.
    ASSERT_EQ(f.types.size(), c.types.size());
    for (std::size_t i = 0; i < c.types.size(); ++i) {
      EXPECT_EQ(f.types[i].name, c.types[i].first);
      EXPECT_EQ(f.types[i].subSequences.size(), c.types[i].second);
    }
    EXPECT_EQ(f.unrecognisedLines, c.badLines);
  }
  // The table only compares names and counts. This separate parse checks that the numbers after
  // the names are kept: 7 for the type and 3 for its first sub-sequence.
  const SequencesFile f = parseSequences("Walk 7\n\tForward 3\n\tEnd -1\n");
  ASSERT_EQ(f.types.size(), 1u);
  EXPECT_EQ(f.types[0].number, 7);
  EXPECT_EQ(f.types[0].subSequences[0].name, "Forward");
  EXPECT_EQ(f.types[0].subSequences[0].number, 3);
}

// Rotates v by the right-hand-rule quaternion q (x, y, z, w).
std::array<double, 3> rotate(const std::array<float, 4>& q, std::array<double, 3> v) {
  // Uses v' = v + 2w(q×v) + 2q×(q×v), where c1 is q×v and c2 is q×c1 over the vector part (x, y,
  // z), so q must be unit length. For example, with q = (0, 0, √½, √½), a quarter turn about z,
  // and v = (1, 0, 0): c1 = (0, √½, 0) and c2 = (−½, 0, 0), giving (1 + 0 − 1, 0 + 2·√½·√½, 0) =
  // (0, 1, 0).
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double c1[3] = {y * v[2] - z * v[1], z * v[0] - x * v[2], x * v[1] - y * v[0]};
  const double c2[3] = {y * c1[2] - z * c1[1], z * c1[0] - x * c1[2], x * c1[1] - y * c1[0]};
  return {v[0] + 2 * w * c1[0] + 2 * c2[0], v[1] + 2 * w * c1[1] + 2 * c2[1],
          v[2] + 2 * w * c1[2] + 2 * c2[2]};
}

// Every test gets a fresh directory, an exporter that has been set up, and exporterState's
// sequences path pointing at a file. That file holds type Walk (number 1) with Forward (0) and
// Back (1). Because exporterState is shared, tests that repoint the path restore it afterwards.
// box records each message shown and answers with any buttons queued on it.
class SceneModes : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = test::freshDir();
    ensureExporterSetUp();
    // Animation tests look up sequences as (type number, sub number), so (1, 0) means Walk/Forward
    // and (1, 1) means Walk/Back.
    exporterState().paths.sequences = test::writeText(
        m_dir / "Sequences.txt", "# types\nWalk 1\n\tForward 0\n\tBack 1\n\tEnd -1\nEnd -1\n");
  }

  // dravik (scale 1); nucleus at the top with Upper (100 up) and Lower (50 above it);
  // Upper turns a quarter about the file's z in one second, Lower stays.
  std::filesystem::path armScene(bool secondRoot = false, bool bigUpper = false) {
    using test::GltfNode;
    // The second GltfNode argument indexes this mesh list as passed to test::gltf. dravik gets the
    // 2000-tall triangle, Upper and Lower get the 10-unit one, and Upper gets the 30-unit one when
    // bigUpper is set.
    const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
    const test::GltfMesh tri{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}};
    const test::GltfMesh big{{{0, 0, 0}, {30, 0, 0}, {0, 30, 0}}, {0, 1, 2}};
    GltfNode dravik{"dravik", 0}, nucleus{"nucleus"}, upper{"Upper", bigUpper ? 2 : 1},
        lower{"Lower", 1};
    // Children are indices into nodes: nucleus (1) → Upper (2) → Lower (3). The translations are
    // relative to each node's parent, so Lower sits 150 up in the scene.
    nucleus.children = {2};
    upper.translation = {0, 100, 0};
    upper.children = {3};
    lower.translation = {0, 50, 0};
    std::vector<GltfNode> nodes{dravik, nucleus, upper, lower};
    // Stray is not under the nucleus chain, so the hierarchy export sees a second root and refuses
    // it.
    if (secondRoot) nodes.push_back(GltfNode{"Stray", 1});
    const float s = std::sqrt(0.5f);
    // Channel on node 2 (Upper) for rotation. It has keys at times 0 and 1, with values (0, 0, 0,
    // 1), the identity, and (0, 0, s, s), a quarter turn about z. The animation test reads the
    // full turn at frame 30.
    test::GltfChannel turn{2, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, s, s}};
    // Each variant has its own file name; calling again with the same flags rewrites that file.
    return test::writeText(m_dir / (secondRoot ? "two.gltf"
                                    : bigUpper ? "big.gltf"
                                               : "arm.gltf"),
                           test::gltf({tall, tri, big}, nodes, {turn}));
  }

  ExportResult run(const std::filesystem::path& sceneFile, ScriptedExportUi::Script script,
                   const std::filesystem::path& target) {
    // When the scene fails to open, the EXPECT records the error text without stopping the test,
    // and a default ExportResult is returned, so callers' status checks then fail.
    std::string error;
    auto s = maxhost::openScene(sceneFile, {}, &error);
    EXPECT_NE(s, nullptr) << error;
    if (!s) return {};
    // The script supplies every dialog answer. box shows the messages and answers them from its
    // queued buttons in order.
    ScriptedExportUi ui{box, std::move(script)};
    return exportScene(target, *s, ui, true);
  }
  static ScriptedExportUi::Script mode(ExportMode m) {
    // A script with only the export mode set; callers fill in the answers their mode asks for.
    ScriptedExportUi::Script s;
    s.mode = static_cast<int>(m);
    return s;
  }
  std::vector<std::string> texts() const {
    // Message texts in the order they were shown, so tests can compare the whole sequence at once.
    std::vector<std::string> out;
    for (const auto& m : box.messages()) out.push_back(m.text);
    return out;
  }
  // Objects of the scene exported as placed objects, then the hierarchy "Arm".
  std::filesystem::path armFile() {
    // Two exports to the same target, first placed objects, then a hierarchy named "Arm" from the
    // texts answer. box is cleared so each test sees only its own messages.
    const auto target = m_dir / "arm.kif";
    EXPECT_EQ(run(armScene(), mode(ExportMode::PlacedObjects), target).status, Status::Saved);
    auto h = mode(ExportMode::Hierarchy);
    h.texts = {"Arm"};
    EXPECT_EQ(run(armScene(), h, target).status, Status::Saved);
    box.clear();
    return target;
  }

  // Fresh per test from test::freshDir; every scene and KIF file of a test lives here.
  std::filesystem::path m_dir;
  platform::ScriptedInteraction box;
};

// The nucleus becomes the top node, not dravik. The chain below it mirrors the scene tree, and
// Upper is bound to the object exported in placed-objects mode.
TEST_F(SceneModes, HierarchyIsBuiltFromTheSceneTree) {
  const auto target = armFile();
  kif::KifDocument doc{target};
  ASSERT_EQ(doc.errorCode(), 0) << doc.errorMessage();
  kif::ObjcHierChunk* arm = kif::findHierarchy(doc, "Arm");
  ASSERT_NE(arm, nullptr);
  EXPECT_EQ(arm->nodeData()->text, "nucleus");
  ASSERT_EQ(arm->childNodes().size(), 1u);
  kif::ObjcHierChunk* upper = arm->childNodes()[0];
  EXPECT_EQ(upper->nodeData()->text, "Upper");
  EXPECT_NE(upper->nodeData()->boundObject(), nullptr);
  ASSERT_EQ(upper->childNodes().size(), 1u);
  EXPECT_EQ(upper->childNodes()[0]->nodeData()->text, "Lower");

  // The same name again asks; No leaves the file as it was, Yes replaces it.
  const auto before = test::readBytes(target);
  // Exporting "Arm" again hits the existing name. Answering No gives Cancelled, a single message,
  // and byte-identical file contents.
  auto again = mode(ExportMode::Hierarchy);
  again.texts = {"Arm"};
  box.queueButton(MessageResult::No);
  EXPECT_EQ(run(armScene(), again, target).status, Status::Cancelled);
  EXPECT_EQ(texts(), (std::vector<std::string>{kMsgHierarchyExists}));
  EXPECT_EQ(test::readBytes(target), before);
  box.clear();
  // No button is queued here. Status Saved plus exactly one hierarchy chunk shows that the rerun
  // replaced "Arm" rather than adding a second one.
  const ExportResult r = run(armScene(), again, target);
  ASSERT_EQ(r.status, Status::Saved);
  kif::KifDocument redone{target};
  int hierarchies = 0;
  // Counts only top-level chunks that are hierarchies, via dynamic_cast.
  for (kif::KifChunk* c = redone.firstChild(); c; c = c->nextSibling())
    hierarchies += dynamic_cast<kif::ObjcHierChunk*>(c) != nullptr;
  EXPECT_EQ(hierarchies, 1);
}

// Stray adds a second root. The refusal comes as an error-icon message whose formatted count is 2,
// and the file keeps its bytes. The name "Other" rules out a name clash as the cause.
TEST_F(SceneModes, TwoRootsAreRefusedAndTheFileKept) {
  const auto target = armFile();
  const auto before = test::readBytes(target);
  auto h = mode(ExportMode::Hierarchy);
  h.texts = {"Other"};
  const ExportResult r = run(armScene(true), h, target);
  EXPECT_EQ(r.status, Status::Failed);
  ASSERT_FALSE(box.messages().empty());
  EXPECT_EQ(box.messages().back().text, formatText(kMsgManyHierarchies, 2));
  EXPECT_EQ(box.messages().back().icon, MessageIcon::Error);
  EXPECT_EQ(test::readBytes(target), before);
}

TEST_F(SceneModes, AnimatedChainKeyFramesReadBack) {
  const auto target = armFile();
  // Walk/Back over frames 0 to 30 inclusive, so 30 − 0 + 1 = 31 key frames per node, marked as
  // looping.
  auto a = mode(ExportMode::Animation);
  a.sequence = "Walk";
  a.subSequence = "Back";
  a.startFrame = 0;
  a.endFrame = 30;
  a.loops = true;
  const ExportResult r = run(armScene(), a, target);
  ASSERT_EQ(r.status, Status::Saved) << r.error;
  const auto t = texts();
  // The frame-count notice is formatted with 31, and the message listing keyless nodes names
  // nucleus then Lower, each followed by a newline.
  EXPECT_NE(std::find(t.begin(), t.end(), formatText(kMsgExportingFrames, 31)), t.end());
  // Lower and nucleus have no keys of their own.
  EXPECT_NE(std::find(t.begin(), t.end(), std::string{kMsgNoAnimationData} + "nucleus\nLower\n"),
            t.end());

  kif::KifDocument doc{target};
  kif::ObjcHierChunk* arm = kif::findHierarchy(doc, "Arm");
  ASSERT_NE(arm, nullptr);
  // The hierarchy's own sequence header for Walk (1)/Back (1).
  kif::KifGroupChunk* top = arm->findSequence(1, 1);
  ASSERT_NE(top, nullptr);
  // Of the two loop flags, only kSeqLoops may be set; this catches both being set.
  EXPECT_EQ(kif::sequenceFlags(*top) & (kif::kSeqLoops | kif::kSeqNoLoop), kif::kSeqLoops);
  const auto* hd = top->findChildAs<kif::ObASeqHdChunk>(kif::ObASeqHdChunk::kId);
  // The header's three words are compared exactly.
  EXPECT_EQ(hd->fixed, (std::vector<std::uint32_t>{0x10000, 1, 1}));

  kif::ObjcHierChunk* upper = arm->childNodes()[0];
  kif::KifGroupChunk* seq = upper->findSequence(1, 1);
  ASSERT_NE(seq, nullptr);
  const auto frames = seq->findChildren(kif::ObASeqFrChunk::kId);
  // One frame chunk per exported frame, 31 in all.
  ASSERT_EQ(frames.size(), 31u);
  const auto* first = static_cast<kif::ObASeqFrChunk*>(frames.front());
  const auto* last = static_cast<kif::ObASeqFrChunk*>(frames.back());
  // 100 up in the file is game (0, -100, 0), relative to the nucleus.
  EXPECT_EQ(first->position, (std::array<std::int32_t, 3>{0, -100, 0}));
  EXPECT_EQ(last->position, (std::array<std::int32_t, 3>{0, -100, 0}));
  for (const auto* f : {first, last}) {
    double len = 0;
    // Each orientation must be a unit quaternion, which rotate relies on for its result to be a
    // pure rotation.
    for (float v : f->orientation) len += double{v} * v;
    EXPECT_NEAR(len, 1.0, 1e-5);
  }
  // The last frame turns the file's x onto its y: game (1, 0, 0) onto (0, -1, 0).
  const auto turned = rotate(last->orientation, {1, 0, 0});
  EXPECT_NEAR(turned[0], 0, 1e-4);
  EXPECT_NEAR(turned[1], -1, 1e-4);
  EXPECT_NEAR(turned[2], 0, 1e-4);
  // Frame 0 is at the identity key, so x stays put; checking the x component is enough.
  const auto still = rotate(first->orientation, {1, 0, 0});
  EXPECT_NEAR(still[0], 1, 1e-4);
  // Lower, relative to its parent: 50 up, never turned.
  kif::KifGroupChunk* lowerSeq = upper->childNodes()[0]->findSequence(1, 1);
  ASSERT_NE(lowerSeq, nullptr);
  const auto* lowerLast =
      static_cast<kif::ObASeqFrChunk*>(lowerSeq->findChildren(kif::ObASeqFrChunk::kId).back());
  EXPECT_EQ(lowerLast->position, (std::array<std::int32_t, 3>{0, -50, 0}));
  EXPECT_NEAR(lowerLast->orientation[3], 1, 1e-5);

  // The same sequence again asks first; Cancel keeps the file.
  const auto before = test::readBytes(target);
  box.clear();
  // Exporting the same sequence again asks first. Cancel gives Cancelled with kMsgSequenceExists
  // as the only message, so the question comes before the frame-count notice, and no bytes change.
  box.queueButton(MessageResult::Cancel);
  EXPECT_EQ(run(armScene(), a, target).status, Status::Cancelled);
  EXPECT_EQ(texts(), (std::vector<std::string>{kMsgSequenceExists}));
  EXPECT_EQ(test::readBytes(target), before);

  // A delta sequence relative to the first key frame starts at the identity.
  auto delta = a;
  delta.subSequence = "Forward";
  // Walk/Forward (1, 0) relative to the first key frame. The queued buttons answer the questions
  // in the order asked, and the final No declines taking a default orientation from another
  // sequence.
  delta.delta = AnimationAnswers::Delta::First;
  box.clear();
  box.queueButton(MessageResult::Ok); // "Exporting 31 frames"
  box.queueButton(MessageResult::Ok); // no animation data for some
  box.queueButton(MessageResult::No); // no default orientation from another sequence
  ASSERT_EQ(run(armScene(), delta, target).status, Status::Saved);
  kif::KifDocument deltaDoc{target};
  auto* deltaSeq = kif::findHierarchy(deltaDoc, "Arm")->childNodes()[0]->findSequence(1, 0);
  ASSERT_NE(deltaSeq, nullptr);
  const auto deltaFrames = deltaSeq->findChildren(kif::ObASeqFrChunk::kId);
  const auto* d0 = static_cast<kif::ObASeqFrChunk*>(deltaFrames.front());
  // Frame 0 relative to itself is zero offset and identity. Because Upper's first frame is the
  // identity, the last delta frame still carries the full quarter turn.
  EXPECT_EQ(d0->position, (std::array<std::int32_t, 3>{0, 0, 0}));
  EXPECT_NEAR(d0->orientation[3], 1, 1e-5);
  const auto dTurned =
      rotate(static_cast<kif::ObASeqFrChunk*>(deltaFrames.back())->orientation, {1, 0, 0});
  EXPECT_NEAR(dTurned[1], -1, 1e-4);
}

// Each way an animation export can stop early must leave the target's bytes exactly as armFile
// saved them.
TEST_F(SceneModes, AnimationStopsLeaveTheFileAlone) {
  const auto target = armFile();
  const auto before = test::readBytes(target);
  struct Case {
    const char* what;
    // The missing-file case points at a path that is never written, and any other non-empty text
    // is written to Other.txt for that case.
    std::string sequencesText; // "" keeps the file of SetUp; "-" removes it
    ScriptedExportUi::Script script;
    std::vector<MessageResult> buttons;
    Status status;
    std::string lastMessage;
  };
  // Starts from a fresh animation script and lets a generic lambda adjust its fields, so each
  // table row stays one expression.
  auto anim = [](auto edit) {
    auto s = mode(ExportMode::Animation);
    edit(s);
    return s;
  };
  // "Walk -1" parses to no types, as the first parser case shows. endFrame 60 means 61 frames; the
  // first queued OK answers an earlier question and the Cancel declines the many-frames warning,
  // which must be the last message. The declined dialog case checks no message.
  const Case cases[] = {
      {"no sequences file", "-", anim([](auto&) {}), {}, Status::Failed, kMsgNoSequencesFile},
      {"sequences file offers none",
       "Walk -1\n",
       anim([](auto&) {}),
       {},
       Status::Failed,
       kMsgErrorWithStrings},
      {"dialog cancelled",
       "",
       anim([](auto& s) { s.animationOk = false; }),
       {},
       Status::Cancelled,
       ""},
      {"many frames cancelled",
       "",
       anim([](auto& s) { s.endFrame = 60; }),
       {MessageResult::Ok, MessageResult::Cancel},
       Status::Cancelled,
       formatText(kMsgManyFrames, 61)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box.clear();
    for (MessageResult b : c.buttons) box.queueButton(b);
    // Repointing the sequences path is global exporter state, so every case restores it.
    if (c.sequencesText == "-")
      exporterState().paths.sequences = m_dir / "missing.txt";
    else if (!c.sequencesText.empty())
      exporterState().paths.sequences = test::writeText(m_dir / "Other.txt", c.sequencesText);
    const ExportResult r = run(armScene(), c.script, target);
    // Restored before the checks: an ASSERT below returns early, and later cases and tests must
    // still read SetUp's file.
    exporterState().paths.sequences = m_dir / "Sequences.txt";
    EXPECT_EQ(r.status, c.status);
    if (!c.lastMessage.empty()) {
      ASSERT_FALSE(box.messages().empty());
      EXPECT_EQ(box.messages().back().text, c.lastMessage);
    }
    // Each case compares against the same bytes, so an earlier case that wrote would also fail the
    // later ones.
    EXPECT_EQ(test::readBytes(target), before);
  }
}

TEST_F(SceneModes, UpdateHierarchyShowsChangesAndKeepsSequences) {
  const auto target = armFile();
  auto a = mode(ExportMode::Animation);
  a.endFrame = 2;
  // Saves an animation with frames up to 2; it is found later as (1, 0) on Upper to show that
  // updating keeps sequences.
  ASSERT_EQ(run(armScene(), a, target).status, Status::Saved);
  box.clear();
  // Nothing changed.
  auto u = mode(ExportMode::UpdateHierarchy);
  // Updating from the unchanged scene finds no differences; it ends Cancelled, and the last
  // message says nothing changed.
  EXPECT_EQ(run(armScene(), u, target).status, Status::Cancelled);
  EXPECT_EQ(texts().back(), kMsgNoHierarchyChanges);

  // A scene with a hand under Lower.
  using test::GltfNode;
  const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
  const test::GltfMesh tri{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}};
  GltfNode dravik{"dravik", 0}, nucleus{"nucleus"}, upper{"Upper", 1}, lower{"Lower", 1},
      hand{"Hand", 1};
  nucleus.children = {2};
  upper.children = {3};
  // Hand (node 4) hangs under Lower (3). No translations or channels are given, since only the
  // tree shape matters to the update.
  lower.children = {4};
  const auto handScene = test::writeText(
      m_dir / "hand.gltf", test::gltf({tall, tri}, {dravik, nucleus, upper, lower, hand}));
  std::string error;
  // Opened once and exported twice with different UIs, so run's scene loading is not used here.
  auto s = maxhost::openScene(handScene, {}, &error);
  ASSERT_NE(s, nullptr) << error;
  {
    const auto before = test::readBytes(target);
    auto cancel = u;
    // Declining the changes dialog gives Cancelled. The dialog is shown once, with Hand as the
    // only addition and three unaffected nodes (nucleus, Upper, Lower), and the file is kept.
    cancel.hierarchyChangesOk = false;
    ScriptedExportUi ui{box, cancel};
    EXPECT_EQ(exportScene(target, *s, ui, true).status, Status::Cancelled);
    ASSERT_EQ(ui.shownChanges().size(), 1u);
    EXPECT_EQ(ui.shownChanges()[0].added, (std::vector<std::string>{"Hand"}));
    EXPECT_EQ(ui.shownChanges()[0].unaffected.size(), 3u);
    EXPECT_EQ(test::readBytes(target), before);
  }
  ScriptedExportUi ui{box, u};
  // Accepting saves Hand as Lower's only child, and Upper keeps the sequence saved earlier.
  ASSERT_EQ(exportScene(target, *s, ui, true).status, Status::Saved);
  kif::KifDocument doc{target};
  kif::ObjcHierChunk* upperNode = kif::findHierarchy(doc, "Arm")->childNodes()[0];
  EXPECT_NE(upperNode->findSequence(1, 0), nullptr) << "the sequences stay";
  ASSERT_EQ(upperNode->childNodes()[0]->childNodes().size(), 1u);
  EXPECT_EQ(upperNode->childNodes()[0]->childNodes()[0]->nodeData()->text, "Hand");
}

} // namespace

namespace {

TEST_F(SceneModes, SkinnedMeshBoneConnections) {
  using test::GltfNode;
  const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
  // A quad of four vertices made of two triangles sharing vertices 0 and 2.
  test::GltfMesh body{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {0, 1, 2, 0, 2, 3}};
  // Vertices 0 and 1 on joint 0, vertex 2 on joint 1, vertex 3 evenly on both.
  body.joints = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
  // Four joint slots and four weights per vertex. Vertex 3's even split is the tie case checked
  // below.
  body.weights = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}};
  const test::GltfMesh plain{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}};
  GltfNode dravik{"dravik", 0}, nucleus{"nucleus"}, boneA{"BoneA"}, boneB{"BoneB"},
      skinned{"Body", 1}, bare{"Plain", 2};
  // nucleus holds BoneA (2), Body (4) and Plain (5), and BoneA holds BoneB (3). BoneB sits 10 up.
  nucleus.children = {2, 4, 5};
  boneA.children = {3};
  boneB.translation = {0, 10, 0};
  // Skin 0 is the one skin passed last to test::gltf, listing nodes 2 and 3. The names chunk below
  // expects BoneA, then BoneB.
  skinned.skin = 0;
  const auto file = test::writeText(
      m_dir / "rig.gltf", test::gltf({tall, body, plain},
                                     {dravik, nucleus, boneA, boneB, skinned, bare}, {}, {{2, 3}}));
  const auto target = m_dir / "rig.kif";
  ASSERT_EQ(run(file, mode(ExportMode::PlacedObjects), target).status, Status::Saved);
  auto h = mode(ExportMode::Hierarchy);
  h.texts = {"Rig"};
  ASSERT_EQ(run(file, h, target).status, Status::Saved);

  // An object without a skin is refused and the file kept.
  const auto before = test::readBytes(target);
  box.clear();
  auto bones = mode(ExportMode::BoneConnections);
  // choiceByPrompt answers the object prompt by name. Plain has no skin, so the export fails with
  // kMsgNoPhysique as its only message, and the file is kept.
  bones.choiceByPrompt[kPromptBonesObject] = "Plain";
  EXPECT_EQ(run(file, bones, target).status, Status::Failed);
  EXPECT_EQ(texts(), (std::vector<std::string>{kMsgNoPhysique}));
  EXPECT_EQ(test::readBytes(target), before);

  bones.choiceByPrompt[kPromptBonesObject] = "Body";
  const ExportResult r = run(file, bones, target);
  ASSERT_EQ(r.status, Status::Saved) << r.error;
  kif::KifDocument doc{target};
  kif::KorShapeChunk* shape = doc.findObject("Body")->shape();
  ASSERT_NE(shape, nullptr);
  auto raw = [&](const char* id) {
    // Yields an empty vector when the chunk is missing or not raw, so the size checks below fail
    // instead of dereferencing null.
    const auto* c = dynamic_cast<const kif::KifRawChunk*>(shape->findChild(id));
    return c ? c->bytes() : std::vector<std::uint8_t>{};
  };
  const auto names = raw("SHPBONAL");
  // Names in 8-byte zero-padded slots: "BoneA" plus three zeros, then "BoneB" plus three, 16 bytes
  // in all. The length argument keeps the embedded zeros in the string.
  EXPECT_EQ(std::string(names.begin(), names.end()), std::string("BoneA\0\0\0BoneB\0\0\0", 16));
  const auto perVertex = raw("SHPBONIN");
  // Four bytes per vertex for four vertices; only the first byte of each group is read as the bone
  // index.
  ASSERT_EQ(perVertex.size(), 16u);
  // By position: the shape keeps the scene's vertex order here.
  const auto& verts = shape->shapeData().vertices;
  for (std::size_t v = 0; v < 4; ++v) {
    const std::uint32_t bone = perVertex[4 * v];
    // Vertex 2 at file (10, 10) is (10, −10) in game axes, and it is the only vertex wholly on
    // joint 1. Vertex 3, at 0.5/0.5, must go to bone 0.
    const bool onB = verts[v].x == 10 && verts[v].y == -10;
    EXPECT_EQ(bone, onB ? 1u : 0u) << "vertex " << v << " (ties go to the lower bone)";
  }
  // A later shape export that changes the vertex count says so.
  EXPECT_EQ(raw("SHPBONHD").size() >= 8, true);
}

TEST_F(SceneModes, MorphTargetWithAnotherVertexCountIsRefusedForThatObjectOnly) {
  using test::GltfNode;
  const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
  test::GltfMesh blob{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}};
  // One morph target moving vertex 2 by 5 in y. tri copies blob, target included, so Odd starts
  // with three vertices. quad's target has four vertices.
  blob.targets = {{{0, 0, 0}, {0, 0, 0}, {0, 5, 0}}};
  const test::GltfMesh tri = blob;
  test::GltfMesh quad{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {0, 1, 2, 0, 2, 3}};
  quad.targets = {{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
  GltfNode dravik{"dravik", 0}, nucleus{"nucleus"}, first{"Blob", 1}, odd{"Odd", 2};
  const auto sceneA = test::writeText(m_dir / "a.gltf",
                                      test::gltf({tall, blob, tri}, {dravik, nucleus, first, odd}));
  const auto sceneB = test::writeText(
      m_dir / "b.gltf", test::gltf({tall, blob, quad}, {dravik, nucleus, first, odd}));
  const auto target = m_dir / "morph.kif";
  // Modules mode saves Blob's and Odd's shapes from scene A, Odd with three vertices.
  ASSERT_EQ(run(sceneA, mode(ExportMode::Modules), target).status, Status::Saved);

  // Odd's shape is kept (three vertices); its target in scene B has four.
  auto m = mode(ExportMode::MorphModules);
  // Skipping Odd keeps its three-vertex shape in the file while its target in scene B has four, so
  // only Odd's morph is refused.
  m.skip = {"Odd"};
  box.clear();
  const ExportResult r = run(sceneB, m, target);
  ASSERT_EQ(r.status, Status::Saved) << r.error;
  ASSERT_EQ(r.lists.size(), 2u);
  EXPECT_EQ(r.lists[1].caption, kListsMorph);
  EXPECT_EQ(r.lists[1].added, (std::vector<std::string>{"Blob", "Odd"}));
  // The only message is the count mismatch for Odd. Its numbers match the file shape's three
  // vertices and one triangle against quad's four vertices and two triangles.
  EXPECT_EQ(texts(),
            (std::vector<std::string>{formatTexts(kMsgMorphCounts, {"Odd", "3", "1", "4", "2"})}));
  kif::KifDocument doc{target};
  auto* blobMorph =
      doc.findObject("Blob")->shape()->findChildAs<kif::ShpMorphChunk>(kif::ShpMorphChunk::kId);
  ASSERT_NE(blobMorph, nullptr);
  ASSERT_EQ(blobMorph->subShapes().size(), 1u);
  const auto& moved = blobMorph->subShapes()[0]->shapeData().vertices;
  ASSERT_EQ(moved.size(), 3u);
  // Vertex 2 at (0, 10, 0) plus the target's (0, 5, 0) gives (0, 15, 0), which is (0, −15, 0) with
  // game y flipped.
  EXPECT_NE(std::find(moved.begin(), moved.end(), kif::ShapeVertex{0, -15, 0}), moved.end())
      << "the target's raised corner, in game axes";
  auto* frames = blobMorph->findChildAs<kif::FrmMorphChunk>(kif::FrmMorphChunk::kId);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(frames->rate, 0x10000u);
  // Odd still appears in the added list above, yet its shape gets no morph chunk.
  EXPECT_EQ(doc.findObject("Odd")->shape()->findChild(kif::ShpMorphChunk::kId), nullptr);
}

} // namespace

namespace {

TEST_F(SceneModes, LowerDetailAndAlternateShapes) {
  const auto target = armFile();
  auto lod = mode(ExportMode::LowerDetail);
  // Level 2 of "Main" makes "L2#" copies of Upper and Lower but not of dravik. The merge question
  // is the only message.
  lod.lowerDetail = LowerDetailAnswers{"Main", 2};
  ASSERT_EQ(run(armScene(), lod, target).status, Status::Saved);
  EXPECT_EQ(texts(), (std::vector<std::string>{kMsgAugmentedMergeQuestion}));
  {
    kif::KifDocument doc{target};
    EXPECT_NE(doc.findObject("L2#Upper"), nullptr);
    EXPECT_NE(doc.findObject("L2#Lower"), nullptr);
    EXPECT_EQ(doc.findObject("L2#dravik"), nullptr);
  }

  // Nothing differs from the file: no set is made and the file is kept.
  auto alt = mode(ExportMode::AlternateShapes);
  alt.texts = {"Damaged"};
  const auto before = test::readBytes(target);
  box.clear();
  // The scene matches the file, so no alternate set is made: the export fails with
  // kMsgNoChangedShapes, and the bytes are kept.
  EXPECT_EQ(run(armScene(), alt, target).status, Status::Failed);
  EXPECT_EQ(texts().back(), kMsgNoChangedShapes);
  EXPECT_EQ(test::readBytes(target), before);

  // A bigger Upper: only it gets an alternate shape.
  ASSERT_EQ(run(armScene(false, true), alt, target).status, Status::Saved);
  kif::KifDocument doc{target};
  EXPECT_NE(doc.findObject("Upper~1"), nullptr);
  EXPECT_EQ(doc.findObject("Lower~1"), nullptr);
  const auto* set =
      dynamic_cast<kif::KifRawChunk*>(kif::findHierarchy(doc, "Arm")->findChild("OBHALTSH"));
  ASSERT_NE(set, nullptr);
  const std::string bytes(set->bytes().begin(), set->bytes().end());
  EXPECT_NE(bytes.find("Damaged"), std::string::npos);
  // The set chunk pairs each node with its shape in 8-byte slots: "Upper" plus three zeros, then
  // "Upper~1" plus a zero. An unchanged node is paired with "NO SHAPE".
  EXPECT_NE(bytes.find(std::string("Upper\0\0\0Upper~1\0", 16)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("Lower\0\0\0NO SHAPE\0", 17)), std::string::npos);
}

} // namespace

namespace {

TEST_F(SceneModes, FramesFromSnapshots) {
  using test::GltfNode;
  const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
  const test::GltfMesh tri{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}};
  GltfNode dravik{"dravik", 0}, nucleus{"nucleus"}, arm{"Arm", 1};
  nucleus.children = {2};
  const auto plain =
      test::writeText(m_dir / "plain.gltf", test::gltf({tall, tri}, {dravik, nucleus, arm}));
  const auto target = m_dir / "snap.kif";
  ASSERT_EQ(run(plain, mode(ExportMode::PlacedObjects), target).status, Status::Saved);
  auto h = mode(ExportMode::Hierarchy);
  h.texts = {"Arm"};
  ASSERT_EQ(run(plain, h, target).status, Status::Saved);

  // Snapshots 1 to 3 of both nodes, listed out of order; Arm<k> stands 10k up.
  std::vector<GltfNode> nodes{dravik, nucleus, arm};
  // Snapshots are listed in the order 3, 1, 2. Each k adds a mesh-less "nucleus<k>" and an
  // "Arm<k>" standing 10k up, one of each per frame.
  for (int k : {3, 1, 2}) {
    nodes.push_back(GltfNode{"nucleus" + std::to_string(k)});
    GltfNode shot{"Arm" + std::to_string(k), 1};
    shot.translation = {0, 10.0f * static_cast<float>(k), 0};
    nodes.push_back(shot);
  }
  const auto shots = test::writeText(m_dir / "shots.gltf", test::gltf({tall, tri}, nodes));
  auto a = mode(ExportMode::Animation);
  a.snapshots = true;
  box.clear();
  const ExportResult r = run(shots, a, target);
  ASSERT_EQ(r.status, Status::Saved) << r.error;
  // Three snapshot numbers make three frames, and the first message reports that count.
  EXPECT_EQ(texts().front(), formatText(kMsgExportingFrames, 3));
  kif::KifDocument doc{target};
  auto* seq = kif::findHierarchy(doc, "Arm")->childNodes()[0]->findSequence(1, 0);
  ASSERT_NE(seq, nullptr);
  const auto frames = seq->findChildren(kif::ObASeqFrChunk::kId);
  ASSERT_EQ(frames.size(), 3u);
  // Frames follow the snapshot numbers, not the order listed: frame k holds Arm<k+1> at game y
  // −10(k+1), giving −10, −20, −30.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(static_cast<kif::ObASeqFrChunk*>(frames[static_cast<std::size_t>(k)])->position,
              (std::array<std::int32_t, 3>{0, -10 * (k + 1), 0}));

  // A snapshot numbered 0 is outside the frames 1 to N.
  nodes.push_back(GltfNode{"Arm0", 1});
  const auto bad = test::writeText(m_dir / "bad.gltf", test::gltf({tall, tri}, nodes));
  const auto before = test::readBytes(target);
  box.clear();
  box.queueButton(MessageResult::Ok);
  box.queueButton(MessageResult::Ok); // the overwrite question
  EXPECT_EQ(run(bad, a, target).status, Status::Failed);
  // rfind(prefix, 0) == 0 is a starts-with test on the last message, which names Arm0.
  EXPECT_EQ(texts().back().rfind("Bizarre error no. 2\nobject name :Arm0\n", 0), 0u)
      << texts().back();
  EXPECT_EQ(test::readBytes(target), before);
}

} // namespace

namespace {

TEST_F(SceneModes, HierarchyDeeperThanAFileCanHoldIsRefused) {
  // A chain of 300 nodes: saved, it would nest past what the KIF loader accepts.
  using test::GltfNode;
  const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
  std::vector<GltfNode> nodes{GltfNode{"dravik", 0}, GltfNode{"nucleus"}};
  for (int i = 0; i < 300; ++i) {
    // Each new node becomes the only child of the previous one, giving nucleus → N0 → … → N299, a
    // single chain 301 nodes deep.
    nodes.back().children = {static_cast<int>(nodes.size())};
    nodes.push_back(GltfNode{"N" + std::to_string(i)});
  }
  const auto file = test::writeText(m_dir / "deep.gltf", test::gltf({tall}, nodes));
  const auto target = m_dir / "deep.kif";
  ASSERT_EQ(run(file, mode(ExportMode::PlacedObjects), target).status, Status::Saved);
  const auto before = test::readBytes(target);
  auto h = mode(ExportMode::Hierarchy);
  h.texts = {"Deep"};
  box.clear();
  // Placed objects still save. The hierarchy fails with a message starting with
  // kMsgNodesNotInHierarchyFatal, and the file keeps its bytes.
  EXPECT_EQ(run(file, h, target).status, Status::Failed);
  ASSERT_FALSE(box.messages().empty());
  EXPECT_EQ(box.messages().back().text.rfind(kMsgNodesNotInHierarchyFatal, 0), 0u);
  EXPECT_EQ(test::readBytes(target), before);
}

} // namespace

namespace {

// Every key frame of sequence (type, sub) in the hierarchy "Rig", node by node depth
// first, as the file holds them: their number and the MD5 of their bytes.
std::pair<std::size_t, std::string> keyFrames(const std::filesystem::path& file, std::uint32_t type,
                                              std::uint32_t sub) {
  // Any load error is recorded without stopping; the walk below then simply finds fewer frames.
  kif::KifDocument doc{file};
  EXPECT_EQ(doc.errorCode(), 0) << doc.errorMessage();
  std::vector<std::uint8_t> bytes;
  std::size_t count = 0;
  // Depth-first preorder using an explicit stack. The loop also stops on a null pointer, so a
  // missing "Rig" yields a count of 0 and the digest of no bytes.
  std::vector<kif::ObjcHierChunk*> stack{kif::findHierarchy(doc, "Rig")};
  while (!stack.empty() && stack.back()) {
    kif::ObjcHierChunk* node = stack.back();
    stack.pop_back();
    if (kif::KifGroupChunk* seq = node->findSequence(type, sub))
      for (kif::KifChunk* c : seq->findChildren(kif::ObASeqFrChunk::kId)) {
        // makeBlock gives each frame's bytes as they would be written, so the digest covers exact
        // file content in node order.
        const auto block = c->makeBlock();
        bytes.insert(bytes.end(), block.begin(), block.end());
        ++count;
      }
    const auto children = node->childNodes();
    // Pushing the children reversed makes the first child pop first, keeping siblings in file
    // order.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return {count, kif::md5Hex(kif::md5(bytes))};
}

// The key frames of one animated scene pinned to the bytes they were first exported as,
// so that a faster sampling or frame building cannot change what a file holds. The
// nucleus turns and grows (its frames come from whole transforms), Arm turns through
// keys off the frame times (one pair on opposite hemispheres) and moves, Fore turns
// about its own rest rotation, Hand has no keys, Tip only moves; a forward range past
// the last key, a backward range and a delta sequence.
TEST_F(SceneModes, KeyFramesOfAnAnimatedRigArePinned) {
  using test::GltfNode;
  const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
  const test::GltfMesh tri{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}};
  GltfNode dravik{"dravik", 0}, nucleus{"nucleus"}, arm{"Arm", 1}, fore{"Fore", 1}, hand{"Hand", 1},
      tip{"Tip"};
  nucleus.translation = {5, 0, -3};
  nucleus.children = {2};
  arm.translation = {0, 100, 0};
  arm.children = {3, 5};
  fore.translation = {0, 40.25f, 0};
  fore.rotation = {0.2f, 0.1f, 0, 0.97467943f};
  fore.children = {4};
  hand.translation = {3, 20, 1};
  tip.translation = {10, 0, 0};
  // r gives Arm's last key, a quarter turn about x.
  const float r = std::sqrt(0.5f);
  // Node indices: 1 is nucleus, 2 Arm, 3 Fore, 5 Tip, and Hand (4) has none. Arm's key times fall
  // between frames. Its third key has negative w against the second, and Fore's keys start at 0.1,
  // after frame 0.
  const std::vector<test::GltfChannel> channels{
      {1, "rotation", {0, 0.8f}, {0, 0, 0, 1, 0, 0.3826834f, 0, 0.9238795f}},
      {1, "scale", {0, 1.2f}, {1, 1, 1, 1.5f, 1.25f, 1}},
      {2,
       "rotation",
       {0, 0.37f, 1.05f, 1.6f},
       {0, 0, 0, 1, 0.3f, 0.1f, -0.2f, 0.9273618f, -0.3f, -0.1f, 0.25f, -0.91515f, r, 0, 0, r}},
      {2, "translation", {0, 0.5f, 1.3f}, {0, 100, 0, 7.3f, 110.6f, -2.2f, -4.9f, 95.1f, 13.7f}},
      {3, "rotation", {0.1f, 0.9f}, {0, 0, 0.2f, 0.9797959f, 0.1f, 0.6f, 0, 0.7937254f}},
      {5, "translation", {0, 1.1f}, {10, 0, 0, 10, 0, 250.5f}},
  };
  const auto scene =
      test::writeText(m_dir / "rig.gltf",
                      test::gltf({tall, tri}, {dravik, nucleus, arm, fore, hand, tip}, channels));
  const auto target = m_dir / "rig.kif";
  ASSERT_EQ(run(scene, mode(ExportMode::PlacedObjects), target).status, Status::Saved);
  auto h = mode(ExportMode::Hierarchy);
  h.texts = {"Rig"};
  ASSERT_EQ(run(scene, h, target).status, Status::Saved);

  struct Case {
    const char* what;
    const char* subSequence;
    int start, end;
    AnimationAnswers::Delta delta;
    std::uint32_t sub;
    std::size_t frames; // over the five nodes
    const char* digest;
  };
  // Frames per case are five nodes times (|end − start| + 1): 0 to 55 gives 56, 44 down to 3 gives
  // 42, and 2 to 40 gives 39. Forward is sub 0 and Back is sub 1.
  const Case cases[] = {
      {"forward past the last key", "Forward", 0, 55, AnimationAnswers::Delta::None, 0, 5 * 56,
       "0962b3a3ddd84ee5711eef2c4f25f347"},
      {"backward", "Back", 44, 3, AnimationAnswers::Delta::None, 1, 5 * 42,
       "9b0b74c0623133a45029e60af797214d"},
      {"delta from the middle frame", "Forward", 2, 40, AnimationAnswers::Delta::Middle, 0, 5 * 39,
       "9603a98721f5a3b8fcb6d94dcfc05981"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = mode(ExportMode::Animation);
    a.subSequence = c.subSequence;
    a.startFrame = c.start;
    a.endFrame = c.end;
    a.delta = c.delta;
    box.clear();
    // Delta exports ask one more question, so four buttons are queued in the order the export
    // asks.
    if (c.delta != AnimationAnswers::Delta::None) {
      // Overwrite, frame count, keyless nodes: OK; no orientation from elsewhere.
      for (int i = 0; i < 3; ++i) box.queueButton(MessageResult::Ok);
      box.queueButton(MessageResult::No);
    }
    ASSERT_EQ(run(scene, a, target).status, Status::Saved);
    // Count and digest are compared as one pair, so a failure shows both.
    EXPECT_EQ(keyFrames(target, 1, c.sub), std::make_pair(c.frames, std::string{c.digest}));
  }
}

} // namespace

namespace {

// A sequence with enough frames to be made on several threads: every node gets its own
// frames, in order; of two nodes that cannot be stored, the one the export takes first
// is reported (siblings are taken last first, so N50 before N20), as when nodes were
// made one at a time, and the file is left alone.
TEST_F(SceneModes, ManyFramesOfManyNodesLandOnTheirOwnNodes) {
  using test::GltfNode;
  // 70 sibling nodes over frames 0 to 480 inclusive, 481 frames each.
  constexpr int kNodes = 70, kLast = 480; // 70 x 481 frames
  const test::GltfMesh tall{{{0, 0, 0}, {10, 0, 0}, {0, 2000, 0}}, {0, 1, 2}};
  auto scene = [&](const char* file, std::vector<int> huge) {
    std::vector<GltfNode> nodes{GltfNode{"dravik", 0}, GltfNode{"nucleus"}};
    std::vector<test::GltfChannel> channels;
    for (int i = 0; i < kNodes; ++i) {
      nodes[1].children.push_back(2 + i);
      nodes.push_back(GltfNode{"N" + std::to_string(i)});
      // Node i moves along x from 10 i to 10 i + 480: 10 i + f at frame f.
      const float x = std::count(huge.begin(), huge.end(), i) ? 3e9f : 10.0f * i;
      // Keys at time 0 and at 480 / 30 = 16, moving x by 480. The checks expect 10i + f at frame
      // f, one unit per frame.
      channels.push_back({2 + i, "translation", {0, kLast / 30.0f}, {x, 0, 0, x + kLast, 0, 0}});
    }
    return test::writeText(m_dir / file, test::gltf({tall}, nodes, channels));
  };
  const auto good = scene("many.gltf", {});
  const auto target = m_dir / "many.kif";
  ASSERT_EQ(run(good, mode(ExportMode::PlacedObjects), target).status, Status::Saved);
  auto h = mode(ExportMode::Hierarchy);
  h.texts = {"Many"};
  ASSERT_EQ(run(good, h, target).status, Status::Saved);
  auto a = mode(ExportMode::Animation);
  a.startFrame = 0;
  a.endFrame = kLast;
  box.clear();
  ASSERT_EQ(run(good, a, target).status, Status::Saved);
  {
    kif::KifDocument doc{target};
    kif::ObjcHierChunk* top = kif::findHierarchy(doc, "Many");
    ASSERT_NE(top, nullptr);
    const auto children = top->childNodes();
    // Children come back in scene order, so index i is node "N<i>".
    ASSERT_EQ(children.size(), std::size_t{kNodes});
    for (int i = 0; i < kNodes; ++i) {
      kif::ObjcHierChunk* node = children[static_cast<std::size_t>(i)];
      ASSERT_EQ(node->nodeData()->text, "N" + std::to_string(i));
      const auto frames = node->findSequence(1, 0)->findChildren(kif::ObASeqFrChunk::kId);
      ASSERT_EQ(frames.size(), std::size_t{kLast + 1});
      // Samples every 60th frame (0, 60, …, 480) per node; a frame stored under the wrong node or
      // at the wrong position shows up as a wrong value.
      for (int f = 0; f <= kLast; f += 60)
        ASSERT_EQ(static_cast<kif::ObASeqFrChunk*>(frames[static_cast<std::size_t>(f)])->position,
                  (std::array<std::int32_t, 3>{10 * i + f, 0, 0}))
            << "node " << i << ", frame " << f;
    }
  }

  const auto before = test::readBytes(target);
  box.clear();
  // Nodes 50 and 20 are both too large. The last message must name N50, the one taken first, and
  // the file keeps its bytes.
  EXPECT_EQ(run(scene("huge.gltf", {50, 20}), a, target).status, Status::Failed);
  ASSERT_FALSE(box.messages().empty());
  EXPECT_EQ(box.messages().back().text, formatText(kMsgCoordinatesTooLarge, "N50"));
  EXPECT_EQ(test::readBytes(target), before);
}

} // namespace
