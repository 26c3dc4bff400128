// script_dialogs.h: the editing dialogs answered without a window, for scripted
// sessions. Each dialog is opened and confirmed through the model's dialog functions
// (facetor_model/dialogs.h), exactly what the window's dialogs do with what a person
// types.
//
// Fields name a control by its resource name ("IDC_NAME", "IDC_X", ...) or by its
// control id in decimal ("1011"), as the window's dialogs are scripted:
//   edit fields   a number (metres, degrees, percent), or any text for a name
//   check boxes   1/0, on/off, true/false, yes/no
//   radio buttons 1, on, true or yes selects it
//   lists         an entry's text (the first equal entry), "#N" for entry N (0-based),
//                 or "none" (create dialog's list) for no entry chosen
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace facetor::select {

using DialogFields = std::vector<std::pair<std::string, std::string>>;

// The posted command of a dialog resource name ("DTOOL_NAMEENTRY" -> 40014); 0 when
// the name is not an editing dialog.
int dialogCommandOfResource(std::string_view resource);
// The resource name of a posted command ("" when it has none).
const char* dialogResourceOfCommand(int command);
// False (with *error) when the dialog has no such control or the control cannot be
// set (read-only fields, disabled radio buttons). Values are checked when answered.
bool dialogFieldKnown(int command, std::string_view field, std::string* error);

// Opens the dialog of `command` against the model, sets the fields in order and
// presses Confirm (confirm true) or Cancel. A field that cannot take its value makes
// it press Cancel instead and return false with *error naming the field; a dialog
// opened without what it needs (no selected object) shows empty and its Confirm
// changes nothing, as the window's does.
bool answerDialog(int command, const DialogFields& fields, bool confirm, std::string* error);

} // namespace facetor::select
