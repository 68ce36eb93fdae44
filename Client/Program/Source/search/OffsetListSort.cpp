/*
 * Sorts a list linked by 32-bit offsets by presenting each node to the shared merge sort as a base
 * and offset pair. Relinking rewrites only the offset at the start of a node, so node contents
 * stay where they are.
 */
#include "Client/Program/Source/search/OffsetListSort.h"

#include <cstring>

#include "Engine/storage/shared/ListMergeSort.h"

namespace norvane::selection {

namespace {
struct OffsetNode {
  std::uint8_t* base;
  std::uint32_t offset;
  // Only offsets count: the end reached through next is {base, 0} while none() is {nullptr, 0},
  // and the two must compare equal.
  bool operator==(const OffsetNode& other) const { return offset == other.offset; }
  bool operator!=(const OffsetNode& other) const { return offset != other.offset; }
};

struct OffsetLinks {
  static OffsetNode none() { return {nullptr, 0}; }
  static OffsetNode next(OffsetNode node) {
    std::uint32_t offset = 0;
    // Copied bytewise, so nodes need no alignment. With 24 stored at base + 8, the node after
    // offset 8 is at base + 24.
    std::memcpy(&offset, node.base + node.offset, sizeof offset);
    return {node.base, offset};
  }
  static void setNext(OffsetNode node, OffsetNode next) {
    std::memcpy(node.base + node.offset, &next.offset, sizeof next.offset);
  }
};
}  // namespace

std::uint32_t SortOffsetList(std::uint8_t* base, std::uint32_t headOffset,
                             OffsetNodeCompare compare) {
  const OffsetNode head = ListMergeSortBy<OffsetNode, OffsetLinks>(
      OffsetNode{base, headOffset},
      [&](OffsetNode a, OffsetNode b) { return compare(a.base + a.offset, b.base + b.offset); });
  return head.offset;
}

}  // namespace norvane::selection
