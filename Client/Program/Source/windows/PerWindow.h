#pragma once
// The per-window data of a record window: what the window shows (database,
// format file, format), its update requests, its record slots and its place
// in the process-wide list of all record windows' data. A window finds its
// data through its extra bytes: long 0 holds the data's serial number and
// word 4 the mark 1 that tells record windows from every other window, so
// no address is ever kept in a 32-bit field.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <memory>
#include <string_view>

#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/windows/EditState.h"
#include "Client/Program/Source/windows/RecordSlot.h"
#include "Client/Program/Source/windows/SWindow.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/HResult.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::formats {
class FormatFile;
}  // namespace norvane::formats
namespace norvane::platform {
class Event;
}  // namespace norvane::platform

namespace norvane::windows {

// The answer of a window command that needs a current record and has none.
inline constexpr HRESULT kHresultNoCurrentRecord = hresultFrom(0x80041218u);

// The extra bytes of a record window.
inline constexpr int kPerWindowLong = 0;
inline constexpr int kRecordMarkWord = 4;
inline constexpr std::uint16_t kRecordWindowMark = 1;
inline constexpr int kRecordWindowExtraBytes = 6;

// updateFlags bits used here.
inline constexpr std::uint32_t kUpdateSortBuilding = 0x1;
inline constexpr std::uint32_t kUpdateFrames = 0x2;
inline constexpr std::uint32_t kUpdateMessage1051 = 0x4;
inline constexpr std::uint32_t kUpdateNotLastActivated = 0x8;
inline constexpr std::uint32_t kUpdateBackResized = 0x40;
inline constexpr std::uint32_t kUpdateActive = 0x80;
inline constexpr std::uint32_t kUpdateRefillPage = 0x100;
inline constexpr std::uint32_t kUpdateStyleFlags = 0x200;
inline constexpr std::uint32_t kUpdateBackPane = 0x400;
inline constexpr std::uint32_t kUpdateCurrentField = 0x800;
inline constexpr std::uint32_t kUpdateCurrentRecordChanged = 0x4000;
inline constexpr std::uint32_t kUpdateMessage1049 = 0x80000;
inline constexpr std::uint32_t kUpdateClickActivated = 0x100000;
inline constexpr std::uint32_t kUpdateMinimised = 0x800000;
inline constexpr std::uint32_t kUpdateChangedWhileMinimised = 0x1000000;
// viewFlags bits.
inline constexpr std::uint32_t kViewHighlightMatches = 0x1;
// The window shows a font set of its own (its appearance was changed).
inline constexpr std::uint32_t kViewOwnFontSet = 0x2;
inline constexpr std::uint32_t kViewRecordsAdded = 0x4;  // message 1103 waits for the idle pass
inline constexpr std::uint32_t kViewNotInitialised = 0x10;
inline constexpr std::uint32_t kViewResizePending = 0x40;
inline constexpr std::uint32_t kViewDatabaseClosed = 0x100;
// placementAction values.
inline constexpr std::int32_t kPlacementNone = 0;
inline constexpr std::int32_t kPlacementCtrlMove = 1;
inline constexpr std::int32_t kPlacementCtrlMoveBack = 2;
inline constexpr std::int32_t kPlacementUnplacedCopy = 3;  // its panes do not paint
inline constexpr std::int32_t kPlacementResize = 4;
inline constexpr std::int32_t kPlacementResizeTop = 5;
inline constexpr std::int32_t kPlacementMove = 6;
// layoutFlags: bit 0 while the window is being created; bits 1-4 the
// layout style and heading lines, which a copy keeps.
inline constexpr std::uint32_t kLayoutCreating = 0x1;
inline constexpr std::uint32_t kLayoutCopied = 0x1E;
inline constexpr std::uint32_t kLayoutEditMode = 0x20;

class PerWindow;
class RecordValidator;
class EditSaveRequest;
// Frees a window's validator (RecordValidator.cpp); null does nothing.
void DeleteRecordValidator(RecordValidator* validator);
class WindowSpelling;
// Frees a window's spelling state (EditSpelling.cpp); null does nothing.
void DeleteWindowSpelling(WindowSpelling* spelling);

// An observer of a window's events: 0 format changed, 1 window activated,
// 2 description changed, 3 records of the database changed, 4 new
// selection, 5 the sixth notification.
class WindowEventObserver {
 public:
  virtual ~WindowEventObserver() = default;
  virtual void windowEvent(int notification, PerWindow* window) = 0;
};

class PerWindow final : public norvane::PerWindow {
 public:
  // A new window's data with one use for the caller; null when memory runs
  // out, with whatever was built unwound.
  static PerWindow* create();
  // A copy for Window > New Window: the source's database, format file,
  // format, appearance, layout and browse position; its print settings
  // only when it has its own. Null when memory runs out.
  static PerWindow* createCopy(const PerWindow& source);

  // The data stored in a record window's extra bytes; null for a null
  // handle, any other window, or a window whose data is gone.
  static PerWindow* fromWindow(WindowHandle window);
  static PerWindow* findBySerial(std::uint32_t serial);
  static PerWindow* findByDatabase(const LFCB* database);
  static PerWindow* findByWorkspaceId(std::uint32_t id);
  // The newest of the list of all windows' data.
  static PerWindow* first();

  // Keeps n record slots, at least 1; false (and the slots unchanged) when
  // memory runs out.
  bool setSlotCount(int n);
  int slotCount() const { return slotCount_; }
  RecordSlot* slot(int index) {
    return index >= 0 && index < slotCount_ ? &slots_[index] : nullptr;
  }
  // The window's field validation, made on first use (RecordValidator.cpp);
  // null when memory runs out.
  RecordValidator* validator();
  // The window's spelling session and check as you type (EditSpelling.h);
  // null until edit mode or a command needs them.
  WindowSpelling*& spelling() { return spelling_; }

  void setDatabase(LFCB* newDatabase) override;
  void setFormatFile(FormatFile* file) override;
  // The current level's records and their count (0 without a level).
  Scan* getScan() override;
  std::int32_t getRecordCount() override;
  // The Open command's hand-over: the bottom level (number 0) becomes the
  // current level, empty until setBaseset gives it its records; once
  // everything is handed over, openingDone sends message 1338.
  void setBottomLevel(Level* level) override;
  void openingDone() override;
  // The record at the browse position (getCurrentRecordNumber(this)).
  std::int32_t getCurrentRecordNumber() override;
  void setFormat(Format* newFormat);
  void setFontSet(FontSet* set);
  // File > Printer settings: the window's own print settings edited in the
  // printer settings sheet (nothing without a format).
  void processPrinterSettings();
  FontSet* fontSet() const { return fontSet_; }

  // ---- browse mode (BrowseMode.cpp).
  // Sets browsePosition; the after-move update when it changed.
  void moveTo(std::int32_t position);
  void moveToPosition(std::int32_t position) override { moveTo(position); }
  // The page asked for again, the windows with the Same browse position
  // moved (one in edit mode unlinked, the user told once), the status
  // window, toolbar and page scroll bar brought up to date.
  void afterMove();
  // Message 1027: mode 2 keeps the format in use as previousFormat.
  void applyFormat(Format* newFormat, int mode);
  void changeFormat(Format* newFormat) override;
  // Message 1063; wParam 0 marks the appearance as another window's.
  void applyFontSet(FontSet* set, WParam relayout);
  // Message 1032.
  void setSelection(Level* newLevel);
  void applyLevel(Level* newLevel);
  void setBaseset(BMCB* bitmap) override;
  void restrictToRecords(BMCB* bitmap) override;
  bool inEditMode() const { return (layoutFlags & kLayoutEditMode) != 0; }
  // Windows that follow this window's current record (relational entries)
  // and its selection.
  bool hasRecordFollowers() const { return relationalDependents != 0; }
  bool hasSelectionFollowers() const { return fromWindowDependents != 0; }

  void addObserver(WindowEventObserver* observer);
  void removeObserver(WindowEventObserver* observer);
  void fire(int notification);

  PerWindow* nextPerWindow() const { return next_; }

  // The use the window holds while it is visible, at most one, kept by the
  // embedded Window object; dropping it may destroy this data (and then
  // closes the window).
  void setVisibleUse(bool visible) { windowObject_.showWindow(visible); }
  bool holdsVisibleUse() const { return windowObject_.holdsVisibleUse(); }
  SWindow& windowObject() { return windowObject_; }

  // The record window that was active last, or null.
  static PerWindow* lastActive();
  static void setLastActive(PerWindow* window);

  // The data the seam's PerWindow holds for the record windows, which
  // write it; the rest of the client reads it through the seam's operations.
  using norvane::PerWindow::automationWindow;
  using norvane::PerWindow::browsePosition;
  using norvane::PerWindow::commandList;
  using norvane::PerWindow::currentField;
  using norvane::PerWindow::currentLevel;
  using norvane::PerWindow::database;
  using norvane::PerWindow::deferredUpdates;
  using norvane::PerWindow::editField;
  using norvane::PerWindow::excludedFromHistory;
  using norvane::PerWindow::format;
  using norvane::PerWindow::formatFile;
  using norvane::PerWindow::fromWindowDependents;
  using norvane::PerWindow::options;
  using norvane::PerWindow::ownPrintSpecification;
  using norvane::PerWindow::relationalDependents;
  using norvane::PerWindow::relationalUpdatePending;
  using norvane::PerWindow::selectionEnd;
  using norvane::PerWindow::selectionStart;
  using norvane::PerWindow::serialNumber;
  using norvane::PerWindow::state;
  using norvane::PerWindow::window;

  std::uint32_t updateFlags = 0;
  std::uint32_t viewFlags = 0;
  std::uint32_t layoutFlags = 0;
  std::uint32_t workspaceId = 0;
  std::int32_t workspaceX = 0;
  std::int32_t workspaceY = 0;
  void (*onDestroy)(void* argument) = nullptr;
  void* onDestroyArgument = nullptr;
  std::int32_t pageFirst = -1;
  std::int32_t pageState = -1;
  // The record the back pane painted last (-1 none yet).
  std::int32_t backPaneRecord = -1;
  std::int32_t undoMoveRecord = -1;
  std::int32_t scrollPosCache = -1;
  std::int32_t stepBrowseKind = -1;
  std::int16_t currentFieldAlt = -1;
  std::int32_t highlightItem = -1;
  std::int32_t pendingFieldIndex = -1;
  std::int32_t placementAction = 0;
  std::int32_t splitY = 0;
  bool extraTextOnly = false;
  // The format to switch back to (counted), the records step-browse mode
  // visits (counted; null while it is off) and the record removed last.
  Format* previousFormat = nullptr;
  // The format this window deleted last (counted), for Undo Format
  // Deletion; null when none or already undone.
  Format* deletedFormat = nullptr;
  BMCB* stepBrowseSet = nullptr;
  std::int32_t lastDeletedRecord = -1;
  // The header of the record removed last (one use), shared by every
  // window on the database for Undo deletion; null when none.
  RECHDR* lastDeletedHeader = nullptr;
  // The page and pane layout (the layout code computes them; a copy takes
  // them): the format shows the ID field; the record face is wider or
  // taller than the page's scroll range; the front pane's scroll ranges.
  std::uint16_t idFieldShown = 0;
  bool hOverflow = false;
  bool vOverflow = false;
  std::int32_t hMin = 0;
  std::int32_t vMin = 0;
  std::int32_t hMax = 0;
  std::int32_t vMax = 0;
  // The record face's metrics in pixels, and the font set's line metric and
  // the line height on this screen; a copy takes them too.
  std::int32_t faceWidth = 0;
  std::int32_t faceHeight = 0;
  std::int32_t pageHeight = 0;
  std::int32_t lineMetric = 0;
  std::int32_t lineHeight = 0;
  // The guidance text the message pane shows (0 none, 1 to 7).
  std::int32_t guidanceKind = 0;
  // The record number the last relational update saw as current.
  std::int32_t lastRecordSeen = 0;
  // The relational update's marks of the window (RelationalUpdate.h).
  std::uint8_t relationalMarks = 0;
  // Margins around the record area set through automation; empty when none.
  Rect areaMargins;
  // The grid of tooltip tools registered for the window.
  std::int32_t tipColumns = 0;
  std::int32_t tipRows = 0;
  // The panes ("QorvFront" 1111, "QorvBack" 2222) and whether the layout
  // has placed them once.
  WindowHandle hFront = 0;
  WindowHandle hBack = 0;
  bool frontReady = false;
  bool backReady = false;
  // While above zero, moves and sizes of the panes start no new layout.
  std::int32_t layoutDepth = 0;
  std::int32_t backSysCommandDepth = 0;
  // The window rectangle in MDI-client coordinates, refreshed after every
  // system command.
  Rect frameRect;
  // The command that runs in this window (the oldest unfinished one of its
  // list), or null.
  Command* runningCommand();
  bool repaintAll = true;
  // The window's own print settings, which win over the format's while
  // hasPrintSpecification is set.
  bool hasPrintSpecification = false;
  PrintSpecification printSpecification;
  const PrintSpecification* ownPrintSettings() override {
    return hasPrintSpecification ? &printSpecification : nullptr;
  }
  void setOwnPrintSettings(const PrintSpecification& settings) override {
    printSpecification = settings;
    hasPrintSpecification = true;
  }
  FontSet* ownFontSet() override {
    return (viewFlags & kViewOwnFontSet) != 0 ? fontSet() : nullptr;
  }
  void takeOwnFontSet(FontSet* set) override;
  void paneMeasurements(std::int16_t* first, std::int16_t* second) override;
  void restorePaneMeasurements(std::int16_t first, std::int16_t second) override;

  // ---- the record slots of the page (RecordSlots.cpp). Every operation
  // takes the window's data as its first argument and accepts null.
  // The record being added and not yet stored (counted), or null; while
  // it exists the browse position stands one past the last record.
  RECHDR* newRecord = nullptr;
  // The slot at browsePosition modulo slotCount.
  int currentSlotIndex() const;
  // Gives each slot of the page at browsePosition its wanted record and
  // tag bits; nothing when the page start has not moved.
  static void fillPage(PerWindow* window);
  // fillPage for callers that hold only the record window.
  static void fillCurrentPage(WindowHandle window);
  // fillPage, then the slot (index modulo slotCount) loaded when needed.
  static RECHDR* getRecord(PerWindow* window, int slot);
  static RECHDR* getCurrentRecord(PerWindow* window);
  // The slot's generator, made on first use; null for a negative index.
  // Showing another record marks the slot changed.
  static formats::TextGenerator* getTextGenerator(PerWindow* window, int slot);
  static void ensureSlotLoaded(PerWindow* window, int slot);
  static void loadSlot(PerWindow* window, int slot);
  static void markSlotChanged(PerWindow* window, int slot);
  // The slot's wanted record after fillPage; -1 for no window, a window
  // not yet initialised or a negative index.
  static std::int32_t getRecordNumber(PerWindow* window, int slot);
  static std::int32_t getCurrentRecordNumber(PerWindow* window);
  // The first slot showing the record; 0xFFFF when none.
  static int findSlotByRecord(PerWindow* window, std::int32_t record);
  // The display state of the last slot showing the record; null when none.
  static formats::RecordDisplayState* findDisplayStateByRecord(PerWindow* window,
                                                               std::int32_t record);
  // The record (0: every slot) changed; field -1 for any field.
  static void noteRecordChanged(PerWindow* window, std::int32_t record, int field);
  // The record's tags (0: every slot's) may have changed.
  static void noteTagsChanged(PerWindow* window, std::int32_t record);
  // For a list layout, the growth of the first slot's record (measured on
  // a screen DC, key 0), by which picture buttons and field controls are
  // placed; null for other layouts and while a growing item of the record
  // waits for data.
  static formats::GrowthRecord* layoutListItem(PerWindow* window);
  // The shown-object value of the current field in the current slot,
  // when that field has a display node.
  static void setCurrentFieldValue(PerWindow* window, std::int32_t value);

  // ---- page geometry (PageGeometry.cpp).
  // The slot under a screen point, which becomes a point in the slot (the
  // pane's or window's client coordinates plus its scroll origin, made
  // relative to the slot's top on a page of several); -1 outside the page,
  // past the selection or before the window is initialised.
  static int slotAtPoint(PerWindow* window, Point* point, bool* inside);
  // The slot's rectangle in the front pane less its scroll origin (whole:
  // the record window's client rectangle); returns the window it is in.
  static WindowHandle slotRect(PerWindow* window, int slot, bool whole, Rect* rect);

  // The slot's rectangle (slotRect) and, for a field above 0, the field's
  // item inside it, without growth (empty when the layout has no item of
  // the field); returns the pane it is in.
  static WindowHandle getFieldRect(PerWindow* window, int slot, int field, Rect* rect);

  // ---- picture buttons and field controls across modes (ButtonStates.cpp).
  // Invalidates what changes look when edit mode starts or ends: in the
  // current slot (and the heading band, when the page has one) the items
  // that differ for the current record, in every other slot those that
  // differ for the others; the slot count.
  static int updateButtonStates(PerWindow* window, int currentSlot);
  // Invalidates picture button id in the slot (and in the heading band at
  // the pane's top); nothing for id -1.
  static void invalidateButton(PerWindow* window, int id, int slot);

  // ---- the fields of the page brought up to date (FieldUpdates.cpp).
  // Repaints the field in the slot without erasing (for a list layout the
  // whole pane); a field number with bit 15 set does nothing.
  static void invalidateField(PerWindow* window, int slot, int field);
  // The key field and every picture field of the slot; nothing when the
  // format file has no key field.
  static void invalidateKeyFields(PerWindow* window, int slot);
  // -1 without a window or layout; the chosen currentField when the format
  // file has several key fields and the layout shows it visibly; else the
  // layout's key field (maybe -1).
  static int currentFieldNumber(PerWindow* window);
  // Update flag 0x800: the page filled, the current field of another
  // record (or of a changed picture field) asked for with its shown object
  // kept in range, and the field repainted when its shown object changed.
  static void updateCurrentField(PerWindow* window);
  // Every field that shows matches of the window's highlighted search, in
  // every slot (the record display's seam answered by the window itself).
  void invalidateHighlights() override;
  // What updateCurrentField handled last: the record (-1 none) and the
  // shown-object value of the current field.
  std::int32_t currentFieldRecordSeen = -1;
  std::int32_t currentFieldValueShown = 0;

  // ---- edit mode (EditMode.cpp, EditFields.cpp, EditCommands.cpp).
  EditState edit;
  // Resets the edit state, builds the validator, sets the edit-mode bit
  // (and 0x100 without a writable database), the merge flag, the kind. 1,
  // or 0 after leaving edit mode again when the batch set-up failed.
  static int enterEditMode(PerWindow* window, int kind);
  // Once the record copy is there: the page filled, the edit slot and
  // record, the first live field (or the extra text), validation started,
  // the field opened and the caret shown. 0 when the format has no field.
  static int startEditing(PerWindow* window, bool atClick, int spellingOption);
  // The current record's header becomes the record copy, then
  // startEditing; 0 when no header can be had.
  static int loadRecordForEdit(PerWindow* window, bool atClick);
  static void leaveEditMode(PerWindow* window);
  // The record copy's fields and edit lock given back, the copy released.
  static void dropRecordCopy(PerWindow* window);
  // 1 when the current record is deleted or unavailable, 2 when this
  // client edits it in another window (the user told), else 0.
  static int checkEditedElsewhere(PerWindow* window);
  // The caret goes to the field (0 the extra text); 0 when the format does
  // not show it.
  static int goToField(PerWindow* window, int field, bool show);
  static void openField(PerWindow* window, bool show);
  static void leaveField(PerWindow* window, formats::TextGenerator* generator);
  static void closePreviousField(PerWindow* window);
  // After anything that may have moved the caret or the focus.
  void noteEditField(bool scroll) override;
  static void collapseSelection(PerWindow* window);
  static void countChange(PerWindow* window, int field);
  static void countCurrentChange(PerWindow* window);
  static void showFieldKind(PerWindow* window);
  static void showFieldIndicators(PerWindow* window);
  static void showInsertMode(PerWindow* window);
  static void refreshEditIndicators(PerWindow* window);
  // The field that has the caret: 0 in the extra text.
  int caretField() const;
  // Keys and characters of edit mode (EditKeys.cpp). keyDownInEditMode
  // and the character operations answer as the window procedure: 0 when
  // handled (a probe of the code-point message 1), else 1 to pass the key
  // on. editKey answers as a field handler's keyDown.
  static LResult keyDownInEditMode(PerWindow* window, WParam key, LParam lParam);
  static int editKey(PerWindow* window, WParam key, LParam lParam);
  static LResult ansiCharInEditMode(PerWindow* window, WParam character, LParam lParam);
  static LResult unicodeCharInEditMode(PerWindow* window, WParam character, LParam lParam);
  // The current field can take input: false (after the default beep)
  // while its data are still arriving.
  static bool fieldReadyForInput(PerWindow* window);
  // Shows length characters of the field from start selected, the caret
  // at start (the field entered first when another one is edited); 0 for
  // a start of -1 (TextFunctions.cpp).
  static int selectFieldText(PerWindow* window, int field, std::int32_t start, std::int32_t length);

  // ---- batch edit and batch validation (BatchActions.cpp, BatchEdit.cpp).
  // Recording of the action list: resumed (the count remembered), stopped
  // (with restore, back to the remembered count). recordAction and
  // recordObjectAction record only in edit mode while recording and no
  // macro runs; an object not recorded is deleted.
  static void resumeRecording(PerWindow* window);
  static void stopRecording(PerWindow* window, bool restore);
  static bool recordAction(PerWindow* window, std::uint32_t message, WParam wParam, LParam lParam);
  static bool recordObjectAction(PerWindow* window, BatchActionObject* object);
  // The actions played on the record copy: 0, or negative when the record
  // could not be fetched or an action object failed.
  static int replayActions(WindowHandle handle, PerWindow* window, ProgressDisplay* progress);
  static void setBatchState(PerWindow* window, int state);
  static void showBatchState(PerWindow* window);
  static void enableBatchButtons(PerWindow* window, bool enable);
  // After a batch save: how 0 review (state 2), 1 run with display, 2 run.
  static void saveAndContinueBatch(PerWindow* window, int how);
  static void nextBatchRecord(PerWindow* window);
  static void skipBatchRecord(PerWindow* window);
  static void quitBatch(PerWindow* window);
  static void quitBatchAfterSave(PerWindow* window);
  static void runBatch(PerWindow* window, bool display);
  // The next record of the selection (1048); false at its end or when the
  // database's link has failed or it was closed.
  static bool goToNextBatchRecord(PerWindow* window);
  // The current record's edit lock, waited for with the progress: S_OK,
  // 0x80041206 cancelled, or the refusal (with retry the user may ask
  // again).
  static HRESULT requestEditPermission(PerWindow* window, bool retry, ProgressDisplay* progress);

  // Tests: the nth allocation from now (1 the next) of an observer array
  // or slot array fails; 0 turns the fault off.
  static void failAllocationForTests(int nth);

 private:
  PerWindow() { automationWindow = &windowObject_; }
  ~PerWindow() override;
  bool construct();

  PerWindow* next_ = nullptr;
  RecordSlot* slots_ = nullptr;
  RecordValidator* validator_ = nullptr;
  WindowSpelling* spelling_ = nullptr;
  int slotCount_ = 0;
  FontSet* fontSet_ = nullptr;
  WindowEventObserver** observers_ = nullptr;
  int observerCount_ = 0;
  int observerCapacity_ = 0;
  SWindow windowObject_{this};
};

// The window's format as the record layout it is; null when it has none.
formats::Format* LayoutOf(const PerWindow* window);
// The window's layout only displays records (a list layout, or no field
// shown live).
bool LayoutOnlyDisplays(const PerWindow* window);
// The records of the window's current selection level; null without one.
Scan* CurrentScan(const PerWindow* window);
// The style flag of a list layout (Format::getStyleFlags).
inline constexpr std::uint32_t kListLayoutStyle = 0x10000;
// The window's format file as the client's own; null when it has none.
formats::FormatFile* FormatFileOf(const PerWindow* window);

}  // namespace norvane::windows
