// script_dialogs.cpp: the editing dialogs answered without a window (script_dialogs.h).
#include "select/script_dialogs.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "facetor_model/dialogs.h"
#include "facetor_model/geom_state.h"

namespace facetor::select {

namespace {

// Number, Name, Check, Radio, List and DropDown take answers; ReadOnly and DisabledRadio are
// refused by dialogFieldKnown.
enum class Kind { Number, Name, ReadOnly, Check, Radio, DisabledRadio, List, DropDown };

// One answerable control: its numeric id, its resource name and how an answer to it is checked.
struct Control {
  int id;
  const char* name;
  Kind kind;
};

// Binds an editor command to its dialog resource name and the controls a script may answer.
struct DialogSpec {
  int command;
  const char* resource;
  std::vector<Control> controls;
};

// Built once on first use; a dialog's number fields are indexed in the order listed here, which
// numberSlot relies on.
const std::vector<DialogSpec>& specs() {
  static const std::vector<DialogSpec> table = {
      {kCmdNameEntry, "DTOOL_NAMEENTRY", {{1011, "IDC_NAME", Kind::Name}}},
      {kCmdCreateObject,
       "DTOOL_OBJCREATE",
       {{1011, "IDC_NAME", Kind::Name},
        {1016, "IDC_X", Kind::Number},
        {1003, "IDC_Y", Kind::Number},
        {1004, "IDC_Z", Kind::Number},
        {1017, "IDC_WIDTH", Kind::Number},
        {1018, "IDC_HEIGHT", Kind::Number},
        {1019, "IDC_LENGTH", Kind::Number},
        {1031, "IDC_USEDEFAULT", Kind::Check},
        {1032, "IDC_DEFAULTLIST", Kind::List}}},
      {kCmdTransform,
       "DTOOL_TRANSFORM",
       {{1005, "IDC_ABSX", Kind::ReadOnly},
        {1007, "IDC_ABSY", Kind::ReadOnly},
        {1006, "IDC_ABSZ", Kind::ReadOnly},
        {1002, "IDC_X", Kind::Number},
        {1004, "IDC_Y", Kind::Number},
        {1003, "IDC_Z", Kind::Number}}},
      {kCmdRotation,
       "DTOOL_ROTATION",
       {{1028, "IDC_XANGLE", Kind::Number},
        {1029, "IDC_YANGLE", Kind::Number},
        {1030, "IDC_ZANGLE", Kind::Number}}},
      {kCmdScale,
       "DTOOL_OBJSCALE",
       {{1018, "IDC_X", Kind::Number},
        {1019, "IDC_Y", Kind::Number},
        {1020, "IDC_Z", Kind::Number},
        {1021, "IDC_ABS", Kind::Number}}},
      {kCmdCoord,
       "DTOOL_COORD",
       {{1002, "IDC_X", Kind::Number},
        {1004, "IDC_Y", Kind::Number},
        {1003, "IDC_Z", Kind::Number},
        {1008, "IDC_OBJECTRELATIVE", Kind::Radio},
        {1010, "IDC_WORLDRELATIVE", Kind::DisabledRadio}}},
      {kCmdMergeVertex, "DTOOL_MERGEVERTEX", {}},
      {kCmdMergeObject, "DTOOL_MERGEOBJECT", {{1013, "IDC_OBJECTLIST", Kind::DropDown}}},
      {kCmdSelectObject, "DTOOL_SELECTOBJECT", {{1013, "IDC_OBJECTLIST", Kind::DropDown}}},
      {kCmdDeleteObject, "DTOOL_DELETEOBJYN", {}},
      {kCmdObjectInfo,
       "DTOOL_OBJINFO",
       {{1022, "IDC_OBJNAME", Kind::ReadOnly},
        {1023, "IDC_NUMVERTICES", Kind::ReadOnly},
        {1024, "IDC_NUMFACES", Kind::ReadOnly}}},
      {kCmdSnapState,
       "DTOOL_SNAPSTATE",
       {{1025, "IDC_SNAPACTIVE", Kind::Check},
        {1026, "IDC_SNAPTOOBJVERTEX", Kind::Check},
        {1027, "IDC_SNAPRANGE", Kind::Number}}},
      {kCmdSubdivide,
       "DTOOL_SUBDIVIDE",
       {{1000, "IDC_FACECENTER", Kind::Radio}, {1001, "IDC_EDGEBASED", Kind::Radio}}},
  };
  return table;
}

// Linear search; nullptr when the command has no dialog.
const DialogSpec* specOf(int command) {
  for (const DialogSpec& d : specs())
    if (d.command == command) return &d;
  return nullptr;
}

// A field is a control id when the whole text parses as an integer, otherwise a control name, so
// "1004" and "IDC_Y" both reach the transform dialog's Y field.
const Control* controlOf(const DialogSpec& d, std::string_view field) {
  int id = -1;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), id);
  const bool numeric = ec == std::errc{} && end == field.data() + field.size();
  for (const Control& c : d.controls)
    if (numeric ? c.id == id : field == c.name) return &c;
  return nullptr;
}

constexpr std::size_t kEditLimit = 63;  // characters an edit field takes
constexpr std::size_t kNameLimit = 255; // characters a name field takes

// Accepts only a whole string that parses as a finite float; "big", "1x" and "inf" all give
// nullopt.
std::optional<float> number(std::string_view v) {
  float f = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
  if (ec != std::errc{} || end != v.data() + v.size() || !std::isfinite(f)) return std::nullopt;
  return f;
}

// Anything other than the eight listed words (case-sensitive) gives nullopt.
std::optional<bool> flag(std::string_view v) {
  if (v == "1" || v == "on" || v == "true" || v == "yes") return true;
  if (v == "0" || v == "off" || v == "false" || v == "no") return false;
  return std::nullopt;
}

// Index of the chosen list entry: text, "#N", or "none" (-1) where allowed.
std::optional<int> listEntry(const std::vector<std::string>& entries, std::string_view v,
                             bool noneAllowed) {
  // Only the create dialog's default list (Kind::List) may be answered with "none"; the drop-downs
  // may not.
  if (noneAllowed && v == "none") return -1;
  // "#N" picks by index and must lie in 0..size-1; "#" alone falls through to the text search.
  if (v.size() > 1 && v[0] == '#') {
    int n = -1;
    const auto [end, ec] = std::from_chars(v.data() + 1, v.data() + v.size(), n);
    if (ec == std::errc{} && end == v.data() + v.size() && n >= 0 &&
        n < static_cast<int>(entries.size()))
      return n;
    return std::nullopt;
  }
  // Text must equal an entry exactly; with duplicate entries the first one wins.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == v) return static_cast<int>(i);
  return std::nullopt;
}

// What the dialog's controls hold between opening and Confirm.
struct Values {
  bool opened = false; // false: the dialog shows empty and Confirm changes nothing
  std::string name;
  float num[4] = {0, 0, 0, 0}; // number fields in control order
  float size[3] = {0, 0, 0};   // the create dialog's width, height, length
  bool check[2] = {false, false};
  bool radioFirst = true;
  std::vector<std::string> list;
  // -1 means no entry chosen; the merge and select confirms then do nothing.
  int chosen = -1;
  bool listEnabled = true;
};

// Index of a number field among the dialog's number fields.
int numberSlot(const DialogSpec& d, const Control& c) {
  // Counts the Number controls before c: in the create dialog IDC_X is slot 0 and IDC_WIDTH slot
  // 3; -1 when c is not in d.
  int k = 0;
  for (const Control& x : d.controls) {
    if (&x == &c) return k;
    if (x.kind == Kind::Number) ++k;
  }
  return -1;
}

// Opens the model's dialog for the command and copies its starting values, so fields the script
// leaves out keep what the dialog would have shown.
Values openValues(int command) {
  Values v;
  switch (command) {
  case kCmdNameEntry:
    if (auto n = openNameDialog()) v.opened = true, v.name = *n;
    break;
  case kCmdCreateObject:
    if (auto d = openCreateObjectDialog()) {
      v.opened = true;
      v.name = d->fields.name;
      v.num[0] = d->fields.x, v.num[1] = d->fields.y, v.num[2] = d->fields.z;
      v.check[0] = d->fields.useDefaultObject;
      v.list = d->libraryNames;
      v.chosen = d->fields.defaultSelected;
      v.listEnabled = d->libraryEnabled;
      v.size[0] = d->fields.width, v.size[1] = d->fields.height, v.size[2] = d->fields.length;
    }
    break;
  case kCmdTransform:
    if (auto d = openTransformDialog())
      v.opened = true, v.num[0] = d->x, v.num[1] = d->y, v.num[2] = d->z;
    break;
  case kCmdRotation:
    if (auto d = openRotationDialog())
      v.opened = true, v.num[0] = (*d)[0], v.num[1] = (*d)[1], v.num[2] = (*d)[2];
    break;
  case kCmdScale:
    if (auto d = openScaleDialog())
      v.opened = true, v.num[0] = (*d)[0], v.num[1] = (*d)[1], v.num[2] = (*d)[2],
      v.num[3] = (*d)[3];
    break;
  case kCmdCoord:
    if (auto d = openCoordDialog())
      v.opened = true, v.num[0] = (*d)[0], v.num[1] = (*d)[1], v.num[2] = (*d)[2];
    break;
  case kCmdMergeObject:
    // The merge and select lists always count as opened; the first entry is chosen by default, or
    // none when the list is empty.
    v.opened = true;
    v.list = openMergeObjectDialog();
    v.chosen = v.list.empty() ? -1 : 0;
    break;
  case kCmdSelectObject:
    v.opened = true;
    v.list = openSelectObjectDialog();
    v.chosen = v.list.empty() ? -1 : 0;
    break;
  case kCmdObjectInfo:
    v.opened = openObjectInfoDialog().has_value();
    break;
  case kCmdSnapState:
    if (auto d = openSnapDialog()) {
      v.opened = true;
      v.check[0] = d->active, v.check[1] = d->toObjectVertex, v.num[0] = d->range;
    }
    break;
  // Dialogs without fields always count as opened, so their Confirm runs.
  default: // merge vertex, delete, subdivide: nothing to fill
    v.opened = true;
    break;
  }
  return v;
}

} // namespace

// Returns 0 for a resource name that no dialog has.
int dialogCommandOfResource(std::string_view resource) {
  for (const DialogSpec& d : specs())
    if (resource == d.resource) return d.command;
  return 0;
}

// Returns an empty string for a command without a dialog, which also appears in error texts.
const char* dialogResourceOfCommand(int command) {
  const DialogSpec* d = specOf(command);
  return d != nullptr ? d->resource : "";
}

// Checks a field name or id against the command's dialog without opening it; on failure error
// names the resource and the first 40 characters of the field.
bool dialogFieldKnown(int command, std::string_view field, std::string* error) {
  const DialogSpec* d = specOf(command);
  const Control* c = d != nullptr ? controlOf(*d, field) : nullptr;
  if (c == nullptr) {
    *error = std::string(dialogResourceOfCommand(command)) + " has no control '" +
             std::string(field.substr(0, 40)) + "'";
    return false;
  }
  if (c->kind == Kind::ReadOnly || c->kind == Kind::DisabledRadio) {
    *error = std::string(c->name) + " of " + d->resource + " cannot be changed";
    return false;
  }
  return true;
}

// Opens the dialog, applies each answer in order, then presses Confirm or Cancel; the first
// refused answer stops the answering and Confirm is never pressed.
bool answerDialog(int command, const DialogFields& fields, bool confirm, std::string* error) {
  const DialogSpec* d = specOf(command);
  if (d == nullptr) {
    *error = "command " + std::to_string(command) + " has no dialog";
    return false;
  }
  Values v = openValues(command);

  // Any refusal of a create-object answer also calls cancelCreateObject, so a refused answer ends
  // as a Cancel press would.
  auto refuse = [&](const std::string& why) {
    *error = why;
    if (command == kCmdCreateObject) cancelCreateObject();
    return false;
  };
  for (const auto& [field, value] : fields) {
    if (!dialogFieldKnown(command, field, error)) return refuse(*error);
    const Control& c = *controlOf(*d, field);
    // The value is cut to 40 characters in error messages only; the checks use the whole value.
    const std::string what = std::string(c.name) + "=" + value.substr(0, 40);
    switch (c.kind) {
    case Kind::Name:
      if (value.size() > kNameLimit) return refuse(what + ": longer than 255 characters");
      v.name = value;
      break;
    case Kind::Number: {
      if (value.size() > kEditLimit) return refuse(what + ": longer than 63 characters");
      const auto f = number(value);
      if (!f) return refuse(what + ": not a number");
      const int slot = numberSlot(*d, c);
      // Create-object slots 3 to 5 are width, height and length; every other dialog's number slots
      // index num directly.
      if (command == kCmdCreateObject && slot >= 3) // width, height, length follow x, y, z
        v.size[slot - 3] = *f;
      else
        v.num[slot] = *f;
      break;
    }
    case Kind::Check: {
      const auto b = flag(value);
      if (!b) return refuse(what + ": a check box takes 1/0, on/off, true/false or yes/no");
      if (command == kCmdCreateObject && !v.listEnabled)
        return refuse(what + ": disabled without a default library");
      // Only the snap dialog's IDC_SNAPTOOBJVERTEX (1026) writes the second check; every other
      // check box writes the first.
      v.check[c.id == 1026 ? 1 : 0] = *b;
      break;
    }
    case Kind::Radio: {
      const auto b = flag(value);
      // A radio answer can only select; "0" or "off" is refused.
      if (!b || !*b) return refuse(what + ": a radio button is selected with 1, on, true or yes");
      // Any radio answer but IDC_EDGEBASED (1001) selects the first choice.
      v.radioFirst = c.id != 1001;
      break;
    }
    case Kind::List:
    case Kind::DropDown: {
      if (command == kCmdCreateObject && !v.listEnabled)
        return refuse(what + ": disabled without a default library");
      // The chosen index replaces the default; for the create list it can be -1 ("none").
      const auto i = listEntry(v.list, value, c.kind == Kind::List);
      if (!i) return refuse(what + ": no such entry");
      v.chosen = *i;
      break;
    }
    case Kind::ReadOnly:
    case Kind::DisabledRadio:
      break; // refused by dialogFieldKnown
    }
  }

  // Cancel changes nothing but still runs cancelCreateObject for the create dialog; answers were
  // checked first, so a bad answer is refused even with Cancel.
  if (!confirm) {
    if (command == kCmdCreateObject) cancelCreateObject();
    return true;
  }
  // When the model did not open the dialog, Confirm returns success without applying anything.
  if (!v.opened) return true; // an empty dialog's Confirm changes nothing
  switch (command) {
  case kCmdNameEntry:
    confirmNameDialog(v.name);
    break;
  case kCmdCreateObject: {
    CreateObjectFields f;
    f.name = v.name;
    f.x = v.num[0], f.y = v.num[1], f.z = v.num[2];
    f.width = v.size[0], f.height = v.size[1], f.length = v.size[2];
    f.useDefaultObject = v.check[0];
    f.defaultSelected = v.chosen;
    confirmCreateObject(f);
    break;
  }
  case kCmdTransform:
    confirmTransform(v.num[0], v.num[1], v.num[2]);
    break;
  case kCmdRotation:
    confirmRotation(v.num[0], v.num[1], v.num[2]);
    break;
  case kCmdScale:
    confirmScale(v.num[0], v.num[1], v.num[2], v.num[3]);
    break;
  case kCmdCoord:
    confirmCoord(v.num[0], v.num[1], v.num[2]);
    break;
  case kCmdMergeVertex:
    confirmMergeVertex();
    break;
  case kCmdMergeObject:
    // The merge and select confirms take the entry's text, not its index.
    if (v.chosen >= 0) confirmMergeObject(v.list[static_cast<std::size_t>(v.chosen)]);
    break;
  case kCmdSelectObject:
    if (v.chosen >= 0) confirmSelectObject(v.list[static_cast<std::size_t>(v.chosen)]);
    break;
  case kCmdDeleteObject:
    confirmDeleteObject();
    break;
  case kCmdSnapState:
    confirmSnapDialog(SnapSettings{v.check[0], v.check[1], v.num[0]});
    break;
  case kCmdSubdivide:
    confirmSubdivide(v.radioFirst);
    break;
  default: // object info: Confirm only closes
    break;
  }
  return true;
}

} // namespace facetor::select
