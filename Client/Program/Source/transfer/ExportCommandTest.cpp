// The export command against a scripted server: records are written in
// set order whatever order their replies come in, a record that cannot be
// read ends the export with its error after the records before it, and a
// target that cannot be opened fails before any record is asked for.

#include "Client/Program/Source/transfer/ExportCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"
#include "Engine/service/shared/RecordMessages.h"

namespace norvane {
namespace {

using namespace transfertest;

// SetUp starts an export of records 1 to 3 and leaves it waiting for the server. A test then plays
// the replies with header and data in the order it wants and looks at the command's state, count
// and text.
class ExportCommandOnAQueue : public QueueTargetTest {
 protected:
  void SetUp() override {
    QueueTargetTest::SetUp();
    BMCB* bitmap = BMCB::create();
    ASSERT_EQ(BMCB::grow(bitmap, 8), kStatusOk);
    for (std::uint32_t n : {1u, 2u, 3u}) {
      int state = 1;
      ASSERT_EQ(BMCB::setBit(bitmap, n, &state), kStatusOk);
    }
    set_ = selection::Scan::create();
    (void)selection::Scan::attach(set_, nullptr, bitmap);
    BMCB::release(bitmap);
    command_ = made();
    command_->setToText();
    // Set before run, so that the sink is in place for whatever the command reports from its
    // start.
    command_->setSink(&sink_);
    (void)command_->run();  // pending: the records are asked for
    // The headers are held until TearDown because conversationOf reads from them the conversation
    // number a reply must carry.
    for (std::int32_t n : {1, 2, 3}) {
      records_.push_back(selection::RECHDR::get(database_, n));
      ASSERT_NE(records_.back(), nullptr);
    }
    // Drops the requests of this first run, so that a later takeSent shows only what was sent
    // after it.
    server_->takeSent();
  }
  void TearDown() override {
    command_->setSink(nullptr);
    command_->Release();
    for (selection::RECHDR* record : records_) selection::RECHDR::release(record);
    selection::Scan::release(set_);
    QueueTargetTest::TearDown();
  }
  // The comma-separated export of field 1 of the set's records.
  ExportCommand* made() {
    ExportCommand* command = ExportCommand::create(fields_, database_);
    EXPECT_EQ(command->setForm(ExportCommand::kFormCsv), S_OK);
    command->setFieldList(1, false)[0] = MakeFieldEntry(1, 1);
    // setRecordSet takes over one use of the set. The added one covers that, and the fixture keeps
    // its own for further commands and for TearDown.
    command->setRecordSet(selection::Scan::addRef(set_));
    // The end of -1 stands for the set's count at start, here 3, so positions 0 to 2 are written.
    command->setRange(0, -1, false);
    return command;
  }
  ConversationNumber conversationOf(int n) { return records_[n - 1]->recordCopy->convId(); }
  // With reason 0 the reply lists field 1 as present; with another reason the list is empty and
  // the reason tells why the record can't be read.
  void header(int n, std::uint16_t reason = 0) {
    server_->dispatch(wire::BuildRecordHeaderReply(
        {conversationOf(n),
         reason == 0 ? std::vector<std::uint16_t>{1} : std::vector<std::uint16_t>{}, reason}));
  }
  void data(int n, const std::string& text) {
    server_->dispatch(
        wire::BuildRecordDataReply({conversationOf(n), {{1, recordtest::stored(text)}}}));
  }
  std::string result() {
    BSTR text = nullptr;
    EXPECT_EQ(command_->getResult(&text), S_OK);
    std::string out;
    // Narrows each UTF-16 unit to one char, which is enough for the plain ASCII texts used here. A
    // null text gives an empty string.
    for (UINT i = 0; text != nullptr && i < SysStringLen(text); ++i)
      out.push_back(static_cast<char>(text[i]));
    SysFreeString(text);
    return out;
  }

  selection::Scan* set_ = nullptr;
  ExportCommand* command_ = nullptr;
  Sink sink_;
  std::vector<selection::RECHDR*> records_;
};

TEST_F(ExportCommandOnAQueue, RecordsAreWrittenInSetOrderWhateverOrderTheirRepliesComeIn) {
  header(3), data(3, "three");
  header(2), data(2, "two");
  EXPECT_FALSE(command_->completed()) << "the first record is still on its way";
  EXPECT_EQ(command_->recordsWritten(), 0);
  // Records 3 and 2 are ready but held back behind position 0. This reply frees it, and all three
  // are written, taking the count from 0 to 3.
  header(1), data(1, "one");
  ASSERT_TRUE(command_->completed());
  EXPECT_EQ(command_->status(), S_OK);
  EXPECT_EQ(command_->recordsWritten(), 3);
  EXPECT_EQ(result(), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(ExportCommandOnAQueue, ARecordThatCannotBeReadEndsTheExportWithItsErrorAfterTheOnesBefore) {
  header(1), data(1, "one");
  header(3), data(3, "three");
  // Record 3 is already fetched, yet the count stays 1, because the loop meets the failure at
  // position 1 before it gets to position 2.
  header(2, wire::kRecordUnreadableOther);
  ASSERT_TRUE(command_->completed());
  EXPECT_EQ(command_->status(), ErrorToHResult(kStatusItemMissing));
  EXPECT_EQ(command_->recordsWritten(), 1);
}

TEST_F(ExportCommandOnAQueue, ARecordWhoseSlotIsFreeIsSkippedAndNotCounted) {
  header(1), data(1, "one");
  // Only the reason differs from the failing case: a free slot counts as a deleted record, so the
  // export passes over it and ends with S_OK.
  header(2, wire::kRecordUnreadableSlotFree);
  header(3), data(3, "three");
  ASSERT_TRUE(command_->completed());
  EXPECT_EQ(command_->status(), S_OK);
  EXPECT_EQ(command_->recordsWritten(), 2);
  EXPECT_EQ(result(), "one\r\nthree\r\n");
}

TEST_F(ExportCommandOnAQueue, ATargetThatCannotBeOpenedFailsBeforeAnyRecordIsAskedFor) {
  // The first path is a folder, the second lies in a folder that does not exist.
  for (const std::string& path : {folder_, folder_ + "/no-such-folder/out.csv"}) {
    ExportCommand* command = made();
    command->setFileName(path.c_str());
    Sink sink;
    command->setSink(&sink);
    (void)command->run();
    EXPECT_TRUE(command->completed()) << path;
    // The mask drops the low 16 bits, where the Win32 error code sits, since it may differ between
    // the paths: 0x80070005 would become 0x80070000.
    EXPECT_EQ(command->status() & 0xFFFF0000u, 0x80070000u) << "the system's error: " << path;
    EXPECT_TRUE(server_->takeSent().empty()) << "nothing asked of the server: " << path;
    // The sink lives only for this pass of the loop, so it is detached before the command is
    // released.
    command->setSink(nullptr);
    command->Release();
  }
}

}  // namespace
}  // namespace norvane
