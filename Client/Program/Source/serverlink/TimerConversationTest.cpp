// The conversation timer's list: conversations leave it in any order, and
// a tick reaches each one still on it once.

#include "Client/Program/Source/serverlink/TimerConversation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

class TickCounter final : public TimerConversation {
 public:
  TickCounter() : TimerConversation(nullptr, "TickCounter") {}
  void onTimer(std::uint32_t) override { ++ticks; }
  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  int ticks = 0;
};

TEST(TimerConversationList, ConversationsLeaveInAnyOrderAndTheRestAreTicked) {
  MessageLoop::attachCurrentThread();
  struct Case {
    const char* name;
    std::vector<int> leaving;  // by the order made, 0 the oldest
  };
  const Case cases[] = {
      {"oldest first", {0, 1, 2}},
      {"newest first", {5, 4, 3}},
      {"between others", {2, 4}},
      {"every one", {3, 0, 5, 1, 4, 2}},
      {"none", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TickCounter*> made;
    for (int i = 0; i < 6; ++i) made.push_back(new TickCounter);
    std::vector<bool> left(made.size(), false);
    for (int i : c.leaving) {
      made[static_cast<std::size_t>(i)]->Release();
      left[static_cast<std::size_t>(i)] = true;
    }
    ConversationTimerProc(1000);
    for (std::size_t i = 0; i < made.size(); ++i) {
      if (left[i]) continue;
      EXPECT_EQ(made[i]->ticks, 1) << i;
      made[i]->Release();
    }
    // Nothing is left on the list: an entry left behind would be a freed
    // conversation.
    ConversationTimerProc(2000);
  }
}

}  // namespace
}  // namespace norvane
