// editor_dialogs.h: the editor's modal editing dialogs, opened by posted menu command.
//
// The window calls runEditorDialog() when a request posts its command (40013 ...) or
// when the user picks "About" (1) or "Help" (40002). The dialog fills its controls from
// the model's open...() functions (facetor_model/dialogs.h) and, on Confirm, hands the
// values back to the matching confirm...() function; Cancel, Escape or closing the
// window is Cancel. A dialog opened without a selected object shows its fields empty and
// its Confirm changes nothing.
//
// runEditorDialogScripted() is the same code with the person replaced by a list of
// answers: the named controls are set as a user would set them, then Confirm or Cancel
// is clicked. Scripts and tests go through it, so they run what a click runs.
//
// Everything here runs on the GUI thread of an existing QApplication.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QIcon>

class QWidget;

namespace facetor_dialogs {

// True for the commands that open a dialog here: 40013-40022, 40027-40029 (editing
// dialogs), 1 ("AppAbout") and 40002 ("AppQhelp").
bool hasEditorDialog(int commandId);

// The dialog's resource name ("DTOOL_TRANSFORM"), or nullptr for other commands.
const char* editorDialogResource(int commandId);

// Opens the dialog for a posted command modal over `parent`, against the model state
// (geomTool()); Confirm applies the model's dialog functions. Returns true when the
// dialog was confirmed (the model may have changed); false when it was cancelled, when
// the command has no dialog or when there is no QApplication.
bool runEditorDialog(int commandId, QWidget* parent);

// Answers for one dialog. Each field names a control by its object name ("IDC_NAME",
// "IDC_X", ...) or by its control id in decimal ("1011"); the value is UTF-8 text:
//   edit fields     the text typed (error when longer than the field accepts)
//   check boxes     1/0, on/off, true/false, yes/no
//   radio buttons   1, on, true or yes selects it
//   lists           an entry's text (the first equal entry), "#N" for entry N (0-based),
//                   or "none" (list box only) for no entry chosen
// Fields are applied in order; then Confirm (confirm = true) or Cancel is pressed.
// Cancel on a dialog with Confirm only closes it as Escape does, changing nothing.
struct DialogAnswers {
  std::vector<std::pair<std::string, std::string>> fields;
  bool confirm = true;
};

// The same dialog, driven without a person. Returns true when Confirm was pressed. On a
// field that cannot be set (unknown name, disabled or read-only control, a value the
// control cannot take) nothing is confirmed: Cancel is pressed instead, `error` (when
// given) says which field and why, and the result is false. `error` is cleared on
// success.
bool runEditorDialogScripted(int commandId, const DialogAnswers& answers, QWidget* parent,
                             std::string* error);

// The program's icon ("AppIcon"), drawn in code at 16, 32, 48 and 64 pixels.
QIcon facetorAppIcon();

} // namespace facetor_dialogs
