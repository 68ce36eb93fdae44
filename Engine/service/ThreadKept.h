#pragma once
// Blocks a thread keeps for its next ones instead of giving them back to
// the heap: up to N, each handed to Drop when the thread ends. A block
// given back after that (by a destructor of another thread-local object
// that runs later) finds the thread's store gone and goes its own way.

#include <cstddef>

namespace norvane::engine {

template <typename T, size_t N, void (*Drop)(T*)>
class ThreadKept {
 public:
  // The calling thread's store, or null once it has gone.
  static ThreadKept* mine() {
    if (gone_) return nullptr;
    thread_local ThreadKept kept;
    return &kept;
  }

  size_t count() const { return count_; }
  T* at(size_t i) const { return items_[i]; }
  // Takes the i-th block out; the last takes its place.
  T* take(size_t i) {
    T* item = items_[i];
    items_[i] = items_[--count_];
    return item;
  }
  // Keeps `item`; false when the store is full.
  bool keep(T* item) {
    if (count_ == N) return false;
    items_[count_++] = item;
    return true;
  }

  ThreadKept(const ThreadKept&) = delete;
  ThreadKept& operator=(const ThreadKept&) = delete;
  ~ThreadKept() {
    gone_ = true;
    while (count_ > 0) Drop(items_[--count_]);
  }

 private:
  ThreadKept() = default;

  T* items_[N] = {};
  size_t count_ = 0;
  static inline thread_local bool gone_ = false;
};

}  // namespace norvane::engine
