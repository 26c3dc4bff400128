// export_ui.h: the user's side of an export as an interface: the mode choice, choosing
// an object, text entry, the confirm lists, the shape-export options dialog, message
// boxes and progress windows with cancel. ScriptedExportUi plays answers given in
// advance (the command line and the tests); the Qt dialogs implement the same
// interface in the front end.
#pragma once

#include "kif_exp/settings.h"
#include "platform/interaction.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kif_exp {

// One progress window (dialog 132). Closed when destroyed.
class ProgressWindow {
public:
  virtual ~ProgressWindow() = default;
  virtual void setText(std::string_view text) = 0;
  // position in [0, 1].
  virtual void setPosition(float position) = 0;
  // True once the user has asked to cancel; stays true.
  virtual bool cancelled() = 0;
};

// Dialog 134: what will be replaced, added and left alone, and the user's answer.
struct ConfirmLists {
  // "Objects to be exported", "Dummy objects to be exported" or "Morph data export".
  // Under the morph caption the lists read "Morph data added" (added), "Ignored max
  // objects" (replaced) and "Ignored kif objects" (unaffected), and the one check box
  // is "Don't add morph data to selected" (dontAddSelected).
  std::string caption;
  std::vector<std::string> replaced;   // list 1018 "KIF Objects to be replaced"
  std::vector<std::string> added;      // list 1020 "MAX Objects to be added"
  std::vector<std::string> unaffected; // list 1021 "KIF Objects unaffected"
  // Answers: the names selected in any list, and the three check boxes. "Delete
  // Selected" deletes the selected unaffected KIF objects; "Don't add selected" keeps
  // the selected scene objects out; "Don't replace selected" keeps the selected KIF
  // objects as they are.
  std::set<std::string> selected;
  bool deleteSelected = false;      // 1022
  bool dontAddSelected = false;     // 1023
  bool dontReplaceSelected = false; // 1024
};

// Dialog 133: the sequence to export and how.
struct AnimationAnswers {
  int type = 0;    // index into the sequence types offered
  int subType = 0; // index into that type's sub-sequences
  enum class Delta { None, First, Middle } delta = Delta::None; // 1029, 1030, 1031
  bool loops = false;                                           // 1032
  bool snapshots = false;                                       // 1033
  int startFrame = 0;                                           // 1038
  int endFrame = 0;                                             // 1039
  enum class Part { Full, Upper, Lower } part = Part::Full;     // 1048-1050 (hidden)
  bool noInterpolation = false;                                 // 1052 (hidden)
};

// Dialog 137: the differences between the scene's hierarchy and the file's.
struct HierarchyChanges {
  std::vector<std::string> added;      // 1035 "Objects to be Added"
  std::vector<std::string> removed;    // 1036 "Objects to be Removed"
  std::vector<std::string> unaffected; // 1040 "Unaffected objects"
};

// Dialog 138: the shape set and the detail level (1-9).
struct LowerDetailAnswers {
  std::string shapeSet;
  int detail = 1;
};

enum class OptionsAnswer {
  Cancel,
  Ok,              // the dialog's OK: the options are written back to the registry
  OkWithoutSaving, // go on with these options but leave the stored ones (command line)
};

class ExportUi {
public:
  virtual ~ExportUi() = default;
  // Message boxes (caption "KIF Export" is passed by the caller).
  virtual platform::Interaction& interaction() = 0;
  // Dialog 130: the index of the checked mode button (0..9), nothing for Cancel.
  virtual std::optional<int> chooseMode() = 0;
  // Dialog 131: a choice among names (duplicates allowed); the chosen index, nothing
  // for Cancel.
  virtual std::optional<std::size_t> chooseObject(std::string_view prompt,
                                                  const std::vector<std::string>& names) = 0;
  // Dialog 135: the text entered, nothing for Cancel.
  virtual std::optional<std::string> enterText(std::string_view prompt) = 0;
  // Dialog 134: fills the answers; true for OK.
  virtual bool confirmLists(ConfirmLists& lists) = 0;
  // Dialog 139, opened with the stored options; the user may change them.
  virtual OptionsAnswer shapeOptions(ShapeExportOptions& options) = 0;
  // Dialog 132 with a caption and a text.
  virtual std::unique_ptr<ProgressWindow> openProgress(std::string_view caption,
                                                       std::string_view text) = 0;
  // Dialog 133 with the sequence types (names) and their sub-sequences; nothing for
  // Cancel.
  virtual std::optional<AnimationAnswers>
  animationDialog(const std::vector<std::string>& types,
                  const std::vector<std::vector<std::string>>& subTypes,
                  const AnimationAnswers& initial) = 0;
  // Dialog 137; true for OK.
  virtual bool hierarchyChanges(const HierarchyChanges& changes) = 0;
  // Dialog 138 with the shape sets offered; nothing for Cancel.
  virtual std::optional<LowerDetailAnswers> lowerDetail(const std::vector<std::string>& sets) = 0;
};

// Answers given in advance. Every question is recorded for inspection.
class ScriptedExportUi final : public ExportUi {
public:
  struct Script {
    std::optional<int> mode; // nothing: dialog 130 cancelled
    // Answers to chooseObject in order: a name (the first entry with that name) or
    // "#N" (the N-th entry, from 1). With none left, or a name not listed: Cancel.
    std::deque<std::string> objectChoices;
    // Answers to chooseObject by its prompt, used before objectChoices (same forms).
    std::map<std::string, std::string> choiceByPrompt;
    std::deque<std::string> texts; // enterText answers; none left: Cancel
    bool confirmOk = true;
    std::set<std::string> skip;     // selected, with "Don't add" and "Don't replace"
    std::set<std::string> deletion; // selected, with "Delete Selected"
    // The morph list: selected, with "Don't add morph data to selected".
    std::set<std::string> noMorph;
    OptionsAnswer optionsAnswer = OptionsAnswer::OkWithoutSaving;
    // Options the user switches on in dialog 139 (each defaults to the stored value).
    ShapeExportOptions turnOn;
    // Cancel the progress window after this many position updates (-1: never).
    int cancelProgressAfter = -1;
    // Dialog 133: the sequence and sub-sequence by name (empty: the first offered),
    // frames (unset: the dialog's own), and the other answers; animationOk false
    // cancels.
    bool animationOk = true;
    std::string sequence;
    std::string subSequence;
    std::optional<int> startFrame;
    std::optional<int> endFrame;
    AnimationAnswers::Delta delta = AnimationAnswers::Delta::None;
    bool loops = false;
    bool snapshots = false;
    bool hierarchyChangesOk = true;                                       // dialog 137
    std::optional<LowerDetailAnswers> lowerDetail = LowerDetailAnswers{}; // dialog 138
  };

  ScriptedExportUi(platform::Interaction& interaction, Script script)
      : m_interaction{interaction}, m_script{std::move(script)} {}

  platform::Interaction& interaction() override { return m_interaction; }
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

  // Called on every progress change (text, position); the command line draws it.
  std::function<void(std::string_view text, float position)> onProgress;

  // What was asked.
  const std::vector<std::string>& prompts() const { return m_prompts; }
  const std::vector<ConfirmLists>& shownLists() const { return m_lists; }
  const std::vector<std::string>& progressTexts() const { return m_progressTexts; }
  int optionsDialogs() const { return m_optionsDialogs; }
  // The last dialog 133 answered (with what it offered), and dialog 137's lists.
  const std::optional<AnimationAnswers>& lastAnimation() const { return m_lastAnimation; }
  const std::vector<HierarchyChanges>& shownChanges() const { return m_changes; }

private:
  class Progress;
  platform::Interaction& m_interaction;
  Script m_script;
  std::vector<std::string> m_prompts;
  std::vector<ConfirmLists> m_lists;
  std::vector<std::string> m_progressTexts;
  int m_optionsDialogs = 0;
  int m_progressUpdates = 0;
  std::optional<AnimationAnswers> m_lastAnimation;
  std::vector<HierarchyChanges> m_changes;
};

} // namespace kif_exp
