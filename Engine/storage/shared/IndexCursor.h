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

#include <cstdint>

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
  // Moves n entries (0: the current entry again); 14 when there is none.
  // run = the entries readable one after another from the returned key in
  // the stepping direction without leaving the block (fixed keys in a
  // leaf), else 1.
  Status step(const uint8_t** outKey, uint32_t* outKeyLength, const uint8_t** outData,
              uint32_t* outDataLength, int n, uint32_t* outRun);
  // Deletes the current entry (mode 0) or inserts one entry, or a run of
  // fixed-length keys without data, where the cursor stands (modes 1 to
  // 3). Keys are not compared. 20 for an entry or run that would add more
  // than 208 bytes to a block, before anything is changed.
  Status update(const uint8_t* key, uint32_t keyLength, const uint8_t* data, int mode);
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
  int level_ = -1;  // -1: not positioned
  int nextPlace_ = kNextElsewhere;
  PathLevel path_[kTreeMaxLevels + 1];
  uint32_t useCount_ = 1;
  bool temporary_ = false;
  bool borrowed_ = false;

 private:
  TreeShape shape() const;
  Status readBlock(TreeAddress address, TreeBlockView* view);
  Status readLevel(int level, TreeBlockView* view);
  Status startAtRoot(bool atEnd, TreeBlockView* view);
  Status descendInto(TreeAddress child, bool toEnd, TreeBlockView* view);
  Status normalize();
  Status stepForward(int* remaining, TreeBlockView* block, TreeEntry* entry);
  Status stepBackward(int* remaining, TreeBlockView* block, TreeEntry* entry);
  Status insertEntries(const uint8_t* key, uint32_t keyLength, const uint8_t* data, int mode);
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

}  // namespace norvane
