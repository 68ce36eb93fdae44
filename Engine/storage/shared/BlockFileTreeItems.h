#pragma once
// The items of a block file as the blocks of its B-trees: reads and writes
// go through the page cache (Items.h).
//
// REQUIRES: the file's header and layout are loaded (LoadHeaderAndLayout);
// the engine's window thread.

#include "Engine/storage/shared/TreeItemStore.h"

namespace norvane {

class BlockFile;

class BlockFileTreeItems : public TreeItemStore {
 public:
  explicit BlockFileTreeItems(BlockFile& file) : file_(file) {}

  Status readItem(TreeAddress address, bool writeIntent, const uint8_t** data,
                  uint32_t* length) override;
  Status writeItem(TreeAddress* address, const uint8_t* data, uint32_t length) override;
  uint32_t addressWidth() const override;
  bool inlineLeaves() const override;

  BlockFile& file() { return file_; }

 private:
  BlockFile& file_;
};

}  // namespace norvane
