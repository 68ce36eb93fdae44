// The Scripting object on a window and an application of the test's own:
// the window members going to the window active at the time (and the
// stand-in while none is), the status line and what its listener and the
// frame's table see, the command line, the levels of the guarded members,
// and the utilities that need no other object.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/scripting/MScripting.h"
#include "Client/Program/Source/scripting/ScriptingServicesImpl.h"
#include "Client/Program/Source/scripting/ScriptingTestSupport.h"
#include "Client/Program/Source/services/dates/AutomationValues.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/SafeArray.h"
#include "Platform/net/MailExchangersTestSupport.h"

namespace norvane::scripting {
namespace {

// Turns a BSTR that the caller was handed into a string the test can compare, and frees it, so the
// pointer passed in must not be used again. The length comes from SysStringLen, not from a search
// for a terminator, so embedded zero characters survive. A null BSTR has length 0 and becomes an
// empty string, and freeing null does nothing.
std::u16string Take(BSTR text) {
  std::u16string result(text != nullptr ? text : u"", SysStringLen(text));
  SysFreeString(text);
  return result;
}

// True when a failure left error information for the script (taken).
bool TakeThreadError() {
  // GetErrorInfo moves the thread's error object to the caller and clears it from the thread, so a
  // second call straight after a true answer gives false. The reference that comes with it is
  // released here.
  IErrorInfo* info = nullptr;
  // With no error object set, GetErrorInfo answers S_FALSE, which is a success code. The test is
  // therefore against S_OK and not with FAILED.
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return false;
  info->Release();
  return true;
}

// A record window that notes the fields it is selected in and answers a
// record count and position.
class FakeWindow final : public com_test::StackDispatchDouble<Window> {
 public:
  // Answers for IUnknown, IDispatch and Window with one and the same pointer. No reference is
  // counted here, since the object lives as a fixture member or a local of the test and not by its
  // count.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = nullptr;
    // IAdviseSink is among the interfaces turned down, and AdviseKeepsOnlyAListener relies on that
    // when it offers this window as a listener.
    if (!(iid == IID_IUnknown || iid == IID_IDispatch || iid == automation::IID_Window)) {
      return E_NOINTERFACE;
    }
    *object = static_cast<Window*>(this);
    return S_OK;
  }
  // Notes the field before answering with selectResult, so a call that is told to fail is still in
  // the list. A null field name is noted as an empty string. The criteria and the three numbers
  // are ignored.
  HRESULT Select(BSTR field_, VARIANT, std::int32_t, std::int16_t, std::int16_t) override {
    selected.emplace_back(field_ != nullptr ? field_ : u"");
    return selectResult;
  }
  // The count and the position are what the automatic status is expected to pick up after a
  // successful Select. A test changes the fields directly to act as a window that has moved on.
  HRESULT get_RecordCount(std::int32_t* pVal) override {
    *pVal = recordCount;
    return S_OK;
  }
  HRESULT get_RecordPosition(std::int32_t* pVal) override {
    *pVal = recordPosition;
    return S_OK;
  }
  // Gives a fresh BSTR that the caller has to free. With the default empty name this is an empty
  // BSTR, not a null one.
  HRESULT get_Name(BSTR* pVal) override {
    *pVal = SysAllocString(name.c_str());
    return S_OK;
  }
  // From here to the fields, each member answers E_NOTIMPL and leaves its out arguments untouched.
  // A call that reaches the window where a test does not expect it therefore shows up as
  // E_NOTIMPL, which differs from the codes the tests look for when Scripting itself refuses.
  HRESULT get_Application(_Application**) override { return E_NOTIMPL; }
  HRESULT Activate(BSTR) override { return E_NOTIMPL; }
  HRESULT ActivateX(std::int32_t, BSTR) override { return E_NOTIMPL; }
  HRESULT get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_WindowState(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT put_WindowState(std::int16_t) override { return E_NOTIMPL; }
  HRESULT get_Left(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Left(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Top(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Top(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Width(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Width(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Height(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Height(std::int32_t) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Caption(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Caption(BSTR) override { return E_NOTIMPL; }
  HRESULT get_WindowNumber(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Index(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_ActiveRecord(Record**) override { return E_NOTIMPL; }
  HRESULT get_Records(Records**) override { return E_NOTIMPL; }
  HRESULT put_RecordPosition(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_format(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_format(BSTR) override { return E_NOTIMPL; }
  HRESULT get_CommandContext(std::int32_t, ICommandContext**) override { return E_NOTIMPL; }
  HRESULT Wait(double) override { return E_NOTIMPL; }
  HRESULT Waiting(double, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_Database(Database**) override { return E_NOTIMPL; }
  HRESULT Close(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_ExtraText(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_ExtraText(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_HighlightMatches(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_HighlightMatches(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT NextRecord(std::int32_t, std::int32_t, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT firstRecord(std::int32_t) override { return E_NOTIMPL; }
  HRESULT lastRecord(std::int32_t) override { return E_NOTIMPL; }
  HRESULT GoToRecord(VARIANT) override { return E_NOTIMPL; }
  HRESULT get_StepBrowseMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_StepBrowseMode(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_SelectionLevel(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_SelectionLevel(std::int32_t) override { return E_NOTIMPL; }
  HRESULT UndoOneSelectionLevel(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Editing(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CheckEditing(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_AutoWait(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_AutoWait(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_Sequence(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Sequence(BSTR) override { return E_NOTIMPL; }
  HRESULT SelectKept(BSTR, std::int32_t, std::int16_t, std::int16_t) override { return E_NOTIMPL; }
  HRESULT SelectTagged(std::int32_t) override { return E_NOTIMPL; }
  HRESULT SelectData(BSTR, VARIANT, std::int32_t) override { return E_NOTIMPL; }
  HRESULT SelectRecordNumber(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
  HRESULT SelectFromRecords(Records*) override { return E_NOTIMPL; }
  HRESULT SelectFromWindow(VARIANT) override { return E_NOTIMPL; }
  HRESULT SelectFromWindowX(std::int32_t, VARIANT) override { return E_NOTIMPL; }
  HRESULT SelectRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t, std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT SelectRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                            std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT SelectAlso(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT SelectAlsoKept(BSTR, std::int32_t, std::int16_t, std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT SelectAlsoTagged(std::int32_t) override { return E_NOTIMPL; }
  HRESULT SelectAlsoData(BSTR, VARIANT, std::int32_t) override { return E_NOTIMPL; }
  HRESULT SelectAlsoRecordNumber(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
  HRESULT SelectAlsoFromRecords(Records*) override { return E_NOTIMPL; }
  HRESULT SelectAlsoFromWindow(VARIANT) override { return E_NOTIMPL; }
  HRESULT SelectAlsoFromWindowX(std::int32_t, VARIANT) override { return E_NOTIMPL; }
  HRESULT SelectAlsoRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                               std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT SelectAlsoRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT Exclude(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT ExcludeKept(BSTR, std::int32_t, std::int16_t, std::int16_t) override { return E_NOTIMPL; }
  HRESULT ExcludeTagged(std::int32_t) override { return E_NOTIMPL; }
  HRESULT ExcludeData(BSTR, VARIANT, std::int32_t) override { return E_NOTIMPL; }
  HRESULT ExcludeRecordNumber(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
  HRESULT ExcludeFromRecords(Records*) override { return E_NOTIMPL; }
  HRESULT ExcludeFromWindow(VARIANT) override { return E_NOTIMPL; }
  HRESULT ExcludeFromWindowX(std::int32_t, VARIANT) override { return E_NOTIMPL; }
  HRESULT ExcludeRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                            std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT ExcludeRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                             std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT ExcludeAlso(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT ExcludeAlsoKept(BSTR, std::int32_t, std::int16_t, std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT ExcludeAlsoTagged(std::int32_t) override { return E_NOTIMPL; }
  HRESULT ExcludeAlsoData(BSTR, VARIANT, std::int32_t) override { return E_NOTIMPL; }
  HRESULT ExcludeAlsoRecordNumber(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
  HRESULT ExcludeAlsoFromRecords(Records*) override { return E_NOTIMPL; }
  HRESULT ExcludeAlsoFromWindow(VARIANT) override { return E_NOTIMPL; }
  HRESULT ExcludeAlsoFromWindowX(std::int32_t, VARIANT) override { return E_NOTIMPL; }
  HRESULT ExcludeAlsoRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT ExcludeAlsoRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                 std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT Include(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT IncludeKept(BSTR, std::int32_t, std::int16_t, std::int16_t) override { return E_NOTIMPL; }
  HRESULT IncludeTagged(std::int32_t) override { return E_NOTIMPL; }
  HRESULT IncludeFromRecords(Records*) override { return E_NOTIMPL; }
  HRESULT IncludeFromWindow(VARIANT) override { return E_NOTIMPL; }
  HRESULT IncludeFromWindowX(std::int32_t, VARIANT) override { return E_NOTIMPL; }
  HRESULT IncludeRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                            std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT IncludeRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                             std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT StepBrowse(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT StepBrowseKept(BSTR, std::int32_t, std::int16_t, std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT StepBrowseTagged(std::int32_t) override { return E_NOTIMPL; }
  HRESULT StepBrowseData(BSTR, VARIANT, std::int32_t) override { return E_NOTIMPL; }
  HRESULT StepBrowseRecordNumber(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
  HRESULT StepBrowseFromRecords(Records*) override { return E_NOTIMPL; }
  HRESULT StepBrowseFromWindow(VARIANT) override { return E_NOTIMPL; }
  HRESULT StepBrowseFromWindowX(std::int32_t, VARIANT) override { return E_NOTIMPL; }
  HRESULT StepBrowseRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                               std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT StepBrowseRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                std::int16_t) override {
    return E_NOTIMPL;
  }
  HRESULT SetFromRecords(Records*) override { return E_NOTIMPL; }
  HRESULT gethWnd(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT getS(Window**) override { return E_NOTIMPL; }
  HRESULT putS(Window*) override { return E_NOTIMPL; }
  HRESULT get_ZOrder(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT Print(std::int32_t, BSTR, std::int32_t, std::int32_t, BSTR) override { return E_NOTIMPL; }
  HRESULT ReadFromNorvane(std::int32_t, Records*, BSTR, std::int32_t, std::int32_t) override {
    return E_NOTIMPL;
  }
  HRESULT ReadFromFile(std::int32_t, BSTR, BSTR, std::int32_t, BSTR) override { return E_NOTIMPL; }
  HRESULT AddRecord() override { return E_NOTIMPL; }
  HRESULT EditRecord() override { return E_NOTIMPL; }
  HRESULT DuplicateRecord() override { return E_NOTIMPL; }
  HRESULT DeleteRecord() override { return E_NOTIMPL; }
  HRESULT UndeleteRecord() override { return E_NOTIMPL; }
  HRESULT get_ActiveField(field**) override { return E_NOTIMPL; }
  HRESULT get_CursorPosition(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_CursorPosition(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_InsertMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_InsertMode(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT CopyRecordToClipboard() override { return E_NOTIMPL; }
  HRESULT setActiveField(std::int32_t, BSTR, std::int32_t) override { return E_NOTIMPL; }
  HRESULT TypeText(VARIANT) override { return E_NOTIMPL; }
  HRESULT GoToField(BSTR) override { return E_NOTIMPL; }
  HRESULT NextField(std::int32_t) override { return E_NOTIMPL; }
  HRESULT Command(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
  HRESULT SetOption(std::int32_t, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT SaveRecord(std::int32_t) override { return E_NOTIMPL; }
  HRESULT DoNotSaveRecord() override { return E_NOTIMPL; }
  HRESULT performSave(std::int32_t, std::int32_t, INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT get_ActiveFieldName(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_ActiveFieldName(BSTR) override { return E_NOTIMPL; }
  HRESULT Find(VARIANT, std::int32_t, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT FindNext(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ReplaceHere(VARIANT, std::int32_t) override { return E_NOTIMPL; }
  HRESULT ReplaceAll(VARIANT, VARIANT, std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT SetSequence(BSTR, std::int32_t) override { return E_NOTIMPL; }
  HRESULT RemoveDeletedRecords() override { return E_NOTIMPL; }
  HRESULT TypeTextFromFile(BSTR) override { return E_NOTIMPL; }
  HRESULT performPrint(std::int32_t, BSTR, std::int32_t, std::int32_t, BSTR, std::int32_t,
                       INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT SetSameAs(BSTR, std::int32_t) override { return E_NOTIMPL; }
  HRESULT IsSameAs(BSTR, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_FieldDefinitions(FieldDefinitions**) override { return E_NOTIMPL; }
  HRESULT get_MostRecentFormat(BSTR*) override { return E_NOTIMPL; }

  std::u16string name;
  // Fields in the order they were selected, one entry for each call, with repeats kept. The tests
  // compare the whole list to see which window received which call.
  std::vector<std::u16string> selected;
  // What Select answers. A test sets a failure here to see that Scripting hands the window's own
  // code back and leaves the status line as it was.
  HRESULT selectResult = S_OK;
  std::int32_t recordCount = 0;
  std::int32_t recordPosition = 0;
};

// An application whose active window the test chooses.
class FakeApplication final : public com_test::StackDispatchDouble<_Application> {
 public:
  // Same pattern as the window's: one pointer for the three interfaces it knows, with no reference
  // counted, because the fixture owns the object.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IDispatch || iid == automation::IID__Application)) {
      return E_NOINTERFACE;
    }
    *object = static_cast<_Application*>(this);
    return S_OK;
  }
  // Counts each request, whether or not there is a window, so that a test can tell a cached window
  // from a fresh lookup. With no active window it both sets the out pointer to null and answers a
  // failure code.
  HRESULT get_ActiveWindow(Window** pVal) override {
    ++activeWindowAsked;
    *pVal = active;
    return active != nullptr ? S_OK : hresultFrom(0x80041217u);
  }
  // Returns this very object, so a test can compare the pointer that comes through Scripting with
  // the address of the fixture's application.
  HRESULT get_Application(_Application** pVal) override {
    *pVal = this;
    return S_OK;
  }
  // As in FakeWindow, the remaining members answer E_NOTIMPL and write nothing.
  HRESULT Activate() override { return E_NOTIMPL; }
  HRESULT get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_WindowState(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT put_WindowState(std::int16_t) override { return E_NOTIMPL; }
  HRESULT get_Left(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Left(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Top(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Top(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Width(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Width(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Height(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Height(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Context(std::int16_t*) override { return E_NOTIMPL; }
  HRESULT get_Windows(Windows**) override { return E_NOTIMPL; }
  HRESULT get_WindowsX(std::int32_t, Windows**) override { return E_NOTIMPL; }
  HRESULT get_Databases(Databases**) override { return E_NOTIMPL; }
  HRESULT get_ClipboardText(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_ClipboardText(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Caption(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Caption(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Build(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_BuildNumber(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT putS(_Application*) override { return E_NOTIMPL; }
  HRESULT get_HistoryWindow(HistoryWindow**) override { return E_NOTIMPL; }
  HRESULT put_Picture(IDispatch*) override { return E_NOTIMPL; }
  HRESULT get_MachineName(BSTR*) override { return E_NOTIMPL; }
  HRESULT pause(BSTR, std::int32_t) override { return E_NOTIMPL; }
  HRESULT performPlay(BSTR, std::int16_t, std::int32_t, std::int32_t,
                      INorvaneWaitForSTA**) override {
    return E_NOTIMPL;
  }
  HRESULT DateFromNorvane(BSTR, std::int16_t, DATE*) override { return E_NOTIMPL; }
  HRESULT DateToNorvane(DATE, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT SaveRegistryOptions(BSTR) override { return E_NOTIMPL; }
  HRESULT Play(BSTR, std::int16_t) override { return E_NOTIMPL; }
  HRESULT PlayText(BSTR) override { return E_NOTIMPL; }
  HRESULT get_hWnd(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT detach(BSTR, std::int32_t) override { return E_NOTIMPL; }
  HRESULT RunOrLaunch(BSTR, BSTR, std::int32_t, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_Workspace(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Scrap(std::int32_t, VARIANT*) override { return E_NOTIMPL; }
  HRESULT put_Scrap(std::int32_t, VARIANT) override { return E_NOTIMPL; }
  HRESULT putref_Scrap(std::int32_t, IDispatch*) override { return E_NOTIMPL; }
  HRESULT get_Secret(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Secret(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT ReadFileIntoBase64(BSTR, std::int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT WriteFileFromBase64(BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT EmailSender(BSTR, BSTR, BSTR, BSTR, automation::EmailSender**) override {
    return E_NOTIMPL;
  }
  HRESULT EmailNameAndAddress(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT EmailRetriever(BSTR, BSTR, BSTR, automation::EmailRetriever**) override {
    return E_NOTIMPL;
  }
  HRESULT RetrievedEmail(BSTR, automation::RetrievedEmail**) override { return E_NOTIMPL; }
  HRESULT AmazonS3(BSTR, BSTR, BSTR, automation::AmazonS3**) override { return E_NOTIMPL; }
  HRESULT get_MacroMethods(_Application**) override { return E_NOTIMPL; }
  HRESULT ExecuteDDECommand(BSTR, BSTR, BSTR, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT GetOpenFilename(BSTR, BSTR, BSTR, std::int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetOpenFilenames(BSTR, BSTR, BSTR, std::int32_t, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetSaveFilename(BSTR, BSTR, BSTR, std::int32_t, BSTR*) override { return E_NOTIMPL; }

  Window* active = nullptr;
  // Number of get_ActiveWindow calls since the fixture was built. It goes up once for each lookup
  // Scripting makes and stays put while the cached window serves.
  int activeWindowAsked = 0;
};

// Counts the changes it is told of.
class CountingSink final : public IAdviseSink {
 public:
  // Unlike the window and the application, the sink does count the reference it gives out. The
  // count is how a test sees whether Scripting has let go of its listener.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IAdviseSink)) return E_NOINTERFACE;
    *object = static_cast<IAdviseSink*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  // Reaching zero deletes nothing, as the sinks are locals of the tests.
  ULONG Release() override { return --references; }
  // The only notification that is counted. The data passed with it is ignored, so a test learns
  // that something changed and then reads the value from Scripting.
  void OnDataChange(void*, void*) override { ++changes; }
  void OnViewChange(std::uint32_t, std::int32_t) override {}
  void OnRename(IUnknown*) override {}
  void OnSave() override {}
  void OnClose() override {}

  // Starts at 1 for the test that owns the sink. A value of 1 after advise(nullptr) means that
  // every reference taken in between has been given back.
  int references = 1;
  int changes = 0;
};

// A host that notes how it was told to stop the script.
class FakeHost final : public IActiveScript {
 public:
  // Refuses each interface it is asked for, so code that uses this host has to work through the
  // IActiveScript pointer it was registered with.
  HRESULT QueryInterface(const IID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed answers, since the host is a local of the test and its count decides nothing.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SetScriptSite(IActiveScriptSite*) override { return E_NOTIMPL; }
  HRESULT GetScriptSite(const IID&, void**) override { return E_NOTIMPL; }
  HRESULT SetScriptState(SCRIPTSTATE) override { return E_NOTIMPL; }
  HRESULT GetScriptState(SCRIPTSTATE*) override { return E_NOTIMPL; }
  HRESULT Close() override { return E_NOTIMPL; }
  HRESULT AddNamedItem(const OLECHAR*, DWORD) override { return E_NOTIMPL; }
  HRESULT AddTypeLib(const GUID&, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT GetScriptDispatch(const OLECHAR*, IDispatch**) override { return E_NOTIMPL; }
  // Copies the strings out of the exception during the call, because the EXCEPINFO belongs to the
  // caller and may be gone afterwards. A null string is recorded as empty, so the fields cannot
  // tell the two apart. The exception pointer itself must not be null.
  HRESULT InterruptScriptThread(DWORD thread, const EXCEPINFO* exception, DWORD) override {
    ++interrupts;
    this->thread = thread;
    code = exception->scode;
    source = exception->bstrSource != nullptr ? exception->bstrSource : u"";
    description = exception->bstrDescription != nullptr ? exception->bstrDescription : u"";
    return S_OK;
  }

  int interrupts = 0;
  DWORD thread = 0;
  SCODE code = 0;
  std::u16string source;
  std::u16string description;
};

// Gives each test a new Scripting object tied to the fake application, with no window active at
// first. The test picks the window through application_.active and calls BumpWindowGeneration to
// play the frame reporting a change. Things such as the scrap and the registered script hosts live
// outside the fixture, so a test that uses them has to tidy up itself.
class MScriptingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripting_ = MScripting::create();
    ASSERT_NE(scripting_, nullptr);
    // Ties the object to the application and hands out the id under which FindDirectTable finds
    // the object's table. Members that need a window get it through this application.
    ASSERT_EQ(scripting_->l1lll11ll1l11l11(&application_, &directId_), S_OK);
  }
  // Gives back the reference from create. It runs before the fixture's members are destroyed, so
  // the windows and the application are still there while the object goes away.
  void TearDown() override { scripting_->Release(); }

  // Calls Select with an empty criteria variant and zeros, for tests that care about which window
  // is reached and what comes back, not about the selection itself. The BSTR is freed after the
  // call whether it failed or not.
  HRESULT select(const char16_t* field) {
    BSTR name = SysAllocString(field);
    VARIANT text;
    VariantInit(&text);
    const HRESULT hr = scripting_->Select(name, text, 0, 0, 0);
    SysFreeString(name);
    return hr;
  }

  // Declared first: the Scripting object's cache may hold them until the
  // end.
  FakeWindow first_;
  FakeWindow second_;
  FakeApplication application_;
  MScripting* scripting_ = nullptr;
  std::int32_t directId_ = 0;
};

// Four selects, one report from the frame. Title looks up the first window, Author is served from
// the cache although the second is active by then, and Year after the bump looks up the second.
// That makes two lookups for the first three calls, which is why activeWindowAsked is expected to
// be 2.
TEST_F(MScriptingTest, WindowMembersGoToTheWindowActiveWhenTheFrameLastReportedAChange) {
  FakeWindow& first = first_;
  FakeWindow& second = second_;
  application_.active = &first;
  EXPECT_EQ(select(u"Title"), S_OK);
  application_.active = &second;
  EXPECT_EQ(select(u"Author"), S_OK) << "the cached window serves until the frame reports";
  BumpWindowGeneration();
  EXPECT_EQ(select(u"Year"), S_OK);
  EXPECT_EQ(first.selected, (std::vector<std::u16string>{u"Title", u"Author"}));
  EXPECT_EQ(second.selected, (std::vector<std::u16string>{u"Year"}));
  EXPECT_EQ(application_.activeWindowAsked, 2);

  // The window's own failure comes back as it is.
  second.selectResult = E_INVALIDARG;
  EXPECT_EQ(select(u"Year"), E_INVALIDARG);
}

TEST_F(MScriptingTest, WithoutAWindowMembersFailWithTheirTextWhileApplicationWorks) {
  // The application's active pointer is still null here, as the fixture leaves it.
  BumpWindowGeneration();
  EXPECT_EQ(select(u"Title"), kHresultNoDatabaseWindow);
  EXPECT_TRUE(TakeThreadError()) << "the script sees the error table's text";

  // Starts out true so that the clearing is visible: a member that failed without writing its out
  // argument would leave true behind.
  VARIANT_BOOL waiting = VARIANT_TRUE;
  EXPECT_EQ(scripting_->Waiting(0, &waiting), kHresultNoDatabaseWindow);
  EXPECT_EQ(waiting, VARIANT_FALSE) << "the out argument is cleared";
  // The null out pointer is reported ahead of the missing window, although both apply here.
  EXPECT_EQ(scripting_->Waiting(0, nullptr), E_POINTER);

  _Application* application = nullptr;
  EXPECT_EQ(scripting_->get_Application(&application), S_OK);
  EXPECT_EQ(application, &application_);

  // A window that opens later is found once the frame reports it.
  FakeWindow& window = first_;
  // Setting the pointer is not enough by itself. The generation has to move on as well for the new
  // window to be looked up.
  application_.active = &window;
  BumpWindowGeneration();
  EXPECT_EQ(select(u"Title"), S_OK);
  EXPECT_EQ(window.selected.size(), 1u);
}

// A window is active here on purpose. Were these calls passed on, the fake window would answer
// E_NOTIMPL, so E_UNEXPECTED shows that Scripting refuses them itself.
TEST_F(MScriptingTest, HiddenMacroContextTwinsArePlainlyRefused) {
  FakeWindow& window = first_;
  application_.active = &window;
  BumpWindowGeneration();
  VARIANT none;
  VariantInit(&none);
  EXPECT_EQ(scripting_->ActivateX(1, nullptr), E_UNEXPECTED);
  EXPECT_EQ(scripting_->SelectFromWindowX(1, none), E_UNEXPECTED);
  EXPECT_EQ(scripting_->StepBrowseRelationalX(1, nullptr, none, nullptr, 0, 0, 0), E_UNEXPECTED);
  // Any non-null pointer will do as the starting value. It is not used as a waiter; the test just
  // checks that the refused call has set it to null.
  INorvaneWaitForSTA* waiter = reinterpret_cast<INorvaneWaitForSTA*>(&window);
  EXPECT_EQ(scripting_->performPrint(0, nullptr, 1, 1, nullptr, 0, &waiter), E_UNEXPECTED);
  EXPECT_EQ(waiter, nullptr);
}

// Follows one listener count through the test: 1 for switching automatic on, 3 once the range 40
// and the position 3 have arrived, still 3 after an identical select, and 4 when the script sets
// the position itself.
TEST_F(MScriptingTest, AutomaticStatusFollowsTheWindowUntilAPositionOrRangeIsSet) {
  FakeWindow& window = first_;
  window.recordCount = 40;
  window.recordPosition = 3;
  application_.active = &window;
  BumpWindowGeneration();
  CountingSink sink;
  ASSERT_EQ(scripting_->advise(&sink), S_OK);

  std::int32_t value = -1;
  EXPECT_EQ(scripting_->put_StatusAutomatic(VARIANT_TRUE), S_OK);
  EXPECT_EQ(sink.changes, 1);
  EXPECT_EQ(select(u"Title"), S_OK);
  // The success code carries the mode: S_FALSE means that the value follows the window and S_OK
  // that the script set it. A caller that checks only for failure misses the difference.
  EXPECT_EQ(scripting_->get_StatusRange(&value), S_FALSE) << "automatic";
  EXPECT_EQ(value, 40);
  EXPECT_EQ(scripting_->get_StatusPosition(&value), S_FALSE);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(sink.changes, 3) << "range and position each changed";
  EXPECT_EQ(select(u"Title"), S_OK);
  EXPECT_EQ(sink.changes, 3) << "nothing changed";

  // A failed member leaves the status alone.
  window.recordPosition = 9;
  // The window now reports position 9, but the select fails, so the status has to stay at 3. The 9
  // remains in place for the rest of the test, which makes the later reading of 3 meaningful too.
  window.selectResult = E_FAIL;
  EXPECT_EQ(select(u"Title"), E_FAIL);
  EXPECT_EQ(scripting_->get_StatusPosition(&value), S_FALSE);
  EXPECT_EQ(value, 3);

  // Setting the position, even to the same value, ends the automatic status.
  EXPECT_EQ(scripting_->put_StatusPosition(3), S_OK);
  EXPECT_EQ(sink.changes, 4);
  VARIANT_BOOL automatic = VARIANT_TRUE;
  EXPECT_EQ(scripting_->get_StatusAutomatic(&automatic), S_OK);
  EXPECT_EQ(automatic, VARIANT_FALSE);
  // The window works again and still reports 9. The status must read 3 with S_OK, since a
  // successful select no longer updates it.
  window.selectResult = S_OK;
  EXPECT_EQ(select(u"Title"), S_OK);
  EXPECT_EQ(scripting_->get_StatusPosition(&value), S_OK);
  EXPECT_EQ(value, 3) << "no longer follows the window";
  EXPECT_EQ(scripting_->put_StatusPosition(3), S_OK);
  EXPECT_EQ(sink.changes, 4) << "the same value again tells nobody";

  // The sink is a local and is destroyed before TearDown releases the Scripting object, so the
  // listener must be withdrawn first. The other tests that set a sink end the same way.
  EXPECT_EQ(scripting_->advise(nullptr), S_OK);
  EXPECT_EQ(sink.references, 1) << "the listener is let go";
}

TEST_F(MScriptingTest, TheStatusTextTellsTheListenerOfRealChangesAndTheFrameReadsIt) {
  CountingSink sink;
  ASSERT_EQ(scripting_->advise(&sink), S_OK);
  // The table's functions take the table itself as their first argument, hence the repeated name
  // in the calls below. It reads the same state that the script writes through scripting_.
  ThreadSafeMScripting* table = FindDirectTable(directId_);
  ASSERT_NE(table, nullptr);

  struct Step {
    const char16_t* text;  // null: no text
    int changes;           // the listener's count afterwards
  };
  // Null and the empty text count as the same value. The first two steps therefore change nothing
  // from the initial state, Counting makes 1 and its repeat none, Done makes 2, null clears the
  // text for 3, and the empty text after it adds nothing.
  const Step steps[] = {{nullptr, 0}, {u"", 0},     {u"Counting", 1}, {u"Counting", 1},
                        {u"Done", 2}, {nullptr, 3}, {u"", 3}};
  for (const Step& step : steps) {
    // A null step passes a null BSTR, not an empty one, so that both forms of no text are tried.
    BSTR text = step.text != nullptr ? SysAllocString(step.text) : nullptr;
    EXPECT_EQ(scripting_->put_StatusText(text), S_OK);
    SysFreeString(text);
    EXPECT_EQ(sink.changes, step.changes) << (step.text != nullptr ? "text" : "null");
  }
  // A junk pointer, so that a null afterwards must have been written by the call. It has to be
  // overwritten before anything frees or reads it.
  BSTR seen = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(table->get_StatusText(table, &seen), S_OK);
  EXPECT_EQ(seen, nullptr) << "an empty text reads as none";
  BSTR done = SysAllocString(u"Done");
  ASSERT_EQ(scripting_->put_StatusText(done), S_OK);
  // Freed before the table reads the text back, so the Scripting object has to keep a copy of its
  // own.
  SysFreeString(done);
  ASSERT_EQ(table->get_StatusText(table, &seen), S_OK);
  EXPECT_EQ(Take(seen), u"Done");

  // A range set by the script reads through the table with S_OK, the code for a value that is not
  // automatic.
  EXPECT_EQ(scripting_->put_StatusRange(12), S_OK);
  std::int32_t value = 0;
  EXPECT_EQ(table->get_StatusRange(table, &value), S_OK);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(scripting_->advise(nullptr), S_OK);
}

TEST_F(MScriptingTest, AdviseKeepsOnlyAListener) {
  // A real COM object that does not know IAdviseSink. The argument's type is no guard, since
  // advise accepts this window pointer and finds out by asking for the interface.
  FakeWindow notASink;
  EXPECT_EQ(scripting_->advise(&notASink), E_NOINTERFACE);
  // Nothing is told afterwards (a sink would have been called).
  EXPECT_EQ(scripting_->put_StatusRange(5), S_OK);
}

TEST_F(MScriptingTest, TheFramesTableIsFoundByIdOnlyWhileItsObjectLives) {
  ThreadSafeMScripting* table = FindDirectTable(directId_);
  ASSERT_NE(table, nullptr);
  // Zero and an id that no live object has both give null rather than a failure, so callers have
  // to check the pointer before using the table.
  EXPECT_EQ(FindDirectTable(0), nullptr);
  EXPECT_EQ(FindDirectTable(directId_ + 1000), nullptr);

  BSTR line = SysAllocString(u"Report,2024");
  // Written through the frame's table and read through the script's object: both sides share one
  // command line. The text is freed in between, so it has been copied.
  EXPECT_EQ(table->put_CommandLine(table, line), S_OK);
  SysFreeString(line);
  BSTR seen = nullptr;
  EXPECT_EQ(scripting_->get_CommandLine(&seen), S_OK);
  EXPECT_EQ(Take(seen), u"Report,2024");
  BSTR empty = SysAllocString(u"");
  EXPECT_EQ(scripting_->put_CommandLine(empty), S_OK);
  SysFreeString(empty);
  // Junk again, to show that an empty command line is handed out as a null BSTR that was actually
  // written. This matches how an empty status text reads.
  seen = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(scripting_->get_CommandLine(&seen), S_OK);
  EXPECT_EQ(seen, nullptr) << "a macro played without parameters has no command line";
  EXPECT_EQ(scripting_->get_CommandLine(nullptr), E_POINTER);

  // A second object on the same application gets an id of its own. Releasing the reference from
  // create is its last one, and its table can no longer be found from then on.
  MScripting* other = MScripting::create();
  std::int32_t otherId = 0;
  ASSERT_EQ(other->l1lll11ll1l11l11(&application_, &otherId), S_OK);
  EXPECT_NE(otherId, directId_);
  other->Release();
  EXPECT_EQ(FindDirectTable(otherId), nullptr);
}

// Runs body on a script thread whose macro has the level.
void AtLevel(int level, const std::function<void()>& body) {
  // The context is made with one reference that belongs to this function, given back by the
  // Release at the end. The level must be set before the thread starts, since the body runs under
  // it.
  MacroContext* context = new MacroContext(nullptr);
  context->setLevel(level);
  {
    // The inner block makes sure that the thread object is destroyed before the context is
    // released.
    scripting_test::TestScriptThread thread(context);
    thread.start(body);
    // The bodies capture the fixture and the test's locals by reference, so they have to finish
    // before the test goes on. A body that does not end within the limit is recorded as a failure.
    EXPECT_TRUE(thread.ended(60000));
  }
  context->Release();
}

// Tries members just below and at the level they need: Play is refused at 1 and let through at 3,
// Run is refused at 4 and works at 5. Launch is refused at both 3 and 4.
TEST_F(MScriptingTest, GuardedMembersNeedTheirLevel) {
  AtLevel(3, [&] {
    BSTR text = reinterpret_cast<BSTR>(1);
    // The null arguments do no harm at this level, because the level is checked before they are
    // used. The junk in text shows that the out argument is cleared even so.
    EXPECT_EQ(scripting_->ReadFileIntoBase64(nullptr, 2, &text), kHresultLevelTooLow);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(scripting_->WriteFileFromBase64(nullptr, nullptr), kHresultLevelTooLow);
    automation::Connection* connection = nullptr;
    EXPECT_EQ(scripting_->Connection(&connection), kHresultLevelTooLow);
    automation::AmazonS3* storage = nullptr;
    EXPECT_EQ(scripting_->AmazonS3(nullptr, nullptr, nullptr, &storage), kHresultLevelTooLow);
    // E_NOTIMPL is what lies behind the guard in this test, so it shows that the level check was
    // passed.
    EXPECT_EQ(scripting_->Play(nullptr, -2), E_NOTIMPL) << "Untrusted may play";
    EXPECT_EQ(scripting_->Launch(nullptr, nullptr, 0), kHresultLevelTooLow);
  });
  AtLevel(1, [&] { EXPECT_EQ(scripting_->Play(nullptr, -2), kHresultLevelTooLow); });
  AtLevel(4, [&] {
    EXPECT_EQ(scripting_->Launch(nullptr, nullptr, 0), kHresultLevelTooLow);
    // Starts at 5 so that the expected 0 can only come from the refused call clearing it.
    std::int32_t code = 5;
    EXPECT_EQ(scripting_->Run(nullptr, nullptr, 0, &code), kHresultLevelTooLow);
    EXPECT_EQ(code, 0);
  });
  AtLevel(5, [&] {
    // Starts a real shell, so this part needs /bin/sh on the machine. The command is exit 7, and
    // finding 7 in code as soon as Run returns shows that it waited for the process and passed its
    // exit code on.
    BSTR program = SysAllocString(u"/bin/sh");
    BSTR parameters = SysAllocString(u"-c \"exit 7\"");
    std::int32_t code = 0;
    EXPECT_EQ(scripting_->Run(program, parameters, 3, &code), S_OK);
    EXPECT_EQ(code, 7);
    SysFreeString(program);
    SysFreeString(parameters);
  });
}

// An object whose default value is a number.
class NumberObject final : public com_test::StackDispatchDouble<IDispatch> {
 public:
  // Gives the IDispatch pointer whatever interface is asked for, and counts no reference because
  // the object is a local of the test.
  HRESULT QueryInterface(const IID&, void** object) override {
    *object = static_cast<IDispatch*>(this);
    return S_OK;
  }
  HRESULT Invoke(DISPID member, const IID&, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                 EXCEPINFO*, UINT*) override {
    // Member 0 is DISPID_VALUE, the default member. Only reading it succeeds; other members and
    // other kinds of call are turned down, so 42 can reach the scrap by no other way.
    if (member != 0 || (flags & DISPATCH_PROPERTYGET) == 0) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_I4;
    result->lVal = 42;
    return S_OK;
  }
};

TEST_F(MScriptingTest, ScrapHoldsAHundredValuesAndAnObjectsDefaultValueOnLet) {
  VARIANT value;
  VariantInit(&value);
  // The slots run from 1 to 100. These three lie just below, just above and on the negative side,
  // and each way in and out has to reject them.
  for (std::int32_t index : {0, 101, -1}) {
    EXPECT_EQ(scripting_->get_Scrap(index, &value), DISP_E_BADINDEX) << index;
    EXPECT_EQ(scripting_->put_Scrap(index, value), DISP_E_BADINDEX) << index;
    EXPECT_EQ(scripting_->putref_Scrap(index, nullptr), DISP_E_BADINDEX) << index;
  }

  NumberObject object;
  VARIANT given;
  VariantInit(&given);
  // The variant borrows the object without a reference of its own, so given must not be passed to
  // VariantClear.
  given.vt = VT_DISPATCH;
  given.pdispVal = &object;
  // put_Scrap acts like a script's plain assignment: it reads the object's default value and
  // stores the number 42, not the object. putref_Scrap, used for slot 100 below, acts like Set and
  // keeps the object itself.
  ASSERT_EQ(scripting_->put_Scrap(1, given), S_OK);
  ASSERT_EQ(scripting_->get_Scrap(1, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 42);

  ASSERT_EQ(scripting_->putref_Scrap(100, &object), S_OK);
  ASSERT_EQ(scripting_->get_Scrap(100, &value), S_OK);
  EXPECT_EQ(value.vt, VT_DISPATCH);
  EXPECT_EQ(value.pdispVal, &object);
  // Releases the object that get_Scrap put into the variant and resets it to empty before it is
  // used again.
  VariantClear(&value);

  // Another macro's Scripting object and the Application face see the
  // same store.
  MScripting* other = MScripting::create();
  ASSERT_EQ(other->get_Scrap(1, &value), S_OK);
  EXPECT_EQ(value.lVal, 42);
  other->Release();
  MApplication* application = MApplication::create(nullptr);
  ASSERT_NE(application, nullptr);
  VariantInit(&value);
  ASSERT_EQ(application->get_Scrap(1, &value), S_OK);
  EXPECT_EQ(value.lVal, 42);
  EXPECT_EQ(application->get_Scrap(101, &value), DISP_E_BADINDEX);
  application->Release();

  given.pdispVal = nullptr;
  // A null object has no default value to read, so the assignment fails with a type mismatch
  // instead of storing an empty value.
  EXPECT_EQ(scripting_->put_Scrap(2, given), DISP_E_TYPEMISMATCH);
  // Slot 100 still holds an object that is a local of this test, while the scrap lives on, so the
  // slot has to be emptied here. Setting null makes the slot read as VT_EMPTY, not as an object
  // variant with a null pointer.
  ASSERT_EQ(scripting_->putref_Scrap(100, nullptr), S_OK);
  ASSERT_EQ(scripting_->get_Scrap(100, &value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  // Slot 1 holds just a number, but it is emptied as well so that the next user of the shared
  // scrap does not find it.
  ASSERT_EQ(scripting_->putref_Scrap(1, nullptr), S_OK);
}

TEST_F(MScriptingTest, HidingTheFrameLetsGoOfTheScrapsObjectsAndKeepsItsOtherValues) {
  // This double counts its references: 1 of its own and one for each of slots 3 and 4 makes the 3
  // expected below.
  com_test::AnsweringObject object([](DISPID, VARIANT*) { return S_OK; });
  ASSERT_EQ(scripting_->putref_Scrap(3, &object), S_OK);
  ASSERT_EQ(scripting_->putref_Scrap(4, &object), S_OK);
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"kept");
  ASSERT_EQ(scripting_->put_Scrap(5, text), S_OK);
  // The test's own copy is freed straight away. That the text can still be read at the end shows
  // that the scrap holds a separate one.
  VariantClear(&text);
  EXPECT_EQ(object.references, 3u);

  // What the frame's hiding asks of the scripting services.
  ScriptingServicesImpl services;
  // A services object made just for this call reaches the values stored through scripting_,
  // because both work on the shared scrap. Only slots holding objects are emptied; the text in
  // slot 5 stays.
  services.releaseScriptObjectReferences();
  EXPECT_EQ(object.references, 1u) << "both slots let go of the object";
  VARIANT value;
  VariantInit(&value);
  for (std::int32_t index : {3, 4}) {
    ASSERT_EQ(scripting_->get_Scrap(index, &value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY) << index;
  }
  ASSERT_EQ(scripting_->get_Scrap(5, &value), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(value.bstrVal), u"kept");
  VariantClear(&value);
  // Leaves slot 5 empty for later tests, as the scrap outlasts this one.
  ASSERT_EQ(scripting_->putref_Scrap(5, nullptr), S_OK);
}

// Makes a variant that owns a new BSTR; the caller has to pass it to VariantClear.
VARIANT TextVariant(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

TEST_F(MScriptingTest, SortOrdersTheTextsOfAOneDimensionalArrayInPlace) {
  // Four elements with a lower bound of 0.
  SAFEARRAYBOUND bound{4, 0};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  ASSERT_NE(array, nullptr);
  const char16_t* texts[] = {u"pear", u"Apple", u"apple", u"fig"};
  for (std::int32_t i = 0; i < 4; ++i) {
    VARIANT v = TextVariant(texts[i]);
    // The array stores a copy of the variant, so the loop clears its own each time round.
    EXPECT_EQ(SafeArrayPutElement(array, &i, &v), S_OK);
    VariantClear(&v);
  }
  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_VARIANT;
  holder.parray = array;
  VARIANT byReference;
  VariantInit(&byReference);
  // Passes the array the way a script passes an array variable, as a reference to the place that
  // holds the array pointer. holder owns the array and byReference only points into it, so holder
  // alone is cleared at the end.
  byReference.vt = VT_BYREF | VT_ARRAY | VT_VARIANT;
  byReference.byref = &holder.parray;
  ASSERT_EQ(scripting_->Sort(&byReference), S_OK);
  std::vector<std::u16string> sorted;
  // Reads the array through the pointer from before the call, which shows that the elements were
  // reordered in place and not in a new array.
  for (const VARIANT& v : array->items) sorted.emplace_back(v.bstrVal);
  EXPECT_EQ(sorted, (std::vector<std::u16string>{u"Apple", u"apple", u"fig", u"pear"}));

  // Two by two elements, to be rejected for having two dimensions. The plain text after it is
  // rejected for not being an array at all.
  SAFEARRAYBOUND square[2] = {{2, 0}, {2, 0}};
  SAFEARRAY* twoDimensions = SafeArrayCreate(VT_VARIANT, 2, square);
  VARIANT flat;
  VariantInit(&flat);
  flat.vt = VT_ARRAY | VT_VARIANT;
  flat.parray = twoDimensions;
  EXPECT_EQ(scripting_->Sort(&flat), E_INVALIDARG);
  VARIANT text = TextVariant(u"x");
  EXPECT_EQ(scripting_->Sort(&text), E_INVALIDARG);
  VariantClear(&text);
  // Clearing a variant that holds an array destroys the array together with its elements, so
  // neither array needs a SafeArrayDestroy.
  VariantClear(&flat);
  VariantClear(&holder);
}

TEST_F(MScriptingTest, HaltStopsTheScriptThroughItsHost) {
  // Without a host to interrupt, Halt itself fails with kHresultHalted, so the script stops on the
  // error of its own call. With a host, Halt succeeds and the same code travels in the exception
  // given to InterruptScriptThread.
  EXPECT_EQ(scripting_->Halt(nullptr, nullptr), kHresultHalted) << "no host";
  FakeHost host;
  const std::int32_t id = RegisterScriptHost(&host);
  // The Scripting object gets the id of the host, not a pointer, and looks the host up at the time
  // of the call. That is what lets it notice later that the host has been unregistered.
  ASSERT_EQ(scripting_->put_xEngine(id), S_OK);
  EXPECT_EQ(scripting_->Halt(nullptr, nullptr), S_OK);
  EXPECT_EQ(host.interrupts, 1);
  EXPECT_EQ(host.thread, SCRIPTTHREADID_CURRENT);
  EXPECT_EQ(host.code, kHresultHalted);
  EXPECT_EQ(host.description, u"") << "the host ends quietly";
  BSTR description = SysAllocString(u"Stopped early");
  BSTR title = SysAllocString(u"Import");
  // The second argument, the title, arrives as the exception's source, and the first as its
  // description.
  EXPECT_EQ(scripting_->Halt(description, title), S_OK);
  EXPECT_EQ(host.source, u"Import");
  EXPECT_EQ(host.description, u"Stopped early");
  SysFreeString(description);
  SysFreeString(title);
  // The host is a local, so it has to leave the register before the test returns. scripting_ still
  // has the old id, finds no host under it, and falls back to failing with kHresultHalted as at
  // the start.
  UnregisterScriptHost(id);
  EXPECT_EQ(scripting_->Halt(nullptr, nullptr), kHresultHalted) << "the host has gone";
}

TEST_F(MScriptingTest, TheUtilitiesWithoutASystemServiceAnswerPlainly) {
  EXPECT_EQ(scripting_->Dial(nullptr, nullptr, nullptr, nullptr), kHresultNoTelephony);
  BSTR drive = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(scripting_->WindowsCDBurningDrive(&drive), S_OK);
  EXPECT_EQ(drive, nullptr);
  // A value no time zone could give, so that an unwritten result would stand out.
  double days = 1e9;
  EXPECT_EQ(scripting_->Timezone(&days), S_OK);
  // The offset is expected in days: minutes divided by the 1440 in a day, so 60 minutes would be
  // about 0.0417.
  EXPECT_DOUBLE_EQ(days, GetTimeZoneOffsetMinutes() / 1440.0);

  struct Case {
    const char16_t* text;
    double number;
  };
  for (const Case& c : {Case{u"", 0.0}, Case{u"12.5", 12.5}, Case{u"-3", -3.0}}) {
    BSTR text = SysAllocString(c.text);
    // None of the cases expects -1, so a result that was not written would be noticed, also for
    // the empty text that must give 0.
    double number = -1;
    EXPECT_EQ(scripting_->NumberFromNorvane(text, &number), S_OK);
    EXPECT_DOUBLE_EQ(number, c.number);
    SysFreeString(text);
  }
  double number = 0;
  // A null BSTR is the same as an empty string by COM convention, and converts to 0 with success
  // just as the empty text does.
  EXPECT_EQ(scripting_->NumberFromNorvane(nullptr, &number), S_OK);
  EXPECT_EQ(number, 0.0);
}

// Stands apart from MScriptingTest because it needs a local DNS server and no window or
// application. The Scripting object in it is not tied to an application at all.
class MScriptingMailTest : public net::testing_support::DnsmasqTest {};

TEST_F(MScriptingMailTest, MailExchangersOfAnAddressesDomainAreAnArrayFromOne) {
  // Comes before the server is started, so that a machine without the program skips the test
  // instead of failing it.
  if (!net::testing_support::DnsmasqInstalled()) GTEST_SKIP() << "dnsmasq-base is not installed";
  // Each entry names the domain, the mail host and its preference. The host with 20 is given
  // before the one with 5, so the expected order, a before b, has to come from sorting by
  // preference with the lowest first.
  startDnsmasq({"mail.test,b.mail.test,20", "mail.test,a.mail.test,5"});

  MScripting* scripting = MScripting::create();
  BSTR address = SysAllocString(u"someone@else@mail.test");
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(scripting->GetMailExchangers(address, &list), S_OK);
  ASSERT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  std::int32_t low = 0;
  std::int32_t high = 0;
  EXPECT_EQ(SafeArrayGetLBound(list.parray, 1, &low), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(list.parray, 1, &high), S_OK);
  // The array counts from 1, so the two hosts are at 1 and 2. Scripts that loop from 0 would go
  // wrong on it.
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 2);
  std::vector<std::u16string> hosts;
  for (const VARIANT& item : list.parray->items) hosts.emplace_back(item.bstrVal);
  EXPECT_EQ(hosts, (std::vector<std::u16string>{u"a.mail.test", u"b.mail.test"}));
  // Also leaves list empty, so it can serve as the out argument of the next call without holding
  // on to the first array.
  VariantClear(&list);
  SysFreeString(address);

  // A domain the server does not know: a failure and an empty result.
  address = SysAllocString(u"nobody@unknown.test");
  // Checks for failure in general and not for one code, so the test does not depend on how the
  // lookup reports an unknown domain.
  EXPECT_TRUE(FAILED(scripting->GetMailExchangers(address, &list)));
  EXPECT_EQ(list.vt, VT_EMPTY);
  SysFreeString(address);
  scripting->Release();
}

}  // namespace
}  // namespace norvane::scripting
