/*
 * Checks the pointer-message guard with messages posted by a forked process and by this one, then
 * checks the table behind it. GuardedProc appends to g_taken what the guard lets through, so the
 * expected vectors show both what passed and in which order. g_taken points at a local vector of
 * the first test, which therefore clears it before the window is destroyed.
 */
#include "Client/Program/Source/windows/PrivateMessages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {
namespace {

std::vector<std::uint32_t>* g_taken = nullptr;

LResult GuardedProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  // Messages of window creation and the like fall below kMsgUser and go to the default procedure,
  // so they cannot disturb the list. A message the guard refuses ends there too.
  if ((message >= kMsgUser || message == kMsgCommand) && g_taken != nullptr &&
      MayTakeMessage(window, message, wParam)) {
    // A command is recorded by its id, so 151 and 923 in the expected lists are commands while
    // 1024 and 1032 are message numbers.
    g_taken->push_back(message == kMsgCommand ? LowWord(wParam) : message);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(PrivateMessages, PointerMessagesAreTakenOnlyFromThisProcess) {
  PlatformStatus status = RegisterClass(WindowClass{"GuardTestWindow", GuardedProc, 0});
  ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
  const WindowHandle window = CreateWindow("GuardTestWindow", "guard", nullptr);
  ASSERT_NE(window, 0u);
  std::vector<std::uint32_t> taken;
  g_taken = &taken;
  const std::uint32_t fetch = RegisterWindowMessage(kFetchMessageName);
  ASSERT_TRUE(CarriesPointers(fetch));
  ASSERT_FALSE(CarriesPointers(1024));

  testing_peer::ForkedPeer peer([window, fetch](int, int) {
    // 1024 last: once it is taken the others have come and gone.
    for (std::uint32_t message : {1032u, fetch, 1101u, kRecordFieldChanged}) {
      if (PostMessage(window, message, 0, 0x1234) != kPlatformOk) return 1;
    }
    // A picking answer names a query record by its address: never taken
    // from a peer. Another command carries no pointer.
    for (WParam command : {WParam{921}, WParam{925}, WParam{929}, WParam{151}}) {
      if (PostMessage(window, kMsgCommand, command, 0x1234) != kPlatformOk) return 1;
    }
    if (PostMessage(window, 1024, 0, 0) != kPlatformOk) return 1;
    return 0;
  });
  // An exit code of 0 means each post was accepted, so a number absent from the list was dropped
  // on this side.
  ASSERT_EQ(peer.wait(), 0);
  Msg msg;
  // The round limit turns a 1024 that does not arrive into a failed comparison instead of a hang.
  for (int i = 0; i < 200 && (taken.empty() || taken.back() != 1024); ++i) {
    MessageLoop::waitForMessages(50, false);
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  }
  EXPECT_EQ(taken, (std::vector<std::uint32_t>{151, 1024})) << "only the messages without pointers";

  taken.clear();
  PostLocalMessage(window, 1032, 0, 0);
  // 923 lies in the range refused from the peer; here it passes because this process posted it.
  PostLocalMessage(window, kMsgCommand, 923, 0);
  while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  EXPECT_EQ(SendMessage(window, 1101, 0, 0), 0);
  EXPECT_EQ(taken, (std::vector<std::uint32_t>{1032, 923, 1101}))
      << "our own posts and send are taken";
  g_taken = nullptr;
  DestroyWindow(window);
}

TEST(PrivateMessages, TheTableNamesEachPointerMessageOnceAndDecidesAlone) {
  std::set<std::uint32_t> numbers;
  std::set<std::string> names;
  for (const PointerMessage& row : kPointerMessages) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(numbers.insert(row.number).second) << "number listed twice";
    EXPECT_TRUE(names.insert(row.name).second) << "name listed twice";
    EXPECT_GE(row.number, kMsgUser);
    EXPECT_TRUE(CarriesPointers(row.number));
  }
  // Private messages of record windows whose parameters are plain values.
  for (std::uint32_t plain : {kRecordOpeningDone, kRecordGoTo}) {
    EXPECT_EQ(numbers.count(plain), 0u) << plain;
    EXPECT_FALSE(CarriesPointers(plain)) << plain;
  }
}

}  // namespace
}  // namespace norvane::windows
