// Frame-thread objects called from a script thread (the multithreaded
// apartment) through their marshalled dual interface, while the frame
// thread runs its message loop and a message box's.

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

#include "Client/Program/Source/automation/AutomationTestSupport.h"
#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Platform/com/Apartments.h"
#include "Platform/com/Com.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane::automation {
namespace {

using test::ITestObject;
using test::kTestObjectIid;
using test::TestObject;

// A test object embedded in other data: its counts are its container's,
// and it goes with it whoever holds it.
class EmbeddedTestObject final : public FrameDispatch<ITestObject> {
 public:
  explicit EmbeddedTestObject(ClassTypeInfo* type) : FrameDispatch<ITestObject>(type) {}
  ~EmbeddedTestObject() override = default;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Fail(BSTR) override { return E_FAIL; }
  HRESULT FailQuietly() override { return E_INVALIDARG; }
  HRESULT Thread(std::int32_t* id) override {
    *id = static_cast<std::int32_t>(GetCurrentThreadId());
    return S_OK;
  }
};

class FrameDispatchThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_NE(library_.library(), nullptr);
  }
  void TearDown() override { CoUninitialize(); }

  // The script thread's side: joins the multithreaded apartment, reads the
  // object's dual interface from the stream, runs work with it.
  static std::thread scriptThread(IStream* stream, std::function<void(ITestObject* object)> work) {
    return std::thread([stream, work] {
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      ITestObject* object = nullptr;
      EXPECT_EQ(
          CoGetInterfaceAndReleaseStream(stream, kTestObjectIid, reinterpret_cast<void**>(&object)),
          S_OK);
      if (object != nullptr) {
        work(object);
        object->Release();
      }
      CoUninitialize();
    });
  }

  test::TestTypeLibrary library_;
};

TEST_F(FrameDispatchThreads, AScriptThreadsCallRunsOnTheFrameThreadUnderAMessageBoxAndFailsThere) {
  ClassTypeInfo type{kTestObjectIid, nullptr};
  auto* object = new TestObject(&type);
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(kTestObjectIid, object->identity(), &stream),
            S_OK);
  const auto frameThread = static_cast<std::int32_t>(GetCurrentThreadId());
  std::atomic<bool> boxUp{false};
  std::atomic<bool> answered{false};
  std::thread script = scriptThread(stream, [&](ITestObject* proxy) {
    while (!boxUp) std::this_thread::yield();
    std::int32_t ranOn = 0;
    EXPECT_EQ(proxy->Thread(&ranOn), S_OK);
    EXPECT_EQ(ranOn, frameThread);
    BSTR text = SysAllocString(u"refused on the frame thread");
    EXPECT_EQ(proxy->Fail(text), E_FAIL);
    SysFreeString(text);
    EXPECT_EQ(test::ErrorText(), u"refused on the frame thread");
    answered = true;
  });
  // The box is up before the calls come and is closed once they have their
  // answers: they must be served from inside its loop.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const WindowHandle box = FindWindow("#32770", "busy");
    if (box == 0) return;
    boxUp = true;
    if (!answered) return;
    poll.stop();
    QTest::mouseClick(WidgetOfWindow(GetDlgItem(box, kIdOk)), Qt::LeftButton);
  });
  poll.start(10);
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [] { PostQuitMessage(9); });
  watchdog.setSingleShot(true);
  watchdog.start(20000);
  EXPECT_EQ(MessageBox(0, u"Working", u"busy", kMbOk), kIdOk);
  script.join();
  EXPECT_TRUE(answered);
  // The script thread's release came to the frame thread as a task.
  Msg msg;
  while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  object->Release();
}

TEST_F(FrameDispatchThreads, AfterTheObjectGoesTheScriptThreadsProxyIsCutOff) {
  ClassTypeInfo type{kTestObjectIid, nullptr};
  auto* object = new EmbeddedTestObject(&type);
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(kTestObjectIid, object->identity(), &stream),
            S_OK);
  std::atomic<int> step{0};
  std::thread script = scriptThread(stream, [&](ITestObject* proxy) {
    std::int32_t ranOn = 0;
    EXPECT_EQ(proxy->Thread(&ranOn), S_OK);
    step = 1;
    while (step != 2) std::this_thread::yield();
    EXPECT_EQ(proxy->Thread(&ranOn), RPC_E_DISCONNECTED);
    step = 3;
  });
  // The frame thread's loop serves the first call, then the object's
  // container goes.
  while (step != 3) {
    MessageLoop::waitForMessages(20, false);
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
    if (step == 1) {
      delete object;
      step = 2;
    }
  }
  script.join();
}

}  // namespace
}  // namespace norvane::automation
