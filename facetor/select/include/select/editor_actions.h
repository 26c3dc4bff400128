// editor_actions.h: the geometry model behind the rendering engine's action bars and
// information bar.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "facetor_model/geom_state.h"
#include "render/overlay.h"

namespace facetor::select {

// Runs the model's requests for the action bars (render::EditorActions).
class ModelEditorActions final : public render::EditorActions {
public:
  bool objectSelected() const override;
  std::string selectedObjectName() const override;
  bool selectedObjectEditable() const override;
  void clearSelectedFaces() override;

  void requestGeomObjCreate() override;
  void nameGeomObj() override;
  void chooseGeomObjColour() override;
  void deleteGeomObjConfirm() override;
  void requestTransformObject() override;
  void requestRotateObject() override;
  void requestGeomObjScale() override;
  void mergeObjects() override;
  void hideSelectedGeomObject() override;
  void hideUnSelectedGeomObjects() override;
  void unhideAllGeomObjects() override;
  void createDravikGeomObj() override;
  void selectGeomObjByName() override;
  void centerPivotOnObject() override;
  void requestObjectInfo() override;
  void deleteSelectedFaces() override;
  void flipSelectedFaceNormals() override;
  void subDivideSelectedFaces() override;
  void splitObject() override;
  void hideSelectedFaces() override;
  void hideUnSelectedFaces() override;
  void unhideAllFaces() override;
  void createObjectVertex() override;
  void deleteSelectedVertex() override;
  void mergeObjectVertex() override;
  void transformObjectVertex() override;
  void requestChangeVertexSnapState() override;
};

// The model's info-bar hook written into the overlay's information bar: texts with the
// error prefix "$r7$g2$b2" hold the bar as errors, the rest are notices. Every text is
// also kept, in order, for scripted sessions and tests.
class OverlayInfoBar final : public facetor::InfoBarSink {
public:
  void showInfo(std::string_view text, float holdTime) override;
  std::vector<std::string> messages;
};

} // namespace facetor::select
