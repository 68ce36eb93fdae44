#pragma once
// Asks the frame to open a database again (message 1342), as a record
// window does once it has closed itself over a database that must be
// opened anew (after a rebuild that superseded it).
//
// REQUIRES: the UI thread.

namespace norvane {

class ROpenDataFile;

// The request names the database by its display name, opens it with the
// conversation's open mode less the create bit and holds a use of its
// server; false (nothing posted, nothing held) without a database, a
// name or a frame.
bool PostReopenRequest(ROpenDataFile* database);

}  // namespace norvane
