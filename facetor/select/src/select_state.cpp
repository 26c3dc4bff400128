// select_state.cpp: the module state, its reset and the edit-level sync.
#include "select/select_state.h"

#include "facetor_model/geom_state.h"
#include "render/overlay.h"

namespace facetor::select {

GEOM_CAMERA initialCamera() {
  render::init_tables(); // the rotation reads the sine tables
  GEOM_CAMERA c;
  c.matrix.init();
  c.matrix.ConcatenateYRotation2(896);
  c.finalMatrix.init();
  c.oldMatrix.init();
  return c;
}

SelectState& selectState() {
  static SelectState state;
  return state;
}

void resetSelectState() {
  selectState() = SelectState{};
}

} // namespace facetor::select
