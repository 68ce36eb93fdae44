/*
 * Turns the mouse, timer, key and context-menu messages of a record window into selections, drags,
 * searches, tagging and edits. RecordWindowInputProc drops presses made while another button is
 * down, answers cursor messages, lets CommonInput deal with what both modes share, and hands the
 * rest to the browse-mode or edit-mode branch. A left press inside the selection only arms the
 * drag tracker; a timer, a longer move or the release then decides between a drag and a click. Any
 * other press may start a mouse selection that holds the capture until EndMouseSelection. All of
 * this lives in one shared g_input, whose parts note the window they belong to, so handlers
 * compare handles before acting.
 */
#include "Client/Program/Source/windows/RecordWindowInput.h"

#include <cstdlib>

#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/MainLoop.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/CommandState.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/FieldPick.h"
#include "Client/Program/Source/windows/PaneScrolling.h"
#include "Client/Program/Source/windows/RecordDragSource.h"
#include "Client/Program/Source/windows/RecordWindowCommands.h"
#include "Client/Program/Source/windows/RecordWindowParts.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// Button bits as mouse messages carry them in wParam. The clicks that CommonInput sends itself
// carry the left bit too, as a real press would.
constexpr WParam kInputLeftButton = 0x0001;
constexpr WParam kInputRightButton = 0x0002;
constexpr WParam kInputMiddleButton = 0x0010;
constexpr std::uint32_t kInputMsgCancelMode = 0x001F;
constexpr std::uint32_t kInputMsgContextMenu = 0x007B;
constexpr WParam kInputEscape = 27;
constexpr LParam kInputKeyWasDown = 0x40000000;
// Used when win.ini has no usable value: the delay is in milliseconds for SetTimer, the distance
// in the units of mouse points.
constexpr int kInputDefaultDragDelay = 200;
constexpr int kInputDefaultDragMinDist = 2;
// The right-click search's mark for a click outside fields. InputHit says -1 for that;
// RightClickSearchDown turns it into this value, which is also what showSearchMenu and
// runFieldSearch receive.
constexpr int kOutsideFields = -2;
// Which button holds the mouse selection, so that only the release of that button ends it.
constexpr int kMouseSelectionLeft = 1;
constexpr int kMouseSelectionMiddle = 4;
// Field attribute bits: indexed (with one of the word bits), and the mask
// the indexed test reads.
constexpr std::uint16_t kAttributeIndexMask = 0x98;
constexpr std::uint16_t kAttributeIndexed = 0x80;
constexpr std::uint16_t kAttributeWordBits = 0x03;

// A left press inside the selection that is not yet a drag or a click. The timer or a move beyond
// DragMinDist makes it a drag, the release makes it a click. The client point serves the distance
// test; the screen point and tick go on to the drag as its press.
struct DragTracker {
  bool armed = false;
  WindowHandle window = 0;
  Point client;
  Point screen;
  std::uint32_t tick = 0;
};

// Active from StartMouseSelection to EndMouseSelection. During that time the window has been given
// the capture and the auto-extend timer, so the record must be ended through EndMouseSelection and
// not just cleared.
struct MouseSelection {
  bool active = false;
  WindowHandle window = 0;
  int button = 0;
};

// What the right press hit, kept so that the release or the timer acts on that field even when the
// mouse has moved since. The window is set from the press until CancelRightClick; timerWindow is
// set only while the timer is pending.
struct RightClickSearch {
  int field = kOutsideFields;
  int slot = -1;
  Point screen;
  bool indexed = true;
  WindowHandle window = 0;
  WindowHandle timerWindow = 0;
};

// The point of the double-click that asks for edit mode, kept across the command that the
// double-click sends and handed out once by TakeEditClick.
struct EditClickNote {
  WindowHandle window = 0;
  Point client;
};

struct InputState {
  DragTracker drag;
  MouseSelection selection;
  RightClickSearch right;
  EditClickNote editClick;
  // The last left press in browse mode landed on a picture button. The double-click that may
  // follow is then ignored; every left press that reaches either mode's handler clears it first.
  bool buttonHit = false;
};

// One state for all record windows, not one each: a second window's press replaces what the first
// one had here.
InputState g_input;
RecordInputParts g_defaultInputParts;
RecordInputParts* g_inputParts = &g_defaultInputParts;

// A button message while another button is down.
bool AnotherButtonDown(std::uint32_t message, WParam keys) {
  // The pressed button's own bit is in the keys too, so only the other two are tested. A left
  // press with the right button held has 0x0003; masked with 0x0012 that leaves 0x0002, so it is
  // refused. Releases and moves are let through, or a selection under way could not end.
  switch (message) {
    case kMsgLButtonDown:
    case kMsgLButtonDoubleClick:
      return (keys & (kInputRightButton | kInputMiddleButton)) != 0;
    case kMsgRButtonDown:
    case kMsgRButtonDoubleClick:
      return (keys & (kInputLeftButton | kInputMiddleButton)) != 0;
    case kMsgMButtonDown:
    case kMsgMButtonDoubleClick:
      return (keys & (kInputLeftButton | kInputRightButton)) != 0;
    default:
      return false;
  }
}

// The halves are sign-extended because a captured mouse can be left of or above the window: 0xFFFB
// has to become -5, not 65531.
Point ClientPointOf(LParam lParam) {
  return Point{static_cast<std::int16_t>(lParam & 0xFFFF),
               static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
}

// A context-menu message the keyboard asked for: its point is (-1, -1).
bool FromKeyboard(LParam lParam) { return (lParam & 0xFFFFFFFF) == 0xFFFFFFFF; }

// The reverse of ClientPointOf. Each half is masked so that a negative x does not spill into y:
// (-5, 10) gives 0x000AFFFB.
LParam InputPointParam(Point client) {
  return static_cast<LParam>((static_cast<std::uint32_t>(client.x) & 0xFFFF) |
                             ((static_cast<std::uint32_t>(client.y) & 0xFFFF) << 16));
}

Point InputScreenOf(WindowHandle handle, Point client) {
  Point screen = client;
  MapWindowPoints(handle, 0, &screen, 1);
  return screen;
}

// What lies under a point of the window: the slot (-1 none), the field
// there (-1 outside fields), the point in the slot and on the screen.
struct InputHit {
  int slot = -1;
  int field = -1;
  Point inSlot;
  Point screen;
};

bool IsInputFieldNumber(int hit) { return hit >= 0 && hit <= 0x3FFF; }

// Without a slot only the screen point is filled in; slot and field stay -1 and the point in the
// slot must not be used.
InputHit InputHitAt(PerWindow* window, WindowHandle handle, Point client) {
  InputHit hit;
  hit.screen = InputScreenOf(handle, client);
  // Goes in as a screen point and comes back as the point in the slot, which is why the field test
  // below is given hit.screen and not this variable.
  Point at = hit.screen;
  bool inside = false;
  hit.slot = PerWindow::slotAtPoint(window, &at, &inside);
  if (hit.slot < 0) return hit;
  hit.inSlot = at;
  const int field = FieldItemAtPoint(window, hit.slot, hit.screen);
  // Results outside 0 to 0x3FFF are not field numbers and count as outside fields.
  hit.field = IsInputFieldNumber(field) ? field : -1;
  return hit;
}

// A window that takes no clicks: not yet shown as initialised, or its
// database closed.
bool InputFrozen(const PerWindow* window) {
  return (window->viewFlags & (kViewNotInitialised | kViewDatabaseClosed)) != 0;
}

bool InputBusy() { return BusyOperation() != nullptr; }

// False only while the slot's generator reports the field as pending. A slot without a generator
// counts as present.
bool FieldDataPresent(PerWindow* window, int slot, int field) {
  formats::TextGenerator* generator = PerWindow::getTextGenerator(window, slot);
  return generator == nullptr || !generator->isFieldPending(generator->format(), field);
}

// ---- the drag tracker.

void DisarmDragTracker() {
  // The window can be gone by now, so its timer is killed only when the handle is still valid. The
  // reset below clears the press point, so callers that need it copy it first.
  if (g_input.drag.armed && IsWindow(g_input.drag.window))
    KillTimer(g_input.drag.window, kTimerDragDelay);
  g_input.drag = DragTracker{};
}

void ArmDragTracker(WindowHandle handle, Point client) {
  g_input.drag.armed = true;
  g_input.drag.window = handle;
  g_input.drag.client = client;
  g_input.drag.screen = InputScreenOf(handle, client);
  g_input.drag.tick = GetTickCount();
  // The timer turns a press held still into a drag; it comes back through CommonInput, which
  // compares the handle stored here.
  SetTimer(handle, kTimerDragDelay, static_cast<std::uint32_t>(DragDelay()));
}

void MouseMoveAt(PerWindow* window, WindowHandle handle, Point client);

// The press of the drag that starts now.
DragPress g_dragPress;

void StartSelectionDrag(PerWindow* window, WindowHandle handle) {
  // Copied before DisarmDragTracker wipes the tracker. g_dragPress likewise has to be filled
  // before startDrag, which passes it on.
  const Point press = g_input.drag.client;
  g_dragPress = DragPress{true, g_input.drag.tick, g_input.drag.screen};
  DisarmDragTracker();
  TheRecordInputParts().startDrag(window);
  // In edit mode the press point is played as a first move, so a drag inside the window, if one
  // has started, knows its position before the mouse moves again.
  if (window->inEditMode()) MouseMoveAt(window, handle, press);
}

// The press lies inside the selection of the current record: the tracker
// is armed. False when there is nothing to drag there.
bool ArmDragIfInSelection(PerWindow* window, WindowHandle handle, Point client) {
  const EditState& edit = window->edit;
  if ((edit.batchFlags & kBatchUnderWay) != 0 || edit.selectionField < 0) return false;
  const InputHit hit = InputHitAt(window, handle, client);
  // The selection belongs to the current record, so the same field in another slot of the page
  // does not count as inside it.
  if (hit.slot < 0 || hit.slot != window->currentSlotIndex()) return false;
  if (hit.field != edit.selectionField) return false;
  if (!FieldDataPresent(window, hit.slot, hit.field)) return false;
  FieldFunctions& handler = FieldFunctionsFor(window, edit.selectionField);
  if (handler.hasSelection(window) == 0) return false;
  if (handler.isInSelection(window, hit.inSlot.x, hit.inSlot.y) == 0) return false;
  ArmDragTracker(handle, client);
  return true;
}

// Either axis is enough and the limit itself is not: with a distance of 2, a move of (3, 0) starts
// the drag and one of (2, 2) does not.
bool MovedFarEnough(Point from, Point to) {
  const int distance = DragMinDist();
  return std::abs(to.x - from.x) > distance || std::abs(to.y - from.y) > distance;
}

// ---- mouse selections.

void StartMouseSelection(PerWindow* window, WindowHandle handle, int button) {
  // Nothing starts in edit mode while kBatchActionList is set. Callers get no sign of it, but the
  // MouseMoveAt they make next then finds no active selection and extends nothing.
  if (window->inEditMode() && (window->edit.batchFlags & kBatchActionList) != 0) return;
  g_input.selection.active = true;
  g_input.selection.window = handle;
  g_input.selection.button = button;
  // The capture keeps moves coming when the mouse leaves the window, and the timer keeps extending
  // when it stands still. EndMouseSelection undoes both.
  SetCapture(handle);
  SetTimer(handle, kTimerAutoExtend, kAutoExtendMs);
}

// Read from the keyboard state, because a move made by the auto-extend timer has no key flags of
// its own. GetKeyState is negative while a key is down.
std::uint32_t DragKeyState() {
  std::uint32_t keys = 0;
  if (GetKeyState(kVkControl) < 0) keys |= kDragKeyControl;
  if (GetKeyState(kVkShift) < 0) keys |= kDragKeyShift;
  return keys;
}

// One move serves one purpose, in this order: a drag inside the window, a pressed picture button,
// then the mouse selection. The selection is extended only in the window that started it.
void MouseMoveAt(PerWindow* window, WindowHandle handle, Point client) {
  if (InputFrozen(window)) return;
  if (InternalDragIn(handle)) {
    const InputHit hit = InputHitAt(window, handle, client);
    InternalDragMove(window, hit.slot, hit.field, hit.inSlot, hit.screen, DragKeyState());
    return;
  }
  if (TheRecordInputParts().followButton(window, client)) return;
  if (!g_input.selection.active || g_input.selection.window != handle) return;
  const InputHit hit = InputHitAt(window, handle, client);
  Point at = hit.inSlot;
  if (hit.slot < 0) {
    // Off the page (the mouse is captured) the point is one of the pane.
    at = hit.screen;
    MapWindowPoints(0, window->hFront != 0 ? window->hFront : handle, &at, 1);
  }
  FieldFunctionsFor(window, window->edit.selectionField).extendSelectionTo(window, at.x, at.y);
}

// Timer 3435: the held mouse keeps extending the selection where it is.
void AutoExtend(PerWindow* window, WindowHandle handle) {
  if (!g_input.selection.active || g_input.selection.window != handle) return;
  // A timer message carries no mouse point, so the cursor's position is asked for and brought into
  // client coordinates.
  Point at = GetCursorPos();
  MapWindowPoints(0, handle, &at, 1);
  MouseMoveAt(window, handle, at);
}

// ---- the right-click search.

std::uint16_t SearchFieldAttributes(PerWindow* window, int field) {
  // Gives 0 without a format file or with a negative field, which reads as neither indexed nor
  // word-searchable.
  formats::FormatFile* file = FormatFileOf(window);
  return file != nullptr && field >= 0 ? file->fieldAttributes(field) : 0;
}

bool IsSearchIndexedField(PerWindow* window, int field) {
  if (field == kOutsideFields) return true;
  // Of the bits in the mask only 0x80 may be set, and at least one word bit must be: 0x81 passes,
  // 0x89 fails because 0x08 is in the mask, and 0x80 fails for want of a word bit.
  const std::uint16_t attributes = SearchFieldAttributes(window, field);
  return (attributes & kAttributeIndexMask) == kAttributeIndexed &&
         (attributes & kAttributeWordBits) != 0;
}

void CancelRightClick() {
  RightClickSearch& right = g_input.right;
  if (right.timerWindow != 0 && IsWindow(right.timerWindow))
    KillTimer(right.timerWindow, kTimerRightClick);
  right = RightClickSearch{};
}

void ShowSearchPopupMenu(PerWindow* window) {
  // A copy, so that the menu's arguments stay as they are should CancelRightClick reset the shared
  // state meanwhile.
  const RightClickSearch right = g_input.right;
  TheRecordInputParts().showSearchMenu(window, right.field, right.slot, right.indexed,
                                       right.screen);
}

// The press of a right click: remembered for its release or timer; false
// when the context menu takes it.
bool RightClickSearchDown(PerWindow* window, WindowHandle handle, Point client,
                          std::int32_t action) {
  // True here means the press is used up: a frozen window or a running operation gets neither a
  // search nor a context menu.
  if (InputFrozen(window) || InputBusy()) return true;
  const InputHit hit = InputHitAt(window, handle, client);
  // A click outside fields is treated like one on text, so it can search as well. Picture and
  // object fields go to the context menu, and nothing is remembered for their release.
  const int kind = hit.field >= 0 ? FieldKindOf(window, hit.field) : kFieldKindText;
  if (kind == kFieldKindPicture || kind == kFieldKindObject) return false;
  // A timer left from an earlier press would otherwise open the menu for this one.
  CancelRightClick();
  RightClickSearch& right = g_input.right;
  right.field = hit.field >= 0 ? hit.field : kOutsideFields;
  right.slot = hit.slot;
  right.screen = hit.screen;
  right.indexed = IsSearchIndexedField(window, right.field);
  right.window = handle;
  if (action == kPopupActionMenu) {
    ShowSearchPopupMenu(window);
    return true;
  }
  // With both actions the length of the press decides: released within the double-click time it
  // searches, held longer it opens the menu. If no timer can be set the menu opens now, and
  // timerWindow stays 0 so the release does nothing. With any other action the release alone runs
  // the search.
  if (action == kPopupActionBoth) {
    if (SetTimer(handle, kTimerRightClick, GetDoubleClickTime()) != 0) {
      right.timerWindow = handle;
    } else {
      ShowSearchPopupMenu(window);
    }
  }
  return true;
}

// The button is still down when the double-click time has passed.
void RightClickTimer(PerWindow* window, WindowHandle handle) {
  // Window timers repeat, so this one is stopped on its first tick. Clearing timerWindow before
  // the menu tells the release that the menu has had this press.
  KillTimer(handle, kTimerRightClick);
  g_input.right.timerWindow = 0;
  ShowSearchPopupMenu(window);
}

void RightClickSearchUp(PerWindow* window, WindowHandle handle, std::int32_t action) {
  RightClickSearch& right = g_input.right;
  if (right.window != handle) return;
  if (action == kPopupActionBoth && right.timerWindow == 0) return;
  // Read before CancelRightClick, because right refers to the very state that call resets.
  const int field = right.field;
  const bool wordField =
      field == kOutsideFields || (SearchFieldAttributes(window, field) & kAttributeWordBits) != 0;
  CancelRightClick();
  TheRecordInputParts().runFieldSearch(window, wordField ? kCommandSelect : kCommandDataSelect,
                                       field);
}

// ---- browse mode.

// The context menu of the field under a point, its text selected there
// first when the selection is in another field.
void BrowseContextMenu(PerWindow* window, WindowHandle handle, Point client) {
  if (InputFrozen(window) || InputBusy()) return;
  const InputHit hit = InputHitAt(window, handle, client);
  if (hit.slot < 0 || hit.field < 0) return;
  FieldFunctions& handler = FieldFunctionsFor(window, hit.field);
  if (hit.field != window->edit.selectionField) {
    // The old selection is ended through the handler of its own field, which may be of another
    // kind than the clicked one. A click in the field that already holds the selection leaves it
    // as it is.
    FieldFunctionsFor(window, window->edit.selectionField).endSelection(window);
    handler.selectAt(window, hit.slot, hit.field, hit.inSlot.x, hit.inSlot.y, false);
  }
  handler.contextMenuAt(window, hit.slot, hit.field, hit.inSlot.x, hit.inSlot.y, hit.screen.x,
                        hit.screen.y);
}

// The context-menu message in browse mode: from the keyboard (the point
// -1, -1) the text handler's menu at the caret, else the menu of the field
// at the screen point.
void BrowseContextMenuMessage(PerWindow* window, WindowHandle handle, LParam lParam) {
  if (!FromKeyboard(lParam)) {
    Point client = ClientPointOf(lParam);
    MapWindowPoints(0, handle, &client, 1);
    BrowseContextMenu(window, handle, client);
    return;
  }
  if (InputFrozen(window) || InputBusy()) return;
  (void)FieldFunctionsOfKind(kFieldKindText).contextMenuAtCaret(window);
}

// Another slot of the page: the window goes to its record. False when it
// cannot (an operation runs).
bool GoToClickedSlot(PerWindow* window, WindowHandle handle, int slot) {
  // The current slot is accepted even while an operation runs, since the window does not have to
  // move.
  if (slot == window->currentSlotIndex()) return true;
  if (InputBusy()) return false;
  // Slots are counted from the current record's: at position 10 in slot 1, a click on slot 3 gives
  // 10 - 1 + 3 = 12. Positions before the first or past the last record beep and refuse.
  const std::int32_t position = window->browsePosition - window->currentSlotIndex() + slot;
  if (position < 0 || position >= window->getRecordCount()) {
    MessageBeep(0);
    return false;
  }
  SendMessage(handle, kRecordGoTo, kGoToPositionRecorded, position);
  return true;
}

void BrowseClick(PerWindow* window, WindowHandle handle, Point client) {
  if (InputFrozen(window)) return;
  // Comes before the selection is ended below; otherwise there would be nothing left to drag.
  if (ArmDragIfInSelection(window, handle, client)) return;
  EditState& edit = window->edit;
  // selectionField can be -1 at this point, so FieldFunctionsFor has to give a handler for that
  // too.
  FieldFunctionsFor(window, edit.selectionField).endSelection(window);
  edit.selectionField = -1;
  const InputHit hit = InputHitAt(window, handle, client);
  if (hit.slot < 0) return;
  if (!GoToClickedSlot(window, handle, hit.slot)) return;
  if (hit.field < 0) {
    std::uint32_t flags = 0;
    const int button = TheRecordInputParts().buttonAt(window, client, &flags);
    if (button < 0) return;
    // Set even when the button cannot be pressed in this mode, so that a double-click on it is
    // ignored in either case.
    g_input.buttonHit = true;
    if ((flags & kButtonInBrowseMode) != 0 && !InputBusy())
      TheRecordInputParts().pressButton(window, button);
    return;
  }
  FieldFunctions& handler = FieldFunctionsFor(window, hit.field);
  handler.selectAt(window, hit.slot, hit.field, hit.inSlot.x, hit.inSlot.y, false);
  // Without permission to copy, the click still selects in the field but starts neither a mouse
  // selection nor a drag.
  if (GetAllowCopy() == 0) return;
  // Fields other than text get no selection by dragging over them. The selection just made is
  // tested again instead, so the same press can begin to drag it.
  if (FieldKindOf(window, hit.field) != kFieldKindText) {
    (void)ArmDragIfInSelection(window, handle, client);
    return;
  }
  StartMouseSelection(window, handle, kMouseSelectionLeft);
  MouseMoveAt(window, handle, client);
}

void BrowseShiftClick(PerWindow* window, WindowHandle handle, Point client) {
  if (GetAllowCopy() == 0) return;
  const InputHit hit = InputHitAt(window, handle, client);
  // Shift-click only extends: the selection has to be in this field of the current record already,
  // and it is not ended first.
  if (hit.slot != window->currentSlotIndex() || hit.field < 0 ||
      hit.field != window->edit.selectionField) {
    return;
  }
  StartMouseSelection(window, handle, kMouseSelectionLeft);
  MouseMoveAt(window, handle, client);
}

bool TagClickTarget(PerWindow* window, WindowHandle handle, Point client) {
  if (InputFrozen(window) || InputBusy()) return false;
  const InputHit hit = InputHitAt(window, handle, client);
  // A click off every slot is accepted without moving, so the tag command still goes to the window
  // with its current record.
  return hit.slot < 0 || GoToClickedSlot(window, handle, hit.slot);
}

void BrowseTagClick(PerWindow* window, WindowHandle handle, Point client) {
  if (TagClickTarget(window, handle, client)) SendMessage(handle, kMsgCommand, kCommandTagBlack, 0);
}

void BrowseCtrlDoubleClick(PerWindow* window, WindowHandle handle, Point client) {
  if (TagClickTarget(window, handle, client))
    PostLocalMessage(handle, kMsgCommand, kCommandTagAndSelect, 0);
}

void BrowseDoubleClick(PerWindow* window, WindowHandle handle, Point client) {
  if (InputFrozen(window) || InputBusy()) return;
  const InputHit hit = InputHitAt(window, handle, client);
  if (hit.slot < 0 || PerWindow::getRecordNumber(window, hit.slot) == -1) return;
  if ((GetCommandState(kCommandEditRecord, handle, window) & 0x4000) != 0) return;
  if (PerWindow::getCurrentRecordNumber(window) < 0) return;
  if (hit.field < 0) {
    std::uint32_t flags = 0;
    if (TheRecordInputParts().buttonAt(window, client, &flags) >= 0) return;
  }
  // Noted before the command goes out, because SendMessage returns only after the command has run
  // and the point must be there for TakeEditClick during it.
  NoteEditClick(handle, client);
  // The frame runs the command on its active window; a window outside it
  // runs the command itself.
  const WindowHandle frame = TheFrame().frameWindow;
  const bool framed = frame != 0 && TheFrame().activeChild == handle;
  SendMessage(framed ? frame : handle, kMsgCommand, kCommandEditAtClick, 0);
}

// ---- edit mode.

int EditedFieldAt(PerWindow* window, WindowHandle handle, Point client, Point* slotPoint) {
  return EditedFieldAtPoint(window, handle, client, slotPoint);
}

bool GoToClickedField(PerWindow* window, int field) {
  // A click in the field that has the caret moves nothing and records nothing; the macro statement
  // is written only after a move that succeeded.
  if (field == window->caretField()) return true;
  if (PerWindow::goToField(window, field, true) == 0) return false;
  TheMacroRecorder().recordStatement("GoToField");
  return true;
}

void EditCtrlClick(PerWindow* window, WindowHandle handle, Point client, bool middle) {
  if ((window->edit.batchFlags & kBatchUnderWay) != 0) return;
  // An armed drag waits for its own release, so a left click does not disturb it. The middle
  // button is let through.
  if (!middle && g_input.drag.armed) return;
  Point at;
  const int field = EditedFieldAt(window, handle, client, &at);
  if (field < 0 || !GoToClickedField(window, field)) return;
  // Converted after the move to the field, with the caret already there. The handler gets both
  // points: the one in the slot and the one in the field.
  const Point inField = window->edit.editor.paneToField(at);
  window->edit.handler->ctrlClick(window, at.x, at.y, inField.x, inField.y, middle);
  window->noteEditField(true);
}

void EditShiftClick(PerWindow* window, WindowHandle handle, Point client) {
  if ((window->edit.batchFlags & kBatchUnderWay) != 0) return;
  Point at;
  const int field = EditedFieldAt(window, handle, client, &at);
  // Shift-click never changes fields: outside the caret's field it is ignored, where Ctrl-click
  // would move the caret first.
  if (field < 0 || field != window->caretField()) return;
  const Point inField = window->edit.editor.paneToField(at);
  window->edit.handler->shiftClick(window, at.x, at.y, inField.x, inField.y);
  window->noteEditField(true);
}

void EditCtrlDoubleClick(PerWindow* window, WindowHandle handle, Point client, bool middle) {
  Point at;
  const int field = EditedFieldAt(window, handle, client, &at);
  if (field < 0 || field != window->caretField()) return;
  window->edit.handler->ctrlDoubleClick(window, at.x, at.y, middle);
}

// The context menu of a field of the edited record, the caret gone there.
void EditContextMenu(PerWindow* window, WindowHandle handle, Point client) {
  if ((window->edit.batchFlags & kBatchUnderWay) != 0) return;
  const InputHit hit = InputHitAt(window, handle, client);
  // Only the slot being edited counts, and field 0 is refused here although browse mode accepts
  // it.
  if (hit.slot < 0 || hit.slot != window->edit.editSlot || hit.field <= 0) return;
  if (!FieldDataPresent(window, hit.slot, hit.field)) return;
  if (!GoToClickedField(window, hit.field)) return;
  window->edit.handler->contextMenuAt(window, hit.slot, hit.field, hit.inSlot.x, hit.inSlot.y,
                                      hit.screen.x, hit.screen.y);
}

// Ctrl pressed and released alone: Index On/Off.
void CtrlKeyUp(PerWindow* window, WindowHandle handle) {
  AppDispatchState& state = TheAppDispatchState();
  if (!state.ctrlTapArmed) return;
  // Cleared before the other tests, so one armed tap gives at most one toggle, whether or not it
  // passes. A mouse button held down or a press longer than the double-click time makes it no tap.
  state.ctrlTapArmed = false;
  if (GetKeyState(kVkLButton) < 0 || GetKeyState(kVkRButton) < 0 || GetKeyState(kVkMButton) < 0)
    return;
  if (GetTickCount() - state.ctrlTapTime > GetDoubleClickTime()) return;
  SendMessage(handle, kMsgCommand, kCommandIndexOnOff, 0);
  PerWindow::showFieldKind(window);
}

// Edit mode's mouse messages; false for EditModeWindowProc.
bool EditModeInput(PerWindow* window, WindowHandle handle, std::uint32_t message, WParam wParam,
                   LParam lParam) {
  const Point client = ClientPointOf(lParam);
  const bool ctrl = (wParam & kMkControl) != 0;
  const bool shift = (wParam & kMkShift) != 0;
  switch (message) {
    case kMsgLButtonDown:
      g_input.buttonHit = false;
      if (ctrl) {
        EditCtrlClick(window, handle, client, false);
      } else if (shift) {
        EditShiftClick(window, handle, client);
      } else {
        EditClick(window, handle, client);
      }
      return true;
    case kMsgLButtonDoubleClick:
      // buttonHit can still be set from a press taken in browse mode, when that press brought the
      // window into edit mode.
      if (g_input.buttonHit || shift) return true;
      if (ctrl) {
        EditCtrlDoubleClick(window, handle, client, false);
      } else {
        EditDoubleClick(window, handle, client, static_cast<std::uint32_t>(wParam));
      }
      return true;
    case kMsgMButtonDown:
      // Without Shift the middle press does nothing, yet it is used up and does not reach
      // EditModeWindowProc.
      if (shift) EditCtrlClick(window, handle, client, true);
      return true;
    case kMsgMButtonDoubleClick:
      EditCtrlDoubleClick(window, handle, client, true);
      return true;
    case kMsgMouseMove:
      MouseMoveAt(window, handle, client);
      return true;
    case kMsgRButtonUp:
      // The layer sends no context-menu message for the mouse: the release
      // shows it.
      EditContextMenu(window, handle, client);
      // False, so EditModeWindowProc gets the release as well.
      return false;
    case kInputMsgContextMenu:
      // Shift+F10 or the menu key: the menu at the caret.
      if (!FromKeyboard(lParam)) return false;
      if ((window->edit.batchFlags & kBatchUnderWay) == 0)
        (void)window->edit.handler->contextMenuAtCaret(window);
      return true;
    case kMsgTimer:
      if (wParam != kTimerAutoExtend) return false;
      AutoExtend(window, handle);
      return true;
    case kMsgKeyUp:
      if (wParam == kVkControl) CtrlKeyUp(window, handle);
      return false;
    default:
      return false;
  }
}

// Batch Edit and Batch Validation sent to the window itself run as the
// frame's commands for this window; Batch Edit not while it is unavailable.
void BeginBatchCommand(PerWindow* window, WindowHandle handle, std::uint32_t id) {
  if (id == kCommandBatchEdit && (GetCommandState(id, handle, window) & kStateUnavailable) != 0) {
    return;
  }
  (void)FilterCommand(handle, id);
}

// Browse mode's messages; false for the browse-mode procedure.
bool BrowseModeInput(PerWindow* window, WindowHandle handle, std::uint32_t message, WParam wParam,
                     LParam lParam) {
  const Point client = ClientPointOf(lParam);
  const bool ctrl = (wParam & kMkControl) != 0;
  const bool shift = (wParam & kMkShift) != 0;
  switch (message) {
    case kInputMsgCancelMode:
      // The mouse selection and the drag have been ended by CommonInput, which sees this message
      // first and passes it on; the right click is left for here.
      CancelRightClick();
      return true;
    case kMsgTimer:
      if (wParam == kTimerRightClick) {
        RightClickTimer(window, handle);
        return true;
      }
      if (wParam != kTimerAutoExtend) return false;
      AutoExtend(window, handle);
      return true;
    case kMsgCommand:
      if (LowWord(wParam) == kCommandBatchEdit || LowWord(wParam) == kCommandBatchValidation) {
        BeginBatchCommand(window, handle, LowWord(wParam));
        return true;
      }
      if (LowWord(wParam) != kCommandCopy) return false;
      // Copy of a selection made in browse mode; none refuses.
      if (FieldFunctionsFor(window, window->edit.selectionField)
              .copySelection(window, true, false) == 0) {
        MessageBeep(0);
      }
      return true;
    case kInputMsgContextMenu:
      BrowseContextMenuMessage(window, handle, lParam);
      return true;
    case kMsgMouseMove:
      MouseMoveAt(window, handle, client);
      return true;
    case kMsgLButtonDown:
      g_input.buttonHit = false;
      if (ctrl) {
        BrowseTagClick(window, handle, client);
      } else if (shift) {
        BrowseShiftClick(window, handle, client);
      } else {
        BrowseClick(window, handle, client);
      }
      return true;
    case kMsgLButtonDoubleClick:
      if (g_input.buttonHit) return true;
      if (ctrl) {
        BrowseCtrlDoubleClick(window, handle, client);
      } else if (!shift) {
        BrowseDoubleClick(window, handle, client);
      }
      return true;
    case kMsgRButtonDown: {
      const WindowHandle mdiClient = GetParent(handle);
      // The window is activated before the search or menu, and by SendMessage, so that this is
      // finished when they run.
      if (mdiClient != 0) SendMessage(mdiClient, kMsgMdiActivate, handle, 0);
      if (!RightClickSearchDown(window, handle, client, GetSearchPopupAction()))
        BrowseContextMenu(window, handle, client);
      return true;
    }
    case kMsgRButtonUp:
      // With the menu action the menu was already shown at the press, so the release has nothing
      // to do.
      if (GetSearchPopupAction() != kPopupActionMenu)
        RightClickSearchUp(window, handle, GetSearchPopupAction());
      return true;
    case kMsgMButtonDown:
      // The middle button tags like Ctrl with the left button, whatever keys are held.
      BrowseTagClick(window, handle, client);
      return true;
    case kMsgMButtonDoubleClick:
      BrowseCtrlDoubleClick(window, handle, client);
      return true;
    default:
      return false;
  }
}

bool SelectingIn(WindowHandle handle) {
  return g_input.selection.active && g_input.selection.window == handle;
}

// What every record window's input passes first, in both modes; true when
// the message ends there.
bool CommonInput(PerWindow* window, WindowHandle handle, std::uint32_t message, WParam wParam,
                 LParam lParam) {
  switch (message) {
    case kInputMsgCancelMode:
      // Returns false afterwards, so the mode's own handler can cancel what it keeps.
      EndMouseSelection();
      if (InternalDragIn(handle)) EndInternalDrag(window);
      return false;
    case kMsgDestroy:
      // What the going window held of the input goes with it.
      if (g_input.selection.window == handle) EndMouseSelection();
      if (g_input.drag.window == handle) DisarmDragTracker();
      if (InternalDragIn(handle)) EndInternalDrag(window);
      if (g_input.right.window == handle || g_input.right.timerWindow == handle) CancelRightClick();
      return false;
    case kMsgKeyDown:
    case kMsgKeyUp:
      // Keys are swallowed while the mouse selects or drags in this window, so they cannot move
      // the caret or the record under it.
      return SelectingIn(handle) || InternalDragIn(handle);
    case kMsgChar:
      if (FieldPickActive() && PickModeKey(static_cast<std::uint32_t>(wParam))) return true;
      if (!SelectingIn(handle) && !InternalDragIn(handle)) return false;
      // Plain Escape ends the selection or drag through the cancel message sent to the window
      // itself. Every other character is swallowed for as long as either lasts.
      if (wParam == kInputEscape && GetKeyState(kVkShift) >= 0 && GetKeyState(kVkControl) >= 0 &&
          GetKeyState(kVkMenu) >= 0) {
        SendMessage(handle, kInputMsgCancelMode, 0, 0);
      }
      return true;
    case kMsgTimer:
      if (wParam != kTimerDragDelay) return false;
      if (g_input.drag.armed && g_input.drag.window == handle) {
        StartSelectionDrag(window, handle);
      } else {
        // A tick that no longer belongs to an armed press; its timer is stopped so that it does
        // not repeat.
        KillTimer(handle, kTimerDragDelay);
      }
      return true;
    case kMsgMouseMove:
      if (!g_input.drag.armed || g_input.drag.window != handle) return false;
      // Moves are used up while the tracker is armed, even those too short to start a drag, so the
      // selection stays unchanged until the press is decided.
      if (MovedFarEnough(g_input.drag.client, ClientPointOf(lParam)))
        StartSelectionDrag(window, handle);
      return true;
    case kMsgLButtonDown:
      window->updateFlags &= ~kUpdateClickActivated;
      return false;
    case kMsgLButtonUp: {
      const Point client = ClientPointOf(lParam);
      if (InternalDragIn(handle)) {
        // Read before InternalDrop, which may change the selection.
        const bool wasInSelection = window->edit.selectionField >= 0;
        if (InternalDrop(window, InputScreenOf(handle, client), DragKeyState())) return true;
        // Released as a click: the click the drag's press would have been.
        if (wasInSelection &&
            FieldFunctionsFor(window, window->edit.selectionField).endSelection(window) != 0) {
          SendMessage(handle, kMsgLButtonDown, kInputLeftButton, InputPointParam(client));
          SendMessage(handle, kMsgLButtonUp, 0, InputPointParam(client));
        }
        return true;
      }
      if (g_input.drag.armed && g_input.drag.window == handle) {
        // Disarmed first, because the release sent below comes through this same case and would
        // find the tracker still armed. The press had been held back, so with the selection ended
        // it is made up for as a plain click at the point of release, without Ctrl or Shift.
        DisarmDragTracker();
        if (FieldFunctionsFor(window, window->edit.selectionField).endSelection(window) != 0) {
          SendMessage(handle, kMsgLButtonDown, kInputLeftButton, InputPointParam(client));
          SendMessage(handle, kMsgLButtonUp, 0, InputPointParam(client));
        }
      } else if (g_input.selection.active && g_input.selection.button == kMouseSelectionLeft) {
        EndMouseSelection();
      } else {
        (void)TheRecordInputParts().releaseButton(window, client);
      }
      return true;
    }
    case kMsgLButtonDoubleClick:
      // A left press clears this flag, so finding it set means no press has come through here
      // since it was set. The double-click is then played as a single click. The release drops the
      // left bit and keeps the rest: 0x0009 becomes 0x0008.
      if ((window->updateFlags & kUpdateClickActivated) == 0) return false;
      window->updateFlags &= ~kUpdateClickActivated;
      SendMessage(handle, kMsgLButtonDown, wParam, lParam);
      SendMessage(handle, kMsgLButtonUp, wParam & ~kInputLeftButton, lParam);
      return true;
    case kMsgMButtonUp:
      if (!g_input.selection.active || g_input.selection.button != kMouseSelectionMiddle)
        return false;
      EndMouseSelection();
      return true;
    default:
      return false;
  }
}

}  // namespace

RecordInputParts& TheRecordInputParts() { return *g_inputParts; }

// Null puts the default parts back, and null is returned when the default was in place, so the
// result can be passed in again to restore the former state. Only the pointer is kept: the
// caller's object has to outlive its installation.
RecordInputParts* InstallRecordInputParts(RecordInputParts* parts) {
  RecordInputParts* previous = g_inputParts == &g_defaultInputParts ? nullptr : g_inputParts;
  g_inputParts = parts != nullptr ? parts : &g_defaultInputParts;
  return previous;
}

// Takes the folder of the private ini file: "/a/b/x.ini" gives "/a/b/win.ini". A path without a
// slash gives the bare name.
std::string WindowsIniPath() {
  const std::string privateIni = GetPrivateIniPath();
  const std::size_t slash = privateIni.rfind('/');
  if (slash == std::string::npos) return "win.ini";
  return privateIni.substr(0, slash + 1) + "win.ini";
}

int DragDelay() {
  const int delay = ReadIniInt("windows", "DragDelay", kInputDefaultDragDelay, WindowsIniPath());
  // Zero and negative values fall back to 200, since the result goes to SetTimer as an unsigned
  // number.
  return delay > 0 ? delay : kInputDefaultDragDelay;
}

int DragMinDist() {
  const int distance =
      ReadIniInt("windows", "DragMinDist", kInputDefaultDragMinDist, WindowsIniPath());
  // Zero is allowed here, unlike for the delay, and makes the smallest move start the drag.
  return distance >= 0 ? distance : kInputDefaultDragMinDist;
}

int EditedFieldAtPoint(PerWindow* window, WindowHandle handle, Point client, Point* slotPoint) {
  const InputHit hit = InputHitAt(window, handle, client);
  // Returns -1 for another slot, for no field and for field 0. The point is written only on
  // success, so callers must test the result before using it.
  if (hit.slot < 0 || hit.slot != window->edit.editSlot || hit.field <= 0) return -1;
  *slotPoint = hit.inSlot;
  return hit.field;
}

void NoteEditClick(WindowHandle window, Point client) {
  // Replaces any earlier note; only the latest click is kept.
  g_input.editClick = EditClickNote{window, client};
}

bool TakeEditClick(WindowHandle window, Point* client) {
  const EditClickNote note = g_input.editClick;
  // Cleared before the window is compared, so a note is used up by the first caller, even one
  // asking for another window. On false the caller's point is untouched.
  g_input.editClick = EditClickNote{};
  if (note.window == 0 || note.window != window) return false;
  *client = note.client;
  return true;
}

bool MouseSelectionActive() { return g_input.selection.active; }

void EndMouseSelection() {
  const MouseSelection selection = g_input.selection;
  // Reset before the capture is released, so that a call coming back in meanwhile finds nothing
  // active. The capture is released only if this window still has it, and the timer is killed only
  // if the window still exists.
  g_input.selection = MouseSelection{};
  if (!selection.active) return;
  if (GetCapture() == selection.window) ReleaseCapture();
  if (IsWindow(selection.window)) KillTimer(selection.window, kTimerAutoExtend);
}

// The default way to drag the selection. It relies on StartSelectionDrag having stored the press
// in g_dragPress just before.
void RecordInputParts::startDrag(PerWindow* window) {
  (void)StartRecordDrag(window, false, &g_dragPress);
}

bool DragTrackerArmed() { return g_input.drag.armed; }

void EditClick(PerWindow* window, WindowHandle handle, Point client) {
  if (g_input.drag.armed) return;
  // As in browse mode, this comes before the old selection is ended, so a press inside it can
  // still become a drag.
  if (ArmDragIfInSelection(window, handle, client)) return;
  Point at;
  const int field = EditedFieldAt(window, handle, client, &at);
  if (field < 0 || !GoToClickedField(window, field)) return;
  FieldEditor& editor = window->edit.editor;
  const Point inField = editor.paneToField(at);
  // Asked after the caret has moved, so it speaks of the clicked field. The click goes ahead even
  // when that field is not ready, and the handler is told so.
  const bool pending = !TheEditModeParts().fieldReadyForInput(window);
  // The old selection ends before the handler's click, and selectAt sets the new one after it.
  FieldFunctionsFor(window, window->edit.selectionField).endSelection(window);
  const int started =
      window->edit.handler->click(window, at.x, at.y, inField.x, inField.y, pending);
  window->noteEditField(true);
  window->edit.handler->selectAt(window, window->edit.editSlot, field, at.x, at.y, false);
  if ((window->edit.batchFlags & kBatchUnderWay) != 0) return;
  // The handler decides by its result whether the mouse goes on selecting. During a batch the
  // click has only placed the caret, since the function returned above.
  if (started != 0) {
    StartMouseSelection(window, handle, kMouseSelectionLeft);
    MouseMoveAt(window, handle, client);
  }
}

void EditDoubleClick(PerWindow* window, WindowHandle handle, Point client, std::uint32_t keyState) {
  if ((window->edit.batchFlags & kBatchUnderWay) != 0) return;
  Point at;
  const int field = EditedFieldAt(window, handle, client, &at);
  if (field < 0 || field != window->caretField()) return;
  // Unlike a single click, a double-click is dropped while the field is not ready for input.
  if (!TheEditModeParts().fieldReadyForInput(window)) return;
  window->edit.handler->doubleClick(window, keyState, at.x, at.y);
}

// The cursor over the client area during a mouse message: the arrow over
// a picture button (with its hint when it can be pressed in this mode),
// else the field's handler's. False leaves it to the window (the wait
// cursor of a command or sort wins).
bool FieldSetsCursor(PerWindow* window, WindowHandle handle, LParam lParam) {
  // Taken down on every cursor message and shown again below if the mouse is still on a pressable
  // button, so the hint goes away when the mouse leaves it.
  TheRecordInputParts().hideButtonHint(window);
  // The low half is the hit-test code and the high half the mouse message behind the request; zero
  // there means no mouse message caused it.
  const auto hitCode = static_cast<std::int16_t>(lParam & 0xFFFF);
  const auto mouseMessage = static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF);
  if (hitCode != kHtClient || mouseMessage == 0) return false;
  if (window->runningCommand() != nullptr || (window->updateFlags & kUpdateSortBuilding) != 0 ||
      InputBusy()) {
    return false;
  }
  // The message carries no point, so the cursor's position is used.
  Point client = GetCursorPos();
  MapWindowPoints(0, handle, &client, 1);
  std::uint32_t buttonFlags = 0;
  const int button = TheRecordInputParts().buttonAt(window, client, &buttonFlags);
  if (button >= 0) {
    SetCursor(LoadCursor(nullptr, kIdcArrow));
    const std::uint32_t pressable = window->inEditMode() ? kButtonInEditMode : kButtonInBrowseMode;
    if ((buttonFlags & pressable) != 0) TheRecordInputParts().showButtonHint(window, button);
    return true;
  }
  const InputHit hit = InputHitAt(window, handle, client);
  // A field whose data is still pending leaves the cursor to the window.
  if (hit.slot < 0 || hit.field < 0 || !FieldDataPresent(window, hit.slot, hit.field)) return false;
  return FieldFunctionsFor(window, hit.field)
             .setCursor(window, hit.slot, hit.field, hit.inSlot.x, hit.inSlot.y) != 0;
}

int RecordWindowInputProc(PerWindow* window, WindowHandle handle, std::uint32_t message,
                          WParam wParam, LParam lParam, LResult* result) {
  *result = 0;
  // Ahead of everything else, so a press made while another button is down cannot disturb the
  // selection or drag that button holds.
  if (AnotherButtonDown(message, wParam)) return 1;
  // A result of 1 tells the system that the cursor has been set and no further window should
  // change it.
  if (message == kMsgSetCursor && FieldSetsCursor(window, handle, lParam)) {
    *result = 1;
    return 1;
  }
  if (CommonInput(window, handle, message, wParam, lParam)) return 1;
  // Only browse mode can return 0 and leave a message to the caller. In edit mode whatever
  // EditModeInput refuses goes to EditModeWindowProc, whose answer becomes the result.
  if (!window->inEditMode()) return BrowseModeInput(window, handle, message, wParam, lParam);
  if (EditModeInput(window, handle, message, wParam, lParam)) return 1;
  *result = EditModeWindowProc(window, handle, message, wParam, lParam);
  return 1;
}

}  // namespace norvane::windows
