/*
 * Drives SaveRecordCommand over the in-process server queue, with picture and automation services
 * that record their calls. edited() prepares a record under its edit lock with one changed field,
 * make() puts a command on the counting sink, saveSent() parses what went out and saved() answers
 * it. Storage requests end only when a test sets their status, so each test picks the order of
 * events. Tests release their own commands, while the fixture releases the records and the storage
 * requests.
 */
#include "Client/Program/Source/frame/requests/SaveRecordCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/frame/requests/EditPermissionCommand.h"
#include "Client/Program/Source/frame/requests/RecordEdit.h"
#include "Client/Program/Source/frame/requests/RequestsTestSupport.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordSaveMessages.h"

namespace norvane {
namespace {

using requesttest::CountingSink;
using requesttest::QueueDatabaseTest;
using selection::RECHDR;

// A picture's storage request, ended by the test.
class StorageRequest final : public IRConv {
 public:
  // Pending from the start, so a command given this request has to wait until the test sets
  // another status.
  StorageRequest() : IRConv(nullptr, "STORAGE") { setStatus(kStatePending); }
  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "STORAGE"; }
};

// The picture layer storing one object a request; the order of its calls.
class StoringPictures final : public Recording<PictureServices> {
 public:
  int startFieldObjectStorage(FormatFile* file, RECHDR* record,
                              FieldObjectStorageList* requests) override {
    (void)PictureServices::startFieldObjectStorage(file, record, requests);  // its call kept
    // A failing start lists no requests, so the command has nothing to watch.
    if (startStatus != kStatusOk) return StatusCode(startStatus);
    for (StorageRequest* request : pending) {
      // The command releases one use of each request; this extra one keeps the request alive for
      // the test, which holds the first through pending.
      request->addRef();
      requests->push_back({nullptr, request});
    }
    return 0;
  }
  Status startStatus = kStatusOk;
  std::vector<StorageRequest*> pending;
};

class RecordedAdditions final : public Recording<AutomationServices> {
 public:
  void notifyRecordAdded(std::int32_t record, LFCB* database) override {
    // The base call enters the notification in the call log; the lines after it keep the arguments
    // for the checks.
    AutomationServices::notifyRecordAdded(record, database);
    added.push_back(record);
    addedTo = database;
  }
  std::vector<std::int32_t> added;
  LFCB* addedTo = nullptr;
};

class NumberTarget final : public SaveProgressTarget {
 public:
  std::int32_t progress(std::int32_t recordNumber, std::int32_t extra) override {
    reported.push_back({recordNumber, extra});
    return 1;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> reported;
};

class SaveRecordCommandTest : public QueueDatabaseTest {
 protected:
  void SetUp() override {
    QueueDatabaseTest::SetUp();
    // The save message names the format file's conversation, so the fixture opens one and hands it
    // to the format file. The opening traffic is dropped so that it does not show up in the tests.
    ASSERT_EQ(RFORMATFILE::openOnServer(&formatConversation_, server_, "/data/cards", nullptr, 0,
                                        false, nullptr, nullptr),
              S_OK);
    server_->takeSent();
    formatFile_->setConversation(formatConversation_);
  }
  void TearDown() override {
    for (StorageRequest* request : pictures_.pending) request->Release();
    // The format file lets go of the conversation before its release, and both steps come before
    // the base class releases the server.
    formatFile_->setConversation(nullptr);
    formatConversation_->Release();
    QueueDatabaseTest::TearDown();
  }
  // Record n under its edit lock, its colour changed to the text.
  RECHDR* edited(std::int32_t number, const std::u16string& colour) {
    RECHDR* header = record(number);
    // The record as a window shows it: every field here.
    header->recordCopy->wantWholeRecord();
    EXPECT_EQ(header->recordCopy->requestData(), kStatusOk);
    // Puts one leading byte before the text, so "red" travels as four bytes.
    const auto stored = [](const std::string& text) {
      std::vector<std::uint8_t> bytes{5};
      bytes.insert(bytes.end(), text.begin(), text.end());
      return bytes;
    };
    server_->dispatch(
        wire::BuildRecordDataReply({header->recordCopy->convId(),
                                    {{1, stored("car")}, {2, stored("red")}, {3, stored("5")}}}));
    // The lock is asked for and granted before the field is changed, which is the state a real
    // edit is in when its save begins.
    auto* permission = new EditPermissionCommand(header);
    EXPECT_EQ(permission->run(), COMMAND_PENDING);
    server_->dispatch(wire::BuildRecordEditStartReply({header->recordCopy->convId(), 0, ""}));
    EXPECT_EQ(permission->status(), S_OK);
    permission->Release();
    EXPECT_EQ(RecordEdit(header).setFieldText(2, colour), kStatusOk);
    // Loading and locking leave messages in the queue; dropping them means a test sees only what
    // its command sends.
    server_->takeSent();
    return header;
  }
  // The caller owns the returned command and must release it. Completions are counted by the
  // fixture's one sink, so the count runs across all commands of a test.
  SaveRecordCommand* make(RECHDR* record, int mode, SaveProgressTarget* target = nullptr) {
    auto* command = new SaveRecordCommand(formatFile_, record, target, mode);
    command->setSink(&sink_);
    return command;
  }
  // The C_RECORD_SAVE sent since the last call, or none.
  std::optional<wire::RecordSaveCommand> saveSent() {
    std::optional<wire::RecordSaveCommand> found;
    // This empties the queue, and messages of other kinds are lost to later checks. If several
    // saves were sent, the last one is returned.
    for (const linktest::Message& m : server_->takeSent()) {
      if (linktest::numberOf(m) != wire::C_RECORD_SAVE) continue;
      wire::RecordSaveCommand parsed;
      EXPECT_EQ(wire::ParseRecordSaveCommand(m.data(), m.size(), &parsed), kStatusOk);
      // The conversation to answer on is read from the raw message, and saved() needs it to reach
      // the waiting request.
      parsed.replyConversation = linktest::at14(m);
      found = parsed;
    }
    return found;
  }
  void saved(std::uint32_t conversation, std::uint32_t status, std::uint32_t number) {
    server_->dispatch(wire::BuildRecordSaveReply({conversation, status, number}));
  }
  static std::string colourOf(RECHDR* record) {
    std::int32_t count = 0;
    // Reads the field as the record shows it, whereas findFieldValue() asks for its edit data;
    // together they tell whether an edit has become stored data.
    const TextCell* cells = record->recordCopy->fieldCells(2, &count);
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) text += static_cast<char>(CellChar(cells[i]));
    return text;
  }

  RFORMATFILE* formatConversation_ = nullptr;
  StoringPictures pictures_;
  // Declared after the object it installs, so it is destroyed first and the service is never left
  // pointing at a dead object.
  ScopedNeighbour<PictureServices> installedPictures_{&pictures_};
  RecordedAdditions automation_;
  ScopedNeighbour<AutomationServices> installedAutomation_{&automation_};
  CountingSink sink_;
};

TEST_F(SaveRecordCommandTest, WithoutObjectsToStoreTheRecordGoesStraightToTheEngine) {
  RECHDR* record = edited(4, u"purple");
  SaveRecordCommand* command = make(record, SaveRecordCommand::kModeUpdate);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  // With no storage requests the second stage is reached inside run(), before any reply.
  EXPECT_TRUE(command->sending());
  const std::optional<wire::RecordSaveCommand> save = saveSent();
  ASSERT_TRUE(save.has_value());
  EXPECT_EQ(save->record, 4u);
  EXPECT_EQ(save->saveAsNew, 0);
  EXPECT_EQ(save->dataFileConversation, database_->conversation->convId());
  EXPECT_EQ(save->formatFileConversation, formatConversation_->convId());
  // The record holds three fields, but only the changed colour, field 2, is sent.
  ASSERT_EQ(save->entries.size(), 1u);
  EXPECT_EQ(save->entries[0].field, 2u);
  saved(save->replyConversation, 0, 4);
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_EQ(sink_.completions, 1);
  // Done: the lock is given back, the objects' working lists committed,
  // and the record reads what it now stores.
  EXPECT_EQ(pictures_.calls(),
            (std::vector<std::string>{"StartFieldObjectStorage", "WriteFieldObjectReferences",
                                      "EndFieldObjectEdits", "ImageStrip::refreshIfShowing"}));
  // Ending the edit drops its request, and the only message this causes is the one that gives the
  // lock back.
  EXPECT_EQ(record->editRequest, nullptr);
  std::vector<std::uint16_t> numbers;
  for (const linktest::Message& m : server_->takeSent()) numbers.push_back(linktest::numberOf(m));
  EXPECT_EQ(numbers, std::vector<std::uint16_t>{wire::C_RECORD_EDIT_STOP});
  AttributedText* value = nullptr;
  // The edit data is gone, yet the colour still reads "purple": the reset has moved what was sent
  // into the stored data.
  EXPECT_NE(record->recordCopy->findFieldValue(&value, 2), kStatusOk);
  EXPECT_EQ(colourOf(record), "purple");
  EXPECT_EQ(command->recordNumber(), 4);
  EXPECT_TRUE(automation_.added.empty());
  command->Release();
}

TEST_F(SaveRecordCommandTest, ANewRecordTakesTheNumberTheEngineReportsAndTellsTheCaller) {
  // A new record needs no edit lock, so it comes straight from record() and not from edited().
  RECHDR* record = this->record(RECHDR::kNewRecord);
  ASSERT_EQ(RecordEdit(record).setFieldText(2, u"teal"), kStatusOk);
  NumberTarget target;
  SaveRecordCommand* command = make(record, SaveRecordCommand::kModeAdd, &target);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  const std::optional<wire::RecordSaveCommand> save = saveSent();
  ASSERT_TRUE(save.has_value());
  EXPECT_EQ(save->saveAsNew, 1);
  // The 42 runs from the reply through the listener to progress(), which stores it and tells the
  // target {42, 0}. Only when the save ends does the automation notice use the stored number.
  saved(save->replyConversation, 0, 42);
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_EQ(command->recordNumber(), 42);
  EXPECT_EQ(target.reported, (std::vector<std::pair<std::int32_t, std::int32_t>>{{42, 0}}));
  EXPECT_EQ(automation_.added, std::vector<std::int32_t>{42});
  EXPECT_EQ(automation_.addedTo, database_);
  command->Release();
}

TEST_F(SaveRecordCommandTest, TheRecordIsSentOnlyOnceEveryObjectIsStored) {
  const struct {
    const char* name;
    bool firstFails;
    HRESULT status;
  } rows[] = {
      {"both stored", false, COMMAND_PENDING},
      {"the first refused", true, ServerErrorToHResult(37)},
  };
  std::int32_t number = 10;
  for (const auto& row : rows) {
    // Releases the requests of the previous row; those of the last row are left to TearDown().
    for (StorageRequest* request : pictures_.pending) request->Release();
    pictures_.pending = {new StorageRequest(), new StorageRequest()};
    // The calls are counted for each row, so the log starts empty.
    pictures_.clearCalls();
    RECHDR* record = edited(++number, u"grey");
    SaveRecordCommand* command = make(record, SaveRecordCommand::kModeUpdate);
    EXPECT_EQ(command->run(), COMMAND_PENDING) << row.name;
    // The second request finishes first on purpose: the first is still pending, so the record must
    // not go yet.
    pictures_.pending[1]->setStatus(kStateDone);
    EXPECT_FALSE(command->sending()) << row.name;
    // In the failing row, status 37 becomes the command's own result and nothing is sent. In the
    // other row this was the last open request, so the send follows at once.
    pictures_.pending[0]->setStatus(row.firstFails ? FailedStatus(Status{37}) : kStateDone);
    EXPECT_EQ(command->status(), row.status) << row.name;
    EXPECT_EQ(command->sending(), !row.firstFails) << row.name;
    EXPECT_EQ(saveSent().has_value(), !row.firstFails) << row.name;
    // A refusal keeps the working lists and the edit.
    EXPECT_EQ(pictures_.count("EndFieldObjectEdits"), 0) << row.name;
    EXPECT_NE(record->editRequest, nullptr) << row.name;
    command->Release();
    // Neither row reaches the end of a save, which would have ended the edit, so the test does it.
    RECHDR::endEdit(record);
  }
}

TEST_F(SaveRecordCommandTest, FailuresBeforeAndDuringTheSendAreTheCommandsStatus) {
  // The storage cannot start.
  pictures_.startStatus = kStatusOutOfMemory;
  SaveRecordCommand* unstored = make(edited(20, u"red"), SaveRecordCommand::kModeUpdate);
  // The storage error comes straight back from run(), before a send is tried.
  EXPECT_EQ(unstored->run(), E_OUTOFMEMORY);
  EXPECT_FALSE(saveSent().has_value());
  unstored->Release();
  pictures_.startStatus = kStatusOk;

  // No record to edit.
  SaveRecordCommand* none = make(record(RECHDR::kNullRecord), SaveRecordCommand::kModeUpdate);
  // The storage stage has nothing to do and passes; the failure comes from sendRecord(), which
  // finds no edit object.
  EXPECT_EQ(none->run(), E_FAIL);
  none->Release();

  // The engine refuses the save: the edit data stays for another try.
  RECHDR* refused = edited(21, u"blue");
  SaveRecordCommand* command = make(refused, SaveRecordCommand::kModeUpdate);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  // A non-zero status refuses the save, and its 7 comes back as the command's result.
  saved(saveSent()->replyConversation, 7, 0);
  EXPECT_EQ(command->status(), ServerErrorToHResult(7));
  AttributedText* value = nullptr;
  EXPECT_EQ(refused->recordCopy->findFieldValue(&value, 2), kStatusOk);
  EXPECT_NE(refused->editRequest, nullptr);
  command->Release();
  RECHDR::endEdit(refused);
}

TEST_F(SaveRecordCommandTest, ACancelDuringTheSendDropsIt) {
  SaveRecordCommand* command = make(edited(30, u"gold"), SaveRecordCommand::kModeUpdate);
  // Before run() there is no send to drop, so this cancel must leave the command able to start.
  command->cancel();
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  const std::uint32_t conversation = saveSent()->replyConversation;
  command->cancel();
  EXPECT_EQ(command->status(), kHresultCancelled);
  EXPECT_EQ(sink_.completions, 1);
  std::vector<std::uint16_t> numbers;
  for (const linktest::Message& m : server_->takeSent()) numbers.push_back(linktest::numberOf(m));
  // Dropping the pending request tells the engine with one message. No lock is given back, since a
  // cancelled save keeps the edit.
  EXPECT_EQ(numbers, std::vector<std::uint16_t>{wire::C_CONV_CANCEL});
  // The engine may answer before it sees the cancel; such a reply must change neither the status
  // nor the completion count.
  saved(conversation, 0, 30);
  EXPECT_EQ(command->status(), kHresultCancelled);
  EXPECT_EQ(sink_.completions, 1);
  command->Release();
  // edited() was called inline, so its record is found as the last one the fixture stored.
  RECHDR::endEdit(records_.back());
}

}  // namespace
}  // namespace norvane
