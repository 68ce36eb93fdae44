/*
 * Gives the Open command an MDI child window that paints the logo and keeps what is handed to it.
 * The window and its per-window data point at each other: creation stores the data in a window
 * slot with a reference, and destruction clears both sides. The setters hold references to the
 * file, database, format and bitmap until replaced or until the data is destroyed. A baseset also
 * feeds the bottom level, and scans and record counts are then read from whichever level is
 * current. InstallOpenStandIns must run before such a window is created.
 */
#include "Client/Program/Source/frame/StandInRecordWindow.h"

#include <new>

#include "Client/Program/Source/formats/FormatServiceObjects.h"
#include "Client/Program/Source/frame/Splash.h"
#include "Client/Program/Source/frame/StandInFormatCommands.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/TraceLog.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Window data: the per-window data, and 1 that marks a record window.
constexpr int kPerWindowSlot = 0;
constexpr int kMarkerSlot = 1;
constexpr intptr_t kRecordWindowMarker = 1;

// For trace lines only: where pointers are wider than unsigned, the upper bits are lost, so the
// value cannot be turned back into a pointer.
unsigned AddressOf(const void* object) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(object));
}

void paintRecordWindow(WindowHandle window) {
  PaintInfo paint;
  const DcHandle dc = BeginPaint(window, &paint);
  if (dc == 0) return;
  PaintLogo(dc, window);
  EndPaint(window, &paint);
}

LResult RecordWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgCreate: {
      // The data travels through two structures: lParam points to the CreateInfo, its createParam
      // to the MdiCreateStruct, and that one's lParam holds the PerWindow. If any of them is null
      // the answer is -1, which by the Win32 convention refuses the window.
      const auto* info = reinterpret_cast<const CreateInfo*>(lParam);
      const auto* mdi =
          info != nullptr ? static_cast<const MdiCreateStruct*>(info->createParam) : nullptr;
      auto* data = mdi != nullptr ? reinterpret_cast<PerWindow*>(mdi->lParam) : nullptr;
      if (data == nullptr) return -1;
      // This reference belongs to the window and is given back on kMsgDestroy.
      data->addRef();
      data->window = window;
      SetWindowData(window, kPerWindowSlot, reinterpret_cast<intptr_t>(data));
      SetWindowData(window, kMarkerSlot, kRecordWindowMarker);
      break;
    }
    case kMsgPaint:
      paintRecordWindow(window);
      return 0;
    case kRecordLevelChanged: {
      auto* data = reinterpret_cast<PerWindow*>(GetWindowData(window, kPerWindowSlot));
      auto* level = reinterpret_cast<Level*>(lParam);
      // The level arrives as a bare pointer in a message, so it is checked to be still live before
      // it becomes current.
      if (data != nullptr && selection::Level::isLive(level))
        selection::SetCurrentLevel(data, level);
      return 0;
    }
    case kRecordSelectionBitmap: {
      auto* data = reinterpret_cast<PerWindow*>(GetWindowData(window, kPerWindowSlot));
      Level* level = data != nullptr ? data->currentLevel : nullptr;
      // The bitmap is lent without an added reference; 0 means no data, no current level or no
      // bitmap.
      return level != nullptr ? reinterpret_cast<LResult>(level->bitmap) : 0;
    }
    case kRecordStepBrowse:
      return 0;
    case kMsgDestroy: {
      auto* data = reinterpret_cast<PerWindow*>(GetWindowData(window, kPerWindowSlot));
      // The slots are cleared before the release, so getPerWindow() no longer returns data that
      // may be gone. Other holders can keep the data alive, and the zeroed window tells them, as
      // in openingDone(), that there is nothing left to send to.
      SetWindowData(window, kPerWindowSlot, 0);
      SetWindowData(window, kMarkerSlot, 0);
      if (data != nullptr) {
        data->window = 0;
        data->release();
      }
      break;
    }
    default:
      break;
  }
  // Creation and destruction also end here, because the MDI default procedure does its own work on
  // a child's messages.
  return DefMDIChildProc(window, message, wParam, lParam);
}

}  // namespace

// The current level is let go before the bottom level, which is often the same object, loses its
// reference.
StandInPerWindow::~StandInPerWindow() {
  selection::SetCurrentLevel(this, nullptr);
  selection::Level::release(bottomLevel);
  BMCB::release(baseset);
  if (format != nullptr) format->release();
  if (formatFile != nullptr) formatFile->release();
  LFCB::safeRelease(database);
}

void StandInPerWindow::openingDone() {
  // Cleared before the message is sent, so a handler that looks at the state already sees the
  // opening as over.
  state &= ~kPerWindowOpening;
  if (window != 0) SendMessage(window, kRecordOpeningDone, 0, 0);
}

// Replaces the baseset and brings the bottom level into line with it, creating that level on first
// use. If no level can be created, the baseset and its count are still kept, and getRecordCount()
// falls back to that count.
void StandInPerWindow::setBaseset(BMCB* bitmap) {
  // Added before the old one is released, so setting the same bitmap again does not drop its last
  // reference.
  BMCB::addRef(bitmap);
  BMCB::release(baseset);
  baseset = bitmap;
  recordCount = static_cast<std::int32_t>(BMCB::countUpTo(bitmap, BMCB::kNoRecord));
  if (bottomLevel == nullptr) {
    Level* level = selection::Level::create();
    if (level != nullptr) setBottomLevel(level);
    // Gives back the reference from create(); setBottomLevel() has taken its own by now.
    selection::Level::release(level);
  }
  if (bottomLevel != nullptr) {
    selection::Level::setBitmap(bottomLevel, bitmap);
    bottomLevel->recordCount =
        static_cast<std::int32_t>(Scan::attach(bottomLevel->records, nullptr, bitmap));
  }
  TraceLog(1, 0, "QorvMDIChild(%X): baseset of %d records", static_cast<unsigned>(window),
           static_cast<int>(recordCount));
}

// Also makes the level current, replacing any other current level. Null clears both.
void StandInPerWindow::setBottomLevel(Level* level) {
  selection::Level::addRef(level);
  selection::Level::release(bottomLevel);
  bottomLevel = level;
  if (level != nullptr) level->number = 0;
  selection::SetCurrentLevel(this, level);
}

Scan* StandInPerWindow::getScan() {
  return currentLevel != nullptr ? currentLevel->records : nullptr;
}

// The current level's count takes precedence, so this can differ from the baseset's count once
// another level is current.
std::int32_t StandInPerWindow::getRecordCount() {
  return currentLevel != nullptr ? currentLevel->recordCount : recordCount;
}

void StandInPerWindow::changeFormat(Format* newFormat) {
  if (newFormat != nullptr) newFormat->addRef();
  if (format != nullptr) format->release();
  format = newFormat;
}

void StandInPerWindow::setFormatFile(FormatFile* file) {
  if (file != nullptr) file->addRef();
  if (formatFile != nullptr) formatFile->release();
  formatFile = file;
}

void StandInPerWindow::setDatabase(LFCB* newDatabase) {
  LFCB::safeAddRef(newDatabase);
  LFCB::safeRelease(database);
  database = newDatabase;
  TraceLog(2, 0, "POINTER PerWindow(%08lX) -> hFIL(%08lX)",
           static_cast<unsigned long>(AddressOf(this)),
           static_cast<unsigned long>(AddressOf(newDatabase)));
}

PerWindow* StandInRecordWindowServices::createPerWindow() {
  return new (std::nothrow) StandInPerWindow();
}

// The marker is tested before slot 0 is read, because in a window of another kind that slot could
// hold something other than a PerWindow.
PerWindow* StandInRecordWindowServices::getPerWindow(WindowHandle window) {
  if (window == 0 || GetWindowData(window, kMarkerSlot) != kRecordWindowMarker) return nullptr;
  return reinterpret_cast<PerWindow*>(GetWindowData(window, kPerWindowSlot));
}

void StandInRecordWindowServices::registerRecordWindowClasses() {
  RegisterClass(WindowClass{kRecordWindowClass, RecordWindowProc, 2});
}

void InstallOpenStandIns() {
  // Static because the neighbour registry is handed its address, which must stay valid after this
  // function returns.
  static StandInRecordWindowServices recordWindows;
  InstallNeighbour<RecordWindowServices>(&recordWindows);
  formats::InstallFormatServices();
  recordWindows.registerRecordWindowClasses();
}

}  // namespace norvane
