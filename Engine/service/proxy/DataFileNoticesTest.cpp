/*
 * Saves fields of a stored record through a test client and checks two effects: which cached
 * orders go stale, and whether the linked format-file conversation hears that the custom sequence
 * changed. The fixture stores one record and puts a custom sequence and an order over another
 * field in the file's order cache, both current. Each save goes through the registered commands
 * and the data-file hooks, and its replies come back as raw messages to be searched by number. The
 * single test saves twice on one client, and its second half relies on the state the first notice
 * left behind.
 */
#include "Engine/service/proxy/DataFileNotices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/ProxyTestClient.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/DataFileHooks.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

using proxy_testing::kDatabase;
using proxy_testing::kFormat;
using proxy_testing::TestClient;
using testing_support::FieldText;

constexpr uint32_t kNoticedRecord = 1;
constexpr uint32_t kRightsToChange = 0xF;
constexpr uint16_t kByTitle = 3;
// The sort direction is part of the key, so the cache must be asked with this same value, not with
// the plain field number 4.
constexpr uint16_t kByPlace = 4 | kSortDescending;

using proxy_testing::numberOf;

// Saves of a record on a database whose sequence cache holds the custom
// sequence by field 3 and an order by field 4, both current.
class CustomSequenceNotices : public testing_support::RecordFileFixture {
 protected:
  void SetUp() override {
    RecordFileFixture::SetUp();
    RegisterServiceCommands();
    RegisterProxyCommands();
    InstallDataFileHooks();
    format_.useCount_ = 1;  // the fixture owns it; the profile only borrows it
    storedRecord(kNoticedRecord, {{3, FieldText("red car")}, {4, FieldText("oslo")}});
    DiskAddress tree;
    tree.offsetByte = 1;
    tree.sector = 40;
    OrderCache& cache = file_->orderCache_;
    ASSERT_EQ(cache.setCustom(1, &kByTitle, kOrderCurrent, &tree), 1);
    ASSERT_EQ(cache.setTree(1, &kByPlace, &tree), 1);
    // Cleared after the cache is filled, so that a mark found later comes from a save and not from
    // this setup.
    cache.customChanged_ = false;
  }
  // The hooks go before the base fixture takes down the file they work on.
  void TearDown() override {
    RemoveDataFileHooks();
    RecordFileFixture::TearDown();
  }
  int16_t stateOf(uint16_t key) const {
    return testing_support::OrderStateOf(file_->orderCache_, key);
  }
  static std::vector<std::vector<uint8_t>> save(TestClient& c, uint16_t field,
                                                const std::string& text) {
    wire::RecordSaveCommand command;
    command.replyConversation = 7;
    command.dataFileConversation = kDatabase;
    command.formatFileConversation = kFormat;
    command.record = kNoticedRecord;
    command.flags = wire::kSaveOneBytePerCharacter;
    // The entry's length counts characters; with the one-byte flag above it equals the number of
    // bytes that follow.
    command.entries.push_back({field, static_cast<uint32_t>(text.size()),
                               std::vector<uint8_t>(text.begin(), text.end())});
    return c.run(wire::BuildRecordSaveCommand(command));
  }
  static std::vector<uint16_t> numbers(const std::vector<std::vector<uint8_t>>& replies) {
    std::vector<uint16_t> out;
    for (const std::vector<uint8_t>& m : replies) out.push_back(numberOf(m));
    return out;
  }
};

TEST_F(CustomSequenceNotices, ASaveMakesTheOrdersOverItsFieldStaleAndTellsTheFormatFileThatAsked) {
  TestClient c(1, 3200, file_, &format_, kRightsToChange);
  ProxyFMTFILE* format = c.database->formatFile_;
  // Set by hand in place of a client's request for the custom sequence; without this bit the
  // conversation has not asked and would get no notice.
  format->fmtState_ |= kFmtStateCustomSequenceSent;

  std::vector<std::vector<uint8_t>> replies = save(c, 3, "green car");
  std::vector<uint16_t> got = numbers(replies);
  ASSERT_EQ(got.back(), wire::S_FINAL_RECORD_SAVE);
  EXPECT_EQ(getLe32(replies.back().data() + 14), 0u);
  // The save wrote field 3 only, so the order by field 4 has to stay current.
  EXPECT_EQ(stateOf(kByTitle), kOrderStale);
  EXPECT_EQ(stateOf(kByPlace), kOrderCurrent);
  const auto changed = std::find(got.begin(), got.end(), wire::S_SEQUENCE_CUSTOM_CHANGED);
  ASSERT_NE(changed, got.end());
  const std::vector<uint8_t>& notice = replies[static_cast<size_t>(changed - got.begin())];
  EXPECT_EQ(notice.size(), 14u);
  // The notice is addressed to the format-file conversation, not to conversation 7, which the save
  // named for its replies.
  EXPECT_EQ(getLe32(notice.data() + wire::kReplyConversationOffset), kFormat);
  EXPECT_EQ(format->fmtState_ & kFmtStateCustomSequenceSent, 0u);
  EXPECT_FALSE(file_->orderCache_.customChanged_);

  // The next change is not told until the client asks again.
  got = numbers(save(c, 4, "bergen"));
  EXPECT_EQ(got.back(), wire::S_FINAL_RECORD_SAVE);
  EXPECT_EQ(std::count(got.begin(), got.end(), wire::S_SEQUENCE_CUSTOM_CHANGED), 0);
  // The order by field 4 going stale shows that the second save did reach the cache, although no
  // notice came with it.
  EXPECT_EQ(stateOf(kByPlace), kOrderStale);
}

}  // namespace
}  // namespace norvane::engine
