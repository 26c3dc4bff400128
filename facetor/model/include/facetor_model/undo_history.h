// undo_history.h: snapshots of the object table and the editor's undo and redo.
//
// A GeomSnapshot copies everything an edit can change: every object in use (slot,
// links, arrays up to their counts, capacities), the free list, the selection lists,
// the edit level, the unit of length and the special objects. Restoring one puts the
// table back exactly, slot for slot, and counts as a change (gbJustSaved cleared).
//
// UndoHistory builds steps on the model's change counter: settle() compares
// changeCount with the state it holds; when they differ and no interaction is still
// running, the held state becomes an undo step and the present is held instead. A
// handle drag or a held nudge key keeps settle() waiting, so each is one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "facetor_model/geom_types.h"

namespace facetor {

struct GeomSnapshot {
  struct Object {
    std::int16_t slot = -1;
    GEOMOBJ header; // arrays empty: the copies follow
    std::vector<point_4> vertices;
    std::vector<GEOMFACE> faces;
  };
  std::vector<Object> objects;        // in use, any order
  std::vector<std::int16_t> freeNext; // `next` of every free slot, by slot
  std::int16_t nextGeomObjFree = 0, lastGeomObjUsed = -1;
  std::int16_t gSelectedObject = -1, gSelectionLevel = kLevelObject, gModelDrawType = 0;
  std::vector<std::int16_t> selectedVertices, selectedFaces;
  std::int16_t gDravikObject = -1;
  float gfOneMetre = 4.0f;
  std::uint64_t changeCount = 0; // the model's counter when taken

  // Bytes of memory the snapshot holds (arrays and headers).
  std::size_t bytes() const;
};

GeomSnapshot captureGeomState();
// False (the model unchanged) when memory for the arrays cannot be had.
bool restoreGeomState(const GeomSnapshot& snapshot);

class UndoHistory {
public:
  static constexpr std::size_t kMinSteps = 100;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

  // Forgets every step and holds the present (New, Open, start-up).
  void reset();
  // Records a finished change as one step named `label` ("Transform", "Nudge"...).
  // Does nothing while the model is unchanged since the last settle. `busy`: an
  // interaction is still changing the model; wait for its end.
  void settle(const std::string& label, bool busy = false);
  // True when a change is waiting to be settled.
  bool pending() const;

  bool canUndo() const { return !m_undo.empty(); }
  bool canRedo() const { return !m_redo.empty(); }
  // Puts the model back one step; returns the step's label ("" when none).
  std::string undo();
  std::string redo();
  std::size_t undoSteps() const { return m_undo.size(); }
  std::size_t redoSteps() const { return m_redo.size(); }
  std::size_t bytes() const { return m_bytes; }

private:
  struct Step {
    GeomSnapshot state; // the model before the step (undo) or after it (redo)
    std::string label;
  };
  void trim();

  GeomSnapshot m_present;
  bool m_havePresent = false;
  std::deque<Step> m_undo; // oldest first
  std::vector<Step> m_redo;
  std::size_t m_bytes = 0;
};

} // namespace facetor
