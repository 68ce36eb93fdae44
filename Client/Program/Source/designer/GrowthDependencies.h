#pragma once
// Which item edges move when a merge block of automatic height grows. At a
// save, for a format with such blocks, every block gets a push set: the
// anchors (item edges, by the numbers the item block gives them) that lie
// below it with nothing in between, directly or through other items; the
// editor's growthMatrix holds the anchors that hang from the top of the
// record body. Bit N stands for the end of the body. The format's '>'
// item stores the editor's set as row 0 and the blocks' sets as rows 1 to
// K, which the record renderer reads (formats/GrowthCache.h).
//
// Only objects whose top row lies in the record body take part. A line or
// box taller than one row and a background graphic have two edges, top
// (anchor k) and bottom (k + 1); other objects one (k), k being the
// object's saveIndex; a block's own growth is its anchor k + 1.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/designer/FEDObject.h"

namespace norvane::designer {

// Builds the sets for anchorCount anchors; false when memory runs out
// (the sets may then be missing or partly built).
bool ComputeGrowthDependencies(FormatEditor* editor, int32_t anchorCount);

// Whether bit is set in a set of the size ComputeGrowthDependencies makes.
bool HasAnchorBit(const std::vector<uint8_t>& set, int32_t bit);

// The object's rectangle as the computation sees it: its cells, or what
// it occupies on the canvas when that is less tall.
CellRect EffectiveRect(const FormatEditor* editor, FEDObject* object);

}  // namespace norvane::designer
