#pragma once
// The expression tree of a selection or search, as the client sends it or
// as the engine reads it from a search expression: an array of nodes in
// postfix order whose last element is the root. C_BITMAP_SELECT sends the
// array itself; C_BITMAP_SEARCH sends a text such as "=1=2|=1&" that
// ReadSearchExpression turns into the same array. Both are accepted only
// through ValidateSelectionNodes, so neither command can build a tree the
// other would refuse.
//
// Building the tree: walking the array from the end, each node becomes the
// first free child (right first, then left) of the nearest later operator
// that still has a free child. The right operand of an operator is thus the
// node just before it and the left operand the subtree before that.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane::wire {

enum SelectionNodeKind : uint16_t {
  kNodeLeaf = 0,
  kNodeAnd = 1,
  kNodeOr = 2,
  kNodeAndNot = 3,
};
inline constexpr uint32_t kNodeNoTerm = 0xFFFFFFFF;
inline constexpr uint32_t kNodeNoChild = 0xFFFFFFFF;

struct SelectionNode {
  uint16_t kind = kNodeLeaf;
  uint32_t termIndex = kNodeNoTerm;  // leaf: the first term, or kNodeNoTerm
  uint32_t phraseCount = 0;          // leaf: 0 or 1 a single term, else a phrase
  // Filled by ValidateSelectionNodes.
  uint32_t left = kNodeNoChild;
  uint32_t right = kNodeNoChild;
  uint32_t parent = kNodeNoChild;
};

// The number of terms a leaf covers (1 for counts 0 and 1).
inline uint32_t LeafTermCount(const SelectionNode& node) {
  return node.phraseCount < 2 ? 1 : node.phraseCount;
}

// Checks the nodes against termCount and links the tree: 0, or 34 when a
// kind is not 0 to 3, a leaf's terms (term index + count) run past
// termCount, or the postfix walk does not leave exactly one root with two
// children under every operator. An empty array is refused too.
Status ValidateSelectionNodes(std::vector<SelectionNode>* nodes, uint32_t termCount);

// Reads a search expression over termCount terms: "&" AND, "|" OR, "~" AND
// NOT, "=" and a decimal count n a leaf over the next n terms (n below 2
// counts as 1). At most 2 * termCount - 1 nodes. 0 with the validated
// nodes; 34 for any other character, too many nodes, a count that runs
// past the terms or an expression that does not reduce to one tree; 255
// when memory runs out.
Status ReadSearchExpression(std::string_view expression, uint32_t termCount,
                            std::vector<SelectionNode>* nodes);

// Without an expression: one leaf per term, then termCount - 1 operators,
// all AND or all OR. 255 when memory runs out.
Status CombineTerms(uint32_t termCount, bool allAnd, std::vector<SelectionNode>* nodes);

}  // namespace norvane::wire
