#pragma once
// Special terms of the word index: named record sets (kept lists) stored
// as terms whose key is the byte 0x00 followed by the key bytes of the
// set's name, each with a record tree of bare record numbers.
//
// REQUIRES: the engine's window thread.

#include <cstdint>

#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/KeptTermTree.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane {

class TermRules;

inline constexpr uint32_t kMaxSpecialTermKey = kMaxKeptTermKey;  // 0x00 and 64 key bytes

// InsertBitmapKeys (KeptTermTree.h) fills the record trees.

// Makes the bitmap (null: no records) the record set of a special term.
// With keepExisting the records are added to those the term has. An
// override root, when given, is stored as the term's record tree instead
// of the one built. A term left without records is removed
// (SetKeptTermRecords over the file's term tree).
Status SetTermRecords(WordIndexFile& file, const RecordBitmap* bitmap, const uint8_t* key,
                      uint32_t keyLength, uint32_t recordWidth, bool keepExisting,
                      const TreeAddress* rootOverride);

// The key of a kept list's name: 0x00, then the key bytes of 0x10 and
// above that the index-term rules make of the name (read as UTF-8 when
// utf8 is set, else as Windows-1252). 34 for a name that gives no key byte
// or more than 64 of them.
Status KeptListKey(TermRules* rules, const uint8_t* name, uint32_t nameLength, bool utf8,
                   uint8_t out[kMaxSpecialTermKey], uint32_t* outLength);

// Stores a named record set under its name; 0, 34 for an unusable name, or
// a status.
Status StoreKeptList(WordIndexFile& file, TermRules* rules, const RecordBitmap* bitmap,
                     const uint8_t* name, uint32_t nameLength, bool keepExisting, bool utf8);

// Reads the record set of a special term's record tree into bitmap
// (cleared first).
Status CollectSpecialTermRecords(WordIndexFile& file, TreeAddress recordRoot, RecordBitmap* bitmap);

// Copies every special term of source into destination (a rebuilt
// database): with keep, only the records in it; with map, record i
// becomes map[i] (0 drops it). A term that cannot be read is skipped; a
// failure to store ends the copy with its status. 255 when the work
// bitmaps cannot be made; 0 when the source's index cannot be loaded.
Status CopySpecialTerms(WordIndexFile& destination, WordIndexFile& source, const RecordBitmap* keep,
                        const uint32_t* map, uint32_t mapCount);

}  // namespace norvane
