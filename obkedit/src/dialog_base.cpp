/*
 * Provides the Qt side of the property dialogs. ensureApp makes or checks a widget QApplication on
 * the calling thread. RecordDialog names each control after its numeric id, so F1 help, scripts
 * and dumps can find it; subclasses supply the record bytes, collect and fill. setAnswers parses a
 * script into one process-wide state. The next run() then executes that script from inside exec()
 * through a zero-delay timer, logging message boxes and problems instead of blocking. Copy and
 * paste move a record as "obkedit <kind> <hex>", and the combo helpers map stored values to items
 * and back.
 */
#include "dialog_base.h"

#include "core.h"
#include "tables.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace obkedit {

// ---------------------------------------------------------------------------------
// The application

bool ensureApp() {
  // A host may already own a Qt application; in that case it is reused and never replaced.
  QCoreApplication* core = QCoreApplication::instance();
  if (!core && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
      !std::getenv("WAYLAND_DISPLAY")) {
    // QApplication would end the whole process here; the host only loses a dialog.
    std::fprintf(stderr, "obkedit: no display to show the dialog on (set DISPLAY, or "
                         "QT_QPA_PLATFORM=offscreen for a headless run)\n");
    return false;
  }
  if (!core) {
    // These are static because QApplication keeps referring to argc and argv for as long as it
    // exists.
    static int argc = 1;
    static char name[] = "obkedit";
    static char* argv[] = {name, nullptr};
    // The offscreen platform notes on every dialog that it ignores size hints; in an
    // application of our own that line is noise on the host's stderr.
    static QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
          // Only lines that start with this prefix are dropped.
          if (text.startsWith(QLatin1String("This plugin does not support"))) return;
          // previous is a static holding whatever handler was installed before this one. Other
          // messages go to it, or to stderr if there was none.
          if (previous)
            previous(type, context, text);
          else
            std::fprintf(stderr, "%s\n", qPrintable(text));
        });
    auto* app = new QApplication(argc, argv); // ours; never deleted (the host may unload us)
    // This stops the closing of a dialog from asking the application it created here to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    core = app;
  }
  // The host may run a QCoreApplication or QGuiApplication, and neither can hold widgets.
  if (!qobject_cast<QApplication*>(core)) {
    std::fprintf(stderr, "obkedit: the program runs a Qt application without widgets; "
                         "no dialog can be shown\n");
    return false;
  }
  if (QThread::currentThread() != core->thread()) {
    std::fprintf(stderr, "obkedit: called from a thread other than the GUI thread; ignored\n");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------
// Scripted answers

namespace {

// line is the script line used in problem reports. id stays 0 for verbs that take no control.
struct Command {
  int line;
  std::string verb;
  std::string rest; // everything after the verb (and id)
  int id = 0;
};

// armed means commands wait for the next run(). running is true during that scripted exec(), and
// only then does logLine record anything.
struct ScriptState {
  std::vector<Command> pending;
  bool armed = false;
  bool running = false;
  std::string log;
};

ScriptState& script() {
  static ScriptState s;
  return s;
}

// Converts the text to UTF-8 and escapes newline, tab, quote and backslash, so that each log entry
// stays on one line with unambiguous quoted text.
std::string escaped(const QString& text) {
  std::string out;
  for (char c : text.toStdString()) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '"' || c == '\\')
      (out += '\\') += c;
    else
      out += c;
  }
  return out;
}

std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

} // namespace

// Either every line is valid or nothing changes: on the first bad line it returns false with the
// message, leaving any earlier pending script untouched.
bool setAnswers(const std::string& text, std::string* error) {
  static const std::map<std::string, bool> verbs = {
      // verb -> takes a control id
      {"text", true},    {"choose", true}, {"check", true},  {"click", true},
      {"key", true},     {"show", true},   {"dump", false},  {"ok", false},
      {"cancel", false}, {"copy", false},  {"paste", false}, {"grab", false}};
  std::vector<Command> cmds;
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = trim(raw);
    // Blank lines and lines starting with '#' are comments.
    if (line.empty() || line[0] == '#') continue;
    Command c;
    c.line = lineNo;
    const auto sp = line.find_first_of(" \t");
    c.verb = line.substr(0, sp);
    std::string rest = sp == std::string::npos ? std::string() : trim(line.substr(sp));
    const auto v = verbs.find(c.verb);
    if (v == verbs.end()) {
      if (error) *error = "line " + std::to_string(lineNo) + ": unknown command '" + c.verb + "'";
      return false;
    }
    if (v->second) {
      const auto sp2 = rest.find_first_of(" \t");
      const std::string idText = rest.substr(0, sp2);
      const auto id = leadingInteger(idText);
      // The id must be 1–65535 written plainly. The to_string round trip rejects forms such as
      // "007" (read as 7 but printed "7"), "+5" or "5x".
      if (!id || *id <= 0 || *id > 65535 || std::to_string(*id) != idText) {
        if (error)
          *error = "line " + std::to_string(lineNo) + ": '" + c.verb + "' needs a control number";
        return false;
      }
      c.id = static_cast<int>(*id);
      rest = sp2 == std::string::npos ? std::string() : trim(rest.substr(sp2));
      // "text ID" alone empties the edit; the others need their argument.
      if ((c.verb == "choose" || c.verb == "check" || c.verb == "key") && rest.empty()) {
        if (error) *error = "line " + std::to_string(lineNo) + ": '" + c.verb + "' needs a value";
        return false;
      }
      if (c.verb == "check" && rest != "on" && rest != "off") {
        if (error) *error = "line " + std::to_string(lineNo) + ": check takes on or off";
        return false;
      }
    }
    c.rest = rest;
    cmds.push_back(std::move(c));
  }
  auto& s = script();
  // A later setAnswers replaces commands that have not yet run.
  s.pending = std::move(cmds);
  s.armed = true;
  return true;
}

bool answersPending() {
  return script().armed;
}

void dropAnswers() {
  script().armed = false;
  script().pending.clear();
}

void logLine(const std::string& line) {
  auto& s = script();
  if (s.running) s.log += line + "\n";
}

const std::string& answersLog() {
  return script().log;
}
void resetAnswersLog() {
  script().log.clear();
}
void setAnswersLog(std::string text) {
  script().log = std::move(text);
}

// During a scripted run, nothing blocks; the box becomes a log line. For example, a warning gives
// message "caption" warning "text".
void showMessage(QWidget* parent, const QString& caption, const QString& text,
                 QMessageBox::Icon icon) {
  if (script().running) {
    const char* kind = icon == QMessageBox::Critical      ? "stop"
                       : icon == QMessageBox::Warning     ? "warning"
                       : icon == QMessageBox::Information ? "information"
                                                          : "plain";
    logLine("message \"" + escaped(caption) + "\" " + kind + " \"" + escaped(text) + "\"");
    return;
  }
  QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

namespace {

// Builds one log line per control: its object name, its type-specific state, then "hidden" and
// "disabled" flags. A combo with nothing selected shows selected="".
std::string describe(QWidget* w) {
  std::ostringstream out;
  out << w->objectName().toStdString() << ":";
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    out << " combo items=" << c->count() << " selected=\""
        << (c->currentIndex() >= 0 ? escaped(c->currentText()) : std::string()) << "\"";
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    out << " edit text=\"" << escaped(e->text()) << "\"";
  } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
    out << " check \"" << escaped(b->text()) << "\" " << (b->isChecked() ? "on" : "off");
  } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
    out << " radio \"" << escaped(r->text()) << "\" " << (r->isChecked() ? "on" : "off");
  } else if (auto* p = qobject_cast<QPushButton*>(w)) {
    out << " button \"" << escaped(p->text()) << "\"";
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    out << " label \"" << escaped(l->text()) << "\"";
  } else {
    out << " " << w->metaObject()->className() << " \"" << escaped(w->windowTitle()) << "\"";
  }
  const QWidget* top = w->window();
  if (!w->isVisibleTo(top)) out << " hidden";
  if (!w->isEnabled()) out << " disabled";
  return out.str();
}

// Runs the pending commands against dialog d; called from inside its exec().
void runCommands(RecordDialog* d, std::vector<Command> cmds) {
  // Problems go to the log with the script line and do not stop the script, except when the dialog
  // has closed.
  auto problem = [](const Command& c, const std::string& what) {
    logLine("line " + std::to_string(c.line) + ": " + what);
  };
  for (const Command& c : cmds) {
    // After ok succeeds or cancel runs, the dialog is hidden, and the remaining commands are
    // abandoned.
    if (!d->isVisible()) {
      problem(c, "the dialog is already closed");
      break;
    }
    QWidget* w = c.id ? d->control(c.id) : nullptr;
    if (c.id && !w) {
      problem(c, "no control " + std::to_string(c.id));
      continue;
    }
    // Visibility is judged relative to the dialog, so a control on a hidden page counts as
    // unusable.
    const bool usable = w && w->isEnabled() && w->isVisibleTo(d);
    if (c.verb == "show") {
      logLine(describe(w));
    } else if (c.verb == "dump") {
      // Controls and the range hints beside them ("1012", "1012.range").
      std::vector<std::pair<int, QWidget*>> all;
      // The text before a '.' makes "1012" and "1012.range" share id 1012. The copy and paste
      // buttons have non-numeric names, so they are left out.
      for (QWidget* child : d->findChildren<QWidget*>()) {
        bool ok = false;
        const int id = child->objectName().section('.', 0, 0).toInt(&ok);
        if (ok) all.emplace_back(id, child);
      }
      // Sorting by id and then by name places each control before its range hint.
      std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first
                                  : a.second->objectName() < b.second->objectName();
      });
      for (const auto& [id, child] : all) logLine(describe(child));
    } else if (c.verb == "ok") {
      // tryAccept runs collect, which may report a bad field through showMessage and leave the
      // dialog open.
      if (!d->okButton()->isEnabled())
        problem(c, "OK is disabled");
      else
        d->tryAccept();
    } else if (c.verb == "cancel") {
      d->reject();
    } else if (c.verb == "grab") {
      if (c.rest.empty() || !d->grab().save(QString::fromStdString(c.rest), "PNG"))
        problem(c, "cannot write the picture to \"" + c.rest + "\"");
    } else if (c.verb == "copy") {
      const QString text = d->copyText();
      if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
        logLine("copied " + text.toStdString());
      }
    } else if (c.verb == "paste") {
      // With an argument, the clipboard is set first; without one, whatever it already holds is
      // pasted.
      if (!c.rest.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(c.rest));
      d->pasteText(QGuiApplication::clipboard()->text());
    } else if (!usable) {
      problem(c, "control " + std::to_string(c.id) + " is hidden or disabled");
    } else if (c.verb == "text") {
      auto* e = qobject_cast<QLineEdit*>(w);
      if (!e)
        problem(c, "control " + std::to_string(c.id) + " is not an edit");
      else
        e->setText(QString::fromStdString(c.rest));
    } else if (c.verb == "choose") {
      auto* box = qobject_cast<QComboBox*>(w);
      const int i = box ? box->findText(QString::fromStdString(c.rest), Qt::MatchExactly) : -1;
      if (i < 0) {
        problem(c, "no item \"" + c.rest + "\" in control " + std::to_string(c.id));
      } else {
        box->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, so handlers that react to a user's pick would
        // otherwise not run.
        emit box->activated(i); // what a person's pick sends
      }
    } else if (c.verb == "check") {
      auto* b = qobject_cast<QCheckBox*>(w);
      if (!b)
        problem(c, "control " + std::to_string(c.id) + " is not a check box");
      else if (b->isChecked() != (c.rest == "on"))
        b->click();
    } else if (c.verb == "click") {
      auto* b = qobject_cast<QAbstractButton*>(w);
      if (!b)
        problem(c, "control " + std::to_string(c.id) + " is not a button");
      else
        b->click();
    } else if (c.verb == "key") {
      if (c.rest != "F1") {
        problem(c, "only F1 can be pressed");
        continue;
      }
      QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
      // The event reaches the eventFilter installed by edit, combo and check, which shows the
      // control's help, logged here.
      QCoreApplication::sendEvent(w, &press);
    }
  }
  // Guarantees that exec() returns even when the script never reaches ok or cancel.
  if (d->isVisible()) {
    logLine("script ended with the dialog open; cancelled");
    d->reject();
  }
}

} // namespace

// ---------------------------------------------------------------------------------
// RecordDialog

RecordDialog::RecordDialog(const QString& title, const char* recordKind) : m_kind(recordKind) {
  setWindowTitle(title);
  setWindowModality(Qt::ApplicationModal);
}

// A script is used once. It is disarmed and its log cleared, then the commands are queued to run
// on the first event-loop pass inside exec(). answersLog keeps the result after running is reset.
bool RecordDialog::run() {
  auto& s = script();
  if (s.armed) {
    s.armed = false;
    s.running = true;
    s.log.clear();
    // The timer is bound to this dialog, so it is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this, cmds = std::move(s.pending)]() mutable {
      runCommands(this, std::move(cmds));
    });
    // The vector has been moved from; clearing it leaves a defined empty state.
    s.pending.clear();
    const bool accepted = exec() == QDialog::Accepted;
    s.running = false;
    return accepted;
  }
  return exec() == QDialog::Accepted;
}

// collect validates and stores the fields. If it fails, the dialog stays open.
void RecordDialog::tryAccept() {
  if (collect()) accept();
}

// Finds the control whose object name is exactly the id; a range hint is named "id.range", so it
// never matches.
QWidget* RecordDialog::control(int id) const {
  return findChild<QWidget*>(QString::number(id));
}

QLabel* RecordDialog::label(int id, const QString& text) {
  auto* w = new QLabel(text, this);
  w->setObjectName(QString::number(id));
  return w;
}

QLineEdit* RecordDialog::edit(int id) {
  auto* w = new QLineEdit(this);
  w->setObjectName(QString::number(id));
  // The filter lets F1 on this control show its help text.
  w->installEventFilter(this);
  return w;
}

QComboBox* RecordDialog::combo(int id) {
  auto* w = new QComboBox(this);
  w->setObjectName(QString::number(id));
  w->installEventFilter(this);
  return w;
}

QCheckBox* RecordDialog::check(int id, const QString& text) {
  auto* w = new QCheckBox(text, this);
  w->setObjectName(QString::number(id));
  w->installEventFilter(this);
  return w;
}

QRadioButton* RecordDialog::radio(int id, const QString& text) {
  auto* w = new QRadioButton(text, this);
  w->setObjectName(QString::number(id));
  return w;
}

QPushButton* RecordDialog::button(int id, const QString& text) {
  auto* w = new QPushButton(text, this);
  w->setObjectName(QString::number(id));
  // With autoDefault off, Enter in a field presses OK, the default button, rather than this one.
  w->setAutoDefault(false);
  return w;
}

QLabel* RecordDialog::rangeLabel(int id, const QString& text) {
  auto* w = new QLabel(text, this);
  w->setObjectName(QString::number(id) + ".range");
  w->setEnabled(false); // drawn greyed: a hint, not a field
  return w;
}

// Call after building content. OK is named "1" and Cancel "2", so scripts can click them by id.
void RecordDialog::finish(QLayout* content) {
  auto* copy = new QPushButton(tr("Copy"), this);
  copy->setObjectName("copy");
  copy->setAutoDefault(false);
  copy->setToolTip(tr("Copy this record's values as text"));
  auto* paste = new QPushButton(tr("Paste"), this);
  paste->setObjectName("paste");
  paste->setAutoDefault(false);
  paste->setToolTip(tr("Take the values of a copied record of the same kind"));
  m_ok = new QPushButton(tr("OK"), this);
  m_ok->setObjectName("1");
  m_ok->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName("2");
  cancel->setAutoDefault(false);
  // collect may fail and show its warning, and then nothing is copied.
  connect(copy, &QPushButton::clicked, this, [this] {
    const QString text = copyText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
  });
  connect(paste, &QPushButton::clicked, this,
          [this] { pasteText(QGuiApplication::clipboard()->text()); });
  connect(m_ok, &QPushButton::clicked, this, &RecordDialog::tryAccept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copy);
  buttons->addWidget(paste);
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(cancel);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(content);
  outer->addStretch(1);
  outer->addLayout(buttons);
}

bool RecordDialog::eventFilter(QObject* watched, QEvent* event) {
  // F1 is consumed only when the watched control has a numeric name and helpText gives it some
  // text. Otherwise the key passes on.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
    bool ok = false;
    const int id = watched->objectName().toInt(&ok);
    const QString text = ok ? helpText(id) : QString();
    if (!text.isEmpty()) {
      showMessage(this, QString::fromLatin1(kCaption), text, QMessageBox::Information);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// " 42 " is read as 42, but "42x", an empty field, a missing control or an out-of-range value each
// show the same warning. The field then gets focus with its text selected.
std::optional<std::int64_t> RecordDialog::intField(int id, std::int64_t lo, std::int64_t hi) {
  auto* e = qobject_cast<QLineEdit*>(control(id));
  bool whole = false; // the whole text must be the number, as the dialog framework reads it
  const qlonglong value = e ? e->text().trimmed().toLongLong(&whole, 10) : 0;
  const std::optional<std::int64_t> v = whole ? std::optional<std::int64_t>(value) : std::nullopt;
  if (!whole || *v < lo || *v > hi) {
    showMessage(this, QString::fromLatin1(kCaption),
                QStringLiteral("Please enter an integer between %1 and %2.").arg(lo).arg(hi),
                QMessageBox::Warning);
    if (e) {
      e->setFocus();
      e->selectAll();
    }
    return std::nullopt;
  }
  return v;
}

std::optional<double> RecordDialog::numberField(int id, double lo, double hi) {
  auto* e = qobject_cast<QLineEdit*>(control(id));
  bool ok = false;
  const double v = e ? e->text().trimmed().toDouble(&ok) : 0.0;
  // The negated test also fails for NaN, which plain comparisons would let through.
  if (!ok || !(v >= lo && v <= hi)) {
    showMessage(this, QString::fromLatin1(kCaption),
                QStringLiteral("Please enter a number between %1 and %2.").arg(lo).arg(hi),
                QMessageBox::Warning);
    if (e) {
      e->setFocus();
      e->selectAll();
    }
    return std::nullopt;
  }
  return v;
}

// collect writes the fields into the record, which may show a warning and return empty. The
// previous bytes are then restored, so copying does not change the record before OK.
QString RecordDialog::copyText() {
  const auto saved = recordBytes();
  if (!collect()) return {};
  const auto bytes = recordBytes();
  setRecordBytes(saved);
  QString text = QStringLiteral("obkedit %1 ").arg(QString::fromLatin1(m_kind));
  text += QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
          .toHex());
  return text;
}

bool RecordDialog::pasteText(const QString& text) {
  // simplified collapses runs of whitespace, so a pasted value with surrounding blanks or line
  // breaks still splits into exactly three parts.
  const QStringList parts = text.simplified().split(' ');
  const auto refuse = [this] {
    showMessage(this, QString::fromLatin1(kCaption),
                tr("The clipboard holds no values for this kind of object."), QMessageBox::Warning);
    return false;
  };
  if (parts.size() != 3 || parts[0] != "obkedit" || parts[1] != QString::fromLatin1(m_kind))
    return refuse();
  const QByteArray hex = parts[2].toLatin1();
  // QByteArray::fromHex silently skips characters that are not hex, so odd lengths and any non-hex
  // character are refused here first.
  if (hex.size() % 2 != 0 || hex.contains(QByteArray(" ")) ||
      !std::all_of(hex.begin(), hex.end(),
                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return refuse();
  const QByteArray raw = QByteArray::fromHex(hex);
  // setRecordBytes decides whether the bytes fit this record. Only then does fill redraw the
  // controls from them.
  if (!setRecordBytes(std::vector<std::uint8_t>(raw.begin(), raw.end()))) return refuse();
  fill();
  logLine("pasted");
  return true;
}

// ---------------------------------------------------------------------------------
// Combo helpers

void fillCombo(QComboBox* box, const ValueEntry* begin, const ValueEntry* end) {
  box->clear();
  for (const ValueEntry* e = begin; e != end; ++e)
    box->addItem(QString::fromUtf8(e->label), QVariant(e->value));
  // Nothing is selected until selectValue picks an item.
  box->setCurrentIndex(-1);
}

void selectValue(QComboBox* box, std::int32_t value) {
  // findData gives the first item with the value. The selection then moves to the first item with
  // that item's label. A value that is not listed leaves the combo empty, and selectedValue then
  // gives nullopt.
  const int holder = box->findData(QVariant(value));
  if (holder < 0) {
    box->setCurrentIndex(-1);
    return;
  }
  box->setCurrentIndex(box->findText(box->itemText(holder), Qt::MatchExactly));
}

std::optional<std::int32_t> selectedValue(QComboBox* box) {
  if (box->currentIndex() < 0) return std::nullopt;
  return box->currentData().toInt();
}

QString showFixed(double word, double scale) {
  // Uses the fewest significant digits, from 6 up, whose text converts back through toFixed to the
  // same word. For word 1000 and scale 3, "333.333" gives round(999.999) = 1000 and is used.
  for (int digits = 6; digits <= 17; ++digits) {
    const QString text = QString::number(word / scale, 'g', digits);
    if (toFixed(text.toDouble(), scale) == static_cast<std::int64_t>(word)) return text;
  }
  return QString::number(word / scale, 'g', 17);
}

} // namespace obkedit
