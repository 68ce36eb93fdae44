// Fuzz target: the reader of a stored record item's header takes any item
// without a fault, and the field tables it accepts ascend. A newer-form
// item's data ends inside the item; an older-form item's may reach past it
// (up to 65,536 bytes of data), which the readers of its fields and the
// repair check answer as damage.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Engine/storage/RecordLayout.h"

namespace {

struct Item {
  const uint8_t* bytes;
  size_t size;
};

norvane::Status readItem(void* object, uint64_t offset, void* buffer, uint32_t count) {
  const Item* item = static_cast<const Item*>(object);
  if (offset > item->size || count > item->size - offset) return norvane::kStatusOffsetBeyondObject;
  std::memcpy(buffer, item->bytes + offset, count);
  return norvane::kStatusOk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane;
  if (size > (1u << 20)) return 0;
  Item item{data, size};
  RecordFieldTables tables;
  if (ParseRecordHeader(&item, readItem, static_cast<uint32_t>(size), &tables) != kStatusOk)
    return 0;
  if (tables.offsets.size() < size_t{tables.fieldCount} + 1 ||
      tables.fieldNumbers.size() < size_t{tables.fieldCount} + 1) {
    std::abort();
  }
  for (uint32_t i = 0; i < tables.fieldCount; ++i) {
    if (tables.offsets[i] > tables.offsets[i + 1]) std::abort();
  }
  constexpr size_t kOlderFormReach = 8 + 2 * 56 + 65536;
  if (tables.offsets[tables.fieldCount] > std::max(size, kOlderFormReach)) std::abort();
  for (uint32_t i = 0; i < tables.fieldCount; ++i) {
    const uint32_t offset = tables.offsets[i];
    if (offset >= size) break;
    uint32_t consumed = 0;
    (void)DecodeLengthCode(data + offset, static_cast<uint32_t>(size - offset), tables.wide,
                           &consumed);
    if (consumed > size - offset) std::abort();
  }
  return 0;
}
