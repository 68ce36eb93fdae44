#pragma once
// Giving a selection level its sequence: the order of the level's records
// is built, by restricting the parent level's order when that is as good
// (SeqRestrict) and by a full build otherwise (SeqBuild), behind the
// "Sequencing" progress dialog (10134).
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/search/SequenceOrdering.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
class PerWindow;
}  // namespace norvane

namespace norvane::selection {

class Level;

// True when the level's order may be the parent's restricted to it: the
// parent sorts by the same sequence and has its order, and no search of
// the level brought in records the parent did not hold (Include, the fresh
// selection).
bool MayRestrictParentOrder(const Level* level, const FieldSpec& sequence);

// The sequence for the window's level (null: its current level; none: 1).
// Without a level given the windows sharing the format file are sent 1030
// with the order; a level given takes the sequence and shows its bitmap
// in the new order. 1 done, 0 when the build failed or was cancelled (the
// level's sequence and order as they were).
int ApplyLevelSequence(WindowHandle window, PerWindow* data, const FieldSpec& sequence,
                       Level* level);

// Tests: the orderers used in place of SeqRestrict and SeqBuild (null: those).
struct LevelOrderers {
  decltype(&SeqRestrict) restrictOrder = &SeqRestrict;
  decltype(&SeqBuild) buildOrder = &SeqBuild;
};
void InstallLevelOrderers(const LevelOrderers* orderers);

}  // namespace norvane::selection
