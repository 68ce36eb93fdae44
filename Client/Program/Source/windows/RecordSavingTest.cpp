/*
 * Drives the save commands, the automation save and the close question of a record window against
 * a scripted server, and checks which message boxes appear, which saves are sent and whether edit
 * mode survives. A test enters edit mode, queues the server's answer as a task on the message loop
 * and then starts the save, whose wait runs that task. The answer therefore has to be queued
 * before any call that blocks until the save ends. Message boxes are replaced by recorders that
 * share two globals with the tests.
 */
#include "Client/Program/Source/windows/RecordSaving.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {
namespace {

// Texts of the boxes shown, in order. SetUp empties it, and a test that checks several steps
// clears it before each one.
std::vector<std::string> g_saveBoxes;
// The button every recorded box reports as pressed; a test sets it before the step that asks.
int g_boxAnswer = kIdOk;

int RecordingBox(WindowHandle, std::uint32_t, const char* text, const char*, std::uint32_t) {
  g_saveBoxes.emplace_back(text);
  return g_boxAnswer;
}
// Only a marker is kept for a wide box, so one that appears where none or a narrow one is expected
// still fails the comparison.
int RecordingBoxW(WindowHandle, std::uint32_t, const char16_t*, const char16_t*, std::uint32_t) {
  g_saveBoxes.emplace_back("(wide)");
  return g_boxAnswer;
}

// A record window editing record 7 of a database on a scripted server,
// which answers each save with the status the test gives.
class SavingTheEditedRecord : public selection::testing_support::OpenDatabaseTest,
                              protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    InstallUiLanguageLoaders();
    InstallUiMessageBoxes(RecordingBox, RecordingBoxW);
    g_saveBoxes.clear();
    g_boxAnswer = kIdOk;
    database_ = openDatabase();
    ASSERT_EQ(RFORMATFILE::openOnServer(&format_, server_, "/data/cards", nullptr, 0, false,
                                        nullptr, nullptr),
              S_OK);
    // The messages of opening the format file are dropped, so that a test sees only what it causes
    // itself.
    server_->takeSent();
    file_ = formats::FormatFile::createForConversation(format_, 3);
    ASSERT_NE(file_, nullptr);
    ASSERT_TRUE(makeRecordWindow());
    data->setDatabase(database_);
    data->setFormatFile(file_);
    data->viewFlags &= ~kViewNotInitialised;
  }
  // A test may end while still editing, so edit mode is left first. The format file is taken from
  // the window data before its reference is released, so the window is never destroyed with a
  // pointer to a file already given up.
  void TearDown() override {
    if (data != nullptr) {
      PerWindow::leaveEditMode(data);
      data->setFormatFile(nullptr);
    }
    destroyRecordWindow();
    formats::FormatFile::release(file_);
    format_->Release();
    InstallUiMessageBoxes(nullptr, nullptr);
    OpenDatabaseTest::TearDown();
  }
  // Edit mode on record 7 with one change made.
  void editRecord() {
    ASSERT_EQ(PerWindow::enterEditMode(data, kEditRecord), 1);
    data->edit.recordCopy = RECHDR::get(database_, 7);
    ASSERT_NE(data->edit.recordCopy, nullptr);
    // The change is only counted, no field is edited; the count alone stands for unsaved edits.
    data->edit.changeCount = 1;
    server_->takeSent();
  }
  // The next save sent is answered with status (from the wait's loop).
  void answerSaveWith(Status status) {
    // The count starts again with each queued answer, so saves_ tells how many saves were answered
    // since the last call, not in the whole test.
    saves_ = 0;
    (void)MessageLoop::postTask(GetCurrentThreadId(), [this, status] { answer(status); });
  }
  // Takes everything sent so far, skips other messages and answers the first save found. Without a
  // save it posts itself again, so it should be queued only where a save is sure to follow.
  void answer(Status status) {
    for (const linktest::Message& m : server_->takeSent()) {
      if (linktest::numberOf(m) != wire::C_RECORD_SAVE) continue;
      wire::RecordSaveCommand command;
      ASSERT_EQ(wire::ParseRecordSaveCommand(m.data(), m.size(), &command), kStatusOk);
      ++saves_;
      // The reply goes to the conversation named in the command, which is how it reaches the save
      // that waits. It carries record 7 whichever record was saved.
      server_->dispatch(wire::BuildRecordSaveReply(
          {command.replyConversation, static_cast<std::uint32_t>(status), 7}));
      return;
    }
    // Not sent yet: asked again on the next turn of the loop.
    (void)MessageLoop::postTask(GetCurrentThreadId(), [this, status] { answer(status); });
  }
  // SendMessage to a window of the same thread returns only after the window procedure has
  // finished, so the outcome of the command can be checked on the next line.
  LResult command(std::uint32_t id) { return SendMessage(window, kMsgCommand, id, 0); }

  LFCB* database_ = nullptr;
  RFORMATFILE* format_ = nullptr;
  formats::FormatFile* file_ = nullptr;
  int saves_ = 0;
};

// Edit mode is entered once and all four failures run in the same session, so each round also
// proves that the failure before it left enough behind for another save.
TEST_F(SavingTheEditedRecord, AFailedSaveShowsItsErrorAndKeepsTheEditsUntilASaveSucceeds) {
  struct Case {
    Status status;
    const char* message;  // null: nothing shown
  };
  // A cancelled save stays silent, and two statuses have texts of their own. Status 17 has none
  // and falls to the general text, which shows the number: "error 17".
  const Case cases[] = {
      {kStatusCancelled, nullptr},
      {kStatusOutOfMemory,
       "There is not enough memory to save the record. The record was not saved."},
      {kStatusDiskFull,
       "The disk is full. The record was not completely saved, and the database may need to be "
       "rebuilt."},
      {Status{17}, "The record could not be saved (error 17)."},
  };
  editRecord();
  RECHDR* copy = data->edit.recordCopy;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    g_saveBoxes.clear();
    answerSaveWith(c.status);
    command(kCommandSaveRecord);
    EXPECT_EQ(saves_, 1);
    if (c.message == nullptr) {
      EXPECT_TRUE(g_saveBoxes.empty());
    } else {
      EXPECT_EQ(g_saveBoxes, std::vector<std::string>{c.message});
    }
    // Still editing the same record with its changes: retry, Save As New
    // and Quit stay possible.
    EXPECT_TRUE(data->inEditMode());
    // The same pointer is expected, not an equal record: a failed save must not replace the copy
    // that holds the edits.
    EXPECT_EQ(data->edit.recordCopy, copy);
    EXPECT_EQ(data->edit.changeCount, 1);
  }
  g_saveBoxes.clear();
  answerSaveWith(kStatusOk);
  command(kCommandSaveRecord);
  EXPECT_EQ(saves_, 1);
  EXPECT_TRUE(g_saveBoxes.empty());
  EXPECT_FALSE(data->inEditMode());
  EXPECT_EQ(data->edit.recordCopy, nullptr);
}

// Maps action 2, Save Record, to a command that is none of the saving ones; action 3, Save As New,
// gets 0 and so stays unmapped.
std::uint32_t SaveRecordMapped(int action) { return action == 2 ? 40123 : 0; }

// The mapping applies to the key command 40005 but not to the plain Save Record. No answer is
// queued for the first command, since no save is to come.
TEST_F(SavingTheEditedRecord, SaveRecordMappedToAnotherCommandSavesNothing) {
  editRecord();
  const CommandOverrides::Lookup previous = CommandOverrides::install(SaveRecordMapped);
  command(kCommandSaveRecordKey);
  for (const linktest::Message& m : server_->takeSent()) {
    EXPECT_NE(linktest::numberOf(m), wire::C_RECORD_SAVE);
  }
  EXPECT_TRUE(data->inEditMode());
  // The Save Record that the mapping does not cover saves.
  answerSaveWith(kStatusOk);
  command(kCommandSaveRecord);
  EXPECT_EQ(saves_, 1);
  EXPECT_FALSE(data->inEditMode());
  // The lookup is shared by the whole process, so the previous one is put back or later tests
  // would run with this mapping.
  CommandOverrides::install(previous);
}

TEST_F(SavingTheEditedRecord, TheAutomationSaveSignalsTheStatusOfTheSave) {
  editRecord();
  EditSaveRequest* request = EditSaveRequest::create(0);
  ASSERT_NE(request, nullptr);
  // Handling the message releases one reference. The second one keeps the request alive, so that
  // its event and result can be read after SendMessage returns.
  request->addRef();
  answerSaveWith(Status{17});
  SendMessage(window, kRecordEditSave, 0, reinterpret_cast<LParam>(request));
  EXPECT_TRUE(request->done().isSet());
  EXPECT_EQ(request->result(), ErrorToHResult(Status{17}));
  EXPECT_TRUE(data->inEditMode());
  request->release();

  request = EditSaveRequest::create(0);
  request->addRef();
  answerSaveWith(kStatusOk);
  SendMessage(window, kRecordEditSave, 0, reinterpret_cast<LParam>(request));
  EXPECT_EQ(request->result(), S_OK);
  EXPECT_FALSE(data->inEditMode());
  request->release();
}

TEST_F(SavingTheEditedRecord, SaveRecordOfTheWindowObjectSavesANewRecordAsAPlainNewOne) {
  ASSERT_EQ(PerWindow::enterEditMode(data, kEditNewRecord), 1);
  data->newRecord = RECHDR::get(database_, RECHDR::kNewRecord);
  ASSERT_NE(data->newRecord, nullptr);
  // The window data and the edit state each hold the new record, so each needs its own reference.
  RECHDR::addRef(data->newRecord);
  data->edit.recordCopy = data->newRecord;
  data->edit.changeCount = 1;
  server_->takeSent();

  EditSaveRequest* request = nullptr;
  // The call only returns the request with the pending result. The save runs once the loop is
  // pumped, which is why the answer can still be queued after it.
  EXPECT_EQ(data->windowObject().SaveRecord(kSaveOptionAsNew, &request), kHresultSavePending);
  ASSERT_NE(request, nullptr);
  answerSaveWith(kStatusOk);
  EXPECT_TRUE(linktest::PumpUntil([&] { return request->done().isSet(); }));
  EXPECT_EQ(request->result(), S_OK);
  EXPECT_EQ(saves_, 1);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_EQ(data->newRecord, nullptr);
  request->release();

  // Outside edit mode there is nothing to save or to drop.
  EXPECT_EQ(data->windowObject().SaveRecord(0, &request), kHresultNotEditing);
  // A refused call hands out no request, so there is nothing to release.
  EXPECT_EQ(request, nullptr);
  EXPECT_EQ(data->windowObject().DoNotSaveRecord(), kHresultNotEditing);
}

TEST_F(SavingTheEditedRecord, ClosingAnEditedWindowAsksOnceAndNoLeavesWithoutSaving) {
  // Cancel: the window stays in edit mode.
  editRecord();
  g_boxAnswer = kIdCancel;
  EXPECT_EQ(ConfirmClose(data), 0);
  EXPECT_EQ(g_saveBoxes,
            std::vector<std::string>{"Do you want to save the changes you made to this "
                                     "record?"});
  EXPECT_TRUE(data->inEditMode());

  // No: edit mode ends and nothing is saved.
  g_saveBoxes.clear();
  g_boxAnswer = kIdNo;
  EXPECT_EQ(ConfirmClose(data), 1);
  EXPECT_EQ(g_saveBoxes.size(), 1u);
  EXPECT_FALSE(data->inEditMode());
  for (const linktest::Message& m : server_->takeSent()) {
    EXPECT_NE(linktest::numberOf(m), wire::C_RECORD_SAVE);
  }

  // Yes with a save that fails: the window stays, still editing.
  editRecord();
  g_saveBoxes.clear();
  g_boxAnswer = kIdYes;
  answerSaveWith(Status{17});
  EXPECT_EQ(ConfirmClose(data), 0);
  EXPECT_EQ(saves_, 1);
  EXPECT_TRUE(data->inEditMode());
  // The failed save left the window editing; this ends that session so that editRecord can start a
  // new one.
  PerWindow::leaveEditMode(data);

  // A read-only database closes without asking.
  editRecord();
  // The box answer is still Yes from the step before, so a question asked here by mistake would be
  // recorded and would not pass unseen.
  data->edit.flags |= kEditReadOnly;
  g_saveBoxes.clear();
  EXPECT_EQ(ConfirmClose(data), 1);
  EXPECT_TRUE(g_saveBoxes.empty());
  EXPECT_FALSE(data->inEditMode());
}

}  // namespace
}  // namespace norvane::windows
