#pragma once
// Edit mode of a record window: the window either browses or edits one
// record. Entering it (PerWindow::enterEditMode) resets the edit state and
// sets the edit-mode bit; once the record copy is there,
// PerWindow::startEditing opens the first field; PerWindow::leaveEditMode
// goes back to browsing. While the bit is set every message of the window
// goes through EditModeWindowProc, which passes what it does not handle to
// the browse-mode procedure.
//
// What later parts do in edit mode (validation, spelling, keys and
// characters, batch editing, paste permissions, the browse tool's
// indicators, saving) is reached through the EditModeParts seam, whose
// defaults pass or do nothing, but for validation and saving, which go to
// the window's validator and to RecordSaving.h.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/com/HResult.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::windows {

// Private messages of edit mode (beside those of browse mode).
inline constexpr std::uint32_t kRecordCommandState = 1056;
inline constexpr std::uint32_t kRecordEditSave = 1112;   // lParam: the save request
inline constexpr std::uint32_t kRecordCaretRect = 1225;  // wParam position, lParam Rect*
inline constexpr std::uint32_t kRecordControlNotice = 1355;
inline constexpr std::uint32_t kRecordToFieldControl = 1356;
inline constexpr std::uint32_t kRecordMessage1051 = 1051;

// Messages to the browse tool (the frame's indicator strip).
inline constexpr std::uint32_t kToolEditKind = 1052;
inline constexpr std::uint32_t kToolFieldName = 1054;
inline constexpr std::uint32_t kToolFieldKind = 1055;
inline constexpr std::uint32_t kToolInsertMode = 1060;
inline constexpr std::uint32_t kToolEditingEnded = 1348;

// Commands of edit mode.
inline constexpr std::uint32_t kCommandUndo = 441;
inline constexpr std::uint32_t kCommandGoToField = 444;
inline constexpr std::uint32_t kCommandCountChange = 738;
inline constexpr std::uint32_t kCommandNewRecord = 802;
inline constexpr std::uint32_t kCommandEditAtClick = 809;
inline constexpr std::uint32_t kCommandQuitWithoutSaving = 810;
inline constexpr std::uint32_t kCommandEditRecord = 813;
inline constexpr std::uint32_t kCommandBatchEdit = 815;
inline constexpr std::uint32_t kCommandSaveAsNew = 817;
inline constexpr std::uint32_t kCommandSaveRecord = 819;
inline constexpr std::uint32_t kCommandIndexOnOff = 820;
inline constexpr std::uint32_t kCommandUpdate = 822;
inline constexpr std::uint32_t kCommandAutoUpdate = 823;
inline constexpr std::uint32_t kCommandGoToFieldIn = 833;  // lParam: the field
inline constexpr std::uint32_t kCommandCloseWindow = 843;
inline constexpr std::uint32_t kCommandRefreshMerge = 844;
inline constexpr std::uint32_t kCommandPick = 864;
inline constexpr std::uint32_t kCommandBatchValidation = 865;
inline constexpr std::uint32_t kCommandShowErrors = 867;
inline constexpr std::uint32_t kCommandOpenObject = 1200;
inline constexpr std::uint32_t kCommandDuplicateRecord = 1317;
inline constexpr std::uint32_t kCommandValidateAll = 40007;
inline constexpr std::uint32_t kCommandNoBreakSpace = 40087;

// updateFlags bit: automatic update while editing.
inline constexpr std::uint32_t kUpdateAutomaticWhileEditing = 0x2000000;

// Texts.
inline constexpr std::uint32_t kTextFormatWithoutFields = 4159;
inline constexpr std::uint32_t kTextFormatWithoutFieldsCaption = 4158;

// Result of the members of the Window object outside edit mode.
inline constexpr HRESULT kHresultNotEditing = hresultFrom(0x8004120Fu);
inline constexpr HRESULT kHresultNoSuchField = hresultFrom(0x8004121Cu);
// setActiveField's delta that only waits for the current record's data.
inline constexpr std::int32_t kWaitForRecordData = 0x0b00b1e5;

// What other parts do in edit mode; every default passes or does nothing.
class EditModeParts {
 public:
  virtual ~EditModeParts() = default;

  // ---- validation (the window's RecordValidator, EditValidation.h by
  // default).
  // Entering edit mode: the validator built for the window's format file
  // and reset.
  virtual void buildValidator(PerWindow* window);
  // The record copy is handed over and validation starts.
  virtual void startValidation(PerWindow* window, int spellingOption);
  // A change in the field (every change a handler counts).
  virtual void fieldChanged(PerWindow* window, int field);
  // The caret leaves the field for another one (PerWindow::openField); 0
  // passes. Leaving edit mode checks nothing.
  virtual int checkField(PerWindow* window, int field);
  // The record copy goes: the validator forgets its record.
  virtual void clearValidatedRecord(PerWindow* window);
  // The Validation window hidden.
  virtual void closeErrorDisplay(PerWindow* window);
  // A validation popup that shows is moved off the edited field.
  virtual void keepPopupClearOfField(PerWindow* window);
  // The record window became the active MDI child or stopped being it: a
  // Validation window that was asked for shows only with it.
  virtual void recordWindowActivated(PerWindow* window, bool active);
  // The caret moved to a point of the screen: a validation popup that
  // shows and is not active moves off it.
  virtual void caretMoved(PerWindow* window, Point screen);

  // ---- spelling (EditSpelling.h by default): the window's session made
  // on entering edit mode, opened when highlighting goes on, and the field
  // repainted to show its marks.
  virtual void loadSpellingSettings(PerWindow* window);
  virtual void openSpellingChecker(PerWindow* window);
  virtual void recheckSpelling(PerWindow* window, int field);

  // ---- keys and characters of edit mode. The defaults give them to the
  // edited field's handler; a refused character beeps.
  virtual LResult keyDown(PerWindow* window, WParam key, LParam lParam);
  virtual LResult character(PerWindow* window, std::uint32_t message, WParam character,
                            LParam lParam);

  // ---- saving and quitting (819, 817, 810 and their forms, message 1112
  // with its EditSaveRequest, closing): RecordSaving.h by default.
  virtual LResult saveCommand(PerWindow* window, std::uint32_t id);
  virtual LResult automationSave(PerWindow* window, LParam request);
  // WM_CLOSE in edit mode: the result of asking (1 closes).
  virtual LResult confirmClose(PerWindow* window);

  // ---- batch editing and the action list (BatchEdit.h by default).
  // The command id through the batch buttons' mapping.
  virtual std::uint32_t mapBatchButton(PerWindow* window, std::uint32_t id);
  // The batch buttons' commands, 824 to 832 and 860.
  virtual void batchButton(PerWindow* window, std::uint32_t id);
  // Kinds 3 and 4: the action list and the batch dialog; false when they
  // cannot be made.
  virtual bool startBatch(PerWindow* window, int kind);
  virtual void endBatch(PerWindow* window);

  // ---- paste permissions and the paste indicator: by default the
  // permissions brought up to date and the browse tool's indicator set.
  virtual void updatePastePermissions(PerWindow* window);

  // ---- the frame's browse tool and picture tools. The indicators go to
  // the frame's status window by default.
  virtual void tellBrowseTool(std::uint32_t message, WParam wParam, LParam lParam);
  virtual void tellPictureTools(PerWindow* window, bool editing, bool fixed) {
    (void)window, (void)editing, (void)fixed;
  }
  virtual void toolbarChanged(int code) { (void)code; }
  // The field-kind indicator of a text field: the index state at the caret.
  virtual WParam textFieldKind(PerWindow* window) {
    (void)window;
    return 0;
  }
  // The text operations' undo count (negative: redo), for Undo's state.
  virtual int undoCount(PerWindow* window) { return TextUndoCount(window->edit.text); }
  // The edited field has a pick list; validation is 0 active, 1 inactive,
  // 2 switched off for the window.
  virtual bool hasPickList(PerWindow* window);
  virtual int validationState(PerWindow* window);
  // Show Errors (867), Validate All (40007) and Pick... (864).
  virtual void validationCommand(PerWindow* window, std::uint32_t id);
  // The edited field's data are all there.
  virtual bool fieldReadyForInput(PerWindow* window);
};

EditModeParts& TheEditModeParts();
// Installs parts (null: the defaults again); returns the previous ones.
EditModeParts* InstallEditModeParts(EditModeParts* parts);

// Every message of a record window while its edit-mode bit is set; the
// result is the window procedure's.
LResult EditModeWindowProc(PerWindow* window, WindowHandle handle, std::uint32_t message,
                           WParam wParam, LParam lParam);

// The status line follows the window when it is the active one (or no
// window is): edit mode's kind and indicators, or browse mode.
void ShowEditModeInStatus(PerWindow* window);

// The window goes: the field it noted is forgotten.
void ForgetEditFieldNote(const PerWindow* window);

// The command state in edit mode (message 1056).
std::uint32_t EditModeCommandState(PerWindow* window, std::uint32_t id);
// The ids whose edit-mode state replaces their browse-mode one.
bool IsEditModeStateCommand(std::uint32_t id);

// Scrolls the edited field's pane so that the caret (field position x,
// width wide) shows across; nothing for the extra text.
void ScrollFieldToCaretH(PerWindow* window, int x, int width);
// Scrolls the pane so that the caret line (field position y) shows, by
// steps of a third of the page; reference is how far above y must show.
void AdjustEditScrollV(PerWindow* window, int y, int reference);

}  // namespace norvane::windows
