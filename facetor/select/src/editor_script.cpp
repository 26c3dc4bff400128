// editor_script.cpp: the script reader and player (editor_script.h). The text is
// untrusted: every word is checked, numbers are range-checked, and the whole script is
// read before any of it runs.
#include "select/editor_script.h"
#include "platform/text_lines.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <vector>

#include "facetor_model/geo_file.h"
#include "facetor_model/geom_table.h"
#include "platform/file_io.h"
#include "render/overlay.h"
#include "render/primitives.h"
#include "select/camera.h"
#include "select/script_dialogs.h"

namespace facetor::select {

namespace {

// One value per script command. parseLine picks it and runCommand switches on it.
enum class Op {
  Frame,
  Mouse,
  Down,
  Up,
  KeyDown,
  KeyUp,
  Level,
  Action,
  Box,
  Load,
  Select,
  Camera,
  SetBackfaces,
  SetSnap,
  SetTransform,
  SetAxis,
  SetWorld,
  SetFar,
  SetGrid,
  Png,
  Dump,
  Dialog
};

// One checked script line, stored until the whole script has been read. What n, f and text hold
// depends on op.
struct Command {
  Op op;
  // The script line number, used in error messages.
  int line = 0;
  long n[2] = {0, 0}; // counts, coordinates, codes, flags
  float f[6] = {0, 0, 0, 0, 0, 0};
  std::string text; // file name
  // A dialog line's FIELD=VALUE pairs, in script order.
  DialogFields fields;
};

struct ParseError {
  std::string message;
};

// Splits on spaces and tabs and drops empty runs, so "  key\ta  down" gives three words. The views
// point into line's text and are valid only while that text lives.
std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Accepts only a word that is wholly an integer within [lo, hi]. from_chars rejects a leading '+',
// so "+5" fails, as do "12x", an empty word and out-of-range values.
std::optional<long> parseLong(std::string_view w, long lo, long hi) {
  long v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc{} || end != w.data() + w.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

// Works like parseLong but also rejects infinities and NaN before the range test.
std::optional<float> parseFloat(std::string_view w, float lo, float hi) {
  float v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc{} || end != w.data() + w.size() || !std::isfinite(v) || v < lo || v > hi)
    return std::nullopt;
  return v;
}

struct NamedKey {
  const char* name;
  Key key;
};
// Script names for keys. The shift, ctrl and alt commands look up their own names here, so those
// entries must stay.
constexpr NamedKey kKeys[] = {
    {"q", Key::Q},           {"w", Key::W},         {"e", Key::E},          {"r", Key::R},
    {"f", Key::F},           {"d", Key::D},         {"a", Key::A},          {"z", Key::Z},
    {"x", Key::X},           {"c", Key::C},         {"left", Key::Left},    {"right", Key::Right},
    {"up", Key::Up},         {"down", Key::Down},   {"h", Key::H},          {"0", Key::Digit0},
    {"1", Key::Digit1},      {"2", Key::Digit2},    {"3", Key::Digit3},     {"4", Key::Digit4},
    {"5", Key::Digit5},      {"6", Key::Digit6},    {"7", Key::Digit7},     {"8", Key::Digit8},
    {"9", Key::Digit9},      {"shift", Key::Shift}, {"ctrl", Key::Control}, {"alt", Key::Alt},
    {"delete", Key::Delete},
};

struct NamedCode {
  const char* name;
  long code;
};
constexpr NamedCode kActions[] = {
    {"create", render::kActCreate},       {"delete", render::kActDelete},
    {"merge", render::kActMerge},         {"flip", render::kActFlipNormal},
    {"hideface", render::kActHideFaces},  {"unhidefaces", render::kActUnhideAllFaces},
    {"hide", render::kActHideObject},     {"unhide", render::kActUnhideAll},
    {"dravik", render::kActMakeDravik},   {"transform", render::kActTransform},
    {"subdivide", render::kActSubDivide}, {"rename", render::kActRename},
    {"colour", render::kActMeshColour},   {"split", render::kActSplitObject},
    {"byname", render::kActByName},       {"scale", render::kActScale},
    {"pivot", render::kActCenterPivot},   {"info", render::kActObjectInfo},
    {"snapstate", render::kActSnapState}, {"hideunselected", render::kActHideUnselected},
    {"rotate", render::kActRotateObject},
};
constexpr NamedCode kLevels[] = {
    {"object", kLevelObject}, {"quad", kLevelQuad}, {"tri", kLevelTri}, {"vertex", kLevelVertex}};

// Linear, case-sensitive exact match. An unknown word gives nullopt.
template <typename Table>
std::optional<long> lookup(const Table& table, std::string_view word) {
  for (const auto& entry : table)
    if (word == entry.name) return static_cast<long>(entry.code);
  return std::nullopt;
}
// Kept apart from lookup because NamedKey holds a Key, not a code field.
std::optional<long> lookupKey(std::string_view word) {
  for (const auto& entry : kKeys)
    if (word == entry.name) return static_cast<long>(entry.key);
  return std::nullopt;
}

std::optional<bool> onOff(std::string_view w) {
  if (w == "on") return true;
  if (w == "off") return false;
  return std::nullopt;
}

constexpr long kCoordLimit = 32767;
// The limits for world positions in box and camera lines. kCoordLimit bounds mouse coordinates.
constexpr float kWorldLimit = 1.0e6f;

// Parses one non-empty line. Throws nothing: failures come back as ParseError.
std::optional<ParseError> parseLine(const std::vector<std::string_view>& w, Command& c,
                                    long& framesSoFar) {
  // w is never empty, because the caller skips blank and comment lines.
  const std::string_view cmd = w[0];
  const std::size_t argc = w.size() - 1;
  auto fail = [](std::string message) {
    return std::optional<ParseError>{ParseError{std::move(message)}};
  };
  auto wantArgs = [&](std::size_t lo, std::size_t hi) -> bool { return argc >= lo && argc <= hi; };
  const std::string name(cmd);

  if (cmd == "frame") {
    if (!wantArgs(0, 1)) return fail("frame takes at most one count");
    c.op = Op::Frame;
    // A frame line with no count runs one frame.
    c.n[0] = 1;
    if (argc == 1) {
      const auto v = parseLong(w[1], 1, kMaxScriptFrames);
      if (!v) return fail("frame count must be 1 to " + std::to_string(kMaxScriptFrames));
      c.n[0] = *v;
    }
    // framesSoFar is the running total over the whole script, so the cap applies to the sum. For
    // example, "frame kMaxScriptFrames" followed by "frame" fails on the second line.
    framesSoFar += c.n[0];
    if (framesSoFar > kMaxScriptFrames)
      return fail("the script runs more than " + std::to_string(kMaxScriptFrames) + " frames");
    return std::nullopt;
  }
  if (cmd == "mouse") {
    if (!wantArgs(2, 2)) return fail("mouse takes X Y");
    const auto x = parseLong(w[1], -kCoordLimit, kCoordLimit),
               y = parseLong(w[2], -kCoordLimit, kCoordLimit);
    if (!x || !y) return fail("mouse position must be integers within +-32767");
    c.op = Op::Mouse;
    c.n[0] = *x;
    c.n[1] = *y;
    return std::nullopt;
  }
  if (cmd == "down" || cmd == "up") {
    if (!wantArgs(1, 1) || (w[1] != "left" && w[1] != "right"))
      return fail(name + " takes left or right");
    c.op = cmd == "down" ? Op::Down : Op::Up;
    // In n[0], 0 means the left button and 1 the right.
    c.n[0] = w[1] == "left" ? 0 : 1;
    return std::nullopt;
  }
  if (cmd == "key") {
    if (!wantArgs(2, 2)) return fail("key takes NAME down|up");
    const auto k = lookupKey(w[1]);
    if (!k) return fail("unknown key '" + std::string(w[1]) + "'");
    if (w[2] != "down" && w[2] != "up") return fail("key takes NAME down|up");
    c.op = w[2] == "down" ? Op::KeyDown : Op::KeyUp;
    c.n[0] = *k;
    return std::nullopt;
  }
  if (cmd == "shift" || cmd == "ctrl" || cmd == "alt") {
    const auto on = argc == 1 ? onOff(w[1]) : std::nullopt;
    if (!on) return fail(name + " takes on or off");
    c.op = *on ? Op::KeyDown : Op::KeyUp;
    // The command word is itself a kKeys name, so this lookup always finds it.
    c.n[0] = *lookupKey(cmd);
    return std::nullopt;
  }
  if (cmd == "level") {
    const auto l = argc == 1 ? lookup(kLevels, w[1]) : std::nullopt;
    if (!l) return fail("level takes object, quad, tri or vertex");
    c.op = Op::Level;
    c.n[0] = *l;
    return std::nullopt;
  }
  if (cmd == "action") {
    const auto a = argc == 1 ? lookup(kActions, w[1]) : std::nullopt;
    if (!a) return fail("unknown action");
    c.op = Op::Action;
    c.n[0] = *a;
    return std::nullopt;
  }
  if (cmd == "box") {
    if (argc != 3 && argc != 6) return fail("box takes X Y Z [W H L]");
    c.op = Op::Box;
    // Width, height and length default to 1 when only a position is given.
    c.f[3] = c.f[4] = c.f[5] = 1.0f;
    for (std::size_t i = 0; i < argc; ++i) {
      const auto v = i < 3 ? parseFloat(w[i + 1], -kWorldLimit, kWorldLimit)
                           : parseFloat(w[i + 1], 0.01f, 1000.0f);
      if (!v)
        return fail(i < 3 ? "box position must be numbers within +-1e6"
                          : "box sizes must be 0.01 to 1000 metres");
      c.f[i] = *v;
    }
    return std::nullopt;
  }
  if (cmd == "load" || cmd == "png") {
    if (!wantArgs(1, 1)) return fail(name + " takes one file name");
    c.op = cmd == "load" ? Op::Load : Op::Png;
    c.text = std::string(w[1]);
    return std::nullopt;
  }
  if (cmd == "dump") {
    if (!wantArgs(0, 1)) return fail("dump takes at most one file name");
    c.op = Op::Dump;
    // With no file name, runCommand writes the dump to the output stream.
    if (argc == 1) c.text = std::string(w[1]);
    return std::nullopt;
  }
  if (cmd == "select") {
    if (!wantArgs(1, 1)) return fail("select takes a slot or none");
    c.op = Op::Select;
    if (w[1] == "none") {
      // -1 means no object is selected.
      c.n[0] = -1;
      return std::nullopt;
    }
    const auto v = parseLong(w[1], 0, kGeomObjCapacity - 1);
    if (!v) return fail("select takes a slot 0 to 8191 or none");
    c.n[0] = *v;
    return std::nullopt;
  }
  if (cmd == "camera") {
    if (!wantArgs(4, 5)) return fail("camera takes X Y Z YAW [PITCH]");
    c.op = Op::Camera;
    for (std::size_t i = 0; i < 3; ++i) {
      const auto v = parseFloat(w[i + 1], -kWorldLimit, kWorldLimit);
      if (!v) return fail("camera position must be numbers within +-1e6");
      c.f[i] = *v;
    }
    for (std::size_t i = 3; i < argc; ++i) {
      // Yaw goes to n[0] and the optional pitch to n[1]. A missing pitch stays 0 from Command's
      // initialiser.
      const auto v = parseLong(w[i + 1], -1023, 1023);
      if (!v) return fail("camera angles must be integers within +-1023");
      c.n[i - 3] = *v;
    }
    return std::nullopt;
  }
  if (cmd == "set") {
    if (argc < 2) return fail("set takes a name and a value");
    const std::string_view what = w[1];
    if (what == "backfaces" || what == "snap" || what == "grid") {
      const auto on = argc == 2 ? onOff(w[2]) : std::nullopt;
      if (!on) return fail("set " + std::string(what) + " takes on or off");
      c.op = what == "backfaces" ? Op::SetBackfaces : (what == "snap" ? Op::SetSnap : Op::SetGrid);
      // The bool is stored as 1 for on and 0 for off.
      c.n[0] = *on;
      return std::nullopt;
    }
    if (what == "transform" && argc == 2 && (w[2] == "move" || w[2] == "rotate")) {
      c.op = Op::SetTransform;
      // 1 for move, 0 for rotate.
      c.n[0] = w[2] == "move";
      return std::nullopt;
    }
    if (what == "world" && argc == 2 && (w[2] == "line" || w[2] == "poly")) {
      c.op = Op::SetWorld;
      c.n[0] = w[2] == "poly";
      return std::nullopt;
    }
    // onOff is checked inside the condition, so dereferencing it below always finds a value.
    if (what == "axis" && argc == 3 && (w[2] == "x" || w[2] == "y" || w[2] == "z") && onOff(w[3])) {
      c.op = Op::SetAxis;
      // Subtracting 'x' turns x, y and z into axis 0, 1 and 2.
      c.n[0] = w[2][0] - 'x';
      c.n[1] = *onOff(w[3]);
      return std::nullopt;
    }
    if (what == "far" && argc == 2) {
      const auto v = parseFloat(w[2], 1.0f, 10000.0f);
      if (!v) return fail("set far takes a distance of 1 to 10000");
      c.op = Op::SetFar;
      c.f[0] = *v;
      return std::nullopt;
    }
    return fail("unknown or malformed setting '" + std::string(what) + "'");
  }
  if (cmd == "dialog") {
    // The word after "dialog" is the dialog name and the last word is confirm or cancel.
    // Everything in between must be fields.
    if (argc < 2 || (w.back() != "confirm" && w.back() != "cancel"))
      return fail("dialog takes NAME [FIELD=VALUE ...] confirm|cancel");
    c.op = Op::Dialog;
    // dialogCommandOfResource returns 0 for a name it does not know.
    c.n[0] = dialogCommandOfResource(w[1]);
    // Words quoted in messages are cut to 40 characters so a long word cannot make the message
    // huge.
    if (c.n[0] == 0) return fail("unknown dialog '" + std::string(w[1].substr(0, 40)) + "'");
    c.n[1] = w.back() == "confirm";
    // The test i + 1 < w.size() stops before the confirm or cancel word.
    for (std::size_t i = 2; i + 1 < w.size(); ++i) {
      const std::size_t eq = w[i].find('=');
      // eq == 0 rejects an empty field name. An empty value after '=' is allowed.
      if (eq == std::string_view::npos || eq == 0)
        return fail("dialog fields are FIELD=VALUE, not '" + std::string(w[i].substr(0, 40)) + "'");
      std::string error;
      if (!dialogFieldKnown(static_cast<int>(c.n[0]), w[i].substr(0, eq), &error))
        return fail(error);
      c.fields.emplace_back(std::string(w[i].substr(0, eq)), std::string(w[i].substr(eq + 1)));
    }
    return std::nullopt;
  }
  return fail("unknown command '" + name.substr(0, 40) + "'");
}

bool writeText(const std::filesystem::path& path, const std::string& text, std::string* error) {
  return platform::writeFileAtomic(path, std::string_view(text), error);
}

// Sets the position and zeroes all motion so the camera holds still. The orientation is yaw about
// Y combined with pitch about X. Angles are masked into 0..1023, so -256 becomes 768. The new view
// is published at once instead of waiting for the next frame.
void placeCamera(const Command& c) {
  GEOM_CAMERA& cam = selectState().testCamera;
  cam.x = c.f[0];
  cam.y = c.f[1];
  cam.z = c.f[2];
  cam.GO_vel_x = cam.GO_vel_y = cam.GO_vel_z = 0.0f;
  cam.turn_rate = cam.pitch_rate = cam.roll_rate = 0.0f;
  render::matrix_4x4 yaw, pitch;
  yaw.ConcatenateYRotation2(static_cast<int>(c.n[0]) & 1023);
  pitch.ConcatenateXRotation2(static_cast<int>(c.n[1]) & 1023);
  cam.matrix = pitch * yaw;
  applyCameraView();
}

// Runs one command; false with *error when a file could not be read or written.
bool runCommand(const Command& c, EditorSession& session, std::ostream& out,
                const std::filesystem::path& baseDir, std::string* error) {
  GeomToolState& m = geomTool();
  render::OverlayGlobals& o = render::overlay();
  switch (c.op) {
  case Op::Frame:
    session.runFrames(static_cast<int>(c.n[0]));
    break;
  case Op::Mouse:
    session.mouseMove(static_cast<std::int32_t>(c.n[0]), static_cast<std::int32_t>(c.n[1]));
    break;
  case Op::Down:
    c.n[0] == 0 ? session.leftDown() : session.rightDown();
    break;
  case Op::Up:
    c.n[0] == 0 ? session.leftUp() : session.rightUp();
    break;
  case Op::KeyDown:
    session.keyDown(static_cast<Key>(c.n[0]));
    break;
  case Op::KeyUp:
    session.keyUp(static_cast<Key>(c.n[0]));
    break;
  case Op::Level:
    session.setLevel(static_cast<std::int16_t>(c.n[0]));
    break;
  case Op::Action:
    // The action runs at whatever selection level is current.
    render::runEditorAction(m.gSelectionLevel, static_cast<std::int16_t>(c.n[0]));
    break;
  case Op::Box: {
    // createDefaultGeomObj is called after these sizes are set, so they must be stored first. It
    // returns -1 when no slot is free.
    m.gLastWidth = c.f[3];
    m.gLastHeight = c.f[4];
    m.gLastLength = c.f[5];
    const std::int16_t i = createDefaultGeomObj();
    if (i == -1) {
      *error = "the object table is full";
      return false;
    }
    reApplyVertex();
    GEOMOBJ& g = m.geomObj[static_cast<std::size_t>(i)];
    g.x = c.f[0];
    g.y = c.f[1];
    g.z = c.f[2];
    break;
  }
  case Op::Load: {
    const GeoLoadResult r = loadGeomFileFromPath(baseDir / c.text);
    // An empty file counts as a successful load.
    if (r.status != GeoLoadResult::Status::Loaded && r.status != GeoLoadResult::Status::Empty) {
      *error = "cannot load " + c.text + (r.error.empty() ? std::string{} : ": " + r.error);
      return false;
    }
    break;
  }
  case Op::Select:
    // A slot that is not in use selects nothing instead of failing the script.
    m.gSelectedObject =
        geomObjInUse(static_cast<std::int16_t>(c.n[0])) ? static_cast<std::int16_t>(c.n[0]) : -1;
    break;
  case Op::Camera:
    placeCamera(c);
    break;
  case Op::SetBackfaces:
    selectState().gbBackFaceSelections = c.n[0] != 0;
    break;
  case Op::SetSnap:
    // Both snap flags always change together.
    m.gDoVertexSnap = m.gDoVertexSnapToObjVertex = c.n[0] != 0;
    break;
  case Op::SetTransform:
    o.gTransformMovement = c.n[0] != 0;
    break;
  case Op::SetAxis:
    (c.n[0] == 0 ? o.gbStopX : (c.n[0] == 1 ? o.gbStopY : o.gbStopZ)) = c.n[1] != 0;
    break;
  case Op::SetWorld:
    selectState().gDefaultWorldDrawType = static_cast<std::int16_t>(c.n[0]);
    break;
  case Op::SetFar:
    session.setFarClip(c.f[0]);
    break;
  case Op::SetGrid:
    o.gShowGrid = c.n[0] != 0;
    break;
  case Op::Png:
    return session.savePng(baseDir / c.text, error);
  case Op::Dialog:
    return answerDialog(static_cast<int>(c.n[0]), c.fields, c.n[1] != 0, error);
  case Op::Dump:
    if (c.text.empty()) {
      out << session.dumpModel();
      return true;
    }
    return writeText(baseDir / c.text, session.dumpModel(), error);
  }
  return true;
}

} // namespace

// First reads and checks every line into a Command, stopping with BadScript at the first bad line,
// so nothing runs from a faulty script. Then runs the commands in order. Any dialog a command
// opens must be answered by the dialog lines that follow; mistakes there give BadAnswer, and other
// run errors give Failed with the line number.
ScriptOutcome runEditorScript(std::string_view text, EditorSession& session, std::ostream& out,
                              const std::filesystem::path& baseDir) {
  ScriptOutcome outcome;
  auto bad = [&](int line, const std::string& message) {
    outcome.status = ScriptOutcome::Status::BadScript;
    outcome.line = line;
    outcome.message = "line " + std::to_string(line) + ": " + message;
    return outcome;
  };
  // The total size is checked before any line is scanned.
  if (text.size() > kMaxScriptBytes) return bad(0, "the script is larger than 4 MiB");

  std::vector<Command> commands;
  long frames = 0;
  platform::TextLines lines{text};
  while (auto next = lines.next()) {
    const std::string_view line = *next;
    const int lineNo = lines.number();
    if (line.size() > kMaxScriptLine) return bad(lineNo, "line longer than 1024 bytes");
    // Bytes below 0x20 are rejected, except tab.
    for (char ch : line)
      if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t')
        return bad(lineNo, "control character in the line");
    const auto words = splitWords(line);
    // Blank lines, and lines whose first word starts with '#', are skipped.
    if (words.empty() || words[0].starts_with('#')) continue;
    Command c{};
    c.line = lineNo;
    if (const auto err = parseLine(words, c, frames)) return bad(lineNo, err->message);
    commands.push_back(std::move(c));
  }

  // Dialogs the run opened (posted commands) and the line that opened each: every one
  // must be answered by the `dialog` lines that come next, in order.
  struct Open {
    int command;
    int line;
  };
  std::vector<Open> open;
  // Counting starts after commands already posted before the script, so only dialogs opened during
  // this run are tracked.
  std::size_t posted = session.postedCommands().size();
  auto badAnswer = [&](int line, const std::string& message) {
    outcome.status = ScriptOutcome::Status::BadAnswer;
    outcome.line = line;
    outcome.message = "line " + std::to_string(line) + ": " + message;
    return outcome;
  };
  auto unanswered = [&](const Open& d) {
    return badAnswer(d.line, std::string("this line opens ") + dialogResourceOfCommand(d.command) +
                                 " and no 'dialog " + dialogResourceOfCommand(d.command) +
                                 " ... confirm|cancel' line answers it");
  };
  for (const Command& c : commands) {
    // A command other than a dialog answer, run while a dialog is waiting, fails on the line that
    // opened that dialog.
    if (c.op != Op::Dialog && !open.empty()) return unanswered(open.front());
    if (c.op == Op::Dialog) {
      const char* asked = dialogResourceOfCommand(static_cast<int>(c.n[0]));
      if (open.empty())
        return badAnswer(c.line, std::string("no dialog is open to answer ") + asked);
      // Dialogs must be answered in the order they were opened.
      if (open.front().command != c.n[0])
        return badAnswer(c.line, std::string("answers ") + asked + " but line " +
                                     std::to_string(open.front().line) + " opened " +
                                     dialogResourceOfCommand(open.front().command));
      // The dialog is taken off the queue before its answer runs.
      open.erase(open.begin());
    }
    std::string error;
    if (!runCommand(c, session, out, baseDir, &error)) {
      // A dialog answer that fails counts as a bad answer, not a failed command.
      if (c.op == Op::Dialog) return badAnswer(c.line, error);
      outcome.status = ScriptOutcome::Status::Failed;
      outcome.line = c.line;
      outcome.message = "line " + std::to_string(c.line) + ": " + error;
      return outcome;
    }
    const std::vector<int>& commandsPosted = session.postedCommands();
    // Looks only at commands posted since the last check. Each one whose resource name is
    // non-empty is a dialog that needs an answer, and it is tagged with the line that caused it.
    for (; posted < commandsPosted.size(); ++posted) {
      const int command = commandsPosted[posted];
      if (*dialogResourceOfCommand(command) != '\0') open.push_back({command, c.line});
    }
  }
  // A dialog still waiting at the end of the script fails the run.
  if (!open.empty()) return unanswered(open.front());
  return outcome;
}

} // namespace facetor::select
