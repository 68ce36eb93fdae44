#include "Client/Program/Source/serverlink/ImageTileQueue.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Engine/service/shared/ObjectMessages.h"

namespace norvane {
namespace {

using namespace linktest;

// A server with two image conversations and a clock the test moves.
class ImageTileQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = CreateSignedOnServer();
    ASSERT_NE(server_, nullptr);
    server_->takeSent();
    server_->imageTiles().setTickSource([this] { return now_; });
    first_ = new RecordingConv(server_);
    second_ = new RecordingConv(server_);
  }
  void TearDown() override {
    if (first_ != nullptr) first_->Release();
    second_->Release();
    server_->release();
  }
  std::int32_t id(RecordingConv* conversation) {
    return static_cast<std::int32_t>(conversation->convId());
  }
  // The tiles of the C_IMAGE_GET_TILE sent since the last call.
  std::vector<std::int16_t> sentTiles() {
    std::vector<std::int16_t> tiles;
    for (const Message& m : server_->takeSent()) {
      EXPECT_EQ(numberOf(m), wire::C_IMAGE_GET_TILE);
      EXPECT_EQ(m.size(), 24u);
      EXPECT_EQ(getLe32(m.data() + 20), 1u);
      tiles.push_back(static_cast<std::int16_t>(getLe16(m.data() + 18)));
    }
    return tiles;
  }
  ImageTileQueue& queue() { return server_->imageTiles(); }

  QueueServer* server_ = nullptr;
  RecordingConv* first_ = nullptr;
  RecordingConv* second_ = nullptr;
  std::uint32_t now_ = 5000;
};

TEST_F(ImageTileQueueTest, FourGoOutAtTheStartAndATileAskedTwiceIsQueuedOnce) {
  for (std::int16_t tile = 0; tile < 6; ++tile) {
    EXPECT_EQ(server_->requestImageTile(id(first_), tile, 0), 1);
  }
  EXPECT_EQ(server_->requestImageTile(id(first_), 1, 0), 1);  // in flight
  EXPECT_EQ(server_->requestImageTile(id(first_), 5, 0), 1);  // queued
  EXPECT_EQ(sentTiles(), (std::vector<std::int16_t>{0, 1, 2, 3}));
  EXPECT_EQ(queue().usedSlots(), 6);
  EXPECT_EQ(queue().tilesInFlight(), 4u);
  // A tile back after 100 ms lowers the average to 220 ms: both queued
  // tiles may go out (5 x 1100 ms over 5 samples reaches the second).
  now_ += 100;
  server_->onImageTileReceived(id(first_), 2);
  EXPECT_EQ(queue().sampleCount(), 5u);
  EXPECT_EQ(queue().totalTime(), 1100u);
  EXPECT_EQ(sentTiles(), (std::vector<std::int16_t>{4, 5}));
  EXPECT_EQ(queue().usedSlots(), 5);
  EXPECT_EQ(queue().tilesInFlight(), 5u);
}

class SettledTileQueueTest : public ImageTileQueueTest {
 protected:
  // Twelve tiles that took 500 ms each, one at a time.
  void SetUp() override {
    ImageTileQueueTest::SetUp();
    for (int i = 0; i < 12; ++i) {
      ASSERT_EQ(server_->requestImageTile(id(first_), static_cast<std::int16_t>(i), 0), 1);
      now_ += 500;
      server_->onImageTileReceived(id(first_), static_cast<std::int16_t>(i));
    }
    server_->takeSent();
  }
};

TEST_F(SettledTileQueueTest, TheAverageIs437MsAndAFlushWithNothingInFlightSendsThree) {
  // 16 samples are halved to 8, the total with them.
  EXPECT_EQ(queue().sampleCount(), 8u);
  EXPECT_EQ(queue().totalTime(), 3500u);
  EXPECT_EQ(queue().totalTime() / queue().sampleCount(), 437u);
  ASSERT_EQ(queue().tilesInFlight(), 0u);
  for (std::int16_t tile = 20; tile < 25; ++tile) {
    ASSERT_EQ(server_->requestImageTile(id(first_), tile, 0), 1);
  }
  // The third brings the product to 10,500, over 8,000.
  EXPECT_EQ(sentTiles(), (std::vector<std::int16_t>{20, 21, 22}));
  server_->flushImageTileSendQueue();
  EXPECT_TRUE(sentTiles().empty());
  EXPECT_EQ(queue().tilesInFlight(), 3u);
}

TEST_F(SettledTileQueueTest, ForgettingAConversationFreesItsSlotsAndItsRequestsInFlight) {
  for (std::int16_t tile = 20; tile < 25; ++tile) {
    ASSERT_EQ(server_->requestImageTile(id(first_), tile, 0), 1);
  }
  ASSERT_EQ(server_->requestImageTile(id(second_), 7, 0), 1);
  EXPECT_EQ(sentTiles().size(), 3u);
  EXPECT_EQ(queue().usedSlots(), 6);
  server_->forgetImageTileRequests(id(first_));
  EXPECT_EQ(queue().usedSlots(), 1);  // five freed: three sent, two queued
  EXPECT_EQ(queue().tilesInFlight(), 0u);
  // The other conversation's tile goes with the next flush.
  server_->flushImageTileSendQueue();
  EXPECT_EQ(sentTiles(), (std::vector<std::int16_t>{7}));
}

TEST_F(ImageTileQueueTest, WhatTheQueueCannotHoldGoesOutAtOnce) {
  // The tile of a conversation that has gone is dropped by the flush.
  RecordingConv* gone = new RecordingConv(server_);
  const std::int32_t goneId = id(gone);
  gone->Release();
  server_->takeSent();
  EXPECT_EQ(server_->requestImageTile(goneId, 1, 0), 1);
  EXPECT_TRUE(sentTiles().empty());
  EXPECT_EQ(queue().usedSlots(), 0);

  // A full table: four in flight, 196 queued.
  for (int tile = 0; tile < ImageTileQueue::kSlots; ++tile) {
    ASSERT_EQ(server_->requestImageTile(id(first_), static_cast<std::int16_t>(tile), 0), 1);
  }
  EXPECT_EQ(sentTiles().size(), 4u);
  EXPECT_EQ(queue().usedSlots(), ImageTileQueue::kSlots);
  EXPECT_EQ(server_->requestImageTile(id(second_), 500, 0), 1);
  EXPECT_EQ(server_->requestImageTile(-1, 501, 0), 1);
  EXPECT_EQ(sentTiles(), (std::vector<std::int16_t>{500, 501}));
  // Their replies change nothing; the flush they cause finds no room.
  server_->onImageTileReceived(id(second_), 500);
  server_->onImageTileReceived(-1, 501);
  EXPECT_TRUE(sentTiles().empty());
  EXPECT_EQ(queue().tilesInFlight(), 4u);
  EXPECT_EQ(queue().sampleCount(), 4u);
  EXPECT_EQ(queue().usedSlots(), ImageTileQueue::kSlots);
}

}  // namespace
}  // namespace norvane
