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
#include <utility>
#include <vector>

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

// One posting of a record tree: {record, ordinal byte}.
using RecordPosting = std::pair<uint32_t, uint8_t>;

// Appends the postings of the record tree at root whose ordinal byte is
// below ordinalLimit, in tree order, to postings. The keys are ordered by
// ordinal first, so the walk ends at the first key at or above the limit.
// 0, 27 for a record key of the wrong length, 255 when the list cannot
// grow, or the index's read status.
Status AppendRecordPostings(WordIndexFile& file, TreeAddress root, uint8_t ordinalLimit,
                            std::vector<RecordPosting>* postings);

}  // namespace norvane
