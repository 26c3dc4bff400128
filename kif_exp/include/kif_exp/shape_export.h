// shape_export.h: the export context and the shape-export modes (modules and placed
// objects): scale reference, origin object, options, target document, conversion of
// every mesh node, confirm lists, objects and shapes, save.
//
// The target file is written only by the final save (the KIF library's atomic save);
// a mode that stops early, is cancelled or runs dry leaves it as it was.
#pragma once

#include "kif_exp/export_ui.h"
#include "kif_exp/mesh_convert.h"
#include "maxhost/scene.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kif {
class KifDocument;
}

namespace kif_exp {

// Mode indices of dialog 130, in the dialog's order.
enum class ExportMode : int {
  Modules = 0,
  PlacedObjects = 1,
  Hierarchy = 2,
  Animation = 3,
  LowerDetail = 4,
  AlternateShapes = 5,
  UpdateHierarchy = 6,
  BoneConnections = 7,
  MorphModules = 8,
  MorphPlaced = 9,
};

// Built before a mode runs, destroyed after it (progress window included).
class ExportContext {
public:
  ExportContext(maxhost::Scene& scene, ExportUi& ui);

  maxhost::Scene& scene() const { return m_scene; }
  ExportUi& ui() const { return m_ui; }
  maxhost::TimeValue time() const { return m_time; }
  const std::vector<maxhost::Node*>& meshNodes() const { return m_meshNodes; }
  const std::vector<maxhost::Node*>& dummyNodes() const { return m_dummyNodes; }
  const std::vector<maxhost::Node*>& boneNodes() const { return m_boneNodes; }
  ProgressWindow& progress() const { return *m_progress; }
  float progressStep() const { return m_step; }
  float progressValue() const { return m_value; }
  // Adds the step and moves the bar. False when the user has cancelled.
  bool advance();

private:
  maxhost::Scene& m_scene;
  ExportUi& m_ui;
  maxhost::TimeValue m_time;
  std::vector<maxhost::Node*> m_meshNodes;
  std::vector<maxhost::Node*> m_dummyNodes;
  std::vector<maxhost::Node*> m_boneNodes;
  std::unique_ptr<ProgressWindow> m_progress;
  float m_step;
  float m_value = 0.0f;
};

// What a shape export did, for the command line's lists and report.
struct ObjectReport {
  std::string name;
  enum class Action { Added, Replaced, Unchanged, Skipped, Deleted, ZeroPolygons } action;
  ShapeStats stats;
  bool dummy = false;
  // What the name is: "object" (or "dummy"), "hierarchy", "node", "sequence",
  // "shape", "shape set", "bones", "morph".
  std::string kind = "object";
};

struct ExportResult {
  enum class Status { Saved, DryRun, Cancelled, Failed };
  Status status = Status::Failed;
  int hostResult = 0; // what the host's export call answers (1 done or cancelled, 0 failed)
  std::string error;  // the message that stopped the mode, when one did
  std::string detail; // why, in more words (a loader's reason), when known
  std::vector<ConfirmLists> lists; // as confirmed
  std::vector<ObjectReport> objects;
};

struct ShapeExportRequest {
  std::filesystem::path target;
  ExportMode mode = ExportMode::Modules;
  bool suppressPrompts = false; // the options dialog is skipped; stored options apply
  bool dryRun = false;          // everything but the save
};

// Modes 2 to 7 (scene_modes.cpp). Each loads the target, changes it and saves it; an
// ended mode leaves the file as it was.
struct SceneModeRequest {
  std::filesystem::path target;
  bool dryRun = false;
};
ExportResult runHierarchyExport(ExportContext& context, const SceneModeRequest& request);
ExportResult runAnimationExport(ExportContext& context, const SceneModeRequest& request);
ExportResult runLowerDetailExport(ExportContext& context, const SceneModeRequest& request);
ExportResult runAlternateShapesExport(ExportContext& context, const SceneModeRequest& request);
ExportResult runHierarchyUpdate(ExportContext& context, const SceneModeRequest& request);
ExportResult runBoneConnectionsExport(ExportContext& context, const SceneModeRequest& request);

// Runs mode 0, 1 (and the shape part of 8 and 9) on a built context.
ExportResult runShapeExport(ExportContext& context, const ShapeExportRequest& request);

// Whole-name checks of the special nodes ("norm", "dravik", "ScreenScale", "nucleus"),
// case ignored.
bool isScaleReferenceName(std::string_view name);
// Height in game units that a scale reference stands for ("norm"/"dravik" 2000,
// "ScreenScale" 750); 0 for any other name.
double scaleReferenceHeight(std::string_view name);

// Game units per scene unit: the scale reference's height over its vertical extent at
// the context's time. None, with the message to show, when the scene has no scale
// reference ("No Dravik in scene!") or a flat one.
std::optional<double> findSceneScale(ExportContext& context, std::string& message);
// The last step of every mode: on a dry run nothing is written, otherwise the document
// is saved packed over target. Sets result's status (DryRun or Saved, host result 1);
// when the save fails, the message to stop with instead ("Error saving ..." and why).
std::optional<std::string> finishExport(kif::KifDocument& document,
                                        const std::filesystem::path& target, bool dryRun,
                                        ExportResult& result);
bool isNucleusName(std::string_view name);

// The host's dispatch: dialog 130, the context, then the chosen mode. The full answer
// for callers that want more than the host's int.
ExportResult exportScene(const std::filesystem::path& target, maxhost::Scene& scene, ExportUi& ui,
                         bool suppressPrompts, bool dryRun = false);

} // namespace kif_exp
