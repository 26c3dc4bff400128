// export_ui.cpp: the scripted user's side.
#include "kif_exp/export_ui.h"
#include "kif_exp/messages.h"

#include <algorithm>

#include <charconv>

namespace kif_exp {

// A progress window for the script. Every text it gets, the opening one included, is added to the
// owner's m_progressTexts, and text and position are passed to onProgress when it is set.
class ScriptedExportUi::Progress final : public ProgressWindow {
public:
  Progress(ScriptedExportUi& owner, std::string text) : m_owner{owner}, m_text{std::move(text)} {
    m_owner.m_progressTexts.push_back(m_text);
    report();
  }
  void setText(std::string_view text) override {
    m_text = text;
    m_owner.m_progressTexts.push_back(m_text);
    report();
  }
  // The update count belongs to the owner and is shared by all its progress windows. With
  // cancelProgressAfter = 2, the third update sets cancelled, which then stays set. A negative
  // value never cancels.
  void setPosition(float position) override {
    m_position = position;
    ++m_owner.m_progressUpdates;
    if (m_owner.m_script.cancelProgressAfter >= 0 &&
        m_owner.m_progressUpdates > m_owner.m_script.cancelProgressAfter)
      m_cancelled = true;
    report();
  }
  bool cancelled() override { return m_cancelled; }

private:
  void report() {
    if (m_owner.onProgress) m_owner.onProgress(m_text, m_position);
  }
  ScriptedExportUi& m_owner;
  std::string m_text;
  float m_position = 0.0f;
  bool m_cancelled = false;
};

std::optional<int> ScriptedExportUi::chooseMode() {
  return m_script.mode;
}

// An answer keyed by this exact prompt wins and is not used up. Otherwise the front of
// objectChoices is taken off the queue, and an empty queue gives nullopt. "#n" is 1-based: "#2"
// with three names returns 1, while "#0", "#4" or "#2x" give nullopt. Any other answer must equal
// a name, and the first match is returned.
std::optional<std::size_t> ScriptedExportUi::chooseObject(std::string_view prompt,
                                                          const std::vector<std::string>& names) {
  m_prompts.emplace_back(prompt);
  std::string answer;
  if (auto it = m_script.choiceByPrompt.find(std::string{prompt});
      it != m_script.choiceByPrompt.end()) {
    answer = it->second;
  } else {
    if (m_script.objectChoices.empty()) return std::nullopt;
    answer = m_script.objectChoices.front();
    m_script.objectChoices.pop_front();
  }
  if (answer.size() > 1 && answer[0] == '#') {
    std::size_t n = 0;
    const char* end = answer.data() + answer.size();
    auto [p, ec] = std::from_chars(answer.data() + 1, end, n);
    if (ec == std::errc{} && p == end && n >= 1 && n <= names.size()) return n - 1;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == answer) return i;
  return std::nullopt;
}

// Texts are used first in, first out. When they run out the result is nullopt, the same as a
// cancelled entry.
std::optional<std::string> ScriptedExportUi::enterText(std::string_view prompt) {
  m_prompts.emplace_back(prompt);
  if (m_script.texts.empty()) return std::nullopt;
  std::string text = m_script.texts.front();
  m_script.texts.pop_front();
  return text;
}

// For the morph list the selection is replaced by noMorph. For any other list, skip and deletion
// are added to the existing selection, and each flag is set by whether its script list is
// non-empty. Both branches record a copy.
bool ScriptedExportUi::confirmLists(ConfirmLists& lists) {
  if (lists.caption == kListsMorph) {
    lists.selected = m_script.noMorph;
    lists.dontAddSelected = !m_script.noMorph.empty();
    m_lists.push_back(lists);
    return m_script.confirmOk;
  }
  for (const std::string& n : m_script.skip) lists.selected.insert(n);
  for (const std::string& n : m_script.deletion) lists.selected.insert(n);
  lists.dontAddSelected = !m_script.skip.empty();
  lists.dontReplaceSelected = !m_script.skip.empty();
  lists.deleteSelected = !m_script.deletion.empty();
  m_lists.push_back(lists);
  return m_script.confirmOk;
}

// Options are only ever switched on here, never off. Which four are reached depends on the order
// that at(i) gives.
OptionsAnswer ScriptedExportUi::shapeOptions(ShapeExportOptions& options) {
  ++m_optionsDialogs;
  for (int i = 0; i < 4; ++i)
    if (m_script.turnOn.at(i)) options.at(i) = true;
  return m_script.optionsAnswer;
}

std::unique_ptr<ProgressWindow> ScriptedExportUi::openProgress(std::string_view,
                                                               std::string_view text) {
  return std::make_unique<Progress>(*this, std::string{text});
}

// "Sequence" is recorded even when the dialog is declined. An empty sequence or subSequence picks
// index 0, and a name that is not offered gives nullopt. Frames change only when scripted, while
// delta, loops and snapshots always come from the script.
std::optional<AnimationAnswers>
ScriptedExportUi::animationDialog(const std::vector<std::string>& types,
                                  const std::vector<std::vector<std::string>>& subTypes,
                                  const AnimationAnswers& initial) {
  m_prompts.emplace_back("Sequence");
  if (!m_script.animationOk || types.empty()) return std::nullopt;
  AnimationAnswers a = initial;
  a.type = 0;
  if (!m_script.sequence.empty()) {
    const auto it = std::find(types.begin(), types.end(), m_script.sequence);
    if (it == types.end()) return std::nullopt;
    a.type = static_cast<int>(it - types.begin());
  }
  const auto& subs = subTypes[static_cast<std::size_t>(a.type)];
  a.subType = 0;
  if (!m_script.subSequence.empty()) {
    const auto it = std::find(subs.begin(), subs.end(), m_script.subSequence);
    if (it == subs.end()) return std::nullopt;
    a.subType = static_cast<int>(it - subs.begin());
  } else if (subs.empty()) {
    return std::nullopt;
  }
  if (m_script.startFrame) a.startFrame = *m_script.startFrame;
  if (m_script.endFrame) a.endFrame = *m_script.endFrame;
  a.delta = m_script.delta;
  a.loops = m_script.loops;
  a.snapshots = m_script.snapshots;
  m_lastAnimation = a;
  return a;
}

bool ScriptedExportUi::hierarchyChanges(const HierarchyChanges& changes) {
  m_changes.push_back(changes);
  return m_script.hierarchyChangesOk;
}

// With no scripted answer the result is nullopt. An empty shapeSet takes the first set offered. A
// detail outside 1 to 9, such as 0 or 10, also gives nullopt.
std::optional<LowerDetailAnswers>
ScriptedExportUi::lowerDetail(const std::vector<std::string>& sets) {
  m_prompts.emplace_back("Lower polygon count models");
  if (!m_script.lowerDetail) return std::nullopt;
  LowerDetailAnswers a = *m_script.lowerDetail;
  if (a.shapeSet.empty() && !sets.empty()) a.shapeSet = sets.front();
  if (a.detail < 1 || a.detail > 9) return std::nullopt;
  return a;
}

} // namespace kif_exp
