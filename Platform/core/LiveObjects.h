#pragma once
// Counts of live objects by kind, so that a test can say by name what it
// left alive: a reference it forgot to release keeps its object counted
// where a timeout far away would otherwise be the only sign. Each kind is
// one static LiveObjectKind; its owner counts up when an object starts to
// be held and down when the last hold ends (for a counted object, its
// first count and its last release).
//
// Kinds are made before main and never destroyed; counting is atomic, any
// thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace norvane {

class LiveObjectKind {
 public:
  // `name` is a string literal.
  explicit LiveObjectKind(const char* name);
  LiveObjectKind(const LiveObjectKind&) = delete;
  LiveObjectKind& operator=(const LiveObjectKind&) = delete;

  void add() { ++count_; }
  void remove() { --count_; }
  std::int64_t count() const { return count_.load(); }
  const char* name() const { return name_; }

  // Every kind of the program, in no particular order.
  static const LiveObjectKind* first();
  const LiveObjectKind* next() const { return next_; }

 private:
  const char* name_;
  std::atomic<std::int64_t> count_{0};
  const LiveObjectKind* next_;
};

// The counts of every kind, in the order of LiveObjectKind::first().
std::vector<std::int64_t> LiveObjectCounts();

// "name count" for each kind whose count is above its entry in `before`
// (taken earlier by LiveObjectCounts), joined by ", "; empty when none is.
std::string LiveObjectsAbove(const std::vector<std::int64_t>& before);

}  // namespace norvane
