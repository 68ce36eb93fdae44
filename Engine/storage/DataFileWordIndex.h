#pragma once
// The word index, sequence cache and automatic numbers of an open
// database (DataFile): binds the index state to the file's information
// item and header, and stores what changed back into them. The term-tree
// root and term count are the data file's own: index() reads and changes
// them in place.
//
// Use: attach, then the word-index routines on index(), then commit so
// that the data file's next flush writes the term-tree root, the term
// count and the header's slot-0 flag.
//
// REQUIRES: the engine's window thread; the file stays open while bound.

#include <cstdint>
#include <string>

#include "Engine/storage/OrderCache.h"
#include "Engine/storage/WordIndexFile.h"
#include "Engine/storage/shared/BlockFileTreeItems.h"

namespace norvane {

class DataFile;
class FmtFile;
class TermRules;

class DataFileWordIndex {
 public:
  explicit DataFileWordIndex(DataFile* file);
  DataFileWordIndex(const DataFileWordIndex&) = delete;
  DataFileWordIndex& operator=(const DataFileWordIndex&) = delete;

  // Loads header, layout and information item and fills index().
  Status attach();
  WordIndexFile& index() { return index_; }
  // Marks the information item dirty when the root or the term count
  // changed, and copies the slot-0 flags into the data file's header.
  void commit();

 private:
  static Status loadInformation(WordIndexFile* index, void* context);

  DataFile* file_;
  BlockFileTreeItems items_;
  WordIndexFile index_;
};

// The stored sequence cache of the database (the address in its
// information item); an unreadable one leaves the cache empty.
Status LoadOrderCache(DataFile* file, OrderCache* cache);
// Loads the file's sequence cache from its stored form the first time it
// is needed (an unreadable one leaves it empty).
void EnsureOrderCacheLoaded(DataFile* file);
// Stores the cache as a large object, records its address in the
// information item (marked dirty) and, for a non-empty cache, clears the
// address of record slot 0, whose tree the cache has taken over.
Status StoreOrderCache(DataFile* file, OrderCache* cache);
// The format file's default sequence as the first entry, with the tree of
// record slot 0 and the header's slot-0 flag.
Status CustomOrderFromFormatFile(DataFile* file, FmtFile* formatFile, OrderCache* cache);
// Writes the first entry's keys as the format file's default sequence.
Status StoreCustomOrderInFormatFile(const OrderCache& cache, FmtFile* formatFile);

// NextAutoNumber over the database's named items and word index, in its
// character set.
Status NextAutoNumberOf(TermRules* rules, DataFile* file, uint16_t field, std::string* out);

}  // namespace norvane
