/*
 * Serves script-created objects whose one real job is to sleep on the calling thread. The class
 * factory builds an object and hands out the interface asked for; the object then answers
 * get_Running with true and Wait with a bounded sleep. Objects share just the atomic count of live
 * instances, which the constructor raises and the destructor lowers, so threads can create and
 * free them at the same time.
 */
#include "Client/Program/Source/automation/SLongRunning.h"

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "Platform/com/ComObject.h"

namespace norvane::automation {
namespace {

ClassTypeInfo g_longRunningType{IID_ILongRunning};
std::atomic<int> g_liveLongRunning{0};

class LongRunningClassFactory final : public SingleInterfaceObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* made = new (std::nothrow) SLongRunning();
    if (made == nullptr) return E_OUTOFMEMORY;
    // The caller keeps the interface it asked for; the construction
    // reference goes (and with it an object that does not answer).
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
  }
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  bool answers(const IID& iid) const override { return iid == IID_IClassFactory; }
};

}  // namespace

SLongRunning::SLongRunning() : CountedFrameDispatch<ILongRunning>(&g_longRunningType) {
  ++g_liveLongRunning;
}

SLongRunning::~SLongRunning() { --g_liveLongRunning; }

int SLongRunning::liveCount() { return g_liveLongRunning; }

HRESULT SLongRunning::get_Running(VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = VARIANT_TRUE;
  return S_OK;
}

HRESULT SLongRunning::Wait(std::int32_t milliseconds) {
  // Out-of-range values become the limit and are not refused: -1 and 90000 both sleep 60000 ms,
  // 250 sleeps 250 ms, and 0 returns at once without sleeping.
  const std::int32_t wait = milliseconds < 0 || milliseconds > kLongestLongRunningWaitMs
                                ? kLongestLongRunningWaitMs
                                : milliseconds;
  if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  return S_OK;
}

IClassFactory* MakeLongRunningClassFactory() {
  return new (std::nothrow) LongRunningClassFactory();
}

}  // namespace norvane::automation
