/*
 * Runs TotalCommand over numbered records with scripted server replies and checks the sum, the
 * count of records read, the progress and the status. The fixture's make() builds the bitmap and
 * command, asked() turns logged header requests back into record numbers, and answer() dispatches
 * the replies for one record; answerAll() repeats these two until the command ends or nothing more
 * is asked. Texts and failures must be set before a record is answered. The other tests cover the
 * command handler, the number parsing, the sum's text and the dialog.
 */
#include "Client/Program/Source/search/dialogs/TotalCommand.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/dialogs/KeepTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/ui/Clipboard.h"

namespace norvane::selection {
namespace {

using dialogtest::Script;
using dialogtest::TopWindow;
using testing_support::KeepFormatFile;
using testing_support::OpenDatabaseTest;

constexpr std::uint16_t kPrice = 2;

class PriceFormatFile final : public FormatFile {
 public:
  const char* getFieldName(int field) override { return field == kPrice ? "Price" : nullptr; }
};

// Hands out a pointer to its own file_, so it must outlive the command built on it. The fixture
// holds it as a member and releases the command in TearDown, before members are destroyed.
class PriceFormat final : public Format {
 public:
  FormatFile* formatFile() override { return &file_; }
  const TermRules* termRules() override { return search_test::Rules(); }
  int serverProtocolLevel() override { return 19; }

 private:
  PriceFormatFile file_;
};

class TotalCommandTest : public OpenDatabaseTest {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    OpenDatabaseTest::SetUp();
    database_ = openDatabase();
  }
  void TearDown() override {
    // The command goes before the bitmap it was built on, and the base fixture is torn down last,
    // after everything made from its database. command_ is still null in a test that did not call
    // make().
    if (command_ != nullptr) command_->Release();
    BMCB::release(bitmap_);
    for (RECHDR* r : held_) RECHDR::release(r);
    OpenDatabaseTest::TearDown();
  }
  // TearDown releases one command and one bitmap, so a test calls this at most once.
  TotalCommand* make(const std::vector<std::uint32_t>& records) {
    bitmap_ = testing_support::MakeBitmap(records);
    command_ = new TotalCommand(&format_, database_, bitmap_, kPrice);
    return command_;
  }
  // The record's header, with fields 0 to 3, then its Price text.
  void answer(std::uint32_t number) {
    for (RECHDR* r = RECHDR::first(); r != nullptr; r = r->next) {
      // A header without a recordCopy has no conversation to reply to, so the walk goes on past
      // it.
      if (r->recordNumber != static_cast<std::int32_t>(number) || r->recordCopy == nullptr)
        continue;
      // Taken before any dispatch, because handling a reply can clear recordCopy, as the check
      // after the header reply allows for.
      const std::uint32_t conversation = r->recordCopy->convId();
      if (failing_.count(number) != 0) {
        wire::FailReply fail;
        fail.conversation = conversation;
        fail.code = 35;
        server_->dispatch(wire::BuildFailReply(fail));
        return;
      }
      server_->dispatch(wire::BuildRecordHeaderReply({conversation, {0, 1, 2, 3}, 0}));
      if (r->recordCopy == nullptr) return;
      wire::RecordDataReply data;
      data.conversation = conversation;
      std::vector<std::uint8_t> text{5};
      // A record missing from texts_ gets an empty string here, so its data reply carries only the
      // leading byte.
      const std::string& price = texts_[number];
      text.insert(text.end(), price.begin(), price.end());
      data.entries.push_back({kPrice, text});
      server_->dispatch(wire::BuildRecordDataReply(data));
      return;
    }
  }
  // The records whose headers were asked for since the last call.
  std::vector<std::uint32_t> asked() {
    std::vector<std::uint32_t> out;
    for (const linktest::Message& m : server_->takeSent()) {
      if (linktest::numberOf(m) != wire::C_RECORD_HEADER) continue;
      // The request carries a conversation id and no record number is read from it, so the number
      // comes from the header whose recordCopy has that id. A request whose recordCopy is gone by
      // now yields nothing.
      for (RECHDR* r = RECHDR::first(); r != nullptr; r = r->next) {
        if (r->recordCopy != nullptr && r->recordCopy->convId() == linktest::at14(m))
          out.push_back(static_cast<std::uint32_t>(r->recordNumber));
      }
    }
    return out;
  }
  // Answers every record asked for, oldest first, until the command ends.
  void answerAll() {
    // Answering can free room for further requests, which the next round picks up. The cap of 1000
    // rounds keeps a command that never finishes from hanging the test.
    for (int round = 0; round < 1000 && command_->status() == COMMAND_PENDING; ++round) {
      const std::vector<std::uint32_t> records = asked();
      if (records.empty()) break;
      for (std::uint32_t r : records) answer(r);
    }
  }

  LFCB* database_ = nullptr;
  PriceFormat format_;
  BMCB* bitmap_ = nullptr;
  TotalCommand* command_ = nullptr;
  std::map<std::uint32_t, std::string> texts_;
  std::set<std::uint32_t> failing_;
  // Headers a test got for itself with RECHDR::get; TearDown gives them back.
  std::vector<RECHDR*> held_;
};

TEST_F(TotalCommandTest, AnEmptySelectionCompletesAtOnceWithNothingRead) {
  TotalCommand* command = make({});
  EXPECT_EQ(command->run(), S_OK);
  EXPECT_EQ(command->sum(), 0);
  EXPECT_EQ(command->recordsRead(), 0);
  EXPECT_TRUE(asked().empty());
}

// Records 1, 2 and 5 are read: 12 + 3.5 from the first, 7 from the second and 0 from "none", which
// makes 22.5. The 100 of the deleted record and the 1000 of the failed one would show at once in
// the sum. Progress still reaches 5 of 5, since passed over records count as done.
TEST_F(TotalCommandTest, NumbersOfEveryReadableRecordAreAddedAndTheRestPassedOver) {
  texts_ = {{1, "12 apples 3.5"}, {2, "7"}, {3, "100"}, {4, "1000"}, {5, "none"}};
  failing_ = {4};
  // Record 3 is marked deleted before the total reads it.
  RECHDR* deleted = RECHDR::get(database_, 3);
  held_.push_back(deleted);
  (void)RECHDR::markDeleted(deleted, true);
  // Empties the log, so a request already sent for record 3 is not returned by asked() and
  // answerAll() does not reply to it. The later answer(3) finds the header by number and needs no
  // log entry.
  server_->takeSent();
  TotalCommand* command = make({1, 2, 3, 4, 5});
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  answerAll();
  answer(3);
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_DOUBLE_EQ(command->sum(), 22.5);
  EXPECT_EQ(command->recordsRead(), 3) << "1, 2 and 5; the deleted and the failed are not";
  std::int32_t done = 0;
  std::int32_t total = 0;
  command->progress(&done, &total);
  EXPECT_EQ(done, 5);
  EXPECT_EQ(total, 5);
}

TEST_F(TotalCommandTest, AtMostAHundredRecordsAreInFlightAndTheyAreConsumedInBitmapOrder) {
  std::vector<std::uint32_t> records;
  for (std::uint32_t r = 1; r <= 250; ++r) {
    records.push_back(r);
    texts_[r] = "1";
  }
  // With 250 records and a window of 100, records 1 to 100 are asked for at the start. Consuming 1
  // and 2 frees two places, which go to 101 and 102.
  TotalCommand* command = make(records);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  std::vector<std::uint32_t> first = asked();
  ASSERT_EQ(first.size(), 100u);
  EXPECT_EQ(first.front(), 1u);
  EXPECT_EQ(first.back(), 100u);
  // Record 2 before record 1: nothing is consumed until record 1 is.
  answer(2);
  std::int32_t done = -1;
  command->progress(&done, nullptr);
  EXPECT_EQ(done, 0);
  // Record 2 has arrived but still holds its place until record 1 is consumed, so no new request
  // may go out.
  EXPECT_TRUE(asked().empty());
  answer(1);
  command->progress(&done, nullptr);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(asked(), (std::vector<std::uint32_t>{101, 102}));
  // These 100 answers cover all that is outstanding; the requests they release are left in the log
  // for answerAll().
  for (std::uint32_t r = 3; r <= 102; ++r) answer(r);
  answerAll();
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_DOUBLE_EQ(command->sum(), 250);
  EXPECT_EQ(command->mostInFlight(), 100);
}

TEST_F(TotalCommandTest, ACancelEndsTheCommandWithTheCancelStatus) {
  TotalCommand* command = make({1, 2, 3});
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  // The status changes inside the call, without waiting for replies to the requests already sent.
  command->cancel();
  EXPECT_EQ(command->status(), kHresultCancelled);
  answerAll();
  EXPECT_EQ(command->recordsRead(), 0);
}

TEST_F(TotalCommandTest, AFieldTextOfSeveralMegabytesIsTotalledWhole) {
  std::string text;
  // Each round adds four characters and one number: 2,400,000 bytes in a single data reply, and
  // 600,000 times 2 is 1,200,000. The "x" words add nothing.
  for (int i = 0; i < 600000; ++i) text += "2 x ";
  texts_ = {{1, text}};
  TotalCommand* command = make({1});
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  answerAll();
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_DOUBLE_EQ(command->sum(), 1200000);
}

TEST_F(TotalCommandTest, TheHandlerAnswersFortyOneThirtyThreeOnARecordWindowOnly) {
  RegisterTotalHandler();
  CommandHandler* handler = FindCommandHandler(kTotalCommandId);
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(handler->handles(kTotalCommandId));
  EXPECT_NE(FindCommandHandler(kTotalCommandId + 1), handler);
  testing_support::LevelWindowsFixture windows;
  Level* level = testing_support::MakeLevel({1, 2});
  // The window gets the fixture's database and format by hand, because CreateTotalCommand takes
  // only a window and a command id.
  auto* records = static_cast<TestPerWindow*>(windows.window(level));
  records->database = database_;
  records->format = &format_;
  TotalOperation* operation = nullptr;
  EXPECT_EQ(CreateTotalCommand(0, kTotalCommandId, &operation), E_UNEXPECTED);
  EXPECT_EQ(CreateTotalCommand(records->getWindow(), kTotalCommandId + 1, &operation),
            E_INVALIDARG);
  ASSERT_EQ(CreateTotalCommand(records->getWindow(), kTotalCommandId, &operation), S_OK);
  ASSERT_NE(operation, nullptr);
  std::int32_t done = -1;
  std::int32_t total = -1;
  // The command has not been run yet, so the total of 2 comes from the level's records 1 and 2
  // alone.
  operation->command()->progress(&done, &total);
  EXPECT_EQ(total, 2) << "the window's current selection";
  BSTR text = nullptr;
  operation->command()->statusText(&text);
  EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"Totalling ??...");
  SysFreeString(text);
  // make() was not used here, so TearDown has no command to release and this call must do it.
  operation->Release();
  records->database = nullptr;
  Level::release(level);
}

TEST(TotalText, TheSumIsWrittenWithoutTrailingZerosOrPoint) {
  const struct {
    double sum;
    const char* shown;
  } rows[] = {{3, "3"},         {2.5, "2.5"},         {0, "0"},
              {-1.25, "-1.25"}, {1000000, "1000000"}, {15.5, "15.5"}};
  for (const auto& row : rows) EXPECT_EQ(TotalText(row.sum), row.shown) << row.sum;
}

TEST(TotalWords, WordsAreCutAtBlanksAndControlsAndOnlyNumbersCount) {
  const struct {
    const char16_t* text;
    double sum;
  } rows[] = {{u"12 apples 3.5", 15.5},
              {u"1\t2\n3\r4", 10},
              {u"-4 6", 2},
              {u"abc x-1", 0},
              {u"", 0},
              {u"  5  ", 5}};
  for (const auto& row : rows) {
    double sum = 0;
    std::u16string pending;
    // A word is counted only once a separator ends it; without the added blank the last word, such
    // as "3.5", would stay in pending and be missing from the sum.
    const std::u16string text = std::u16string(row.text) + u" ";
    AddNumbersOfText(search_test::Rules(), text.data(), text.size(), &sum, &pending);
    EXPECT_DOUBLE_EQ(sum, row.sum);
  }
  // A word split between two pieces is read whole.
  double sum = 0;
  std::u16string pending;
  // The first piece has no separator, so "1" waits in pending and adds nothing; the second
  // completes it to "12". The same pending string must therefore be passed for each piece of one
  // text.
  AddNumbersOfText(search_test::Rules(), u"1", 1, &sum, &pending);
  AddNumbersOfText(search_test::Rules(), u"2 ", 2, &sum, &pending);
  EXPECT_DOUBLE_EQ(sum, 12);
}

TEST_F(TotalCommandTest, TheDialogShowsTheTotalAndCopyPutsItOnTheClipboardAsText) {
  texts_ = {{1, "12 apples 3.5"}};
  TotalCommand* command = make({1});
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  answerAll();
  ASSERT_EQ(command->status(), S_OK);
  std::u16string records, field, sum;
  // RunTotalDialog returns only when the dialog closes, so the script does the work meanwhile: it
  // waits for the window, reads the items, then sends command 1, which copies the sum and ends the
  // dialog with result 1.
  Script script({{[&] { return TopWindow(u"Total") != 0; },
                  [&] {
                    const WindowHandle dialog = TopWindow(u"Total");
                    records = GetDlgItemText(dialog, kTotalRecordsItem);
                    field = GetDlgItemText(dialog, kTotalFieldItem);
                    sum = GetDlgItemText(dialog, kTotalSumItem);
                    SendMessage(dialog, kMsgCommand, 1, 0);
                  }}});
  EXPECT_EQ(RunTotalDialog(0, *command), 1);
  EXPECT_EQ(records, u"1");
  EXPECT_EQ(field, u"Price");
  EXPECT_EQ(sum, u"15.5");
  ASSERT_TRUE(OpenClipboard(0));
  // Format 1 is CF_TEXT, zero-terminated narrow text, hence the comparison as a C string. The
  // block stays the clipboard's, so it is unlocked but not freed.
  HGLOBAL block = GetClipboardData(1);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(block)), "15.5");
  GlobalUnlock(block);
  CloseClipboard();
}

}  // namespace
}  // namespace norvane::selection
