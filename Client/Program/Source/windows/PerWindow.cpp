/*
 * Builds, finds, copies and tears down the data behind each record window. Construction makes the
 * observer array, one slot and the default font set, and only then hands out a serial and enters
 * the data in the list, which the find functions walk. The setters exchange counted objects such
 * as the database, format file, format and font set, and the destructor gives those uses back
 * after taking the data out of the list and closing its window. The list head, the last active
 * window and the serial counter are shared by the whole process.
 */
#include "Client/Program/Source/windows/PerWindow.h"

#include <algorithm>
#include <new>
#include <utility>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/commands/CommandList.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/RecordChangeNotices.h"
#include "Platform/core/Dde.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

PerWindow* g_first = nullptr;  // newest first
// Holds no use of the data, so the destructor has to move it on when that window goes.
PerWindow* g_lastActive = nullptr;
std::uint32_t g_lastSerial = 0;
// Counts down over observer arrays and slot arrays together.
int g_failAllocation = 0;

// The serials are what windows keep in their extra bytes; 0 stands for none.
std::uint32_t nextSerial() {
  // After 0xFFFFFFFF the counter wraps to 0 and is stepped once more, to 1, because 0 would read
  // as no window.
  if (++g_lastSerial == 0) ++g_lastSerial;
  return g_lastSerial;
}

template <class T>
T* allocateArray(int count) {
  // With 2 set, the first call lowers it to 1 and succeeds, the second reaches 0 and fails; at 0
  // the fault is off again.
  if (g_failAllocation > 0 && --g_failAllocation == 0) return nullptr;
  // The empty parentheses zero the elements, so a new observer array starts with null pointers.
  return new (std::nothrow) T[static_cast<std::size_t>(count)]();
}

}  // namespace

void PerWindow::failAllocationForTests(int nth) { g_failAllocation = nth; }

PerWindow* PerWindow::create() {
  auto* data = new (std::nothrow) PerWindow();
  if (data == nullptr) return nullptr;
  if (!data->construct()) {
    data->release();
    return nullptr;
  }
  return data;
}

// The steps that can fail come before the serial and the list entry, so data that could not be
// built is never found by a search.
bool PerWindow::construct() {
  constexpr int kFirstObservers = 2;
  observers_ = allocateArray<WindowEventObserver*>(kFirstObservers);
  if (observers_ == nullptr) return false;
  observerCapacity_ = kFirstObservers;
  if (!setSlotCount(1)) return false;
  fontSet_ = Formats().getDefaultFontSet();
  serialNumber = nextSerial();
  norvane::PerWindow::link(this);
  next_ = g_first;
  g_first = this;
  return true;
}

// Counted objects go through the setters so that the copy holds its own uses and can outlive the
// source; plain values are assigned directly.
PerWindow* PerWindow::createCopy(const PerWindow& source) {
  PerWindow* copy = create();
  if (copy == nullptr) return nullptr;
  copy->setDatabase(source.database);
  copy->setFormatFile(source.formatFile);
  copy->windowObject().setDatabase(source.windowObject_.databaseObject());
  copy->setFormat(source.format);
  copy->setFontSet(source.fontSet_);
  copy->updateFlags = source.updateFlags & ~(kUpdateMinimised | kUpdateChangedWhileMinimised);
  // Only the bits of kLayoutCopied come from the source: source flags 0x2A and copy flags 0x01
  // give 0x0B, so edit mode (0x20) is not carried over.
  copy->layoutFlags = (copy->layoutFlags & ~kLayoutCopied) | (source.layoutFlags & kLayoutCopied);
  copy->extraTextOnly = source.extraTextOnly;
  copy->idFieldShown = source.idFieldShown;
  copy->hOverflow = source.hOverflow;
  copy->vOverflow = source.vOverflow;
  copy->hMin = source.hMin;
  copy->vMin = source.vMin;
  copy->hMax = source.hMax;
  copy->vMax = source.vMax;
  copy->splitY = source.splitY;
  copy->faceWidth = source.faceWidth;
  copy->faceHeight = source.faceHeight;
  copy->pageHeight = source.pageHeight;
  copy->lineMetric = source.lineMetric;
  copy->lineHeight = source.lineHeight;
  copy->browsePosition = source.browsePosition;
  copy->currentField = source.currentField;
  copy->placementAction = 3;  // not yet placed: its panes do not paint
  copy->hasPrintSpecification = source.hasPrintSpecification;
  copy->printSpecification = source.printSpecification;
  copy->ownPrintSpecification = source.ownPrintSpecification;
  return copy;
}

// The order matters here: the data leaves the lists, its window is closed, then records, levels
// and formats are given back, and the database's use is dropped after them.
PerWindow::~PerWindow() {
  ForgetEditFieldNote(this);
  // Taken out of the list first, so that nothing below finds it again.
  for (PerWindow** at = &g_first; *at != nullptr; at = &(*at)->next_) {
    if (*at == this) {
      *at = next_;
      break;
    }
  }
  // Runs while the window, slots, formats and database are still held.
  if (onDestroy != nullptr) onDestroy(onDestroyArgument);
  // Read before unlinking, while this data still has its place in the ring. If the ring leads back
  // to this data, no other window is left and the last active one becomes null.
  auto* ringNext = static_cast<PerWindow*>(nextWindow());
  // construct assigns the serial just before linking, so 0 means the data never got that far and
  // has nothing to unlink.
  if (serialNumber != 0) norvane::PerWindow::unlink(this, 0);
  if (g_lastActive == this) g_lastActive = ringNext != this ? ringNext : nullptr;
  if (window != 0) {
    // The member is cleared first, so code reached through the messages below sees data that no
    // longer has a window.
    const WindowHandle closing = std::exchange(window, 0);
    // The frame counts its record windows (1075 with 1 at creation).
    const WindowHandle frame = GetParent(GetParent(closing));
    if (frame != 0) SendMessage(frame, kFrameStatusUsers, kStatusUserGone, closing);
    SendMessage(closing, WM_DDE_TERMINATE, closing, 0);  // ends its DDE conversations
    // The window no longer finds this data, so the close now reaches the
    // default procedure and destroys it.
    SetWindowLong(closing, kPerWindowLong, 0);
    SendMessage(closing, kMsgClose, 0, 0);
  }
  // The slots and the new record let go of their records before the
  // database goes.
  DeleteRecordValidator(std::exchange(validator_, nullptr));
  DeleteWindowSpelling(std::exchange(spelling_, nullptr));
  delete[] std::exchange(slots_, nullptr);
  RECHDR::release(std::exchange(newRecord, nullptr));
  RECHDR::release(std::exchange(lastDeletedHeader, nullptr));
  // The edit is ended while the header is still held, because the release may give up its last
  // use.
  if (edit.recordCopy != nullptr) {
    RECHDR::endEdit(edit.recordCopy);
    RECHDR::release(std::exchange(edit.recordCopy, nullptr));
  }
  selection::SetCurrentLevel(this, nullptr);
  if (format != nullptr) format->release();
  if (previousFormat != nullptr) previousFormat->release();
  if (deletedFormat != nullptr) deletedFormat->release();
  FontSet::release(std::exchange(fontSet_, nullptr));
  BMCB::release(std::exchange(stepBrowseSet, nullptr));
  if (formatFile != nullptr) formatFile->release();
  LFCB::safeRelease(database);
  // Only the array is freed; the observers belong to whoever added them.
  delete[] observers_;
}

PerWindow* PerWindow::first() { return g_first; }

// Comparing serials instead of keeping addresses means that a serial left over from destroyed data
// gives null, not a dangling pointer.
PerWindow* PerWindow::findBySerial(std::uint32_t serial) {
  if (serial == 0) return nullptr;
  for (PerWindow* p = g_first; p != nullptr; p = p->next_) {
    if (p->serialNumber == serial) return p;
  }
  return nullptr;
}

// When several windows show the database, the newest is returned. Null matches nothing, even a
// window that has no database.
PerWindow* PerWindow::findByDatabase(const LFCB* wanted) {
  for (PerWindow* p = g_first; p != nullptr; p = p->next_) {
    if (wanted != nullptr && p->database == wanted) return p;
  }
  return nullptr;
}

// An id of 0 means that none was assigned, so it never matches.
PerWindow* PerWindow::findByWorkspaceId(std::uint32_t id) {
  for (PerWindow* p = g_first; p != nullptr; p = p->next_) {
    if (id != 0 && p->workspaceId == id) return p;
  }
  return nullptr;
}

PerWindow* PerWindow::fromWindow(WindowHandle handle) {
  // The mark is tested before the long is read, since in another kind of window those bytes need
  // not hold a serial. After the destructor has cleared the long, the search for 0 gives null.
  if (handle == 0 || GetWindowWord(handle, kRecordMarkWord) != kRecordWindowMark) return nullptr;
  return findBySerial(static_cast<std::uint32_t>(GetWindowLong(handle, kPerWindowLong)));
}

// After a change in the count, pointers obtained from slot() are no longer valid, because the
// slots live in a new array.
bool PerWindow::setSlotCount(int n) {
  n = std::max(n, 1);
  if (n == slotCount_ && slots_ != nullptr) return true;
  // Allocated before anything is changed, so a failure leaves the old slots in use. On the first
  // call slotCount_ is 0, so nothing is moved from the null array.
  RecordSlot* grown = allocateArray<RecordSlot>(n);
  if (grown == nullptr) return false;
  // The slots kept move over; those dropped release what they hold.
  std::move(slots_, slots_ + std::min(n, slotCount_), grown);
  delete[] slots_;
  slots_ = grown;
  slotCount_ = n;
  pageState = -1;
  // Slots that are new want no record yet: the page is filled again.
  pageFirst = -1;
  return true;
}

void PerWindow::setDatabase(LFCB* newDatabase) {
  // The new use is taken before the old one is dropped; otherwise setting the same database again
  // could free it in between.
  LFCB::safeAddRef(newDatabase);
  LFCB::safeRelease(database);
  database = newDatabase;
  TraceLog(4, 0, "POINTER PerWindow(%08X) -> hFIL(%08X)", TraceAddress(this),
           TraceAddress(newDatabase));
  WatchAddedRecords(newDatabase);
}

void PerWindow::setFormatFile(FormatFile* file) {
  // Same order as in setDatabase, so passing the current file again is harmless.
  if (file != nullptr) file->addRef();
  if (formatFile != nullptr) formatFile->release();
  formatFile = file;
}

Scan* PerWindow::getScan() { return currentLevel != nullptr ? currentLevel->records : nullptr; }

std::int32_t PerWindow::getRecordCount() {
  return static_cast<std::int32_t>(Scan::count(getScan()));
}

// The level is numbered before it becomes current, so SetCurrentLevel already receives it as
// number 0.
void PerWindow::setBottomLevel(Level* level) {
  if (level != nullptr) level->number = 0;
  selection::SetCurrentLevel(this, level);
}

void PerWindow::openingDone() {
  // Both flags are cleared before the message is sent, because its handler runs inside the call
  // and must find the window opened.
  state &= ~kPerWindowOpening;
  viewFlags &= ~kViewNotInitialised;
  if (window != 0) SendMessage(window, kRecordOpeningDone, 0, 0);
}

std::int32_t PerWindow::getCurrentRecordNumber() { return getCurrentRecordNumber(this); }

void PerWindow::setFormat(Format* newFormat) {
  // Compared before the member is overwritten. The menu update depends on it, but observers are
  // notified even when the same format is set again.
  const bool changed = newFormat != format;
  if (newFormat != nullptr) newFormat->addRef();
  if (format != nullptr) format->release();
  format = newFormat;
  // The window's toolbar and Special menu are its format's: the frame
  // puts them up again.
  if (changed) Automation().postFrameMenuUpdate();
  fire(0);
}

void PerWindow::setFontSet(FontSet* set) {
  // Null leaves the window with the set it has, and the same set returns before any use is
  // counted.
  if (set == nullptr || set == fontSet_) return;
  // The window holds a use of its font set: a format's own set lives only
  // as long as the format, and the window may outlive the format it took
  // the set from (one edited and dropped in the designer).
  set->addRef();
  FontSet::release(std::exchange(fontSet_, set));
}

Command* PerWindow::runningCommand() {
  return commandList != nullptr ? commandList->current() : nullptr;
}

PerWindow* PerWindow::lastActive() { return g_lastActive; }

void PerWindow::setLastActive(PerWindow* window) { g_lastActive = window; }

void PerWindow::addObserver(WindowEventObserver* observer) {
  // construct starts the capacity at 2, so doubling always makes room: 2, 4, 8. If the larger
  // array cannot be had, the list stays as it was.
  if (observerCount_ == observerCapacity_) {
    WindowEventObserver** grown = allocateArray<WindowEventObserver*>(observerCapacity_ * 2);
    if (grown == nullptr) return;
    std::copy_n(observers_, observerCount_, grown);
    delete[] observers_;
    observers_ = grown;
    observerCapacity_ *= 2;
  }
  observers_[observerCount_++] = observer;
}

void PerWindow::removeObserver(WindowEventObserver* observer) {
  // Closes the gaps and keeps the order of the rest. An observer added twice loses both entries,
  // and one not in the list changes nothing.
  WindowEventObserver** end = std::remove(observers_, observers_ + observerCount_, observer);
  observerCount_ = static_cast<int>(end - observers_);
}

void PerWindow::fire(int notification) {
  // The count and the array are read anew on each turn, so an observer added during a call is
  // reached in the same pass, even if the array was replaced.
  for (int i = 0; i < observerCount_; ++i) observers_[i]->windowEvent(notification, this);
}

formats::Format* LayoutOf(const PerWindow* window) {
  // The cast also gives null when the window has no format or its format is of another class, so
  // callers must test the result.
  return window != nullptr ? dynamic_cast<formats::Format*>(window->format) : nullptr;
}

// A window without a layout answers false, so false alone does not prove that fields can be
// edited.
bool LayoutOnlyDisplays(const PerWindow* window) {
  const formats::Format* layout = LayoutOf(window);
  return layout != nullptr && formats::Format::isDisplayOnly(layout) != 0;
}

Scan* CurrentScan(const PerWindow* window) {
  // Unlike LayoutOf and FormatFileOf, this needs a window that is not null; only the level may be
  // missing.
  return window->currentLevel != nullptr ? window->currentLevel->records : nullptr;
}

formats::FormatFile* FormatFileOf(const PerWindow* window) {
  return window != nullptr ? dynamic_cast<formats::FormatFile*>(window->formatFile) : nullptr;
}

}  // namespace norvane::windows
