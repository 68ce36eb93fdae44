// ExecuteDDECommand's conversation against servers of this process: the
// first server to answer gets the command, a second is let go at once, and
// the answer (a return code, a busy bit, a terminate or a quit message
// meanwhile) decides the result.

#include "Client/Program/Source/frame/DdeExecuteClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/core/Dde.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane {
namespace {

// How a test server answers a command.
enum class Answer { kCode, kBusy, kTerminate, kQuit };

// One fake server of a test. The window procedure finds it by its window handle, picks the reply
// from answer and notes what arrived. The code is OR-ed into the acknowledgement, so a test may
// set bits above the low byte to see that the client drops them.
struct TestServer {
  WindowHandle window = 0;
  Answer answer = Answer::kCode;
  std::uint32_t code = 0;
  std::vector<std::string> commands;
  int terminates = 0;
};

// Points at servers in the running test's own stack frame, so a pointer must leave this list
// before its server goes out of scope.
std::vector<TestServer*> g_servers;

// Gives null for a window not in the list, which covers messages that arrive before serve has
// listed the server or after TearDown has cleared it; they get the default handling.
TestServer* serverOf(WindowHandle window) {
  for (TestServer* server : g_servers)
    if (server->window == window) return server;
  return nullptr;
}

LResult testServerProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  TestServer* server = serverOf(window);
  if (server == nullptr) return DefWindowProc(window, message, wParam, lParam);
  const auto client = static_cast<WindowHandle>(wParam);
  switch (message) {
    case WM_DDE_INITIATE: {
      // The initiate's atoms are the low and high words, not packed.
      const auto application = static_cast<Atom>(lParam & 0xFFFF);
      // Equal text gives the same atom, so comparing atoms compares application names. The topic
      // in the high word is not looked at. For another application the server stays silent.
      if (application != GlobalAddAtom("Cards")) return 0;
      // Sent rather than posted: the client counts this acknowledgement only while its state is
      // initiating, and a posted one could arrive after RunDdeExecute has set the state back to
      // idle.
      SendMessage(client, WM_DDE_ACK, window, lParam);
      return 0;
    }
    case WM_DDE_EXECUTE: {
      std::uint32_t value = 0;
      // The unpacked value is the handle value of the command block. The same value goes back in
      // the acknowledgement, where the client recognises its block and frees it, so the server
      // must not free it here.
      UnpackDDElParam(message, lParam, nullptr, &value);
      HGLOBAL block = GlobalFromHandleValue(value);
      if (block != nullptr) {
        server->commands.emplace_back(static_cast<const char*>(GlobalLock(block)));
        GlobalUnlock(block);
      }
      switch (server->answer) {
        case Answer::kCode:
          // A code of 0x2A is sent as 0x802A, which has no busy bit and gives the result 0x2A.
          PostLocalMessage(client, WM_DDE_ACK, window,
                           PackDDElParam(WM_DDE_ACK, 0x8000 | server->code, value));
          break;
        case Answer::kBusy:
          PostLocalMessage(client, WM_DDE_ACK, window, PackDDElParam(WM_DDE_ACK, 0x4000, value));
          break;
        case Answer::kTerminate:
          // This reply does not hand the block back, so RunDdeExecute frees it at its end.
          PostLocalMessage(client, WM_DDE_TERMINATE, window, 0);
          break;
        case Answer::kQuit:
          // Nothing is posted to the client, so only the quit message can end its wait.
          PostQuitMessage(9);
          break;
      }
      return 0;
    }
    case WM_DDE_TERMINATE:
      ++server->terminates;
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// Servers and client share one thread: the nested loop in RunDdeExecute dispatches the messages of
// the servers too, so no test needs a second thread.
class DdeExecuteClient : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLoop::attachCurrentThread();
    const PlatformStatus registered = RegisterClass(WindowClass{"DdeTestServer", testServerProc});
    ASSERT_TRUE(registered == kPlatformOk || registered == kPlatformExists);
  }
  // The servers live in the test's own frame, gone by now: only their
  // windows are left to destroy.
  void TearDown() override {
    g_servers.clear();
    for (WindowHandle window : windows_) DestroyWindow(window);
    windows_.clear();
  }
  // The server must stay alive until TearDown, because only its address is stored.
  void serve(TestServer* server) {
    server->window = CreateWindow("DdeTestServer", "", nullptr);
    ASSERT_NE(server->window, 0u);
    g_servers.push_back(server);
    windows_.push_back(server->window);
  }
  // Kept apart from the servers so that TearDown can destroy the windows without reading a server
  // that no longer exists.
  std::vector<WindowHandle> windows_;
  // Dispatches what is left (the terminates posted at the end).
  static void settle() {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
      // PeekMessage hands over a quit like any other message, so the loop has to stop at it by
      // itself.
      if (msg.message == kMsgQuit) break;
      DispatchMessage(&msg);
    }
  }
};

TEST_F(DdeExecuteClient, TheAnswerDecidesTheResult) {
  const struct {
    const char* row;
    Answer answer;
    std::uint32_t code;
    HRESULT expected;
    std::int32_t result;
  } rows[] = {
      {"a return code", Answer::kCode, 0x2A, S_OK, 0x2A},
      {"only the low byte is the code", Answer::kCode, 0x1FF, S_OK, 0xFF},
      {"a busy server", Answer::kBusy, 0, kHresultDdeServerBusy, 0},
      {"a terminate instead of an answer", Answer::kTerminate, 0, S_OK, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    TestServer server;
    server.answer = row.answer;
    server.code = row.code;
    serve(&server);
    // Starts at -1, so a 0 afterwards proves that the call wrote it.
    std::int32_t result = -1;
    EXPECT_EQ(RunDdeExecute("Cards", "System", "[Open(\"x\")]", &result), row.expected);
    EXPECT_EQ(result, row.result);
    settle();
    EXPECT_EQ(server.commands, std::vector<std::string>{"[Open(\"x\")]"});
    // Holds for the terminate row too: the client posts its own terminate at the end even when the
    // server ended the conversation first.
    EXPECT_EQ(server.terminates, 1) << "the conversation ends once";
    // The server dies with this row, so its pointer and window are dropped by hand before the next
    // one. The framework's own TearDown then finds both lists empty.
    TearDown();
  }
}

TEST_F(DdeExecuteClient, WithoutAServerNothingIsSent) {
  TestServer stranger;
  serve(&stranger);
  std::int32_t result = -1;
  EXPECT_EQ(RunDdeExecute("Other", "System", "x", &result), kHresultNoDdeServer);
  EXPECT_EQ(result, 0);
  settle();
  EXPECT_TRUE(stranger.commands.empty());
  EXPECT_EQ(stranger.terminates, 0);
}

TEST_F(DdeExecuteClient, TheFirstOfTwoServersGetsTheCommandAndTheSecondIsLetGoAtOnce) {
  TestServer first;
  TestServer second;
  first.code = 3;
  serve(&first);
  serve(&second);
  std::int32_t result = -1;
  EXPECT_EQ(RunDdeExecute("Cards", "System", "go", &result), S_OK);
  EXPECT_EQ(result, 3);
  settle();
  EXPECT_EQ(first.commands, std::vector<std::string>{"go"});
  EXPECT_TRUE(second.commands.empty());
  // This terminate comes from the client's window procedure during the initiate; the first
  // server's comes from the end of RunDdeExecute.
  EXPECT_EQ(second.terminates, 1);
  EXPECT_EQ(first.terminates, 1);
}

TEST_F(DdeExecuteClient, AQuitWhileWaitingEndsTheCallAndStillEndsTheLoopOutside) {
  TestServer server;
  server.answer = Answer::kQuit;
  serve(&server);
  std::int32_t result = -1;
  EXPECT_EQ(RunDdeExecute("Cards", "System", "stop", &result), S_OK);
  EXPECT_EQ(result, 0);
  Msg msg;
  int got = 0;
  while ((got = GetMessage(&msg, 0, 0, 0)) > 0) DispatchMessage(&msg);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(msg.wParam, 9u) << "the quit comes again, with its code";
  // The terminate is posted before the quit is posted again, so the loop above still delivers it.
  EXPECT_EQ(server.terminates, 1);
}

}  // namespace
}  // namespace norvane
