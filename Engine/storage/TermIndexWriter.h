#pragma once
// Applies the changes of one term after another to the word index: adds
// and removes the record keys of a term's record tree and keeps the term
// tree, the term count, the field kinds and the term watchers in step.
//
// Per term: beginTerm, then addRecordKey and DeleteWRN in ascending key
// order, then finishTerm. A new term's added keys are gathered whole and
// its record tree built from them bottom-up when the term is finished (or
// a removal comes). A present term's added keys are gathered in a buffer
// of the most one block change takes and inserted as runs; a seek is made
// only when a key passes the existing key that the buffered keys precede.
// After a failure the writer's state for the current term is unspecified;
// the next beginTerm starts afresh.
//
// A writer made on a file without a term tree treats every term as new and
// appends them in order: its terms must come in ascending key order. With
// gathered appends, such a writer keeps the new terms' entries and builds
// the term tree from them bottom-up; they are in the tree, counted and
// told to the term watchers only once appendGathered (or the writer's end)
// has stored them.
//
// REQUIRES: the engine's window thread; no other writer on the same file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/shared/IndexCursor.h"

namespace norvane {

inline constexpr uint32_t kTermWriterBufferBytes = kTreeMaxAddedBytes;
inline constexpr uint32_t kMaxTermKeyLength = 66;   // prefix of 2 and 64 key bytes
inline constexpr uint32_t kMaxRecordKeyLength = 5;  // ordinal byte and 4-byte number
inline constexpr uint8_t kOrdinalOfPart = 128;      // a part of a compound term
inline constexpr uint8_t kMaxWholeTermOrdinal = 127;

class TermIndexWriter {
 public:
  // Loads the information item when needed (see status()).
  explicit TermIndexWriter(WordIndexFile& file, bool gatherAppends = false);
  // Stores what is gathered; a failure is logged.
  ~TermIndexWriter();
  TermIndexWriter(const TermIndexWriter&) = delete;
  TermIndexWriter& operator=(const TermIndexWriter&) = delete;

  // The status of loading the information item; other calls return it too.
  Status status() const { return status_; }

  // Looks the term up; record keys of this term are recordKeyLength bytes.
  Status beginTerm(const uint8_t* key, uint32_t keyLength, uint32_t recordKeyLength);
  // Adds one record key (of the length beginTerm named).
  Status addRecordKey(const uint8_t* key);
  // Adds count keys lying one after another, as addRecordKey each;
  // *added is the keys added before a failure.
  Status addRecordKeys(const uint8_t* keys, size_t count, size_t* added);
  // Writes the term's entry back: inserts a new term, rewrites a moved
  // record-tree root in place, deletes a term whose record tree emptied.
  Status finishTerm(const uint8_t* key, uint32_t keyLength);

  bool isNewTerm() const { return isNewTerm_; }

  // At most how many new terms are coming, and their key bytes: a writer
  // that gathers them takes the room for their entries at once (a hint; a
  // failure to take it is left to the gathering).
  void expectTerms(size_t terms, size_t keyBytes);

  // Appends the gathered new terms to the term tree, counts them and tells
  // the watchers. 0 when nothing is gathered; after a failure the gathered
  // terms are dropped, neither in the tree nor counted.
  Status appendGathered();

 private:
  friend Status DeleteWRN(TermIndexWriter& writer, const uint8_t* key);

  void startEmptyTerm();
  Status buildNewTerm();
  Status insertBuffered();
  Status seekTerm(const uint8_t* key, uint32_t keyLength, uint8_t** data);
  void noteTermChange(const uint8_t* key, uint32_t keyLength, bool added);
  void storeTermRoot();

  WordIndexFile& file_;
  Status status_ = kStatusOk;
  IndexCursor termCursor_;
  IndexCursor recordCursor_;
  TreeAddress rootFound_;
  uint32_t recordKeyLength_ = 0;
  bool isNewTerm_ = false;
  bool isChanged_ = false;
  bool noTermTree_ = false;
  bool appendOnly_ = false;
  bool hasBound_ = false;
  uint8_t buffer_[kTermWriterBufferBytes] = {};
  uint32_t fill_ = 0;
  uint8_t bound_[kMaxRecordKeyLength] = {};
  bool gatherAppends_ = false;
  std::vector<uint8_t> gathered_;  // whole term-tree entries
  bool gatheringKeys_ = false;     // a new term's keys go to newKeys_
  std::vector<uint8_t> newKeys_;
};

// Removes one record key from the writer's current term. 17 (and the log
// line "DeleteWRN(%08.8lX): ERROR, code=%d") when the key is not there.
Status DeleteWRN(TermIndexWriter& writer, const uint8_t* key);

// Applies one change of the field kind byte for a term key that was added
// or removed (judged by the first byte after the field prefix).
void NoteFieldKind(NumericFieldState* state, uint16_t field, uint8_t firstTermByte, bool added);

}  // namespace norvane
