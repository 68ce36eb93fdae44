/*
 * Recomputes selection levels that depend on another record window after that window's record or
 * selection has changed. RelationalUpdate marks all windows and levels, visits each window once
 * and then resets the marks. A visit first brings the windows it reads from up to date, then
 * reruns the affected levels from the lowest upwards. The relationalMarks carry the result from a
 * source window to its readers, so they have to last until the final window is visited. The idle
 * pass gets here through RelationalUpdateServices.
 */
#include "Client/Program/Source/windows/RelationalUpdate.h"

#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/seams/RelationalUpdateServices.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/dialogs/DialogTexts.h"
#include "Client/Program/Source/search/dialogs/LevelRerun.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {

namespace {

using selection::HistoryEntry;
using selection::kLevelCheckRelational;
using selection::kLevelRecompute;
using selection::kLevelRecomputed;

void UpdateWindowLevels(PerWindow* window);

// The visited mark is set before the update starts. Two windows that read from each other
// therefore end the recursion: the second visit to the first window returns at once.
void Visit(PerWindow* window) {
  if ((window->relationalMarks & kRelationalVisited) != 0) return;
  window->relationalMarks |= kRelationalVisited;
  if ((window->relationalMarks & kRelationalToUpdate) != 0) UpdateWindowLevels(window);
}

// The lowest level from the current one down (while levels are still to be
// checked) that a changed source asks to recompute and nothing blocks; the
// sources are brought up to date first.
Level* LowestToRecompute(PerWindow* window) {
  Level* lowest = nullptr;
  for (Level* level = window->currentLevel;
       level != nullptr && (level->flags & kLevelCheckRelational) != 0; level = level->parent) {
    bool blocked = false;
    for (HistoryEntry* entry = level->history; entry != nullptr; entry = entry->next) {
      if (!HistoryEntry::readsOtherWindow(entry->spec)) continue;
      PerWindow* source = PerWindow::fromWindow(entry->spec.otherWindow);
      if (source == nullptr) {
        // The source window is gone, so the relation can no longer be recalculated. Clearing the
        // option makes this entry block the level just below.
        entry->spec.options &= ~kRelationRecalculate;
      } else if ((entry->spec.options & kRelationRecalculate) != 0) {
        Visit(source);
        // Only the first condition decides which change matters. A relational condition reacts to
        // a new current record in the source, a from-window condition to a recomputed level there.
        const std::uint32_t kind = entry->spec.conditions[0].flags;
        if (((source->relationalMarks & kRelationalRecordChanged) != 0 &&
             (kind & kConditionRelational) != 0) ||
            ((source->relationalMarks & kRelationalLevelRecomputed) != 0 &&
             (kind & kConditionFromWindow) != 0)) {
          level->flags |= kLevelRecompute;
        }
      }
      // An entry that reads another window without recalculation freezes its level. The walk then
      // stops, and neither this level nor the ones below it are chosen.
      if ((entry->spec.options & kRelationRecalculate) == 0) blocked = true;
    }
    if (blocked) break;
    if ((level->flags & kLevelRecompute) != 0) lowest = level;
  }
  return lowest;
}

// With levels A, B and C, C being current and only A's source changed, A is rerun first and marks
// B, then B marks C. Each rerun clears the level's check flag, so the next walk stops above it and
// the loop comes to an end. A window in edit mode is left as it is.
void UpdateWindowLevels(PerWindow* window) {
  if (window->inEditMode()) return;
  bool currentRecomputed = false;
  for (Level* level = LowestToRecompute(window); level != nullptr;
       level = LowestToRecompute(window)) {
    (void)selection::RerunLevel(window, level);
    level->flags = (level->flags | kLevelRecomputed) & ~(kLevelCheckRelational | kLevelRecompute);
    // The children were selected from the old result of this level, so they have to be run again
    // on the new one.
    for (Level* child = level->firstChild; child != nullptr; child = child->nextSibling) {
      child->flags |= kLevelRecompute;
    }
    if (level == window->currentLevel) currentRecomputed = true;
    if (level->firstChild == nullptr) break;
  }
  window->relationalMarks &= static_cast<std::uint8_t>(~kRelationalToUpdate);
  if (currentRecomputed) {
    window->relationalMarks |= kRelationalLevelRecomputed;
    SendToRingWindows(window->window, 2, 0, kRecordLevelChanged, 1,
                      reinterpret_cast<LParam>(window->currentLevel));
  }
  // Read after the reruns, because these can move the current record. Readers of this window see
  // the mark when they come to compare.
  const std::int32_t record = PerWindow::getCurrentRecordNumber(window);
  if (record != window->lastRecordSeen) {
    window->lastRecordSeen = record;
    window->relationalMarks |= kRelationalRecordChanged;
  }
}

// Matches the callback shape of Level::forEach; the second argument is not used.
void MarkLevel(Level* level, void*) {
  level->flags = (level->flags | kLevelCheckRelational) & ~kLevelRecomputed;
}

class RelationalUpdater final : public RelationalUpdateServices {
 public:
  void runPending() override { RelationalUpdate(); }
};

}  // namespace

void RelationalUpdate() {
  bool pending = false;
  for (PerWindow* window = PerWindow::first(); window != nullptr;
       window = window->nextPerWindow()) {
    if (window->relationalUpdatePending) pending = true;
    // Cleared before any work is done, so a request made during the update stays for the next run.
    // The loop goes on after the first hit to clear the flag on each window.
    window->relationalUpdatePending = false;
  }
  if (!pending) return;
  selection::WaitCursorScope wait;
  for (PerWindow* window = PerWindow::first(); window != nullptr;
       window = window->nextPerWindow()) {
    // A window's change marks of its own (set before the update) stay.
    window->relationalMarks = static_cast<std::uint8_t>(
        kRelationalToUpdate |
        (window->relationalMarks & (kRelationalRecordChanged | kRelationalLevelRecomputed)));
  }
  // All levels must be marked before the first visit, because a visit can lead into any other
  // window.
  Level::forEach(MarkLevel, nullptr);
  for (PerWindow* window = PerWindow::first(); window != nullptr;
       window = window->nextPerWindow()) {
    if (window->window != 0) Visit(window);
  }
  for (PerWindow* window = PerWindow::first(); window != nullptr;
       window = window->nextPerWindow()) {
    // A separate loop, since a window visited late may still need the marks of an earlier one.
    window->relationalMarks = 0;
    if (window->currentLevel != nullptr) MarkLevel(window->currentLevel, nullptr);
  }
}

void InstallRelationalUpdate() {
  // Static because the installed pointer is used for as long as the program runs.
  static RelationalUpdater updater;
  InstallNeighbour<RelationalUpdateServices>(&updater);
}

}  // namespace norvane::windows
