/*
 * Checks the duplicate search from the conversion of its field specifications to its final status.
 * The fixture opens a database and gives the request two counting sinks, one for interim and one
 * for final bitmaps, plus a second conversation to name in the command. Tests start a search
 * through the fixture's start, parse the sent command or dispatch replies built by hand, and
 * compare the status with what the sinks recorded.
 */
#include "Client/Program/Source/serverlink/DeduplicateRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/DeduplicateMessages.h"
#include "Engine/service/shared/ProgressMessages.h"

namespace norvane {
namespace {

using namespace recordtest;

// Returns whatever it was built with, without checking that the parts fit together, so a row can
// give a single selector a value that already has bit 15 set.
class FakeSelector : public SelectionDescriptor {
 public:
  FakeSelector(int kind, std::uint16_t value, bool flag, std::vector<std::uint16_t> items = {})
      : kind_(kind), value_(value), flag_(flag), items_(std::move(items)) {}
  int kind() const override { return kind_; }
  std::uint16_t value() const override { return value_; }
  bool flag() const override { return flag_; }
  const std::vector<std::uint16_t>& items() const override { return items_; }

 private:
  int kind_;
  std::uint16_t value_;
  bool flag_;
  std::vector<std::uint16_t> items_;
};

// What one sink has seen, and the answer it is to give. Changing result between two searches turns
// the same sink into a failing one.
struct Received {
  std::vector<std::size_t> lengths;
  Status result = kStatusOk;
};

// The callback behind both sinks; user tells them apart. It notes only the length and returns a
// bare code, where 0 means the bitmap was accepted.
int Take(void* user, const void*, std::size_t length) {
  auto* received = static_cast<Received*>(user);
  received->lengths.push_back(length);
  return StatusCode(received->result);
}

TEST(DeduplicateCriterion, BitsMoveToTheirWirePlaces) {
  // The rows cover moved, kept, merged and dropped bits. In 0x3F800000 all of bits 23 to 29 are
  // set, yet they merge into bit 24 alone; 0xC0008000 holds only bits 31, 30 and 15, so nothing is
  // left.
  const struct {
    const char* edge;
    std::uint32_t specification;
    std::uint32_t wire;
  } rows[] = {
      {"bit 12 to 15, bit 23 sets 24", 0x00801005, 0x01008005},
      {"field and tolerance stay", 0x007F0FFF, 0x007F0FFF},
      {"bit 13 to 23", 0x00002000, 0x00800000},
      {"bit 14 to 31", 0x00004000, 0x80000000},
      {"any of 23-29 sets 24 alone", 0x3F800000, 0x01000000},
      {"bits 15, 30 and 31 dropped", 0xC0008000, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(DeduplicateCriterionWireForm(row.specification), row.wire) << row.edge;
  }
}

class DeduplicateRequestTest : public RecordConversationTest {
 protected:
  void SetUp() override {
    RecordConversationTest::SetUp();
    open();
    server_->takeSent();
    // The sinks keep a plain pointer to these records, which are members of the fixture and so
    // outlive them.
    finalSink_ = new CallbackServerSink(Take, &final_);
    dataSink_ = new CallbackServerSink(Take, &data_);
    second_ = new RecordingConv(server_);
  }
  // The fixture gives up its own references before the base class tears down the server on which
  // the second conversation was made.
  void TearDown() override {
    finalSink_->release();
    dataSink_->release();
    second_->Release();
    RecordConversationTest::TearDown();
  }
  // Releasing the returned request is up to the caller. It is null when the start failed, since
  // the check here does not stop the test.
  RDEDUP* start(const SelectionDescriptor& selector, ProgressDisplay* progress,
                const std::vector<std::uint32_t>& specifications = {0x00801005}) {
    RDEDUP* request = nullptr;
    EXPECT_EQ(RDEDUP::start(&request, finalSink_, dataSink_, file_, second_, selector, 7,
                            static_cast<std::uint32_t>(specifications.size()),
                            specifications.data(), progress),
              kStatusOk);
    return request;
  }
  Received final_;
  Received data_;
  CallbackServerSink* finalSink_ = nullptr;
  CallbackServerSink* dataSink_ = nullptr;
  RecordingConv* second_ = nullptr;
};

TEST_F(DeduplicateRequestTest, TheCommandCarriesTheConvertedFieldsAndTheSelectorsKeys) {
  // The mode column follows the kind as well as the number of keys: one key gives 1 for a single
  // selector but 0 for a list, and a custom sequence gives 1 with no keys at all.
  const struct {
    const char* edge;
    FakeSelector selector;
    std::vector<std::uint16_t> keys;
    std::uint32_t mode;
  } rows[] = {
      {"none", FakeSelector(SelectionDescriptor::kNone, 0, false), {}, 0},
      {"single with its flag",
       FakeSelector(SelectionDescriptor::kSingle, 0x8003, true),
       {0x8003},
       1},
      {"single without", FakeSelector(SelectionDescriptor::kSingle, 3, false), {3}, 1},
      {"custom sequence", FakeSelector(SelectionDescriptor::kCustomSequence, 0, false), {}, 1},
      {"a list of one", FakeSelector(SelectionDescriptor::kList, 0, false, {5}), {5}, 0},
      {"a list of two",
       FakeSelector(SelectionDescriptor::kList, 0, false, {5, 0x8006}),
       {5, 0x8006},
       0},
  };
  for (const auto& row : rows) {
    RDEDUP* request = start(row.selector, nullptr, {0x00801005, 0x007F0FFF});
    ASSERT_NE(request, nullptr) << row.edge;
    const std::vector<Message> sent = server_->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Two criteria of four bytes make the 8, and a key takes two more: the list of two keys gives
    // 40 + 8 + 4 = 52.
    EXPECT_EQ(sent[0].size(), 40u + 8 + 2 * row.keys.size()) << row.edge;
    const std::optional<wire::DeduplicateCommand> parsed =
        wire::ParseDeduplicateCommand(sent[0].data(), sent[0].size());
    ASSERT_TRUE(parsed) << row.edge;
    EXPECT_EQ(parsed->conversation, request->convId());
    EXPECT_EQ(parsed->dataFile, file_->convId());
    EXPECT_EQ(parsed->bitmap, second_->convId());
    EXPECT_EQ(parsed->flags, row.mode) << row.edge;
    EXPECT_EQ(parsed->window, 7);
    EXPECT_EQ(parsed->criteria, (std::vector<std::uint32_t>{0x01008005, 0x007F0FFF}));
    EXPECT_EQ(parsed->keys, row.keys) << row.edge;
    request->Release();
    // Drops what the release sent, so that the next row again finds exactly one message.
    server_->takeSent();
  }
}

TEST_F(DeduplicateRequestTest, ProgressIgnoresOldReportsAndACancelFailsTheSearchAtTheNext) {
  WatchedProgressDisplay progress;
  RDEDUP* request = start(FakeSelector(SelectionDescriptor::kNone, 0, false), &progress);
  ASSERT_NE(request, nullptr);
  server_->takeSent();
  const std::uint32_t id = request->convId();
  ExpectOldReportsDroppedAndCancelAtNext(server_, request, &progress);
  // The server's later messages for it are ignored.
  server_->dispatch(wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, id, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(request->status(), FailedStatus(kStatusCancelled));
  EXPECT_TRUE(final_.lengths.empty());
  request->Release();
}

TEST_F(DeduplicateRequestTest, BitmapsGoToTheirSinksAndTheFinalOneEndsTheSearch) {
  // No progress display: the final bitmap still ends the search.
  RDEDUP* request = start(FakeSelector(SelectionDescriptor::kNone, 0, false), nullptr);
  ASSERT_NE(request, nullptr);
  const std::uint32_t id = request->convId();
  server_->dispatch(wire::BuildBitmapDataReply(wire::S_BITMAP_DATA, id, {1, 2, 3}));
  server_->dispatch(wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, id, {1, 2, 3, 4, 5, 6}));
  // Each sink got only its own kind of bitmap, and the interim one did not end the search, or the
  // final six bytes would not have to arrive for it to be done.
  EXPECT_EQ(data_.lengths, (std::vector<std::size_t>{3}));
  EXPECT_EQ(final_.lengths, (std::vector<std::size_t>{6}));
  EXPECT_EQ(request->status(), kStateDone);
  request->Release();

  // A sink's error fails the search with it; a body longer than the
  // message fails it as not understood.
  data_.result = kStatusDamagedFormat;
  request = start(FakeSelector(SelectionDescriptor::kNone, 0, false), nullptr);
  // An interim bitmap normally leaves the search pending; here the sink's error alone ends it,
  // without a final reply.
  server_->dispatch(wire::BuildBitmapDataReply(wire::S_BITMAP_DATA, request->convId(), {1}));
  EXPECT_EQ(request->status(), FailedStatus(kStatusDamagedFormat));
  request->Release();
  request = start(FakeSelector(SelectionDescriptor::kNone, 0, false), nullptr);
  Message reply = wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, request->convId(), {1});
  // The body length is stored at offset 14; it now claims 100 bytes where only one follows.
  putLe32(reply.data() + 14, 100);
  server_->dispatch(reply);
  EXPECT_EQ(request->status(), FailedStatus(kStatusNotUnderstood));
  request->Release();
}

}  // namespace
}  // namespace norvane
