// What owner-drawn list boxes and combo boxes ask their parent about their
// entries: heights (kMsgMeasureItem), order (kMsgCompareItem) and the
// entries going (kMsgDeleteItem). List boxes and combo boxes share one
// style layout for these bits, and so one set of functions.

#include "Platform/core/AsciiCase.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::ui_internal {
namespace {

constexpr uint32_t kOwnerDrawBits = kLbsOwnerDrawFixed | kLbsOwnerDrawVariable;

bool isComboBox(const UiWindowRecord& record) {
  return EqualsIgnoringAsciiCase(record.className, "ComboBox");
}

uint32_t controlType(const UiWindowRecord& record) {
  return isComboBox(record) ? kOdtComboBox : kOdtListBox;
}

}  // namespace

bool OwnerDrawnEntries(const UiWindowRecord& record) {
  return (record.style & kOwnerDrawBits) != 0;
}

bool VariableHeightEntries(const UiWindowRecord& record) {
  return (record.style & kLbsOwnerDrawVariable) != 0;
}

bool EntriesAreDataOnly(const UiWindowRecord& record) {
  const uint32_t hasStrings = isComboBox(record) ? kCbsHasStrings : kLbsHasStrings;
  return OwnerDrawnEntries(record) && (record.style & hasStrings) == 0;
}

bool EntriesSortedByOwner(const UiWindowRecord& record) {
  const uint32_t sort = isComboBox(record) ? kCbsSort : kLbsSort;
  return EntriesAreDataOnly(record) && (record.style & sort) != 0;
}

int MeasureEntry(const UiWindowRecord& record, int index, uintptr_t data, int ownHeight) {
  if (record.parent == 0) return ownHeight;
  MeasureItemInfo info;
  info.controlType = controlType(record);
  info.controlId = static_cast<uint32_t>(record.id);
  info.itemId = static_cast<uint32_t>(index);
  info.height = ownHeight;
  info.itemData = data;
  SendMessage(record.parent, kMsgMeasureItem, static_cast<WParam>(record.id),
              reinterpret_cast<LParam>(&info));
  return info.height > 0 ? info.height : ownHeight;
}

int OwnerSortedPlace(const UiWindowRecord& record, int count,
                     const std::function<uintptr_t(int)>& dataAt, uintptr_t data) {
  if (record.parent == 0) return count;
  // Before the first entry that the new one sorts before, so equal entries
  // keep the order they came in.
  for (int at = 0; at < count; ++at) {
    CompareItemInfo info;
    info.controlType = controlType(record);
    info.controlId = static_cast<uint32_t>(record.id);
    info.item = record.handle;
    info.itemId1 = static_cast<uint32_t>(-1);
    info.itemData1 = data;
    info.itemId2 = static_cast<uint32_t>(at);
    info.itemData2 = dataAt(at);
    const LResult order =
        SendMessage(record.parent, kMsgCompareItem, static_cast<WParam>(record.id),
                    reinterpret_cast<LParam>(&info));
    if (order < 0) return at;
  }
  return count;
}

void TellEntriesGone(const UiWindowRecord& record, int first, int last,
                     const std::function<uintptr_t(int)>& dataAt) {
  if (!OwnerDrawnEntries(record) || record.parent == 0) return;
  const WindowHandle parent = record.parent;
  const uint32_t type = controlType(record);
  const auto id = static_cast<uint32_t>(record.id);
  const WindowHandle handle = record.handle;
  for (int i = first; i < last; ++i) {
    DeleteItemInfo info;
    info.controlType = type;
    info.controlId = id;
    info.itemId = static_cast<uint32_t>(i);
    info.item = handle;
    info.itemData = dataAt(i);
    SendMessage(parent, kMsgDeleteItem, static_cast<WParam>(id), reinterpret_cast<LParam>(&info));
  }
}

}  // namespace norvane::ui_internal
