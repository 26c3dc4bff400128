// Tests of the editing dialogs: what each shows for an editor state, what Confirm and
// Cancel leave in the model (through the user's path, exec() with Enter or Escape, and
// through scripted answers), the refusals of scripted answers, and the layout at two
// font sizes.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "dialog_text.h"
#include "facetor_dialogs/dialog_templates.h"
#include "facetor_dialogs/editor_dialogs.h"
#include "facetor_model/geo_file.h"
#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"

using namespace facetor;
using namespace facetor_dialogs;

namespace {

// The QApplication lives in main(): one made as a function-local static would outlive
// the input devices QTest registers and crash at exit.
void app() {
  // Widgets need a full QApplication, not just a QCoreApplication, so the check casts the instance
  // rather than testing it for null.
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
}

// Every helper reads and writes this one shared tool state, so each test and each table case calls
// resetGeomToolState before building its own scene.
GeomToolState& S() {
  return geomTool();
}
// Indexes the object table directly by slot with no range check, so callers pass a slot that
// createDefaultGeomObj or the walk returned.
GEOMOBJ& obj(std::int16_t i) {
  return S().geomObj[static_cast<std::size_t>(i)];
}
// A default box named `name` at (x, y, z) world units; it becomes the selected object.
std::int16_t box(const char* name, float x = 0, float y = 0, float z = 0) {
  // The slot returned here is used as the object's index from then on; after a reset the first box
  // lands in slot 0, which later cases address as obj(0).
  const std::int16_t i = createDefaultGeomObj();
  setGeomObjName(obj(i), name);
  obj(i).x = x;
  obj(i).y = y;
  obj(i).z = z;
  return i;
}
// Points at the x, y, z elements of vertex k; callers read indices 0 to 2 only.
const float* vtx(std::int16_t i, int k) {
  return obj(i).vertexBuffer[static_cast<std::size_t>(k)].aElements;
}
// The count is cleared first so the list replaces any earlier selection rather than adding to it.
void selectVertices(std::initializer_list<int> list) {
  S().gNumSelectedVertex = 0;
  for (int v : list) addSelectedVertex(static_cast<std::int16_t>(v));
}
// Same as selectVertices, for faces: the given list becomes the whole selection.
void selectFaces(std::initializer_list<int> list) {
  S().gNumSelectedFaces = 0;
  for (int f : list) addSelectedFace(static_cast<std::int16_t>(f));
}

// Everything a dialog may change, as text: objects (newest first) with their geometry,
// the selection, the unit of length, the remembered values and the snap settings.
std::string digest() {
  // The result is only ever compared for equality, before and after a dialog, so the remembered
  // values are written back to back without separators.
  std::ostringstream out;
  // Walks the objects in geomObjWalk order; each line holds slot, name, position, flags, vertex
  // and face counts, then every vertex's three coordinates.
  for (std::int16_t i : geomObjWalk()) {
    const GEOMOBJ& o = obj(i);
    out << i << ' ' << o.name << ' ' << o.x << ',' << o.y << ',' << o.z << ' ' << o.flags << ' '
        << o.numVertex << '/' << o.numFaces << ':';
    for (int k = 0; k < o.numVertex; ++k)
      for (int a = 0; a < 3; ++a) out << ' ' << vtx(i, k)[a];
    out << '\n';
  }
  out << S().gSelectedObject << ' ' << S().gfOneMetre << ' ' << S().lastTransX << S().lastTransY
      << S().lastTransZ << ' ' << S().lastRotX << S().lastRotY << S().lastRotZ << ' '
      << S().lastCrdX << S().lastCrdY << S().lastCrdZ << ' ' << S().gLastWidth << S().gLastHeight
      << S().gLastLength << ' ' << S().gbUsedDefaultObjLastTime << S().gLastDefaultSelected << ' '
      << S().gDoVertexSnap << S().gDoVertexSnapToObjVertex << S().gSnapToVertexRange;
  return out.str();
}

// What one control showed.
struct Shown {
  // Filled for line edits; stays empty for other controls, which is what the failure test relies
  // on when it checks empty fields.
  QString text;
  bool enabled = true;
  bool readOnly = false;
  bool checked = false;
  // Item texts of a combo box or list widget, in display order.
  QStringList entries;
  // Index of the chosen entry, or -1 when a combo or list has none chosen.
  int current = -1;
};
using ShownDialog = std::map<std::string, Shown>;

// Keeps only widgets that have both an object name and a controlId property, so labels, frames and
// other layout-only widgets drop out; results are keyed by object name.
ShownDialog record(QDialog& d) {
  ShownDialog out;
  for (QWidget* w : d.findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || !w->property("controlId").isValid()) continue;
    Shown s;
    s.enabled = w->isEnabled();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      s.text = e->text();
      s.readOnly = e->isReadOnly();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      s.checked = b->isChecked();
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i) s.entries << c->itemText(i);
      s.current = c->currentIndex();
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
      for (int i = 0; i < l->count(); ++i) s.entries << l->item(i)->text();
      // Reads the first selected row rather than currentRow, so a list whose current item is not
      // selected records -1.
      const auto rows = l->selectionModel()->selectedRows();
      s.current = rows.isEmpty() ? -1 : rows.front().row();
    }
    // A second widget with the same object name overwrites the first one's record.
    out[w->objectName().toStdString()] = s;
  }
  return out;
}

// Opens the dialog as the window does (exec()); once it is up, records its controls,
// lets `act` type into it, then presses Enter or Escape as a person would.
bool runAsUser(int command, bool confirm, ShownDialog* shown = nullptr,
               const std::function<void(QDialog&)>& act = {}) {
  // exec() inside runEditorDialog runs a nested event loop, so the timer keeps firing while the
  // dialog is open; the handled flag makes it act on the first modal dialog it sees and then stay
  // idle.
  bool handled = false;
  QTimer timer;
  timer.setInterval(1);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // Ticks that fire before the dialog is shown find no active modal widget and simply wait for
    // the next tick.
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d == nullptr || handled) return;
    handled = true;
    if (shown) *shown = record(*d);
    if (act) act(*d);
    // Return goes to the dialog's default button and Escape rejects it, which is what closes
    // exec() and lets runEditorDialog return.
    QTest::keyClick(d, confirm ? Qt::Key_Return : Qt::Key_Escape);
  });
  timer.start();
  // The parent is null and the call blocks until the dialog closes; its return value is what the
  // tests compare with Confirm (true) or Cancel (false).
  const bool result = runEditorDialog(command, nullptr);
  EXPECT_TRUE(handled) << "the dialog never came up";
  return result;
}

class DialogsTest : public ::testing::Test {
protected:
  // Hooks are installed after the reset so every test starts with empty state and fresh recorders
  // for the info bar and posted commands.
  void SetUp() override {
    app();
    resetGeomToolState();
    setGeomToolHooks({&info, &posted, nullptr, nullptr});
  }
  // Clears the hooks in TearDown, which runs before the fixture's members are destroyed, so the
  // tool never keeps pointers to the recorders after they are gone.
  void TearDown() override {
    resetGeomToolState();
    setGeomToolHooks({});
  }
  // Their addresses are handed to setGeomToolHooks, so these members must stay in the fixture for
  // as long as the hooks are set.
  RecordingInfoBar info;
  RecordingCommandPoster posted;
};

// Expected state of some controls; unset members are not compared.
struct Expect {
  // Aggregate order matters: {"IDC_X", {}, true, true} leaves text unchecked and expects the
  // control enabled and checked; {"IDC_DEFAULTLIST", {}, true, {}, library, 2} expects enabled,
  // skips checked, and compares entries and the chosen index.
  std::string control;
  std::optional<QString> text;
  std::optional<bool> enabled = std::nullopt;
  std::optional<bool> checked = std::nullopt;
  std::optional<QStringList> entries = std::nullopt;
  std::optional<int> current = std::nullopt;
};

// A control missing from the record fails the ASSERT, which leaves this helper and skips the
// remaining expectations of that call.
void expectShown(const ShownDialog& shown, const std::vector<Expect>& expected) {
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.control);
    const auto it = shown.find(e.control);
    ASSERT_NE(it, shown.end());
    const Shown& s = it->second;
    if (e.text) {
      // Compared as std::string so a mismatch prints readable text in the failure message.
      EXPECT_EQ(s.text.toStdString(), e.text->toStdString());
    }
    if (e.enabled) {
      EXPECT_EQ(s.enabled, *e.enabled);
    }
    if (e.checked) {
      EXPECT_EQ(s.checked, *e.checked);
    }
    if (e.entries) {
      EXPECT_EQ(s.entries, *e.entries);
    }
    if (e.current) {
      EXPECT_EQ(s.current, *e.current);
    }
  }
}

// Fields are pairs of control name or numeric control id with the text to enter; confirm picks
// Confirm or Cancel at the end.
bool scripted(int command, std::vector<std::pair<std::string, std::string>> fields,
              bool confirm = true, std::string* error = nullptr) {
  // When the caller does not ask for the error, any refusal message fails the test through the
  // empty-string expectation below.
  std::string local;
  const bool ok =
      runEditorDialogScripted(command, DialogAnswers{std::move(fields), confirm}, nullptr, &local);
  if (error) {
    *error = local;
  } else {
    EXPECT_EQ(local, "");
  }
  return ok;
}

} // namespace

// Each dialog opened by its command over a prepared editor state: the controls it shows,
// then Escape, which must leave the model as it was (the create dialog removes its box).
TEST_F(DialogsTest, OpeningShowsTheEditorStateAndEscapeChangesNothing) {
  // Each case builds a scene, opens one command's dialog as a user would, records what it shows,
  // then presses Escape.
  struct Case {
    const char* name;
    std::function<void()> setup;
    int command;
    std::vector<Expect> expect;
  };
  // Entry order matters: index 1 is "Wedge" and index 2 is "Ramp", the indices the create cases
  // and the remembered-choice test use.
  const QStringList library{"Box",    "Wedge", "Ramp",       "Stairs",  "Cylinder",
                            "Pillar", "Arch",  "Door Frame", "Pyramid", "Cone"};
  const Case cases[] = {
      {"name: the selected object's", [] { box("door"); }, kCmdNameEntry, {{"IDC_NAME", "door"}}},
      {"transform at object level: pivot divided by the unit, last offsets",
       [] {
         // With four world units per metre, a pivot at (8, 4, -12) shows as 2, 1 and -3 metres,
         // while the last offsets are shown as stored.
         S().gfOneMetre = 4.0f;
         box("a", 8, 4, -12);
         S().lastTransX = 1.0f;
         S().lastTransZ = -0.25f;
       },
       kCmdTransform,
       {{"IDC_ABSX", "2.0000"},
        {"IDC_ABSY", "1.0000"},
        {"IDC_ABSZ", "-3.0000"},
        {"IDC_X", "1.0000"},
        {"IDC_Y", "0.0000"},
        {"IDC_Z", "-0.2500"}}},
      {"transform at vertex level: mean of the selected vertices",
       [] {
         // Vertices (2, 4, 6) and (4, 8, -2) average to (3, 6, 2); divided by a unit of 2 this
         // gives 1.5, 3 and 1, and the object's position of 100 does not appear in the result.
         S().gfOneMetre = 2.0f;
         const std::int16_t i = box("a", 100, 100, 100);
         S().gSelectionLevel = kLevelVertex;
         obj(i).vertexBuffer[0] = point_4{2, 4, 6, 1};
         obj(i).vertexBuffer[1] = point_4{4, 8, -2, 1};
         selectVertices({0, 1});
       },
       kCmdTransform,
       {{"IDC_ABSX", "1.5000"}, {"IDC_ABSY", "3.0000"}, {"IDC_ABSZ", "1.0000"}}},
      {"rotation: the last angles",
       [] {
         box("a");
         S().lastRotX = 10;
         S().lastRotY = -90;
         S().lastRotZ = 45.5f;
       },
       kCmdRotation,
       {{"IDC_XANGLE", "10.0000"}, {"IDC_YANGLE", "-90.0000"}, {"IDC_ZANGLE", "45.5000"}}},
      {"scale: 100 whatever was typed last time",
       [] {
         box("a");
         // A scripted scale of 50 and 25 runs first, so the expected 100.0 in every field shows
         // the dialog does not remember it.
         scripted(kCmdScale, {{"IDC_X", "50"}, {"IDC_ABS", "25"}});
       },
       kCmdScale,
       {{"IDC_X", "100.0"}, {"IDC_Y", "100.0"}, {"IDC_Z", "100.0"}, {"IDC_ABS", "100.0"}}},
      {"coordinates: the last ones, object relative, world relative disabled",
       [] {
         box("a");
         S().lastCrdX = 1;
         S().lastCrdY = 2;
         S().lastCrdZ = 3;
       },
       kCmdCoord,
       {{"IDC_X", "1.0000"},
        {"IDC_Y", "2.0000"},
        {"IDC_Z", "3.0000"},
        {"IDC_OBJECTRELATIVE", {}, true, true},
        {"IDC_WORLDRELATIVE", {}, false, false}}},
      {"object info: name and counts",
       [] { box("crate"); },
       kCmdObjectInfo,
       {{"IDC_OBJNAME", "crate"}, {"IDC_NUMVERTICES", "8"}, {"IDC_NUMFACES", "6"}}},
      {"snap: both flags and the range",
       [] {
         box("a");
         S().gDoVertexSnap = false;
         S().gDoVertexSnapToObjVertex = true;
         S().gSnapToVertexRange = 2.5f;
       },
       kCmdSnapState,
       {{"IDC_SNAPACTIVE", {}, true, false},
        {"IDC_SNAPTOOBJVERTEX", {}, true, true},
        {"IDC_SNAPRANGE", "2.5000"}}},
      {"subdivide: face centre chosen",
       [] {
         box("a");
         selectFaces({0});
       },
       kCmdSubdivide,
       {{"IDC_FACECENTER", {}, true, true}, {"IDC_EDGEBASED", {}, true, false}}},
      {"create with a library: new box, last values, remembered tick and entry",
       [] {
         // Loads the library that enables the default-object controls; remembered entry 2 should
         // come back chosen, as "Ramp".
         loadDefaultLibrary();
         S().lastCrdX = 1;
         S().gLastWidth = 2;
         S().gbUsedDefaultObjLastTime = true;
         S().gLastDefaultSelected = 2;
       },
       kCmdCreateObject,
       {{"IDC_NAME", "OBJECT0000"},
        {"IDC_X", "1.0000"},
        {"IDC_Y", "0.0000"},
        {"IDC_WIDTH", "2.0000"},
        {"IDC_HEIGHT", "4.0000"},
        {"IDC_USEDEFAULT", {}, true, true},
        {"IDC_DEFAULTLABEL", {}, true},
        {"IDC_DEFAULTLIST", {}, true, {}, library, 2}}},
      {"create without a library: the library controls disabled",
       [] {},
       kCmdCreateObject,
       {{"IDC_USEDEFAULT", {}, false, false},
        {"IDC_DEFAULTLABEL", {}, false},
        {"IDC_DEFAULTLIST", {}, false, {}, QStringList{}, -1}}},
      {"merge list: not the selected, hidden or protected objects; newest first",
       [] {
         // The newest box, "selected", is the selected object and is left out, as are the hidden
         // box and the figure made by createDravikGeomObj; the rest come newest first.
         box("oldest");
         obj(box("hidden")).flags |= kObjFlagHidden;
         createDravikGeomObj();
         box("newer");
         box("selected");
       },
       kCmdMergeObject,
       {{"IDC_OBJECTLIST", {}, true, {}, QStringList{"newer", "oldest"}, 0}}},
      {"select list: every visible object, the figure too",
       [] {
         // Without a newer box created after it, "newer" stays selected here, yet the select list
         // still shows it along with the figure.
         box("oldest");
         obj(box("hidden")).flags |= kObjFlagHidden;
         createDravikGeomObj();
         box("newer");
       },
       kCmdSelectObject,
       {{"IDC_OBJECTLIST", {}, true, {}, QStringList{"newer", "dravik", "oldest"}, 0}}},
      {"names are bytes: Latin-1 shown one to one",
       [] { box("caf\xe9"); },
       kCmdNameEntry,
       {{"IDC_NAME", QString::fromUtf8("caf\xc3\xa9")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share the tool state, so each one starts from a reset before its own setup.
    resetGeomToolState();
    c.setup();
    // The digest and count are taken after setup and before opening, so anything the dialog adds
    // or changes and does not undo on Escape shows up as a difference.
    const std::string before = digest();
    const std::int32_t count = S().geomObjInUse;
    ShownDialog shown;
    // Escape must make the dialog report false, as a cancel.
    EXPECT_FALSE(runAsUser(c.command, false, &shown));
    expectShown(shown, c.expect);
    // The object count is checked separately because the create dialog adds a box when it opens
    // and must remove it on Escape.
    EXPECT_EQ(S().geomObjInUse, count);
    EXPECT_EQ(digest(), before);
  }
}

// Confirm through scripted answers: the model afterwards.
TEST_F(DialogsTest, ConfirmAppliesTheFieldsToTheModel) {
  // Each case confirms one command with scripted fields and then runs its own check on the model.
  struct Case {
    const char* name;
    std::function<void()> setup;
    int command;
    std::vector<std::pair<std::string, std::string>> fields;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"rename by object name",
       [] { box("a"); },
       kCmdNameEntry,
       {{"IDC_NAME", "door"}},
       [] { EXPECT_STREQ(selectedGeomObj()->name, "door"); }},
      {"rename by control id, Latin-1 kept as bytes",
       [] { box("a"); },
       kCmdNameEntry,
       {{"1011", "caf\xc3\xa9"}},
       [] { EXPECT_STREQ(selectedGeomObj()->name, "caf\xe9"); }},
      {"create: name, position in metres, sizes remembered",
       [] { S().gfOneMetre = 4.0f; },
       kCmdCreateObject,
       {{"IDC_NAME", "crate"}, {"IDC_X", "1"}, {"IDC_Y", "2"}, {"IDC_Z", "-3"}, {"IDC_WIDTH", "2"}},
       [] {
         // Positions are typed in metres and multiplied by the unit of 4, so (1, 2, -3) lands at
         // (4, 8, -12); the remembered coordinates and width stay in the units typed.
         ASSERT_EQ(S().geomObjInUse, 1);
         const GEOMOBJ* o = selectedGeomObj();
         ASSERT_NE(o, nullptr);
         EXPECT_STREQ(o->name, "crate");
         EXPECT_EQ(o->x, 4.0f);
         EXPECT_EQ(o->y, 8.0f);
         EXPECT_EQ(o->z, -12.0f);
         EXPECT_EQ(S().gLastWidth, 2.0f);
         EXPECT_EQ(S().lastCrdZ, -3.0f);
         EXPECT_FALSE(S().gbUsedDefaultObjLastTime);
       }},
      {"create: default object ticked with no entry chosen keeps the box",
       [] { loadDefaultLibrary(); },
       kCmdCreateObject,
       {{"IDC_USEDEFAULT", "on"}, {"IDC_DEFAULTLIST", "none"}},
       [] {
         // Ticking the library with the entry set to "none" still confirms, keeps the 8-vertex
         // box, and does not record the library as used.
         ASSERT_NE(selectedGeomObj(), nullptr);
         EXPECT_EQ(selectedGeomObj()->numVertex, 8);
         EXPECT_FALSE(S().gbUsedDefaultObjLastTime);
       }},
      {"transform at object level: offsets times the unit",
       [] {
         S().gfOneMetre = 4.0f;
         box("a", 1, 2, 3);
       },
       kCmdTransform,
       {{"IDC_X", "1"}, {"IDC_Y", "0"}, {"IDC_Z", "0.5"}},
       [] {
         // Offsets in metres times the unit: x goes from 1 to 1 + 1·4 = 5, z from 3 to 3 + 0.5·4 =
         // 5, and y stays at 2.
         EXPECT_EQ(selectedGeomObj()->x, 5.0f);
         EXPECT_EQ(selectedGeomObj()->y, 2.0f);
         EXPECT_EQ(selectedGeomObj()->z, 5.0f);
         EXPECT_EQ(S().lastTransX, 1.0f);
       }},
      {"transform at vertex level: only the selected vertices move",
       [] {
         S().gfOneMetre = 4.0f;
         box("a");
         S().gSelectionLevel = kLevelVertex;
         obj(0).vertexBuffer[0] = point_4{0, 0, 0, 1};
         obj(0).vertexBuffer[1] = point_4{1, 1, 1, 1};
         selectVertices({0});
       },
       kCmdTransform,
       {{"IDC_Y", "1"}},
       [] {
         // Only vertex 0 moves, by 1 metre times 4 units, from y 0 to 4; vertex 1 keeps y 1 and
         // the object's own position does not change.
         EXPECT_EQ(vtx(0, 0)[1], 4.0f);
         EXPECT_EQ(vtx(0, 1)[1], 1.0f);
         EXPECT_EQ(selectedGeomObj()->y, 0.0f);
       }},
      {"rotation: 180 degrees about y turns x and z over",
       [] {
         box("a");
         obj(0).vertexBuffer[0] = point_4{2, 1, -3, 1};
       },
       kCmdRotation,
       {{"IDC_YANGLE", "180"}},
       [] {
         // 180 degrees about y maps (x, y, z) to (-x, y, -z), so (2, 1, -3) becomes (-2, 1, 3); a
         // tolerance is used because the turn goes through sine and cosine.
         EXPECT_NEAR(vtx(0, 0)[0], -2.0f, 1e-4);
         EXPECT_NEAR(vtx(0, 0)[1], 1.0f, 1e-4);
         EXPECT_NEAR(vtx(0, 0)[2], 3.0f, 1e-4);
         EXPECT_EQ(S().lastRotY, 180.0f);
       }},
      {"scale: per axis then overall",
       [] {
         box("a");
         obj(0).vertexBuffer[0] = point_4{4, 4, 4, 1};
       },
       kCmdScale,
       {{"IDC_X", "50"}, {"IDC_ABS", "200"}},
       [] {
         // Per-axis 50% and then overall 200%: x is 4·0.5·2 = 4 and y is 4·2 = 8.
         EXPECT_EQ(vtx(0, 0)[0], 4.0f);
         EXPECT_EQ(vtx(0, 0)[1], 8.0f);
       }},
      {"coordinates: a vertex appended",
       [] { box("a"); },
       kCmdCoord,
       {{"IDC_X", "1"}, {"IDC_Y", "2"}, {"IDC_Z", "3"}},
       [] {
         // The box's 8 vertices gain one more at the typed coordinates, at index 8.
         ASSERT_EQ(selectedGeomObj()->numVertex, 9);
         EXPECT_EQ(vtx(0, 8)[0], 1.0f);
         EXPECT_EQ(vtx(0, 8)[2], 3.0f);
         EXPECT_EQ(S().lastCrdY, 2.0f);
       }},
      {"vertex merge: four bottom corners become one",
       [] {
         box("a");
         S().gSelectionLevel = kLevelVertex;
         selectVertices({0, 1, 2, 3});
       },
       kCmdMergeVertex,
       {},
       [] { EXPECT_EQ(selectedGeomObj()->numVertex, 5); }},
      {"object merge: the chosen object joins the selected one",
       [] {
         box("other");
         box("third");
         box("target");
       },
       kCmdMergeObject,
       {{"IDC_OBJECTLIST", "other"}},
       [] {
         // Three objects become two, and the selected "target" now holds both boxes' 8 + 8 = 16
         // vertices.
         EXPECT_EQ(S().geomObjInUse, 2);
         EXPECT_STREQ(selectedGeomObj()->name, "target");
         EXPECT_EQ(selectedGeomObj()->numVertex, 16);
       }},
      {"select by name: of equal names the oldest",
       [] {
         box("twin");
         box("twin");
         box("other");
       },
       kCmdSelectObject,
       {{"IDC_OBJECTLIST", "twin"}},
       [] { EXPECT_EQ(S().gSelectedObject, 0); }},
      {"delete: the selected object goes",
       [] {
         box("keep");
         box("gone");
       },
       kCmdDeleteObject,
       {},
       [] {
         EXPECT_EQ(S().geomObjInUse, 1);
         EXPECT_EQ(S().gSelectedObject, -1);
       }},
      {"snap cleared turns both flags off whatever the second box says",
       [] { box("a"); },
       kCmdSnapState,
       {{"IDC_SNAPACTIVE", "off"}, {"IDC_SNAPTOOBJVERTEX", "on"}, {"IDC_SNAPRANGE", "3.25"}},
       [] {
         // With snapping switched off, the second flag reads false even though its box was sent as
         // on; the range is stored all the same.
         EXPECT_FALSE(S().gDoVertexSnap);
         EXPECT_FALSE(S().gDoVertexSnapToObjVertex);
         EXPECT_EQ(S().gSnapToVertexRange, 3.25f);
       }},
      {"snap active follows the second box",
       [] { box("a"); },
       kCmdSnapState,
       {{"IDC_SNAPACTIVE", "on"}, {"IDC_SNAPTOOBJVERTEX", "off"}},
       [] {
         // With snapping on, the second flag takes the value sent for its box.
         EXPECT_TRUE(S().gDoVertexSnap);
         EXPECT_FALSE(S().gDoVertexSnapToObjVertex);
       }},
      {"subdivide by face centre: one vertex, a quad into four triangles",
       [] {
         box("a");
         selectFaces({0});
       },
       kCmdSubdivide,
       {},
       [] {
         // Face-centre subdivision adds one centre vertex (8 + 1 = 9) and turns one quad into four
         // triangles (6 − 1 + 4 = 9 faces).
         EXPECT_EQ(selectedGeomObj()->numVertex, 9);
         EXPECT_EQ(selectedGeomObj()->numFaces, 9);
       }},
      {"subdivide by edges: five vertices, a quad into four quads",
       [] {
         box("a");
         selectFaces({0});
       },
       kCmdSubdivide,
       {{"IDC_EDGEBASED", "on"}},
       [] {
         // Edge-based subdivision adds four edge midpoints and a centre (8 + 5 = 13) and replaces
         // one quad with four quads (6 − 1 + 4 = 9 faces).
         EXPECT_EQ(selectedGeomObj()->numVertex, 13);
         EXPECT_EQ(selectedGeomObj()->numFaces, 9);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGeomToolState();
    c.setup();
    // Every case here is expected to confirm, which also asserts that no refusal message came
    // back.
    EXPECT_TRUE(scripted(c.command, c.fields));
    c.check();
  }
}

// Numbers are read by the standard decimal conversion; text that is not a finite
// number reads as 0, so nothing typed can put an infinity or a NaN into the geometry.
TEST_F(DialogsTest, TypedNumbersReadAsTheDecimalConversionWithNonNumbersAsZero) {
  // Leading spaces and a sign are accepted, trailing text such as "m" is ignored, and a value too
  // large for a float, such as 1e39, reads as 0 like non-numbers.
  const std::pair<const char*, float> cases[] = {
      {"1.5", 1.5f},  {"  -2", -2.0f},  {"+3", 3.0f},  {"2.5m", 2.5f}, {"1e1", 10.0f},
      {"abc", 0.0f},  {"", 0.0f},       {"+-1", 0.0f}, {"nan", 0.0f},  {"inf", 0.0f},
      {"1e39", 0.0f}, {"-1e999", 0.0f}, {".5", 0.5f},  {"0x10", 0.0f},
  };
  for (const auto& [typed, metres] : cases) {
    SCOPED_TRACE(typed);
    resetGeomToolState();
    // With a unit of 1 and the box at the origin, the object's x after the transform equals the
    // number read from the text.
    S().gfOneMetre = 1.0f;
    box("a");
    EXPECT_TRUE(scripted(kCmdTransform, {{"IDC_X", typed}}));
    EXPECT_EQ(selectedGeomObj()->x, metres);
  }
}

// The first editable field opens focused with its text selected, so typing replaces
// it; Enter in a field presses Confirm, and what was typed reaches the model.
TEST_F(DialogsTest, TypingAndEnterConfirm) {
  // The box is selected, so the name dialog opens with "old" in its field.
  box("old");
  EXPECT_TRUE(runAsUser(kCmdNameEntry, true, nullptr, [](QDialog& d) {
    auto* e = d.findChild<QLineEdit*>("IDC_NAME");
    EXPECT_EQ(d.focusWidget(), e);
    EXPECT_EQ(e->selectedText(), "old");
    // The field's whole text is selected, so typing "gate" replaces "old" rather than adding to
    // it; runAsUser then presses Return.
    QTest::keyClicks(e, "gate");
  }));
  EXPECT_STREQ(selectedGeomObj()->name, "gate");
}

// The failure rules: a dialog with nothing to act on shows empty fields and its Confirm
// changes nothing; Cancel after opening the create dialog leaves the count.
TEST_F(DialogsTest, ConfirmWithNothingToActOnChangesNothing) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    int command;
    std::vector<std::pair<std::string, std::string>> fields;
    // Controls whose text must be empty when the dialog opens with nothing to act on.
    std::vector<std::string> emptyFields;
  };
  const Case cases[] = {
      {"rename", [] {}, kCmdNameEntry, {{"IDC_NAME", "x"}}, {"IDC_NAME"}},
      {"transform", [] {}, kCmdTransform, {{"IDC_X", "1"}}, {"IDC_ABSX", "IDC_X", "IDC_Z"}},
      {"rotation", [] {}, kCmdRotation, {{"IDC_YANGLE", "90"}}, {"IDC_XANGLE"}},
      {"scale", [] {}, kCmdScale, {{"IDC_X", "50"}}, {"IDC_X", "IDC_ABS"}},
      {"coordinates", [] {}, kCmdCoord, {{"IDC_X", "1"}}, {"IDC_X"}},
      {"info", [] {}, kCmdObjectInfo, {}, {"IDC_OBJNAME", "IDC_NUMFACES"}},
      // The snap dialog's fields would read as a range of 0 with both flags off.
      {"snap", [] {}, kCmdSnapState, {}, {"IDC_SNAPRANGE"}},
      {"delete",
       [] {
         box("a");
         // The box exists but nothing is selected, so the dialog has no object to act on.
         S().gSelectedObject = -1;
       },
       kCmdDeleteObject,
       {},
       {}},
      {"merge with no other object", [] { box("only"); }, kCmdMergeObject, {}, {}},
      {"select with every object hidden",
       [] { obj(box("hidden")).flags |= kObjFlagHidden; },
       kCmdSelectObject,
       {},
       {}},
      {"vertex merge without a selected object",
       [] {
         box("a");
         S().gSelectedObject = -1;
       },
       kCmdMergeVertex,
       {},
       {}},
      {"subdivide without a selected object",
       [] {
         box("a");
         S().gSelectedObject = -1;
       },
       kCmdSubdivide,
       {},
       {}},
      {"create with a full table",
       [] {
         // The loop ends only once findAvailableGeomObj returns -1, which this case treats as a
         // full table.
         while (findAvailableGeomObj() != -1) {
         }
         // A selection that is set beforehand must be left unchanged when the create dialog cannot
         // add a box.
         S().gSelectedObject = 3;
       },
       kCmdCreateObject,
       {{"IDC_X", "5"}},
       {"IDC_NAME", "IDC_X", "IDC_WIDTH"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetGeomToolState();
    c.setup();
    const std::string before = digest();
    ShownDialog shown;
    // The return value is ignored; this run is only used to record what the dialog shows.
    runAsUser(c.command, false, &shown);
    // operator[] gives a default Shown with empty text when a control was not recorded.
    for (const std::string& f : c.emptyFields) EXPECT_EQ(shown[f].text.toStdString(), "") << f;
    // This scripted Confirm must report no error, through the helper's empty-error expectation,
    // and must leave the digest as it was before the user run.
    scripted(c.command, c.fields);
    EXPECT_EQ(digest(), before);
  }
}

// Scripted Cancel runs the Cancel button; a dialog with Confirm only closes as Escape.
TEST_F(DialogsTest, ScriptedCancelChangesNothing) {
  const std::pair<int, std::vector<std::pair<std::string, std::string>>> cases[] = {
      {kCmdCreateObject, {{"IDC_NAME", "crate"}}},
      {kCmdNameEntry, {{"IDC_NAME", "door"}}},
      {kCmdSnapState, {{"IDC_SNAPACTIVE", "off"}}},
  };
  for (const auto& [command, fields] : cases) {
    SCOPED_TRACE(command);
    resetGeomToolState();
    box("a");
    // For the create dialog the selection starts at -1, matching the state after Cancel removes
    // the box it made; the other dialogs act on the box in slot 0.
    S().gSelectedObject = command == kCmdCreateObject ? -1 : 0;
    const std::string before = digest();
    EXPECT_FALSE(scripted(command, fields, false));
    EXPECT_EQ(digest(), before);
  }
}

TEST_F(DialogsTest, DefaultObjectChoiceIsRememberedForTheNextOpening) {
  loadDefaultLibrary();
  ASSERT_TRUE(S().haveDefaultObjects);
  // "Wedge" is entry 1 of the library, the index that is remembered.
  EXPECT_TRUE(scripted(kCmdCreateObject, {{"IDC_USEDEFAULT", "on"}, {"IDC_DEFAULTLIST", "Wedge"}}));
  EXPECT_TRUE(S().gbUsedDefaultObjLastTime);
  EXPECT_EQ(S().gLastDefaultSelected, 1);
  EXPECT_NE(selectedGeomObj()->numVertex, 8); // the wedge replaced the box

  ShownDialog shown;
  // On reopening, the tick and entry 1 come back; Escape removes the box this opening made, so one
  // object remains.
  EXPECT_FALSE(runAsUser(kCmdCreateObject, false, &shown));
  expectShown(shown, {{"IDC_USEDEFAULT", {}, true, true}, {"IDC_DEFAULTLIST", {}, {}, {}, {}, 1}});
  EXPECT_EQ(S().geomObjInUse, 1);
}

// Scripted answers refuse what a person could not do, and then confirm nothing: the
// create dialog's box is taken away again.
TEST_F(DialogsTest, ScriptedAnswersRefuseWhatAPersonCannotDo) {
  struct Case {
    int command;
    std::pair<std::string, std::string> field;
    const char* reason;
  };
  // Each case sends one answer that a person could not give in the dialog; the refusal text must
  // contain the given reason.
  const Case cases[] = {
      {kCmdCreateObject, {"IDC_COLOUR", "red"}, "no field 'IDC_COLOUR' in DTOOL_OBJCREATE"},
      {kCmdCreateObject, {"9999", "1"}, "no field '9999'"},
      {kCmdCreateObject, {"IDC_USEDEFAULT", "on"}, "disabled"},
      {kCmdCreateObject, {"IDC_NAME", std::string(256, 'n')}, "at most 255 characters"},
      {kCmdCreateObject, {"IDC_X", std::string(64, '1')}, "at most 63 characters"},
      {kCmdCreateObject, {"IDC_NAME", "\xe2\x82\xac"}, "cannot hold"},
      {kCmdCreateObject, {"IDOK", "1"}, "cannot be set"},
      {kCmdTransform, {"IDC_ABSX", "1"}, "read-only"},
      {kCmdCoord, {"IDC_WORLDRELATIVE", "on"}, "disabled"},
      {kCmdSubdivide, {"IDC_FACECENTER", "off"}, "choosing another"},
      {kCmdSnapState, {"IDC_SNAPACTIVE", "maybe"}, "takes on or off"},
      {kCmdSelectObject, {"IDC_OBJECTLIST", "nobody"}, "no entry 'nobody'"},
      {kCmdSelectObject, {"IDC_OBJECTLIST", "#5"}, "no entry '#5'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    resetGeomToolState();
    box("a");
    // Cancelling the create dialog deletes the box it made, and the selection with it.
    if (c.command == kCmdCreateObject) S().gSelectedObject = -1;
    const std::string before = digest();
    std::string error;
    // A refusal makes the call return false with a message, and the dialog then closes as if
    // cancelled.
    EXPECT_FALSE(scripted(c.command, {c.field}, true, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(digest(), before);
  }
  std::string error;
  // A command with no dialog is refused before anything opens.
  EXPECT_FALSE(runEditorDialogScripted(40023, {}, nullptr, &error));
  EXPECT_EQ(error, "command 40023 has no dialog");

  // A second dialog cannot open over the first (a command queued while one is up).
  resetGeomToolState();
  // Starts true so the check below only passes if the nested call actually ran and returned false.
  bool nestedRan = true;
  // The nested scripted call is made while the outer create dialog is modal; Escape then cancels
  // the outer one, so no box is left.
  runAsUser(kCmdCreateObject, false, nullptr, [&](QDialog&) {
    nestedRan = runEditorDialogScripted(kCmdCreateObject, {}, nullptr, &error);
  });
  EXPECT_FALSE(nestedRan);
  EXPECT_EQ(error, "DTOOL_OBJCREATE: another editing dialog is open");
  EXPECT_EQ(S().geomObjInUse, 0);
}

TEST_F(DialogsTest, CommandsWithDialogs) {
  // Checks every command below 40100: commands 1 and 40002, 40013 to 40022, and 40027 to 40029
  // have dialogs, 15 in all, and no others.
  for (int command = 0; command < 40100; ++command) {
    const bool expected = command == 1 || command == 40002 ||
                          (command >= 40013 && command <= 40022) ||
                          (command >= 40027 && command <= 40029);
    ASSERT_EQ(hasEditorDialog(command), expected) << command;
  }
  EXPECT_STREQ(editorDialogResource(40021), "DTOOL_OBJCREATE");
}

// The about box and the key-help box show their texts as written, and close on OK.
TEST_F(DialogsTest, InformationBoxesShowTheirTexts) {
  // Built directly from the template, without exec(), so the labels can be read in child order.
  auto help = buildDialog(*dialogTemplateFor(40002), dialogFont(), nullptr);
  QStringList texts;
  for (QLabel* l : help->findChildren<QLabel*>()) texts << l->text();
  EXPECT_EQ(texts.value(0), "DSK Facetor Help");
  EXPECT_EQ(texts.value(1), "----   GENERAL   ----\nEsc\tExit Tool.\nAlt\tDisplay Menu Bar\n\n"
                            "----   SELECTION   ----\nF3\tToggle Backface Selections "
                            "On/Off\nF4\tToggle Default Object Viewing Mode");
  EXPECT_EQ(texts.value(2),
            "----   CAMERA   ----\nCursors\tTurn Camera\nShift+Cur\n\tStraif Camera View in "
            "X/Y\nA/Z\tMove Camera Forwards/Backwards in Z\nX/C\tRoll Camera about Z "
            "axis\nCtrl+1/4\tSave Current Camera Position\n1/4\tRecall Saved Camera Position");
  EXPECT_EQ(texts.value(3), "----  SELECTION MOVEMENT   ----\nQ/W\tX Axis Movement  (+Shift = "
                            "X Rotation)\nE/D\tZ Axis Movement  (+Shift = Z Rotation)\nR/F\tY "
                            "Axis Movement  (+Shift = Y Rotation)");

  // Command 1's template gives the about box, which must carry a loaded icon.
  auto about = buildDialog(*dialogTemplateFor(1), dialogFont(), nullptr);
  auto* icon = about->findChild<QLabel*>("AppIcon");
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
  QStringList aboutTexts;
  for (QLabel* l : about->findChildren<QLabel*>()) aboutTexts << l->text();
  EXPECT_TRUE(aboutTexts.contains("DSK Facetor V1.00"));
  // Both boxes are opened as a user and closed with Enter, and both must report true.
  for (int command : {1, 40002}) {
    ShownDialog shown;
    EXPECT_TRUE(runAsUser(command, true, &shown));
  }
}

// Every control lies inside its dialog and its text fits, at 8 and at 16 points.
TEST_F(DialogsTest, LayoutHoldsAtEveryFontSize) {
  // Each template is built and shown at both sizes so that geometry is final before it is
  // measured.
  for (double points : {8.0, 16.0}) {
    for (const DialogTemplate& t : dialogTemplates()) {
      SCOPED_TRACE(std::string(t.resource) + " at " + std::to_string(points) + " pt");
      auto dialog = buildDialog(t, dialogFont(points), nullptr);
      dialog->show();
      const QRect inside(QPoint(0, 0), dialog->size());
      // The dialog's width must equal its template width converted to pixels for this font.
      const DialogUnits du(dialogFont(points));
      EXPECT_EQ(dialog->width(), du.toPixelsX(t.width));
      for (QWidget* w : dialog->findChildren<QWidget*>()) {
        // Only direct children are checked, since their geometry is relative to the dialog's own
        // rectangle.
        if (w->parentWidget() != dialog.get()) continue;
        const std::string what =
            (w->objectName().isEmpty() ? std::string(w->metaObject()->className())
                                       : w->objectName().toStdString());
        EXPECT_TRUE(inside.contains(w->geometry())) << what;
        const QFontMetrics fm(w->font());
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        // Text blocks report the height their wrapped text needs; it must not exceed the height
        // they were given.
        if (auto* block = dynamic_cast<DialogText*>(w)) {
          EXPECT_LE(block->neededHeight(), block->height()) << what;
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ||
                   qobject_cast<QPushButton*>(w)) {
          EXPECT_LE(w->sizeHint().width(), w->width()) << what;
        } else if (qobject_cast<QLabel*>(w) && !text.isEmpty()) {
          EXPECT_LE(fm.horizontalAdvance(text), w->width()) << what;
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
          // The default-object list once showed one entry and the top of the next.
          list->addItems({"Box", "Wedge", "Ramp"});
          const int row = list->sizeHintForRow(0);
          EXPECT_GE(list->viewport()->height(), row) << what;
          EXPECT_EQ(list->viewport()->height() % row, 0) << what;
        }
      }
    }
  }
}

// The QApplication is created here, before Google Test starts, and lives for the whole run, which
// is what app() checks in every SetUp.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
