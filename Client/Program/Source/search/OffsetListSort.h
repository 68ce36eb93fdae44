#pragma once
// Sorting a singly linked list kept inside one block, whose nodes begin
// with the 32-bit offset of the next node from the block's base (0 ends the
// list), as export code keeps its lists.

#include <cstdint>

namespace norvane::selection {

// compare(a, b) > 0: node a belongs after node b (both node addresses).
using OffsetNodeCompare = int (*)(const void* a, const void* b);

// Sorts the list that starts at headOffset (stable) and returns the new
// head's offset, 0 for an empty list. The links stay offsets throughout:
// the 4-byte slots never hold a pointer.
std::uint32_t SortOffsetList(std::uint8_t* base, std::uint32_t headOffset,
                             OffsetNodeCompare compare);

}  // namespace norvane::selection
