// overlay.h: everything drawn over the 3D view, and the editor's on-screen controls:
// colour-coded bitmap text, the tool bar (32-pixel icons, top right), the action bars
// beneath it, the information bar (bottom) and selection bar (top), the tool cursor,
// the edit grid, the drag box and construction lines, and the drop-down console.
//
// Colour codes in texts: "$n" new line; "$r", "$g", "$b" followed by a digit d set
// that channel to 28 d; "$" and any other character are skipped. Each text starts
// white. The overlays are queued into the ordering table's interface bucket, text
// before its bar, so that the text is drawn over the bar.
//
// The action bars run the geometry model's requests through EditorActions; the model
// reports to the user through InfoBarSink. Both are set with setEditorActions.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "facetor_model/geom_state.h"
#include "render/device.h"
#include "render/maths.h"

namespace render {

// Action codes of the action bars (the same code means different operations at
// different levels; see runEditorAction).
enum ActionCode : std::int16_t {
  kActCreate = 1,
  kActDelete = 2,
  kActMerge = 3,
  kActFlipNormal = 4,
  kActHideFaces = 5,
  kActUnhideAllFaces = 6,
  kActHideObject = 7,
  kActUnhideAll = 8,
  kActMakeDravik = 9,
  kActTransform = 10,
  kActSubDivide = 11,
  kActRename = 12,
  kActMeshColour = 13,
  kActSplitObject = 14,
  kActByName = 15,
  kActScale = 16,
  kActCenterPivot = 17,
  kActObjectInfo = 18,
  kActSnapState = 19,
  kActHideUnselected = 20,
  kActRotateObject = 21,
};

// Edit levels: the model owns the level (facetor::geomTool().gSelectionLevel) and the
// selected object's draw type (gModelDrawType); the tool bar sets them there.
using facetor::kLevelObject;
using facetor::kLevelQuad;
using facetor::kLevelTri;
using facetor::kLevelVertex;

// The geometry model's side of the overlays. Every operation does nothing unless
// overridden, so an application connects what it has.
class EditorActions {
public:
  virtual ~EditorActions() = default;
  // An object is selected (for the selection bar) and its name.
  virtual bool objectSelected() const { return false; }
  virtual std::string selectedObjectName() const { return {}; }
  // A selected object that may be edited below object level (not protected).
  virtual bool selectedObjectEditable() const { return false; }
  // Face building starts with no selected faces (gNumSelectedFaces 0).
  virtual void clearSelectedFaces() {}

  // Object level.
  virtual void requestGeomObjCreate() {}
  virtual void nameGeomObj() {}
  virtual void chooseGeomObjColour() {}
  virtual void deleteGeomObjConfirm() {}
  virtual void requestTransformObject() {}
  virtual void requestRotateObject() {}
  virtual void requestGeomObjScale() {}
  virtual void mergeObjects() {}
  virtual void hideSelectedGeomObject() {}
  virtual void hideUnSelectedGeomObjects() {}
  virtual void unhideAllGeomObjects() {}
  virtual void createDravikGeomObj() {}
  virtual void selectGeomObjByName() {}
  virtual void centerPivotOnObject() {}
  virtual void requestObjectInfo() {}
  // Face levels.
  virtual void deleteSelectedFaces() {}
  virtual void flipSelectedFaceNormals() {}
  virtual void subDivideSelectedFaces() {}
  virtual void splitObject() {}
  virtual void hideSelectedFaces() {}
  virtual void hideUnSelectedFaces() {}
  virtual void unhideAllFaces() {}
  // Vertex level.
  virtual void createObjectVertex() {}
  virtual void deleteSelectedVertex() {}
  virtual void mergeObjectVertex() {}
  virtual void transformObjectVertex() {}
  virtual void requestChangeVertexSnapState() {}
};

inline constexpr float kInfoHoldTime = 500.0f; // frame-time units, unless a message says

// Where the model writes messages for the user: notices ("$r2$g2$b7..." texts) and
// errors ("$r7$g2$b2..."), which hold the bar against hovers for their hold time
// (frame-time units, counted down by FPUf).
class InfoBarSink {
public:
  virtual ~InfoBarSink() = default;
  virtual void notice(std::string_view text, float holdTime = kInfoHoldTime) = 0;
  virtual void error(std::string_view text, float holdTime = kInfoHoldTime) = 0;
};
// The sink that writes into the overlay's information bar.
InfoBarSink& infoBar();

struct MousePosition {
  int x = 0, y = 0;
};

inline constexpr std::size_t kInfoTextSize = 256;
inline constexpr int kConsoleLines = 16;
inline constexpr int kConsoleLineSize = 128;

struct STRINGTYPE {
  const char* string;
  std::int16_t x, y;
};
enum ConsoleMessage {
  CM_OK = 0,
  CM_ERROR_UNKNOWN_COMMAND = 1,
  CM_ERROR_EDITWORLD_UNACTIVE = 2,
  CM_ERROR_COMMAND_NOTYETAVAILABLE = 3,
  CM_ERROR_MAXSTRINGLENGTHREACHED = 4,
  CM_CONSOLE_INIT = 5,
  CM_VERSION = 6,
};

struct OverlayGlobals {
  std::array<char, kInfoTextSize> szInfoBarText{};
  float infoBarTime = 1.0f;
  float gInfoErrorOverride = 0.0f;
  std::int16_t gSelectedToolBar = -1, gpSelectedToolBar = -1, gSelectedActionBar = -1;
  std::array<std::int16_t, 9> ToolBarList1 = {1, 2, 3, 5, 9, 11, 13, 8, -1};
  bool gbOverMenuFlag = false;
  std::int16_t gCursorMode = 0; // 1 building a face, 2 dragging, 3 placing
  std::int16_t gCursorDisplayType = 0;
  bool gTransformMovement = true;
  bool gbStopX = true, gbStopY = true, gbStopZ = true;
  int globalTransparentMode = 1;
  bool gShowGrid = true;
  bool gDeleteReleased = false;
  std::int16_t buildNumVertex = 0, currentBuiltVertex = 0;
  MousePosition Last;      // the editor's pointer
  bool leftButton = false; // left button down; a click handler clears it
  // The action-bar entry run last (level and code; 0 none), for whoever names the
  // change it made (the editor's undo history). The reader clears it.
  std::int16_t lastActionLevel = 0, lastActionCode = 0;
  EditorActions* actions = nullptr;

  // Console.
  std::array<std::array<char, kConsoleLineSize>, kConsoleLines> consoleMessages{};
  std::array<char, kConsoleLineSize> userInputLine{};
  int userLinePos = 0;
  bool showConsole = false;
  int consoleRollout = 0; // 0-254 pixels
  int cursorLine = 0, cursorPos = 0, messagePos = 0;
  const char* pConsoleMessage = nullptr;
  bool processingConsoleMessage = false;
  int scrollDelayCnt = 0;
  const STRINGTYPE* gpStringTable = nullptr;
  int ascii_key = 0;          // character typed this frame (0 none)
  int freddyInput = 0;        // scan code of the latest key event
  bool quitRequested = false; // set by the console's QUIT
};
OverlayGlobals& overlay();
void resetOverlay();
void setEditorActions(EditorActions* actions);

// Text.
void DrawMessage(int x, int y, std::string_view text);
void DrawSmallMessage(int x, int y, std::string_view text);
void DrawSmallMessage2(int x, int y, std::string_view text);
void DoFontChat(float x, float y, int c, int r, int g, int b, float scale);
// Sets the information text (a hover): ignored while an error holds the bar.
void setInfoText(std::string_view text);

// Tool bar, bars and cursor.
void drawToolBar();
void drawToolCell(int icon, int col, int row, int flags, int brightness);
bool checkToolCell(int col, int row);
void showActionBars();
bool checkActionBar(int bottom);
void showInfoBar();
void showSelectionBar();
void drawToolCursor();
// Runs the operation of an action code at a selection level (what a click does).
void runEditorAction(std::int16_t level, std::int16_t code);
// Labels and codes of the bar set of a level (labels end with nullptr).
struct ActionBarEntry {
  const char* label;
  std::int16_t code;
};
std::span<const ActionBarEntry> actionBarSet(std::int16_t level);
// Hover text of an action at a level ("" when the level has no such action).
const char* actionHoverText(std::int16_t level, std::int16_t code);

// Grid and screen lines.
void drawEditGrid(RenderDevice& device, float xo, float yo, const view_transform& T);
void toggleShowGrid();
void draw2DLine(RenderDevice& device, float x0, float y0, float x1, float y1, int r, int g, int b);
// The drag rectangle (any corner order) as four screen lines.
void drawDragBox(RenderDevice& device, int left, int top, int right, int bottom);
// Lines between consecutive placed points, last to snap and first to snap.
void drawConstructionLines(RenderDevice& device, float xo, float yo, const view_transform& T,
                           std::span<const point_4> placed, const point_4& snap);

// Console.
void initIngameConsoleMessages();
void showConsoleMessages();
void processUserInputLine();
int doConsoleMessage(int n);
int addConsoleMessage(const char* text);
void processAddConsoleMessage();
void scrollConsoleMessages();
std::span<const STRINGTYPE> consoleStringTable();

} // namespace render
