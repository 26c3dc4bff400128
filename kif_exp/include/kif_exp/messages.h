// messages.h: the exporter's fixed vocabulary in one place: captions, dialog and
// control identifiers, and every text shown to the user or written to the log.
// printf-style texts keep their conversions; callers format them with formatText.
#pragma once

#include <cstdint>
#include <initializer_list>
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
inline constexpr const char* kMsgDuplicateName = "Warning, two scene objects are named '%s':\n";
inline constexpr const char* kMsgDuplicateNameTail = "\nOnly the first is exported.";
inline constexpr const char* kMsgTextureNotNumbered =
    "Warning, '%s' uses a texture that has no image number (it is not in the file's image "
    "list and not a KIG image below the graphics folder), so its polygons are stored "
    "flat:\n";

// ---- Messages of the hierarchy, animation, shape-variant, bone and morph modes ------
inline constexpr int kDialogAnimation = 133;
inline constexpr int kDialogHierarchyChanges = 137;
inline constexpr int kDialogLowerDetail = 138;
inline constexpr const char* kMsgErrorLoadingFile = "Error loading file";
inline constexpr const char* kMsgMeshesNotInKif =
    "These objects in the max file have meshes and are not in the KIF\n";
inline constexpr const char* kMsgManyHierarchies =
    "There are %d hierarchies in the MAX scene,\nyou are only allowed 1";
inline constexpr const char* kPromptHierarchyName = "Enter a name for the hierarchy";
inline constexpr const char* kMsgHierarchyExists =
    "That hierarchy is already in the file\nReplace?";
inline constexpr const char* kMsgNodesNotInHierarchyFatal =
    "Error, not saving - nodes not in hierarchy:\n";
inline constexpr const char* kMsgNodesNotInHierarchy =
    "Warning, these objects were not put in the hierarchy\n";
inline constexpr const char* kMsgHierarchyChunksFailed =
    "Nasty wierd error creating hierarchy chunks";
inline constexpr const char* kMsgNoNucleusExit = "Exiting - no nucleus";
inline constexpr const char* kMsgNoHierarchy = "KIF file has no hierarchy";
inline constexpr const char* kMsgHierarchyNoName = "KIF file corrupt (hierarchy with no name)";
inline constexpr const char* kPromptSelectHierarchy = "Select a hierarchy from the list";
inline constexpr const char* kMsgUnrecognisedLine = "Unrecognised line %d in sequence text file";
inline constexpr const char* kMsgNoSequencesFile = "Couldn't open sequences file";
inline constexpr const char* kMsgErrorWithStrings = "Error with strings";
inline constexpr const char* kMsgSequenceExists =
    "You already have that sequence, continuing will overwrite it";
inline constexpr const char* kMsgExportingFrames = "Exporting %d frames";
inline constexpr const char* kMsgManyFrames =
    "%d frames is quite large, are you sure\nyou want to continue?";
inline constexpr const char* kMsgIncorrectHierarchy = "Error, incorrect hierarchy";
inline constexpr const char* kMsgNoAnimationData =
    "Warning, there is no animation data for these objects\n";
inline constexpr const char* kMsgFrameCountMismatch = "'%s' has %d frames\nWas expecting %d frames";
inline constexpr const char* kMsgBizarre2 =
    "Bizarre error no. 2\nobject name :%s\nnumber string :%s\nframe number :%d\nnum frames "
    "%d\n";
inline constexpr const char* kMsgDefaultOrientation =
    "Would you like to get a default orientation from another sequence?";
inline constexpr const char* kMsgNoAvailableSequences = "No available sequences.\nAborting export.";
inline constexpr const char* kPromptFirstFrameFrom = "Use first frame from which sequence?";
inline constexpr const char* kMsgSequenceNotInNode = "Sequence not in this node";
inline constexpr const char* kMsgSequenceNotInParent = "Sequence not in parent";
inline constexpr const char* kMsgParentNoFrames = "Parent node %s has no frames";
inline constexpr const char* kMsgParentNoChildFrame = "Parent node '%s' not have childs frame!";
inline constexpr const char* kMsgAugmentedMergeQuestion = "Do you want augmented merge?";
inline constexpr const char* kPromptAlternateName = "Name for alternate shape set";
inline constexpr const char* kMsgShapeSetExists =
    "That name is already used by a shape set\nReplace?";
inline constexpr const char* kMsgNoChangedShapes = "Exiting - no changed shapes";
inline constexpr const char* kNoShape = "NO SHAPE";
inline constexpr const char* kMsgDifferentRoot =
    "Hierarchy has different root object , aborting export";
inline constexpr const char* kMsgNoHierarchyChanges = "No hierarchy changes detected";
inline constexpr const char* kPromptBonesHierarchy =
    "Export vertex connections for which hierarchy?";
inline constexpr const char* kPromptBonesObject = "Export vertex connections for which object?";
inline constexpr const char* kMsgNoSceneObjectInKif =
    "None of the objects within the Max scene are within the kif file";
inline constexpr const char* kMsgNoPhysique =
    "The selected object doesn't have a physique modifier";
inline constexpr const char* kMsgPhysiqueFailed = "Failed to get physique data";
inline constexpr const char* kMsgBoneVertexCount =
    "Error.\nShape in kif file has % d vertices (before hard edging).\nBut shape in scene has "
    "%d vertices.\n";
inline constexpr const char* kMsgVertexBoneOutside =
    "Error.\nVertex %d is attached to '%s' , which isn't in the selected hierarchy";
inline constexpr const char* kMsgMorphCounts =
    "Wrong number of polygons / vertices in '%s'\nOriginal = %d Vert, %d Poly\nNew = %d Vert , "
    "%d Poly";
inline constexpr const char* kListMorphAdded = "Morph data added";
inline constexpr const char* kListMorphIgnoredMax = "Ignored max objects";
inline constexpr const char* kListMorphIgnoredKif = "Ignored kif objects";
inline constexpr const char* kCheckDontAddMorph = "Don't add morph data to selected";
// Our additions: a hierarchy deeper than a KIF file can nest, a Collada morph scene
// (its reader's morph import is not trusted), and a sequence named on the command line
// that the sequences file does not list.
inline constexpr const char* kMsgHierarchyTooDeep =
    "Error, the hierarchy is nested deeper than a KIF file can hold (%d levels)";
inline constexpr const char* kMsgColladaMorph =
    "Morph targets cannot be taken from Collada files; export the scene as glTF instead";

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
// The same with several arguments, each filling the next conversion (%s, %d or % d).
std::string formatTexts(const char* format, std::initializer_list<std::string> arguments);

} // namespace kif_exp
