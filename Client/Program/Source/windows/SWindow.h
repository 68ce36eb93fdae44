#pragma once
// The Window automation object of a record window: embedded in the
// window's per-window data, whose uses its AddRef and Release are, so the
// object and its window share one lifetime. While the window is shown the
// object holds one use on itself; the external connections that other
// processes make on it count as the application's. Its members check what
// their marks ask before they act (a dialog box up, edit mode, a window
// with a Same link adding or editing), read the window's data and send
// the window the messages its own commands send. Members whose work is
// not built yet answer E_NOTIMPL; the script face's own members answer
// E_UNEXPECTED.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <memory>
#include <string_view>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/com/ExternalConnection.h"

namespace norvane::platform {
class Event;
}  // namespace norvane::platform

namespace norvane::automation {
struct SelectionArguments;
}  // namespace norvane::automation

namespace norvane::windows {

class PerWindow;
class EditSaveRequest;
class WindowCommandContext;

// The checks a member runs first, in this order.
inline constexpr unsigned kCheckModal = 0x1;    // no dialog box of the client is up
inline constexpr unsigned kCheckEditing = 0x2;  // the window is not in edit mode
inline constexpr unsigned kCheckSharing = 0x4;  // no window with a Same link edits

inline constexpr HRESULT kHresultModalUiActive = hresultFrom(0x8004121Du);
inline constexpr HRESULT kHresultEditingNow = hresultFrom(0x80041210u);
inline constexpr HRESULT kHresultSameLinkEditing = hresultFrom(0x8004121Eu);
inline constexpr HRESULT kHresultBeyondSelection = hresultFrom(0x80041204u);
inline constexpr HRESULT kHresultNotInSelection = hresultFrom(0x80041205u);
// The user profile does not allow the change (also the delete commands').
inline constexpr HRESULT kHresultProfileForbids = hresultFrom(0x80041215u);

class SWindow final : public automation::FrameDispatch<automation::Window>,
                      public ::norvane::SWindow {
 public:
  explicit SWindow(PerWindow* owner);
  ~SWindow() override;
  SWindow(const SWindow&) = delete;
  SWindow& operator=(const SWindow&) = delete;

  // Uses of the owner; Release may destroy the owner and this object.
  ULONG AddRef() override;
  ULONG Release() override;

  // Takes the use on itself when the window is shown and drops it when
  // the window is hidden or goes.
  void showWindow(bool visible);
  bool holdsVisibleUse() const { return visibleUse_; }
  PerWindow* owner() const { return owner_; }
  // The check table: S_OK, or the refusal of the first mark that fails.
  HRESULT check(unsigned marks) const;

  // The seam's members.
  Format* format() override;
  // Takes a connection on the Database object and gives back the old one's.
  void setDatabase(SDatabase* database) override;
  // The Database object the window is attached to; null when none.
  SDatabase* databaseObject() const { return database_; }
  HRESULT putStepBrowseMode(bool on) override;
  std::u16string sequence() override;
  IDispatch* dispatch() override { return face(); }

  // Moves the browse position by a key (virtual-key code; 0 a thumb
  // position on 0..1000 given as the count; -1 the nearest step record),
  // count times, toEnd for Ctrl+Home and Ctrl+End. True when it moved.
  bool moveBrowsePosition(std::int32_t key, std::int32_t count, bool toEnd);

  // ---- the members of edit mode (EditAutomation.cpp); outside edit mode
  // each gives kHresultNotEditing.
  // True when not in overwrite mode.
  HRESULT getInsertMode(bool* out);
  HRESULT putInsertMode(bool insert);
  HRESULT getCursorPosition(std::int32_t* out);
  // Not implemented (E_NOTIMPL).
  HRESULT putCursorPosition(std::int32_t position);
  // The name of the field that has the caret; null for an empty name.
  HRESULT getActiveFieldName(BSTR* out);
  // Moves the caret delta live fields on, or to the field named (not
  // both: E_INVALIDARG); the delta kWaitForRecordData only waits for the
  // record's data. 0 when the data are there; else COMMAND_PENDING and the
  // event set once they arrive (kHresultNoSuchField without an event).
  HRESULT setActiveField(std::int32_t delta, std::u16string_view fieldName,
                         std::shared_ptr<platform::Event> done);
  // SaveRecord (RecordSaving.cpp): the save posted to the window as 1112
  // with a request of the options, kHresultSavePending returned and
  // *request (may be null) one more reference to it, signalled with the
  // save's result.
  HRESULT SaveRecord(std::uint32_t options, EditSaveRequest** request);

  // The context the script face asked for last (null when none); the
  // window holds it until another replaces it or its face is let go.
  WindowCommandContext* commandContext() const { return commandContext_; }
  // The context goes or lets the window go: the window drops its hold.
  void forgetCommandContext(WindowCommandContext* context);
  // A new context (its first reference the window's hold) replaces the
  // one the window held, which lets the window go.
  void adoptCommandContext(WindowCommandContext* context);

  // Opens the database file into this Window object's data (its window
  // made by the Open command): with kOpenAsynchronous the frame finishes
  // the open and the event is set at once; otherwise the open runs in a
  // new command context whose face is handed out and whose event is set
  // when it ends. A failure is returned with the context's error
  // information made the caller's. The window is this object.
  HRESULT InternalOpenFile(std::int32_t macroContext, BSTR fileName, std::int32_t options,
                           BSTR profileName, BSTR profilePassword, BSTR databasePassword,
                           BSTR encryptionKey, automation::Window** window, std::int32_t evid,
                           automation::ICommandContext** context);

  // The Ctrl and Shift modifiers that typed keys carry while Command runs.
  bool typingControl() const { return typingControl_; }
  bool typingShift() const { return typingShift_; }

  // ---- the Window interface.
  HRESULT get_Application(automation::_Application** pVal) override;
  HRESULT Activate(BSTR WindowName) override;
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
  HRESULT get_ActiveRecord(automation::Record** pVal) override;
  HRESULT get_Records(automation::Records** pVal) override;
  HRESULT get_RecordCount(std::int32_t* pVal) override;
  HRESULT get_RecordPosition(std::int32_t* pVal) override;
  HRESULT put_RecordPosition(std::int32_t newValue) override;
  HRESULT get_format(BSTR* pVal) override;
  HRESULT put_format(BSTR newValue) override;
  HRESULT get_CommandContext(std::int32_t evid, automation::ICommandContext** pVal) override;
  HRESULT Wait(double Seconds) override;
  HRESULT Waiting(double Seconds, VARIANT_BOOL* pRet) override;
  HRESULT get_Database(automation::Database** pVal) override;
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
  HRESULT Select(BSTR field_, VARIANT searchString, std::int32_t options, std::int16_t fuzziness,
                 std::int16_t fuzzSkip) override;
  HRESULT SelectKept(BSTR searchString, std::int32_t options, std::int16_t fuzziness,
                     std::int16_t fuzzSkip) override;
  HRESULT SelectTagged(std::int32_t which) override;
  HRESULT SelectData(BSTR field_, VARIANT searchString, std::int32_t options) override;
  HRESULT SelectRecordNumber(std::int32_t first, std::int32_t last) override;
  HRESULT SelectFromRecords(automation::Records* Records_) override;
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
  HRESULT SelectAlsoFromRecords(automation::Records* Records_) override;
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
  HRESULT ExcludeFromRecords(automation::Records* Records_) override;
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
  HRESULT ExcludeAlsoFromRecords(automation::Records* Records_) override;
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
  HRESULT IncludeFromRecords(automation::Records* Records_) override;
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
  HRESULT StepBrowseFromRecords(automation::Records* Records_) override;
  HRESULT StepBrowseFromWindow(VARIANT Window_) override;
  HRESULT StepBrowseFromWindowX(std::int32_t macrocontext, VARIANT Window_) override;
  HRESULT StepBrowseRelational(BSTR field_, VARIANT Window_, BSTR windowField, std::int32_t options,
                               std::int16_t fuzziness, std::int16_t fuzzSkip) override;
  HRESULT StepBrowseRelationalX(std::int32_t macrocontext, BSTR field_, VARIANT Window_,
                                BSTR windowField, std::int32_t options, std::int16_t fuzziness,
                                std::int16_t fuzzSkip) override;
  HRESULT SetFromRecords(automation::Records* Records_) override;
  HRESULT gethWnd(std::int32_t* pRet) override;
  HRESULT getS(automation::Window** pRet) override;
  HRESULT putS(automation::Window* p) override;
  HRESULT get_ZOrder(std::int32_t* pVal) override;
  HRESULT Print(std::int32_t options, BSTR PrintJobID, std::int32_t firstRecord,
                std::int32_t lastRecord, BSTR Printer) override;
  HRESULT ReadFromNorvane(std::int32_t options, automation::Records* fromRecords, BSTR fields_,
                          std::int32_t firstRecord, std::int32_t lastRecord) override;
  HRESULT ReadFromFile(std::int32_t options, BSTR filename, BSTR fields_,
                       std::int32_t FieldsPerLine, BSTR Details) override;
  HRESULT AddRecord() override;
  HRESULT EditRecord() override;
  HRESULT DuplicateRecord() override;
  HRESULT DeleteRecord() override;
  HRESULT UndeleteRecord() override;
  HRESULT get_ActiveField(automation::field** pVal) override;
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
  HRESULT performSave(std::int32_t options, std::int32_t evid,
                      automation::INorvaneWaitForSTA** pRet) override;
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
                       automation::INorvaneWaitForSTA** pRet) override;
  HRESULT SetSameAs(BSTR WindowName, std::int32_t mode) override;
  HRESULT IsSameAs(BSTR WindowName, std::int32_t* pRet) override;
  HRESULT get_FieldDefinitions(automation::FieldDefinitions** pVal) override;
  HRESULT get_MostRecentFormat(BSTR* pVal) override;

 private:
  // The third face: the connections other processes make on the window
  // count as the application's.
  class Connections final : public automation::ConnectionFace<SWindow> {
   public:
    using ConnectionFace::ConnectionFace;
    DWORD AddConnection(DWORD kind, DWORD reserved) override;
    DWORD ReleaseConnection(DWORD kind, DWORD reserved, bool lastReleaseCloses) override;
  };
  IExternalConnection* externalConnectionFace() override { return &connections_; }
  // RecordPosition's move: 1-based, refused beyond the selection.
  HRESULT moveTo(std::int32_t position);
  // Left, Top, Width or Height (0 to 3) read, or set to the value.
  HRESULT readPlace(int what, std::int32_t* out) const;
  HRESULT placeWindow(int what, std::int32_t value);

  // Runs a command that a member made in the window's command context:
  // its status while it keeps the window busy (COMMAND_PENDING until it
  // ends), else the failure of prerun or run.
  HRESULT runInContext(::norvane::Command* command);
  // The checks of the members that change records: the marks, then a
  // command context, then the profile's rights (any of rightBits) and a
  // database that takes changes.
  HRESULT checkRecordChange(std::uint32_t rightBits) const;
  // A selection member (SWindowSelections.cpp): the checks, the search
  // built from the arguments, and the search command run on the current
  // level in the command context.
  HRESULT runSelection(std::uint32_t verb, const automation::SelectionArguments& arguments);

  PerWindow* owner_;
  Connections connections_{this};
  WindowCommandContext* commandContext_ = nullptr;
  SDatabase* database_ = nullptr;
  bool visibleUse_ = false;
  std::uint32_t word_ = 0;
  int typingDepth_ = 0;
  bool typingControl_ = false;
  bool typingShift_ = false;
};

// The Window object of a record window of this client; null for a null
// handle and for any window that is not one.
SWindow* SWindowFromHwnd(WindowHandle window);

}  // namespace norvane::windows
