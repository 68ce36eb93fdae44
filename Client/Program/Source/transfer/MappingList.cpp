/*
 * Keeps the rows of a list view in step with the mapping's entries. The entries hold the data,
 * while the list view adds only the number of rows, the column widths and the selection. Rows
 * carry no text: drawRow looks the entry up by row number, so link and moveSelection change
 * entries and then repaint, and syncRows is needed only when the number of entries or the options
 * change. attach has to come first, since the methods pass over windows whose handle is 0. The
 * list box of target fields works the other way round and keeps each field number in its item
 * data.
 */
#include "Client/Program/Source/transfer/MappingList.h"

#include <algorithm>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/transfer/ImportColumns.h"
#include "Client/Program/Source/transfer/TransferSpec.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kImageFieldText = 6128;
constexpr std::uint32_t kObjectFieldText = 6129;
constexpr int kStripWidth = 2;
constexpr int kMargin = 2;
constexpr char16_t kBullet = 0x2022;

int RowCount(WindowHandle list) {
  return list != 0 ? static_cast<int>(SendMessage(list, kLvmGetItemCount, 0, 0)) : 0;
}

// The name in the bold dialog font, the description after it.
void DrawFieldName(DcHandle dc, int x, int y, FormatFile* file, int field) {
  if (file == nullptr || field < 0) return;
  const char* name = file->getFieldName(field);
  if (name == nullptr || *name == '\0') return;
  const std::u16string shown = AnsiToUtf16Text(name);
  {
    ScopedSelect bold(dc, GetDialogBoldFont());
    ExtTextOut(dc, x, y, 0, nullptr, shown);
  }
  const char* description = file->getFieldDescription(field);
  if (description == nullptr || *description == '\0') return;
  // The width is measured in the bold font, as the name was drawn in it; measured in the normal
  // font, the description could run into the name.
  Size extent{};
  {
    ScopedSelect bold(dc, GetDialogBoldFont());
    GetTextExtentPoint32(dc, shown, &extent);
  }
  ExtTextOut(dc, x + extent.cx + 8, y, 0, nullptr, AnsiToUtf16Text(description));
}

}  // namespace

// Down is worked out as Up on mirrored positions, and the result is turned round at the end. Of
// eight rows with 3 and 4 selected, Up finds first = 3 and no gap, so from = 2: rows 0 and 1 stay,
// then come 3 and 4, then 2, 5, 6 and 7.
std::vector<int> MovedSelectionOrder(const std::vector<bool>& selected, bool up) {
  const int n = static_cast<int>(selected.size());
  // Positions in the order of the move: list order for Up, reversed for Down.
  auto at = [&](int i) { return up ? i : n - 1 - i; };
  auto chosen = [&](int i) { return static_cast<bool>(selected[static_cast<std::size_t>(at(i))]); };
  int first = -1;
  for (int i = 0; i < n; ++i) {
    if (chosen(i)) {
      first = i;
      break;
    }
  }
  bool movable = false;
  bool gapAfterFirst = false;
  // Starts at 1 because a selected row at the very edge has nothing to pass. With rows 0 and 1
  // selected nothing is movable; with 0 and 4, row 4 is, and it joins row 0, which stays in place.
  for (int i = 1; i < n; ++i) {
    if (chosen(i) && !chosen(i - 1)) {
      movable = true;
      if (i > first) gapAfterFirst = true;
    }
  }
  if (first < 0 || !movable) return {};
  // first - 1 cannot be negative: without a gap, the movable row is the first selected one itself,
  // and the loop above found it at 1 or later.
  const int from = gapAfterFirst ? first : first - 1;
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < from; ++i) order.push_back(at(i));
  for (int i = from; i < n; ++i) {
    if (chosen(i)) order.push_back(at(i));
  }
  for (int i = from; i < n; ++i) {
    if (!chosen(i)) order.push_back(at(i));
  }
  if (!up) std::reverse(order.begin(), order.end());
  return order;
}

std::u16string MappingSampleText(ImportColumns* columns, std::int32_t row, int column) {
  if (columns == nullptr) return {};
  // The kind is settled before the cell is read, so a picture or object column never has its
  // content fetched for the sample.
  const int kind = columns->columnKind(column);
  if (kind == ImportColumns::kPictureColumn) return TransferString(kImageFieldText);
  if (kind == ImportColumns::kObjectColumn) return TransferString(kObjectFieldText);
  const std::string cell = columns->cellText(row, column);
  std::u16string text = columns->isUtf8() ? Utf8ToUtf16(cell) : AnsiToUtf16Text(cell);
  for (char16_t& c : text) {
    if (c == u'\n') c = kBullet;
    if (c == u'\t') c = u' ';
  }
  return text;
}

MappingList::MappingList(WindowHandle page, FormatFile* formatFile, bool columnNumbers)
    : FieldMapping(formatFile), page_(page), columnNumbers_(columnNumbers) {}

// Attaching 0 clears both handles, after which the window calls that depend on them are skipped.
void MappingList::attach(WindowHandle dialog) {
  dialog_ = dialog;
  listView_ = dialog != 0 ? GetDlgItem(dialog, kMappingListControl) : 0;
}

void MappingList::setSampleRow(std::int32_t row) {
  sampleRow_ = row;
  repaint();
}

void MappingList::repaint() const {
  if (listView_ != 0) InvalidateRect(listView_, nullptr, true);
  if (dialog_ != 0) {
    // The list of target fields is redrawn too, because its ticks follow the entries' links.
    const WindowHandle fields = GetDlgItem(dialog_, kAvailableFieldsControl);
    if (fields != 0) InvalidateRect(fields, nullptr, true);
  }
}

void MappingList::syncRows() {
  if (listView_ != 0) {
    // Rows go from the end, so the remaining indexes stay valid: with five rows and three entries,
    // row 4 is deleted and then row 3.
    int rows = RowCount(listView_);
    while (rows > count()) SendMessage(listView_, kLvmDeleteItem, static_cast<WParam>(--rows), 0);
    for (; rows < count(); ++rows) {
      ListViewItem item;
      item.mask = kLvifParam;
      item.item = rows;
      item.data = rows;
      SendMessage(listView_, kLvmInsertItem, 0, reinterpret_cast<LParam>(&item));
    }
    repaint();
  }
  if (dialog_ == 0) return;
  const WindowHandle spin = GetDlgItem(dialog_, kFieldsPerRecordSpin);
  if (spin != 0) {
    // With one line per record the spin cannot go below the present number of entries. The lower
    // limit stays at 1 even when there are none.
    const int low = oneLinePerRecord() ? std::max(1, count()) : 1;
    SendMessage(spin, kUdmSetRange32, static_cast<WParam>(low), 9999);
  }
  SendDlgItemMessage(dialog_, kHeadingBox, kBmSetCheck, headings() ? 1 : 0, 0);
  SendDlgItemMessage(dialog_, kOneLineBox, kBmSetCheck, oneLinePerRecord() ? 1 : 0, 0);
  if (GetDlgItem(dialog_, kFieldsPerRecordEdit) != 0) {
    SetDlgItemText(dialog_, kFieldsPerRecordEdit, Utf8ToUtf16(std::to_string(count())));
  }
}

bool MappingList::isSelected(int row) const {
  return listView_ != 0 &&
         (SendMessage(listView_, kLvmGetItemState, static_cast<WParam>(row), kLvisSelected) &
          kLvisSelected) != 0;
}

void MappingList::select(int row, bool on) {
  if (listView_ == 0) return;
  ListViewItem item;
  // The mask limits the change to the selected bit, so the row's focus is left as it was.
  item.stateMask = kLvisSelected;
  item.state = on ? kLvisSelected : 0;
  SendMessage(listView_, kLvmSetItemState, static_cast<WParam>(row),
              reinterpret_cast<LParam>(&item));
}

bool MappingList::hasSelection() const {
  for (int row = 0; row < RowCount(listView_); ++row) {
    if (isSelected(row)) return true;
  }
  return false;
}

bool MappingList::isLinked(int field) const {
  return std::any_of(entries().begin(), entries().end(),
                     [field](const MappingEntry& e) { return e.field == field; });
}

bool MappingList::anyLinked(bool selectedOnly) const {
  for (int i = 0; i < count(); ++i) {
    if (entries()[static_cast<std::size_t>(i)].field >= 0 && (!selectedOnly || isSelected(i))) {
      return true;
    }
  }
  return false;
}

void MappingList::link(int field, bool selectedOnly) {
  bool changed = false;
  for (int i = 0; i < count(); ++i) {
    MappingEntry* e = entry(i);
    // Entries that already have the field do not count as changed. A call that alters nothing
    // therefore leaves the mapping marked as matched automatically, while one real change clears
    // that mark.
    if ((selectedOnly && !isSelected(i)) || e->field == field) continue;
    e->field = static_cast<std::int16_t>(field);
    changed = true;
  }
  if (!changed) return;
  clearMatchedAutomatically();
  repaint();
}

bool MappingList::moveSelection(bool up) {
  std::vector<bool> selected(static_cast<std::size_t>(count()));
  // The selection belongs to row positions in the list view, not to the entries, so it is noted
  // before anything moves and set again afterwards.
  for (int i = 0; i < count(); ++i) selected[static_cast<std::size_t>(i)] = isSelected(i);
  const std::vector<int> order = MovedSelectionOrder(selected, up);
  if (order.empty()) return false;
  // The entries are copied out in their new order first; writing them straight back would
  // overwrite some that are still to be moved.
  std::vector<MappingEntry> moved;
  moved.reserve(order.size());
  for (const int from : order) moved.push_back(*entry(from));
  for (int i = 0; i < count(); ++i) {
    *entry(i) = moved[static_cast<std::size_t>(i)];
    // order[i] is the old row now standing at i, so the selection travels with its entry. When
    // rows 3 and 4 move up, order[2] is 3 and row 2 becomes selected.
    select(i, selected[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);
  }
  repaint();
  return true;
}

void MappingList::requestMatchAll() {
  // The command is posted, not called, so the matching runs when the dialog handles the message
  // and not inside this call.
  if (headings() && !loaded() && dialog_ != 0) {
    PostLocalMessage(dialog_, kMsgCommand, kMatchAllButton, 0);
  }
}

void MappingList::measureRow(MeasureItemInfo* info) const {
  // Before attach there is no dialog, so the page's window lends its device context for measuring.
  const WindowHandle owner = dialog_ != 0 ? dialog_ : page_;
  ScopedWindowDc dc(owner);
  ScopedSelect font(dc.get(), GetLibraryNormalFont());
  TextMetrics metric{};
  GetTextMetrics(dc.get(), &metric);
  // The two extra pixels leave one above and one below the text; drawRow starts its text one pixel
  // down.
  info->height = metric.height + metric.externalLeading + 2;
}

void MappingList::drawRow(const DrawItemInfo& info) {
  const auto dc = static_cast<DcHandle>(info.dc);
  const int row = static_cast<int>(info.itemId);
  if (row < 0 || row >= count()) return;
  const MappingEntry& e = entries()[static_cast<std::size_t>(row)];
  const bool selected = (info.itemState & kOdsSelected) != 0;
  FillRect(dc, info.area, GetSysColorBrush(selected ? kColorHighlight : kColorWindow));
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(selected ? kColorHighlightText : kColorWindowText));
  ScopedSelect normal(dc, GetLibraryNormalFont());
  const int y = info.area.top + 1;
  int left = info.area.left;
  for (int column = 0; column < 3; ++column) {
    int width = static_cast<int>(SendMessage(info.item, kLvmGetColumnWidth, column, 0));
    // The last column is stretched to the row's right edge when the columns together are narrower
    // than the row, so a long field name has all the space there is.
    if (column == 2) width = std::max(width, info.area.right - left);
    const Rect cell{left, info.area.top, left + std::max(0, width - kStripWidth), info.area.bottom};
    // Clipping can only be narrowed, so the state is saved for each column and restored after it.
    // Otherwise the second column would be cut to the first one's area and show nothing. A first
    // column 100 wide starting at 0 has its text clipped to 0 to 98 and its strip at 98 to 100.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, cell.left, cell.top, cell.right, cell.bottom);
    int x = cell.left + kMargin;
    if (column == 0) {
      if (columnNumbers_) {
        // Columns are counted from 0 in the entry but shown from 1. The number's width moves x on,
        // so a heading follows it.
        const std::u16string number = Utf8ToUtf16(std::to_string(e.column + 1) + " ");
        ScopedSelect bold(dc, GetDialogBoldFont());
        ExtTextOut(dc, x, y, 0, nullptr, number);
        Size extent{};
        GetTextExtentPoint32(dc, number, &extent);
        x += extent.cx;
      }
      std::u16string heading;
      // The source's own heading is preferred when headings are in use. The entry's stored heading
      // stands in only where no number is shown, so a numbered list without headings shows the
      // number alone.
      if (headings() && columns_ != nullptr) {
        heading = AnsiToUtf16Text(columns_->heading(e.column));
      } else if (!columnNumbers_) {
        heading = AnsiToUtf16Text(e.heading);
      }
      ExtTextOut(dc, x, y, 0, nullptr, heading);
    } else if (column == 1) {
      ExtTextOut(dc, x, y, 0, nullptr, MappingSampleText(columns_, sampleRow_, e.column));
    } else {
      DrawFieldName(dc, x, y, formatFile(), e.field);
    }
    RestoreDC(dc, saved);
    if (column < 2) {
      const Rect strip{cell.right, info.area.top, left + width, info.area.bottom};
      FillRect(dc, strip, GetSysColorBrush(kColorBtnFace));
    }
    left += width;
  }
  if ((info.itemState & kOdsFocus) != 0) DrawFocusRect(dc, info.area);
}

bool AvailableFieldList::hasSelection() const {
  // The list box answers with a negative index when nothing is selected.
  return window_ != 0 && static_cast<int>(SendMessage(window_, kLbGetCurSel, 0, 0)) >= 0;
}

std::uint16_t AvailableFieldList::selectedField() const {
  if (!hasSelection()) return 0xFFFF;
  const auto index = static_cast<WParam>(SendMessage(window_, kLbGetCurSel, 0, 0));
  return static_cast<std::uint16_t>(SendMessage(window_, kLbGetItemData, index, 0));
}

std::vector<std::uint16_t> AvailableFieldList::allFields() const {
  std::vector<std::uint16_t> fields;
  const int n = window_ != 0 ? static_cast<int>(SendMessage(window_, kLbGetCount, 0, 0)) : 0;
  for (int i = 0; i < n; ++i) {
    fields.push_back(static_cast<std::uint16_t>(
        SendMessage(window_, kLbGetItemData, static_cast<WParam>(i), 0)));
  }
  return fields;
}

void AvailableFieldList::invalidate() const {
  if (window_ != 0) InvalidateRect(window_, nullptr, true);
}

void AvailableFieldList::measureItem(MeasureItemInfo* info) const {
  ScopedWindowDc dc(window_);
  ScopedSelect font(dc.get(), GetLibraryNormalFont());
  TextMetrics metric{};
  GetTextMetrics(dc.get(), &metric);
  info->height = metric.height + metric.externalLeading;
}

void AvailableFieldList::drawItem(const DrawItemInfo& info, const MappingList* mapping) const {
  const auto dc = static_cast<DcHandle>(info.dc);
  const bool selected = (info.itemState & kOdsSelected) != 0;
  FillRect(dc, info.area, GetSysColorBrush(selected ? kColorHighlight : kColorWindow));
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(selected ? kColorHighlightText : kColorWindowText));
  // The item data is the field number itself, so the row's place in the list box does not matter
  // to the link test or the name.
  const int field = static_cast<int>(info.itemData);
  ScopedSelect font(dc, GetLibraryNormalFont());
  if (mapping != nullptr && mapping->isLinked(field)) {
    ExtTextOut(dc, info.area.left + 2, info.area.top, 0, nullptr, u"\u2713");
  }
  // The name starts at the same offset with or without a tick, which keeps the names lined up.
  DrawFieldName(dc, info.area.left + 16, info.area.top, formatFile_, field);
  if ((info.itemState & kOdsFocus) != 0) DrawFocusRect(dc, info.area);
}

}  // namespace norvane
