// object_dialog.h: "Edit object properties", the dialog behind edit_simple_object,
// edit_dsk_bad_guy and edit_x4_bad_guy.
#pragma once

#include "obkedit.h"

#include <cstdint>
#include <string>

namespace obkedit {

// The dialog's values, loaded from one of the three records and stored back into it.
// Plain words only, so Copy/Paste can carry them as bytes.
struct ObjectState {
  std::int32_t kind = 0;
  std::int32_t type = 0;
  std::int32_t extra = 0;     // subtype, weapons
  std::int32_t nameIndex = 0; // name / texturing index (bits 0-7 kept)
  std::uint32_t flags = 0;
  std::int32_t value1 = 0;
  std::int32_t value2 = 0;
  std::int32_t explosion = 0; // 0-3
  std::int32_t game = 0;      // kind 0: 0 DSK, other x4
  std::int32_t destruction = 0;
  std::int32_t distance = 0; // thousandths
  std::uint32_t objective = 0;
};

ObjectState loadState(const SimpleObjectRecord& r);
ObjectState loadState(const DskBadGuyRecord& r);
ObjectState loadState(const X4BadGuyRecord& r);
void storeState(const ObjectState& s, SimpleObjectRecord& r);
void storeState(const ObjectState& s, DskBadGuyRecord& r);
void storeState(const ObjectState& s, X4BadGuyRecord& r);

// Shows the dialog for s; true (s updated) when the user pressed OK and every value
// passed. namePrefix is put before the name-list file names.
bool editObjectProperties(ObjectState& s, const std::string& namePrefix);

} // namespace obkedit
