/*
 * Tests the overlay's text, console, toolbar, action bars and info bar through the globals they
 * share: overlay(), frame() and the geometry tool's selection state. Drawn text is read back from
 * the ordering table's interface bucket. Editor requests go to a mock installed with
 * setEditorActions, which each test resets to null before it ends. SetUp resets the engine and
 * clears the table so that no glyphs or state carry over between tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "render/frame.h"
#include "render/overlay.h"
#include "test_support.h"

using namespace render;

namespace {

// The colours of the glyphs a text queues, in drawing order (the ordering table's
// interface bucket holds them newest first).
struct Glyphs {
  std::vector<std::uint32_t> colours;
  std::vector<float> centresX;
};
// Walks the interface bucket's list from its head in OT_table through each prim's link until it
// reaches a negative index. It then reverses the list so the glyphs come back in the order the
// text queued them. Each glyph reports its first vertex's colour and the midpoint of its first two
// x coordinates.
Glyphs queuedGlyphs() {
  FrameGlobals& f = frame();
  std::vector<int> slots;
  for (int i = f.OT_table[kInterfaceBucket]; i >= 0;
       i = f.OT_Prim_barrel[static_cast<std::size_t>(i)].link)
    slots.push_back(i);
  Glyphs g;
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
    const OT_Prim& p = f.OT_Prim_barrel[static_cast<std::size_t>(*it)];
    const D3DTLVERTEX* v = &f.aTLVertices[static_cast<std::size_t>(p.prim_vertInd[0])];
    g.colours.push_back(v[0].color);
    g.centresX.push_back((v[0].sx + v[1].sx) / 2);
  }
  return g;
}

class Overlay : public ::testing::Test {
protected:
  void SetUp() override {
    test::resetEngine();
    ClearOT();
  }
};

class MockActions : public EditorActions {
public:
  MOCK_METHOD(bool, selectedObjectEditable, (), (const, override));
  MOCK_METHOD(void, clearSelectedFaces, (), (override));
  MOCK_METHOD(void, deleteGeomObjConfirm, (), (override));
  MOCK_METHOD(void, deleteSelectedFaces, (), (override));
  MOCK_METHOD(void, deleteSelectedVertex, (), (override));
  MOCK_METHOD(void, hideUnSelectedFaces, (), (override));
  MOCK_METHOD(void, requestChangeVertexSnapState, (), (override));
};

} // namespace

TEST_F(Overlay, ColourCodesSetChannelsAndChain) {
  struct Case {
    const char* text;
    std::vector<std::uint32_t> colours;
  };
  // The expected colours follow one rule. A digit sets its channel to digit × 28 (2 → 0x38, 7 →
  // 0xC4, 9 → 0xFC), unset channels stay 0xFF, and codes carry over to later glyphs. $x and $n
  // queue no glyph, and neither does a bare $ or a code without its digit.
  const Case cases[] = {
      {"$r2$g2$b7Info", {0x3838C4, 0x3838C4, 0x3838C4, 0x3838C4}},
      {"$r7$g2$b2E", {0xC43838}},
      {"$r2A", {0x38FFFF}},
      {"$g2$b2A", {0xFF3838}},
      {"$xA$r9B", {0xFFFFFF, 0xFCFFFF}},
      {"A$nB", {0xFFFFFF, 0xFFFFFF}},
      {"$", {}},
      {"$r", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Clears the table for each case so queuedGlyphs sees only this text.
    ClearOT();
    DrawSmallMessage(100, 100, c.text);
    EXPECT_EQ(queuedGlyphs().colours, c.colours);
  }
}

TEST_F(Overlay, GlyphSpacingOfBothSizes) {
  DrawSmallMessage(100, 50, "AB C1i");
  // A at 100, B at 110, space 8 -> C at 128, '1' at 138 - 2 = 136, then
  // 136 - 3 + 10 = 143, 'i' at 143 - 3 = 140.
  EXPECT_THAT(queuedGlyphs().centresX, ::testing::ElementsAre(100, 110, 128, 136, 140));
  ClearOT();
  DrawMessage(100, 50, "Ar i");
  // Full size: every character, the space too, advances 18; 'r' takes 3 back and
  // 'i' is drawn 6 left: 100, 118, (118 - 3 + 18 + 18) - 6.
  EXPECT_THAT(queuedGlyphs().centresX, ::testing::ElementsAre(100, 118, 145));
}

TEST_F(Overlay, ConsoleCommands) {
  struct Case {
    const char* line;
    const char* firstLine; // what the console shows once typed out
  };
  // The line must match exactly. A leading space is skipped, but a trailing space or lower case
  // makes the command unknown, and a line of only spaces prints nothing.
  const Case cases[] = {
      {"VERSION", "$r2Tidewrack Engine Prototype V2.01"},
      {" VERSION", "$r2Tidewrack Engine Prototype V2.01"},
      {"VERSION ", "$g2$b2ERROR: Unknown Command"},
      {"version", "$g2$b2ERROR: Unknown Command"},
      {"MAP", "$r2Command Not Currently Available"},
      {"QUIT", "$r2OK"},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.line + "\"");
    resetOverlay();
    std::snprintf(overlay().userInputLine.data(), kConsoleLineSize, "%s", c.line);
    processUserInputLine();
    // Replies are typed out a little per call, so 200 calls let the reply finish before its first
    // line is read.
    for (int i = 0; i < 200; ++i) processAddConsoleMessage();
    EXPECT_STREQ(overlay().consoleMessages[0].data(), c.firstLine);
  }
}

TEST_F(Overlay, ConsoleTypingToggleAndMessageWhileTyping) {
  OverlayGlobals& o = overlay();
  // This freddyInput value opens the console, as the next two checks show.
  o.freddyInput = 0x29;
  showConsoleMessages();
  EXPECT_TRUE(o.showConsole);
  EXPECT_EQ(o.consoleRollout, 4);
  o.freddyInput = 0x29; // the key coming up, mid-roll: ignored
  showConsoleMessages();
  EXPECT_TRUE(o.showConsole);
  // The test sends 129 keys to a line that keeps 127 characters, so the last two are dropped.
  for (int i = 0; i < 129; ++i) {
    o.ascii_key = 'A';
    showConsoleMessages();
  }
  EXPECT_EQ(o.userLinePos, 127);
  EXPECT_EQ(std::string(o.userInputLine.data()).size(), 127u);
  EXPECT_EQ(o.consoleRollout, 254);

  // The first message is accepted with 0. While it is still being typed out, a second one is
  // refused with 0xFFFF and nothing reaches the second console line.
  EXPECT_EQ(addConsoleMessage("$r2first"), 0);
  EXPECT_EQ(addConsoleMessage("$r2second"), 0xFFFF);
  for (int i = 0; i < 20; ++i) processAddConsoleMessage();
  EXPECT_STREQ(o.consoleMessages[0].data(), "$r2first");
  EXPECT_STREQ(o.consoleMessages[1].data(), "");
}

TEST_F(Overlay, QuadLevelWithoutSelectedObjectShowsErrorAndKeepsLevel) {
  ::testing::NiceMock<MockActions> actions;
  setEditorActions(&actions);
  OverlayGlobals& o = overlay();
  // Cell (1, 0) holds icon 2 (quad level); its centre is at (640 - 112 + 32, 32).
  o.Last = MousePosition{560, 32};
  o.leftButton = true;
  // With no editable object, the click keeps the object level, posts the error with
  // gInfoErrorOverride at 500 and consumes the button press.
  EXPECT_CALL(actions, selectedObjectEditable()).WillOnce(::testing::Return(false));
  drawToolBar();
  EXPECT_EQ(facetor::geomTool().gSelectionLevel, kLevelObject);
  EXPECT_STREQ(o.szInfoBarText.data(), "$r7$g2$b2No Object Selected!!!");
  EXPECT_EQ(o.gInfoErrorOverride, 500.0f);
  EXPECT_FALSE(o.leftButton);
  // The error outlasts hovers.
  drawToolBar();
  EXPECT_STREQ(o.szInfoBarText.data(), "$r7$g2$b2No Object Selected!!!");

  // Clearing the override lets the next click through. With an editable object, the level becomes
  // quad, gModelDrawType becomes 1 and the cursor mode is reset to 0.
  o.gInfoErrorOverride = 0;
  o.leftButton = true;
  EXPECT_CALL(actions, selectedObjectEditable()).WillOnce(::testing::Return(true));
  o.gCursorMode = 2;
  drawToolBar();
  EXPECT_EQ(facetor::geomTool().gSelectionLevel, kLevelQuad);
  EXPECT_EQ(facetor::geomTool().gModelDrawType, 1);
  EXPECT_EQ(o.gCursorMode, 0);
  setEditorActions(nullptr);
}

TEST_F(Overlay, ActionBarsRunTheRequestsOfTheirLevel) {
  ::testing::StrictMock<MockActions> actions;
  setEditorActions(&actions);
  OverlayGlobals& o = overlay();
  EXPECT_CALL(actions, deleteGeomObjConfirm());
  runEditorAction(kLevelObject, kActDelete);
  EXPECT_CALL(actions, deleteSelectedVertex());
  runEditorAction(kLevelVertex, kActDelete);
  EXPECT_CALL(actions, requestChangeVertexSnapState());
  runEditorAction(kLevelVertex, kActSnapState);
  o.gCursorMode = 1;
  EXPECT_CALL(actions, hideUnSelectedFaces());
  // Hiding unselected faces also takes cursor mode from 1 back to 0.
  runEditorAction(kLevelTri, kActHideUnselected);
  EXPECT_EQ(o.gCursorMode, 0);
  EXPECT_CALL(actions, clearSelectedFaces());
  // Creating at quad level clears the face selection and enters cursor mode 1 with four vertices
  // to build.
  runEditorAction(kLevelQuad, kActCreate);
  EXPECT_EQ(o.gCursorMode, 1);
  EXPECT_EQ(o.buildNumVertex, 4);
  EXPECT_STREQ(actionHoverText(kLevelTri, kActCreate), "$r2$g2$b7Create Polygon");
  EXPECT_STREQ(actionHoverText(kLevelQuad, kActHideUnselected), "$r2$g2$b7Hide Unselected Faces");

  // Hovering the fourth object bar ("Delete Obj", bottom at 96 + 3 * 16) and clicking;
  // the Delete key's release runs the same action.
  facetor::geomTool().gSelectionLevel = kLevelObject;
  // y = 136 lies 8 above the bar's bottom at 144.
  o.Last = MousePosition{600, 96 + 48 - 8};
  o.leftButton = true;
  // The action runs once for the click and once for the Delete release on the next call, which
  // also clears gDeleteReleased even with the mouse moved away.
  EXPECT_CALL(actions, deleteGeomObjConfirm()).Times(2);
  showActionBars();
  EXPECT_EQ(o.gSelectedActionBar, kActDelete);
  EXPECT_STREQ(o.szInfoBarText.data(), "$r2$g2$b7Delete Object...");
  o.gDeleteReleased = true;
  o.Last = MousePosition{0, 0};
  showActionBars();
  EXPECT_FALSE(o.gDeleteReleased);
  setEditorActions(nullptr);
}

TEST_F(Overlay, InfoBarFallsBackAfterItsTime) {
  OverlayGlobals& o = overlay();
  infoBar().notice("$r2$g2$b7Saved");
  // At 300 per frame, the notice survives the first showInfoBar call but has run out by the third,
  // when the default text returns.
  frame().FPUf = 300.0f;
  showInfoBar();
  EXPECT_STREQ(o.szInfoBarText.data(), "$r2$g2$b7Saved");
  showInfoBar();
  showInfoBar();
  EXPECT_STREQ(o.szInfoBarText.data(), "$r2$g2$b7Info Bar.");
}
