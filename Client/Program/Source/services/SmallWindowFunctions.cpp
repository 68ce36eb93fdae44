/*
 * Small helpers around ICU and the window layer: grouped display of a 64-bit number, creation and
 * showing of a tool popup, and tests for the rich edit classes. The popup's handle is stored in
 * its owner, where the later show call finds it.
 */
#include "Client/Program/Source/services/SmallWindowFunctions.h"

#include <cstdio>

#include <unicode/uloc.h>
#include <unicode/unum.h>

#include "Platform/core/DialogTemplate.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

void FormatUInt64GroupedIn(const char* locale, char16_t out[32], std::uint32_t low,
                           std::uint32_t high) {
  // Emptied first, so that both early returns leave an empty string.
  out[0] = u'\0';
  // For example, high 1 and low 0 give 4294967296.
  const std::uint64_t number = (std::uint64_t{high} << 32) | low;
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, locale, nullptr, &status);
  if (U_FAILURE(status)) return;
  unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 0);
  unum_setAttribute(format, UNUM_GROUPING_USED, 1);
  // Every group has the size of the first (the locale's leading group).
  const int32_t group = unum_getAttribute(format, UNUM_GROUPING_SIZE);
  // With an Indian locale 1234567 would otherwise come out as 12,34,567; this makes it 1,234,567.
  if (group > 0) unum_setAttribute(format, UNUM_SECONDARY_GROUPING_SIZE, group);
  // Numbers above the signed range are formatted from their decimal text.
  char digits[24];
  // The largest value, 18446744073709551615, has 20 digits.
  std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(number));
  UChar buffer[32];
  const int32_t length = unum_formatDecimal(format, digits, -1, buffer, 32, nullptr, &status);
  unum_close(format);
  // A length of 32 would leave no place in out for the terminator.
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
  int baseX = 8, baseY = 16;
  DialogBaseUnits(DialogTemplate{}, &baseX, &baseY);
  // The size is given in dialog units: with base units 8 and 16, the width is 100 * 8 / 4 = 200
  // pixels and the height 40 * 16 / 8 = 80.
  owner->window = CreateWindowEx(kWsExToolWindow | kWsExTopmost, className, "",
                                 kWsPopup | kWsBorder, 0, 0, MulDiv(100, baseX, 4),
                                 MulDiv(40, baseY, 8), 0, 0, owner);
  return owner->window;
}

void ShowTopmostNoActivate(ToolPopupOwner* owner) {
  if (owner != nullptr) ShowWindow(owner->window, kSwShowNoActivate);
}

// Loads nothing; the answer is 1 if the window layer already has a procedure for the class.
int LoadRichEdit1() { return GetClassWindowProc("RICHEDIT") != nullptr ? 1 : 0; }
int LoadRichEdit2() { return GetClassWindowProc("RichEdit20W") != nullptr ? 1 : 0; }

}  // namespace norvane
