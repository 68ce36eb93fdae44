#pragma once
// A seam for tests: makes the next allocations of the string and buffer
// classes of this folder fail on the calling thread, so that their
// out-of-memory paths can be exercised without exhausting the heap.

namespace norvane {

class AllocationFault {
 public:
  // The next `count` allocations on this thread fail (0 ends the fault).
  static void failNext(int count);
  // Consumes one pending failure; true when the caller must fail.
  static bool shouldFail();
};

// RAII form for a test: the fault ends with the scope.
class ScopedAllocationFault {
 public:
  explicit ScopedAllocationFault(int count) { AllocationFault::failNext(count); }
  ~ScopedAllocationFault() { AllocationFault::failNext(0); }
  ScopedAllocationFault(const ScopedAllocationFault&) = delete;
  ScopedAllocationFault& operator=(const ScopedAllocationFault&) = delete;
};

}  // namespace norvane
