/*
 * Checks when the client's application object ends, hides or keeps the client, and how it shows
 * itself to other programs through the running object table. The application object is a single
 * shared instance, so the fixture resets it around each test and gives it a fake frame whose
 * answers and counters the test controls. A real window stands behind that fake, so posted
 * messages can be read from its queue. Tests raise and drop counts, then compare waiting messages,
 * frame counters and trace lines. Where a second program is needed, a forked process runs one of
 * the helper functions and is steered by words sent to it.
 */
#include "Client/Program/Source/automation/SApplication.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/com/Com.h"
#include "Platform/com/Moniker.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/GlobalAtoms.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/core/WindowProperties.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::automation {
namespace {

using testing_peer::ForkedPeer;

constexpr char kFrameClass[] = "ApplicationTestFrame";
constexpr TimerId kGiveUpTimer = 7;
// Differs from the 0 of a proper shut-down, so a loop that timed out cannot pass for one that
// ended as it should.
constexpr int kGaveUp = 99;

// The frame's window: the shut-down message ends the test's loop with 0,
// as the frame ends the client; the give-up timer ends it with kGaveUp.
LResult frameProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kFrameShutDown) {
    PostQuitMessage(0);
    return 0;
  }
  // Both the message and the timer's id must match; other timers go on to the default handling.
  if (message == kMsgTimer && wParam == kGiveUpTimer) {
    PostQuitMessage(kGaveUp);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// A fake frame: what the application asks is answered from plain fields, and hide, quit and
// refresh requests are just counted. hideFrame leaves visible as it was, so a test that wants a
// hidden frame sets the field itself.
class TestFrame final : public ApplicationFrame {
 public:
  WindowHandle frameWindow() override { return window; }
  bool frameVisible() override { return visible; }
  void hideFrame() override { ++hides; }
  // Counted instead of ending a loop, so no quit message is left in the thread's queue to stop a
  // later GetMessage loop early.
  void postQuit() override { ++quits; }
  std::string workspaceName() override { return workspace; }
  IRunningObjectTable* runningObjects() override { return table; }
  WindowHandle activeChild() override { return 0; }
  IDispatch* windowObject(WindowHandle) override { return nullptr; }
  void setWorkspaceName(const std::string& name) override { workspace = name; }
  int restoreWorkspace() override { return restoreAnswer; }
  void refreshMacroState() override { ++refreshes; }

  WindowHandle window = 0;
  int restoreAnswer = 0;
  int refreshes = 0;
  bool visible = false;
  int hides = 0;
  int quits = 0;
  std::string workspace;
  IRunningObjectTable* table = nullptr;
};

class SApplicationTest : public ::testing::Test {
 protected:
  // COM comes first because the running object table is asked for next. The application is reset
  // before it gets the frame, the same order the tests use when they start afresh midway.
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(GetRunningObjectTable(0, &frame_.table), S_OK);
    WindowClass windowClass;
    windowClass.name = kFrameClass;
    windowClass.proc = &frameProc;
    RegisterClassOnce(windowClass);
    frame_.window = CreateWindow(kFrameClass, "frame", nullptr);
    ASSERT_NE(frame_.window, 0u);
    application().resetForTest();
    application().setFrame(&frame_);
    // The trace goes into a folder made for this test, so the exact comparisons of trace lines do
    // not meet lines of an earlier one.
    tracePath_ = testing_env::makeTempFolder() + "/trace.log";
    StartTraceLog(tracePath_.c_str(), 0);
    SetTraceLogMasks(16, 0);
  }
  // The table entries are withdrawn while COM is still initialised and the frame's window still
  // exists; the window and COM go last.
  void TearDown() override {
    StopTraceLog();
    application().unregisterWorkspace();
    application().revokeActiveObject();
    application().registerFrame(0);
    application().resetForTest();
    DestroyWindow(frame_.window);
    CoUninitialize();
  }

  static SApplication& application() { return SApplication::instance(); }

  // The application's lines of the trace, without their stamps.
  std::vector<std::string> traceLines() {
    TraceLog(0xFFFFFFFFu, 0, nullptr);
    std::ifstream in(tracePath_);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      // getline strips the line feed but leaves a carriage return, which would make every
      // comparison with a literal fail.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Keeping the text from the class name on drops whatever stands before it, and lines without
      // that name are skipped.
      const std::size_t at = line.find("SApplication::");
      if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
  }

  // True when the frame has the shut-down message waiting (taken).
  bool shutDownPosted() {
    Msg msg;
    bool posted = false;
    // Empties the window's queue, discarding other messages as well, so a second call answers true
    // just for a message posted since the first.
    while (PeekMessage(&msg, frame_.window, 0, 0, kPeekRemove)) {
      posted = posted || msg.message == kFrameShutDown;
    }
    return posted;
  }

  // Runs the frame's loop until it ends; its code (kGaveUp after 20 s).
  int runFrameLoop() {
    // Without the timer a shut-down message that never comes would leave GetMessage waiting
    // forever.
    SetTimer(frame_.window, kGiveUpTimer, 20000);
    Msg msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    KillTimer(frame_.window, kGiveUpTimer);
    // GetMessage returns 0 on the quit message, whose wParam carries the code given to
    // PostQuitMessage: 0 from the shut-down message, 99 from the timer.
    return static_cast<int>(msg.wParam);
  }

  TestFrame frame_;
  std::string tracePath_;
};

// Each case sets its counts on a fresh application, runs the rule once and checks three signs: the
// posted message, the shuttingDown state and the number of hides. Staying is shown by the absence
// of the other two outcomes.
TEST_F(SApplicationTest, TheRuleWeighsTheFourCountsAndTheFramesVisibility) {
  enum Outcome { kShutDown, kHide, kStay };
  struct Case {
    const char* what;
    int live, connections, classCount, documentLocks;
    bool visible;
    Outcome expected;
  };
  const Case cases[] = {
      {"nothing holds a hidden client", 0, 0, 0, 0, false, kShutDown},
      {"a live record object", 1, 0, 0, 0, false, kHide},
      {"an external connection", 0, 1, 0, 0, false, kHide},
      {"a class-object lock", 0, 0, 1, 0, false, kHide},
      {"a document lock", 0, 0, 0, 1, false, kHide},
      {"the user's visible frame", 0, 0, 0, 0, true, kStay},
      {"a visible frame still held", 1, 1, 0, 0, true, kStay},
  };
  for (const Case& c : cases) {
    // The first case leaves the application shutting down, and the later ones add counts; without
    // this reset they would carry over into the next case.
    application().resetForTest();
    application().setFrame(&frame_);
    frame_.hides = 0;
    frame_.visible = c.visible;
    for (int i = 0; i < c.live; ++i) application().addLiveObject();
    for (int i = 0; i < c.connections; ++i) application().addWindowConnection(EXTCONN_STRONG);
    if (c.classCount > 0) application().changeApplicationClassCount(c.classCount);
    if (c.documentLocks > 0) application().changeDocumentLockCount(c.documentLocks);
    application().perhapsShutDown();
    // Reading the answer also takes the message out, so the next case starts with an empty queue.
    EXPECT_EQ(shutDownPosted(), c.expected == kShutDown) << c.what;
    EXPECT_EQ(application().shuttingDown(), c.expected == kShutDown) << c.what;
    // A count of exactly 1 also shows that raising the counts beforehand did not hide the frame by
    // itself.
    EXPECT_EQ(frame_.hides, c.expected == kHide ? 1 : 0) << c.what;
  }
  // Without a frame window the loop is ended directly.
  application().resetForTest();
  application().setFrame(&frame_);
  frame_.visible = false;
  // The handle is kept and put back because TearDown destroys the window through this field.
  const WindowHandle window = frame_.window;
  frame_.window = 0;
  application().perhapsShutDown();
  frame_.window = window;
  // quits is not reset between the cases, so a total of 1 also shows that none of the cases with a
  // window called postQuit.
  EXPECT_EQ(frame_.quits, 1);
}

// A weak connection answers 0 and leaves no trace line. The strong count falls to 0 twice, and the
// client ends just the second time, when the release says that it may close. The number in
// brackets in the trace is that flag: 0 for the first release, 1 for the second.
TEST_F(SApplicationTest, OnlyTheReleaseThatClosesEndsAHiddenClientAndEachCountIsTraced) {
  IExternalConnection* connection = nullptr;
  ASSERT_EQ(application().identity()->QueryInterface(IID_IExternalConnection,
                                                     reinterpret_cast<void**>(&connection)),
            S_OK);
  EXPECT_EQ(connection->AddConnection(EXTCONN_WEAK, 0), 0u);
  EXPECT_EQ(connection->AddConnection(EXTCONN_STRONG, 0), 1u);
  EXPECT_EQ(connection->ReleaseConnection(EXTCONN_STRONG, 0, false), 0u);
  EXPECT_FALSE(shutDownPosted());
  EXPECT_EQ(connection->AddConnection(EXTCONN_STRONG, 0), 1u);
  EXPECT_EQ(connection->ReleaseConnection(EXTCONN_STRONG, 0, true), 0u);
  EXPECT_TRUE(shutDownPosted());
  // Released before the trace is read, so the exact list below also shows that this Release adds
  // no line.
  connection->Release();
  EXPECT_EQ(traceLines(), (std::vector<std::string>{
                              "SApplication::QueryInterface(IExternalConnection) = 2",
                              "SApplication::AddConnection() = 1",
                              "SApplication::ReleaseConnection(0) = 0",
                              "SApplication::AddConnection() = 1",
                              "SApplication::ReleaseConnection(1) = 0",
                              "SApplication::PerhapsShutDown - shutting down.",
                          }));
}

// Follows one client through three states: visible and let go, it stays; no longer visible but
// still held, it hides; let go after that, it ends.
TEST_F(SApplicationTest, AVisibleFrameStaysAndClosedByTheUserWhileHeldItHides) {
  frame_.visible = true;
  application().AddConnection(EXTCONN_STRONG, 0);
  application().ReleaseConnection(EXTCONN_STRONG, 0, true);
  EXPECT_FALSE(shutDownPosted());
  EXPECT_EQ(frame_.hides, 0);
  // The user closes the frame while a program holds the application.
  application().AddConnection(EXTCONN_STRONG, 0);
  // Stands for the user closing the frame, after which the rule is run by hand.
  frame_.visible = false;
  application().perhapsShutDown();
  EXPECT_EQ(frame_.hides, 1);
  EXPECT_FALSE(shutDownPosted());
  EXPECT_EQ(traceLines().back(), "SApplication::PerhapsShutDown - hiding Norvane.");
  application().ReleaseConnection(EXTCONN_STRONG, 0, true);
  EXPECT_TRUE(shutDownPosted());
}

// Three holds are taken and two are dropped. Although the window's release allows closing, the
// remaining strong connection keeps the client up until it is released too.
TEST_F(SApplicationTest, TheLastRecordOrWindowGoingWhileAConnectionRemainsDoesNotShutDown) {
  application().AddConnection(EXTCONN_STRONG, 0);
  application().addLiveObject();
  application().addWindowConnection(EXTCONN_STRONG);
  application().releaseLiveObject();
  application().releaseWindowConnection(EXTCONN_STRONG, true);
  EXPECT_FALSE(shutDownPosted());
  EXPECT_FALSE(application().shuttingDown());
  application().ReleaseConnection(EXTCONN_STRONG, 0, true);
  EXPECT_TRUE(shutDownPosted());
}

TEST_F(SApplicationTest, TheLastScriptFaceAsksTheFrameToRunTheRule) {
  // Two faces are added, so the first release still leaves one and no message may be waiting after
  // it. PeekMessage is narrowed to the one message, so others in the queue do not count.
  application().addScriptWindowFace();
  application().addScriptWindowFace();
  application().releaseScriptWindowFace();
  Msg msg;
  EXPECT_FALSE(
      PeekMessage(&msg, frame_.window, kFrameScriptShutDown, kFrameScriptShutDown, kPeekRemove));
  application().registerFrame(frame_.window);
  application().releaseScriptWindowFace();
  EXPECT_TRUE(
      PeekMessage(&msg, frame_.window, kFrameScriptShutDown, kFrameScriptShutDown, kPeekRemove));
  // Script faces are counted apart from external connections, which stay at 0 throughout.
  EXPECT_EQ(application().externalConnections(), 0);
}

// A program that holds the running client's Application: it reports 1 once
// it holds it; on the word 2 it releases it, on 3 it dies holding it.
int holdingProgram(int report, int command) {
  CoInitialize(nullptr);
  IUnknown* application = nullptr;
  // The look-up is answered by the test's own process, which therefore has to dispatch messages
  // while this call waits.
  if (FAILED(GetActiveObject(CLSID_NorvaneApplication, nullptr, &application))) return 1;
  testing_peer::WriteValue(report, 1);
  std::uint32_t word = 0;
  if (!testing_peer::ReadValue(command, &word)) return 2;
  // SIGKILL cannot be caught, so no clean-up runs here and the reference is not given back by this
  // program.
  if (word == 3) ::raise(SIGKILL);
  application->Release();
  testing_peer::WriteValue(report, 2);
  // The process stays alive until one more word arrives, so the client's end has to come from the
  // release and not from this process going away.
  std::uint32_t end = 0;
  testing_peer::ReadValue(command, &end);
  return 0;
}

TEST_F(SApplicationTest, AClientHeldOnlyByAnotherProgramEndsWhenItLetsGoOrDies) {
  for (std::uint32_t ending : {2u, 3u}) {
    SCOPED_TRACE(ending == 2 ? "released" : "died");
    application().resetForTest();
    application().setFrame(&frame_);
    // Registered before the peer is started, so that the peer's single look-up finds the object.
    ASSERT_EQ(application().registerActiveObject(), S_OK);
    ForkedPeer holder(&holdingProgram);
    // The holder's look-up is served by the frame's loop; its first hold
    // is a strong connection.
    while (application().externalConnections() == 0) {
      MessageLoop::waitForMessages(20, false);
      Msg msg;
      while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
    }
    EXPECT_EQ(application().externalConnections(), 1);
    ASSERT_TRUE(holder.command(ending));
    // A result of 0 means that the shut-down message ended the loop; had the connection stayed
    // counted, the timer would have given 99.
    EXPECT_EQ(runFrameLoop(), 0);
    EXPECT_TRUE(application().shuttingDown());
    EXPECT_EQ(application().externalConnections(), 0);
    // Just the holder that released is still waiting for a word; the other one is dead by now.
    if (ending == 2) holder.command(0);
    holder.wait();
    application().revokeActiveObject();
    std::vector<std::string> lines = traceLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "SApplication::PerhapsShutDown - shutting down.");
  }
}

// Lists the table's names equal to the one expected for this frame, one item for each listing, so
// the size is the number of entries. The name ends in the handle in upper-case hex without leading
// zeros: 0x1a2b gives 1A2B.
std::vector<std::u16string> entriesOfThisFrame(WindowHandle frame) {
  char handle[16];
  std::snprintf(handle, sizeof handle, "%X", static_cast<unsigned>(frame));
  const std::u16string expected = u"!{F06B7AE1-66DD-1069-8FB7-AA0004004D05}!" + Utf8ToUtf16(handle);
  std::vector<std::u16string> names;
  EXPECT_EQ(RunningObjectNames(&names), S_OK);
  std::vector<std::u16string> found;
  for (const std::u16string& name : names) {
    if (name == expected) found.push_back(name);
  }
  return found;
}

TEST_F(SApplicationTest, TheFramesEntryIsListedOnceUntilTheFrameGoes) {
  application().registerFrame(frame_.window);
  // Registering the same window again must not add a second entry.
  application().registerFrame(frame_.window);
  EXPECT_EQ(entriesOfThisFrame(frame_.window).size(), 1u);
  // Window 0 withdraws the entry.
  application().registerFrame(0);
  EXPECT_TRUE(entriesOfThisFrame(frame_.window).empty());
}

// Another client's registration of the workspace: it reports 1 once it is
// made and serves it from its loop until told to end.
int otherClient(const std::string& workspace, int report, int command) {
  CoInitialize(nullptr);
  IRunningObjectTable* table = nullptr;
  IMoniker* moniker = nullptr;
  DWORD cookie = 0;
  IUnknown* object = SApplication::instance().identity();
  // Stays a failure when the table or the moniker cannot be had, so the check below ends the
  // process before it reports ready.
  HRESULT hr = E_FAIL;
  // An unnamed workspace is registered under a class id, a named one under a file moniker made
  // from its path.
  if (workspace.empty()) {
    hr = RegisterActiveObject(object, CLSID_NorvaneActiveApplication, ACTIVEOBJECT_WEAK, &cookie);
  } else if (SUCCEEDED(GetRunningObjectTable(0, &table)) &&
             SUCCEEDED(CreateFileMoniker(Utf8ToUtf16(workspace).c_str(), &moniker))) {
    hr = table->Register(0, object, moniker, &cookie);
  }
  if (FAILED(hr)) return 1;
  // The word itself is not read; that something can be read from the channel is enough to end the
  // loop.
  if (MessageLoop::watchFd(command, [](int, short) { PostQuitMessage(0); }) != kPlatformOk)
    return 2;
  // Reported after both the registration and the watch are in place, so the test neither looks nor
  // gives the word to end too early.
  testing_peer::WriteValue(report, 1);
  Msg msg;
  while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
  return 0;
}

TEST_F(SApplicationTest, ASecondClientOnOneWorkspaceIsToldAnotherRunsIt) {
  const std::string workspace = testing_env::makeTempFolder() + "/Shared.qws";
  struct Case {
    const char* what;
    std::string name;
  };
  for (const Case& c : {Case{"named", workspace}, Case{"unnamed", ""}}) {
    SCOPED_TRACE(c.what);
    frame_.workspace = c.name;
    // Alone, the client's registration reports no other.
    EXPECT_EQ(application().registerWorkspace(), 0);
    IUnknown* active = nullptr;
    if (c.name.empty()) {
      ASSERT_EQ(GetActiveObject(CLSID_NorvaneActiveApplication, nullptr, &active), S_OK);
      EXPECT_EQ(active, application().identity());
      active->Release();
    } else {
      const auto atom = static_cast<Atom>(GetProp(frame_.window, "NorvaneWorkspace"));
      // GlobalAddAtom gives the same atom for the same text, so equality shows that the property
      // holds this workspace's path.
      EXPECT_EQ(atom, GlobalAddAtom(workspace.c_str()));
    }
    // The client's own entry goes before the other process starts, so the answer 1 further down
    // comes from the other's entry.
    application().unregisterWorkspace();
    EXPECT_EQ(GetProp(frame_.window, "NorvaneWorkspace"), 0);

    const std::string name = c.name;
    ForkedPeer other(
        [name](int report, int command) { return otherClient(name, report, command); });
    std::uint32_t ready = 0;
    ASSERT_TRUE(other.read(&ready));
    EXPECT_EQ(application().registerWorkspace(), 1);
    application().unregisterWorkspace();
    other.command(0);
    other.wait();
  }
}

TEST_F(SApplicationTest, LoadingAWorkspaceAnotherClientRunsFailsAndAFreeOneIsRestored) {
  const std::string workspace = testing_env::makeTempFolder() + "/Loaded.qws";
  const std::u16string wide = Utf8ToUtf16(workspace);
  IPersistFile* file = nullptr;
  ASSERT_EQ(application().QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  {
    ForkedPeer other(
        [workspace](int report, int command) { return otherClient(workspace, report, command); });
    std::uint32_t ready = 0;
    ASSERT_TRUE(other.read(&ready));
    // The other process still runs this workspace, so the load must fail; the block ends with that
    // process gone, which frees the name for the next load.
    EXPECT_EQ(file->Load(wide.c_str(), 0), E_FAIL);
    application().unregisterWorkspace();
    other.command(0);
    other.wait();
  }
  // Free again, it opens; a restore refused for want of its password gives
  // the password's error.
  EXPECT_EQ(file->Load(wide.c_str(), 0), S_OK);
  OLECHAR* current = nullptr;
  ASSERT_EQ(file->GetCurFile(&current), S_OK);
  EXPECT_EQ(std::u16string(current), wide);
  // GetCurFile hands the text over to the caller, who frees it.
  SysFreeString(current);
  frame_.restoreAnswer = kWorkspaceWantsPassword;
  EXPECT_EQ(file->Load(wide.c_str(), 0), hresultFrom(0x80070056u));
  CLSID clsid{};
  EXPECT_EQ(file->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_NorvaneApplication);
  file->Release();
}

}  // namespace
}  // namespace norvane::automation
