/*
 * Runs a modeless progress window from creation to destruction. The dialog procedure finds its
 * object through the window's user slot and turns a button press into either a waiting command in
 * state_ or a message posted to the owner; pump() later hands the waiting command to its caller
 * and clears it. The text setters only store; refreshText() carries the text to the control, from
 * a pump or, when an owner is set, from setDone(). Showing and hiding are a pair, since show(1)
 * disables windows and may push a help context that show(0) has to undo.
 */
#include "Client/Program/Source/ui/ProgressDialog.h"

#include <cstdarg>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/CommandTimeWindows.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/QorvBar.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

namespace {

// Handed to DispatchPumpedMessage by the pumps. It is cleared on deactivation, in the destructor
// and at kMsgNcDestroy, so that a pump is not given the handle of a dialog that has gone.
WindowHandle g_activeModeless = 0;

// Null before kMsgInitDialog has filled the slot and again once the destructor has zeroed it, so
// callers check the result.
ProgressDialog* dialogObject(WindowHandle dialog) {
  return reinterpret_cast<ProgressDialog*>(GetWindowLongPtr(dialog, kDwlpUser));
}

// The object pointer travels as the creation parameter and comes back as the lParam of
// kMsgInitDialog. Returns 0 when the module or the template is not found.
WindowHandle makeDialog(std::uint32_t dialogId, WindowHandle parent, ProgressDialog* object) {
  ModuleHandle module = UiResourceModule();
  const ResourceEntry* entry =
      module == nullptr ? nullptr
                        : module->find(kResourceDialog, static_cast<std::uint16_t>(dialogId));
  if (entry == nullptr) return 0;
  return CreateDialogIndirect(entry->bytes.data(), entry->bytes.size(), parent, ProgressDialogProc,
                              reinterpret_cast<LParam>(object));
}

}  // namespace

WindowHandle ActiveModelessDialog() { return g_activeModeless; }

void NoteModelessDialogActivation(WindowHandle dialog, bool active) {
  if (active) {
    // Only the noted dialog can clear the note: if B activates before A's deactivation arrives,
    // A's late message leaves B in place.
    g_activeModeless = dialog;
  } else if (g_activeModeless == dialog) {
    g_activeModeless = 0;
  }
}

ProgressDialog* CreateProgressDialog(WindowHandle parent, std::uint32_t dialogId,
                                     std::uint32_t captionId, std::uint32_t helpContext) {
  // The template names the bar by its window class, so the class has to exist before the dialog is
  // made.
  RegisterQorvBarClass();
  if (dialogId == 0) {
    dialogId = kStandardProgressDialog;
    if (helpContext == 0) helpContext = kStandardProgressDialog;
  }
  auto* object = PrivateHeapNew<ProgressDialog>();
  if (object == nullptr) return nullptr;
  object->dialog_ = makeDialog(dialogId, parent, object);
  AddCommandTimeWindow(GetDlgItem(object->dialog_, kIdCancel));
  object->reset();
  object->state_.helpContext = helpContext;
  if (object->dialog_ != 0 && captionId != 0) SetWindowTextFmt(object->dialog_, captionId);
  return object;
}

// The object was built on the private heap, so it is destroyed and freed by hand; a plain delete
// would give the memory to the wrong heap.
void DestroyProgressDialog(ProgressDisplay* display) {
  if (display == nullptr) return;
  display->~ProgressDisplay();
  PrivateHeapFree(display);
}

ProgressDialog::~ProgressDialog() {
  // Points at a local of a pump() still on the stack. Clearing it tells that pump to return
  // without touching members of this object.
  if (pumpAlive_ != nullptr) *pumpAlive_ = false;
  end();
  if (g_activeModeless == dialog_) g_activeModeless = 0;
  if (dialog_ != 0) {
    RemoveCommandTimeWindow(GetDlgItem(dialog_, kIdCancel));
    // Zeroed before DestroyWindow, so that messages sent during destruction find no object to act
    // on.
    SetWindowLongPtr(dialog_, kDwlpUser, 0);
    DestroyWindow(dialog_);
  }
  FreeWindowList(disabled_);
}

// Command -1 means that no button waits. The in-pump flag is left alone, so a run begun from
// inside a pump still cannot start a nested one.
void ProgressDialog::reset() {
  state_.flags &= ~(kProgressComplete | kProgressTextChanged);
  state_.command = -1;
  state_.lastPoll = GetTickCount();
}

int ProgressDialog::peekCancelClick(Msg* message, int remove) {
  if (canCancel() == 0) return 0;
  return PeekMessage(message, GetDlgItem(dialog_, kIdCancel), kMsgMouseFirst, kMsgMouseWheel,
                     remove != 0 ? kPeekRemove : kPeekNoRemove)
             ? 1
             : 0;
}

int ProgressDialog::canCancel() {
  const WindowHandle button = GetDlgItem(dialog_, kIdCancel);
  return active_ && button != 0 && IsWindowEnabled(button) ? 1 : 0;
}

// Any button identifier above 0 counts, not just Cancel; -1 and 0 do not.
int ProgressDialog::isCancelled() { return state_.command > 0 ? 1 : 0; }

void ProgressDialog::cancel() {
  const WindowHandle button = GetDlgItem(dialog_, kIdCancel);
  if (button == 0 || !IsWindowEnabled(button)) return;
  // Sent, not posted: the dialog procedure has run when this returns, so without an owner
  // isCancelled() is already 1.
  SendMessage(dialog_, kMsgCommand, MakeWParam(kIdCancel, kBnClicked), static_cast<LParam>(button));
}

// With stringId 0 the text of the previous run stays. Nothing is shown here; a position, changed
// text or the show-later timer does that.
void ProgressDialog::begin(std::uint32_t stringId) {
  reset();
  active_ = true;
  if (stringId != 0) setTextFormat(stringId);
}

void ProgressDialog::end() {
  show(0);
  if (showLaterPending_ && dialog_ != 0) KillTimer(dialog_, kShowLaterTimer);
  showLaterPending_ = false;
  active_ = false;
}

int ProgressDialog::isActive() { return active_ ? 1 : 0; }

WindowHandle ProgressDialog::window() { return dialog_; }

void ProgressDialog::resetState() { stateWord_ = 3; }

void ProgressDialog::setMode(std::int32_t mode) { state_.mode = mode; }

void ProgressDialog::setFormatFile(FormatFile* formatFile) { state_.formatFile = formatFile; }

WindowHandle ProgressDialog::setOwner(WindowHandle owner) {
  const WindowHandle previous = state_.owner;
  state_.owner = owner;
  return previous;
}

void ProgressDialog::setTotal(std::int32_t total) {
  state_.range = total;
  SendDlgItemMessage(dialog_, kProgressBarItem, kBarSetRange, 0, total);
}

// -1 means complete: with a total of 10 the recorded position becomes 10 and the complete flag
// keeps a hidden dialog hidden. Any other value clears the flag, so a run can go on after
// completion.
void ProgressDialog::setDone(std::int32_t done) {
  std::int32_t position = done;
  if (done == -1) {
    position = state_.range;
    state_.flags |= kProgressComplete;
  } else {
    state_.flags &= ~kProgressComplete;
  }
  if (state_.owner != 0) refreshText();
  // The first position shows a hidden dialog, unless showLater() is still waiting; then the timer
  // decides.
  if (dialog_ != 0 && !IsWindowVisible(dialog_) && (state_.flags & kProgressComplete) == 0 &&
      !showLaterPending_) {
    show(1);
  }
  if (position != state_.position) {
    state_.position = position;
    SendDlgItemMessage(dialog_, kProgressBarItem, kBarSetPosition, 0, done);
  }
}

void ProgressDialog::showLater() {
  if (showLaterPending_ || dialog_ == 0) return;
  // The pending flag is set only if the timer exists. Otherwise nothing would ever clear it and
  // setDone() would keep the dialog hidden.
  if (SetTimer(dialog_, kShowLaterTimer, kShowLaterDelayMs) != 0) showLaterPending_ = true;
}

void ProgressDialog::onTimer() {
  KillTimer(dialog_, kShowLaterTimer);
  showLaterPending_ = false;
  // A run that ended (or completed) before the delay stays unseen.
  if (active_ && (state_.flags & kProgressComplete) == 0) show(1);
}

// Returns the earlier visibility, not success: show(1) on a hidden dialog gives 0, and show(0) on
// a visible one gives 1.
int ProgressDialog::show(int visible) {
  if (dialog_ == 0) return 0;
  const bool wasVisible = IsWindowVisible(dialog_);
  if (visible != 0) {
    if (wasVisible) return 1;
    disabled_ = CollectThreadWindows();
    EnableWindow(dialog_, true);
    PlaceAboveThreadWindows(dialog_);
    // With no active window in this thread the user is working elsewhere, so the dialog appears
    // without taking the activation.
    ShowWindow(dialog_, GetActiveWindow() != 0 ? kSwShow : kSwShowNa);
    EnableWindowList(disabled_, false, dialog_);
    if (state_.helpContext != 0) helpPushed_ = PushHelpContext(state_.helpContext) != 0;
    return 0;
  }
  if (!wasVisible) return 0;
  // The other windows are enabled before the dialog hides; if they were still disabled, the system
  // could pass the activation to another program.
  EnableWindowList(disabled_, true, dialog_);
  FreeWindowList(disabled_);
  disabled_ = nullptr;
  ShowWindow(dialog_, kSwHide);
  if (helpPushed_) PopHelpContext();
  helpPushed_ = false;
  return 1;
}

int ProgressDialog::showBar(int visible) {
  const WindowHandle bar = GetDlgItem(dialog_, kProgressBarItem);
  if (bar == 0) return 0;
  return ShowWindow(bar, visible != 0 ? kSwShow : kSwHide) ? 1 : 0;
}

// Returns whether the button was enabled, not whether it was visible. Hiding also disables it,
// which makes canCancel() and cancel() refuse.
int ProgressDialog::showCancel(int visible) {
  const WindowHandle button = GetDlgItem(dialog_, kIdCancel);
  if (button == 0) return 0;
  const int wasEnabled = IsWindowEnabled(button) ? 1 : 0;
  EnableWindow(button, visible != 0);
  ShowWindow(button, visible != 0 ? kSwShow : kSwHide);
  return wasEnabled;
}

void ProgressDialog::setTextFormat(std::uint32_t stringId, ...) {
  va_list args;
  va_start(args, stringId);
  StoreProgressFormat(&state_, stringId, 256, 300, args);
  va_end(args);
}

void ProgressDialog::setText(const char* text) { StoreProgressText(&state_, text); }

// The other dialog's caption becomes the text line here; this window's own caption is not changed.
void ProgressDialog::setTitleFromDialog(std::uint32_t dialogId) {
  char16_t caption[256] = {};
  DialogCaption(dialogId, caption, 255);
  StoreProgressText(&state_, Utf16ToAnsiText(caption).c_str());
}

void ProgressDialog::setTermText(const std::uint8_t* bytes, std::int32_t length) {
  StoreProgressTerm(&state_, bytes, length);
}

int ProgressDialog::getText(char* buffer) { return CopyProgressText(state_, buffer); }

void ProgressDialog::refreshText() {
  if ((state_.flags & kProgressTextChanged) == 0) return;
  state_.flags &= ~kProgressTextChanged;
  if (dialog_ == 0) return;
  if (active_ && !IsWindowVisible(dialog_) && (state_.flags & kProgressComplete) == 0 &&
      !showLaterPending_) {
    show(1);
  }
  const std::string line = ProgressLineText(state_, state_.textLength);
  SetDlgItemText(dialog_, kProgressTextItem, AnsiToUtf16Text(line));
}

int ProgressDialog::pump() {
  state_.lastPoll = GetTickCount();
  refreshText();
  // Messages handled by the loop below may call pump() again. The inner call refreshes the text
  // and leaves the queue to the outer loop.
  if ((state_.flags & kProgressInPump) != 0) return 0;
  state_.flags |= kProgressInPump;
  bool alive = true;
  pumpAlive_ = &alive;
  // A button pressed before this pump is reported by it, not dropped.
  int result = state_.command > 0 ? state_.command : 0;
  Msg message;
  while (result == 0 && PeekMessage(&message, 0, 0, 0, kPeekRemove)) {
    const bool goOn = DispatchPumpedMessage(&message, g_activeModeless);
    // Has to come straight after the dispatch: a handler may have destroyed this object, and then
    // only locals may be used.
    if (!alive) return 0;
    if (state_.command != -1 && state_.command != 0) result = state_.command;
    if (!goOn) break;
  }
  // A button pressed while the toolkit's own events were handled (inside
  // PeekMessage, with no message of ours left) is reported too.
  if (result == 0 && state_.command > 0) result = state_.command;
  pumpAlive_ = nullptr;
  // Consumes the press, so each one is returned once: after a result of 2, isCancelled() is 0
  // again.
  state_.command = -1;
  state_.flags &= ~kProgressInPump;
  return result;
}

int ProgressDialog::report(int force) {
  if (force == 0 && SinceLastPoll(state_) < kDialogPollIntervalMs) return 0;
  const int result = pump();
  state_.lastPoll = GetTickCount();
  return result;
}

void ProgressDialog::restartTimer() { state_.lastPoll = GetTickCount(); }

int ProgressDialog::reportDue() { return SinceLastPoll(state_) >= kDialogPollIntervalMs ? 1 : 0; }

int ProgressDialog::pumpMessages() { return pump(); }

void ProgressDialog::placeOver(WindowHandle dialog, int controlId, int toTop) {
  (void)dialog, (void)controlId, (void)toTop;
}

intptr_t ProgressDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                            LParam lParam) {
  if (message == kMsgInitDialog) {
    // Stored first, since later messages reach the object through this slot. dialog_ is not
    // assigned yet, because the creating call has not returned.
    SetWindowLongPtr(dialog, kDwlpUser, lParam);
    SendDlgItemMessage(dialog, kProgressTextItem, kMsgSetFont,
                       static_cast<WParam>(GetLibraryNormalFont()), 0);
    auto* object = reinterpret_cast<ProgressDialog*>(lParam);
    if (object != nullptr) object->state_.lastPoll = GetTickCount();
    return 1;
  }
  ProgressDialog* object = dialogObject(dialog);
  switch (message) {
    case kMsgActivate:
      NoteModelessDialogActivation(dialog, LowWord(wParam) != 0);
      return 0;
    case kMsgClose:
      if (GetDlgItem(dialog, kIdCancel) != 0) {
        // Closing acts as a posted Cancel click and does not destroy the window; the press is
        // noted when a pump dispatches it.
        PostLocalMessage(dialog, kMsgCommand, MakeWParam(kIdCancel, kBnClicked), 0);
      } else {
        MessageBeep(0);
      }
      return 1;
    case kMsgShowWindow:
      if (wParam == 0 && GetDlgItem(dialog, kProgressBarItem) != 0) {
        SendDlgItemMessage(dialog, kProgressBarItem, kBarEnded, 0, 0);
      }
      return 0;
    case kMsgCommand:
      // Codes 0 and 1 are a button click and an accelerator; higher ones are other control
      // notifications and are ignored.
      if (object == nullptr || HighWord(wParam) > 1) return 0;
      if (object->state_.owner != 0) {
        // The owner takes the press over: the waiting command stays as it was, so pump() does not
        // report this press.
        PostLocalMessage(object->state_.owner, kMsgCommand, wParam, lParam);
      } else {
        object->state_.command = static_cast<std::int32_t>(LowWord(wParam));
      }
      return 1;
    case kMsgTimer:
      if (object != nullptr && wParam == kShowLaterTimer) object->onTimer();
      return 1;
    case kMsgCtlColorStatic: {
      if (GetDlgCtrlID(static_cast<WindowHandle>(lParam)) != kProgressWarningItem) return 0;
      const auto dc = static_cast<DcHandle>(wParam);
      SetTextColor(dc, Rgb(128, 0, 0));
      SetBkColor(dc, GetSysColor(kColorBtnFace));
      return static_cast<intptr_t>(GetSysColorBrush(kColorBtnFace));
    }
    case kMsgNcDestroy:
      // The window can go before its object, for example with its parent. A zero handle then makes
      // the destructor skip DestroyWindow.
      if (object != nullptr) object->dialog_ = 0;
      if (g_activeModeless == dialog) g_activeModeless = 0;
      return 0;
    default:
      return 0;
  }
}

}  // namespace norvane
