/*
 * Checks the callback sinks and the sink list by the values their functions return, the calls
 * recorded and the reference counts. Callbacks reach a shared Calls log through a Tag passed as
 * user data, so both the calling sink and the order of calls can be read from the log.
 */
#include "Client/Program/Source/serverlink/Sinks.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {
namespace {

struct Calls {
  std::vector<std::pair<int, int>> seen;  // (tag, value)
};

struct Tag {
  Calls* calls;
  int tag;
};

int recordValue(void* user, int value) {
  auto* t = static_cast<Tag*>(user);
  t->calls->seen.emplace_back(t->tag, value);
  // The result names both sink and value: tag 2 with value 7 gives 207.
  return t->tag * 100 + value;
}

TEST(Sinks, CallbackSinksCallTheirFunctionOrGiveZero) {
  Calls calls;
  Tag tag{&calls, 1};
  // This sink is on the stack, so release must not bring its count to 0, which would delete it.
  CallbackSink1 one(recordValue, &tag);
  EXPECT_EQ(one.notify(5), 105);
  CallbackSink1 none(nullptr, nullptr);
  EXPECT_EQ(none.notify(5), 0);
  CallbackSink2 two([](void* user, int a, int b) { return *static_cast<int*>(user) + a * b; },
                    &tag.tag);
  // 1 + 3 * 4 = 13, the 1 being tag.tag.
  EXPECT_EQ(two.notify(3, 4), 13);
  EXPECT_EQ(calls.seen, (std::vector<std::pair<int, int>>{{1, 5}}));
}

TEST(Sinks, ListTellsMembersInOrderAndHoldsThemWhileListed) {
  Calls calls;
  Tag a{&calls, 1};
  Tag b{&calls, 2};
  auto* first = new CallbackSink1(recordValue, &a);
  auto* second = new CallbackSink1(recordValue, &b);
  auto* list = new SinkList;
  ASSERT_TRUE(list->add(first));
  ASSERT_TRUE(list->add(second));
  EXPECT_EQ(first->count(), 2);
  // Both members are called, but the list returns only the last result, 2 * 100 + 7.
  EXPECT_EQ(list->notify(7), 207);
  list->remove(first);
  EXPECT_EQ(first->count(), 1);
  EXPECT_EQ(list->notify(8), 208);
  EXPECT_EQ(calls.seen, (std::vector<std::pair<int, int>>{{1, 7}, {2, 7}, {2, 8}}));
  EXPECT_EQ(first->release(), 0);
  EXPECT_EQ(second->release(), 1);  // the list still holds it
  EXPECT_EQ(list->release(), 0);    // and lets it go now
}

TEST(Sinks, ListThatCannotGrowRefusesTheMember) {
  Calls calls;
  Tag a{&calls, 1};
  auto* sink = new CallbackSink1(recordValue, &a);
  SinkList* list = new SinkList;
  // Set after the sink and the list exist, so that the allocation that fails is the member array
  // in add.
  PrivateHeapFailNext(1);
  EXPECT_FALSE(list->add(sink));
  PrivateHeapFailNext(0);
  EXPECT_EQ(sink->count(), 1);
  EXPECT_EQ(list->notify(1), 0);
  list->release();
  sink->release();
}

}  // namespace
}  // namespace norvane
