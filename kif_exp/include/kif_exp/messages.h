// messages.h: the exporter's fixed vocabulary in one place: captions, dialog and
// control identifiers, and every text shown to the user or written to the log.
// printf-style texts keep their conversions; callers format them with formatText.
#pragma once

#include <cstdint>
#include <string>

namespace kif_exp {

// Every message box of the exporter carries this caption.
inline constexpr const char* kCaption = "KIF Export";

// ---- Dialogs and controls ---------------------------------------------------------
inline constexpr int kDialogChooseObject = 131; // list 1012, prompt 1013
inline constexpr int kDialogProgress = 132;     // bar 1014, text 1015
inline constexpr int kDialogConfirmLists = 134;
inline constexpr int kDialogTextEntry = 135; // edit 1023, prompt 1024
inline constexpr int kDialogShapeOptions = 139;
inline constexpr const char* kModeDialogTitle = "Export KIF"; // dialog 130
inline constexpr const char* kModeDialogPrompt = "Do you want to";
inline constexpr const char* kShapeOptionsTitle = "Shape export options";

// ---- Progress ---------------------------------------------------------------------
inline constexpr const char* kProgressExporting = "Exporting KIF File";
inline constexpr const char* kProgressExportingFile = "Exporting KIF file %s";
inline constexpr const char* kProgressGettingPolygons = "Getting polygons";
inline constexpr const char* kProgressRemovingDuds = "Removing Dud polygons";
inline constexpr const char* kProgressMerging = "Merging polygons";
inline constexpr const char* kProgressMergeSetup = "Merge setup";
inline constexpr const char* kProgressNormalMerge = "Normal Merge";
inline constexpr const char* kProgressAugmentedMerge = "Augmented Merge";

// ---- Messages of the frame and the shape modes --------------------------------------
inline constexpr const char* kMsgRadioNotRecognised = "Error, Radio button not recognised";
inline constexpr const char* kMsgNameTooLong = "Error, name too long: \n%s";
inline constexpr const char* kMsgExportCancelled = "Export cancelled";
inline constexpr const char* kMsgNoDravik = "No Dravik in scene!";
inline constexpr const char* kMsgTwoNuclei =
    "There is more than one nucleus object in the scene. Please choose one of them.";
inline constexpr const char* kMsgNoNucleus =
    "Warning - no nucleus, you will be asked for a base object\nContinue?";
inline constexpr const char* kMsgSelectBase =
    "Select a base object\n(The object to be centred at 0,0,0)";
inline constexpr const char* kMsgErrorFindingBase = "Error finding base object";
inline constexpr const char* kMsgErrorLoading = "Error loading %s";
inline constexpr const char* kMsgDeterminant = "Determinant stil arsed";
inline constexpr const char* kMsgZeroPolys = "Object '%s' has 0 polys\n";
inline constexpr const char* kMsgBonesRedo =
    "The number of vertices in '%s' has changed.\nThe vertex connections to the bones will "
    "have to be redone\n";
// Our additions: a save that fails, and a scale reference without height (the scale
// would be a division by zero).
inline constexpr const char* kMsgErrorSaving = "Error saving %s";
inline constexpr const char* kMsgFlatReference = "Error, the scale reference '%s' has no height";
// Coordinates beyond the shape's 32-bit integers after scaling (they used to be
// clamped silently), two scene objects of one name, and a texture that gets no image
// number (its polygons are stored flat).
inline constexpr const char* kMsgCoordinatesTooLarge =
    "Error, the coordinates of '%s' do not fit the shape's integers after scaling.\nNothing "
    "was saved.";
inline constexpr const char* kMsgDuplicateName =
    "Warning, two scene objects are named '%s':\n";
inline constexpr const char* kMsgDuplicateNameTail = "\nOnly the first is exported.";
inline constexpr const char* kMsgTextureNotNumbered =
    "Warning, '%s' uses a texture that has no image number (it is not in the file's image "
    "list and not a KIG image below the graphics folder), so its polygons are stored "
    "flat:\n";
// Shown for the modes that come with the later exporter work.
inline constexpr const char* kMsgModeNotAvailable = "Export mode %d is not available yet";

// Captions of the confirm lists.
inline constexpr const char* kListsObjects = "Objects to be exported";
inline constexpr const char* kListsDummies = "Dummy objects to be exported";
inline constexpr const char* kListsMorph = "Morph data export";
inline constexpr const char* kListReplaced = "KIF Objects to be replaced";
inline constexpr const char* kListAdded = "MAX Objects to be added";
inline constexpr const char* kListUnaffected = "KIF Objects unaffected";
inline constexpr const char* kCheckDeleteSelected = "Delete Selected";
inline constexpr const char* kCheckDontAdd = "Don't add selected";
inline constexpr const char* kCheckDontReplace = "Don't replace selected";

// ---- Log lines (LOGFILE.TXT) --------------------------------------------------------
inline constexpr const char* kLogGettingPaths = "Getting paths from KorTools.ini";
inline constexpr const char* kLogFirstPass = "First pass\n";
inline constexpr const char* kLogSecondPass = "\nSecond pass\n";
inline constexpr const char* kLogNumMerged = "\nNum merged = %d\n";

// ---- Conversion constants -----------------------------------------------------------
inline constexpr const char* kUnknownTexture = "Unknown";
inline constexpr const char* kFlagsTag = "Flags<";
inline constexpr double kDravikHeight = 2000.0;     // "norm" and "dravik"
inline constexpr double kScreenScaleHeight = 750.0; // "ScreenScale"
inline constexpr double kMergeNormalDot = 0.9998;
inline constexpr double kMergeUvTolerance = 1.0 / 256.0;
inline constexpr int kProgressFaceThreshold = 2000; // meshes above it get a progress window
inline constexpr int kProgressFaceInterval = 100;
inline constexpr std::size_t kMaxChoosableName = 49;
inline constexpr std::int32_t kPolygonFlat = 3;
inline constexpr std::int32_t kPolygonTextured = 24;
// A new BMPNAMES entry: flags and fourth word.
inline constexpr std::uint32_t kNewImageFlags = 0x0100010C;
inline constexpr std::uint32_t kNewImageValue = 6;

// printf-style formatting of one of the texts above with one string or int argument.
std::string formatText(const char* format, const std::string& argument);
std::string formatText(const char* format, int argument);

} // namespace kif_exp
