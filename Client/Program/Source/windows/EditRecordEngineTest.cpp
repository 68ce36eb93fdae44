// Edit record in a record window against the real engine, while a second
// link to the same engine holds or wants the record's edit lock.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/EngineClientTestSupport.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RecordSave.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/EditEngineTestSupport.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/EditSpelling.h"
#include "Client/Program/Source/windows/EditValidation.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/Picklists.h"
#include "Client/Program/Source/windows/RecordValidator.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Client/Program/Source/windows/SpellingMarks.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Client/Program/Source/windows/ValidationWindow.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/spelling/SpellingEngine.h"
#include "Platform/spelling/SpellingTestDictionaries.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using engine_test::Bytes;
using engine_test::EditingWithTheEngine;
using linktest::PumpUntil;

TEST_F(EditingWithTheEngine, EditRecordTakesTheLockThatTheOtherLinkThenWaitsFor) {
  // The second link holds the record: the window is refused and browses.
  RRecord* other = second_.read(number_);
  ASSERT_NE(other, nullptr);
  RecordEditRequest* lock = nullptr;
  ASSERT_TRUE(secondTakesTheLock(other, &lock));
  EXPECT_EQ(editInWindow(), kHresultInUse);
  EXPECT_FALSE(data->inEditMode());
  // The engine names no holder for a client: the text without a name.
  EXPECT_EQ(refusal_, EditRefusalText(u""));
  lock->Release();
  ASSERT_TRUE(PumpUntil([&] { return other->editState() == RRecord::kEditNone; }));

  // Now the window takes it (the engine hears the other link's release on
  // that link, maybe after this window's request on its own), and the
  // second link is refused.
  HRESULT status = kHresultInUse;
  EXPECT_TRUE(PumpUntil(
      [&] {
        status = editInWindow();
        return status != kHresultInUse;
      },
      200));
  ASSERT_EQ(status, S_OK);
  EXPECT_TRUE(data->inEditMode());
  EXPECT_FALSE(secondTakesTheLock(other, &lock));
  const auto dropLock = [&lock] {
    if (lock != nullptr) lock->Release();
    lock = nullptr;
  };
  dropLock();

  // Leaving edit mode gives it back: the second link gets it.
  SendMessage(window, kMsgCommand, kCommandQuitWithoutSaving, 0);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_TRUE(PumpUntil(
      [&] {
        dropLock();
        return secondTakesTheLock(other, &lock);
      },
      200));
  dropLock();
  other->Release();
}

TEST_F(EditingWithTheEngine, SaveRecordStoresTheEditAndSaveAsNewLeavesTheOldRecordAsItWas) {
  ASSERT_EQ(editInWindow(), S_OK);
  setEditedField(1, "yellow");
  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_EQ(readBySecond(number_, 1), "yellow");
  EXPECT_EQ(readBySecond(number_, 2), "red");

  // Save As New: a record more, the old one unchanged.
  const std::vector<std::int32_t> before = recordsOfSecond();
  ASSERT_EQ(editInWindow(), S_OK);
  setEditedField(1, "grey");
  SendMessage(window, kMsgCommand, kCommandSaveAsNew, 0);
  EXPECT_FALSE(data->inEditMode());
  const std::vector<std::int32_t> after = recordsOfSecond();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(readBySecond(number_, 1), "yellow");
  std::int32_t added = -1;
  for (std::int32_t n : after) {
    if (std::find(before.begin(), before.end(), n) == before.end()) added = n;
  }
  EXPECT_EQ(readBySecond(added, 1), "grey");
  EXPECT_EQ(readBySecond(added, 2), "red");
}

TEST_F(EditingWithTheEngine, ANewRecordTypedAndSavedIsStoredAndTheWindowShowsIt) {
  const std::vector<std::int32_t> before = recordsOfSecond();
  Command* command = CreateAddRecordCommand(data, false);
  ASSERT_NE(command, nullptr);
  (void)command->run();
  EXPECT_TRUE(PumpUntil([&] { return command->completed(); }));
  EXPECT_EQ(command->status(), S_OK);
  command->Release();
  ASSERT_TRUE(data->inEditMode());
  ASSERT_NE(data->newRecord, nullptr);
  AttributedText* value = nullptr;
  ASSERT_EQ(data->edit.recordCopy->recordCopy->newFieldValue(&value, 1), kStatusOk);
  const TextCell cells[] = {MakeCell('m', 1), MakeCell('o', 1), MakeCell('p', 1), MakeCell('e', 1),
                            MakeCell('d', 1)};
  ASSERT_EQ(value->setCells(cells, 5), 1);
  PerWindow::countChange(data, 1);

  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_EQ(data->newRecord, nullptr);
  const std::vector<std::int32_t> after = recordsOfSecond();
  ASSERT_EQ(after.size(), before.size() + 1);
  std::int32_t added = -1;
  for (std::int32_t n : after) {
    if (std::find(before.begin(), before.end(), n) == before.end()) added = n;
  }
  EXPECT_EQ(readBySecond(added, 1), "moped");
}

TEST_F(EditingWithTheEngine, AClickInAnotherFieldTakesTheCaretThereAndAClickElsewhereDoesNothing) {
  MoveWindow(data->hFront, 0, 0, 400, 400, false);
  ASSERT_EQ(editInWindow(), S_OK);
  fetchEditedRecord();
  ASSERT_EQ(data->caretField(), 1);
  Rect field;
  const WindowHandle pane = PerWindow::getFieldRect(data, data->edit.editSlot, 2, &field);
  ASSERT_NE(pane, 0u);
  ASSERT_FALSE(field.right <= field.left || field.bottom <= field.top);
  // Near the right end of field 2, past its text.
  Point at{field.right - 2, (field.top + field.bottom) / 2};
  MapWindowPoints(pane, window, &at, 1);
  const LParam point = static_cast<LParam>((at.y << 16) | (at.x & 0xFFFF));

  // A left press while the right button is down is swallowed.
  SendMessage(window, kMsgLButtonDown, 0x0002, point);
  EXPECT_EQ(data->caretField(), 1);
  // Outside the record's face nothing happens.
  SendMessage(window, kMsgLButtonDown, 0x0001, static_cast<LParam>((5 << 16) | 990));
  EXPECT_EQ(data->caretField(), 1);

  SendMessage(window, kMsgLButtonDown, 0x0001, point);
  EXPECT_TRUE(data->inEditMode());
  EXPECT_EQ(data->caretField(), 2);
}

TEST_F(EditingWithTheEngine, AHighlightedFieldMarksItsDubiousWordsAndTheirMenuReplacesThem) {
  const std::string lexicons = testing_env::makeTempFolder("lexicons");
  spelling::testing::WriteTestLexicons(lexicons);
  spelling::SetSpellingLexiconFolder(lexicons);
  FieldFunctions* previous = InstallFieldFunctions(kFieldKindText, &TheTextFunctions());
  MoveWindow(data->hFront, 0, 0, 400, 400, false);
  ASSERT_EQ(editInWindow(), S_OK);
  fetchEditedRecord();
  ASSERT_EQ(data->caretField(), 1);
  // Typed in front of "red car".
  data->edit.caretPosition = 0;
  PerWindow::collapseSelection(data);
  for (const char c : std::string("teh cat ")) SendMessage(window, kMsgChar, WParam(c), 0);
  AttributedText* value = nullptr;
  ASSERT_EQ(data->edit.recordCopy->recordCopy->getFieldValue(&value, 1), kStatusOk);
  ASSERT_EQ(value->length(), 15);

  // Highlight Dubious Spellings: the edited field's runs are checked as the
  // face draws them (the face's own test shows the drawing).
  SendMessage(window, kMsgCommand, 40115, 0);
  ASSERT_TRUE(data->edit.spellingHighlightOn(1));
  EXPECT_EQ(TheTextFunctions().commandState(data, 40115), 0xA000u) << "highlighted";
  formats::SpellingRangeChecker* checker = EditFieldSpelling(data);
  ASSERT_NE(checker, nullptr);
  checker->checkRange(value, 0, value->length());
  std::string marks;
  for (std::int32_t i = 0; i < 8; ++i) marks += char('0' + SpellingMarkAt(value, i));
  EXPECT_EQ(marks, "22201110");

  // The context menu over "teh": the spelling menu, "the" first.
  std::u16string first;
  bool placeholder = false;
  InstallPopupMenuChooser([&](MenuHandle popup, int, int) -> std::uint32_t {
    MenuItemInfo info;
    info.mask = kMiimString;
    if (GetMenuItemInfoW(popup, 0, true, &info)) first = info.text;
    for (int i = 0; i < GetMenuItemCount(popup); ++i)
      placeholder = placeholder || GetMenuItemID(popup, i) == 40118;
    return static_cast<std::uint32_t>(GetMenuItemID(popup, 0));
  });
  data->edit.caretPosition = 1;
  PerWindow::collapseSelection(data);
  TheTextFunctions().contextMenuAtCaret(data);
  InstallPopupMenuChooser(nullptr);
  EXPECT_EQ(first, u"the");
  EXPECT_FALSE(placeholder) << "the suggestions stand in place of (no suggestions)";
  std::string text;
  for (std::int32_t i = 0; i < value->length(); ++i)
    text += CellChar(value->cells()[i]) < 32 ? ' ' : char(CellChar(value->cells()[i]));
  EXPECT_EQ(text, "the cat red car");
  InstallFieldFunctions(kFieldKindText, previous);
  spelling::SetSpellingLexiconFolder("");
}

// The same cards, whose colour may only be one of the words of a list,
// with the format file as the engine keeps it.
class ValidatingWithTheEngine : public EditingWithTheEngine {
 protected:
  ValidatingWithTheEngine() { loadOptions_ = " --validator 'colour=0:red blue green'"; }
  Bytes formatFileBlob() override { return engineFormatFileBlob(); }
  // A word outside the list typed into the colour field and Save Record
  // refused: the Validation window shows the list's rule failing.
  ValidationWindow* refusedSave(const std::string& colour) {
    EXPECT_EQ(editInWindow(), S_OK);
    EXPECT_TRUE(data->validator()->hasEntries());
    setEditedField(2, colour);
    SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
    EXPECT_TRUE(data->inEditMode());
    ValidationWindow* shown = ValidationWindowOf(data);
    EXPECT_NE(shown, nullptr);
    if (shown == nullptr) return nullptr;
    EXPECT_TRUE(IsWindowVisible(shown->window));
    const ValidationRule* failing = shown->selectedRule();
    EXPECT_NE(failing, nullptr);
    if (failing != nullptr) {
      EXPECT_EQ(failing->result(), kRuleWarning);
      EXPECT_EQ(failing->entry()->field, 2);
    }
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(shown->window, kValidationSave)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(shown->window, kValidationSave)));
    EXPECT_EQ(readBySecond(number_, 2), "red") << "the refused save stored the record";
    return shown;
  }
};

TEST_F(ValidatingWithTheEngine, AWordOutsideTheListIsRefusedAndAWordOfItsPicklistIsSaved) {
  ValidationWindow* shown = refusedSave("purple");
  ASSERT_NE(shown, nullptr);
  // The failing rule took the caret to its field: the picklist's second
  // word replaces the word there.
  EXPECT_EQ(data->edit.editor.field, 2);
  MenuHandle menu = CreatePopupMenu();
  AppendMenuW(menu, kMfString, kCommandPickList, u"Pic&k...");
  EXPECT_EQ(data->validator()->addPicklistMenuItems(menu, 2), 3);
  EXPECT_TRUE(data->validator()->runPicklistCommand(kPicklistCommandBase + 1));
  DestroyMenu(menu);

  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_FALSE(IsWindowVisible(shown->window));
  EXPECT_EQ(readBySecond(number_, 2), "blue");
}

TEST_F(ValidatingWithTheEngine, PickDropsTheListAtTheCaretAndTheWordChosenIsSaved) {
  ASSERT_NE(refusedSave("purple"), nullptr);
  // Once the list is open the keys choose in it: Escape first, then the
  // entry after the first.
  const auto pickWith = [this](std::vector<Qt::Key> keys) {
    auto tries = std::make_shared<int>(0);
    QTimer* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, keys, tries] {
      QWidget* popup = QApplication::activePopupWidget();
      if (popup == nullptr && ++*tries < 3000) return;
      poll->stop();
      poll->deleteLater();
      if (popup == nullptr) return;
      auto* view = popup->findChild<QAbstractItemView*>();
      for (Qt::Key key : keys) QTest::keyClick(view != nullptr ? view : popup, key);
    });
    poll->start(10);
    SendMessage(window, kMsgCommand, kCommandPick, 0);
  };
  pickWith({Qt::Key_Escape});
  EXPECT_TRUE(data->inEditMode());
  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  EXPECT_TRUE(data->inEditMode()) << "Escape inserted nothing: still refused";

  pickWith({Qt::Key_Down, Qt::Key_Return});
  SendMessage(window, kMsgCommand, kCommandSaveRecord, 0);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_EQ(readBySecond(number_, 2), "blue");
}

TEST_F(ValidatingWithTheEngine, SaveRecordOfTheValidationWindowStoresAWarnedRecordAsTyped) {
  ValidationWindow* shown = refusedSave("purple");
  ASSERT_NE(shown, nullptr);
  SendMessage(shown->window, kMsgCommand, kValidationSave, 0);
  EXPECT_FALSE(IsWindowVisible(shown->window));
  EXPECT_TRUE(PumpUntil([&] { return !data->inEditMode(); }));
  EXPECT_EQ(readBySecond(number_, 2), "purple");
}

}  // namespace
}  // namespace norvane::windows
