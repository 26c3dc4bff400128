// qt_export_ui.h: the exporter's questions as Qt dialogs: 130 mode choice, 131 choose
// an object, 132 progress with Cancel, 133 animation, 134 confirm lists, 135 text
// entry, 137 hierarchy changes, 138 lower detail and 139 shape options, each with its
// control identifiers as object names ("1010", ...); message boxes through the
// platform's Qt interaction (caption "KIF Export").
//
// Usage (a QApplication must exist):
//   kif_exp::QtExportUi ui;
//   kif_exp::ExportResult r = kif_exp::exportScene(target, *scene, ui, false);
#pragma once

#include "kif_exp/export_ui.h"
#include "platform_qt/qt_interaction.h"

class QWidget;

namespace kif_exp {

class QtExportUi final : public ExportUi {
public:
  explicit QtExportUi(QWidget* parent = nullptr);

  platform::Interaction& interaction() override { return m_box; }
  std::optional<int> chooseMode() override;
  std::optional<std::size_t> chooseObject(std::string_view prompt,
                                          const std::vector<std::string>& names) override;
  std::optional<std::string> enterText(std::string_view prompt) override;
  bool confirmLists(ConfirmLists& lists) override;
  OptionsAnswer shapeOptions(ShapeExportOptions& options) override;
  std::unique_ptr<ProgressWindow> openProgress(std::string_view caption,
                                               std::string_view text) override;
  std::optional<AnimationAnswers>
  animationDialog(const std::vector<std::string>& types,
                  const std::vector<std::vector<std::string>>& subTypes,
                  const AnimationAnswers& initial) override;
  bool hierarchyChanges(const HierarchyChanges& changes) override;
  std::optional<LowerDetailAnswers> lowerDetail(const std::vector<std::string>& sets) override;

private:
  QWidget* m_parent;
  platform::QtInteraction m_box;
};

// The mode dialog's remembered choice (registry value "Last_Export_Mode" beside the
// shape options); 0 when none is stored.
int lastExportMode();

} // namespace kif_exp
