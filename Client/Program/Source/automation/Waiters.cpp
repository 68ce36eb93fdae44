/*
 * Builds the objects a script face waits on while frame-thread work runs: an event id is resolved
 * to a shared event, a waiter is built around the command or request, and the work is started. The
 * waiters signal through raw event pointers, so something must own the event for as long as they
 * live: a hold object inside CallbackContext, a wrapper around CommandWaitContext, or the sequence
 * waiter's own member. Reference counts pass from function to function, and the failure paths
 * release what they took over. The custom sequence's text is composed only when get_Text asks for
 * it, from words copied when the answer came.
 */
#include "Client/Program/Source/automation/Waiters.h"

#include <new>
#include <utility>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/dialogs/SequenceChoices.h"
#include "Client/Program/Source/serverlink/CustomSequenceRequests.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/com/ComObject.h"

namespace norvane::automation {
namespace {

// The low 12 bits of a key word are the field number and the top bit is the direction; bits 12 to
// 14 are ignored, so 0x7001 is field 1 ascending.
constexpr std::uint16_t kKeyFieldMask = 0x0FFF;
constexpr std::uint16_t kKeyDescending = 0x8000;

// What a command's waiter keeps alive: the event it sets, and the object
// whose completion function it runs.
class WaiterHold final : public SingleInterfaceObject<IUnknown> {
 public:
  // A null event and a null object are both accepted: the waiter then signals nothing, or keeps no
  // object alive.
  WaiterHold(std::shared_ptr<platform::Event> event, IUnknown* object)
      : event_(std::move(event)), object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  platform::Event* event() const { return event_.get(); }

 private:
  ~WaiterHold() override {
    if (object_ != nullptr) object_->Release();
  }
  // The hold exists for its lifetime alone, so it offers no interface of its own.
  bool answers(const IID&) const override { return false; }

  std::shared_ptr<platform::Event> event_;
  IUnknown* object_;
};

// A waiter around another, holding the event the other sets.
class EventHoldingWaiter final : public SingleInterfaceObject<INorvaneWaitForSTA> {
 public:
  EventHoldingWaiter(std::shared_ptr<platform::Event> event, INorvaneWaitForSTA* inner)
      : event_(std::move(event)), inner_(inner) {}
  HRESULT get_Text(BSTR* text) override { return inner_->get_Text(text); }

 private:
  // The body runs before the members are destroyed, so the inner waiter lets go while the event it
  // points at still exists.
  ~EventHoldingWaiter() override { inner_->Release(); }
  bool answers(const IID& iid) const override { return iid == IID_INorvaneWaitForSTA; }

  std::shared_ptr<platform::Event> event_;  // goes after the waiter that sets it
  INorvaneWaitForSTA* inner_;
};

}  // namespace

INorvaneWaitForSTA* HoldingEvent(std::shared_ptr<platform::Event> event,
                                 INorvaneWaitForSTA* inner) {
  if (inner == nullptr) return nullptr;
  auto* held = new (std::nothrow) EventHoldingWaiter(std::move(event), inner);
  // The caller has already given up its reference, so a failed allocation must drop it here or the
  // inner waiter would leak.
  if (held == nullptr) inner->Release();
  return held;
}

HRESULT HandOutHoldingEvent(HRESULT status, std::shared_ptr<platform::Event> event,
                            INorvaneWaitForSTA* waiter, INorvaneWaitForSTA** out) {
  // With no waiter the work's status goes back alone and *out is left untouched, so a caller that
  // needs null must set it beforehand.
  if (waiter == nullptr) return status;
  *out = HoldingEvent(std::move(event), waiter);
  return *out != nullptr ? status : E_OUTOFMEMORY;
}

namespace {

// A null BSTR counts as empty text. The length comes from the BSTR's own prefix, not from a search
// for a terminator.
std::string AnsiArgument(BSTR text) {
  return text != nullptr ? Utf16ToAnsiText(std::u16string_view(text, SysStringLen(text)))
                         : std::string();
}

}  // namespace

AutomationPrintArguments::AutomationPrintArguments(std::int32_t options, BSTR formatOrId, BSTR id,
                                                   std::int32_t first, std::int32_t last,
                                                   BSTR printer)
    : formatOrId_(AnsiArgument(formatOrId)),
      id_(AnsiArgument(id)),
      printer_(AnsiArgument(printer)) {
  // The bit pattern of the options is kept, so -1 becomes 0xFFFFFFFF.
  print_.flags = static_cast<std::uint32_t>(options);
  // The print structure points into this object's own strings, so it is valid only while the
  // object lives; a member-wise copy would still point into the source.
  print_.formatOrId = formatOrId_.c_str();
  print_.idText = id_.c_str();
  print_.first = first;
  print_.last = last;
  print_.printer = printer_.c_str();
}

HRESULT EventOfId(std::int32_t evid, std::shared_ptr<platform::Event>* out) {
  // Clearing first means that a refused id never leaves the caller with the event of an earlier
  // call.
  out->reset();
  if (evid == 0) return S_OK;
  *out = EventOfHandle(static_cast<EventHandle>(evid));
  return *out != nullptr ? S_OK : E_HANDLE;
}

CallbackContext* MakeCallbackWaiter(std::int32_t evid, CallbackContextFunction function,
                                    void* argument, IUnknown* object, HRESULT* failure) {
  std::shared_ptr<platform::Event> event;
  if (HRESULT hr = EventOfId(evid, &event); hr != S_OK) {
    *failure = hr;
    return nullptr;
  }
  auto* hold = new (std::nothrow) WaiterHold(std::move(event), object);
  if (hold == nullptr) {
    *failure = E_OUTOFMEMORY;
    return nullptr;
  }
  // The raw event pointer stays valid because the waiter also references the hold, which owns the
  // event.
  auto* waiter = new CallbackContext(hold->event(), function, argument, hold);
  // This drops the creation reference. The waiter's own reference keeps the hold alive; if the
  // waiter could not be allocated, the hold goes here and takes the event and object references
  // with it.
  hold->Release();
  if (waiter == nullptr) *failure = E_OUTOFMEMORY;
  return waiter;
}

HRESULT RunWithWaiter(CallbackContext* waiter, Command* command, INorvaneWaitForSTA** out) {
  // The sink must be in place before the run, because a command may end inside run() and its
  // completion would otherwise go unheard.
  command->setSink(waiter->sink());
  waiter->setCommand(command);
  const HRESULT hr = command->run();
  if (FAILED(hr)) {
    // The waiter already owns the command through setCommand, so this one release lets both
    // references go.
    waiter->Release();
    return hr;
  }
  *out = waiter;
  return hr;
}

// ---- the custom sequence's text.

OrderSpecWaiter::OrderSpecWaiter(FormatFile* formatFile, std::shared_ptr<platform::Event> event)
    : WaitContext(event.get()), formatFile_(formatFile), event_(std::move(event)) {
  formatFile_->addRef();
}

OrderSpecWaiter::~OrderSpecWaiter() {
  if (request_ != nullptr) request_->Release();
  formatFile_->release();
}

HRESULT OrderSpecWaiter::start(FormatFile* formatFile, std::int32_t evid, OrderSpecWaiter** out) {
  *out = nullptr;
  std::shared_ptr<platform::Event> event;
  if (HRESULT hr = EventOfId(evid, &event); hr != S_OK) return hr;
  // A missing format file and one without a conversation are refused alike, before anything is
  // allocated.
  RFORMATFILE* conversation = formatFile != nullptr ? formatFile->conversation() : nullptr;
  if (conversation == nullptr) return E_FAIL;
  auto* waiter = new OrderSpecWaiter(formatFile, std::move(event));
  if (waiter == nullptr) return E_OUTOFMEMORY;
  // The conversation may answer at once from what it holds: the waiter has
  // its words and its event is set before this returns.
  const Status asked = conversation->requestCustomSequence(&waiter->request_, &heard, waiter);
  if (asked != kStatusOk) {
    waiter->Release();
    return ErrorToHResult(asked);
  }
  *out = waiter;
  // This is COMMAND_PENDING when the answer is still to come, or the status heard() stored if it
  // came during the request.
  return waiter->status_;
}

void OrderSpecWaiter::heard(void* user, const std::uint16_t* values, std::uint32_t count) {
  auto* self = static_cast<OrderSpecWaiter*>(user);
  try {
    // The words are copied because get_Text reads them later. Null values give an empty range
    // whatever the count says.
    self->words_.assign(values, values + (values != nullptr ? count : 0));
    self->status_ = S_OK;
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes the waiter's status, so the exception does not travel into the
    // code that made the callback.
    self->status_ = E_OUTOFMEMORY;
  }
  // The event is set last, and on failure too, so a woken thread finds the final status and never
  // waits for good.
  self->setEvent();
}

std::string OrderSpecWaiter::SequenceText(FormatFile* formatFile, const std::uint16_t* words,
                                          std::uint32_t count) {
  const std::vector<selection::CustomSequence> sequences =
      selection::ParseCustomSequences(words, count);
  std::string text;
  if (sequences.empty() || formatFile == nullptr) return text;
  // Only the first sequence is read. Words 2, 1, 0x8002, 0 hold two keys: 1 gives "+Surname", and
  // 0x8002 masks to field 2 with the top bit set, giving "-Date".
  for (std::uint16_t key : sequences.front().codes) {
    const char* name = formatFile->getFieldName(key & kKeyFieldMask);
    // A key without a name is dropped together with its sign, so no bare "+" or "-" is left in the
    // text.
    if (name == nullptr || *name == '\0') continue;
    text += (key & kKeyDescending) != 0 ? '-' : '+';
    text += name;
  }
  return text;
}

HRESULT OrderSpecWaiter::get_Text(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  // COMMAND_PENDING also leaves here, so asking too early gives a null text and the pending
  // status.
  if (status_ != S_OK) return status_;
  const std::u16string wide = AnsiToUtf16Text(
      SequenceText(formatFile_, words_.data(), static_cast<std::uint32_t>(words_.size())));
  *text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  // A null BSTR is a valid empty string, so a null result counts as a failure only when there was
  // text to copy.
  return *text == nullptr && !wide.empty() ? E_OUTOFMEMORY : S_OK;
}

// A command's waiter on the event of evid, handed out around the command
// once it runs: the run's status (COMMAND_PENDING while it runs), or its
// failure with nothing handed out. Takes over the caller's use of the
// command.
HRESULT RunWithEventWaiter(Command* command, std::shared_ptr<platform::Event> event,
                           INorvaneWaitForSTA** out) {
  auto* waiter = new CommandWaitContext(command, event.get());
  if (waiter == nullptr) {
    command->Release();
    return E_OUTOFMEMORY;
  }
  const HRESULT ran = command->run();
  // The waiter took its own reference when it was built, so the caller's can go whether or not the
  // run succeeded.
  command->Release();
  if (FAILED(ran)) {
    // The local event is still held at this point, so it outlives the waiter that points at it.
    waiter->Release();
    return ran;
  }
  return HandOutHoldingEvent(ran, std::move(event), waiter, out);
}

}  // namespace norvane::automation
