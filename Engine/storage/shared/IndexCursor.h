#pragma once
// A cursor over one B-tree of a block file (block format in BTreeBlock.h):
// it descends to a key, steps forwards and backwards in key order, inserts
// and deletes entries, splitting and joining blocks, and keeps a one-entry
// tree of a small fixed key inside the root address.
//
// The owner sets root_, keyLength_, dataLength_ (level_ stays -1) before
// use and stores root_ back after every update. The path is valid only
// until another cursor or item operation changes the same tree; owners
// re-seek after such changes.
//
// The current entry is the one that ends at the position of the deepest
// level in use; a position at a block's first entry stands for the
// ancestor entry that precedes that block.
//
// REQUIRES: one thread (see BlockFile.h).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/Status.h"
#include "Engine/storage/shared/TreeItemStore.h"

namespace norvane {

// Construction flags.
inline constexpr uint32_t kCursorBorrowed = 1;   // no use of the file is held
inline constexpr uint32_t kCursorTemporary = 2;  // the tree is deleted at the end

// update modes.
inline constexpr int kUpdateDelete = 0;
inline constexpr int kUpdateInsertAfter = 1;
inline constexpr int kUpdateInsertBefore = 2;
inline constexpr int kUpdateAppendInOrder = 3;  // as after, filling leaves

// seek's nextPlace_: where the entry after the one found (or the insertion
// point) is.
inline constexpr int kNextElsewhere = 0;
inline constexpr int kNextInBlock = 1;
inline constexpr int kNextNone = 2;  // the key is the tree's last

// The longest entry, with a child pointer, buildFromSorted takes: a block
// then holds three, so that one taken back from a full block leaves two.
inline constexpr uint32_t kTreeBuildEntryMost = 80;

// A run of entries as stepRun answers it: count entries (at least 1) of
// entryBytes bytes (key and data) each, the first key at keys, key i at
// keys + i * entryBytes with its data right after it.
struct CursorRun {
  const uint8_t* keys = nullptr;
  uint32_t keyLength = 0;
  uint32_t entryBytes = 0;
  uint32_t count = 0;
};

// An entry a step answered; its pointers are valid until the next item
// operation.
struct CursorEntry {
  bool taken = false;
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0;
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
};

// What a descent learnt of the blocks on its path: for each interior block,
// the entries on either side of the child it took, which bound the keys of
// every block below. A seek given the bounds of the cursor's last descent
// starts at the deepest block of that path whose range holds its key and
// reads only the blocks below it, where a seek from the root reads the
// blocks above again: a scan that seeks from one key range to the next
// (a term in one field after another) shares the upper levels. The bounds
// hold while the cursor stands in the block its descent ended in (steps
// inside that leaf keep them) and nothing changes the tree; the owner
// forgets them (levels 0) whenever the tree may have changed.
struct DescentBounds {
  struct Separator {
    bool present = false;
    uint32_t length = 0;
    uint8_t key[kTreeItemMaxBytes];
  };
  int levels = 0;  // blocks on the recorded path; 0: nothing recorded
  TreeAddress root;
  TreeAddress last;  // the block the descent ended in
  Separator below[kTreeMaxLevels];
  Separator above[kTreeMaxLevels];

  void forget() { levels = 0; }
};

class IndexCursor {
 public:
  struct PathLevel {
    TreeAddress block;
    uint32_t position = 0;  // the byte offset just after the entry passed
  };

  IndexCursor(TreeItemStore* file, uint32_t flags);
  ~IndexCursor();
  IndexCursor(const IndexCursor&) = delete;
  IndexCursor& operator=(const IndexCursor&) = delete;

  // For cursors made with new and shared: the last release deletes.
  void addRef() { ++useCount_; }
  void release();
  static void releaseIfAny(IndexCursor* cursor) {
    if (cursor != nullptr) cursor->release();
  }

  void setFile(TreeItemStore* file) { file_ = file; }
  TreeItemStore* file() const { return file_; }

  // 0 found (the cursor on the entry), 17 absent (the cursor at the
  // insertion point). The outputs (each may be null) point into the block
  // and are valid until the next item operation.
  Status seek(const uint8_t* key, uint32_t length, TreeCompare compare, const uint8_t** outKey,
              uint32_t* outKeyLength, const uint8_t** outData, uint32_t* outDataLength);
  // seek for a forward walk from the key, with the walk's first step
  // (step 0, the key itself, when it is found and `after` is false; else
  // step 1) taken when the block the descent ended in holds that entry:
  // *stepped then says so, the cursor stands as after that step and the
  // outputs (as step's, each may be null) point into the block, which is
  // not read again. Otherwise the caller takes the step. Answers as seek.
  // With bounds (see DescentBounds) the descent starts where the bounds
  // of the last one allow and records its own in them.
  Status seekAndStep(const uint8_t* key, uint32_t length, TreeCompare compare, bool after,
                     bool* stepped, const uint8_t** outKey, uint32_t* outKeyLength,
                     const uint8_t** outData, uint32_t* outDataLength,
                     DescentBounds* bounds = nullptr);
  // Moves n entries (0: the current entry again); 14 when there is none.
  // run = the entries readable one after another from the returned key in
  // the stepping direction without leaving the block (fixed keys in a
  // leaf), else 1.
  Status step(const uint8_t** outKey, uint32_t* outKeyLength, const uint8_t** outData,
              uint32_t* outDataLength, int n, uint32_t* outRun);
  // Moves forwards to the next entry and answers it with the entries after
  // it in the same leaf (fixed keys; otherwise the one entry), so that a
  // walk reads each leaf once. The cursor stands on the run's last entry,
  // the next call answers what follows it; 14 when there is none. The run
  // points into the block and is valid until the next item operation.
  Status stepRun(CursorRun* out);
  // Gives every entry of the tree in order to visit, as stepRun from an
  // unpositioned cursor would, but reads each block once: a leaf's entries
  // come as one run (fixed keys; otherwise one entry a run), an interior
  // entry as a run of one, and an interior block is kept in a copy while
  // its subtrees are read. visit answers false to stop. The run points
  // into the block and is valid until the next item operation. 0 at the
  // end or when stopped, or the read status; the cursor is left
  // unpositioned.
  Status walkRuns(bool (*visit)(void* context, const CursorRun& run), void* context);
  // Deletes the current entry (mode 0) or inserts one entry, or a run of
  // fixed-length keys without data, where the cursor stands (modes 1 to
  // 3). Keys are not compared. 20 for an entry or run that would add more
  // than 208 bytes to a block, before anything is changed.
  Status update(const uint8_t* key, uint32_t keyLength, const uint8_t* data, int mode);
  // Appends a run of whole entries, each as a block of this tree holds it
  // (a variable key: its length byte, the key, the data), at the end of
  // the tree as kUpdateAppendInOrder appends one: one block write for the
  // run where it fits the last leaf. Keys are not compared, and each entry
  // must be one that update would take alone; the cursor is left
  // unpositioned. 20 for a run above kTreeMaxAddedBytes, before anything
  // is changed.
  Status appendRun(const uint8_t* entries, uint32_t bytes);
  // Builds an empty tree from whole entries in key order (each as
  // appendRun takes them) bottom-up, a level at a time: every block is
  // written once, filled as far as the splits of appends in order fill
  // them, and the entry that ends a block moves up as its separator. Keys
  // are not compared; the cursor is left unpositioned. 36 when the tree is
  // not empty, 20 for an entry whose interior form exceeds
  // kTreeBuildEntryMost, both before anything is written; 255 when no
  // memory is left.
  Status buildFromSorted(const uint8_t* entries, size_t bytes);
  // Marks the current block dirty and opens the cache write bracket so that
  // the caller may change the current entry's data in place through the
  // pointer seek or step returned, then close it (EndCacheWrite). 17 when
  // the cursor is not on a stored block (nothing is opened then).
  Status makeWritable();
  // Frees every block; the tree is empty and the cursor not positioned.
  Status deleteTree();
  // Levels from the root to the leftmost leaf (0 for an empty tree).
  Status depth(int* out);
  // Marks every block of the tree dirty.
  Status touchAll();

  TreeAddress root_;
  uint32_t keyLength_ = 0;  // 0: variable-length keys
  uint32_t dataLength_ = 0;
  int level_ = -1;                  // -1: not positioned
  int nextPlace_ = kNextElsewhere;  // set by seek only (seekAndStep's step leaves it)
  PathLevel path_[kTreeMaxLevels + 1];
  uint32_t useCount_ = 1;
  bool temporary_ = false;
  bool borrowed_ = false;

 private:
  TreeShape shape() const;
  Status readBlock(TreeAddress address, TreeBlockView* view);
  // seek's descent: *block is the last block read; *entry the entry found.
  Status descendTo(const uint8_t* key, uint32_t length, TreeCompare compare, TreeBlockView* block,
                   TreeEntry* entry, DescentBounds* bounds = nullptr);
  // The level a descent to key may start at under the bounds (0: the
  // root); *mayBeLast whether no block above it has an entry after the key.
  int boundedStart(const DescentBounds& bounds, const uint8_t* key, uint32_t length,
                   TreeCompare compare, bool* mayBeLast) const;
  Status readLevel(int level, TreeBlockView* view);
  Status startAtRoot(bool atEnd, TreeBlockView* view);
  Status descendInto(TreeAddress child, bool toEnd, TreeBlockView* view);
  Status normalize();
  Status stepForward(int* remaining, TreeBlockView* block, TreeEntry* entry);
  Status stepBackward(int* remaining, TreeBlockView* block, TreeEntry* entry);
  Status insertEntries(const uint8_t* key, uint32_t keyLength, const uint8_t* data, int mode);
  Status placeEntries(const uint8_t* entries, uint32_t added, int mode);
  Status deleteCurrent();
  Status storeBlock(int level, uint8_t* work, uint32_t length, bool joinAllowed, bool fillLeft);
  Status writeBlock(int level, const uint8_t* work, uint32_t length);
  Status storeRoot(const uint8_t* work, uint32_t length);
  Status splitBlock(int level, const uint8_t* work, uint32_t length, bool joinAllowed,
                    bool fillLeft);
  Status joinBlock(int level, const uint8_t* work, uint32_t length);
  void followSplit(int level, uint32_t separatorStart, uint32_t separatorEnd, uint32_t rightHeader,
                   TreeAddress left, TreeAddress right, uint32_t parentLeft, uint32_t parentRight);
  Status deleteItem(TreeAddress address);
  Status visitTree(TreeAddress address, int depth, bool free);

  TreeItemStore* file_;
  uint8_t rootLeaf_[8] = {};  // the leaf of an empty or inline root
};

// Calls visit(key) for every key of a tree of fixed-length keys after the
// cursor's position (from the first when it is not positioned), a leaf's
// run at a time; visit answers false to stop. Each run is copied first, so
// visit may read or write items of the file. 0 at the end or when stopped,
// 27 for a key of another length, or the read status.
template <typename Visit>
Status ForEachCursorKey(IndexCursor& cursor, uint32_t keyLength, Visit&& visit) {
  uint8_t copy[kTreeItemMaxBytes];
  constexpr Status kStopped{-1};
  // Copies a run and visits its keys: 0 go on, kStopped, or a status.
  auto visitRun = [&](const CursorRun& run) -> Status {
    if (run.keyLength != keyLength) return kStatusDamagedTreeBlock;
    const uint64_t bytes = static_cast<uint64_t>(run.count) * run.entryBytes;
    if (bytes > sizeof copy) return kStatusDamagedTreeBlock;
    std::memcpy(copy, run.keys, static_cast<size_t>(bytes));
    for (uint32_t i = 0; i < run.count; ++i) {
      if (!visit(static_cast<const uint8_t*>(copy + i * run.entryBytes))) return kStopped;
    }
    return kStatusOk;
  };
  if (cursor.level_ < 0) {
    // From the first key: the walk that reads each block once.
    struct Walk {
      decltype(visitRun)* visitOne;
      Status status = kStatusOk;
    } walk{&visitRun};
    const Status st = cursor.walkRuns(
        [](void* context, const CursorRun& run) {
          auto* w = static_cast<Walk*>(context);
          w->status = (*w->visitOne)(run);
          return w->status == kStatusOk;
        },
        &walk);
    if (st != kStatusOk) return st;
    return walk.status == kStopped ? kStatusOk : walk.status;
  }
  for (;;) {
    CursorRun run;
    const Status st = cursor.stepRun(&run);
    if (st == kStatusNoFurtherIndexEntry) return kStatusOk;
    if (st != kStatusOk) return st;
    const Status visited = visitRun(run);
    if (visited != kStatusOk) return visited == kStopped ? kStatusOk : visited;
  }
}

}  // namespace norvane
