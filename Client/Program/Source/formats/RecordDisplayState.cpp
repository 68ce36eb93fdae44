/*
 * Keeps the values in a singly linked list whose first node is embedded in the object, so a slot
 * with one scrolled field allocates nothing. The getters and setters reach their node through
 * findNode, and the setters let it create one only for values that are not zero. freeAll keeps the
 * nodes for reuse, while clear gives the allocated ones back.
 */
#include "Client/Program/Source/formats/RecordDisplayState.h"

#include <new>
#include <utility>

namespace norvane::formats {

// The embedded node is copied, and its next pointer brings the allocated chain along. The source
// has to let go of that chain, or both destructors would delete the same nodes.
RecordDisplayState::RecordDisplayState(RecordDisplayState&& other) noexcept
    : tag_(other.tag_), first_(other.first_) {
  other.first_.next = nullptr;
  other.first_.field = kFreeNode;
}

RecordDisplayState& RecordDisplayState::operator=(RecordDisplayState&& other) noexcept {
  // Assigning to itself would otherwise delete the chain in clear() before it could be taken over.
  if (this != &other) {
    clear();
    tag_ = other.tag_;
    first_ = other.first_;
    other.first_.next = nullptr;
    other.first_.field = kFreeNode;
  }
  return *this;
}

void RecordDisplayState::init() {
  clear();
  tag_ = kLiveTag;
}

void RecordDisplayState::clear() {
  // The chain is cut off first; the loop then steps to the next node before it deletes the one it
  // leaves.
  Node* node = std::exchange(first_.next, nullptr);
  while (node != nullptr) delete std::exchange(node, node->next);
  first_ = Node{};
}

void RecordDisplayState::freeAll() {
  // The old values stay in the nodes, but findNode does not match a free node and clears it before
  // reuse.
  for (Node* node = &first_; node != nullptr; node = node->next) node->field = kFreeNode;
}

// The search runs to the end of the list before a free node is taken, because the field may sit
// behind one. In a list of a free node and then field 5, asking for 5 has to return the second
// node, not make a duplicate in the first.
RecordDisplayState::Node* RecordDisplayState::findNode(std::int32_t field, bool create) {
  Node* freeNode = nullptr;
  Node* last = nullptr;
  for (Node* node = &first_; node != nullptr; node = node->next) {
    if (node->field == field && field != kFreeNode) return node;
    if (node->field == kFreeNode && freeNode == nullptr) freeNode = node;
    last = node;
  }
  if (!create || field == kFreeNode) return nullptr;
  if (freeNode == nullptr) {
    freeNode = new (std::nothrow) Node();
    if (freeNode == nullptr) return nullptr;
    last->next = freeNode;
  }
  // The reset below also clears the link, so it is saved and put back; otherwise the nodes behind
  // this one would be lost.
  Node* const next = freeNode->next;
  *freeNode = Node{};
  freeNode->next = next;
  freeNode->field = field;
  return freeNode;
}

void RecordDisplayState::getFieldScroll(std::int32_t field, std::int32_t* horizontal,
                                        std::int32_t* vertical) {
  const Node* node = findNode(field, false);
  *horizontal = node != nullptr ? node->horizontal : 0;
  *vertical = node != nullptr ? node->vertical : 0;
}

bool RecordDisplayState::hasFieldScroll(std::int32_t field) {
  const Node* node = findNode(field, false);
  return node != nullptr && (node->horizontal != 0 || node->vertical != 0);
}

int RecordDisplayState::setFieldScroll(std::int32_t field, std::int32_t horizontal,
                                       std::int32_t vertical) {
  // A zero pair for a field without a node returns 0, since the field reads as zeros already. On
  // an existing node the zeros are written and the node stays in use.
  Node* node = findNode(field, horizontal != 0 || vertical != 0);
  if (node == nullptr) return 0;
  node->horizontal = horizontal;
  node->vertical = vertical;
  return 1;
}

int RecordDisplayState::setFieldValue(std::int32_t field, std::int32_t value) {
  Node* node = findNode(field, value != 0);
  if (node == nullptr) return 0;
  node->value = value;
  return 1;
}

// A node made only for a scroll offset gives 0 here, not an empty result.
std::optional<std::int32_t> RecordDisplayState::getFieldValue(std::int32_t field) {
  const Node* node = findNode(field, false);
  if (node == nullptr) return std::nullopt;
  return node->value;
}

int RecordDisplayState::nodesInUse() const {
  int count = 0;
  for (const Node* node = &first_; node != nullptr; node = node->next) {
    if (node->field != kFreeNode) ++count;
  }
  return count;
}

int RecordDisplayState::nodeCount() const {
  int count = 0;
  for (const Node* node = &first_; node != nullptr; node = node->next) ++count;
  return count;
}

}  // namespace norvane::formats
