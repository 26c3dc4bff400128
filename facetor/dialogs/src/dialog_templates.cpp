// dialog_templates.cpp: the editor's dialog resources.
//
// Controls with an id keep it and sit where the resource put them. Labels, group boxes
// and buttons whose places the resources leave open follow one pattern: the group box
// from (7, 4) to 28 units above the bottom, labels left of their field on its text line,
// Confirm at (7, bottom - 21) and Cancel at (width - 57, bottom - 21), a lone Confirm
// centred.
#include "facetor_dialogs/dialog_templates.h"

#include "facetor_model/geom_state.h"

namespace facetor_dialogs {

namespace {
using K = ControlKind;

// The braces follow the field order id, name, kind, text, x, y, w, h, maxLength. Static controls
// get kIdStatic, no name and a maxLength of 0.
ControlTemplate group(const char* text, int x, int y, int w, int h) {
  return {kIdStatic, nullptr, K::GroupBox, text, x, y, w, h, 0};
}
// The default height of 8 units is one line of text.
ControlTemplate label(const char* text, int x, int y, int w, int h = 8) {
  return {kIdStatic, nullptr, K::Label, text, x, y, w, h, 0};
}
ControlTemplate text(const char* body, int x, int y, int w, int h) {
  return {kIdStatic, nullptr, K::Text, body, x, y, w, h, 0};
}
// Numeric fields get kNumberFieldLength by default. Passing kNameFieldLength makes the builder
// attach the name validator.
ControlTemplate edit(int id, const char* name, int x, int y, int w, int h,
                     int maxLength = kNumberFieldLength) {
  return {id, name, K::Edit, "", x, y, w, h, maxLength};
}
// This uses name length, but the builder gives read-only fields no validator.
ControlTemplate readOnly(int id, const char* name, int x, int y, int w, int h) {
  return {id, name, K::ReadOnlyEdit, "", x, y, w, h, kNameFieldLength};
}
ControlTemplate control(int id, const char* name, ControlKind kind, const char* body, int x, int y,
                        int w, int h) {
  return {id, name, kind, body, x, y, w, h, 0};
}
// A 50 × 14 default button with the id that the builder wires to accept; the text can be changed,
// as About and Help use "OK".
ControlTemplate confirm(int x, int y, const char* body = "Confirm") {
  return {kIdConfirm, "IDOK", K::DefaultButton, body, x, y, 50, 14, 0};
}
// Its id is the one the builder wires to reject.
ControlTemplate cancel(int x, int y) {
  return {kIdCancel, "IDCANCEL", K::Button, "Cancel", x, y, 50, 14, 0};
}

// The usual frame of a 144-unit-wide editing dialog: title group, Confirm and Cancel.
std::vector<ControlTemplate> framed(const char* title, int height,
                                    std::vector<ControlTemplate> inside, bool withCancel = true,
                                    int width = 144) {
  // The order matters: the builder creates widgets in list order, so the group box is made first
  // and later controls lie above it. For height 126 and width 144 this gives a group at (7, 4,
  // 130, 94), Confirm at (7, 105) and Cancel at (87, 105).
  std::vector<ControlTemplate> c;
  c.push_back(group(title, 7, 4, width - 14, height - 32));
  for (ControlTemplate& t : inside) c.push_back(t);
  if (withCancel) {
    c.push_back(confirm(7, height - 21));
    c.push_back(cancel(width - 57, height - 21));
  } else {
    // The lone button is centred: (144 - 50) / 2 = 47, or 65 for width 180.
    c.push_back(confirm((width - 50) / 2, height - 21));
  }
  return c;
}

// Each entry is the command, resource name, procedure name, width, height and controls. Ids mean
// different things in different dialogs: 1018 is Height here but X in Scale.
std::vector<DialogTemplate> makeTemplates() {
  using namespace facetor;
  std::vector<DialogTemplate> d;

  d.push_back({kCmdNameEntry, "DTOOL_NAMEENTRY", "winprocNameObj", 144, 126,
               framed("Object Name Entry", 126,
                      {edit(1011, "IDC_NAME", 25, 42, 92, 14, kNameFieldLength)})});

  // This is written out rather than framed: the group (166 high) and Confirm (y 177) fit the
  // pattern for height 198, but Cancel sits at y 176, one unit higher. The 12-unit list is snapped
  // by the builder to whole rows.
  d.push_back({kCmdCreateObject,
               "DTOOL_OBJCREATE",
               "winprocCreateObject",
               144,
               198,
               {group("Object Create", 7, 4, 130, 166),
                label("Name", 12, 19, 22),
                edit(1011, "IDC_NAME", 35, 16, 92, 14, kNameFieldLength),
                label("X:", 12, 35, 22),
                edit(1016, "IDC_X", 35, 33, 91, 12),
                label("Y:", 12, 48, 22),
                edit(1003, "IDC_Y", 35, 46, 91, 12),
                label("Z:", 12, 60, 22),
                edit(1004, "IDC_Z", 35, 58, 91, 12),
                label("Width", 12, 78, 23),
                edit(1017, "IDC_WIDTH", 36, 76, 91, 12),
                label("Height", 12, 91, 23),
                edit(1018, "IDC_HEIGHT", 36, 89, 91, 12),
                label("Length", 12, 103, 23),
                edit(1019, "IDC_LENGTH", 36, 101, 91, 12),
                label("( In Metres - Dravik = 2.0 )", 13, 116, 118),
                control(1031, "IDC_USEDEFAULT", K::CheckBox, "Use Default Object", 13, 129, 76, 10),
                control(1033, "IDC_DEFAULTLABEL", K::Label, "Default Object :", 13, 143, 114, 8),
                control(1032, "IDC_DEFAULTLIST", K::ListBox, "", 13, 154, 114, 12),
                confirm(7, 177),
                cancel(87, 176)}});

  // Y is 1004 and Z is 1003, so the ids do not follow the order of the axes; code that reads these
  // fields must use the ids as written. The Abs fields are read-only.
  d.push_back({kCmdTransform, "DTOOL_TRANSFORM", "winprocTransform", 144, 140,
               framed("Transform", 140,
                      {label("Abs X:", 12, 20, 32), readOnly(1005, "IDC_ABSX", 46, 18, 79, 12),
                       label("Abs Y:", 12, 33, 32), readOnly(1007, "IDC_ABSY", 46, 31, 79, 12),
                       label("Abs Z:", 12, 46, 32), readOnly(1006, "IDC_ABSZ", 46, 44, 79, 12),
                       label("X:", 12, 67, 31), edit(1002, "IDC_X", 45, 65, 81, 12),
                       label("Y:", 12, 80, 31), edit(1004, "IDC_Y", 45, 78, 81, 12),
                       label("Z:", 12, 93, 31), edit(1003, "IDC_Z", 45, 91, 81, 12)})});

  // The three angle fields take ids 1028 to 1030, in axis order.
  d.push_back({kCmdRotation, "DTOOL_ROTATION", "winprocRotation", 144, 95,
               framed("Rotation Transform", 95,
                      {label("X Angle :", 11, 22, 33), edit(1028, "IDC_XANGLE", 45, 20, 81, 12),
                       label("Y Angle :", 11, 35, 33), edit(1029, "IDC_YANGLE", 45, 33, 81, 12),
                       label("Z Angle :", 11, 48, 33), edit(1030, "IDC_ZANGLE", 45, 46, 81, 12)})});

  // In this dialog 1018 to 1020 are the axes and 1021 is Abs.
  d.push_back({kCmdScale, "DTOOL_OBJSCALE", "winprocScaleObject", 144, 126,
               framed("Scale", 126,
                      {label("X:", 13, 21, 21), edit(1018, "IDC_X", 36, 20, 91, 11),
                       label("Y:", 13, 34, 21), edit(1019, "IDC_Y", 36, 33, 91, 11),
                       label("Z:", 13, 48, 21), edit(1020, "IDC_Z", 36, 47, 91, 11),
                       label("Abs:", 13, 70, 21), edit(1021, "IDC_ABS", 35, 68, 92, 12)})});

  // It uses the same axis ids as Transform. The two radio buttons share the dialog's one button
  // group, so they exclude each other.
  d.push_back(
      {kCmdCoord, "DTOOL_COORD", "winprocCoord", 144, 126,
       framed(
           "Co-ordinate", 126,
           {label("X:", 13, 21, 21), edit(1002, "IDC_X", 36, 20, 91, 11), label("Y:", 13, 34, 21),
            edit(1004, "IDC_Y", 36, 33, 91, 11), label("Z:", 13, 48, 21),
            edit(1003, "IDC_Z", 36, 47, 91, 11),
            control(1008, "IDC_OBJECTRELATIVE", K::RadioButton, "Object Relative", 37, 66, 77, 9),
            control(1010, "IDC_WORLDRELATIVE", K::RadioButton, "World Relative", 37, 81, 77, 9)})});

  // Only the text and the frame's buttons are shown.
  d.push_back({kCmdMergeVertex, "DTOOL_MERGEVERTEX", "winprocMergeVertex", 144, 126,
               framed("Vertex Merge", 126,
                      {text("Select 'Confirm' to merge selected vertex into a single "
                            "vertex.\nElse select 'Cancel'",
                            13, 20, 118, 70)})});

  // The 70-unit height is the open list; closed, the box takes one line, so the text at y 50 sits
  // clear of it.
  d.push_back({kCmdMergeObject, "DTOOL_MERGEOBJECT", "winprocMergeObject", 144, 126,
               framed("Object Merge", 126,
                      {label("Pick Second Object :", 16, 18, 111),
                       control(1013, "IDC_OBJECTLIST", K::DropDownList, "", 16, 30, 111, 70),
                       text("Select 'Confirm' to merge selected Object into a single "
                            "Object.\nElse select 'Cancel'",
                            13, 50, 118, 44)})});

  // The text starts with "\n", which leaves one blank line above the instructions.
  d.push_back({kCmdSelectObject, "DTOOL_SELECTOBJECT", "winprocSelectObject", 144, 126,
               framed("Object Selection", 126,
                      {label("Select Object from List :", 16, 18, 111),
                       control(1013, "IDC_OBJECTLIST", K::DropDownList, "", 16, 30, 111, 70),
                       text("\nSelect 'Confirm' to select Object.\nElse select 'Cancel'", 13, 46,
                            118, 46)})});

  d.push_back({kCmdDeleteObject, "DTOOL_DELETEOBJYN", "winprocDeleteObjectYN", 144, 126,
               framed("Delete Object ?", 126,
                      {text("Select Confirm to delete the currently selected object.\nElse "
                            "select Cancel.",
                            13, 20, 118, 70)})});

  // This is framed without Cancel and 180 wide, so the group is 166 wide and Confirm is centred at
  // (65, 79).
  d.push_back(
      {kCmdObjectInfo, "DTOOL_OBJINFO", "winprocObjectInfo", 180, 100,
       framed("Object Info", 100,
              {label("Object Name : ", 12, 22, 56), readOnly(1022, "IDC_OBJNAME", 69, 20, 91, 12),
               label("Num Vertices :", 12, 40, 56),
               readOnly(1023, "IDC_NUMVERTICES", 69, 38, 91, 12),
               label("Num Faces   : ", 12, 57, 56), readOnly(1024, "IDC_NUMFACES", 69, 55, 91, 12)},
              false, 180)});

  // This is not framed: the check box sits above the group box, and Confirm at (47, 119) is the
  // centred position for 144 × 140.
  d.push_back(
      {kCmdSnapState,
       "DTOOL_SNAPSTATE",
       "winprocSnapState",
       144,
       140,
       {control(1025, "IDC_SNAPACTIVE", K::CheckBox, "Vertex Snap Active", 9, 7, 90, 12),
        group("Vertex Snap", 7, 24, 130, 88),
        control(1026, "IDC_SNAPTOOBJVERTEX", K::CheckBox, "Snap To Object Vertex", 17, 39, 109, 12),
        label("Snap Range :", 17, 96, 46), edit(1027, "IDC_SNAPRANGE", 64, 94, 62, 12),
        confirm(47, 119)}});

  // The two radio buttons share one group, so exactly one division method can be checked.
  d.push_back({kCmdSubdivide, "DTOOL_SUBDIVIDE", "winprocFaceSubDivision", 144, 126,
               framed("Polygon Sub-Division", 126,
                      {control(1000, "IDC_FACECENTER", K::RadioButton, "Face Center Division", 26,
                               21, 91, 14),
                       control(1001, "IDC_EDGEBASED", K::RadioButton, "Edge Based Division", 25, 40,
                               91, 13)})});

  // Command 1: the Icon control draws the program icon scaled to its 21 × 20 units.
  d.push_back({1,
               "AppAbout",
               "AppAbout",
               144,
               94,
               {control(kIdStatic, "AppIcon", K::Icon, "", 14, 14, 21, 20),
                label("DSK Facetor V1.00", 44, 20, 90), confirm(47, 70, "OK")}});

  // Help reuses the About procedure. Tabs in its texts expand to DialogText stops, and OK at x 72
  // is (195 - 50) / 2 truncated.
  d.push_back(
      {40002,
       "AppQhelp",
       "AppAbout",
       195,
       236,
       {label("DSK Facetor Help", 7, 6, 181, 10),
        text("----   GENERAL   ----\nEsc\tExit Tool.\nAlt\tDisplay Menu Bar\n\n----   SELECTION   "
             "----\nF3\tToggle Backface Selections On/Off\nF4\tToggle Default Object Viewing Mode",
             7, 20, 181, 62),
        text("----   CAMERA   ----\nCursors\tTurn Camera\nShift+Cur\n\tStraif Camera View in "
             "X/Y\nA/Z\tMove Camera Forwards/Backwards in Z\nX/C\tRoll Camera about Z "
             "axis\nCtrl+1/4\tSave Current Camera Position\n1/4\tRecall Saved Camera Position",
             7, 84, 181, 72),
        text("----  SELECTION MOVEMENT   ----\nQ/W\tX Axis Movement  (+Shift = X Rotation)\nE/"
             "D\tZ Axis Movement  (+Shift = Z Rotation)\nR/F\tY Axis Movement  (+Shift = Y "
             "Rotation)",
             7, 158, 181, 50),
        confirm(72, 214, "OK")}});
  return d;
}
} // namespace

const std::vector<DialogTemplate>& dialogTemplates() {
  // The function-local static is built once, on the first call, and the reference stays valid for
  // the rest of the program.
  static const std::vector<DialogTemplate> all = makeTemplates();
  return all;
}

// A linear search that returns the first match, or nullptr for a command with no dialog. The
// pointer into the static table stays valid.
const DialogTemplate* dialogTemplateFor(int command) {
  for (const DialogTemplate& t : dialogTemplates())
    if (t.command == command) return &t;
  return nullptr;
}

} // namespace facetor_dialogs
