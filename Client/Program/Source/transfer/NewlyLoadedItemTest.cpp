// The pictures and objects an import stores, on a server queue: the
// messages they send, the answers that end them, and the names they write
// into the record once every item of it is done.

#include "Client/Program/Source/transfer/NewlyLoadedItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ObjectMessages.h"

namespace norvane {
namespace {

using namespace transfertest;

// The Start functions take ownership of the buffer they get, so each call needs a fresh copy while
// the test keeps the original for comparison.
std::unique_ptr<std::uint8_t[]> Copy(const Bytes& bytes) {
  auto data = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), data.get());
  return data;
}

// The preview and the one tile.
Bytes OneTilePicture() {
  // Each part is a four-byte little-endian length followed by that many bytes: three for the
  // preview, one for the tile.
  return PictureBlock(16, Bytes{3, 0, 0, 0, 'p', 'r', 'e'} + Bytes{1, 0, 0, 0, 7});
}

// Gives each test an empty slot on the base class's database and server. The helpers start an item
// and return it, and the tests then play the server's part by dispatching replies and looking at
// what was sent.
class StoredItems : public QueueTargetTest {
 protected:
  void SetUp() override {
    QueueTargetTest::SetUp();
    slot_ = ImportRecordSlot::create(nullptr);
    // Drops the messages of the set-up, so that the counts in the tests cover only what the items
    // send.
    server_->takeSent();
  }
  void TearDown() override {
    // The slot's items are conversations on the base class's server, so the slot is released
    // before the base class tears down.
    slot_->release();
    QueueTargetTest::TearDown();
  }
  NewlyLoadedItem* startObject(std::uint16_t field, const Bytes& bytes) {
    EXPECT_EQ(StartObject(slot_, database_->conversation, field, Copy(bytes), bytes.size()), S_OK);
    // New items join at the end of the list, so the last one is the item just started.
    NewlyLoadedItem* item = slot_->items();
    while (item != nullptr && item->next != nullptr) item = item->next;
    return item;
  }
  NewlyLoadedItem* startPicture(std::uint16_t field) {
    const Bytes block = OneTilePicture();
    EXPECT_EQ(StartImageFromBlock(slot_, database_->conversation, field, Copy(block), block.size()),
              S_OK);
    NewlyLoadedItem* item = slot_->items();
    while (item != nullptr && item->next != nullptr) item = item->next;
    return item;
  }
  // The conversation that sent the last message.
  std::uint32_t lastSender(const std::vector<linktest::Message>& sent) {
    // A picture is sent by its store's conversation and not by the item's, so replies must be
    // addressed to the id read from the message.
    return sent.empty() ? 0 : linktest::at14(sent.back());
  }

  ImportRecordSlot* slot_ = nullptr;
};

TEST_F(StoredItems, AnObjectGoesAsWritesOfAtMost2048BytesAndThenTheSave) {
  Bytes bytes(5000);
  // The pattern repeats every 251 bytes, which does not divide 2048: the writes begin with the
  // values 0, 40 and 80, so swapped or repeated pieces would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  NewlyLoadedItem* item = startObject(3, bytes);
  ASSERT_NE(item, nullptr);
  std::vector<linktest::Message> sent = server_->takeSent();
  // Nothing but the create command may go out before the database has answered it.
  ASSERT_EQ(sent.size(), 1u);
  const std::optional<wire::LockBytesCreateCommand> create =
      wire::ParseLockBytesCreateCommand(sent[0].data(), sent[0].size());
  ASSERT_TRUE(create.has_value());
  EXPECT_EQ(create->dataFile, database_->conversation->convId());
  EXPECT_EQ(create->size, 5000u);
  EXPECT_EQ(StatusState(item->status()), kStatePending);

  server_->dispatch(wire::BuildLockBytesCreateReply(item->convId()));
  sent = server_->takeSent();
  // Three writes and the save, all set off by the single create reply.
  ASSERT_EQ(sent.size(), 4u);
  std::vector<std::uint32_t> lengths;
  Bytes carried;
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(linktest::numberOf(sent[i]), wire::C_LOCKBYTES_WRITE);
    const std::optional<wire::LockBytesWriteCommand> write =
        wire::ParseLockBytesWriteCommand(sent[i].data(), sent[i].size());
    ASSERT_TRUE(write.has_value());
    // Each write must start exactly where the bytes carried so far end, leaving no gap or overlap.
    EXPECT_EQ(write->runs.position, carried.size());
    lengths.push_back(write->total);
    carried = carried + write->runs.expand();
  }
  EXPECT_EQ(lengths, (std::vector<std::uint32_t>{2048, 2048, 904}));
  EXPECT_EQ(carried, bytes);
  ASSERT_EQ(linktest::numberOf(sent[3]), wire::C_LOCKBYTES_SAVE);
  EXPECT_EQ(getLe32(sent[3].data() + 18), 1u);

  // The name has 33 characters, below the limit of 40, so it must come back uncut.
  const std::string name = "L" + std::string(30, '0') + "42";
  server_->dispatch(wire::BuildLockBytesSaveReply(item->convId(), name.c_str()));
  EXPECT_EQ(StatusState(item->status()), kStateDone);
  EXPECT_EQ(item->itemName(), name);
}

TEST_F(StoredItems, AWriteOfEqualBytesTravelsAsItsCountAlone) {
  NewlyLoadedItem* item = startObject(3, Bytes(2048, 0));
  server_->takeSent();
  server_->dispatch(wire::BuildLockBytesCreateReply(item->convId()));
  const std::vector<linktest::Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 2u);
  const std::optional<wire::LockBytesWriteCommand> write =
      wire::ParseLockBytesWriteCommand(sent[0].data(), sent[0].size());
  ASSERT_TRUE(write.has_value());
  // The leading run takes all 2,048 bytes, so nothing is left for the middle or the trailing run.
  EXPECT_EQ(write->runs.lead, 2048u);
  EXPECT_EQ(write->runs.leadByte, 0);
  EXPECT_TRUE(write->runs.middle.empty());
  EXPECT_EQ(write->runs.trail, 0u);
  // The message ends at the offset where the middle bytes would begin.
  EXPECT_EQ(sent[0].size(), wire::kLockBytesWriteMiddleOffset);
}

TEST_F(StoredItems, TheEnginesRefusalFailsTheItemWithItsCode) {
  NewlyLoadedItem* item = startObject(3, Bytes(10, 'x'));
  server_->takeSent();
  // The refusal arrives while only the create command has been sent. Its four bytes are the number
  // 29 in little-endian order.
  server_->dispatch(linktest::replyTo(item->convId(), wire::S_FAIL, Bytes{29, 0, 0, 0}));
  EXPECT_EQ(item->status(), FailedStatus(Status{29}));
  EXPECT_STREQ(item->itemName(), "");
  EXPECT_EQ(ConvStatusToHResult(item->status()), ServerErrorToHResult(29));
}

TEST_F(StoredItems, APictureTheEngineHoldsAlreadyNeedsNoTiles) {
  for (bool exists : {true, false}) {
    // Each round starts with a new slot, so the item of the round before cannot be mistaken for
    // the new one.
    slot_->release();
    slot_ = ImportRecordSlot::create(nullptr);
    server_->takeSent();
    NewlyLoadedItem* item = startPicture(4);
    ASSERT_NE(item, nullptr);
    const std::vector<linktest::Message> create = server_->takeSent();
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(linktest::numberOf(create[0]), wire::C_IMAGE_CREATE);
    const std::uint32_t store = lastSender(create);
    server_->dispatch(wire::BuildImageCreateReply(store, exists, "PICTURE-NAME"));
    const std::vector<linktest::Message> tiles = server_->takeSent();
    if (exists) {
      // When the picture exists already, the create reply alone ends the item, with the name it
      // carries.
      EXPECT_TRUE(tiles.empty());
    } else {
      ASSERT_EQ(tiles.size(), 2u) << "the preview and the tile";
      EXPECT_EQ(StatusState(item->status()), kStatePending);
      // One acknowledgement, for tile 0, is enough to finish, although two messages were sent.
      server_->dispatch(wire::BuildImageTileAckReply(store, 0));
    }
    EXPECT_EQ(StatusState(item->status()), kStateDone) << exists;
    EXPECT_STREQ(item->itemName(), "PICTURE-NAME") << exists;
  }
}

}  // namespace
}  // namespace norvane
