/*
 * Runs commands from start to completion, and lets callers treat several as a group, wait for one
 * modally or find the handler of a menu id. run() calls start(); a command that stays pending must
 * store its final status later and then call complete(), which runs the end hooks once and tells
 * the sink each time. ModalCommandLoop makes itself the sink but watches the status between
 * messages. References taken around callbacks keep a command alive while its own code runs.
 */
#include "Client/Program/Source/services/commands/Command.h"

#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/commands/MessageDispatch.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/core/Atomic32.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {

namespace {
constexpr int kStringUnits = 512;
// Null before any constructor runs, so static handlers in different source files can link
// themselves in whatever order they are constructed.
CommandHandler* g_handlers = nullptr;
}  // namespace

Command::Command() = default;

Command::~Command() { sink_ = nullptr; }

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so callers must test it.
void* Command::operator new(std::size_t size) noexcept { return PrivateHeapAlloc(size); }

void Command::operator delete(void* block) noexcept { PrivateHeapFree(block); }

void Command::record(MacroRecorder* recorder) { (void)recorder; }

HRESULT Command::prerun() { return S_OK; }

HRESULT Command::getResult(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return S_OK;
}

void Command::interact(WindowHandle owner) { (void)owner; }

void Command::cancel() {}

bool Command::needsInteraction() { return false; }

HRESULT Command::status() { return status_; }

void Command::statusText(BSTR* out) {
  if (out != nullptr) *out = nullptr;
}

SharedText* Command::description() { return SharedText::empty(); }

// Asks the virtual status(), so a derived class that overrides it also changes which text is
// given.
std::uint32_t Command::errorText(BSTR* out) { return ErrorTextFromHresult(status(), out); }

void Command::source(BSTR* out) {
  if (out != nullptr) *out = SysAllocString(kErrorSource);
}

void Command::progress(std::int32_t* done, std::int32_t* total) {
  if (done != nullptr) *done = 0;
  if (total != nullptr) *total = 0;
}

HRESULT Command::errorInfo(std::intptr_t ignored, IErrorInfo** out) {
  return createErrorInfo(ignored, out);
}

ULONG Command::AddRef() {
  return static_cast<ULONG>(platform::atomicIncrement32(&referenceCount_));
}

ULONG Command::Release() {
  const std::int32_t count = platform::atomicDecrement32(&referenceCount_);
  // The count is kept in a local because the object may be gone after the decrement.
  if (count == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(count);
}

bool Command::reportsFailureAtOnce() { return true; }

bool Command::isPaused() { return false; }

void Command::onSuccess() {}

void Command::onFinished() {}

HRESULT Command::run() {
  // Held so that a start or completion that drops the last outside reference does not destroy the
  // command before status_ is read.
  AddRef();
  status_ = start();
  // Any status but COMMAND_PENDING goes to complete(), even another positive one, which tells the
  // sink without ending the command.
  if (status_ != COMMAND_PENDING) complete();
  // Read again: completion may have changed it.
  const HRESULT result = status_;
  Release();
  return result;
}

void Command::complete() {
  // The command must survive its own notifications.
  AddRef();
  // The flag is set before the hooks run, so a hook that leads back into complete() does not run
  // them twice. S_OK calls both hooks, a failure just onFinished, and other values leave the
  // command open for a later call.
  if (completed_ == 0) {
    const HRESULT now = status();
    if (now == S_OK) {
      completed_ = 1;
      onSuccess();
      onFinished();
    } else if (FAILED(now)) {
      completed_ = 1;
      onFinished();
    }
  }
  // Read after the hooks, so a sink they set or cleared counts.
  if (sink_ != nullptr) sink_->onCommandComplete(this);
  Release();
}

void Command::runInteraction(WindowHandle owner) {
  // A counter rather than a flag, so interactions may nest. It is lowered before complete(), and
  // the sink sees the depth without this one. The caller must hold a reference, as none is taken
  // before interact().
  ++interactionDepth_;
  interact(owner);
  --interactionDepth_;
  complete();
}

void Command::sinkYield() {
  if (sink_ != nullptr) sink_->yield();
}

bool Command::sinkCanInteract() { return sink_ != nullptr && sink_->canInteract(); }

HRESULT Command::createErrorInfo(std::intptr_t ignored, IErrorInfo** out) {
  (void)ignored;
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const std::uint32_t bits = static_cast<std::uint32_t>(status());
  // The mask keeps the severity bit and the 13 facility bits: 0x80041257 becomes 0x80040000 and
  // matches. It then passes the next test, as 0x1257 is above 0x1000; 0x80040005 has 5 and gets no
  // object.
  const bool facility4Failure = (bits & 0x9FFF0000u) == 0x80040000u;
  if (!facility4Failure || ((bits & 0x8000u) == 0 && (bits & 0x7FFFu) <= 0x1000u)) return S_FALSE;
  BSTR text = nullptr;
  const std::uint32_t helpContext = errorText(&text);
  // A non-null out makes BuildErrorInfo hand the object over and leave the thread's error alone.
  const HRESULT hr = BuildErrorInfo(kErrorSource, text, helpContext, out);
  SysFreeString(text);
  return hr;
}

SharedText* Command::descriptionFromString(std::uint32_t stringId) {
  char16_t text[kStringUnits];
  LoadInstalledUiStringW(stringId, text, kStringUnits);
  return SharedText::create(text);
}

void Command::statusTextFromString(std::uint32_t stringId, BSTR* out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (stringId == 0) return;
  char16_t text[kStringUnits];
  LoadInstalledUiStringW(stringId, text, kStringUnits);
  *out = SysAllocString(text);
}

Command* CommandGroupSelect(Command* a, Command* b, Command* c, Command* d, Command* e) {
  Command* const group[] = {a, b, c, d, e};
  // Two passes let a failure win over an earlier pending command: with a pending and c failed, c
  // is chosen. Commands that succeeded are passed over.
  for (Command* command : group) {
    if (command != nullptr && FAILED(command->status())) return command;
  }
  for (Command* command : group) {
    if (command != nullptr && command->status() == COMMAND_PENDING) return command;
  }
  return nullptr;
}

void CommandGroupStatusText(BSTR* out, Command* a, Command* b, Command* c, Command* d, Command* e) {
  Command* selected = CommandGroupSelect(a, b, c, d, e);
  if (selected != nullptr) {
    selected->statusText(out);
  } else if (out != nullptr) {
    *out = nullptr;
  }
}

SharedText* CommandGroupDescription(Command* a, Command* b, Command* c, Command* d, Command* e) {
  Command* selected = CommandGroupSelect(a, b, c, d, e);
  return selected != nullptr ? selected->description() : nullptr;
}

void CommandGroupProgress(std::int32_t* done, std::int32_t* total, Command* a, Command* b,
                          Command* c, Command* d, Command* e) {
  Command* selected = CommandGroupSelect(a, b, c, d, e);
  if (selected != nullptr) {
    selected->progress(done, total);
    return;
  }
  if (done != nullptr) *done = 0;
  if (total != nullptr) *total = 0;
}

HRESULT CommandGroupStatus(Command* a, Command* b, Command* c, Command* d, Command* e) {
  Command* selected = CommandGroupSelect(a, b, c, d, e);
  // A group of nulls or of finished commands without failure counts as S_OK.
  return selected != nullptr ? selected->status() : S_OK;
}

std::uint32_t CommandGroupErrorText(BSTR* out, Command* a, Command* b, Command* c, Command* d,
                                    Command* e) {
  Command* const group[] = {a, b, c, d, e};
  // CommandGroupSelect would not do here, since it may return a pending command, which has no
  // error to describe.
  for (Command* command : group) {
    if (command != nullptr && FAILED(command->status())) return command->errorText(out);
  }
  if (out != nullptr) *out = nullptr;
  return 0;
}

ModalCommandLoop::ModalCommandLoop(Command* command, ProgressDisplay* display,
                                   std::uint32_t contextValue)
    : command_(command), display_(display), contextValue_(contextValue) {
  command_->AddRef();
  command_->setSink(this);
}

ModalCommandLoop::~ModalCommandLoop() {
  // Cleared before the release, because the command may outlive this loop and would keep a pointer
  // to it.
  command_->setSink(nullptr);
  command_->Release();
}

void ModalCommandLoop::onCommandComplete(Command* command) {
  // The loop polls the status instead.
  (void)command;
}

bool ModalCommandLoop::canInteract() { return display_ != nullptr; }

HRESULT ModalCommandLoop::run() {
  if (display_ != nullptr) {
    display_->show(1);
    if (contextValue_ != 0) display_->setTextFormat(contextValue_);
  }
  // A command already finished skips the loop without taking a message. The status is looked at
  // again after each message, so a completion has to arrive with one.
  while (command_->status() == COMMAND_PENDING) {
    Msg msg;
    // Blocks until a message comes; 0 means quit and a negative value an error, which has no exit
    // code to post again.
    const int got = GetMessage(&msg, 0, 0, 0);
    if (got <= 0) {
      command_->cancel();
      // The program is quitting: the quit is left for the loop that
      // owns the thread, so that the program still ends.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    DispatchThreadMessage(msg);
    // Tested after the dispatch, because the message just handled may be the user's cancel. The
    // loop leaves at once, so a command that ends its cancel later is still pending in the result.
    if (display_ != nullptr && display_->isCancelled()) {
      command_->cancel();
      break;
    }
    if (display_ != nullptr && command_->needsInteraction()) {
      command_->runInteraction(display_->window());
    }
  }
  if (display_ != nullptr) display_->show(0);
  return command_->status();
}

// next_ takes the old head before this handler becomes the new one, so a later handler can take
// over an id from an earlier one.
CommandHandler::CommandHandler() : next_(g_handlers) { g_handlers = this; }

std::uint32_t CommandHandler::state(std::uint32_t commandId) {
  (void)commandId;
  return 0;
}

CommandHandler* FindCommandHandler(std::uint32_t commandId) {
  for (CommandHandler* handler = g_handlers; handler != nullptr; handler = handler->next()) {
    if (handler->handles(commandId)) return handler;
  }
  return nullptr;
}

}  // namespace norvane
