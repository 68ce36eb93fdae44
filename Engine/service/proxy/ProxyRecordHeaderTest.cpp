// The record conversations on a database whose records were stored byte by
// byte, with a client whose replies are recorded.

#include "Engine/service/proxy/ProxyRecordHeader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/service/CommandDescriptor.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/DataFileNotices.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/ProxyTestClient.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/shared/BitmapWireForm.h"

namespace norvane::engine {
namespace {

using proxy_testing::kDatabase;
using proxy_testing::TestClient;
using testing_support::FieldText;

constexpr uint32_t kRecord = 10;   // stored
constexpr uint32_t kDeleted = 11;  // a free slot

using proxy_testing::numberOf;
// Reads the 32-bit status at offset 14 of an S_FAIL. Any other message gives -1, so a reply of the
// wrong kind fails the comparison instead of being read as a status. The length is not checked: an
// S_FAIL passed here must hold at least 18 bytes.
int32_t failCode(const std::vector<uint8_t>& m) {
  return numberOf(m) == wire::S_FAIL ? static_cast<int32_t>(getLe32(m.data() + 14)) : -1;
}
// Looks the entry up by field number, since the order of entries depends on the request. A missing
// entry gives a one-byte text instead of an empty one, so a check for an empty text also proves
// that the entry was in the reply.
std::vector<uint8_t> textOf(const wire::RecordDataReply& reply, uint16_t field) {
  for (const wire::RecordDataEntry& e : reply.entries) {
    if (e.field == field) return e.text;
  }
  return {0xEE};
}

// Each test starts from the same two slots: record 10 with three fields, of which the tests expect
// field 2 to stay hidden from the client, and slot 11, which exists but holds no record.
class RecordConversations : public testing_support::RecordFileFixture {
 protected:
  // The base class comes first because it provides file_. The command rows must be registered
  // before a test client runs its first command.
  void SetUp() override {
    RecordFileFixture::SetUp();
    RegisterServiceCommands();
    RegisterProxyCommands();
    // With this charset the tests expect byte 0x80 of field 3 to be converted as Windows-1252.
    file_->header_.charset = 3;
    storedRecord(kRecord, {{1, FieldText("open")}, {2, FieldText("secret")}, {3, {2, 'e', 0x80}}});
    // Makes the slot's entry exist without storing a record, so that opening 11 meets a free slot.
    // A failure here keeps the test body from running.
    ASSERT_EQ(EnsureSlotEntries(*file_, kDeleted), kStatusOk);
  }
};

// A hidden field shows in two ways: the header leaves its number out, while the data reply keeps
// an entry for it with an empty text, the same answer as for a field the record lacks.
TEST_F(RecordConversations, HeaderListsTheVisibleFieldsAndDataAnswersEveryRequestedOne) {
  TestClient c(1, 3200, file_);
  // Conversation 20 stays open after this, and the data commands below are addressed to it.
  std::vector<std::vector<uint8_t>> replies = c.openRecord(20, kRecord);
  ASSERT_EQ(replies.size(), 1u);
  const std::optional<wire::RecordHeaderReply> header = wire::ParseRecordHeaderReply(replies[0]);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->conversation, 20u);
  EXPECT_EQ(header->fields, (std::vector<uint16_t>{1, 3}));

  // A hidden field, an absent one and a present one: three entries.
  replies = c.run(wire::BuildRecordDataFieldsCommand(20, {2, 7, 1}, false));
  ASSERT_EQ(replies.size(), 1u);
  std::optional<wire::RecordDataReply> data = wire::ParseRecordDataReply(replies[0]);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->entries.size(), 3u);
  // Entries come in the order asked for (2, 7, 1), not in record order, so they can be checked by
  // position.
  EXPECT_EQ(data->entries[0].field, 2);
  EXPECT_TRUE(data->entries[0].text.empty());
  EXPECT_EQ(data->entries[1].field, 7);
  EXPECT_TRUE(data->entries[1].text.empty());
  EXPECT_EQ(data->entries[2].text, FieldText("open"));

  // All fields in record order; Windows-1252 0x80 as UTF-8 when asked.
  for (const bool utf8 : {false, true}) {
    replies = c.run(wire::BuildRecordDataAllCommand(20, utf8));
    ASSERT_EQ(replies.size(), 1u);
    data = wire::ParseRecordDataReply(replies[0]);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->entries.size(), 3u);
    EXPECT_TRUE(textOf(*data, 2).empty());
    // The two bytes 'e' 0x80 become the four bytes 'e' E2 82 AC in UTF-8, while the leading 2
    // stays as stored in both forms.
    EXPECT_EQ(textOf(*data, 3), utf8 ? std::vector<uint8_t>({2, 'e', 0xE2, 0x82, 0xAC})
                                     : std::vector<uint8_t>({2, 'e', 0x80}));
  }
}

TEST_F(RecordConversations, AllFieldsOfARecordLongerThanASegmentComeAsTheyComeOneByOne) {
  // Texts of 300 and 600 bytes: the record's item runs over several
  // segments of its chain, and fields start and end inside them.
  const auto letters = [](size_t n, char first) {
    std::string text(n, ' ');
    // The letters repeat after 20, so 'a' runs to 't' and position 20 is 'a' again. A piece
    // shifted by anything but a multiple of 20 bytes therefore shows up in the comparison.
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(first + i % 20);
    return FieldText(text);
  };
  constexpr uint32_t kLong = 12;
  const std::vector<uint8_t> one = letters(300, 'a');
  const std::vector<uint8_t> four = letters(600, 'A');
  // The hidden field lies between the two long ones, so reading all fields has to pass over it in
  // the middle of the item. Field 3 is left out, and the reply must hold four entries, not five.
  storedRecord(kLong, {{1, one}, {2, FieldText("secret")}, {4, four}, {5, FieldText("end")}});
  TestClient c(1, 3200, file_);
  ASSERT_EQ(c.openRecord(21, kLong).size(), 1u);
  std::vector<std::vector<uint8_t>> replies = c.run(wire::BuildRecordDataAllCommand(21, false));
  ASSERT_EQ(replies.size(), 1u);
  const std::optional<wire::RecordDataReply> all = wire::ParseRecordDataReply(replies[0]);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->entries.size(), 4u);
  EXPECT_EQ(textOf(*all, 1), one);
  EXPECT_TRUE(textOf(*all, 2).empty());
  EXPECT_EQ(textOf(*all, 4), four);
  EXPECT_EQ(textOf(*all, 5), FieldText("end"));
  // Asked for one by one, in another order, the texts are the same.
  replies = c.run(wire::BuildRecordDataFieldsCommand(21, {5, 4, 2, 1}, false));
  ASSERT_EQ(replies.size(), 1u);
  const std::optional<wire::RecordDataReply> listed = wire::ParseRecordDataReply(replies[0]);
  ASSERT_TRUE(listed);
  // A field missing from both replies would compare equal here, through the substitute text of
  // textOf, but the checks of the first reply above have already ruled that out.
  for (const uint16_t field : {1, 2, 4, 5}) EXPECT_EQ(textOf(*listed, field), textOf(*all, field));
}

// Versions 3060 and 3059 stand on either side of a change in the answer: the newer client gets an
// empty header with a reason, the older one a plain S_FAIL.
TEST_F(RecordConversations, DeletedRecordIsAnsweredByClientVersion) {
  struct Case {
    uint32_t version;
    bool headerWithReason;
  };
  for (const Case& row : {Case{3060, true}, Case{3059, false}}) {
    // A new client for each row, so conversation number 20 can be used again.
    TestClient c(1, row.version, file_);
    const std::vector<std::vector<uint8_t>> replies = c.openRecord(20, kDeleted);
    ASSERT_EQ(replies.size(), 1u) << row.version;
    if (row.headerWithReason) {
      const std::optional<wire::RecordHeaderReply> header =
          wire::ParseRecordHeaderReply(replies[0]);
      ASSERT_TRUE(header);
      EXPECT_TRUE(header->fields.empty());
      EXPECT_EQ(header->reason, wire::kRecordUnreadableSlotFree);
      // The conversation lives on; its data is an empty list.
      const std::vector<std::vector<uint8_t>> data =
          c.run(wire::BuildRecordDataAllCommand(20, false));
      ASSERT_EQ(data.size(), 1u);
      // Read from the raw bytes instead of parsed: the count is zero, and the text offset is still
      // filled in, with 18.
      EXPECT_EQ(getLe16(data[0].data() + wire::kRecordDataReplyCountOffset), 0);
      EXPECT_EQ(getLe16(data[0].data() + wire::kRecordDataReplyTextOffset), 18);
    } else {
      EXPECT_EQ(failCode(replies[0]), StatusCode(kStatusSlotFree));
    }
  }
}

TEST_F(RecordConversations, MissingDatabaseOrFormatFileIsRefusedWith245) {
  TestClient c(1, 3200, file_);
  // Conversation 99 was not opened by this client, so the record has no database to be looked up
  // in.
  std::vector<std::vector<uint8_t>> replies =
      c.run(wire::BuildRecordHeaderCommand({20, 99, kRecord}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(failCode(replies[0]), StatusCode(kStatusObjectMissing));
  // The back pointer is reached through formatFile_, so it has to be cleared before formatFile_
  // itself is.
  c.database->formatFile_->database_ = nullptr;
  c.database->formatFile_ = nullptr;
  replies = c.openRecord(21, kRecord);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(failCode(replies[0]), StatusCode(kStatusObjectMissing));
  // The failure carries the number of the conversation that was being opened, 21, and not that of
  // the database.
  EXPECT_EQ(getLe32(replies[0].data() + wire::kReplyConversationOffset), 21u);
}

// Three kinds of notice reach is checked here: one record, any record, and the whole data file.
// The first two leave out the client that made the change; the last leaves out nobody.
TEST_F(RecordConversations, ChangesAndUpgradesAreToldAndRecordsOutliveTheDataFileConversation) {
  TestClient saver(1, 3200, file_);
  TestClient viewer(2, 3200, file_);
  ASSERT_EQ(saver.openRecord(20, kRecord).size(), 1u);
  // The saver has two conversations on the changed record. Neither may hear of the change, because
  // the whole client is excluded and not just one conversation.
  ASSERT_EQ(saver.openRecord(21, kRecord).size(), 1u);
  ASSERT_EQ(viewer.openRecord(30, kRecord).size(), 1u);
  // A conversation on another record: the notice for record 10 must pass it by, while the one for
  // any record must reach it.
  ASSERT_EQ(viewer.openRecord(31, kDeleted).size(), 1u);
  // Drops the answers to the openings, so that the counts below are of notices alone.
  saver.port.replies.clear();
  viewer.port.replies.clear();
  BroadcastRecordChanged(file_, saver.client.get(), kRecord);
  EXPECT_TRUE(saver.port.replies.empty());
  ASSERT_EQ(viewer.port.replies.size(), 1u);
  EXPECT_EQ(wire::ParseConversationNotice(viewer.port.replies[0], wire::S_RECORD_CHANGED), 30u);

  // Every record: both of the viewer's conversations.
  viewer.port.replies.clear();
  BroadcastRecordChanged(file_, saver.client.get(), wire::kAnyRecordNumber);
  EXPECT_EQ(viewer.port.replies.size(), 2u);

  // The image-format upgrade goes to every data-file conversation on it.
  saver.port.replies.clear();
  viewer.port.replies.clear();
  NotifyImageFormatUpgraded(file_);
  // One notice for each client, though each has two record conversations open: it is addressed to
  // the data-file conversation.
  for (TestClient* c : {&saver, &viewer}) {
    ASSERT_EQ(c->port.replies.size(), 1u);
    EXPECT_EQ(wire::ParseConversationNotice(c->port.replies[0], wire::S_IMAGE_FORMAT_UPGRADED),
              kDatabase);
  }

  // The data-file conversation ends first; the record reads on.
  delete viewer.database;
  const std::vector<std::vector<uint8_t>> replies =
      viewer.run(wire::BuildRecordDataAllCommand(30, false));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(wire::ParseRecordDataReply(replies[0]));
}

// Follows highestTold_, the mark of what the client already knows: the baseset sets it, a notice
// moves it on, and an unacknowledged notice holds the next one back.
TEST_F(RecordConversations, RecordsAddedAreToldOnceUntilAcknowledged) {
  TestClient c(1, 3200, file_);
  const std::vector<std::vector<uint8_t>> baseset =
      c.run(wire::BuildBitmapBasesetCommand(40, kDatabase));
  ASSERT_EQ(baseset.size(), 1u);
  // Record 10 is the highest the client has been told of, so the first one to be announced is 11.
  EXPECT_EQ(c.database->highestTold_, kRecord);

  uint32_t added = 0;
  // Allocates the number in the baseset directly, without a save, so the notice has to be asked
  // for by hand below.
  ASSERT_EQ(file_->baseset_.addNewRecord(&added), kStatusOk);
  c.port.replies.clear();
  NotifyRecordsAdded(file_);
  ASSERT_EQ(c.port.replies.size(), 1u);
  std::optional<wire::RecordsAddedNotice> notice = wire::ParseRecordsAddedNotice(c.port.replies[0]);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->conversation, kDatabase);
  EXPECT_EQ(notice->first, 8u);  // the multiple of 8 at or below record 11
  RecordBitmap bits;
  ASSERT_EQ(ReadBitmapBody(&bits, notice->packed.data(), notice->packed.size()), kStatusOk);
  // Bits count from first: with first 8, record 10 is bit 2 and record 11 is bit 3.
  EXPECT_EQ(RecordBitmap::test(&bits, added - notice->first), 1);
  // The covered byte is the baseset's: the record told before is in it too.
  EXPECT_EQ(RecordBitmap::test(&bits, kRecord - notice->first), 1);

  // Two more while unacknowledged: nothing until the acknowledgement, then
  // one notice from the multiple of 8 at or below the first untold record.
  uint32_t more = 0;
  ASSERT_EQ(file_->baseset_.addNewRecord(&more), kStatusOk);
  ASSERT_EQ(file_->baseset_.addNewRecord(&more), kStatusOk);
  c.port.replies.clear();
  NotifyRecordsAdded(file_);
  EXPECT_TRUE(c.port.replies.empty());
  // The acknowledgement has no answer of its own here; the one message it brings is the notice
  // that was held back.
  const std::vector<std::vector<uint8_t>> acked =
      c.run(wire::BuildConversationCommand(wire::C_RECORDS_ADDED_ACK, kDatabase));
  ASSERT_EQ(acked.size(), 1u);
  notice = wire::ParseRecordsAddedNotice(acked[0]);
  ASSERT_TRUE(notice);
  // With added 11 the first untold record is 12, and 12 / 8 * 8 is 8, so the second notice starts
  // at the same byte as the first.
  EXPECT_EQ(notice->first, ((added + 1) / 8) * 8);
  EXPECT_EQ(c.database->highestTold_, more);
}

}  // namespace
}  // namespace norvane::engine
