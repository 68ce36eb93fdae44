// Batch Edit and Batch Validation in a record window on the real engine:
// what the first record's edit records, its replay on the later records,
// the dialog's states and buttons, and what the engine then stores.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/BatchEdit.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/EditEngineTestSupport.h"
#include "Client/Program/Source/windows/EditValidation.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/RecordValidator.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Client/Program/Source/windows/ValidationWindow.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using engine_test::Bytes;
using linktest::PumpUntil;

constexpr WParam kBatchKeyDelete = 0x2E;

// What the message boxes asked, and the answer each gives.
std::vector<std::u16string> g_batchBoxes;
int g_batchBoxAnswer = kIdOk;
int BatchNotingBox(WindowHandle, std::uint32_t, const char* text, const char*, std::uint32_t) {
  g_batchBoxes.push_back(std::u16string(text, text + std::char_traits<char>::length(text)));
  return g_batchBoxAnswer;
}
int BatchNotingBoxW(WindowHandle, std::uint32_t, const char16_t* text, const char16_t*,
                    std::uint32_t) {
  g_batchBoxes.emplace_back(text);
  return g_batchBoxAnswer;
}

// Five cards, every one in the window's selection, whose colour may only
// be one of the words of a list; the text handler types.
class BatchEditing : public engine_test::EditingWithTheEngine {
 protected:
  BatchEditing() {
    cards_ =
        "title,colour\nred car,red\nblue bus,blue\ngreen van,green\nred cab,red\nblue "
        "tram,blue\n";
    loadOptions_ = " --validator 'colour=0:red blue green'";
    showAllRecords_ = true;
  }
  void SetUp() override {
    EditingWithTheEngine::SetUp();
    ASSERT_EQ(records_.size(), 5u);
    MoveWindow(data->hFront, 0, 0, 400, 400, false);
    formats::SetLineBreakFunction(formats_test::CharacterBreaker);
    InstallUiLanguageLoaders();
    previousText_ = InstallFieldFunctions(kFieldKindText, &TheTextFunctions());
    InstallUiMessageBoxes(BatchNotingBox, BatchNotingBoxW);
    g_batchBoxes.clear();
    g_batchBoxAnswer = kIdOk;
  }
  void TearDown() override {
    InstallUiMessageBoxes(nullptr, nullptr);
    InstallFieldFunctions(kFieldKindText, previousText_);
    FailActionGrowthForTests(0);
    EditingWithTheEngine::TearDown();
    formats::SetLineBreakFunction(nullptr);
    formats::LineTable::instance().resetToInline();
  }
  // The format file as the engine keeps it, with the colour's validator.
  Bytes formatFileBlob() override { return engineFormatFileBlob(); }

  // Batch Edit or Batch Validation run as the frame runs a command.
  HRESULT start(std::uint32_t id) {
    RECHDR* record = PerWindow::getCurrentRecord(data);
    EXPECT_TRUE(
        PumpUntil([&] { return StatusState(record->recordCopy->status()) != kStatePending; }));
    Command* command = CreateBatchCommand(data, id);
    (void)command->run();
    EXPECT_TRUE(PumpUntil([&] { return command->completed(); }));
    const HRESULT status = command->status();
    command->Release();
    ui_test::Pump();
    return status;
  }
  // The edited record's data here, then the text typed in front of the
  // title.
  void typeInTitle(const std::string& text) {
    fetchEditedRecord();
    ASSERT_EQ(data->caretField(), 1);
    for (char c : text) SendMessage(window, kMsgChar, static_cast<WParam>(c), 1);
  }
  // A button of the dialog pressed while it is attached: its WM_COMMAND
  // reaches the window.
  void press(int button) {
    ASSERT_NE(dialog(), nullptr);
    SendMessage(window, kMsgCommand, static_cast<WParam>(button), 0);
    ui_test::Pump();
  }
  BatchDialog* dialog() const { return data->edit.batch.dialog; }
  std::u16string status() const { return GetDlgItemText(dialog()->window(), kBatchStatusText); }
  std::u16string caption(int button) const {
    return GetWindowText(GetDlgItem(dialog()->window(), button));
  }
  bool buttonShown(int button) const {
    return IsWindowVisible(GetDlgItem(dialog()->window(), button));
  }
  // A field's text, its separators as blanks.
  static std::string textOf(const TextCell* cells, std::int32_t count) {
    std::string text;
    for (std::int32_t i = 0; cells != nullptr && i < count; ++i) {
      const auto c = CellChar(cells[i]);
      text += c < ' ' ? ' ' : static_cast<char>(c);
    }
    return text;
  }
  // The field of the record as the second link reads it.
  std::string fieldOf(int index, std::uint16_t field) {
    RRecord* record = second_.read(static_cast<std::int32_t>(records_[index]));
    if (record == nullptr) return "(none)";
    std::int32_t count = 0;
    const TextCell* cells = record->fieldCells(field, &count);
    std::string text = textOf(cells, count);
    record->Release();
    return text;
  }
  std::string titleOf(int index) { return fieldOf(index, 1); }
  std::string editedTitle() {
    std::int32_t count = 0;
    const TextCell* cells = data->edit.recordCopy->recordCopy->fieldCells(1, &count);
    return textOf(cells, count);
  }
  // The second link stores the text in the record's field.
  void storeBySecond(int index, std::uint16_t field, const std::string& text) {
    const auto number = static_cast<std::int32_t>(records_[index]);
    RRecord* record = second_.read(number);
    ASSERT_NE(record, nullptr);
    RecordEditRequest* lock = nullptr;
    ASSERT_TRUE(secondTakesTheLock(record, &lock));
    AttributedText* value = nullptr;
    ASSERT_EQ(record->getFieldValue(&value, field), kStatusOk);
    std::vector<TextCell> cells;
    for (char c : text) cells.push_back(MakeCell(static_cast<std::uint8_t>(c), 1));
    ASSERT_EQ(value->setCells(cells.data(), static_cast<std::int32_t>(cells.size())), 1);
    RRECSAVE* save = nullptr;
    ASSERT_EQ(record->save(&save, second_.database, nullptr, second_.format, number), kStatusOk);
    EXPECT_EQ(WaitForConversation(save, nullptr), kStatusOk);
    save->Release();
    lock->Release();
    record->Release();
  }

  FieldFunctions* previousText_ = nullptr;
};

TEST_F(BatchEditing, SaveNextEditSkipAndBatchTakeTheBatchThroughItsStates) {
  ASSERT_EQ(start(kCommandBatchEdit), S_OK);
  ASSERT_TRUE(data->inEditMode());
  EXPECT_EQ(data->edit.kind, kEditBatch);
  typeInTitle("X ");
  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  ui_test::Pump();

  // Saved: state 2, the first record stored.
  ASSERT_TRUE(data->inEditMode());
  ASSERT_NE(dialog(), nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog()->window()));
  EXPECT_EQ(data->edit.batch.state, kBatchSaved);
  EXPECT_EQ(status(), u"Record 1 of 5 saved");
  EXPECT_EQ(caption(kBatchButton1), u"&Next");
  EXPECT_EQ(caption(kBatchButton3), u"and &display");
  EXPECT_EQ(titleOf(0), "X red car");

  // Next: the actions replayed on the second record, shown for review.
  press(kBatchButton1);
  ASSERT_TRUE(data->inEditMode());
  EXPECT_EQ(data->browsePosition, 1);
  EXPECT_EQ(data->edit.batch.state, kBatchReview);
  EXPECT_EQ(status(), u"Record 2 of 5 edited");
  EXPECT_EQ(caption(kBatchButton1), u"&Save");
  EXPECT_EQ(caption(kBatchButton3), u"S&kip");
  EXPECT_EQ(editedTitle(), "X blue bus");
  EXPECT_EQ(titleOf(1), "blue bus") << "not stored before Save";

  // Edit: what is typed now joins the actions; Save Record goes on.
  press(kBatchButton2);
  EXPECT_FALSE(IsWindowVisible(dialog()->window()));
  SendMessage(window, kMsgChar, 'Y', 1);
  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  ui_test::Pump();
  EXPECT_EQ(data->edit.batch.state, kBatchSaved);
  EXPECT_EQ(status(), u"Record 2 of 5 saved");
  EXPECT_EQ(titleOf(1), "X Yblue bus");

  // Next and Skip: the third record is left as it is.
  press(kBatchButton1);
  EXPECT_EQ(editedTitle(), "X Ygreen van");
  press(kBatchButton3);
  EXPECT_EQ(data->edit.batch.state, kBatchSkipped);
  EXPECT_EQ(status(), u"Record 3 of 5 skipped");

  // Batch: the rest without review, and edit mode left at the end.
  press(kBatchButton2);
  EXPECT_TRUE(PumpUntil([&] { return !data->inEditMode(); }));
  EXPECT_EQ(titleOf(2), "green van");
  EXPECT_EQ(titleOf(3), "X Yred cab");
  EXPECT_EQ(titleOf(4), "X Yblue tram");
  EXPECT_EQ(data->edit.batch.dialog, nullptr);
}

// A text-field handler that takes every key and notes the Shift and Ctrl
// states it sees.
class KeyStateNoting final : public FieldFunctions {
 public:
  int keyDown(PerWindow*, std::uint32_t key, LParam) override {
    seen.push_back({key, GetKeyState(kVkShift) < 0     ? "shift"
                         : GetKeyState(kVkControl) < 0 ? "ctrl"
                                                       : ""});
    return kInputDoneRecord;
  }
  std::vector<std::pair<std::uint32_t, std::string>> seen;
};

TEST_F(BatchEditing, KeysReplayWithTheShiftAndCtrlTheyWereTypedWithWhateverTheKeyboardThen) {
  KeyStateNoting noting;
  InstallFieldFunctions(kFieldKindText, &noting);
  ASSERT_EQ(start(kCommandBatchEdit), S_OK);
  fetchEditedRecord();
  const auto withKey = [](std::uint32_t modifier, const auto& act) {
    NoteKeyState(modifier, true);
    act();
    NoteKeyState(modifier, false);
  };
  withKey(kVkShift, [&] { SendMessage(window, kMsgKeyDown, kVkRight, 1); });
  withKey(kVkControl, [&] { SendMessage(window, kMsgKeyDown, kVkLeft, 1); });
  SendMessage(window, kMsgKeyDown, kVkRight, 1);
  const BatchData& batch = data->edit.batch;
  ASSERT_EQ(batch.count, 3);
  EXPECT_EQ(batch.actions[0].flags, kActionShift);
  EXPECT_EQ(batch.actions[1].flags, kActionCtrl);
  EXPECT_EQ(batch.actions[2].flags, 0u);
  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  ui_test::Pump();

  // Shift held down all through the run.
  noting.seen.clear();
  NoteKeyState(kVkShift, true);
  press(kBatchButton2);
  EXPECT_TRUE(PumpUntil([&] { return !data->inEditMode(); }));
  EXPECT_TRUE(GetKeyState(kVkShift) < 0) << "the keyboard's Shift given back";
  NoteKeyState(kVkShift, false);
  const std::vector<std::pair<std::uint32_t, std::string>> each = {
      {kVkRight, "shift"}, {kVkLeft, "ctrl"}, {kVkRight, ""}};
  std::vector<std::pair<std::uint32_t, std::string>> expected;
  for (int record = 1; record < 5; ++record)
    expected.insert(expected.end(), each.begin(), each.end());
  EXPECT_EQ(noting.seen, expected);
  InstallFieldFunctions(kFieldKindText, &TheTextFunctions());
}

TEST_F(BatchEditing, StopDuringARunReturnsToReviewOfTheRecordItReached) {
  ASSERT_EQ(start(kCommandBatchEdit), S_OK);
  typeInTitle("X ");
  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  ui_test::Pump();
  // Stop is pressed as the run begins: the run reads it at its first pump
  // (and display pumps on every record).
  PostLocalMessage(dialog()->window(), kMsgCommand, static_cast<WParam>(kBatchButton4), 0);
  press(kBatchButton3);
  ASSERT_TRUE(data->inEditMode());
  EXPECT_EQ(data->browsePosition, 1);
  EXPECT_EQ(data->edit.batch.state, kBatchReview);
  EXPECT_TRUE(dialog()->attached());
  EXPECT_TRUE(buttonShown(kBatchButton1));
  EXPECT_EQ(editedTitle(), "X blue bus");
  EXPECT_EQ(titleOf(1), "blue bus") << "a stopped record is not saved";

  // Quit: the record's edits dropped, edit mode left, the lock given back.
  press(kBatchButton4);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_EQ(titleOf(1), "blue bus");
  EXPECT_EQ(titleOf(2), "green van");
}

TEST_F(BatchEditing, ARefusedEditLockEndsTheRunWithTheRecordsBeforeItSaved) {
  // The second link holds the fourth record.
  RRecord* other = second_.read(static_cast<std::int32_t>(records_[3]));
  ASSERT_NE(other, nullptr);
  RecordEditRequest* lock = nullptr;
  ASSERT_TRUE(secondTakesTheLock(other, &lock));

  ASSERT_EQ(start(kCommandBatchEdit), S_OK);
  typeInTitle("X ");
  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  ui_test::Pump();
  g_batchBoxes.clear();
  g_batchBoxAnswer = kIdCancel;
  press(kBatchButton2);
  EXPECT_TRUE(PumpUntil([&] { return !data->inEditMode(); }));
  ASSERT_EQ(g_batchBoxes.size(), 1u);
  EXPECT_EQ(g_batchBoxes[0], EditRefusalText(u""));
  EXPECT_EQ(titleOf(1), "X blue bus");
  EXPECT_EQ(titleOf(2), "X green van");
  EXPECT_EQ(titleOf(3), "red cab");
  EXPECT_EQ(titleOf(4), "blue tram") << "the run stopped at the refused record";
  lock->Release();
  other->Release();
}

TEST_F(BatchEditing, ARecordEditedInAnotherWindowOfThisClientEndsTheRunWith4161) {
  // A second window edits the third record.
  PerWindow* other = PerWindow::create();
  ASSERT_NE(other, nullptr);
  const WindowHandle second = makeSiblingWindow(other);
  ASSERT_NE(second, 0u);
  ASSERT_EQ(PerWindow::enterEditMode(other, kEditRecord), 1);
  other->edit.recordCopy = RECHDR::get(database_, static_cast<std::int32_t>(records_[2]));

  ASSERT_EQ(start(kCommandBatchEdit), S_OK);
  typeInTitle("X ");
  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  ui_test::Pump();
  g_batchBoxes.clear();
  press(kBatchButton2);
  EXPECT_TRUE(PumpUntil([&] { return !data->inEditMode(); }));
  ASSERT_EQ(g_batchBoxes.size(), 1u);
  EXPECT_EQ(g_batchBoxes[0],
            u"The batch has stopped because you are already editing this record in another "
            u"window.");
  EXPECT_EQ(titleOf(1), "X blue bus");
  EXPECT_EQ(titleOf(2), "green van");
  EXPECT_EQ(titleOf(3), "red cab");
  PerWindow::leaveEditMode(other);
  DestroyWindow(second);
  other->release();
}

TEST_F(BatchEditing, ARecordDeletedMeanwhileIsPassedOver) {
  ASSERT_EQ(start(kCommandBatchEdit), S_OK);
  typeInTitle("X ");
  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  ui_test::Pump();
  // The second link deletes the third record before the run reaches it.
  RRecord* third = second_.read(static_cast<std::int32_t>(records_[2]));
  ASSERT_NE(third, nullptr);
  ASSERT_EQ(third->markDeleted(1), kStatusOk);
  // The record's conversation stays open until the engine has marked it.
  const bool deleted = PumpUntil([&] { return titleOf(2) == "(none)"; }, 2000);
  third->Release();
  ASSERT_TRUE(deleted);
  g_batchBoxes.clear();
  press(kBatchButton2);
  EXPECT_TRUE(PumpUntil([&] { return !data->inEditMode(); }));
  EXPECT_TRUE(g_batchBoxes.empty());
  EXPECT_EQ(titleOf(1), "X blue bus");
  EXPECT_EQ(titleOf(3), "X red cab");
  EXPECT_EQ(titleOf(4), "X blue tram");
}

TEST_F(BatchEditing, RecordingStopsWhenTheListCannotGrowAndKeepsWhatItHas) {
  ASSERT_EQ(start(kCommandBatchEdit), S_OK);
  fetchEditedRecord();
  std::string typed;
  const auto type = [&](char c) {
    SendMessage(window, kMsgChar, static_cast<WParam>(c), 1);
    typed += c;
  };
  // Ten entries at first, count + 18 once fewer than two are free.
  while (data->edit.batch.count < 9) type('a');
  EXPECT_EQ(data->edit.batch.capacity, 10);
  type('b');
  EXPECT_EQ(data->edit.batch.count, 10);
  EXPECT_EQ(data->edit.batch.capacity, 27);
  // The next growth fails: the user is told once, and what follows is not
  // recorded.
  while (data->edit.batch.count < 26) type('c');
  FailActionGrowthForTests(1);
  g_batchBoxes.clear();
  const std::string recorded = typed;
  type('k');
  type('l');
  EXPECT_EQ(g_batchBoxes.size(), 1u);
  EXPECT_EQ(data->edit.batch.count, 26);
  EXPECT_EQ(data->edit.batchFlags & kBatchRecording, 0u);
  EXPECT_EQ(editedTitle(), typed + "red car");

  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  ui_test::Pump();
  press(kBatchButton1);
  EXPECT_EQ(editedTitle(), recorded + "blue bus");
  press(kBatchButton4);
}

TEST_F(BatchEditing, BatchValidationOfRecordsThatPassSavesEachAndLeavesEditMode) {
  ASSERT_EQ(start(kCommandBatchValidation), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return !data->inEditMode(); }));
  EXPECT_EQ(data->browsePosition, 4);
  EXPECT_EQ(titleOf(4), "blue tram");
}

TEST_F(BatchEditing, ARecordThatBreaksTheRuleStopsBatchValidationThere) {
  storeBySecond(3, 2, "purple");
  ASSERT_EQ(start(kCommandBatchValidation), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return data->browsePosition == 3; }));
  ui_test::Pump();
  ASSERT_TRUE(data->inEditMode());
  EXPECT_EQ(data->edit.kind, kEditBatchValidation);
  EXPECT_EQ(data->edit.batch.state, kBatchRunningState);
  EXPECT_TRUE(buttonShown(kBatchButton4));
  EXPECT_FALSE(buttonShown(kBatchButton1));
  ValidationWindow* shown = ValidationWindowOf(data);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(IsWindowVisible(shown->window));

  // Stop: review; the third button skips as batch edit's does.
  press(kBatchButton4);
  EXPECT_EQ(data->edit.batch.state, kBatchReview);
  EXPECT_EQ(status(), u"Record 4 of 5 validated");
  EXPECT_EQ(caption(kBatchButton3Validation), u"S&kip");
  press(kBatchButton3Validation);
  EXPECT_EQ(data->edit.batch.state, kBatchSkipped);
  EXPECT_EQ(status(), u"Record 4 of 5 skipped");
  press(kBatchButton4);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_EQ(fieldOf(3, 2), "purple");
}

// The whole road on the engine: End, then " X" typed at the end of the
// first record's title (its data came after the field was first shown, and
// so come to each later record), Batch stores it in all five at once; Batch
// Validation then stops at the record another client gave a colour outside
// the rule.
TEST_F(BatchEditing, OneEditReachesEveryRecordAndValidationThenStopsAtTheBrokenOne) {
  ASSERT_EQ(start(kCommandBatchEdit), S_OK);
  fetchEditedRecord();
  ASSERT_EQ(data->caretField(), 1);
  SendMessage(window, kMsgKeyDown, kVkEnd, 1);
  for (char c : std::string(" X")) SendMessage(window, kMsgChar, static_cast<WParam>(c), 1);
  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  ui_test::Pump();
  ASSERT_EQ(data->edit.batch.state, kBatchSaved);
  EXPECT_EQ(caption(kBatchButton2), u"&Batch");
  press(kBatchButton2);
  EXPECT_TRUE(PumpUntil([&] { return !data->inEditMode(); }));
  const char* titles[] = {"red car", "blue bus", "green van", "red cab", "blue tram"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(titleOf(i), std::string(titles[i]) + " X") << i;

  storeBySecond(2, 2, "purple");
  data->moveTo(0);
  ui_test::Pump();
  ASSERT_EQ(start(kCommandBatchValidation), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return data->browsePosition == 2; }));
  ui_test::Pump();
  ASSERT_TRUE(data->inEditMode());
  EXPECT_EQ(data->edit.kind, kEditBatchValidation);
  EXPECT_EQ(data->edit.batch.state, kBatchRunningState);
  ValidationWindow* shown = ValidationWindowOf(data);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(IsWindowVisible(shown->window));
  press(kBatchButton4);
  press(kBatchButton4);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_EQ(fieldOf(2, 2), "purple");
}

}  // namespace
}  // namespace norvane::windows
