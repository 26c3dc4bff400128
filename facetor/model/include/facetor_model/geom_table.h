// geom_table.h: the object table, the per-object arrays, the selection lists and the
// Dravik reference figure.
//
// Walk every object newest first:
//   for (int16_t i = geomTool().lastGeomObjUsed; i != -1; i = geomTool().geomObj[i].prev)
// or use geomObjWalk(). Functions taking a slot ignore -1 and slots not in use unless
// stated otherwise.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "facetor_model/geom_state.h"

namespace facetor {

// --- table ---------------------------------------------------------------------------
void initGeomObjList();                  // empties the table (arrays must be released first)
std::int16_t findAvailableGeomObj();     // allocates, names "OBJECT0000"..., -1 when full
void killActiveGeomObj(std::int16_t i);  // releases slot i (arrays freed, slot pushed on free list)
void deleteGeomObj(std::int16_t i);      // the same; ignores -1
void releaseAllGeomObj();                // releases every object in use, newest first
bool geomObjInUse(std::int16_t i);       // slot i is a valid index and on the used list
std::vector<std::int16_t> geomObjWalk(); // used slots, newest first
GEOMOBJ* selectedGeomObj();              // the selected object, or null
void setGeomObjName(GEOMOBJ& o, std::string_view name); // cut to 255 characters

// --- arrays --------------------------------------------------------------------------
// Grows or shrinks object i's arrays by one step of the growth rule: a count above
// half the capacity doubles it (never past kMaxGrowCapacity); otherwise a capacity
// above its initial size with a count below a quarter of it halves. A reallocation
// clears gbJustSaved; a failed one leaves the arrays as they were.
void checkVertexFaceListsSizeGeomObj(std::int16_t i);
// Makes room for extraVertices more vertices and extraFaces more faces, doubling as
// often as needed. False (nothing changed) when a count would pass kMaxElementCount,
// a capacity would pass kMaxGrowCapacity or memory runs out.
bool makeRoomGeomObj(std::int16_t i, int extraVertices, int extraFaces);
// Gives a free slot in-use arrays of the given capacities, empty. False on failure.
bool allocGeomObjArrays(GEOMOBJ& o, int vertexCapacity, int faceCapacity);
// Appends to object i after making room; the new index, or -1 with an info-bar error
// ("$r7$g2$b2ERROR: Too Many Vertices In Object!" / "...Faces...") when full.
std::int16_t appendGeomObjVertex(std::int16_t i, const point_4& v);
std::int16_t appendGeomObjFace(std::int16_t i, const GEOMFACE& f);
// Reports the refusal of an operation that would overflow object arrays.
void reportGeomObjFull(bool vertices);

// --- objects -------------------------------------------------------------------------
std::int16_t createDefaultGeomObj(); // box of gLastWidth × gLastHeight × gLastLength
void reApplyVertex();                // box vertices of the selected object × gfOneMetre
void createDravikGeomObj();          // the 2-metre reference figure
void checkDravikSize();              // gfOneMetre from the figure's height
std::int16_t finishCreateVertex(float x, float y, float z); // appends to the selected object
void nextAutoColour(GEOMOBJ& o); // colour from autoRed... and advances them

// Object space to world space in place: matrix × v, then + (x, y, z).
void updateGeomObjPos(const GEOMOBJ& o, point_4* points, int count);
// Every vertex v of object i becomes m × v (no translation).
void applyRotationToGeomObjVertex(std::int16_t i, const matrix_4x4& m);
point_4 getAverageVertexFromGeom(std::int16_t i); // mean of all vertices, (0,0,0) if none
point_4 getVertexAverageSelected();               // mean of selected vertices, w = 1

// --- selection lists -------------------------------------------------------------------
bool checkVertexSelected(std::int16_t index);
bool checkFaceSelected(std::int16_t index);
bool checkVertexSelectedFromList(std::int16_t index, const std::int16_t* list, int count);
bool checkFaceSelectedFromList(std::int16_t index, const std::int16_t* list, int count);
void removeSelectedVertexFromList(std::int16_t index);
void removeSelectedFaceFromList(std::int16_t index);
// Appends unless present; false when the list already holds 256 entries.
bool addSelectedVertex(std::int16_t index);
bool addSelectedFace(std::int16_t index);
void clearSelectionLists();
// The selected entries below the selected object's counts, duplicates dropped, in list order.
std::vector<std::int16_t> validSelectedVertices();
std::vector<std::int16_t> validSelectedFaces();

} // namespace facetor
