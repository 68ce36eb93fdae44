/*
 * Runs the sequence commands against a test peer that records what was sent and answers, or
 * withholds answers, as each test sets. The fixture makes record windows whose window procedure
 * notes each ordered-result message in a global list, so a test can compare the command's order
 * with what the windows received. A command is given the sink, run, and then either pumped to its
 * end or checked at once when it must finish inside run(). The fixture keeps the one use of the
 * current command and drops it at the end. The last test needs no peer: it calls the menu command
 * handler with recording dialogs in place.
 */
#include "Client/Program/Source/search/SequenceCommands.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/SequenceTestSupport.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::selection {
namespace {

using namespace testing_support;

// Counts completions so that a test can prove a command reports its end exactly once, even when it
// is cancelled or finishes inside run().
class SequenceCompletionSink final : public CommandSink {
 public:
  void onCommandComplete(Command*) override { ++completions; }
  bool canInteract() override { return false; }
  int completions = 0;
};

// What the record windows of a test were sent with 1030.
struct OrderedResult {
  // The order is a bare pointer without a use of its own, so it is good only while the command
  // that produced it lives. The sequence is a copy and stays readable after the message has
  // returned.
  WindowHandle window;
  IDESC* order;
  FieldSpec sequence;
};
// Global because a window procedure has no way to reach the fixture; SetUp empties it so that no
// test sees another's messages.
std::vector<OrderedResult> g_results;

LResult SequenceRecordWindowProc(WindowHandle window, std::uint32_t message, WParam wParam,
                                 LParam lParam) {
  if (message == kRecordOrderedResult) {
    g_results.push_back(
        {window, reinterpret_cast<IDESC*>(wParam), *reinterpret_cast<const FieldSpec*>(lParam)});
    return 1;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class SequenceRecordWindows : public RecordWindowServices {
 public:
  // Null for a handle that the fixture did not make.
  PerWindow* getPerWindow(WindowHandle window) override {
    const auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second.get();
  }
  std::map<WindowHandle, std::unique_ptr<TestPerWindow>> windows;
};

class SequenceCommandTest : public SequencePeerTest {
 protected:
  void SetUp() override {
    SequencePeerTest::SetUp();
    SetClientLocalDataFile(file_);
    g_results.clear();
    RegisterClassOnce(WindowClass{"SequenceTestWindow", SequenceRecordWindowProc, 1});
  }
  void TearDown() override {
    // A test that releases its command itself must set command_ to null, or this would drop the
    // same use twice.
    if (command_ != nullptr) command_->Release();
    for (auto& [window, per] : windows_.windows) {
      // Taken out of the rings while the window and its PerWindow both still exist; the map frees
      // the objects only when the fixture goes.
      PerWindow::unlink(per.get(), 0);
      DestroyWindow(window);
    }
    SetClientLocalDataFile(nullptr);
    SequencePeerTest::TearDown();
  }
  // A record window linked into ring 0, sharing ring 2 with `partner`.
  WindowHandle window(WindowHandle partner = 0) {
    const WindowHandle w = CreateWindow("SequenceTestWindow", "records", nullptr);
    auto per = std::make_unique<TestPerWindow>();
    per->window = w;
    // The rings hold the raw pointer; moving the unique_ptr into the map afterwards does not
    // change the object's address.
    PerWindow::link(per.get());
    windows_.windows[w] = std::move(per);
    // The map entry has to be there first, because joinRings is given only window handles.
    if (partner != 0) PerWindow::joinRings(w, 2, partner);
    return w;
  }
  // A SetSequenceOperation for the window, run with the test's sink.
  SetSequenceOperation* runSetSequence(WindowHandle w, const FieldSpec& sequence,
                                       const std::vector<std::uint32_t>& records) {
    auto* set = new SetSequenceCommand();
    set->setSequence(sequence, false, false);
    set->setFormat(&fields_);
    set->setDatabase(database_);
    set->setBitmap(bitmap(records));
    auto* operation = new SetSequenceOperation(set, w);
    // The operation has taken its own use, so the local one is dropped and releasing the operation
    // is enough to end both.
    set->Release();
    command_ = operation;
    // Set before run(), since a command may complete inside it and the sink would miss the call.
    operation->setSink(&sink_);
    (void)operation->run();
    return operation;
  }
  Command* run(Command* command) {
    command_ = command;
    command->setSink(&sink_);
    (void)command->run();
    return command;
  }

  SequenceRecordWindows windows_;
  ScopedNeighbour<RecordWindowServices> installed_{&windows_};
  Command* command_ = nullptr;
  SequenceCompletionSink sink_;
};

TEST_F(SequenceCommandTest, TheOrderAndSequenceReachTheWindowsSharingTheFormatFile) {
  open(19);
  // The order the peer will answer with, deliberately not in ascending record order, so that a
  // sorted or untouched selection could not pass for it.
  sequence_ = {9, 4, 6};
  const WindowHandle a = window();
  const WindowHandle b = window(a);
  // Shares no ring with a and b, so it must hear nothing.
  const WindowHandle c = window();
  // Run for b, the window that joined, and expected at both a and b: the operation's own window is
  // told as well.
  SetSequenceOperation* operation = runSetSequence(b, OneField(1, true), {4, 6, 9});
  ASSERT_TRUE(PumpUntil([&] { return operation->completed(); }));
  EXPECT_EQ(operation->status(), S_OK);
  EXPECT_EQ(sink_.completions, 1);
  IDESC* order = operation->command()->result();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(KeysOf(order), sequence_);
  ASSERT_EQ(g_results.size(), 2u);
  const FieldSpec wanted = OneField(1, true);
  for (const OrderedResult& result : g_results) {
    EXPECT_TRUE(result.window == a || result.window == b);
    EXPECT_NE(result.window, c);
    // Compares the pointers: both windows get the command's very order, while the sequence is
    // compared by value.
    EXPECT_EQ(result.order, order);
    EXPECT_TRUE(FieldSpec::equals(&result.sequence, &wanted));
  }
}

TEST_F(SequenceCommandTest, ACancelledSortLeavesTheWindowsOrderUnchanged) {
  open(19);
  // Without an answer the sort stays pending, which leaves time to cancel it.
  answerSequences_ = false;
  const WindowHandle a = window();
  SetSequenceOperation* operation = runSetSequence(a, OneField(2, false), {1, 2, 3});
  EXPECT_EQ(operation->status(), COMMAND_PENDING);
  // The command must have reached the peer before its conversation number can be read from offset
  // 14.
  ASSERT_TRUE(PumpUntil([&] { return !sent(wire::C_SEQUENCE_BUILD_ONEFIELD).empty(); }));
  const std::uint32_t conversation = at14(sent(wire::C_SEQUENCE_BUILD_ONEFIELD)[0]);
  operation->cancel();
  // Checked without pumping: cancel() itself ends the operation and tells the sink, before the
  // server has heard of it.
  EXPECT_EQ(operation->status(), kHresultCancelled);
  EXPECT_EQ(sink_.completions, 1);
  EXPECT_EQ(operation->command()->result(), nullptr);
  EXPECT_TRUE(g_results.empty());
  // The server is told to drop the sort.
  ASSERT_TRUE(PumpUntil([&] { return !sent(wire::C_CONV_CANCEL).empty(); }));
  EXPECT_EQ(at14(sent(wire::C_CONV_CANCEL)[0]), conversation);
  // A later answer changes nothing.
  sequence_ = {3, 2, 1};
  // Answers the dropped conversation with a complete order, which must neither reach the windows
  // nor complete the command a second time.
  peer_.reply(sequenceReply(conversation));
  PumpAWhile();
  EXPECT_TRUE(g_results.empty());
  EXPECT_EQ(sink_.completions, 1);
}

TEST_F(SequenceCommandTest, ALocalOrderCompletesInsideRunAndTellsTheSinkOnce) {
  open(19);
  const WindowHandle a = window();
  // A single record is ordered without waiting for the peer, so the checks follow with no pumping.
  SetSequenceOperation* operation = runSetSequence(a, OneField(1, false), {77});
  EXPECT_TRUE(operation->completed());
  EXPECT_EQ(operation->status(), S_OK);
  EXPECT_EQ(sink_.completions, 1);
  ASSERT_EQ(g_results.size(), 1u);
  EXPECT_EQ(KeysOf(g_results[0].order), (std::vector<std::uint32_t>{77}));
}

TEST_F(SequenceCommandTest, SetSequenceRecordsItsStatementWithTheTypeLibrarysNames) {
  struct Row {
    const char* name;
    const char16_t* sequence;
    bool refresh;
    bool recording;
    const char* statement;
  };
  // The sequence is written back from its parsed form, so u"*Date-Author" comes out as
  // "*+Date-Author" with the plus spelt out. The refresh argument appears only when refresh is
  // true, and an empty sequence still gives a statement, with empty quotes.
  const Row rows[] = {
      {"descending with refresh", u"-Title", true, true,
       "SetSequence \"-Title\",qvxSequenceRefresh\n"},
      {"a list without refresh", u"*Date-Author", false, true, "SetSequence \"*+Date-Author\"\n"},
      {"no sequence", u"", false, true, "SetSequence \"\"\n"},
      {"not recording", u"-Title", true, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FieldSpec sequence;
    ASSERT_EQ(sequence.parse(row.sequence, &fields_), S_OK);
    auto* set = new SetSequenceCommand();
    set->setSequence(sequence, row.refresh, false);
    set->setFormat(&fields_);
    // Window 0 will do because the operation is only recorded, not run.
    auto* operation = new SetSequenceOperation(set, 0);
    set->Release();
    StatementRecorder recorder;
    recorder.recording = row.recording;
    operation->record(&recorder);
    EXPECT_EQ(recorder.statement, row.statement);
    operation->Release();
  }
}

TEST_F(SequenceCommandTest, ACustomSequenceIsStoredBeforeTheDatabaseIsReordered) {
  open(19);
  struct Row {
    const char* name;
    const char16_t* fields;
    std::vector<std::uint16_t> sent;
    std::vector<std::vector<std::uint16_t>> stored;
  };
  // u"Title-date" is read as field 1 ascending and field 2 descending; bit 15 marks descending, so
  // the codes are 1 and 0x8000 + 2 = 0x8002.
  const std::vector<Row> rows = {
      {"without a list only the reordering", nullptr, {wire::C_ORDER_DATABASE}, {}},
      {"a list",
       u"Title-date",
       {wire::C_SEQUENCE_CUSTOM_SET, wire::C_ORDER_DATABASE},
       {{1, 0x8002}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The peer's log runs on across the rows, so only the commands after this count belong to the
    // row.
    const size_t before = sequenceCommands().size();
    fields_.stored.clear();
    auto* custom = new CustomSequenceCommand(&fields_, database_);
    ASSERT_EQ(custom->setFieldsText(row.fields), S_OK);
    run(custom);
    ASSERT_TRUE(PumpUntil([&] { return custom->completed(); }));
    EXPECT_EQ(custom->status(), S_OK);
    const std::vector<std::uint16_t> all = sequenceCommands();
    EXPECT_EQ(std::vector<std::uint16_t>(all.begin() + static_cast<long>(before), all.end()),
              row.sent);
    EXPECT_EQ(fields_.stored, row.stored);
    command_->Release();
    command_ = nullptr;
  }
  // The stored list went out as it was read.
  const Message set = sent(wire::C_SEQUENCE_CUSTOM_SET).back();
  EXPECT_EQ(getLe32(set.data() + 14), format_->convId());
  EXPECT_EQ(getLe16(set.data() + 18), 2);
  EXPECT_EQ(getLe16(set.data() + 20), 1);
  EXPECT_EQ(getLe16(set.data() + 22), 0x8002);
}

TEST_F(SequenceCommandTest, AListNamingAnUnknownFieldFailsBeforeAnythingIsSent) {
  open(19);
  auto* custom = new CustomSequenceCommand(&fields_, database_);
  // The error is returned here and also kept, so running the command afterwards ends it at once
  // with the same code.
  EXPECT_EQ(custom->setFieldsText(u"Title+Colour"), kHresultUnknownField);
  run(custom);
  EXPECT_TRUE(custom->completed());
  EXPECT_EQ(custom->status(), kHresultUnknownField);
  // Gives a command sent by mistake time to reach the peer; without it the empty log would prove
  // nothing.
  PumpAWhile();
  EXPECT_TRUE(sequenceCommands().empty());
  EXPECT_TRUE(fields_.stored.empty());
}

TEST_F(SequenceCommandTest, AFailedReorderingFailsTheCommandsWithTheServersCode) {
  open(19);
  orderFailure_ = 230;
  FieldSpec all = AllFields();
  // Refresh is true, so the database is reordered first and the peer's failure of that step ends
  // the sort without an order.
  auto* sort = new SequenceCommand(&fields_, database_, bitmap({1, 2}), all, true, false);
  run(sort);
  ASSERT_TRUE(PumpUntil([&] { return sort->completed(); }));
  EXPECT_EQ(sort->status(), ServerErrorToHResult(230));
  EXPECT_EQ(sort->result(), nullptr);
  command_->Release();
  command_ = nullptr;
  auto* custom = new CustomSequenceCommand(&fields_, database_);
  run(custom);
  ASSERT_TRUE(PumpUntil([&] { return custom->completed(); }));
  EXPECT_EQ(custom->status(), ServerErrorToHResult(230));
  // One from each command, as both were given the same sink.
  EXPECT_EQ(sink_.completions, 2);
}

class FakeSequenceDialogs : public Recording<SequenceDialogService> {
 public:
  HRESULT createSequenceCommand(WindowHandle window, std::uint32_t commandId,
                                Command** out) override {
    // Notes the arguments, then leaves the answer to the default, which gives S_FALSE and no
    // command.
    asked.emplace_back(window, commandId);
    return Recording<SequenceDialogService>::createSequenceCommand(window, commandId, out);
  }
  std::vector<std::pair<WindowHandle, std::uint32_t>> asked;
};

TEST(SequenceCommandHandler, TheSequenceMenuCommandsAreAlwaysEnabledAndAskTheDialogs) {
  RegisterSequenceCommandHandler();
  RegisterSequenceCommandHandler();  // once only
  FakeSequenceDialogs dialogs;
  ScopedNeighbour<SequenceDialogService> installed(&dialogs);
  for (const std::uint32_t id :
       {kCommandSequence, kCommandSequenceToggle, kCommandSequenceByField}) {
    SCOPED_TRACE(id);
    CommandHandler* handler = FindCommandHandler(id);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->state(id), 0u);
    // Starts as a non-null value so that the check below shows execute() clearing it.
    Command* out = reinterpret_cast<Command*>(1);
    EXPECT_EQ(handler->execute(77, id, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
    // Refused before the dialogs are asked: the list below holds three entries, one per id, not
    // six.
    EXPECT_EQ(handler->execute(77, id, nullptr), E_POINTER);
  }
  EXPECT_EQ(
      dialogs.asked,
      (std::vector<std::pair<WindowHandle, std::uint32_t>>{
          {77, kCommandSequence}, {77, kCommandSequenceToggle}, {77, kCommandSequenceByField}}));
  Command* out = nullptr;
  // The handler is found by a valid id but called with 532, so it must check the id it is given.
  EXPECT_EQ(FindCommandHandler(kCommandSequence)->execute(77, 532, &out), E_INVALIDARG);
}

}  // namespace
}  // namespace norvane::selection
