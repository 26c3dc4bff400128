// export_ui.cpp: the scripted user's side.
#include "kif_exp/export_ui.h"

#include <charconv>

namespace kif_exp {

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

std::optional<std::string> ScriptedExportUi::enterText(std::string_view prompt) {
  m_prompts.emplace_back(prompt);
  if (m_script.texts.empty()) return std::nullopt;
  std::string text = m_script.texts.front();
  m_script.texts.pop_front();
  return text;
}

bool ScriptedExportUi::confirmLists(ConfirmLists& lists) {
  for (const std::string& n : m_script.skip) lists.selected.insert(n);
  for (const std::string& n : m_script.deletion) lists.selected.insert(n);
  lists.dontAddSelected = !m_script.skip.empty();
  lists.dontReplaceSelected = !m_script.skip.empty();
  lists.deleteSelected = !m_script.deletion.empty();
  m_lists.push_back(lists);
  return m_script.confirmOk;
}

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

} // namespace kif_exp
