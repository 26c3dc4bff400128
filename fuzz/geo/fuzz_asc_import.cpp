// Fuzzes ASC import, then runs the editing commands that read faces over the result.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "facetor_model/asc_file.h"
#include "facetor_model/edit_commands.h"
#include "facetor_model/geo_file.h"
#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"

using namespace facetor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  resetGeomToolState();
  importAscText(std::string_view(reinterpret_cast<const char*>(data), size));
  GeomToolState& s = geomTool();
  s.gSelectedObject = s.lastGeomObjUsed;
  if (const GEOMOBJ* o = selectedGeomObj()) {
    for (int k = 0; k < o->numFaces && k < 8; ++k) addSelectedFace(static_cast<std::int16_t>(k));
    for (int k = 0; k < o->numVertex && k < 4; ++k) addSelectedVertex(static_cast<std::int16_t>(k));
    flipSelectedFaceNormals();
    subDivideSelectedFacesEdge();
    for (int k = 0; k < 4; ++k) addSelectedFace(static_cast<std::int16_t>(k));
    splitObject();
    s.gSelectedObject = s.lastGeomObjUsed;
    for (int k = 0; k < 3; ++k) addSelectedVertex(static_cast<std::int16_t>(k));
    doMergeObjectVertex();
  }
  (void)exportAscText("fuzz");
  (void)serializeGeomFile();
  // No reset on the way out: the next input starts with one, and each reset walks the
  // whole 8192-slot table (the largest cost per input).
  return 0;
}
