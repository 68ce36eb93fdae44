#pragma once
// The history window (the list of a record window's selection levels and
// their searches) as the frame, search and record-window code use it. The
// defaults show no history window.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/seams/NeighbourService.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

class WorkspaceItemReader;
class WorkspaceItemWriter;

namespace selection {
class Level;
}  // namespace selection

class HistoryServices : public NeighbourService {
 public:
  virtual void destroyWindow() { called("HistoryServices::destroyWindow"); }
  // The active record window changed; the history window shows its levels.
  virtual void followActive(WindowHandle active) {
    (void)active;
    called("HistoryServices::followActive");
  }
  virtual void forget(WindowHandle window) {
    (void)window;
    called("HistoryServices::forget");
  }
  // A search gave the window's level a new newest history entry; newLevel
  // when the level itself is new.
  virtual void add(WindowHandle window, selection::Level* level, bool newLevel) {
    (void)window, (void)level, (void)newLevel;
    called("HistoryServices::add");
  }
  // History of selections: shows (or hides) the history window.
  virtual void show(bool visible) {
    (void)visible;
    called("HistoryServices::show");
  }
  // The history window's workspace item (999): written at a save (its id,
  // -1 when none was written), and given back at a restore.
  virtual std::int32_t freezeWindow(WorkspaceItemWriter* writer) {
    (void)writer;
    called("HistoryServices::freezeWindow");
    return -1;
  }
  virtual void thawWindow(WorkspaceItemReader* reader, std::int32_t itemId) {
    (void)reader, (void)itemId;
    called("HistoryServices::thawWindow");
  }
};

inline HistoryServices& History() { return Neighbour<HistoryServices>(); }

}  // namespace norvane
