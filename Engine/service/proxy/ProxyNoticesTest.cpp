/*
 * Checks which open conversations a file-wide notice reaches, by reading back what the recording
 * ports of two clients were handed. The fixture builds the conversations directly, without sending
 * opening commands, so a test just sets or clears flag bits, calls a notice function and compares.
 * Replies are reduced to pairs of message number and conversation number, grouped by client. Size
 * changes and rebuilds of data files are covered, including the data-file half of a database
 * conversation.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/EngineClients.h"
#include "Engine/service/RecordingPort.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::engine {
namespace {

// Data-file conversations of two clients on two databases, and one pair
// opened by one request: the notices reach exactly those on the file.
class ProxyNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = testing_env::makeTempFolder();
    for (int i = 0; i < 2; ++i) {
      const std::string path = folder + "/n" + std::to_string(i) + ".fil";
      ASSERT_EQ(testing_support::CreateDatabase(path, 1, 4), kStatusOk);
      ASSERT_EQ(testing_support::OpenPlain(&files[i], path), kStatusOk);
    }
    // Gives the first database a stored generation, which the rebuild test later expects to find
    // in the notice.
    ASSERT_TRUE(DataFile::newGeneration(files[0]));
    first = std::make_unique<Client>(1, handler, &firstPort, &scheduler);
    second = std::make_unique<Client>(2, handler, &secondPort, &scheduler);
    // Conversations 10 and 20 share the first file across two clients, and 21 sits on the second
    // file as the one that must stay silent.
    conversations.push_back(onFile(first.get(), 10, files[0]));
    conversations.push_back(onFile(second.get(), 20, files[0]));
    conversations.push_back(onFile(second.get(), 21, files[1]));
    pair = std::make_unique<ProxyDATABASE>(first.get(), 30);
    // The half carries the number of its pair, so a notice sent to the half arrives addressed to
    // conversation 30.
    pair->databaseHalf_ = onFile(first.get(), 30, files[0], true);
  }
  // Conversations go before the clients, whose raw pointers they were given. The files come last:
  // the release here gives back the reference obtained by OpenPlain, apart from those taken in
  // onFile.
  void TearDown() override {
    pair.reset();
    conversations.clear();
    first.reset();
    second.reset();
    for (DataFile* f : files) DataFile::release(f);
  }
  static std::unique_ptr<ProxyLFCB> onFile(Client* client, uint32_t number, DataFile* file,
                                           bool half = false) {
    auto conversation = std::make_unique<ProxyLFCB>(client, number, half);
    // The conversation gets a reference of its own, separate from the one the fixture keeps in
    // files.
    file->addRef();
    conversation->dataFile_ = file;
    return conversation;
  }
  // (number, conversation) of every reply of both clients.
  std::vector<std::pair<uint16_t, uint32_t>> sent() const {
    std::vector<std::pair<uint16_t, uint32_t>> all;
    // The first client's replies come before the second's, whatever the real sending order was, so
    // a comparison checks order within one client but not between the two.
    for (const RecordingPort* port : {&firstPort, &secondPort}) {
      for (const std::vector<uint8_t>& r : port->replies)
        all.emplace_back(getLe16(r.data() + 6), getLe32(r.data() + 10));
    }
    return all;
  }
  void clearSent() {
    firstPort.replies.clear();
    secondPort.replies.clear();
  }

  // The clients are built on the handler, the ports and the scheduler. Members are destroyed in
  // reverse order, so these must stay declared above the clients.
  EngineClients handler;
  RecordingPort firstPort;
  RecordingPort secondPort;
  CountingScheduler scheduler;
  std::unique_ptr<Client> first;
  std::unique_ptr<Client> second;
  DataFile* files[2] = {};
  std::vector<std::unique_ptr<ProxyLFCB>> conversations;
  std::unique_ptr<ProxyDATABASE> pair;
};

TEST_F(ProxyNotices, SizeChangeTellsEachConversationThatAskedOnce) {
  using Sent = std::vector<std::pair<uint16_t, uint32_t>>;
  // Conversation 20 is on the same file but does not ask, and 21 asks on the other file; neither
  // may appear in the result.
  conversations[0]->pending_[0] |= kPendingFileSizeAsked;
  conversations[2]->pending_[0] |= kPendingFileSizeAsked;
  pair->databaseHalf_->pending_[0] |= kPendingFileSizeAsked;
  files[0]->sizeWatched_ = true;
  NotifyFileSizeChanged(files[0]);
  // Both replies belong to the first client, so this also pins the visiting order: 30, created
  // last, comes before 10.
  EXPECT_EQ(sent(), (Sent{{wire::S_FILESIZE_CHANGED, 30}, {wire::S_FILESIZE_CHANGED, 10}}));
  EXPECT_FALSE(files[0]->sizeWatched_);
  EXPECT_NE(conversations[2]->pending_[0] & kPendingFileSizeAsked, 0);  // another database
  clearSent();
  // The first call used up the requests, so a second change of the same file must send nothing.
  NotifyFileSizeChanged(files[0]);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ProxyNotices, RebuildNoticesReachEveryOpenConversationOfTheDatabase) {
  using Sent = std::vector<std::pair<uint16_t, uint32_t>>;
  conversations[1]->clearFlags(kConvOpen);  // its open has not succeeded
  NotifyRebuilding(files[0], 3);
  // 20 is missing because it is not open and 21 because it is on the other file. Nobody set a
  // pending bit, which shows that rebuild notices need no request.
  EXPECT_EQ(sent(), (Sent{{wire::S_REBUILDING, 30}, {wire::S_REBUILDING, 10}}));
  clearSent();
  NotifyRebuilt(files[0], 0);
  // A fatal check, because replies[0] is read below and must exist.
  ASSERT_EQ(firstPort.replies.size(), 2u);
  const std::optional<wire::RebuildReply> rebuilt =
      wire::ParseRebuildReply(firstPort.replies[0], wire::S_REBUILT);
  ASSERT_TRUE(rebuilt);
  // The expected value is read back from the file instead of being written into the test, since
  // newGeneration chose it.
  wire::Digest20 generation{};
  ASSERT_TRUE(DataFile::readGeneration(files[0], generation.data()));
  EXPECT_EQ(rebuilt->generation, generation);
}

}  // namespace
}  // namespace norvane::engine
