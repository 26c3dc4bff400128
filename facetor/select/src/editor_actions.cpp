// editor_actions.cpp: action bars to model requests, model messages to the info bar.
#include "select/editor_actions.h"

#include "facetor_model/edit_commands.h"
#include "facetor_model/geom_table.h"

namespace facetor::select {

// These queries go through selectedGeomObj. With no object selected they give false or an empty
// name.
bool ModelEditorActions::objectSelected() const {
  return selectedGeomObj() != nullptr;
}
std::string ModelEditorActions::selectedObjectName() const {
  const GEOMOBJ* o = selectedGeomObj();
  return o ? std::string(o->name) : std::string{};
}
bool ModelEditorActions::selectedObjectEditable() const {
  const GEOMOBJ* o = selectedGeomObj();
  // A protected object counts as not editable, and EditorSession::setLevel then refuses every
  // level except object.
  return o != nullptr && !o->isProtected();
}
// Only the count is reset. The list entries stay in place but are no longer counted.
void ModelEditorActions::clearSelectedFaces() {
  geomTool().gNumSelectedFaces = 0;
}

// Each request method from here on forwards to the facetor model function of the same name. This
// gives the renderer's action bars, which EditorSession hands this object to, a single interface.
void ModelEditorActions::requestGeomObjCreate() {
  facetor::requestGeomObjCreate();
}
void ModelEditorActions::nameGeomObj() {
  facetor::nameGeomObj();
}
void ModelEditorActions::chooseGeomObjColour() {
  facetor::chooseGeomObjColour();
}
void ModelEditorActions::deleteGeomObjConfirm() {
  facetor::deleteGeomObjConfirm();
}
void ModelEditorActions::requestTransformObject() {
  facetor::requestTransformObject();
}
void ModelEditorActions::requestRotateObject() {
  facetor::requestRotateObject();
}
void ModelEditorActions::requestGeomObjScale() {
  facetor::requestGeomObjScale();
}
void ModelEditorActions::mergeObjects() {
  facetor::mergeObjects();
}
void ModelEditorActions::hideSelectedGeomObject() {
  facetor::hideSelectedGeomObject();
}
void ModelEditorActions::hideUnSelectedGeomObjects() {
  facetor::hideUnSelectedGeomObjects();
}
void ModelEditorActions::unhideAllGeomObjects() {
  facetor::unhideAllGeomObjects();
}
void ModelEditorActions::createDravikGeomObj() {
  facetor::createDravikGeomObj();
}
void ModelEditorActions::selectGeomObjByName() {
  facetor::selectGeomObjByName();
}
void ModelEditorActions::centerPivotOnObject() {
  facetor::centerPivotOnObject();
}
void ModelEditorActions::requestObjectInfo() {
  facetor::requestObjectInfo();
}
void ModelEditorActions::deleteSelectedFaces() {
  facetor::deleteSelectedFaces();
}
void ModelEditorActions::flipSelectedFaceNormals() {
  facetor::flipSelectedFaceNormals();
}
void ModelEditorActions::subDivideSelectedFaces() {
  facetor::subDivideSelectedFaces();
}
void ModelEditorActions::splitObject() {
  facetor::splitObject();
}
void ModelEditorActions::hideSelectedFaces() {
  facetor::hideSelectedFaces();
}
void ModelEditorActions::hideUnSelectedFaces() {
  facetor::hideUnSelectedFaces();
}
void ModelEditorActions::unhideAllFaces() {
  facetor::unhideAllFaces();
}
void ModelEditorActions::createObjectVertex() {
  facetor::createObjectVertex();
}
void ModelEditorActions::deleteSelectedVertex() {
  facetor::deleteSelectedVertex();
}
void ModelEditorActions::mergeObjectVertex() {
  facetor::mergeObjectVertex();
}
void ModelEditorActions::transformObjectVertex() {
  facetor::transformObjectVertex();
}
void ModelEditorActions::requestChangeVertexSnapState() {
  facetor::requestChangeVertexSnapState();
}

// Every message is kept in messages. Text that starts with the same $r7$g2$b2 prefix
// EditorSession::setLevel uses for its error goes to the bar as an error; anything else goes as a
// notice.
void OverlayInfoBar::showInfo(std::string_view text, float holdTime) {
  messages.emplace_back(text);
  if (text.starts_with("$r7$g2$b2"))
    render::infoBar().error(text, holdTime);
  else
    render::infoBar().notice(text, holdTime);
}

} // namespace facetor::select
