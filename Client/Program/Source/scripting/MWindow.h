#pragma once
// The script threads' faces of a Window and of the Windows collection
// (ScriptWrapper.h). A Window face keeps an event of its own for the
// commands its members start in the window: with AutoWait on a member
// waits for its command on the script thread, with AutoWait off it
// returns S_FALSE at once and the script waits later with Wait or
// Waiting. Every live Window face holds the client up as a connection of
// the application. The Windows face opens a database into a new Window
// face and waits for the open as long as it is asked to.
//
// REQUIRES: the multithreaded apartment.

#include <atomic>
#include <cstdint>

#include "Client/Program/Source/scripting/MRecord.h"
#include "Platform/com/EventHandles.h"

namespace norvane::scripting {

using automation::field;
using automation::ICommandContext;
using automation::Window;

inline constexpr HRESULT kHresultFieldsNotLoaded = hresultFrom(0x800440EEu);
inline constexpr int kLevelTypeTextFromFile = 4;

// What the live Window faces tell the application: true when one is made,
// false when one goes (any thread). Until it is set, nothing is told.
using WindowFaceCount = void (*)(bool made);
void SetWindowFaceCount(WindowFaceCount count);

class MWindow final : public ScriptWrapper<Window> {
 public:
  // Takes over the reference on inner (null: a face without its window);
  // null when memory runs out (the reference is then dropped).
  static MWindow* create(Window* inner);

  // The event the window's commands set (the face's own).
  EventHandle event() const { return event_; }
  // Opening: the window and the context of its open become the face's.
  void adoptOpen(Window* window, ICommandContext* context);
  ICommandContext** heldContextSlot() { return &held_; }

  HRESULT get_Application(_Application** pVal) override;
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
  explicit MWindow(Window* inner);
  ~MWindow() override;

  // The frame thread's own object behind the inner (one reference, kept),
  // for the members whose pending status must not be lost on the way.
  HRESULT ownObject(Window** out);
  // Runs call(the frame thread's object) on the frame thread.
  template <typename Call>
  HRESULT onFrame(Call call);
  // A member that starts a command in the window's command context.
  template <typename Call>
  HRESULT commandWithWait(Call call);
  // Moves the caret a number of fields or to the named one, waiting for
  // the fields where they are still loading.
  HRESULT activeFieldWait(std::int32_t delta, BSTR name);
  // Waits for the event (milliseconds, kInfinite for no limit): S_FALSE
  // when the time ran out, else the held command's result.
  HRESULT waitFor(std::uint32_t milliseconds);
  // The held context let go on the frame thread.
  void releaseHeld();
  // The read of a database member, with this window's handle.
  template <typename Start>
  HRESULT throughDatabase(Start start);

  EventHandle event_ = 0;
  std::atomic<std::int16_t> autoWait_{1};
  // The frame thread's objects, read and let go there.
  ICommandContext* held_ = nullptr;
  Window* own_ = nullptr;
};

class MWindows final : public ScriptWrapper<Windows> {
 public:
  // Takes over the reference on inner (null: a face without its
  // collection, which putS gives); null when memory runs out.
  static MWindows* create(Windows* inner);

  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_Count(std::int32_t* pVal) override;
  HRESULT get_Item(VARIANT Index, Window** pVal) override;
  HRESULT get__NewEnum(IUnknown** pVal) override;
  HRESULT OpenFile(BSTR filename, std::int32_t options, BSTR initProfile, BSTR initPassword,
                   BSTR differentDatabasePassword, BSTR encryptionKey, double Seconds,
                   Window** pRet) override;
  HRESULT InternalOpenFile(std::int32_t macrocontext, BSTR filename, std::int32_t options,
                           BSTR initProfile, BSTR initPassword, BSTR differentDatabasePassword,
                           BSTR encryptionKey, double Seconds, Window** pRetWindow,
                           std::int32_t evid, ICommandContext** pRetCommandContext) override;
  HRESULT putS(Windows* p) override;
  HRESULT Tile() override;
  HRESULT Cascade() override;

 private:
  explicit MWindows(Windows* inner);
  ~MWindows() override = default;
};

// The class factories of the Window and Windows faces (the factory
// thread's slots). One reference.
IClassFactory* MakeWindowFactory();
IClassFactory* MakeWindowsFactory();

// Wait's seconds as milliseconds: truncated; a negative count is no limit.
std::uint32_t WindowWaitMilliseconds(double seconds);

}  // namespace norvane::scripting
