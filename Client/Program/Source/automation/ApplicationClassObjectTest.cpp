// The Application class object in the client's own process: what a
// creation makes ready and undoes, and its locks and connections as one
// count of the shut-down rule. The LongRunning objects and their factory.

#include "Client/Program/Source/automation/ApplicationClassObject.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SLongRunning.h"
#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane::automation {
namespace {

constexpr char kClassTestFrame[] = "ClassObjectTestFrame";

// Reports itself hidden and offers no running object table, so what the shut-down rule decides
// shows up as messages to the window. postQuit does nothing, which keeps a quit out of the test
// process's message loop.
class HiddenFrame final : public ApplicationFrame {
 public:
  WindowHandle frameWindow() override { return window; }
  bool frameVisible() override { return false; }
  void hideFrame() override {}
  void postQuit() override {}
  std::string workspaceName() override { return {}; }
  IRunningObjectTable* runningObjects() override { return nullptr; }
  WindowHandle window = 0;
};

// The Application object and its class object are single instances shared by the tests of this
// process. Both are therefore reset before and after each test, and the frame and its maker are
// put in anew.
class ApplicationClassObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    WindowClass windowClass;
    windowClass.name = kClassTestFrame;
    windowClass.proc = &DefWindowProc;
    RegisterClassOnce(windowClass);
    application().resetForTest();
    factory().resetForTest();
    application().setFrame(&frame_);
    // The frame is made ready by the creation.
    factory().setFrameMaker([this] {
      ++framesMade_;
      frame_.window = CreateWindow(kClassTestFrame, "frame", nullptr);
      // The startup state gets the same handle as the fake frame, so code that looks in either
      // place finds one window, as after a real start.
      Startup().frameWindow = frame_.window;
      return frame_.window != 0;
    });
  }
  void TearDown() override {
    // The shared state forgets the window before it is destroyed, so no later test finds a dead
    // handle there.
    Startup().frameWindow = 0;
    if (frame_.window != 0) DestroyWindow(frame_.window);
    factory().resetForTest();
    application().resetForTest();
    CoUninitialize();
  }
  static SApplication& application() { return SApplication::instance(); }
  static ApplicationClassObject& factory() { return ApplicationClassObject::instance(); }
  // The messages waiting for the frame, taken.
  std::vector<std::uint32_t> posted() {
    std::vector<std::uint32_t> messages;
    // Takes just the messages of the frame's window and removes them, so a second call gives what
    // was posted since the first.
    Msg msg;
    while (PeekMessage(&msg, frame_.window, 0, 0, kPeekRemove)) messages.push_back(msg.message);
    return messages;
  }

  HiddenFrame frame_;
  int framesMade_ = 0;
};

// Goes through CreateInstance's outcomes in turn: an answered interface, an unanswered one, an
// outer object and a frame that cannot be made.
TEST_F(ApplicationClassObjectTest,
       CreationGivesTheApplicationAndAnUnansweredInterfaceClosesTheFrame) {
  IDispatch* made = nullptr;
  ASSERT_EQ(factory().CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&made)),
            S_OK);
  EXPECT_EQ(made, static_cast<IDispatch*>(application().face()));
  EXPECT_EQ(framesMade_, 1);
  EXPECT_TRUE(posted().empty());
  made->Release();

  // Starts as a non-null value, so the null found below proves that the failed creation cleared
  // it.
  void* refused = reinterpret_cast<void*>(1);
  // The Application object does not answer IID_IClassFactory. The frame maker has already run when
  // this is found out, which is why one close message follows.
  EXPECT_EQ(factory().CreateInstance(nullptr, IID_IClassFactory, &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(posted(), std::vector<std::uint32_t>{kMsgClose});

  // Any non-null outer would do. It is refused before the frame maker is asked.
  IUnknown* outer = application().identity();
  EXPECT_EQ(factory().CreateInstance(outer, IID_IDispatch, &refused), CLASS_E_NOAGGREGATION);
  factory().setFrameMaker([] { return false; });
  EXPECT_EQ(factory().CreateInstance(nullptr, IID_IDispatch, &refused), E_FAIL);
  EXPECT_EQ(refused, nullptr);
}

TEST_F(ApplicationClassObjectTest,
       LocksAndStrongConnectionsAreOneCountAndTheLastOneEndsAHiddenClient) {
  // No creation runs in this test, so the window that receives the shut-down message is made by
  // hand.
  frame_.window = CreateWindow(kClassTestFrame, "frame", nullptr);
  IExternalConnection* connection = nullptr;
  ASSERT_EQ(
      factory().QueryInterface(IID_IExternalConnection, reinterpret_cast<void**>(&connection)),
      S_OK);
  EXPECT_EQ(factory().LockServer(true), S_OK);
  // The lock made the count 1 and this connection makes it 2. The weak one below answers 0 and
  // leaves it at 2.
  EXPECT_EQ(connection->AddConnection(EXTCONN_STRONG, 0), 2u);
  EXPECT_EQ(connection->AddConnection(EXTCONN_WEAK, 0), 0u);
  EXPECT_EQ(factory().count(), 2);
  // Something else holds the hidden client: the rule only hides it.
  EXPECT_EQ(connection->ReleaseConnection(EXTCONN_STRONG, 0, true), 1u);
  EXPECT_TRUE(posted().empty());
  // The count goes from 1 to 0 here, and this time the rule posts the shut-down message to the
  // frame.
  EXPECT_EQ(factory().LockServer(false), S_OK);
  EXPECT_EQ(factory().count(), 0);
  EXPECT_EQ(posted(), std::vector<std::uint32_t>{kFrameShutDown});
  EXPECT_TRUE(application().shuttingDown());
  connection->Release();
}

TEST(LongRunning, RunsAtOnceWaitsZeroAtOnceAndOneReleaseAfterCreationFreesIt) {
  // The live count belongs to the whole process, so the test compares with its value at the start
  // and does not expect 0.
  const int before = SLongRunning::liveCount();
  IClassFactory* factory = MakeLongRunningClassFactory();
  ASSERT_NE(factory, nullptr);
  ILongRunning* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ILongRunning, reinterpret_cast<void**>(&object)),
            S_OK);
  EXPECT_EQ(SLongRunning::liveCount(), before + 1);
  VARIANT_BOOL running = 0;
  EXPECT_EQ(object->get_Running(&running), S_OK);
  EXPECT_EQ(running, VARIANT_TRUE);
  EXPECT_EQ(object->Wait(0), S_OK);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(SLongRunning::liveCount(), before);

  // An interface it does not answer frees what was made.
  void* refused = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(SLongRunning::liveCount(), before);
  // The factory itself serves as the non-null outer object.
  EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, &refused), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->LockServer(true), S_OK);
  // The lock above does not add to the factory's references: its one reference is the last, and
  // the release answers 0.
  EXPECT_EQ(factory->Release(), 0u);
}

}  // namespace
}  // namespace norvane::automation
