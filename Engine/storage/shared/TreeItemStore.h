#pragma once
// The item operations a B-tree cursor needs from the file that holds its
// blocks. The block-file form reads and writes items in the page cache; a
// test may put an in-memory or fault-injecting one in its place.
//
// REQUIRES: one thread (see BlockFile.h).

#include <cstdint>

#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class TreeItemStore {
 public:
  virtual ~TreeItemStore() = default;
  // The item's bytes at an item address. The bytes stay valid until the
  // next item operation. With writeIntent the item's sector is marked dirty
  // and the write bracket is opened; the caller stores and closes it.
  virtual Status readItem(TreeAddress address, bool writeIntent, const uint8_t** data,
                          uint32_t* length) = 0;
  // Stores length bytes as the item at *address (0 deletes it); *address
  // is changed when the item moves.
  virtual Status writeItem(TreeAddress* address, const uint8_t* data, uint32_t length) = 0;
  // The file's disk-address width (3 to 5).
  virtual uint32_t addressWidth() const = 0;
  // True for files of format version 3 or later, where a one-entry leaf may
  // live in the tree address.
  virtual bool inlineLeaves() const = 0;
};

}  // namespace norvane
