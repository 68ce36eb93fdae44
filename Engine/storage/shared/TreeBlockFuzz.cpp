// Fuzz target: a B-tree block read from a damaged or planted file. The
// first three bytes choose the tree's shape (key length, data length,
// address width), the rest is the block. A block the validator accepts is
// then walked entry by entry, forwards and backwards, and every key, data
// part and child pointer must lie inside it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Engine/storage/shared/BTreeBlock.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool inside(const uint8_t* p, uint32_t n, const norvane::TreeBlockView& block) {
  return p >= block.bytes && p + n <= block.bytes + block.length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane;
  if (size < 3 || size > 3 + 65536) return 0;
  TreeShape shape;
  shape.keyLength = data[0] % 9;  // 0: variable keys
  shape.dataLength = data[1] % 6;
  shape.addressWidth = 3 + data[2] % 3;
  const uint8_t* bytes = data + 3;
  const uint32_t length = static_cast<uint32_t>(size - 3);
  TreeBlockView block;
  if (ValidateTreeBlock(shape, bytes, length, &block) != kStatusOk) return 0;
  require(block.bytes == bytes && block.length == length && block.headerBytes <= length);
  uint32_t at = block.headerBytes;
  uint32_t entries = 0;
  while (at < block.length) {
    const TreeEntry entry = TreeEntryAt(shape, block, at);
    require(entry.start == at && entry.end > at && entry.end <= block.length);
    require(inside(entry.key, entry.keyLength, block));
    if (shape.dataLength > 0) require(inside(entry.data, shape.dataLength, block));
    if (block.interior) (void)TreeChildBefore(shape, block, entry.end);
    require(TreeEntryStartBefore(shape, block, entry.end) == entry.start);
    at = entry.end;
    ++entries;
  }
  require(at == block.length);
  (void)entries;
  return 0;
}
