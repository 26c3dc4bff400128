// keyboard_dialog_test.cpp: key events as a window forwards them (console typing,
// modifiers, the game-input reader), info-bar hold times, and scripts answering the
// editing dialogs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "facetor_model/geom_table.h"
#include "render/overlay.h"
#include "select/editor_script.h"
#include "select/editor_session.h"
#include "select/keyboard.h"
#include "select/script_dialogs.h"

namespace facetor::select {
namespace {

// Press and release within one call, as a quick tap forwarded by a window.
void press(int scan) {
  keyEvent(scan, true);
  keyEvent(scan, false);
}
// Runs one frame after each character so every key is taken in its own frame, then presses Return
// to submit the line.
void typeLine(EditorSession& session, const std::string& text) {
  for (char c : text) {
    // Space has no row character, so it is sent by its own scan code.
    press(c == ' ' ? kScanSpace : scanCodeOfCharacter(c));
    session.runFrame();
  }
  press(kScanReturn);
  session.runFrame();
}
// Joins the non-empty console lines; a line starting with NUL is an unused slot.
std::string consoleText() {
  std::string all;
  for (const auto& line : render::overlay().consoleMessages)
    if (line[0] != '\0') all += std::string(line.data()) + "\n";
  return all;
}

// Opens the console, checks a command's answer is shown and that typed letters do not reach editor
// shortcuts, then closes it with QUIT.
TEST(KeyEvents, ConsoleOpensTakesTypingAndQuitShowsBothLines) {
  EditorSession session;
  press(kScanGrave); // the toggle sees the press and the release: one toggle
  // Enough frames for the console to roll out fully before typing starts.
  session.runFrames(70);
  ASSERT_TRUE(render::overlay().showConsole);
  EXPECT_EQ(render::overlay().consoleRollout, 254);

  const bool gridBefore = render::overlay().gShowGrid;
  typeLine(session, " VERSION");
  session.runFrames(60);
  EXPECT_NE(consoleText().find("$r2Tidewrack Engine Prototype V2.01"), std::string::npos)
      << consoleText();
  typeLine(session, "HELP");
  // H is also an editor key; the grid state staying the same shows console typing did not reach
  // it.
  EXPECT_EQ(render::overlay().gShowGrid, gridBefore) << "H typed into the console moved the grid";
  session.runFrames(60); // the answer is typed out before the next is taken

  typeLine(session, "QUIT");
  session.runFrames(60);
  EXPECT_NE(consoleText().find("$r2OK\n$r2QUIT console\n"), std::string::npos) << consoleText();
  EXPECT_FALSE(render::overlay().showConsole);
}

// Checks that a modifier with two keys is released only with the last of them, that repeats and
// unmatched releases are ignored, and that releaseAllKeys clears both the editor keys and the held
// scan codes.
TEST(KeyEvents, ModifiersFollowTheLastOfTheirKeysAndNothingSticks) {
  EditorSession session;
  keyEvent(kScanLeftShift, true);
  keyEvent(kScanRightShift, true);
  keyEvent(kScanLeftShift, false);
  EXPECT_EQ(selectState().gShiftHeld, 1) << "right Shift is still down";
  keyEvent(kScanRightShift, false);
  EXPECT_EQ(selectState().gShiftHeld, 0);

  // Auto-repeat presses do not press again; a release with no press is ignored.
  keyEvent(kScanDelete, true);
  keyEvent(kScanDelete, true);
  EXPECT_FALSE(render::overlay().gDeleteReleased);
  keyEvent(kScanDelete, false);
  EXPECT_TRUE(render::overlay().gDeleteReleased);
  // Cleared by hand so the unmatched release below would show if it were acted on.
  render::overlay().gDeleteReleased = false;
  keyEvent(kScanDelete, false);
  EXPECT_FALSE(render::overlay().gDeleteReleased);

  // Focus lost with keys held: everything is released.
  keyEvent(kScanLeftControl, true);
  keyEvent(scanCodeOfCharacter('W'), true);
  releaseAllKeys();
  EXPECT_EQ(selectState().gControlHeld, 0);
  EXPECT_EQ(selectState().heldKeys, 0u);
  EXPECT_FALSE(scanCodeHeld(kScanLeftControl));
}

// Pins the pad mappings of asciiKeyOfScanCode, and that F1, which has no character, gives 0.
TEST(KeyEvents, AsciiKeyIsTheVirtualKeyWithThePadMapped) {
  const struct {
    int scan;
    int ascii;
  } cases[] = {{scanCodeOfCharacter('Q'), 'Q'},
               {0x0B, '0'},
               {kScanSpace, ' '},
               {kScanPadPlus, '='},
               {kScanPadMinus, '-'},
               {kScanBackspace, 8},
               {kScanPadEnter, 13},
               {kScanF1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scan);
    EXPECT_EQ(asciiKeyOfScanCode(c.scan), c.ascii);
  }
}

// Table check of gameInputBitOfScanCode, then the reader's shared bits and its per-read limit.
TEST(KeyboardReader, BitsFollowTheTableAndSharedBitsClearOnEitherRelease) {
  const struct {
    int scan;
    std::uint32_t bit;
  } cases[] = {{kScanPad5, 0x1},
               {kScanDown, 0x2},
               {kScanPad4, 0x4},
               {kScanRight, 0x8},
               {kScanPad8, 0x10},
               {kScanRightControl, 0x20},
               {kScanRightShift, 0x40},
               {kScanPad7, 0x80},
               {scanCodeOfCharacter('C'), 0x200},
               {scanCodeOfCharacter('E'), 0x40000},
               {kScanLeftControl, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scan);
    EXPECT_EQ(gameInputBitOfScanCode(c.scan), c.bit);
  }

  KeyboardInput k;
  k.push(kScanUp, true);
  k.push(kScanPad8, true);
  EXPECT_EQ(k.ReadKeyboardInput(), 0x10u);
  k.push(kScanPad8, false);
  // Up is still queued as held, yet the Pad8 release clears the 0x10 bit they share.
  EXPECT_EQ(k.ReadKeyboardInput(), 0u) << "releasing one of two keys clears the shared bit";

  // At most 32 events per read; the rest wait for the next.
  for (int i = 0; i < 20; ++i) {
    k.push(kScanPad5, true);
    k.push(kScanPad5, false);
  }
  k.push(kScanPad7, true);
  // 41 events are queued: the first read takes 32 (sixteen Pad5 pairs), so the Pad7 press, the
  // 41st, stays queued.
  EXPECT_EQ(k.ReadKeyboardInput() & 0x80u, 0u);
  // The second read takes the remaining nine events, Pad7 among them.
  EXPECT_EQ(k.ReadKeyboardInput() & 0x80u, 0x80u);
}

// Each message keeps the hold time it was posted with; only texts starting with $r7 also set
// gInfoErrorOverride to that time.
TEST(InfoBar, ModelMessagesHoldForTheirOwnTime) {
  EditorSession session;
  const struct {
    const char* text;
    float hold;
  } cases[] = {{"$r7$g2$b2FOUND THE OBJECT (1) TO MERGE: a", 1500.0f},
               {"$r7$g2$b2Got a RESULT 1!!!!", 1000.0f},
               {"$r7$g2$b2NOTE: 3 Faces removed!", 300.0f},
               {"$r2$g2$b7Notice", 500.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    render::overlay().gInfoErrorOverride = 0;
    infoBarMessage(c.hold, "%s", c.text);
    EXPECT_EQ(render::overlay().infoBarTime, c.hold);
    const bool error = std::string(c.text).starts_with("$r7");
    EXPECT_EQ(render::overlay().gInfoErrorOverride, error ? c.hold : 0.0f);
  }
}

// Runs a script against the session, discarding its printed output and taking "." as the base
// directory.
ScriptOutcome run(EditorSession& session, const std::string& text) {
  std::ostringstream out;
  return runEditorScript(text, session, out, ".");
}

// One script drives each action through its dialog; the final state reflects every confirmed
// answer and neither the cancelled create nor the deleted object.
TEST(ScriptDialogs, ActionsRunThroughTheirAnsweredDialogs) {
  EditorSession session;
  const ScriptOutcome r = run(session, R"(box 0 0 0
action rename
dialog DTOOL_NAMEENTRY IDC_NAME=door confirm
action transform
# object level: offsets in metres, 4 units each
dialog DTOOL_TRANSFORM IDC_X=1 1004=0.5 IDC_Z=0 confirm
action scale
dialog DTOOL_OBJSCALE IDC_ABS=50 confirm
action create
dialog DTOOL_OBJCREATE IDC_NAME=crate IDC_X=2 IDC_WIDTH=1 confirm
action create
dialog DTOOL_OBJCREATE cancel
action byname
dialog DTOOL_SELECTOBJECT IDC_OBJECTLIST=door confirm
level vertex
action snapstate
dialog DTOOL_SNAPSTATE IDC_SNAPACTIVE=off IDC_SNAPRANGE=3 confirm
level object
action info
dialog DTOOL_OBJINFO confirm
action delete
dialog DTOOL_DELETEOBJYN confirm
)");
  ASSERT_EQ(r.status, ScriptOutcome::Status::Ok) << r.message;
  const GeomToolState& m = geomTool();
  EXPECT_EQ(m.geomObjInUse, 1); // door deleted, crate kept, the cancelled box gone
  const GEOMOBJ& crate = m.geomObj[static_cast<std::size_t>(m.lastGeomObjUsed)];
  EXPECT_STREQ(crate.name, "crate");
  // IDC_X=2 metres at 4 units per metre places the crate at x = 8.
  EXPECT_EQ(crate.x, 8.0f);
  // Width 1 metre is 4 units, so this vertex lies at half the width, x = 2.
  EXPECT_EQ(crate.vertexBuffer[6].aElements[0], 2.0f); // 1 m wide: x from -2 to 2
  EXPECT_FALSE(m.gDoVertexSnap);
  EXPECT_FALSE(m.gDoVertexSnapToObjVertex);
  EXPECT_EQ(m.gSnapToVertexRange, 3.0f);
  // 1004 is IDC_Y's id in the transform dialog, so the 0.5 answered by id reached the Y offset.
  EXPECT_EQ(m.lastTransY, 0.5f);
}

// Each script must stop with the given status at the given line: BadAnswer while running,
// BadScript from the check before anything runs.
TEST(ScriptDialogs, UnansweredOrWronglyAnsweredDialogsStopTheRunAtTheirLine) {
  const struct {
    const char* text;
    ScriptOutcome::Status status;
    int line;
  } cases[] = {
      {"box 0 0 0\naction rename\n", ScriptOutcome::Status::BadAnswer, 2},
      {"box 0 0 0\naction rename\nframe\n", ScriptOutcome::Status::BadAnswer, 2},
      {"box 0 0 0\naction rename\ndialog DTOOL_OBJSCALE confirm\n",
       ScriptOutcome::Status::BadAnswer, 3},
      {"dialog DTOOL_NAMEENTRY confirm\n", ScriptOutcome::Status::BadAnswer, 1},
      {"box 0 0 0\naction scale\ndialog DTOOL_OBJSCALE IDC_X=big confirm\n",
       ScriptOutcome::Status::BadAnswer, 3},
      {"box 0 0 0\naction byname\ndialog DTOOL_SELECTOBJECT IDC_OBJECTLIST=nobody confirm\n",
       ScriptOutcome::Status::BadAnswer, 3},
      // Checked before anything runs: unknown dialogs, controls and read-only fields.
      {"dialog DTOOL_NOPE confirm\n", ScriptOutcome::Status::BadScript, 1},
      {"dialog DTOOL_TRANSFORM IDC_ABSX=1 confirm\n", ScriptOutcome::Status::BadScript, 1},
      {"dialog DTOOL_COORD IDC_WORLDRELATIVE=1 confirm\n", ScriptOutcome::Status::BadScript, 1},
      {"dialog DTOOL_NAMEENTRY IDC_NAME=x\n", ScriptOutcome::Status::BadScript, 1},
  };
  // A fresh session for each case, so no case sees another's objects.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EditorSession session;
    const ScriptOutcome r = run(session, c.text);
    EXPECT_EQ(r.status, c.status) << r.message;
    EXPECT_EQ(r.line, c.line) << r.message;
  }
  // A refused answer presses Cancel: the scale did not happen.
  EditorSession session;
  // IDC_ABS=50 is accepted before IDC_X=big is refused; the refusal must leave the box unscaled.
  run(session, "box 0 0 0\naction scale\ndialog DTOOL_OBJSCALE IDC_ABS=50 IDC_X=big confirm\n");
  // The vertex keeps its unscaled y, showing the earlier accepted answer was never confirmed.
  EXPECT_EQ(geomTool().geomObj[0].vertexBuffer[6].aElements[1], 4.0f);
}

} // namespace
} // namespace facetor::select
