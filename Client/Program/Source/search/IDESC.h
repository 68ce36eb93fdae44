#pragma once
// The client's cursor over one B-tree of a local block file (the client's
// local data file or a workspace file): the sequences of record sets, the
// tag and kept lists of open databases and short text lists. It is the
// shared IndexCursor (block format, seek, step, update, split and join,
// one-entry leaves in the tree address) over the file's items, counted,
// with the record set that last positioned it and the tree copies.
//
// It is also the index cursor the server link's sequence requests fill
// (serverlink/SelectionObjects.h): their data are appended as fixed keys.
//
// Every operation that moves the cursor clears positionOwner; the record
// set that moved it sets itself again.
//
// REQUIRES: the UI thread. A returned key or data pointer stays valid
// until the next item operation on the file.

#include <cstdint>

#include "Client/Program/Source/serverlink/SelectionObjects.h"
#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class LLFCB;
class WorkspaceItemReader;
class WorkspaceItemWriter;
}  // namespace norvane

namespace norvane::selection {

// The record set of a record window (built with the record sets).
class Scan;

class IDESC final : public norvane::IDESC {
 public:
  // A new cursor holding one use of the file: an empty tree, widths 0, no
  // position. Null when memory runs out.
  static IDESC* create(LLFCB* file);
  // The same without a use of the file; its tree is freed when the last
  // use of the cursor goes.
  static IDESC* createTemporary(LLFCB* file);
  // Drops one use (null is ignored).
  static void release(IDESC* cursor);

  // Moves n entries (0: the current one again). 14 past either end (the
  // position is lost; the next step starts from that end again). run: the
  // entries readable one after the other from the key without leaving the
  // block.
  [[nodiscard]] static Status step(IDESC* cursor, const uint8_t** key, uint32_t* keyLength,
                                   const uint8_t** data, uint32_t* dataWidth, int n, uint32_t* run);
  // 0 found (on the entry), 17 absent (at the insertion point).
  [[nodiscard]] static Status seek(IDESC* cursor, const uint8_t* key, uint32_t keyLength,
                                   TreeCompare compare, const uint8_t** outKey,
                                   uint32_t* outKeyLength, const uint8_t** outData,
                                   uint32_t* outDataWidth);
  // Mode 0 deletes the current entry; 1 inserts after it (after the last
  // without a position), 2 before it, 3 after it filling leaves. A fixed
  // key width lets the key hold several keys, inserted as a run.
  [[nodiscard]] static Status update(IDESC* cursor, const uint8_t* key, uint32_t keyLength,
                                     const uint8_t* data, int mode);
  // Frees every block; the tree is empty and the cursor unpositioned.
  [[nodiscard]] static Status freeTree(IDESC* cursor);
  // Levels from the root down the first children (0 for an empty tree).
  [[nodiscard]] static Status height(IDESC* cursor, int* levels);
  // The destination takes the source's widths and an empty tree (an
  // existing one is not freed) and receives every entry in order.
  [[nodiscard]] static Status copyFrom(IDESC* destination, IDESC* source);
  // A new temporary cursor in the file holding a copy of the source's tree
  // (an empty one for no source). 255 when memory runs out.
  [[nodiscard]] static Status copyTree(IDESC** out, IDESC* source, LLFCB* file);
  // Sets the key width (data width 0) and appends the keys of the data
  // after the last entry, 201 bytes' worth at a time. 0 or the first error.
  [[nodiscard]] static Status appendFixedKeys(IDESC* cursor, uint32_t keyWidth, const uint8_t* data,
                                              uint32_t length);

  // Workspace item 6 (SelectionWorkspaceItems.cpp): the widths and the
  // root of a copy of the tree in the workspace's file. The item id (0
  // for null).
  static int32_t writeItem(IDESC* cursor, WorkspaceItemWriter* writer);
  // A copy of the stored tree in the reader's work file (freed with its
  // last use), one use for the caller; null for a missing or damaged item.
  static IDESC* readItem(WorkspaceItemReader* reader, int32_t itemId);

  LLFCB* file() const { return file_; }
  TreeAddress root() const { return cursor_.root_; }
  // Puts the cursor on another tree (unpositioned).
  void setRoot(TreeAddress root);
  uint32_t keyWidth() const { return cursor_.keyLength_; }
  uint32_t dataWidth() const { return cursor_.dataLength_; }
  void setWidths(uint32_t keyWidth, uint32_t dataWidth);
  bool ownsTree() const { return cursor_.temporary_; }
  int level() const { return cursor_.level_; }
  uint32_t useCount() const { return useCount_; }
  // Forgets the position and its owner: the next step starts from an end.
  void clearPosition();
  Scan* positionOwner() const { return positionOwner_; }
  void setPositionOwner(Scan* owner) { positionOwner_ = owner; }
  // The shared cursor itself, for callers that read its path.
  IndexCursor& cursor() { return cursor_; }

  // The server link's view: the record numbers of a built sequence.
  Status loadSequence(uint32_t width, const uint8_t* data, uint32_t length) override;
  void addRef() override { ++useCount_; }
  void release() override { release(this); }

 private:
  IDESC(LLFCB* file, bool temporary);
  ~IDESC();
  IDESC(const IDESC&) = delete;
  IDESC& operator=(const IDESC&) = delete;

  Scan* positionOwner_ = nullptr;
  uint32_t useCount_ = 1;
  LLFCB* file_;
  BlockFileTreeItems items_;
  // Declared after the items it reads: a temporary cursor frees its tree
  // when it is destroyed.
  IndexCursor cursor_;
};

// One counted use of a cursor. Copies share the cursor and hold a use of
// their own; the last use to go frees it.
class IndexCursorRef {
 public:
  IndexCursorRef() = default;
  // Takes over the caller's use of the cursor (null holds nothing).
  explicit IndexCursorRef(IDESC* cursor) : cursor_(cursor) {}
  IndexCursorRef(const IndexCursorRef& other);
  IndexCursorRef& operator=(const IndexCursorRef& other);
  ~IndexCursorRef() { release(); }

  bool isOpen() const { return cursor_ != nullptr; }
  IDESC* get() const { return cursor_; }
  // Before the first entry: the next step gives the first.
  void reset();
  // The next entry's key and data (either may be null); 14 past the end,
  // 245 when nothing is held.
  [[nodiscard]] Status step(const uint8_t** key, uint32_t* keyLength, const uint8_t** data,
                            uint32_t* dataWidth);
  // True when the key is in the tree by plain byte order (the cursor is
  // left on it, or at its insertion point).
  bool find(const uint8_t* key, uint32_t length);
  // Drops the use; the holder keeps nothing.
  void release();
  // The same: the holder forgets the cursor.
  void close() { release(); }

 private:
  IDESC* cursor_ = nullptr;
};

}  // namespace norvane::selection
