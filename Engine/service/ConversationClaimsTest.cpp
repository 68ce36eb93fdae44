/*
 * Checks how write, read and supersede claims change a conversation's owner and held fields, and
 * when an older writer is marked for deletion. The entries are never queued or run: each test
 * makes the claims directly, in the order a scan would.
 */
#include "Engine/service/ConversationClaims.h"

#include <gtest/gtest.h>

#include <memory>

#include "Engine/service/Client.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/Conversation.h"
#include "Engine/service/EngineClients.h"
#include "Engine/service/RecordingPort.h"

namespace norvane::engine {
namespace {

class Entry final : public Queued {
 public:
  Entry(Client* client, bool opens = false) : Queued(client, 1501, 0, nullptr), opens_(opens) {}
  bool run() override { return true; }
  bool opensConversation() const override { return opens_; }

 private:
  bool opens_;
};

class ConversationClaims : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(1, handler, &port, &scheduler);
    // Creating the object lists it under number 20, which is how the claims find it. TearDown
    // deletes it through that list.
    target = new ConvObject(10, client.get(), 20);
  }
  void TearDown() override {
    // Conversations go before their client, because a finished one calls the client from its
    // destructor.
    DestroyConversationsOf(client.get());
    client.reset();
  }

  EngineClients handler;
  RecordingPort port;
  CountingScheduler scheduler;
  std::unique_ptr<Client> client;
  ConvObject* target = nullptr;
};

TEST_F(ConversationClaims, ANewerWriteDeletesAnUnreadOlderOne) {
  Entry older(client.get()), newer(client.get());
  ClaimWrite(older, 20);
  ClaimSupersede(newer, 20);
  EXPECT_TRUE(older.deleteMarked());
  EXPECT_EQ(target->owner, &newer);
  EXPECT_FALSE(target->held);
}

TEST_F(ConversationClaims, AReadBetweenOrAnOpeningWriterKeepsTheOlderOne) {
  Entry older(client.get()), reader(client.get()), newer(client.get());
  ClaimWrite(older, 20);
  // The read sets held, so the next claim spares the older writer but still takes over as owner.
  ClaimRead(reader, 20);
  ClaimSupersede(newer, 20);
  EXPECT_FALSE(older.deleteMarked());
  EXPECT_EQ(target->owner, &newer);

  Entry opening(client.get(), true), later(client.get());
  // This write clears held again, so only the fact that the entry opens a conversation can save it
  // from the next claim.
  ClaimWrite(opening, 20);
  ClaimSupersede(later, 20);
  EXPECT_FALSE(opening.deleteMarked());
  // Numbers of no conversation are ignored.
  ClaimSupersede(later, 0);
  // Here 99 passes the zero check but finds no object, so the owner stays as it was.
  ClaimRead(later, 99);
  EXPECT_EQ(target->owner, &later);
}

}  // namespace
}  // namespace norvane::engine
