// overlay.cpp: colour-coded text, tool bar, action bars, info and selection bars,
// tool cursor, edit grid and screen lines.
#include "render/overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/display.h"
#include "render/frame.h"
#include "render/primitives.h"

namespace render {

namespace {
constexpr const char* kDefaultInfo = "$r2$g2$b7Info Bar.";
// Hover text hold time. showInfoBar counts it down by frame().FPUf each frame.
constexpr float kHoverTime = 500.0f;

void copyText(std::array<char, kInfoTextSize>& dst, std::string_view text) {
  // Truncates to leave room for the terminator, so an oversized text is cut and an empty one
  // yields an empty string.
  const std::size_t n = std::min(text.size(), dst.size() - 1);
  std::memcpy(dst.data(), text.data(), n);
  dst[n] = '\0';
}

// error() also sets gInfoErrorOverride, which blocks setInfoText. showInfoBar counts the override
// down before infoBarTime, so an error stays until the override expires and then remains for up to
// holdTime more unless new hover text replaces it.
class OverlayInfoSink final : public InfoBarSink {
public:
  void notice(std::string_view text, float holdTime) override {
    copyText(overlay().szInfoBarText, text);
    overlay().infoBarTime = holdTime;
  }
  void error(std::string_view text, float holdTime) override {
    copyText(overlay().szInfoBarText, text);
    overlay().gInfoErrorOverride = holdTime;
    overlay().infoBarTime = holdTime;
  }
};
} // namespace

OverlayGlobals& overlay() {
  // The lambda runs once on first access, so the default info text is present before any caller
  // reads the buffer.
  static OverlayGlobals globals = [] {
    OverlayGlobals g;
    copyText(g.szInfoBarText, kDefaultInfo);
    return g;
  }();
  return globals;
}

void resetOverlay() {
  // Every field, including actions, takes its default-constructed value. The default text must be
  // copied again afterwards.
  overlay() = OverlayGlobals{};
  copyText(overlay().szInfoBarText, kDefaultInfo);
  initIngameConsoleMessages();
}

void setEditorActions(EditorActions* actions) {
  overlay().actions = actions;
}

InfoBarSink& infoBar() {
  static OverlayInfoSink sink;
  return sink;
}

void setInfoText(std::string_view text) {
  OverlayGlobals& o = overlay();
  // While an error is held, hover text cannot overwrite it.
  if (o.gInfoErrorOverride > 0.0f) return;
  copyText(o.szInfoBarText, text);
  o.infoBarTime = kHoverTime;
}

// ---- Text -------------------------------------------------------------------------

void DoFontChat(float x, float y, int c, int r, int g, int b, float scale) {
  // The glyph atlas starts at '!' with 10 cells of 24 pixels per row. 'A' (65) gives k=32, col 2,
  // row 3, so the source x is 48..71 and y is 72..96. Space and control characters are skipped.
  const int k = c - 33;
  if (k < 0 || k > 255 - 33) return;
  const int col = k % 10, row = k / 10;
  Draw_2D_Object(x, y, 2, static_cast<float>(24 * col), static_cast<float>(24 * row),
                 static_cast<float>(24 * col + 23), static_cast<float>(24 * row + 24), r, g, b,
                 overlay().globalTransparentMode, scale);
}

namespace {
// Walks a colour-coded text; glyph(x, y, c, r, g, b) draws one character and returns
// the new x.
template <typename Glyph>
void walkText(int x, int y, std::string_view text, int spaceAdvance, Glyph glyph) {
  const int startX = x;
  // Text starts white. "$rN", "$gN" and "$bN" set a channel to 28*N, so "$r2$g2$b7" gives
  // 56,56,196.
  int r = 255, g = 255, b = 255;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '$') {
      // A '$' as the last character ends the walk.
      if (i + 1 >= text.size()) break;
      const char code = text[i + 1];
      if (code == 'n') {
        y += 28;
        x = startX;
        ++i;
        continue;
      }
      // A colour code needs a digit after it. "$r" followed by anything else falls through to the
      // generic skip, and the character after 'r' is then drawn.
      if ((code == 'r' || code == 'g' || code == 'b') && i + 2 < text.size() &&
          text[i + 2] >= '0' && text[i + 2] <= '9') {
        const int v = 28 * (text[i + 2] - '0');
        (code == 'r' ? r : code == 'g' ? g : b) = v;
        i += 2;
        continue;
      }
      ++i; // "$" and any other character: both skipped
      continue;
    }
    // When spaceAdvance is 0, spaces reach glyph like any other character.
    if (ch == ' ' && spaceAdvance > 0) {
      x += spaceAdvance;
      continue;
    }
    // The cast keeps bytes above 127 in 128..255 instead of negative values.
    x = glyph(x, y, static_cast<unsigned char>(ch), r, g, b);
  }
}
} // namespace

void DrawMessage(int x, int y, std::string_view text) {
  // Narrow glyphs are shifted left before drawing and their advance is cut afterwards. 'i' is
  // drawn at x-6 and the next x is x-6-4+18 = x+8, against x+18 for a normal glyph. 'g' is drawn
  // one pixel lower.
  walkText(x, y, text, 0, [](int gx, int gy, int c, int r, int g, int b) {
    if (c == '1') gx -= 2;
    if (c == 'I' || c == '(' || c == ')') gx -= 4;
    if (c == 'i') gx -= 6;
    if (c != ' ')
      DoFontChat(static_cast<float>(gx), static_cast<float>(gy + (c == 'g' ? 1 : 0)), c, r, g, b,
                 1.0f);
    if (c == 'r' || c == '1') gx -= 3;
    if (c == 'I' || c == 'i' || c == '(' || c == ')') gx -= 4;
    return gx + 18;
  });
}

void DrawSmallMessage(int x, int y, std::string_view text) {
  // Half-scale variant with a 10 pixel advance and 8 pixel spaces. 'i' ends at x-3-2+10 = x+5.
  walkText(x, y, text, 8, [](int gx, int gy, int c, int r, int g, int b) {
    if (c == '1' || c == 'I' || c == '(' || c == ')') gx -= 2;
    if (c == 'i') gx -= 3;
    DoFontChat(static_cast<float>(gx), static_cast<float>(gy), c, r, g, b, 0.5f);
    if (c == 'r' || c == 'I' || c == 'i' || c == '(' || c == ')') gx -= 2;
    if (c == '1') gx -= 3;
    return gx + 10;
  });
}

void DrawSmallMessage2(int x, int y, std::string_view text) {
  DrawSmallMessage(x, y, text);
}

// ---- Tool bar ---------------------------------------------------------------------

namespace {
float cellX(int col) {
  // Tool cells are 32 pixels apart. Column 0 is centred 112 pixels left of gRangeX and column 3 at
  // gRangeX-16.
  return pipeline().gRangeX - 112.0f + 32.0f * static_cast<float>(col);
}
float cellY(int row) {
  return pipeline().gClipMinY + 32.0f + 32.0f * static_cast<float>(row);
}

struct ToolInfo {
  std::int16_t icon;
  const char* hover;
};
// Icons 8/15, 9/10, 11/12 and 13/14 are toggle pairs. clickTool swaps a cell to its partner icon.
constexpr ToolInfo kToolHover[] = {
    {1, "$r2$g2$b7Object Level Editing"},
    {2, "$r2$g2$b7Quad Level Editing"},
    {3, "$r2$g2$b7Tri Level Editing"},
    {5, "$r2$g2$b7Vertex Level Editing"},
    {8, "$r2$g2$b7Activate Rotation Transform Axis"},
    {15, "$r2$g2$b7Activate Movement Transform Axis"},
    {9, "$r2$g2$b7X axis Movement Active"},
    {10, "$r2$g2$b7X axis Movement Disabled"},
    {11, "$r2$g2$b7Y axis Movement Active"},
    {12, "$r2$g2$b7Y axis Movement Disabled"},
    {13, "$r2$g2$b7Z axis Movement Active"},
    {14, "$r2$g2$b7Z axis Movement Disabled"},
};

void setLevel(std::int16_t level, std::int16_t drawType) {
  OverlayGlobals& o = overlay();
  // Any level other than object needs an editable selected object; otherwise an error is shown and
  // the levels stay unchanged.
  if (level != kLevelObject && !(o.actions && o.actions->selectedObjectEditable())) {
    infoBar().error("$r7$g2$b2No Object Selected!!!");
    return;
  }
  facetor::GeomToolState& m = facetor::geomTool();
  m.gSelectionLevel = level;
  m.gModelDrawType = drawType;
  // Entering a sub-object level drops any cursor mode.
  if (level != kLevelObject) o.gCursorMode = 0;
}

// A click on the tool cell at index `cell` showing `icon`.
void clickTool(std::size_t cell, std::int16_t icon) {
  OverlayGlobals& o = overlay();
  auto& list = o.ToolBarList1;
  // Toggle cases write the partner icon into ToolBarList1, so the next frame draws the other
  // state. The Y and Z toggles also reset gCursorMode to 0, while the X toggle leaves it
  // unchanged.
  switch (icon) {
  case 1:
    setLevel(kLevelObject, 0);
    break;
  case 2:
    setLevel(kLevelQuad, 1);
    break;
  case 3:
    setLevel(kLevelTri, 1);
    break;
  case 5:
    setLevel(kLevelVertex, 2);
    break;
  case 8:
    list[cell] = 15;
    o.gTransformMovement = false;
    break;
  case 15:
    list[cell] = 8;
    o.gTransformMovement = true;
    break;
  case 9:
    list[cell] = 10;
    o.gbStopX = false;
    break;
  case 10:
    list[cell] = 9;
    o.gbStopX = true;
    break;
  case 11:
    list[cell] = 12;
    o.gbStopY = false;
    o.gCursorMode = 0;
    break;
  case 12:
    list[cell] = 11;
    o.gbStopY = true;
    o.gCursorMode = 0;
    break;
  case 13:
    list[cell] = 14;
    o.gbStopZ = false;
    o.gCursorMode = 0;
    break;
  case 14:
    list[cell] = 13;
    o.gbStopZ = true;
    o.gCursorMode = 0;
    break;
  default:
    break;
  }
}
} // namespace

bool checkToolCell(int col, int row) {
  const OverlayGlobals& o = overlay();
  const float dx = static_cast<float>(o.Last.x) - cellX(col);
  const float dy = static_cast<float>(o.Last.y) - cellY(row);
  // The open comparisons make a 32x32 square around the cell centre with its edges excluded.
  return dx > -16.0f && dx < 16.0f && dy > -16.0f && dy < 16.0f;
}

void drawToolCell(int icon, int col, int row, int flags, int brightness) {
  // For example, icon 9 reads from tx 288, ty 32. Icon 6 is the hover highlight and icon 7 the
  // current-level marker.
  const float tx = static_cast<float>(32 * icon), ty = static_cast<float>(32 * (icon / 8));
  Draw_2D_Object(cellX(col), cellY(row), 1, tx, ty, tx + 32.0f, ty + 32.0f, brightness, brightness,
                 brightness, flags, 1.0f);
}

void drawToolBar() {
  OverlayGlobals& o = overlay();
  // Hover results are cleared each frame and are set only by a cell or bar under the cursor.
  o.gSelectedToolBar = -1;
  o.gpSelectedToolBar = -1;
  o.gbOverMenuFlag = false;
  // Once a negative entry or the end of ToolBarList1 is reached, every later cell gets icon 0,
  // even if later entries are non-negative.
  bool listEnded = false;
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 4; ++col) {
      const std::size_t cell = static_cast<std::size_t>(row * 4 + col);
      std::int16_t icon = 0;
      if (!listEnded && cell < o.ToolBarList1.size() && o.ToolBarList1[cell] >= 0)
        icon = o.ToolBarList1[cell];
      else
        listEnded = true;
      int brightness = 127;
      if (checkToolCell(col, row)) {
        o.gbOverMenuFlag = true;
        drawToolCell(6, col, row, 1, 255);
        brightness = 255;
        o.gSelectedToolBar = icon;
        o.gpSelectedToolBar = icon;
        for (const ToolInfo& t : kToolHover)
          if (t.icon == icon) setInfoText(t.hover);
        // Clearing leftButton consumes the click, so widgets drawn later in the frame do not act
        // on it. Empty cells (icon 0) leave the click unconsumed.
        if (o.leftButton && icon > 0) {
          o.leftButton = false;
          clickTool(cell, icon);
        }
      }
      // The level icon matching the current selection level gets the icon 7 marker, drawn before
      // the icon itself.
      if ((icon == 1 || icon == 2 || icon == 3 || icon == 5) &&
          icon == facetor::geomTool().gSelectionLevel)
        drawToolCell(7, col, row, 1, 255);
      drawToolCell(icon, col, row, 0, brightness);
    }
  }
  // The info bar is drawn after the cells so hover text set this frame shows at once.
  showInfoBar();
  showSelectionBar();
  showActionBars();
}

// ---- Action bars ------------------------------------------------------------------

namespace {
// Each bar's code must have a matching kActions row for its level, or the bar runs nothing and
// shows empty hover text.
constexpr ActionBarEntry kSet1[] = {
    {"$r2$g2$b7Create Obj", 1},   {"$r2$g2$b7Rename Obj", 12},   {"$r2$g2$b7Mesh Color", 13},
    {"$r2$g2$b7Delete Obj", 2},   {"$r2$g2$b7Merge Objs", 3},    {"$r2$g2$b7Transform", 10},
    {"$r2$g2$b7Rotate Obj", 21},  {"$r2$g2$b7Scale Obj", 16},    {"$r2$g2$b7Hide Object", 7},
    {"$r2$g2$b7Hide Unsel.", 20}, {"$r2$g2$b7Unhide All", 8},    {"$r2$g2$b7Make Dravik", 9},
    {"$r2$g2$b7Obj By Name", 15}, {"$r2$g2$b7Center Pivot", 17}, {"$r2$g2$b7Obj Info", 18},
};
constexpr ActionBarEntry kSet2[] = {
    {"$r2$g2$b7Create", 1}, {"$r2$g2$b7Delete", 2},      {"$r2$g2$b7Transform", 10},
    {"$r2$g2$b7Merge", 3},  {"$r2$g2$b7Snap State", 19},
};
constexpr ActionBarEntry kSet3[] = {
    {"$r2$g2$b7Create", 1},       {"$r2$g2$b7Delete", 2},     {"$r2$g2$b7Flip Normal", 4},
    {"$r2$g2$b7SubDivide", 11},   {"$r2$g2$b7Split Obj", 14}, {"$r2$g2$b7Hide Face", 5},
    {"$r2$g2$b7Hide UnSel.", 20}, {"$r2$g2$b7UnHide All", 6},
};

struct ActionRow {
  // A null op means no editor call. Create Quad and Create Polygon are handled entirely by
  // runEditorAction's create path.
  std::int16_t level; // 1 object, 2 quad, 3 tri (and 23 for both face levels), 5 vertex
  std::int16_t code;
  const char* hover;
  void (EditorActions::*op)();
};
// A level value that matches both quad and tri levels in findAction.
constexpr std::int16_t kFaces = 23;
constexpr ActionRow kActions[] = {
    {1, 1, "$r2$g2$b7Create New Object...", &EditorActions::requestGeomObjCreate},
    {1, 12, "$r2$g2$b7Rename Object...", &EditorActions::nameGeomObj},
    {1, 13, "$r2$g2$b7Set Object Mesh Color", &EditorActions::chooseGeomObjColour},
    {1, 2, "$r2$g2$b7Delete Object...", &EditorActions::deleteGeomObjConfirm},
    {1, 10, "$r2$g2$b7Transform Object", &EditorActions::requestTransformObject},
    {1, 21, "$r2$g2$b7Rotate Object", &EditorActions::requestRotateObject},
    {1, 16, "$r2$g2$b7Scale Selected Object.", &EditorActions::requestGeomObjScale},
    {1, 3, "$r2$g2$b7Merge Objects...", &EditorActions::mergeObjects},
    {1, 7, "$r2$g2$b7Hide Selected Object", &EditorActions::hideSelectedGeomObject},
    {1, 20, "$r2$g2$b7Hide Unselected Objects", &EditorActions::hideUnSelectedGeomObjects},
    {1, 8, "$r2$g2$b7Unhide All Objects", &EditorActions::unhideAllGeomObjects},
    {1, 9, "$r2$g2$b7Create Dravik Object...", &EditorActions::createDravikGeomObj},
    {1, 15, "$r2$g2$b7Select Object By Name...", &EditorActions::selectGeomObjByName},
    {1, 17, "$r2$g2$b7Center Pivot on Object", &EditorActions::centerPivotOnObject},
    {1, 18, "$r2$g2$b7Object Information", &EditorActions::requestObjectInfo},
    {2, 1, "$r2$g2$b7Create Quad", nullptr},
    {3, 1, "$r2$g2$b7Create Polygon", nullptr},
    {kFaces, 2, "$r2$g2$b7Delete Face", &EditorActions::deleteSelectedFaces},
    {kFaces, 4, "$r2$g2$b7Flip Normal", &EditorActions::flipSelectedFaceNormals},
    {kFaces, 11, "$r2$g2$b7SubDivide Face", &EditorActions::subDivideSelectedFaces},
    {kFaces, 14, "$r2$g2$b7Split Object", &EditorActions::splitObject},
    {kFaces, 5, "$r2$g2$b7Hide Selected Faces", &EditorActions::hideSelectedFaces},
    {kFaces, 20, "$r2$g2$b7Hide Unselected Faces", &EditorActions::hideUnSelectedFaces},
    {kFaces, 6, "$r2$g2$b7UnHide All Faces", &EditorActions::unhideAllFaces},
    {5, 1, "$r2$g2$b7Create Vertex", &EditorActions::createObjectVertex},
    {5, 2, "$r2$g2$b7Delete Vertex", &EditorActions::deleteSelectedVertex},
    {5, 3, "$r2$g2$b7Merge Selected Vertex", &EditorActions::mergeObjectVertex},
    {5, 10, "$r2$g2$b7Transform Vertex", &EditorActions::transformObjectVertex},
    {5, 19, "$r2$g2$b7Alter Vertex Snap State", &EditorActions::requestChangeVertexSnapState},
};

const ActionRow* findAction(std::int16_t level, std::int16_t code) {
  // Returns the first match in table order, so the level 2 and level 3 create rows come before any
  // kFaces row. Returns null when no row matches.
  for (const ActionRow& row : kActions) {
    const bool levelMatches =
        row.level == level || (row.level == kFaces && (level == kLevelQuad || level == kLevelTri));
    if (levelMatches && row.code == code) return &row;
  }
  return nullptr;
}

constexpr float kBarWidth = 128.0f, kBarHeight = 16.0f, kFirstBarBottom = 96.0f;
} // namespace

std::span<const ActionBarEntry> actionBarSet(std::int16_t level) {
  // Every level other than object and vertex, including unknown values, gets the face set.
  if (level == kLevelObject) return kSet1;
  if (level == kLevelVertex) return kSet2;
  return kSet3;
}

const char* actionHoverText(std::int16_t level, std::int16_t code) {
  const ActionRow* row = findAction(level, code);
  // A missing row yields an empty string, which blanks the info bar through setInfoText.
  return row ? row->hover : "";
}

void runEditorAction(std::int16_t level, std::int16_t code) {
  OverlayGlobals& o = overlay();
  const ActionRow* row = findAction(level, code);
  // Unknown pairs are ignored and are not recorded as the last action.
  if (!row) return;
  o.lastActionLevel = level;
  o.lastActionCode = code;
  if (level != kLevelObject && level != kLevelVertex) {
    // Face-level create starts vertex placement: cursor mode 1, with 4 vertices for a quad and 3
    // otherwise. Selected faces are cleared and no op is called.
    if (code == kActCreate) {
      o.gCursorMode = 1;
      o.buildNumVertex = level == kLevelQuad ? 4 : 3;
      o.currentBuiltVertex = 0;
      if (o.actions) o.actions->clearSelectedFaces();
      return;
    }
    // Other face actions cancel placement. Object and vertex actions keep the cursor mode.
    o.gCursorMode = 0;
  }
  if (o.actions && row->op) (o.actions->*(row->op))();
}

bool checkActionBar(int bottom) {
  const OverlayGlobals& o = overlay();
  const PipelineGlobals& g = pipeline();
  const float x = static_cast<float>(o.Last.x), y = static_cast<float>(o.Last.y);
  // A bar spans the 128 pixels left of gClipMaxX and the 16 pixels above its bottom, with edges
  // excluded.
  return x > g.gClipMaxX - kBarWidth && x < g.gClipMaxX &&
         y > static_cast<float>(bottom) - kBarHeight && y < static_cast<float>(bottom);
}

void showActionBars() {
  OverlayGlobals& o = overlay();
  const PipelineGlobals& g = pipeline();
  const std::int16_t level = facetor::geomTool().gSelectionLevel;
  o.gSelectedActionBar = -1;
  // A released delete key runs Delete for the current level before the bars are drawn, and the
  // flag is cleared so it fires once.
  if (o.gDeleteReleased) {
    o.gDeleteReleased = false;
    runEditorAction(level, kActDelete);
  }
  // Bars stack 16 pixels apart. The third bar has bottom 128 and covers y 112..128.
  float bottom = kFirstBarBottom;
  for (const ActionBarEntry& entry : actionBarSet(level)) {
    const int b = static_cast<int>(bottom);
    int grey = 127;
    if (checkActionBar(b)) {
      grey = 255;
      o.gbOverMenuFlag = true;
      o.gSelectedActionBar = entry.code;
      setInfoText(actionHoverText(level, entry.code));
      if (o.leftButton) {
        o.leftButton = false;
        runEditorAction(level, entry.code);
      }
    }
    DrawSmallMessage2(static_cast<int>(g.gClipMaxX - 112.0f), b - 8, entry.label);
    const float x0 = g.gClipMaxX - kBarWidth, x1 = g.gClipMaxX;
    const float y0 = bottom - kBarHeight, y1 = bottom;
    Draw_2D_Prim(x0, y0, x1, y0, x1, y1, x0, y1, 0.0f, 0.0f, 0.125f, 0.0f, 0.125f, 0.125f, 0.0f,
                 0.125f, grey, grey, grey, 0, 1);
    bottom += kBarHeight;
  }
}

void showInfoBar() {
  OverlayGlobals& o = overlay();
  const PipelineGlobals& g = pipeline();
  const float step = frame().FPUf;
  // The error override counts down first. infoBarTime runs only after it, and the default text
  // returns once both reach zero.
  if (o.gInfoErrorOverride > 0.0f)
    o.gInfoErrorOverride -= step;
  else if (o.infoBarTime > 0.0f)
    o.infoBarTime -= step;
  else
    copyText(o.szInfoBarText, kDefaultInfo);
  DrawSmallMessage(static_cast<int>(g.gRangeX * 0.0625f + 8.0f), static_cast<int>(g.gRangeY - 8.0f),
                   o.szInfoBarText.data());
  const float y0 = g.gRangeY - 16.0f, y1 = g.gRangeY;
  Draw_2D_Prim(g.gClipMinX, y0, g.gClipMaxX, y0, g.gClipMaxX, y1, g.gClipMinX, y1, 0.0f, 0.0f,
               0.125f, 0.0f, 0.125f, 0.125f, 0.0f, 0.125f, 127, 127, 127, 0, 1);
}

void showSelectionBar() {
  const OverlayGlobals& o = overlay();
  const PipelineGlobals& g = pipeline();
  char text[kInfoTextSize];
  if (o.actions && o.actions->objectSelected())
    std::snprintf(text, sizeof text, "$r2$g2$b7%s", o.actions->selectedObjectName().c_str());
  else
    std::snprintf(text, sizeof text, "%s", "$r2$g2$b7No Object Selected");
  DrawSmallMessage(static_cast<int>(g.gRangeX * 0.0625f + 8.0f),
                   static_cast<int>(g.gClipMinY + 8.0f), text);
  const float y0 = g.gClipMinY, y1 = g.gClipMinY + 16.0f;
  Draw_2D_Prim(g.gClipMinX, y0, g.gClipMaxX, y0, g.gClipMaxX, y1, g.gClipMinX, y1, 0.0f, 0.0f,
               0.125f, 0.0f, 0.125f, 0.125f, 0.0f, 0.125f, 127, 127, 127, 0, 1);
}

void drawToolCursor() {
  OverlayGlobals& o = overlay();
  o.gCursorDisplayType =
      o.gCursorMode == 1 || o.gCursorMode == 3 ? 1 : (o.gCursorMode == 2 ? 2 : 0);
  const float t = static_cast<float>(32 * o.gCursorDisplayType);
  Draw_2D_Object(static_cast<float>(o.Last.x + 16), static_cast<float>(o.Last.y + 16), 4, t, 0.0f,
                 t + 31.0f, 31.0f, 127, 127, 127, 0, 1.0f);
}

// ---- Grid and lines ----------------------------------------------------------------

void drawEditGrid(RenderDevice& device, float xo, float yo, const view_transform& T) {
  const OverlayGlobals& o = overlay();
  if (!o.gShowGrid) return;
  // Lines lie on the y=0 plane and reach 250 metres each way, scaled by gfOneMetre.
  const float m = facetor::geomTool().gfOneMetre, extent = 250.0f * m;
  auto lineX = [&](float z, int r, int g, int b) { // along x at depth z
    drawLine(point_4{-extent, 0, z}, point_4{extent, 0, z}, r, g, b, device, xo, yo, T);
  };
  auto lineZ = [&](float x, int r, int g, int b) {
    drawLine(point_4{x, 0, -extent}, point_4{x, 0, extent}, r, g, b, device, xo, yo, T);
  };
  float p = 0.0f;
  for (int step = 0; step < 34; ++step) {
    const float w = p * m;
    if (step == 0) {
      lineX(0.0f, 32, 64, 32);
      lineZ(0.0f, 32, 64, 32);
    } else {
      lineZ(w, 16, 32, 16);
      lineZ(-w, 16, 32, 16);
      lineX(w, 16, 32, 16);
      lineX(-w, 16, 32, 16);
    }
    // Spacing grows with distance: lines every metre out to 10, every 5 to 60, every 10 to 160,
    // then at 185, 210 and 235. Step 0 draws the brighter axes through the origin.
    p += p < 9.5f ? 1.0f : (p < 55.5f ? 5.0f : (p < 150.5f ? 10.0f : 25.0f));
  }
}

void toggleShowGrid() {
  OverlayGlobals& o = overlay();
  o.gShowGrid = !o.gShowGrid;
  o.infoBarTime = kHoverTime;
  // Writes the buffer directly, unlike setInfoText, so it replaces even an error message.
  copyText(o.szInfoBarText,
           o.gShowGrid ? "$r2$g2$b7Display Grid - ON" : "$r2$g2$b7Display Grid - OFF");
}

void draw2DLine(RenderDevice& device, float x0, float y0, float x1, float y1, int r, int g, int b) {
  const std::uint32_t c = packColour(r, g, b);
  // Screen-space vertices with z 0 and rhw 1. The texture is unset so lines draw in flat colour.
  const D3DTLVERTEX v[2] = {{x0, y0, 0.0f, 1.0f, c, 0, 0, 0}, {x1, y1, 0.0f, 1.0f, c, 0, 0, 0}};
  device.setTexture(0);
  device.drawLineList(v);
}

void drawDragBox(RenderDevice& device, int left, int top, int right, int bottom) {
  // Swapping the corners lets a drag in any direction draw the same box.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const float l = static_cast<float>(left), t = static_cast<float>(top);
  const float r = static_cast<float>(right), b = static_cast<float>(bottom);
  draw2DLine(device, l, t, r, t, 255, 255, 255);
  draw2DLine(device, r, t, r, b, 255, 255, 255);
  draw2DLine(device, r, b, l, b, 255, 255, 255);
  draw2DLine(device, l, b, l, t, 255, 255, 255);
}

void drawConstructionLines(RenderDevice& device, float xo, float yo, const view_transform& T,
                           std::span<const point_4> placed, const point_4& snap) {
  // An empty span draws nothing. A single point draws only the segment to snap, and two or more
  // points also draw a closing segment from the first point to snap.
  if (placed.empty()) return;
  for (std::size_t i = 1; i < placed.size(); ++i)
    drawLine(placed[i - 1], placed[i], 255, 255, 0, device, xo, yo, T);
  drawLine(placed.back(), snap, 255, 255, 0, device, xo, yo, T);
  if (placed.size() > 1) drawLine(placed.front(), snap, 255, 255, 0, device, xo, yo, T);
}

} // namespace render
