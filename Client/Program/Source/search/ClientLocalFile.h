#pragma once
// The client's local data file, the block file in which record sets keep
// their orders and databases their tag lists while the client runs. The
// frame opens it at start-up and names it here; commands that build orders
// find it here.
//
// REQUIRES: the UI thread.

namespace norvane {
class LLFCB;
}  // namespace norvane

namespace norvane::selection {

// Null until the frame has named it.
LLFCB* ClientLocalDataFile();
// Null forgets it (at shut-down, before the file is deleted).
void SetClientLocalDataFile(LLFCB* file);

}  // namespace norvane::selection
