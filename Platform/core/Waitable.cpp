#include "Platform/core/Waitable.h"

#include <algorithm>
#include <chrono>

namespace norvane::platform {

WaitOutcome waitForAny(std::initializer_list<Waitable*> objects, uint32_t timeoutMs) {
  if (objects.size() == 0) return {WaitResult::kFailed, 0};
  for (Waitable* object : objects) {
    if (object == nullptr) return {WaitResult::kFailed, 0};
  }
  const auto* blockOn = std::find_if(objects.begin(), objects.end(),
                                     [](Waitable* object) { return object->prefersBlocking(); });
  if (blockOn == objects.end()) blockOn = objects.begin();
  const size_t blockIndex = static_cast<size_t>(blockOn - objects.begin());

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t index = 0;
    for (Waitable* object : objects) {
      const WaitResult result = object->tryWait();
      if (result != WaitResult::kTimeout) return {result, result == WaitResult::kFailed ? 0 : index};
      ++index;
    }
    uint32_t slice = kWaitSliceMs;
    if (timeoutMs != kInfinite) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return {WaitResult::kTimeout, 0};
      slice = static_cast<uint32_t>(std::min<int64_t>(left, slice));
    }
    const WaitResult result = (*blockOn)->wait(slice);
    if (result != WaitResult::kTimeout) {
      return {result, result == WaitResult::kFailed ? 0 : blockIndex};
    }
  }
}

}  // namespace norvane::platform
