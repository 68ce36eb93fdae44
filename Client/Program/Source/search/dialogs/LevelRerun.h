#pragma once
// Recomputing a selection level from the searches that made it, as the
// relational update does when a window that the level reads has changed:
// each history entry runs again, oldest first, on what the parent level
// holds now, and the level takes the result and rebuilds its order.
//
// REQUIRES: the UI thread.

#include "Engine/storage/shared/Status.h"

namespace norvane {
class PerWindow;
}  // namespace norvane

namespace norvane::selection {

class BMCB;
class HistoryEntry;
class Level;

// Runs one entry again into bitmap (the level being rebuilt), by the
// entry's verb: Select and Select also search a copy of the parent's
// records into it, Exclude removes from it (first made a copy of the
// parent's), Exclude also from it as it stands, Include adds to it (first
// a copy of the parent's) and the fresh selection fills it. 0 on success
// (600 too, which under Select takes every candidate); any other status,
// 249 for Escape, is a failure.
[[nodiscard]] Status RerunEntry(PerWindow* window, Level* parent, BMCB* bitmap,
                                HistoryEntry* entry);

// Every entry of the level again, oldest first; the first failure keeps
// the level as it was (its status). On success the level takes the new
// records (StoreLevelResult).
[[nodiscard]] Status RerunLevel(PerWindow* window, Level* level);

// The level takes the bitmap and rebuilds its order for its sequence (a
// carry-stop sequence first made none); a failed or cancelled build leaves
// the level unordered with no sequence.
void StoreLevelResult(PerWindow* window, Level* level, BMCB* bitmap);

}  // namespace norvane::selection
