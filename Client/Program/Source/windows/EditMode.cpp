/*
 * Runs edit mode for a record window: entering it, opening the first or clicked field, handling
 * messages while it lasts and undoing it all at the end. enterEditMode sets the mode and starts
 * the batch, startEditing chooses the field and shows the caret, and leaveEditMode reverses both.
 * EditModeWindowProc sees the messages first and passes on to BrowseModeWindowProc what it does
 * not finish itself, often adjusting the edited field after that call. The state lives in the
 * window's EditState, while validation, batches, saving and the browse tool are reached through a
 * replaceable EditModeParts object.
 */
#include "Client/Program/Source/windows/EditMode.h"

#include "Client/Program/Source/windows/RecordWindowFind.h"

#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/PaneLayout.h"
#include "Client/Program/Source/windows/RecordDragSource.h"
#include "Client/Program/Source/windows/RecordSaving.h"
#include "Client/Program/Source/windows/RecordWindowCommands.h"
#include "Client/Program/Source/windows/RecordWindowInput.h"
#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Platform/core/Window.h"
#include "Platform/ui/ClipboardViewer.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kEditMsgCancelMode = 0x001F;
constexpr std::uint32_t kEditMsgUniChar = 0x0109;
constexpr std::uint32_t kEditTimerDelayedClick = 3434;
constexpr std::uint32_t kEditMaskClipboard = 0x10000000;

EditModeParts g_defaultEditParts;
// Points to the default parts until others are installed and is not set to null, so callers of
// TheEditModeParts need no check.
EditModeParts* g_editParts = &g_defaultEditParts;

bool IsReadOnlyDatabase(const PerWindow* window) {
  const ROpenDataFile* file =
      window->database != nullptr ? window->database->conversation : nullptr;
  // Without an open file the window is treated as read-only. A sample database counts as read-only
  // too.
  return file == nullptr ||
         (file->flags() & (ROpenDataFile::kReadOnly | ROpenDataFile::kSampleDatabase)) != 0;
}

bool HasMergeItem(const PerWindow* window) {
  const formats::Format* layout = LayoutOf(window);
  if (layout == nullptr) return false;
  // The search starts before the first item with -1, and -1 as the result means that the layout
  // has no merge item.
  return formats::Format::nextMergeItem(layout, -1, formats::Format::kMergeFilterAnyBottom) != -1;
}

void RedrawPageScrollBar(const PerWindow* window) {
  const WindowHandle bar = window->window != 0 ? GetDlgItem(window->window, kPageScrollBarId) : 0;
  if (bar != 0) InvalidateRect(bar, nullptr, true);
}

// The edited slot is painted whole; in the rest of the page only what looks
// different in the new mode (picture buttons, drop-down arrows).
void RedrawEditSlot(PerWindow* window) {
  // editSlot is negative while no slot has been chosen for editing; the slot of the current record
  // is used then.
  const int slot = window->edit.editSlot >= 0 ? window->edit.editSlot : window->currentSlotIndex();
  PerWindow::markSlotChanged(window, slot);
  PerWindow::updateButtonStates(window, slot);
  if (window->hBack != 0) InvalidateRect(window->hBack, nullptr, false);
}

// The window repainted and the status line told its mode.
void RefreshWindow(PerWindow* window) {
  if (window->window != 0) InvalidateRect(window->window, nullptr, false);
  ShowEditModeInStatus(window);
}

// Drops the editor's state without calling the field handler, unlike PerWindow::leaveField.
// openField then sees no open field, so it neither checks a field nor marks a batch move.
void ForgetEditedField(PerWindow* window) {
  window->edit.editor.reset();
  window->editField = -1;
}

}  // namespace

EditModeParts& TheEditModeParts() { return *g_editParts; }

EditModeParts* InstallEditModeParts(EditModeParts* parts) {
  // Null stands for the default parts, both as result and as argument. Passing the returned
  // pointer back therefore restores what was there before. The parts are not deleted here.
  EditModeParts* previous = g_editParts == &g_defaultEditParts ? nullptr : g_editParts;
  g_editParts = parts != nullptr ? parts : &g_defaultEditParts;
  return previous;
}

LResult EditModeParts::keyDown(PerWindow* window, WParam key, LParam lParam) {
  // The result is 0 when the key was used; EditModeWindowProc then stops instead of handing the
  // key to browse mode.
  return PerWindow::keyDownInEditMode(window, key, lParam);
}

// The layer's character messages carry UTF-16 units (a Unicode window), so
// both kinds go to the code-point road, which joins surrogate pairs.
LResult EditModeParts::character(PerWindow* window, std::uint32_t message, WParam character,
                                 LParam lParam) {
  (void)message;
  return PerWindow::unicodeCharInEditMode(window, character, lParam);
}

bool EditModeParts::fieldReadyForInput(PerWindow* window) {
  return PerWindow::fieldReadyForInput(window);
}

LResult EditModeParts::saveCommand(PerWindow* window, std::uint32_t id) {
  return SaveCommand(window, id);
}

LResult EditModeParts::automationSave(PerWindow* window, LParam request) {
  return AutomationSave(window, reinterpret_cast<EditSaveRequest*>(request));
}

LResult EditModeParts::confirmClose(PerWindow* window) { return ConfirmClose(window); }

void EditModeParts::updatePastePermissions(PerWindow* window) { UpdatePasteIndicator(window); }

void EditModeParts::tellBrowseTool(std::uint32_t message, WParam wParam, LParam lParam) {
  const WindowHandle status = TheFrame().statusWindow;
  // Sent, not posted, so the indicator is updated before the caller goes on. Without a status
  // window the message is dropped.
  if (status != 0) SendMessage(status, message, wParam, lParam);
}

void ShowEditModeInStatus(PerWindow* window) {
  const WindowHandle active = TheFrame().activeChild;
  // The status line is shared by the record windows, so a window behind the active one must not
  // write to it. When no child is active, the given window may.
  if (window == nullptr || (active != 0 && active != window->window)) return;
  if (window->inEditMode()) {
    PerWindow::refreshEditIndicators(window);
  } else {
    TheEditModeParts().tellBrowseTool(kToolEditKind, 0, 0);
  }
}

int PerWindow::caretField() const {
  // Field 0 stands for the extra text. currentField keeps the last ordinary field meanwhile, and
  // may be -1 when there is none.
  return (edit.flags & kEditInExtraText) != 0 ? 0 : edit.currentField;
}

int PerWindow::enterEditMode(PerWindow* window, int kind) {
  if (window == nullptr) return 0;
  TraceLog(0, kEditMaskClipboard, "CLIP - Current clipboard viewer = %X",
           static_cast<unsigned>(GetClipboardViewer()));
  EditModeParts& parts = TheEditModeParts();
  // The reset comes first because the lines below set flags in the same EditState.
  window->edit.reset(window);
  ForgetEditedField(window);
  parts.buildValidator(window);
  window->layoutFlags |= kLayoutEditMode;
  // Windows that share its selection or browse position run no selection
  // while it adds or edits a record.
  window->state |= kPerWindowFlagged;
  Automation().postFrameMenuUpdate();
  if (IsReadOnlyDatabase(window)) window->edit.flags |= kEditReadOnly;
  // When the batch does not start, leaveEditMode undoes the steps above. It returns at once for a
  // window that is not editing, so kLayoutEditMode has to be set before this point.
  if (!parts.startBatch(window, kind)) {
    leaveEditMode(window);
    return 0;
  }
  if (HasMergeItem(window)) window->edit.flags |= kEditHasMergeItems;
  RedrawPageScrollBar(window);
  if ((window->viewFlags & kViewHighlightMatches) != 0) window->invalidateHighlights();
  parts.updatePastePermissions(window);
  parts.tellPictureTools(window, true, (window->edit.flags & kEditReadOnly) != 0);
  // Set only after the batch has started, so startBatch gets the kind as an argument and cannot
  // read it here.
  window->edit.kind = kind;
  // Keeps the kind when notRecording() returns 0 or when the kind is batch validation; otherwise
  // it is 0.
  window->edit.recordedKind =
      TheMacroRecorder().notRecording() == 0 || kind == kEditBatchValidation ? kind : 0;
  return 1;
}

int PerWindow::startEditing(PerWindow* window, bool atClick, int spellingOption) {
  const formats::Format* layout = LayoutOf(window);
  const int first = layout != nullptr ? layout->nextField(-1) : -1;
  // A layout without fields, or no layout, cannot be edited. Nothing has been changed yet when 0
  // is returned.
  if (first == -1) return 0;
  EditState& edit = window->edit;
  EditModeParts& parts = TheEditModeParts();
  parts.loadSpellingSettings(window);
  edit.flags &= ~kEditUpdatePosted;
  edit.changeCount = 0;
  // The window in front takes the keyboard for its edit, wherever a menu
  // or a dialog that closed left it.
  if (window->window != 0 && GetFocus() != window->window && IsActiveChild(window->window)) {
    SetFocus(window->window);
  }
  // Read from the real focus after the attempt above, because noteEditField shows the caret only
  // when this flag is set.
  if (window->window != 0 && GetFocus() == window->window) edit.flags |= kEditHasFocus;
  fillPage(window);
  // Turns the position in the browse list into a slot on the page: position 7 with 3 slots gives
  // slot 1.
  edit.editSlot = window->browsePosition % window->slotCount();
  edit.editedRecord = getCurrentRecordNumber(window);
  edit.caretPosition = 0;
  edit.savedFieldPosition = 0;
  edit.savedExtraTextPosition = 0;
  edit.currentField = static_cast<std::int16_t>(first);
  // The extra text comes first here, so there is no ordinary field to remember. currentField
  // becomes -1 and the flag makes caretField return 0.
  if (first == 0) {
    edit.currentField = -1;
    edit.flags |= kEditInExtraText;
    // With no split the extra text is asked to show itself, unless the window consists of nothing
    // else.
    if (!window->extraTextOnly && window->splitY == 0) {
      SendMessage(window->window, kRecordExtraText, 2, 0);
    }
  }
  if (window->extraTextOnly) edit.flags |= kEditInExtraText;
  // Editing started by a double-click: the caret goes where it was.
  Point client;
  Point clickedAt;
  int clicked = -1;
  if (atClick && TakeEditClick(window->window, &client))
    clicked = EditedFieldAtPoint(window, window->window, client, &clickedAt);
  // Field 0 and a miss (-1) keep the choice made above. A hit on a real field also clears
  // kEditInExtraText, which may have been set just before.
  if (clicked > 0) {
    edit.currentField = static_cast<std::int16_t>(clicked);
    edit.flags &= ~kEditInExtraText;
  }
  parts.startValidation(window, spellingOption);
  openField(window, true);
  // Must follow openField, which sets the handler for the clicked field. The selection is
  // collapsed afterwards so that it matches the new caret.
  if (clicked > 0) edit.handler->placeCaretAt(window, clickedAt.x, clickedAt.y);
  collapseSelection(window);
  window->noteEditField(true);
  RedrawEditSlot(window);
  return 1;
}

int PerWindow::loadRecordForEdit(PerWindow* window, bool atClick) {
  RECHDR* current = getCurrentRecord(window);
  if (current == nullptr) return 0;
  EditState& edit = window->edit;
  if (edit.recordCopy != current) {
    // The new reference is taken before the old one is given up. When the current record is
    // already held, the count stays as it is.
    RECHDR::addRef(current);
    if (edit.recordCopy != nullptr) RECHDR::release(edit.recordCopy);
    edit.recordCopy = current;
  }
  return startEditing(window, atClick, 0);
}

void PerWindow::dropRecordCopy(PerWindow* window) {
  EditState& edit = window->edit;
  if (edit.recordCopy != nullptr) {
    // endEdit runs while the reference is still held, because release may give up the last one.
    RECHDR::endEdit(edit.recordCopy);
    RECHDR::release(edit.recordCopy);
    edit.recordCopy = nullptr;
  }
  TheEditModeParts().clearValidatedRecord(window);
}

void PerWindow::leaveEditMode(PerWindow* window) {
  // A second call does nothing, so the record references below are not released twice.
  if (window == nullptr || !window->inEditMode()) return;
  EditModeParts& parts = TheEditModeParts();
  if ((window->viewFlags & kViewHighlightMatches) != 0) window->invalidateHighlights();
  // The caret goes with the focus flag, while the window still edits.
  window->edit.flags &= ~kEditHasFocus;
  window->noteEditField(false);
  // The mode bit is cleared before the redraws below, so that they no longer see the window as
  // editing.
  window->layoutFlags &= ~kLayoutEditMode;
  window->state &= ~kPerWindowFlagged;
  parts.closeErrorDisplay(window);
  RedrawPageScrollBar(window);
  RedrawEditSlot(window);
  // The selection may lie in another field than the open one, so it is ended through its own
  // field's handler, before leaveField closes the editor.
  FieldFunctionsFor(window, window->edit.selectionField).endSelection(window);
  leaveField(window, window->edit.editor.generator);

  dropRecordCopy(window);
  // A record being added belongs to the edit, so the window's reference ends with it. The pointer
  // is cleared because UpdateNow and the edit indicator test it.
  if (window->newRecord != nullptr) {
    RECHDR::release(window->newRecord);
    window->newRecord = nullptr;
  }
  parts.endBatch(window);
  window->edit.text.notes.reset();
  ForgetEditedField(window);
  window->edit.fieldKind = kFieldKindText;
  // Back to the text handler and not to null, so edit.handler can still be called after the edit.
  window->edit.handler = &FieldFunctionsOfKind(kFieldKindText);
  window->edit.kind = 0;
  Automation().postFrameMenuUpdate();
  // Marks the page as not filled, so the update requested next rebuilds it.
  window->pageFirst = -1;
  RequestUpdate(window, kUpdateAfterMove);
  // The browse tool is told that editing ended before RefreshWindow reports the new mode to the
  // status line.
  parts.tellBrowseTool(kToolEditingEnded, 0, 0);
  RefreshWindow(window);
  parts.tellPictureTools(window, false, false);
}

namespace {

// After the browse procedure: the previous field's caret closed, the page
// refilled keeping the edited field where it was, the field reopened and
// the caret shown.
void Reposition(PerWindow* window) {
  PerWindow::closePreviousField(window);
  // The old top must be read before ForgetEditedField clears the editor; it is compared with the
  // top after reopening.
  const int before = window->edit.editor.rect.top;
  window->pageFirst = -1;
  PerWindow::fillPage(window);
  window->edit.editSlot = window->browsePosition % window->slotCount();
  const int field = window->caretField();
  // Without this openField would return at once, since the same field is still noted as open. It
  // also keeps the reopening from counting as a move between fields.
  ForgetEditedField(window);
  PerWindow::openField(window, false);
  const int moved = window->edit.editor.rect.top - before;
  // If the field's top went from 40 to 100, moved is 60 and the scroll is adjusted. The extra text
  // (field 0) is left out, as the test concerns the front pane.
  if (moved != 0 && field != 0 && window->hFront != 0) {
    AdjustEditScrollV(window, 0, 0);
  }
  window->noteEditField(true);
}

// Message 1027: a format without fields is refused while editing.
bool ChangeFormat(PerWindow* window, WindowHandle handle, WParam wParam) {
  const auto* next = dynamic_cast<const formats::Format*>(reinterpret_cast<Format*>(wParam));
  // Checked before anything is torn down, so after a refusal the old format and the open field are
  // untouched.
  if (next == nullptr || next->nextField(-1) == -1) {
    MessageBoxRes(handle, kTextFormatWithoutFields, kTextFormatWithoutFieldsCaption,
                  kMbIconExclamation);
    return false;
  }
  // Both steps need the old layout, so they run before the browse procedure switches formats. The
  // caller goes on with that switch only after true.
  formats::Format::destroyFieldControls(window->hFront, LayoutOf(window));
  PerWindow::leaveField(window, window->edit.editor.generator);
  return true;
}

// After 1027: the same field when it is still live, else the first one,
// else the extra text; the merge flag recomputed.
void ChooseFieldAgain(PerWindow* window) {
  const formats::Format* layout = LayoutOf(window);
  EditState& edit = window->edit;
  if (layout != nullptr && edit.currentField > 0 && layout->isFieldLive(edit.currentField)) return;
  const int first = layout != nullptr ? layout->nextField(-1) : -1;
  // A first field of 0 or -1 both lead to the extra text, because only numbers above 0 are
  // ordinary fields.
  if (first > 0) {
    edit.currentField = static_cast<std::int16_t>(first);
    edit.flags &= ~kEditInExtraText;
  } else {
    edit.flags |= kEditInExtraText;
  }
  edit.caretPosition = 0;
  edit.flags =
      HasMergeItem(window) ? edit.flags | kEditHasMergeItems : edit.flags & ~kEditHasMergeItems;
}

// 1082: a mouse message on a browse-tool indicator.
bool IndicatorClick(PerWindow* window, WindowHandle handle, WParam wParam) {
  constexpr std::uint32_t kLeftButtonDown = 0x0201;
  constexpr std::uint32_t kLeftButtonDoubleClick = 0x0203;
  constexpr WParam kVkInsert = 45;
  if (wParam > 0x3FFF) return false;
  // The indicator is in the upper bits and the mouse message in the lower 12. For example 0x1201
  // gives indicator 1 and 0x0201, the left button pressed.
  const WParam indicator = wParam / 4096;
  const std::uint32_t mouse = static_cast<std::uint32_t>(wParam % 4096);
  switch (indicator) {
    case 1:
      if (mouse == kLeftButtonDown) PostLocalMessage(handle, kMsgCommand, kCommandGoToField, 0);
      return true;
    case 2:
      // Posted as a key press, so the click takes the same road as the Insert key and ends in
      // editKey, which switches overwrite mode.
      if (mouse != kLeftButtonDoubleClick) PostLocalMessage(handle, kMsgKeyDown, kVkInsert, 0);
      return true;
    case 3:
      if (mouse != kLeftButtonDoubleClick) {
        SendMessage(handle, kMsgCommand, kCommandIndexOnOff, 0);
        // The command was sent and has already run, so the kind read here is the new one.
        PerWindow::showFieldKind(window);
      }
      return true;
    default:
      return true;
  }
}

// 1120: a changed record arrived.
void ChangedRecordArrived(PerWindow* window, WindowHandle handle) {
  window->pageFirst = -1;
  RequestUpdate(window, kUpdateAfterMove);
  // The posted flag is shared with countChange, so an arriving record and a typed change together
  // post one refresh.
  if ((window->edit.flags & kEditHasMergeItems) != 0 &&
      (window->edit.flags & kEditMergeRefreshPosted) == 0) {
    window->edit.flags |= kEditMergeRefreshPosted;
    PostLocalMessage(handle, kMsgCommand, kCommandRefreshMerge, 0);
  }
  PerWindow::collapseSelection(window);
  window->edit.caretPosition = 0;
  window->noteEditField(true);
}

// 1225: the rectangle of a character position of the edited field, in its
// pane; false when no field is edited.
bool CaretRect(PerWindow* window, WParam position, Rect* out) {
  const FieldEditor& editor = window->edit.editor;
  if (out == nullptr || editor.field < 0 || editor.generator == nullptr) return false;
  // The generator's position is turned into pane coordinates. A point at 50, 20 with a line height
  // of 14 gives the rectangle 50, 20, 51, 34, one unit wide.
  const Point at = editor.geometry().positionToPoint(static_cast<std::int32_t>(position), 0);
  const int x = editor.toPaneX(at.x);
  const int y = editor.toPaneY(at.y);
  *out = Rect{x, y, x + 1, y + editor.lineHeight};
  return true;
}

// 844: the merge items of the edit slot repainted.
void RefreshMergeItems(PerWindow* window) {
  // Cleared first, so a change made from now on can post another refresh.
  window->edit.flags &= ~kEditMergeRefreshPosted;
  const formats::Format* layout = LayoutOf(window);
  for (int id = formats::Format::nextMergeItem(layout, -1, formats::Format::kMergeFilterAnyBottom);
       id != -1;
       id = formats::Format::nextMergeItem(layout, id, formats::Format::kMergeFilterAnyBottom)) {
    PerWindow::invalidateField(window, window->edit.editSlot, id);
  }
  // The caret is in a field numbered as a merge item, whose text may be different after the
  // refresh, so the old position is not kept.
  if (window->edit.currentField >= formats::kFirstMergeNumber) window->edit.caretPosition = 0;
}

// 822: the siblings told, followers updated.
void UpdateNow(PerWindow* window) {
  window->edit.flags &= ~kEditUpdatePosted;
  // A record still being added is not announced to the other windows.
  if (window->newRecord == nullptr && window->database != nullptr) {
    // The ring is walked from this window until it comes back to it or ends with 0. Windows on
    // other databases get the message too; the database goes along in wParam.
    for (WindowHandle other = PerWindow::nextInRing(window->window, 1);
         other != 0 && other != window->window; other = PerWindow::nextInRing(other, 1)) {
      SendMessage(other, kRecordDataChanged, reinterpret_cast<WParam>(window->database),
                  window->edit.editedRecord);
    }
  }
  if (window->hasRecordFollowers()) {
    // Followers are not updated here. The flags leave that work pending for a later pass.
    window->updateFlags |= kUpdateCurrentRecordChanged;
    window->relationalUpdatePending = true;
  }
}

void GoToFieldIn(PerWindow* window, LParam field) {
  // A field the layout does not show makes goToField return 0, and caret and selection stay where
  // they are.
  if (!PerWindow::goToField(window, static_cast<int>(field), true)) return;
  window->edit.caretPosition = 0;
  PerWindow::collapseSelection(window);
  window->noteEditField(true);
}

// These commands work the same while editing. EditModeCommand hands them to the browse command
// handler, during a batch as well.
bool IsBrowseCommand(std::uint32_t id) {
  switch (id) {
    case 157:
    case 161:
    case 509:
    case 510:
    case 736:
    case 765:
    case 805:
    case 981:
    case 982:
    case 983:
    case 986:
    case 1001:
    case 1002:
    case 1003:
    case 1006:
      return true;
    default:
      return false;
  }
}

// Outside a batch, or while notRecording() returns 0, these go to the browse command handler.
// Otherwise a running batch swallows them.
bool IsBatchQuietCommand(std::uint32_t id) {
  switch (id) {
    case 526:
    case 601:
    case 921:
    case 926:
    case 941:
    case 946:
    case 40084:
    case 40091:
    case 40101:
      return true;
    default:
      return false;
  }
}

bool IsSaveCommand(std::uint32_t id) {
  return id == kCommandQuitWithoutSaving || id == kCommandSaveAsNew || id == kCommandSaveRecord ||
         id == 852 || id == 856 || id == 40005 || id == 40008;
}

LResult EditModeCommand(PerWindow* window, WindowHandle handle, WParam wParam, LParam lParam) {
  EditModeParts& parts = TheEditModeParts();
  // Mapped before the tests below, so a batch button is treated like the command it stands for.
  const std::uint32_t id = parts.mapBatchButton(window, LowWord(wParam));
  EditState& edit = window->edit;
  const bool inBatch = edit.kind == kEditBatch || edit.kind == kEditBatchValidation;
  if (IsBrowseCommand(id) ||
      (IsBatchQuietCommand(id) && !(inBatch && TheMacroRecorder().notRecording() != 0))) {
    // The command is put together again with the mapped id in the low word and the original high
    // word.
    RecordWindowCommand(window, MakeWParam(id, HighWord(wParam)), lParam);
    return 0;
  }
  // Reached only by a quiet command during a batch, since the test above has taken the other
  // cases. It is dropped without a sound.
  if (IsBatchQuietCommand(id)) return 0;
  if (IsSaveCommand(id)) return parts.saveCommand(window, id);
  if ((id >= 824 && id <= 832) || id == 860) {
    parts.batchButton(window, id);
    return 0;
  }
  switch (id) {
    case kCommandCountChange:
      PerWindow::countCurrentChange(window);
      return 0;
    case kCommandUpdate:
      UpdateNow(window);
      return 0;
    case kCommandAutoUpdate:
      window->updateFlags ^= kUpdateAutomaticWhileEditing;
      // Switching the automatic update on brings the other windows up to date at once; switching
      // it off sends nothing.
      if ((window->updateFlags & kUpdateAutomaticWhileEditing) != 0) UpdateNow(window);
      return 0;
    case kCommandGoToFieldIn:
      GoToFieldIn(window, lParam);
      return 0;
    case kCommandCloseWindow:
      SendMessage(handle, kMsgClose, 0, 0);
      return 0;
    case kCommandRefreshMerge:
      RefreshMergeItems(window);
      return 0;
    case kCommandNoBreakSpace:
      // Sent as a typed character, 160 being the no-break space, so it passes the same checks and
      // recording as input from the keyboard.
      SendMessage(handle, kMsgChar, 160, 0);
      return 0;
    case kCommandShowErrors:
    case kCommandValidateAll:
    case kCommandPick:
      parts.validationCommand(window, id);
      return 0;
    case kCommandFind:
      FindCommand(window);
      return 0;
    case kCommandReplaceText:
      ReplaceCommand(window);
      return 0;
    case kCommandFindNextText:
      FindNextCommand(window);
      return 0;
    default:
      // A command that is not known here belongs to the edited field. With no field open, or one
      // still pending, it is neither recorded nor run.
      if (parts.fieldReadyForInput(window)) {
        // The field handlers' commands (Cut, Copy, Paste among them) are
        // played again on every later record of a batch.
        (void)PerWindow::recordAction(window, kMsgCommand, id, lParam);
        edit.handler->command(window, id);
      }
      return 0;
  }
}

// A field control's change replayed: the control of the field sets the
// option again in the edited record.
void ReplayControlChange(PerWindow* window, WParam wParam, LParam lParam) {
  // The low word is the field and the high word the new state: 0x10005 switches the option on for
  // field 5, and lParam says which option.
  const int field = static_cast<int>(wParam & 0xFFFF);
  formats::FieldControl* control = formats::Format::getFieldControl(LayoutOf(window), field);
  formats::TextGenerator* generator = window->edit.editor.generator;
  if (control == nullptr || generator == nullptr) return;
  // The field is repainted only when setOption reports true.
  if (control->setOption(generator, static_cast<int>(lParam), ((wParam >> 16) & 0xFFFF) != 0)) {
    PerWindow::invalidateField(window, window->edit.editor.slot, field);
  }
}

}  // namespace

// A case that breaks goes on to BrowseModeWindowProc at the end, while a case that returns is
// finished here. Cases that call the browse procedure themselves do so because the edited field
// has to be put right after it.
LResult EditModeWindowProc(PerWindow* window, WindowHandle handle, std::uint32_t message,
                           WParam wParam, LParam lParam) {
  EditModeParts& parts = TheEditModeParts();
  EditState& edit = window->edit;
  switch (message) {
    case kMsgDestroy:
      // Sent, so the edit is given up while the window and its state still exist, before the
      // browse procedure handles the destruction.
      SendMessage(handle, kMsgCommand, kCommandQuitWithoutSaving, 0);
      break;
    case kMsgSetFocus:
    case kMsgKillFocus:
      edit.flags =
          message == kMsgSetFocus ? edit.flags | kEditHasFocus : edit.flags & ~kEditHasFocus;
      // Runs for focus gained and lost alike. noteEditField reads the flag set just above and
      // either shows the caret or closes it.
      window->noteEditField(true);
      break;
    case kMsgClose:
      // A result of 0 keeps the window open: the close message does not reach the browse
      // procedure.
      if (parts.confirmClose(window) == 0) return 0;
      break;
    case kMsgMdiActivate:
      // In this message lParam is the handle of the window being activated, so the comparison
      // tells activation from deactivation.
      parts.recordWindowActivated(window, static_cast<WindowHandle>(lParam) == handle);
      break;
    case kEditMsgCancelMode:
      edit.handler->cancelMode(window);
      break;
    case kMsgKeyDown:
      if (parts.keyDown(window, wParam, lParam) == 0) return 0;
      break;
    case kMsgChar:
    case kEditMsgUniChar:
      return parts.character(window, message, wParam, lParam);
    case kMsgCommand:
      // The file closing commands skip the edit commands and go straight to the browse procedure.
      if (LowWord(wParam) == kCommandFileClose || LowWord(wParam) == kCommandFileCloseMacro) break;
      return EditModeCommand(window, handle, wParam, lParam);
    case kMsgTimer:
      if (wParam == kEditTimerDelayedClick) {
        edit.handler->delayedClick(window);
        return 0;
      }
      break;
    case kMsgDrawClipboard:
      parts.updatePastePermissions(window);
      break;
    case kRecordIdleRepaint: {
      // The browse procedure repaints first. The caret is shown afterwards, so that it is not
      // painted over.
      const LResult result = BrowseModeWindowProc(window, handle, message, wParam, lParam);
      edit.batchFlags &= ~kBatchRedisplayPosted;
      window->noteEditField(true);
      return result;
    }
    case kRecordExtraText:
      if (wParam == 1) {
        // Toggles between the extra text and the last ordinary field. When currentField is -1
        // there is no field to return to, and goToField does nothing.
        PerWindow::goToField(window, window->caretField() == 0 ? edit.currentField : 0, true);
        TheMacroRecorder().recordStatement("GoToField");
        window->noteEditField(true);
        return 0;
      }
      break;
    case kRecordChangeFormat: {
      // Order matters: the old field is left under the old format, the browse procedure switches,
      // a field that exists in the new format is chosen, and then it is opened.
      if (!ChangeFormat(window, handle, wParam)) return 0;
      const LResult result = BrowseModeWindowProc(window, handle, message, wParam, lParam);
      ChooseFieldAgain(window);
      Reposition(window);
      return result;
    }
    case kRecordEditIdle1049:
      if ((wParam & 2) != 0) {
        const LResult result = BrowseModeWindowProc(window, handle, message, wParam, lParam);
        window->noteEditField(false);
        Reposition(window);
        return result;
      }
      break;
    case kRecordMessage1051: {
      const LResult result = BrowseModeWindowProc(window, handle, message, wParam, lParam);
      // The browse procedure may move what is on the page, so the edited slot and field are worked
      // out again afterwards.
      Reposition(window);
      return result;
    }
    case kRecordFrameQuery:
      // The answer depends on wParam: 0 gives the editing menu, 5 the number 2, and 2 or 6 a
      // toolbar set of the format. Other values are left to browse mode.
      if (wParam == 0) return reinterpret_cast<LResult>(TheFrame().menuEditing);
      if (wParam == 5) return 2;
      // The format's editing toolbar and Special menu; none (the frame's
      // editing sets) without a format.
      if (wParam == 2 || wParam == 6) {
        const ToolbarSetKind kind =
            wParam == 2 ? ToolbarSetKind::kEditingToolbar : ToolbarSetKind::kEditingMacroMenu;
        return reinterpret_cast<LResult>(
            window->format != nullptr ? window->format->toolbarSet(kind) : nullptr);
      }
      break;
    case kRecordCommandState:
      return static_cast<LResult>(EditModeCommandState(window, static_cast<std::uint32_t>(wParam)));
    case kRecordCurrentRecord:
      // The reference is added for the asker, who has to release it. Without a record copy the
      // answer is null and no count changes.
      if (edit.recordCopy != nullptr) RECHDR::addRef(edit.recordCopy);
      return reinterpret_cast<LResult>(edit.recordCopy);
    case kRecordStatusClick:
      if (IndicatorClick(window, handle, wParam)) return 0;
      break;
    case kRecordEditSave:
      return parts.automationSave(window, lParam);
    case kRecordFieldChanged:
      ChangedRecordArrived(window, handle);
      return 0;
    case kRecordCaretRect:
      return CaretRect(window, wParam, reinterpret_cast<Rect*>(lParam)) ? 1 : 0;
    case kRecordControlNotice:
      // A field control changed its field (wParam the new state << 16 and
      // the field, lParam the option): counted, and played again on the
      // later records of a batch.
      (void)PerWindow::recordAction(window, kRecordToFieldControl, wParam, lParam);
      // The change is recorded above as kRecordToFieldControl and not as this notice, so a replay
      // sets the option through ReplayControlChange.
      PerWindow::countChange(window, static_cast<int>(wParam & 0xFFFF));
      return 0;
    case kRecordToFieldControl:
      ReplayControlChange(window, wParam, lParam);
      return 0;
    default:
      break;
  }
  return BrowseModeWindowProc(window, handle, message, wParam, lParam);
}

}  // namespace norvane::windows
