/*
 * Checks how the Deduplicate command is built from the menu and from the object model. The fixture
 * puts a scripted answer in place of the dialog, a recording window in place of the frame, and a
 * level holding one record in the record window. With a single record the command finishes without
 * a server reply, so the menu test can follow it through to the message posted to the frame. The
 * static answer and command list outlive a test, so SetUp() resets both.
 */
#include "Client/Program/Source/frame/dedup/DedupCommandHandler.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/dedup/DedupFields.h"
#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/SequenceTestSupport.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using selection::BMCB;
using selection::testing_support::FieldTable;
using selection::testing_support::MakeBitmap;

struct DialogAnswer {
  int answer = 1;
  int runs = 0;
  std::vector<std::uint32_t> fields;
};
DialogAnswer& Answer() {
  static DialogAnswer answer;
  return answer;
}
// Stands in for the dialog: like the real one it changes the command only when the answer is OK,
// and it counts its runs so that a test can tell whether it was opened at all.
int AnswerDialog(WindowHandle, DedupCommand* command) {
  ++Answer().runs;
  if (Answer().answer == 1) {
    command->setFieldSpecs(Answer().fields);
    command->setAdjacency(2);
  }
  return Answer().answer;
}

std::vector<WParam>& FrameCommands() {
  static std::vector<WParam> commands;
  return commands;
}
// Notes the command ids the frame is given and passes the message on, so that creating and
// destroying the window work as usual.
LResult RecordFrame(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgCommand) FrameCommands().push_back(wParam);
  return DefWindowProc(window, message, wParam, lParam);
}

class DedupMenuCommand : public selection::testing_support::OpenDatabaseTest {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    OpenDatabaseTest::SetUp();
    Answer() = DialogAnswer{};
    Answer().fields = {1};
    SetDedupDialogRunner(&AnswerDialog);
    (void)RegisterClass(WindowClass{"DedupMenuTestFrame", RecordFrame, 1});
    frame_ = CreateWindow("DedupMenuTestFrame", "", nullptr);
    // The operation finds the frame through Startup(), so the recording window must be put there
    // before a command runs. TearDown() sets it back to 0 before the window is destroyed.
    Startup().frameWindow = frame_;
    FrameCommands().clear();
    window_.database = openDatabase();
    window_.formatFile = &fields_;
    level_ = selection::Level::create();
    BMCB* records = MakeBitmap({4});
    selection::Level::setBitmap(level_, records);
    // The level keeps the bitmap in use after this, so only the use that came from MakeBitmap() is
    // given up.
    BMCB::release(records);
    level_->sequence.setField(2, false);
    window_.currentLevel = level_;
  }
  void TearDown() override {
    window_.currentLevel = nullptr;
    // The window's pointer to the level is cleared first, so it never points to a level that has
    // been let go.
    selection::Level::release(level_);
    SetDedupDialogRunner(nullptr);
    Startup().frameWindow = 0;
    DestroyWindow(frame_);
    OpenDatabaseTest::TearDown();
  }

  FieldTable fields_;
  TestPerWindow window_;
  selection::Level* level_ = nullptr;
  WindowHandle frame_ = 0;
};

TEST_F(DedupMenuCommand, OkRunsTheCommandOnTheWindowsSelectionAndSelectsTheRedTags) {
  Command* command = nullptr;
  ASSERT_EQ(CreateDedupOperation(&window_, frame_, &command), S_OK);
  ASSERT_NE(command, nullptr);
  auto* operation = static_cast<DedupOperation*>(command);
  DedupCommand* dedup = operation->command();
  EXPECT_EQ(dedup->selection(), level_->bitmap);
  EXPECT_EQ(dedup->database(), window_.database);
  EXPECT_EQ(dedup->formatFile(), &fields_);
  EXPECT_TRUE(selection::FieldSpec::equals(&dedup->sequence(), &level_->sequence));
  EXPECT_EQ(dedup->fieldSpecs(), std::vector<std::uint32_t>{1});
  // One record: done at once, then the frame selects the red tags.
  EXPECT_EQ(command->run(), S_OK);
  // The select command is posted, so it arrives only once messages are pumped.
  ASSERT_TRUE(linktest::PumpUntil([] { return !FrameCommands().empty(); }));
  EXPECT_EQ(FrameCommands(), std::vector<WParam>{kCommandSelectRedTags});
  command->Release();
}

TEST_F(DedupMenuCommand, CancelOrNoRecordWindowGivesNoCommand) {
  Answer().answer = 0;
  Command* command = nullptr;
  EXPECT_EQ(CreateDedupOperation(&window_, frame_, &command), 1);
  EXPECT_EQ(command, nullptr);
  EXPECT_EQ(CreateDedupOperation(nullptr, frame_, &command), E_UNEXPECTED);
  // One run in all: the cancelled call opened the dialog, and the call without a record window was
  // refused before reaching it.
  EXPECT_EQ(Answer().runs, 1);
  // The frame finds the handler registered for exactly 40074.
  RegisterDedupCommandHandler();
  CommandHandler* handler = FindCommandHandler(kCommandDeduplicate);
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(handler->handles(kCommandDeduplicate));
  EXPECT_FALSE(handler->handles(kCommandDeduplicate + 1));
}

// Each refused row has one thing wrong and the rest valid, so the expected code can come from that
// check alone. Rights of 0x7 lack just the 0x8 bit.
TEST_F(DedupMenuCommand, RecordsDeduplicateChecksTheRightAndItsArguments) {
  BMCB* records = MakeBitmap({1, 2, 3});
  const struct {
    const char* edge;
    std::uint32_t rights;
    const char16_t* fields;
    const char16_t* sequence;
    HRESULT expected;
  } rows[] = {
      {"without Batch edit", 0x7, u"Title", u"+Date", kHresultBatchEditRefused},
      {"an unknown sequence field", 0x8, u"Title", u"+Colour", selection::kHresultUnknownField},
      {"an unknown field", 0x8, u"Colour", u"+Date", E_INVALIDARG},
      {"an empty list", 0x8, u"", u"+Date", E_INVALIDARG},
      {"a bad letter", 0x8, u"Title=X", u"+Date", E_INVALIDARG},
      {"accepted", 0x8, u"Title=C3,Date", u"-Date", S_OK},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edge);
    fields_.rights = row.rights;
    DedupCommand* command = nullptr;
    EXPECT_EQ(CreateRecordsDeduplicate(&fields_, window_.database, records, row.fields, 7,
                                       row.sequence, &command),
              row.expected);
    // A refusal must also leave the output null, even though a command was asked for.
    EXPECT_EQ(command != nullptr, row.expected == S_OK);
    if (command == nullptr) continue;
    EXPECT_EQ(command->adjacency(), 7u);
    // Title is field 1 and Date is field 2. In Title=C3 the C sets the match-case bit and the lone
    // 3 becomes the second fuzziness number, with the first left at 0.
    EXPECT_EQ(command->fieldSpecs(),
              (std::vector<std::uint32_t>{WithDedupFuzziness(1 | kDedupMatchCase, 0, 3), 2}));
    EXPECT_EQ(command->sequence().kind(), selection::FieldSpec::kOneField);
    // The minus sign sets the top bit: 0x8000 with field 2 gives 0x8002.
    EXPECT_EQ(command->sequence().wireEntries(), std::vector<std::uint16_t>{0x8002});
    command->Release();
  }
  BMCB::release(records);
}

}  // namespace
}  // namespace norvane
