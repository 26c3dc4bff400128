// shape_export.cpp: the export context, the dispatch of dialog 130 and the
// shape-export modes.
//
// Sections: names and frames | context | converting the scene | confirm lists |
// objects, shapes and dummies | the mode | dispatch.
#include "kif_exp/shape_export.h"

#include "kif/document.h"
#include "kif/hierarchy.h"
#include "kif/object.h"
#include "kif/shape.h"
#include "kif_exp/messages.h"
#include "kif_exp/settings.h"
#include "platform/memory.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "text.h"

namespace kif_exp {

using maxhost::Matrix3;
using maxhost::Node;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::MessageResult;

// ---- Names and frames -------------------------------------------------------------------

namespace {

// From this many faces on, the memory a step frees is handed back to the system before
// the next step (the few milliseconds that costs are nothing beside such a mesh).
constexpr std::size_t kLargeMeshFaces = std::size_t{1} << 16;

} // namespace

double scaleReferenceHeight(std::string_view name) {
  if (equalNoCase(name, "norm") || equalNoCase(name, "dravik")) return kDravikHeight;
  if (equalNoCase(name, "ScreenScale")) return kScreenScaleHeight;
  return 0.0;
}

namespace {

// The rotation of a transform (orthonormal rows, no translation). A mirroring
// transform is mirrored once on its x axis so that the result is a rotation; *mirrored
// tells whether that was needed, *stillMirrored whether it did not help.
Matrix3 rotationOf(const Matrix3& tm, bool* mirrored = nullptr, bool* stillMirrored = nullptr) {
  Matrix3 r = tm;
  r.NoTrans();
  r.Orthogonalize();
  r.NoScale();
  const bool negative = r.determinant() < 0;
  if (negative) r.SetRow(0, -r.getRow(0));
  if (mirrored) *mirrored = negative;
  if (stillMirrored) *stillMirrored = r.determinant() < 0;
  return r;
}

// Host quaternion (qx, qy, qz, qw) as stored in game files: (-qx, qz, -qy, qw).
std::array<float, 4> gameOrientation(const Matrix3& rotation) {
  maxhost::Quat q{rotation};
  q.Normalize();
  return {-q.x, q.z, -q.y, q.w};
}

// The node's names from its top-level ancestor down, joined by '/'.
std::string nodePath(const Node& node) {
  std::string path = node.getName();
  for (const Node* p = node.getParentNode(); p != nullptr && !p->isRootNode();
       p = p->getParentNode())
    path = p->getName() + "/" + path;
  return path;
}

// Whether a scaled coordinate survives the shape's 32-bit integers.
bool fitsInt32(double v) {
  return std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0;
}

std::array<std::int32_t, 3> gamePosition(const maxhost::Point3& p, double scale) {
  return {roundHalfTowardZero(double{p.x} * scale), roundHalfTowardZero(-double{p.z} * scale),
          roundHalfTowardZero(double{p.y} * scale)};
}

} // namespace

bool isScaleReferenceName(std::string_view name) {
  return scaleReferenceHeight(name) > 0.0;
}

bool isNucleusName(std::string_view name) {
  return equalNoCase(name, "nucleus");
}

// ---- Context ------------------------------------------------------------------------------

ExportContext::ExportContext(maxhost::Scene& scene, ExportUi& ui)
    : m_scene{scene}, m_ui{ui}, m_time{scene.GetTime()} {
  for (Node* node : scene.nodes()) {
    const maxhost::ClassId id = node->classId();
    if (id == maxhost::triObjectClassID || node->canConvertToType(maxhost::triObjectClassID))
      m_meshNodes.push_back(node);
    else if (id == maxhost::kDummyClassId)
      m_dummyNodes.push_back(node);
    else if (id == maxhost::kBoneClassId)
      m_boneNodes.push_back(node);
  }
  m_progress = ui.openProgress(kCaption, kProgressExporting);
  m_step = m_meshNodes.empty() ? 0.9f : 0.9f / static_cast<float>(m_meshNodes.size());
}

bool ExportContext::advance() {
  m_value += m_step;
  m_progress->setPosition(m_value);
  return !m_progress->cancelled();
}

// ---- The mode -----------------------------------------------------------------------------

namespace {

// One scene object converted for export.
struct Converted {
  Node* node = nullptr;
  std::string name;
  Matrix3 meshTm; // what the mesh was read through
  ExportMesh mesh;
  kif::ObjectRecord record;
};

struct DummyExport {
  std::string name;
  std::vector<std::uint8_t> data; // DUMOBJDT payload
};

// The text of a DUMMYOBJ's DUMOBJTX (up to its first zero), or "".
std::string dummyName(const kif::KifGroupChunk& dummy) {
  const kif::KifChunk* c = dummy.findChild("DUMOBJTX");
  if (const auto* raw = dynamic_cast<const kif::KifRawChunk*>(c)) {
    const auto& b = raw->bytes();
    const auto end = std::find(b.begin(), b.end(), std::uint8_t{0});
    return std::string(b.begin(), end);
  }
  if (const auto* text = dynamic_cast<const kif::KifTextChunk*>(c)) return text->text();
  return {};
}

std::vector<kif::KifGroupChunk*> documentDummies(kif::KifDocument& doc) {
  std::vector<kif::KifGroupChunk*> out;
  for (kif::KifChunk* c : doc.findChildren("DUMMYOBJ"))
    if (auto* g = dynamic_cast<kif::KifGroupChunk*>(c)) out.push_back(g);
  return out;
}

bool sameShape(const kif::ShapeData& a, const kif::ShapeData& b) {
  if (a.vertices != b.vertices || a.polygons.size() != b.polygons.size()) return false;
  for (std::size_t i = 0; i < a.polygons.size(); ++i) {
    const auto& p = a.polygons[i];
    const auto& q = b.polygons[i];
    if (p.type != q.type || p.colour != q.colour || p.vertexCount != q.vertexCount) return false;
    for (int k = 0; k < p.vertexCount && k < 4; ++k)
      if (p.vertices[static_cast<std::size_t>(k)] != q.vertices[static_cast<std::size_t>(k)])
        return false;
  }
  // Texturing: UV descriptors compare on their used pairs (an absent list = none used).
  auto uvAt = [](const kif::ShapeData& d, std::size_t i) {
    return i < d.uvDescriptors.size() ? d.uvDescriptors[i] : kif::UvDescriptor{0, {}};
  };
  for (std::size_t i = 0; i < a.polygons.size(); ++i)
    if (!(uvAt(a, i) == uvAt(b, i))) return false;
  return true;
}

bool hasBoneData(const kif::KifGroupChunk& shape) {
  for (kif::KifChunk* c = shape.firstChild(); c; c = c->nextSibling()) {
    const std::string id = c->identifier().text();
    if (id.rfind("SHPBON", 0) == 0 || id == "BONALNAM") return true;
  }
  return false;
}

// Gives a shape the record `data` without copying it. setShapeData copies its argument
// and makes one array chunk per filled array; here it gets a stand-in with one element
// in each array `data` fills (so the same chunks are made in the same order), then the
// record is moved in and its counts and centre are set as setShapeData sets them. The
// array chunks read the shape's record in place, so they write `data`.
void adoptShapeData(kif::KorShapeChunk& shape, kif::ShapeData&& data) {
  kif::ShapeData standIn;
  if (!data.vertices.empty()) standIn.vertices.resize(1);
  if (!data.vertexNormals.empty()) standIn.vertexNormals.resize(1);
  if (!data.polygonNormals.empty()) standIn.polygonNormals.resize(1);
  if (!data.polygons.empty()) standIn.polygons.resize(1);
  if (data.uvDescriptorCount() != 0) standIn.uvDescriptors.resize(1);
  if (!data.textureNames.empty()) standIn.textureNames.resize(1);
  shape.setShapeData(standIn);
  kif::ShapeData& record = shape.shapeData();
  record = std::move(data);
  record.vertexCount = static_cast<std::int32_t>(record.vertices.size());
  record.polygonCount = static_cast<std::int32_t>(record.polygons.size());
  record.computeCentre();
}

// SHPMRGDT, SHPPCINF and (when given) SHPVTINT made anew at the end of the shape, for
// the record the shape now holds; the partner list is moved out of built.
void setShapeExtras(kif::KorShapeChunk& shape, BuiltShape& built, bool replaceIntensities) {
  for (kif::KifChunk* c : shape.findChildren(kif::ShpMrgDtChunk::kId)) delete c;
  for (kif::KifChunk* c : shape.findChildren(kif::ShpPcInfChunk::kId)) delete c;
  if (replaceIntensities)
    for (kif::KifChunk* c : shape.findChildren("SHPVTINT")) delete c;
  auto* merge = new kif::ShpMrgDtChunk(&shape);
  merge->partners = std::move(built.partners);
  auto* split = new kif::ShpPcInfChunk(&shape);
  split->vertexCountBefore = static_cast<std::uint32_t>(shape.shapeData().vertices.size());
  if (!built.intensities.empty()) {
    // 8-character name, u32 0, u32 count, count x 0xRRGGBB.
    auto* ints = new kif::KifRawChunk(&shape, "SHPVTINT");
    auto& b = ints->bytes();
    b.assign(16 + 4 * built.intensities.size(), 0);
    std::memcpy(b.data(), "PRELIGHT", 8);
    kif::storeU32(b.data() + 12, static_cast<std::uint32_t>(built.intensities.size()));
    for (std::size_t i = 0; i < built.intensities.size(); ++i)
      kif::storeU32(b.data() + 16 + 4 * i, built.intensities[i]);
  }
}

class ShapeExport {
public:
  ShapeExport(ExportContext& ctx, const ShapeExportRequest& req)
      : m_ctx{ctx}, m_req{req}, m_ui{ctx.ui()}, m_box{ctx.ui().interaction()},
        m_state{exporterState()} {}

  ExportResult run();
  // Modes 4 and 5: lower-detail shapes and alternate shape sets.
  ExportResult runVariant();

private:
  ExportResult stop(const std::string& text, MessageIcon icon = MessageIcon::Error) {
    m_box.messageBox(kCaption, text, icon, MessageButtons::Ok);
    m_result.status = ExportResult::Status::Failed;
    m_result.hostResult = 0;
    m_result.error = text;
    return m_result;
  }
  ExportResult cancelled() {
    m_result.status = ExportResult::Status::Cancelled;
    m_result.hostResult = 1;
    return m_result;
  }
  // The progress window was cancelled: "Export cancelled".
  ExportResult progressCancelled() {
    m_box.messageBox(kCaption, kMsgExportCancelled, MessageIcon::Error, MessageButtons::Ok);
    m_result.error = kMsgExportCancelled;
    return cancelled();
  }

  bool findScale();
  // 1 found, 0 cancelled, -1 failed (message shown).
  int findOrigin();
  std::string chooseObjectName(std::string_view prompt);
  bool convertAll(bool& wasCancelled);
  bool confirmObjects();
  bool confirmDummies();
  void exportObjects();
  void exportDummies();
  void deleteSelected();
  bool exportMorphs();

  ExportContext& m_ctx;
  const ShapeExportRequest& m_req;
  ExportUi& m_ui;
  platform::Interaction& m_box;
  ExporterState& m_state;
  ExportResult m_result;

  bool m_placed = false;
  double m_scale = 1.0;
  Node* m_origin = nullptr;
  Matrix3 m_baseFrame;    // the origin object's frame (modules) or its position (placed)
  Matrix3 m_baseRotation; // the rotation part of m_baseFrame
  Matrix3 m_invBaseFrame; // world -> base frame
  Matrix3 m_unturn;       // undoes the host's turn of a Y-up file (identity otherwise)
  ShapeExportOptions m_options;
  std::unique_ptr<kif::KifDocument> m_doc;
  std::vector<Converted> m_converted;
  std::set<std::string> m_export; // names of converted objects to write
  std::set<std::string> m_delete;
  std::vector<DummyExport> m_dummies;
  LowerDetailAnswers m_lowerDetail;
};

} // namespace

std::optional<std::string> finishExport(kif::KifDocument& document,
                                        const std::filesystem::path& target, bool dryRun,
                                        ExportResult& result) {
  result.hostResult = 1;
  if (dryRun) {
    result.status = ExportResult::Status::DryRun;
    return std::nullopt;
  }
  std::string error;
  if (!document.save(target, &error))
    return formatText(kMsgErrorSaving, target.string()) + (error.empty() ? "" : "\n" + error);
  result.status = ExportResult::Status::Saved;
  return std::nullopt;
}

std::optional<double> findSceneScale(ExportContext& context, std::string& message) {
  Node* ref = nullptr;
  double height = 0;
  for (Node* n : context.meshNodes())
    if (const double h = scaleReferenceHeight(n->getName()); h > 0) ref = n, height = h;
  if (!ref) {
    message = kMsgNoDravik;
    return std::nullopt;
  }
  ExportMesh mesh;
  readNode(*ref, context.time(), ref->nodeTM(context.time()), 1.0, nullptr, mesh);
  computeBox(mesh, false);
  const double extent = mesh.max[1] - mesh.min[1];
  if (mesh.vertices.empty() || !(extent > 0)) {
    message = formatText(kMsgFlatReference, ref->getName());
    return std::nullopt;
  }
  return height / extent;
}

namespace {

bool ShapeExport::findScale() {
  std::string message;
  const std::optional<double> scale = findSceneScale(m_ctx, message);
  if (!scale) {
    stop(message);
    return false;
  }
  m_scale = *scale;
  return true;
}

std::string ShapeExport::chooseObjectName(std::string_view prompt) {
  std::vector<std::string> names;
  for (Node* n : m_ctx.meshNodes())
    if (!isScaleReferenceName(n->getName())) names.push_back(n->getName());
  const std::optional<std::size_t> pick = m_ui.chooseObject(prompt, names);
  if (!pick || *pick >= names.size()) return {};
  if (names[*pick].size() > kMaxChoosableName) {
    m_box.messageBox(kCaption, formatText(kMsgNameTooLong, names[*pick]), MessageIcon::Error,
                     MessageButtons::Ok);
    return {};
  }
  return names[*pick];
}

int ShapeExport::findOrigin() {
  std::vector<Node*> nuclei;
  for (Node* n : m_ctx.scene().nodes())
    if (isNucleusName(n->getName())) nuclei.push_back(n);
  if (nuclei.size() > 1) {
    std::vector<std::string> names;
    for (Node* n : nuclei) names.push_back(n->getName());
    const std::optional<std::size_t> pick = m_ui.chooseObject(kMsgTwoNuclei, names);
    if (!pick || *pick >= nuclei.size()) return 0;
    m_origin = nuclei[*pick];
  } else if (nuclei.size() == 1) {
    m_origin = nuclei[0];
  } else {
    if (m_box.messageBox(kCaption, kMsgNoNucleus, MessageIcon::Warning, MessageButtons::OkCancel) !=
        MessageResult::Ok)
      return 0;
    const std::string name = chooseObjectName(kMsgSelectBase);
    for (Node* n : m_ctx.meshNodes())
      if (!name.empty() && n->getName() == name) m_origin = n;
    if (!m_origin) {
      stop(kMsgErrorFindingBase);
      return -1;
    }
  }
  // The origin object gives the origin, not its axes: the scene's axes are kept (a
  // Y-up file's turn to Z-up lives in every node's transform, the origin's included).
  // A Y-up file is shown turned a quarter about x; every node's rotation then ends with
  // that turn T. An object's own frame is taken as T^-1 * rotation, so an object the
  // file does not rotate gets no rotation and its mesh is expressed in Z-up axes.
  if (m_ctx.scene().wasTurnedToZUp())
    m_unturn = maxhost::Inverse(Matrix3{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}});
  // Modules are taken in the base object's frame: its position and its rotation, so a
  // turned nucleus turns the module's vertices (modules store no rotation). Placed
  // objects keep their own rotations, so there the base gives only the origin.
  const Matrix3 originTm = m_origin->nodeTM(m_ctx.time());
  if (!m_placed) m_baseRotation = m_unturn * rotationOf(originTm);
  m_baseFrame = m_baseRotation;
  m_baseFrame.setTrans(originTm.getTrans());
  m_invBaseFrame = maxhost::Inverse(m_baseFrame);
  return 1;
}

bool ShapeExport::convertAll(bool& wasCancelled) {
  const maxhost::TimeValue t = m_ctx.time();
  // Objects are found by name in the file, so a second scene object of a name would
  // overwrite the first: it is named in a warning and left out.
  std::map<std::string, Node*> byName;
  for (Node* node : m_ctx.meshNodes()) {
    if (!m_ctx.advance()) {
      wasCancelled = true;
      return false;
    }
    if (const auto [first, isNew] = byName.emplace(node->getName(), node); !isNew) {
      m_box.messageBox(kCaption,
                       formatText(kMsgDuplicateName, node->getName()) + nodePath(*first->second) +
                           "\n" + nodePath(*node) + kMsgDuplicateNameTail,
                       MessageIcon::Warning, MessageButtons::Ok);
      m_result.objects.push_back({node->getName() + " (" + nodePath(*node) + ")",
                                  ObjectReport::Action::Skipped,
                                  {},
                                  false});
      continue;
    }
    Converted c;
    c.node = node;
    c.name = node->getName();
    c.record.name = c.name;
    const Matrix3 tm = node->nodeTM(t);
    Matrix3 meshTm;
    if (m_placed) {
      // The node's rotation goes into the object; the mesh keeps the rest (scale and,
      // for a mirroring node, the mirror) in the node's own frame.
      bool mirrored = false, still = false;
      const Matrix3 rotation = m_unturn * rotationOf(tm, &mirrored, &still);
      if (still)
        m_box.messageBox(kCaption, kMsgDeterminant, MessageIcon::Error, MessageButtons::Ok);
      Matrix3 frame = rotation;
      frame.setTrans(tm.getTrans());
      meshTm = tm * maxhost::Inverse(frame);
      meshTm.NoTrans();
      const maxhost::Point3 at = tm.getTrans() * m_invBaseFrame;
      if (!fitsInt32(double{at.x} * m_scale) || !fitsInt32(double{at.y} * m_scale) ||
          !fitsInt32(double{at.z} * m_scale)) {
        stop(formatText(kMsgCoordinatesTooLarge, c.name));
        return false;
      }
      c.record.position = gamePosition(at, m_scale);
      c.record.orientation = gameOrientation(rotation);
    } else {
      // Modules: the whole transform into the base frame; a mirroring node keeps its
      // geometry and gets its winding turned by the conversion.
      meshTm = tm * m_invBaseFrame;
    }
    c.meshTm = meshTm;
    std::unique_ptr<ProgressWindow> meshProgress;
    const ConvertStatus s = readNode(*node, t, meshTm, m_scale, &m_ui, c.mesh, &meshProgress);
    if (s == ConvertStatus::Cancelled) {
      wasCancelled = true;
      return false;
    }
    platform::traceMemory("mesh read");
    if (m_state.releaseMeshesAfterReading &&
        (m_req.mode == ExportMode::Modules || m_req.mode == ExportMode::PlacedObjects)) {
      const maxhost::Mesh* hostMesh = node->getMesh();
      const bool large = hostMesh && hostMesh->faces.size() >= kLargeMeshFaces;
      node->releaseMesh();
      // The host mesh sits in the heap among the reader's freed blocks, where freeing
      // it gives nothing back by itself: hand its pages back before the merge's lists
      // and the shape record are made (a 1,000,000-triangle mesh holds 30 MB).
      if (large) platform::releaseFreedMemory();
    }
    platform::traceMemory("host mesh released");
    if (meshProgress) meshProgress->setText(kProgressRemovingDuds);
    removeDudPolygons(c.mesh);
    if (!mergeTriangles(c.mesh, m_options.augmentedMerge, &m_state.log, meshProgress.get())) {
      wasCancelled = true;
      return false;
    }
    // The merge's vertex lists are gone; their room would otherwise stay counted
    // beside the shape record made next.
    if (m_state.releaseMeshesAfterReading && c.mesh.faces.size() >= kLargeMeshFaces)
      platform::releaseFreedMemory();
    platform::traceMemory("merged");
    computeBox(c.mesh, false);
    if (!c.mesh.vertices.empty())
      for (int k = 0; k < 3; ++k)
        if (!fitsInt32(c.mesh.min[static_cast<std::size_t>(k)]) ||
            !fitsInt32(c.mesh.max[static_cast<std::size_t>(k)])) {
          stop(formatText(kMsgCoordinatesTooLarge, c.name));
          return false;
        }
    m_converted.push_back(std::move(c));
  }
  return true;
}

bool ShapeExport::confirmObjects() {
  ConfirmLists lists;
  lists.caption = kListsObjects;
  std::set<std::string> inScene;
  std::set<std::string> unchanged;
  for (Converted& c : m_converted) {
    inScene.insert(c.name);
    kif::KrObjectChunk* existing = m_doc->findObject(c.name);
    if (!existing) {
      lists.added.push_back(c.name);
      continue;
    }
    if (m_options.onlyChanged && existing->shape() && !c.mesh.faces.empty()) {
      // Compare without touching the document's image list.
      TextureNumbering lookup{*m_doc, m_state.paths.graphics.string(), false};
      const std::vector<TextureRecord> saved = c.mesh.textures;
      const BuiltShape built = buildShapeData(c.mesh, lookup, false);
      c.mesh.textures = saved;
      if (sameShape(built.data, existing->shape()->shapeData())) {
        unchanged.insert(c.name);
        lists.unaffected.push_back(c.name);
        continue;
      }
    }
    lists.replaced.push_back(c.name);
  }
  for (kif::KrObjectChunk* o : m_doc->objects())
    if (o && !inScene.count(o->name())) lists.unaffected.push_back(o->name());

  if (!m_ui.confirmLists(lists)) return false;
  m_result.lists.push_back(lists);
  for (const std::string& n : lists.added)
    if (!(lists.dontAddSelected && lists.selected.count(n))) m_export.insert(n);
  for (const std::string& n : lists.replaced)
    if (!(lists.dontReplaceSelected && lists.selected.count(n))) m_export.insert(n);
  if (lists.deleteSelected)
    for (const std::string& n : lists.unaffected)
      if (lists.selected.count(n) && !inScene.count(n)) m_delete.insert(n);
  for (const Converted& c : m_converted)
    if (!m_export.count(c.name))
      m_result.objects.push_back({c.name,
                                  unchanged.count(c.name) ? ObjectReport::Action::Unchanged
                                                          : ObjectReport::Action::Skipped,
                                  {},
                                  false});
  return true;
}

bool ShapeExport::confirmDummies() {
  if (!m_options.exportDummies) return true;
  const maxhost::TimeValue t = m_ctx.time();
  std::vector<std::pair<Node*, std::string>> candidates;
  for (Node* n : m_ctx.dummyNodes())
    if (n != m_origin && !isNucleusName(n->getName())) candidates.emplace_back(n, n->getName());
  std::set<std::string> existing;
  for (kif::KifGroupChunk* g : documentDummies(*m_doc)) existing.insert(dummyName(*g));

  ConfirmLists lists;
  lists.caption = kListsDummies;
  std::set<std::string> inScene;
  for (const auto& [node, name] : candidates) {
    inScene.insert(name);
    (existing.count(name) ? lists.replaced : lists.added).push_back(name);
  }
  for (const std::string& n : existing)
    if (!inScene.count(n)) lists.unaffected.push_back(n);
  if (!m_ui.confirmLists(lists)) return false;
  m_result.lists.push_back(lists);

  for (const auto& [node, name] : candidates) {
    const bool isNew = !existing.count(name);
    if (lists.selected.count(name) &&
        ((isNew && lists.dontAddSelected) || (!isNew && lists.dontReplaceSelected)))
      continue;
    // DUMOBJDT: i32 position x, y, z and f32 orientation x, y, z, w (as in OBJHEAD1),
    // then i32 box max x, min x, max y, min y, max z, min z in the dummy's own frame; all
    // in game axes and units.
    const Matrix3 tm = node->nodeTM(t);
    const maxhost::Point3 at = tm.getTrans() * m_invBaseFrame;
    maxhost::Box3 extent;
    if (const maxhost::DummyObject* d = node->getDummy()) extent = d->GetBox();
    for (const maxhost::Point3& p :
         {at, extent.isEmpty() ? at : extent.pmin, extent.isEmpty() ? at : extent.pmax})
      if (!fitsInt32(double{p.x} * m_scale) || !fitsInt32(double{p.y} * m_scale) ||
          !fitsInt32(double{p.z} * m_scale)) {
        stop(formatText(kMsgCoordinatesTooLarge, name));
        return false;
      }
    const auto pos = gamePosition(at, m_scale);
    const auto orient =
        gameOrientation(m_unturn * rotationOf(tm) * maxhost::Inverse(m_baseRotation));
    maxhost::Box3 box;
    if (const maxhost::DummyObject* d = node->getDummy()) box = d->GetBox();
    if (box.isEmpty()) box.add({0, 0, 0});
    // Game y is scene -z: the game box's top comes from the scene box's bottom in z.
    const auto hi = gamePosition({box.pmax.x, box.pmax.y, box.pmin.z}, m_scale);
    const auto lo = gamePosition({box.pmin.x, box.pmin.y, box.pmax.z}, m_scale);
    DummyExport d;
    d.name = name;
    d.data.assign(52, 0);
    for (int i = 0; i < 3; ++i)
      kif::storeI32(d.data.data() + 4 * i, pos[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 4; ++i)
      kif::storeF32(d.data.data() + 12 + 4 * i, orient[static_cast<std::size_t>(i)]);
    const std::int32_t boxWords[6] = {hi[0], lo[0], hi[1], lo[1], hi[2], lo[2]};
    for (int i = 0; i < 6; ++i) kif::storeI32(d.data.data() + 28 + 4 * i, boxWords[i]);
    m_dummies.push_back(std::move(d));
  }
  return true;
}

void ShapeExport::exportObjects() {
  TextureNumbering numbering{*m_doc, m_state.paths.graphics.string(), true};
  for (Converted& c : m_converted) {
    if (!m_export.count(c.name)) continue;
    if (c.mesh.faces.empty()) {
      m_box.messageBox(kCaption, formatText(kMsgZeroPolys, c.name), MessageIcon::Warning,
                       MessageButtons::Ok);
      m_result.objects.push_back({c.name, ObjectReport::Action::ZeroPolygons, {}, false});
      continue;
    }
    BuiltShape built = buildShapeData(c.mesh, numbering, m_options.vertexColours, true);
    platform::traceMemory("shape record built");
    for (const std::string& texture : built.stats.unnumberedTextures)
      m_box.messageBox(kCaption, formatText(kMsgTextureNotNumbered, c.name) + texture,
                       MessageIcon::Warning, MessageButtons::Ok);
    // The converted mesh is not needed once its record exists: let go of it before the
    // next object and the save, so a large scene never holds both at once. A one-shot
    // caller also hands the pages back at once (the allocator's heaps keep freed memory
    // for reuse), or they stay counted beside the record and the file image the save
    // builds next (a 1,000,000-triangle export peaked 37 MiB higher); a host that
    // exports again keeps them, which spares the next export fresh pages.
    const bool large = c.mesh.faces.size() >= kLargeMeshFaces;
    c.mesh = ExportMesh{};
    if (large && m_state.releaseMeshesAfterReading) platform::releaseFreedMemory();
    platform::traceMemory("converted mesh released");
    kif::KrObjectChunk* object = m_doc->findObject(c.name);
    const bool replacing = object != nullptr;
    kif::KorShapeChunk* shape = object ? object->shape() : nullptr;
    if (shape) {
      // Updated in place so that the shape's other chunks (morphs, animation, bones)
      // and its number stay.
      const std::int32_t before = shape->shapeData().vertexCount;
      const bool vertexCountChanged = before != built.data.vertexCount;
      adoptShapeData(*shape, std::move(built.data));
      setShapeExtras(*shape, built, vertexCountChanged || !built.intensities.empty());
      if (vertexCountChanged && hasBoneData(*shape))
        m_box.messageBox(kCaption, formatText(kMsgBonesRedo, c.name), MessageIcon::Warning,
                         MessageButtons::Ok);
    } else {
      shape = new kif::KorShapeChunk(m_doc.get(), kif::ShapeData{});
      adoptShapeData(*shape, std::move(built.data));
      setShapeExtras(*shape, built, true);
    }
    if (object) {
      kif::ObjectRecord record = c.record;
      if (const kif::ObjHead1Chunk* h = object->header())
        record.switchOn = (h->flags & kif::kObjectSwitchFlag) != 0;
      object->setRecord(record);
    } else {
      object = new kif::KrObjectChunk(m_doc.get(), c.record);
      object->createInternalData();
    }
    object->attachShape(shape);
    m_result.objects.push_back(
        {c.name, replacing ? ObjectReport::Action::Replaced : ObjectReport::Action::Added,
         built.stats, false});
  }
}

void ShapeExport::exportDummies() {
  for (DummyExport& d : m_dummies) {
    kif::KifGroupChunk* target = nullptr;
    for (kif::KifGroupChunk* g : documentDummies(*m_doc))
      if (dummyName(*g) == d.name) target = g;
    const bool replacing = target != nullptr;
    if (!target) {
      target = new kif::KifGroupChunk(m_doc.get(), "DUMMYOBJ");
      new kif::KifTextChunk(target, "DUMOBJTX", d.name);
    }
    for (kif::KifChunk* c : target->findChildren("DUMOBJDT")) delete c;
    auto data = std::make_unique<kif::KifRawChunk>(nullptr, "DUMOBJDT");
    data->bytes() = d.data;
    target->insertChildBefore(target->firstChild(), std::move(data));
    m_result.objects.push_back(
        {d.name,
         replacing ? ObjectReport::Action::Replaced : ObjectReport::Action::Added,
         {},
         true});
  }
}

// Morph data (modes 8 and 9): each chosen object's morph targets, converted as its
// mesh was, become the SUBSHAPEs of a new SHPMORPH, with a FRMMORPH of flags 0 and
// rate 0x10000 and no frames. A target's polygons follow the shape's vertex split
// information, so vertices split off after the export move with their originals.
bool ShapeExport::exportMorphs() {
  ConfirmLists lists;
  lists.caption = kListsMorph;
  std::set<std::string> inScene;
  for (const Converted& c : m_converted) {
    inScene.insert(c.name);
    const kif::KrObjectChunk* o = m_doc->findObject(c.name);
    (!c.node->getMorphTargets().empty() && o && o->shape() ? lists.added : lists.replaced)
        .push_back(c.name);
  }
  for (kif::KrObjectChunk* o : m_doc->objects())
    if (o && !inScene.count(o->name())) lists.unaffected.push_back(o->name());
  if (!m_ui.confirmLists(lists)) return false;
  m_result.lists.push_back(lists);
  TextureNumbering numbering{*m_doc, m_state.paths.graphics.string(), true};
  for (const Converted& c : m_converted) {
    if (std::find(lists.added.begin(), lists.added.end(), c.name) == lists.added.end()) continue;
    if (lists.dontAddSelected && lists.selected.count(c.name)) continue;
    kif::KorShapeChunk* shape = m_doc->findObject(c.name)->shape();
    const auto* split = shape->findChildAs<kif::ShpPcInfChunk>(kif::ShpPcInfChunk::kId);
    const kif::ShapeData& original = shape->shapeData();
    const auto originalVerts =
        static_cast<int>(split ? split->vertexCountBefore : original.vertices.size());
    const auto originalPolys = static_cast<int>(original.polygons.size());
    std::vector<kif::ShapeData> targets;
    bool fits = true;
    for (const maxhost::MorphTarget& target : c.node->getMorphTargets()) {
      maxhost::Mesh mesh = *c.node->getMesh();
      mesh.verts = target.verts;
      ExportMesh em;
      convertMesh(mesh, c.node->getMtl(), m_ctx.time(), c.meshTm, m_scale, nullptr, em);
      removeDudPolygons(em);
      computeBox(em, false);
      BuiltShape built = buildShapeData(em, numbering, false);
      const auto verts = static_cast<int>(built.data.vertices.size());
      const auto polys = static_cast<int>(built.data.polygons.size());
      if (verts != originalVerts || polys != originalPolys) {
        m_box.messageBox(
            kCaption,
            formatTexts(kMsgMorphCounts,
                        {c.name, std::to_string(originalVerts), std::to_string(originalPolys),
                         std::to_string(verts), std::to_string(polys)}),
            MessageIcon::Error, MessageButtons::Ok);
        fits = false;
        break;
      }
      if (split)
        for (const auto& e : split->entries) {
          if (e.polygon >= built.data.polygons.size() ||
              e.vertexBefore >= built.data.vertices.size())
            continue;
          if (e.newVertex >= built.data.vertices.size()) {
            if (e.newVertex > (1u << 24)) continue;
            built.data.vertices.resize(e.newVertex + 1, built.data.vertices[e.vertexBefore]);
          }
          built.data.vertices[e.newVertex] = built.data.vertices[e.vertexBefore];
          kif::ShapePolygon& p = built.data.polygons[e.polygon];
          for (int k = 0; k < p.vertexCount && k < 4; ++k)
            if (p.vertices[static_cast<std::size_t>(k)] ==
                static_cast<std::int32_t>(e.vertexBefore))
              p.vertices[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(e.newVertex);
        }
      targets.push_back(std::move(built.data));
    }
    if (!fits) {
      m_result.objects.push_back({c.name, ObjectReport::Action::Skipped, {}, false, "morph"});
      continue;
    }
    for (kif::KifChunk* old : shape->findChildren(kif::ShpMorphChunk::kId)) delete old;
    auto* morph = new kif::ShpMorphChunk(shape);
    for (kif::ShapeData& data : targets) {
      auto* sub = new kif::SubShapeChunk(morph);
      kif::ShapeData& record = sub->shapeData();
      record = std::move(data);
      record.vertexCount = static_cast<std::int32_t>(record.vertices.size());
      record.polygonCount = static_cast<std::int32_t>(record.polygons.size());
      record.computeCentre();
      new kif::SubShpHdChunk(sub);
      if (!record.vertices.empty()) new kif::ShpRawVtChunk(sub);
      if (!record.vertexNormals.empty()) new kif::ShpNormalsChunk(sub, "SHPVNORM");
      if (!record.polygonNormals.empty()) new kif::ShpNormalsChunk(sub, "SHPPNORM");
      if (!record.polygons.empty()) new kif::ShpPolysChunk(sub);
      if (record.uvDescriptorCount() != 0) new kif::ShpUvCrdChunk(sub);
    }
    new kif::FrmMorphChunk(morph);
    shape->setChanged(true);
    m_result.objects.push_back({c.name + " (" + std::to_string(targets.size()) + " targets)",
                                ObjectReport::Action::Added,
                                {},
                                false,
                                "morph"});
  }
  return true;
}

void ShapeExport::deleteSelected() {
  for (const std::string& name : m_delete) {
    kif::KrObjectChunk* object = m_doc->findObject(name);
    if (!object) continue;
    kif::KorShapeChunk* shape = object->shape();
    delete object;
    if (shape && shape->objects().empty()) delete shape;
    m_result.objects.push_back({name, ObjectReport::Action::Deleted, {}, false});
  }
}

ExportResult ShapeExport::run() {
  m_placed = m_req.mode == ExportMode::PlacedObjects || m_req.mode == ExportMode::MorphPlaced;
  // Modules store no rotation, placed objects do; the morph modes follow their kind.
  const std::string target = m_req.target.string();
  m_ctx.progress().setText(formatText(kProgressExportingFile, target));

  const bool morphs =
      m_req.mode == ExportMode::MorphModules || m_req.mode == ExportMode::MorphPlaced;
  if (morphs && !m_ctx.scene().morphProblem().empty()) return stop(kMsgColladaMorph);
  if (!findScale()) return m_result;
  if (const int origin = findOrigin(); origin <= 0) return origin == 0 ? cancelled() : m_result;

  m_options = loadShapeExportOptions();
  if (!m_req.suppressPrompts) {
    const OptionsAnswer answer = m_ui.shapeOptions(m_options);
    if (answer == OptionsAnswer::Cancel) return cancelled();
    if (answer == OptionsAnswer::Ok) saveShapeExportOptions(m_options);
  }

  std::error_code ec;
  if (std::filesystem::exists(m_req.target, ec)) {
    m_doc = std::make_unique<kif::KifDocument>(m_req.target);
    if (m_doc->errorCode() != kif::KifDocument::kOk) {
      // The box keeps its text; the loader's reason goes to the caller (the command
      // line prints it and writes it into the report).
      m_result.detail = m_doc->errorMessage();
      return stop(formatText(kMsgErrorLoading, target));
    }
  } else {
    m_doc = std::make_unique<kif::KifDocument>();
    m_doc->setFileName(target);
    m_doc->createEnvironment(m_req.target.stem().string());
  }

  bool wasCancelled = false;
  if (!convertAll(wasCancelled)) return wasCancelled ? progressCancelled() : m_result;
  if (!confirmObjects()) return cancelled();
  if (!confirmDummies()) return m_result.error.empty() ? cancelled() : m_result;
  deleteSelected();
  exportObjects();
  exportDummies();
  if ((m_req.mode == ExportMode::MorphModules || m_req.mode == ExportMode::MorphPlaced) &&
      !exportMorphs())
    return cancelled();

  if (auto failure = finishExport(*m_doc, m_req.target, m_req.dryRun, m_result))
    return stop(*failure);
  return m_result;
}

// OBHALTSH (alternate shape set), as written here: u32 0, the set's name (zero-
// terminated, padded to a multiple of 4), u32 entry count, then per entry the object's
// name and its alternate shape's object name (or "NO SHAPE"), each padded the same way.
// Sets are kept under the hierarchy's top node.
void appendPadded(std::vector<std::uint8_t>& b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  while (b.size() % 4 != 0) b.push_back(0);
}

// The name of an OBHALTSH (after its first word), "" when it has none.
std::string shapeSetName(const kif::KifChunk* c) {
  const auto* raw = dynamic_cast<const kif::KifRawChunk*>(c);
  if (!raw || raw->bytes().size() < 5) return {};
  const auto& b = raw->bytes();
  const auto end = std::find(b.begin() + 4, b.end(), std::uint8_t{0});
  return std::string(b.begin() + 4, end);
}

ExportResult ShapeExport::runVariant() {
  const bool lod = m_req.mode == ExportMode::LowerDetail;
  m_placed = true; // shapes of hierarchy nodes live in their node's own frame
  m_ctx.progress().setText(formatText(kProgressExportingFile, m_req.target.string()));
  if (!findScale()) return m_result;
  bool hasNucleus = false;
  for (Node* n : m_ctx.scene().nodes()) hasNucleus = hasNucleus || isNucleusName(n->getName());
  if (!hasNucleus) return stop(kMsgNoNucleusExit);
  if (const int origin = findOrigin(); origin <= 0) return origin == 0 ? cancelled() : m_result;
  m_options = loadShapeExportOptions();
  m_doc = std::make_unique<kif::KifDocument>(m_req.target);
  if (m_doc->errorCode() != kif::KifDocument::kOk) {
    m_result.detail = m_doc->errorMessage().empty() ? "cannot read '" + m_req.target.string() + "'"
                                                    : m_doc->errorMessage();
    return stop(kMsgErrorLoadingFile);
  }
  std::vector<kif::ObjcHierChunk*> hierarchies;
  std::vector<std::string> hierarchyNames;
  for (kif::KifChunk* c = m_doc->firstChild(); c; c = c->nextSibling())
    if (auto* h = dynamic_cast<kif::ObjcHierChunk*>(c)) {
      if (!h->hierarchyName()) return stop(kMsgHierarchyNoName);
      hierarchies.push_back(h);
      hierarchyNames.push_back(*h->hierarchyName());
    }
  if (hierarchies.empty()) return stop(kMsgNoHierarchy);

  kif::ObjcHierChunk* hierarchy = hierarchies.front();
  std::string setName;
  kif::KifChunk* existingSet = nullptr;
  if (lod) {
    std::vector<std::string> sets{"Main"};
    for (kif::ObjcHierChunk* h : hierarchies)
      for (kif::KifChunk* c : h->findChildren("OBHALTSH"))
        if (const std::string n = shapeSetName(c); !n.empty()) sets.push_back(n);
    const std::optional<LowerDetailAnswers> answers = m_ui.lowerDetail(sets);
    if (!answers || answers->detail < 1 || answers->detail > 9) return cancelled();
    m_lowerDetail = *answers;
    m_options.augmentedMerge =
        m_box.messageBox(kCaption, kMsgAugmentedMergeQuestion, MessageIcon::Question,
                         MessageButtons::YesNo) == MessageResult::Yes;
  } else {
    if (hierarchies.size() > 1) {
      const auto pick = m_ui.chooseObject(kPromptSelectHierarchy, hierarchyNames);
      if (!pick || *pick >= hierarchies.size()) return cancelled();
      hierarchy = hierarchies[*pick];
    }
    const std::optional<std::string> name = m_ui.enterText(kPromptAlternateName);
    if (!name || name->empty()) return cancelled();
    setName = *name;
    for (kif::KifChunk* c : hierarchy->findChildren("OBHALTSH"))
      if (shapeSetName(c) == setName) existingSet = c;
    if (existingSet && m_box.messageBox(kCaption, kMsgShapeSetExists, MessageIcon::Question,
                                        MessageButtons::YesNo) != MessageResult::Yes)
      return cancelled();
  }

  bool wasCancelled = false;
  if (!convertAll(wasCancelled)) return wasCancelled ? progressCancelled() : m_result;

  std::vector<std::pair<std::string, std::string>> entries; // alternate sets
  if (lod) {
    for (Converted& c : m_converted) {
      if (isScaleReferenceName(c.name)) continue;
      c.name = c.record.name = "L" + std::to_string(m_lowerDetail.detail) + "#" + c.name;
      m_export.insert(c.name);
    }
  } else {
    std::vector<std::string> objects;
    for (std::vector<kif::ObjcHierChunk*> stack{hierarchy}; !stack.empty();) {
      kif::ObjcHierChunk* n = stack.back();
      stack.pop_back();
      if (n->nodeData()) objects.push_back(n->nodeData()->text);
      auto kids = n->childNodes();
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    for (const std::string& object : objects) {
      auto conv = std::find_if(m_converted.begin(), m_converted.end(),
                               [&](const Converted& c) { return c.name == object; });
      std::string alternate = kNoShape;
      if (conv != m_converted.end() && conv->mesh.faces.empty()) {
        m_box.messageBox(kCaption, formatText(kMsgZeroPolys, object), MessageIcon::Warning,
                         MessageButtons::Ok);
      } else if (conv != m_converted.end()) {
        bool changed = true;
        if (kif::KrObjectChunk* existing = m_doc->findObject(object);
            existing && existing->shape()) {
          TextureNumbering lookup{*m_doc, m_state.paths.graphics.string(), false};
          const std::vector<TextureRecord> saved = conv->mesh.textures;
          const BuiltShape built = buildShapeData(conv->mesh, lookup, false);
          conv->mesh.textures = saved;
          changed = !sameShape(built.data, existing->shape()->shapeData());
        }
        if (changed) {
          int k = 1;
          while (m_doc->findObject(object + "~" + std::to_string(k))) ++k;
          alternate = object + "~" + std::to_string(k);
          conv->name = conv->record.name = alternate;
          m_export.insert(alternate);
        }
      }
      entries.emplace_back(object, alternate);
    }
    if (m_export.empty()) return stop(kMsgNoChangedShapes);
  }
  exportObjects();
  if (!lod) {
    auto set = std::make_unique<kif::KifRawChunk>(nullptr, "OBHALTSH");
    auto& b = set->bytes();
    b.assign(4, 0);
    appendPadded(b, setName);
    const auto n = static_cast<std::uint32_t>(entries.size());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    for (const auto& [object, alternate] : entries) {
      appendPadded(b, object);
      appendPadded(b, alternate);
    }
    if (existingSet) {
      hierarchy->replaceChild(existingSet, std::move(set));
    } else {
      kif::KifChunk* firstChildNode = nullptr;
      for (kif::KifChunk* c = hierarchy->firstChild(); c && !firstChildNode; c = c->nextSibling())
        if (dynamic_cast<kif::ObjcHierChunk*>(c)) firstChildNode = c;
      hierarchy->insertChildBefore(firstChildNode, std::move(set));
    }
    m_result.objects.push_back(
        {setName,
         existingSet ? ObjectReport::Action::Replaced : ObjectReport::Action::Added,
         {},
         false,
         "shape set"});
  }
  if (auto failure = finishExport(*m_doc, m_req.target, m_req.dryRun, m_result))
    return stop(*failure);
  return m_result;
}

} // namespace

ExportResult runShapeExport(ExportContext& context, const ShapeExportRequest& request) {
  ShapeExport run{context, request};
  if (request.mode == ExportMode::LowerDetail || request.mode == ExportMode::AlternateShapes)
    return run.runVariant();
  return run.run();
}

// ---- Dispatch ----------------------------------------------------------------------------

ExportResult exportScene(const std::filesystem::path& target, maxhost::Scene& scene, ExportUi& ui,
                         bool suppressPrompts, bool dryRun) {
  ensureExporterSetUp();
  const std::optional<int> index = ui.chooseMode();
  if (!index) {
    ExportResult r;
    r.status = ExportResult::Status::Cancelled;
    r.hostResult = 1;
    return r;
  }
  ExportContext context{scene, ui};
  switch (*index) {
  case static_cast<int>(ExportMode::Modules):
  case static_cast<int>(ExportMode::PlacedObjects):
  case static_cast<int>(ExportMode::MorphModules):
  case static_cast<int>(ExportMode::MorphPlaced):
  case static_cast<int>(ExportMode::LowerDetail):
  case static_cast<int>(ExportMode::AlternateShapes): {
    ShapeExportRequest request;
    request.target = target;
    request.mode = static_cast<ExportMode>(*index);
    request.suppressPrompts = suppressPrompts;
    request.dryRun = dryRun;
    return runShapeExport(context, request);
  }
  case static_cast<int>(ExportMode::Hierarchy):
    return runHierarchyExport(context, {target, dryRun});
  case static_cast<int>(ExportMode::Animation):
    return runAnimationExport(context, {target, dryRun});
  case static_cast<int>(ExportMode::UpdateHierarchy):
    return runHierarchyUpdate(context, {target, dryRun});
  case static_cast<int>(ExportMode::BoneConnections):
    return runBoneConnectionsExport(context, {target, dryRun});
  default: {
    ExportResult r;
    r.error = kMsgRadioNotRecognised;
    ui.interaction().messageBox(kCaption, kMsgRadioNotRecognised, MessageIcon::Error,
                                MessageButtons::Ok);
    return r;
  }
  }
}

} // namespace kif_exp
