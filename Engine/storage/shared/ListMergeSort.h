#pragma once
// A stable bottom-up merge sort of a singly linked list through 31 bins,
// bin k holding a sorted run of 2^k nodes or nothing: each node taken from
// the input becomes a one-node run that is merged upwards until an empty
// bin takes it; at the end all bins are merged into one list. A bin's run
// always holds nodes that came earlier in the input than the run carried
// into it, and a merge takes the earlier run's node on equal keys, so
// equal nodes keep their input order. At most 2^31 - 1 nodes.

#include <cstdint>

namespace norvane {

inline constexpr int kMergeSortBins = 31;

// Node: a handle type; Links: static Node none(), Node next(Node),
// void setNext(Node, Node). compare(a, b) > 0: a belongs after b.
template <typename Node, typename Links, typename Compare>
Node ListMergeSortBy(Node list, Compare compare) {
  auto merge = [&compare](Node earlier, Node later) {
    Node head = Links::none();
    Node tail = Links::none();
    auto append = [&](Node node) {
      if (tail == Links::none())
        head = node;
      else
        Links::setNext(tail, node);
      tail = node;
    };
    while (earlier != Links::none() && later != Links::none()) {
      if (compare(earlier, later) > 0) {
        Node node = later;
        later = Links::next(later);
        append(node);
      } else {
        Node node = earlier;
        earlier = Links::next(earlier);
        append(node);
      }
    }
    Node rest = earlier != Links::none() ? earlier : later;
    if (tail == Links::none()) return rest;
    Links::setNext(tail, rest);
    return head;
  };

  Node bins[kMergeSortBins];
  for (Node& bin : bins) bin = Links::none();
  while (list != Links::none()) {
    Node run = list;
    list = Links::next(list);
    Links::setNext(run, Links::none());
    int k = 0;
    for (; k < kMergeSortBins - 1 && bins[k] != Links::none(); ++k) {
      run = merge(bins[k], run);
      bins[k] = Links::none();
    }
    bins[k] = bins[k] == Links::none() ? run : merge(bins[k], run);
  }
  Node result = Links::none();
  for (Node bin : bins) {
    if (bin != Links::none()) result = merge(bin, result);
  }
  return result;
}

// The common case: nodes that begin with their next pointer.
struct ListNode {
  ListNode* next;
};
using ListCompare = int (*)(const ListNode* a, const ListNode* b);

// Sorts the list and returns its new head (null for an empty list).
ListNode* ListMergeSort(ListNode* list, ListCompare compare);

}  // namespace norvane
