// dialog_templates.h: the dialog resources as data, and the widgets built from them.
//
// Each dialog is a table of controls (id, object name, kind, text, rectangle in dialog
// units). Dialog units are relative to the dialog font: a quarter of its average
// character width across and an eighth of its height down, so a layout made for one
// font holds for any size of it. The dialog font is the desktop's sans-serif at 8 points.
//
// buildDialog() makes an empty QDialog of the resource's size with every control in
// place: object name = the control's name (the dialog's = its resource name), property
// "controlId" = its id (-1 for static texts without one). Filling and reading the
// controls is editor_dialogs.cpp's job.
#pragma once

#include <memory>
#include <vector>

#include <QFont>
#include <QRect>

class QDialog;
class QWidget;

namespace facetor_dialogs {

enum class ControlKind {
  GroupBox,      // frame whose text is the dialog's title
  Label,         // one line of static text
  Text,          // static text block: wraps at words, expands tabs
  Edit,          // single-line bordered edit field
  ReadOnlyEdit,  // the same, read-only
  CheckBox,      //
  RadioButton,   // the radio buttons of one dialog form one group
  DropDownList,  // combo box without an edit field; h is the dropped-down height
  ListBox,       // single selection
  DefaultButton, // pressed by Enter
  Button,        //
  Icon,          // the program icon
};

inline constexpr int kIdStatic = -1;
inline constexpr int kIdConfirm = 1; // "Confirm" or "OK"
inline constexpr int kIdCancel = 2;  // "Cancel"

inline constexpr int kNumberFieldLength = 63; // characters an edit field accepts
inline constexpr int kNameFieldLength = 255;  // ... and a name field

struct ControlTemplate {
  int id = kIdStatic;
  const char* name = nullptr; // object name; nullptr for static controls without an id
  ControlKind kind = ControlKind::Label;
  const char* text = "";
  int x = 0, y = 0, w = 0, h = 0; // dialog units
  int maxLength = 0;              // edit fields
};

struct DialogTemplate {
  int command = 0;           // the menu command that opens it
  const char* resource;      // "DTOOL_NAMEENTRY"
  const char* procedure;     // "winprocNameObj"
  int width = 0, height = 0; // client size, dialog units
  std::vector<ControlTemplate> controls;
};

// Every dialog, in the order of the editor's resource list.
const std::vector<DialogTemplate>& dialogTemplates();
// The dialog a command opens, or nullptr.
const DialogTemplate* dialogTemplateFor(int command);

// The font the dialogs are laid out in: the desktop's sans-serif at `pointSize`.
QFont dialogFont(double pointSize = 8.0);

// Pixels per dialog unit for a font, as the base units the conversion divides.
struct DialogUnits {
  int baseX = 0; // average character width of "A".."Z" "a".."z", rounded
  int baseY = 0; // character height
  explicit DialogUnits(const QFont& font);
  int toPixelsX(int du) const; // du × baseX / 4, rounded half away from zero
  int toPixelsY(int du) const; // du × baseY / 8
  // Corners are converted, so adjacent rectangles stay adjacent.
  QRect toPixels(int x, int y, int w, int h) const;
};

// The dialog with its controls in place and nothing filled in. Confirm is wired to
// accept(), Cancel to reject().
std::unique_ptr<QDialog> buildDialog(const DialogTemplate& dialog, const QFont& font,
                                     QWidget* parent);

} // namespace facetor_dialogs
