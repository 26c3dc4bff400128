// scene_modes.cpp: the modes that add to a KIF file what the scene's node tree holds:
// the hierarchy (mode 2), animation sequences (mode 3) and hierarchy updates (mode 6).
//
// Choices this file makes where the format leaves them open (also in the README):
// - Hierarchy roots are the scene's top-level nodes other than the scale reference
//   ("dravik", "norm", "ScreenScale"), which is never part of a hierarchy.
// - A key frame holds the node's transform relative to its parent's, both taken in the
//   scene's Z-up axes (a Y-up file's turn removed as for placed objects); the
//   hierarchy's top node is taken relative to the nucleus's position. The rotation is
//   stored as the host's quaternion by the (-qx, qz, -qy, qw) rule; the position in game
//   axes and units, rounded as shape vertices are.
// - Delta frames: with b the base frame's stored quaternion and f a frame's, the delta
//   frame holds conj(b) f (Hamilton product, both read as right-hand-rule rotations in
//   game axes), so b times the delta gives the frame back; its position is the frame's
//   minus the base frame's.
// - OBASEQTM holds the sequence's frame count; OBASEQSP is not written; the three
//   frame words at offsets 28 to 39 are -1, -1, 0. Sequences already in a file keep
//   what they hold.
// - The sequence's name (OBASEQHD) is "TYPE SUBTYPE" from the sequences file.
#include "kif/document.h"
#include "kif/hierarchy.h"
#include "kif/object.h"
#include "kif_exp/messages.h"
#include "kif_exp/sequences.h"
#include "kif_exp/settings.h"
#include "kif_exp/shape_export.h"
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "text.h"

namespace kif_exp {

using maxhost::Matrix3;
using maxhost::Node;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

namespace {

bool fitsInt32(double v) {
  return std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0;
}

std::string joinLines(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

// The rotation part of a transform, orthonormal, mirrored once on x when it mirrors.
Matrix3 rotationOf(const Matrix3& tm) {
  Matrix3 r = tm;
  r.NoTrans();
  r.Orthogonalize();
  r.NoScale();
  if (r.determinant() < 0) r.SetRow(0, -r.getRow(0));
  return r;
}

// Deepest scene node level a hierarchy may have: the file nests a node's sequences two
// groups below it, and the document itself is a level.
constexpr int kMaxHierarchyDepth = kif::kKifMaxDepth - 3;

// One key frame as stored.
struct KeyFrame {
  std::array<float, 4> q{0, 0, 0, 1};
  std::array<std::int32_t, 3> p{};
};

// Hamilton product a b (x, y, z, w).
std::array<float, 4> hamilton(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
          a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
          a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

KeyFrame deltaFrame(const KeyFrame& frame, const KeyFrame& base) {
  KeyFrame d;
  d.q = hamilton({-base.q[0], -base.q[1], -base.q[2], base.q[3]}, frame.q);
  const float len =
      std::sqrt(d.q[0] * d.q[0] + d.q[1] * d.q[1] + d.q[2] * d.q[2] + d.q[3] * d.q[3]);
  if (len > 0)
    for (float& v : d.q) v /= len;
  for (std::size_t k = 0; k < 3; ++k)
    d.p[k] = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{frame.p[k]} - base.p[k], INT32_MIN, INT32_MAX));
  return d;
}

// The trailing digits (at most four) of a name, or "".
std::string trailingDigits(std::string_view name) {
  std::size_t n = 0;
  while (n < name.size() && n < 4 &&
         std::isdigit(static_cast<unsigned char>(name[name.size() - 1 - n])))
    ++n;
  return std::string{name.substr(name.size() - n)};
}

// What every mode here shares: the messages, the result, the document and the checks.
class ModeRun {
public:
  ModeRun(ExportContext& ctx, const SceneModeRequest& req)
      : m_ctx{ctx}, m_req{req}, m_ui{ctx.ui()}, m_box{ctx.ui().interaction()} {}

protected:
  ExportResult stop(const std::string& text) {
    m_box.messageBox(kCaption, text, MessageIcon::Error, MessageButtons::Ok);
    m_result.status = ExportResult::Status::Failed;
    m_result.hostResult = 0;
    if (m_result.error.empty()) m_result.error = text;
    return m_result;
  }
  void warn(const std::string& text) {
    m_box.messageBox(kCaption, text, MessageIcon::Warning, MessageButtons::Ok);
  }
  bool ask(const std::string& text, MessageButtons buttons = MessageButtons::YesNo,
           MessageIcon icon = MessageIcon::Question) {
    const MessageResult r = m_box.messageBox(kCaption, text, icon, buttons);
    return r == MessageResult::Yes || r == MessageResult::Ok;
  }
  ExportResult cancelled() {
    m_result.status = ExportResult::Status::Cancelled;
    m_result.hostResult = 1;
    return m_result;
  }
  void report(std::string name, ObjectReport::Action action, std::string kind) {
    ObjectReport r{std::move(name), action, {}, false};
    r.kind = std::move(kind);
    m_result.objects.push_back(std::move(r));
  }

  // Loads the target; false with the message shown when it does not load.
  bool load() {
    m_doc = std::make_unique<kif::KifDocument>(m_req.target);
    if (m_doc->errorCode() == kif::KifDocument::kOk) return true;
    m_result.detail = m_doc->errorMessage().empty() ? "cannot read '" + m_req.target.string() + "'"
                                                    : m_doc->errorMessage();
    stop(kMsgErrorLoadingFile);
    return false;
  }
  ExportResult save() {
    if (auto failure = finishExport(*m_doc, m_req.target, m_req.dryRun, m_result))
      return stop(*failure);
    return m_result;
  }

  // The scale from the scale reference; false with "No Dravik in scene!" shown.
  bool findScale() {
    std::string message;
    const std::optional<double> scale = findSceneScale(m_ctx, message);
    if (!scale) {
      stop(message);
      return false;
    }
    m_scale = *scale;
    return true;
  }
  // The nucleus; false with "Exiting - no nucleus" shown (or cancelled among several).
  bool findNucleus() {
    std::vector<Node*> nuclei;
    for (Node* n : m_ctx.scene().nodes())
      if (isNucleusName(n->getName())) nuclei.push_back(n);
    if (nuclei.empty()) {
      stop(kMsgNoNucleusExit);
      return false;
    }
    m_nucleus = nuclei.front();
    if (nuclei.size() > 1) {
      std::vector<std::string> names;
      for (Node* n : nuclei) names.push_back(n->getName());
      const auto pick = m_ui.chooseObject(kMsgTwoNuclei, names);
      if (!pick || *pick >= nuclei.size()) return false;
      m_nucleus = nuclei[*pick];
    }
    return true;
  }

  // The scene's hierarchy roots (top-level nodes but the scale reference).
  std::vector<Node*> sceneRoots() const {
    std::vector<Node*> roots;
    const Node* root = m_ctx.scene().GetRootNode();
    for (int i = 0; i < root->NumberOfChildren(); ++i)
      if (Node* n = root->GetChildNode(i); n && !isScaleReferenceName(n->getName()))
        roots.push_back(n);
    return roots;
  }

  // The file's hierarchies; stops with the Part's messages when there are none or one
  // has no name, asks when there are several. Null when the mode ends.
  kif::ObjcHierChunk* chooseHierarchy(std::string_view prompt) {
    std::vector<kif::ObjcHierChunk*> found;
    std::vector<std::string> names;
    for (kif::KifChunk* c = m_doc->firstChild(); c; c = c->nextSibling())
      if (auto* h = dynamic_cast<kif::ObjcHierChunk*>(c)) {
        const auto name = h->hierarchyName();
        if (!name) {
          stop(kMsgHierarchyNoName);
          return nullptr;
        }
        found.push_back(h);
        names.push_back(*name);
      }
    if (found.empty()) {
      stop(kMsgNoHierarchy);
      return nullptr;
    }
    if (found.size() == 1) return found.front();
    const auto pick = m_ui.chooseObject(prompt, names);
    if (!pick || *pick >= found.size()) return nullptr;
    return found[*pick];
  }

  // "These objects in the max file have meshes and are not in the KIF".
  void listMeshesNotInFile() {
    std::vector<std::string> missing;
    for (Node* n : m_ctx.meshNodes())
      if (!isScaleReferenceName(n->getName()) && !m_doc->findObject(n->getName()))
        missing.push_back(n->getName());
    if (!missing.empty()) warn(kMsgMeshesNotInKif + joinLines(missing));
  }

  // Nodes below `root` (root first, depth first, children in order) with their depth
  // from 1; the nodes deeper than a file can nest in *tooDeep.
  static std::vector<std::pair<Node*, int>> walk(Node* root, std::vector<std::string>* tooDeep) {
    std::vector<std::pair<Node*, int>> out, stack{{root, 1}};
    while (!stack.empty()) {
      const auto [n, depth] = stack.back();
      stack.pop_back();
      if (depth > kMaxHierarchyDepth) {
        if (tooDeep) tooDeep->push_back(n->getName());
        continue;
      }
      out.emplace_back(n, depth);
      for (int i = n->NumberOfChildren(); i-- > 0;)
        if (Node* c = n->GetChildNode(i)) stack.emplace_back(c, depth + 1);
    }
    return out;
  }

  // The node's transform in the scene's Z-up axes, a Y-up file's turn removed.
  Matrix3 ownFrame(const Node& n, maxhost::TimeValue t) const { return m_unturn * n.nodeTM(t); }

  ExportContext& m_ctx;
  const SceneModeRequest& m_req;
  ExportUi& m_ui;
  platform::Interaction& m_box;
  ExportResult m_result;
  std::unique_ptr<kif::KifDocument> m_doc;
  double m_scale = 1.0;
  Node* m_nucleus = nullptr;
  Matrix3 m_unturn; // set by modes that need it
};

// ---- Mode 2 and 6: hierarchy ---------------------------------------------------------

// A new hierarchy node for a scene node (OBJHIERD naming the object).
std::unique_ptr<kif::ObjcHierChunk> newHierarchyNode(const std::string& name) {
  auto node = std::make_unique<kif::ObjcHierChunk>(nullptr);
  auto* data = new kif::ObjHierDChunk(node.get());
  data->text = name;
  return node;
}

class HierarchyRun : public ModeRun {
public:
  using ModeRun::ModeRun;

  ExportResult add() {
    if (!load()) return m_result;
    listMeshesNotInFile();
    Node* root = singleRoot();
    if (!root) return m_result;
    const std::optional<std::string> name = m_ui.enterText(kPromptHierarchyName);
    if (!name || name->empty()) return cancelled();
    kif::ObjcHierChunk* existing = kif::findHierarchy(*m_doc, *name);
    if (existing && !ask(kMsgHierarchyExists)) return cancelled();
    std::unique_ptr<kif::ObjcHierChunk> tree = build(root, nullptr);
    if (!tree) return m_result;
    tree->insertChildBefore(tree->firstChild(),
                            std::make_unique<kif::KifTextChunk>(nullptr, "OBHIERNM", *name));
    if (existing)
      m_doc->replaceChild(existing, std::move(tree));
    else
      m_doc->appendChild(std::move(tree));
    report(*name, existing ? ObjectReport::Action::Replaced : ObjectReport::Action::Added,
           "hierarchy");
    return save();
  }

  ExportResult update() {
    if (!findScale() || !findNucleus()) return m_result.error.empty() ? cancelled() : m_result;
    if (!load()) return m_result;
    kif::ObjcHierChunk* old = chooseHierarchy(kPromptSelectHierarchy);
    if (!old) return m_result.error.empty() ? cancelled() : m_result;
    listMeshesNotInFile();
    Node* root = singleRoot();
    if (!root) return m_result;
    const kif::ObjHierDChunk* rootData = old->nodeData();
    if (!rootData || rootData->text != root->getName()) return stop(kMsgDifferentRoot);

    // Old nodes by object name (the first of a name), and the scene's names.
    std::map<std::string, kif::ObjcHierChunk*> oldNodes;
    std::vector<std::string> oldOrder;
    for (std::vector<kif::ObjcHierChunk*> stack{old}; !stack.empty();) {
      kif::ObjcHierChunk* n = stack.back();
      stack.pop_back();
      const std::string nm = n->nodeData() ? n->nodeData()->text : std::string{};
      if (oldNodes.emplace(nm, n).second) oldOrder.push_back(nm);
      auto kids = n->childNodes();
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    std::vector<std::string> tooDeep;
    const auto nodes = walk(root, &tooDeep);
    if (!tooDeep.empty()) return stop(kMsgNodesNotInHierarchyFatal + joinLines(tooDeep));
    HierarchyChanges changes;
    std::set<std::string> inScene;
    for (const auto& [n, depth] : nodes) {
      inScene.insert(n->getName());
      (oldNodes.count(n->getName()) ? changes.unaffected : changes.added).push_back(n->getName());
    }
    for (const std::string& nm : oldOrder)
      if (!inScene.count(nm)) changes.removed.push_back(nm);
    // A node that moved to another parent counts as changed too.
    bool moved = false;
    for (const auto& [n, depth] : nodes) {
      auto it = oldNodes.find(n->getName());
      if (it == oldNodes.end() || n == root) continue;
      const auto* parent = dynamic_cast<const kif::ObjcHierChunk*>(it->second->parent());
      const std::string oldParent =
          parent && parent->nodeData() ? parent->nodeData()->text : std::string{};
      if (oldParent != n->getParentNode()->getName()) moved = true;
    }
    if (changes.added.empty() && changes.removed.empty() && !moved) {
      m_box.messageBox(kCaption, kMsgNoHierarchyChanges, MessageIcon::Information,
                       MessageButtons::Ok);
      return cancelled();
    }
    if (!m_ui.hierarchyChanges(changes)) return cancelled();

    // The new tree keeps each remaining node's own chunks (its sequences included).
    const std::string hierarchyName = old->hierarchyName().value_or(std::string{});
    std::unique_ptr<kif::ObjcHierChunk> tree = build(root, &oldNodes);
    if (!tree) return m_result;
    tree->insertChildBefore(tree->firstChild(), std::make_unique<kif::KifTextChunk>(
                                                    nullptr, "OBHIERNM", hierarchyName));
    m_doc->replaceChild(old, std::move(tree));
    for (const std::string& nm : changes.added) report(nm, ObjectReport::Action::Added, "node");
    for (const std::string& nm : changes.removed) report(nm, ObjectReport::Action::Deleted, "node");
    for (const std::string& nm : changes.unaffected)
      report(nm, ObjectReport::Action::Unchanged, "node");
    return save();
  }

private:
  // The one hierarchy root, or null with the messages shown.
  Node* singleRoot() {
    const std::vector<Node*> roots = sceneRoots();
    if (roots.size() != 1) {
      stop(formatText(kMsgManyHierarchies, static_cast<int>(roots.size())));
      return nullptr;
    }
    std::vector<std::string> outside;
    const Node* top = m_ctx.scene().GetRootNode();
    for (int i = 0; i < top->NumberOfChildren(); ++i)
      if (Node* n = top->GetChildNode(i);
          n && n != roots.front() && !isScaleReferenceName(n->getName()))
        outside.push_back(n->getName());
    if (!outside.empty()) warn(kMsgNodesNotInHierarchy + joinLines(outside));
    return roots.front();
  }

  // The OBJCHIER tree of the scene below root. With oldNodes, each node takes over the
  // chunks (other than child nodes and the name) of the old node of its name.
  std::unique_ptr<kif::ObjcHierChunk> build(Node* root,
                                            std::map<std::string, kif::ObjcHierChunk*>* oldNodes) {
    std::vector<std::string> tooDeep;
    const auto nodes = walk(root, &tooDeep);
    if (!tooDeep.empty()) {
      stop(kMsgNodesNotInHierarchyFatal + joinLines(tooDeep));
      return nullptr;
    }
    std::map<const Node*, kif::ObjcHierChunk*> made;
    std::unique_ptr<kif::ObjcHierChunk> top;
    for (const auto& [n, depth] : nodes) {
      std::unique_ptr<kif::ObjcHierChunk> chunk;
      kif::ObjcHierChunk* previous = nullptr;
      if (oldNodes)
        if (auto it = oldNodes->find(n->getName()); it != oldNodes->end()) previous = it->second;
      if (previous) {
        chunk = std::make_unique<kif::ObjcHierChunk>(nullptr);
        std::vector<kif::KifChunk*> keep;
        for (kif::KifChunk* c = previous->firstChild(); c; c = c->nextSibling())
          if (!dynamic_cast<kif::ObjcHierChunk*>(c) && c->identifier() != kif::KifId("OBHIERNM"))
            keep.push_back(c);
        for (kif::KifChunk* c : keep) chunk->appendChild(previous->detachChild(c));
        if (!chunk->nodeData()) {
          auto* data = new kif::ObjHierDChunk(chunk.get());
          data->text = n->getName();
        }
        oldNodes->erase(n->getName());
      } else {
        chunk = newHierarchyNode(n->getName());
      }
      kif::ObjcHierChunk* raw = chunk.get();
      made[n] = raw;
      if (n == root) {
        top = std::move(chunk);
      } else {
        auto parent = made.find(n->getParentNode());
        if (parent == made.end()) {
          stop(kMsgHierarchyChunksFailed);
          return nullptr;
        }
        parent->second->appendChild(std::move(chunk));
      }
    }
    if (!top) stop(kMsgHierarchyChunksFailed);
    return top;
  }
};

// ---- Mode 3: animation ------------------------------------------------------------

// The new sequence of one node and its key frames, made apart from the file.
struct NodeFrames {
  std::unique_ptr<kif::KifGroupChunk> seq; // OBASEQHD, then the frames
  std::size_t made = 0;                    // key frames made
  std::string failure;                     // the stop message when making them failed
  std::exception_ptr error;                // what making them threw
};
// Room for one node's sampled parts, one per thread that makes nodes.
struct FrameScratch {
  std::vector<maxhost::Quat> rotations;
  std::vector<maxhost::Point3> translations;
};
// Key frames in a sequence below which its nodes are made on one thread.
constexpr std::size_t kParallelFrames = std::size_t{1} << 15;

class AnimationRun : public ModeRun {
public:
  using ModeRun::ModeRun;

  ExportResult run() {
    if (!findScale() || !findNucleus()) return m_result.error.empty() ? cancelled() : m_result;
    if (m_ctx.scene().wasTurnedToZUp()) {
      m_turn = Matrix3{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}};
      m_turned = true;
      m_unturn = maxhost::Inverse(m_turn);
    }
    m_nucleusFrame = maxhost::translationMatrix(m_nucleus->nodeTM(m_ctx.time()).getTrans());
    if (!load()) return m_result;
    kif::ObjcHierChunk* hierarchy = chooseHierarchy(kPromptSelectHierarchy);
    if (!hierarchy) return m_result.error.empty() ? cancelled() : m_result;

    SequencesFile sequences;
    if (!readSequencesFile(exporterState().paths.sequences, sequences)) {
      m_result.detail = "cannot read '" + exporterState().paths.sequences.string() + "'";
      return stop(kMsgNoSequencesFile);
    }
    for (const int line : sequences.unrecognisedLines)
      m_box.messageBox(kCaption, formatText(kMsgUnrecognisedLine, line), MessageIcon::Error,
                       MessageButtons::Ok);
    if (sequences.types.empty()) return stop(kMsgErrorWithStrings);
    std::vector<std::string> types;
    std::vector<std::vector<std::string>> subTypes;
    for (const SequenceType& t : sequences.types) {
      types.push_back(t.name);
      auto& subs = subTypes.emplace_back();
      for (const SubSequenceType& s : t.subSequences) subs.push_back(s.name);
    }

    const maxhost::Interval range = m_ctx.scene().GetAnimRange();
    const int tpf = maxhost::GetTicksPerFrame();
    AnimationAnswers initial;
    initial.endFrame = (range.end - range.start + 1) / tpf;
    const std::optional<AnimationAnswers> answers = m_ui.animationDialog(types, subTypes, initial);
    if (!answers) return cancelled();
    const SequenceType& type = sequences.types.at(static_cast<std::size_t>(answers->type));
    if (answers->subType < 0 ||
        static_cast<std::size_t>(answers->subType) >= type.subSequences.size())
      return stop(kMsgErrorWithStrings);
    const SubSequenceType& sub = type.subSequences[static_cast<std::size_t>(answers->subType)];
    const auto typeNumber = static_cast<std::uint32_t>(type.number);
    const auto subNumber = static_cast<std::uint32_t>(sub.number);
    const bool exists = hierarchy->findSequence(typeNumber, subNumber) != nullptr;
    if (exists && !ask(kMsgSequenceExists, MessageButtons::OkCancel, MessageIcon::Warning))
      return cancelled();

    // The file's nodes matched to the scene's, parents included.
    std::vector<std::pair<kif::ObjcHierChunk*, Node*>> pairs;
    if (!matchHierarchy(hierarchy, pairs)) return stop(kMsgIncorrectHierarchy);
    m_top = pairs.front().second;

    // Frames.
    int frameCount = std::abs(answers->endFrame - answers->startFrame) + 1;
    std::map<std::string, std::map<int, Node*>> snapshots;
    if (answers->snapshots) {
      frameCount = 0;
      for (Node* n : m_ctx.scene().nodes()) {
        const std::string digits = trailingDigits(n->getName());
        if (!digits.empty()) frameCount = std::max(frameCount, std::stoi(digits));
      }
    }
    m_box.messageBox(kCaption, formatText(kMsgExportingFrames, frameCount), MessageIcon::None,
                     MessageButtons::Ok);
    if (frameCount >= 51 && !ask(formatText(kMsgManyFrames, frameCount), MessageButtons::OkCancel,
                                 MessageIcon::Warning))
      return cancelled();
    if (frameCount <= 0) return stop(formatText(kMsgExportingFrames, frameCount));

    std::vector<std::string> still;
    for (const auto& [chunk, node] : pairs)
      if (!answers->snapshots && !node->isAnimated()) still.push_back(node->getName());
    if (!still.empty()) warn(kMsgNoAnimationData + joinLines(still));

    // Every node's new sequence with its key frames, made apart from the file until all
    // are complete (a stop leaves the file as it was, and a delta sequence may take its
    // base from the sequence being replaced).
    const std::string name = type.name + " " + sub.name;
    std::vector<maxhost::TimeValue> times;
    if (!answers->snapshots) {
      const int step = answers->endFrame >= answers->startFrame ? 1 : -1;
      times.reserve(static_cast<std::size_t>(frameCount));
      for (int f = 0; f < frameCount; ++f)
        times.push_back(range.start + tpf * (answers->startFrame + step * f));
    }
    std::vector<std::unique_ptr<kif::KifGroupChunk>> made;
    made.reserve(pairs.size());
    // With many frames, the nodes are made on every hardware thread (a node's frames only
    // read the scene), each thread taking the next node not yet taken; this thread also
    // takes them in node order as they are ready, with the checks, messages and progress
    // of making them one by one, and makes nodes itself while it waits.
    const auto frames = static_cast<std::size_t>(frameCount);
    const unsigned workers = answers->snapshots || pairs.size() * frames < kParallelFrames
                                 ? 1
                                 : platform::hardwareThreads();
    std::vector<NodeFrames> out(pairs.size());
    const auto ready = std::make_unique<std::atomic<bool>[]>(pairs.size());
    std::atomic<std::size_t> nextNode{0};
    std::atomic<bool> quit{false};
    // Makes the next node not yet taken; false when none is left.
    const auto makeNext = [&](FrameScratch& scratch) {
      const std::size_t i = nextNode.fetch_add(1, std::memory_order_relaxed);
      if (i >= pairs.size()) return false;
      NodeFrames& node = out[i];
      try {
        node.seq = std::make_unique<kif::KifGroupChunk>(nullptr, "OBANSEQC");
        auto* hd = new kif::ObASeqHdChunk(node.seq.get());
        hd->fixed = {0x10000, typeNumber, subNumber};
        hd->text = name;
        if (answers->snapshots)
          snapshotFrames(*pairs[i].second, frameCount, node);
        else
          timedFrames(*pairs[i].second, times, node, scratch);
      } catch (...) {
        node.error = std::current_exception();
      }
      ready[i].store(true, std::memory_order_release);
      return true;
    };
    std::optional<ExportResult> ended;
    platform::forParts(workers, [&](unsigned k) {
      FrameScratch scratch;
      if (k != 0) {
        while (!quit.load(std::memory_order_relaxed) && makeNext(scratch)) {
        }
        return;
      }
      for (std::size_t i = 0; i < pairs.size() && !ended; ++i) {
        while (!ready[i].load(std::memory_order_acquire))
          if (!makeNext(scratch)) std::this_thread::yield();
        NodeFrames& node = out[i];
        if (node.error) {
          quit = true;
          std::rethrow_exception(node.error);
        }
        if (!node.failure.empty()) {
          ended = stop(node.failure);
        } else if (node.made != frames) {
          ended = stop(formatTexts(
              kMsgFrameCountMismatch,
              {pairs[i].second->getName(), std::to_string(node.made), std::to_string(frameCount)}));
        } else {
          made.push_back(std::move(node.seq));
          if (!m_ctx.advance()) {
            m_box.messageBox(kCaption, kMsgExportCancelled, MessageIcon::Error, MessageButtons::Ok);
            m_result.error = kMsgExportCancelled;
            ended = cancelled();
          }
        }
      }
      quit = true;
    });
    if (ended) return *ended;

    // Delta sequences.
    if (answers->delta != AnimationAnswers::Delta::None) {
      std::map<const Node*, KeyFrame> base;
      const int baseIndex = answers->delta == AnimationAnswers::Delta::First ? 0 : frameCount / 2;
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        kif::KifChunk* c = made[i]->firstChild()->nextSibling(); // after the OBASEQHD
        for (int f = 0; f < baseIndex; ++f) c = c->nextSibling();
        const auto* frame = static_cast<const kif::ObASeqFrChunk*>(c);
        base[pairs[i].second] = KeyFrame{frame->orientation, frame->position};
      }
      if (ask(kMsgDefaultOrientation) && !baseFromSequence(hierarchy, pairs, base))
        return m_result.error.empty() ? cancelled() : m_result;
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        const KeyFrame& b = base[pairs[i].second];
        for (kif::KifChunk* c = made[i]->firstChild()->nextSibling(); c; c = c->nextSibling()) {
          auto* frame = static_cast<kif::ObASeqFrChunk*>(c);
          const KeyFrame d = deltaFrame(KeyFrame{frame->orientation, frame->position}, b);
          frame->orientation = d.q;
          frame->position = d.p;
        }
      }
    }

    // Into the file: one OBANSEQC per node, flags on the top node's.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      kif::ObjcHierChunk* chunk = pairs[i].first;
      kif::KifGroupChunk* seqs = chunk->sequences();
      if (!seqs) {
        auto group = std::make_unique<kif::KifGroupChunk>(nullptr, "OBANSEQS");
        seqs = group.get();
        kif::KifChunk* firstChildNode = nullptr;
        for (kif::KifChunk* c = chunk->firstChild(); c && !firstChildNode; c = c->nextSibling())
          if (dynamic_cast<kif::ObjcHierChunk*>(c)) firstChildNode = c;
        chunk->insertChildBefore(firstChildNode, std::move(group));
      }
      std::uint32_t flags = 0;
      kif::KifChunk* before = nullptr;
      if (kif::KifGroupChunk* old = chunk->findSequence(typeNumber, subNumber)) {
        flags = kif::sequenceFlags(*old);
        before = old->nextSibling();
        delete old;
      }
      std::unique_ptr<kif::KifGroupChunk> seq = std::move(made[i]);
      auto* tm = new kif::KifWordsChunk(seq.get(), "OBASEQTM", 1);
      tm->words()[0] = static_cast<std::uint32_t>(frameCount);
      if (chunk == hierarchy) {
        if (answers->loops)
          flags = (flags | kif::kSeqLoops) & ~kif::kSeqNoLoop;
        else
          flags = (flags | kif::kSeqNoLoop) & ~kif::kSeqLoops;
        if (answers->noInterpolation)
          flags |= kif::kSeqNoInterpolation;
        else
          flags &= ~kif::kSeqNoInterpolation;
        if (answers->part == AnimationAnswers::Part::Upper)
          flags = (flags | kif::kSeqUpperBody) & ~kif::kSeqLowerBody;
        else if (answers->part == AnimationAnswers::Part::Lower)
          flags = (flags | kif::kSeqLowerBody) & ~kif::kSeqUpperBody;
        kif::setSequenceFlags(*seq, flags);
      } else if (flags != 0) {
        kif::setSequenceFlags(*seq, flags);
      }
      seqs->insertChildBefore(before, std::move(seq));
    }
    report(name + " (" + std::to_string(frameCount) + " frames)",
           exists ? ObjectReport::Action::Replaced : ObjectReport::Action::Added, "sequence");
    return save();
  }

private:
  // Pairs every node of the file's hierarchy with the scene node of its object name,
  // each scene parent matching the file's parent. False when the trees differ.
  bool matchHierarchy(kif::ObjcHierChunk* top,
                      std::vector<std::pair<kif::ObjcHierChunk*, Node*>>& pairs) {
    std::vector<std::pair<kif::ObjcHierChunk*, Node*>> stack{{top, nullptr}};
    while (!stack.empty()) {
      const auto [chunk, parent] = stack.back();
      stack.pop_back();
      const kif::ObjHierDChunk* data = chunk->nodeData();
      if (!data) return false;
      Node* node = m_ctx.scene().getNodeByName(data->text);
      if (!node || (parent && node->getParentNode() != parent)) return false;
      pairs.emplace_back(chunk, node);
      for (kif::ObjcHierChunk* c : chunk->childNodes()) stack.emplace_back(c, node);
    }
    return true;
  }

  // One key frame of `node` at time t, `source` giving the transforms (the node itself,
  // or one of its snapshots); the parent is the node's hierarchy parent (or its
  // snapshot of the same frame, `parentSource`). Reads the scene only, so that nodes
  // can be made on several threads at once.
  bool keyFrame(const Node& node, const Node& source, maxhost::TimeValue t, NodeFrames& out,
                const Node* parentSource = nullptr) const {
    Matrix3 relative;
    const bool underParent =
        node.getParentNode() && !node.getParentNode()->isRootNode() && &node != hierarchyTop();
    maxhost::Quat r;
    maxhost::Point3 p, s;
    if (underParent && &source == &node && node.localParts(t, r, p, s)) {
      // The sampled parts directly.
      return storeSampled(node, r, p, out);
    }
    if (underParent && &source == &node) {
      // Own frame times the parent's inverse, (T^-1 L P)(T^-1 P)^-1, is T^-1 L T: the
      // local transform with the turn removed, with no walk up the tree.
      relative = m_unturn * source.localTM(t) * m_turn;
    } else {
      const Matrix3 own = ownFrame(source, t);
      const Matrix3 parentFrame =
          underParent ? ownFrame(parentSource ? *parentSource : *node.getParentNode(), t)
                      : m_nucleusFrame;
      relative = own * maxhost::Inverse(parentFrame);
    }
    maxhost::Quat q{rotationOf(relative)};
    q.Normalize();
    return storeKeyFrame(node, {-q.x, q.z, -q.y, q.w}, relative.getTrans(), out);
  }

  // The key frames of `node` at `times`, as keyFrame makes them one by one; for a node
  // below its hierarchy parent with keys of its own, from its sampled parts, all times
  // in one pass over its keys. False when making them failed.
  bool timedFrames(const Node& node, const std::vector<maxhost::TimeValue>& times, NodeFrames& out,
                   FrameScratch& scratch) const {
    const bool underParent =
        node.getParentNode() && !node.getParentNode()->isRootNode() && &node != hierarchyTop();
    scratch.rotations.resize(times.size());
    scratch.translations.resize(times.size());
    if (underParent && node.localPartsAt(times, scratch.rotations, scratch.translations)) {
      for (std::size_t i = 0; i < times.size(); ++i)
        if (!storeSampled(node, scratch.rotations[i], scratch.translations[i], out)) return false;
      return true;
    }
    for (const maxhost::TimeValue t : times)
      if (!keyFrame(node, node, t, out)) return false;
    return true;
  }

  // A key frame from a node's sampled rotation and translation (relative to its parent).
  bool storeSampled(const Node& node, maxhost::Quat r, maxhost::Point3 p, NodeFrames& out) const {
    // Turning the frame by T moves the rotation's axis and the translation the same way,
    // (x, y, z) -> (x, -z, y) for a Y-up file.
    if (m_turned) {
      r = maxhost::Quat{r.x, -r.z, r.y, r.w};
      p = {p.x, -p.z, p.y};
    }
    // The sampled rotation is normalised already; normalising it again changes it only
    // when its length does not come out as exactly 1 (dividing by 1 changes nothing), and
    // then the same way as always.
    if (std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w) != 1.0f) r.Normalize();
    return storeKeyFrame(node, {-r.x, r.z, -r.y, r.w}, p, out);
  }

  // Appends a key frame to the node's sequence: the stored quaternion and the position
  // (scene axes, Z-up) turned into game axes and units.
  bool storeKeyFrame(const Node& node, const std::array<float, 4>& q, const maxhost::Point3& p,
                     NodeFrames& out) const {
    const double game[3] = {double{p.x} * m_scale, -double{p.z} * m_scale, double{p.y} * m_scale};
    std::array<std::int32_t, 3> position;
    for (std::size_t i = 0; i < 3; ++i) {
      if (!fitsInt32(game[i])) {
        out.failure = formatText(kMsgCoordinatesTooLarge, node.getName());
        return false;
      }
      position[i] = roundHalfTowardZero(game[i]);
    }
    auto* frame = new kif::ObASeqFrChunk(out.seq.get());
    frame->orientation = q;
    frame->position = position;
    ++out.made;
    return true;
  }
  const Node* hierarchyTop() const { return m_top; }

  // Frames from the node's snapshots (scene objects named after it with a frame
  // number, 1 to frameCount).
  bool snapshotFrames(const Node& node, int frameCount, NodeFrames& made) const {
    std::map<int, const Node*> byFrame;
    const std::string& base = node.getName();
    auto snapshotsOf = [&](const Node& n) {
      std::map<int, const Node*> out;
      for (Node* s : m_ctx.scene().nodes()) {
        const std::string& nm = s->getName();
        if (nm.size() <= n.getName().size() || nm.compare(0, n.getName().size(), n.getName()) != 0)
          continue;
        const std::string digits = nm.substr(n.getName().size());
        if (digits.size() > 4 || trailingDigits(nm) != digits) continue;
        out[std::stoi(digits)] = s;
      }
      return out;
    };
    byFrame = snapshotsOf(node);
    for (const auto& [number, s] : byFrame)
      if (number < 1 || number > frameCount) {
        made.failure =
            formatTexts(kMsgBizarre2, {s->getName(), s->getName().substr(base.size()),
                                       std::to_string(number), std::to_string(frameCount)});
        return false;
      }
    const Node* parent = node.getParentNode();
    std::map<int, const Node*> parentShots;
    if (parent && !parent->isRootNode()) parentShots = snapshotsOf(*parent);
    for (const auto& [number, s] : byFrame) {
      const Node* ps = nullptr;
      if (auto it = parentShots.find(number); it != parentShots.end()) ps = it->second;
      if (!keyFrame(node, *s, m_ctx.time(), made, ps)) return false;
    }
    return true;
  }

  // The base frames from the first frame of another sequence of the hierarchy.
  bool baseFromSequence(kif::ObjcHierChunk* top,
                        const std::vector<std::pair<kif::ObjcHierChunk*, Node*>>& pairs,
                        std::map<const Node*, KeyFrame>& base) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ids;
    std::vector<std::string> names;
    if (kif::KifGroupChunk* seqs = top->sequences())
      for (kif::KifChunk* c = seqs->firstChild(); c; c = c->nextSibling())
        if (auto* g = dynamic_cast<kif::KifGroupChunk*>(c))
          if (auto* hd = g->findChildAs<kif::ObASeqHdChunk>(kif::ObASeqHdChunk::kId)) {
            ids.emplace_back(hd->sequenceType(), hd->subSequenceType());
            names.push_back(hd->text);
          }
    if (ids.empty()) {
      stop(kMsgNoAvailableSequences);
      return false;
    }
    const auto pick = m_ui.chooseObject(kPromptFirstFrameFrom, names);
    if (!pick || *pick >= ids.size()) return false;
    const auto [type, sub] = ids[*pick];
    std::map<const kif::ObjcHierChunk*, Node*> nodeOf;
    for (const auto& [chunk, node] : pairs) nodeOf[chunk] = node;
    for (const auto& [chunk, node] : pairs) {
      kif::KifGroupChunk* seq = chunk->findSequence(type, sub);
      if (!seq) {
        stop(kMsgSequenceNotInNode);
        return false;
      }
      if (auto* parent = dynamic_cast<kif::ObjcHierChunk*>(chunk->parent())) {
        kif::KifGroupChunk* parentSeq = parent->findSequence(type, sub);
        if (!parentSeq) {
          stop(kMsgSequenceNotInParent);
          return false;
        }
        if (!parentSeq->findChildAs<kif::ObASeqFrChunk>(kif::ObASeqFrChunk::kId)) {
          stop(formatText(kMsgParentNoFrames, nodeOf[parent]->getName()));
          return false;
        }
      }
      const auto* first = seq->findChildAs<kif::ObASeqFrChunk>(kif::ObASeqFrChunk::kId);
      if (!first) {
        const auto* parent = dynamic_cast<kif::ObjcHierChunk*>(chunk->parent());
        stop(formatText(kMsgParentNoChildFrame,
                        parent ? nodeOf[parent]->getName() : node->getName()));
        return false;
      }
      base[node] = KeyFrame{first->orientation, first->position};
    }
    return true;
  }

  const Node* m_top = nullptr;
  Matrix3 m_turn; // the host's turn of a Y-up file (identity otherwise)
  bool m_turned = false;
  Matrix3 m_nucleusFrame; // the nucleus's position
};

// ---- Mode 7: vertex connections to bones ------------------------------------------
//
// Bone chunks written into the shape (replacing any bone chunks it had):
//   SHPBONHD  u32 vertex count n, u32 bone count b, the hierarchy's name (text rule)
//   SHPBONAL  b bone names, each zero-terminated and padded to a multiple of 4
//   SHPBONIN  n u32: per shape vertex (before hard edging), its bone's index into
//             SHPBONAL; 0xFFFFFFFF for a vertex without a bone
// A vertex's bone is the one with its largest weight, ties to the lower bone index.

void appendText(std::vector<std::uint8_t>& b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  while (b.size() % 4 != 0) b.push_back(0);
}
void appendU32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

class BonesRun : public ModeRun {
public:
  using ModeRun::ModeRun;

  ExportResult run() {
    if (!load()) return m_result;
    kif::ObjcHierChunk* hierarchy = chooseHierarchy(kPromptBonesHierarchy);
    if (!hierarchy) return m_result.error.empty() ? cancelled() : m_result;
    std::set<std::string> inHierarchy;
    for (std::vector<kif::ObjcHierChunk*> stack{hierarchy}; !stack.empty();) {
      kif::ObjcHierChunk* n = stack.back();
      stack.pop_back();
      if (n->nodeData()) inHierarchy.insert(n->nodeData()->text);
      for (kif::ObjcHierChunk* c : n->childNodes()) stack.push_back(c);
    }
    std::vector<Node*> candidates;
    std::vector<std::string> names;
    for (Node* n : m_ctx.meshNodes())
      if (m_doc->findObject(n->getName()) && !isScaleReferenceName(n->getName())) {
        candidates.push_back(n);
        names.push_back(n->getName());
      }
    if (candidates.empty()) return stop(kMsgNoSceneObjectInKif);
    const auto pick = m_ui.chooseObject(kPromptBonesObject, names);
    if (!pick || *pick >= candidates.size()) return cancelled();
    Node* node = candidates[*pick];
    const auto physique = maxhost::GetPhysiqueInterface(*node);
    if (!physique) return stop(kMsgNoPhysique);
    kif::KrObjectChunk* object = m_doc->findObject(node->getName());
    kif::KorShapeChunk* shape = object->shape();
    if (!shape || physique->GetNumberVertices() != static_cast<int>(node->getMesh()->verts.size()))
      return stop(kMsgPhysiqueFailed);

    // The scene object's vertices as the shape export keeps them.
    ExportMesh mesh;
    readNode(*node, m_ctx.time(), node->nodeTM(m_ctx.time()), 1.0, nullptr, mesh);
    std::vector<int> kept;
    removeDudPolygons(mesh, &kept);
    const auto* split = shape->findChildAs<kif::ShpPcInfChunk>(kif::ShpPcInfChunk::kId);
    const std::size_t before =
        split ? split->vertexCountBefore : shape->shapeData().vertices.size();
    if (before != kept.size())
      return stop(
          formatTexts(kMsgBoneVertexCount, {std::to_string(before), std::to_string(kept.size())}));

    std::vector<std::string> boneNames;
    std::map<const Node*, std::uint32_t> boneIndex;
    std::vector<std::uint32_t> perVertex;
    for (std::size_t v = 0; v < kept.size(); ++v) {
      const Node* bone = physique->GetVertexBone(kept[v]);
      if (!bone) {
        perVertex.push_back(0xFFFFFFFFu);
        continue;
      }
      if (!inHierarchy.count(bone->getName()))
        return stop(formatTexts(kMsgVertexBoneOutside, {std::to_string(v), bone->getName()}));
      auto [it, isNew] = boneIndex.emplace(bone, static_cast<std::uint32_t>(boneNames.size()));
      if (isNew) boneNames.push_back(bone->getName());
      perVertex.push_back(it->second);
    }

    std::vector<kif::KifChunk*> old;
    for (kif::KifChunk* c = shape->firstChild(); c; c = c->nextSibling()) {
      const std::string id = c->identifier().text();
      if (id.rfind("SHPBON", 0) == 0 || id == "BONALNAM") old.push_back(c);
    }
    const bool replacing = !old.empty();
    for (kif::KifChunk* c : old) delete c;
    auto* hd = new kif::KifRawChunk(shape, "SHPBONHD");
    appendU32(hd->bytes(), static_cast<std::uint32_t>(perVertex.size()));
    appendU32(hd->bytes(), static_cast<std::uint32_t>(boneNames.size()));
    appendText(hd->bytes(), hierarchy->hierarchyName().value_or(""));
    auto* al = new kif::KifRawChunk(shape, "SHPBONAL");
    for (const std::string& b : boneNames) appendText(al->bytes(), b);
    auto* in = new kif::KifRawChunk(shape, "SHPBONIN");
    for (std::uint32_t b : perVertex) appendU32(in->bytes(), b);
    shape->setChanged(true);
    report(node->getName() + " (" + std::to_string(perVertex.size()) + " vertices, " +
               std::to_string(boneNames.size()) + " bones)",
           replacing ? ObjectReport::Action::Replaced : ObjectReport::Action::Added, "bones");
    return save();
  }
};

} // namespace

ExportResult runBoneConnectionsExport(ExportContext& context, const SceneModeRequest& request) {
  BonesRun run{context, request};
  return run.run();
}

ExportResult runHierarchyExport(ExportContext& context, const SceneModeRequest& request) {
  HierarchyRun run{context, request};
  return run.add();
}

ExportResult runHierarchyUpdate(ExportContext& context, const SceneModeRequest& request) {
  HierarchyRun run{context, request};
  return run.update();
}

ExportResult runAnimationExport(ExportContext& context, const SceneModeRequest& request) {
  AnimationRun run{context, request};
  return run.run();
}

} // namespace kif_exp
