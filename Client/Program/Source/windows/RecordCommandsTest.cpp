#include "Client/Program/Source/windows/RecordCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/RecordChangeNotices.h"
#include "Client/Program/Source/windows/RecordWindowParts.h"
#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using linktest::Message;
using selection::RECHDR;
using selection::testing_support::MakeBitmap;

// The default 0x30 is kRightDeleteRecord (0x10) and kRightBatchDelete (0x20) together. The windows
// of a test share one such object, so changing rights in mid-test takes effect for all of them.
class DeleteRightsFile : public FormatFile {
 public:
  std::uint32_t getRights() override { return rights; }
  const TermRules* termRules() override { return search_test::Rules(); }
  std::uint32_t rights = 0x30;
};

// The record windows' parts, noting what the user was told.
class TellingParts : public RecordWindowParts {
 public:
  void tell(PerWindow*, std::uint32_t text, std::uint32_t) override { told.push_back(text); }
  std::vector<std::uint32_t> told;
};

// Collects macro text piece by piece and files it as one statement when endStatement is called.
// Text that was never ended stays in current and does not show in statements.
class DeletionRecorder : public MacroRecorder {
 public:
  // Zero means a recording is under way, so the commands do write their statements.
  int notRecording() override { return 0; }
  void appendText(const char* text) override { current += text; }
  void appendQuoted(const char16_t* text) override { current += "\"" + Utf16ToUtf8(text) + "\""; }
  // The exchange leaves current empty, so the next statement starts from nothing.
  void endStatement(int) override { statements.push_back(std::exchange(current, {})); }
  std::string current;
  std::vector<std::string> statements;
};

// What the message boxes showed; each answers the next answer.
std::vector<std::string> g_asked;
int g_answer = kIdYes;
// Only the narrow box notes its text; the wide one answers without leaving a trace in g_asked.
int NotingBox(WindowHandle, std::uint32_t, const char* text, const char*, std::uint32_t) {
  g_asked.emplace_back(text);
  return g_answer;
}
int NotingBoxW(WindowHandle, std::uint32_t, const char16_t*, const char16_t*, std::uint32_t) {
  return g_answer;
}

// Record windows on one database of the queue server (and others on a
// second), each showing records 10, 20, ...
class RecordCommands : public selection::testing_support::OpenDatabaseTest {
 protected:
  // g_asked and g_answer are globals that outlive a test, so both are reset here.
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    const ui_test::MdiTestFrame made = windows_test::MakeRecordWindowFrame();
    frame_ = made.frame;
    client_ = made.client;
    previous_ = InstallBrowseModeParts(&parts_);
    InstallUiMessageBoxes(NotingBox, NotingBoxW);
    g_asked.clear();
    g_answer = kIdYes;
    database_ = openDatabase();
    RegisterRecordCommandHandlers();
  }
  void TearDown() override {
    // Every header asked for is answered, so no check is left waiting.
    for (int i = 0; i < 3; ++i) {
      // Plain header requests come before refreshes because an answered header can lead to a mark
      // and a refresh within the same round. The rounds are repeated because an answer may in turn
      // set off new requests.
      answerHeaderRequests();
      answerRefreshes(false);
    }
    // A window gives up its level before it is destroyed, and its reference is released only after
    // the destruction messages are pumped. The levels follow, and the frame goes last.
    for (PerWindow* data : windows_) {
      selection::SetCurrentLevel(data, nullptr);
      DestroyWindow(data->window);
    }
    ui_test::Pump();
    for (PerWindow* data : windows_) data->release();
    for (Level* level : levels_) Level::release(level);
    DestroyWindow(frame_);
    ui_test::Pump();
    InstallBrowseModeParts(previous_);
    InstallUiMessageBoxes(nullptr, nullptr);
    OpenDatabaseTest::TearDown();
  }
  // Opens a window whose position p shows record 10 * (p + 1): open(4) gives 10, 20, 30 and 40,
  // and moveTo(1) makes 20 current. Each window has its own bitmap and level, even when two
  // windows show the same numbers. Without a database argument it uses database_.
  PerWindow* open(int records, LFCB* on = nullptr) {
    PerWindow* data = windows_test::OpenRecordWindowIn(client_);
    data->viewFlags &= ~kViewNotInitialised;
    data->setDatabase(on != nullptr ? on : database_);
    data->setFormatFile(&rights_);
    std::vector<std::uint32_t> numbers;
    for (int i = 1; i <= records; ++i) numbers.push_back(static_cast<std::uint32_t>(10 * i));
    Level* level = Level::create();
    BMCB* bitmap = MakeBitmap(numbers);
    Level::setBitmap(level, bitmap);
    level->recordCount = static_cast<std::int32_t>(Scan::attach(level->records, nullptr, bitmap));
    BMCB::release(bitmap);
    levels_.push_back(level);
    selection::SetCurrentLevel(data, level);
    windows_.push_back(data);
    return data;
  }
  static std::int32_t count(PerWindow* w) { return SelectionCount(w); }
  static std::int32_t current(PerWindow* w) { return PerWindow::getCurrentRecordNumber(w); }

  // The sent messages of that number since the last look (the others are
  // kept for later looks).
  std::vector<Message> take(std::uint16_t number) {
    // Every sent message is moved to pending_ before any is picked, so asking for one number loses
    // none of the others and both groups keep their order of sending.
    for (Message& m : server_->takeSent()) {
      // Marks and refreshes are matched to their record through the conversation alone, so the
      // record number is learned here, from the header request that opened the conversation.
      if (linktest::numberOf(m) == wire::C_RECORD_HEADER) {
        recordOf_[linktest::at14(m)] = getLe32(m.data() + wire::kRecordHeaderRecordOffset);
      }
      pending_.push_back(std::move(m));
    }
    std::vector<Message> out;
    std::vector<Message> rest;
    for (Message& m : pending_) {
      (linktest::numberOf(m) == number ? out : rest).push_back(std::move(m));
    }
    pending_ = std::move(rest);
    return out;
  }
  std::vector<Message> takeHeaderRequests() { return take(wire::C_RECORD_HEADER); }
  // The window's current record is here (its header answered).
  void load(PerWindow* w) {
    // Answers every header request waiting at this moment, not just the one for this window's
    // record.
    ASSERT_NE(PerWindow::getCurrentRecord(w), nullptr);
    answerHeaderRequests();
  }
  // The header of the record on that conversation: live (one field), or
  // unreadable for the reason.
  void answerHeader(std::uint32_t conversation, std::uint16_t reason = 0) {
    // Reason 0 builds a readable header with a single field. Any other reason goes out with no
    // fields.
    wire::RecordHeaderReply reply;
    reply.conversation = conversation;
    if (reason == 0) reply.fields = {1};
    reply.reason = reason;
    server_->dispatch(wire::BuildRecordHeaderReply(reply));
  }
  void answerHeaderRequests() {
    for (const Message& m : takeHeaderRequests()) answerHeader(linktest::at14(m));
  }
  // The record of each C_RECORD_MARK_DELETED since the last look, with
  // the mark it sets (true: deleted).
  std::vector<std::pair<std::uint32_t, bool>> marks() {
    // take reads all waiting header requests into recordOf_ first, so a mark finds its record even
    // when both messages were sent since the last look. A conversation without a known header
    // request would show as record 0.
    std::vector<std::pair<std::uint32_t, bool>> out;
    for (const Message& m : take(wire::C_RECORD_MARK_DELETED)) {
      out.emplace_back(recordOf_[linktest::at14(m)], m[wire::kMarkDeletedMarkOffset] != 0);
    }
    return out;
  }
  // Answers every header refresh: deleted (slot free) or still live.
  void answerRefreshes(bool live) {
    // The same kind of reply serves a first request and a refresh; the reason alone decides
    // whether the client sees the record as live or its slot as free.
    for (const Message& m : take(wire::C_RECORD_HEADER_REFRESH)) {
      answerHeader(linktest::at14(m), live ? 0 : wire::kRecordUnreadableSlotFree);
    }
  }
  // Only creates the command and does not run it. A command returned in out is the caller's to
  // release, and it may be null even when the status is S_OK.
  HRESULT run(std::uint32_t id, PerWindow* in, Command** out) {
    CommandHandler* handler = FindCommandHandler(id);
    EXPECT_NE(handler, nullptr);
    return handler->execute(in->window, id, out);
  }
  // Runs the command as the frame would and gives its status.
  HRESULT runCommand(std::uint32_t id, PerWindow* in) {
    // When the handler makes no command, its own status is the result, such as 1 after the user
    // said no. Otherwise the status of run counts, which is final only for commands that finish at
    // once.
    Command* command = nullptr;
    HRESULT status = run(id, in, &command);
    if (command != nullptr) {
      status = command->run();
      command->Release();
    }
    return status;
  }

  TellingParts parts_;
  DeleteRightsFile rights_;
  RecordWindowServicesImpl services_;
  ScopedNeighbour<RecordWindowServices> installed_{&services_};
  WindowHandle frame_ = 0;
  WindowHandle client_ = 0;
  BrowseModeParts* previous_ = nullptr;
  LFCB* database_ = nullptr;
  std::vector<PerWindow*> windows_;
  std::vector<Level*> levels_;
  std::vector<Message> pending_;
  // Conversation number to record number, filled by take and kept for the whole test.
  std::map<std::uint32_t, std::uint32_t> recordOf_;
};

// Starts with a on record 20 (position 1) and b on record 40 (position 3). Deleting 20 leaves a at
// position 1, now record 30, while b has to step back to position 2 to stay on 40. The undo
// reverses both moves. The third window shows the same record numbers on another database, which
// proves that the database is compared as well as the number.
TEST_F(RecordCommands, ADeletedRecordLeavesEveryWindowOfItsDatabaseAndUndoBringsItBack) {
  PerWindow* a = open(4);
  PerWindow* b = open(4);
  PerWindow* elsewhere = open(4, openDatabase("/data/other.fil"));
  a->moveTo(1);
  b->moveTo(3);
  ASSERT_EQ(current(a), 20);
  load(a);

  EXPECT_EQ(a->windowObject().DeleteRecord(), S_OK);
  EXPECT_EQ(marks(), (std::vector<std::pair<std::uint32_t, bool>>{{20, true}}));
  EXPECT_EQ(count(a), 3);
  EXPECT_EQ(count(b), 3);
  EXPECT_EQ(a->currentLevel->recordCount, 3);
  EXPECT_EQ(current(a), 30) << "the next record takes the deleted one's place";
  EXPECT_EQ(b->browsePosition, 2) << "1058 moved the other window back by one";
  EXPECT_EQ(current(b), 40);
  EXPECT_EQ(count(elsewhere), 4);
  EXPECT_EQ(a->lastDeletedRecord, 20);
  EXPECT_EQ(b->lastDeletedRecord, 20);
  EXPECT_EQ(elsewhere->lastDeletedRecord, -1);
  // The engine reads it as deleted: it stays out.
  answerRefreshes(false);
  EXPECT_EQ(count(a), 3);
  EXPECT_TRUE(parts_.told.empty());

  // The undo is given in b although a deleted the record, since both windows remember it. A second
  // undo then returns 1, because the first cleared the memory in both.
  EXPECT_EQ(b->windowObject().UndeleteRecord(), S_OK);
  EXPECT_EQ(marks(), (std::vector<std::pair<std::uint32_t, bool>>{{20, false}}));
  EXPECT_EQ(count(a), 4);
  EXPECT_EQ(count(b), 4);
  EXPECT_EQ(current(a), 20);
  EXPECT_EQ(current(b), 40) << "1057 kept the other window on its record";
  EXPECT_EQ(a->lastDeletedRecord, -1);
  EXPECT_EQ(b->lastDeletedRecord, -1);
  EXPECT_EQ(b->windowObject().UndeleteRecord(), 1) << "nothing left to undo";
}

// In both rows the deletion is confirmed first and the header changes afterwards, once to a live
// record and once to an unreadable one. Either way there is no deletion left to take back, so undo
// must send no mark.
TEST_F(RecordCommands, UndoAfterTheRecordCameBackElsewhereOrWasPurgedReturnsOneAndForgetsIt) {
  const struct {
    const char* name;
    std::uint16_t laterHeader;
  } rows[] = {{"undeleted by another user", 0}, {"purged", wire::kRecordUnreadableOther}};
  PerWindow* a = open(3);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    a->moveTo(0);
    load(a);
    ASSERT_EQ(a->windowObject().DeleteRecord(), S_OK);
    ASSERT_NE(a->lastDeletedHeader, nullptr);
    // The number is read while the window still remembers the header; the undo below clears
    // lastDeletedHeader.
    const std::uint32_t conversation = a->lastDeletedHeader->recordCopy->drawnId();
    answerRefreshes(false);
    // The server tells that the record changed; its header is asked again.
    server_->dispatch(wire::BuildConversationNotice(wire::S_RECORD_CHANGED, conversation));
    ASSERT_EQ(take(wire::C_RECORD_HEADER_REFRESH).size(), 1u);
    answerHeader(conversation, row.laterHeader);
    // Counted after the later header has arrived, so the comparison below measures the undo alone.
    const std::int32_t before = count(a);
    // Throws away the mark the deletion itself sent. Without this the check for no marks after the
    // undo would find it.
    marks();
    EXPECT_EQ(a->windowObject().UndeleteRecord(), 1);
    EXPECT_EQ(a->lastDeletedRecord, -1);
    EXPECT_EQ(a->lastDeletedHeader, nullptr);
    EXPECT_EQ(count(a), before);
    EXPECT_TRUE(marks().empty());
  }
}

// Goes through the refusals one at a time, undoing each obstacle before setting up the next, so
// that each result has a single cause. No case may send a mark.
TEST_F(RecordCommands, DeleteRecordRefusesWithoutRightsReadOnlyWithoutARecordOrWhileEdited) {
  PerWindow* a = open(2);
  load(a);
  // 0x01 contains neither 0x10 nor 0x20, so the answer is kHresultNoDeleteRight.
  rights_.rights = 0x01;
  EXPECT_EQ(static_cast<std::uint32_t>(a->windowObject().DeleteRecord()), 0x80041215u);
  rights_.rights = kRightDeleteRecord;  // either right will do
  RECHDR* header = PerWindow::getCurrentRecord(a);
  ASSERT_NE(header, nullptr);
  RecordEditRequest* edit = nullptr;
  // The edit request is still pending, without any answer from the server, and that is already
  // enough for DeleteRecord to refuse. endEdit withdraws it before the next case.
  ASSERT_EQ(RECHDR::beginEdit(header, &edit), COMMAND_PENDING);
  EXPECT_EQ(static_cast<std::uint32_t>(a->windowObject().DeleteRecord()), 0x8004123Du);
  RECHDR::endEdit(header);
  // The flag is set by hand, without any server message, and taken off again so that the cases
  // below start from a live record.
  header->flags |= RECHDR::kFlagDeleted;
  EXPECT_EQ(a->windowObject().DeleteRecord(), S_OK) << "already deleted: nothing to do";
  header->flags &= ~RECHDR::kFlagDeleted;
  EXPECT_TRUE(marks().empty());
  EXPECT_EQ(count(a), 2);
  a->moveTo(2);  // past the last record: none is current
  EXPECT_EQ(static_cast<std::uint32_t>(a->windowObject().DeleteRecord()), 0x80041218u);
  // After this reply from the server both commands return 0x80041214. The move back to position 0
  // gives the window a current record again, so the refusal cannot be the one for a missing
  // record.
  server_->dispatch(wire::BuildDataFileOpenReply(database_->conversation->convId(), 1));
  a->moveTo(0);
  EXPECT_EQ(static_cast<std::uint32_t>(a->windowObject().DeleteRecord()), 0x80041214u);
  EXPECT_EQ(static_cast<std::uint32_t>(a->windowObject().UndeleteRecord()), 0x80041214u);
  EXPECT_TRUE(marks().empty());
}

// The deletion is tried twice, but only the confirmed one reaches the macro: a no returns 1 and
// leaves neither a mark nor a statement.
TEST_F(RecordCommands, WithConfirmDeletionOnNoDeletesNothingAndYesDeletesAndRecords) {
  PerWindow* a = open(2);
  load(a);
  DeletionRecorder recorder;
  ScopedNeighbour<MacroRecorder> recording{&recorder};
  SetUserInterfaceSetting(kConfirmDeletionSetting, 1);
  g_answer = kIdNo;
  EXPECT_EQ(runCommand(kCommandDeleteRecord, a), 1);
  EXPECT_EQ(g_asked, std::vector<std::string>{LoadUiText(kTextConfirmDeletion)});
  EXPECT_EQ(count(a), 2);
  EXPECT_TRUE(marks().empty());
  g_answer = kIdYes;
  EXPECT_EQ(runCommand(kCommandDeleteRecord, a), S_OK);
  EXPECT_EQ(count(a), 1);
  EXPECT_EQ(runCommand(kCommandUndeleteRecord, a), S_OK);
  EXPECT_EQ(count(a), 2);
  EXPECT_EQ(recorder.statements, (std::vector<std::string>{"DeleteRecord", "UnDeleteRecord"}));
  // The setting is not part of the fixture, so it is put back here for the tests that follow.
  SetUserInterfaceSetting(kConfirmDeletionSetting, 0);
}

// The engine refuses a mark silently (another user edits the record, the
// profile may not delete): the header read after it shows the record live.
TEST_F(RecordCommands, ADeletionTheEngineRefusedPutsTheRecordBackEverywhereAndSaysSo) {
  // Here a stands on 20 and b on 30. The record leaves both windows at once and comes back with
  // the live header.
  PerWindow* a = open(3);
  PerWindow* b = open(3);
  a->moveTo(1);
  b->moveTo(2);
  load(a);
  EXPECT_EQ(a->windowObject().DeleteRecord(), S_OK);
  EXPECT_EQ(count(b), 2);
  answerRefreshes(true);
  EXPECT_EQ(count(a), 3);
  EXPECT_EQ(count(b), 3);
  EXPECT_EQ(current(a), 20);
  // Position 1 shows that 20 went back between 10 and 30 and was not appended at the end.
  EXPECT_EQ(Scan::find(b->getScan(), 20, nullptr), 1);
  EXPECT_EQ(a->lastDeletedRecord, -1) << "nothing to undo";
  // Two windows get the record back, yet the exact comparison allows only one message to the user.
  EXPECT_EQ(parts_.told, std::vector<std::uint32_t>{kTextDeletionRefused});
}

// The batch runs from the current position to the end, so with four records position 3 leaves one
// to delete, position 4 none, and position 1 leaves three. Confirmation is asked for only in the
// last case.
TEST_F(RecordCommands, BatchDeleteAsksForTwoOrMoreNotForOneAndDoesNothingAtTheEnd) {
  PerWindow* a = open(4);
  Command* command = nullptr;
  a->moveTo(3);
  EXPECT_EQ(run(kCommandBatchDelete, a, &command), S_OK);
  EXPECT_TRUE(g_asked.empty()) << "one record: not asked";
  ASSERT_NE(command, nullptr);
  // Released without having been run, so the record it was made for must still be there at the
  // final count.
  command->Release();
  a->moveTo(4);  // the end of the selection
  // command still holds the released pointer here, so the null checked next proves that the
  // handler writes the out pointer even when there is nothing to do.
  EXPECT_EQ(run(kCommandBatchDelete, a, &command), S_OK);
  EXPECT_EQ(command, nullptr);
  a->moveTo(1);
  g_answer = kIdNo;
  EXPECT_EQ(run(kCommandBatchDelete, a, &command), 1);
  EXPECT_EQ(command, nullptr);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_NE(g_asked[0].find(" 3 records"), std::string::npos) << g_asked[0];
  // This right is enough for deleting a single record but not for a batch, which is refused with
  // kHresultNoDeleteRight.
  rights_.rights = kRightDeleteRecord;  // Batch Delete needs the other right
  EXPECT_EQ(static_cast<std::uint32_t>(run(kCommandBatchDelete, a, &command)), 0x80041215u);
  EXPECT_EQ(count(a), 4);
}

TEST_F(RecordCommands, BatchDeleteKeepsTwentyRequestsInFlightAndDeletesInRecordOrder) {
  constexpr int kRecords = 45;
  // One record more than the batch is to take: 46 records, 10 to 460, of which positions 1 to 45
  // are deleted and record 10 stays.
  PerWindow* a = open(kRecords + 1);
  a->moveTo(1);  // from record 20 to the end
  DeletionRecorder recorder;
  ScopedNeighbour<MacroRecorder> recording{&recorder};
  Command* command = nullptr;
  ASSERT_EQ(run(kCommandBatchDelete, a, &command), S_OK);
  ASSERT_NE(command, nullptr);
  // The window shows record 10 meanwhile, so every header asked for is
  // the command's.
  a->moveTo(0);
  load(a);
  // The macro text is written before the command runs and covers the whole batch, so it appears as
  // one statement and not as one for each record.
  command->record(&recorder);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  std::vector<std::uint32_t> marked;
  // The limit of 100 rounds ends the test if the command stops making progress. With 20 slots, 45
  // records need at least three rounds of requests (20 + 20 + 5).
  for (int round = 0; round < 100 && command->status() == COMMAND_PENDING; ++round) {
    std::vector<Message> asked = takeHeaderRequests();
    EXPECT_LE(asked.size(), static_cast<std::size_t>(kBatchDeleteSlots));
    // The peer answers the newest request first.
    std::reverse(asked.begin(), asked.end());
    for (const Message& m : asked) answerHeader(linktest::at14(m));
    for (const auto& [record, deleted] : marks()) {
      EXPECT_TRUE(deleted);
      marked.push_back(record);
    }
    // A slot stays taken until its refresh is answered, so these answers are what let the next
    // records be requested.
    answerRefreshes(false);
  }
  EXPECT_EQ(command->status(), S_OK);
  std::vector<std::uint32_t> expected;
  // Runs from i = 2, record 20, to i = 46, record 460.
  for (int i = 2; i <= kRecords + 1; ++i) expected.push_back(static_cast<std::uint32_t>(10 * i));
  EXPECT_EQ(marked, expected);
  EXPECT_EQ(count(a), 1);
  EXPECT_EQ(current(a), 10);
  ASSERT_EQ(recorder.statements.size(), 1u);
  EXPECT_EQ(recorder.statements[0],
            "' The following code performs the Batch Delete command:\r\nqvxtempN=Records.Count\r\n"
            "for qvxtempI=RecordPosition to qvxtempN\r\n  DeleteRecord\r\n  next\r\n"
            "' End of Batch Delete");
  command->Release();
}

// The three records end differently: 10 is deleted, 20 fails before it can be marked, and 30 is
// marked but found live afterwards. The batch carries on past the failure at 20, and its final
// status is the failure with a count of 1 out of 3.
TEST_F(RecordCommands, ABatchDeleteThatLostRecordsEndsWithTheFailureAndHowManyWent) {
  PerWindow* a = open(3);
  a->moveTo(0);
  Command* command = nullptr;
  g_answer = kIdYes;
  ASSERT_EQ(run(kCommandBatchDelete, a, &command), S_OK);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  // Record 20 cannot be read; record 30 the engine keeps.
  for (const Message& m : takeHeaderRequests()) {
    const std::uint32_t record = getLe32(m.data() + wire::kRecordHeaderRecordOffset);
    answerHeader(linktest::at14(m), record == 20 ? wire::kRecordUnreadableOther : 0);
  }
  for (const Message& m : take(wire::C_RECORD_HEADER_REFRESH)) {
    answerHeader(linktest::at14(m),
                 recordOf_[linktest::at14(m)] == 30 ? 0 : wire::kRecordUnreadableSlotFree);
  }
  EXPECT_EQ(command->status(), E_FAIL);
  // The handler returns a CommandOperation wrapped around the batch, so the counts have to be read
  // from its inner command.
  auto* batch = static_cast<BatchDeleteCommand*>(static_cast<CommandOperation*>(command)->inner());
  EXPECT_EQ(batch->deletedCount(), 1);
  EXPECT_EQ(batch->totalCount(), 3);
  BSTR text = nullptr;
  command->errorText(&text);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::u16string(text).find(u"Only 1 of 3 records were deleted."), std::u16string::npos);
  // The caller owns the string that errorText returns.
  SysFreeString(text);
  EXPECT_EQ(count(a), 2) << "30 was put back, 20 never left";
  command->Release();
}

// Cancels while the header requests are still unanswered. The status changes at once, and the
// answers that arrive afterwards must not lead to marks.
TEST_F(RecordCommands, CancellingABatchDeleteEndsIt) {
  PerWindow* a = open(3);
  Command* command = nullptr;
  ASSERT_EQ(run(kCommandBatchDelete, a, &command), S_OK);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  command->cancel();
  EXPECT_EQ(static_cast<std::uint32_t>(command->status()), 0x80041206u);
  answerHeaderRequests();
  EXPECT_TRUE(marks().empty());
  EXPECT_EQ(count(a), 3);
  command->Release();
}

// Each row opens new windows with records 10 and 20, so taking 25 and 50 raises the count to 4 and
// ignoring them leaves 2. The window on the other database stays at 2 in both rows.
TEST_F(RecordCommands, RecordsAnotherLinkAddedReachEveryWindowOfTheDatabase) {
  const struct {
    const char* name;
    const char* ini;
    bool taken;
  } rows[] = {{"monitored by default", "", true},
              {"not monitored", "[Network]\nMonitorAddedRecords=0\n", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    norvane::testing_support::WritePrivateIni(row.ini);
    // The setting is remembered once read, so it has to be forgotten after the file changes or the
    // second row would run with the first row's value.
    ForgetMonitorAddedRecordsSetting();
    PerWindow* a = open(2);
    PerWindow* b = open(2);
    PerWindow* elsewhere = open(2, openDatabase("/data/other.fil"));
    // Clears acknowledgements sent earlier, so the count below belongs to this notice alone.
    take(wire::C_RECORDS_ADDED_ACK);
    // Records 25 and 50 were added by another link (8 + 17, 8 + 42).
    server_->dispatch(wire::BuildRecordsAddedNotice(
        {database_->conversation->convId(), 8, linktest::PackedBody({17, 42})}));
    EXPECT_NE(a->viewFlags & kViewRecordsAdded, 0u) << "waits for the idle pass";
    // Sent directly in place of waiting for the idle pass. It goes to a only, yet b must take the
    // records too.
    SendMessage(a->window, kRecordsAdded, reinterpret_cast<WParam>(database_), 0);
    EXPECT_EQ(count(a), row.taken ? 4 : 2);
    EXPECT_EQ(count(b), row.taken ? 4 : 2);
    EXPECT_EQ(count(elsewhere), 2);
    // The client acknowledges the notice only when it took the records over.
    EXPECT_EQ(take(wire::C_RECORDS_ADDED_ACK).size(), row.taken ? 1u : 0u);
    // A 1103 for a record the server did not report changes nothing.
    SendMessage(b->window, kRecordsAdded, reinterpret_cast<WParam>(database_), 77);
    EXPECT_EQ(count(b), row.taken ? 4 : 2);
  }
  // The next test then reads the setting afresh.
  ForgetMonitorAddedRecordsSetting();
}

// The first parameter of the message selects shared (1) or private (0). The shared selection is
// sent and recorded; the private one is neither, so the recorder still holds a single statement at
// the end.
TEST_F(RecordCommands, KeepingTheSelectionSendsItUnderItsNameAndRecordsRecordsKeep) {
  PerWindow* a = open(3);
  DeletionRecorder recorder;
  ScopedNeighbour<MacroRecorder> recording{&recorder};
  take(wire::C_KEEP);
  SendMessage(a->window, kRecordKeep, 1, reinterpret_cast<LParam>(u"Overdue"));
  EXPECT_EQ(take(wire::C_KEEP).size(), 1u) << "shared: the server keeps it";
  EXPECT_EQ(recorder.statements,
            std::vector<std::string>{"Records.Keep \"Overdue\",qvxKeepShared"});
  // A private name without the client's own file is not sent to the server.
  SendMessage(a->window, kRecordKeep, 0, reinterpret_cast<LParam>(u"Mine"));
  EXPECT_TRUE(take(wire::C_KEEP).empty());
  EXPECT_EQ(recorder.statements.size(), 1u);
  EXPECT_EQ(count(a), 3);
}

// Compares two ways of adding. ShowNewRecord reaches both windows, moves a to the record and
// leaves b at its position, while NoteRecordAddedToSet changes only the set it is given, even
// though b is on the same database.
TEST_F(RecordCommands, ARecordSavedHereOrAddedByAutomationJoinsTheWindowsThatShowItsSet) {
  PerWindow* a = open(4);
  PerWindow* b = open(4);
  // A new record saved in a: every base level takes it, a goes to it.
  ShowNewRecord(a, 50);
  EXPECT_EQ(count(a), 5);
  EXPECT_EQ(count(b), 5);
  EXPECT_EQ(current(a), 50);
  EXPECT_EQ(b->browsePosition, 0);
  // Automation adds a record to a's set only.
  NoteRecordAddedToSet(database_, a->getScan(), 60);
  EXPECT_EQ(count(a), 6);
  EXPECT_EQ(a->currentLevel->recordCount, 6);
  EXPECT_EQ(count(b), 5);
  // A negative number stands for a record that has no number yet, so the set must stay as it is.
  NoteRecordAddedToSet(database_, a->getScan(), -2);
  EXPECT_EQ(count(a), 6) << "the record being added is no record";
}

// Starting from four records, 70 is added without a target and 71 with a as target. Both windows
// end with six, so naming a target does not keep the record from the other window of the same
// database.
TEST_F(RecordCommands, AnImportedRecordJoinsItsTargetWindowOrTheDatabasesWindows) {
  PerWindow* a = open(4);
  PerWindow* b = open(4);
  PerWindow* elsewhere = open(2, openDatabase("/data/other.fil"));
  RecordWindowServicesImpl services;
  // Without a target every window of the database takes it.
  services.notifyImportedRecord(nullptr, database_, 70);
  EXPECT_EQ(count(a), 5);
  EXPECT_EQ(count(b), 5);
  EXPECT_EQ(count(elsewhere), 2);
  // A target takes it as its own new record (and so do the base levels).
  services.notifyImportedRecord(a, database_, 71);
  EXPECT_EQ(count(a), 6);
  EXPECT_EQ(count(b), 6);
  // Record number 0 is ignored, and the count stays at 6.
  services.notifyImportedRecord(nullptr, database_, 0);
  EXPECT_EQ(count(a), 6) << "no record";
}

}  // namespace
}  // namespace norvane::windows
