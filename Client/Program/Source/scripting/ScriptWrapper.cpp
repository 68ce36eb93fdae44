/*
 * Holds what the script-side wrappers share: the type library and the class cells filled from it,
 * the table of makers, the interface identifiers and the engine of asynchronous members.
 * RunAsyncStart makes an event, passes its id to the start, asks the returned waiter for its text
 * and, while that is pending, blocks until the event is set or the macro is interrupted. The
 * library pointer and the filling of cells are guarded by one mutex; the makers are atomics
 * instead.
 */
#include "Client/Program/Source/scripting/ScriptWrapper.h"

#include <mutex>

#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/SafetyLevels.h"
#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/com/EventHandles.h"

namespace norvane::scripting {
namespace {

std::mutex g_wrapperLibraryMutex;
ITypeLib* g_wrapperLibrary = nullptr;
std::atomic<WrapperMaker> g_wrapperMakers[kWrapperKindCount];

// Closes the event id when the member ends.
class OwnEvent {
 public:
  OwnEvent() { made_ = CreateEventHandle(true, false, &id_) == S_OK; }
  ~OwnEvent() {
    if (made_) (void)CloseHandle(id_);
  }
  OwnEvent(const OwnEvent&) = delete;
  OwnEvent& operator=(const OwnEvent&) = delete;
  bool made() const { return made_; }
  std::int32_t id() const { return static_cast<std::int32_t>(id_); }
  // Waits for the event or the macro's interrupt; 0 when it was set.
  HRESULT wait() const {
    // The shared pointer keeps the event alive for the length of the wait, whatever happens to the
    // id meanwhile.
    std::shared_ptr<platform::Event> event = EventOfHandle(id_);
    if (event == nullptr) return E_HANDLE;
    return WaitOrInterrupt(event.get(), platform::kInfinite);
  }

 private:
  EventHandle id_ = 0;
  bool made_ = false;
};

}  // namespace

void SetWrapperTypeLibrary(ITypeLib* library) {
  std::lock_guard<std::mutex> lock(g_wrapperLibraryMutex);
  // The new reference is taken before the old one is dropped, so setting the same library again
  // cannot free it in between.
  if (library != nullptr) library->AddRef();
  ITypeLib* old = g_wrapperLibrary;
  g_wrapperLibrary = library;
  if (old != nullptr) old->Release();
}

ITypeInfo* FillWrapperClass(WrapperClass* type) {
  std::lock_guard<std::mutex> lock(g_wrapperLibraryMutex);
  // Checked under the lock, so two wrappers made at once fill the cell once. A failed lookup
  // leaves it null, and the next wrapper of the class tries again.
  if (type->info.load() == nullptr && g_wrapperLibrary != nullptr) {
    ITypeInfo* info = nullptr;
    if (SUCCEEDED(g_wrapperLibrary->GetTypeInfoOfGuid(type->iid, &info))) type->info = info;
  }
  return type->info.load();
}

void SetWrapperMaker(WrapperKind kind, WrapperMaker maker) {
  g_wrapperMakers[static_cast<int>(kind)] = maker;
}

WrapperMaker WrapperMakerOf(WrapperKind kind) { return g_wrapperMakers[static_cast<int>(kind)]; }

std::int32_t CallingMacroContext() {
  MacroContext* context = ThreadLocal::macroContext();
  return context != nullptr ? context->value() : 0;
}

template <>
const IID& IidOf<automation::Database>() {
  return automation::IID_Database;
}
template <>
const IID& IidOf<automation::Databases>() {
  return automation::IID_Databases;
}
template <>
const IID& IidOf<automation::Record>() {
  return automation::IID_Record;
}
template <>
const IID& IidOf<automation::Records>() {
  return automation::IID_Records;
}
template <>
const IID& IidOf<automation::_Application>() {
  return automation::IID__Application;
}
template <>
const IID& IidOf<automation::FieldDefinitions>() {
  return automation::IID_FieldDefinitions;
}
template <>
const IID& IidOf<automation::Windows>() {
  return automation::IID_Windows;
}
template <>
const IID& IidOf<automation::Window>() {
  return automation::IID_Window;
}
template <>
const IID& IidOf<automation::HistoryWindow>() {
  return automation::IID_HistoryWindow;
}
template <>
const IID& IidOf<automation::FieldDefinition>() {
  return automation::IID_FieldDefinition;
}
template <>
const IID& IidOf<automation::Image>() {
  return automation::IID_Image;
}
template <>
const IID& IidOf<automation::SharedPicture>() {
  return automation::IID_SharedPicture;
}
template <>
const IID& IidOf<automation::field>() {
  return automation::IID_field;
}
template <>
const IID& IidOf<automation::fields>() {
  return automation::IID_fields;
}
template <>
const IID& IidOf<automation::Images>() {
  return automation::IID_Images;
}

HRESULT ReportForScript(HRESULT hr) { return ReportAutomationError(hr); }

HRESULT CheckLevel(int needed) {
  return CurrentMacroSafetyLevel() >= needed ? S_OK : kHresultLevelTooLow;
}

HRESULT RunAsyncStart(IUnknown* inner, BSTR* text, AsyncStart start, void* context) {
  if (text != nullptr) *text = nullptr;
  if (inner == nullptr) return E_FAIL;
  OwnEvent event;
  if (!event.made()) return E_OUTOFMEMORY;
  INorvaneWaitForSTA* waiter = nullptr;
  // The event exists before the work starts, so work that ends before the wait begins is not
  // missed.
  HRESULT hr = start(context, event.id(), &waiter);
  // The waiter is the frame thread's: read and let go there.
  auto letGo = [&] {
    if (waiter != nullptr) (void)CoRunBeside(inner, [&] { return HRESULT(waiter->Release()); });
    waiter = nullptr;
  };
  // A start that succeeds without a waiter has no text to read; its status is the whole answer.
  if (FAILED(hr) || waiter == nullptr) {
    letGo();
    return ReportForScript(hr);
  }
  // The waiter answers the pending status while the work runs (a start
  // that reports pending may read as S_OK across the apartments): then
  // the wait, and the answer once the event is set.
  BSTR answer = nullptr;
  hr = CoRunBeside(inner, [&] { return waiter->get_Text(&answer); });
  if (hr == COMMAND_PENDING) {
    SysFreeString(answer);
    answer = nullptr;
    // kWaitTimedOut is 258, which SUCCEEDED would accept, so a wait that ended without the event
    // becomes E_FAIL. The interrupt's code goes back unchanged.
    if (HRESULT waited = event.wait(); waited != S_OK) {
      letGo();
      return waited == kWaitTimedOut || waited == kWaitFailed ? E_FAIL : waited;
    }
    hr = CoRunBeside(inner, [&] { return waiter->get_Text(&answer); });
  }
  letGo();
  // Exactly one side owns the string afterwards: the caller on success, otherwise it is freed
  // here.
  if (text != nullptr && SUCCEEDED(hr)) {
    *text = answer;
  } else {
    SysFreeString(answer);
  }
  return ReportForScript(hr);
}

}  // namespace norvane::scripting
