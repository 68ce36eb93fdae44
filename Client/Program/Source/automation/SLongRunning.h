#pragma once
// The LongRunning object: a small object a script thread creates to keep
// itself busy. It reports that it runs and waits on the thread that calls
// it; it holds nothing and its last Release frees it. Its class factory is
// one of the script-side factories that the factory thread makes in the
// multithreaded apartment.
//
// REQUIRES: any thread (the object lives in the apartment that made it).

#include <cstdint>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Components/Qorv32/NorvaneInterfaces.h"

namespace norvane::automation {

// The longest Wait: a wait without end (the type library's default -1) or
// longer would hold the factory thread for good.
inline constexpr std::int32_t kLongestLongRunningWaitMs = 60'000;

class SLongRunning final : public CountedFrameDispatch<ILongRunning> {
 public:
  SLongRunning();

  HRESULT get_Running(VARIANT_BOOL* value) override;
  // Sleeps on the calling thread, then S_OK.
  HRESULT Wait(std::int32_t milliseconds) override;

  // Objects alive in the process, for tests.
  static int liveCount();

 private:
  ~SLongRunning() override;
};

// A new factory of LongRunning objects with one reference, or null.
IClassFactory* MakeLongRunningClassFactory();

}  // namespace norvane::automation
