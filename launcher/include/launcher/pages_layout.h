// pages_layout.h: the launcher's two pages as control tables, and its fixed texts.
//
// Each control is listed with its id (kept as the widget's object name), kind, text
// and rectangle in dialog units. A dialog unit is a quarter of the dialog font's
// average character width across and an eighth of its height down (dialog_units.h).
// The pages are built from these tables only, so the tables are the layout.
#pragma once

#include <array>
#include <span>

namespace launcher {

enum class ControlKind {
  DefaultButton, // push button that Enter presses
  Button,
  DropDownList, // drop-down list combo box; the height is that of the open list
  ListBox,
  AutoCheckBox,
  Picture, // a bitmap; text names its resource
  Static,  // static text
  GroupBox
};

// x, y, width, height in dialog units.
struct DluRect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct ControlSpec {
  int id; // kNoId for controls nobody addresses
  ControlKind kind;
  const char* text; // caption, or the bitmap's resource path for pictures
  DluRect rect;
  const char* name; // object name for controls without an id, else null
};

struct PageSpec {
  const char* caption;
  int width, height; // dialog units
  std::span<const ControlSpec> controls;
};

inline constexpr int kNoId = -1;

// Control ids.
inline constexpr int IDC_CONTINUE = 1000;
inline constexpr int IDC_QUIT = 1001;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_START_TOOL = 1014;
inline constexpr int IDC_ADAPTERS = 1018;
inline constexpr int IDC_MODES = 1005;
inline constexpr int IDC_DISABLE_SOUND = 1012;
inline constexpr int IDC_AUDIO_DEVICES = 1013;

// The two bitmaps, compiled into the program.
inline constexpr const char* kBitmap105 = ":/launcher/bitmap105.bmp";
inline constexpr const char* kBitmap107 = ":/launcher/bitmap107.bmp";
inline constexpr const char* kProgramIcon = ":/launcher/launcher.png";

// Played when each page opens; looked up as a data file. Missing is no error.
inline constexpr const char* kStartSound = "wav\\launch_start.wav";

inline constexpr const char* kWelcomeCaption = "Welcome to DSK Facetor";
inline constexpr const char* kSetupCaption = "DSK Facetor Set-up";

inline constexpr ControlSpec kWelcomeControls[] = {
    {IDC_CONTINUE, ControlKind::DefaultButton, "Continue", {7, 135, 50, 14}, nullptr},
    {IDC_QUIT, ControlKind::Button, "Quit Tool", {7, 154, 50, 14}, nullptr},
    {kNoId, ControlKind::Picture, kBitmap105, {7, 7, 136, 126}, "bitmap105"},
    {kNoId,
     ControlKind::Static,
     "DSK Facetor allows you to create geometry for use as DSK Deathmatch levels or objects "
     "to use within levels.  ",
     {149, 7, 134, 48},
     "intro"},
    {kNoId,
     ControlKind::Static,
     "The initial time you use the Facetor you must start it via this launch program that "
     "collects system settings to pass onto the tool.  On future occasions you can run the "
     "tool itself by clicking upon FACETOR.EXE",
     {149, 70, 134, 48},
     "firstRun"},
};

// Group boxes come first so that the controls they frame are stacked above them.
inline constexpr ControlSpec kSetupControls[] = {
    {kNoId, ControlKind::GroupBox, "Selected Display Adapter", {7, 7, 245, 28}, "adapterGroup"},
    {kNoId, ControlKind::GroupBox, "Available Resolutions", {13, 51, 110, 89}, "modeGroup"},
    {kNoId, ControlKind::GroupBox, "Selected Audio Device", {16, 176, 229, 31}, "audioGroup"},
    {kNoId, ControlKind::GroupBox, "Display Options", {7, 41, 244, 105}, "displayGroup"},
    {kNoId, ControlKind::GroupBox, "Sound Options", {7, 152, 243, 67}, "soundGroup"},
    {IDC_START_TOOL, ControlKind::DefaultButton, "Start Tool", {7, 221, 50, 14}, nullptr},
    {IDCANCEL, ControlKind::Button, "Quit Tool", {62, 221, 50, 14}, nullptr},
    {IDC_ADAPTERS, ControlKind::DropDownList, "", {13, 18, 235, 49}, nullptr},
    {IDC_MODES, ControlKind::ListBox, "", {21, 60, 96, 73}, nullptr},
    {IDC_DISABLE_SOUND, ControlKind::AutoCheckBox, "Disable All Sound", {16, 161, 75, 14}, nullptr},
    {IDC_AUDIO_DEVICES, ControlKind::DropDownList, "", {21, 189, 218, 56}, nullptr},
    {kNoId, ControlKind::Picture, kBitmap105, {261, 7, 136, 126}, "bitmap105"},
    {kNoId, ControlKind::Picture, kBitmap107, {262, 139, 133, 92}, "bitmap107"},
    // Where the settings go, beside the buttons (the path is filled in at run time).
    {kNoId, ControlKind::Static, "", {117, 221, 277, 14}, "settingsFile"},
};

inline constexpr PageSpec kWelcomePage{kWelcomeCaption, 290, 175, kWelcomeControls};
inline constexpr PageSpec kSetupPage{kSetupCaption, 401, 242, kSetupControls};

} // namespace launcher
