// dialogs.h: what the editing dialogs do, without any dialog.
//
// The application opens a dialog when a request posts its menu command; it fills the
// fields from the matching open...() function and, on Confirm, passes the fields to the
// confirm...() function. Numbers are in metres, degrees or percent as the dialogs show
// them. Every confirm function does nothing when the object it needs is gone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace facetor {

// 40014 "DTOOL_NAMEENTRY": the selected object's name.
std::optional<std::string> openNameDialog();
void confirmNameDialog(const std::string& name); // cut to 255 characters

// World units per metre the default shape library is stored at (each shape one metre
// on every side); the create dialog scales shapes by sizes in metres from there.
inline constexpr float kLibraryUnitsPerMetre = 4.0f;

// 40021 "DTOOL_OBJCREATE". Opening makes the default box (selected); nothing when the
// table is full, and then Confirm changes nothing.
struct CreateObjectFields {
  std::string name;
  float x = 0, y = 0, z = 0;               // metres
  float width = 4, height = 4, length = 4; // metres
  bool useDefaultObject = false;
  std::int32_t defaultSelected = -1; // list index, -1 = none chosen
};
struct CreateObjectDialog {
  CreateObjectFields fields;
  bool libraryEnabled = false;           // the check box, list and label are enabled
  std::vector<std::string> libraryNames; // in file order
};
std::optional<CreateObjectDialog> openCreateObjectDialog();
void confirmCreateObject(const CreateObjectFields& fields);
void cancelCreateObject(); // deletes the box made on opening

// 40015 "DTOOL_TRANSFORM".
struct TransformDialog {
  float pivotX, pivotY, pivotZ; // read-only, metres
  float x, y, z;                // last offsets, metres
};
std::optional<TransformDialog> openTransformDialog();
void confirmTransform(float dx, float dy, float dz);

// 40029 "DTOOL_ROTATION": angles in degrees, applied x, then y, then z.
std::optional<std::array<float, 3>> openRotationDialog();
void confirmRotation(float ax, float ay, float az);

// 40022 "DTOOL_OBJSCALE": always opens at 100 percent.
std::optional<std::array<float, 4>> openScaleDialog();
void confirmScale(float xPercent, float yPercent, float zPercent, float overallPercent);

// 40016 "DTOOL_COORD": the vertex, in world units relative to the pivot.
std::optional<std::array<float, 3>> openCoordDialog();
void confirmCoord(float x, float y, float z);

// 40017 "DTOOL_MERGEVERTEX".
void confirmMergeVertex();

// 40018 "DTOOL_MERGEOBJECT": names of the objects in use except the selected, hidden
// and protected ones, newest first. Confirm merges the oldest such object of that name.
std::vector<std::string> openMergeObjectDialog();
void confirmMergeObject(const std::string& chosen);

// 40019 "DTOOL_SELECTOBJECT": names of the objects in use except hidden ones, newest
// first. Confirm selects the oldest such object of that name.
std::vector<std::string> openSelectObjectDialog();
void confirmSelectObject(const std::string& chosen);

// 40020 "DTOOL_DELETEOBJYN".
void confirmDeleteObject();

// 40027 "DTOOL_OBJINFO": name, vertex count, face count ("%i").
struct ObjectInfo {
  std::string name;
  int numVertex = 0;
  int numFaces = 0;
};
std::optional<ObjectInfo> openObjectInfoDialog();

// 40028 "DTOOL_SNAPSTATE".
struct SnapSettings {
  bool active = true;
  bool toObjectVertex = true;
  float range = 2.0f;
};
std::optional<SnapSettings> openSnapDialog();
void confirmSnapDialog(const SnapSettings& settings);

// 40013 "DTOOL_SUBDIVIDE": true = "Face Center Division", else edge based.
void confirmSubdivide(bool faceCentre);

} // namespace facetor
