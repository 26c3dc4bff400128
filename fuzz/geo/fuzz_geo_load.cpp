// Fuzzes the .geo loader (Open/Merge) and the default library's record walk on the same
// bytes, then saves and exports what was loaded so every consumer sees hostile faces.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "facetor_model/asc_file.h"
#include "facetor_model/dialogs.h"
#include "facetor_model/geo_file.h"
#include "facetor_model/geom_state.h"
#include "facetor_model/geom_table.h"

using namespace facetor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  resetGeomToolState();
  const std::span<const std::uint8_t> bytes(data, size);
  loadGeomBytes(bytes);
  loadGeomBytes(bytes); // a merge on top
  const auto saved = serializeGeomFile();
  resetGeomToolState();
  loadGeomBytes(saved);
  (void)exportAscText("fuzz");

  // The same bytes as the default library, through the create dialog.
  GeomToolState& s = geomTool();
  s.pDefaultObjects.assign(data, data + size);
  s.haveDefaultObjects = true;
  const auto records = defaultLibraryRecords();
  if (auto d = openCreateObjectDialog()) {
    CreateObjectFields f = d->fields;
    f.useDefaultObject = true;
    f.defaultSelected = records.empty() ? -1 : static_cast<std::int32_t>(size % records.size());
    confirmCreateObject(f);
  }
  // No reset on the way out: the next input starts with one, and each reset walks the
  // whole 8192-slot table (the largest cost per input).
  return 0;
}
