/*
 * Gives macro scripts their Window and Windows objects as wrappers around the frame's own window
 * objects. Plain members check or clear their out pointer and forward to the object returned by
 * inner(). Commands that may finish later go through commandWithWait, which starts them on the
 * frame thread with the wrapper's event and keeps the command context in held_; waitFor then waits
 * on that event and collects the result. Moves between fields use the same event without a
 * context, while saving, printing and reading in go through RunAsync and a waiter. Since one event
 * serves one piece of work at a time, it is reset before each start.
 */
#include "Client/Program/Source/scripting/MWindow.h"

#include <cmath>

#include "Client/Program/Source/scripting/WrapperEnumerator.h"
#include "Client/Program/Source/scripting/WrapperFactory.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/com/Variant.h"

namespace norvane::scripting {
namespace {

// One class record per interface, handed by address to the ScriptWrapper base, so wrappers of the
// same kind share it.
WrapperClass g_windowClass{automation::IID_Window};
WrapperClass g_windowsClass{automation::IID_Windows};

// Hook told of each MWindow's construction and destruction; null means nobody is counting. Atomic
// because it can be set while wrappers come and go on other threads.
std::atomic<WindowFaceCount> g_windowFaceCount{nullptr};

// The delta that has the window load the active record's fields and stay
// in the field it is in.
constexpr std::int32_t kLoadFieldsDelta = 184594917;

// The trace category of the wrappers' opens (mask0 bit 1).
constexpr std::uint32_t kWrapperTrace = 0x2;

// The pointer is loaded once into a local, so the null test and the call see the same value even
// if SetWindowFaceCount changes it in between.
void TellWindowFace(bool made) {
  if (WindowFaceCount count = g_windowFaceCount.load(); count != nullptr) count(made);
}

// A plain function with the single-argument shape WrapResult is given in get_Item; the proxy's
// reference passes on to MWindow::create.
MWindow* WrapWindow(Window* proxy) { return MWindow::create(proxy); }

// The Windows face's Item with an index from 1.
HRESULT FetchWindow(MWindows* collection, std::int32_t index, IDispatch** out) {
  // A VT_I4 variant owns no memory, so it needs no VariantClear afterwards.
  VARIANT at;
  VariantInit(&at);
  at.vt = VT_I4;
  at.lVal = index;
  // get_Item needs a Window**, so the result lands in a typed local and is converted to IDispatch*
  // on assignment. Starting from null keeps the enumerator from seeing a stray pointer if the call
  // fails before writing.
  Window* element = nullptr;
  const HRESULT hr = collection->get_Item(at, &element);
  *out = element;
  return hr;
}

using WindowsEnumerator = WrapperEnumerator<MWindows, &FetchWindow>;

}  // namespace

// Wrappers already alive when the hook is set were not announced to it, but their destruction will
// be; set it before the first window is wrapped if the count has to balance. Null turns the
// telling off.
void SetWindowFaceCount(WindowFaceCount count) { g_windowFaceCount = count; }

// Turns a script's seconds into a wait time, dropping fractions of a millisecond: 1.2345 gives
// 1234, and 0.0004 gives 0, which is a mere poll.
std::uint32_t WindowWaitMilliseconds(double seconds) {
  // Written as a negated comparison so that NaN, for which each comparison is false, takes this
  // branch along with negative numbers and waits without limit.
  if (!(seconds >= 0.0)) return platform::kInfinite;
  const double ms = std::trunc(seconds * 1000.0);
  // 4294967.295 seconds and above no longer fit below the largest 32-bit value. Testing before the
  // cast matters, since converting an out-of-range double to an integer is undefined.
  if (ms >= 4294967295.0) return platform::kInfinite;
  return static_cast<std::uint32_t>(ms);
}

// ---- Window: life, the frame thread's objects, waits.

MWindow::MWindow(Window* inner) : ScriptWrapper(&g_windowClass, inner) {
  (void)CreateEventHandle(true, false, &event_);
  // Told from the constructor itself, so a wrapper that create drops for want of an event is still
  // counted once up and once down.
  TellWindowFace(true);
}

// The context and own_ are released through CoRunBeside, which needs inner(), so both must go
// here, before the base class is torn down. The event is closed after the context, because the
// context was obtained with that handle.
MWindow::~MWindow() {
  releaseHeld();
  if (own_ != nullptr && inner() != nullptr) {
    (void)CoRunBeside(inner(), [&] { return HRESULT(own_->Release()); });
  }
  own_ = nullptr;
  if (event_ != 0) (void)CloseHandle(event_);
  TellWindowFace(false);
}

// Takes over the caller's reference to inner, also on failure, so the caller must not release it
// after a null return. inner may itself be null, as when OpenFile needs the event before there is
// a window.
MWindow* MWindow::create(Window* inner) {
  auto* made = new (std::nothrow) MWindow(inner);
  if (made == nullptr) {
    if (inner != nullptr) inner->Release();
    return nullptr;
  }
  // Without an event no command could be waited for, so the wrapper is given up through Release,
  // which runs the destructor; closing is skipped there for a zero handle.
  if (made->event_ == 0) {
    made->Release();
    return nullptr;
  }
  return made;
}

// Completes a wrapper that OpenFile made empty. Both references become the wrapper's: the context
// is released later by waitFor once the open has finished, or by releaseHeld if nobody waits that
// long. A null context is allowed and makes Wait return S_OK at once.
void MWindow::adoptOpen(Window* window, ICommandContext* context) {
  setInner(window);
  releaseHeld();
  held_ = context;
}

// Forgets the command in progress without asking for its result.
void MWindow::releaseHeld() {
  ICommandContext* held = held_;
  // The member is cleared before the call to the frame, so anything that re-enters this wrapper
  // meanwhile finds no context and cannot release it a second time.
  held_ = nullptr;
  if (held != nullptr && inner() != nullptr) {
    (void)CoRunBeside(inner(), [&] { return HRESULT(held->Release()); });
  }
}

// Asks inner() for the frame's object on first use and caches it in own_ until the destructor. The
// pointer handed out is borrowed: no reference is added, so callers must not release it.
HRESULT MWindow::ownObject(Window** out) {
  *out = nullptr;
  if (inner() == nullptr) return E_FAIL;
  if (own_ == nullptr) {
    Window* own = nullptr;
    if (HRESULT hr = inner()->getS(&own); FAILED(hr)) return hr;
    // A success status with a null pointer counts as failure; own_ then stays null and the next
    // call asks again.
    if (own == nullptr) return E_FAIL;
    own_ = own;
  }
  *out = own_;
  return S_OK;
}

// Runs call with the frame's own object, beside inner(), and returns the status call gives. If the
// object can't be had, call is not run and that failure comes back instead.
template <typename Call>
HRESULT MWindow::onFrame(Call call) {
  Window* own = nullptr;
  if (HRESULT hr = ownObject(&own); FAILED(hr)) return hr;
  return CoRunBeside(inner(), [&] { return call(own); });
}

// Starts a command and, if it does not finish at once, either waits for it or leaves it held for a
// later Wait or Waiting. S_FALSE tells the caller that the command is still running; other results
// are final.
template <typename Call>
HRESULT MWindow::commandWithWait(Call call) {
  if (inner() == nullptr) return E_FAIL;
  // A signal left over from the previous command would end the next wait at once, so the event is
  // cleared before the new command can set it.
  if (ResetEvent(event_) != S_OK) return ReportForScript(E_HANDLE);
  // An earlier command that was never waited for is dropped here; held_ has room for one context,
  // and get_CommandContext is about to write to it.
  releaseHeld();
  // The context and the member on the frame thread, so that the pending
  // status comes back as it is.
  HRESULT hr = onFrame([&](Window* own) {
    // The context is asked for before the command starts, so that the event is already tied to it
    // when the command completes. If this fails, the command is not started.
    if (HRESULT asked = own->get_CommandContext(static_cast<std::int32_t>(event_), &held_);
        FAILED(asked)) {
      return asked;
    }
    return call(own);
  });
  // held_ stays set in this branch. With autoWait_ on, waitFor blocks and consumes it; with it
  // off, the script gets S_FALSE and may call Wait later.
  if (hr == COMMAND_PENDING && held_ != nullptr) {
    return autoWait_.load() != 0 ? waitFor(platform::kInfinite) : S_FALSE;
  }
  // The command ended or failed within the call, so hr is already its result and the context has
  // nothing more to tell.
  releaseHeld();
  return ReportForScript(hr);
}

// Returns S_FALSE on timeout, leaving held_ in place so that waiting can be resumed. Once the
// event is set, the held command's own status is the result.
HRESULT MWindow::waitFor(std::uint32_t milliseconds) {
  // The shared pointer keeps the event object alive for the length of the wait, whatever becomes
  // of the handle.
  std::shared_ptr<platform::Event> event = EventOfHandle(event_);
  if (event == nullptr) return ReportForScript(E_HANDLE);
  const HRESULT waited = WaitOrInterrupt(event.get(), milliseconds);
  if (waited == kWaitTimedOut) return S_FALSE;
  // An interrupted wait passes its status on unchanged, while a failed one becomes E_FAIL. In both
  // cases the context stays held, since the command may still be running.
  if (waited != S_OK) return waited == kWaitFailed ? E_FAIL : waited;
  // Work started by activeFieldWait has no context; for it the signal alone means done.
  if (held_ == nullptr) return S_OK;
  ICommandContext* held = held_;
  // Cleared before the result is fetched, so a second Wait finds nothing held and returns S_OK
  // rather than reading a released context.
  held_ = nullptr;
  // Result and release share one trip to the frame, and the status is read first because the
  // release may end the context's life.
  const HRESULT result = CoRunBeside(inner(), [&] {
    const HRESULT status = held->get_Result();
    held->Release();
    return status;
  });
  return ReportForScript(result);
}

// Has the window change its active field by delta or by name and waits until it is done. The event
// handle goes straight to setActiveField, with no command context, and autoWait_ is not consulted:
// the wait has no time limit.
HRESULT MWindow::activeFieldWait(std::int32_t delta, BSTR name) {
  if (inner() == nullptr) return E_FAIL;
  if (ResetEvent(event_) != S_OK) return E_HANDLE;
  const HRESULT hr = onFrame([&](Window* own) {
    return own->setActiveField(delta, name, static_cast<std::int32_t>(event_));
  });
  // A status other than pending means the move was settled within the call, and nothing will set
  // the event.
  if (hr != COMMAND_PENDING) return hr;
  return waitFor(platform::kInfinite);
}

// With no command held there is nothing to wait for: the event of a face
// that never started one would never be set.
HRESULT MWindow::Wait(double Seconds) {
  if (held_ == nullptr) return S_OK;
  return waitFor(WindowWaitMilliseconds(Seconds));
}

// Waits up to Seconds and answers whether the command is still running. A timeout gives S_FALSE
// from Wait and so VARIANT_TRUE here; with 0 seconds this is a poll. A command that finished with
// an error is returned as that error, not as an answer.
HRESULT MWindow::Waiting(double Seconds, VARIANT_BOOL* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  const HRESULT hr = Wait(Seconds);
  if (FAILED(hr)) return hr;
  *pRet = hr == S_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MWindow::get_AutoWait(VARIANT_BOOL* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  *pVal = autoWait_.load() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MWindow::put_AutoWait(VARIANT_BOOL newValue) {
  // Any nonzero value is stored as 1: VARIANT_TRUE, which is -1, becomes 1, and so does 5.
  // get_AutoWait turns it back into VARIANT_TRUE, so scripts read a proper boolean whatever was
  // put.
  autoWait_ = static_cast<std::int16_t>((static_cast<std::uint16_t>(newValue) & 0xFFFF) != 0);
  return S_OK;
}

// ---- Window: forwarded members.

#define NORVANE_MWINDOW_GET(Member, Type)                                  \
  HRESULT MWindow::get_##Member(Type* pVal) {                              \
    if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared; \
    return Forward(inner(), [&] { return inner()->get_##Member(pVal); });  \
  }
// A setter has no out pointer to clear, so it is the bare forward.
#define NORVANE_MWINDOW_PUT(Member, Type)                                     \
  HRESULT MWindow::put_##Member(Type newValue) {                              \
    return Forward(inner(), [&] { return inner()->put_##Member(newValue); }); \
  }
#define NORVANE_MWINDOW_PROPERTY(Member, Type) \
  NORVANE_MWINDOW_GET(Member, Type)            \
  NORVANE_MWINDOW_PUT(Member, Type)

// format, Sequence and ActiveFieldName get just a getter from this list because their setters
// start work that must be waited for, and CursorPosition because its setter is refused; those four
// are written out further down.
NORVANE_MWINDOW_PROPERTY(Visible, VARIANT_BOOL)
NORVANE_MWINDOW_PROPERTY(WindowState, std::int16_t)
NORVANE_MWINDOW_PROPERTY(Left, std::int32_t)
NORVANE_MWINDOW_PROPERTY(Top, std::int32_t)
NORVANE_MWINDOW_PROPERTY(Width, std::int32_t)
NORVANE_MWINDOW_PROPERTY(Height, std::int32_t)
NORVANE_MWINDOW_PROPERTY(Name, BSTR)
NORVANE_MWINDOW_PROPERTY(Caption, BSTR)
NORVANE_MWINDOW_GET(WindowNumber, std::int32_t)
NORVANE_MWINDOW_GET(Index, std::int32_t)
NORVANE_MWINDOW_GET(RecordCount, std::int32_t)
NORVANE_MWINDOW_PROPERTY(RecordPosition, std::int32_t)
NORVANE_MWINDOW_GET(format, BSTR)
NORVANE_MWINDOW_PROPERTY(ExtraText, std::int32_t)
NORVANE_MWINDOW_PROPERTY(HighlightMatches, VARIANT_BOOL)
NORVANE_MWINDOW_PROPERTY(StepBrowseMode, VARIANT_BOOL)
NORVANE_MWINDOW_PROPERTY(SelectionLevel, std::int32_t)
NORVANE_MWINDOW_GET(Editing, VARIANT_BOOL)
NORVANE_MWINDOW_GET(Sequence, BSTR)
NORVANE_MWINDOW_GET(ZOrder, std::int32_t)
NORVANE_MWINDOW_GET(CursorPosition, std::int32_t)
NORVANE_MWINDOW_PROPERTY(InsertMode, VARIANT_BOOL)
NORVANE_MWINDOW_GET(ActiveFieldName, BSTR)
NORVANE_MWINDOW_GET(MostRecentFormat, BSTR)
#undef NORVANE_MWINDOW_PROPERTY
#undef NORVANE_MWINDOW_PUT
#undef NORVANE_MWINDOW_GET

HRESULT MWindow::get_Application(_Application** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](_Application** raw) { return inner()->get_Application(raw); });
}

HRESULT MWindow::get_FieldDefinitions(FieldDefinitions** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](FieldDefinitions** raw) { return inner()->get_FieldDefinitions(raw); });
}

HRESULT MWindow::SetSameAs(BSTR WindowName, std::int32_t mode) {
  return Forward(inner(), [&] { return inner()->SetSameAs(WindowName, mode); });
}

HRESULT MWindow::IsSameAs(BSTR WindowName, std::int32_t* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->IsSameAs(WindowName, pRet); });
}

HRESULT MWindow::Close(std::int32_t option) {
  return Forward(inner(), [&] { return inner()->Close(option); });
}

HRESULT MWindow::NextRecord(std::int32_t nSteps, std::int32_t options, VARIANT_BOOL* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->NextRecord(nSteps, options, pRet); });
}

HRESULT MWindow::firstRecord(std::int32_t options) {
  return Forward(inner(), [&] { return inner()->firstRecord(options); });
}

HRESULT MWindow::lastRecord(std::int32_t options) {
  return Forward(inner(), [&] { return inner()->lastRecord(options); });
}

HRESULT MWindow::GoToRecord(VARIANT destination) {
  return Forward(inner(), [&] { return inner()->GoToRecord(destination); });
}

HRESULT MWindow::UndoOneSelectionLevel(std::int32_t HowManyLevels) {
  return Forward(inner(), [&] { return inner()->UndoOneSelectionLevel(HowManyLevels); });
}

HRESULT MWindow::CheckEditing(VARIANT_BOOL ShouldBeEditing) {
  return Forward(inner(), [&] { return inner()->CheckEditing(ShouldBeEditing); });
}

HRESULT MWindow::SetOption(std::int32_t which, VARIANT_BOOL Value) {
  return Forward(inner(), [&] { return inner()->SetOption(which, Value); });
}

HRESULT MWindow::DeleteRecord() {
  return Forward(inner(), [&] { return inner()->DeleteRecord(); });
}

HRESULT MWindow::UndeleteRecord() {
  return Forward(inner(), [&] { return inner()->UndeleteRecord(); });
}

HRESULT MWindow::DoNotSaveRecord() {
  return Forward(inner(), [&] { return inner()->DoNotSaveRecord(); });
}

HRESULT MWindow::RemoveDeletedRecords() {
  return Forward(inner(), [&] { return inner()->RemoveDeletedRecords(); });
}

HRESULT MWindow::TypeText(VARIANT Text) {
  return Forward(inner(), [&] { return inner()->TypeText(Text); });
}

HRESULT MWindow::Command(std::int32_t Cmd, std::int32_t Repeat) {
  return Forward(inner(), [&] { return inner()->Command(Cmd, Repeat); });
}

HRESULT MWindow::ReplaceHere(VARIANT NewText, std::int32_t options) {
  return Forward(inner(), [&] { return inner()->ReplaceHere(NewText, options); });
}

HRESULT MWindow::gethWnd(std::int32_t* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->gethWnd(pRet); });
}

HRESULT MWindow::TypeTextFromFile(BSTR filename) {
  // The level is checked before the window is called, and any status but S_OK stops here, so a
  // refused macro types nothing.
  if (HRESULT level = CheckLevel(kLevelTypeTextFromFile); level != S_OK) {
    return ReportForScript(level);
  }
  return Forward(inner(), [&] { return inner()->TypeTextFromFile(filename); });
}

// Refused for any value, without calling the window; the position can be read but not set.
HRESULT MWindow::put_CursorPosition(std::int32_t) { return ReportForScript(E_NOTIMPL); }

// ---- Window: faces of its record, its set and its database.

HRESULT MWindow::get_ActiveRecord(Record** pVal) {
  // The last lambda builds the script's wrapper from the fetched object. A lambda is needed as
  // MRecord::create takes a second argument.
  return WrapResult<Record>(
      inner(), pVal, [&](Record** raw) { return inner()->get_ActiveRecord(raw); },
      [](Record* proxy) { return MRecord::create(proxy, 0); });
}

HRESULT MWindow::get_Records(Records** pVal) {
  return WrapResult<Records>(
      inner(), pVal, [&](Records** raw) { return inner()->get_Records(raw); },
      [](Records* proxy) { return MRecords::create(proxy); });
}

HRESULT MWindow::get_Database(Database** pVal) {
  return WrapResult<Database>(
      inner(), pVal, [&](Database** raw) { return inner()->get_Database(raw); },
      [](Database* proxy) { return MDatabase::create(proxy); });
}

// Has no counterpart call on the window: it reads the active field's name, then looks that name up
// among the active record's fields. Going through this class's own get_ActiveRecord means the
// lookup starts from a wrapped record.
HRESULT MWindow::get_ActiveField(field** pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  BSTR name = nullptr;
  if (HRESULT hr = get_ActiveFieldName(&name); FAILED(hr)) return hr;
  Record* record = nullptr;
  HRESULT hr = get_ActiveRecord(&record);
  fields* all = nullptr;
  // From here on hr carries the first failure past the remaining steps, so the releases at the end
  // run on each path. A missing record or field collection counts as E_FAIL even when the call
  // reported success.
  if (SUCCEEDED(hr)) hr = record != nullptr ? record->get_fields(&all) : E_FAIL;
  if (SUCCEEDED(hr) && all == nullptr) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    VARIANT which;
    VariantInit(&which);
    which.vt = VT_BSTR;
    // The variant borrows name without copying it, so it must not be cleared; SysFreeString below
    // frees the string once, after the lookup.
    which.bstrVal = name;
    hr = all->get_Item(which, pVal);
    if (SUCCEEDED(hr) && *pVal == nullptr) hr = E_POINTER;
  }
  if (all != nullptr) all->Release();
  if (record != nullptr) record->Release();
  SysFreeString(name);
  return hr;
}

// ---- Window: hidden members.

HRESULT MWindow::ActivateX(std::int32_t, BSTR) { return E_UNEXPECTED; }

// The wrapper calls this on the frame's object with its own event. On the wrapper itself it is
// refused, as are performSave, performPrint and setActiveField, which also expect an event from
// the caller.
HRESULT MWindow::get_CommandContext(std::int32_t, ICommandContext** pVal) { return Refuse(pVal); }

HRESULT MWindow::performSave(std::int32_t, std::int32_t, INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MWindow::performPrint(std::int32_t, BSTR, std::int32_t, std::int32_t, BSTR, std::int32_t,
                              INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MWindow::setActiveField(std::int32_t, BSTR, std::int32_t) { return E_UNEXPECTED; }

// Hands out the window behind the wrapper with a reference added, which the caller has to release.
HRESULT MWindow::getS(Window** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (inner() == nullptr) return E_FAIL;
  inner()->AddRef();
  *pRet = inner();
  return S_OK;
}

HRESULT MWindow::putS(Window* p) { return takeFrameObject(p); }

// The script names just the window; the calling macro's context is added here, which is why
// ActivateX on the wrapper is refused.
HRESULT MWindow::Activate(BSTR WindowName) {
  if (inner() == nullptr) return E_UNEXPECTED;
  return ReportForScript(inner()->ActivateX(CallingMacroContext(), WindowName));
}

// ---- Window: commands waited for.

HRESULT MWindow::put_format(BSTR newValue) {
  return commandWithWait([&](Window* own) { return own->put_format(newValue); });
}

HRESULT MWindow::SetSequence(BSTR newSequence, std::int32_t options) {
  return commandWithWait([&](Window* own) { return own->SetSequence(newSequence, options); });
}

// Same path and waiting as SetSequence with no options, so with AutoWait off it too can return
// S_FALSE.
HRESULT MWindow::put_Sequence(BSTR newValue) { return SetSequence(newValue, 0); }

HRESULT MWindow::CopyRecordToClipboard() {
  return commandWithWait([&](Window* own) { return own->CopyRecordToClipboard(); });
}

HRESULT MWindow::SetFromRecords(Records* Records_) {
  return commandWithWait([&](Window* own) { return own->SetFromRecords(Records_); });
}

// The members of one selection verb; the window ones name their window in
// the macro's own context.
#define NORVANE_MWINDOW_COMMON(Op)                                                                 \
  HRESULT MWindow::Op(BSTR field_, VARIANT searchString, std::int32_t options,                     \
                      std::int16_t fuzziness, std::int16_t fuzzSkip) {                             \
    return commandWithWait(                                                                        \
        [&](Window* own) { return own->Op(field_, searchString, options, fuzziness, fuzzSkip); }); \
  }                                                                                                \
  HRESULT MWindow::Op##Kept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,       \
                            std::int16_t fuzzSkip) {                                               \
    return commandWithWait(                                                                        \
        [&](Window* own) { return own->Op##Kept(searchString, options, fuzziness, fuzzSkip); });   \
  }                                                                                                \
  HRESULT MWindow::Op##Tagged(std::int32_t which) {                                                \
    return commandWithWait([&](Window* own) { return own->Op##Tagged(which); });                   \
  }                                                                                                \
  HRESULT MWindow::Op##FromRecords(Records* Records_) {                                            \
    return commandWithWait([&](Window* own) { return own->Op##FromRecords(Records_); });           \
  }                                                                                                \
  HRESULT MWindow::Op##FromWindow(VARIANT Window_) {                                               \
    return commandWithWait(                                                                        \
        [&](Window* own) { return own->Op##FromWindowX(CallingMacroContext(), Window_); });        \
  }                                                                                                \
  HRESULT MWindow::Op##FromWindowX(std::int32_t, VARIANT) { return E_UNEXPECTED; }                 \
  HRESULT MWindow::Op##Relational(BSTR field_, VARIANT Window_, BSTR windowField,                  \
                                  std::int32_t options, std::int16_t fuzziness,                    \
                                  std::int16_t fuzzSkip) {                                         \
    return commandWithWait([&](Window* own) {                                                      \
      return own->Op##RelationalX(CallingMacroContext(), field_, Window_, windowField, options,    \
                                  fuzziness, fuzzSkip);                                            \
    });                                                                                            \
  }                                                                                                \
  HRESULT MWindow::Op##RelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,  \
                                   std::int16_t) {                                                 \
    return E_UNEXPECTED;                                                                           \
  }
// Kept apart from the common members because Include has no Data or RecordNumber form.
#define NORVANE_MWINDOW_NUMBERED(Op)                                                         \
  HRESULT MWindow::Op##Data(BSTR field_, VARIANT searchString, std::int32_t options) {       \
    return commandWithWait(                                                                  \
        [&](Window* own) { return own->Op##Data(field_, searchString, options); });          \
  }                                                                                          \
  HRESULT MWindow::Op##RecordNumber(std::int32_t first, std::int32_t last) {                 \
    return commandWithWait([&](Window* own) { return own->Op##RecordNumber(first, last); }); \
  }
// For Select the common macro defines Select, SelectKept, SelectTagged, SelectFromRecords,
// SelectFromWindow, SelectFromWindowX, SelectRelational and SelectRelationalX, and the numbered
// one adds SelectData and SelectRecordNumber. The two X forms fail on the wrapper; they are
// reached on the frame's object through the forms without X.
NORVANE_MWINDOW_COMMON(Select)
NORVANE_MWINDOW_NUMBERED(Select)
NORVANE_MWINDOW_COMMON(SelectAlso)
NORVANE_MWINDOW_NUMBERED(SelectAlso)
NORVANE_MWINDOW_COMMON(Exclude)
NORVANE_MWINDOW_NUMBERED(Exclude)
NORVANE_MWINDOW_COMMON(ExcludeAlso)
NORVANE_MWINDOW_NUMBERED(ExcludeAlso)
NORVANE_MWINDOW_COMMON(Include)
NORVANE_MWINDOW_COMMON(StepBrowse)
NORVANE_MWINDOW_NUMBERED(StepBrowse)
#undef NORVANE_MWINDOW_NUMBERED
#undef NORVANE_MWINDOW_COMMON

HRESULT MWindow::AddRecord() {
  const HRESULT hr = commandWithWait([&](Window* own) { return own->AddRecord(); });
  // S_FALSE means the command is still running with AutoWait off. activeFieldWait would then reset
  // the event that command is to set and take its signal for the field's, so the second stage is
  // left out.
  if (FAILED(hr) || hr == S_FALSE) return hr;
  return activeFieldWait(0, nullptr);
}

HRESULT MWindow::EditRecord() {
  const HRESULT hr = commandWithWait([&](Window* own) { return own->EditRecord(); });
  // The same two stages as AddRecord: a failure or an unfinished command ends here with its status
  // unchanged.
  if (FAILED(hr) || hr == S_FALSE) return hr;
  return activeFieldWait(0, nullptr);
}

HRESULT MWindow::DuplicateRecord() {
  const HRESULT hr = commandWithWait([&](Window* own) { return own->DuplicateRecord(); });
  // As in AddRecord, the field is entered only when the duplicate is known to be complete.
  if (FAILED(hr) || hr == S_FALSE) return hr;
  return activeFieldWait(0, nullptr);
}

HRESULT MWindow::put_ActiveFieldName(BSTR newValue) { return activeFieldWait(0, newValue); }

HRESULT MWindow::GoToField(BSTR Name) { return activeFieldWait(0, Name); }

// Steps travels as the delta with no name, whereas GoToField gives a name and a delta of 0.
HRESULT MWindow::NextField(std::int32_t Steps) { return activeFieldWait(Steps, nullptr); }

// ---- Window: finds, which load the record's fields first where needed.

HRESULT MWindow::Find(VARIANT SearchText, std::int32_t options, VARIANT_BOOL* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (inner() == nullptr) return E_UNEXPECTED;
  HRESULT hr = inner()->Find(SearchText, options, pRet);
  // Loads the fields and tries once more. The load's own status is dropped, since the second Find
  // shows whether it helped; if the fields are still not loaded, that status is reported and not
  // retried again.
  if (hr == kHresultFieldsNotLoaded) {
    (void)activeFieldWait(kLoadFieldsDelta, nullptr);
    hr = inner()->Find(SearchText, options, pRet);
  }
  return ReportForScript(hr);
}

HRESULT MWindow::FindNext(VARIANT_BOOL* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (inner() == nullptr) return E_UNEXPECTED;
  HRESULT hr = inner()->FindNext(pRet);
  // The same single retry as in Find.
  if (hr == kHresultFieldsNotLoaded) {
    (void)activeFieldWait(kLoadFieldsDelta, nullptr);
    hr = inner()->FindNext(pRet);
  }
  return ReportForScript(hr);
}

HRESULT MWindow::ReplaceAll(VARIANT SearchText, VARIANT NewText, std::int32_t options,
                            std::int32_t* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (inner() == nullptr) return E_UNEXPECTED;
  HRESULT hr = inner()->ReplaceAll(SearchText, NewText, options, pRet);
  if (hr == kHresultFieldsNotLoaded) {
    // The first pass may have replaced some text before it met the unloaded fields, and the second
    // call writes its own count to pRet. With 3 replaced before the load and 4 after, the script
    // gets 7.
    const std::int32_t first = *pRet;
    (void)activeFieldWait(kLoadFieldsDelta, nullptr);
    hr = inner()->ReplaceAll(SearchText, NewText, options, pRet);
    *pRet += first;
  }
  return ReportForScript(hr);
}

// ---- Window: work waited for through a waiter.

HRESULT MWindow::SaveRecord(std::int32_t options) {
  // RunAsync supplies the event id and collects the waiter that performSave returns. The null
  // argument says that no result text is wanted.
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->performSave(options, evid, waiter);
  });
}

HRESULT MWindow::Print(std::int32_t options, BSTR PrintJobID, std::int32_t firstRecord,
                       std::int32_t lastRecord, BSTR Printer) {
  // firstRecord and lastRecord here are this method's parameters, which hide the members of the
  // same names.
  return RunAsync(inner(), nullptr, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return inner()->performPrint(options, PrintJobID, firstRecord, lastRecord, Printer, evid,
                                 waiter);
  });
}

// Runs work that belongs to the window's database on behalf of this window. start receives the
// database, the window's handle, and the event id and waiter of RunAsync, and must begin the work
// with them.
template <typename Start>
HRESULT MWindow::throughDatabase(Start start) {
  if (inner() == nullptr) return E_FAIL;
  std::int32_t handle = 0;
  // The handle is fetched first, so a window that can't give one fails before a database reference
  // is taken.
  if (HRESULT hr = inner()->gethWnd(&handle); FAILED(hr)) return ReportForScript(hr);
  Database* raw = nullptr;
  if (HRESULT hr = inner()->get_Database(&raw); FAILED(hr)) return ReportForScript(hr);
  if (raw == nullptr) return E_FAIL;
  Database* database = nullptr;
  // raw is exchanged for an object usable from here; it is not released in this method, its
  // reference going with the call.
  if (HRESULT made = ProxyBeside(inner(), raw, &database); FAILED(made)) return made;
  BSTR text = nullptr;
  const HRESULT hr = RunAsync(database, &text, [&](std::int32_t evid, INorvaneWaitForSTA** waiter) {
    return start(database, handle, evid, waiter);
  });
  // The text RunAsync may return is not passed to the script but still has to be freed;
  // SysFreeString accepts null when there was none.
  SysFreeString(text);
  database->Release();
  return hr;
}

HRESULT MWindow::ReadFromNorvane(std::int32_t options, Records* fromRecords, BSTR fields_,
                                 std::int32_t firstRecord, std::int32_t lastRecord) {
  // Checked before throughDatabase, so a refused macro reaches neither the window nor its
  // database.
  if (HRESULT level = CheckLevel(kLevelReadFromNorvane); level != S_OK) return level;
  return throughDatabase([&](Database* database, std::int32_t handle, std::int32_t evid,
                             INorvaneWaitForSTA** waiter) {
    return database->performReadFromNorvane(CallingMacroContext(), options, fromRecords, fields_,
                                            firstRecord, lastRecord, handle, evid, waiter);
  });
}

HRESULT MWindow::ReadFromFile(std::int32_t options, BSTR filename, BSTR fields_,
                              std::int32_t FieldsPerLine, BSTR Details) {
  // Reading a file has its own level, separate from the one for reading from a database.
  if (HRESULT level = CheckLevel(kLevelFiles); level != S_OK) return level;
  return throughDatabase(
      [&](Database* database, std::int32_t handle, std::int32_t evid, INorvaneWaitForSTA** waiter) {
        return database->performReadFromFile(CallingMacroContext(), options, filename, fields_,
                                             FieldsPerLine, Details, handle, evid, waiter);
      });
}

// ---- Windows.

MWindows::MWindows(Windows* inner) : ScriptWrapper(&g_windowsClass, inner) {}

// Takes over the reference to inner as MWindow::create does, but has no event to check.
MWindows* MWindows::create(Windows* inner) {
  auto* made = new (std::nothrow) MWindows(inner);
  if (made == nullptr && inner != nullptr) inner->Release();
  return made;
}

HRESULT MWindows::get_Application(_Application** pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  if (inner() == nullptr) return E_FAIL;
  _Application* raw = nullptr;
  HRESULT hr = inner()->get_Application(&raw);
  // A success with no object is passed on as it is, leaving *pVal null; a failure to make the
  // proxy replaces the success status.
  if (SUCCEEDED(hr) && raw != nullptr) {
    if (HRESULT made = ProxyBeside(inner(), raw, pVal); FAILED(made)) hr = made;
  }
  return hr;
}

HRESULT MWindows::get_Count(std::int32_t* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_Count(pVal); });
}

HRESULT MWindows::get_Item(VARIANT Index, Window** pVal) {
  return WrapResult<Window>(
      inner(), pVal, [&](Window** raw) { return inner()->get_Item(Index, raw); }, &WrapWindow);
}

// The enumerator fetches through FetchWindow and so through get_Item, which means a loop over the
// collection gets the same kind of wrapped windows as Item gives.
HRESULT MWindows::get__NewEnum(IUnknown** pVal) { return WindowsEnumerator::create(this, pVal); }

// Opens a file and waits up to Seconds for it. On timeout the script receives the window together
// with S_FALSE and can go on waiting with Wait; on failure it receives no window. AutoWait plays
// no part.
HRESULT MWindows::OpenFile(BSTR filename, std::int32_t options, BSTR initProfile, BSTR initPassword,
                           BSTR differentDatabasePassword, BSTR encryptionKey, double Seconds,
                           Window** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (inner() == nullptr) return E_FAIL;
  // The wrapper is made before its window exists because the open must be given the wrapper's
  // event to set.
  MWindow* made = MWindow::create(nullptr);
  if (made == nullptr) return E_OUTOFMEMORY;
  (void)ResetEvent(made->event());
  TraceLog(kWrapperTrace, 0, "MWindows::E_OpenFile");
  Window* raw = nullptr;
  ICommandContext* context = nullptr;
  // The 0 stands in the place of the seconds: the waiting is done below by the wrapper, not inside
  // this call.
  HRESULT hr = inner()->InternalOpenFile(CallingMacroContext(), filename, options, initProfile,
                                         initPassword, differentDatabasePassword, encryptionKey, 0,
                                         &raw, static_cast<std::int32_t>(made->event()), &context);
  TraceLog(kWrapperTrace, 0, "MWindows::E_OpenFile: InternalOpenFile returned %X",
           static_cast<unsigned>(hr));
  Window* window = nullptr;
  // Success without a window is treated as failure, so the proxy step never gets a null object.
  if (SUCCEEDED(hr) && raw == nullptr) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = ProxyBeside(inner(), raw, &window);
  if (FAILED(hr)) {
    // The wrapper has not adopted the context yet and has no window to run beside, so the context
    // is released here beside the collection.
    if (context != nullptr) (void)CoRunBeside(inner(), [&] { return HRESULT(context->Release()); });
    made->Release();
    return ReportForScript(hr);
  }
  // From here the wrapper owns window and context, and releasing it is enough to clean up both.
  made->adoptOpen(window, context);
  hr = made->Wait(Seconds);
  TraceLog(kWrapperTrace, 0, "MWindows::E_OpenFile: Wait returned %X", static_cast<unsigned>(hr));
  // Covers both a broken wait and an open that finished with an error. S_FALSE is no failure, so a
  // timed-out open goes on to hand over the window.
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *pRet = made;
  return hr;
}

// Called on the frame's collection by OpenFile, which supplies the macro context and event;
// refused to scripts, with both out pointers passed to Refuse.
HRESULT MWindows::InternalOpenFile(std::int32_t, BSTR, std::int32_t, BSTR, BSTR, BSTR, BSTR, double,
                                   Window** pRetWindow, std::int32_t,
                                   ICommandContext** pRetCommandContext) {
  return Refuse(pRetWindow, pRetCommandContext);
}

HRESULT MWindows::putS(Windows* p) { return takeFrameObject(p); }

HRESULT MWindows::Tile() {
  return Forward(inner(), [&] { return inner()->Tile(); });
}

HRESULT MWindows::Cascade() {
  return Forward(inner(), [&] { return inner()->Cascade(); });
}

IClassFactory* MakeWindowFactory() { return WrapperFactory<MWindow>::make(); }

IClassFactory* MakeWindowsFactory() { return WrapperFactory<MWindows>::make(); }

}  // namespace norvane::scripting
