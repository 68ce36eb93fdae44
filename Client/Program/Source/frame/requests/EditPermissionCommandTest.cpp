/*
 * Runs the command against a scripted server: a test starts it, feeds in the engine's reply and
 * checks status, error text and the record's lock. The messages sent are compared as well, since
 * they show whether a lock was asked for or given back. Completions are counted by the sink that
 * make attaches to each command.
 */
#include "Client/Program/Source/frame/requests/EditPermissionCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/frame/requests/RequestsTestSupport.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/services/text/SharedText.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordSaveMessages.h"

namespace norvane {
namespace {

using requesttest::CountingSink;
using requesttest::QueueDatabaseTest;
using selection::RECHDR;

class EditPermissionCommandTest : public QueueDatabaseTest {
 protected:
  // The caller owns the command and ends it with Release.
  EditPermissionCommand* make(RECHDR* record) {
    auto* command = new EditPermissionCommand(record);
    command->setSink(&sink_);
    return command;
  }
  // Takes the messages away, so each call reports only what was sent since the last one.
  std::vector<std::uint16_t> sentNumbers() {
    std::vector<std::uint16_t> numbers;
    for (const linktest::Message& m : server_->takeSent()) numbers.push_back(linktest::numberOf(m));
    return numbers;
  }
  // Plays the engine's reply, addressed by the conversation id of the record's own copy. Status 0
  // grants the lock.
  void answer(RECHDR* record, std::uint32_t status, const std::string& holder = "") {
    server_->dispatch(
        wire::BuildRecordEditStartReply({record->recordCopy->convId(), status, holder}));
  }
  static std::u16string errorText(Command* command) {
    BSTR text = nullptr;
    (void)command->errorText(&text);
    std::u16string out = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"";
    SysFreeString(text);
    return out;
  }

  // Stands in for the installed strings, so the expected texts don't depend on a language.
  const uitest::StringTable strings_{{{4162, "This record is already being edited, by \"%s\"."},
                                      {4164, "This record is already being edited."},
                                      {6510, "Requesting permission to edit..."}}};
  CountingSink sink_;
};

// Status 54 is the one refusal that becomes kHresultInUse; 23 shows that another engine error goes
// through the general conversion and brings no holder.
TEST_F(EditPermissionCommandTest, TheEnginesAnswerDecidesAndARefusalGivesTheRequestBack) {
  const struct {
    const char* name;
    std::uint32_t engineStatus;
    std::string holder;
    HRESULT status;
    std::u16string text;
  } rows[] = {
      {"granted", 0, "", S_OK, u""},
      {"another client edits it", 54, "Ann at desk 4", kHresultInUse,
       u"This record is already being edited, by \"Ann at desk 4\"."},
      {"an unnamed client edits it", 54, "", kHresultInUse,
       u"This record is already being edited."},
      {"deleted meanwhile", 23, "", ServerErrorToHResult(23), u""},
  };
  std::int32_t number = 3;
  // Each row gets a record of its own, 4 to 7, so no lock carries over.
  for (const auto& row : rows) {
    RECHDR* record = this->record(++number);
    EditPermissionCommand* command = make(record);
    EXPECT_EQ(command->run(), COMMAND_PENDING) << row.name;
    EXPECT_EQ(sentNumbers(), std::vector<std::uint16_t>{wire::C_RECORD_EDIT_START});
    answer(record, row.engineStatus, row.holder);
    EXPECT_EQ(command->status(), row.status) << row.name;
    EXPECT_TRUE(command->completed());
    // Only this result has a text made by the command itself, so the other rows' texts are not
    // compared.
    if (row.status == kHresultInUse) {
      EXPECT_EQ(errorText(command), row.text) << row.name;
    }
    // Granted: the record keeps the lock. Refused: nothing is held, and
    // the record may be asked for again.
    EXPECT_EQ(RECHDR::isBeingEdited(record), SUCCEEDED(row.status)) << row.name;
    EXPECT_EQ(record->editRequest != nullptr, SUCCEEDED(row.status)) << row.name;
    command->Release();
    // A fresh command on the same record must send a new start message, which shows that the
    // failed one left nothing behind.
    if (FAILED(row.status)) {
      EditPermissionCommand* again = make(record);
      EXPECT_EQ(again->run(), COMMAND_PENDING) << row.name;
      EXPECT_EQ(sentNumbers(), std::vector<std::uint16_t>{wire::C_RECORD_EDIT_START});
      again->Release();
    }
    // Gives back the granted lock or the second request, and the messages this causes are dropped
    // before the next row.
    RECHDR::endEdit(record);
    server_->takeSent();
  }
}

TEST_F(EditPermissionCommandTest, NoRecordOrOneEditedHereIsRefusedAtOnce) {
  EditPermissionCommand* none = make(record(RECHDR::kNullRecord));
  EXPECT_EQ(none->run(), kHresultNoRecord);
  none->Release();
  EditPermissionCommand* null = make(nullptr);
  EXPECT_EQ(null->run(), kHresultNoRecord);
  null->Release();
  // Both refusals came from the client alone; the engine was not asked.
  EXPECT_TRUE(server_->takeSent().empty());

  RECHDR* record = this->record(5);
  EditPermissionCommand* first = make(record);
  EXPECT_EQ(first->run(), COMMAND_PENDING);
  // Refused while the first request still waits; the third command is refused once the lock is
  // granted. One record has one edit at a time, even within this client.
  EditPermissionCommand* second = make(record);
  EXPECT_EQ(second->run(), selection::kHresultRecordBeingEdited);
  answer(record, 0);
  EXPECT_EQ(first->status(), S_OK);
  EditPermissionCommand* third = make(record);
  EXPECT_EQ(third->run(), selection::kHresultRecordBeingEdited);
  // The three refusals and the null and empty records all count: none, null, first, second and
  // third make 5, so a command refused at once also reports completion.
  EXPECT_EQ(sink_.completions, 5);
  for (Command* command : {static_cast<Command*>(first), static_cast<Command*>(second),
                           static_cast<Command*>(third)}) {
    command->Release();
  }
  RECHDR::endEdit(record);
}

TEST_F(EditPermissionCommandTest, ACancelWhilePendingGivesTheRequestBack) {
  RECHDR* record = this->record(6);
  EditPermissionCommand* command = make(record);
  // The description is there before run, and the caller releases it.
  SharedText* progress = command->description();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(std::u16string(progress->text()), u"Requesting permission to edit...");
  progress->release();
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  command->cancel();
  EXPECT_EQ(command->status(), kHresultCancelled);
  EXPECT_EQ(sink_.completions, 1);
  EXPECT_EQ(record->editRequest, nullptr);
  EXPECT_FALSE(RECHDR::isBeingEdited(record));
  // The engine's late grant finds no request: the client gives it back.
  server_->takeSent();
  answer(record, 0);
  EXPECT_EQ(sentNumbers(), std::vector<std::uint16_t>{wire::C_RECORD_EDIT_STOP});
  // The late grant must not turn a cancelled command into a successful one.
  EXPECT_EQ(command->status(), kHresultCancelled);
  command->Release();
}

}  // namespace
}  // namespace norvane
