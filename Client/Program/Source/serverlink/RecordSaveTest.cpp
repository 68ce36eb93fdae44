/*
 * Checks how a record is saved, taken for editing and marked deleted, by comparing the messages it
 * sends with the ones expected. The fixture tests open record 7 with two stored fields, act on the
 * record, take the sent messages from the queue server and parse them. Engine replies are
 * dispatched by hand, so a request stays pending until the test plays its answer. Since taking the
 * sent messages also empties the list, leftovers have to be drained before a step that counts
 * messages. The bitmap test at the top needs no server and works on a requester alone.
 */
#include "Client/Program/Source/serverlink/RecordSave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/service/shared/RecordSaveMessages.h"

namespace norvane {
namespace {

using namespace recordtest;

// Writes into a vector of the fixture and not into itself, because the tests drop their reference
// to the listener before the reply comes and read the numbers afterwards.
class RecordingListener : public RecordSaveListener {
 public:
  explicit RecordingListener(std::vector<std::int64_t>* saved) : saved_(saved) {}
  void recordSaved(std::int64_t number) override { saved_->push_back(number); }

 private:
  std::vector<std::int64_t>* saved_;
};

class RecordSaveTest : public RecordConversationTest {
 protected:
  // Record 7 with fields 1 and 2 present ("one", "two").
  void openWithData() {
    openWithHeader({1, 2});
    record_->wantWholeRecord();
    (void)record_->requestData();
    // The data reply needs the header to have been played first; the texts are turned into stored
    // form, so "one" becomes the byte 5 and three letters.
    data({{1, stored("one")}, {2, stored("two")}});
    // Drops the data request, so that the next takeSent holds just what the test itself caused.
    server_->takeSent();
  }
  // Replaces the whole value of a field, which marks it as changed for saveChanged. An empty list
  // of cells is allowed and stores an empty value. A failing ASSERT leaves this helper but not the
  // test that called it.
  void edit(std::uint16_t field, const std::vector<TextCell>& cells) {
    AttributedText* value = nullptr;
    ASSERT_EQ(record_->getFieldValue(&value, field), kStatusOk);
    ASSERT_EQ(value->setCells(cells.data(), std::int32_t(cells.size())), 1);
  }
  // The one C_RECORD_SAVE sent since the last call.
  wire::RecordSaveCommand sentSave() {
    const std::vector<Message> sent = server_->takeSent();
    wire::RecordSaveCommand command;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. With a wrong count the caller gets a default command.
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() == 1) {
      EXPECT_EQ(numberOf(sent[0]), wire::C_RECORD_SAVE);
      EXPECT_EQ(wire::ParseRecordSaveCommand(sent[0].data(), sent[0].size(), &command), kStatusOk);
    }
    return command;
  }
  std::vector<std::int64_t> saved_;
};

TEST(RecordRequesterBitmap, FieldsUpTo127StayInlineAndField128MovesTheWordsToTheHeap) {
  RRECREQUEST* requester = RRECREQUEST::create(nullptr, nullptr);
  ASSERT_NE(requester, nullptr);
  // Wants 0, 5, 10 and so on up to 125, so 126 stays unwanted and can serve as the negative check
  // below.
  for (std::uint16_t field = 0; field < 128; field += 5) {
    ASSERT_EQ(requester->wantField(field), kStatusOk);
  }
  ASSERT_EQ(requester->wantField(127), kStatusOk);
  EXPECT_TRUE(requester->bitmapInline());
  EXPECT_EQ(requester->wantedWordCount(), 4u);
  // Copied, not kept as a pointer: the next wantField moves the words, and the old contents must
  // be compared with the new place.
  const std::vector<std::uint32_t> before(requester->wantedWords(), requester->wantedWords() + 4);

  ASSERT_EQ(requester->wantField(128), kStatusOk);
  EXPECT_FALSE(requester->bitmapInline());
  EXPECT_EQ(requester->wantedWordCount(), 5u);
  EXPECT_EQ(std::vector<std::uint32_t>(requester->wantedWords(), requester->wantedWords() + 4),
            before);
  // Field 128 is bit 0 of word 4 (128 / 32 = 4, remainder 0), hence the value 1.
  EXPECT_EQ(requester->wantedWords()[4], 1u);
  EXPECT_TRUE(requester->wants(125) && requester->wants(128) && !requester->wants(126));

  // A negative field number changes nothing.
  EXPECT_EQ(requester->wantField(0x8001), kStatusOk);
  // 0x8001 read as a signed 16-bit number is -32767. The call still reports success, so the
  // unchanged word count is what shows that it was ignored.
  EXPECT_EQ(requester->wantedWordCount(), 5u);
  requester->Release();
}

TEST_F(RecordSaveTest, WithoutChangesSaveChangedSendsNothingAndSaveSendsNoFields) {
  openWithData();
  // Starts as a junk pointer, so that the null below proves saveChanged wrote the result itself.
  RRECSAVE* request = reinterpret_cast<RRECSAVE*>(1);
  EXPECT_EQ(record_->saveChanged(&request, file_, 7, file_), kStatusOk);
  EXPECT_EQ(request, nullptr);
  EXPECT_TRUE(server_->takeSent().empty());

  ASSERT_EQ(record_->save(&request, file_, nullptr, file_, 7), kStatusOk);
  ASSERT_NE(request, nullptr);
  const wire::RecordSaveCommand command = sentSave();
  // The reply is addressed to the request's own conversation, not to the record's or the file's.
  EXPECT_EQ(command.replyConversation, request->convId());
  EXPECT_EQ(command.dataFileConversation, file_->convId());
  EXPECT_EQ(command.record, 7u);
  EXPECT_EQ(command.saveAsNew, 0u);  // an ordinary save of an existing record
  EXPECT_TRUE(command.entries.empty());
  EXPECT_EQ(request->status(), kStatePending);
  request->Release();

  // The second conversation is required.
  EXPECT_EQ(record_->save(&request, file_, nullptr, nullptr, 7), kStatusObjectMissing);
  // The variable still held the released request, so null here shows that a failing save clears
  // it.
  EXPECT_EQ(request, nullptr);
}

TEST_F(RecordSaveTest, ChangedFieldsGoWithTheirLeadingCellAndTheReplyTellsTheListener) {
  openWithData();
  edit(1, {MakeCell('M', 2), MakeCell(5, 1), MakeCell('u', 1),
           MakeCell(5, 1)});  // trailing separator dropped
  edit(2, {});
  auto* listener = new RecordingListener(&saved_);
  RRECSAVE* request = nullptr;
  ASSERT_EQ(record_->saveChanged(&request, file_, 7, file_), kStatusOk);
  ASSERT_NE(request, nullptr);
  wire::RecordSaveCommand command = sentSave();
  // Letting go of a request that is still pending cancels it. The changes are not lost by that:
  // the save further down sends both fields again.
  request->Release();
  server_->takeSent();  // its C_CONV_CANCEL
  ASSERT_EQ(command.entries.size(), 2u);
  EXPECT_EQ(command.entries[0].field, 1u);
  // Counts the leading cell too: 4, then 'M', 5 and 'u' make four characters. Each goes out as a
  // character byte and an attribute byte, which gives the eight bytes below.
  EXPECT_EQ(command.entries[0].characters, 4u);
  EXPECT_EQ(command.entries[0].text, (std::vector<std::uint8_t>{4, 2, 'M', 2, 5, 1, 'u', 1}));
  EXPECT_EQ(command.entries[1].field, 2u);
  EXPECT_EQ(command.entries[1].text, (std::vector<std::uint8_t>{5, 2}));  // an empty value
  EXPECT_EQ(command.flags, 0u);

  ASSERT_EQ(record_->save(&request, file_, listener, file_, 7), kStatusOk);
  // The test gives up its reference while the save is pending; the listener still hears of number
  // 7, so the request must hold one of its own.
  listener->release();
  command = sentSave();
  EXPECT_EQ(command.entries.size(), 2u);
  server_->dispatch(wire::BuildRecordSaveReply({request->convId(), 0, 7}));
  EXPECT_EQ(request->status(), kStateDone);
  EXPECT_EQ(saved_, (std::vector<std::int64_t>{7}));
  request->Release();

  // A refusal fails the request with the engine's error.
  ASSERT_EQ(record_->save(&request, file_, nullptr, file_, 7), kStatusOk);
  server_->takeSent();
  // The same reply with an error code in place of 0; the number 7 in it does not make the save
  // succeed.
  server_->dispatch(wire::BuildRecordSaveReply({request->convId(), StatusCode(kStatusInUse), 7}));
  EXPECT_EQ(request->status(), FailedStatus(kStatusInUse));
  request->Release();
}

// The link breaks while the engine has the save: the user's wait ends with
// the link's error, nobody is told of a number, and the edited value is
// still the record's, to be saved again.
TEST_F(RecordSaveTest, ALinkThatBreaksDuringASaveFailsItAndKeepsTheEditedValue) {
  openWithData();
  edit(1, {MakeCell('M', 2), MakeCell('u', 1)});
  auto* listener = new RecordingListener(&saved_);
  RRECSAVE* request = nullptr;
  ASSERT_EQ(record_->save(&request, file_, listener, file_, 7), kStatusOk);
  listener->release();
  // Plays the broken link: the receive queue is drained with an error and no message, as the
  // server's window does when it is woken with one.
  server_->drainReceiveQueue(static_cast<uint32_t>(kStatusConnectionReset));
  EXPECT_EQ(WaitForConversation(request, nullptr), kStatusConnectionReset);
  EXPECT_TRUE(saved_.empty());
  AttributedText* value = nullptr;
  ASSERT_EQ(record_->findFieldValue(&value, 1), kStatusOk);
  ASSERT_NE(value, nullptr);
  ASSERT_EQ(value->length(), 2);
  EXPECT_EQ(CellChar(value->cells()[0]), 'M');
  EXPECT_EQ(CellChar(value->cells()[1]), 'u');
  request->Release();
}

TEST_F(RecordSaveTest, SaveAsNewCopiesEveryFieldWithDataUnderANewNumber) {
  openWithData(/*unicode false*/);
  // Just field 2 is edited, yet both fields must be sent, since a new record has no stored data to
  // fall back on.
  edit(2, {MakeCell('T', 1)});
  RRECSAVE* request = nullptr;
  auto* listener = new RecordingListener(&saved_);
  ASSERT_EQ(record_->saveAsNew(&request, file_, listener, file_), kStatusOk);
  listener->release();
  const wire::RecordSaveCommand command = sentSave();
  EXPECT_EQ(command.record, std::uint32_t(RRecord::kNewRecord));
  EXPECT_EQ(command.saveAsNew, 1u);
  ASSERT_EQ(command.entries.size(), 2u);
  EXPECT_EQ(command.entries[0].field, 1u);
  // Field 1 comes from its stored text: the leading byte 5 and the letters of "one", each with
  // attribute 1.
  EXPECT_EQ(command.entries[0].text, (std::vector<std::uint8_t>{5, 1, 'o', 1, 'n', 1, 'e', 1}));
  EXPECT_EQ(command.entries[1].text, (std::vector<std::uint8_t>{5, 1, 'T', 1}));
  // The engine answers with the number it gave the copy, 12, and the listener must be told that
  // one and not 7.
  server_->dispatch(wire::BuildRecordSaveReply({request->convId(), 0, 12}));
  EXPECT_EQ(saved_, (std::vector<std::int64_t>{12}));
  request->Release();
}

TEST_F(RecordSaveTest, SaveAsNewWithoutATextSourceFailsAndSendsNothing) {
  openWithData();
  // The record changed on the engine: its header is asked again, and
  // until it comes the fields' texts cannot be read.
  server_->dispatch(replyTo(record_->convId(), wire::S_RECORD_CHANGED));
  // Drops the new header request, so that the empty check at the end speaks of saveAsNew alone.
  server_->takeSent();
  RRECSAVE* request = reinterpret_cast<RRECSAVE*>(1);
  EXPECT_EQ(record_->saveAsNew(&request, file_, nullptr, file_), kStatusOutOfMemory);
  EXPECT_EQ(request, nullptr);
  EXPECT_TRUE(server_->takeSent().empty());
}

TEST_F(RecordSaveTest, ASecondEditRequestWhilePendingSharesTheFirstAndSendsNothing) {
  openWithData();
  RecordEditRequest* first = nullptr;
  EXPECT_EQ(record_->requestEdit(&first), COMMAND_PENDING);
  ASSERT_NE(first, nullptr);
  std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(numberOf(sent[0]), wire::C_RECORD_EDIT_START);
  // The edit start carries the record's conversation, so its reply is dispatched to the record and
  // not to the edit request.
  EXPECT_EQ(at14(sent[0]), record_->convId());

  RecordEditRequest* second = nullptr;
  EXPECT_EQ(record_->requestEdit(&second), COMMAND_PENDING);
  // One object with a reference for each caller: first, second and third each need a Release.
  EXPECT_EQ(second, first);
  EXPECT_TRUE(server_->takeSent().empty());

  server_->dispatch(wire::BuildRecordEditStartReply({record_->convId(), 0, ""}));
  EXPECT_EQ(first->status(), kStateDone);
  EXPECT_EQ(record_->editState(), RRecord::kEditGranted);
  EXPECT_NE(record_->recordFlags() & RRecord::kFlagEditGranted, 0u);
  RecordEditRequest* third = nullptr;
  EXPECT_EQ(record_->requestEdit(&third), S_OK);
  EXPECT_EQ(third, first);

  // The lock goes back once the last reference goes.
  second->Release();
  // Two of the three references are gone here and the lock must still be held, so no stop may be
  // sent yet.
  third->Release();
  EXPECT_TRUE(server_->takeSent().empty());
  first->Release();
  sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(numberOf(sent[0]), wire::C_RECORD_EDIT_STOP);
  EXPECT_EQ(record_->editState(), RRecord::kEditNone);
  EXPECT_EQ(record_->recordFlags() & RRecord::kFlagEditGranted, 0u);
}

TEST_F(RecordSaveTest, ARefusedEditKeepsTheHoldersTextAndSendsNoStop) {
  openWithData();
  RecordEditRequest* request = nullptr;
  ASSERT_EQ(record_->requestEdit(&request), COMMAND_PENDING);
  server_->takeSent();
  server_->dispatch(wire::BuildRecordEditStartReply(
      {record_->convId(), StatusCode(kStatusInUse), "Anna at desk 3"}));
  EXPECT_EQ(request->status(), FailedStatus(kStatusInUse));
  ASSERT_NE(request->refusalText(), nullptr);
  EXPECT_EQ(std::string(request->refusalText()), "Anna at desk 3");
  RecordEditRequest* again = nullptr;
  // As long as somebody holds the refused request, asking again fails at once and sends nothing.
  EXPECT_EQ(record_->requestEdit(&again), E_FAIL);
  EXPECT_EQ(again, nullptr);
  request->Release();
  // The lock was never granted, so there is none to give back.
  EXPECT_TRUE(server_->takeSent().empty());
  // Once the refused request is gone a new one may be asked for.
  EXPECT_EQ(record_->requestEdit(&again), COMMAND_PENDING);
  EXPECT_EQ(server_->takeSent().size(), 1u);
  again->Release();
}

TEST_F(RecordSaveTest, AGrantWithoutEditRequestIsGivenBackAtOnce) {
  openWithData();
  // The record has no edit request that could hold the lock, so it must answer the grant with a
  // stop by itself.
  server_->dispatch(wire::BuildRecordEditStartReply({record_->convId(), 0, ""}));
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(numberOf(sent[0]), wire::C_RECORD_EDIT_STOP);
}

TEST_F(RecordSaveTest, MarkDeletedSendsTheValueOnTheRecordsConversation) {
  openWithData();
  // Both directions are tried, 1 to mark and 0 to take the mark away; the value travels as two
  // little-endian bytes.
  for (const std::uint16_t value : {1, 0}) {
    ASSERT_EQ(record_->markDeleted(value), kStatusOk);
    const std::vector<Message> sent = server_->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(numberOf(sent[0]), wire::C_RECORD_MARK_DELETED);
    EXPECT_EQ(sent[0].size(), wire::kMarkDeletedLength);
    EXPECT_EQ(at14(sent[0]), record_->convId());
    EXPECT_EQ(getLe16(sent[0].data() + wire::kMarkDeletedMarkOffset), value);
  }
}

}  // namespace
}  // namespace norvane
