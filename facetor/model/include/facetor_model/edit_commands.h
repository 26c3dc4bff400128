// edit_commands.h: the requests behind the action bars and the workers the dialogs call.
//
// A request checks its preconditions in order, reports the first failure in the info
// bar (hold 500) and otherwise acts at once or posts the menu command of its dialog.
// Every command acts on the selected object (gSelectedObject) and its selection lists;
// selection entries at or beyond the object's counts are ignored. Operations that
// append vertices or faces check for room first and, when the object cannot hold the
// result, refuse with an info-bar error and change nothing.
#pragma once

#include <cstdint>

#include "facetor_model/geom_types.h"

namespace facetor {

// --- requests (action bars) ------------------------------------------------------------
void requestGeomObjCreate();   // posts 40021
void nameGeomObj();            // posts 40014
void chooseGeomObjColour();    // colour dialog through the Interaction hook
void deleteGeomObjConfirm();   // posts 40020
void mergeObjects();           // posts 40018
void requestTransformObject(); // posts 40015
void requestRotateObject();    // posts 40029
void requestGeomObjScale();    // posts 40022
void hideSelectedGeomObject();
void hideUnSelectedGeomObjects();
void unhideAllGeomObjects();
// createDravikGeomObj() (geom_table.h) is the "Make Dravik" request.
void selectGeomObjByName(); // posts 40019
void centerPivotOnObject();
void requestObjectInfo(); // posts 40027
void deleteSelectedFaces();
void flipSelectedFaceNormals();
void subDivideSelectedFaces(); // posts 40013
void splitObject();            // posts 40014 for the new object
void hideSelectedFaces();
void hideUnSelectedFaces();
void unhideAllFaces();
void createObjectVertex(); // posts 40016
void deleteSelectedVertex();
void mergeObjectVertex();            // posts 40017
void transformObjectVertex();        // posts 40015
void requestChangeVertexSnapState(); // posts 40028

// --- workers -------------------------------------------------------------------------
// Adds (dx, dy, dz), in world units, to every selected vertex of the selected object.
void doTransformObjectVertex(float dx, float dy, float dz);
// Multiplies every vertex by x%, y%, z% (× 0.01 each), then all three by overall%.
void scaleVertex(float xPercent, float yPercent, float zPercent, float overallPercent);
// Merges the selected vertices into their mean; returns the number of faces removed.
int doMergeObjectVertex();
// Merges object `other` into the selected object and releases it. False when refused.
bool doMergeObject(std::int16_t other);
// Subdivide the selected faces (faces whose links are invalid are left as they are).
void subDivideSelectedFacesFaceCenter();
void subDivideSelectedFacesEdge();

// --- shared list operations ---------------------------------------------------------------
// Removes the listed faces of the selected object, keeping the order of the rest in an
// array of the same capacity (then one growth-rule step); empties the face selection.
void deleteFacesFromList(const std::int16_t* list, int count);
// The same for vertices; clears gbJustSaved. Links are not touched (see adjustLink).
void deleteVertexFromList(const std::int16_t* list, int count);
// index minus the number of selected vertices below it.
std::int32_t adjustLink(std::int32_t index);

} // namespace facetor
