/*
 * Checks the lookup by client and number against a plain walk of the list, which serves as the
 * reference. One test goes through chosen creations and deletions by hand, the other through a
 * long random mix. The fixture owns every object it makes, listed or not, through a vector of raw
 * pointers.
 */
#include "Engine/service/Conversation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/EngineClients.h"
#include "Engine/service/RecordingPort.h"

namespace norvane::engine {
namespace {

// What the lookup must answer: the first listed object of the client and
// number in list order.
ConvObject* WalkFor(const Client* client, uint32_t number) {
  for (ConvObject* o = ListedConversations(); o != nullptr; o = NextConversation(o)) {
    if (o->client() == client && o->number() == number) return o;
  }
  return nullptr;
}

class ConversationLookup : public ::testing::Test {
 protected:
  void TearDown() override {
    // Deletes what a test left over while the clients still exist, since the fixture's members are
    // destroyed only after TearDown.
    for (ConvObject* o : objects) delete o;
    objects.clear();
  }

  ConvObject* make(int client, uint32_t number, bool unlisted = false) {
    objects.push_back(new ConvObject(1, clients[client].get(), number, unlisted));
    return objects.back();
  }
  void destroy(ConvObject* object) {
    // The object must have come from make() and not be destroyed yet: erasing the end iterator is
    // undefined.
    objects.erase(std::find(objects.begin(), objects.end(), object));
    delete object;
  }
  // Every client and number in use, and one never used, answer as a walk
  // of the list does.
  void expectLookupMatchesWalk(const std::string& step) {
    for (const auto& client : clients) {
      for (uint32_t number = 0; number <= 5; ++number) {
        EXPECT_EQ(FindConversationObject(client.get(), number), WalkFor(client.get(), number))
            << step << ": number " << number;
      }
    }
  }

  EngineClients handler;
  RecordingPort port;
  CountingScheduler scheduler;
  std::unique_ptr<Client> clients[2] = {std::make_unique<Client>(1, handler, &port, &scheduler),
                                        std::make_unique<Client>(2, handler, &port, &scheduler)};
  std::vector<ConvObject*> objects;
};

TEST_F(ConversationLookup, AnswersTheNewestListedObjectThroughCreationsAndDeletions) {
  ConvObject* a = make(0, 1);
  EXPECT_EQ(FindConversationObject(clients[0].get(), 1), a);
  EXPECT_EQ(FindConversationObject(clients[1].get(), 1), nullptr) << "another client's number";
  ConvObject* b = make(0, 1);
  ConvObject* c = make(0, 1);
  EXPECT_EQ(FindConversationObject(clients[0].get(), 1), c) << "three of one number";
  // The chain is c, b, a, so this must link c to a. The check right after it sees only c; the new
  // link shows when c goes and a has to be found.
  destroy(b);
  EXPECT_EQ(FindConversationObject(clients[0].get(), 1), c) << "the middle one gone";
  destroy(c);
  EXPECT_EQ(FindConversationObject(clients[0].get(), 1), a) << "the newest gone";
  ConvObject* hidden = make(0, 2, true);
  EXPECT_EQ(FindConversationObject(clients[0].get(), 2), nullptr) << "an unlisted object";
  destroy(hidden);
  destroy(a);
  EXPECT_EQ(FindConversationObject(clients[0].get(), 1), nullptr) << "the last one gone";
  expectLookupMatchesWalk("all gone");
}

TEST_F(ConversationLookup, AgreesWithTheListOverAMixOfCreationsAndDeletions) {
  // The fixed seed repeats the same sequence on each run of a build, so a failing step can be
  // reached again.
  std::mt19937 random(44);
  for (int step = 0; step < 600; ++step) {
    // Two steps in three create an object, so the list grows to roughly 200 over the 600 steps.
    // With two clients and five numbers there are only ten keys, which makes long chains of one
    // number common.
    if (objects.empty() || random() % 3 != 0) {
      make(static_cast<int>(random() % 2), random() % 5, random() % 7 == 0);
    } else {
      destroy(objects[random() % objects.size()]);
    }
    expectLookupMatchesWalk("step " + std::to_string(step));
    // Stops at the first step that disagrees, as the later ones would mostly repeat the same
    // failure.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace norvane::engine
