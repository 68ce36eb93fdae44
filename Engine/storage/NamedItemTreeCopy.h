#pragma once
// Carrying the reserved trees of record slots 3 (the password table: 8-byte
// keys) and 4 (variable-length keys), each with 24 bytes of data per entry,
// over into a rebuilt database.
//
// REQUIRES: the engine's window thread.

#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;

// Only for a target of format version 4 or later (else 0). A source of
// version 4 or later: both trees are copied entry by entry into new trees
// of the target, which become its slots 3 and 4. An older source: the
// target's password table becomes a one-entry tree holding the
// no-password digest. The tree operations' statuses.
Status CopyNamedItemTrees(DataFile* target, DataFile* source);

}  // namespace norvane
