// The import command's pipeline on a server queue, where the test answers
// every request when it chooses: records retired in input order whatever
// order their saves end in, the first failure in input order stopping the
// import, records waiting for their pictures and objects, the count
// message, cancel and the right to import.

#include "Client/Program/Source/transfer/ImportCommand.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ObjectMessages.h"
#include "Engine/service/shared/RecordSaveMessages.h"

namespace norvane {
namespace {

using namespace transfertest;

constexpr int kObjects = 5;
constexpr int kPictures = 6;

// The fixture holds the one reference to the command under test in command_; tests work with
// borrowed pointers to it.
class ImportPipeline : public QueueTargetTest {
 protected:
  void SetUp() override {
    QueueTargetTest::SetUp();
    fields_->setAttributes(kObjects, kObjectField);
    fields_->setPictureField(kPictures);
  }
  void TearDown() override {
    // Released before the base tears down, because the command was made from the base's format
    // file and database.
    if (command_ != nullptr) command_->Release();
    QueueTargetTest::TearDown();
  }
  // A further call releases the previous command, so a pointer from an earlier make must not be
  // used after it.
  ImportCommand* make(const Bytes& bytes, Sink* sink) {
    if (command_ != nullptr) command_->Release();
    command_ = ImportCommand::create(fields_, database_, nullptr);
    EXPECT_NE(command_, nullptr);
    EXPECT_EQ(command_->setFile(file("import.dmp", bytes).c_str(), ImportCommand::kSourceFile),
              S_OK);
    EXPECT_EQ(command_->setFileFormat(ImportCommand::kFormatInternal), S_OK);
    command_->setSink(sink);
    return command_;
  }
  // The saves sent since the last call, in order.
  std::vector<wire::RecordSaveCommand> saves() {
    std::vector<wire::RecordSaveCommand> found;
    // takeSent empties the queue, so messages of other kinds are lost here. A test that also needs
    // the picture or object requests has to loop over takeSent itself.
    for (const linktest::Message& m : server_->takeSent()) {
      if (linktest::numberOf(m) != wire::C_RECORD_SAVE) continue;
      wire::RecordSaveCommand parsed;
      EXPECT_EQ(wire::ParseRecordSaveCommand(m.data(), m.size(), &parsed), kStatusOk);
      // The parsed command gets its conversation from the raw message; answer needs it to address
      // the reply.
      parsed.replyConversation = linktest::at14(m);
      found.push_back(parsed);
    }
    return found;
  }
  // The reply is handled inside dispatch, so the slot states and counts can be checked as soon as
  // this returns. A status of 0 means saved, and number is the new record's number.
  void answer(const wire::RecordSaveCommand& save, std::uint32_t status, std::uint32_t number) {
    server_->dispatch(wire::BuildRecordSaveReply({save.replyConversation, status, number}));
  }
  // The characters of a field's saved text after its leading separator
  // (each character travels with its attribute byte).
  static std::string TextOf(const wire::RecordSaveCommand& save, std::uint16_t field) {
    for (const wire::RecordSaveEntry& entry : save.entries) {
      if (entry.field != field) continue;
      // Bytes per character. An entry of 9 characters in 18 bytes gives 2: the loop starts at byte
      // 2, past the separator, and takes bytes 2, 4 and so on to 16, which is eight characters. A
      // count of 0 falls back to 1 and avoids dividing by zero.
      const std::size_t width = entry.characters > 0 ? entry.text.size() / entry.characters : 1;
      std::string text;
      for (std::size_t i = width; i < entry.text.size(); i += width) {
        text.push_back(static_cast<char>(entry.text[i]));
      }
      return text;
    }
    // A field missing from the save looks the same as one saved empty.
    return "";
  }
  // Builds n plain records, "record 1" up to "record n", each closed by its end mark; 0 gives an
  // empty file.
  static Bytes Records(int n) {
    Bytes file;
    for (int i = 1; i <= n; ++i)
      file = file + TextEntry(1, "record " + std::to_string(i)) + kRecordEnd;
    return file;
  }

  AnnouncedRecords announced_;
  // Must stay below announced_, whose address it takes: members are built in this order and
  // destroyed in reverse.
  ScopedNeighbour<RecordWindowServices> installed_{&announced_};
  ImportCommand* command_ = nullptr;
};

TEST_F(ImportPipeline, RecordsAreRetiredInInputOrderWhateverOrderTheirSavesEndIn) {
  Sink sink;
  ImportCommand* command = make(Records(3), &sink);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  const std::vector<wire::RecordSaveCommand> sent = saves();
  // All three saves are out before any is answered, which shows that reading does not wait for the
  // round trips.
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(TextOf(sent[i], 1), "record " + std::to_string(i + 1));
    EXPECT_EQ(sent[i].saveAsNew, 1);
  }
  EXPECT_EQ(command->recordsRead(), 3);
  // The third and second saves end first. Their slots can only wait, since retiring starts at the
  // oldest slot and that one is still saving.
  answer(sent[2], 0, 103);
  answer(sent[1], 0, 102);
  EXPECT_EQ(command->recordsWritten(), 0) << "the first record is not saved yet";
  EXPECT_EQ(command->status(), COMMAND_PENDING);
  // Frees the oldest slot, and the two waiting behind it follow in the same pump, so the count
  // goes from 0 to 3 at once.
  answer(sent[0], 0, 101);
  EXPECT_EQ(command->recordsWritten(), 3);
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_TRUE(command->completed());
  // Announcements follow the order in which the saves ended, unlike the count, which follows the
  // input.
  EXPECT_EQ(announced_.records, (std::vector<std::int32_t>{103, 102, 101}));
  EXPECT_EQ(announced_.databases[0], database_);
}

TEST_F(ImportPipeline, TheFirstFailureInInputOrderStopsTheImportWithTheRecordsBeforeIt) {
  Sink sink;
  ImportCommand* command = make(Records(10), &sink);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  const std::vector<wire::RecordSaveCommand> sent = saves();
  // Ten records fit into the 20 slots, so every save is sent before the first answer.
  ASSERT_EQ(sent.size(), 10u);
  // The later saves end first; the fifth is refused.
  for (int i = 9; i >= 5; --i) answer(sent[i], 0, 200 + i);
  // The failure sits in the fifth slot and stays without effect on the command while the four
  // before it are still saving.
  answer(sent[4], 46, 0);
  EXPECT_EQ(command->recordsWritten(), 0);
  // Answered backwards, so nothing retires until index 0 is done. Then the first four are counted
  // and the pump meets the failed fifth, which ends the import with status 46 as an HRESULT.
  for (int i = 3; i >= 0; --i) answer(sent[i], 0, 200 + i);
  EXPECT_EQ(command->status(), ServerErrorToHResult(46));
  EXPECT_EQ(command->recordsWritten(), 4);
  EXPECT_TRUE(command->completed());
  // The saves already sent were saved and are announced, not counted.
  EXPECT_EQ(announced_.records.size(), 9u);
}

TEST_F(ImportPipeline, ARecordWaitsInItsSlotWhileItsPictureIsStoredAndLaterRecordsAreRead) {
  const Bytes picture = PictureBlock(8, {});
  Sink sink;
  ImportCommand* command =
      make(TextEntry(1, "first") + BlockEntry(kPictures, 'H', picture) +
               BlockEntry(kObjects, 'L', Text("one")) + BlockEntry(kObjects, 'L', Text("two")) +
               kRecordEnd + Records(2),
           &sink);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  // The conversations of the store requests, kept so that the replies below can be sent in an
  // order of the test's choosing.
  std::uint32_t store = 0;
  std::vector<std::uint32_t> objects;
  for (const linktest::Message& m : server_->takeSent()) {
    if (linktest::numberOf(m) == wire::C_IMAGE_CREATE) store = linktest::at14(m);
    if (linktest::numberOf(m) == wire::C_LOCKBYTES_CREATE) objects.push_back(linktest::at14(m));
    // The later records are already read, but saves start in input order, so none may go out
    // before the first record is complete.
    EXPECT_NE(linktest::numberOf(m), wire::C_RECORD_SAVE);
  }
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(command->slot(0)->state(), ImportRecordSlot::kReading);
  EXPECT_EQ(command->slot(1)->state(), ImportRecordSlot::kRead) << "read, and held back";
  EXPECT_EQ(command->slot(2)->state(), ImportRecordSlot::kRead);
  // Three records fill slots 0 to 2; the fourth read finds the end of the file.
  EXPECT_EQ(command->slot(3)->state(), ImportRecordSlot::kNoMoreRecords);

  // The second object and the picture are done before the first object.
  const auto saveObject = [&](std::uint32_t conversation, const char* name) {
    server_->dispatch(wire::BuildLockBytesCreateReply(conversation));
    server_->takeSent();
    server_->dispatch(wire::BuildLockBytesSaveReply(conversation, name));
  };
  saveObject(objects[1], "SECOND");
  server_->dispatch(wire::BuildImageCreateReply(store, true, "PICTURE"));
  // One object is still outstanding, and a slot leaves kReading only when its last item is done.
  EXPECT_EQ(command->slot(0)->state(), ImportRecordSlot::kReading);
  EXPECT_TRUE(saves().empty());
  // The last item makes the first record ready, and the pump then sends all three saves in input
  // order.
  saveObject(objects[0], "FIRST");
  const std::vector<wire::RecordSaveCommand> sent = saves();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(TextOf(sent[0], 1), "first");
  // Names stand in the order of the input, not of completion, with \x03 between them. The escape
  // ends at the S because that is no hex digit; a name starting with A to F would be swallowed by
  // it.
  EXPECT_EQ(TextOf(sent[0], kObjects), "FIRST\x03SECOND");
  EXPECT_EQ(TextOf(sent[0], kPictures), "PICTURE");
  for (int i = 0; i < 3; ++i) answer(sent[i], 0, 300 + i);
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_EQ(command->recordsWritten(), 3);
}

TEST_F(ImportPipeline, AFailedItemFailsItsRecordAndStopsTheImportAfterTheRecordsBeforeIt) {
  Sink sink;
  ImportCommand* command = make(
      Records(1) + BlockEntry(kObjects, 'L', Text("refused")) + kRecordEnd + Records(1), &sink);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  std::uint32_t object = 0;
  int saveCount = 0;
  std::uint32_t firstSave = 0;
  // One pass has to collect both the object's conversation and the first save's, since takeSent
  // leaves nothing for a second.
  for (const linktest::Message& m : server_->takeSent()) {
    if (linktest::numberOf(m) == wire::C_LOCKBYTES_CREATE) object = linktest::at14(m);
    if (linktest::numberOf(m) == wire::C_RECORD_SAVE && saveCount++ == 0) {
      firstSave = linktest::at14(m);
    }
  }
  ASSERT_NE(object, 0u);
  EXPECT_EQ(saveCount, 1) << "the third record waits behind the second";
  // Refuses the object with error 37, sent as four bytes with the lowest first.
  server_->dispatch(linktest::replyTo(object, wire::S_FAIL, Bytes{37, 0, 0, 0}));
  EXPECT_EQ(command->slot(1)->state(), ImportRecordSlot::kFailed);
  EXPECT_EQ(command->status(), COMMAND_PENDING) << "the first record's save is still out";
  // With the first record saved, it is retired and counted; the pump then reaches the failed slot
  // and takes its status.
  server_->dispatch(wire::BuildRecordSaveReply({firstSave, 0, 7}));
  EXPECT_EQ(command->status(), ServerErrorToHResult(37));
  EXPECT_EQ(command->recordsWritten(), 1);
  EXPECT_TRUE(saves().empty()) << "nothing after the failure is saved";
}

TEST_F(ImportPipeline, ASourceWithoutRecordsEndsWithNothingReadAndTellsTheCountWhenAsked) {
  {
    Sink program;
    // An empty file, run for a sink that is not a person: the command completes at once, without
    // the count message.
    ImportCommand* command = make({}, &program);
    EXPECT_EQ(command->run(), S_OK);
    EXPECT_EQ(command->recordsWritten(), 0);
    EXPECT_FALSE(command->needsInteraction());
  }
  uitest::RecordingBoxes boxes;
  Sink person(true);
  // A lone end mark yields no record, so the message still counts 0. For this sink the command
  // stays pending until the interaction has run.
  ImportCommand* command = make(kRecordEnd, &person);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  EXPECT_TRUE(command->needsInteraction());
  command->runInteraction(0);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, "Number of records read: 0.");
  EXPECT_EQ(boxes.boxes()[0].caption, "Import Data");
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_TRUE(command->completed());
  // A program asked of the same command cannot answer the prompt.
  Sink program;
  ImportCommand* asked = make(kRecordEnd, &program);
  (void)asked->run();
  EXPECT_EQ(asked->status(), S_OK) << "a program gets the status, not the prompt";
}

TEST_F(ImportPipeline, CancelAndAMissingRightEndTheImport) {
  Sink sink;
  ImportCommand* command = make(Records(2), &sink);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  command->cancel();
  EXPECT_EQ(command->status(), kHresultCancelled);
  const std::vector<wire::RecordSaveCommand> sent = saves();
  ASSERT_EQ(sent.size(), 2u);
  // Replies to saves sent before the cancel still arrive; they must change neither the status nor
  // the count.
  answer(sent[0], 0, 1);
  answer(sent[1], 0, 2);
  EXPECT_EQ(command->status(), kHresultCancelled);
  EXPECT_EQ(command->recordsWritten(), 0);

  // Clears bit 0x02 alone, the import right, and leaves every other right set.
  fields_->setRights(~0x02u);
  ImportCommand* refused = make(Records(2), &sink);
  EXPECT_EQ(refused->run(), kHresultNoImportRight);
  EXPECT_TRUE(saves().empty());
  // The accepted formats are 0, 2 and 3, so 1 falls in the gap between them.
  EXPECT_EQ(refused->setFileFormat(1), E_INVALIDARG);
  EXPECT_EQ(refused->setCharacterSet(3), E_INVALIDARG);
}

TEST_F(ImportPipeline, AFileThatCannotBeOpenedIsTheCommandsStatus) {
  Sink sink;
  // Made without make(), which would write the file that has to be missing here.
  command_ = ImportCommand::create(fields_, database_, nullptr);
  ASSERT_EQ(command_->setFile((folder_ + "/missing.dmp").c_str(), ImportCommand::kSourceFile),
            S_OK);
  command_->setSink(&sink);
  EXPECT_EQ(command_->run(), SystemErrorToHResult(2));
  EXPECT_EQ(command_->status(), SystemErrorToHResult(2));
  // The setters still work after the failure, and calling start directly tries the opening again,
  // once for each file format.
  ASSERT_EQ(command_->setFileFormat(ImportCommand::kFormatExternal), S_OK);
  EXPECT_EQ(command_->start(), SystemErrorToHResult(2)) << "External";
  ASSERT_EQ(command_->setFileFormat(ImportCommand::kFormatDelimited), S_OK);
  EXPECT_EQ(command_->start(), SystemErrorToHResult(2)) << "comma-separated";
  ASSERT_EQ(
      command_->setFile((folder_ + "/missing.dmp").c_str(), ImportCommand::kSourceExternalDatabase),
      S_OK);
  // The missing table and mapping are found before any file is looked for, hence E_INVALIDARG and
  // not system error 2.
  EXPECT_EQ(command_->start(), E_INVALIDARG)
      << "a database source needs its open table and mapping";
  ASSERT_EQ(command_->setFile((folder_ + "/missing.dmp").c_str(), ImportCommand::kSourceWindow),
            S_OK);
  EXPECT_EQ(command_->start(), E_INVALIDARG) << "a window source needs its window and mapping";
}

}  // namespace
}  // namespace norvane
