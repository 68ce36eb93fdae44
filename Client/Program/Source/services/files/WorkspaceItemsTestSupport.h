#pragma once
// For tests: a workspace held in memory that is written and read through
// the item interfaces, with the writer's and reader's rules for ids,
// written items and kept objects.

#include <cstring>
#include <vector>

#include "Client/Program/Source/services/files/WorkspaceItems.h"

namespace norvane::workspace_test {

class MemoryWorkspace final : public WorkspaceItemWriter, public WorkspaceItemReader {
 public:
  struct Item {
    std::uint32_t type = 0;
    std::int32_t id = 0;
    std::uintptr_t identity = 0;
    bool written = false;
    std::vector<std::uint8_t> data;
    void* object = nullptr;
    ObjectRelease release = nullptr;
    bool read = false;
  };

  ~MemoryWorkspace() { closeReader(); }

  int itemFor(std::uint32_t type, std::uintptr_t identity, std::int32_t* itemId) override {
    if (identity == 0) {
      *itemId = 0;
      return 1;
    }
    for (Item& item : items) {
      if (item.type == type && item.identity == identity) {
        *itemId = item.id;
        return item.written ? 1 : 0;
      }
    }
    Item item;
    item.type = type;
    item.id = static_cast<std::int32_t>(items.size()) + 1;
    item.identity = identity;
    items.push_back(item);
    *itemId = item.id;
    return 0;
  }

  int writeItem(std::int32_t itemId, const void* data, std::uint32_t length) override {
    Item* item = find(itemId);
    if (item == nullptr) return 255;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    item->data.assign(bytes, bytes + length);
    item->written = true;
    ++writes;
    return 0;
  }

  void* objectFor(std::uint32_t type, ObjectRelease release, std::int32_t itemId,
                  ObjectFactory factory) override {
    Item* item = find(itemId);
    if (item == nullptr || !item->written) return nullptr;
    if (item->read) return item->type == type ? item->object : nullptr;
    item->read = true;
    item->object = factory(this, item->data.data(), static_cast<std::uint32_t>(item->data.size()));
    item->release = release;
    return item->object;
  }

  // What the reader's close does: every kept object released.
  void closeReader() {
    for (Item& item : items) {
      if (item.object != nullptr && item.release != nullptr) item.release(item.object);
      item.object = nullptr;
      item.read = false;
    }
  }

  // A stored item of the type with these bytes, as a saved workspace holds.
  std::int32_t addStoredItem(std::uint32_t type, const void* data, std::uint32_t length) {
    Item item;
    item.type = type;
    item.id = static_cast<std::int32_t>(items.size()) + 1;
    item.identity = ~std::uintptr_t{0};
    item.written = true;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    item.data.assign(bytes, bytes + length);
    items.push_back(item);
    return item.id;
  }

  Item* find(std::int32_t id) {
    for (Item& item : items) {
      if (item.id == id && id != 0) return &item;
    }
    return nullptr;
  }

  std::vector<Item> items;
  int writes = 0;
};

}  // namespace norvane::workspace_test
