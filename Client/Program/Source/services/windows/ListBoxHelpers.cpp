/*
 * Moves selected list-box entries, reports clicks on entries to the parent and draws entries of
 * field lists. The mover reads selection and item data into a copy, reorders the copy and writes
 * it back with messages, so the list box itself holds the only lasting state. Click handling
 * replaces the list's window procedure and passes other messages to the saved one, which is shared
 * by every list subclassed here. The drawing functions measure in the font selected into the
 * device context, so the caller must select it before calling them.
 */
#include "Client/Program/Source/services/windows/ListBoxHelpers.h"

#include <algorithm>
#include <vector>

#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

namespace {

// The procedure the subclassed lists had before: one for the process, so
// every subclassed list must have had the same (the list box's own).
WindowProc g_previousListProc = nullptr;

// An error answer is negative and becomes 0, so callers loop over nothing.
int countOf(WindowHandle listBox) {
  const LResult count = SendMessage(listBox, kLbGetCount, 0, 0);
  return count > 0 ? static_cast<int>(count) : 0;
}

bool isSelected(WindowHandle listBox, int index) {
  return SendMessage(listBox, kLbGetSel, static_cast<WParam>(index), 0) > 0;
}

struct Entry {
  bool selected;
  LParam data;
};

}  // namespace

// Must come before the other methods, which send their messages to the stored handle.
WindowHandle ListBoxMover::attach(WindowHandle dialog, int itemId) {
  attached = 1;
  listBox = GetDlgItem(dialog, itemId);
  return listBox;
}

// Compares neighbours, so a list of fewer than two entries gives 0. With C and D selected out of A
// to E, B to C sets bit 0 and D to E sets bit 1: 3, after which the loop can stop.
int ListBoxMover::selectionShape() const {
  const int count = countOf(listBox);
  int shape = 0;
  for (int index = 1; index < count && shape != 3; ++index) {
    const bool before = isSelected(listBox, index - 1);
    const bool here = isSelected(listBox, index);
    if (here && !before) shape |= kSelectedAfterUnselected;
    if (!here && before) shape |= kUnselectedAfterSelected;
  }
  return shape;
}

void ListBoxMover::moveSelection(bool up) {
  const int count = countOf(listBox);
  if (count == 0) return;
  // A move up needs a selected entry below an unselected one; without it the selection already
  // sits at the top, and only the repaint happens.
  const int wanted = up ? kSelectedAfterUnselected : kUnselectedAfterSelected;
  if ((selectionShape() & wanted) != 0) {
    // Positions run in the direction of the move: for a move down,
    // position p is entry count - 1 - p.
    auto entryAt = [count, up](int position) { return up ? position : count - 1 - position; };
    // The whole list is copied first, because the writes below overwrite entries that are still to
    // be placed.
    std::vector<Entry> entries(static_cast<std::size_t>(count));
    for (int p = 0; p < count; ++p) {
      const int index = entryAt(p);
      entries[p] = Entry{isSelected(listBox, index),
                         SendMessage(listBox, kLbGetItemData, static_cast<WParam>(index), 0)};
    }
    int first = 0;
    while (first < count && !entries[first].selected) ++first;
    bool gapped = false;
    // Starts two past the first selected entry, since the one right after it cannot follow an
    // unselected one.
    for (int j = first + 2; j < count && !gapped; ++j) {
      gapped = entries[j].selected && !entries[j - 1].selected;
    }
    // A block starts one position earlier, so the entry before it lands behind it: C and D moved
    // up give A C D B E. A gapped selection is only gathered: B and D give A B D C E, and the next
    // call moves them.
    const int start = gapped ? first : first - 1;
    if (first < count && start >= 0) {
      // From start on: the selected entries in their order, then the
      // others in theirs.
      std::vector<Entry> order;
      for (int p = start; p < count; ++p) {
        if (entries[p].selected) order.push_back(entries[p]);
      }
      for (int p = start; p < count; ++p) {
        if (!entries[p].selected) order.push_back(entries[p]);
      }
      for (int p = start; p < count; ++p) {
        const Entry& entry = order[static_cast<std::size_t>(p - start)];
        const int index = entryAt(p);
        // This message takes the state in wParam and the index in lParam, the other way round from
        // the item data message below.
        SendMessage(listBox, kLbSetSel, entry.selected ? 1 : 0, index);
        SendMessage(listBox, kLbSetItemData, static_cast<WParam>(index), entry.data);
      }
    }
  }
  InvalidateRect(listBox, nullptr, false);
}

// Room for one index is offered; any answer but 1, an error included, gives -1.
int ListControlFirstSelected(WindowHandle listBox) {
  int first = -1;
  const LResult found = SendMessage(listBox, kLbGetSelItems, 1, reinterpret_cast<LParam>(&first));
  return found == 1 ? first : -1;
}

void InvalidateListBoxItem(WindowHandle listBox, int index) {
  if (index < 0) return;
  Rect area;
  if (SendMessage(listBox, kLbGetItemRect, static_cast<WParam>(index),
                  reinterpret_cast<LParam>(&area)) == kLbErr) {
    return;
  }
  InvalidateRect(listBox, &area, false);
}

std::uint32_t GetListMouseClickMessage() {
  static const std::uint32_t message = RegisterWindowMessage("LISTMOUSECLICKMSG");
  return message;
}

void SubclassListForClicks(WindowHandle listBox) {
  WindowProc previous = SetWindowProc(listBox, ListClickProc);
  // Subclassing a list twice returns ListClickProc itself; saving that would make it call itself
  // without end.
  if (previous != nullptr && previous != ListClickProc) g_previousListProc = previous;
}

LResult ListClickProc(WindowHandle listBox, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message != kMsgLButtonDown && message != kMsgLButtonDoubleClick) {
    return CallWindowProc(g_previousListProc, listBox, message, wParam, lParam);
  }
  int height = static_cast<int>(SendMessage(listBox, kLbGetItemHeight, 0, 0));
  // Keeps the division below from dividing by zero.
  if (height < 1) {
    Size cell;
    GetCheckMarkBitmap(&cell);
    height = cell.cy > 0 ? cell.cy : 1;
  }
  // The cast keeps the sign: 0xFFFB is 5 pixels above the list, not 65531 below its top.
  const int y = static_cast<std::int16_t>(HighWord(static_cast<uintptr_t>(lParam)));
  // The division truncates towards zero, so a click a little above the
  // first entry counts as entry 0, as the list box itself would see it.
  const int index = static_cast<int>(SendMessage(listBox, kLbGetTopIndex, 0, 0)) + y / height;
  if (index >= 0 && index < countOf(listBox)) {
    const WParam code = static_cast<WParam>(index & 0xFFFF) |
                        (message == kMsgLButtonDoubleClick ? WParam{1} << 16 : 0);
    // Sent, not posted, so the parent has dealt with the click before this returns; the list box
    // never sees it and leaves its selection alone.
    SendMessage(GetParent(listBox), GetListMouseClickMessage(), code, static_cast<LParam>(listBox));
  }
  return 0;
}

int FieldEntryMarkWidth(DcHandle dc) {
  Size size{};
  GetTextExtentPoint32(dc, u"+", &size);
  return std::max(size.cx, GetSystemMetrics(kSmCxMenuCheck)) + 2;
}

// With a unit of 30, a width of 65 gives 90, and so does exactly 60, so the description never
// touches the widest name. If measuring fails, the width itself is used.
int FieldDescriptionColumn(DcHandle dc, int widestName) {
  Size unit{};
  if (!GetTextExtentPoint32(dc, u"WW:", &unit) || unit.cx <= 0) return widestName;
  return (widestName / unit.cx + 1) * unit.cx;
}

void DrawFieldListEntry(const DrawItemInfo& draw, FieldEntryMark mark, std::u16string_view name,
                        std::u16string_view description, int descriptionX) {
  const auto dc = static_cast<DcHandle>(draw.dc);
  const bool selected = (draw.itemState & kOdsSelected) != 0;
  FillRect(dc, draw.area, GetSysColorBrush(selected ? kColorHighlight : kColorWindow));
  // An empty list box asks for entry -1 to be drawn; it gets a background and no text.
  if (static_cast<std::int32_t>(draw.itemId) < 0) return;
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(selected ? kColorHighlightText : kColorWindowText));
  const int x = draw.area.left + 2;
  const int y = draw.area.top;
  if (mark == FieldEntryMark::kAscending || mark == FieldEntryMark::kDescending) {
    TextOut(dc, x, y, mark == FieldEntryMark::kDescending ? u"-" : u"+");
  } else if (mark == FieldEntryMark::kTick) {
    // The Marlett check mark.
    const GdiHandle previous = SelectObject(dc, GetMarlettFont());
    TextOut(dc, x, y, u"a");
    // The text font must be back before the mark column is measured and the name is drawn.
    SelectObject(dc, previous);
  }
  const int nameX = x + FieldEntryMarkWidth(dc);
  TextOut(dc, nameX, y, name);
  // descriptionX counts from the start of the name, not from the left edge of the entry.
  if (!description.empty()) TextOut(dc, nameX + descriptionX, y, description);
}

}  // namespace norvane
