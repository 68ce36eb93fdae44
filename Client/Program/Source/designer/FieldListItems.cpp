/*
 * Turns a field object, or the null pointer that stands for a list's special entry, into the texts
 * and marks of one row, and paints that row. The drawing routine takes the pointer from the item
 * data, has DescribeFieldListItem decide what to show, and then lays the parts out from left to
 * right. The tick and letter columns keep their width when a row has nothing to put there. The row
 * height is measured with the same bold font the name is drawn in, so the two must change
 * together.
 */
#include "Client/Program/Source/designer/FieldListItems.h"

#include <algorithm>

#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/ListBoxHelpers.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane::designer {
namespace {

// A failed measurement counts as width 0, so whatever follows moves left instead of being dropped.
int textWidth(DcHandle dc, std::u16string_view text) {
  Size size{};
  return GetTextExtentPoint32(dc, text, &size) ? size.cx : 0;
}

}  // namespace

FieldListItemText DescribeFieldListItem(const FEDField* field, unsigned options, bool extraText) {
  FieldListItemText item;
  const bool letters = (options & kFieldListLetters) != 0;
  if (field == nullptr) {
    item.name = extraText ? u"**" : u"";
    item.description = AnsiToUtf16Text(
        LoadInstalledUiText(extraText ? IDS_FED_EXTRA_TEXT : IDS_FED_ADD_NEW_FIELD));
    if (letters && extraText) item.letter = u"[*]";
    item.grey = (options & kFieldListGreyUnplaced) != 0;
    return item;
  }
  const bool placed = field->isLive();
  item.tick = (options & kFieldListTicks) != 0 && placed;
  item.grey = (options & kFieldListGreyUnplaced) != 0 && !placed;
  // Number 0 must stay out here, because FieldLetterText turns it into "@". Number 3 gives "[C]",
  // while 53 gives an empty text and so no brackets.
  if (letters && field->identifier >= 1) {
    const std::u16string letter = FieldLetterText(field->identifier);
    if (!letter.empty()) item.letter = u"[" + letter + u"]";
  }
  if (field->name != nullptr) item.name = AnsiToUtf16Text(field->name);
  if (field->text2 != nullptr) item.description = field->text2;
  return item;
}

void DrawDesignerFieldListItem(const DrawItemInfo& draw, unsigned options, bool extraText) {
  const auto dc = static_cast<DcHandle>(draw.dc);
  // A pure focus change must not repaint the row: DrawFocusRect inverts pixels, so the second call
  // takes the rectangle away again.
  if ((draw.itemAction & (kOdaDrawEntire | kOdaSelect)) == 0) {
    if ((draw.itemAction & kOdaFocus) != 0) DrawFocusRect(dc, draw.area);
    return;
  }
  const bool selected = (draw.itemState & kOdsSelected) != 0;
  FillRect(dc, draw.area, GetSysColorBrush(selected ? kColorHighlight : kColorWindow));
  // An empty list box sends item -1 for its focus; the background is filled by then, and there is
  // no item data to read.
  if (static_cast<int32_t>(draw.itemId) < 0) return;
  const FieldListItemText item =
      DescribeFieldListItem(reinterpret_cast<const FEDField*>(draw.itemData), options, extraText);
  const int saved = SaveDC(dc);
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(selected    ? kColorHighlightText
                               : item.grey ? kColorGrayText
                                           : kColorWindowText));
  int x = draw.area.left + 2;
  const int y = draw.area.top;
  if ((options & kFieldListTicks) != 0) {
    if (item.tick) {
      SelectObject(dc, GetMarlettFont());
      TextOut(dc, x, y, u"a");
    }
    // The column is passed in rows without a tick too, so that the names line up.
    x += FieldEntryMarkWidth(dc);
  }
  SelectObject(dc, GetDialogBoldFont());
  if ((options & kFieldListLetters) != 0) {
    if (!item.letter.empty()) TextOut(dc, x, y, item.letter);
    // Every letter gets the room of "[W]", whatever its own width.
    x += textWidth(dc, u"[W]") + textWidth(dc, u" ");
  }
  TextOut(dc, x, y, item.name);
  // The name has to be measured while the bold font is still selected.
  x += FieldDescriptionColumn(dc, textWidth(dc, item.name));
  SelectObject(dc, GetLibraryNormalFont());
  TextOut(dc, x, y, item.description);
  RestoreDC(dc, saved);
}

int FieldListItemHeight() {
  const DcHandle dc = GetDC(0);
  const GdiHandle old = SelectObject(dc, GetDialogBoldFont());
  TextMetrics metrics{};
  const int text = GetTextMetrics(dc, &metrics) ? metrics.height + metrics.externalLeading : 16;
  // The old font goes back before the DC is released, since the DC is shared with other users.
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  return std::max(text, GetSystemMetrics(kSmCyMenuCheck));
}

}  // namespace norvane::designer
