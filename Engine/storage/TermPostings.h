#pragma once
// Reading one term's record tree: every record that holds the term, with
// the ordinal byte of each occurrence (the word's position in its field,
// 127 for the 127th word and later ones, 128 for a part of a compound
// word). The record keys are {ordinal byte, record number big-endian in
// the file's record width}, so a term's postings come ordered by position
// first and record second.
//
// REQUIRES: the engine's window thread.

#include <cstdint>

#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/shared/BTreeBlock.h"

namespace norvane {

// One record key; false stops the walk.
using TermPostingCallback = bool (*)(void* context, uint32_t record, uint8_t ordinal);

// Calls callback for each record key of the term (key with its field
// prefix). 0 when the walk ran to the end or was stopped, 17 when the term
// is not in the index, 27 for a record key of the wrong length, or the
// index's read status.
Status ForEachTermPosting(WordIndexFile& file, const uint8_t* key, uint32_t keyLength,
                          TermPostingCallback callback, void* context);

// As ForEachTermPosting for the record tree at root, as a term scan gives
// it, so that the term need not be sought again. 0 or 27 as there, or the
// index's read status.
Status ForEachRecordPosting(WordIndexFile& file, TreeAddress root, TermPostingCallback callback,
                            void* context);

}  // namespace norvane
