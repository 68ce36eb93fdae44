#pragma once
// Points the look-ups that record reading, deleting and indexing make
// through hooks at the members a DataFile holds: the set of live records
// (its baseset) and the sequence cache whose orders a changed field makes
// stale, and the reference counts of the stored objects that record
// writing and deleted records change (ObjectReferences.h). The engine
// installs them once at start; storage tests that work without them leave
// them out.
//
// REQUIRES: the engine's window thread.

namespace norvane {

void InstallDataFileHooks();
// Back to no hooks (for tests).
void RemoveDataFileHooks();

}  // namespace norvane
