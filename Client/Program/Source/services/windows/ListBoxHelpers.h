#pragma once
// Small pieces the client's list-box dialogs share: moving the selected
// entries of a multi-select list box one place up or down, the first
// selected entry, repainting one entry, and a subclassing that turns mouse
// clicks into one registered message to the parent ("LISTMOUSECLICKMSG"),
// for lists whose entries toggle.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string_view>

#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// For multi-select, owner-drawn list boxes drawn from their item data:
// moving entries moves their item data and selection state, never texts.
class ListBoxMover {
 public:
  static constexpr int kSelectedAfterUnselected = 1;
  static constexpr int kUnselectedAfterSelected = 2;

  WindowHandle attach(WindowHandle dialog, int itemId);
  // Bit 0: a selected entry follows an unselected one; bit 1: an
  // unselected entry follows a selected one. 0 for an empty selection or
  // one that fills the list.
  int selectionShape() const;
  // One place up (or down) for a block; a gapped selection is first
  // gathered into one block at its first entry. Repaints the list.
  void moveSelection(bool up);

  std::int32_t attached = 0;
  WindowHandle listBox = 0;
};

// The first selected entry of a multi-select list box, or -1.
int ListControlFirstSelected(WindowHandle listBox);

// Repaints one entry without erasing; nothing for a negative index or an
// entry without a rectangle.
void InvalidateListBoxItem(WindowHandle listBox, int index);

// The message registered under "LISTMOUSECLICKMSG" (on first use).
std::uint32_t GetListMouseClickMessage();

// Replaces the list box's procedure by ListClickProc. Every subclassed
// list must have had the same previous procedure (the list box's own).
void SubclassListForClicks(WindowHandle listBox);
// Swallows left clicks and double clicks; for one on an entry the parent is
// sent GetListMouseClickMessage with wParam the index, OR 1 << 16 for a
// double click, and lParam the list box.
LResult ListClickProc(WindowHandle listBox, std::uint32_t message, WParam wParam, LParam lParam);

// An owner-drawn entry of a list of fields: a mark in the first column
// (a check mark for a field already chosen, "+" or "-" for a sequence
// entry's direction), the field's name after it and its description from
// descriptionX on; in highlight colours when selected.
enum class FieldEntryMark { kNone, kTick, kAscending, kDescending };
void DrawFieldListEntry(const DrawItemInfo& draw, FieldEntryMark mark, std::u16string_view name,
                        std::u16string_view description, int descriptionX);
// The width of the mark column in dc's font.
int FieldEntryMarkWidth(DcHandle dc);
// Where descriptions start after names as wide as widestName: the next
// multiple of the width of "WW:".
int FieldDescriptionColumn(DcHandle dc, int widestName);

}  // namespace norvane
