// console.cpp: the drop-down console: roll, typed input, the message table and the
// one-character-per-frame typing of messages.
#include <cstring>

#include "render/frame.h"
#include "render/overlay.h"

namespace render {

namespace {

// Entries are looked up by the CM_ constants, so reordering them changes which message each
// constant shows. A backslash inside a message makes processAddConsoleMessage start a new console
// line.
constexpr STRINGTYPE kStringTable[] = {
    {"$r2OK", 0, 0},
    {"$g2$b2ERROR: Unknown Command", 0, 0},
    {"$g2$b2ERROR: Unable to edit world - Editworld not active", 0, 0},
    {"$g2$b2ERROR: Command not yet available", 0, 0},
    {"$g2$b2ERROR: Max. String Length Reached", 0, 0},
    {"$r2Pitchfire Prototype V0.01\\$r2Tidewrack Engine Prototype V2.01\\$r2Console Info-System "
     "Active\\",
     0, 0},
    {"$r2Tidewrack Engine Prototype V2.01\\", 0, 0},
};

// Matched exactly with strcmp after leading spaces are skipped. Typing accepts only uppercase
// letters, digits and space, so these spellings can be entered. Only QUIT and VERSION do anything
// specific.
constexpr const char* kCommands[] = {"QUIT",   "SAVEALL", "SAVEMAP", "MAP",   "USERPOS",  "BOXINFO",
                                     "BBHIDE", "BBSEE",   "VERSION", "GHOST", "EDITWORLD"};

constexpr int kToggleScanCode = 0x29;
// The roll grows by 4 per frame up to 254, so opening fully from 0 takes 64 frames: 63 steps reach
// 252 and the 64th clamps to 254.
constexpr int kRollStep = 4;
constexpr int kRollMax = 254;
// The number of showConsoleMessages calls between automatic scrolls.
constexpr int kScrollDelay = 1000;
constexpr int kMaxInput = kConsoleLineSize - 1; // 127 characters and the terminating zero

} // namespace

std::span<const STRINGTYPE> consoleStringTable() {
  return kStringTable;
}

// Resets every buffer, cursor and counter; the other console functions rely on the state it sets,
// including gpStringTable.
void initIngameConsoleMessages() {
  OverlayGlobals& o = overlay();
  for (auto& line : o.consoleMessages) line.fill('\0');
  o.userInputLine.fill('\0');
  o.userLinePos = 0;
  o.cursorLine = 0;
  o.cursorPos = 0;
  o.messagePos = 0;
  o.scrollDelayCnt = 0;
  o.gpStringTable = kStringTable;
  // The banner is prepared but not started: the application offers it on task changes.
  o.pConsoleMessage = kStringTable[CM_CONSOLE_INIT].string;
  o.processingConsoleMessage = false;
}

// Only one message is typed at a time. While one is in progress, or when text is null, it returns
// 0xFFFF. Only the pointer is stored, so text must stay alive until it has been typed out. Typing
// restarts at column 0 of the current cursor line.
int addConsoleMessage(const char* text) {
  OverlayGlobals& o = overlay();
  if (o.processingConsoleMessage || !text) return 0xFFFF;
  o.messagePos = 0;
  o.cursorPos = 0;
  o.scrollDelayCnt = 0;
  o.pConsoleMessage = text;
  o.processingConsoleMessage = true;
  return 0;
}

int doConsoleMessage(int n) {
  // An out-of-range index is refused with the same 0xFFFF as a busy console.
  if (n < 0 || n >= static_cast<int>(std::size(kStringTable))) return 0xFFFF;
  return addConsoleMessage(kStringTable[n].string);
}

// Shifts every line up by one and clears the last; the cursor line moves up too, so it stays on
// the text it was writing.
void scrollConsoleMessages() {
  OverlayGlobals& o = overlay();
  for (int i = 0; i + 1 < kConsoleLines; ++i)
    o.consoleMessages[static_cast<std::size_t>(i)] =
        o.consoleMessages[static_cast<std::size_t>(i + 1)];
  o.consoleMessages[kConsoleLines - 1].fill('\0');
  if (o.cursorLine > 0) --o.cursorLine;
}

namespace {
// On the last line the console scrolls instead of moving, so cursorLine stays at kConsoleLines -
// 1.
void nextLine() {
  OverlayGlobals& o = overlay();
  o.cursorPos = 0;
  if (o.cursorLine + 1 >= kConsoleLines) scrollConsoleMessages();
  o.cursorLine = o.cursorLine + 1 >= kConsoleLines ? kConsoleLines - 1 : o.cursorLine + 1;
}
} // namespace

// Each call types one character. '\0' ends the message and moves to a new line, and a backslash
// moves to a new line without printing. Characters past the line width are consumed but dropped.
void processAddConsoleMessage() {
  OverlayGlobals& o = overlay();
  if (!o.processingConsoleMessage || !o.pConsoleMessage) return;
  const char c = o.pConsoleMessage[o.messagePos];
  if (c == '\0') {
    o.processingConsoleMessage = false;
    nextLine();
    return;
  }
  ++o.messagePos;
  if (c == '\\') {
    nextLine();
    return;
  }
  auto& line = o.consoleMessages[static_cast<std::size_t>(o.cursorLine)];
  if (o.cursorPos < kConsoleLineSize - 1) {
    line[static_cast<std::size_t>(o.cursorPos++)] = c;
    line[static_cast<std::size_t>(o.cursorPos)] = '\0';
  }
}

// Leading spaces are skipped but trailing ones are not, so "QUIT " is reported as an unknown
// command; a blank line does nothing.
void processUserInputLine() {
  OverlayGlobals& o = overlay();
  const char* line = o.userInputLine.data();
  while (*line == ' ') ++line;
  if (*line == '\0') return;
  for (const char* command : kCommands) {
    if (std::strcmp(line, command) != 0) continue;
    if (std::strcmp(command, "QUIT") == 0) {
      // One message of two lines: a second offer would be refused while the first is
      // still being typed, and the farewell line would never show.
      addConsoleMessage("$r2OK\\$r2QUIT console");
      o.showConsole = false;
      o.quitRequested = true;
    } else if (std::strcmp(command, "VERSION") == 0) {
      doConsoleMessage(CM_VERSION);
    } else {
      addConsoleMessage("$r2Command Not Currently Available\\");
    }
    return;
  }
  doConsoleMessage(CM_ERROR_UNKNOWN_COMMAND);
}

// Runs once per frame. It handles the toggle, the roll, typed keys, drawing, the automatic scroll
// and one character of message typing, in that order.
void showConsoleMessages() {
  OverlayGlobals& o = overlay();
  if (o.freddyInput == kToggleScanCode) {
    o.freddyInput = 0;
    // A toggle is honoured only when the console is nearly shut (below 16) or nearly fully out
    // (above 238). A press while it is rolling is consumed and ignored.
    if (!o.showConsole && o.consoleRollout < 16)
      o.showConsole = true;
    else if (o.showConsole && o.consoleRollout > 238)
      o.showConsole = false;
  }
  if (o.showConsole)
    o.consoleRollout =
        o.consoleRollout + kRollStep > kRollMax ? kRollMax : o.consoleRollout + kRollStep;
  else
    o.consoleRollout = o.consoleRollout - kRollStep < 0 ? 0 : o.consoleRollout - kRollStep;

  // Keys are read only while the console is shown, and each one is cleared once handled. Code 8
  // deletes the last character, and 13 runs the line and empties it.
  if (o.showConsole && o.ascii_key != 0) {
    const int k = o.ascii_key;
    if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') || k == ' ') {
      if (o.userLinePos < kMaxInput) {
        o.userInputLine[static_cast<std::size_t>(o.userLinePos++)] = static_cast<char>(k);
        o.userInputLine[static_cast<std::size_t>(o.userLinePos)] = '\0';
      }
    } else if (k == 8) {
      if (o.userLinePos > 0) o.userInputLine[static_cast<std::size_t>(--o.userLinePos)] = '\0';
    } else if (k == 13) {
      processUserInputLine();
      o.userInputLine.fill('\0');
      o.userLinePos = 0;
    }
    o.ascii_key = 0;
  }

  if (o.consoleRollout > 0) {
    for (int i = 0; i < kConsoleLines; ++i) {
      const auto& line = o.consoleMessages[static_cast<std::size_t>(i)];
      // Lines sit 14 pixels apart and are offset by the roll, so the text slides in with the
      // console.
      if (line[0] != '\0') DrawSmallMessage(16, o.consoleRollout - 245 + 14 * i, line.data());
    }
    DrawSmallMessage(16, o.consoleRollout - 14, o.userInputLine.data());
    const float r = static_cast<float>(o.consoleRollout);
    const float vTop = 2.0f - 16.008404f * r;
    Draw_2D_Prim(0.0f, 0.0f, 640.0f, 0.0f, 640.0f, r, 0.0f, r, 0.0f, vTop, 4.0f, vTop, 4.0f, 2.0f,
                 0.0f, 2.0f, 255, 255, 255, 0, 3);
  }

  // The counter must exceed 1000, so a scroll happens on every 1001st call, even while the console
  // is hidden. addConsoleMessage restarts the count.
  if (++o.scrollDelayCnt > kScrollDelay) {
    o.scrollDelayCnt = 0;
    scrollConsoleMessages();
  }
  // Message typing also advances while the console is hidden or rolled in.
  processAddConsoleMessage();
}

} // namespace render
