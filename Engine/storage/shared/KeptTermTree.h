#pragma once
// Kept lists over a tree of terms, as engine and client hold them: each
// term's key is the byte 0x00 followed by the key bytes of its name, and
// its data is the packed address of a tree of bare record-number keys. The
// engine keeps these terms in the word index, the client in the tree its
// local data file holds for an open database; both change them here.
//
// REQUIRES: one thread (see BlockFile.h).

#include <cstdint>

#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class TermRules;
class TreeItemStore;

inline constexpr uint8_t kKeptTermByte = 0x00;
inline constexpr uint32_t kMaxKeptTermKey = 65;  // 0x00 and 64 key bytes
inline constexpr uint32_t kBitmapRunBytes = 200;

// Seeks the term key in a term tree (byte order); *data (may be null)
// receives the entry's data, writable once the cursor is made writable.
Status SeekTerm(IndexCursor& term, const uint8_t* key, uint32_t keyLength, uint8_t** data);

// Inserts every record of the bitmap as a bare record-number key of the
// cursor's key width, in ascending order (descending when asked). Into an
// empty tree the keys are appended in runs of at most 200 bytes; into a
// tree that holds keys already each goes where it belongs (keys that are
// there are not added again). 34, nothing written, when a record does not
// fit the key width.
Status InsertBitmapKeys(IndexCursor& cursor, const RecordBitmap* bitmap, bool descending);

// Makes the bitmap (null: no records) the record set of the kept term key
// in the term tree at *termRoot of items. With keepExisting the records
// are added to those the term has. An override root, when given, is
// stored as the term's record tree instead of the one built. A term left
// without records is removed. *termRoot follows the tree.
Status SetKeptTermRecords(TreeItemStore* items, TreeAddress* termRoot, const RecordBitmap* bitmap,
                          const uint8_t* key, uint32_t keyLength, uint32_t recordWidth,
                          bool keepExisting, const TreeAddress* rootOverride);

// The key of a kept term's name (code points): 0x00, then the key bytes of
// 0x10 and above that the index-term rules make of the name's words (split
// at white space; characters outside the rules dropped). 34 for a name
// that gives no key byte or more than 64 of them.
Status KeptTermKey(TermRules* rules, const char32_t* name, size_t count,
                   uint8_t out[kMaxKeptTermKey], uint32_t* outLength);

}  // namespace norvane
