/*
 * Sorts a linked list by giving the ListMergeSortBy template accessors that follow each node's
 * next pointer, with nullptr as the end.
 */
#include "Engine/storage/shared/ListMergeSort.h"

namespace norvane {

namespace {

struct PointerLinks {
  static ListNode* none() { return nullptr; }
  static ListNode* next(ListNode* node) { return node->next; }
  static void setNext(ListNode* node, ListNode* next) { node->next = next; }
};

}  // namespace

ListNode* ListMergeSort(ListNode* list, ListCompare compare) {
  return ListMergeSortBy<ListNode*, PointerLinks>(list, compare);
}

}  // namespace norvane
