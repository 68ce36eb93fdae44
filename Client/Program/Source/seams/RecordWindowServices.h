#pragma once
// The record windows (MDI children of class "QorvMDIChild") and record
// editing as the frame and search code use them: the per-window data with
// the ring fields that link windows on the same database, format file and
// format, window references and the private messages record windows
// answer. The defaults know no record window.

#include <cstdint>
#include <string>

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

// The per-window data of a record window, counted.
class PerWindow : public CountedNeighbour {
 public:
  WindowHandle window = 0;
  WindowHandle editWindow = 0;
  std::uint32_t state = 0;
  LFCB* database = nullptr;
  FormatFile* formatFile = nullptr;
  Format* format = nullptr;
  SWindow* automationWindow = nullptr;
  CommandList* commandList = nullptr;  // the window's commands; null while it has none
  std::uint8_t options = 0;
  bool ownPrintSpecification = false;
  PrintSpecification* printSpecification = nullptr;
  FontSet* ownFontSet = nullptr;
  Level* currentLevel = nullptr;
  std::int32_t browsePosition = 0;
  std::int32_t currentRecord = 0;
  std::int32_t currentField = 0;
  std::int32_t selectionStart = 0;  // in cells
  std::int32_t selectionEnd = 0;
  std::int32_t editField = -1;  // -1 when not editing
  TextGenerator* textGenerator = nullptr;
  std::uint32_t typingAttributes = 0;
  void* editBuffer = nullptr;
  bool recordReadOnly = false;
  bool batchEditRecording = false;
  bool batchEditReplaying = false;
  bool relationalUpdatePending = false;
  bool relationalVisited = false;
  // Live recalculating history entries of other windows that read this
  // one: relational entries, and entries of this window's selection.
  std::int32_t relationalDependents = 0;
  std::int32_t fromWindowDependents = 0;
  bool excludedFromHistory = false;
  std::uint32_t deferredUpdates = 0;
  // The rings, in this order: ring 0 (all record windows, doubly linked
  // and circular), the ring-2 key (same format file) and the ring-3 key
  // (same format), each the window that represents its group (itself when
  // it does); the ring-1 key is the open database. The ids are those the
  // links had in a stored workspace.
  PerWindow* ring0Next = nullptr;
  PerWindow* ring0Previous = nullptr;
  PerWindow* ring2Key = nullptr;
  PerWindow* ring3Key = nullptr;
  std::uint32_t ringIds[4] = {};
  std::uint32_t windowListBase = 0;
  std::int32_t paneMeasurements[2] = {};
  std::uint32_t serialNumber = 0;
  bool validationErrorsWaiting = false;
  bool extraTextShown = false;
  bool split = false;
  bool sequenceApplied = false;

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
  std::int32_t getEditField() const { return editField; }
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
  // The rings (RecordWindowRings.cpp): joining, walking and leaving them.
  static PerWindow* link(PerWindow* window);
  static PerWindow* joinRings(WindowHandle window, int ring, WindowHandle other);
  static bool unlink(PerWindow* window, int ring);
  static WindowHandle nextInRing(WindowHandle window, int ring);
  static bool sameRingKey(const PerWindow* window, int ring, const PerWindow* other);
  static int sharingLevel(WindowHandle window, bool flaggedOnly);
  // The record display's operations (FormatServices unless the record
  // window answers them itself).
  virtual std::int32_t getCurrentRecordNumber() { return Formats().currentRecordNumber(this); }
  void refresh() { Formats().refresh(this); }
  void invalidateHighlights() { Formats().invalidateHighlights(this); }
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
  // The idle work of the message loop; true when something was done.
  virtual bool runIdleUpdates() {
    required("RecordWindowServices::runIdleUpdates");
    return false;
  }
};

inline RecordWindowServices& RecordWindows() { return Neighbour<RecordWindowServices>(); }
inline PerWindow* GetPerWindow(WindowHandle window) { return RecordWindows().getPerWindow(window); }

}  // namespace norvane
