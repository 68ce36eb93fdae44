/*
 * Drives the storing of a picture against a scripted server and checks what goes out and when the
 * picture counts as stored. A store sends one create message; the answer either names a picture
 * the server already holds, which ends the store, or gives a name for which the preview and the
 * tiles are then sent. The name becomes visible only with the acknowledgement of the last tile.
 * The fixture plays the engine by dispatching replies, and reading the sent messages empties the
 * queue, so each check counts from the previous look. The last test follows the same exchange for
 * a picture imported from a serialized record.
 */
#include "Client/Program/Source/pictures/RImageDest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Engine/service/shared/ObjectMessages.h"

namespace norvane {
namespace {

using linktest::Message;
using linktest::QueueServer;
using linktest::RecordingConv;

// The bytes are an own copy, so a tile can be checked after the message that carried it is gone.
struct SentTile {
  int index = 0;
  std::uint8_t options = 0;
  std::vector<std::uint8_t> bytes;
};

class PictureStore : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = QueueServer::create();
    server_->signOn(19);
    // Taking the messages drops what signing on queued; the same after the open below leaves only
    // the store's own traffic for the tests to count.
    server_->takeSent();
    dataFile_ = new RecordingConv(server_);
    ASSERT_TRUE(dataFile_->start(wire::C_DATAFILE_OPEN));
    server_->takeSent();
  }
  void TearDown() override {
    // The picture goes first, while the data file conversation and the server it was stored
    // through still exist.
    RIMAGE::releaseIfAny(picture_);
    dataFile_->Release();
    server_->close();
  }
  // A new 8-bit picture of width x height: bands, or one colour.
  void make(int width, int height, bool uniform = false) {
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 8; ++i) table.push_back(i * 0x1F2F3F);
    test::TestDib dib = test::MakeTestDib(width, height, 8, 8, table);
    for (int y = 0; y < height; ++y) {
      // The bands are 9 pixels wide and 4 high and shift by one colour per step: x = 20, y = 9
      // gives (2 + 2) % 8 = 4. The remainder keeps pixels inside the 8-entry table. The uniform
      // picture uses entry 2 throughout, so that its tiles have one colour.
      for (int x = 0; x < width; ++x) dib.row(y)[x] = uniform ? 2 : (x / 9 + y / 4) % 8;
    }
    picture_ = RIMAGE::create("Paste");
    picture_->setDib(GlobalFromBytes(dib.data(), dib.size()));
  }
  std::uint32_t number() { return picture_->dest()->convId(); }
  // The engine's answer to C_IMAGE_CREATE: flags, then the name bytes.
  void created(bool exists, const std::string& name) {
    Message body = {static_cast<std::uint8_t>(exists ? 1 : 0), 0};
    body.insert(body.end(), name.begin(), name.end());
    // The name field is padded with zeros to 41 bytes after the 2 flag bytes, and at least one
    // zero follows the name. "HELD" gives max(7, 43) = 43 bytes; a name of 50 characters gives 53.
    body.resize(std::max<std::size_t>(body.size() + 1, 2 + 41), 0);
    server_->dispatch(linktest::replyTo(number(), wire::S_IMAGE_CREATE, body));
  }
  void ack(int tile) { server_->dispatch(wire::BuildImageTileAckReply(number(), tile)); }
  // The messages sent since the last look: creates counted, tiles kept.
  std::vector<SentTile> sent(int* creates = nullptr) {
    std::vector<SentTile> tiles;
    for (const Message& m : server_->takeSent()) {
      const std::uint16_t code = linktest::numberOf(m);
      if (code == wire::C_IMAGE_CREATE) {
        // Added to the caller's count, not set, so a test can pass the same variable to several
        // looks and see that no further create went out.
        if (creates != nullptr) ++*creates;
        // A create is 43 bytes followed by the short form of the header blob: the data file's
        // conversation number at 18, then 21 bytes from 22 that begin with 'H', then the blob at
        // 43.
        EXPECT_EQ(m.size(), 43 + picture_->headerBlobSize(false));
        EXPECT_EQ(getLe32(m.data() + 18), dataFile_->convId());
        EXPECT_EQ(m[22], 'H');
      } else if (code == wire::C_IMAGE_TILE) {
        const auto c = wire::ParseImageTileCommand(m.data(), m.size());
        EXPECT_TRUE(c.has_value());
        if (c) tiles.push_back({c->tile, c->options, {c->bytes, c->bytes + c->length}});
      }
    }
    return tiles;
  }

  QueueServer* server_ = nullptr;
  RecordingConv* dataFile_ = nullptr;
  RIMAGE* picture_ = nullptr;
};

// With the exists flag set the answer alone finishes the store: the name is taken at once and
// neither preview nor tiles follow.
TEST_F(PictureStore, HeldPictureTakesTheNameWithoutTiles) {
  make(100, 80);
  ASSERT_EQ(picture_->store(dataFile_, false), kStatusOk);
  int creates = 0;
  EXPECT_TRUE(sent(&creates).empty());
  EXPECT_EQ(creates, 1);
  EXPECT_EQ(StatusState(picture_->storeStatus()), kStatePending);
  created(true, "HELD");
  EXPECT_STREQ(picture_->name(), "HELD");
  EXPECT_EQ(picture_->storeStatus(), kStateDone);
  EXPECT_TRUE(sent(&creates).empty());
  EXPECT_EQ(creates, 1);
}

// Follows one store through its states: created, in flight, preview acknowledged, last tile
// acknowledged, and then a repeated store that has nothing to do.
TEST_F(PictureStore, OnlyTheLastTileCompletes) {
  make(100, 80);
  ASSERT_EQ(picture_->store(dataFile_, false), kStatusOk);
  sent();
  // A field's watcher hears of the store until it is done.
  std::vector<std::uint32_t> heard;
  ConvCallbackNode* node = nullptr;
  picture_->addStoreCallback(
      &node,
      [](void* user, std::uint32_t status) {
        static_cast<std::vector<std::uint32_t>*>(user)->push_back(StatusState(status));
      },
      &heard);
  ASSERT_NE(node, nullptr);
  created(false, "NEWNAME");
  const std::vector<SentTile> tiles = sent();
  // A picture of 100 x 80 fits one tile, so the two messages are the preview, index -1, and tile
  // 0, which is also the last and carries the flag.
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0].index, -1);
  EXPECT_EQ(tiles[0].options, 0);
  EXPECT_EQ(tiles[0].bytes.size(), picture_->previewSize());
  EXPECT_EQ(tiles[1].index, 0);
  EXPECT_EQ(tiles[1].options, wire::kImageTileLast);
  EXPECT_EQ(tiles[1].bytes.size(), picture_->tile(0)->size);
  // In flight: not stored yet, and a second store sends nothing.
  EXPECT_STREQ(picture_->name(), "");
  int creates = 0;
  EXPECT_EQ(picture_->store(dataFile_, false), kStatusOk);
  EXPECT_TRUE(sent(&creates).empty());
  EXPECT_EQ(creates, 0);
  // The acknowledgement of the preview leaves the store pending; only the one for tile 0 completes
  // it.
  ack(-1);
  EXPECT_EQ(StatusState(picture_->storeStatus()), kStatePending);
  EXPECT_STREQ(picture_->name(), "");
  ack(0);
  EXPECT_EQ(picture_->storeStatus(), kStateDone);
  EXPECT_STREQ(picture_->name(), "NEWNAME");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), kStatePending);
  EXPECT_EQ(heard.back(), kStateDone);
  picture_->removeStoreCallback(node);
  // Stored now: nothing to watch.
  picture_->addStoreCallback(
      &node, [](void*, std::uint32_t) {}, nullptr);
  // A finished store registers no callback and clears the caller's node, which still held the
  // removed one.
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(picture_->store(dataFile_, false), kStatusOk);
  EXPECT_TRUE(sent(&creates).empty());
  EXPECT_EQ(creates, 0);
}

TEST_F(PictureStore, FailedTilesLeaveThePictureToBeSentAgain) {
  make(100, 80);
  ASSERT_EQ(picture_->store(dataFile_, false), kStatusOk);
  created(false, "LOST");
  sent();
  // The failure comes after the tiles were sent and before an acknowledgement. Its body is the
  // code 242 as four bytes, low byte first.
  server_->dispatch(linktest::replyTo(number(), wire::S_FAIL, {242, 0, 0, 0}));
  EXPECT_EQ(picture_->storeStatus(), FailedStatus(Status{242}));
  EXPECT_STREQ(picture_->name(), "");
  // A late acknowledgement does not make it stored.
  ack(0);
  EXPECT_STREQ(picture_->name(), "");
  int creates = 0;
  // A failed store does not block the next one: it starts over with a new create, and the name of
  // the new answer counts, not "LOST".
  ASSERT_EQ(picture_->store(dataFile_, false), kStatusOk);
  sent(&creates);
  EXPECT_EQ(creates, 1);
  created(false, "KEPT");
  EXPECT_EQ(sent().size(), 2u);
  // No acknowledgement for the preview is dispatched here; the one for the last tile is enough.
  ack(0);
  EXPECT_STREQ(picture_->name(), "KEPT");
}

TEST_F(PictureStore, APictureChangedAfterItsStoreIsSentAgain) {
  make(100, 80);
  ASSERT_EQ(picture_->store(dataFile_, false), kStatusOk);
  created(true, "BEFORE");
  ASSERT_STREQ(picture_->name(), "BEFORE");
  sent();
  // Resizing after the store makes the name "BEFORE" out of date, so the next store must send a
  // create instead of returning early as it does for an unchanged picture.
  ASSERT_EQ(picture_->setNewSize(50), 1);
  int creates = 0;
  ASSERT_EQ(picture_->store(dataFile_, false), kStatusOk);
  sent(&creates);
  EXPECT_EQ(creates, 1);
  EXPECT_EQ(picture_->width(), 50);
  created(true, "AFTER");
  EXPECT_STREQ(picture_->name(), "AFTER");
}

TEST_F(PictureStore, UniformTilesGoAsOneByte) {
  make(600, 1000, true);
  ASSERT_EQ(picture_->store(dataFile_, false), kStatusOk);
  created(false, "STRIPS");
  const std::vector<SentTile> tiles = sent();
  ASSERT_EQ(static_cast<int>(tiles.size()), picture_->tileCount() + 1);
  // Starts at 1 because tiles[0] is the preview; message i therefore carries tile i - 1, and only
  // the final message has the last flag.
  for (std::size_t i = 1; i < tiles.size(); ++i) {
    EXPECT_EQ(tiles[i].index, static_cast<int>(i) - 1);
    ASSERT_EQ(tiles[i].bytes.size(), 1u);
    EXPECT_EQ(tiles[i].bytes[0], picture_->tile(tiles[i].index)->colour);
    EXPECT_EQ(tiles[i].options, i + 1 == tiles.size() ? wire::kImageTileLast : 0);
  }
  // The picture needs at least two tiles here: the one before the last is acknowledged first and
  // must not complete the store.
  ack(picture_->tileCount() - 2);
  EXPECT_STREQ(picture_->name(), "");
  ack(picture_->tileCount() - 1);
  EXPECT_STREQ(picture_->name(), "STRIPS");
}

TEST_F(PictureStore, LongNamesAreCutTo40Characters) {
  make(100, 80);
  ASSERT_EQ(picture_->store(dataFile_, false), kStatusOk);
  // Fifty characters arrive and the first 40 are kept, the most that fit a 41-byte field with its
  // closing zero.
  const std::string longName(50, 'N');
  created(true, longName);
  EXPECT_EQ(std::string(picture_->name()), longName.substr(0, 40));
}

TEST_F(PictureStore, UncodablePictureIsNotSent) {
  make(100, 80);
  RIMAGE* bare = RIMAGE::create("Scan");
  int creates = 0;
  EXPECT_EQ(bare->store(dataFile_, false), kStatusOk);  // no DIB: kind 0, nothing to do
  bare->release();
  // Taking the DIB away from a picture that had one makes the store fail, while the bare picture
  // above succeeds without sending. In both cases no create goes out.
  picture_->setDib(nullptr);
  EXPECT_NE(picture_->store(dataFile_, false), kStatusOk);
  sent(&creates);
  EXPECT_EQ(creates, 0);
}

TEST_F(PictureStore, ImportedRecordSendsItsOwnEntries) {
  make(600, 1000);
  ASSERT_EQ(picture_->applyChanges(), 1);
  // The record: digest, then the serialized picture.
  std::vector<std::uint8_t> record(RIMAGE::kDigestBytes + picture_->headerBlobSize(true));
  picture_->writeHeaderBlob(record.data(), record.data() + RIMAGE::kDigestBytes, true);
  // The record holds the long form of the blob, but the create carries only the short form, so the
  // comparison below covers the first 21 bytes and this many after them.
  const std::size_t blob = picture_->headerBlobSize(false);

  auto* import = new OneNewlyLoadedImageINT(dataFile_->convId(), record.data(), record.size());
  ASSERT_EQ(import->start(server_), S_OK);
  const std::vector<Message> create = server_->takeSent();
  ASSERT_EQ(create.size(), 1u);
  ASSERT_EQ(create[0].size(), 43 + blob);
  EXPECT_EQ(getLe32(create[0].data() + 18), dataFile_->convId());
  EXPECT_TRUE(std::equal(record.begin(), record.begin() + 21 + static_cast<std::ptrdiff_t>(blob),
                         create[0].begin() + 22));

  Message body = {0, 0};
  const std::string name = "IMPORTED";
  body.insert(body.end(), name.begin(), name.end());
  body.resize(2 + 41, 0);
  server_->dispatch(linktest::replyTo(import->convId(), wire::S_IMAGE_CREATE, body));
  const std::vector<SentTile> tiles = sent();
  ASSERT_EQ(static_cast<int>(tiles.size()), picture_->tileCount() + 1);
  EXPECT_EQ(tiles[0].index, -1);
  EXPECT_EQ(tiles[0].bytes.size(), picture_->previewSize());
  for (int i = 0; i < picture_->tileCount(); ++i) {
    const PictureTile* t = picture_->tile(i);
    EXPECT_EQ(tiles[i + 1].index, i);
    // A tile without data has size 0 in the picture and still goes out as one byte, its colour.
    EXPECT_EQ(tiles[i + 1].bytes.size(), t->size > 0 ? t->size : 1u) << i;
  }
  EXPECT_EQ(tiles.back().options, wire::kImageTileLast);
  EXPECT_STREQ(import->storedName(), "");
  // As with a store from a picture, the name is withheld until the last tile, index tileCount - 1,
  // is acknowledged.
  server_->dispatch(wire::BuildImageTileAckReply(
      import->convId(), static_cast<std::int16_t>(picture_->tileCount() - 1)));
  EXPECT_STREQ(import->storedName(), "IMPORTED");
  EXPECT_EQ(import->status(), kStateDone);
  import->Release();
  server_->takeSent();

  // A record whose description fails the checks sends nothing.
  std::vector<std::uint8_t> damaged(record.begin(), record.begin() + 30);
  auto* refused = new OneNewlyLoadedImageINT(dataFile_->convId(), damaged.data(), damaged.size());
  EXPECT_EQ(refused->start(server_), E_INVALIDARG);
  EXPECT_TRUE(server_->takeSent().empty());
  refused->Release();
}

}  // namespace
}  // namespace norvane
