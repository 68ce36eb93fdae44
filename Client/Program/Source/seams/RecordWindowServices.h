#pragma once
// The record windows (MDI children of class "QorvMDIChild") and record
// editing as the frame and search code use them: the per-window data with
// the ring fields that link windows on the same database, format file and
// format, window references and the private messages record windows
// answer. The defaults know no record window.

#include <cstdint>
#include <string>
#include <utility>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/NeighbourService.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

// The selection objects (search/).
namespace selection {
class LFCB;
class Level;
class Scan;
class BMCB;
}  // namespace selection
using selection::BMCB;
using selection::Level;
using selection::LFCB;
using selection::Scan;

class SWindow;
class Command;
// The spelling settings record (ui/SpellingOptions.h).
struct SpellingOptions;
struct MenuObject;
struct PrintSpecification;
struct FontSet;
class Sequence;
class CommandList;

// Private messages record windows answer.
inline constexpr std::uint32_t kRecordOrderedResult = 1030;
inline constexpr std::uint32_t kRecordLevelChanged = 1032;
inline constexpr std::uint32_t kRecordKeepOrClearKept = 1033;
inline constexpr std::uint32_t kRecordFrameQuery =
    1050;  // wParam 2 toolbar set, 5 mode, 6 macro-menu set
inline constexpr std::uint32_t kRecordCurrentRecord = 1061;
inline constexpr std::uint32_t kRecordSelectionBitmap = 1062;
inline constexpr std::uint32_t kRecordSetFontSet = 1063;
inline constexpr std::uint32_t kRecordStepBrowse = 1087;
inline constexpr std::uint32_t kRecordFieldChanged = 1120;
inline constexpr std::uint32_t kRecordOpeningDone = 1338;

inline constexpr std::uint32_t kPerWindowOpening = 0x10;
// Windows that sharingLevel counts when asked for flagged windows only.
inline constexpr std::uint32_t kPerWindowFlagged = 0x20;
// PerWindow::deferredUpdates: what the idle work still owes a record window,
// applied in this order.
inline constexpr std::uint32_t kDeferStatusLink = 0x01;    // its link to the status progress
inline constexpr std::uint32_t kDeferMessage1103 = 0x02;   // message 1103 to the window
inline constexpr std::uint32_t kDeferMessage1051 = 0x04;   // message 1051
inline constexpr std::uint32_t kDeferMessage1049 = 0x08;   // message 1049
inline constexpr std::uint32_t kDeferFrameRepaint = 0x10;  // WM_NCPAINT to it and its panes
inline constexpr std::uint32_t kDeferRedisplay = 0x20;     // WM_USER: the record drawn again
// The panes of a record window that a frame repaint reaches too.
inline constexpr int kRecordPaneId = 1111;
inline constexpr int kRecordSecondPaneId = 2222;

// A command state: unavailable, the low byte then the reason (a UI string).
inline constexpr std::uint16_t kCommandUnavailable = 0x4000;

class PerWindow;

// A record window's links in the rings (RecordWindowRings.h): ring 0 holds
// every record window, doubly linked and circular; the ring-2 key (same
// format file) and the ring-3 key (same format) are each the window that
// represents its group (itself when it does); the ring-1 key is the open
// database. Only the ring operations change them.
struct RecordWindowRingLinks {
  PerWindow* next = nullptr;
  PerWindow* previous = nullptr;
  PerWindow* formatFileKey = nullptr;
  PerWindow* formatKey = nullptr;
};

// The per-window data of a record window, counted. The record windows'
// own class (windows/PerWindow.h) holds and writes the data; everyone else
// reads it through these operations.
class PerWindow : public CountedNeighbour {
 public:
  WindowHandle getWindow() const { return window; }
  std::uint32_t getState() const { return state; }
  // The Open command marks the window as opening (kPerWindowOpening) until
  // openingDone.
  void markOpening() { state |= kPerWindowOpening; }
  LFCB* getDatabase() const { return database; }
  FormatFile* getFormatFile() const { return formatFile; }
  Format* getFormat() const { return format; }
  // The format being loaded into the window, named as it was asked for,
  // until the window shows it or the load ends; by tells loads apart, so
  // that a load replaced by a later one does not clear the later one's.
  void setLoadingFormat(const void* by, std::string name) {
    loadingFormatBy_ = by;
    loadingFormatName_ = std::move(name);
  }
  void clearLoadingFormat(const void* by) {
    if (by != loadingFormatBy_) return;
    loadingFormatBy_ = nullptr;
    loadingFormatName_.clear();
  }
  bool isLoadingFormat() const { return loadingFormatBy_ != nullptr; }
  const std::string& loadingFormatName() const { return loadingFormatName_; }
  SWindow* getAutomationWindow() const { return automationWindow; }
  // The window's commands; null while it has none.
  CommandList* getCommandList() const { return commandList; }
  std::uint8_t getOptions() const { return options; }
  void setOptions(std::uint8_t value) { options = value; }
  Level* getCurrentLevel() const { return currentLevel; }
  // Puts the level in place of the current one without counting either;
  // the one it replaced (the selection's SetCurrentLevel keeps the counts).
  Level* replaceCurrentLevel(Level* level) { return std::exchange(currentLevel, level); }
  std::int32_t getBrowsePosition() const { return browsePosition; }
  std::int32_t getEditField() const { return editField; }
  // The idle work recomputes the window's relational levels.
  void markForRelationalUpdate() { relationalUpdatePending = true; }
  std::uint32_t getSerialNumber() const { return serialNumber; }
  bool isExcludedFromHistory() const { return excludedFromHistory; }
  // Live recalculating history entries of other windows that read this
  // one: relational entries (fromWindow false), and entries of this
  // window's selection; delta is +1 or -1.
  std::int32_t dependentCount(bool fromWindow) const {
    return fromWindow ? fromWindowDependents : relationalDependents;
  }
  void countDependent(bool fromWindow, int delta) {
    (fromWindow ? fromWindowDependents : relationalDependents) += delta;
  }
  // What the idle work still owes the window (kDefer...), taken at once so
  // that an update asked for meanwhile is kept.
  std::uint32_t pendingDeferredUpdates() const { return deferredUpdates; }
  std::uint32_t takeDeferredUpdates() { return std::exchange(deferredUpdates, 0); }
  // The next window in ring 0; null while the window is in no ring.
  PerWindow* nextWindow() const { return rings_.next; }
  const RecordWindowRingLinks& ringLinks() const { return rings_; }

  virtual Scan* getScan() {
    called("PerWindow::getScan");
    return nullptr;
  }
  virtual std::int32_t getRecordCount() {
    called("PerWindow::getRecordCount");
    return 0;
  }
  virtual Sequence* currentSequence() {
    called("PerWindow::currentSequence");
    return nullptr;
  }
  virtual bool databaseIsUnicode() {
    called("PerWindow::databaseIsUnicode");
    return false;
  }
  virtual void noteEditField(bool flag) {
    (void)flag;
    called("PerWindow::noteEditField");
  }
  virtual void selectFieldText(int field, int start, int length) {
    (void)field, (void)start, (void)length;
    called("PerWindow::selectFieldText");
  }
  virtual void openingDone() { called("PerWindow::openingDone"); }
  virtual void setBaseset(BMCB* bitmap) {
    (void)bitmap;
    called("PerWindow::setBaseset");
  }
  virtual void setBottomLevel(Level* level) {
    (void)level;
    called("PerWindow::setBottomLevel");
  }
  virtual void changeFormat(Format* newFormat) {
    (void)newFormat;
    called("PerWindow::changeFormat");
  }
  virtual void setFormatFile(FormatFile* file) {
    (void)file;
    called("PerWindow::setFormatFile");
  }
  virtual void setDatabase(LFCB* newDatabase) {
    (void)newDatabase;
    called("PerWindow::setDatabase");
  }
  virtual void restrictToRecords(BMCB* bitmap) {
    (void)bitmap;
    called("PerWindow::restrictToRecords");
  }
  virtual std::string databaseHelpFile() {
    called("PerWindow::databaseHelpFile");
    return {};
  }
  // The printer settings the window was given for itself, which win over
  // its format's; null while it has none.
  virtual const PrintSpecification* ownPrintSettings() {
    called("PerWindow::ownPrintSettings");
    return nullptr;
  }
  virtual void setOwnPrintSettings(const PrintSpecification& settings) {
    (void)settings;
    called("PerWindow::setOwnPrintSettings");
  }
  // The font set the window was given for itself (its appearance), which
  // wins over its format's; null while it shows its format's.
  virtual FontSet* ownFontSet() {
    called("PerWindow::ownFontSet");
    return nullptr;
  }
  // The window shows the set as its own appearance.
  virtual void takeOwnFontSet(FontSet* set) {
    (void)set;
    called("PerWindow::takeOwnFontSet");
  }
  // The two measurements of the window's panes a workspace keeps: where
  // the window is split (0 not split, -1 at the default place, else the
  // back pane's top) and whether the extra text fills it (1) or not (0).
  // They come back, and the panes are laid out again, only while the
  // window's format shows the extra-text field.
  virtual void paneMeasurements(std::int16_t* first, std::int16_t* second) {
    *first = 0;
    *second = 0;
    called("PerWindow::paneMeasurements");
  }
  virtual void restorePaneMeasurements(std::int16_t first, std::int16_t second) {
    (void)first, (void)second;
    called("PerWindow::restorePaneMeasurements");
  }
  // The rings (RecordWindowRings.cpp): joining, walking and leaving them.
  static PerWindow* link(PerWindow* window);
  static PerWindow* joinRings(WindowHandle window, int ring, WindowHandle other);
  static bool unlink(PerWindow* window, int ring);
  static WindowHandle nextInRing(WindowHandle window, int ring);
  static bool sameRingKey(const PerWindow* window, int ring, const PerWindow* other);
  static int sharingLevel(WindowHandle window, bool flaggedOnly);
  // The record display's operations, which the record windows answer.
  virtual std::int32_t getCurrentRecordNumber() {
    called("PerWindow::getCurrentRecordNumber");
    return 0;
  }
  virtual void refresh() { called("PerWindow::refresh"); }
  // Shows the record at the position of the window's record set.
  virtual void moveToPosition(std::int32_t position) {
    (void)position;
    called("PerWindow::moveToPosition");
  }
  virtual void invalidateHighlights() { called("PerWindow::invalidateHighlights"); }

 protected:
  WindowHandle window = 0;
  std::uint32_t state = 0;
  LFCB* database = nullptr;
  FormatFile* formatFile = nullptr;
  Format* format = nullptr;
  SWindow* automationWindow = nullptr;
  CommandList* commandList = nullptr;
  std::uint8_t options = 0;
  bool ownPrintSpecification = false;
  Level* currentLevel = nullptr;
  std::int32_t browsePosition = 0;
  std::int32_t currentField = 0;
  std::int32_t selectionStart = 0;  // in cells
  std::int32_t selectionEnd = 0;
  std::int32_t editField = -1;  // -1 when not editing
  const void* loadingFormatBy_ = nullptr;
  std::string loadingFormatName_;
  bool relationalUpdatePending = false;
  std::int32_t relationalDependents = 0;
  std::int32_t fromWindowDependents = 0;
  bool excludedFromHistory = false;
  std::uint32_t deferredUpdates = 0;
  std::uint32_t serialNumber = 0;

 private:
  static PerWindow*& ringKey(PerWindow* window, int ring);
  static void leaveKeyedRing(PerWindow* window, int ring);
  static void leaveRingZero(PerWindow* window);

  RecordWindowRingLinks rings_;
};

// A counted reference to a record window that outlives it.
class WindowRef : public CountedNeighbour {
 public:
  virtual FormatFile* getFormatFile() {
    called("WindowRef::getFormatFile");
    return nullptr;
  }
  virtual LFCB* getLFCB() {
    called("WindowRef::getLFCB");
    return nullptr;
  }
  virtual SWindow* getSWindow() {
    called("WindowRef::getSWindow");
    return nullptr;
  }
  virtual int maintenanceState() {
    called("WindowRef::maintenanceState");
    return 0;
  }
};

class RecordWindowServices : public NeighbourService {
 public:
  // The per-window data of a new record window (one use for the caller);
  // null when there are no record windows.
  virtual PerWindow* createPerWindow() {
    required("RecordWindowServices::createPerWindow");
    return nullptr;
  }
  virtual PerWindow* getPerWindow(WindowHandle window) {
    (void)window;
    required("RecordWindowServices::getPerWindow");
    return nullptr;
  }
  virtual PerWindow* findBySerial(std::uint32_t serial) {
    (void)serial;
    required("RecordWindowServices::findBySerial");
    return nullptr;
  }
  virtual void registerRecordWindowClasses() {
    required("RecordWindowServices::registerRecordWindowClasses");
  }
  // A mouse message (or kMsgCancelMode) of the frame while a field pick
  // holds the mouse there, (x, y) in the frame's client area; true when a
  // pick took it.
  virtual bool pickModeMouse(std::uint32_t message, int x, int y) {
    (void)message, (void)x, (void)y;
    return false;
  }
  // The idle work of the message loop; true when something was done.
  virtual bool runIdleUpdates() {
    required("RecordWindowServices::runIdleUpdates");
    return false;
  }
  // The state of a command for a window (0 for none): enabled 0x8000, or
  // kCommandUnavailable with the reason in the low byte; the check, text
  // and radio bits beside them. Menus, accelerators and the toolbar ask.
  virtual std::uint32_t getCommandState(std::uint32_t id, WindowHandle window) {
    (void)id, (void)window;
    required("RecordWindowServices::getCommandState");
    return 0x8000;
  }
  // Applies the states to a menu before it opens.
  virtual void updateMenuStates(WindowHandle window, MenuObject* menu, std::uint32_t chosen,
                                bool recursive) {
    (void)window, (void)menu, (void)chosen, (void)recursive;
    required("RecordWindowServices::updateMenuStates");
  }
  // Commands that never appear in the customising command lists.
  virtual bool isCommandExcludedFromLists(std::uint32_t id) {
    (void)id;
    required("RecordWindowServices::isCommandExcludedFromLists");
    return false;
  }
  // The field for which the window runs a field's command (its context
  // field); -1 when it names none.
  virtual std::int32_t contextField(WindowHandle window) {
    (void)window;
    called("RecordWindowServices::contextField");
    return -1;
  }
  // True while the active record window's validation has errors waiting
  // to be shown (the Check for errors button blinks meanwhile); field
  // validation is not built yet, so the default has none.
  virtual bool activeWindowHasErrorsWaiting() {
    called("RecordWindowServices::activeWindowHasErrorsWaiting");
    return false;
  }
  // True while the active record window is in edit mode with its own
  // edit log (the action list) recording: the macro recorder records
  // nothing meanwhile.
  virtual bool activeWindowRunsEditLog() {
    called("RecordWindowServices::activeWindowRunsEditLog");
    return false;
  }
  // A record saved by an import: told to the import's target window
  // (kind 2) or, without one, to the first window that shows the
  // database (kind 3). The default tells no one.
  virtual void notifyImportedRecord(PerWindow* target, LFCB* database, std::int32_t record) {
    (void)target, (void)database, (void)record;
    called("RecordWindowServices::notifyImportedRecord");
  }
  // The record window of that name (its title or its number) among those
  // the macro context's Windows collection holds (0: every window); not
  // counted for the caller. Null with the lookup's failure in *result.
  virtual PerWindow* findWindowByName(std::int32_t macroContext, const char16_t* name,
                                      HRESULT* result) {
    (void)macroContext, (void)name;
    called("RecordWindowServices::findWindowByName");
    if (result != nullptr) *result = E_NOTIMPL;
    return nullptr;
  }
  // Automation adds a record to a record set of the database: the set
  // takes it and the windows whose current level shows that set count it
  // and are redisplayed. False when no record windows are installed (the
  // caller then adds it to the set alone).
  virtual bool addRecordToSet(LFCB* database, Scan* set, std::int32_t record) {
    (void)database, (void)set, (void)record;
    called("RecordWindowServices::addRecordToSet");
    return false;
  }
  // The Options sheet's Spelling page. The program's own spelling options,
  // as the record windows check with them.
  virtual void programSpellingOptions(SpellingOptions* options) {
    (void)options;
    called("RecordWindowServices::programSpellingOptions");
  }
  // Stores the program's options; without withDictionary the stored
  // language, variant and ignore options stay as they are.
  virtual void storeProgramSpellingOptions(const SpellingOptions& options, bool withDictionary) {
    (void)options, (void)withDictionary;
    called("RecordWindowServices::storeProgramSpellingOptions");
  }
  // True when the record window's database names a dictionary of its own
  // (its format file sets a language); *options then holds its settings.
  virtual bool databaseSpellingOptions(WindowHandle window, SpellingOptions* options) {
    (void)window, (void)options;
    called("RecordWindowServices::databaseSpellingOptions");
    return false;
  }
  // The record window checks with the changed options from now on.
  virtual void spellingOptionsChanged(WindowHandle window) {
    (void)window;
    called("RecordWindowServices::spellingOptionsChanged");
  }
};

inline RecordWindowServices& RecordWindows() { return Neighbour<RecordWindowServices>(); }
inline PerWindow* GetPerWindow(WindowHandle window) { return RecordWindows().getPerWindow(window); }

}  // namespace norvane
