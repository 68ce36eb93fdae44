#pragma once
// The term scan of a search term: walks the word index's term tree from
// the fixed part of the search text and gives out the index terms that
// match it, one per call: in one field; in every field the format file
// defines as indexed and the profile may search (field 0xFFFE); or, for a
// term compared without its field (0xFFFF), in every field of the format
// file that the profile may search, whatever its definition. Before it
// reads a field it applies that field's queued index changes, so that it
// sees current data.
//
// A scan resumes by key, not by cursor: after a time slice (235) or any
// repositioning it seeks again from the last key it saw, so that other
// commands may change the index between calls and no term is given out
// twice.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <memory>

#include "Engine/storage/SearchTerm.h"
#include "Engine/storage/TermIndexWriter.h"
#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class DataFileWordIndex;
class SelectionOwner;
struct WordIndexFile;

// Field number given out for a special term.
inline constexpr uint16_t kSpecialTermField = 0xFFFF;

struct TermMatchScan {
  TermMatchScan();
  ~TermMatchScan();
  TermMatchScan(const TermMatchScan&) = delete;
  TermMatchScan& operator=(const TermMatchScan&) = delete;

  SearchTerm term_;
  uint32_t firstLength_ = 0;   // bytes of the first text
  uint32_t secondLength_ = 0;  // bytes of the second text
  uint32_t fixedLength_ =
      0;  // bytes of the first text before a wildcard (or the exact leading bytes)
  // The first text is its fixed bytes and one any-run byte (a prefix such as
  // lib*): a key that starts with them matches without the pattern walk.
  bool plainPrefix_ = false;
  SelectionOwner* owner_ = nullptr;
  DataFile* file_ = nullptr;
  std::unique_ptr<DataFileWordIndex> bound_;  // the file's index, re-read at every repositioning
  WordIndexFile* index_ = nullptr;
  std::unique_ptr<IndexCursor> cursor_;
  uint8_t restart_[kMaxTermKeyLength] = {};
  uint32_t restartLength_ = 0;
  // The restart key and keep_ together always say where the scan stands:
  // every change of one sets the other.
  bool keep_ = false;       // continue after the restart key, not at it
  bool reposition_ = true;  // seek the restart key before the next step
  // The repositioning is the scan's own move to the next field or range,
  // in the same call and with the index as its last seek left it: the
  // seek may start below the root, where bounds_ allow.
  bool nearby_ = false;
  DescentBounds bounds_;      // of the cursor's last seek
  bool applyChanges_ = true;  // the current field's queued changes are still to be applied
  bool anyField_ = false;
  bool everyField_ = false;  // field 0xFFFF: the term in any field the profile may search
  bool ended_ = false;       // the term's field can hold no terms
  uint16_t field_ = 0;       // the field being scanned
  int nextStep_ = 1;         // entries the next forward step moves (0: the entry sought)
  // When first_.taken, the repositioning took that step already, from the
  // block its seek read: the entry it gave, for the step that follows at
  // once in the same call.
  CursorEntry first_;
  bool seenKey_ = false;      // a key was read in this call
  TreeAddress lastBlock_;     // the block of the last progress report
  uint32_t readyOffset_ = 0;  // the next entry of the ready terms
  uint8_t found_[kMaxTermKeyLength] = {};
};

// A new scan positioned before the first candidate of term; null when no
// memory is left. The owner gives the database (or an index in its place),
// the profile's excluded fields and the time slice; the scan keeps a copy
// of the term.
TermMatchScan* MakeTermMatchScan(SelectionOwner* owner, const SearchTerm& term);
// Frees the scan and clears the pointer.
void FreeTermMatchScan(TermMatchScan** scan);

// The next matching term: 0 with the field (kSpecialTermField for a special
// term), the key bytes after the field prefix (valid until the next call;
// at most 65 bytes) and the root of the term's record tree; 14 no more; 235
// the time slice is used up (call again); 34 a ready-term entry that is
// longer than 66 bytes or runs past its list; or an index status.
Status NextMatchingTerm(TermMatchScan* scan, uint16_t* field, const uint8_t** key,
                        uint32_t* keyLength, TreeAddress* records);

// Seeks a term key in the term tree; a leading 0x80 placeholder byte (the
// 2-byte form of a one-byte field prefix) is skipped. 0 found, 17 absent,
// or a status.
Status SeekTermKey(IndexCursor& cursor, const uint8_t* key, uint32_t length,
                   const uint8_t** outData);
// Positions the cursor for a forward walk from key: *firstStep receives
// the step that gives the next entry to read: 0 (the key itself, found and
// not kept) or 1 (the first larger key, or the one after a kept key). That
// step is taken where the seek's last block holds its entry (first->taken,
// the cursor moved on as the step moves it).
// With bounds the seek starts where they allow and records its own (see
// DescentBounds).
Status PositionBeforeKey(IndexCursor& cursor, const uint8_t* key, uint32_t length, bool keep,
                         int* firstStep, CursorEntry* first, DescentBounds* bounds = nullptr);
// key: the term's bytes after its field prefix. -1 before the matching
// range, 0 a match, 1 past it (stop), 2 no match but later keys may.
int CompareTermKey(const TermMatchScan& scan, const uint8_t* key, uint32_t length);
// True when the key (the term's bytes after its field prefix) matches the
// search term as the scan would match it.
bool TermKeyMatches(const SearchTerm& term, const uint8_t* key, uint32_t length);

}  // namespace norvane
