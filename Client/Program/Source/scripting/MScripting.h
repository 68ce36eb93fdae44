#pragma once
// The Scripting object of a macro run: the object a script reaches without
// naming one. Its Window members go to the application's active window at
// the moment of the call (cached until the frame reports another active
// record window); with no window open a stand-in answers that a database
// window is needed. Its own members give the macro a status line that the
// frame reads through a plain table of functions (found by a 32-bit id),
// the command line, the application's collections and the utilities.
//
// REQUIRES: the multithreaded apartment; the status text is guarded for
// the frame thread, the other status values are single words.

#include <atomic>
#include <cstdint>

#include "Client/Program/Source/scripting/MApplication.h"
#include "Platform/script/ActiveScript.h"

namespace norvane::scripting {

using automation::Connection;
using automation::fields;
using automation::Images;
using automation::Scripting;

// The literal has its top bit set and so does not fit a signed 32-bit HRESULT; hresultFrom makes
// the conversion explicit. 0x80041217 splits into the failure bit, facility 4 (FACILITY_ITF, codes
// defined by the interface itself) and code 0x1217. A script that prints the error number in
// decimal shows -2147216873.
inline constexpr HRESULT kHresultNoDatabaseWindow = hresultFrom(0x80041217u);
inline constexpr HRESULT kHresultNoTelephony = hresultFrom(0x80041246u);
// A failure code as well, so FAILED is true for it. Code that must tell a halt from an ordinary
// error has to compare with this exact value.
inline constexpr HRESULT kHresultHalted = hresultFrom(0x8004123Cu);
inline constexpr int kLevelRun = 5;
inline constexpr int kLevelConnection = 4;

// The listener of a macro's status line.
inline constexpr IID IID_IAdviseSink = {
    0x0000010F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Has to keep the binary layout of the platform's interface of the same IID, since a sink written
// elsewhere is called by slot number: QueryInterface, AddRef and Release are slots 0 to 2,
// OnDataChange is 3, OnViewChange is 4, up to OnClose at 7. Reordering or inserting a method would
// run the wrong one in the sink. There is no virtual destructor, because one would add slots; a
// sink is let go with Release, not delete.
struct IAdviseSink : IUnknown {
  // The platform's declaration has FORMATETC and STGMEDIUM pointers here. Plain void pointers have
  // the same size and keep those types out of this header.
  virtual void OnDataChange(void* format, void* medium) = 0;
  // Like the other four notifications it returns nothing, so the caller cannot learn from it
  // whether the listener coped.
  virtual void OnViewChange(std::uint32_t aspect, std::int32_t index) = 0;
  virtual void OnRename(IUnknown* moniker) = 0;
  virtual void OnSave() = 0;
  virtual void OnClose() = 0;
};

// What the frame thread calls without marshalling, each with the table's
// own address first. The position and range getters answer S_FALSE while
// the status follows the window by itself.
struct ThreadSafeMScripting {
  // The self argument must be the address of the table inside the live object, not of a copy:
  // DirectFace keeps the owner pointer beside that one table, and a copied table would have no
  // owner next to it. The order of the four pointers is part of the contract with the frame.
  HRESULT (*put_CommandLine)(ThreadSafeMScripting* self, BSTR text);
  // The one table getter that hands out a string. A BSTR is a pointer to a buffer that a setter
  // may replace and free at the same moment, which is why the text needs a guard where the two
  // numbers below do not.
  HRESULT (*get_StatusText)(ThreadSafeMScripting* self, BSTR* out);
  // S_FALSE is 1, a success code, so SUCCEEDED lets it through. The frame has to compare with S_OK
  // before it uses the number.
  HRESULT (*get_StatusPosition)(ThreadSafeMScripting* self, std::int32_t* out);
  HRESULT (*get_StatusRange)(ThreadSafeMScripting* self, std::int32_t* out);
};
// The table of the live Scripting object that the start-up member named
// by id; null for an id that names none.
ThreadSafeMScripting* FindDirectTable(std::int32_t id);

// The frame: the active record window has changed (any thread).
void BumpWindowGeneration();

// The script hosts the Scripting objects reach by number (xEngine). The
// table keeps no reference; a host unregisters before it goes.
std::int32_t RegisterScriptHost(IActiveScript* host);
// The table holds bare pointers, so a host destroyed without this call would leave its number
// leading to freed memory. Scripting objects keep the number in engine_ and not a pointer, so they
// need no notice when the host goes.
void UnregisterScriptHost(std::int32_t id);

class MScripting;

// The stand-in for the active window while none is open: every member
// fails with 0x80041217 except Application. Lives inside its owner.
class NoWindowFace final : public Window {
 public:
  // Just stores the pointer. The face is built as a field while its owner is still under
  // construction, so nothing may be called through owner at this point.
  explicit NoWindowFace(MScripting* owner) : owner_(owner) {}

  // The face derives from Window directly and not from ScriptWrapper, so it has to supply the
  // seven IUnknown and IDispatch methods itself, from here to Invoke.
  HRESULT QueryInterface(const IID& iid, void** object) override;
  // Nothing is counted, because the face is a field and lives exactly as long as its owner. The
  // fixed answers, 2 here and 1 from Release, look like a balanced pair and never reach 0, so
  // callers can treat the face like a real window. The other side of this is that a reference to
  // the face does not keep the MScripting alive.
  ULONG AddRef() override { return 2; }
  // Must not delete: the face's storage is part of the owner's allocation, so freeing it by itself
  // would corrupt the heap.
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  // A late-bound caller asks for the member's number here before it calls Invoke. The no-window
  // error can reach such a caller only if the name resolves; an unknown-name answer would hide it.
  HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID locale,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID member, const IID& iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

  // Needs no window: owner_ leads to the application through the public accessor application(). By
  // the COM rule for out pointers, what the caller receives carries a reference that it must
  // release.
  HRESULT get_Application(_Application** pVal) override;
  // From here on the members mirror Window one by one. Since each is marked override, a signature
  // changed in the interface stops the compile until it is changed here and in MScripting too.
  HRESULT Activate(BSTR WindowName) override;
  // The members ending in X take a macrocontext number ahead of the arguments of the member
  // without the X. The pattern returns in the FromWindow and Relational selections below.
  HRESULT ActivateX(std::int32_t macrocontext, BSTR WindowName) override;
  HRESULT get_Visible(VARIANT_BOOL* pVal) override;
  HRESULT put_Visible(VARIANT_BOOL newValue) override;
  HRESULT get_WindowState(std::int16_t* pVal) override;
  HRESULT put_WindowState(std::int16_t newValue) override;
  HRESULT get_Left(std::int32_t* pVal) override;
  HRESULT put_Left(std::int32_t newValue) override;
  HRESULT get_Top(std::int32_t* pVal) override;
  HRESULT put_Top(std::int32_t newValue) override;
  HRESULT get_Width(std::int32_t* pVal) override;
  HRESULT put_Width(std::int32_t newValue) override;
  HRESULT get_Height(std::int32_t* pVal) override;
  HRESULT put_Height(std::int32_t newValue) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT put_Name(BSTR newValue) override;
  HRESULT get_Caption(BSTR* pVal) override;
  HRESULT put_Caption(BSTR newValue) override;
  HRESULT get_WindowNumber(std::int32_t* pVal) override;
  HRESULT get_Index(std::int32_t* pVal) override;
  HRESULT get_ActiveRecord(Record** pVal) override;
  HRESULT get_Records(Records** pVal) override;
  HRESULT get_RecordCount(std::int32_t* pVal) override;
  HRESULT get_RecordPosition(std::int32_t* pVal) override;
  HRESULT put_RecordPosition(std::int32_t newValue) override;
  HRESULT get_format(BSTR* pVal) override;
  HRESULT put_format(BSTR newValue) override;
  HRESULT get_CommandContext(std::int32_t evid, ICommandContext** pVal) override;
  HRESULT Wait(double Seconds) override;
  HRESULT Waiting(double Seconds, VARIANT_BOOL* pRet) override;
  HRESULT get_Database(Database** pVal) override;
  HRESULT Close(std::int32_t option) override;
  HRESULT get_ExtraText(std::int32_t* pVal) override;
  HRESULT put_ExtraText(std::int32_t newValue) override;
  HRESULT get_HighlightMatches(VARIANT_BOOL* pVal) override;
  HRESULT put_HighlightMatches(VARIANT_BOOL newValue) override;
  HRESULT NextRecord(std::int32_t nSteps, std::int32_t options, VARIANT_BOOL* pRet) override;
  HRESULT firstRecord(std::int32_t options) override;
  HRESULT lastRecord(std::int32_t options) override;
  HRESULT GoToRecord(VARIANT destination) override;
  HRESULT get_StepBrowseMode(VARIANT_BOOL* pVal) override;
  HRESULT put_StepBrowseMode(VARIANT_BOOL newValue) override;
  HRESULT get_SelectionLevel(std::int32_t* pVal) override;
  HRESULT put_SelectionLevel(std::int32_t newValue) override;
  HRESULT UndoOneSelectionLevel(std::int32_t HowManyLevels) override;
  HRESULT get_Editing(VARIANT_BOOL* pVal) override;
  HRESULT CheckEditing(VARIANT_BOOL ShouldBeEditing) override;
  HRESULT get_AutoWait(VARIANT_BOOL* pVal) override;
  HRESULT put_AutoWait(VARIANT_BOOL newValue) override;
  HRESULT get_Sequence(BSTR* pVal) override;
  HRESULT put_Sequence(BSTR newValue) override;
  // Selections come in six groups: Select, SelectAlso, Exclude, ExcludeAlso, Include and
  // StepBrowse. Each has the same ten shapes, except that Include has eight: it has no Data and no
  // RecordNumber form. A new shape therefore has to be added group by group, both here and in
  // MScripting.
  HRESULT Select(BSTR field_, VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                 std::int16_t fuzzSkip) override;
  HRESULT SelectKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                     std::int16_t fuzzSkip) override;
  HRESULT SelectTagged(std::int32_t which) override;
  HRESULT SelectData(BSTR field_, VARIANT searchString, std::int32_t options) override;
  HRESULT SelectRecordNumber(std::int32_t first, std::int32_t last) override;
  HRESULT SelectFromRecords(Records* Records_) override;
  HRESULT SelectFromWindow(VARIANT Window_) override;
  HRESULT SelectFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT SelectRelational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,
                           std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT SelectRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                            BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                            std::int16_t fuzzSkip) override;
  HRESULT SelectAlso(BSTR field_, VARIANT searchString, std::int32_t options,
                     std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT SelectAlsoKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                         std::int16_t fuzzSkip) override;
  HRESULT SelectAlsoTagged(std::int32_t which) override;
  HRESULT SelectAlsoData(BSTR field_, VARIANT searchString, std::int32_t options) override;
  HRESULT SelectAlsoRecordNumber(std::int32_t first, std::int32_t last) override;
  HRESULT SelectAlsoFromRecords(Records* Records_) override;
  HRESULT SelectAlsoFromWindow(VARIANT Window_) override;
  HRESULT SelectAlsoFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT SelectAlsoRelational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,
                               std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT SelectAlsoRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                                BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                                std::int16_t fuzzSkip) override;
  HRESULT Exclude(BSTR field_, VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                  std::int16_t fuzzSkip) override;
  HRESULT ExcludeKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                      std::int16_t fuzzSkip) override;
  HRESULT ExcludeTagged(std::int32_t which) override;
  HRESULT ExcludeData(BSTR field_, VARIANT searchString, std::int32_t options) override;
  HRESULT ExcludeRecordNumber(std::int32_t first, std::int32_t last) override;
  HRESULT ExcludeFromRecords(Records* Records_) override;
  HRESULT ExcludeFromWindow(VARIANT Window_) override;
  HRESULT ExcludeFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT ExcludeRelational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,
                            std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT ExcludeRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                             BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                             std::int16_t fuzzSkip) override;
  HRESULT ExcludeAlso(BSTR field_, VARIANT searchString, std::int32_t options,
                      std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT ExcludeAlsoKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                          std::int16_t fuzzSkip) override;
  HRESULT ExcludeAlsoTagged(std::int32_t which) override;
  HRESULT ExcludeAlsoData(BSTR field_, VARIANT searchString, std::int32_t options) override;
  HRESULT ExcludeAlsoRecordNumber(std::int32_t first, std::int32_t last) override;
  HRESULT ExcludeAlsoFromRecords(Records* Records_) override;
  HRESULT ExcludeAlsoFromWindow(VARIANT Window_) override;
  HRESULT ExcludeAlsoFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT ExcludeAlsoRelational(BSTR field_, VARIANT Window_, BSTR windowField,
                                std::int32_t options, std::int16_t fuzziness,
                                std::int16_t fuzzSkip) override;
  HRESULT ExcludeAlsoRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                                 BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                                 std::int16_t fuzzSkip) override;
  HRESULT Include(BSTR field_, VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                  std::int16_t fuzzSkip) override;
  HRESULT IncludeKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                      std::int16_t fuzzSkip) override;
  HRESULT IncludeTagged(std::int32_t which) override;
  HRESULT IncludeFromRecords(Records* Records_) override;
  HRESULT IncludeFromWindow(VARIANT Window_) override;
  HRESULT IncludeFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT IncludeRelational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,
                            std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT IncludeRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                             BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                             std::int16_t fuzzSkip) override;
  HRESULT StepBrowse(BSTR field_, VARIANT searchString, std::int32_t options,
                     std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT StepBrowseKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                         std::int16_t fuzzSkip) override;
  HRESULT StepBrowseTagged(std::int32_t which) override;
  HRESULT StepBrowseData(BSTR field_, VARIANT searchString, std::int32_t options) override;
  HRESULT StepBrowseRecordNumber(std::int32_t first, std::int32_t last) override;
  HRESULT StepBrowseFromRecords(Records* Records_) override;
  HRESULT StepBrowseFromWindow(VARIANT Window_) override;
  HRESULT StepBrowseFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT StepBrowseRelational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,
                               std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT StepBrowseRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                                BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                                std::int16_t fuzzSkip) override;
  HRESULT SetFromRecords(Records* Records_) override;
  HRESULT gethWnd(std::int32_t* pRet) override;
  HRESULT getS(Window** pRet) override;
  HRESULT putS(Window* p) override;
  HRESULT get_ZOrder(std::int32_t* pVal) override;
  HRESULT Print(std::int32_t options, BSTR PrintJobID, std::int32_t firstRecord,
                std::int32_t lastRecord, BSTR Printer) override;
  HRESULT ReadFromNorvane(std::int32_t options, Records* fromRecords, BSTR fields_,
                          std::int32_t firstRecord, std::int32_t lastRecord) override;
  HRESULT ReadFromFile(std::int32_t options, BSTR filename, BSTR fields_,
                       std::int32_t FieldsPerLine, BSTR Details) override;
  HRESULT AddRecord() override;
  HRESULT EditRecord() override;
  HRESULT DuplicateRecord() override;
  HRESULT DeleteRecord() override;
  HRESULT UndeleteRecord() override;
  HRESULT get_ActiveField(field** pVal) override;
  HRESULT get_CursorPosition(std::int32_t* pVal) override;
  HRESULT put_CursorPosition(std::int32_t newValue) override;
  HRESULT get_InsertMode(VARIANT_BOOL* pVal) override;
  HRESULT put_InsertMode(VARIANT_BOOL newValue) override;
  HRESULT CopyRecordToClipboard() override;
  HRESULT setActiveField(std::int32_t delta, BSTR fieldname, std::int32_t evid) override;
  HRESULT TypeText(VARIANT Text) override;
  HRESULT GoToField(BSTR Name) override;
  HRESULT NextField(std::int32_t Steps) override;
  HRESULT Command(std::int32_t Cmd, std::int32_t Repeat) override;
  HRESULT SetOption(std::int32_t which, VARIANT_BOOL Value) override;
  HRESULT SaveRecord(std::int32_t options) override;
  HRESULT DoNotSaveRecord() override;
  HRESULT performSave(std::int32_t options, std::int32_t evid, INorvaneWaitForSTA** pRet) override;
  HRESULT get_ActiveFieldName(BSTR* pVal) override;
  HRESULT put_ActiveFieldName(BSTR newValue) override;
  HRESULT Find(VARIANT SearchText, std::int32_t options, VARIANT_BOOL* pRet) override;
  HRESULT FindNext(VARIANT_BOOL* pRet) override;
  HRESULT ReplaceHere(VARIANT NewText, std::int32_t options) override;
  HRESULT ReplaceAll(VARIANT SearchText, VARIANT NewText, std::int32_t options,
                     std::int32_t* pRet) override;
  HRESULT SetSequence(BSTR newSequence, std::int32_t options) override;
  HRESULT RemoveDeletedRecords() override;
  HRESULT TypeTextFromFile(BSTR filename) override;
  HRESULT performPrint(std::int32_t options, BSTR PrintJobID, std::int32_t firstRecord,
                       std::int32_t lastRecord, BSTR Printer, std::int32_t evid,
                       INorvaneWaitForSTA** pRet) override;
  HRESULT SetSameAs(BSTR WindowName, std::int32_t mode) override;
  HRESULT IsSameAs(BSTR WindowName, std::int32_t* pRet) override;
  HRESULT get_FieldDefinitions(FieldDefinitions** pVal) override;
  HRESULT get_MostRecentFormat(BSTR* pVal) override;

 private:
  // Borrowed, without AddRef. A counted reference from a field back to the object that contains it
  // would keep that object's count above zero for good, so it would never be destroyed.
  MScripting* owner_;
};

class MScripting final : public ScriptWrapper<Scripting> {
 public:
  // One reference; null when memory runs out.
  static MScripting* create(Scripting* unused = nullptr);

  // ---- the Window members, forwarded to the current window.
  HRESULT get_Application(_Application** pVal) override;
  // The forwarded members choose their window anew at each call, so two statements in a row can
  // reach two windows. If a macro sets Left and then Top and the user switches windows in between,
  // the first window gets the new Left and the second the new Top. A macro that needs one fixed
  // window has to hold a window object and call that instead.
  HRESULT Activate(BSTR WindowName) override;
  HRESULT ActivateX(std::int32_t macrocontext, BSTR WindowName) override;
  HRESULT get_Visible(VARIANT_BOOL* pVal) override;
  // VARIANT_BOOL is a 16-bit number whose true is -1, not 1. This matters wherever a C++ bool is
  // turned into one: a script's Not works bit by bit, so Not -1 is 0, but Not 1 is -2, which still
  // counts as true. The implementing code must therefore write VARIANT_TRUE and test incoming
  // values against zero.
  HRESULT put_Visible(VARIANT_BOOL newValue) override;
  HRESULT get_WindowState(std::int16_t* pVal) override;
  HRESULT put_WindowState(std::int16_t newValue) override;
  HRESULT get_Left(std::int32_t* pVal) override;
  HRESULT put_Left(std::int32_t newValue) override;
  HRESULT get_Top(std::int32_t* pVal) override;
  HRESULT put_Top(std::int32_t newValue) override;
  HRESULT get_Width(std::int32_t* pVal) override;
  HRESULT put_Width(std::int32_t newValue) override;
  HRESULT get_Height(std::int32_t* pVal) override;
  HRESULT put_Height(std::int32_t newValue) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT put_Name(BSTR newValue) override;
  HRESULT get_Caption(BSTR* pVal) override;
  HRESULT put_Caption(BSTR newValue) override;
  HRESULT get_WindowNumber(std::int32_t* pVal) override;
  HRESULT get_Index(std::int32_t* pVal) override;
  // The record comes back with a reference of its own, as COM out pointers do, so the script's
  // hold on it does not depend on the window reference that the forwarding drops after the call.
  HRESULT get_ActiveRecord(Record** pVal) override;
  HRESULT get_Records(Records** pVal) override;
  HRESULT get_RecordCount(std::int32_t* pVal) override;
  HRESULT get_RecordPosition(std::int32_t* pVal) override;
  HRESULT put_RecordPosition(std::int32_t newValue) override;
  HRESULT get_format(BSTR* pVal) override;
  HRESULT put_format(BSTR newValue) override;
  HRESULT get_CommandContext(std::int32_t evid, ICommandContext** pVal) override;
  // Can last long, and the frame may report another active window meanwhile. The call's own
  // reference from currentWindow keeps the target alive even if a parallel call replaces
  // cachedWindow_.
  HRESULT Wait(double Seconds) override;
  HRESULT Waiting(double Seconds, VARIANT_BOOL* pRet) override;
  HRESULT get_Database(Database** pVal) override;
  // Closing the window does not by itself clear cachedWindow_. The cache is renewed after the
  // frame reports the change through BumpWindowGeneration.
  HRESULT Close(std::int32_t option) override;
  HRESULT get_ExtraText(std::int32_t* pVal) override;
  HRESULT put_ExtraText(std::int32_t newValue) override;
  HRESULT get_HighlightMatches(VARIANT_BOOL* pVal) override;
  HRESULT put_HighlightMatches(VARIANT_BOOL newValue) override;
  HRESULT NextRecord(std::int32_t nSteps, std::int32_t options, VARIANT_BOOL* pRet) override;
  HRESULT firstRecord(std::int32_t options) override;
  HRESULT lastRecord(std::int32_t options) override;
  // A VARIANT passed by value still belongs to the caller under Automation rules: the callee must
  // not clear it, and needs VariantCopy to keep its content. A script's variable may also arrive
  // as a VT_BYREF wrapper that has to be followed to the real value.
  HRESULT GoToRecord(VARIANT destination) override;
  HRESULT get_StepBrowseMode(VARIANT_BOOL* pVal) override;
  HRESULT put_StepBrowseMode(VARIANT_BOOL newValue) override;
  HRESULT get_SelectionLevel(std::int32_t* pVal) override;
  HRESULT put_SelectionLevel(std::int32_t newValue) override;
  HRESULT UndoOneSelectionLevel(std::int32_t HowManyLevels) override;
  HRESULT get_Editing(VARIANT_BOOL* pVal) override;
  HRESULT CheckEditing(VARIANT_BOOL ShouldBeEditing) override;
  HRESULT get_AutoWait(VARIANT_BOOL* pVal) override;
  HRESULT put_AutoWait(VARIANT_BOOL newValue) override;
  HRESULT get_Sequence(BSTR* pVal) override;
  HRESULT put_Sequence(BSTR newValue) override;
  // The underscore in field_, Window_ and Records_ keeps the parameter from having the same name
  // as the interface type, which would hide that type for the rest of the declaration.
  HRESULT Select(BSTR field_, VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                 std::int16_t fuzzSkip) override;
  // The Kept form has no field argument and takes its search as a BSTR, where Select takes a
  // VARIANT. Swapping the two in a forwarding body would not compile, but swapping the two int16_t
  // values at the end would, and nothing would report it.
  HRESULT SelectKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                     std::int16_t fuzzSkip) override;
  HRESULT SelectTagged(std::int32_t which) override;
  HRESULT SelectData(BSTR field_, VARIANT searchString, std::int32_t options) override;
  HRESULT SelectRecordNumber(std::int32_t first, std::int32_t last) override;
  HRESULT SelectFromRecords(Records* Records_) override;
  HRESULT SelectFromWindow(VARIANT Window_) override;
  HRESULT SelectFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  // The order is field, window, then the window's field. Both field names are BSTR, so the
  // compiler cannot notice if a forwarding body exchanges them.
  HRESULT SelectRelational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,
                           std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT SelectRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                            BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                            std::int16_t fuzzSkip) override;
  HRESULT SelectAlso(BSTR field_, VARIANT searchString, std::int32_t options,
                     std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT SelectAlsoKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                         std::int16_t fuzzSkip) override;
  HRESULT SelectAlsoTagged(std::int32_t which) override;
  HRESULT SelectAlsoData(BSTR field_, VARIANT searchString, std::int32_t options) override;
  HRESULT SelectAlsoRecordNumber(std::int32_t first, std::int32_t last) override;
  HRESULT SelectAlsoFromRecords(Records* Records_) override;
  HRESULT SelectAlsoFromWindow(VARIANT Window_) override;
  HRESULT SelectAlsoFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT SelectAlsoRelational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,
                               std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT SelectAlsoRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                                BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                                std::int16_t fuzzSkip) override;
  HRESULT Exclude(BSTR field_, VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                  std::int16_t fuzzSkip) override;
  HRESULT ExcludeKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                      std::int16_t fuzzSkip) override;
  HRESULT ExcludeTagged(std::int32_t which) override;
  HRESULT ExcludeData(BSTR field_, VARIANT searchString, std::int32_t options) override;
  HRESULT ExcludeRecordNumber(std::int32_t first, std::int32_t last) override;
  HRESULT ExcludeFromRecords(Records* Records_) override;
  HRESULT ExcludeFromWindow(VARIANT Window_) override;
  HRESULT ExcludeFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT ExcludeRelational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,
                            std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT ExcludeRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                             BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                             std::int16_t fuzzSkip) override;
  HRESULT ExcludeAlso(BSTR field_, VARIANT searchString, std::int32_t options,
                      std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT ExcludeAlsoKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                          std::int16_t fuzzSkip) override;
  HRESULT ExcludeAlsoTagged(std::int32_t which) override;
  HRESULT ExcludeAlsoData(BSTR field_, VARIANT searchString, std::int32_t options) override;
  HRESULT ExcludeAlsoRecordNumber(std::int32_t first, std::int32_t last) override;
  HRESULT ExcludeAlsoFromRecords(Records* Records_) override;
  HRESULT ExcludeAlsoFromWindow(VARIANT Window_) override;
  HRESULT ExcludeAlsoFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT ExcludeAlsoRelational(BSTR field_, VARIANT Window_, BSTR windowField,
                                std::int32_t options, std::int16_t fuzziness,
                                std::int16_t fuzzSkip) override;
  HRESULT ExcludeAlsoRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                                 BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                                 std::int16_t fuzzSkip) override;
  HRESULT Include(BSTR field_, VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                  std::int16_t fuzzSkip) override;
  HRESULT IncludeKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                      std::int16_t fuzzSkip) override;
  HRESULT IncludeTagged(std::int32_t which) override;
  HRESULT IncludeFromRecords(Records* Records_) override;
  HRESULT IncludeFromWindow(VARIANT Window_) override;
  HRESULT IncludeFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT IncludeRelational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,
                            std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT IncludeRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                             BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                             std::int16_t fuzzSkip) override;
  HRESULT StepBrowse(BSTR field_, VARIANT searchString, std::int32_t options,
                     std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT StepBrowseKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                         std::int16_t fuzzSkip) override;
  HRESULT StepBrowseTagged(std::int32_t which) override;
  HRESULT StepBrowseData(BSTR field_, VARIANT searchString, std::int32_t options) override;
  HRESULT StepBrowseRecordNumber(std::int32_t first, std::int32_t last) override;
  HRESULT StepBrowseFromRecords(Records* Records_) override;
  HRESULT StepBrowseFromWindow(VARIANT Window_) override;
  HRESULT StepBrowseFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT StepBrowseRelational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,
                               std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT StepBrowseRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                                BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                                std::int16_t fuzzSkip) override;
  HRESULT SetFromRecords(Records* Records_) override;
  // A window handle is pointer-sized, but 64-bit Windows uses only its low 32 bits, so the value
  // fits an int32_t. To turn it back into a handle, widen it with its sign.
  HRESULT gethWnd(std::int32_t* pRet) override;
  HRESULT getS(Window** pRet) override;
  HRESULT putS(Window* p) override;
  HRESULT get_ZOrder(std::int32_t* pVal) override;
  // The parameters firstRecord and lastRecord have the names of two methods of this class and hide
  // them inside the declaration.
  HRESULT Print(std::int32_t options, BSTR PrintJobID, std::int32_t firstRecord,
                std::int32_t lastRecord, BSTR Printer) override;
  HRESULT ReadFromNorvane(std::int32_t options, Records* fromRecords, BSTR fields_,
                          std::int32_t firstRecord, std::int32_t lastRecord) override;
  HRESULT ReadFromFile(std::int32_t options, BSTR filename, BSTR fields_,
                       std::int32_t FieldsPerLine, BSTR Details) override;
  HRESULT AddRecord() override;
  HRESULT EditRecord() override;
  HRESULT DuplicateRecord() override;
  HRESULT DeleteRecord() override;
  HRESULT UndeleteRecord() override;
  HRESULT get_ActiveField(field** pVal) override;
  HRESULT get_CursorPosition(std::int32_t* pVal) override;
  HRESULT put_CursorPosition(std::int32_t newValue) override;
  HRESULT get_InsertMode(VARIANT_BOOL* pVal) override;
  HRESULT put_InsertMode(VARIANT_BOOL newValue) override;
  HRESULT CopyRecordToClipboard() override;
  HRESULT setActiveField(std::int32_t delta, BSTR fieldname, std::int32_t evid) override;
  HRESULT TypeText(VARIANT Text) override;
  HRESULT GoToField(BSTR Name) override;
  HRESULT NextField(std::int32_t Steps) override;
  HRESULT Command(std::int32_t Cmd, std::int32_t Repeat) override;
  HRESULT SetOption(std::int32_t which, VARIANT_BOOL Value) override;
  HRESULT SaveRecord(std::int32_t options) override;
  HRESULT DoNotSaveRecord() override;
  // Differs from SaveRecord in taking an evid and in handing back an INorvaneWaitForSTA. The
  // reference in pRet belongs to the caller.
  HRESULT performSave(std::int32_t options, std::int32_t evid, INorvaneWaitForSTA** pRet) override;
  HRESULT get_ActiveFieldName(BSTR* pVal) override;
  HRESULT put_ActiveFieldName(BSTR newValue) override;
  HRESULT Find(VARIANT SearchText, std::int32_t options, VARIANT_BOOL* pRet) override;
  HRESULT FindNext(VARIANT_BOOL* pRet) override;
  HRESULT ReplaceHere(VARIANT NewText, std::int32_t options) override;
  HRESULT ReplaceAll(VARIANT SearchText, VARIANT NewText, std::int32_t options,
                     std::int32_t* pRet) override;
  HRESULT SetSequence(BSTR newSequence, std::int32_t options) override;
  HRESULT RemoveDeletedRecords() override;
  HRESULT TypeTextFromFile(BSTR filename) override;
  HRESULT performPrint(std::int32_t options, BSTR PrintJobID, std::int32_t firstRecord,
                       std::int32_t lastRecord, BSTR Printer, std::int32_t evid,
                       INorvaneWaitForSTA** pRet) override;
  HRESULT SetSameAs(BSTR WindowName, std::int32_t mode) override;
  HRESULT IsSameAs(BSTR WindowName, std::int32_t* pRet) override;
  HRESULT get_FieldDefinitions(FieldDefinitions** pVal) override;
  HRESULT get_MostRecentFormat(BSTR* pVal) override;

  // ---- the Scripting members.
  HRESULT get_ActiveWindow(Window** pVal) override;
  // From get_ActiveWindow on, the members belong to Scripting itself and not to the window, so
  // having no window open is no reason for them to fail with kHresultNoDatabaseWindow.
  HRESULT get_Windows(Windows** pVal) override;
  HRESULT get_Databases(Databases** pVal) override;
  HRESULT get_ClipboardText(BSTR* pVal) override;
  HRESULT put_ClipboardText(BSTR newValue) override;
  HRESULT Run(BSTR Text, BSTR Parameters, std::int32_t options, std::int32_t* pRet) override;
  // Takes the same three arguments as Run but has no out value, so the HRESULT is all that the
  // caller learns.
  HRESULT Launch(BSTR Text, BSTR Parameters, std::int32_t options) override;
  // The only member that takes an _Application, and it gives back a 32-bit number. That is the
  // size of the id FindDirectTable expects and is too small for an address in a 64-bit process,
  // which is why the frame looks the table up instead of receiving a pointer. Until application_
  // is set it is null, so members that need the application depend on start-up having come first.
  HRESULT l1lll11ll1l11l11(_Application* pApp, std::int32_t* pDirectPointer) override;
  HRESULT ClearTagged(std::int32_t which) override;
  HRESULT OpenFile(BSTR filename, std::int32_t options, BSTR initProfile, BSTR initPassword,
                   BSTR differentDatabasePassword, BSTR encryptionKey, double Seconds,
                   Window** pRet) override;
  HRESULT get_fields(fields** pVal) override;
  // The caller frees the string it receives, so it has to be a fresh copy: handing out statusText_
  // itself would leave the field pointing to freed memory.
  HRESULT get_StatusText(BSTR* pVal) override;
  // The incoming string stays the caller's, so the field needs its own copy. Replacing the old one
  // has to happen under the text's guard, because the frame may be reading it at that moment.
  HRESULT put_StatusText(BSTR newValue) override;
  HRESULT get_StatusPosition(std::int32_t* pVal) override;
  // Position and range are stored separately, so the frame can see one new value with one old. If
  // a macro at position 50 of 100 sets the range to 10 and then the position to 5, a read in
  // between gives 50 of 10; whoever draws the status must cope with a position beyond the range.
  HRESULT put_StatusPosition(std::int32_t newValue) override;
  HRESULT get_StatusRange(std::int32_t* pVal) override;
  HRESULT put_StatusRange(std::int32_t newValue) override;
  HRESULT get_StatusAutomatic(VARIANT_BOOL* pVal) override;
  // Decides what the frame gets from the table's position and range getters: while it is on they
  // answer S_FALSE, and the frame is to use the window's own status. The VARIANT_BOOL becomes a
  // plain bool in statusAutomatic_, so the getter has to turn true back into -1.
  HRESULT put_StatusAutomatic(VARIANT_BOOL newValue) override;
  // Takes a bare IUnknown, so the sink has to be obtained from it by QueryInterface with
  // IID_IAdviseSink. There is one listener_ field, hence one listener at a time, and the class has
  // no separate member to end the connection.
  HRESULT advise(IUnknown* pAdviseSink) override;
  HRESULT get_HistoryWindow(HistoryWindow** pVal) override;
  HRESULT get_Images(Images** pVal) override;
  HRESULT get_SafetyLevel(BSTR* pVal) override;
  HRESULT put_SafetyLevel(BSTR newValue) override;
  HRESULT Halt(BSTR Description, BSTR Title) override;
  // Expects the number that RegisterScriptHost returned. Until a script host's number is set,
  // engine_ is 0.
  HRESULT put_xEngine(std::int32_t newValue) override;
  HRESULT pause(BSTR Message) override;
  HRESULT Play(BSTR Macro, std::int16_t location) override;
  // A DATE is a double that counts days from 30 December 1899, with the time of day as the
  // fraction: 2.25 is 1 January 1900, 06:00. Before that day the fraction still counts forward, so
  // -1.25 is 29 December 1899, 06:00; plain subtraction across the starting day therefore gives
  // wrong spans.
  HRESULT DateFromNorvane(BSTR Text, std::int16_t Century, DATE* pRet) override;
  HRESULT DateToNorvane(DATE Date, BSTR format, BSTR* pRet) override;
  HRESULT WriteLog(BSTR Text) override;
  // Within the class the name Sleep means this method, so the Win32 function has to be written
  // ::Sleep. That one takes an unsigned count, in which -1 becomes 0xFFFFFFFF, the value for
  // waiting without end; the sign needs attention before the number is passed on.
  HRESULT Sleep(std::int32_t milliseconds) override;
  HRESULT get_CommandLine(BSTR* pVal) override;
  // There are two ways to set the command line: this member, for COM callers, and put_CommandLine
  // in the direct table, for the frame thread.
  HRESULT put_CommandLine(BSTR newValue) override;
  HRESULT Dial(BSTR Number, BSTR Name, BSTR Comment, BSTR Application_) override;
  HRESULT CreateObject(BSTR Name, BSTR EventPrefix, IDispatch** pRet) override;
  HRESULT detach(BSTR Name) override;
  HRESULT Wake() override;
  // By Automation convention an out VARIANT arrives uninitialised. It must be set up with
  // VariantInit before it is filled; VariantClear would try to free whatever bytes happen to be
  // there.
  HRESULT GetMailExchangers(BSTR EmailAddress, VARIANT* pRet) override;
  // The automation:: prefix is required: inside the class Connection is this method, so the bare
  // name would no longer mean the type. The same holds for EmailSender, EmailRetriever,
  // RetrievedEmail and AmazonS3 below.
  HRESULT Connection(automation::Connection** pRet) override;
  // No field declared in this class holds the Scrap values, so do not look for them in the
  // object's own state. Index is signed, which means a range check has to cover negative numbers
  // as well as large ones.
  HRESULT get_Scrap(std::int32_t Index, VARIANT* pVal) override;
  HRESULT put_Scrap(std::int32_t Index, VARIANT newValue) override;
  // Script engines choose between the two setters by the form of the assignment: Set Scrap(1) = x
  // comes here with the object itself, while Scrap(1) = x goes to put_Scrap. Without this member
  // the Set form would fail.
  HRESULT putref_Scrap(std::int32_t Index, IDispatch* newValue) override;
  HRESULT NumberFromNorvane(BSTR Text, double* pRet) override;
  HRESULT NumberToNorvane(double Number, BSTR* pRet) override;
  HRESULT GetOpenFilename(BSTR Filetypes, BSTR Folder, BSTR Title, std::int32_t options,
                          BSTR* pRet) override;
  // The plural form also returns a single BSTR, so when several files are chosen their names have
  // to share that one string.
  HRESULT GetOpenFilenames(BSTR Filetypes, BSTR Folder, BSTR Title, std::int32_t options,
                           BSTR* pRet) override;
  HRESULT GetSaveFilename(BSTR Filetypes, BSTR Folder, BSTR Title, std::int32_t options,
                          BSTR* pRet) override;
  HRESULT WindowsCDBurningDrive(BSTR* pRet) override;
  // Base64 turns each 3 bytes into 4 characters and pads the last group: 10 bytes make four
  // groups, so 16 characters, and 32 bytes in a BSTR with its 2-byte characters. Leaving out line
  // breaks, the text takes about 2.7 times the file's size in memory.
  HRESULT ReadFileIntoBase64(BSTR filename, std::int32_t options, BSTR* pRet) override;
  // Goes the other way: 4 characters give 3 bytes, less one for each padding sign at the end, so
  // 16 characters ending in two signs give back 10 bytes.
  HRESULT WriteFileFromBase64(BSTR filename, BSTR Base64) override;
  HRESULT EmailSender(BSTR FromAddress, BSTR SMTPServer, BSTR UserName, BSTR password,
                      automation::EmailSender** pRet) override;
  HRESULT EmailNameAndAddress(BSTR Name, BSTR Address, BSTR* pRet) override;
  // There is no pRet, so a sorted result can go back only through varg1 itself. The VARIANT is
  // input as well as output and, unlike the out VARIANTs above, must not be initialised before it
  // is read.
  HRESULT Sort(VARIANT* varg1) override;
  HRESULT EmailRetriever(BSTR POP3Server, BSTR UserName, BSTR password,
                         automation::EmailRetriever** pRet) override;
  HRESULT RetrievedEmail(BSTR RawText, automation::RetrievedEmail** pRet) override;
  HRESULT Timezone(double* pRet) override;
  HRESULT AmazonS3(BSTR KeyID, BSTR SecretKey, BSTR Host, automation::AmazonS3** pRet) override;

  // Lends the pointer without adding a reference, and gives null until the field is set. A caller
  // that keeps it or passes it on has to call AddRef.
  _Application* application() const { return application_; }

 private:
  // Ties the plain table to its object. The table must stay the first field: its address is then
  // also the address of the DirectFace, and that leads to the owner behind it. In a 64-bit process
  // the four function pointers take 32 bytes and owner sits at offset 32.
  struct DirectFace {
    ThreadSafeMScripting table;
    MScripting* owner;
  };

  MScripting();
  // The strings and interface pointers are raw fields that free nothing by themselves, so each
  // string or reference a method stores needs its counterpart here. The object's id must also stop
  // leading to direct_ before the memory goes, or the frame could call into a dead table.
  ~MScripting() override;

  // The current window with a reference for the caller: the cached one,
  // fetched again after the frame reported another active window, or the
  // stand-in.
  Window* currentWindow();
  // The shared path of the Window members: call is run with the Window that currentWindow
  // supplies, and its HRESULT becomes the member's result. With no window open, NextRecord for
  // example runs on noWindow_ and comes back with 0x80041217, so the members need no test of their
  // own. The template's body is not in the header, so it can be used just in the source file that
  // defines it.
  template <typename Call>
  HRESULT forwardToWindow(Call call);
  void followWindow(Window* window);
  // The value stored; the listener told when it changed.
  void setStatusNumber(std::atomic<std::int32_t>* slot, std::int32_t value, bool force);
  // Leaves this object for the listener's code, which may call straight back, for instance to read
  // the status text. The text's guard must not be held across the call, or such a reader could
  // block on it.
  void tellListener();

  // Static, because the table's functions are plain functions without a this pointer; each gets
  // only the table's address and has to find its object from that.
  static MScripting* ownerOf(ThreadSafeMScripting* table);

  // Embedded and not allocated, so the table's address stays the same for the object's whole life.
  // The object must not be copied or moved in memory, as the frame would go on using the old
  // address.
  DirectFace direct_;
  std::int32_t directId_ = 0;
  // A null BSTR counts as an empty string in Automation: SysStringLen gives 0 for it and
  // SysFreeString accepts it. An unset command line thus needs no special case.
  BSTR commandLine_ = nullptr;
  _Application* application_ = nullptr;
  // Atomic because calls in the multithreaded apartment may set and read it on different threads.
  std::atomic<std::int32_t> engine_{0};
  // The generation for which cachedWindow_ was fetched. Compare it for being different, not
  // smaller, so that the step from 4294967295 to 0 still counts as a change. The counter has to be
  // read before the window is fetched: if 7 is read and the frame moves on to 8 during the fetch,
  // the stored 7 differs next time and the window is fetched again, whereas storing 8 could keep
  // an outdated window.
  std::uint32_t windowGeneration_ = 0;
  // The cache's own reference, separate from the one that currentWindow adds for each caller.
  // Replacing the cached window therefore does not take it away from a call still running.
  Window* cachedWindow_ = nullptr;
  // Held by value, so reporting that no window is open needs no allocation and cannot itself fail
  // for lack of memory.
  NoWindowFace noWindow_;
  // Not atomic, unlike the three status values after it, because swapping a string means replacing
  // the pointer and freeing the old buffer together. Each access has to take the text's guard.
  BSTR statusText_ = nullptr;
  // Starts at 0, so code that works out a share of the range must test for 0 before it divides.
  std::atomic<std::int32_t> statusRange_{0};
  std::atomic<std::int32_t> statusPosition_{0};
  std::atomic<bool> statusAutomatic_{false};
  // Null until a listener is given to advise, so it has to be tested before each notification.
  IAdviseSink* listener_ = nullptr;
};

// The class factory of the Scripting objects. One reference.
IClassFactory* MakeScriptingFactory();

}  // namespace norvane::scripting
