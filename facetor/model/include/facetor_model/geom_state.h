// geom_state.h: the geometry model's process-wide state and the hooks it reports through.
//
// All of the model's state (object table, selection, unit of length, values the
// dialogs remember, snap settings, default library) sits in one GeomToolState reached
// through geomTool(); resetGeomToolState() returns it to its start-up values. The
// model never draws or opens windows itself: it reports through four hooks the
// program installs with setGeomToolHooks():
//   - InfoBarSink: a status text (with its colour prefix) and a hold time in
//     frame-time units, drawn later by the rendering engine;
//   - MenuCommandPoster: requests that need a dialog post its menu command (40013 ...)
//     and the application opens the dialog, then calls the on-Confirm functions;
//   - platform::Interaction: message boxes and file dialogs;
//   - platform::LogFile: the editor's log ("error.log").
// Hooks left null drop what is sent to them. Everything runs on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "facetor_model/geom_types.h"

namespace platform {
class Interaction;
class LogFile;
} // namespace platform

namespace facetor {

// Menu commands the requests post; the application opens the matching dialog.
inline constexpr int kCmdSubdivide = 40013;    // "DTOOL_SUBDIVIDE"
inline constexpr int kCmdNameEntry = 40014;    // "DTOOL_NAMEENTRY"
inline constexpr int kCmdTransform = 40015;    // "DTOOL_TRANSFORM"
inline constexpr int kCmdCoord = 40016;        // "DTOOL_COORD"
inline constexpr int kCmdMergeVertex = 40017;  // "DTOOL_MERGEVERTEX"
inline constexpr int kCmdMergeObject = 40018;  // "DTOOL_MERGEOBJECT"
inline constexpr int kCmdSelectObject = 40019; // "DTOOL_SELECTOBJECT"
inline constexpr int kCmdDeleteObject = 40020; // "DTOOL_DELETEOBJYN"
inline constexpr int kCmdCreateObject = 40021; // "DTOOL_OBJCREATE"
inline constexpr int kCmdScale = 40022;        // "DTOOL_OBJSCALE"
inline constexpr int kCmdObjectInfo = 40027;   // "DTOOL_OBJINFO"
inline constexpr int kCmdSnapState = 40028;    // "DTOOL_SNAPSTATE"
inline constexpr int kCmdRotation = 40029;     // "DTOOL_ROTATION"

inline constexpr float kDefaultHoldTime = 500.0f;

class InfoBarSink {
public:
  virtual ~InfoBarSink() = default;
  // text includes its colour prefix ("$r7$g2$b2" errors, "$r2$g2$b7" notices).
  virtual void showInfo(std::string_view text, float holdTime) = 0;
};

class MenuCommandPoster {
public:
  virtual ~MenuCommandPoster() = default;
  virtual void postMenuCommand(int command) = 0;
};

// Keeps everything it is given, for tests and scripted sessions.
class RecordingInfoBar final : public InfoBarSink {
public:
  struct Entry {
    std::string text;
    float holdTime;
  };
  void showInfo(std::string_view text, float holdTime) override {
    entries.push_back({std::string(text), holdTime});
  }
  std::string lastText() const { return entries.empty() ? std::string{} : entries.back().text; }
  std::vector<Entry> entries;
};

class RecordingCommandPoster final : public MenuCommandPoster {
public:
  void postMenuCommand(int command) override { commands.push_back(command); }
  std::vector<int> commands;
};

struct GeomToolHooks {
  InfoBarSink* infoBar = nullptr;
  MenuCommandPoster* commands = nullptr;
  platform::Interaction* interaction = nullptr;
  platform::LogFile* log = nullptr;
};

struct GeomToolState {
  // Object table (slot index = identity).
  std::vector<GEOMOBJ> geomObj;        // kGeomObjCapacity slots
  std::vector<std::uint8_t> slotInUse; // 1 while a slot is on the used list
  std::int16_t nextGeomObjFree = 0;
  std::int16_t lastGeomObjUsed = -1;
  std::int32_t geomObjInUse = 0;

  // Selection and edit state.
  std::int16_t gSelectedObject = -1;
  std::int16_t gSelectionLevel = kLevelObject;
  std::int16_t gModelDrawType = 0;
  std::array<std::int16_t, kSelectionListCapacity> gSelectedVertexList{};
  std::int16_t gNumSelectedVertex = 0;
  std::array<std::int16_t, kSelectionListCapacity> gSelectedFacesList{};
  std::int16_t gNumSelectedFaces = 0;
  std::array<std::int16_t, kSelectionListCapacity> gCollectedVertexList{};
  std::int16_t gNumCollectedVertex = 0;
  std::array<std::int16_t, kSelectionListCapacity> gCollectedFacesList{};
  std::int16_t gNumCollectedFaces = 0;

  std::int16_t gDravikObject = -1;
  float gfOneMetre = 4.0f;
  std::int16_t autoRed = 127, autoGreen = 127, autoBlue = 0;
  bool gbJustSaved = false;
  // Bumped by every change to the objects (requests, dialog confirms, interactive
  // edits, loads); never reset, so a value names one state of the model for the
  // whole process. noteGeomChanged() bumps it and clears gbJustSaved.
  std::uint64_t changeCount = 0;

  // Values the dialogs remember (metres, degrees).
  float lastTransX = 0.0f, lastTransY = 0.0f, lastTransZ = 0.0f;
  float lastRotX = 0.0f, lastRotY = 0.0f, lastRotZ = 0.0f;
  float lastCrdX = 0.0f, lastCrdY = 0.0f, lastCrdZ = 0.0f;
  float gLastWidth = 4.0f, gLastHeight = 4.0f, gLastLength = 4.0f;
  bool gbUsedDefaultObjLastTime = false;
  std::int32_t gLastDefaultSelected = 0;

  // Vertex snapping (read by picking, written by the snap dialog).
  bool gDoVertexSnap = true;
  bool gDoVertexSnapToObjVertex = true;
  float gSnapToVertexRange = 2.0f;

  // The default shape library: the bytes of "defaults\default.geo" (empty when the file
  // is missing), parsed on demand by defaultLibraryRecords().
  std::vector<std::uint8_t> pDefaultObjects;
  bool haveDefaultObjects = false;

  // The box the create dialog made when it opened (-1 when the table was full).
  std::int16_t createDialogObject = -1;

  GeomToolHooks hooks;
};

// The one model state of the process.
GeomToolState& geomTool();
// Releases every object and the library, and restores every start-up value. The hooks
// are kept.
void resetGeomToolState();
void setGeomToolHooks(const GeomToolHooks& hooks);

// Records a change to the objects: bumps changeCount and clears gbJustSaved (quitting
// then asks first). Every editing path calls it.
void noteGeomChanged();

// Sends a formatted text to the info bar (printf-style; dropped without a sink).
void infoBarMessage(float holdTime, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Posts a menu command (dropped without a poster).
void postMenuCommand(int command);
// Writes a line to the log (dropped without a log).
void logLine(std::string_view text);

} // namespace facetor
