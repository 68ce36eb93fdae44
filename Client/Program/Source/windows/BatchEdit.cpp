/*
 * Carries one set of edits through a range of records, and does the same for validating them.
 * BatchOperation enters edit mode and gets the lock on the first record, where the user's actions
 * are recorded; saving it leads to either a stop at the next choice or an unattended run. For a
 * later record the steps are: go to it, lock and load it, replay the actions, then show it for
 * review or validate and save it. The dialog's four buttons change meaning with batch.state. Their
 * clicks are posted to the window as commands, or kept for pump() while runBatch is looping.
 */
#include "Client/Program/Source/windows/BatchEdit.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Client/Program/Source/ui/ProgressState.h"
#include "Client/Program/Source/ui/QorvBar.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/EditCommands.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/RecordSaving.h"
#include "Client/Program/Source/windows/RecordValidator.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Window.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// The longest a run without display goes on between records before it looks at messages again. If
// a record takes 50 ms, that is about every fourth record.
constexpr std::uint32_t kBatchPumpIntervalMs = 200;
constexpr WParam kGoToPosition = 1;

// The four buttons of the window's dialog, the third as the dialog has it.
std::vector<int> ButtonIds(const BatchDialog* dialog) {
  // The order matters: the captions in showBatchState and the command tables in MapBatchButton are
  // indexed by a button's place in this list.
  return {kBatchButton1, kBatchButton2,
          dialog->validation() ? kBatchButton3Validation : kBatchButton3, kBatchButton4};
}

std::u16string BatchText(std::uint32_t id) {
  char16_t text[512];
  // Text beyond the 512-character buffer is lost, and a load that fails gives an empty string.
  const int length = LoadInstalledUiStringW(id, text, 512);
  return std::u16string(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

// The captions of a state's string: four parts split at the bar.
std::vector<std::u16string> Captions(std::uint32_t id) {
  std::vector<std::u16string> parts(1);
  for (char16_t c : BatchText(id)) {
    if (c == u'|') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  // Padded or cut to four, because showBatchState reads one entry per button. "A|B||D" gives an
  // empty third caption, and "A|B" two empty ones at the end.
  parts.resize(4);
  return parts;
}

std::u16string StatusLine(std::uint32_t id, long position, long count) {
  char format[256];
  char line[320];
  LoadInstalledUiFormat(id, format, sizeof format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The loaded string must take two long values, the position first and the count second.
  std::snprintf(line, sizeof line, format, position, count);
#pragma GCC diagnostic pop
  return AnsiToUtf16Text(line);
}

bool IsValidationBatch(const PerWindow* window) {
  return window->edit.kind == kEditBatchValidation;
}

// browsePosition counts from 0: with 5 records, position 3 has a next one and position 4 has not.
bool HasNextRecord(PerWindow* window) {
  return window->browsePosition + 1 < window->getRecordCount();
}

ProgressDisplay* BatchProgress() { return CurrentStatusProgress(); }

bool PassesBatchValidation(PerWindow* window, std::uint32_t command) {
  RecordValidator* validator = window->validator();
  // A window without a validator passes. Any result other than S_OK counts as a refusal, other
  // success codes included.
  return validator == nullptr ||
         validator->checkBeforeSave(static_cast<int>(command), false) == S_OK;
}

void ShowDialog(PerWindow* window, int state) {
  // The state is set even when there is no dialog. With one, attach(true) sends later clicks to
  // the window and forgets a press left over from a run.
  PerWindow::setBatchState(window, state);
  BatchDialog* dialog = window->edit.batch.dialog;
  if (dialog == nullptr) return;
  dialog->attach(true);
  dialog->show(true);
  // Shown first: the state's button then takes the focus.
  PerWindow::showBatchState(window);
}

void TellSiblings(PerWindow* window) {
  if (window->window == 0 || window->database == nullptr) return;
  SendToSiblingWindows(window->window, window->window, kRecordDataChanged,
                       reinterpret_cast<WParam>(window->database),
                       PerWindow::getCurrentRecordNumber(window));
}

// Batch validation checks every field of a record, not only those edited.
void CheckWholeRecord(PerWindow* window) {
  RecordValidator* validator = window->validator();
  // Does nothing for Batch Edit. The fetch result is ignored: the fields are marked as due even
  // when part of the record did not arrive.
  if (!IsValidationBatch(window) || validator == nullptr) return;
  (void)FetchBatchRecord(window, BatchProgress());
  validator->markAllDue();
}

// The record is opened for the batch: edit lock, record copy, replay.
// 0 done; 1 passed over (deleted); 2 the batch ends; 3 the lock request
// was cancelled.
int OpenBatchRecord(PerWindow* window) {
  // Whether the record was deleted meanwhile is known once its header is
  // here.
  RECHDR* header = PerWindow::getCurrentRecord(window);
  if (header != nullptr && header->recordCopy != nullptr &&
      StatusState(header->recordCopy->status()) == kStatePending) {
    (void)WaitForConversation(header->recordCopy, BatchProgress());
  }
  const int elsewhere = PerWindow::checkEditedElsewhere(window);
  if (elsewhere == 1) return 1;
  if (elsewhere == 2) return 2;
  // Asks with retry, so a record in use elsewhere lets the user try again. Giving up there returns
  // the in-use status and ends the batch (2); only a cancelled request gives 3.
  const HRESULT permission = PerWindow::requestEditPermission(window, true, BatchProgress());
  if (permission == kHresultCancelled) return 3;
  if (FAILED(permission)) return 2;
  if (PerWindow::loadRecordForEdit(window, false) == 0) {
    PerWindow::dropRecordCopy(window);
    return 2;
  }
  CheckWholeRecord(window);
  return 0;
}

// The edits of the record dropped, when it has a copy.
void RevertRecord(PerWindow* window) {
  if (window->edit.recordCopy != nullptr) RevertEdits(window);
}

// A command deferred while a step ran, now that it has stopped.
bool RunDeferred(PerWindow* window) {
  const std::uint32_t deferred = window->edit.batch.deferred;
  if (deferred == 0) return false;
  // Cleared before the command runs, because the command may start another step that defers a
  // command of its own.
  window->edit.batch.deferred = 0;
  BatchButtonCommand(window, deferred);
  return true;
}

// A button pressed while a step runs: the step is asked to stop, the
// command deferred until it has. True when deferred.
bool DeferWhileRunning(PerWindow* window, std::uint32_t id) {
  BatchData& batch = window->edit.batch;
  if (!batch.stepRunning) return false;
  // One command is kept; a later press replaces an earlier one. Cancelling the progress makes the
  // waiting step return, and RunDeferred then carries the command out.
  batch.deferred = id;
  if (ProgressDisplay* progress = BatchProgress()) progress->cancel();
  return true;
}

intptr_t BatchDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    SetWindowLongPtr(dialog, kDwlpUser, lParam);
    return 1;
  }
  // Null for messages that come before kMsgInitDialog and for those sent while the destructor
  // destroys the window, hence the tests below.
  auto* object = reinterpret_cast<BatchDialog*>(GetWindowLongPtr(dialog, kDwlpUser));
  switch (message) {
    case kMsgActivate:
      NoteModelessDialogActivation(dialog, LowWord(wParam) != 0);
      return 0;
    case kMsgCommand:
      if (object == nullptr || HighWord(wParam) != kBnClicked) return 0;
      object->buttonClicked(static_cast<int>(LowWord(wParam)));
      return 1;
    case kMsgClose:
      // The window's close box acts as the fourth button, so closing means quit or stop according
      // to the state.
      if (object != nullptr) object->buttonClicked(kBatchButton4);
      return 1;
    case kMsgNcDestroy:
      NoteModelessDialogActivation(dialog, false);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// ---- the dialog.

BatchDialog* BatchDialog::create(PerWindow* window, bool validation) {
  RegisterQorvBarClass();
  auto* dialog = new (std::nothrow) BatchDialog(window, validation);
  if (dialog == nullptr) return nullptr;
  const WindowHandle owner = TheFrame().frameWindow != 0 ? TheFrame().frameWindow : window->window;
  dialog->dialog_ = UiCreateDialogW(validation ? kBatchValidationDialog : kBatchEditDialog, owner,
                                    BatchDialogProc, reinterpret_cast<LParam>(dialog));
  // The destructor returns early for a zero handle, so deleting the half-made object touches no
  // window.
  if (dialog->dialog_ == 0) {
    delete dialog;
    return nullptr;
  }
  dialog->lastPump_ = GetTickCount();
  return dialog;
}

BatchDialog::~BatchDialog() {
  if (dialog_ == 0) return;
  // The window's pointer to this object is cleared first, because DestroyWindow sends messages
  // that still reach BatchDialogProc.
  SetWindowLongPtr(dialog_, kDwlpUser, 0);
  DestroyWindow(dialog_);
}

void BatchDialog::attach(bool attached) {
  attached_ = attached;
  pressed_ = 0;
}

void BatchDialog::show(bool visible) {
  if (visible == IsWindowVisible(dialog_)) return;
  ShowWindow(dialog_, visible ? kSwShow : kSwHide);
}

// Detached, the press is kept for pump() to return. Attached, the button's id is posted rather
// than sent, so the command runs after the dialog's procedure has returned; quitting deletes this
// dialog.
void BatchDialog::buttonClicked(int id) {
  if (!attached_) {
    pressed_ = id;
    return;
  }
  if (owner_->window != 0)
    PostLocalMessage(owner_->window, kMsgCommand, static_cast<WParam>(id), 0);
}

// Handles waiting messages until a button is pressed or the queue is empty, and returns the
// pressed id or 0. The press is cleared on return and so is reported once.
int BatchDialog::pump() {
  lastPump_ = GetTickCount();
  Msg message;
  while (pressed_ == 0 && PeekMessage(&message, 0, 0, 0, kPeekRemove)) {
    if (!DispatchPumpedMessage(&message, dialog_)) break;
  }
  // Set again so that time spent handling messages does not count towards the next interval.
  lastPump_ = GetTickCount();
  const int pressed = pressed_;
  pressed_ = 0;
  return pressed;
}

// Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
std::uint32_t BatchDialog::sinceLastPump() const { return GetTickCount() - lastPump_; }

// ---- states and buttons.

void PerWindow::setBatchState(PerWindow* window, int state) { window->edit.batch.state = state; }

void PerWindow::showBatchState(PerWindow* window) {
  BatchDialog* dialog = window->edit.batch.dialog;
  if (dialog == nullptr) return;
  const WindowHandle handle = dialog->window();
  const int state = window->edit.batch.state;
  const std::vector<int> ids = ButtonIds(dialog);
  const std::uint32_t captions = state == kBatchReview         ? kTextBatchReviewButtons
                                 : state == kBatchRunningState ? kTextBatchRunningButtons
                                                               : kTextBatchSavedButtons;
  const std::vector<std::u16string> texts = Captions(captions);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const WindowHandle button = GetDlgItem(handle, ids[i]);
    if (button == 0) continue;
    // A run leaves only the fourth button, which then means stop; the others are hidden and
    // disabled too.
    const bool shown = state != kBatchRunningState || ids[i] == kBatchButton4;
    SetWindowText(button, texts[i]);
    EnableWindow(button, shown);
    ShowWindow(button, shown ? kSwShow : kSwHide);
  }
  std::uint32_t line = IsValidationBatch(window) ? kTextBatchValidated : kTextBatchEdited;
  if (state == kBatchSaved) line = kTextBatchSavedRecord;
  if (state == kBatchSkipped) line = kTextBatchSkippedRecord;
  // The position is shown counting from 1, so browsePosition 4 of 20 records reads as 5 and 20.
  SetDlgItemText(handle, kBatchStatusText,
                 StatusLine(line, window->browsePosition + 1, window->getRecordCount()));
  const WindowHandle focus =
      GetDlgItem(handle, state == kBatchRunningState ? kBatchButton4 : kBatchButton1);
  if (focus != 0 && IsWindowVisible(handle)) SetFocus(focus);
}

void PerWindow::enableBatchButtons(PerWindow* window, bool enable) {
  BatchDialog* dialog = window->edit.batch.dialog;
  if (dialog == nullptr) return;
  for (int id : ButtonIds(dialog)) {
    const WindowHandle button = GetDlgItem(dialog->window(), id);
    // Hidden buttons are left as they are, so enabling the buttons after a lock request does not
    // wake those showBatchState disabled for a run.
    if (button != 0 && IsWindowVisible(button)) EnableWindow(button, enable);
  }
}

// Turns a button's id into the command it means in the present state. The second button is
// kBatchEditMore during review but kBatchRun after a save. Ids that are not batch buttons, and
// windows without a batch dialog, get their id back unchanged.
std::uint32_t MapBatchButton(PerWindow* window, std::uint32_t id) {
  BatchDialog* dialog = window != nullptr ? window->edit.batch.dialog : nullptr;
  if (dialog == nullptr) return id;
  const std::vector<int> ids = ButtonIds(dialog);
  int index = -1;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (static_cast<std::uint32_t>(ids[i]) == id) index = static_cast<int>(i);
  }
  if (index < 0) return id;
  static constexpr std::uint32_t kReview[] = {kBatchSave, kBatchEditMore, kBatchSkip,
                                              kBatchQuitReview};
  static constexpr std::uint32_t kSaved[] = {kBatchNext, kBatchRun, kBatchRunAndDisplay,
                                             kBatchQuitSaved};
  switch (window->edit.batch.state) {
    case kBatchReview:
      return kReview[index];
    case kBatchRunningState:
      return kBatchStop;
    // Covers the skipped state as well as the saved one: in both the choice is how to go on to the
    // next record.
    default:
      return kSaved[index];
  }
}

void BatchButtonCommand(PerWindow* window, std::uint32_t id) {
  BatchData& batch = window->edit.batch;
  switch (id) {
    case kBatchSave:
      if (!PassesBatchValidation(window, kCommandSaveRecordKey)) {
        // The refused record stays open and the dialog steps aside, so the user can correct it.
        if (batch.dialog != nullptr) batch.dialog->show(false);
        return;
      }
      PerWindow::saveAndContinueBatch(window, IsValidationBatch(window) ? 2 : 0);
      return;
    case kBatchEditMore:
      PerWindow::resumeRecording(window);
      if (batch.dialog != nullptr) batch.dialog->show(false);
      return;
    case kBatchSkip:
      if (!DeferWhileRunning(window, id)) PerWindow::skipBatchRecord(window);
      return;
    case kBatchQuitReview:
      if (!DeferWhileRunning(window, id)) PerWindow::quitBatch(window);
      return;
    case kBatchStop:
      // While a step runs the stop is deferred; RunDeferred calls this again later with
      // stepRunning cleared, and the review is shown then.
      if (DeferWhileRunning(window, id)) return;
      ShowDialog(window, kBatchReview);
      return;
    case kBatchNext:
      PerWindow::nextBatchRecord(window);
      return;
    case kBatchRun:
    case kBatchRunAndDisplay:
      PerWindow::runBatch(window, id == kBatchRunAndDisplay);
      return;
    case kBatchQuitSaved:
      if (!DeferWhileRunning(window, id)) PerWindow::quitBatchAfterSave(window);
      return;
    default:
      return;
  }
}

// ---- the batch's steps.

HRESULT PerWindow::requestEditPermission(PerWindow* window, bool retry, ProgressDisplay* progress) {
  // One pass per attempt, with a new command each time. The loop repeats only when the record is
  // in use, retry is allowed and the user chooses Retry.
  for (;;) {
    RECHDR* record = getCurrentRecord(window);
    if (record == nullptr) return kHresultNoRecord;
    auto* command = new LoadFieldsCommand(record);
    if (command == nullptr) return E_OUTOFMEMORY;
    enableBatchButtons(window, false);
    // Marks the wait, during which commands still arrive: skip, quit and stop are then deferred by
    // DeferWhileRunning instead of changing the record under the request.
    window->edit.batch.stepRunning = true;
    HRESULT status = command->run();
    if (status == COMMAND_PENDING) {
      ModalCommandLoop loop(command, progress, kTextRequestingEdit);
      status = loop.run();
    }
    // The loop ended before the request did, so it is cancelled and reported as kHresultCancelled,
    // which OpenBatchRecord turns into 3.
    if (status == COMMAND_PENDING) {
      command->cancel();
      status = kHresultCancelled;
    }
    window->edit.batch.stepRunning = false;
    enableBatchButtons(window, true);
    // Taken before Release, as the command may not outlive it and the message below needs the
    // name.
    std::u16string holder = command->holder();
    command->Release();
    if (status != kHresultInUse) return status;
    const std::u16string text = EditRefusalText(holder);
    const int answer = ShowInstalledMessageBoxW(
        window->window, 0, text.c_str(), BatchText(kTextEditCaption).c_str(),
        (retry ? kMbRetryCancel : kMbOk) | kMbIconExclamation);
    if (!retry || answer != kIdRetry) return status;
  }
}

bool PerWindow::goToNextBatchRecord(PerWindow* window) {
  if (window->database == nullptr || window->database->conversation == nullptr) return false;
  if (!HasNextRecord(window)) return false;
  // Sent, not posted, so the window has handled the move before the caller opens the record.
  SendMessage(window->window, kRecordGoTo, kGoToPosition, window->browsePosition + 1);
  ++window->edit.batch.passed;
  return true;
}

// how is 0 to stop with the saved buttons, 1 to run with display and 2 to run without. Recording
// stops first and keeps its actions for the replay. If the save fails the record stays in edit
// mode; after the last record the batch ends.
void PerWindow::saveAndContinueBatch(PerWindow* window, int how) {
  stopRecording(window, false);
  if (SaveEditedRecord(window, true, BatchProgress(), true) == 0) return;
  if (!HasNextRecord(window)) {
    leaveEditMode(window);
    return;
  }
  if (IsValidationBatch(window)) how = 2;
  if (how == 0) {
    ShowDialog(window, kBatchSaved);
    return;
  }
  runBatch(window, how == 1);
}

void PerWindow::nextBatchRecord(PerWindow* window) {
  EditState& edit = window->edit;
  // Repeats only to pass over deleted records; every other outcome returns or leaves the loop with
  // an opened record.
  for (;;) {
    if (!goToNextBatchRecord(window)) {
      leaveEditMode(window);
      return;
    }
    const int opened = OpenBatchRecord(window);
    if (opened == 1) continue;
    if (opened == 2) {
      leaveEditMode(window);
      return;
    }
    if (opened == 3) {
      // The skipped state is shown before the deferred command runs, so that whatever the command
      // shows or closes comes last.
      ShowDialog(window, kBatchSkipped);
      (void)RunDeferred(window);
      return;
    }
    break;
  }
  edit.batchFlags |= kBatchShowEach;
  if (replayActions(window->window, window, BatchProgress()) < 0) {
    // A record replayed only in part is not kept: its copy is dropped before edit mode ends.
    dropRecordCopy(window);
    leaveEditMode(window);
    return;
  }
  TellSiblings(window);
  ShowDialog(window, kBatchReview);
}

// Undoes the edits but stays on the record; the dialog's next choice moves on. On the last record
// the batch ends instead.
void PerWindow::skipBatchRecord(PerWindow* window) {
  RevertRecord(window);
  if (!HasNextRecord(window)) {
    leaveEditMode(window);
    return;
  }
  ShowDialog(window, kBatchSkipped);
}

void PerWindow::quitBatch(PerWindow* window) {
  RevertRecord(window);
  leaveEditMode(window);
}

void PerWindow::quitBatchAfterSave(PerWindow* window) { leaveEditMode(window); }

// Loops over the following records until none is left, a step fails or the user is needed. With
// display each record is repainted, sibling windows are told and messages are handled every time;
// without it, messages wait for the pump interval.
void PerWindow::runBatch(PerWindow* window, bool display) {
  EditState& edit = window->edit;
  BatchData& batch = edit.batch;
  BatchDialog* dialog = batch.dialog;
  // The window may go while the run pumps: it is held until the run ends.
  window->addRef();
  edit.batchFlags |= kBatchRunning;
  edit.batchFlags = display ? edit.batchFlags | kBatchShowEach : edit.batchFlags & ~kBatchShowEach;
  TheEditModeParts().tellBrowseTool(kToolEditingEnded, display ? 0 : 1, 0);
  if (dialog != nullptr) {
    // Detached, so a click is remembered for pump() and acted on between records rather than
    // posted into the middle of one.
    dialog->attach(false);
    setBatchState(window, kBatchRunningState);
    dialog->show(true);
    showBatchState(window);
  }
  // Stays true when the run should end edit mode itself. It is cleared where the run stops on a
  // record for the user, or where edit mode has already ended.
  bool leave = true;
  while (window->inEditMode()) {
    if (!goToNextBatchRecord(window)) break;
    const int opened = OpenBatchRecord(window);
    if (opened == 1) continue;
    if (opened == 2) break;
    if (opened == 3) {
      ShowDialog(window, kBatchSkipped);
      leave = false;
      break;
    }
    if (replayActions(window->window, window, BatchProgress()) < 0) {
      // quitBatch has left edit mode already, so leave is cleared to avoid doing it twice.
      quitBatch(window);
      leave = false;
      break;
    }
    if (display) {
      // Keeps a single repaint message in the queue, however many records pass before it is
      // handled.
      if ((edit.batchFlags & kBatchRedisplayPosted) == 0) {
        edit.batchFlags |= kBatchRedisplayPosted;
        PostLocalMessage(window->window, kRecordIdleRepaint, 0, 0);
      }
      TellSiblings(window);
    }
    if (!PassesBatchValidation(window, display ? kCommandSaveAndNext : kCommandSaveAndEnd)) {
      // The user corrects the record; the dialog's buttons go on.
      if (dialog != nullptr) {
        dialog->attach(true);
        dialog->show(true);
        showBatchState(window);
      }
      leave = false;
      break;
    }
    int pressed = 0;
    if (dialog != nullptr && (display || dialog->sinceLastPump() >= kBatchPumpIntervalMs)) {
      showBatchState(window);
      pressed = dialog->pump();
    }
    // Messages handled by the pump can end edit mode, in which case there is no record left to
    // save.
    if (!window->inEditMode()) {
      leave = false;
      break;
    }
    // The press is acted on before the save, so this record has its replayed edits but is not
    // stored: Batch Edit offers it for review, while validation reverts it and quits.
    if (pressed == kBatchButton4) {
      if (IsValidationBatch(window)) {
        quitBatch(window);
      } else {
        ShowDialog(window, kBatchReview);
      }
      leave = false;
      break;
    }
    // A failed save breaks out with leave still true, so the batch ends.
    if (SaveEditedRecord(window, false, BatchProgress(), display) == 0) break;
  }
  if (leave) leaveEditMode(window);
  // A run that stopped on a record shows the status line again.
  if (window->inEditMode()) TheEditModeParts().tellBrowseTool(kToolEditingEnded, 0, 0);
  edit.batchFlags &= ~kBatchRunning;
  // A deferred command waits until the run's flags are settled, and is dropped with the batch if
  // edit mode has ended.
  if (window->inEditMode()) (void)RunDeferred(window);
  // Must be the last use of the window; this may be the reference that kept it alive.
  window->release();
}

// ---- starting and ending.

std::uint32_t EditModeParts::mapBatchButton(PerWindow* window, std::uint32_t id) {
  return MapBatchButton(window, id);
}
void EditModeParts::batchButton(PerWindow* window, std::uint32_t id) {
  BatchButtonCommand(window, id);
}
bool EditModeParts::startBatch(PerWindow* window, int kind) { return StartBatch(window, kind); }
void EditModeParts::endBatch(PerWindow* window) { EndBatch(window); }

// Other kinds of editing need no list or dialog and succeed at once. False means that one of the
// two could not be made.
bool StartBatch(PerWindow* window, int kind) {
  if (kind != kEditBatch && kind != kEditBatchValidation) return true;
  if (!StartActionList(window)) return false;
  window->edit.batch.dialog = BatchDialog::create(window, kind == kEditBatchValidation);
  return window->edit.batch.dialog != nullptr;
}

// Puts the batch data back to its starting values. Clearing batchFlags also removes
// kBatchActionList, so resumeRecording has no effect until a new batch has its list.
void EndBatch(PerWindow* window) {
  BatchData& batch = window->edit.batch;
  delete batch.dialog;
  batch.dialog = nullptr;
  batch.clear();
  batch.state = kBatchReview;
  batch.deferred = 0;
  batch.passed = 0;
  batch.stepRunning = false;
  window->edit.batchFlags = 0;
}

namespace {

// Batch Edit and Batch Validation: edit mode entered with kind 3 or 4, the
// lock of the current record asked for; once it is held the record is
// opened, recording starts (Batch Edit) or the record is saved at once,
// which starts the validation run (Batch Validation).
class BatchOperation final : public CommandOperation {
 public:
  BatchOperation(Command* inner, PerWindow* window, std::uint32_t id)
      : CommandOperation(inner), window_(window), id_(id) {
    // The lock request can outlast the call that started it, so the window is held for as long as
    // the operation exists.
    window_->addRef();
  }
  ~BatchOperation() override { window_->release(); }

  // The checks that can refuse come before edit mode is entered, so refusing there leaves nothing
  // to undo. entered_ tells onFinished that later failures do.
  HRESULT start() override {
    if (window_->inEditMode()) return selection::kHresultRecordBeingEdited;
    EndStepBrowseMode(window_);
    if (PerWindow::checkEditedElsewhere(window_) != 0) return kHresultCancelled;
    const int kind = id_ == kCommandBatchValidation ? kEditBatchValidation : kEditBatch;
    if (PerWindow::enterEditMode(window_, kind) == 0) return E_OUTOFMEMORY;
    entered_ = true;
    return CommandOperation::start();
  }
  void onSuccess() override {
    const bool validation = id_ == kCommandBatchValidation;
    // Batch Edit records from here. Validation does so only when notRecording() returns 0.
    if (!validation || TheMacroRecorder().notRecording() == 0) PerWindow::resumeRecording(window_);
    started_ = PerWindow::loadRecordForEdit(window_, false) != 0;
    if (!started_) {
      setStatus(E_OUTOFMEMORY);
      return;
    }
    CheckWholeRecord(window_);
    EditState& edit = window_->edit;
    // Flipping the flag where the two differ makes kBatchToggled equal to the present extra text
    // state, which replayActions compares on later records.
    if (((edit.flags & kEditInExtraText) != 0) != ((edit.batchFlags & kBatchToggled) != 0))
      edit.batchFlags ^= kBatchToggled;
    if (window_->window != 0) InvalidateRect(window_->window, nullptr, false);
    PerWindow::refreshEditIndicators(window_);
    if (validation) {
      ShowDialog(window_, kBatchRunningState);
      // Posted, so that this operation can finish before the save and the run it starts.
      PostLocalMessage(window_->window, kMsgCommand, kCommandSaveRecord, 0);
    }
  }
  void onFinished() override {
    // Leaves a successfully opened record alone, and does nothing if edit mode was not entered.
    // Otherwise the lock was refused or loading failed, and edit mode is undone.
    if (started_ || !entered_) return;
    PerWindow::dropRecordCopy(window_);
    PerWindow::leaveEditMode(window_);
  }

 private:
  PerWindow* window_;
  std::uint32_t id_;
  bool entered_ = false;
  bool started_ = false;
};

}  // namespace

Command* CreateBatchCommand(PerWindow* window, std::uint32_t id) {
  auto* inner = new LoadFieldsCommand(PerWindow::getCurrentRecord(window));
  if (inner == nullptr) return nullptr;
  auto* operation = new BatchOperation(inner, window, id);
  // Gives up this function's own reference once the operation has been handed the inner command.
  inner->Release();
  return operation;
}

void RegisterBatchCommandHandlers() {
  // A function-local static: the handler is built on the first call, and further calls add no
  // second one.
  static EditingCommandHandler handler(kCommandBatchEdit, kCommandBatchValidation,
                                       &CreateBatchCommand);
}

}  // namespace norvane::windows
