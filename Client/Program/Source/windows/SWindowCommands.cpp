/*
 * Carries out automation calls on a record window by turning their arguments into commands, find
 * calls, print jobs and save requests for owner_. Format and sequence changes are checked first,
 * then built as a command or operation and run through runInContext, once commandContext_ is known
 * to be set. Finding, replacing and typing from a file work on the record being edited and are
 * refused outside edit mode. performPrint and performSave can hand back a waiter through which the
 * caller follows work that goes on after the call.
 */
#include "Client/Program/Source/windows/SWindow.h"

// The Window members over the record window's own commands: the format
// and the sequence, copying the record, finding and replacing in the
// record being edited, printing, saving, the Same links and text typed
// from a file.

#include <new>
#include <string>

#include "Client/Program/Source/automation/Waiters.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SequenceCommands.h"
#include "Client/Program/Source/search/find/FindAutomation.h"
#include "Client/Program/Source/search/find/FindSpecification.h"
#include "Client/Program/Source/services/dates/AutomationValues.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/windows/ChangeFormatDialog.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/PrintDialogs.h"
#include "Client/Program/Source/windows/RecordClipboard.h"
#include "Client/Program/Source/windows/RecordSaving.h"
#include "Client/Program/Source/windows/RecordWindowFind.h"
#include "Client/Program/Source/windows/WindowListCommands.h"
#include "Platform/com/ComObject.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::windows {
namespace {

// The sequence option that builds the order afresh.
constexpr std::int32_t kSequenceRefresh = 0x1;

std::u16string WideOf(BSTR text) {
  return text != nullptr ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// A member's text argument as field text: the conversion's failure, else
// S_OK.
HRESULT FieldTextOf(VARIANT* value, std::u16string* out) {
  BSTR text = nullptr;
  if (HRESULT hr = VariantToFieldText(value, &text); FAILED(hr)) return hr;
  *out = WideOf(text);
  SysFreeString(text);
  return S_OK;
}

// The waiter of an automation save: its answer is the save's result,
// pending until the window has saved.
class SaveWaiter final : public SingleInterfaceObject<automation::INorvaneWaitForSTA> {
 public:
  // Takes over the caller's use of the request.
  explicit SaveWaiter(EditSaveRequest* request) : request_(request) {}
  // Gives no text: the pointer is set to null and the return value alone tells the state of the
  // save, pending or finished.
  HRESULT get_Text(BSTR* text) override {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    return request_->result();
  }

 private:
  // Ends the use taken over in the constructor. performSave must therefore not release the request
  // itself once a SaveWaiter holds it.
  ~SaveWaiter() override { request_->release(); }
  bool answers(const IID& iid) const override { return iid == automation::IID_INorvaneWaitForSTA; }

  EditSaveRequest* request_;
};

}  // namespace

// An answer of CreateFormatChange other than S_OK, a success code included, is returned at once
// and nothing is run.
HRESULT SWindow::put_format(BSTR newValue) {
  if (HRESULT hr = check(kCheckModal); hr != S_OK) return hr;
  if (commandContext_ == nullptr) return E_UNEXPECTED;
  ::norvane::Command* command = nullptr;
  if (HRESULT hr = CreateFormatChange(owner_, Utf16ToAnsiText(WideOf(newValue)), &command);
      hr != S_OK) {
    return hr;
  }
  return runInContext(command);
}

// The sequence text is parsed against the window's format file before a command is built, so text
// that does not parse leaves the window's order as it is.
HRESULT SWindow::SetSequence(BSTR newSequence, std::int32_t options) {
  if (HRESULT hr = check(kCheckModal | kCheckEditing | kCheckSharing); hr != S_OK) return hr;
  if (commandContext_ == nullptr) return E_UNEXPECTED;
  selection::FieldSpec sequence;
  if (HRESULT hr = sequence.parse(WideOf(newSequence).c_str(), owner_->getFormatFile());
      FAILED(hr)) {
    return hr;
  }
  selection::Level* level = owner_->getCurrentLevel();
  auto* command = new selection::SetSequenceCommand();
  if (command == nullptr) return E_OUTOFMEMORY;
  command->setFormat(owner_->getFormatFile());
  command->setDatabase(owner_->getDatabase());
  command->setBitmap(level != nullptr ? level->bitmap : nullptr);
  // Bit 0 of options alone asks for the refresh: 1 and 3 give true, 0 and 2 give false.
  command->setSequence(sequence, (options & kSequenceRefresh) != 0, false);
  auto* operation = new selection::SetSequenceOperation(command, owner_->window);
  // The operation has been given the command, so the use held since new is dropped here.
  command->Release();
  return runInContext(operation);
}

// No current level and an empty sequence both answer S_OK with a null string, which COM callers
// read as empty text.
HRESULT SWindow::get_Sequence(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  selection::Level* level = owner_->getCurrentLevel();
  if (level == nullptr) return S_OK;
  const std::u16string text = AnsiToUtf16Text(level->sequence.toText(owner_->getFormatFile()));
  if (text.empty()) return S_OK;
  *pVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SWindow::CopyRecordToClipboard() {
  if (PerWindow::getCurrentRecordNumber(owner_) < 0) return kHresultNoCurrentRecord;
  return CopyCurrentRecord(owner_) != 0 ? S_OK : E_FAIL;
}

HRESULT SWindow::Find(VARIANT SearchText, std::int32_t options, VARIANT_BOOL* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = VARIANT_FALSE;
  if (!owner_->inEditMode()) return kHresultNotEditing;
  std::u16string text;
  if (HRESULT hr = FieldTextOf(&SearchText, &text); FAILED(hr)) return hr;
  WindowFindTarget target(owner_);
  return AutomationFind(target, TheFindSpecification(), text, options, pRet);
}

// Takes no text: what to search for is left to the specification object that Find also passes, so
// the call depends on that shared state.
HRESULT SWindow::FindNext(VARIANT_BOOL* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = VARIANT_FALSE;
  if (!owner_->inEditMode()) return kHresultNotEditing;
  WindowFindTarget target(owner_);
  return AutomationFindNext(target, TheFindSpecification(), pRet);
}

HRESULT SWindow::ReplaceHere(VARIANT NewText, std::int32_t options) {
  if (!owner_->inEditMode()) return kHresultNotEditing;
  std::u16string text;
  if (HRESULT hr = FieldTextOf(&NewText, &text); FAILED(hr)) return hr;
  WindowFindTarget target(owner_);
  return AutomationReplaceHere(target, TheFindSpecification(), text, options);
}

// Unlike the three members above, this one does not pass the shared specification. Both texts are
// converted before the target is made, so a bad second argument ends the call with pRet at 0 and
// no replacing begun.
HRESULT SWindow::ReplaceAll(VARIANT SearchText, VARIANT NewText, std::int32_t options,
                            std::int32_t* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = 0;
  if (!owner_->inEditMode()) return kHresultNotEditing;
  std::u16string text;
  std::u16string newText;
  if (HRESULT hr = FieldTextOf(&SearchText, &text); FAILED(hr)) return hr;
  if (HRESULT hr = FieldTextOf(&NewText, &newText); FAILED(hr)) return hr;
  WindowFindTarget target(owner_);
  return AutomationReplaceAll(&target, text, newText, options, pRet);
}

HRESULT SWindow::TypeTextFromFile(BSTR filename) {
  if (!owner_->inEditMode()) return kHresultNotEditing;
  // Without a name the text would be chosen in a dialog: not for a program.
  if (filename == nullptr || SysStringLen(filename) == 0) return E_INVALIDARG;
  return LoadTextFromFile(owner_, Utf16ToUtf8(WideOf(filename)).c_str());
}

HRESULT SWindow::performPrint(std::int32_t options, BSTR PrintJobID, std::int32_t firstRecord,
                              std::int32_t lastRecord, BSTR Printer, std::int32_t evid,
                              automation::INorvaneWaitForSTA** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  std::shared_ptr<platform::Event> event;
  // The event is looked up before printing starts, so an id that EventOfId refuses fails the call
  // with nothing printed.
  if (HRESULT hr = automation::EventOfId(evid, &event); hr != S_OK) return hr;
  const automation::AutomationPrintArguments arguments(options, PrintJobID, PrintJobID, firstRecord,
                                                       lastRecord, Printer);
  WaitContext* waiter = nullptr;
  // The print call borrows the event as a bare pointer. The shared ownership moves on to
  // HandOutHoldingEvent together with the waiter, so event must not be moved before this call.
  const HRESULT hr = PrintWindowRecords(owner_, arguments.print(), event.get(), &waiter);
  return automation::HandOutHoldingEvent(hr, std::move(event), waiter, pRet);
}

HRESULT SWindow::performSave(std::int32_t options, std::int32_t evid,
                             automation::INorvaneWaitForSTA** pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = nullptr;
  if (!owner_->inEditMode()) return kHresultNotEditing;
  std::shared_ptr<platform::Event> event;
  if (HRESULT hr = automation::EventOfId(evid, &event); hr != S_OK) return hr;
  EditSaveRequest* request = nullptr;
  const HRESULT hr = SaveRecord(static_cast<std::uint32_t>(options), &request);
  if (request == nullptr) return hr;
  // A result other than pending needs no waiter, so pRet stays null and the result goes straight
  // back. For a pending save the event is added to the request and the waiter takes over the
  // request's use.
  if (hr != kHresultSavePending) {
    request->release();
    return hr;
  }
  request->alsoSet(std::move(event));
  *pRet = new (std::nothrow) SaveWaiter(request);
  if (*pRet == nullptr) {
    request->release();
    return E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT SWindow::SetSameAs(BSTR WindowName, std::int32_t mode) {
  // The full qualification is needed: inside the class the plain name finds the member, which
  // hides the free function.
  return ::norvane::windows::SetSameAs(owner_, WideOf(WindowName), mode);
}

HRESULT SWindow::IsSameAs(BSTR WindowName, std::int32_t* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = 0;
  PerWindow* other = RecordWindowTitled(WideOf(WindowName));
  // pRet stays 0 when no window has the title; the error code tells this from a state of 0.
  if (other == nullptr) return kHresultNoSuchWindow;
  *pRet = SameAsState(owner_, other);
  return S_OK;
}

}  // namespace norvane::windows
