/*
 * Tests of calls, proxies and disconnection between COM apartments inside one process. The test's
 * own thread is a single-threaded apartment that owns the objects, and worker threads in the
 * multithreaded apartment reach them. An interface is marshalled into a stream at home, read back
 * as a proxy on the worker and called there, while the test's thread serves its message loop so
 * that those calls can run. The objects report the thread they ran on and keep counts of calls,
 * connections and references, which the tests check once the worker has finished.
 */
#include "Platform/com/Apartments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "Platform/com/Com.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/com/ExternalConnection.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/com/Variant.h"
#include "Platform/core/MessageLoop.h"

namespace {

using norvane::GetCurrentThreadId;
using norvane::ThreadId;

constexpr DISPID kWhichThread = 1;
constexpr DISPID kFailWithText = 2;

// Member 1 gives the thread it ran on, member 2 fails with error
// information.
HRESULT answerOnThread(DISPID member, VARIANT* result) {
  // The thread id travels as a VT_I4, and the tests cast lVal back to ThreadId before comparing.
  // This branch writes through result, so it needs a non-null one; the failing branch leaves
  // result alone and may be called with null.
  if (member == kWhichThread) {
    result->vt = VT_I4;
    result->lVal = static_cast<std::int32_t>(GetCurrentThreadId());
    return S_OK;
  }
  // Any member but 1 ends here. The error object belongs to the thread that sets it, which is the
  // object's thread, so a caller elsewhere sees the text only if the proxy carries it across.
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(u"the member's own failure");
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  SetErrorInfo(0, info);
  // SetErrorInfo holds a reference of its own, so both local ones can go.
  info->Release();
  create->Release();
  return E_ACCESSDENIED;
}

// Makes each test's thread a single-threaded apartment that owns object_, and supplies the worker
// thread and the loop through which its proxies are served. The helpers are static so that lambdas
// running on a worker can use them.
class ApartmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_OK and not S_FALSE: the thread must not still be initialised from an earlier test.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The first call fixes the id that mainThread() returns from then on, so it has to happen
    // here, before a worker can ask. The comparison also catches a test that runs on a different
    // thread from the first one.
    ASSERT_EQ(mainThread(), GetCurrentThreadId());
  }
  void TearDown() override { CoUninitialize(); }

  // Runs this thread's loop, as the frame thread does, until done is set.
  static void serveUntil(const std::atomic<bool>& done) {
    while (!done) {
      norvane::MessageLoop::waitForMessages(1000, false);
      norvane::Msg msg;
      // Empties the queue before done is looked at again, since one wake-up may stand for several
      // messages. A thread that sets done must post something afterwards, or this loop may go on
      // waiting.
      while (norvane::PeekMessage(&msg, 0, 0, 0, norvane::kPeekRemove)) {
        norvane::DispatchMessage(&msg);
      }
    }
  }

  // Runs work on a thread of the multithreaded apartment while this
  // thread serves its loop.
  static void onWorker(const std::function<void()>& work) {
    // Set before the empty task is posted. In the other order the loop could wake, find done still
    // false and go back to waiting.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      // A failing ASSERT inside work returns from work alone, so the apartment is still left and
      // done still set, and the test's thread does not hang.
      work();
      CoUninitialize();
      done = true;
      // Wakes the loop that waits for the worker.
      (void)norvane::MessageLoop::postTask(mainThread(), [] {});
    });
    // Serving has to come before join: a proxy call from the worker waits for this thread's loop,
    // and a thread blocked in join would never answer it. The join then keeps done and work, both
    // captured by reference, alive until the worker is through.
    serveUntil(done);
    worker.join();
  }
  // The test's own thread; first asked for by SetUp.
  static ThreadId mainThread() {
    static const ThreadId id = GetCurrentThreadId();
    return id;
  }

  // Invokes a member without arguments. No EXCEPINFO is passed, so a failure's text can reach the
  // caller only as the thread's error information.
  static HRESULT call(IDispatch* proxy, DISPID member, VARIANT* result) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return proxy->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &none, result, nullptr, nullptr);
  }

  // Reading clears the calling thread's error object, so a second call gives "(none)" unless a new
  // error was set in between. An error without a description gives an empty string.
  static std::u16string takeErrorText() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK) return u"(none)";
    norvane::ScopedBstr text;
    info->GetDescription(text.put());
    info->Release();
    return text.get() != nullptr ? text.get() : u"";
  }

  IUnknown* identity() { return object_.identity(); }

  // Lives on the test's thread, a single-threaded apartment.
  com_test::ConnectedObject object_{&answerOnThread};
};

TEST_F(ApartmentsTest, ACallFromAnotherApartmentRunsOnTheObjectsThreadAndBringsItsErrorBack) {
  const ThreadId home = mainThread();
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, identity(), &stream), S_OK);
  // The first holder outside the apartment is a strong connection.
  EXPECT_EQ(object_.connections, 1u);
  onWorker([&] {
    IDispatch* proxy = nullptr;
    ASSERT_EQ(
        CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, reinterpret_cast<void**>(&proxy)),
        S_OK);
    // A different pointer shows that the worker holds a proxy and not the object itself.
    ASSERT_NE(proxy, static_cast<IDispatch*>(identity()));
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call(proxy, kWhichThread, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(static_cast<ThreadId>(result.lVal), home);
    EXPECT_NE(GetCurrentThreadId(), home);
    EXPECT_EQ(call(proxy, kFailWithText, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(takeErrorText(), u"the member's own failure");
    // A call that succeeds leaves the caller no error of an earlier one.
    EXPECT_EQ(call(proxy, kWhichThread, &result), S_OK);
    EXPECT_EQ(takeErrorText(), u"(none)");
    proxy->Release();
  });
  // The last holder's release reached the object on its own thread.
  while (object_.connections != 0) norvane::MessageLoop::waitForMessages(100, false);
  norvane::Msg msg;
  norvane::PeekMessage(&msg, 0, 0, 0, norvane::kPeekRemove);
  EXPECT_EQ(object_.connections, 0u);
  // Exactly one closing release: the marshalled form and the proxy read from it count as one
  // holder in turn, not as two.
  EXPECT_EQ(object_.closingReleases, 1);
  EXPECT_EQ(object_.connectionThread, home);
  EXPECT_EQ(object_.references, 1u);
}

TEST_F(ApartmentsTest, AnObjectACallHandsBackIsReachedThroughAProxyBesideTheCallee) {
  const ThreadId home = mainThread();
  // Never marshalled by the test itself; CoProxyBeside, called on the worker, is what sends it
  // out.
  com_test::ConnectedObject child{&answerOnThread};
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, identity(), &stream), S_OK);
  onWorker([&] {
    IDispatch* proxy = nullptr;
    ASSERT_EQ(
        CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, reinterpret_cast<void**>(&proxy)),
        S_OK);
    // What a call through the proxy gives back as it is: the object of the
    // callee's thread, with one reference for the caller.
    child.AddRef();
    // The reference added above is taken over by CoProxyBeside, so the worker releases only
    // beside. The count of child goes from 1 to 2 here and is back at 1 once that release has
    // reached home.
    IDispatch* beside = nullptr;
    ASSERT_EQ(
        CoProxyBeside(proxy, child.identity(), IID_IDispatch, reinterpret_cast<void**>(&beside)),
        S_OK);
    ASSERT_NE(beside, static_cast<IDispatch*>(child.identity()));
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call(beside, kWhichThread, &result), S_OK);
    EXPECT_EQ(static_cast<ThreadId>(result.lVal), home) << "its calls run at home";
    EXPECT_EQ(child.connectionThread, home) << "and it was entered there";
    beside->Release();
    // A call of the caller's own runs at home too.
    ThreadId ranOn = 0;
    // S_FALSE rather than S_OK, so that the check proves the callable's own result comes back.
    // Capturing ranOn by reference works because CoRunBeside waits for the callable to finish.
    EXPECT_EQ(CoRunBeside(proxy,
                          [&] {
                            ranOn = GetCurrentThreadId();
                            return S_FALSE;
                          }),
              S_FALSE);
    EXPECT_EQ(ranOn, home);
    proxy->Release();
  });
  while (child.connections != 0) norvane::MessageLoop::waitForMessages(100, false);
  EXPECT_EQ(child.references, 1u) << "the caller's reference was dropped at home";
  // Beside an object of the caller's own apartment: the object itself.
  child.AddRef();
  // identity() is no proxy, so child's own interface comes back carrying the reference just added:
  // 2 until same is released, then 1.
  IDispatch* same = nullptr;
  ASSERT_EQ(
      CoProxyBeside(identity(), child.identity(), IID_IDispatch, reinterpret_cast<void**>(&same)),
      S_OK);
  EXPECT_EQ(same, static_cast<IDispatch*>(child.identity()));
  same->Release();
  EXPECT_EQ(child.references, 1u);
}

TEST_F(ApartmentsTest, NothingRunsBesideAnObjectThatHasGone) {
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, identity(), &stream), S_OK);
  // Read by one thread of the multithreaded apartment and used by another, which is allowed
  // because those threads share the apartment.
  IDispatch* proxy = nullptr;
  std::thread reader([&] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(
        CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, reinterpret_cast<void**>(&proxy)),
        S_OK);
    CoUninitialize();
  });
  // No loop is served during this join, so reading a form has to finish without a call to the
  // object's thread.
  reader.join();
  ASSERT_NE(proxy, nullptr);
  ASSERT_EQ(CoDisconnectObject(identity(), 0), S_OK);
  onWorker([&] {
    // Tells a callable that never ran from one that ran and had its result replaced by the error.
    bool ran = false;
    EXPECT_EQ(CoRunBeside(proxy,
                          [&] {
                            ran = true;
                            return S_OK;
                          }),
              RPC_E_DISCONNECTED);
    EXPECT_FALSE(ran);
    proxy->Release();
  });
}

TEST_F(ApartmentsTest, CallsAreServedWhileTheObjectsThreadRunsAModalLoop) {
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, identity(), &stream), S_OK);
  // Two flags for two nested loops: the worker ends the inner one with modalDone, and only then
  // does the inner one's task set outerDone.
  std::atomic<bool> outerDone{false};
  std::atomic<bool> modalDone{false};
  std::thread worker([&] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IDispatch* proxy = nullptr;
    EXPECT_EQ(
        CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, reinterpret_cast<void**>(&proxy)),
        S_OK);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call(proxy, kWhichThread, &result), S_OK);
    proxy->Release();
    CoUninitialize();
    modalDone = true;
    (void)norvane::MessageLoop::postTask(mainThread(), [] {});
  });
  // The "dialog" is up before the call arrives and ends only when the
  // worker has had its answer: the call must be served from inside it.
  (void)norvane::MessageLoop::postTask(mainThread(), [&] {
    // Runs inside the outer loop's DispatchMessage, as a modal dialog's loop would. Setting
    // outerDone needs no wake-up task, because the outer loop tests it on this same thread once
    // the dispatch returns.
    serveUntil(modalDone);
    outerDone = true;
  });
  serveUntil(outerDone);
  worker.join();
  EXPECT_EQ(object_.calls, 1);
}

TEST_F(ApartmentsTest, ADisconnectedObjectsProxiesFailAndNothingRuns) {
  // Two forms of one object: the first is read before the disconnection to get a working proxy,
  // the second only after it, to show that a form still waiting in its stream is cut off too.
  IStream* first = nullptr;
  IStream* second = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, identity(), &first), S_OK);
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, identity(), &second), S_OK);
  onWorker([&] {
    IDispatch* proxy = nullptr;
    ASSERT_EQ(
        CoGetInterfaceAndReleaseStream(first, IID_IDispatch, reinterpret_cast<void**>(&proxy)),
        S_OK);
    std::atomic<bool> cut{false};
    (void)norvane::MessageLoop::postTask(mainThread(), [&] {
      // Posted so that the disconnection happens on the object's own thread, whose loop onWorker
      // is serving. The worker waits for cut, so its call below is certain to come afterwards.
      EXPECT_EQ(CoDisconnectObject(identity(), 0), S_OK);
      cut = true;
    });
    while (!cut) std::this_thread::yield();
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call(proxy, kWhichThread, &result), RPC_E_DISCONNECTED);
    IDispatch* late = nullptr;
    EXPECT_EQ(
        CoGetInterfaceAndReleaseStream(second, IID_IDispatch, reinterpret_cast<void**>(&late)),
        RPC_E_DISCONNECTED);
    EXPECT_EQ(late, nullptr);
    // A proxy that has been cut off is still the caller's to release.
    proxy->Release();
  });
  EXPECT_EQ(object_.calls, 0);
  // The entry's reference went with the disconnection.
  EXPECT_EQ(object_.references, 1u);
}

TEST_F(ApartmentsTest, InItsOwnApartmentTheObjectItselfComesBack) {
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, identity(), &stream), S_OK);
  IDispatch* same = nullptr;
  ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, reinterpret_cast<void**>(&same)),
            S_OK);
  EXPECT_EQ(same, static_cast<IDispatch*>(identity()));
  same->Release();
  // The form was the only holder, and reading it at home ends that connection without a proxy
  // taking its place.
  EXPECT_EQ(object_.connections, 0u);
  EXPECT_EQ(object_.references, 1u);
}

TEST_F(ApartmentsTest, FormsThatNameNoObjectAndMixedModelsAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> form;
    HRESULT expected;
  };
  const Case cases[] = {
      {"an id never handed out", {'N', 'V', 'T', 'H', 0xFE, 0xFF, 0xFF, 0x7F}, RPC_E_DISCONNECTED},
      {"a form too short", {'N', 'V', 'T'}, RPC_E_INVALID_DATA},
      {"another kind of form", {'M', 'E', 'O', 'W', 1, 0, 0, 0}, RPC_E_INVALID_DATA},
  };
  for (const Case& c : cases) {
    IStream* stream = nullptr;
    // Builds a form by hand in place of a marshalled one. The read releases the stream even when
    // it fails, so there is no Release here.
    ASSERT_EQ(CreateMemoryStream(c.form, &stream), S_OK);
    // Starts as a non-null dummy, so that the null found afterwards proves the failing call
    // cleared it.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(
        CoGetInterfaceAndReleaseStream(stream, IID_IUnknown, reinterpret_cast<void**>(&object)),
        c.expected)
        << c.what;
    EXPECT_EQ(object, nullptr) << c.what;
  }
  // This thread is a single-threaded apartment.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  // A repeat in the same model succeeds with S_FALSE and is counted, hence the CoUninitialize
  // below. The refused call before it was not counted and needs none.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  CoUninitialize();
}

}  // namespace

namespace {

// A class factory of the test's thread whose objects answer as object_ does.
class ThreadFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // Only counts and never deletes, since the factory is a local of the test and must outlive its
  // proxies.
  ULONG Release() override { return --references; }
  // Each call hands out a further reference to the one object made, not a new object. madeOn is
  // recorded before the interface is asked for, so a refused request records its thread as well.
  HRESULT CreateInstance(IUnknown*, const IID& iid, void** object) override {
    madeOn = GetCurrentThreadId();
    return made.QueryInterface(iid, object);
  }
  HRESULT LockServer(bool lock) override {
    locks += lock ? 1 : -1;
    return S_OK;
  }

  std::atomic<ULONG> references{1};
  std::atomic<int> locks{0};
  std::atomic<ThreadId> madeOn{0};
  com_test::AnsweringObject made{&answerOnThread};
};

TEST_F(ApartmentsTest, AClassFactoryOfAnotherApartmentMakesItsObjectsAtHomeAndHandsOutProxies) {
  ThreadFactory factory;
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, &factory, &stream), S_OK);
  const ThreadId home = mainThread();
  onWorker([&] {
    IClassFactory* proxy = nullptr;
    ASSERT_EQ(
        CoGetInterfaceAndReleaseStream(stream, IID_IClassFactory, reinterpret_cast<void**>(&proxy)),
        S_OK);
    ASSERT_NE(proxy, static_cast<IClassFactory*>(&factory));
    EXPECT_EQ(proxy->LockServer(true), S_OK);
    IDispatch* object = nullptr;
    ASSERT_EQ(proxy->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)),
              S_OK);
    // The result of CreateInstance has been wrapped on its way back; with the bare pointer, the
    // call below would run on the worker's thread.
    EXPECT_NE(object, static_cast<IDispatch*>(&factory.made));
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call(object, kWhichThread, &result), S_OK);
    EXPECT_EQ(static_cast<ThreadId>(result.lVal), home);
    object->Release();
    void* refused = nullptr;
    // made refuses this interface at home, and the refusal must reach the worker unchanged.
    EXPECT_EQ(proxy->CreateInstance(nullptr, IID_IClassFactory, &refused), E_NOINTERFACE);
    EXPECT_EQ(proxy->LockServer(false), S_OK);
    proxy->Release();
  });
  EXPECT_EQ(factory.madeOn, home);
  // One lock and one unlock, +1 and -1, both passed on by the proxy.
  EXPECT_EQ(factory.locks, 0);
  // The releases reach home through its loop.
  while (factory.references != 1 || factory.made.references != 1)
    norvane::MessageLoop::waitForMessages(100, false);
  // Dispatches whatever is still queued while factory is alive.
  norvane::Msg msg;
  while (norvane::PeekMessage(&msg, 0, 0, 0, norvane::kPeekRemove)) norvane::DispatchMessage(&msg);
  EXPECT_EQ(factory.references, 1u);
}

}  // namespace
