/*
 * Keeps macro items in a singly linked list that owns them, while each item owns private-heap
 * copies of its name and description. New items go in at the tail, so a walk from the first item
 * meets them in the order they were linked.
 */
#include "Client/Program/Source/serverlink/MacroListBase.h"

#include <cstring>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/Hash64.h"

namespace norvane {

MacroListItem::~MacroListItem() {
  PrivateHeapFree(name_);
  PrivateHeapFree(description_);
}

bool MacroListItem::setName(const char* name) {
  const std::size_t n = std::strlen(name) + 1;
  // The copy is made before the old name is freed, so a failed allocation here leaves the item's
  // name as it was.
  auto* copy = static_cast<char*>(PrivateHeapAlloc(n));
  if (copy == nullptr) {
    return false;
  }
  std::memcpy(copy, name, n);
  PrivateHeapFree(name_);
  name_ = copy;
  char* full = fullName(name_);
  if (full == nullptr) {
    return false;
  }
  nameHash_ = HashNameByte(full);
  PrivateHeapFree(full);
  return true;
}

void MacroListItem::setDescription(const char* text, std::size_t length, std::uint32_t state) {
  // The old description is freed before the copy, so text must not point into it.
  PrivateHeapFree(description_);
  description_ = nullptr;
  if (text != nullptr) {
    description_ = static_cast<char*>(PrivateHeapAlloc(length + 1));  // zero-filled
    if (description_ != nullptr) {
      std::memcpy(description_, text, length);
    }
  }
  state_ = state;
}

MacroList::~MacroList() { deleteAllItems(); }

void MacroList::deleteAllItems() {
  MacroListItem* item = items_;
  items_ = nullptr;
  while (item != nullptr) {
    // next_ is read first, because it goes away with the item.
    MacroListItem* next = item->next_;
    delete item;
    item = next;
  }
}

void MacroList::link(MacroListItem* item) {
  MacroListItem** end = &items_;
  while (*end != nullptr) {
    end = &(*end)->next_;
  }
  *end = item;
}

}  // namespace norvane
