/*
 * Formats 64-bit numbers through ICU, creates and shows tool popups, reorders owner-drawn lists
 * and walks up chains of parent windows. The functions share no state and can be called in any
 * order, except that a popup must have been created before it is shown. The sort copies the items'
 * data into a linked chain, lets the list's parent window judge each pair, and writes the result
 * back through ListViewControl.
 */
#include "Client/Program/Source/services/windows/SmallWindowFunctions.h"

#include <cstdio>
#include <vector>

#include <unicode/uloc.h>
#include <unicode/unum.h>

#include "Client/Program/Source/services/windows/ListViewControl.h"
#include "Engine/storage/shared/ListMergeSort.h"
#include "Platform/core/DialogTemplate.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

void FormatUInt64GroupedIn(const char* locale, char16_t out[32], std::uint32_t low,
                           std::uint32_t high) {
  // Emptied first, so that each early return below leaves an empty string.
  out[0] = u'\0';
  // The high half counts units of 2^32: high 1 and low 0 give 4294967296.
  const std::uint64_t number = (std::uint64_t{high} << 32) | low;
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, locale, nullptr, &status);
  if (U_FAILURE(status)) return;
  unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 0);
  unum_setAttribute(format, UNUM_GROUPING_USED, 1);
  // Every group has the size of the first (the locale's leading group).
  const int32_t group = unum_getAttribute(format, UNUM_GROUPING_SIZE);
  // Some locales group differently after the first group: Indian English would write 12,34,567,
  // which this turns into 1,234,567. A locale without a group size is left alone.
  if (group > 0) unum_setAttribute(format, UNUM_SECONDARY_GROUPING_SIZE, group);
  // Numbers above the signed range are formatted from their decimal text.
  char digits[24];
  // The largest value has 20 digits, so 24 bytes hold it with its terminator.
  std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(number));
  UChar buffer[32];
  const int32_t length = unum_formatDecimal(format, digits, -1, buffer, 32, nullptr, &status);
  unum_close(format);
  // ICU reports a text of exactly 32 units with a mere warning, not a failure, yet no unit would
  // be left for the terminator; hence the separate length test.
  if (U_FAILURE(status) || length >= 32) return;
  for (int32_t i = 0; i < length; ++i) out[i] = static_cast<char16_t>(buffer[i]);
  out[length] = u'\0';
}

void FormatUInt64Grouped(char16_t out[32], std::uint32_t low, std::uint32_t high) {
  FormatUInt64GroupedIn(uloc_getDefault(), out, low, high);
}

int RegisterWindowClassWithDropShadow(const WindowClass& windowClass) {
  return RegisterWindowClass(windowClass);
}

WindowHandle CreateToolPopup(ToolPopupOwner* owner, const char* className, WindowProc proc) {
  if (owner == nullptr) return 0;
  // Eight bytes of window data: one slot.
  if (RegisterWindowClassWithDropShadow(WindowClass{className, proc, 1}) == 0) return 0;
  // Starting values for the base units. With 8 and 16 the popup becomes 100 * 8 / 4 = 200 by 40 *
  // 16 / 8 = 80 pixels.
  int baseX = 8, baseY = 16;
  DialogBaseUnits(DialogTemplate{}, &baseX, &baseY);
  // The result is stored even when creation fails, so the owner then holds 0. The owner must
  // outlive the window if the window procedure keeps the pointer it gets at creation.
  owner->window =
      CreateWindowEx(kWsExToolWindow | kWsExTopmost, className, "", kWsPopup | kWsBorder, 0, 0,
                     MulDiv(100, baseX, 4), MulDiv(40, baseY, 8), 0, 0, owner);
  return owner->window;
}

void ShowTopmostNoActivate(ToolPopupOwner* owner) {
  if (owner != nullptr) ShowWindow(owner->window, kSwShowNoActivate);
}

namespace {

// One item's data value in the chain the merge sort orders.
struct ItemNode {
  ItemNode* next = nullptr;
  LParam data = 0;
};
// Tells the merge sort how to follow and relink the nodes, so it reorders links and never moves a
// node.
struct ItemLinks {
  static ItemNode* none() { return nullptr; }
  static ItemNode* next(ItemNode* node) { return node->next; }
  static void setNext(ItemNode* node, ItemNode* next) { node->next = next; }
};

}  // namespace

void SortOwnerDrawnList(ListViewControl* list) {
  if (list == nullptr || list->window == 0) return;
  const int count = list->getItemCount();
  // The vector has its full size before any address is taken; growing it later would move the
  // nodes and leave the next pointers dangling. A negative count gives an empty chain.
  std::vector<ItemNode> nodes(static_cast<size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    nodes[static_cast<size_t>(i)].data = list->getItemParam(i);
    if (i > 0) nodes[static_cast<size_t>(i - 1)].next = &nodes[static_cast<size_t>(i)];
  }
  const WindowHandle parent = GetParent(list->window);
  const int controlId = GetDlgCtrlID(list->window);
  // The parent answers below, equal to or above 0 for a before, equal to or after b. Both item ids
  // stay 0, so it has to judge by the data values alone.
  auto compare = [&](const ItemNode* a, const ItemNode* b) {
    CompareItemInfo info{kOdtListBox,
                         static_cast<uint32_t>(controlId),
                         list->window,
                         0,
                         static_cast<uintptr_t>(a->data),
                         0,
                         static_cast<uintptr_t>(b->data),
                         0};
    return static_cast<int>(SendMessage(parent, kMsgCompareItem, static_cast<WParam>(controlId),
                                        reinterpret_cast<LParam>(&info)));
  };
  ItemNode* sorted =
      ListMergeSortBy<ItemNode*, ItemLinks>(nodes.empty() ? nullptr : nodes.data(), compare);
  int position = 0;
  for (ItemNode* node = sorted; node != nullptr; node = node->next) {
    // Only the data values change places. Selection and other item state stay with the position,
    // not with the data.
    list->setItemParam(position++, node->data);
  }
  InvalidateRect(list->window, nullptr, true);
}

int LoadRichEdit1() { return GetClassWindowProc("RICHEDIT") != nullptr ? 1 : 0; }
int LoadRichEdit2() { return GetClassWindowProc("RichEdit20W") != nullptr ? 1 : 0; }

WindowHandle RootWindowOf(WindowHandle window) {
  while (window != 0) {
    const WindowHandle parent = GetParent(window);
    if (parent == 0) break;
    window = parent;
  }
  return window;
}

WindowHandle TopLevelAncestorOf(WindowHandle window) {
  // The style is tested before the step up, so an owned popup ends the walk instead of leading on
  // to its owner. A child without a parent is returned itself.
  while (window != 0 && (GetWindowLongPtr(window, kGwlStyle) & kWsChild) != 0) {
    const WindowHandle parent = GetParent(window);
    if (parent == 0) break;
    window = parent;
  }
  return window;
}

}  // namespace norvane
