/*
 * Fills owner-drawn lists with field entries and answers their measure and draw messages. The
 * list's item data is a bare pointer to each FieldPageEntry, which both the accessors and the
 * drawing read back, so the entries must outlive the items. A draw message passes from
 * FieldPageListMessage to drawPageEntry, which looks at the whole list to place one row.
 */
#include "Client/Program/Source/designer/FieldPageList.h"

#include <algorithm>

#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/ListBoxHelpers.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

std::u16string pageEntryName(const FieldPageEntry* entry) {
  if (entry == nullptr) return {};
  if (entry->field == nullptr) return u"**";
  return entry->field->name != nullptr ? AnsiToUtf16Text(entry->field->name) : std::u16string();
}

void drawPageEntry(WindowHandle list, bool checkMarks, const DrawItemInfo& draw) {
  const auto* entry = reinterpret_cast<const FieldPageEntry*>(draw.itemData);
  const auto dc = static_cast<DcHandle>(draw.dc);
  // The description column follows the widest name in the list, so each row drawn measures all
  // names, and a full repaint costs the square of the entry count.
  int widest = 0;
  for (int i = 0, count = FieldPageEntryCount(list); i < count; ++i) {
    Size size{};
    if (GetTextExtentPoint32(dc, pageEntryName(FieldPageEntryAt(list, i)), &size))
      widest = std::max(widest, size.cx);
  }
  // The selected bit is cleared in a copy, so that the tick alone shows the selection and the
  // caller's record stays as it was.
  DrawItemInfo shown = draw;
  FieldEntryMark mark = FieldEntryMark::kNone;
  if (checkMarks) {
    if ((draw.itemState & kOdsSelected) != 0) mark = FieldEntryMark::kTick;
    shown.itemState &= ~kOdsSelected;
  }
  DrawFieldListEntry(shown, mark, pageEntryName(entry),
                     entry != nullptr ? entry->text : std::u16string(),
                     FieldDescriptionColumn(dc, widest));
}

}  // namespace

int FieldPageEntryCount(WindowHandle list) {
  return static_cast<int>(SendMessage(list, kLbGetCount, 0, 0));
}

FieldPageEntry* FieldPageEntryAt(WindowHandle list, int index) {
  return reinterpret_cast<FieldPageEntry*>(
      SendMessage(list, kLbGetItemData, static_cast<WParam>(index), 0));
}

bool FieldPageEntrySelected(WindowHandle list, int index) {
  // The message answers -1 for a bad index, which counts as not selected here.
  return SendMessage(list, kLbGetSel, static_cast<WParam>(index), 0) > 0;
}

bool AddFieldPageEntries(WindowHandle list, const std::vector<FieldPageEntry*>& order) {
  for (FieldPageEntry* entry : order) {
    // The returned index is used for the item data, because a sorted list may insert the text
    // anywhere. When one is refused, the entries added before it stay in the list.
    const LResult index =
        SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(entry->text.c_str()));
    if (index < 0) return false;
    SendMessage(list, kLbSetItemData, static_cast<WParam>(index), reinterpret_cast<LParam>(entry));
  }
  return true;
}

bool FieldPageListMessage(WindowHandle page, int listId, bool checkMarks, uint32_t message,
                          LParam lParam) {
  if (message == kMsgMeasureItem) {
    auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
    if (measure == nullptr || measure->controlId != static_cast<uint32_t>(listId)) return false;
    measure->height = 16;
    return true;
  }
  if (message == kMsgDrawItem) {
    const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
    if (draw == nullptr || draw->controlId != static_cast<uint32_t>(listId)) return false;
    drawPageEntry(GetDlgItem(page, listId), checkMarks, *draw);
    return true;
  }
  return false;
}

}  // namespace norvane::designer
