/*
 * Lets an outside caller wait for a command running in a window and read its outcome. The caller
 * holds the face, whose count stands for a single reference on the context; the context in turn
 * holds the window and the running command. Completion reaches onCommandComplete, which fixes the
 * result, gathers error information and signals the event. Releasing the face cancels pending work
 * and unties these links, in an order that keeps the context alive until the end.
 */
#include "Client/Program/Source/windows/WindowCommandContext.h"

#include <string>

#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/Help.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/SWindow.h"
#include "Platform/core/LiveObjects.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

LiveObjectKind gLiveContexts("WindowCommandContext");

// The texts of error information are kept this short.
constexpr int kNoInformationUnits = 100;
constexpr DWORD kErrorHelpContext = 1;

// The error information of a failed command: its own text, else the
// general one; null when none can be made.
IErrorInfo* FailureInfo(Command* command) {
  BSTR text = nullptr;
  (void)command->errorText(&text);
  // A null text has length 0, so a command without a text gives an empty description and takes the
  // general one below.
  std::u16string description(text != nullptr ? text : u"", SysStringLen(text));
  SysFreeString(text);
  if (description.empty()) {
    char16_t general[kNoInformationUnits] = {};
    LoadInstalledUiStringW(kTextNoFurtherInformation, general, kNoInformationUnits);
    description = general;
  }
  ICreateErrorInfo* made = nullptr;
  if (CreateErrorInfo(&made) != S_OK) return nullptr;
  (void)made->SetGUID(automation::IID_Window);
  (void)made->SetSource(kErrorSource);
  (void)made->SetDescription(description.c_str());
  (void)made->SetHelpFile(HelpFileNameW().c_str());
  (void)made->SetHelpContext(kErrorHelpContext);
  IErrorInfo* info = nullptr;
  (void)made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  // The queried interface holds its own reference, so the object outlives this release; info stays
  // null if the query fails.
  made->Release();
  return info;
}

}  // namespace

WindowCommandContext* WindowCommandContext::create(SWindow* window, EventHandle event) {
  if (event != 0 && DuplicateHandle(event) != S_OK) return nullptr;
  auto* context = new WindowCommandContext(window, event);
  if (context == nullptr && event != 0) (void)CloseHandle(event);
  return context;
}

WindowCommandContext::WindowCommandContext(SWindow* window, EventHandle event)
    : window_(window), event_(event) {
  gLiveContexts.add();
  window_->AddRef();
}

WindowCommandContext::~WindowCommandContext() {
  // The command must lose its sink first, or it could report to a destroyed context. The event is
  // then set even if no command ever ended, so that a waiter is not left hanging.
  setRunningCommand(nullptr);
  if (errorInfo_ != nullptr) errorInfo_->Release();
  if (event_ != 0) {
    (void)SetEvent(event_);
    (void)CloseHandle(event_);
  }
  detachWindow();
  gLiveContexts.remove();
}

std::int64_t WindowCommandContext::liveCount() { return gLiveContexts.count(); }

void WindowCommandContext::detachWindow() {
  SWindow* window = window_;
  if (window == nullptr) return;
  // Cleared before the window is told, so that a nested call returns at once and the window is
  // released only once.
  window_ = nullptr;
  window->forgetCommandContext(this);
  window->Release();
}

automation::ICommandContext* WindowCommandContext::face() {
  face_.AddRef();
  return &face_;
}

void WindowCommandContext::setRunningCommand(Command* command) {
  if (command == running_) return;
  Command* previous = running_;
  running_ = command;
  if (command != nullptr) {
    // A new command reopens the result, so its own completion can be recorded. Passing null keeps
    // the last result readable.
    result_ = COMMAND_PENDING;
    command->AddRef();
    command->setSink(this);
  }
  if (previous != nullptr) {
    // The previous command may have been given another sink meanwhile; that one is left in place.
    if (previous->sink() == this) previous->setSink(nullptr);
    previous->Release();
  }
}

HRESULT WindowCommandContext::start() {
  if (running_ == nullptr) return E_UNEXPECTED;
  return running_->run();
}

// Asks the held command directly, whereas result_ keeps the final status after the command is let
// go.
HRESULT WindowCommandContext::status() {
  return running_ != nullptr ? running_->status() : COMMAND_PENDING;
}

void WindowCommandContext::cancel() {
  // A command that has ended keeps its result.
  if (running_ == nullptr || running_->completed()) return;
  // Held across both calls, because a completion callback may drop the last other reference.
  AddRef();
  running_->cancel();
  complete();
  Release();
}

void WindowCommandContext::onCommandComplete(Command* command) {
  const HRESULT status = command->status();
  // The final status is taken once; later reports of the command (a
  // cancel after the end, a step that arrives late) change nothing.
  if (status == COMMAND_PENDING || result_ != COMMAND_PENDING) return;
  result_ = status;
  if (FAILED(status) && errorInfo_ == nullptr) errorInfo_ = FailureInfo(command);
  if (FAILED(status) && command->completed() && closesWindowOnFailure_ && window_ != nullptr) {
    // The request is used up by one failure and does not carry over to a later command.
    closesWindowOnFailure_ = false;
    const WindowHandle shown = window_->owner()->window;
    if (shown != 0 && IsWindow(shown)) SendMessage(GetParent(shown), kMsgMdiDestroy, shown, 0);
  }
  // Set last, so that a woken waiter finds the result and error information in place and the close
  // message already handled.
  if (event_ != 0) (void)SetEvent(event_);
}

void WindowCommandContext::faceReleased() {
  // Unfinished work goes with the last holder.
  cancel();
  setSink(nullptr);
  setRunningCommand(nullptr);
  // The window lets the context go too; then the reference of the face.
  AddRef();
  detachWindow();
  // The first release balances the AddRef above, which kept the context alive while the window
  // dropped it; the second gives back the reference taken with the first face reference. The
  // context may be gone afterwards.
  Release();
  Release();
}

HRESULT WindowCommandContext::Face::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!(iid == IID_IUnknown) && !(iid == automation::IID_ICommandContext)) return E_NOINTERFACE;
  *out = this;
  AddRef();
  return S_OK;
}

ULONG WindowCommandContext::Face::AddRef() {
  // Only the step from 0 to 1 takes a context reference: three face references still count as one
  // there.
  if (references_++ == 0) context_->AddRef();
  return references_;
}

ULONG WindowCommandContext::Face::Release() {
  if (references_ == 0) return 0;
  if (--references_ == 0) {
    context_->faceReleased();
    // A literal 0, since the face is a member of the context and may have been destroyed with it.
    return 0;
  }
  return references_;
}

HRESULT WindowCommandContext::Face::get_Result() {
  // Error information is handed to the calling thread at each read, so a caller can fetch it right
  // after seeing the failure code.
  if (context_->errorInfo_ != nullptr) (void)SetErrorInfo(0, context_->errorInfo_);
  return context_->result_;
}

}  // namespace norvane::windows
