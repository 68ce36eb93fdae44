#pragma once
// Trees of record-number keys (sequences, tag and kept lists): appending
// keys at the end of a tree in runs, and walking every key in order. Engine
// and client fill and read these trees with the same routines.
//
// Record numbers go into keys big-endian in 2, 3 or 4 bytes (PutKeyNumber);
// a record that its key width cannot hold is refused before anything is
// written, never cut to its low bytes.
//
// REQUIRES: one thread (see BlockFile.h).

#include <cstdint>
#include <functional>

#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class IndexCursor;
class TreeItemStore;

// A run of keys is inserted as one entry of at most this many bytes.
inline constexpr uint32_t kKeyRunBytes = 201;

// True when a key of width bytes (2, 3 or 4) can hold the record number.
bool RecordFitsKeyWidth(uint32_t width, uint32_t record);

// Appends length bytes of fixed keys of width bytes at the end of the
// cursor's tree, in runs of (201 / width) keys, each inserted unpositioned
// with the update mode given (1 after the last entry, 3 filling leaves).
// A trailing part of less than one key is left out. 0 or the first index
// status (the keys before it stay).
Status AppendKeyRuns(IndexCursor* cursor, uint32_t width, const uint8_t* keys, uint32_t length,
                     int mode);

// Appends record numbers as runs of keys at the end of a tree of fixed
// keys of width bytes (the tree an ordered list), filling leaves; *root
// follows the tree. 18 for a width other than 2 to 4; 34 (nothing
// written) when a record does not fit the width. 0 or an index status.
Status AppendRecordRuns(TreeItemStore* items, TreeAddress* root, uint32_t width,
                        const uint32_t* records, uint32_t count);

// Calls visit with every key of a tree of fixed keys of keyLength bytes, in
// order, until it answers false. 0, 27 for a key of another length, or the
// index status.
Status WalkTreeKeys(TreeItemStore* items, TreeAddress root, uint32_t keyLength,
                    const std::function<bool(const uint8_t* key)>& visit);

}  // namespace norvane
