/*
 * Produces the linked expression tree of a selection from three sources: a received node array, a
 * search expression, or a plain list of terms. ReadSearchExpression and CombineTerms only lay the
 * nodes out in postfix order and then pass them to ValidateSelectionNodes, which checks them and
 * fills in the links. Links are indexes into the same vector, so reordering or removing nodes
 * afterwards breaks the tree.
 */
#include "Engine/service/shared/SelectionExpression.h"

#include <new>

namespace norvane::wire {

Status ValidateSelectionNodes(std::vector<SelectionNode>* nodes, uint32_t termCount) {
  if (nodes->empty()) return kStatusDamagedFormat;
  for (SelectionNode& node : *nodes) {
    if (node.kind > kNodeAndNot) return kStatusDamagedFormat;
    // Links already in the nodes are dropped, because the walk below takes kNodeNoChild to mean a
    // free child.
    node.left = node.right = node.parent = kNodeNoChild;
    if (node.kind != kNodeLeaf || node.termIndex == kNodeNoTerm) continue;
    // The sum is 64-bit: index 1 with count 0xFFFFFFFF would wrap to 0 in 32 bits and pass.
    if (uint64_t{node.termIndex} + LeafTermCount(node) > termCount) return kStatusDamagedFormat;
  }
  // The open operators, nearest (lowest index) last: each node walked from
  // the end fills the first free child of the top one.
  std::vector<uint32_t> open;
  const uint32_t count = static_cast<uint32_t>(nodes->size());
  try {
    open.reserve(count / 2 + 1);
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  // For leaf, leaf, operator, node 2 is opened, node 1 becomes its right child, and node 0 becomes
  // its left and closes it.
  for (uint32_t i = count; i-- > 0;) {
    SelectionNode& node = (*nodes)[i];
    if (i != count - 1) {
      if (open.empty()) return kStatusDamagedFormat;  // a second root
      SelectionNode& parent = (*nodes)[open.back()];
      node.parent = open.back();
      if (parent.right == kNodeNoChild) {
        parent.right = i;
      } else {
        parent.left = i;
        open.pop_back();
      }
    }
    if (node.kind != kNodeLeaf) open.push_back(i);
  }
  // An operator still open here lacks a child.
  return open.empty() ? kStatusOk : kStatusDamagedFormat;
}

Status ReadSearchExpression(std::string_view expression, uint32_t termCount,
                            std::vector<SelectionNode>* nodes) {
  nodes->clear();
  if (termCount == 0) return kStatusDamagedFormat;
  // Every leaf uses at least one term, and n leaves need n - 1 operators, so three terms allow at
  // most 5 nodes.
  const uint64_t slots = uint64_t{termCount} * 2 - 1;
  uint32_t nextTerm = 0;
  try {
    for (size_t i = 0; i < expression.size();) {
      if (nodes->size() >= slots) return kStatusDamagedFormat;
      SelectionNode node;
      const char c = expression[i++];
      if (c == '&') {
        node.kind = kNodeAnd;
      } else if (c == '|') {
        node.kind = kNodeOr;
      } else if (c == '~') {
        node.kind = kNodeAndNot;
      } else if (c == '=') {
        // The count is bounded by the terms as it is read, so a long run
        // of digits cannot overflow.
        uint64_t n = 0;
        while (i < expression.size() && expression[i] >= '0' && expression[i] <= '9') {
          n = n * 10 + static_cast<uint64_t>(expression[i++] - '0');
          if (n > termCount) return kStatusDamagedFormat;
        }
        // A missing count also ends up here, so "=" alone means one term.
        if (n < 2) n = 1;
        if (nextTerm + n > termCount) return kStatusDamagedFormat;
        node.termIndex = nextTerm;
        node.phraseCount = static_cast<uint32_t>(n);
        nextTerm += static_cast<uint32_t>(n);
      } else {
        return kStatusDamagedFormat;
      }
      nodes->push_back(node);
    }
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return ValidateSelectionNodes(nodes, termCount);
}

Status CombineTerms(uint32_t termCount, bool allAnd, std::vector<SelectionNode>* nodes) {
  nodes->clear();
  if (termCount == 0) return kStatusDamagedFormat;
  try {
    nodes->reserve(size_t{termCount} * 2 - 1);
    for (uint32_t t = 0; t < termCount; ++t) {
      SelectionNode leaf;
      leaf.termIndex = t;
      leaf.phraseCount = 1;
      nodes->push_back(leaf);
    }
    // All operators follow all leaves, so three terms give t0 & (t1 & t2), leaning right.
    for (uint32_t t = 1; t < termCount; ++t) {
      SelectionNode op;
      op.kind = allAnd ? kNodeAnd : kNodeOr;
      nodes->push_back(op);
    }
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  return ValidateSelectionNodes(nodes, termCount);
}

}  // namespace norvane::wire
