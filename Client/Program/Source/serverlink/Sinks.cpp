/*
 * Gives reference-counted sinks their storage in the private heap and fans one notification out to
 * a list of them. A list takes its own reference in add and drops it in remove or on destruction,
 * so callers still release theirs.
 */
#include "Client/Program/Source/serverlink/Sinks.h"

#include <cstring>

#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {

// As this is noexcept, a null from here makes the new expression skip the constructor and yield
// null.
void* RefCountedSink::operator new(std::size_t size) noexcept { return PrivateHeapAlloc(size); }
void RefCountedSink::operator delete(void* block) noexcept { PrivateHeapFree(block); }

std::int32_t RefCountedSink::release() {
  // Copied to a local because count_ is gone once delete this has run.
  const std::int32_t count = --count_;
  if (count == 0) {
    delete this;
  }
  return count;
}

int CallbackSink1::notify(int value) { return function_ != nullptr ? function_(user_, value) : 0; }

int CallbackSink2::notify(int first, int second) {
  return function_ != nullptr ? function_(user_, first, second) : 0;
}

SinkList::~SinkList() {
  for (std::size_t i = 0; i < count_; ++i) {
    members_[i]->release();
  }
  PrivateHeapFree(members_);
}

bool SinkList::add(NotifySink1* sink) {
  if (sink == nullptr) {
    return false;
  }
  if (count_ == capacity_) {
    // Capacity grows 0, 4, 8, 16; if the allocation fails, add returns with the list and the
    // sink's count unchanged.
    const std::size_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
    auto* members = static_cast<NotifySink1**>(PrivateHeapAlloc(capacity * sizeof(NotifySink1*)));
    if (members == nullptr) {
      return false;
    }
    if (count_ != 0) {
      std::memcpy(members, members_, count_ * sizeof(NotifySink1*));
    }
    PrivateHeapFree(members_);
    members_ = members;
    capacity_ = capacity;
  }
  sink->addRef();
  members_[count_++] = sink;
  return true;
}

void SinkList::remove(NotifySink1* sink) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (members_[i] == sink) {
      // With three members, removing the first moves two pointers down. A sink added twice keeps
      // its other entry and that entry's reference.
      std::memmove(members_ + i, members_ + i + 1, (count_ - i - 1) * sizeof(NotifySink1*));
      --count_;
      sink->release();
      return;
    }
  }
}

int SinkList::notify(int value) {
  int result = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    result = members_[i]->notify(value);
  }
  return result;
}

}  // namespace norvane
