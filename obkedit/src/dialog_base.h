// dialog_base.h: what every property dialog shares: controls named by their numeric
// identifiers, the two standard range messages, Copy/Paste of the record as text,
// and the scripted answers that drive a dialog without a person.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace obkedit {

struct ValueEntry;

inline constexpr const char* kCaption = "Object Edit"; // caption of the checks' messages
inline constexpr const char* kLibraryName = "obkedit"; // caption of the light dialog's note

// Makes the QApplication when the process has none (kept to process exit). Null when
// the process runs a non-GUI Qt application or the call is not on the GUI thread.
bool ensureApp();

// Shows a message box, or logs it when a script answers for the user.
void showMessage(QWidget* parent, const QString& caption, const QString& text,
                 QMessageBox::Icon icon);

// Script state for the next dialog (see obkedit_set_answers).
bool setAnswers(const std::string& script, std::string* error);
bool answersPending();
void dropAnswers();
void logLine(const std::string& line); // no-op unless a script runs
const std::string& answersLog();
void resetAnswersLog();
void setAnswersLog(std::string text);

class RecordDialog : public QDialog {
public:
  RecordDialog(const QString& title, const char* recordKind);

  // Runs the dialog modally (or under the pending script); true when accepted.
  bool run();
  // Presses OK: collect() and close when it succeeds.
  void tryAccept();
  QPushButton* okButton() const { return m_ok; }

  // Fills the controls from the working record.
  virtual void fill() = 0;
  // Reads the controls into the working record; false (message shown) when a value
  // is refused.
  virtual bool collect() = 0;
  // The working record as bytes, with fields that hold pointers cleared.
  virtual std::vector<std::uint8_t> recordBytes() const = 0;
  // Replaces the working record's values from bytes of the same kind, keeping its own
  // pointer fields. False when the size does not match.
  virtual bool setRecordBytes(const std::vector<std::uint8_t>& bytes) = 0;
  // Help text of a control for F1, or empty.
  virtual QString helpText(int /*id*/) const { return {}; }

  QString copyText();                  // collect() first; empty when refused
  bool pasteText(const QString& text); // false (message shown) when not this kind

  QWidget* control(int id) const;

protected:
  // Control factories; each control is named by its identifier.
  QLabel* label(int id, const QString& text);
  QLineEdit* edit(int id);
  QComboBox* combo(int id);
  QCheckBox* check(int id, const QString& text);
  QRadioButton* radio(int id, const QString& text);
  QPushButton* button(int id, const QString& text);
  // A small label beside a field giving its allowed range ("id.range").
  QLabel* rangeLabel(int id, const QString& text);
  // Lays out the Copy, Paste, OK and Cancel row under content.
  void finish(QLayout* content);
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Range checks in the dialog framework's manner: a message and focus on the field.
  std::optional<std::int64_t> intField(int id, std::int64_t lo, std::int64_t hi);
  std::optional<double> numberField(int id, double lo, double hi);

  const char* m_kind;
  QPushButton* m_ok = nullptr;
};

// Combo helpers over (label, value) tables.
void fillCombo(QComboBox* box, const ValueEntry* begin, const ValueEntry* end);
template <class Table>
void fillCombo(QComboBox* box, const Table& t) {
  fillCombo(box, t.data(), t.data() + t.size());
}
// Selects the first item whose label equals the label of the first item holding
// value (nothing when no item holds it).
void selectValue(QComboBox* box, std::int32_t value);
// The selected item's value, or nullopt when nothing is selected.
std::optional<std::int32_t> selectedValue(QComboBox* box);

// A number for an edit: the shortest decimal text that reads back to the same
// fixed-point word (word / scale).
QString showFixed(double word, double scale);

} // namespace obkedit
