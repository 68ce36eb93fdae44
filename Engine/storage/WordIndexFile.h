#pragma once
// The state of one database file that its word index uses: where the items
// of its B-trees live, the term-tree root and term count of the information
// item, the record-number width, the slot-0 flags of the header, the
// numeric-field state and the term watchers. The root and count live in
// one place: a data file's own (which its information item is written
// from), or, for an index of its own such as one in memory, ownRoot.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <vector>

#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/Status.h"
#include "Engine/storage/shared/TreeItemStore.h"

namespace norvane {

// Kind bits of a field in the numeric-field state.
inline constexpr uint8_t kFieldKindNumberAdded = 1;
inline constexpr uint8_t kFieldKindWordAdded = 2;
inline constexpr uint8_t kFieldKindNumberRemoved = 4;
inline constexpr uint8_t kFieldKindWordRemoved = 8;

// One kind byte per field and whether the bytes were computed since the
// last change of one; bits holds one bit per field (bit f mod 8 of byte
// f / 8), set when the field holds numbers only, as last computed.
struct NumericFieldState {
  std::vector<uint8_t> kinds;
  std::vector<uint8_t> bits;
  bool computed = false;
};

// A validation conversation that watches one field for terms that come and
// go.
struct TermWatcher {
  uint16_t field = 0;
  bool added = false;
  bool removed = false;
};

// The term-tree root and the number of word terms in the tree.
struct WordIndexRoot {
  TreeAddress termRoot;    // offset byte 0: no term tree yet
  uint32_t termCount = 0;  // word terms in the term tree
};

struct WordIndexFile {
  WordIndexFile() = default;
  // root may point at ownRoot, so a copy would share the original's.
  WordIndexFile(const WordIndexFile&) = delete;
  WordIndexFile& operator=(const WordIndexFile&) = delete;

  TreeItemStore* items = nullptr;
  uint32_t recordWidth = 4;  // bytes of a record number inside keys: 2, 3 or 4
  WordIndexRoot ownRoot;
  WordIndexRoot* root = &ownRoot;  // never null
  // The root or count changed since the owner last stored them.
  bool informationDirty = false;
  bool slotZeroUsed = false;
  bool slotZeroChanged = false;
  NumericFieldState* numericFields = nullptr;  // null: none kept
  // The watchers of the file's terms (the data file's list, newest
  // first); null: none.
  const std::vector<TermWatcher*>* termWatchers = nullptr;

  // Loads the information item (term-tree root and term count) into root
  // the first time the index is used; null when the state is filled
  // already.
  Status (*loadInformation)(WordIndexFile* file, void* context) = nullptr;
  void* loadContext = nullptr;
  bool informationLoaded = false;

  Status ensureInformation() {
    if (informationLoaded || loadInformation == nullptr) return kStatusOk;
    const Status st = loadInformation(this, loadContext);
    if (st == kStatusOk) informationLoaded = true;
    return st;
  }
  uint32_t addressWidth() const { return items->addressWidth(); }
};

}  // namespace norvane
