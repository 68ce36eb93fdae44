/*
 * Checks the list sort for order, stability and node count on lists of several lengths, and that a
 * null list gives null. Each node carries its input position, so neighbours with equal keys that
 * left their input order show up while the sorted list is walked.
 */
#include "Engine/storage/shared/ListMergeSort.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvane {
namespace {

// Nodes for the sort: key, then their input position.
struct SortNode {
  // Must stay the first member, because the comparison casts a ListNode pointer back to its
  // SortNode.
  ListNode link;
  int key;
  int position;
};

int compareKeys(const ListNode* a, const ListNode* b) {
  return reinterpret_cast<const SortNode*>(a)->key - reinterpret_cast<const SortNode*>(b)->key;
}

TEST(ListMergeSort, SortsStablyAndEmptyListStaysEmpty) {
  EXPECT_EQ(ListMergeSort(nullptr, &compareKeys), nullptr);
  for (int count : {1, 2, 3, 7, 64, 1000}) {
    std::vector<SortNode> nodes(count);
    for (int i = 0; i < count; ++i) {
      nodes[i].key = (i * 7919) % 5;  // many equal keys
      nodes[i].position = i;
      nodes[i].link.next = i + 1 < count ? &nodes[i + 1].link : nullptr;
    }
    ListNode* sorted = ListMergeSort(&nodes[0].link, &compareKeys);
    int seen = 0;
    const SortNode* previous = nullptr;
    for (ListNode* n = sorted; n != nullptr; n = n->next, ++seen) {
      const auto* node = reinterpret_cast<const SortNode*>(n);
      if (previous != nullptr) {
        ASSERT_LE(previous->key, node->key);
        if (previous->key == node->key) {
          ASSERT_LT(previous->position, node->position);
        }
      }
      previous = node;
    }
    EXPECT_EQ(seen, count);
  }
}

}  // namespace
}  // namespace norvane
