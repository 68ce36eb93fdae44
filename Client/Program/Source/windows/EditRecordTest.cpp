// Editing a record of a database on the server queue: the edit lock, the
// fields the caret goes to, new and duplicated records, the command states
// and the Window object's members of edit mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/status/StatusWindow.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/EditRecordTestSupport.h"
#include "Client/Program/Source/windows/EditValidation.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/PopupPlacement.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Client/Program/Source/windows/ValidationWindow.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/Event.h"
#include "Platform/ui/Caret.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows {
namespace {

using edit_test::EditingARecord;

// The lock is asked for first and granted later: run() only sends the request and stays pending,
// so the window already counts as editing while recordCopy is still null. The server's answer then
// fills in the copy, the record number and the first field. A caller must not read inEditMode() as
// proof that there is a record copy to work on.
TEST_F(EditingARecord, EditRecordTakesTheLockOpensTheFirstFieldAndLeavingGivesItBack) {
  RECHDR* record = current();
  Command* command = CreateEditRecordCommand(data, kCommandEditRecord);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  EXPECT_TRUE(has(sent(), wire::C_RECORD_EDIT_START));
  EXPECT_TRUE(data->inEditMode()) << "edit requested";
  EXPECT_EQ(data->edit.recordCopy, nullptr);
  // An answer of 0 grants the lock. The refusal test sends 54 instead, with the holder's name.
  answerEdit(record, 0);
  EXPECT_EQ(command->status(), S_OK);
  command->Release();
  EXPECT_EQ(data->edit.recordCopy, record);
  EXPECT_EQ(data->edit.editedRecord, 10);
  // Asking for the field after -1 gives the card's first field. The same -1 in editField means
  // that no field is open, as checked after quitting.
  const int first = layout_->nextField(-1);
  EXPECT_EQ(data->edit.currentField, first);
  EXPECT_EQ(data->editField, first);
  EXPECT_EQ(data->edit.editor.pane, data->hFront);
  // 1061 hands out the record copy with a use of its own.
  const std::uint32_t uses = record->useCount;
  auto* handed = reinterpret_cast<RECHDR*>(SendMessage(window, kRecordCurrentRecord, 0, 0));
  EXPECT_EQ(handed, record);
  EXPECT_EQ(record->useCount, uses + 1);
  // Gives back the use that came with the message's result; without it the record's count would
  // stay one too high.
  RECHDR::release(handed);
  // A second Edit record is refused while editing.
  Command* again = CreateEditRecordCommand(data, kCommandEditRecord);
  // The refusal comes straight from run(), with no server answer needed, and must leave the edit
  // already under way alone.
  EXPECT_EQ(again->run(), selection::kHresultRecordBeingEdited);
  again->Release();
  EXPECT_TRUE(data->inEditMode());
  SendMessage(window, kMsgCommand, kCommandQuitWithoutSaving, 0);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_TRUE(has(sent(), wire::C_RECORD_EDIT_STOP)) << "the lock given back";
  EXPECT_EQ(data->edit.recordCopy, nullptr);
  EXPECT_EQ(data->editField, -1);
}

// Both rows go through the same refusal and differ only in the text shown. They use the same
// record one after the other, so the first refusal has to clear the record's editRequest before
// the second request can start from a clean state.
TEST_F(EditingARecord, ARefusedEditLeavesTheWindowBrowsingAndNamesWhoHoldsTheRecord) {
  struct Row {
    const char* name;
    std::string holder;
  } rows[] = {{"a known holder", "Ann on DESK7"}, {"no name given", ""}};
  RECHDR* record = current();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Command* operation = CreateEditRecordCommand(data, kCommandEditRecord);
    EXPECT_EQ(operation->run(), COMMAND_PENDING);
    sent();
    answerEdit(record, 54, row.holder);
    EXPECT_EQ(operation->status(), kHresultInUse);
    EXPECT_FALSE(data->inEditMode());
    EXPECT_FALSE(RECHDR::isBeingEdited(record));
    EXPECT_EQ(record->editRequest, nullptr) << "the edit released";
    BSTR text = nullptr;
    operation->errorText(&text);
    // errorText() may leave the pointer null, and a string cannot be built from null, so that case
    // becomes an empty string and shows up as a failed comparison. The text is copied before it is
    // freed.
    const std::u16string shown = text != nullptr ? std::u16string(text) : std::u16string();
    SysFreeString(text);
    // The holder is widened one char at a time, which is right for plain ASCII names such as the
    // one in the table.
    EXPECT_EQ(shown, EditRefusalText(std::u16string(row.holder.begin(), row.holder.end())));
    operation->Release();
  }
}

// No answer is dispatched here, so cancel() alone has to end the pending command, take the window
// out of edit mode and drop the record's request.
TEST_F(EditingARecord, CancellingTheWaitForTheLockGivesItBack) {
  RECHDR* record = current();
  Command* command = CreateEditRecordCommand(data, kCommandEditRecord);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  command->cancel();
  EXPECT_EQ(command->status(), kHresultCancelled);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_EQ(record->editRequest, nullptr);
  command->Release();
}

// Two separate conditions are told apart. A read-only database fixes both kinds of field and sets
// kEditReadOnly, while a database merely opened with kOpenReadOnly fixes the picture field and
// leaves kEditReadOnly clear. The third row shows the difference: its field is fixed, yet Save
// Record does not get the read-only state.
TEST_F(EditingARecord, AReadOnlyDatabaseOrAPictureFieldNotOpenForWritingCannotChange) {
  struct Row {
    const char* name;
    std::uint16_t openMode;
    bool readOnly;
    int field;
    bool fixed;
  } rows[] = {
      {"a text field of a writable database", 0, false, 2, false},
      {"the picture field of a writable database", 0, false, 1, false},
      {"the picture field of a database opened read-only", wire::kOpenReadOnly, false, 1, true},
      {"a text field of a read-only database", 0, true, 2, true},
      {"the picture field of a read-only database", 0, true, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    database_ = openDatabase("/data/cards.fil", row.openMode);
    data->setDatabase(database_);
    // The database is made read-only before edit(), because the flags are expected to be right as
    // soon as edit mode has been entered.
    if (row.readOnly) makeReadOnly();
    edit();
    EXPECT_EQ((data->edit.flags & kEditReadOnly) != 0, row.readOnly);
    // kEditFieldFixed describes the field the caret is in, so the move has to succeed before the
    // flag means anything for this row.
    ASSERT_EQ(PerWindow::goToField(data, row.field, true), 1);
    EXPECT_EQ((data->edit.flags & kEditFieldFixed) != 0, row.fixed);
    EXPECT_EQ(EditModeCommandState(data, kCommandSaveRecord) == 18528, row.readOnly);
    // Edit mode is left before the next row, since another edit would be refused while this one is
    // open.
    PerWindow::leaveEditMode(data);
  }
}

// Editing needs a field to put the caret in. The first half reaches that rule after the lock has
// been granted, the second when a format is offered to a window that is already editing.
TEST_F(EditingARecord, AFormatWithoutFieldsNeitherStartsEditingNorIsTakenWhileEditing) {
  empty_.reset(load(formats_test::LayoutWriter(20, 8)));
  data->setFormat(empty_.get());
  RECHDR* record = current();
  Command* command = CreateEditRecordCommand(data, kCommandEditRecord);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  sent();
  // The server says yes, so the failure that follows comes from the format and not from the lock.
  answerEdit(record, 0);
  EXPECT_TRUE(FAILED(command->status()));
  command->Release();
  EXPECT_FALSE(data->inEditMode());
  // The lock was already held when the command failed, so it has to be handed back; otherwise the
  // record would stay locked with nobody editing it.
  EXPECT_TRUE(has(sent(), wire::C_RECORD_EDIT_STOP));

  data->setFormat(layout_.get());
  edit();
  // Catches the message box, so that the refusal can be counted instead of waiting for a user.
  uitest::RecordingBoxes boxes;
  EXPECT_EQ(SendMessage(window, kRecordChangeFormat, reinterpret_cast<WParam>(empty_.get()), 0), 0);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(data->format, layout_.get()) << "the format stays";
  EXPECT_TRUE(data->inEditMode());
}

// Two caret positions are remembered, one shared by the fields and one for the extra text, which
// is field 0 in the back pane. Traced: 5 is set in field 2, field 0 starts at 0 and is set to 3,
// field 3 gets the 5 back although it was set in another field, and field 0 gets its 3 back.
TEST_F(EditingARecord, TheCaretComesBackWhereItWasInTheFieldsAndInTheExtraText) {
  edit();
  ASSERT_EQ(PerWindow::goToField(data, 2, true), 1);
  data->edit.caretPosition = 5;
  ASSERT_EQ(PerWindow::goToField(data, 0, true), 1);
  EXPECT_NE(data->edit.flags & kEditInExtraText, 0u);
  EXPECT_EQ(data->edit.caretPosition, 0);
  EXPECT_EQ(data->edit.editor.pane, data->hBack);
  EXPECT_EQ(data->editField, 0);
  data->edit.caretPosition = 3;
  ASSERT_EQ(PerWindow::goToField(data, 3, true), 1);
  EXPECT_EQ(data->edit.flags & kEditInExtraText, 0u);
  EXPECT_EQ(data->edit.caretPosition, 5) << "the field's position";
  EXPECT_EQ(data->edit.currentField, 3);
  ASSERT_EQ(PerWindow::goToField(data, 0, true), 1);
  EXPECT_EQ(data->edit.caretPosition, 3) << "the extra text's position";
  // goToField() answers 1 when the caret is in the wanted field and 0 when the card has no such
  // field.
  EXPECT_EQ(PerWindow::goToField(data, 9, true), 0) << "a field the card does not show";
}

// The numbers are the complete state values sent back for the menu, so a change to one flag of a
// command breaks its row. Save Record keeps its enabled value here although the caret's field is
// fixed: opening read-only is not the same as a read-only database, for which the state is 18528.
TEST_F(EditingARecord, TheStatesOfEditModeFollowTheRecordAndTheDatabase) {
  // Opened read-only, the picture field the caret starts in cannot change.
  database_ = openDatabase("/data/cards.fil", wire::kOpenReadOnly);
  data->setDatabase(database_);
  edit();
  struct Row {
    const char* name;
    std::uint32_t id;
    std::uint32_t state;
  } rows[] = {
      {"Undo with nothing to undo", kCommandUndo, 18498},
      {"Quit without saving a record", kCommandQuitWithoutSaving, 2048},
      {"Save Record with the save right", kCommandSaveRecord, 0x8800},
      {"Auto Update off", kCommandAutoUpdate, 6144},
      {"Pick in a field that cannot change", kCommandPick, 22595},
      {"Validate All with validation inactive", kCommandValidateAll, 16479},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SendMessage(window, kRecordCommandState, row.id, 0), row.state);
  }
  // The handle is made up and only has to come back unchanged from the query. It is reset
  // afterwards, because the frame object is not the test's own and must not keep a handle with no
  // menu behind it.
  TheFrame().menuEditing = reinterpret_cast<MenuHandle>(0x5150);
  EXPECT_EQ(SendMessage(window, kRecordFrameQuery, 0, 0), 0x5150) << "the edit-mode menu";
  TheFrame().menuEditing = nullptr;
}

// Unlike an edit, adding a blank record needs no answer from the server, so run() finishes at
// once. The two existing records stand at positions 0 and 1, which puts the new one at position 2.
// The record being looked at before, number 10, is kept in previousRecord.
TEST_F(EditingARecord, NewRecordStandsPastTheLastRecordAndOnlyOneAtATime) {
  Command* command = CreateAddRecordCommand(data, false);
  EXPECT_EQ(command->run(), S_OK);
  command->Release();
  EXPECT_TRUE(data->inEditMode());
  ASSERT_NE(data->newRecord, nullptr);
  EXPECT_EQ(data->newRecord->recordNumber, RECHDR::kNewRecord);
  EXPECT_EQ(data->browsePosition, 2) << "the record count";
  EXPECT_EQ(data->edit.kind, kEditNewRecord);
  EXPECT_EQ(data->edit.previousRecord, 10);
  EXPECT_EQ(PerWindow::getRecordNumber(data, data->currentSlotIndex()), RECHDR::kNewRecord);
  EXPECT_EQ(data->edit.recordCopy, data->newRecord);
  // Quitting has its own state for a new record: 1024 here, against 2048 while an existing record
  // is edited.
  EXPECT_EQ(EditModeCommandState(data, kCommandQuitWithoutSaving), 1024u);
  Command* second = CreateAddRecordCommand(data, true);
  // The second command asks for a duplicate, not a blank record, and is refused all the same: one
  // unsaved new record blocks both kinds.
  EXPECT_EQ(second->run(), kHresultAlreadyAdding);
  second->Release();
  EXPECT_TRUE(data->inEditMode()) << "the first one stays";
  PerWindow::leaveEditMode(data);
  EXPECT_EQ(data->newRecord, nullptr) << "an unsaved new record is thrown away";
}

// A duplicate is made from the current record's contents, so the command fails without such a
// record and stays pending until the contents have arrived.
TEST_F(EditingARecord, DuplicateNeedsACurrentRecordAndWaitsForItsCopy) {
  data->browsePosition = 5;  // past the records: none is current
  Command* none = CreateAddRecordCommand(data, true);
  EXPECT_EQ(none->run(), kHresultNoCurrentRecord);
  none->Release();
  EXPECT_FALSE(data->inEditMode()) << "edit mode left";

  data->browsePosition = 0;
  RECHDR* source = current();
  Command* command = CreateAddRecordCommand(data, true);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  // The reply is matched to the record by the conversation id of its copy and carries fields 0 to
  // 3, empty ones included.
  server_->dispatch(wire::BuildRecordDataReply({source->recordCopy->convId(),
                                                {{0, recordtest::stored("")},
                                                 {1, recordtest::stored("")},
                                                 {2, recordtest::stored("Ann")},
                                                 {3, recordtest::stored("Leeds")}}}));
  EXPECT_EQ(command->status(), COMMAND_PENDING) << "until the data's dispatch has returned";
  // The command finishes from the message queue, not from inside dispatch(), so its status changes
  // only once the queue has been pumped.
  ui_test::Pump();
  EXPECT_EQ(command->status(), S_OK);
  command->Release();
  ASSERT_NE(data->newRecord, nullptr);
  // The copy is a record of its own; editing it must not touch the one it was made from.
  EXPECT_NE(data->newRecord, source);
  EXPECT_EQ(data->edit.recordCopy, data->newRecord);
  EXPECT_EQ(data->edit.previousRecord, 10);
}

// A number handed out automatically belongs to one record, so a duplicate must not carry it along.
// Field 3 has the numbering validator and goes from "1042" to no cells, while field 2 has none and
// keeps the three cells of "Ann".
TEST_F(EditingARecord, ADuplicateEmptiesItsAutomaticNumbers) {
  RECHDR* source = current();
  server_->dispatch(wire::BuildRecordDataReply(
      {source->recordCopy->convId(),
       {{2, recordtest::stored("Ann")}, {3, recordtest::stored("1042")}}}));
  std::vector<ValidatorDefinition*> validators = {
      CreateValidatorDefinition(kValidateAutoNumber, 3, 0, nullptr, 0)};
  ClearNumberingFields(source->recordCopy, validators);
  // Starting at -1 keeps a call that never writes the count from passing as an empty field.
  std::int32_t count = -1;
  source->recordCopy->fieldCells(3, &count);
  EXPECT_EQ(count, 0) << "the numbered field";
  source->recordCopy->fieldCells(2, &count);
  EXPECT_EQ(count, 3) << "Ann stays";
  for (ValidatorDefinition* v : validators) v->release();
}

// Outside edit mode the members answer kHresultNotEditing before looking at anything else:
// putCursorPosition() gives that error while browsing and E_NOTIMPL once editing.
TEST_F(EditingARecord, TheWindowObjectsMembersWorkOnlyInEditMode) {
  SWindow& object = data->windowObject();
  bool insert = false;
  std::int32_t position = 0;
  BSTR name = nullptr;
  EXPECT_EQ(object.getInsertMode(&insert), kHresultNotEditing);
  EXPECT_EQ(object.putInsertMode(true), kHresultNotEditing);
  EXPECT_EQ(object.getCursorPosition(&position), kHresultNotEditing);
  EXPECT_EQ(object.putCursorPosition(1), kHresultNotEditing);
  EXPECT_EQ(object.getActiveFieldName(&name), kHresultNotEditing);
  EXPECT_EQ(object.setActiveField(1, u"", nullptr), kHresultNotEditing);

  RECHDR* record = edit();
  // The contents are delivered before the fields are asked for, so that the wait for record data
  // below has nothing left to wait for and can return at once.
  server_->dispatch(wire::BuildRecordDataReply({record->recordCopy->convId(),
                                                {{0, recordtest::stored("")},
                                                 {1, recordtest::stored("")},
                                                 {2, recordtest::stored("Ann")},
                                                 {3, recordtest::stored("Leeds")}}}));
  EXPECT_EQ(object.setActiveField(1, u"Town", nullptr), E_INVALIDARG) << "a delta and a name";
  EXPECT_EQ(object.setActiveField(kWaitForRecordData, u"", nullptr), S_OK) << "all there";
  // A name goes with a delta of 0. Giving both is an error, since they could point to different
  // fields; "Town" alone leads to field 3.
  EXPECT_EQ(object.setActiveField(0, u"Town", nullptr), S_OK);
  EXPECT_EQ(data->edit.currentField, 3);
  EXPECT_EQ(object.setActiveField(0, u"Nowhere", nullptr), kHresultNoSuchField);
  ASSERT_EQ(object.getActiveFieldName(&name), S_OK);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"Town");
  SysFreeString(name);
  EXPECT_EQ(object.putInsertMode(false), S_OK);
  ASSERT_EQ(object.getInsertMode(&insert), S_OK);
  EXPECT_FALSE(insert);
  // Insert mode is stored the other way round, as an overwrite flag, so switching insert off sets
  // the bit.
  EXPECT_NE(data->edit.flags & kEditOverwrite, 0u);
  EXPECT_EQ(object.putCursorPosition(1), E_NOTIMPL);
  data->edit.caretPosition = 4;
  ASSERT_EQ(object.getCursorPosition(&position), S_OK);
  EXPECT_EQ(position, 4);
}

// Registering twice must do no harm. Each id then has to give a handler that makes a command for a
// record window and rejects a null result pointer, a window of another kind and an unknown id with
// three different errors.
TEST_F(EditingARecord, TheHandlersMakeTheCommandsOfTheirIdsForARecordWindow) {
  RegisterEditCommandHandlers();
  RegisterEditCommandHandlers();  // once only
  for (std::uint32_t id :
       {kCommandEditRecord, kCommandEditAtClick, kCommandNewRecord, kCommandDuplicateRecord}) {
    SCOPED_TRACE(id);
    CommandHandler* handler = FindCommandHandler(id);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->state(id), 1u);
    Command* command = nullptr;
    ASSERT_EQ(handler->execute(window, id, &command), S_OK);
    ASSERT_NE(command, nullptr);
    // The command was handed over with a use that belongs to the caller. It is released without
    // being run, so the window stays in browsing for the next id.
    command->Release();
    EXPECT_EQ(handler->execute(window, id, nullptr), E_POINTER);
    EXPECT_EQ(handler->execute(frame, id, &command), E_UNEXPECTED) << "not a record window";
    EXPECT_EQ(handler->execute(window, 4321, &command), E_INVALIDARG);
  }
}

// Notes what validation is told.
class ValidationNotes final : public EditModeParts {
 public:
  void buildValidator(PerWindow*) override { ++built; }
  void fieldChanged(PerWindow*, int field) override { changed.push_back(field); }
  // Answering 0 raises no objection to the field: goToField() still answers 1 when the caret
  // leaves it.
  int checkField(PerWindow*, int field) override {
    checked.push_back(field);
    return 0;
  }
  int built = 0;
  std::vector<int> changed;
  std::vector<int> checked;
};

// Leaving a field checks it, whether or not it was changed; fieldChanged() is told only of the one
// with a counted change. Traced: first to 2 checks the first field, 2 to 3 checks field 2, and
// going to 3 again checks nothing because no field is left.
TEST_F(EditingARecord, ValidationIsBuiltOnEnteringAndHearsOfChangesAndFieldsLeft) {
  ValidationNotes notes;
  // The notes go in before edit(), because the validator is built on entering. They live on the
  // test's stack, so the previous parts must be put back before the test ends.
  EditModeParts* previous = InstallEditModeParts(&notes);
  edit();
  EXPECT_EQ(notes.built, 1);
  const int first = data->edit.currentField;
  ASSERT_EQ(PerWindow::goToField(data, 2, true), 1);
  PerWindow::countCurrentChange(data);
  EXPECT_EQ(data->edit.changeCount, 1);
  ASSERT_EQ(PerWindow::goToField(data, 3, true), 1);
  ASSERT_EQ(PerWindow::goToField(data, 3, true), 1) << "the same field again";
  EXPECT_EQ(notes.changed, std::vector<int>{2});
  EXPECT_EQ(notes.checked, (std::vector<int>{first, 2}));
  PerWindow::leaveEditMode(data);
  EXPECT_EQ(notes.checked.size(), 2u) << "quitting checks nothing";
  InstallEditModeParts(previous);
}

// The popup is made five pixels inside the field, so it certainly overlaps at first and has to be
// moved to pass.
TEST_F(EditingARecord, APopupIsMovedOffTheEditedField) {
  edit();
  ASSERT_EQ(PerWindow::goToField(data, 3, true), 1);
  ShowWindow(data->hFront, kSwShowNa);
  Point corners[2] = {Point{data->edit.editor.rect.left, data->edit.editor.rect.top},
                      Point{data->edit.editor.rect.right, data->edit.editor.rect.bottom}};
  // The editor's rectangle is in the front pane's coordinates, while the popup is placed and
  // measured on the screen, so both corners are mapped first.
  MapWindowPoints(data->hFront, 0, corners, 2);
  const Rect field{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  // An empty field would overlap nothing and let the test pass without any move.
  ASSERT_GT(field.width(), 0);
  const WindowHandle popup = CreateWindowEx(0, "Static", "", kWsPopup | kWsVisible, field.left + 5,
                                            field.top + 5, 60, 30, 0, 0, nullptr);
  ASSERT_NE(popup, 0u);
  MovePopupAwayFromField(popup, data);
  Rect placed;
  ASSERT_TRUE(GetWindowRect(popup, &placed));
  // Right and bottom edges lie outside a rectangle, so two that merely touch do not count as
  // overlapping.
  const bool overlaps = placed.left < field.right && field.left < placed.right &&
                        placed.top < field.bottom && field.top < placed.bottom;
  EXPECT_FALSE(overlaps);
  DestroyWindow(popup);
}

// Showing the caret is what pushes the window away, and only while the window is not the active
// one; a user working in it must not have it jump from under him.
TEST_F(EditingARecord, AValidationWindowThatIsNotActiveMovesOffTheCaret) {
  FieldFunctions* previous = InstallFieldFunctions(kFieldKindText, &TheTextFunctions());
  showTextCard();
  edit();
  ASSERT_EQ(PerWindow::goToField(data, 3, true), 1);
  ASSERT_NE(data->validator(), nullptr);
  auto* host = static_cast<EditValidationHost*>(data->validator()->host());
  ASSERT_NE(host, nullptr);
  ValidationWindow* shown = host->validationWindow();
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(shown->show(false));
  Rect size;
  ASSERT_TRUE(GetWindowRect(shown->window, &size));
  // The middle of the caret's line on the screen.
  Point caret = CaretScreenPoint(data);
  caret.y -= data->edit.editor.lineHeight / 2;
  const auto coversCaret = [&] {
    Rect now;
    GetWindowRect(shown->window, &now);
    return caret.x >= now.left && caret.x < now.right && caret.y >= now.top && caret.y < now.bottom;
  };
  struct Row {
    const char* name;
    bool active;
    bool moves;
  } rows[] = {{"while the user works in it", true, false}, {"behind the record", false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetFocus(row.active ? shown->window : data->window);
    ui_test::Pump();
    // Puts the window's corner ten pixels above and left of the caret, keeping its size. This is
    // done again for each row, after the focus change, and checked before showCaret() is called.
    MoveWindow(shown->window, caret.x - 10, caret.y - 10, size.width(), size.height(), false);
    ASSERT_TRUE(coversCaret());
    EXPECT_EQ(data->edit.handler->showCaret(data, false, false), 1);
    EXPECT_EQ(!coversCaret(), row.moves);
  }
  // The window is hidden and edit mode left while the text functions are still installed; only
  // then are the previous ones put back.
  shown->hide();
  PerWindow::leaveEditMode(data);
  InstallFieldFunctions(kFieldKindText, previous);
}

// The record in edit mode with its Validation window asked for.
class EditingWithValidation : public EditingARecord {
 protected:
  // The window comes back through a parameter because ASSERT macros need a function returning
  // void. A failed ASSERT leaves this helper only, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void showValidationWindow(ValidationWindow** shown) {
    edit();
    auto* host = static_cast<EditValidationHost*>(data->validator()->host());
    ASSERT_NE(host, nullptr);
    *shown = host->validationWindow();
    ASSERT_NE(*shown, nullptr);
    ASSERT_TRUE((*shown)->show(false));
  }
};

// Three things must hold together for the window to show: it was asked for, its record window is
// the active child, and the program is active. Each is taken away in turn, and the window must not
// return until the missing one does.
TEST_F(EditingWithValidation,
       AValidationWindowAskedForShowsOnlyWhileItsRecordWindowAndTheProgramAreActive) {
  ValidationWindow* shown = nullptr;
  ASSERT_NO_FATAL_FAILURE(showValidationWindow(&shown));
  // The last parameter names the child being activated. Zero therefore tells this window that it
  // is losing its place, and its own handle that it is gaining it.
  SendMessage(window, kMsgMdiActivate, 0, 0);
  EXPECT_FALSE(IsWindowVisible(shown->window)) << "another window became the active child";
  EXPECT_TRUE(shown->asked());
  SendMessage(window, kMsgMdiActivate, 0, static_cast<LParam>(window));
  EXPECT_TRUE(IsWindowVisible(shown->window)) << "back with its record window";
  // Another program active: hidden until this one is active again.
  SendMessage(shown->window, kMsgActivateApp, 0, 0);
  EXPECT_FALSE(IsWindowVisible(shown->window)) << "another program became the active one";
  SendMessage(window, kMsgMdiActivate, 0, 0);
  SendMessage(window, kMsgMdiActivate, 0, static_cast<LParam>(window));
  EXPECT_FALSE(IsWindowVisible(shown->window)) << "its record window alone does not bring it back";
  SendMessage(shown->window, kMsgActivateApp, 1, 0);
  EXPECT_TRUE(IsWindowVisible(shown->window)) << "back with the program";
  // Hiding takes back the request itself, so that activating both the record window and the
  // program no longer brings the window up.
  shown->hide();
  SendMessage(window, kMsgMdiActivate, 0, 0);
  SendMessage(window, kMsgMdiActivate, 0, static_cast<LParam>(window));
  SendMessage(shown->window, kMsgActivateApp, 1, 0);
  EXPECT_FALSE(IsWindowVisible(shown->window)) << "closed by the user, it stays closed";
}

// The area the Validation window keeps clear grows with each field it is
// moved off, and is forgotten once the user moves the window himself.
TEST_F(EditingWithValidation, AValidationWindowTheUserMovesForgetsTheAreaItKeptClear) {
  ValidationWindow* shown = nullptr;
  ASSERT_NO_FATAL_FAILURE(showValidationWindow(&shown));
  ui_test::Pump();
  // A move counts as the user's only while the window is active, so the steps below depend on
  // this.
  ASSERT_EQ(GetActiveWindow(), shown->window);
  // The area is the program's: what earlier windows kept clear is
  // forgotten first, as a move of the user's forgets it.
  NotePopupMoved(shown->window);
  ASSERT_EQ(RememberedPopupArea(), Rect{});
  Rect placed;
  ASSERT_TRUE(GetWindowRect(shown->window, &placed));
  // A 40 by 10 area in the window's own top left corner forces a move. As nothing was remembered
  // before, the area afterwards is exactly this rectangle.
  const Rect field{placed.left, placed.top, placed.left + 40, placed.top + 10};
  MovePopupAwayFromRect(shown->window, field);
  EXPECT_EQ(RememberedPopupArea(), field) << "its own move keeps the area";
  ASSERT_TRUE(GetWindowRect(shown->window, &placed));
  MoveWindow(shown->window, placed.left + 5, placed.top + 5, placed.width(), placed.height(), true);
  ui_test::Pump();
  EXPECT_EQ(RememberedPopupArea(), Rect{}) << "moved by the user while active";
  // With the focus on the record window, the same kind of move no longer counts as the user's, and
  // the area survives it.
  SetFocus(window);
  ui_test::Pump();
  MovePopupAwayFromRect(shown->window, field);
  MoveWindow(shown->window, placed.left, placed.top, placed.width(), placed.height(), true);
  ui_test::Pump();
  EXPECT_EQ(RememberedPopupArea(), field) << "a move while another window is active keeps it";
  shown->hide();
}

// Notes each caret it is asked to close.
class CaretNotingHandler final : public FieldFunctions {
 public:
  int closeCaret(PerWindow* window, int field) override {
    closed.push_back({window, field});
    return 1;
  }
  // Notes only calls for a changed field, leaving out requests to show the caret again in the same
  // one.
  int showCaret(PerWindow* window, bool, bool fieldChanged) override {
    if (fieldChanged) shown.push_back(window);
    return 1;
  }
  std::vector<std::pair<PerWindow*, int>> closed;
  std::vector<PerWindow*> shown;
};

// There is one caret for all windows, so the window gaining it must close it in the one that had
// it. A late loss of focus in the first window must then not close the caret the second now owns.
TEST_F(EditingARecord, ActivatingASecondEditingWindowTakesTheCaretFromTheFirst) {
  CaretNotingHandler handler;
  FieldFunctions* previous = InstallFieldFunctions(kFieldKindText, &handler);
  PerWindow* other = PerWindow::create();
  ASSERT_NE(other, nullptr);
  const WindowHandle second = makeSiblingWindow(other);
  ASSERT_NE(second, 0u);
  for (PerWindow* w : {data, other}) {
    ASSERT_EQ(PerWindow::enterEditMode(w, kEditRecord), 1);
    // Field and handler are set by hand, so closing the caret leads to the noting handler with
    // field 2, whatever the card's first field is.
    w->edit.editor.field = 2;
    w->edit.handler = &handler;
  }
  // The message is sent straight to the window and the real focus does not move, so the first
  // window gets no loss of focus until it is sent one below.
  SendMessage(window, kMsgSetFocus, 0, 0);
  EXPECT_EQ(handler.shown, std::vector<PerWindow*>{data});
  SendMessage(second, kMsgSetFocus, 0, 0);
  ASSERT_EQ(handler.closed.size(), 1u);
  EXPECT_EQ(handler.closed[0].first, data) << "the first window's caret goes";
  EXPECT_EQ(handler.closed[0].second, 2);
  EXPECT_EQ(handler.shown.back(), other);
  // The first window losing the focus now closes nothing of the second's.
  SendMessage(window, kMsgKillFocus, 0, 0);
  EXPECT_EQ(handler.closed.size(), 1u);
  for (PerWindow* w : {data, other}) {
    // With -1 no field is open any more, which undoes the hand-made state before edit mode is
    // left.
    w->edit.editor.field = -1;
    PerWindow::leaveEditMode(w);
  }
  DestroyWindow(second);
  other->release();
  InstallFieldFunctions(kFieldKindText, previous);
}

// The frame's status window for the test's frame, and the frame's own back
// when it goes.
class StatusWindowOfFrame {
 public:
  // The language loaders have to be installed before the window is made, which the comma
  // expression ensures. The window member is declared ahead of previous_ and so is initialised
  // first; swapping the declarations would hand the frame an unset handle.
  explicit StatusWindowOfFrame(WindowHandle frame)
      : window((InstallUiLanguageLoaders(), CreateStatusWindow(frame, 24))),
        previous_(std::exchange(TheFrame().statusWindow, window)) {}
  // The frame gets its old handle back before the window is destroyed, so it never holds the
  // handle of a destroyed window.
  ~StatusWindowOfFrame() {
    TheFrame().statusWindow = previous_;
    if (window != 0) DestroyWindow(window);
  }
  const WindowHandle window;

 private:
  const WindowHandle previous_;
};

// Both ways into edit mode must end alike apart from the state text: caret owned by the front pane
// and drawn inside the field, status line in edit mode. Quitting has to undo all of it, since the
// second row starts from the same window.
TEST_F(EditingARecord, EditingShowsTheCaretInItsFieldAndTheStatusLineTheEditTexts) {
  struct Row {
    const char* name;
    bool newRecord;
    const char16_t* state;
  } rows[] = {{"Edit record", false, u"Editing"}, {"New record", true, u"New record"}};
  StatusWindowOfFrame status(frame);
  ASSERT_NE(status.window, 0u);
  FieldFunctions* previous = InstallFieldFunctions(kFieldKindText, &TheTextFunctions());
  // A card of text fields only: the first one takes the caret.
  showTextCard();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.newRecord) {
      Command* command = CreateAddRecordCommand(data, false);
      EXPECT_EQ(command->run(), S_OK);
      command->Release();
    } else {
      edit();
    }
    ASSERT_TRUE(data->inEditMode());
    ASSERT_EQ(data->editField, 2);
    ui_test::Pump();
    EXPECT_EQ(CaretOwner(), data->hFront);
    EXPECT_TRUE(CaretIsDrawn()) << "the caret is shown, not only made";
    Point caret;
    ASSERT_TRUE(GetCaretPos(&caret));
    const Rect& field = data->edit.editor.rect;
    EXPECT_TRUE(caret.x >= field.left && caret.x < field.right && caret.y >= field.top &&
                caret.y < field.bottom)
        << "caret at " << caret.x << "," << caret.y;
    // The caret is on the pane's pixels: one blink takes it off again.
    const DcHandle dc = GetDC(data->hFront);
    const ColorRef shown = GetPixel(dc, caret.x, caret.y);
    BlinkCaret();
    EXPECT_NE(GetPixel(dc, caret.x, caret.y), shown);
    // A second blink draws the caret again, leaving it as it was before the pixel was compared.
    BlinkCaret();
    ReleaseDC(data->hFront, dc);

    EXPECT_TRUE(TheStatusWindow().editMode);
    EXPECT_EQ(EditStateText(), row.state);
    EXPECT_EQ(InsertStateText(), u"INS");
    EXPECT_EQ(TheStatusWindow().currentField, data->edit.currentField);

    SendMessage(window, kMsgCommand, kCommandQuitWithoutSaving, 0);
    EXPECT_FALSE(data->inEditMode());
    EXPECT_EQ(CaretOwner(), 0u) << "the caret goes with edit mode";
    EXPECT_FALSE(TheStatusWindow().editMode) << "the status line is back to browsing";
  }
  InstallFieldFunctions(kFieldKindText, previous);
}

// Origin and caret height are both measured in the text, not in the pane. With a pane 120 high and
// origin 0, a line at 140 is out of view; origin 80 shows 80 to 200 and so holds the whole line
// from 140 to 160. A line at 40 is already inside 0 to 120 and the origin stays. A pane of one
// line ends exactly on the caret's line, whether it moves down or up.
TEST_F(EditingARecord, TheCaretLineIsScrolledIntoViewByAThirdOfThePage) {
  struct Row {
    const char* name;
    int paneHeight;
    int origin;
    int caretY;
    int expected;
  } rows[] = {
      {"a page of one line steps one line down", 20, 0, 60, 60},
      {"and one line up", 20, 60, 40, 40},
      {"a page of five lines steps two lines", 120, 0, 140, 80},
      {"a caret in view moves nothing", 120, 0, 40, 0},
  };
  edit();
  // The extra text is edited in the back pane, whose scroll origin is kept in its window data at
  // offset 4; that value is set and read back below.
  ASSERT_EQ(PerWindow::goToField(data, 0, true), 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MoveWindow(data->hBack, 0, 0, 200, row.paneHeight, false);
    SetWindowLong(data->hBack, 4, row.origin);
    data->edit.editor.rect = Rect{0, 0, 200, row.paneHeight};
    // A fixed line height of 20 makes the expected origins independent of the font.
    data->edit.editor.lineHeight = 20;
    AdjustEditScrollV(data, row.caretY, 0);
    EXPECT_EQ(GetWindowLong(data->hBack, 4), row.expected);
  }
}

}  // namespace
}  // namespace norvane::windows
