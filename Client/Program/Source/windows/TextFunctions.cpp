/*
 * Handles keys, typing, mouse selection, clipboard, drag and drop, context menus and commands for
 * the text field being edited in a record window. Input is turned into cell positions through the
 * field editor's geometry; the text itself changes through replacement functions that are given
 * the window's undo notes. The window carries the shared state: the selection's two ends and, in
 * its edit state, the caret, the record and field of the selection, its anchor and the flags. An
 * edit stores the caret position and selection first and calls changed() last, because that draws
 * the caret from the stored position.
 */
#include "Client/Program/Source/windows/TextFunctions.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/RecordDisplayState.h"
#include "Client/Program/Source/formats/RecordLinks.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Client/Program/Source/windows/CommandState.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/EditSpelling.h"
#include "Client/Program/Source/windows/FieldDataObject.h"
#include "Client/Program/Source/windows/FieldTextCells.h"
#include "Client/Program/Source/windows/FieldTextReplacement.h"
#include "Client/Program/Source/windows/MoveInField.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/Picklists.h"
#include "Client/Program/Source/windows/RecordClipboard.h"
#include "Client/Program/Source/windows/RecordDragDrop.h"
#include "Client/Program/Source/windows/RecordValidator.h"
#include "Platform/ui/Caret.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

namespace units = move_units;

// Keys the handler takes.
constexpr std::uint32_t kKeyPageUp = 0x21;
constexpr std::uint32_t kKeyPageDown = 0x22;
constexpr std::uint32_t kKeyEnd = 0x23;
constexpr std::uint32_t kKeyHome = 0x24;
constexpr std::uint32_t kKeyDelete = 0x2E;

// Windows sends this character for Ctrl+Backspace. keyDown has already deleted a word for that
// key, so typeCodePoint swallows the character instead of typing it.
constexpr std::uint32_t kCharacterDelete = 127;
constexpr std::uint8_t kSpaceSeparator = 3;
constexpr std::uint32_t kCharacterReturn = 13;
constexpr int kCaretWidth = 2;

// Selection flags of the text handler.
constexpr std::uint32_t kSelectionGrewBackwards = 0x01;
constexpr std::uint32_t kSelectionPointsStale = 0x06;

// Command states (CommandState.h) of the text handler's commands, with
// their item-text variants and the reason in the low byte.
constexpr std::uint32_t kStateFixedField = 0x5843;
constexpr std::uint32_t kStatePasteNothing = 0x481E;
constexpr std::uint32_t kStatePasteText = 0x8800;
constexpr std::uint32_t kReasonNoSelection = 26;
constexpr std::uint32_t kTraceMaskPaste = 0x80000000;
constexpr std::uint32_t kStateIndexNotIndexable = 0x5826;
constexpr std::uint32_t kStateIndexOff = 0xA400;
constexpr std::uint32_t kStateIndexOn = 0x9800;
constexpr std::uint32_t kStateIndexWhole = 0x6427;
constexpr std::uint32_t kStateIndexOnFixed = 0x4843;
constexpr std::uint32_t kStateIndexOnIndexable = 0x8800;
constexpr std::uint32_t kStateIndexOnNotIndexable = 0x8400;
constexpr std::uint32_t kState834 = 0x403F;
constexpr std::uint32_t kStatePickReadOnly = 0x4860;
constexpr std::uint32_t kStatePickAvailable = 0x8800;
constexpr std::uint32_t kStatePickNoList = 0x4856;
constexpr std::uint32_t kStateReplaceFixed = 0x4843;
constexpr std::uint32_t kStateEnabledFirstWord = 0x8800;
constexpr std::uint32_t kStateSpellingCheckFixed = 0x5843;

constexpr std::uint32_t kCommandReplace = 1357;
constexpr std::uint32_t kCommandInsertObject = 841;

// The field's context menu: menu 10006, submenu 0 for text; the frame is
// told of it before (field, slot + 1) and after (-1, 0).
constexpr std::uint32_t kFieldContextMenu = 10006;
constexpr std::uint32_t kFrameContextMenuNotice = 1122;
// Both ends belong to the range. contextMenuAt keeps these ids from the frame even when no
// validator has taken them.
constexpr std::uint32_t kFirstPickListItem = 12000;
constexpr std::uint32_t kLastPickListItem = 12999;
constexpr std::uint32_t kCommandHighlightSpellings = 40115;
constexpr std::uint32_t kCommandCheckSpelling = 40121;

// The geometry comes back by value, so a caller can change the field or window in its own copy
// without touching the editor, as dropHere and ReplaceFieldCells do.
FieldEditorGeometry geometryOf(const PerWindow* window) { return window->edit.editor.geometry(); }

// Whoever changes text on the user's behalf tests this before touching the field. deleteRange and
// typeUnits do not test it themselves and rely on their callers.
bool fieldFixed(const PerWindow* window) { return (window->edit.flags & kEditFieldFixed) != 0; }

// The selection lies in the edited record's edited field.
bool selectionInEditedField(const PerWindow* window) {
  const EditState& edit = window->edit;
  // Both must match, because a selection can stay in another record or field, and its cell numbers
  // then say nothing about the text of the edited field.
  return edit.selectionRecord == edit.editedRecord && edit.selectionField == edit.editor.field;
}

// The flag alone is not enough: after a plain click it is set while both ends are equal, say 5 and
// 5, and that counts as no selection.
bool selectionShown(const PerWindow* window) {
  return (window->edit.selectionFlags & kSelectionShown) != 0 &&
         window->selectionStart < window->selectionEnd;
}

// Repaints the cells [start, end) of the edited field.
void repaintCells(PerWindow* window, std::int32_t start, std::int32_t end) {
  if (start >= end) return;
  const FieldEditor& editor = window->edit.editor;
  const FieldEditorGeometry g = editor.geometry();
  // Positions become points in the field first and pane points after that, as invalidateRange
  // takes its two points in the pane.
  const Point from = g.positionToPoint(start, 0);
  const Point to = g.positionToPoint(end, 0);
  g.invalidateRange(Point{editor.toPaneX(from.x), editor.toPaneY(from.y)},
                    Point{editor.toPaneX(to.x), editor.toPaneY(to.y)});
}

// Moves both ends and repaints one span that covers the old and the new range, so that cells
// leaving the selection lose their highlight as well. Going from [5, 9) to [7, 12) repaints [5,
// 12). The caret and the shown flag are left to the caller.
void selectCells(PerWindow* window, std::int32_t start, std::int32_t end) {
  const std::int32_t oldStart = window->selectionStart;
  const std::int32_t oldEnd = window->selectionEnd;
  window->selectionStart = start;
  window->selectionEnd = end;
  window->edit.selectionFlags |= kSelectionPointsStale;
  repaintCells(window, std::min(oldStart, start), std::max(oldEnd, end));
}

// After a change of the field's text: the caret shown again.
void changed(PerWindow* window) {
  // The x kept for vertical moves belongs to the text before the change. With the flag cleared,
  // the next Up or Down takes it from the caret again.
  window->edit.flags &= ~kEditTextOperations;
  PerWindow::countCurrentChange(window);
  window->edit.handler->showCaret(window, true, false);
}

// Returns start, which is where the caret belongs once the cells are gone. The caller stores it,
// fixes the selection and calls changed().
std::int32_t deleteRange(PerWindow* window, std::int32_t start, std::int32_t end) {
  EditState& edit = window->edit;
  const FieldEditorGeometry g = geometryOf(window);
  DeleteText(&edit.text.notes, &g, start, end, edit.text.replaceFlags);
  return start;
}

// The selection of the edited field goes: its cells are deleted, the caret
// at its start. False when there was none.
bool deleteSelection(PerWindow* window) {
  if (!selectionShown(window) || !selectionInEditedField(window)) return false;
  window->edit.caretPosition = deleteRange(window, window->selectionStart, window->selectionEnd);
  // The range is emptied together with its cells; left as it was, it would cover the text that has
  // moved up into their place, and a second call would delete that too.
  window->selectionEnd = window->selectionStart;
  return true;
}

// The unit and direction of a caret key; 0 for none.
int moveUnit(std::uint32_t key, bool ctrl) {
  // The sign gives the direction and the magnitude the unit, which leaves 0 free to mean that the
  // key moves no caret.
  switch (key) {
    case kVkLeft:
      return ctrl ? -units::kWord : -units::kCharacter;
    case kVkRight:
      return ctrl ? units::kWord : units::kCharacter;
    case kVkUp:
      return ctrl ? -units::kParagraph : -units::kLine;
    case kVkDown:
      return ctrl ? units::kParagraph : units::kLine;
    case kKeyPageUp:
      return ctrl ? -units::kVisibleEnd : -units::kPage;
    case kKeyPageDown:
      return ctrl ? units::kVisibleEnd : units::kPage;
    case kKeyHome:
      return ctrl ? -units::kField : -units::kLineEnd;
    case kKeyEnd:
      return ctrl ? units::kField : units::kLineEnd;
    default:
      return 0;
  }
}

// Works in three steps: keep or drop the x for vertical moves, find the target position, then
// either extend the selection to it (shift) or collapse the selection there.
int moveCaret(PerWindow* window, std::uint32_t key, int unit, int count, bool shift) {
  EditState& edit = window->edit;
  const FieldEditorGeometry g = geometryOf(window);
  const int magnitude = unit < 0 ? -unit : unit;
  const bool vertical = magnitude == units::kLine || magnitude == units::kPage;
  if (vertical) {
    // The x is read only at the first of a run of vertical moves. If the run starts at x 80 and
    // passes a line that ends at 30, the next move still aims at 80 and not at 30.
    if ((edit.flags & kEditTextOperations) == 0) {
      edit.text.desiredX = g.positionToPoint(edit.caretPosition, 0).x;
      edit.flags |= kEditTextOperations;
    }
  } else {
    edit.flags &= ~kEditTextOperations;
  }
  std::int32_t to = 0;
  const bool horizontalStep = magnitude == units::kCharacter;
  // An arrow key without shift goes to the edge of the selection instead of stepping from the
  // caret: with [4, 9) selected, Left gives 4 and Right gives 9, whatever the count. Ctrl with an
  // arrow has another unit and moves from the caret.
  if (horizontalStep && !shift && selectionShown(window) && selectionInEditedField(window)) {
    to = key == kVkLeft ? window->selectionStart : window->selectionEnd;
  } else {
    to = MoveInField(&g, edit.caretPosition, unit, count, edit.text.desiredX);
  }
  if (shift) {
    // The caret is in the edited field, so it cannot extend a selection whose cells are counted in
    // another field or record.
    if (!selectionInEditedField(window)) {
      MessageBeep(0);
      return kInputRefused;
    }
    // The end that moves is the caret's; the other stays.
    const bool caretAtStart = (edit.selectionFlags & kSelectionGrewBackwards) != 0 &&
                              window->selectionStart < window->selectionEnd;
    // With [4, 9) grown backwards the caret is at 4 and 9 is fixed. A move to 11 crosses the fixed
    // end, so the selection becomes [9, 11) and the backwards flag goes; a move to 2 gives [2, 9)
    // and keeps it.
    const std::int32_t fixed = caretAtStart ? window->selectionEnd : window->selectionStart;
    if (to < fixed) {
      edit.selectionFlags |= kSelectionGrewBackwards;
      selectCells(window, to, fixed);
    } else {
      edit.selectionFlags &= ~kSelectionGrewBackwards;
      selectCells(window, fixed, to);
    }
    edit.selectionFlags |= kSelectionShown;
    edit.caretPosition = to;
    // Paints the invalid cells at once. Windows otherwise holds painting back until the message
    // queue is empty, and the highlight would lag behind a key that is held down.
    UpdateWindow(edit.editor.pane);
  } else {
    edit.caretPosition = to;
    PerWindow::collapseSelection(window);
  }
  edit.text.notes.first.close();
  edit.handler->showCaret(window, true, false);
  return kInputDoneRecord;
}

int deleteKey(PerWindow* window, bool back, bool ctrl, int count) {
  EditState& edit = window->edit;
  if (fieldFixed(window)) {
    MessageBeep(0);
    return kInputDone;
  }
  // A selection is deleted as a whole and count is ignored. Only without one does the key reach
  // from the caret to a position found by MoveInField.
  if (!deleteSelection(window)) {
    const FieldEditorGeometry g = geometryOf(window);
    const int unit = back ? (ctrl ? -units::kWord : -units::kCharacter)
                          : (ctrl ? units::kWordEnd : units::kCharacter);
    const std::int32_t other = MoveInField(&g, edit.caretPosition, unit, count, 0);
    // The caret can be at either end of the range. From caret 7, a move back to 4 deletes [4, 7)
    // and leaves the caret at 4, while a move on to 10 deletes [7, 10) and leaves it at 7.
    const std::int32_t start = std::min(other, edit.caretPosition);
    const std::int32_t end = std::max(other, edit.caretPosition);
    // When the move leads nowhere, as at the edge of the field, the key still counts as done, but
    // no change is counted.
    if (start == end) return kInputDoneRecord;
    edit.caretPosition = deleteRange(window, start, end);
  }
  PerWindow::collapseSelection(window);
  changed(window);
  return kInputDoneRecord;
}

// Types the UTF-16 units repeat times at the caret, over the selection.
int typeUnits(PerWindow* window, const char16_t* units, int count, int repeat) {
  EditState& edit = window->edit;
  // The result does not matter here: when there was a selection the caret now stands at its start,
  // otherwise it has not moved.
  deleteSelection(window);
  const FieldEditorGeometry g = geometryOf(window);
  std::uint32_t flags = edit.text.replaceFlags;
  if ((edit.flags & kEditOverwrite) != 0) flags |= replace_flags::kOverwrite;
  for (int i = 0; i < repeat; ++i) {
    const std::int32_t n = InsertText(&edit.text.notes, &g, edit.caretPosition, edit.caretPosition,
                                      units, count, flags);
    // A result of 0 or less ends the repeats and keeps what has been typed so far. Otherwise n
    // cells went in, and the caret moves behind them so that the next repeat follows on.
    if (n <= 0) break;
    edit.caretPosition += n;
  }
  PerWindow::collapseSelection(window);
  changed(window);
  return kInputDoneRecord;
}

// Both character handlers end here with a whole code point. It filters what a field does not take,
// splits the rest into UTF-16 units and passes them on with the key's repeat count.
int typeCodePoint(PerWindow* window, std::uint32_t c, LParam lParam) {
  if (fieldFixed(window)) return kInputRefused;
  if (c == kCharacterDelete) return kInputDone;
  if (c == kCharacterReturn) {
    const FieldEditorGeometry g = geometryOf(window);
    if (!FieldAcceptsNewLines(&g)) return kInputRefused;
  }
  char16_t units[2] = {static_cast<char16_t>(c), 0};
  int count = 1;
  // A code point above 0xFFFF needs a surrogate pair. For 0x1F600 the remainder is 0xF600; its
  // upper bits, 0x3D, give 0xD83D and its lower ten bits, 0x200, give 0xDE00.
  if (c > 0xFFFF) {
    units[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    count = 2;
  }
  // The low word of lParam holds the repeat count of a Windows key message. A count of 0 is taken
  // as 1, so that the character is typed at least once.
  const int repeat = std::max(static_cast<int>(lParam & 0xFFFF), 1);
  return typeUnits(window, units, count, repeat);
}

// Takes a pane point and turns a negative result into position 0, so callers get a position they
// can use but cannot tell a miss from the first cell. fieldDoubleClick needs that difference and
// asks the geometry itself.
std::int32_t positionUnder(PerWindow* window, int x, int y) {
  const FieldEditor& editor = window->edit.editor;
  const Point point = editor.paneToField(Point{x, y});
  return std::max(editor.geometry().pointToPosition(point, nullptr, nullptr), 0);
}

// Pick... goes when it cannot be used, with the separator it would leave
// doubled (or last).
void dropUnusablePick(MenuHandle popup) {
  // For a command that is not in the menu GetMenuState returns -1, which has all bits set. The
  // test then lets it through, and the loop finds nothing to delete.
  if ((GetMenuState(popup, kCommandPick, kMfByCommand) & kMfGrayed) == 0) return;
  for (int i = 0; i < GetMenuItemCount(popup); ++i) {
    if (GetMenuItemID(popup, i) != static_cast<int>(kCommandPick)) continue;
    DeleteMenu(popup, static_cast<std::uint32_t>(i), kMfByPosition);
    const auto separatorAt = [popup](int at) {
      return at >= 0 && at < GetMenuItemCount(popup) &&
             (GetMenuState(popup, static_cast<std::uint32_t>(at), kMfByPosition) & kMfSeparator) !=
                 0;
    };
    // After the deletion, i is the item that followed Pick. In Copy, separator, Pick, separator,
    // Font this leaves separators at 1 and 2, and the one at 2 goes. A separator that is now the
    // last item goes as well.
    if (separatorAt(i) && (separatorAt(i - 1) || i == GetMenuItemCount(popup) - 1)) {
      DeleteMenu(popup, static_cast<std::uint32_t>(i), kMfByPosition);
    }
    return;
  }
}

// These bits stay in the selection flags after the first click, so that extendSelectionTo goes on
// growing the selection by the same unit.
constexpr std::uint32_t kSelectionUnits = kSelectWords | kSelectLines | kSelectParagraphs;

// The move unit of the selection's unit flags; 0 for a point.
int selectionUnit(std::uint32_t flags) {
  // If several bits are set, lines win over words and words over paragraphs.
  if (flags & kSelectLines) return units::kLineEnd;
  if (flags & kSelectWords) return units::kWord;
  if (flags & kSelectParagraphs) return units::kParagraph;
  return 0;
}

// The unit around the position: [start, end).
std::pair<std::int32_t, std::int32_t> unitAround(const FieldEditorGeometry& g, std::int32_t at,
                                                 int unit) {
  // A point has no extent: start and end are both the position, which gives an empty selection
  // that can still be extended.
  if (unit == 0) return {at, at};
  // A word runs to the start of the next one; the start is the word's own.
  const int back = unit == units::kWord ? -units::kWordEnd : -unit;
  return {MoveInField(&g, at, back, 1, 0), MoveInField(&g, at, unit, 1, 0)};
}

// Scrolls the edited field itself (its display state's offsets) until the
// caret's point shows: across by a third of its width, down or up (not
// the extra text) by a third of its lines.
void scrollFieldToCaret(PerWindow* window, Point at) {
  const FieldEditor& editor = window->edit.editor;
  // The offsets are stored in the display state, so without one the field cannot be scrolled.
  if (editor.displayState == nullptr) return;
  std::int32_t h = 0, v = 0;
  editor.scrollOffset(&h, &v);
  const int width = editor.rect.width();
  const int height = editor.rect.height();
  std::int32_t x = h, y = v;
  if (width > 0) {
    // A third of the width, rounded up and at least 1 so that the loops end. With a width of 100
    // the step is 34; a caret at 150 needs 152 to be visible, so the offset goes from 0 to 34 and
    // stops at 68, where the view reaches 168.
    const int step = std::max((width + 2) / 3, 1);
    while (at.x < x && x > 0) x = std::max(x - step, 0);
    while (at.x + kCaretWidth > x + width) x += step;
  }
  // A box lower than one line could never show the caret whole, so it is left alone. Steps are
  // whole lines: a height of 70 with lines of 16 holds 4 lines, and the step is 2 lines, or 32.
  if (editor.field != 0 && editor.lineHeight > 0 && height >= editor.lineHeight) {
    const int lines = height / editor.lineHeight;
    const int step = std::max((lines + 2) / 3, 1) * editor.lineHeight;
    while (at.y < y && y > 0) y = std::max(y - step, 0);
    while (at.y + editor.lineHeight > y + height) y += step;
  }
  if (x == h && y == v) return;
  TraceLog(1, 0, "scrollFieldToIncludePoint: ScrollWindow(%4.4X,%d,%d,(%d,%d)-(%d,%d))",
           static_cast<unsigned>(editor.pane), h - x, v - y, editor.rect.left, editor.rect.top,
           editor.rect.right, editor.rect.bottom);
  // Only the offsets change here. The text moves because the whole field rectangle is then
  // repainted; no pixels are shifted on the screen.
  editor.displayState->setFieldScroll(editor.field, x, y);
  InvalidateRect(editor.pane, &editor.rect, false);
}

}  // namespace

int TextFunctions::closeCaret(PerWindow* window, int field) {
  (void)field;
  // Windows has one caret for each message queue. It is destroyed only when this editor's pane
  // owns it or when there is no pane left to compare with, so that the caret of another window
  // stays.
  if (CaretOwner() == window->edit.editor.pane || window->edit.editor.pane == 0) DestroyCaret();
  return 1;
}

// With toClipboard false nothing is copied and the result only tells whether there is something to
// copy; commandState asks that way. Otherwise the selection goes to the clipboard and, with cut,
// out of the field.
int TextFunctions::copySelection(PerWindow* window, bool toClipboard, bool cut) {
  EditState& edit = window->edit;
  if (!selectionShown(window)) return 0;
  // The edited record is read through its editor, another through the
  // slot that shows it.
  const bool edited = edit.selectionRecord == edit.editedRecord && edit.editor.generator != nullptr;
  const int slot =
      edited ? edit.editSlot : PerWindow::findSlotByRecord(window, edit.selectionRecord);
  // No slot shows the record of the selection, so there is no generator to read its text from.
  if (!edited && slot < 0) return 0;
  if (!toClipboard) return 1;
  formats::TextGenerator* generator =
      edited ? edit.editor.generator : PerWindow::getTextGenerator(window, slot);
  if (PutRecordOnClipboard(window->window, generator, edit.selectionField, window->selectionStart,
                           window->selectionEnd) == 0)
    return 0;
  // The cells are deleted only after the clipboard has taken them, since a failed copy returned
  // above. The field and selection are checked again here, so that a cut in a fixed or foreign
  // field is no more than a copy.
  if (cut && !fieldFixed(window) && selectionInEditedField(window)) {
    const std::int32_t start = window->selectionStart;
    const std::int32_t length = window->selectionEnd - start;
    const std::int32_t caret = edit.caretPosition;
    deleteRange(window, start, window->selectionEnd);
    // For a cut of [4, 9), a caret at 12 moves to 7, one at 6 or 9 goes to 4, and one at 2 stays.
    edit.caretPosition = caret >= start + length ? caret - length : std::min(caret, start);
    window->selectionEnd = start;
    changed(window);
  }
  return 1;
}

// The data object's text (the clipboard's without one) over the selection
// of the edited field, the caret after it; whether any was read.
static bool insertData(PerWindow* window, ::IDataObject* object) {
  EditState& edit = window->edit;
  // A selection in another record or field is dropped first; the text then goes in at the caret
  // and not over cell numbers that belong elsewhere.
  if (!selectionInEditedField(window)) PerWindow::collapseSelection(window);
  const bool range = selectionShown(window) && selectionInEditedField(window);
  const std::int32_t start = range ? window->selectionStart : edit.caretPosition;
  const std::int32_t end = range ? window->selectionEnd : edit.caretPosition;
  const FieldEditorGeometry g = geometryOf(window);
  // The field names are those of the format file the edited field's layout belongs to.
  formats::FormatFile* file = FormatFileOf(window);
  if (file == nullptr && g.generator != nullptr && g.generator->format() != nullptr)
    file = std::as_const(*g.generator->format()).formatFile();
  TraceLog(0, kTraceMaskPaste, "TextInsertFromClipboard(%X)", TraceAddress(object));
  const std::int32_t at =
      PasteIntoField(&edit.text.notes, &g, start, end, edit.text.replaceFlags, object, file);
  TraceLog(0, kTraceMaskPaste, "TextInsertFromClipboard: pasted %d characters.", at - start);
  // A negative result means that no text was read, and the caret keeps its place. The same test is
  // the return value, from which dropData tells whether the drop worked.
  if (at >= 0) edit.caretPosition = at;
  PerWindow::collapseSelection(window);
  changed(window);
  return at >= 0;
}

// Paste (808): the clipboard's text over the selection of the edited
// field, the caret after it.
static int pasteClipboard(PerWindow* window) {
  // Returns 1 on each path, even when nothing is pasted: command() hands the result on, and there
  // 1 means that the command was handled.
  if (fieldFixed(window)) {
    TraceLog(0, kTraceMaskPaste, "IDM_PASTE ignored because the field is read-only.");
    MessageBeep(0);
    return 1;
  }
  if (!ClipboardHasFieldText()) {
    TraceLog(0, kTraceMaskPaste,
             "IDM_PASTE ignored because the clipboard is empty or cannot be pasted as text.");
    MessageBeep(0);
    return 1;
  }
  ::IDataObject* object = nullptr;
  // Without an object the paste still goes on, as insertData then reads the clipboard's own text.
  if (FAILED(OleGetClipboardChecked(&object, "IDM_PASTE"))) object = nullptr;
  (void)insertData(window, object);
  // The reference that came with the clipboard's object belongs to this function and is given back
  // once the text is in.
  if (object != nullptr) object->Release();
  return 1;
}

int TextFunctions::endSelection(PerWindow* window) {
  EditState& edit = window->edit;
  if ((edit.selectionFlags & kSelectionShown) == 0) return 0;
  edit.selectionFlags &= ~kSelectionShown;
  // Has to come before the next line, which joins the two ends and would leave nothing to repaint.
  repaintCells(window, window->selectionStart, window->selectionEnd);
  window->selectionStart = window->selectionEnd;
  edit.selectionStartPoint = edit.selectionEndPoint;
  return 1;
}

int TextFunctions::selectAt(PerWindow* window, int slot, int field, int x, int y, bool extend) {
  // The interface passes no unit: a click selects from its point; words,
  // lines and paragraphs come through the double and Ctrl clicks.
  (void)slot, (void)extend;
  return selectUnitsAt(window, field, x, y, 0);
}

int TextFunctions::selectUnitsAt(PerWindow* window, int field, int x, int y, std::uint32_t units) {
  EditState& edit = window->edit;
  edit.selectionRecord = edit.editedRecord;
  edit.selectionField = static_cast<std::int16_t>(field);
  const bool held = (edit.text.editorFlags & kEditorHeld) != 0;
  // Points can be measured only in the edited field. For another field, or while the editor is
  // held, the selection starts at position 0.
  const std::int32_t at = held || field != edit.editor.field ? 0 : positionUnder(window, x, y);
  const FieldEditorGeometry g = geometryOf(window);
  const auto [start, end] = unitAround(g, at, held ? 0 : selectionUnit(units));
  // The first unit is remembered with both its ends, so that extending in either direction keeps
  // it selected. A double click in the word [6, 11) stores 6 and 11.
  edit.selectionAnchor = start;
  edit.text.anchorEnd = end;
  // A plain assignment: it keeps the unit for later extending and drops the backwards flag of the
  // former selection.
  edit.selectionFlags = (units & kSelectionUnits) | kSelectionShown | kSelectionPointsStale;
  selectCells(window, start, end);
  return 1;
}

int TextFunctions::extendSelectionTo(PerWindow* window, int x, int y) {
  EditState& edit = window->edit;
  if (edit.selectionField != edit.editor.field) return 0;
  const FieldEditorGeometry g = geometryOf(window);
  const std::int32_t at = positionUnder(window, x, y);
  const int unit = selectionUnit(edit.selectionFlags);
  // When selecting by words, lines or paragraphs, a point inside the present range changes
  // nothing, so the selection does not shrink while the pointer is within it.
  if (unit != 0 && at >= window->selectionStart && at < window->selectionEnd) return 1;
  const auto [start, end] = unitAround(g, at, unit);
  // With the word [6, 11) as anchor, a point in the word [0, 5) selects [0, 11) with the caret at
  // 0, and a point in [14, 20) selects [6, 20) with the caret at 20. The caret moves only if the
  // selection is in the edited record.
  if (start < edit.selectionAnchor) {
    edit.selectionFlags |= kSelectionGrewBackwards;
    selectCells(window, start, edit.text.anchorEnd);
    if (edit.selectionRecord == edit.editedRecord) edit.caretPosition = start;
  } else {
    edit.selectionFlags &= ~kSelectionGrewBackwards;
    selectCells(window, edit.selectionAnchor, std::max(end, edit.text.anchorEnd));
    if (edit.selectionRecord == edit.editedRecord) edit.caretPosition = window->selectionEnd;
  }
  edit.selectionFlags |= kSelectionShown;
  return 1;
}

int TextFunctions::shiftClick(PerWindow* window, int x, int y, int fieldX, int fieldY) {
  (void)fieldX, (void)fieldY;
  return extendSelectionTo(window, x, y);
}

int TextFunctions::doubleClick(PerWindow* window, std::uint32_t keyState, int x, int y) {
  (void)keyState;
  // With a selection already on show the double click is not taken here, and the selection stays
  // as it is.
  if (selectionShown(window)) return 0;
  return selectUnitsAt(window, window->edit.editor.field, x, y, kSelectWords);
}

int TextFunctions::ctrlClick(PerWindow* window, int x, int y, int fieldX, int fieldY,
                             bool middleButton) {
  (void)fieldX, (void)fieldY, (void)middleButton;
  return selectUnitsAt(window, window->edit.editor.field, x, y, kSelectLines);
}

int TextFunctions::ctrlDoubleClick(PerWindow* window, int x, int y, bool middleButton) {
  (void)middleButton;
  return selectUnitsAt(window, window->edit.editor.field, x, y, kSelectParagraphs);
}

int TextFunctions::isInSelection(PerWindow* window, int x, int y) {
  if (!selectionShown(window) || window->edit.selectionField != window->edit.editor.field) return 0;
  const std::int32_t at = positionUnder(window, x, y);
  // The cell at the end is outside, as the range is half open. contextMenuAt does count the end
  // position as inside.
  return at >= window->selectionStart && at < window->selectionEnd ? 1 : 0;
}

// Changes only the flag and repaints. Unlike endSelection it keeps both ends, so the same
// selection can be shown again later.
int TextFunctions::showSelection(PerWindow* window, bool show) {
  EditState& edit = window->edit;
  edit.selectionFlags =
      show ? edit.selectionFlags | kSelectionShown : edit.selectionFlags & ~kSelectionShown;
  repaintCells(window, window->selectionStart, window->selectionEnd);
  return 1;
}

int TextFunctions::queryDrop(PerWindow* window, int sourceKind, std::uint32_t keyState) {
  (void)window;
  // A source of kind -1 depends on what the paste permissions allow; it copies unless Shift is
  // down. Text dragged from a text field moves unless Ctrl is down, and other field kinds cannot
  // be dropped here.
  if (sourceKind == -1) {
    if ((PastePermissions() & kPasteText) == 0) return kDropNone;
    return (keyState & kDragKeyShift) != 0 ? kDropMove : kDropCopy;
  }
  if (sourceKind != kFieldKindText) return kDropNone;
  return (keyState & kDragKeyControl) != 0 ? kDropCopy : kDropMove;
}

int TextFunctions::dropHere(PerWindow* window, int effect) {
  EditState& edit = window->edit;
  const std::int32_t caret = edit.caretPosition;
  const std::int32_t start = window->selectionStart;
  const std::int32_t end = window->selectionEnd;
  const bool sameField = edit.selectionField == edit.editor.field;
  // A drop onto the dragged text itself, its two edges included, counts as done without a change.
  if (sameField && caret >= start && caret <= end) return 1;
  if (fieldFixed(window) || start >= end) return 0;
  // The source is read through the edited record's generator.
  if (edit.selectionRecord != edit.editedRecord) return 0;
  const formats::Format* layout = LayoutOf(window);
  // Text of a protected field may be copied out but not removed, so a move becomes a copy.
  const bool copy =
      effect == kDropCopy || (layout != nullptr && layout->isFieldProtected(edit.selectionField));
  const FieldEditorGeometry destination = geometryOf(window);
  FieldEditorGeometry source = destination;
  source.field = edit.selectionField;
  // The source is another field of the same record. Without a window it is not repainted through
  // this geometry; invalidateField does that further down.
  if (!sameField) source.window = 0;
  if (MoveOrCopyText(&edit.text.notes, &destination, caret, &source, start, end,
                     copy ? replace_flags::kCopy : 0) == 0)
    return 0;
  const std::int32_t length = end - start;
  // A move takes the cells out before the caret. Moving [2, 5) to 9 puts the text at 6 and selects
  // [6, 9); a copy to 9 stays at 9 and selects [9, 12).
  const std::int32_t at = !copy && sameField && caret > start ? caret - length : caret;
  if (!sameField) {
    // Only a move has changed the source field, so only then is it checked.
    if (!copy) TheEditModeParts().checkField(window, edit.selectionField);
    PerWindow::invalidateField(window, edit.editSlot, edit.selectionField);
  }
  edit.selectionField = edit.editor.field;
  edit.selectionFlags = (edit.selectionFlags & ~kSelectionGrewBackwards) | kSelectionShown;
  selectCells(window, at, at + length);
  edit.caretPosition = at + length;
  changed(window);
  return 1;
}

std::uint32_t TextFunctions::queryPaste(PerWindow* window) {
  (void)window;
  return ClipboardHasFieldText() ? kPasteText : 0;
}

// The drop point is not among the arguments. The text goes over the selection or to the caret, so
// the caret must have been placed before.
int TextFunctions::dropData(PerWindow* window, IDataObject* data, int flag) {
  if (flag == 0 || fieldFixed(window)) return 0;
  return insertData(window, data) ? 1 : 0;
}

IDataObject* TextFunctions::makeDataObject(PerWindow* window) {
  const EditState& edit = window->edit;
  if (!selectionShown(window)) return nullptr;
  // Chooses the generator as copySelection does: the editor's for the edited record, else that of
  // the slot showing the record. Without such a slot there is no data object.
  const bool edited = edit.selectionRecord == edit.editedRecord && edit.editor.generator != nullptr;
  const int slot =
      edited ? edit.editSlot : PerWindow::findSlotByRecord(window, edit.selectionRecord);
  if (!edited && slot < 0) return nullptr;
  formats::TextGenerator* generator =
      edited ? edit.editor.generator : PerWindow::getTextGenerator(window, slot);
  return MakeFieldDataObject(generator, edit.selectionField, window->selectionStart,
                             window->selectionEnd);
}

int TextFunctions::showCaret(PerWindow* window, bool scroll, bool fieldChanged) {
  EditState& edit = window->edit;
  const FieldEditor& editor = edit.editor;
  if ((edit.text.editorFlags & kEditorCaretSuspended) != 0 || editor.field < 0 || editor.pane == 0)
    return 0;
  const FieldEditorGeometry g = editor.geometry();
  const Point at = g.positionToPoint(edit.caretPosition, 0);
  // Scrolling comes before the pane position is worked out below, since it can change the offsets
  // that this position is built from.
  if (scroll) {
    scrollFieldToCaret(window, at);
    ScrollFieldToCaretH(window, at.x, kCaretWidth);
    AdjustEditScrollV(window, at.y, 0);
  }
  // A change of field makes the caret anew even in the same pane, because its height is the line
  // height of the field.
  const bool made = fieldChanged || CaretOwner() != editor.pane;
  if (made) CreateCaret(editor.pane, kCaretWidth, editor.lineHeight);
  const Point origin = ScrollOrigin(editor.pane);
  SetCaretPos(editor.toPaneX(at.x) - origin.x, editor.toPaneY(at.y) - origin.y);
  // A new caret is hidden until shown once.
  if (made) ShowCaret(editor.pane);
  // caretMoved gets a screen point: mapping to window 0 turns window coordinates into screen
  // coordinates. Half a line is added so that the point lies within the caret's line and not on
  // its upper edge.
  Point middle{editor.toPaneX(at.x) - origin.x,
               editor.toPaneY(at.y) - origin.y + editor.lineHeight / 2};
  MapWindowPoints(editor.pane, 0, &middle, 1);
  TheEditModeParts().caretMoved(window, middle);
  return 1;
}

int TextFunctions::keyDown(PerWindow* window, std::uint32_t key, LParam lParam) {
  // GetKeyState sets the top bit for a key that is down, which makes the value negative.
  const bool ctrl = GetKeyState(kVkControl) < 0;
  const bool shift = GetKeyState(kVkShift) < 0;
  const int count = std::max(static_cast<int>(lParam & 0xFFFF), 1);
  if (key == kVkBack || key == kKeyDelete) return deleteKey(window, key == kVkBack, ctrl, count);
  const int unit = moveUnit(key, ctrl);
  if (unit == 0) return kInputRefused;
  return moveCaret(window, key, unit, count, shift);
}

// Only the low byte counts. It is converted as a text of one ANSI character and then typed like a
// Unicode one; a byte that converts to nothing is refused.
int TextFunctions::charInput(PerWindow* window, std::uint32_t character, LParam lParam) {
  const char ansi = static_cast<char>(character & 0xFF);
  const std::u16string wide = AnsiToUtf16Text(std::string_view(&ansi, 1));
  if (wide.empty()) return kInputRefused;
  return typeCodePoint(window, wide[0], lParam);
}

int TextFunctions::unicodeCharInput(PerWindow* window, std::uint32_t character, LParam lParam) {
  // A lone surrogate half is no character. Code points above 0xFFFF have to arrive whole, and
  // typeCodePoint splits them.
  if (character >= 0xD800 && character <= 0xDFFF) return kInputRefused;
  return typeCodePoint(window, character, lParam);
}

int TextFunctions::fieldDoubleClick(PerWindow* window, int slot, int field, int x, int y) {
  const EditState& edit = window->edit;
  if (field == edit.editor.field && edit.editor.generator != nullptr) {
    // A link under the point opens.
    const FieldEditor& editor = edit.editor;
    int link = 0;
    // Asks the geometry directly instead of positionUnder, because a negative result must stay
    // apart from a hit on the first cell.
    const std::int32_t at =
        editor.geometry().pointToPosition(editor.paneToField(Point{x, y}), &link, nullptr);
    if (at >= 0 && link != 0) {
      OpenLinkAt(editor.generator, field, at);
      return 1;
    }
  }
  if (!window->inEditMode()) return 0;
  // In edit mode the double click is taken when it falls on a slot other than the edited one or
  // while the editor is held.
  return slot != edit.editSlot || (edit.text.editorFlags & kEditorHeld) != 0 ? 1 : 0;
}

int TextFunctions::click(PerWindow* window, int x, int y, int fieldX, int fieldY,
                         bool dataPending) {
  (void)x, (void)y;
  EditState& edit = window->edit;
  if (dataPending) {
    edit.caretPosition = 0;
  } else {
    const FieldEditorGeometry g = geometryOf(window);
    // The point is already in field coordinates, so it skips the conversion that positionUnder
    // makes from pane coordinates.
    edit.caretPosition = std::max(g.pointToPosition(Point{fieldX, fieldY}, nullptr, nullptr), 0);
  }
  edit.flags &= ~kEditTextOperations;
  edit.text.notes.first.close();
  return 1;
}

int TextFunctions::contextMenuAt(PerWindow* window, int slot, int field, int x, int y, int screenX,
                                 int screenY) {
  if (!window->inEditMode()) return 0;
  EditState& edit = window->edit;
  const std::int32_t at = positionUnder(window, x, y);
  const bool inSelection =
      field == edit.editor.field && at >= window->selectionStart && at <= window->selectionEnd;
  // Outside the selection the caret goes to the clicked place first, so that the menu's commands
  // act there. A click inside keeps the selection for them. The field is not scrolled, which keeps
  // the text under the pointer.
  if (!inSelection) {
    edit.caretPosition = at;
    PerWindow::collapseSelection(window);
    showCaret(window, false, false);
  }
  MenuHandle menu = LoadUiMenu(kFieldContextMenu, 0);
  // Over a word marked dubious, the spelling menu with its suggestions.
  MenuHandle spelling = menu != nullptr && field == edit.editor.field
                            ? SpellingMenuAt(window, menu, edit.caretPosition)
                            : nullptr;
  MenuHandle popup = spelling != nullptr ? spelling
                     : menu != nullptr   ? GetSubMenu(menu, 0)
                                         : nullptr;
  if (popup == nullptr) {
    if (menu != nullptr) DestroyUiMenu(menu);
    return 0;
  }
  // The states are set before dropUnusablePick, which looks for the grayed state of Pick.
  UpdateMenuStates(window->window, popup, 0, false);
  if (spelling == nullptr) dropUnusablePick(popup);
  RecordValidator* validator = spelling == nullptr ? window->validator() : nullptr;
  if (validator != nullptr)
    (void)validator->addPicklistMenuItems(popup, field, PicklistCheckMark());
  const WindowHandle frame = TheFrame().frameWindow;
  // The slot is sent as slot + 1, so that slot 0 differs from the 0 that is sent after the menu
  // has closed.
  if (frame != 0) SendMessage(frame, kFrameContextMenuNotice, WParam(field), LParam(slot + 1));
  // With the return-command flag the menu sends no command of its own. The chosen id comes back
  // here, and 0 means that nothing was chosen.
  const int chosen = TrackPopupMenu(popup, kTpmReturnCmd | kTpmNoNotify | kTpmRightButton, screenX,
                                    screenY, window->window);
  if (frame != 0) SendMessage(frame, kFrameContextMenuNotice, WParam(-1), 0);
  const auto id = static_cast<std::uint32_t>(chosen);
  if (spelling != nullptr) {
    // Ids that the spelling menu does not handle itself are posted to the record window. The menu
    // is destroyed only afterwards, since the handler still gets its handle.
    if (id != 0 && !RunSpellingMenuCommand(window, spelling, id, edit.caretPosition))
      PostLocalMessage(window->window, kMsgCommand, id, 0);
    DestroyUiMenu(menu);
    return 1;
  }
  DestroyUiMenu(menu);
  // The validator is asked first about its pick list items. An id from their range that it does
  // not take ends here and is not posted to the frame.
  if (validator != nullptr && validator->runPicklistCommand(id)) return 1;
  // The rest go to the frame.
  if (id != 0 && (id < kFirstPickListItem || id > kLastPickListItem) && frame != 0)
    PostLocalMessage(frame, kMsgCommand, id, 0);
  return 1;
}

int TextFunctions::contextMenuAtCaret(PerWindow* window) {
  if (!window->inEditMode()) return 0;
  const FieldEditor& editor = window->edit.editor;
  const Point at = editor.geometry().positionToPoint(window->edit.caretPosition, 0);
  const Point pane{editor.toPaneX(at.x), editor.toPaneY(at.y + editor.lineHeight)};
  const Point screen = CaretScreenPoint(window);
  return contextMenuAt(window, window->edit.editSlot, editor.field, pane.x, pane.y, screen.x,
                       screen.y);
}

// Gives the lower end of the caret on the screen, so that a menu opened there leaves the caret's
// line uncovered. The pane's scroll origin is taken off first, because MapWindowPoints expects
// coordinates of the visible window.
Point CaretScreenPoint(PerWindow* window) {
  const FieldEditor& editor = window->edit.editor;
  const Point at = editor.geometry().positionToPoint(window->edit.caretPosition, 0);
  Point screen{editor.toPaneX(at.x), editor.toPaneY(at.y + editor.lineHeight)};
  const Point origin = ScrollOrigin(editor.pane);
  screen.x -= origin.x;
  screen.y -= origin.y;
  MapWindowPoints(editor.pane, 0, &screen, 1);
  return screen;
}

int TextFunctions::setCursor(PerWindow* window, int slot, int field, int x, int y) {
  (void)slot, (void)field, (void)x, (void)y;
  if (!window->inEditMode() || (window->edit.text.editorFlags & kEditorHeld) != 0) return 0;
  SetCursor(LoadCursor(nullptr, kIdcIBeam));
  return 1;
}

// Returns 0 only for ids it does not know. A known command returns 1 even when the field is fixed
// or there is nothing to do.
int TextFunctions::command(PerWindow* window, std::uint32_t id) {
  EditState& edit = window->edit;
  const FieldEditorGeometry g = geometryOf(window);
  switch (id) {
    case kCommandUndo:
      // Only an empty note stops the command. A note that was undone is not empty, so the same
      // command also serves as the redo, which TextUndoCount reports as -1.
      if (fieldFixed(window) || edit.text.notes.first.state() == ReplacedTextNote::kEmpty) return 1;
      // The highlight goes while the positions still fit the text; after the undo they could mean
      // other cells.
      endSelection(window);
      UndoEdits(&edit.text.notes, &g, edit.text.replaceFlags, &edit.caretPosition);
      PerWindow::collapseSelection(window);
      changed(window);
      return 1;
    case kCommandUndoAll:
      if (fieldFixed(window)) return 1;
      RevertFieldText(&edit.text.notes.first, &g);
      edit.caretPosition = 0;
      PerWindow::collapseSelection(window);
      changed(window);
      return 1;
    case kCommandSelectAll: {
      edit.caretPosition = 0;
      PerWindow::collapseSelection(window);
      const std::int32_t end = MoveInField(&g, 0, units::kField, 1, 0);
      // The caret is put at the end below, so the backwards flag must go. Otherwise a later shift
      // move would take the start for the moving end.
      edit.selectionFlags = (edit.selectionFlags & ~kSelectionGrewBackwards) | kSelectionShown;
      selectCells(window, 0, end);
      edit.caretPosition = end;
      showCaret(window, true, false);
      return 1;
    }
    case kCommandForgetUndo:
      edit.text.notes.first.forget();
      return 1;
    case kCommandIndexOnOff:
    case kCommandIndexOn: {
      if (fieldFixed(window)) {
        MessageBeep(0);
        return 1;
      }
      const bool shown = selectionShown(window) && selectionInEditedField(window);
      // Both ends are read before collapseSelection joins them. Without a selection the range is
      // empty and lies at the caret.
      const std::int32_t start = shown ? window->selectionStart : edit.caretPosition;
      const std::int32_t end = shown ? window->selectionEnd : edit.caretPosition;
      PerWindow::collapseSelection(window);
      SetIndexState(&edit.text.notes, &g, start, end, id == kCommandIndexOn ? 2 : 1);
      // Counts the change without calling changed(), since the index state moves neither text nor
      // caret.
      PerWindow::countCurrentChange(window);
      PerWindow::showFieldKind(window);
      return 1;
    }
    case kCommandCopy:
    case kCommandCut: {
      // A Cut out of another record or of a protected field copies.
      const formats::Format* layout = LayoutOf(window);
      const bool cut = id == kCommandCut && selectionInEditedField(window) &&
                       (layout == nullptr || !layout->isFieldProtected(edit.selectionField));
      if (copySelection(window, true, cut) == 0) MessageBeep(0);
      return 1;
    }
    case kCommandPaste:
      return pasteClipboard(window);
    case kCommandInsertObject:
      if (fieldFixed(window)) {
        MessageBeep(0);
      } else {
        (void)LoadTextFromFile(window, nullptr);
      }
      return 1;
    case kCommandHighlightSpellings:
      if (!fieldFixed(window)) ToggleSpellingHighlight(window);
      return 1;
    default:
      return 0;
  }
}

// Gives the state of each command without running it. For most of the editing commands a fixed
// field is tested first, so its reason is the one reported; an unknown id gives 0.
std::uint32_t TextFunctions::commandState(PerWindow* window, std::uint32_t id) {
  const bool fixed = fieldFixed(window);
  const FieldEditorGeometry g = geometryOf(window);
  switch (id) {
    case kCommandCopy:
    case kCommandCut:
      // Cut has the same state as Copy, because a Cut that may not delete still copies.
      return copySelection(window, false, false) != 0 ? kStateEnabled
                                                      : kStateUnavailable | kReasonNoSelection;
    case kCommandPaste:
      if (fixed) return kStateFixedField;
      return ClipboardHasFieldText() ? kStatePasteText : kStatePasteNothing;
    case kCommandIndexOnOff:
      if (fixed) return kStateFixedField;
      // For defaults 0 and 3 the state is the same throughout the field. Otherwise the cells at
      // the caret decide whether the item offers to switch the index on or off.
      switch (FieldDefaultIndexState(&g)) {
        case 0:
          return kStateIndexNotIndexable;
        case 3:
          return kStateIndexWhole;
        default:
          return IsIndexedAt(&g, window->edit.caretPosition) ? kStateIndexOff : kStateIndexOn;
      }
    case kCommandIndexOn:
      if (fixed) return kStateIndexOnFixed;
      return FieldDefaultIndexState(&g) != 0 ? kStateIndexOnIndexable : kStateIndexOnNotIndexable;
    case 834:
      return kState834;
    case kCommandPick:
      // Read-only is tested before the fixed field, so that it gives its own reason.
      if ((window->edit.flags & kEditReadOnly) != 0) return kStatePickReadOnly;
      if (fixed) return kStateFixedField;
      return TheEditModeParts().hasPickList(window) ? kStatePickAvailable : kStatePickNoList;
    case kCommandReplace:
      return fixed ? kStateReplaceFixed : kStateEnabledFirstWord;
    case kCommandHighlightSpellings:
      return HighlightSpellingsState(window, fixed);
    case kCommandCheckSpelling:
      return fixed ? kStateSpellingCheckFixed : kStateUnavailable;
    default:
      return 0;
  }
}

int TextFunctions::hasSelection(PerWindow* window) { return selectionShown(window) ? 1 : 0; }

// Stores the position only. Neither the selection nor the visible caret follows until another call
// updates them.
int TextFunctions::placeCaretAt(PerWindow* window, int x, int y) {
  window->edit.caretPosition = positionUnder(window, x, y);
  return 1;
}

// Makes an empty selection at the caret, with both anchors there, so that later extending starts
// from this point. Unit and backwards flags go with the assignment. Nothing is repainted, so a
// visible selection has to be ended first, as selectFieldText does.
int TextFunctions::resetSelectionToCaret(PerWindow* window) {
  EditState& edit = window->edit;
  edit.selectionRecord = edit.editedRecord;
  edit.selectionField = edit.editor.field;
  window->selectionStart = window->selectionEnd = edit.caretPosition;
  edit.selectionAnchor = edit.text.anchorEnd = edit.caretPosition;
  edit.selectionFlags = kSelectionShown | kSelectionPointsStale;
  return 1;
}

int TextFunctions::leaveField(PerWindow* window, formats::TextGenerator* generator) {
  (void)generator;
  const FieldEditor& editor = window->edit.editor;
  if (editor.generator != nullptr) editor.generator->invalidate();
  TheEditModeParts().checkField(window, editor.field);
  return 1;
}

int PerWindow::selectFieldText(PerWindow* window, int field, std::int32_t start,
                               std::int32_t length) {
  if (start == -1) return 0;
  EditState& edit = window->edit;
  // The old selection is ended by the functions of its own field, which may be of another kind,
  // and before goToField changes the edited field.
  FieldFunctionsFor(window, edit.selectionField).endSelection(window);
  if (field != edit.editor.field) goToField(window, field, true);
  edit.caretPosition = start;
  edit.handler->resetSelectionToCaret(window);
  // The caret is shown while it stands at the start, so the start of the range is scrolled into
  // view. Its position moves to the end of the range only afterwards.
  edit.handler->showCaret(window, true, false);
  edit.selectionFlags &= ~kSelectionGrewBackwards;
  selectCells(window, start, start + std::max(length, 0));
  edit.caretPosition = window->selectionEnd;
  return 1;
}

std::int32_t ReplaceFieldCells(PerWindow* window, int field, const TextCell* cells,
                               std::int32_t count, std::int32_t start, std::int32_t end,
                               bool append) {
  EditState& edit = window->edit;
  const bool edited = field == edit.editor.field;
  // Another field of the edited record is changed through the edited
  // field's generator, without a repaint of its own.
  FieldEditorGeometry g = geometryOf(window);
  if (!edited) {
    g.field = field;
    g.window = 0;
  }
  ReplacedTextNotes* notes = &edit.text.notes;
  const std::uint32_t flags = edit.text.replaceFlags;
  if (append) {
    // Appending ignores the given start and end and uses the length of the field. With 5 cells
    // present, a separator goes in at 5 and the new cells at 6; an empty field gets no separator.
    // If the separator is not inserted, the cells follow directly.
    std::vector<TextCell> existing;
    ReadFieldCells(g.generator, field, &existing);
    start = end = std::int32_t(existing.size());
    if (start > 0) {
      const TextCell space = MakeCell(kSpaceSeparator, 0);
      if (InsertCells(notes, &g, start, start, &space, 1, flags) > 0) start = end = start + 1;
    }
  }
  const std::int32_t inserted = InsertCells(notes, &g, start, end, cells, count, flags);
  // A failure goes back to the caller before the caret, the selection or the change count is
  // touched.
  if (inserted < 0) return inserted;
  // Keeps caret and selection within the new text. Cells put in at 3 with a length of 4 end at 7:
  // a caret at 10 goes to 7, and a selection [5, 9) becomes [5, 7). The start is limited last, so
  // that it never passes the end.
  if (edited && edit.selectionField == field) {
    const std::int32_t last = start + inserted;
    edit.caretPosition = std::min(edit.caretPosition, last);
    window->selectionEnd = std::min(window->selectionEnd, last);
    window->selectionStart = std::min(window->selectionStart, window->selectionEnd);
  }
  if (!edited) PerWindow::invalidateField(window, edit.editSlot, field);
  edit.flags &= ~kEditTextOperations;
  // Counts the change for the field that was given, which need not be the edited one that
  // changed() would count.
  PerWindow::countChange(window, field);
  edit.handler->showCaret(window, true, false);
  return inserted;
}

// One handler, made at the first call, serves all windows. Its methods get the window as an
// argument and keep their state there.
TextFunctions& TheTextFunctions() {
  static TextFunctions handler;
  return handler;
}

void InstallTextFunctions() { InstallFieldFunctions(kFieldKindText, &TheTextFunctions()); }

}  // namespace norvane::windows
