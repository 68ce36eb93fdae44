#pragma once
// A font set as a workspace item of type 19 holding its 236-byte
// description, written once per set and shared by every holder on reading.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/services/files/WorkspaceItems.h"

namespace norvane {

// The set's item id (0 for no set, -1 when no item could be had); the
// item is written the first time the set is frozen.
int32_t FreezeFontSet(const FontSet* set, WorkspaceItemWriter* writer);
// The set of the item, its count raised (the reader keeps one reference
// until it closes); null unless the item holds exactly 236 bytes.
FontSet* ThawFontSet(WorkspaceItemReader* reader, int32_t item);

}  // namespace norvane
