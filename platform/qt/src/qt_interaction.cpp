/*
 * Implements the user's questions with Qt: message boxes, open and save file dialogs and the
 * colour dialog. Each method translates the platform's enums, strings and colours to their Qt
 * forms and back. Strings cross as UTF-8 through qs. File filters are rebuilt by qtFilterString so
 * that each pattern matches in either letter case. makeDefaultInteraction checks the environment
 * first and uses the terminal when no one would see a window; when the program has no
 * QApplication, it creates one on demand.
 */
#include "platform_qt/qt_interaction.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

// Passes the size explicitly, so a view that is not NUL-terminated, or that holds NULs, is
// converted whole.
QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A value the switch does not name falls back to Ok, so the function always yields some button.
QMessageBox::StandardButton toQt(MessageResult r) {
  switch (r) {
  case MessageResult::Ok:
    return QMessageBox::Ok;
  case MessageResult::Cancel:
    return QMessageBox::Cancel;
  case MessageResult::Abort:
    return QMessageBox::Abort;
  case MessageResult::Retry:
    return QMessageBox::Retry;
  case MessageResult::Ignore:
    return QMessageBox::Ignore;
  case MessageResult::Yes:
    return QMessageBox::Yes;
  case MessageResult::No:
    return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon toQt(MessageIcon icon) {
  switch (icon) {
  case MessageIcon::None:
    return QMessageBox::NoIcon;
  case MessageIcon::Information:
    return QMessageBox::Information;
  case MessageIcon::Warning:
    return QMessageBox::Warning;
  case MessageIcon::Error:
    return QMessageBox::Critical;
  case MessageIcon::Question:
    return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// Adds the default extension when the user typed a name without one.
std::string withExtension(std::string name, const std::string& extension) {
  if (extension.empty()) return name;
  // Only the part after the last '/' is checked for a dot, so a dot in a directory does not count:
  // "/a.b/model" with extension "geo" becomes "/a.b/model.geo", while "level.bak" is left as it
  // is.
  const auto slash = name.find_last_of('/');
  const auto base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.find('.') == std::string::npos) name += "." + extension;
  return name;
}

// Joins directory and name with '/', or uses whichever of the two is set; when both are empty the
// result is an empty QString.
QString startPath(const FileDialogRequest& request) {
  if (request.initialDirectory.empty()) return qs(request.initialName);
  if (request.initialName.empty()) return qs(request.initialDirectory);
  return qs(request.initialDirectory + "/" + request.initialName);
}

} // namespace

// Filters are joined with ";;", Qt's separator. Each pattern list is split at ';', and every piece
// is added as written, in lower case and in upper case. Empty pieces and pieces already present
// are skipped. Example: "*.kig;*.iff" yields "*.kig *.KIG *.iff *.IFF".
std::string qtFilterString(const std::vector<FileFilter>& filters) {
  std::string out;
  for (const auto& f : filters) {
    if (!out.empty()) out += ";;";
    // Linux file names are case-sensitive while the patterns come from a system whose
    // were not: "*.GEO" also shows "level.geo", and "*.asc" also "MODEL.ASC".
    std::string patterns;
    auto add = [&](const std::string& p) {
      if (p.empty()) return;
      // Padding both sides with spaces makes the lookup match whole patterns only, so "*.g" is not
      // taken as present inside "*.geo".
      const std::string spaced = " " + patterns + " ";
      if (spaced.find(" " + p + " ") != std::string::npos) return;
      if (!patterns.empty()) patterns += ' ';
      patterns += p;
    };
    std::size_t start = 0;
    // The test uses <= so that an empty pattern, or one ending in ';', still gives a last empty
    // piece, which add ignores. When find returns npos, min clamps it to the size.
    while (start <= f.pattern.size()) {
      const std::size_t end = std::min(f.pattern.find(';', start), f.pattern.size());
      std::string p = f.pattern.substr(start, end - start), lower = p, upper = p;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      add(p);
      add(lower);
      add(upper);
      start = end + 1;
    }
    // The description usually names its patterns already: "Geometry Files (*.geo)".
    out += f.description.find('(') != std::string::npos ? f.description
                                                        : f.description + " (" + patterns + ")";
  }
  return out;
}

// The first button of the set becomes the default and the last becomes the escape button. exec
// returns the pressed StandardButton, which is matched back against the choices; anything that
// matches none counts as the last choice. The code relies on buttonsOf giving at least one button.
MessageResult QtInteraction::messageBox(std::string_view caption, std::string_view text,
                                        MessageIcon icon, MessageButtons buttons) {
  QMessageBox box(toQt(icon), qs(caption), qs(text), QMessageBox::NoButton, m_parent);
  const auto choices = buttonsOf(buttons);
  for (auto r : choices) box.addButton(toQt(r));
  box.setDefaultButton(toQt(choices.front()));
  box.setEscapeButton(toQt(choices.back()));
  const int pressed = box.exec();
  for (auto r : choices)
    if (pressed == toQt(r)) return r;
  return choices.back();
}

std::optional<std::string> QtInteraction::openFileName(const FileDialogRequest& request) {
  const QString name = QFileDialog::getOpenFileName(m_parent, qs(request.title), startPath(request),
                                                    qs(qtFilterString(request.filters)));
  // An empty name means the dialog was cancelled.
  if (name.isEmpty()) return std::nullopt;
  return name.toStdString();
}

std::optional<std::string> QtInteraction::saveFileName(const FileDialogRequest& request) {
  const QString name = QFileDialog::getSaveFileName(m_parent, qs(request.title), startPath(request),
                                                    qs(qtFilterString(request.filters)));
  if (name.isEmpty()) return std::nullopt;
  // Only a name being saved gets the default extension added.
  return withExtension(name.toStdString(), request.defaultExtension);
}

std::optional<Rgb> QtInteraction::chooseColour(Rgb initial) {
  const QColor c = QColorDialog::getColor(QColor(initial.r, initial.g, initial.b), m_parent);
  // getColor gives an invalid colour when cancelled, which becomes nothing. Its 0-255 components
  // narrow to bytes without loss.
  if (!c.isValid()) return std::nullopt;
  return Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
             static_cast<std::uint8_t>(c.blue())};
}

bool displayAvailable() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  // A variable counts only when it is set and non-empty. QT_QPA_PLATFORM alone counts because a
  // platform such as offscreen needs no display server.
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

bool displayVisible() {
  if (!displayAvailable()) return false;
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  if (!platformName) return true;
  const std::string_view name{platformName};
  // Only the plugin name before any ':' is compared, so "minimal:foo" counts as minimal. A display
  // with no QT_QPA_PLATFORM is taken as visible.
  const std::string_view plugin = name.substr(0, name.find(':'));
  return plugin != "offscreen" && plugin != "minimal";
}

std::unique_ptr<Interaction> makeDefaultInteraction(bool autoYes) {
  // A box on a platform nobody sees would wait for an answer forever.
  if (!displayVisible()) return std::make_unique<ConsoleInteraction>(autoYes);
  if (!QApplication::instance()) {
    // Programs without a GUI of their own still show their boxes as windows.
    static int argc = 1;
    static char name[] = "dsk-tools";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  return std::make_unique<QtInteraction>();
}

} // namespace platform
