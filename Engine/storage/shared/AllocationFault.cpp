/*
 * Keeps a per-thread countdown that failNext overwrites, negatives becoming 0, and shouldFail
 * lowers until it is spent.
 */
#include "Engine/storage/shared/AllocationFault.h"

namespace norvane {

namespace {
thread_local int pendingFailures = 0;
}

void AllocationFault::failNext(int count) { pendingFailures = count > 0 ? count : 0; }

bool AllocationFault::shouldFail() {
  if (pendingFailures == 0) return false;
  --pendingFailures;
  return true;
}

}  // namespace norvane
