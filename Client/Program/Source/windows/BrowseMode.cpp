/*
 * Moves a window through its selection of records and keeps its page, formats, fonts and links to
 * other windows in step. HandleBrowseMessage receives the messages and hands them to the helpers.
 * Ordinary moves run from SWindow::moveBrowsePosition through moveTo to afterMove, which requests
 * the update and carries the position to the windows of ring 3. Step-browse moves only set the
 * position, so whoever starts one must call afterMove. A pageFirst of -1 marks a page to be filled
 * again. The installed BrowseModeParts and the start of a thumb drag are shared by all windows.
 */
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/frame/FrameWindow.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/dialogs/KeepDialogs.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/Help.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Client/Program/Source/windows/PaneScrolling.h"
#include "Client/Program/Source/windows/PrivateMessages.h"
#include "Client/Program/Source/windows/RecordChangeNotices.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

BrowseModeParts g_defaultParts;
// Points at the default parts until others are installed and goes back to them when null is
// installed, so it is not null and callers need no check.
BrowseModeParts* g_parts = &g_defaultParts;
// The browse position at which a thumb drag of the page scroll bar started;
// 0 when none is under way.
std::int32_t g_thumbStart = 0;

bool IsActiveWindow(const PerWindow* window) { return IsActiveChild(window->window); }

// A PerWindow whose handle is still 0 counts as not minimised, so the style is not read from an
// absent window.
bool IsMinimised(const PerWindow* window) {
  return window->window != 0 && (GetWindowLongPtr(window->window, kGwlStyle) & kWsMinimize) != 0;
}

void Refresh(PerWindow* window) {
  if (window->window != 0) InvalidateRect(window->window, nullptr, false);
}

// Needed wherever the records on the page changed but the browse position may not have, because
// moveTo does nothing when the position stays the same.
void Refill(PerWindow* window) {
  window->pageFirst = -1;
  RequestUpdate(window, kUpdateAfterMove);
}

// Sets the mark only when other windows follow this one's record; without followers nothing is
// left pending.
void NoteRecordMoved(PerWindow* window) {
  if (window->hasRecordFollowers()) window->relationalUpdatePending = true;
}

// Works at twice the scale and halves at the end, so the result is rounded to the nearest
// position. With 101 records, a thumb at half the range gives (100 + 1) / 2 = 50, and one at the
// full range gives (200 + 1) / 2 = 100, the last position. PageScrollPosition is the inverse.
std::int32_t ThumbTarget(std::int32_t thumb, std::int32_t records) {
  return (MulDiv(thumb, records - 1, kPageScrollRange / 2) + 1) / 2;
}

// Key moves are recorded with Left and Up as Left, Right and Down as Right.
void RecordKeyMove(std::int32_t key, std::int32_t count, bool toEnd, int slotCount) {
  // Writes one statement of four arguments: key, count, whether the move goes to the very end, and
  // the slot count. Up with a count of 3 in a window of four slots is written as Browse with the
  // Left key's number, then 3, False, 4. The slot count is recorded too because the size of a page
  // move depends on it.
  MacroRecorder& recorder = TheMacroRecorder();
  if (recorder.notRecording()) return;
  if (key == kVkUpKey) key = kVkLeftKey;
  if (key == kVkDownKey) key = kVkRightKey;
  recorder.appendText("Browse ");
  recorder.appendNumber(key);
  recorder.appendText(", ");
  recorder.appendNumber(count);
  recorder.appendText(toEnd ? ", True, " : ", False, ");
  recorder.appendNumber(slotCount);
  recorder.endStatement(0);
}

void RecordValue(const char* name, std::int32_t value) {
  MacroRecorder& recorder = TheMacroRecorder();
  if (recorder.notRecording()) return;
  recorder.appendText(name);
  recorder.appendText(" = ");
  recorder.appendNumber(value);
  recorder.endStatement(0);
}

// The step records around a position, in the order of the selection; -1
// when there is none.
std::int32_t FirstStepAtOrAfter(PerWindow* window, std::int32_t position) {
  Scan* scan = CurrentScan(window);
  const std::int32_t records = SelectionCount(window);
  for (std::int32_t p = position < 0 ? 0 : position; p < records; ++p) {
    if (Scan::positionInBitmap(scan, window->stepBrowseSet, p) == 1) return p;
  }
  return -1;
}

// The position itself is excluded, unlike in FirstStepAtOrAfter, so passing the record count
// searches the whole selection from its last record. Positions beyond the end are first brought
// down to the count.
std::int32_t LastStepBefore(PerWindow* window, std::int32_t position) {
  Scan* scan = CurrentScan(window);
  const std::int32_t records = SelectionCount(window);
  for (std::int32_t p = (position > records ? records : position) - 1; p >= 0; --p) {
    if (Scan::positionInBitmap(scan, window->stepBrowseSet, p) == 1) return p;
  }
  return -1;
}

// Before the position when before is set, else at or after it; the other
// direction when nothing lies in the first.
std::int32_t NearestStep(PerWindow* window, std::int32_t position, bool before) {
  // The first search is strictly before or at-or-after, so the two together cover the whole
  // selection; -1 comes back only when no record of the selection is in the step set.
  std::int32_t found =
      before ? LastStepBefore(window, position) : FirstStepAtOrAfter(window, position);
  if (found < 0) {
    found = before ? FirstStepAtOrAfter(window, position) : LastStepBefore(window, position);
  }
  return found;
}

// Turns a key into the position of a step record, or -1 when there is none or the key means
// nothing here. Page keys and arrow keys alike go to the neighbouring step, whatever the count.
// Home and End work only with toEnd, since the ends of a page have no meaning among scattered
// steps.
std::int32_t StepTarget(PerWindow* window, std::int32_t key, std::int32_t count, bool toEnd) {
  const std::int32_t p = window->browsePosition;
  switch (key) {
    case kVkPrior:
    case kVkLeftKey:
    case kVkUpKey:
      return LastStepBefore(window, p);
    case kVkNext:
    case kVkRightKey:
    case kVkDownKey:
      // Starting one past the current position keeps a current record that is itself a step from
      // being found again.
      return FirstStepAtOrAfter(window, p + 1);
    case kVkHome:
      return toEnd ? FirstStepAtOrAfter(window, 0) : -1;
    case kVkEnd:
      return toEnd ? LastStepBefore(window, SelectionCount(window)) : -1;
    case kMoveThumb: {
      const std::int32_t target = ThumbTarget(count, SelectionCount(window));
      const std::int32_t start = g_thumbStart;
      // The search direction follows the drag: a target below the start looks backwards first,
      // otherwise forwards. With steps at 10 and 50 and a drag from 10 to 30, the forward search
      // finds 50.
      const std::int32_t found = NearestStep(window, target, target < start);
      return found >= 0 ? found : start;
    }
    case kMoveNearestStep:
      return NearestStep(window, p, false);
    default:
      return -1;
  }
}

// Sets browsePosition directly instead of calling moveTo, so neither the update request nor the
// linked windows are dealt with here; kRecordPageScroll and OnStepBrowse call afterMove
// afterwards. It returns true even when the target is the present position, and false only when
// there is no step to go to.
bool MoveByStep(PerWindow* window, std::int32_t key, std::int32_t count, bool toEnd) {
  const std::int32_t target = StepTarget(window, key, count, toEnd);
  if (target < 0) return false;
  // The comparison must come before the assignment, which would make the two equal.
  if (target != window->browsePosition) NoteRecordMoved(window);
  window->browsePosition = target;
  if (key != kMoveThumb && key != kMoveNearestStep) {
    // Page keys are written to the macro as Left and Right because in step-browse mode they do the
    // same as the arrows. Thumb moves and the jump to the nearest step are not recorded.
    const std::int32_t recorded = key == kVkPrior ? kVkLeftKey : key == kVkNext ? kVkRightKey : key;
    RecordKeyMove(recorded, count, toEnd, window->slotCount());
  }
  return true;
}

// The position a key asks for, unclamped; false for a key that does not
// move.
bool KeyTarget(const PerWindow* window, std::int32_t key, std::int32_t n, bool toEnd,
               std::int64_t* target) {
  // Widened to 64 bits so that a large count times the slot count, or its sum with the position,
  // cannot overflow before moveBrowsePosition clamps it.
  const std::int64_t p = window->browsePosition;
  const std::int64_t s = window->slotCount();
  const std::int64_t records = SelectionCount(window);
  switch (key) {
    case kMoveThumb:
      *target = ThumbTarget(n, static_cast<std::int32_t>(records));
      return true;
    case kVkPrior:
      *target = p - n * s;
      return true;
    case kVkNext:
      *target = p + n * s;
      return true;
    // Without toEnd, End and Home stay on the current page, taking pages as starting at multiples
    // of the slot count. At position 5 with four slots, End gives 4 * (5 / 4 + 1) - 1 = 7 and Home
    // gives 4 * (5 / 4) = 4.
    case kVkEnd:
      *target = toEnd ? records - 1 : s * (p / s + 1) - 1;
      return true;
    case kVkHome:
      *target = toEnd ? 0 : s * (p / s);
      return true;
    case kVkLeftKey:
    case kVkUpKey:
      *target = p - n;
      return true;
    case kVkRightKey:
    case kVkDownKey:
      *target = p + n;
      return true;
    default:
      return false;
  }
}

// The browse positions of 1057 and 1058 compare as unsigned numbers, so
// the position one past the end (a new record) stays past every change.
bool Before(std::int32_t a, std::int32_t b) {
  return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
}

// The page after a change at p that leaves the current record in place.
void FollowChangeOnPage(PerWindow* window, std::int32_t p, int shift) {
  const std::int32_t s = window->slotCount();
  if (window->pageFirst == -1) {
    Refill(window);
  } else if (Before(p, window->pageFirst + s)) {
    if (s == 1 && Before(p, window->pageFirst)) {
      window->pageFirst += shift;
    } else {
      Refill(window);
    }
  }
}

// The count read here already includes the added record. An unsaved new record stays one past the
// end, so the position becomes the new count. The first record of an empty selection becomes
// current. Otherwise a record added before the current one pushes it up by one: at position 6, an
// addition at 2 moves to 7.
void OnRecordAdded(PerWindow* window, std::int32_t p) {
  const std::int32_t n = SelectionCount(window);
  if (window->newRecord != nullptr) {
    window->moveTo(n);
    if (window->slotCount() != 1) Refill(window);
  } else if (n == 1) {
    window->moveTo(0);
    // Asked for separately because the position was often 0 already, in which case moveTo returns
    // without requesting anything.
    Refill(window);
  } else if (window->pageFirst == -1) {
    Refill(window);
  } else {
    if (Before(p, window->browsePosition)) window->moveTo(window->browsePosition + 1);
    FollowChangeOnPage(window, p, +1);
  }
  NoteRecordMoved(window);
}

// The count is the one after the removal. If the position now lies past the end, the last record
// becomes current: at position 9 of ten records, one removal leaves nine and moves to 8. If the
// current record itself was removed, the number stays and the record that followed it becomes
// current.
void OnOneRecordRemoved(PerWindow* window, std::int32_t p) {
  const std::int32_t n = SelectionCount(window);
  if (window->newRecord != nullptr) {
    window->moveTo(n);
    if (window->slotCount() != 1) Refill(window);
  } else if (n == 0) {
    window->moveTo(0);
    Refill(window);
  } else if (!Before(window->browsePosition, n)) {
    window->moveTo(n - 1);
    Refill(window);
  } else {
    if (Before(p, window->browsePosition)) window->moveTo(window->browsePosition - 1);
    FollowChangeOnPage(window, p, -1);
  }
  NoteRecordMoved(window);
}

// The removed records are given by record number; what matters is where
// they stood in the selection before they left it, which the caller gives
// as positions.
void OnRecordsRemoved(PerWindow* window, const BMCB* positions) {
  // Like the removal of one record, but the shift is the number of removed positions below the
  // current one. At position 10 with positions 2, 5 and 10 removed, two lie at or below 9, so the
  // position becomes 8.
  const std::int32_t n = SelectionCount(window);
  const std::int32_t s = window->slotCount();
  if (window->newRecord != nullptr) {
    window->moveTo(n);
    if (s != 1) Refill(window);
  } else if (n == 0) {
    window->moveTo(0);
    Refill(window);
  } else {
    const std::int32_t old = window->browsePosition;
    std::int32_t moved = old;
    // At position 0 nothing can lie before it, and old - 1 would turn into the largest unsigned
    // number and count every removed record.
    if (old > 0) {
      moved -= static_cast<std::int32_t>(
          BMCB::countUpTo(positions, static_cast<std::uint32_t>(old - 1)));
    }
    if (!Before(moved, n)) {
      window->moveTo(n - 1);
      Refill(window);
    } else {
      window->moveTo(moved);
      // Counting the removals up to the last slot also catches those before the page, since they
      // shift its contents too; when all lie beyond it, the page is left as it is.
      const std::int32_t pageEnd = window->pageFirst == -1 ? -1 : window->pageFirst + s - 1;
      const bool onPage = window->pageFirst == -1 ||
                          BMCB::countUpTo(positions, static_cast<std::uint32_t>(pageEnd)) != 0;
      if (onPage) {
        if (s == 1 && window->pageFirst != -1) {
          window->pageFirst = window->browsePosition;
        } else {
          Refill(window);
        }
      }
    }
  }
  NoteRecordMoved(window);
}

bool OnPageScroll(PerWindow* window, WParam wParam) {
  // The low word holds the scroll action and the high word the thumb position, which is therefore
  // limited to 16 bits. Every move goes through moveBrowsePosition, so clamping, the busy check
  // and step-browse mode apply to the scroll bar as they do to keys.
  const std::uint32_t code = wParam & 0xFFFF;
  const auto thumb = static_cast<std::int32_t>((wParam >> 16) & 0xFFFF);
  SWindow& object = window->windowObject();
  switch (code) {
    case kSbLineLeft:
      return object.moveBrowsePosition(kVkUpKey, 1, false);
    case kSbLineRight:
      return object.moveBrowsePosition(kVkDownKey, 1, false);
    case kSbPageLeft:
      return object.moveBrowsePosition(kVkPrior, 1, false);
    case kSbPageRight:
      return object.moveBrowsePosition(kVkNext, 1, false);
    case kSbThumbPosition:
      // Cleared before the move so that afterMove sees no drag and sets the thumb to the place
      // that belongs to the record reached.
      g_thumbStart = 0;
      return object.moveBrowsePosition(kMoveThumb, thumb, false);
    case kSbThumbTrack:
      // Kept from one track message to the next, because browsePosition changes during the drag.
      // While it is non-zero, afterMove and kRecordShowPosition leave the scroll bar alone, so the
      // thumb is not pulled from under the mouse.
      if (g_thumbStart == 0) g_thumbStart = window->browsePosition;
      return object.moveBrowsePosition(kMoveThumb, thumb, false);
    default:
      return false;
  }
}

LResult OnStepBrowse(PerWindow* window, WParam wParam, LParam lParam) {
  // The low byte is the kind and a higher bit says that the message came from another window of
  // the ring, which must not send it on again; without that bit linked windows would send it to
  // each other without end.
  const std::uint32_t kind = wParam & 0xFF;
  const bool passedOn = (wParam & kStepBrowseNotPassedOn) != 0;
  if (kind == kStepBrowseOff) {
    BMCB::release(std::exchange(window->stepBrowseSet, nullptr));
  } else {
    auto* set = reinterpret_cast<BMCB*>(lParam);
    // The window holds its own reference to the set. It is taken before the old one is released,
    // so handing in the set already held cannot free it in between.
    BMCB::addRef(set);
    BMCB::release(std::exchange(window->stepBrowseSet, set));
    window->undoMoveRecord = PerWindow::getCurrentRecordNumber(window);
    if (!passedOn) {
      window->windowObject().moveBrowsePosition(kMoveNearestStep, 0, false);
      WindowHandle next = norvane::PerWindow::nextInRing(window->window, 3);
      std::vector<WindowHandle> others;
      // The ring is gathered before anything is sent, so the walk does not depend on what the
      // receiving windows do to their links. Switching off takes the other branch and is not sent
      // to the ring.
      while (next != 0 && next != window->window) {
        others.push_back(next);
        next = norvane::PerWindow::nextInRing(next, 3);
      }
      for (WindowHandle other : others) {
        SendMessage(other, kRecordStepBrowse, kind | kStepBrowseNotPassedOn, lParam);
      }
    }
  }
  // Narrowed to a signed byte; EndStepBrowseMode reads -1 here as no kind set.
  window->stepBrowseKind = static_cast<std::int8_t>(kind);
  if (IsActiveWindow(window)) TheBrowseModeParts().showStepBrowseKind(window->stepBrowseKind);
  TheBrowseModeParts().refreshToolbarGroup(0);
  if (kind == kStepBrowseOff || passedOn) return 0;
  // The jump to the nearest step above only set the position, so the update and the linked windows
  // are dealt with here. Windows that were passed the message returned earlier and get their
  // position from this call.
  window->afterMove();
  return 1;
}

// Returns 1 when the target lies in the selection, even if it is already current, and 0 for an
// empty selection, a record not in it or a position out of range. Only the recorded kind takes -1
// as the last record and writes a macro statement.
LResult OnGoTo(PerWindow* window, WParam kind, LParam value) {
  const std::int32_t records = SelectionCount(window);
  if (records == 0) return 0;
  std::int32_t position = static_cast<std::int32_t>(value);
  if (kind == kGoToRecordNumber) {
    if (Scan::find(CurrentScan(window), static_cast<std::uint32_t>(value), &position) != 1) {
      return 0;
    }
  } else if (kind == kGoToPositionRecorded && position == -1) {
    position = records - 1;
  }
  if (position < 0 || position >= records) return 0;
  window->moveTo(position);
  if (kind == kGoToPositionRecorded) {
    if (value == -1) {
      TheMacroRecorder().recordStatement("LastRecord");
    } else {
      // Macros count from 1, positions from 0: going to position 0 is recorded as RecordPosition =
      // 1.
      RecordValue("RecordPosition", position + 1);
    }
  }
  return 1;
}

bool IsCircular(PerWindow* window, const void* asking) {
  return selection::IsCircularLink(
      window->currentLevel,
      const_cast<norvane::PerWindow*>(static_cast<const norvane::PerWindow*>(asking)));
}

bool OnlyDisplays(const Format* format) {
  // A null format, or one that is not a formats::Format, fails the cast and so counts as not
  // display-only.
  const auto* layout = dynamic_cast<const formats::Format*>(format);
  return layout != nullptr && formats::Format::isDisplayOnly(layout) != 0;
}

// The slot (and for fields the field item) under the cursor for kinds 3,
// 4 and 11; the status on failure.
std::int32_t CheckUnderCursor(PerWindow* window, LinkQuery* query, bool field) {
  BrowseModeParts& parts = TheBrowseModeParts();
  const int slot = parts.slotUnderCursor(window);
  // What is found is outlined; nothing found takes the outline away.
  parts.setPickOutline(window, -1, 0);
  // The outline was taken away just before, so each failure from here on leaves none behind, and
  // only a successful answer draws one.
  if (slot < 0) return kLinkNoSlot;
  const std::int32_t record = PerWindow::getRecordNumber(window, slot);
  if (record < 0) return kLinkNoRecord;
  if (!field) {
    query->value1 = record;
    query->value2 = 1;
    parts.setPickOutline(window, slot, 0);
    return 0;
  }
  const int item = parts.fieldItemUnderCursor(window, slot);
  // A field item must lie in 0 to 0x3FFF; -1 has bit 0x8000 set and is turned down by the first
  // test.
  if ((item & 0x8000) != 0 || item > 0x3FFF) return kLinkNoField;
  query->value1 = item;
  query->value2 = static_cast<std::intptr_t>(window->window);
  parts.setPickOutline(window, slot, item);
  return 0;
}

// Fills the query's values and returns 0, or returns the status that says why a link is
// impossible. The caller has zeroed both values, so an unknown kind answers success with nothing
// in them. The order of the tests decides which reason is reported when several apply: kind 2
// names the same window before another format file, while kind -2 reports edit mode first.
std::int32_t AnswerLinkQuery(PerWindow* window, std::int32_t kind, LinkQuery* query) {
  const bool otherFile = query->asking != window->formatFile;
  // The asker may give either the PerWindow or its SWindow object, so both addresses are compared.
  const bool self = query->askingObject == static_cast<const norvane::PerWindow*>(window) ||
                    query->askingObject == &window->windowObject();
  const auto thisWindow = static_cast<std::intptr_t>(window->window);
  switch (kind) {
    case 1:
      if (otherFile) return kLinkOtherFormatFile;
      if (query->askingObject != nullptr && OnlyDisplays(window->format)) {
        return kLinkTargetEditing;
      }
      query->value2 = reinterpret_cast<std::intptr_t>(window->format);
      return 0;
    case 2:
    case 8:
      if (self) return kLinkSameWindow;
      if (otherFile) return kLinkOtherFormatFile;
      // Tested after the cheaper checks, and only for the kinds that tie one window's selection to
      // another's.
      if (IsCircular(window, query->askingObject)) return kLinkCircular;
      if (kind == 2) {
        query->value1 = thisWindow;
        query->value2 = reinterpret_cast<std::intptr_t>(window->currentLevel);
      } else {
        query->value2 = thisWindow;
      }
      return 0;
    case 3:
      if (otherFile) return kLinkNoField;
      return CheckUnderCursor(window, query, false);
    case 4:
      if (otherFile) return kLinkOtherFormatFile;
      return CheckUnderCursor(window, query, true);
    case 11:
      // For this kind asking is compared with the window itself rather than with its format file.
      if (query->asking == static_cast<const norvane::PerWindow*>(window)) return kLinkSameWindow;
      return CheckUnderCursor(window, query, true);
    case 6:
      query->value1 = reinterpret_cast<std::intptr_t>(window->fontSet());
      return 0;
    case 9: {
      if (self) return kLinkSameWindow;
      if (otherFile) return kLinkNoField;
      const auto* other = static_cast<const norvane::PerWindow*>(query->askingObject);
      // A record number is handed out only to a window in the same ring 3, which therefore browses
      // together with this one.
      if (other == nullptr || !norvane::PerWindow::sameRingKey(window, 3, other)) {
        return kLinkNotSameRing;
      }
      const std::int32_t record = PerWindow::getCurrentRecordNumber(window);
      if (record < 0) return kLinkNoRecord;
      query->value1 = record;
      query->value2 = thisWindow;
      return 0;
    }
    case -1:
    case -3:
      if (window->inEditMode() && query->askingObject != nullptr &&
          OnlyDisplays(static_cast<const norvane::PerWindow*>(query->askingObject)->getFormat())) {
        return kLinkTargetEditing;
      }
      if (otherFile) return kLinkOtherFormatFile;
      query->value2 = thisWindow;
      return 0;
    case -6:
      query->value2 = thisWindow;
      return 0;
    case -2:
      if (window->inEditMode()) return kLinkTargetEditing;
      if (otherFile) return kLinkOtherFormatFile;
      if (self) return kLinkSameWindow;
      if (IsCircular(window, query->askingObject)) return kLinkCircular;
      query->value2 = thisWindow;
      return 0;
    default:
      return 0;
  }
}

// Kind 1 switches the extra text alone on and off; kind 2 ends that state and switches the split.
// From a splitY of 120, kind 2 gives 0 and records ExtraText = 0; sent again it gives -1 and
// records 2. The old height is not restored.
void OnExtraText(PerWindow* window, WParam which) {
  if (which == 1) {
    window->extraTextOnly = !window->extraTextOnly;
  } else {
    window->extraTextOnly = false;
    window->splitY = window->splitY == 0 ? -1 : 0;
  }
  TheBrowseModeParts().layOutPanes(window, kLayoutSizeChanged);
  TheBrowseModeParts().refreshToolbarGroup(3);
  RecordValue("ExtraText", window->extraTextOnly ? 1 : window->splitY != 0 ? 2 : 0);
}

// Message 1030: the current level's records in a new order.
void OnNewOrder(PerWindow* window, selection::IDESC* order, const selection::FieldSpec* spec) {
  Level* level = window->currentLevel;
  if (level == nullptr) return;
  // Position and page are reset directly, since moveTo would do nothing at position 0 even though
  // another record now stands there. Windows in the ring are not moved by this.
  window->browsePosition = 0;
  window->pageFirst = -1;
  Scan::attach(level->records, order, level->bitmap);
  RequestUpdate(window, kUpdateAfterMove);
  // Without a specification the level keeps the sequence it had.
  if (spec != nullptr) level->sequence = *spec;
  if (IsActiveWindow(window)) {
    Refresh(window);
    TheBrowseModeParts().refreshToolbarGroup(2);
  }
  NoteRecordMoved(window);
}

// Messages 1035 and 1053: database 0 passes the notice on to the other
// windows on this window's database.
void OnRecordChanged(PerWindow* window, std::uint32_t message, WParam database, LParam record) {
  // Handles are gathered before sending because a receiver might change the list of windows. The
  // copies carry the database, so receivers take the lower branch and do not pass them on again.
  // This window itself only relays and does not handle the change.
  if (database == 0) {
    if (window->database == nullptr) return;
    std::vector<WindowHandle> siblings;
    for (PerWindow* p = PerWindow::first(); p != nullptr; p = p->nextPerWindow()) {
      if (p != window && p->database == window->database && p->window != 0) {
        siblings.push_back(p->window);
      }
    }
    for (WindowHandle sibling : siblings) {
      SendMessage(sibling, message, reinterpret_cast<WParam>(window->database), record);
    }
    return;
  }
  if (reinterpret_cast<LFCB*>(database) != window->database) return;
  PerWindow::noteRecordChanged(window, static_cast<std::int32_t>(record), -1);
  // Both messages note the change, but only this one refreshes the toolbar and fires the event.
  if (message == kRecordChanged) {
    TheBrowseModeParts().refreshToolbarGroup(1);
    window->fire(3);
  }
}

// Message 1332: a format replaced by another.
void OnFormatReplaced(PerWindow* window, const FormatReplacement* change) {
  // A serial of 0 addresses any window; another value only the window with that serial number.
  if (change == nullptr || (change->serial != 0 && change->serial != window->serialNumber)) return;
  // With no old format named, the new one is taken like a user's change: mode 2 keeps the present
  // format as the one to switch back to. A replacement of the current format below uses mode 0,
  // which leaves previousFormat and the split as they are.
  if (change->oldFormat == nullptr) {
    SendMessage(window->window, kRecordChangeFormat, reinterpret_cast<WParam>(change->newFormat),
                2);
    return;
  }
  // Dropped so that switching back cannot bring up the replaced format; the window gives up its
  // own reference.
  if (change->oldFormat == window->previousFormat) {
    window->previousFormat->release();
    window->previousFormat = nullptr;
  }
  if (change->oldFormat == window->format) {
    SendMessage(window->window, kRecordChangeFormat, reinterpret_cast<WParam>(change->newFormat),
                0);
  }
}

// Message 1333: the window on the old format file takes the new one and
// forgets the format to switch back to, which belongs to the old file.
void OnFormatFileReplaced(PerWindow* window, const FormatFileReplacement* change) {
  if (change == nullptr || change->oldFile == nullptr || change->oldFile != window->formatFile) {
    return;
  }
  // The new file is set before the format is loaded at the end, so that the load finds the window
  // on the new file.
  window->setFormatFile(change->newFile);
  // The window's Database object follows it to the new file.
  if (SDatabase* object = window->windowObject().databaseObject()) {
    object->setFormatFile(change->newFile);
  }
  if (window->previousFormat != nullptr) {
    window->previousFormat->release();
    window->previousFormat = nullptr;
  }
  if (change->format != window->format) {
    TheBrowseModeParts().loadFormatNamedAs(window, change->format);
  }
}

// The submenu of the menu (or of its submenus) that holds the command;
// null when none does.
MenuHandle SubmenuHolding(MenuHandle menu, int command) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MenuHandle sub = GetSubMenu(menu, i);
    if (sub == nullptr) continue;
    const int items = GetMenuItemCount(sub);
    for (int j = 0; j < items; ++j) {
      if (GetMenuItemID(sub, j) == command) return sub;
    }
    if (MenuHandle deeper = SubmenuHolding(sub, command); deeper != nullptr) return deeper;
  }
  return nullptr;
}

// The format's keyboard map, else the program's own.
LResult KeyboardMapFor(const PerWindow* window) {
  const formats::Format* layout = LayoutOf(window);
  KeyboardMap* map = layout != nullptr ? layout->keyboardMap() : nullptr;
  if (map == nullptr) map = FindKeyboardMapOfKind(kMapBuiltIn);
  return reinterpret_cast<LResult>(map);
}

// The format's toolbar or macro-menu set; 0 (the frame's own) when it has
// none.
LResult ToolbarSetFor(PerWindow* window, ToolbarSetKind kind) {
  ToolbarSet* set = window->format != nullptr ? window->format->toolbarSet(kind) : nullptr;
  return reinterpret_cast<LResult>(set);
}

// Message 1050: 0 the frame's database-window menu, 1 the keyboard map, 2
// the toolbar set, 3 its Window menu (the submenu that holds New Window),
// 4 the help topic, 5 the mode (browse, 1), 6 the macro-menu set.
LResult OnFrameQuery(PerWindow* window, WParam what) {
  constexpr int kCommandHoldingSubmenu = 151;
  switch (what) {
    case 0:
      return reinterpret_cast<LResult>(TheFrame().menuDatabase);
    case 3: {
      MenuHandle menu = TheFrame().menuDatabase;
      return menu != nullptr
                 ? reinterpret_cast<LResult>(SubmenuHolding(menu, kCommandHoldingSubmenu))
                 : 0;
    }
    case 1:
      return KeyboardMapFor(window);
    case 2:
      return ToolbarSetFor(window, ToolbarSetKind::kViewingToolbar);
    case 6:
      return ToolbarSetFor(window, ToolbarSetKind::kViewingMacroMenu);
    case 4:
      // The topic is an offset from 28020, so a guidanceKind of 3 gives 28023; without a kind it
      // is topic 1.
      return window->guidanceKind != 0 ? 28020 + window->guidanceKind : 1;
    case 5:
      return 1;
    default:
      return 0;
  }
}

// The browse-position pane takes clicks unless a program-wide operation
// runs, the selection is empty, step-browse mode is on or a window in
// edit mode shares the browse position.
bool PositionPaneTakesClicks(PerWindow* window) {
  return BusyOperation() == nullptr && SelectionCount(window) != 0 &&
         window->stepBrowseSet == nullptr && PerWindow::sharingLevel(window->window, true) < 3;
}

// Message 1082 (pane x 0x1000 + the mouse message): a double click on the
// browse position opens Go to record, a click on the step-browse pane ends
// step-browse mode, one on the link-security or database-status pane shows
// its help. True when the click was taken.
bool OnStatusClick(PerWindow* window, WParam wParam) {
  constexpr WParam kPositionPane = 5;
  constexpr WParam kStepBrowsePane = 7;
  constexpr WParam kLinkSecurityPane = 9;
  constexpr WParam kDatabaseStatusPane = 10;
  constexpr std::uint32_t kHelpLinkSecurity = 28008;
  constexpr std::uint32_t kHelpDatabaseRebuild = 28017;
  constexpr std::uint32_t kHelpDatabaseStatus = 28018;
  constexpr std::uint32_t kCommandThisDatabase = 40139;
  // The pane is above the low twelve bits and the mouse message within them: 0x5203 is pane 5 with
  // message 0x203.
  const WParam pane = wParam >> 12;
  const auto mouse = static_cast<std::uint32_t>(wParam & 0xFFF);
  switch (pane) {
    case kPositionPane:
      if (mouse != kMsgLButtonDoubleClick || !PositionPaneTakesClicks(window)) return false;
      TheBrowseModeParts().goToRecord(window);
      return true;
    case kStepBrowsePane:
      // Taken for any mouse message on this pane, and reported as taken even if step-browse mode
      // was already off.
      EndStepBrowseMode(window);
      return true;
    case kLinkSecurityPane:
      if (mouse != kMsgLButtonDown) return false;
      // Help topics follow one another by link-security level, so level 2 opens 28010.
      ShowHelpTopic(kHelpLinkSecurity +
                    static_cast<std::uint32_t>(Automation().activeWindowLinkSecurity()));
      return true;
    case kDatabaseStatusPane: {
      if (mouse != kMsgLButtonDown) return false;
      bool flag = false;
      const int status = Automation().activeDatabaseStatus(&flag);
      if (status == 0) {
        // The window's parent is the MDI client and that one's parent the frame. The command is
        // posted, so it runs after this click has been handled.
        const WindowHandle frame = GetParent(GetParent(window->window));
        if (frame != 0) PostLocalMessage(frame, kMsgCommand, kCommandThisDatabase, 0);
        return true;
      }
      ShowHelpTopic(status == 3 ? kHelpDatabaseRebuild : kHelpDatabaseStatus);
      return true;
    }
    default:
      return false;
  }
}

// The panes laid out again for a changed layout; a minimised window does
// it when it is shown again.
void LayOutAgain(PerWindow* window) {
  if (IsMinimised(window)) {
    window->updateFlags |= kUpdateChangedWhileMinimised;
  } else {
    TheBrowseModeParts().layOutPanes(window, kLayoutComplete);
  }
}

}  // namespace

void BrowseModeParts::tell(PerWindow* window, std::uint32_t text, std::uint32_t caption) {
  ShowInstalledMessageBox(window != nullptr ? window->window : 0, 0, LoadUiText(text).c_str(),
                          LoadUiText(caption).c_str(), kMbOk | kMbIconAsterisk);
}

// A progress display that exists but is not active does not count, so callers can take null to
// mean that nothing is running.
ProgressDisplay* BusyOperation() {
  ProgressDisplay* progress = CurrentStatusProgress();
  return progress != nullptr && progress->isActive() != 0 ? progress : nullptr;
}

// Asks the MDI client, the window's parent, which child is active. A zero handle or a window
// without a parent is not active.
bool IsActiveChild(WindowHandle window) {
  const WindowHandle client = GetParent(window);
  return window != 0 && client != 0 &&
         static_cast<WindowHandle>(SendMessage(client, kMsgMdiGetActive, 0, 0)) == window;
}

std::string LoadUiText(std::uint32_t id) {
  char buffer[512];
  const int length = LoadInstalledUiString(id, buffer, sizeof buffer);
  // A length of 0 or less gives an empty string, so the unfilled buffer is not read.
  return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

BrowseModeParts& TheBrowseModeParts() { return *g_parts; }

// Returns null when the defaults were in place, so passing the result back in later restores the
// earlier state either way. Only the pointer is kept: the parts must stay alive until others are
// installed.
BrowseModeParts* InstallBrowseModeParts(BrowseModeParts* parts) {
  BrowseModeParts* previous = g_parts == &g_defaultParts ? nullptr : g_parts;
  g_parts = parts != nullptr ? parts : &g_defaultParts;
  return previous;
}

void ResetBrowseStateForTests() { g_thumbStart = 0; }

bool EndStepBrowseMode(PerWindow* window) {
  // Either the set or the kind is enough to count as step-browse mode. Otherwise nothing is sent
  // and no macro statement is written.
  if (window->stepBrowseSet == nullptr && window->stepBrowseKind == -1) return false;
  SendMessage(window->window, kRecordStepBrowse, kStepBrowseOff, 0);
  TheMacroRecorder().recordStatement("StepBrowseMode=False");
  return true;
}

std::int32_t SelectionCount(const PerWindow* window) {
  return static_cast<std::int32_t>(Scan::count(CurrentScan(window)));
}

// Twice the range is scaled and then halved, which rounds to the nearest thumb place; the last
// position gives exactly the full range. The division is by records - 1, so callers must make sure
// there are at least two records.
int PageScrollPosition(std::int32_t position, std::int32_t records) {
  return (MulDiv(2 * kPageScrollRange, position, records - 1) + 1) / 2;
}

// Refuses while an operation is running or the selection is empty. In step-browse mode the caller
// still has to run afterMove; otherwise moveTo does it. True means that the key was a move, not
// that the position changed: Left at position 0 returns true and stays.
bool SWindow::moveBrowsePosition(std::int32_t key, std::int32_t count, bool toEnd) {
  PerWindow* window = owner_;
  const std::int32_t records = SelectionCount(window);
  if (BusyOperation() != nullptr || records == 0) return false;
  if (window->stepBrowseSet != nullptr) return MoveByStep(window, key, count, toEnd);
  std::int64_t target = 0;
  if (!KeyTarget(window, key, count, toEnd, &target)) return false;
  // The selection is not empty here, so the result lies in 0 to records - 1. Page up from position
  // 2 with four slots asks for -2 and gets 0.
  if (target > records - 1) target = records - 1;
  if (target < 0) target = 0;
  const auto p = static_cast<std::int32_t>(target);
  if (key == kMoveThumb) {
    // A thumb move is recorded by the position reached, because the raw thumb value depends on the
    // number of records; keys are recorded as pressed, before clamping.
    RecordValue("RecordPosition", p + 1);
  } else {
    RecordKeyMove(key, count, toEnd, window->slotCount());
  }
  TraceLog(1, 0, "New browse position = %d", p);
  window->moveTo(p);
  return true;
}

// Does nothing when the position is unchanged, so a caller whose records changed under the same
// position must ask for a refill itself.
void PerWindow::moveTo(std::int32_t position) {
  if (position == browsePosition) return;
  browsePosition = position;
  afterMove();
}

void PerWindow::afterMove() {
  RequestUpdate(this, kUpdateAfterMove);
  // The windows of ring 3 are gathered first: unlinking one changes the walk.
  std::vector<WindowHandle> linked;
  for (WindowHandle w = nextInRing(window, 3); w != 0 && w != window; w = nextInRing(w, 3)) {
    linked.push_back(w);
  }
  bool told = false;
  for (WindowHandle w : linked) {
    PerWindow* other = fromWindow(w);
    // Windows already at this position are skipped, so an unchanged position disturbs no one, not
    // even a window in edit mode.
    if (other == nullptr || other->browsePosition == browsePosition) continue;
    if (other->inEditMode()) {
      // A window being edited must not have its record moved away, so it leaves the ring instead.
      // The message is shown once, however many windows are unlinked.
      unlink(other, 3);
      if (!told) TheBrowseModeParts().tell(this, kTextSameBrowseUnlinked, kTextSameBrowseCaption);
      told = true;
      continue;
    }
    // Written directly rather than through moveTo, which would make the other window run its own
    // afterMove and walk the same ring again.
    other->browsePosition = browsePosition;
    RequestUpdate(other, kUpdateAfterMove);
    NoteRecordMoved(other);
  }
  BrowseModeParts& parts = TheBrowseModeParts();
  parts.showPosition(this, browsePosition);
  parts.refreshToolbarGroup(1);
  const std::int32_t records = SelectionCount(this);
  // Left alone during a drag, and with fewer than two records, where PageScrollPosition would
  // divide by zero.
  if (g_thumbStart == 0 && records > 1) {
    parts.setPageScrollPosition(this, PageScrollPosition(browsePosition, records));
  }
}

void PerWindow::changeFormat(Format* newFormat) {
  // A window that exists takes the change through its message handling, which ends in applyFormat
  // with the same mode; before that it is applied directly.
  if (window != 0) {
    SendMessage(window, kRecordChangeFormat, reinterpret_cast<WParam>(newFormat), 2);
  } else {
    applyFormat(newFormat, 2);
  }
}

// Mode 2 keeps the present format to switch back to; any mode but 0 also sets the split anew from
// the new layout. Font, slots and ID field state must be settled before LayOutAgain uses them.
void PerWindow::applyFormat(Format* newFormat, int mode) {
  BrowseModeParts& parts = TheBrowseModeParts();
  if (mode == 2) {
    // The reference for previousFormat is taken before the older one is released and before
    // setFormat replaces the format, so the format stays alive even when both pointers are the
    // same.
    if (format != nullptr) format->addRef();
    if (previousFormat != nullptr) previousFormat->release();
    previousFormat = format;
  }
  setFormat(newFormat);
  hasPrintSpecification = false;
  if (FontSet* own = parts.formatFontSet(this, newFormat); own != nullptr) {
    viewFlags &= ~0x2u;
    setFontSet(own);
  }
  for (int i = 0; i < slotCount(); ++i) {
    // Each slot gives up its text generator, so none made under the former format is used for the
    // new one.
    formats::TextGenerator::releaseUse(std::exchange(slot(i)->generator, nullptr));
  }
  const auto* layout = dynamic_cast<const formats::Format*>(newFormat);
  const int state = layout != nullptr ? layout->idFieldState() : 0;
  // A non-zero second byte of the state asks for the split: 0x0100 gives -1, 0x0001 gives 0. Both
  // leave idFieldShown non-zero.
  if (mode != 0) splitY = (state & 0xFF00) != 0 ? -1 : 0;
  idFieldShown = static_cast<std::uint16_t>(state & 0xFFFF);
  parts.recomputeFaceMetrics(this);
  // Applies in mode 0 as well: without the field a split or extra text kept from the former format
  // would have nothing to show.
  if (idFieldShown == 0) {
    splitY = 0;
    extraTextOnly = false;
  }
  parts.refreshToolbarGroup(3);
  LayOutAgain(this);
  if (IsActiveWindow(this)) Refresh(this);
  parts.refreshToolbarGroup(0);
  Refresh(this);
}

void PerWindow::takeOwnFontSet(FontSet* set) {
  if (set == nullptr) return;
  // The flag is set before the message, so it is in place while the font set is applied. The 1
  // sent along makes applyFontSet clear the mark for updates from another window.
  viewFlags |= kViewOwnFontSet;
  SendMessage(window, kRecordSetFontSet, 1, reinterpret_cast<LParam>(set));
}

// Squeezes the split into 16 bits: 40000 becomes 32767, and anything below -1 becomes -1.
// restorePaneMeasurements reads the pair back.
void PerWindow::paneMeasurements(std::int16_t* first, std::int16_t* second) {
  *first = static_cast<std::int16_t>(std::clamp<std::int32_t>(splitY, -1, INT16_MAX));
  *second = extraTextOnly ? 1 : 0;
}

void PerWindow::restorePaneMeasurements(std::int16_t first, std::int16_t second) {
  // Kept even when the format has no ID field and the rest is skipped.
  workspaceX = first;
  workspaceY = second;
  // Without the extra-text field the window has neither a split nor the
  // extra text alone.
  if (idFieldShown == 0) return;
  splitY = std::max<std::int32_t>(first, -1);
  extraTextOnly = second != 0;
  LayOutAgain(this);
  Refresh(this);
}

void PerWindow::applyFontSet(FontSet* set, WParam relayout) {
  // Setting the font set already in use costs no new layout.
  if (set == nullptr || set == fontSet()) return;
  setFontSet(set);
  TheBrowseModeParts().recomputeFaceMetrics(this);
  LayOutAgain(this);
  if (relayout == 0) {
    updateFlags |= kUpdateFromOtherWindow;
  } else {
    updateFlags &= ~kUpdateFromOtherWindow;
  }
}

void PerWindow::setSelection(Level* newLevel) {
  TraceLog(1, 0, "%X: WMC_SETSELECTION", static_cast<unsigned>(window));
  // A window in edit mode keeps its selection and leaves ring 3 instead, after telling the user;
  // the new level is not applied.
  if (inEditMode()) {
    TheBrowseModeParts().tell(this, kTextSameSelectionUnlinked, kTextSameSelectionCaption);
    unlink(this, 3);
    return;
  }
  // Read before applyLevel, which switches the selection and sets the position to 0, after which
  // the old record could no longer be found.
  undoMoveRecord = getCurrentRecordNumber(this);
  invalidateHighlights();
  applyLevel(newLevel);
  // Invalidated on both sides of the change, so highlights belonging to the old selection and to
  // the new one are both drawn again.
  invalidateHighlights();
  fire(4);
  if (IsActiveWindow(this)) Refresh(this);
  Automation().statusListener()->selectionChanged(window);
  // Goes back to the record the level remembers. If it is no longer in the selection, OnGoTo finds
  // nothing and the window stays at position 0.
  if (newLevel != nullptr && newLevel->rememberedRecord != -1) {
    SendMessage(window, kRecordGoTo, kGoToRecordNumber, newLevel->rememberedRecord);
  }
}

void PerWindow::applyLevel(Level* newLevel) {
  // Set directly, so the position is 0 even for an empty or null level and no linked window is
  // moved from here.
  browsePosition = 0;
  pageFirst = -1;
  RequestUpdate(this, kUpdateAfterMove);
  selection::SetCurrentLevel(this, newLevel);
  updateFlags |= kUpdateSelectionChanged;
  if (hasSelectionFollowers()) relationalUpdatePending = true;
  TheBrowseModeParts().refreshToolbarGroup(0);
}

void PerWindow::setBaseset(BMCB* bitmap) {
  // Climbs from the current level to number 0, or to the topmost one if none has that number.
  // Without any level nothing is set.
  Level* base = currentLevel;
  while (base != nullptr && base->number != 0 && base->parent != nullptr) base = base->parent;
  if (base == nullptr) return;
  Level::setBitmap(base, bitmap);
  // The scan must be attached again to the new bitmap; the count it returns is the level's record
  // count.
  base->recordCount = static_cast<std::int32_t>(Scan::attach(base->records, nullptr, bitmap));
  TraceLog(1, 0, "QorvMDIChild(%X): baseset of %d records", static_cast<unsigned>(window),
           static_cast<int>(base->recordCount));
  // A page filled before the records were known is filled again: the
  // layout that follows changes the slot count (which refills) only when
  // its faces are of another height.
  if (base == currentLevel) Refill(this);
  Automation().statusListener()->recordCount(window);
}

void PerWindow::restrictToRecords(BMCB* keep) {
  // Treats the current level and each one above it, taking out the records it has beyond keep. A
  // level of records 1, 2, 3 and 5 with 2 and 3 kept loses 1 and 5. If a bitmap cannot be created,
  // the walk stops and the levels further up stay as they are.
  for (Level* level = currentLevel; level != nullptr; level = level->parent) {
    BMCB* removed = BMCB::create();
    if (removed == nullptr) return;
    // The work is done on a copy, so the level's own bitmap is changed only by removeRecords. A
    // level that loses nothing is skipped, and then the last deleted record is not forgotten on
    // its account.
    if (BMCB::copyFrom(removed, level->bitmap) == kStatusOk &&
        BMCB::maskWith(removed, keep, true) == kStatusOk && !BMCB::isEmpty(removed)) {
      ForgetLastDeletedRecord(this);
      TheBrowseModeParts().removeRecords(this, removed);
    }
    BMCB::release(removed);
  }
}

// Returns false for a message it does not know. For the others result holds the answer, and passOn
// tells the caller whether the message should still go further; both start as 0 and false, so a
// case sets only what differs.
bool HandleBrowseMessage(PerWindow* window, std::uint32_t message, WParam wParam, LParam lParam,
                         LResult* result, bool* passOn) {
  *result = 0;
  *passOn = false;
  BrowseModeParts& parts = TheBrowseModeParts();
  switch (message) {
    case kRecordExtraText:
      *passOn = true;
      // A minimised window leaves the panes unchanged but still lets the message go on.
      if (IsMinimised(window)) return true;
      if (wParam != 1 && wParam != 2) {
        *passOn = false;
        return true;
      }
      OnExtraText(window, wParam);
      return true;
    case kRecordOrderedResult:
      OnNewOrder(window, reinterpret_cast<selection::IDESC*>(wParam),
                 reinterpret_cast<const selection::FieldSpec*>(lParam));
      return true;
    case kRecordChanged:
    case kRecordDataChanged:
      OnRecordChanged(window, message, wParam, lParam);
      return true;
    case kRecordFieldValue:
    case kRecordFieldValueAlt:
      RequestUpdate(window, kUpdateCurrentField);
      PerWindow::setCurrentFieldValue(window, static_cast<std::int32_t>(wParam));
      if (lParam != 0) window->highlightItem = -1;
      Refresh(window);
      *passOn = true;
      return true;
    case kRecordFormatReplaced:
      OnFormatReplaced(window, reinterpret_cast<const FormatReplacement*>(lParam));
      return true;
    case kRecordFormatFileReplaced:
      OnFormatFileReplaced(window, reinterpret_cast<const FormatFileReplacement*>(lParam));
      return true;
    case kRecordFrameQuery:
      *result = OnFrameQuery(window, wParam);
      return true;
    case kRecordStatusClick:
      *passOn = !OnStatusClick(window, wParam);
      return true;
    case kRecordScrollFront:
      ScrollPaneH(window->hFront, kScrollToPosition, static_cast<int>(wParam), window, 1);
      ScrollPaneV(window->hFront, kScrollToPosition, static_cast<int>(lParam), window, 1);
      PostLocalMessage(window->window, kRecordEditIdle1049, 3, 0);
      return true;
    case kRecordIdFieldShown:
      *result = window->idFieldShown;
      return true;
    case kRecordCurrentRecord: {
      // The record at the browse position, with a use for the asker (a
      // relational search reads its field's words).
      RECHDR* record = PerWindow::getCurrentRecord(window);
      if (record != nullptr) RECHDR::addRef(record);
      *result = reinterpret_cast<LResult>(record);
      return true;
    }
    case kRecordChangeFormat:
      window->applyFormat(reinterpret_cast<Format*>(wParam), static_cast<int>(lParam));
      return true;
    case kRecordLevelChanged:
      window->setSelection(reinterpret_cast<Level*>(lParam));
      return true;
    case kRecordKeep: {
      const Status kept =
          selection::KeepOrClearKept(window, wParam, reinterpret_cast<const char16_t*>(lParam));
      TraceLog(1, 0, "%X: keep selection: %d", static_cast<unsigned>(window->window),
               static_cast<int>(kept));
      return true;
    }
    case kRecordForgetPendingField:
      window->pendingFieldIndex = -1;
      RequestUpdate(window, kUpdateCurrentField);
      return true;
    case kRecordShowPosition: {
      const std::int32_t records = SelectionCount(window);
      if (g_thumbStart == 0 && records > 1) {
        parts.setPageScrollPosition(window, PageScrollPosition(window->browsePosition, records));
      }
      *result = 1;
      return true;
    }
    case kRecordPageScroll:
      // A step-browse move only sets the position; the update follows here.
      if (OnPageScroll(window, wParam)) {
        // In ordinary browsing moveTo has already done this if the position changed; the second
        // run then finds the linked windows at the same position and skips them.
        window->afterMove();
        *result = 1;
      }
      return true;
    case kRecordFetch: {
      auto* query = reinterpret_cast<LinkQuery*>(lParam);
      if (query == nullptr) return true;
      query->status = 0;
      // Cleared first, so an answer that fails or sets only one value leaves no remains of an
      // earlier query.
      query->value1 = query->value2 = 0;
      query->status = AnswerLinkQuery(window, static_cast<std::int32_t>(wParam), query);
      return true;
    }
    case kRecordGoTo:
      *result = OnGoTo(window, wParam, lParam);
      return true;
    case selection::kMsgRecordAddedAt:
      OnRecordAdded(window, static_cast<std::int32_t>(lParam));
      *passOn = true;
      return true;
    case selection::kMsgRecordRemovedAt:
      // The meaning of lParam depends on wParam: a position for one record, a bitmap of former
      // positions for several. With any other value nothing is moved, but the message still goes
      // on.
      if (wParam == selection::kRecordChangeOne) {
        OnOneRecordRemoved(window, static_cast<std::int32_t>(lParam));
      } else if (wParam == selection::kRecordChangeBitmap) {
        OnRecordsRemoved(window, reinterpret_cast<const BMCB*>(lParam));
      }
      *passOn = true;
      return true;
    case kRecordSelectionBitmap:
      *result = window->currentLevel != nullptr
                    ? reinterpret_cast<LResult>(window->currentLevel->bitmap)
                    : 0;
      return true;
    case kRecordSetFontSet:
      window->applyFontSet(reinterpret_cast<FontSet*>(lParam), wParam);
      *passOn = true;
      return true;
    case kRecordStepBrowse:
      *result = OnStepBrowse(window, wParam, lParam);
      return true;
    case kRecordRefresh:
      Refresh(window);
      *passOn = true;
      return true;
    case kRecordsAdded:
      if (reinterpret_cast<LFCB*>(wParam) == window->database) {
        // An lParam of -1 names no records; the window is only marked, and the parts are not
        // called.
        if (lParam == -1) {
          window->viewFlags |= kViewRecordsAdded;
        } else {
          parts.recordsAdded(window, lParam);
        }
        if (IsActiveWindow(window)) {
          Refresh(window);
          parts.refreshToolbarGroup(0);
        }
      }
      *passOn = true;
      return true;
    case kRecordReloadFormat:
      if (reinterpret_cast<LFCB*>(wParam) == window->database) parts.reloadFormat(window);
      *passOn = true;
      return true;
    case kRecordForgetDeleted:
      ForgetLastDeletedRecord(window);
      *passOn = true;
      return true;
    case kRecordPane:
      *result = wParam == 2 ? static_cast<LResult>(window->hFront) : 0;
      return true;
    case kRecordClose:
      // Conversations are ended first, while the window still exists; the default handling of the
      // close message destroys it.
      parts.endDdeConversations(window);
      *result = DefMDIChildProc(window->window, kMsgClose, 0, 0);
      return true;
    default:
      return false;
  }
}

}  // namespace norvane::windows
