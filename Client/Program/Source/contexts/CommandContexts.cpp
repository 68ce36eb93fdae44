/*
 * Carries the outcome of UI-thread work to a waiting script thread. The base class holds the
 * reference count, the status and the borrowed event; the derived waiters differ in what reports
 * the end to them. In each, the final status is stored before the event is set, so the woken
 * thread's get_Text finds it. The command and conversation waiters also hold references on their
 * sources until they are destroyed.
 */
#include "Client/Program/Source/contexts/CommandContexts.h"

#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {
namespace {

// One function serves the whole program. It is null until installed, and only CommandWaitContext
// calls it.
ActiveRecordWindowRefresher refresher = nullptr;

void clearText(BSTR* text) {
  if (text != nullptr) *text = nullptr;
}

}  // namespace

void SetActiveRecordWindowRefresher(ActiveRecordWindowRefresher function) { refresher = function; }

// Because this is noexcept, a null return makes the new expression skip the constructor and yield
// null, which creators can test for.
void* WaitContext::operator new(std::size_t size) noexcept { return PrivateHeapAlloc(size); }

void WaitContext::operator delete(void* block) noexcept { PrivateHeapFree(block); }

HRESULT WaitContext::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_INorvaneWaitForSTA) {
    *object = static_cast<INorvaneWaitForSTA*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG WaitContext::AddRef() { return ++referenceCount_; }

ULONG WaitContext::Release() {
  // The count is copied to a local because the member no longer exists after the delete.
  const ULONG left = --referenceCount_;
  if (left == 0) delete this;
  return left;
}

void WaitContext::setEvent() {
  if (event_ != nullptr) event_->set();
}

CallbackContext::CallbackContext(platform::Event* event, CallbackContextFunction function,
                                 void* argument, IUnknown* inner)
    : WaitContext(event), function_(function), argument_(argument), inner_(inner) {
  if (inner_ != nullptr) inner_->AddRef();
}

CallbackContext::~CallbackContext() {
  if (command_ != nullptr) command_->Release();
  // The inner object goes last, since it may be what keeps the event alive.
  if (inner_ != nullptr) inner_->Release();
}

void CallbackContext::onCommandComplete(Command* command) {
  status_ = command->status();
  if (status_ > 0) return;  // still pending
  // The function runs once, even when the command reports its end again.
  const CallbackContextFunction function = function_;
  // Clearing the member before the call also covers a command that reports its end again from
  // within the function.
  function_ = nullptr;
  if (function != nullptr) function(argument_, status_);
  // The event follows the function, so the script does not wake before the completion work is
  // done.
  setEvent();
}

HRESULT CallbackContext::get_Text(BSTR* text) {
  clearText(text);
  // The error information is a courtesy to the caller; the status is the answer.
  if (FAILED(status_) && command_ != nullptr) (void)SetErrorInfoFromCommand(command_);
  return status_;
}

CommandWaitContext::CommandWaitContext(Command* command, platform::Event* event)
    : WaitContext(event), command_(command) {
  command_->AddRef();
  command_->setSink(this);
  // Reading the status at once catches a command that ended before this waiter became its sink.
  onCommandComplete(command_);
}

CommandWaitContext::~CommandWaitContext() {
  // The command may outlive this waiter, so it must stop pointing at it before the reference is
  // dropped.
  command_->setSink(nullptr);
  command_->Release();
}

void CommandWaitContext::onCommandComplete(Command* command) {
  status_ = command->status();
  if (status_ > 0) return;
  // The refresh comes before the event, so the script resumes with the record window already
  // refreshed. It runs again if the command reports its end again.
  if (refresher != nullptr) refresher();
  setEvent();
}

HRESULT CommandWaitContext::get_Text(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  // While the command runs there is no result yet: asking for it then
  // must not end the wait with an empty text.
  if (status_ > 0) return COMMAND_PENDING;
  // The result's status replaces the stored one: once fetching fails, later calls return that
  // failure without asking the command again.
  if (!FAILED(status_)) status_ = command_->getResult(text);
  if (FAILED(status_)) (void)SetErrorInfoFromCommand(command_);  // as in get_Text above
  return status_;
}

ConversationWaitContext::ConversationWaitContext(IRConv* conversation, platform::Event* event)
    : WaitContext(event), conversation_(conversation) {
  conversation_->addRef();
  IRConv::addCallback(conversation_, &node_, &ConversationWaitContext::onStatus, this);
}

ConversationWaitContext::~ConversationWaitContext() {
  // The callback node is handed back together with the use taken in the constructor.
  IRConv::releaseWithCallback(conversation_, node_);
}

void ConversationWaitContext::onStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<ConversationWaitContext*>(user);
  // The low byte is the state and the high 16 bits are the error code: 0x00050003 is state 3 with
  // error 5. Other states leave the wait pending.
  const std::uint32_t state = status & 0xFF;
  if (state != 2 && state != 3) return;
  self->status_ = ErrorToHResult(static_cast<Status>(status >> 16));
  self->setEvent();
}

HRESULT ConversationWaitContext::get_Text(BSTR* text) {
  clearText(text);
  return status_;
}

void ResultWaitContext::setResult(HRESULT status) {
  status_ = status;
  setEvent();
}

HRESULT ResultWaitContext::get_Text(BSTR* text) {
  clearText(text);
  return status_;
}

}  // namespace norvane
