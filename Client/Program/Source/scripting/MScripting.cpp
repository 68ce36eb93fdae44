/*
 * Implements the Scripting object that gives scripts the members of the current window, its active
 * record and the application, plus conversions and utilities, on one flat object. Window members
 * pass through forwardToWindow: currentWindow supplies a counted window, the call runs, and the
 * status numbers follow it. Without a window, a built-in NoWindowFace answers with the
 * missing-window error. Members served by the application need start-up to have stored
 * application_ and return E_UNEXPECTED otherwise. Script hosts and direct function tables are
 * found by number in shared tables, and one generation counter tells all objects when their cached
 * windows are stale.
 */
#include "Client/Program/Source/scripting/MScripting.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/NumberedTable.h"
#include "Client/Program/Source/scripting/ProgramLaunch.h"
#include "Client/Program/Source/scripting/SafetyLevels.h"
#include "Client/Program/Source/scripting/ScrapStore.h"
#include "Client/Program/Source/scripting/WrapperFactory.h"
#include "Client/Program/Source/scripting/WrapperObject.h"
#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/dates/AutomationValues.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/com/SafeArray.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/net/MailExchangers.h"

namespace norvane::scripting {

namespace {

// One class record serves all MScripting objects: the constructor passes its address to the
// ScriptWrapper base, so it has to exist for as long as any of them does.
WrapperClass g_scriptingClass{automation::IID_Scripting};

// Counts the events that make cached windows stale. currentWindow compares it with the number an
// object stored when it last asked for a window. Only equality matters, so wrapping from the
// largest 32-bit value to 0 still reads as a change.
std::atomic<std::uint32_t> g_windowGeneration{0};
// The window caches of all Scripting objects.
std::mutex g_windowCacheLock;
// The status texts of all Scripting objects.
std::mutex g_statusTextLock;

// Holds the function tables of living MScripting objects by number. The constructor adds an entry
// and the destructor removes it. As a function-local static it is built on first use, so an object
// made during static initialization still finds it ready.
NumberedTable<ThreadSafeMScripting>& DirectTables() {
  static NumberedTable<ThreadSafeMScripting> tables;
  return tables;
}

// Holds the script hosts by number. A host's number comes from RegisterScriptHost, reaches an
// object through put_xEngine and is looked up again by Halt and CreateObject, so an object keeps a
// number and no pointer to its host.
NumberedTable<IActiveScript>& ScriptHosts() {
  static NumberedTable<IActiveScript> hosts;
  return hosts;
}

// Null and zero length count as the same text, as is usual for a BSTR. The helpers below and the
// text setters rely on this, so assigning an empty string and passing null have the same effect.
bool IsEmptyText(BSTR text) { return text == nullptr || SysStringLen(text) == 0; }

// Two empty texts match whichever of them is null, and an empty one never matches a filled one.
// Otherwise the stored lengths and code units are compared, so "Ready" differs from "ready", and
// an embedded null character does not end the comparison early.
bool SameText(BSTR a, BSTR b) {
  if (IsEmptyText(a) || IsEmptyText(b)) return IsEmptyText(a) && IsEmptyText(b);
  return std::u16string_view(a, SysStringLen(a)) == std::u16string_view(b, SysStringLen(b));
}

// Returns a copy that its new owner must free with SysFreeString. Null has two meanings here: the
// source was empty, or the allocation failed. A caller that must tell them apart tests the source
// with IsEmptyText after a null result, as put_StatusText and put_CommandLine do.
BSTR CopyText(BSTR text) {
  return IsEmptyText(text) ? nullptr : SysAllocStringLen(text, SysStringLen(text));
}

// A stand-in member: E_POINTER for a null out argument, else every out
// argument cleared and the missing window reported.
template <typename... Outs>
HRESULT FailWithoutWindow(Outs*... outs) {
  // For a member with no out argument the pack is empty, the fold over || gives false and the
  // clearing line does nothing, which leaves just the error report. With several pointers, one
  // null among them returns E_POINTER before any other is written.
  if ((!outs || ...)) return E_POINTER;
  ((*outs = Outs{}), ...);
  return ReportAutomationError(kHresultNoDatabaseWindow);
}

}  // namespace

// Turns a number handed out at start-up back into the function table of its object. The callback
// returns the pointer itself, so the number is needed only for the lookup. Once the object's
// destructor has removed the entry, the number no longer leads to it.
ThreadSafeMScripting* FindDirectTable(std::int32_t id) {
  return DirectTables().with(id, [](ThreadSafeMScripting* table) { return table; });
}

// Marks the window cache of every MScripting object as stale in one step, without touching any of
// them. Each object notices on its next currentWindow call, releases its old window then and asks
// the application again.
void BumpWindowGeneration() { g_windowGeneration.fetch_add(1); }

// The returned number is what put_xEngine expects. Keep it for UnregisterScriptHost too, since
// removal goes by number and not by host pointer.
std::int32_t RegisterScriptHost(IActiveScript* host) { return ScriptHosts().add(host); }

// From here on Halt and CreateObject no longer reach the host through this number, even if an
// object still has it stored in engine_.
void UnregisterScriptHost(std::int32_t id) { ScriptHosts().remove(id); }

// ---- the stand-in for the missing window.

HRESULT NoWindowFace::QueryInterface(const IID& iid, void** object) {
  // COM callers may read *object after a failure, so it is set to null before the interface is
  // checked.
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Just two identifiers are answered, and both get the same Window pointer. A request for
  // anything else ends with *object still null.
  if (!(iid == IID_IUnknown) && !(iid == automation::IID_Window)) return E_NOINTERFACE;
  *object = static_cast<Window*>(this);
  return S_OK;
}

HRESULT NoWindowFace::GetTypeInfoCount(UINT* count) { return FailWithoutWindow(count); }

HRESULT NoWindowFace::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return FailWithoutWindow(info); }

// No name is looked up and the caller's DISPID array is left untouched, so the result code is the
// whole answer.
HRESULT NoWindowFace::GetIDsOfNames(const IID&, OLECHAR**, UINT, LCID, DISPID*) {
  return ReportAutomationError(kHresultNoDatabaseWindow);
}

HRESULT NoWindowFace::Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT* result,
                             EXCEPINFO* exception, UINT* argError) {
  // These three pointers are optional in IDispatch::Invoke, so null is skipped here, whereas
  // FailWithoutWindow would turn it into E_POINTER. VariantInit only marks the result as empty and
  // does not free earlier contents, which fits an out argument.
  if (result != nullptr) VariantInit(result);
  if (exception != nullptr) *exception = EXCEPINFO{};
  if (argError != nullptr) *argError = 0;
  return ReportAutomationError(kHresultNoDatabaseWindow);
}

// Unlike the members after it, this one can succeed without a window. It asks the owning
// MScripting object for its application and passes the call on, so a script can still reach the
// application when nothing is open. E_UNEXPECTED means that no application is stored.
HRESULT NoWindowFace::get_Application(_Application** pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  _Application* application = owner_->application();
  if (application == nullptr) return E_UNEXPECTED;
  return application->get_Application(pVal);
}

// From here down to get_MostRecentFormat the inputs are unnamed because they play no part: each
// call ends in FailWithoutWindow. Only out pointers are passed to it, so a setter or an action
// goes directly to the error, while a getter also clears its result.
HRESULT NoWindowFace::Activate(BSTR) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ActivateX(std::int32_t, BSTR) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_Visible(VARIANT_BOOL* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_Visible(VARIANT_BOOL) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_WindowState(std::int16_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_WindowState(std::int16_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_Left(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_Left(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_Top(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_Top(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_Width(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_Width(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_Height(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_Height(std::int32_t) { return FailWithoutWindow(); }

// The BSTR behind pVal is overwritten with null and not freed, in keeping with the COM rule that
// an out argument holds nothing of value on entry. The caller has no text to free after the error.
HRESULT NoWindowFace::get_Name(BSTR* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_Name(BSTR) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_Caption(BSTR* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_Caption(BSTR) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_WindowNumber(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::get_Index(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

// The error from here is what get_fields and get_Images return when there is no window:
// FromActiveRecord skips the record step on failure and passes the code on.
HRESULT NoWindowFace::get_ActiveRecord(Record** pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::get_Records(Records** pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::get_RecordCount(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::get_RecordPosition(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_RecordPosition(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_format(BSTR* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_format(BSTR) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_CommandContext(std::int32_t, ICommandContext** pVal) {
  return FailWithoutWindow(pVal);
}

HRESULT NoWindowFace::Wait(double) { return FailWithoutWindow(); }

// VARIANT_BOOL{} is 0, which is VARIANT_FALSE, so a caller that ignores the error reads False.
HRESULT NoWindowFace::Waiting(double, VARIANT_BOOL* pRet) { return FailWithoutWindow(pRet); }

// ClearTagged depends on this error: it asks the window for its database first and returns this
// code when there is no window to ask.
HRESULT NoWindowFace::get_Database(Database** pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::Close(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_ExtraText(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_ExtraText(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_HighlightMatches(VARIANT_BOOL* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_HighlightMatches(VARIANT_BOOL) { return FailWithoutWindow(); }

HRESULT NoWindowFace::NextRecord(std::int32_t, std::int32_t, VARIANT_BOOL* pRet) {
  return FailWithoutWindow(pRet);
}

HRESULT NoWindowFace::firstRecord(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::lastRecord(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::GoToRecord(VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_StepBrowseMode(VARIANT_BOOL* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_StepBrowseMode(VARIANT_BOOL) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_SelectionLevel(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_SelectionLevel(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::UndoOneSelectionLevel(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_Editing(VARIANT_BOOL* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::CheckEditing(VARIANT_BOOL) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_AutoWait(VARIANT_BOOL* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_AutoWait(VARIANT_BOOL) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_Sequence(BSTR* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_Sequence(BSTR) { return FailWithoutWindow(); }

HRESULT NoWindowFace::Select(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::SelectKept(BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::SelectTagged(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SelectData(BSTR, VARIANT, std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SelectRecordNumber(std::int32_t, std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SelectFromRecords(Records*) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SelectFromWindow(VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SelectFromWindowX(std::int32_t, VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SelectRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                       std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::SelectRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                        std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::SelectAlso(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::SelectAlsoKept(BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::SelectAlsoTagged(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SelectAlsoData(BSTR, VARIANT, std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SelectAlsoRecordNumber(std::int32_t, std::int32_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::SelectAlsoFromRecords(Records*) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SelectAlsoFromWindow(VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SelectAlsoFromWindowX(std::int32_t, VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SelectAlsoRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                           std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::SelectAlsoRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                            std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::Exclude(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::ExcludeKept(BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::ExcludeTagged(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ExcludeData(BSTR, VARIANT, std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ExcludeRecordNumber(std::int32_t, std::int32_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::ExcludeFromRecords(Records*) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ExcludeFromWindow(VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ExcludeFromWindowX(std::int32_t, VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ExcludeRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                        std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::ExcludeRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                         std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::ExcludeAlso(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::ExcludeAlsoKept(BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::ExcludeAlsoTagged(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ExcludeAlsoData(BSTR, VARIANT, std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ExcludeAlsoRecordNumber(std::int32_t, std::int32_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::ExcludeAlsoFromRecords(Records*) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ExcludeAlsoFromWindow(VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ExcludeAlsoFromWindowX(std::int32_t, VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ExcludeAlsoRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                            std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::ExcludeAlsoRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                             std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::Include(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::IncludeKept(BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::IncludeTagged(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::IncludeFromRecords(Records*) { return FailWithoutWindow(); }

HRESULT NoWindowFace::IncludeFromWindow(VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::IncludeFromWindowX(std::int32_t, VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::IncludeRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                        std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::IncludeRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                         std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::StepBrowse(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::StepBrowseKept(BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::StepBrowseTagged(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::StepBrowseData(BSTR, VARIANT, std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::StepBrowseRecordNumber(std::int32_t, std::int32_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::StepBrowseFromRecords(Records*) { return FailWithoutWindow(); }

HRESULT NoWindowFace::StepBrowseFromWindow(VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::StepBrowseFromWindowX(std::int32_t, VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::StepBrowseRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                           std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::StepBrowseRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                            std::int16_t, std::int16_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::SetFromRecords(Records*) { return FailWithoutWindow(); }

HRESULT NoWindowFace::gethWnd(std::int32_t* pRet) { return FailWithoutWindow(pRet); }

HRESULT NoWindowFace::getS(Window** pRet) { return FailWithoutWindow(pRet); }

HRESULT NoWindowFace::putS(Window*) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_ZOrder(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::Print(std::int32_t, BSTR, std::int32_t, std::int32_t, BSTR) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::ReadFromNorvane(std::int32_t, Records*, BSTR, std::int32_t, std::int32_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::ReadFromFile(std::int32_t, BSTR, BSTR, std::int32_t, BSTR) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::AddRecord() { return FailWithoutWindow(); }

HRESULT NoWindowFace::EditRecord() { return FailWithoutWindow(); }

HRESULT NoWindowFace::DuplicateRecord() { return FailWithoutWindow(); }

HRESULT NoWindowFace::DeleteRecord() { return FailWithoutWindow(); }

HRESULT NoWindowFace::UndeleteRecord() { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_ActiveField(field** pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::get_CursorPosition(std::int32_t* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_CursorPosition(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::get_InsertMode(VARIANT_BOOL* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_InsertMode(VARIANT_BOOL) { return FailWithoutWindow(); }

HRESULT NoWindowFace::CopyRecordToClipboard() { return FailWithoutWindow(); }

HRESULT NoWindowFace::setActiveField(std::int32_t, BSTR, std::int32_t) {
  return FailWithoutWindow();
}

HRESULT NoWindowFace::TypeText(VARIANT) { return FailWithoutWindow(); }

HRESULT NoWindowFace::GoToField(BSTR) { return FailWithoutWindow(); }

HRESULT NoWindowFace::NextField(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::Command(std::int32_t, std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SetOption(std::int32_t, VARIANT_BOOL) { return FailWithoutWindow(); }

HRESULT NoWindowFace::SaveRecord(std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::DoNotSaveRecord() { return FailWithoutWindow(); }

HRESULT NoWindowFace::performSave(std::int32_t, std::int32_t, INorvaneWaitForSTA** pRet) {
  return FailWithoutWindow(pRet);
}

HRESULT NoWindowFace::get_ActiveFieldName(BSTR* pVal) { return FailWithoutWindow(pVal); }

HRESULT NoWindowFace::put_ActiveFieldName(BSTR) { return FailWithoutWindow(); }

HRESULT NoWindowFace::Find(VARIANT, std::int32_t, VARIANT_BOOL* pRet) {
  return FailWithoutWindow(pRet);
}

HRESULT NoWindowFace::FindNext(VARIANT_BOOL* pRet) { return FailWithoutWindow(pRet); }

HRESULT NoWindowFace::ReplaceHere(VARIANT, std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::ReplaceAll(VARIANT, VARIANT, std::int32_t, std::int32_t* pRet) {
  return FailWithoutWindow(pRet);
}

HRESULT NoWindowFace::SetSequence(BSTR, std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::RemoveDeletedRecords() { return FailWithoutWindow(); }

HRESULT NoWindowFace::TypeTextFromFile(BSTR) { return FailWithoutWindow(); }

HRESULT NoWindowFace::performPrint(std::int32_t, BSTR, std::int32_t, std::int32_t, BSTR,
                                   std::int32_t, INorvaneWaitForSTA** pRet) {
  return FailWithoutWindow(pRet);
}

HRESULT NoWindowFace::SetSameAs(BSTR, std::int32_t) { return FailWithoutWindow(); }

HRESULT NoWindowFace::IsSameAs(BSTR, std::int32_t* pRet) { return FailWithoutWindow(pRet); }

HRESULT NoWindowFace::get_FieldDefinitions(FieldDefinitions** pVal) {
  return FailWithoutWindow(pVal);
}

HRESULT NoWindowFace::get_MostRecentFormat(BSTR* pVal) { return FailWithoutWindow(pVal); }

// ---- the Scripting object.

MScripting* MScripting::create(Scripting*) { return new (std::nothrow) MScripting(); }

// Builds both inner faces of the object: noWindow_, which stands in when there is no window and
// points back at this object, and direct_, a table of plain function pointers that is found by
// number. No application is known yet. Start-up supplies it later, and until then currentWindow
// gives out noWindow_.
MScripting::MScripting() : ScriptWrapper(&g_scriptingClass, nullptr), noWindow_(this) {
  // The owner has to be set before the table is registered, because each of the entries below
  // finds its object through it.
  direct_.owner = this;
  // The entries are lambdas without captures, which convert to plain function pointers. With no
  // room for a captured this, each takes the table pointer as self and gets the object back
  // through ownerOf.
  direct_.table.put_CommandLine = [](ThreadSafeMScripting* self, BSTR text) {
    return ownerOf(self)->put_CommandLine(text);
  };
  direct_.table.get_StatusText = [](ThreadSafeMScripting* self, BSTR* out) {
    return ownerOf(self)->get_StatusText(out);
  };
  direct_.table.get_StatusPosition = [](ThreadSafeMScripting* self, std::int32_t* out) {
    return ownerOf(self)->get_StatusPosition(out);
  };
  direct_.table.get_StatusRange = [](ThreadSafeMScripting* self, std::int32_t* out) {
    return ownerOf(self)->get_StatusRange(out);
  };
  // Registration comes last, so that nobody can find the table by number while some of its entries
  // are still unset. The resulting number is what start-up reports to its caller.
  directId_ = DirectTables().add(&direct_.table);
}

// Gives up what the object owns: two copied texts and up to three COM references. SysFreeString
// accepts null, so the texts need no test, while the pointers do.
MScripting::~MScripting() {
  // The table entry goes first, so that a lookup by number stops finding this object before its
  // texts are freed.
  DirectTables().remove(directId_);
  SysFreeString(commandLine_);
  SysFreeString(statusText_);
  if (application_ != nullptr) application_->Release();
  if (cachedWindow_ != nullptr) cachedWindow_->Release();
  if (listener_ != nullptr) listener_->Release();
}

// Goes from the embedded table to the DirectFace around it and from there to the object. The cast
// holds only while table sits at the very start of DirectFace, and only for a pointer that really
// is some object's direct_.table.
MScripting* MScripting::ownerOf(ThreadSafeMScripting* table) {
  return reinterpret_cast<DirectFace*>(table)->owner;
}

// Returns the window that a script's call should act on, with a reference that the caller must
// release. The answer is the cached active window, a fresh one from the application, or noWindow_,
// so it is never null. Callers need no null test and get the missing-window error from the call
// itself.
Window* MScripting::currentWindow() {
  std::lock_guard<std::mutex> lock(g_windowCacheLock);
  // Read once and used both for the test and for the new stamp. If the counter moves while the
  // application is being asked, the stamp stays behind it, and the next call asks again instead of
  // keeping a window that may already be out of date.
  const std::uint32_t now = g_windowGeneration.load();
  // Example: a window cached at generation 4 is kept while the counter reads 4. After one bump it
  // reads 5, which differs from 4, so the window is released here and fetched anew below.
  if (cachedWindow_ != nullptr && windowGeneration_ != now) {
    cachedWindow_->Release();
    cachedWindow_ = nullptr;
  }
  // Also reached when an earlier attempt found no window, since only a real window is cached. The
  // lock stays held during get_ActiveWindow, so that call must not come back into currentWindow on
  // this thread: one thread cannot lock a std::mutex twice.
  if (cachedWindow_ == nullptr && application_ != nullptr) {
    windowGeneration_ = now;
    Window* active = nullptr;
    // The reference that get_ActiveWindow gives out becomes the cache's own, so no AddRef follows.
    // A failure, or success with a null window, leaves the cache empty, and noWindow_ is used
    // below.
    if (SUCCEEDED(application_->get_ActiveWindow(&active))) cachedWindow_ = active;
  }
  Window* window = cachedWindow_ != nullptr ? cachedWindow_ : static_cast<Window*>(&noWindow_);
  // Taken while the lock is still held. Otherwise another thread could see a generation change,
  // drop the cached window and release its last reference before the caller had one.
  window->AddRef();
  return window;
}

// Carries out one window member for a script. The call receives the window, and its result goes
// back unchanged, including success codes other than S_OK. The reference from currentWindow holds
// the window for the whole time, even if the call itself changes which window is active.
template <typename Call>
HRESULT MScripting::forwardToWindow(Call call) {
  Window* window = currentWindow();
  const HRESULT hr = call(window);
  // The status follows only a successful call, only in automatic mode and only for a real window.
  // noWindow_ is left out because its getters would just fail. Reading a property counts as well,
  // so a successful getter can also update the status numbers.
  if (SUCCEEDED(hr) && statusAutomatic_.load() && window != &noWindow_) followWindow(window);
  window->Release();
  return hr;
}

// Copies the window's record count to the status range and its record position to the status
// position. Both are read directly from the window: going through this object's own
// get_RecordCount would lead back into forwardToWindow and call this method again without end.
// Moving from record 3 to 4 of 120, for example, leaves the range at 120 and changes only the
// position, so the listener is called once.
void MScripting::followWindow(Window* window) {
  std::int32_t value = 0;
  // A getter that fails leaves the previous number standing, and the two reads are independent, so
  // one number can be updated without the other.
  if (SUCCEEDED(window->get_RecordCount(&value))) setStatusNumber(&statusRange_, value, false);
  if (SUCCEEDED(window->get_RecordPosition(&value))) {
    setStatusNumber(&statusPosition_, value, false);
  }
}

// Stores a status number and tells the listener if it changed. The force argument covers the case
// where the number stays the same but its meaning does not, as when a script takes over from
// automatic mode.
void MScripting::setStatusNumber(std::atomic<std::int32_t>* slot, std::int32_t value, bool force) {
  // exchange stores the new value and returns the old one in a single atomic step, so when two
  // threads set the same new number, just one of them sees a change.
  if (slot->exchange(value) != value || force) tellListener();
}

// The notification carries no data: both arguments are null, and a listener has to read the status
// properties to learn what is new. It runs on whichever thread made the change, and callers must
// not hold g_statusTextLock at that moment.
void MScripting::tellListener() {
  if (listener_ != nullptr) listener_->OnDataChange(nullptr, nullptr);
}

// Passed directly to the application and not through forwardToWindow, so it works without an open
// window and leaves the status numbers alone.
HRESULT MScripting::get_Application(_Application** pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->get_Application(pVal);
}

// This is the pattern for the window members down to get_MostRecentFormat: wrap the arguments in a
// lambda and let forwardToWindow choose the window. Capturing by reference works because the
// lambda runs before forwardToWindow returns and is not kept.
HRESULT MScripting::Activate(BSTR WindowName) {
  return forwardToWindow([&](Window* window) { return window->Activate(WindowName); });
}

// Refused outright, so no window is looked up and the status stays as it is. The same goes for the
// other members here whose names end in X, which take one extra leading number compared with their
// plain counterparts.
HRESULT MScripting::ActivateX(std::int32_t, BSTR) { return Refuse(); }

// pVal goes on untested, here and in the other forwarded getters, so the answer to a null pointer
// is up to the window that receives the call. noWindow_ returns E_POINTER.
HRESULT MScripting::get_Visible(VARIANT_BOOL* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Visible(pVal); });
}

HRESULT MScripting::put_Visible(VARIANT_BOOL newValue) {
  return forwardToWindow([&](Window* window) { return window->put_Visible(newValue); });
}

HRESULT MScripting::get_WindowState(std::int16_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_WindowState(pVal); });
}

HRESULT MScripting::put_WindowState(std::int16_t newValue) {
  return forwardToWindow([&](Window* window) { return window->put_WindowState(newValue); });
}

HRESULT MScripting::get_Left(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Left(pVal); });
}

HRESULT MScripting::put_Left(std::int32_t newValue) {
  return forwardToWindow([&](Window* window) { return window->put_Left(newValue); });
}

HRESULT MScripting::get_Top(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Top(pVal); });
}

HRESULT MScripting::put_Top(std::int32_t newValue) {
  return forwardToWindow([&](Window* window) { return window->put_Top(newValue); });
}

HRESULT MScripting::get_Width(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Width(pVal); });
}

HRESULT MScripting::put_Width(std::int32_t newValue) {
  return forwardToWindow([&](Window* window) { return window->put_Width(newValue); });
}

HRESULT MScripting::get_Height(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Height(pVal); });
}

HRESULT MScripting::put_Height(std::int32_t newValue) {
  return forwardToWindow([&](Window* window) { return window->put_Height(newValue); });
}

HRESULT MScripting::get_Name(BSTR* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Name(pVal); });
}

HRESULT MScripting::put_Name(BSTR newValue) {
  return forwardToWindow([&](Window* window) { return window->put_Name(newValue); });
}

HRESULT MScripting::get_Caption(BSTR* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Caption(pVal); });
}

HRESULT MScripting::put_Caption(BSTR newValue) {
  return forwardToWindow([&](Window* window) { return window->put_Caption(newValue); });
}

HRESULT MScripting::get_WindowNumber(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_WindowNumber(pVal); });
}

HRESULT MScripting::get_Index(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Index(pVal); });
}

HRESULT MScripting::get_ActiveRecord(Record** pVal) {
  return forwardToWindow([&](Window* window) { return window->get_ActiveRecord(pVal); });
}

HRESULT MScripting::get_Records(Records** pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Records(pVal); });
}

// In automatic mode a successful call reads the count twice: once for the script and once in
// followWindow, which stores it as the status range. Merely asking for the count can therefore
// notify the listener.
HRESULT MScripting::get_RecordCount(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_RecordCount(pVal); });
}

HRESULT MScripting::get_RecordPosition(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_RecordPosition(pVal); });
}

HRESULT MScripting::put_RecordPosition(std::int32_t newValue) {
  return forwardToWindow([&](Window* window) { return window->put_RecordPosition(newValue); });
}

HRESULT MScripting::get_format(BSTR* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_format(pVal); });
}

HRESULT MScripting::put_format(BSTR newValue) {
  return forwardToWindow([&](Window* window) { return window->put_format(newValue); });
}

HRESULT MScripting::get_CommandContext(std::int32_t evid, ICommandContext** pVal) {
  return forwardToWindow([&](Window* window) { return window->get_CommandContext(evid, pVal); });
}

// The window stays referenced for the entire wait, but the cache lock is not held, since
// currentWindow gave it up on return. A long wait therefore does not keep other threads from
// finding their windows.
HRESULT MScripting::Wait(double Seconds) {
  return forwardToWindow([&](Window* window) { return window->Wait(Seconds); });
}

HRESULT MScripting::Waiting(double Seconds, VARIANT_BOOL* pRet) {
  return forwardToWindow([&](Window* window) { return window->Waiting(Seconds, pRet); });
}

HRESULT MScripting::get_Database(Database** pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Database(pVal); });
}

// The reference held by forwardToWindow keeps the window object alive through the call, and a
// success is still followed by reading its count and position. If those reads fail after closing,
// the status numbers keep their last values.
HRESULT MScripting::Close(std::int32_t option) {
  return forwardToWindow([&](Window* window) { return window->Close(option); });
}

HRESULT MScripting::get_ExtraText(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_ExtraText(pVal); });
}

HRESULT MScripting::put_ExtraText(std::int32_t newValue) {
  return forwardToWindow([&](Window* window) { return window->put_ExtraText(newValue); });
}

HRESULT MScripting::get_HighlightMatches(VARIANT_BOOL* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_HighlightMatches(pVal); });
}

HRESULT MScripting::put_HighlightMatches(VARIANT_BOOL newValue) {
  return forwardToWindow([&](Window* window) { return window->put_HighlightMatches(newValue); });
}

// The new position reaches the status without further work here. In automatic mode followWindow
// reads it after a success, so a step from record 10 to 12 with an unchanged count reaches the
// listener as one notification.
HRESULT MScripting::NextRecord(std::int32_t nSteps, std::int32_t options, VARIANT_BOOL* pRet) {
  return forwardToWindow([&](Window* window) { return window->NextRecord(nSteps, options, pRet); });
}

HRESULT MScripting::firstRecord(std::int32_t options) {
  return forwardToWindow([&](Window* window) { return window->firstRecord(options); });
}

HRESULT MScripting::lastRecord(std::int32_t options) {
  return forwardToWindow([&](Window* window) { return window->lastRecord(options); });
}

HRESULT MScripting::GoToRecord(VARIANT destination) {
  return forwardToWindow([&](Window* window) { return window->GoToRecord(destination); });
}

HRESULT MScripting::get_StepBrowseMode(VARIANT_BOOL* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_StepBrowseMode(pVal); });
}

HRESULT MScripting::put_StepBrowseMode(VARIANT_BOOL newValue) {
  return forwardToWindow([&](Window* window) { return window->put_StepBrowseMode(newValue); });
}

HRESULT MScripting::get_SelectionLevel(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_SelectionLevel(pVal); });
}

HRESULT MScripting::put_SelectionLevel(std::int32_t newValue) {
  return forwardToWindow([&](Window* window) { return window->put_SelectionLevel(newValue); });
}

HRESULT MScripting::UndoOneSelectionLevel(std::int32_t HowManyLevels) {
  return forwardToWindow(
      [&](Window* window) { return window->UndoOneSelectionLevel(HowManyLevels); });
}

HRESULT MScripting::get_Editing(VARIANT_BOOL* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Editing(pVal); });
}

HRESULT MScripting::CheckEditing(VARIANT_BOOL ShouldBeEditing) {
  return forwardToWindow([&](Window* window) { return window->CheckEditing(ShouldBeEditing); });
}

HRESULT MScripting::get_AutoWait(VARIANT_BOOL* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_AutoWait(pVal); });
}

HRESULT MScripting::put_AutoWait(VARIANT_BOOL newValue) {
  return forwardToWindow([&](Window* window) { return window->put_AutoWait(newValue); });
}

HRESULT MScripting::get_Sequence(BSTR* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_Sequence(pVal); });
}

HRESULT MScripting::put_Sequence(BSTR newValue) {
  return forwardToWindow([&](Window* window) { return window->put_Sequence(newValue); });
}

// A selection can change both the count and the position. followWindow stores the count first and
// the position second, so the listener may be called twice, and during the first call it still
// reads the old position.
HRESULT MScripting::Select(BSTR field_, VARIANT searchString, std::int32_t options,
                           std::int16_t fuzziness, std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->Select(field_, searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::SelectKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                               std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->SelectKept(searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::SelectTagged(std::int32_t which) {
  return forwardToWindow([&](Window* window) { return window->SelectTagged(which); });
}

HRESULT MScripting::SelectData(BSTR field_, VARIANT searchString, std::int32_t options) {
  return forwardToWindow(
      [&](Window* window) { return window->SelectData(field_, searchString, options); });
}

HRESULT MScripting::SelectRecordNumber(std::int32_t first, std::int32_t last) {
  return forwardToWindow([&](Window* window) { return window->SelectRecordNumber(first, last); });
}

HRESULT MScripting::SelectFromRecords(Records* Records_) {
  return forwardToWindow([&](Window* window) { return window->SelectFromRecords(Records_); });
}

HRESULT MScripting::SelectFromWindow(VARIANT Window_) {
  return forwardToWindow([&](Window* window) { return window->SelectFromWindow(Window_); });
}

HRESULT MScripting::SelectFromWindowX(std::int32_t, VARIANT) { return Refuse(); }

HRESULT MScripting::SelectRelational(BSTR field_, VARIANT Window_, BSTR windowField,
                                     std::int32_t options, std::int16_t fuzziness,
                                     std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->SelectRelational(field_, Window_, windowField, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::SelectRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                      std::int16_t) {
  return Refuse();
}

HRESULT MScripting::SelectAlso(BSTR field_, VARIANT searchString, std::int32_t options,
                               std::int16_t fuzziness, std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->SelectAlso(field_, searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::SelectAlsoKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                                   std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->SelectAlsoKept(searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::SelectAlsoTagged(std::int32_t which) {
  return forwardToWindow([&](Window* window) { return window->SelectAlsoTagged(which); });
}

HRESULT MScripting::SelectAlsoData(BSTR field_, VARIANT searchString, std::int32_t options) {
  return forwardToWindow(
      [&](Window* window) { return window->SelectAlsoData(field_, searchString, options); });
}

HRESULT MScripting::SelectAlsoRecordNumber(std::int32_t first, std::int32_t last) {
  return forwardToWindow(
      [&](Window* window) { return window->SelectAlsoRecordNumber(first, last); });
}

HRESULT MScripting::SelectAlsoFromRecords(Records* Records_) {
  return forwardToWindow([&](Window* window) { return window->SelectAlsoFromRecords(Records_); });
}

HRESULT MScripting::SelectAlsoFromWindow(VARIANT Window_) {
  return forwardToWindow([&](Window* window) { return window->SelectAlsoFromWindow(Window_); });
}

HRESULT MScripting::SelectAlsoFromWindowX(std::int32_t, VARIANT) { return Refuse(); }

HRESULT MScripting::SelectAlsoRelational(BSTR field_, VARIANT Window_, BSTR windowField,
                                         std::int32_t options, std::int16_t fuzziness,
                                         std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->SelectAlsoRelational(field_, Window_, windowField, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::SelectAlsoRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                          std::int16_t, std::int16_t) {
  return Refuse();
}

HRESULT MScripting::Exclude(BSTR field_, VARIANT searchString, std::int32_t options,
                            std::int16_t fuzziness, std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->Exclude(field_, searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::ExcludeKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                                std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->ExcludeKept(searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::ExcludeTagged(std::int32_t which) {
  return forwardToWindow([&](Window* window) { return window->ExcludeTagged(which); });
}

HRESULT MScripting::ExcludeData(BSTR field_, VARIANT searchString, std::int32_t options) {
  return forwardToWindow(
      [&](Window* window) { return window->ExcludeData(field_, searchString, options); });
}

HRESULT MScripting::ExcludeRecordNumber(std::int32_t first, std::int32_t last) {
  return forwardToWindow([&](Window* window) { return window->ExcludeRecordNumber(first, last); });
}

HRESULT MScripting::ExcludeFromRecords(Records* Records_) {
  return forwardToWindow([&](Window* window) { return window->ExcludeFromRecords(Records_); });
}

HRESULT MScripting::ExcludeFromWindow(VARIANT Window_) {
  return forwardToWindow([&](Window* window) { return window->ExcludeFromWindow(Window_); });
}

HRESULT MScripting::ExcludeFromWindowX(std::int32_t, VARIANT) { return Refuse(); }

HRESULT MScripting::ExcludeRelational(BSTR field_, VARIANT Window_, BSTR windowField,
                                      std::int32_t options, std::int16_t fuzziness,
                                      std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->ExcludeRelational(field_, Window_, windowField, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::ExcludeRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                       std::int16_t, std::int16_t) {
  return Refuse();
}

HRESULT MScripting::ExcludeAlso(BSTR field_, VARIANT searchString, std::int32_t options,
                                std::int16_t fuzziness, std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->ExcludeAlso(field_, searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::ExcludeAlsoKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                                    std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->ExcludeAlsoKept(searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::ExcludeAlsoTagged(std::int32_t which) {
  return forwardToWindow([&](Window* window) { return window->ExcludeAlsoTagged(which); });
}

HRESULT MScripting::ExcludeAlsoData(BSTR field_, VARIANT searchString, std::int32_t options) {
  return forwardToWindow(
      [&](Window* window) { return window->ExcludeAlsoData(field_, searchString, options); });
}

HRESULT MScripting::ExcludeAlsoRecordNumber(std::int32_t first, std::int32_t last) {
  return forwardToWindow(
      [&](Window* window) { return window->ExcludeAlsoRecordNumber(first, last); });
}

HRESULT MScripting::ExcludeAlsoFromRecords(Records* Records_) {
  return forwardToWindow([&](Window* window) { return window->ExcludeAlsoFromRecords(Records_); });
}

HRESULT MScripting::ExcludeAlsoFromWindow(VARIANT Window_) {
  return forwardToWindow([&](Window* window) { return window->ExcludeAlsoFromWindow(Window_); });
}

HRESULT MScripting::ExcludeAlsoFromWindowX(std::int32_t, VARIANT) { return Refuse(); }

HRESULT MScripting::ExcludeAlsoRelational(BSTR field_, VARIANT Window_, BSTR windowField,
                                          std::int32_t options, std::int16_t fuzziness,
                                          std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->ExcludeAlsoRelational(field_, Window_, windowField, options, fuzziness,
                                         fuzzSkip);
  });
}

HRESULT MScripting::ExcludeAlsoRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                           std::int16_t, std::int16_t) {
  return Refuse();
}

HRESULT MScripting::Include(BSTR field_, VARIANT searchString, std::int32_t options,
                            std::int16_t fuzziness, std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->Include(field_, searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::IncludeKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                                std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->IncludeKept(searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::IncludeTagged(std::int32_t which) {
  return forwardToWindow([&](Window* window) { return window->IncludeTagged(which); });
}

HRESULT MScripting::IncludeFromRecords(Records* Records_) {
  return forwardToWindow([&](Window* window) { return window->IncludeFromRecords(Records_); });
}

HRESULT MScripting::IncludeFromWindow(VARIANT Window_) {
  return forwardToWindow([&](Window* window) { return window->IncludeFromWindow(Window_); });
}

HRESULT MScripting::IncludeFromWindowX(std::int32_t, VARIANT) { return Refuse(); }

HRESULT MScripting::IncludeRelational(BSTR field_, VARIANT Window_, BSTR windowField,
                                      std::int32_t options, std::int16_t fuzziness,
                                      std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->IncludeRelational(field_, Window_, windowField, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::IncludeRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                       std::int16_t, std::int16_t) {
  return Refuse();
}

HRESULT MScripting::StepBrowse(BSTR field_, VARIANT searchString, std::int32_t options,
                               std::int16_t fuzziness, std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->StepBrowse(field_, searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::StepBrowseKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                                   std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->StepBrowseKept(searchString, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::StepBrowseTagged(std::int32_t which) {
  return forwardToWindow([&](Window* window) { return window->StepBrowseTagged(which); });
}

HRESULT MScripting::StepBrowseData(BSTR field_, VARIANT searchString, std::int32_t options) {
  return forwardToWindow(
      [&](Window* window) { return window->StepBrowseData(field_, searchString, options); });
}

HRESULT MScripting::StepBrowseRecordNumber(std::int32_t first, std::int32_t last) {
  return forwardToWindow(
      [&](Window* window) { return window->StepBrowseRecordNumber(first, last); });
}

HRESULT MScripting::StepBrowseFromRecords(Records* Records_) {
  return forwardToWindow([&](Window* window) { return window->StepBrowseFromRecords(Records_); });
}

HRESULT MScripting::StepBrowseFromWindow(VARIANT Window_) {
  return forwardToWindow([&](Window* window) { return window->StepBrowseFromWindow(Window_); });
}

HRESULT MScripting::StepBrowseFromWindowX(std::int32_t, VARIANT) { return Refuse(); }

HRESULT MScripting::StepBrowseRelational(BSTR field_, VARIANT Window_, BSTR windowField,
                                         std::int32_t options, std::int16_t fuzziness,
                                         std::int16_t fuzzSkip) {
  return forwardToWindow([&](Window* window) {
    return window->StepBrowseRelational(field_, Window_, windowField, options, fuzziness, fuzzSkip);
  });
}

HRESULT MScripting::StepBrowseRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                          std::int16_t, std::int16_t) {
  return Refuse();
}

HRESULT MScripting::SetFromRecords(Records* Records_) {
  return forwardToWindow([&](Window* window) { return window->SetFromRecords(Records_); });
}

HRESULT MScripting::gethWnd(std::int32_t* pRet) {
  return forwardToWindow([&](Window* window) { return window->gethWnd(pRet); });
}

HRESULT MScripting::getS(Window** pRet) {
  return forwardToWindow([&](Window* window) { return window->getS(pRet); });
}

HRESULT MScripting::putS(Window* p) {
  return forwardToWindow([&](Window* window) { return window->putS(p); });
}

HRESULT MScripting::get_ZOrder(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_ZOrder(pVal); });
}

HRESULT MScripting::Print(std::int32_t options, BSTR PrintJobID, std::int32_t firstRecord,
                          std::int32_t lastRecord, BSTR Printer) {
  return forwardToWindow([&](Window* window) {
    return window->Print(options, PrintJobID, firstRecord, lastRecord, Printer);
  });
}

HRESULT MScripting::ReadFromNorvane(std::int32_t options, Records* fromRecords, BSTR fields_,
                                    std::int32_t firstRecord, std::int32_t lastRecord) {
  return forwardToWindow([&](Window* window) {
    return window->ReadFromNorvane(options, fromRecords, fields_, firstRecord, lastRecord);
  });
}

HRESULT MScripting::ReadFromFile(std::int32_t options, BSTR filename, BSTR fields_,
                                 std::int32_t FieldsPerLine, BSTR Details) {
  return forwardToWindow([&](Window* window) {
    return window->ReadFromFile(options, filename, fields_, FieldsPerLine, Details);
  });
}

HRESULT MScripting::AddRecord() {
  return forwardToWindow([&](Window* window) { return window->AddRecord(); });
}

HRESULT MScripting::EditRecord() {
  return forwardToWindow([&](Window* window) { return window->EditRecord(); });
}

HRESULT MScripting::DuplicateRecord() {
  return forwardToWindow([&](Window* window) { return window->DuplicateRecord(); });
}

HRESULT MScripting::DeleteRecord() {
  return forwardToWindow([&](Window* window) { return window->DeleteRecord(); });
}

HRESULT MScripting::UndeleteRecord() {
  return forwardToWindow([&](Window* window) { return window->UndeleteRecord(); });
}

HRESULT MScripting::get_ActiveField(field** pVal) {
  return forwardToWindow([&](Window* window) { return window->get_ActiveField(pVal); });
}

HRESULT MScripting::get_CursorPosition(std::int32_t* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_CursorPosition(pVal); });
}

HRESULT MScripting::put_CursorPosition(std::int32_t newValue) {
  return forwardToWindow([&](Window* window) { return window->put_CursorPosition(newValue); });
}

HRESULT MScripting::get_InsertMode(VARIANT_BOOL* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_InsertMode(pVal); });
}

HRESULT MScripting::put_InsertMode(VARIANT_BOOL newValue) {
  return forwardToWindow([&](Window* window) { return window->put_InsertMode(newValue); });
}

HRESULT MScripting::CopyRecordToClipboard() {
  return forwardToWindow([&](Window* window) { return window->CopyRecordToClipboard(); });
}

HRESULT MScripting::setActiveField(std::int32_t delta, BSTR fieldname, std::int32_t evid) {
  return forwardToWindow(
      [&](Window* window) { return window->setActiveField(delta, fieldname, evid); });
}

HRESULT MScripting::TypeText(VARIANT Text) {
  return forwardToWindow([&](Window* window) { return window->TypeText(Text); });
}

HRESULT MScripting::GoToField(BSTR Name) {
  return forwardToWindow([&](Window* window) { return window->GoToField(Name); });
}

HRESULT MScripting::NextField(std::int32_t Steps) {
  return forwardToWindow([&](Window* window) { return window->NextField(Steps); });
}

HRESULT MScripting::Command(std::int32_t Cmd, std::int32_t Repeat) {
  return forwardToWindow([&](Window* window) { return window->Command(Cmd, Repeat); });
}

HRESULT MScripting::SetOption(std::int32_t which, VARIANT_BOOL Value) {
  return forwardToWindow([&](Window* window) { return window->SetOption(which, Value); });
}

HRESULT MScripting::SaveRecord(std::int32_t options) {
  return forwardToWindow([&](Window* window) { return window->SaveRecord(options); });
}

HRESULT MScripting::DoNotSaveRecord() {
  return forwardToWindow([&](Window* window) { return window->DoNotSaveRecord(); });
}

HRESULT MScripting::performSave(std::int32_t options, std::int32_t evid,
                                INorvaneWaitForSTA** pRet) {
  return forwardToWindow([&](Window* window) { return window->performSave(options, evid, pRet); });
}

HRESULT MScripting::get_ActiveFieldName(BSTR* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_ActiveFieldName(pVal); });
}

HRESULT MScripting::put_ActiveFieldName(BSTR newValue) {
  return forwardToWindow([&](Window* window) { return window->put_ActiveFieldName(newValue); });
}

HRESULT MScripting::Find(VARIANT SearchText, std::int32_t options, VARIANT_BOOL* pRet) {
  return forwardToWindow([&](Window* window) { return window->Find(SearchText, options, pRet); });
}

HRESULT MScripting::FindNext(VARIANT_BOOL* pRet) {
  return forwardToWindow([&](Window* window) { return window->FindNext(pRet); });
}

HRESULT MScripting::ReplaceHere(VARIANT NewText, std::int32_t options) {
  return forwardToWindow([&](Window* window) { return window->ReplaceHere(NewText, options); });
}

HRESULT MScripting::ReplaceAll(VARIANT SearchText, VARIANT NewText, std::int32_t options,
                               std::int32_t* pRet) {
  return forwardToWindow(
      [&](Window* window) { return window->ReplaceAll(SearchText, NewText, options, pRet); });
}

HRESULT MScripting::SetSequence(BSTR newSequence, std::int32_t options) {
  return forwardToWindow([&](Window* window) { return window->SetSequence(newSequence, options); });
}

HRESULT MScripting::RemoveDeletedRecords() {
  return forwardToWindow([&](Window* window) { return window->RemoveDeletedRecords(); });
}

HRESULT MScripting::TypeTextFromFile(BSTR filename) {
  return forwardToWindow([&](Window* window) { return window->TypeTextFromFile(filename); });
}

// Refused without asking the window, whereas Print and performSave are forwarded. pRet is handed
// to Refuse because there is an out argument to settle, which the refused X members do not have.
HRESULT MScripting::performPrint(std::int32_t, BSTR, std::int32_t, std::int32_t, BSTR, std::int32_t,
                                 INorvaneWaitForSTA** pRet) {
  return Refuse(pRet);
}

HRESULT MScripting::SetSameAs(BSTR WindowName, std::int32_t mode) {
  return forwardToWindow([&](Window* window) { return window->SetSameAs(WindowName, mode); });
}

HRESULT MScripting::IsSameAs(BSTR WindowName, std::int32_t* pRet) {
  return forwardToWindow([&](Window* window) { return window->IsSameAs(WindowName, pRet); });
}

HRESULT MScripting::get_FieldDefinitions(FieldDefinitions** pVal) {
  return forwardToWindow([&](Window* window) { return window->get_FieldDefinitions(pVal); });
}

HRESULT MScripting::get_MostRecentFormat(BSTR* pVal) {
  return forwardToWindow([&](Window* window) { return window->get_MostRecentFormat(pVal); });
}

// ---- the status line.

HRESULT MScripting::get_StatusText(BSTR* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  // The copy is made under the lock because put_StatusText on another thread swaps and frees the
  // stored text. The script gets its own copy, which stays valid whatever happens to the original.
  // An empty status gives a null BSTR.
  std::lock_guard<std::mutex> lock(g_statusTextLock);
  *pVal = CopyText(statusText_);
  return S_OK;
}

// Replaces the status text and tells the listener, but only when the text really differs. It has
// no link with automatic mode, which concerns just the position and the range.
HRESULT MScripting::put_StatusText(BSTR newValue) {
  BSTR old = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_statusTextLock);
    if (SameText(statusText_, newValue)) return S_OK;
    // The copy is made before the old text is given up, so a failed allocation leaves the previous
    // status in place and the listener is not called.
    BSTR copy = CopyText(newValue);
    if (copy == nullptr && !IsEmptyText(newValue)) return E_OUTOFMEMORY;
    old = statusText_;
    statusText_ = copy;
  }
  SysFreeString(old);
  // Has to come after the lock is released: a listener that answers by calling get_StatusText on
  // the same thread would otherwise wait on g_statusTextLock, which that thread already held.
  tellListener();
  return S_OK;
}

HRESULT MScripting::get_StatusPosition(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = statusPosition_.load();
  // The number is valid in both cases. S_FALSE, itself a success code, adds that the number
  // follows the window, while S_OK means that automatic mode is off. A caller testing with
  // SUCCEEDED sees no difference.
  return statusAutomatic_.load() ? S_FALSE : S_OK;
}

// Setting the position by hand ends automatic mode for the range too, since one flag governs both.
// After that, new window calls leave both numbers alone until put_StatusAutomatic turns following
// back on.
HRESULT MScripting::put_StatusPosition(std::int32_t newValue) {
  const bool wasAutomatic = statusAutomatic_.exchange(false);
  // Example: automatic mode is on and the position is 3. Writing 3 keeps the number but ends
  // automatic mode, so wasAutomatic is true and the listener is told. Writing 3 again changes
  // neither and stays silent.
  setStatusNumber(&statusPosition_, newValue, wasAutomatic);
  return S_OK;
}

HRESULT MScripting::get_StatusRange(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = statusRange_.load();
  return statusAutomatic_.load() ? S_FALSE : S_OK;
}

HRESULT MScripting::put_StatusRange(std::int32_t newValue) {
  // The flag is cleared before the number is stored, so a window call that tests the flag after
  // this point does not overwrite the script's value. exchange also reports the earlier mode in
  // the same step.
  const bool wasAutomatic = statusAutomatic_.exchange(false);
  setStatusNumber(&statusRange_, newValue, wasAutomatic);
  return S_OK;
}

// VARIANT_TRUE is -1 in Automation, so the C++ bool is translated and not simply assigned, which
// would give 1.
HRESULT MScripting::get_StatusAutomatic(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = statusAutomatic_.load() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MScripting::put_StatusAutomatic(VARIANT_BOOL newValue) {
  // Any nonzero value means on, so 1 and -1 are treated alike, and the listener hears only of a
  // real change of mode. Switching on reads nothing from the window: the numbers keep their values
  // until the next successful window call updates them.
  if (statusAutomatic_.exchange(newValue != 0) != (newValue != 0)) tellListener();
  return S_OK;
}

// Keeps one listener at a time: a new sink replaces the old one, and null just removes it.
HRESULT MScripting::advise(IUnknown* pAdviseSink) {
  // The old listener is let go first. If the new sink then lacks IAdviseSink, QueryInterface
  // returns its error with listener_ null, and the object goes on without a listener.
  if (listener_ != nullptr) {
    listener_->Release();
    listener_ = nullptr;
  }
  if (pAdviseSink == nullptr) return S_OK;
  return pAdviseSink->QueryInterface(IID_IAdviseSink, reinterpret_cast<void**>(&listener_));
}

// ---- start-up, host and command line.

HRESULT MScripting::l1lll11ll1l11l11(_Application* pApp, std::int32_t* pDirectPointer) {
  // This is the start-up step that the trace text names. It gives the object its application and
  // tells the caller the number of its function table, the same number that is logged here as
  // rebased.
  TraceLog(0x80000000u, 0, "MScripting::startup - this=%08X, rebased=%08X", TraceAddress(this),
           static_cast<unsigned>(directId_));
  // The new application gets its reference before the old one loses it, so passing the application
  // that is already stored cannot drop its last reference in between. Null is allowed and leaves
  // the object without an application.
  if (pApp != nullptr) pApp->AddRef();
  if (application_ != nullptr) application_->Release();
  application_ = pApp;
  // The caller gets the table's number and no address, despite the parameter's name, and
  // FindDirectTable turns that number into the table. A caller with no use for it may pass null.
  if (pDirectPointer != nullptr) *pDirectPointer = directId_;
  return S_OK;
}

// The number is stored without a check. It takes effect when Halt or CreateObject looks it up
// among the script hosts, so it has to be one that RegisterScriptHost returned.
HRESULT MScripting::put_xEngine(std::int32_t newValue) {
  engine_ = newValue;
  return S_OK;
}

HRESULT MScripting::get_CommandLine(BSTR* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  // An unset or empty command line is stored as null and comes back as null with S_OK. This test
  // has to come before the copy, because after it a null copy can only mean that memory ran out.
  if (commandLine_ == nullptr) return S_OK;
  *pVal = CopyText(commandLine_);
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Also reached through direct_.table by callers that hold the object's number. The old text is
// freed before the new one is copied, so after E_OUTOFMEMORY the command line is empty, whereas
// put_StatusText keeps the previous text. Null from CopyText counts as a failure only when the new
// text had content.
HRESULT MScripting::put_CommandLine(BSTR newValue) {
  SysFreeString(commandLine_);
  commandLine_ = CopyText(newValue);
  return commandLine_ == nullptr && !IsEmptyText(newValue) ? E_OUTOFMEMORY : S_OK;
}

// ---- the application's members and those of the current window's objects.

#define NORVANE_APPLICATION_GETTER(Member, Type)                           \
  HRESULT MScripting::get_##Member(Type* pVal) {                           \
    if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared; \
    if (application_ == nullptr) return E_UNEXPECTED;                      \
    return application_->get_##Member(pVal);                               \
  }
// Each of these lines defines one getter that clears pVal, returns E_UNEXPECTED without an
// application and otherwise calls the application's member of the same name. get_ActiveWindow thus
// asks the application each time and does not use the window cached by currentWindow.
NORVANE_APPLICATION_GETTER(ActiveWindow, Window*)
NORVANE_APPLICATION_GETTER(Windows, Windows*)
NORVANE_APPLICATION_GETTER(Databases, Databases*)
NORVANE_APPLICATION_GETTER(ClipboardText, BSTR)
NORVANE_APPLICATION_GETTER(HistoryWindow, HistoryWindow*)
#undef NORVANE_APPLICATION_GETTER

HRESULT MScripting::put_ClipboardText(BSTR newValue) {
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->put_ClipboardText(newValue);
}

// Tags are cleared on the database behind the current window, so the call goes from window to
// database to the clearing itself. It does not use forwardToWindow, so the status numbers are not
// refreshed afterwards.
HRESULT MScripting::ClearTagged(std::int32_t which) {
  Window* window = currentWindow();
  Database* database = nullptr;
  HRESULT hr = window->get_Database(&database);
  // Success with a null database skips the clearing and returns the success code as it stands.
  if (SUCCEEDED(hr) && database != nullptr) {
    hr = database->ClearTagged(which);
    database->Release();
  }
  window->Release();
  return hr;
}

// Goes through the application's Windows collection, which is held just for this call. The opened
// window arrives in pRet from that collection. The cached current window is not changed here: a
// switch to the new one shows only after the generation counter has been bumped.
HRESULT MScripting::OpenFile(BSTR filename, std::int32_t options, BSTR initProfile,
                             BSTR initPassword, BSTR differentDatabasePassword, BSTR encryptionKey,
                             double Seconds, Window** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (application_ == nullptr) return E_UNEXPECTED;
  Windows* windows = nullptr;
  HRESULT hr = application_->get_Windows(&windows);
  if (SUCCEEDED(hr) && windows != nullptr) {
    hr = windows->OpenFile(filename, options, initProfile, initPassword, differentDatabasePassword,
                           encryptionKey, Seconds, pRet);
    windows->Release();
  }
  return hr;
}

namespace {
// The current window's active record, then its member.
template <typename Out, typename Call>
HRESULT FromActiveRecord(Window* window, Out** out, Call call) {
  // This helper takes over the window reference and releases it on both paths, so callers can pass
  // currentWindow() directly. The out argument must already be cleared: if the window reports
  // success without a record, nothing is written to it and the script gets null with a success
  // code.
  Record* record = nullptr;
  HRESULT hr = window->get_ActiveRecord(&record);
  if (SUCCEEDED(hr) && record != nullptr) {
    hr = call(record, out);
    record->Release();
  }
  window->Release();
  return hr;
}
}  // namespace

HRESULT MScripting::get_fields(fields** pVal) {
  // pVal is settled before currentWindow is called. In the other order, a null pVal would return
  // early and leave the window reference unreleased.
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return FromActiveRecord(currentWindow(), pVal,
                          [](Record* record, fields** out) { return record->get_fields(out); });
}

HRESULT MScripting::get_Images(Images** pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return FromActiveRecord(currentWindow(), pVal,
                          [](Record* record, Images** out) { return record->get_Images(out); });
}

// ---- macro control.

HRESULT MScripting::get_SafetyLevel(BSTR* pVal) { return GetSafetyLevelProperty(pVal); }

// A null BSTR is passed on as empty text, so PutSafetyLevelProperty gets a readable string either
// way.
HRESULT MScripting::put_SafetyLevel(BSTR newValue) {
  return PutSafetyLevelProperty(newValue != nullptr ? newValue : u"");
}

// Stops the running macro in one of two ways. With a registered host, the halt goes to the script
// engine as an interruption that carries the script's own title and description. Without one, the
// call itself fails with kHresultHalted, so the script sees an ordinary error instead.
HRESULT MScripting::Halt(BSTR Description, BSTR Title) {
  const std::int32_t engine = engine_.load();
  return ScriptHosts().with(engine, [&](IActiveScript* host) {
    if (host == nullptr) return ReportForScript(kHresultHalted);
    // Title and Description are placed in the record without being copied, and this method does
    // not free them.
    EXCEPINFO exception{};
    exception.bstrSource = Title;
    exception.bstrDescription = Description;
    exception.scode = kHresultHalted;
    // SCRIPTTHREADID_CURRENT stands for the script thread that is executing now. S_OK is returned
    // whatever the outcome, since the interruption and not this method's result is what stops the
    // script.
    host->InterruptScriptThread(SCRIPTTHREADID_CURRENT, &exception, 0);
    return S_OK;
  });
}

// Pauses in two steps: the application is told first, then WaitWhilePaused holds this thread. In
// the other order the thread would wait on a pause that this call had not yet requested. If the
// application fails, the wait is skipped and its error is returned.
HRESULT MScripting::pause(BSTR Message) {
  MacroContext* context = ThreadLocal::macroContext();
  // A detached macro cannot be paused. A thread without a macro context passes this test and goes
  // on.
  if (context != nullptr && context->detached()) return E_FAIL;
  if (application_ == nullptr) return E_UNEXPECTED;
  if (HRESULT hr = application_->pause(Message, CallingMacroContext()); FAILED(hr)) return hr;
  return WaitWhilePaused();
}

// The calling macro's context goes along with the name, as it does in pause, because the
// application is shared and has to know which macro made the call.
HRESULT MScripting::detach(BSTR Name) {
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->detach(Name, CallingMacroContext());
}

HRESULT MScripting::Sleep(std::int32_t milliseconds) {
  // The clamp comes before the cast to unsigned. Without it a sleep of -1 would become 4294967295
  // milliseconds, while now it becomes 0.
  return ThreadLocal::WaitForObject(static_cast<std::uint32_t>(std::max(milliseconds, 0)));
}

// The qualified name reaches the free function. A plain Wake() would find this member and call
// itself.
HRESULT MScripting::Wake() { return norvane::Wake(); }

HRESULT MScripting::Play(BSTR Macro, std::int16_t location) {
  // The safety level is checked before the application, so a script without the needed level gets
  // that error even when no application is stored.
  if (HRESULT level = CheckLevel(kLevelPlay); level != S_OK) return ReportForScript(level);
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->Play(Macro, location);
}

HRESULT MScripting::CreateObject(BSTR Name, BSTR EventPrefix, IDispatch** pRet) {
  // The events of the new object go to the procedures of the macro whose
  // host this object serves.
  IDispatch* script = ScriptHosts().with(engine_.load(), [](IActiveScript* host) {
    IDispatch* dispatch = nullptr;
    // A null item name asks the engine for the dispatch of its global procedures. The result of
    // the call is ignored because a failure simply leaves dispatch null, as does a missing host,
    // and null is then passed on as the script.
    if (host != nullptr) (void)host->GetScriptDispatch(nullptr, &dispatch);
    return dispatch;
  });
  // The script reference is released after this call whatever the result, so the new object's
  // event link must hold a reference of its own if it outlives the call.
  const HRESULT hr = ScriptingCreateObject(Name != nullptr ? Name : u"", EventPrefix, script, pRet);
  if (script != nullptr) script->Release();
  return hr;
}

// ---- conversions.

HRESULT MScripting::DateFromNorvane(BSTR Text, std::int16_t Century, DATE* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  // The conversion is done by the free function of the same name, which the qualification selects
  // over this member. Its result goes through ReportForScript, so success and failure leave by the
  // same path.
  return ReportForScript(norvane::DateFromNorvane(Text, Century, pRet));
}

HRESULT MScripting::DateToNorvane(DATE Date, BSTR format, BSTR* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  return ReportForScript(norvane::DateToNorvane(Date, format, pRet));
}

// Empty text is not an error: the script gets the cleared result, 0, with S_OK. Other text has to
// convert to a double, and if it cannot, the result stays cleared and the conversion error is
// reported.
HRESULT MScripting::NumberFromNorvane(BSTR Text, double* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (IsEmptyText(Text)) return S_OK;
  VARIANT text;
  VariantInit(&text);
  // The variant only borrows the caller's BSTR, so it must not be given to VariantClear, which
  // would free a text that belongs to the caller.
  text.vt = VT_BSTR;
  text.bstrVal = Text;
  VARIANT number;
  VariantInit(&number);
  // Locale 2057 is fixed here and in NumberToNorvane, so both directions read and write numbers
  // under the same locale and do not depend on which one the user has as default.
  const HRESULT hr = VariantChangeTypeEx(&number, &text, 2057, 0, VT_R8);
  if (FAILED(hr)) return ReportForScript(hr);
  *pRet = number.dblVal;
  return S_OK;
}

HRESULT MScripting::NumberToNorvane(double Number, BSTR* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_R8;
  number.dblVal = Number;
  VARIANT text;
  VariantInit(&text);
  // The conversion allocates a new text, and the assignment below passes it to the script, which
  // then has to free it. Clearing the text variant here would free it too early. The other variant
  // holds a plain double and needs no clearing.
  const HRESULT hr = VariantChangeTypeEx(&text, &number, 2057, 0, VT_BSTR);
  if (FAILED(hr)) return ReportForScript(hr);
  *pRet = text.bstrVal;
  return S_OK;
}

// Gives the offset as a fraction of a day, the unit of a DATE, so the two can be used in one sum.
// 60 minutes become 60 / 1440, about 0.0417, and 330 become about 0.2292. The divisor is a double,
// which rules out integer division.
HRESULT MScripting::Timezone(double* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  *pRet = GetTimeZoneOffsetMinutes() / 1440.0;
  return S_OK;
}

// ---- utilities.

HRESULT MScripting::WriteLog(BSTR Text) {
  // SysStringLen gives 0 for null, so a null text is logged as an empty line.
  const std::string line =
      Utf16ToUtf8(std::u16string_view(Text != nullptr ? Text : u"", SysStringLen(Text)));
  TraceLogText(1, 0, line.c_str());
  return S_OK;
}

// No telephony service exists on this system.
HRESULT MScripting::Dial(BSTR, BSTR, BSTR, BSTR) { return ReportForScript(kHresultNoTelephony); }

// No CD burning drive is configured on this system.
HRESULT MScripting::WindowsCDBurningDrive(BSTR* pRet) { return ClearOut(pRet); }

HRESULT MScripting::get_Scrap(std::int32_t Index, VARIANT* pVal) {
  return ReportForScript(GetScrap(Index, pVal));
}

HRESULT MScripting::put_Scrap(std::int32_t Index, VARIANT newValue) {
  return ReportForScript(LetScrap(Index, newValue));
}

// Automation uses putref for assigning an object reference, which is Set in a script, and put for
// a plain value. That is why one index has two setters, each leading to its own store function.
HRESULT MScripting::putref_Scrap(std::int32_t Index, IDispatch* newValue) {
  return ReportForScript(SetScrap(Index, newValue));
}

// Sorts the script's own array in place, whether it was passed directly or by reference. Texts are
// compared by code unit and not by language rules, so "Zebra" comes before "apple", because Z is
// 0x5A and a is 0x61. A null BSTR compares as empty text.
HRESULT MScripting::Sort(VARIANT* varg1) {
  if (varg1 == nullptr) return E_POINTER;
  if ((varg1->vt & VT_ARRAY) == 0) return E_INVALIDARG;
  SAFEARRAY* array = varg1->parray;
  if ((varg1->vt & VT_BYREF) != 0) {
    // An array by reference: the variable holds the array's address.
    auto* held = static_cast<SAFEARRAY**>(varg1->byref);
    array = held != nullptr ? *held : nullptr;
  }
  // A by-reference variable may hold no array yet, which arrives here as null and is turned down
  // together with arrays of more than one dimension.
  if (array == nullptr || SafeArrayGetDim(array) != 1) return E_INVALIDARG;
  // Example: vt 0x600C is VT_BYREF 0x4000, VT_ARRAY 0x2000 and VT_VARIANT 0x000C. Masking off the
  // two flags leaves 0x000C, which passes. An array of another element type, such as VT_BSTR, gets
  // E_NOTIMPL, because the sort below reads each element as a VARIANT.
  if (static_cast<VARTYPE>(varg1->vt & ~(VT_BYREF | VT_ARRAY)) != VT_VARIANT) return E_NOTIMPL;
  // Only two texts are ordered; every other pair counts as equal.
  std::stable_sort(
      array->items.begin(), array->items.end(), [](const VARIANT& a, const VARIANT& b) {
        if (a.vt != VT_BSTR || b.vt != VT_BSTR) return false;
        return std::u16string_view(a.bstrVal != nullptr ? a.bstrVal : u"",
                                   SysStringLen(a.bstrVal)) <
               std::u16string_view(b.bstrVal != nullptr ? b.bstrVal : u"", SysStringLen(b.bstrVal));
      });
  return S_OK;
}

// ---- members that the Application object serves.

HRESULT MScripting::GetOpenFilename(BSTR Filetypes, BSTR Folder, BSTR Title, std::int32_t options,
                                    BSTR* pRet) {
  // GetOpenFilenames and GetSaveFilename only adjust the options and then come here, so clearing
  // the result and testing for an application happen in one place for all three.
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->GetOpenFilename(Filetypes, Folder, Title, options, pRet);
}

HRESULT MScripting::GetOpenFilenames(BSTR Filetypes, BSTR Folder, BSTR Title, std::int32_t options,
                                     BSTR* pRet) {
  // Bit 0x200 is added and the caller's other options are kept: 0x4 goes on as 0x204. A caller who
  // has already set the bit gets the same value back.
  return GetOpenFilename(Filetypes, Folder, Title, options | 0x200, pRet);
}

HRESULT MScripting::GetSaveFilename(BSTR Filetypes, BSTR Folder, BSTR Title, std::int32_t options,
                                    BSTR* pRet) {
  // Works like GetOpenFilenames but adds bit 0x20, so options of 0x4 go on as 0x24.
  return GetOpenFilename(Filetypes, Folder, Title, options | 0x20, pRet);
}

HRESULT MScripting::ReadFileIntoBase64(BSTR filename, std::int32_t options, BSTR* pRet) {
  // Clearing comes first, so even a refusal by the safety level leaves no old value behind. The
  // level comes next, so that it is settled before the application touches the file.
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (HRESULT level = CheckLevel(kLevelApplicationFiles); level != S_OK) {
    return ReportForScript(level);
  }
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->ReadFileIntoBase64(filename, options, pRet);
}

HRESULT MScripting::WriteFileFromBase64(BSTR filename, BSTR Base64) {
  if (HRESULT level = CheckLevel(kLevelApplicationFiles); level != S_OK) {
    return ReportForScript(level);
  }
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->WriteFileFromBase64(filename, Base64);
}

// The type is written automation::AmazonS3 because inside the class the plain name means this
// member function. Making the object needs the same safety level as reading and writing files, and
// the keys are passed on without being stored here.
HRESULT MScripting::AmazonS3(BSTR KeyID, BSTR SecretKey, BSTR Host, automation::AmazonS3** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (HRESULT level = CheckLevel(kLevelApplicationFiles); level != S_OK) {
    return ReportForScript(level);
  }
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->AmazonS3(KeyID, SecretKey, Host, pRet);
}

// The internet connection objects are not built yet.
HRESULT MScripting::Connection(automation::Connection** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (HRESULT level = CheckLevel(kLevelConnection); level != S_OK) return ReportForScript(level);
  return ReportForScript(E_NOTIMPL);
}

HRESULT MScripting::EmailSender(BSTR FromAddress, BSTR SMTPServer, BSTR UserName, BSTR password,
                                automation::EmailSender** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->EmailSender(FromAddress, SMTPServer, UserName, password, pRet);
}

HRESULT MScripting::EmailNameAndAddress(BSTR Name, BSTR Address, BSTR* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->EmailNameAndAddress(Name, Address, pRet);
}

HRESULT MScripting::EmailRetriever(BSTR POP3Server, BSTR UserName, BSTR password,
                                   automation::EmailRetriever** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->EmailRetriever(POP3Server, UserName, password, pRet);
}

HRESULT MScripting::RetrievedEmail(BSTR RawText, automation::RetrievedEmail** pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (application_ == nullptr) return E_UNEXPECTED;
  return application_->RetrievedEmail(RawText, pRet);
}

// ---- starting programs.

namespace {
// Gives a view into the BSTR without copying, valid only as long as the BSTR itself. The fallback
// to an empty literal keeps the pointer usable for a null text, whose length SysStringLen reports
// as 0.
std::u16string_view TextView(BSTR text) {
  return std::u16string_view(text != nullptr ? text : u"", SysStringLen(text));
}
}  // namespace

// Shares RunOrLaunchProgram with Launch. The flag true and the result pointer mark this variant,
// while Launch passes false and null because it has no out argument to fill.
HRESULT MScripting::Run(BSTR Text, BSTR Parameters, std::int32_t options, std::int32_t* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (HRESULT level = CheckLevel(kLevelRun); level != S_OK) return ReportForScript(level);
  // Holds the thread while the macro is paused, so that no program starts in the meantime, and a
  // failed wait cancels the start. It comes after the level check, so a forbidden call is turned
  // down at once and does not wait.
  if (HRESULT paused = WaitWhilePaused(); FAILED(paused)) return paused;
  return ReportForScript(
      RunOrLaunchProgram(TextView(Text), TextView(Parameters), options, true, pRet));
}

HRESULT MScripting::Launch(BSTR Text, BSTR Parameters, std::int32_t options) {
  if (HRESULT level = CheckLevel(kLevelRun); level != S_OK) return ReportForScript(level);
  if (HRESULT paused = WaitWhilePaused(); FAILED(paused)) return paused;
  return ReportForScript(
      RunOrLaunchProgram(TextView(Text), TextView(Parameters), options, false, nullptr));
}

// ---- the mail exchangers of an address's domain.

HRESULT MScripting::GetMailExchangers(BSTR EmailAddress, VARIANT* pRet) {
  if (pRet == nullptr) return E_POINTER;
  // The result is set to empty first and filled in only at the end, so a failure in between leaves
  // the script an empty variant with nothing to free.
  VariantInit(pRet);
  const std::u16string_view address = TextView(EmailAddress);
  // The last @ counts, so a text with two of them uses what follows the second. Without any, the
  // whole text is taken as the domain, so a bare domain name works too.
  const std::size_t at = address.rfind(u'@');
  const std::string domain =
      Utf16ToUtf8(at == std::u16string_view::npos ? address : address.substr(at + 1));
  std::vector<std::string> hosts;
  if (int status = net::LookUpMailExchangers(domain, &hosts); status != 0) {
    // Places the lookup's status in the low bits of a system-error HRESULT: status 5 becomes
    // 0x80070005.
    return ReportForScript(hresultFrom(0x80070000u | static_cast<std::uint32_t>(status)));
  }
  // One dimension with lower bound 1: three hosts give the script indexes 1 to 3, while items
  // below is counted from 0. A lookup that succeeds without finding a host gives an array with no
  // elements.
  SAFEARRAYBOUND bound{static_cast<ULONG>(hosts.size()), 1};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  if (array == nullptr) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    VARIANT& item = array->items[i];
    // The type is set before the allocation. If that fails, the element is a VT_BSTR with a null
    // pointer, which can be destroyed like the filled ones before it.
    item.vt = VT_BSTR;
    item.bstrVal = SysAllocString(Utf8ToUtf16(hosts[i]).c_str());
    if (item.bstrVal == nullptr) {
      (void)SafeArrayDestroy(array);  // made here, never locked
      return E_OUTOFMEMORY;
    }
  }
  // From here the array belongs to the variant, so whoever clears the variant frees the array and
  // its texts.
  pRet->vt = VT_ARRAY | VT_VARIANT;
  pRet->parray = array;
  return S_OK;
}

// The factory comes from the WrapperFactory template with MScripting as its parameter, so no
// factory class is written out here.
IClassFactory* MakeScriptingFactory() { return WrapperFactory<MScripting>::make(); }

}  // namespace norvane::scripting
