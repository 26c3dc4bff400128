// editor_dialogs.cpp: each dialog's controls bound to the model's dialog functions.
//
// Sections: text conversions, control access, opening (controls from the model),
// closing (controls to the model), scripted answers, the entry points.
#include "facetor_dialogs/editor_dialogs.h"

#include <charconv>
#include <cmath>
#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

#include "facetor_dialogs/dialog_templates.h"
#include "facetor_model/dialogs.h"
#include "facetor_model/geom_state.h"

namespace facetor_dialogs {

using namespace facetor;

// ---------------------------------------------------------------------------------
// Text conversions
// ---------------------------------------------------------------------------------
namespace {

// Object names are bytes in the model; one byte is one character here (Latin-1), so a
// name read from any file comes back unchanged when the dialog hands it back.
QString fromModel(const std::string& s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
std::string toModel(const QString& s) {
  return s.toLatin1().toStdString();
}
bool fitsModel(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 0xFF || c.unicode() == 0) return false;
  return true;
}

// "%.4f", independent of the process locale (Qt sets LC_NUMERIC from the environment).
QString formatNumber(float v) {
  return QString::number(static_cast<double>(v), 'f', 4);
}

// The standard decimal conversion: leading blanks, an optional sign, the longest
// decimal number that follows; anything else reads as 0. Values that are not finite
// floats ("inf", "nan", 1e39) also read as 0, so no typed text can put an infinity or
// a NaN into the geometry.
float readNumber(const QString& text) {
  const std::string s = text.toStdString();
  const char* p = s.data();
  const char* end = p + s.size();
  while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  if (p != end && *p == '+') {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) return 0.0f;
  }
  float value = 0.0f;
  const auto result = std::from_chars(p, end, value, std::chars_format::general);
  if (result.ec != std::errc{} || !std::isfinite(value)) return 0.0f;
  return value;
}

// ---------------------------------------------------------------------------------
// Control access by id
// ---------------------------------------------------------------------------------
class Controls {
public:
  explicit Controls(QDialog& dialog) : m_dialog(dialog) {}

  template <typename T>
  T* get(int id) const {
    for (T* w : m_dialog.findChildren<T*>())
      if (w->property("controlId").toInt() == id) return w;
    return nullptr;
  }
  void setText(int id, const QString& text) const {
    if (auto* e = get<QLineEdit>(id)) e->setText(text);
  }
  QString text(int id) const {
    auto* e = get<QLineEdit>(id);
    return e ? e->text() : QString();
  }
  void setNumber(int id, float v) const { setText(id, formatNumber(v)); }
  float number(int id) const { return readNumber(text(id)); }
  void setChecked(int id, bool on) const {
    if (auto* b = get<QAbstractButton>(id)) b->setChecked(on);
  }
  bool checked(int id) const {
    auto* b = get<QAbstractButton>(id);
    return b != nullptr && b->isChecked();
  }
  void setEnabled(int id, bool on) const {
    for (QWidget* w : m_dialog.findChildren<QWidget*>())
      if (w->property("controlId").toInt() == id) w->setEnabled(on);
  }
  QDialog& dialog() const { return m_dialog; }

private:
  QDialog& m_dialog;
};

// Control ids shared by several dialogs.
constexpr int kIdName = 1011;
constexpr int kIdObjectList = 1013;

void fillObjectList(const Controls& c, const std::vector<std::string>& names) {
  QComboBox* box = c.get<QComboBox>(kIdObjectList);
  for (const std::string& n : names) box->addItem(fromModel(n));
  box->setCurrentIndex(names.empty() ? -1 : 0);
}
std::optional<std::string> chosenObject(const Controls& c) {
  QComboBox* box = c.get<QComboBox>(kIdObjectList);
  if (box->currentIndex() < 0) return std::nullopt;
  return toModel(box->currentText());
}

// ---------------------------------------------------------------------------------
// Opening: fills the controls. Returns false when the dialog has nothing to act on
// (no selected object, a full table, an empty list); its Confirm then changes nothing.
// ---------------------------------------------------------------------------------
bool openDialog(int command, const Controls& c) {
  switch (command) {
  case kCmdNameEntry: {
    const auto name = openNameDialog();
    if (name) c.setText(kIdName, fromModel(*name));
    return name.has_value();
  }
  case kCmdCreateObject: {
    const auto d = openCreateObjectDialog();
    if (!d) return false;
    const CreateObjectFields& f = d->fields;
    c.setText(kIdName, fromModel(f.name));
    c.setNumber(1016, f.x);
    c.setNumber(1003, f.y);
    c.setNumber(1004, f.z);
    c.setNumber(1017, f.width);
    c.setNumber(1018, f.height);
    c.setNumber(1019, f.length);
    c.setChecked(1031, f.useDefaultObject);
    QListWidget* list = c.get<QListWidget>(1032);
    for (const std::string& n : d->libraryNames) list->addItem(fromModel(n));
    if (f.defaultSelected >= 0 && f.defaultSelected < list->count())
      list->setCurrentRow(f.defaultSelected);
    else
      list->clearSelection();
    for (int id : {1031, 1032, 1033}) c.setEnabled(id, d->libraryEnabled);
    return true;
  }
  case kCmdTransform: {
    const auto d = openTransformDialog();
    if (!d) return false;
    c.setNumber(1005, d->pivotX);
    c.setNumber(1007, d->pivotY);
    c.setNumber(1006, d->pivotZ);
    c.setNumber(1002, d->x);
    c.setNumber(1004, d->y);
    c.setNumber(1003, d->z);
    return true;
  }
  case kCmdRotation: {
    const auto a = openRotationDialog();
    if (!a) return false;
    c.setNumber(1028, (*a)[0]);
    c.setNumber(1029, (*a)[1]);
    c.setNumber(1030, (*a)[2]);
    return true;
  }
  case kCmdScale: {
    const auto v = openScaleDialog();
    if (!v) return false;
    // The scale dialog always starts at 100 percent, written as "100.0".
    for (int id : {1018, 1019, 1020, 1021}) c.setText(id, QStringLiteral("100.0"));
    return true;
  }
  case kCmdCoord: {
    const auto v = openCoordDialog();
    if (!v) return false;
    c.setNumber(1002, (*v)[0]);
    c.setNumber(1004, (*v)[1]);
    c.setNumber(1003, (*v)[2]);
    c.setChecked(1008, true);
    c.setEnabled(1010, false);
    return true;
  }
  case kCmdMergeObject: {
    const auto names = openMergeObjectDialog();
    fillObjectList(c, names);
    return !names.empty();
  }
  case kCmdSelectObject: {
    const auto names = openSelectObjectDialog();
    fillObjectList(c, names);
    return !names.empty();
  }
  case kCmdObjectInfo: {
    const auto info = openObjectInfoDialog();
    if (!info) return false;
    c.setText(1022, fromModel(info->name));
    c.setText(1023, QString::number(info->numVertex));
    c.setText(1024, QString::number(info->numFaces));
    return true;
  }
  case kCmdSnapState: {
    const auto snap = openSnapDialog();
    if (!snap) return false;
    c.setChecked(1025, snap->active);
    c.setChecked(1026, snap->toObjectVertex);
    c.setNumber(1027, snap->range);
    return true;
  }
  case kCmdSubdivide:
    c.setChecked(1000, true);
    return true;
  default: // vertex merge, delete, about, help: nothing to show
    return true;
  }
}

// ---------------------------------------------------------------------------------
// Closing: Confirm hands the controls to the model; Cancel undoes what opening did.
// ---------------------------------------------------------------------------------
void closeDialog(int command, const Controls* c, bool subject, bool confirmed) {
  if (!subject) return;
  if (!confirmed) {
    if (command == kCmdCreateObject) cancelCreateObject();
    return;
  }
  switch (command) {
  case kCmdNameEntry:
    confirmNameDialog(toModel(c->text(kIdName)));
    break;
  case kCmdCreateObject: {
    CreateObjectFields f;
    f.name = toModel(c->text(kIdName));
    f.x = c->number(1016);
    f.y = c->number(1003);
    f.z = c->number(1004);
    f.width = c->number(1017);
    f.height = c->number(1018);
    f.length = c->number(1019);
    f.useDefaultObject = c->checked(1031);
    const QListWidget* list = c->get<QListWidget>(1032);
    const auto chosen = list->selectionModel()->selectedRows();
    f.defaultSelected = chosen.isEmpty() ? -1 : chosen.front().row();
    confirmCreateObject(f);
    break;
  }
  case kCmdTransform:
    confirmTransform(c->number(1002), c->number(1004), c->number(1003));
    break;
  case kCmdRotation:
    confirmRotation(c->number(1028), c->number(1029), c->number(1030));
    break;
  case kCmdScale:
    confirmScale(c->number(1018), c->number(1019), c->number(1020), c->number(1021));
    break;
  case kCmdCoord:
    confirmCoord(c->number(1002), c->number(1004), c->number(1003));
    break;
  case kCmdMergeVertex:
    confirmMergeVertex();
    break;
  case kCmdMergeObject:
    if (const auto name = chosenObject(*c)) confirmMergeObject(*name);
    break;
  case kCmdSelectObject:
    if (const auto name = chosenObject(*c)) confirmSelectObject(*name);
    break;
  case kCmdDeleteObject:
    confirmDeleteObject();
    break;
  case kCmdSnapState:
    confirmSnapDialog({c->checked(1025), c->checked(1026), c->number(1027)});
    break;
  case kCmdSubdivide:
    confirmSubdivide(c->checked(1000));
    break;
  default: // object info, about, help: Confirm only closes
    break;
  }
}

// ---------------------------------------------------------------------------------
// Scripted answers
// ---------------------------------------------------------------------------------
std::optional<bool> parseBool(const std::string& v) {
  const QString s = QString::fromStdString(v).trimmed().toLower();
  if (s == "1" || s == "on" || s == "true" || s == "yes") return true;
  if (s == "0" || s == "off" || s == "false" || s == "no") return false;
  return std::nullopt;
}

// The control a field names: its object name, or its id in decimal.
QWidget* findField(QDialog& dialog, const std::string& field) {
  bool isNumber = false;
  const int id = QString::fromStdString(field).toInt(&isNumber);
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (!w->property("controlId").isValid()) continue;
    if (isNumber ? (id != kIdStatic && w->property("controlId").toInt() == id)
                 : (!w->objectName().isEmpty() && w->objectName().toStdString() == field))
      return w;
  }
  return nullptr;
}

// "#N" or the first entry whose text equals the value; -1 when neither.
int entryIndex(const QStringList& entries, const std::string& value) {
  if (value.size() > 1 && value[0] == '#') {
    bool ok = false;
    const int n = QString::fromStdString(value.substr(1)).toInt(&ok);
    return ok && n >= 0 && n < entries.size() ? n : -1;
  }
  return static_cast<int>(entries.indexOf(QString::fromStdString(value)));
}

// Sets one control as a user would; an empty string on success, else why not.
std::string answerField(QDialog& dialog, const std::string& field, const std::string& value) {
  QWidget* w = findField(dialog, field);
  if (w == nullptr) return "no field '" + field + "' in " + dialog.objectName().toStdString();
  if (!w->isEnabled()) return "field '" + field + "' is disabled";
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (e->isReadOnly()) return "field '" + field + "' is read-only";
    const QString text = QString::fromStdString(value);
    if (text.size() > e->maxLength())
      return "field '" + field + "' takes at most " + std::to_string(e->maxLength()) +
             " characters";
    if (e->maxLength() == kNameFieldLength && !fitsModel(text))
      return "field '" + field + "' cannot hold a character of '" + value + "'";
    e->setText(text);
    return {};
  }
  if (auto* radio = qobject_cast<QRadioButton*>(w)) {
    const auto on = parseBool(value);
    if (!on) return "field '" + field + "' takes on or off, not '" + value + "'";
    if (!*on) return "field '" + field + "' is cleared by choosing another button";
    radio->setChecked(true);
    return {};
  }
  if (auto* box = qobject_cast<QCheckBox*>(w)) {
    const auto on = parseBool(value);
    if (!on) return "field '" + field + "' takes on or off, not '" + value + "'";
    box->setChecked(*on);
    return {};
  }
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
    const int i = entryIndex(entries, value);
    if (i < 0) return "field '" + field + "' has no entry '" + value + "'";
    combo->setCurrentIndex(i);
    return {};
  }
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    if (value == "none") {
      list->clearSelection();
      return {};
    }
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
    const int i = entryIndex(entries, value);
    if (i < 0) return "field '" + field + "' has no entry '" + value + "'";
    list->setCurrentRow(i);
    return {};
  }
  return "field '" + field + "' cannot be set (press Confirm or Cancel instead)";
}

// The first field a person can type into gets the focus with its text selected, so
// typing replaces what the dialog proposed.
void focusFirstField(QDialog& dialog) {
  for (QLineEdit* e : dialog.findChildren<QLineEdit*>()) {
    if (!e->isEnabled() || e->isReadOnly()) continue;
    e->setFocus(Qt::OtherFocusReason);
    e->selectAll();
    return;
  }
}

QPushButton* button(QDialog& dialog, int id) {
  for (QPushButton* b : dialog.findChildren<QPushButton*>())
    if (b->property("controlId").toInt() == id) return b;
  return nullptr;
}

// Presses Confirm or Cancel; a dialog without Cancel is closed as Escape closes it.
void press(QDialog& dialog, bool confirm) {
  if (QPushButton* b = button(dialog, confirm ? kIdConfirm : kIdCancel))
    b->click();
  else
    dialog.reject();
}

// ---------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------
bool runDialog(int command, QWidget* parent, const DialogAnswers* answers, std::string* error) {
  if (error) error->clear();
  const auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return fail("the editor dialogs need a QApplication");
  if (QThread::currentThread() != app->thread())
    return fail("the editor dialogs run on the GUI thread only");
  const DialogTemplate* t = dialogTemplateFor(command);
  if (t == nullptr) return fail("command " + std::to_string(command) + " has no dialog");
  // exec() runs a nested event loop, so a command queued meanwhile could open a second
  // dialog over the first; the model keeps one pending create box, so refuse instead.
  static bool dialogOpen = false;
  if (dialogOpen) return fail(std::string(t->resource) + ": another editing dialog is open");
  struct OpenFlag {
    bool& flag;
    explicit OpenFlag(bool& f) : flag(f) { flag = true; }
    ~OpenFlag() { flag = false; }
  } openFlag(dialogOpen);

  std::unique_ptr<QDialog> dialog = buildDialog(*t, dialogFont(), parent);
  const Controls controls(*dialog);
  const bool subject = openDialog(command, controls);
  focusFirstField(*dialog);

  bool confirmed = false;
  if (answers != nullptr) {
    std::string why;
    for (const auto& [field, value] : answers->fields) {
      why = answerField(*dialog, field, value);
      if (!why.empty()) break;
    }
    press(*dialog, why.empty() && answers->confirm);
    confirmed = dialog->result() == QDialog::Accepted;
    closeDialog(command, &controls, subject, confirmed);
    if (!why.empty()) return fail(t->resource + std::string(": ") + why);
    return confirmed;
  }

  // A parent destroyed while the dialog is up takes the dialog with it: that is a Cancel.
  const QPointer<QDialog> alive(dialog.get());
  const int result = dialog->exec();
  if (alive.isNull()) {
    (void)dialog.release();
    closeDialog(command, nullptr, subject, false);
    return false;
  }
  confirmed = result == QDialog::Accepted;
  closeDialog(command, &controls, subject, confirmed);
  return confirmed;
}

} // namespace

bool hasEditorDialog(int commandId) {
  return dialogTemplateFor(commandId) != nullptr;
}

const char* editorDialogResource(int commandId) {
  const DialogTemplate* t = dialogTemplateFor(commandId);
  return t ? t->resource : nullptr;
}

bool runEditorDialog(int commandId, QWidget* parent) {
  return runDialog(commandId, parent, nullptr, nullptr);
}

bool runEditorDialogScripted(int commandId, const DialogAnswers& answers, QWidget* parent,
                             std::string* error) {
  return runDialog(commandId, parent, &answers, error);
}

} // namespace facetor_dialogs
