#pragma once
// Asks the frame to open a database again, as a record window does once it
// has closed itself over a database that must be opened anew (after a
// rebuild that superseded it). The request goes to the frame thread through
// its task queue.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/frame/FrameWindow.h"

namespace norvane {

class ROpenDataFile;

// The request: the database's display name, its conversation's open mode
// less the create bit, and a use of its server. Null without a database or
// a name.
OwnedOpenFileRequest MakeReopenRequest(ROpenDataFile* database);
// Queues that request for the frame; false (nothing queued, nothing held)
// without a database, a name or a frame that takes the task.
bool PostReopenRequest(ROpenDataFile* database);

}  // namespace norvane
