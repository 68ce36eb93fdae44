#pragma once
// One B-tree of the named items: keys are names of varying length compared
// without regard to case, the data of every entry a packed disk address of
// the file's width (a section's tree root in the directory, a value item
// in a section). The tree's root is its owner's to store after changes.
//
// REQUIRES: the engine's window thread; the file's header is loaded.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;

bool SameTreeAddress(TreeAddress a, TreeAddress b);

// Steps the cursor from the tree's first entry while visit answers false;
// true when visit stopped the walk (the cursor stands on that entry).
bool WalkTree(
    IndexCursor& cursor,
    const std::function<bool(const uint8_t* key, uint32_t keyLength, const uint8_t* data)>& visit);

class NamedTree {
 public:
  // The tree whose root is in the record slot; the slot's read status.
  Status openAtSlot(DataFile& file, uint32_t slot, uint32_t width);
  void open(DataFile& file, TreeAddress root, uint32_t width);

  // True when the name is found (data, when not null, gets the entry's
  // address); on false, absent() tells "not there" from a failure.
  bool find(const char* name, TreeAddress* data);
  bool absent() const { return absent_; }
  // Inserts an entry for a name that is not there.
  Status insert(const char* name, TreeAddress data);
  // Stores data into the entry of name in place.
  bool setData(const char* name, TreeAddress data);
  // Visits the entries in key order while visit answers true.
  void forEach(const std::function<bool(const std::string&, TreeAddress)>& visit);
  // The first name that sorts after name.
  bool nextAfter(const char* name, std::string* next);
  // Stores the root into the slot (as a checked slot entry).
  Status storeRootInSlot(DataFile& file, uint32_t slot);

  TreeAddress root() const { return cursor_->root_; }
  TreeAddress rootAtOpen() const { return rootAtOpen_; }
  uint32_t width() const { return width_; }
  IndexCursor& cursor() { return *cursor_; }

 private:
  Status seek(const char* name, const uint8_t** data);

  std::optional<BlockFileTreeItems> store_;
  std::optional<IndexCursor> cursor_;
  TreeAddress rootAtOpen_;
  uint32_t width_ = 0;
  bool absent_ = false;
};

}  // namespace norvane
