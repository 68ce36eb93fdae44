/*
 * Takes the factory thread through one full start and stop, with a counting factory in every slot
 * but the last. The test thread plays the frame thread: it enters a single-threaded apartment, so
 * its calls reach the factories through proxies. The counter and the thread id are atomic because
 * the factories are constructed on another thread than the one that checks them.
 */
#include "Client/Program/Source/scripting/ScriptObjectFactories.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "Platform/com/Apartments.h"
#include "Platform/com/Com.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

// A factory the factory thread makes: it counts itself and the objects it
// made, and notes the thread it was made on.
std::atomic<int> g_factoriesAlive{0};
std::atomic<ThreadId> g_madeOn{0};

class CountedFactory final : public IClassFactory {
 public:
  CountedFactory() {
    ++g_factoriesAlive;
    g_madeOn = GetCurrentThreadId();
  }
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      --g_factoriesAlive;
      delete this;
    }
    return left;
  }
  HRESULT CreateInstance(IUnknown*, const IID& iid, void** object) override {
    // Answers with twice the member id, so the result shows that the id went out and the value
    // came back across the apartments.
    made = new com_test::AnsweringObject([](DISPID member, VARIANT* result) {
      *result = com_test::i4(member * 2);
      return S_OK;
    });
    return made->QueryInterface(iid, object);
  }
  HRESULT LockServer(bool) override { return S_OK; }

  com_test::AnsweringObject* made = nullptr;

 private:
  ~CountedFactory() { delete made; }
  // Starts at one, the reference that the maker hands to its caller; the factory deletes itself
  // when the count reaches zero.
  std::atomic<ULONG> references_{1};
};

IClassFactory* MakeCountedFactory() { return new CountedFactory(); }

TEST(ScriptObjectFactories, TheTableFillsWithProxiesAndTheThreadStopsInTime) {
  // S_OK requires that COM was not yet initialised on this thread; a repeated call would give
  // S_FALSE.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  for (int slot = 0; slot < kFactorySlotCount; ++slot) {
    // The last slot's object is not built: its slot stays empty.
    SetFactoryMaker(static_cast<FactorySlot>(slot),
                    slot + 1 < kFactorySlotCount ? MakeCountedFactory : nullptr);
  }
  ASSERT_TRUE(StartFactoryThread());
  EXPECT_NE(g_madeOn, GetCurrentThreadId());
  // Eight slots less the empty one make 7. The factory thread has dropped its own references by
  // now, so the marshalled ones keep these alive.
  EXPECT_EQ(g_factoriesAlive, kFactorySlotCount - 1);
  for (int slot = 0; slot + 1 < kFactorySlotCount; ++slot) {
    EXPECT_NE(ScriptObjectFactory(static_cast<FactorySlot>(slot)), nullptr) << slot;
  }
  EXPECT_EQ(ScriptObjectFactory(FactorySlot::kMDatabases), nullptr);

  // What the frame thread makes through a proxy is a proxy too, and works.
  IClassFactory* scripts = ScriptObjectFactory(FactorySlot::kScript);
  IDispatch* object = nullptr;
  ASSERT_EQ(scripts->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)),
            S_OK);
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(com_test::invoke(object, 21, {}, &result), S_OK);
  // Member 21 was invoked, and 21 * 2 is 42.
  EXPECT_EQ(result.lVal, 42);
  object->Release();
  IUnknown* outer = object;
  EXPECT_EQ(scripts->CreateInstance(outer, IID_IDispatch, reinterpret_cast<void**>(&object)),
            CLASS_E_NOAGGREGATION);

  const auto began = std::chrono::steady_clock::now();
  StopFactoryThread();
  // The stop itself waits at most 2,000 ms for the thread, so the bound leaves 3,000 ms for the
  // rest of its work.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(5000));
  EXPECT_EQ(g_factoriesAlive, 0);
  for (int slot = 0; slot < kFactorySlotCount; ++slot) {
    EXPECT_EQ(ScriptObjectFactory(static_cast<FactorySlot>(slot)), nullptr);
    // The makers are process-wide and outlast a stop, so they are cleared for whatever runs next
    // in this process.
    SetFactoryMaker(static_cast<FactorySlot>(slot), nullptr);
  }
  StopFactoryThread();  // a second stop finds nothing to do
  CoUninitialize();
}

}  // namespace
}  // namespace norvane
