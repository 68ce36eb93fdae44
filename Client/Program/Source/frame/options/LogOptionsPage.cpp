// The Log page of the Options sheet: the categories and size limits of the
// client's trace log and of the engine's log.
#include <algorithm>
#include <cstdint>
#include <string>

#include "Client/Program/Source/frame/options/OptionsPages.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::options {
namespace {

constexpr int kClientRadio = 1422;
constexpr int kEngineRadio = 1423;
constexpr int kClientList = 1219;
constexpr int kEngineList = 1220;
constexpr int kLimitEdit = 1437;
constexpr int kSetAllButton = 1417;
constexpr int kClearButton = 1257;
// Six digits let the user type at most 999999, which is below kLimitRefusedKb.
constexpr int kLimitDigits = 6;
// Limits from this value up are not taken over. The largest accepted one, 1999999 KB, is
// 2047998976 bytes and still fits in 32 bits.
constexpr std::uint32_t kLimitRefusedKb = 2000000;
// A category's text id is this base plus its number: client category 5 has text 4805.
constexpr std::uint32_t kClientCategoryTexts = 4800;
constexpr std::uint32_t kEngineCategoryTexts = 4900;
// Categories run from 1 to 63 and use the mask bit of the same number; bit 0 has no row in the
// lists.
constexpr int kCategories = 63;
constexpr int kItemHeight = 16;

// One log as the page edits it.
struct LogState {
  std::uint64_t mask = 1;
  std::uint32_t limitKb = 0;
  std::uint32_t limitKbBefore = 0;
  std::uint32_t limitBytesBefore = 0;
  // The limit to store: a typed one in whole KB; one left alone as it was,
  // which whole KB of a large limit could not hold in 32 bits.
  std::uint32_t limitBytes() const {
    // A stored limit of 1500 bytes is shown as 2 KB. Left alone it is stored as 1500 again, while
    // a typed 3 becomes 3072.
    return limitKb == limitKbBefore ? limitBytesBefore : limitKb * 1024;
  }
};

// Both logs are held at once although the page shows one at a time. fillingLimit is true while the
// code itself writes the limit edit, so that the resulting change is not taken for typing.
struct LogPage {
  LogState client;
  LogState engine;
  bool engineShown = false;
  bool fillingLimit = false;
};
// Filled anew when the page is initialised; ApplyLogPage relies on that to tell what has changed.
LogPage g_log;

std::uint64_t storedMask(bool engine) {
  std::uint32_t mask0 = 0, mask1 = 0;
  GetLogMaskSettings(engine, &mask0, &mask1);
  // mask1 holds categories 32 to 63. It is widened before the shift, because shifting a 32-bit
  // value by 32 is undefined.
  return mask0 | (static_cast<std::uint64_t>(mask1) << 32);
}

std::uint32_t wholeKb(std::uint32_t bytes) {
  // Rounds up, so a small limit does not show as 0: 1 and 1024 bytes give 1, 1025 gives 2. The sum
  // is done in 64 bits because adding 1023 to a limit near the 32-bit maximum would wrap.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(bytes) + 1023) / 1024);
}

void fillList(WindowHandle page, int listId, std::uint32_t texts, std::uint64_t mask) {
  WindowHandle list = GetDlgItem(page, listId);
  for (int n = 1; n <= kCategories; ++n) {
    char16_t text[128] = {};
    // A category without a text is listed by its number, such as "7.". The buffer starts zeroed,
    // so the copied digits are already terminated.
    if (LoadUiStringW(texts + static_cast<std::uint32_t>(n), text, 128) <= 0) {
      const std::string number = std::to_string(n) + ".";
      std::copy(number.begin(), number.end(), text);
    }
    const LResult at = SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(text));
    if (at < 0) continue;
    // The category number travels with the row, so selectedMask does not depend on the position at
    // which the list placed it.
    SendMessage(list, kLbSetItemData, static_cast<WParam>(at), n);
    if ((mask >> n) & 1) SendMessage(list, kLbSetSel, 1, at);
  }
}

// Builds a mask from the selected rows, using the numbers fillList stored with them. Bit 0 is set
// at the start since no row stands for it: with categories 1 and 3 selected the result is 1 + 2 +
// 8 = 11.
std::uint64_t selectedMask(WindowHandle page, int listId) {
  WindowHandle list = GetDlgItem(page, listId);
  std::uint64_t mask = 1;
  const LResult count = SendMessage(list, kLbGetCount, 0, 0);
  for (LResult i = 0; i < count; ++i) {
    if (SendMessage(list, kLbGetSel, static_cast<WParam>(i), 0) <= 0) continue;
    const LResult n = SendMessage(list, kLbGetItemData, static_cast<WParam>(i), 0);
    if (n >= 1 && n <= kCategories) mask |= std::uint64_t{1} << n;
  }
  return mask;
}

LogState& shownLog() { return g_log.engineShown ? g_log.engine : g_log.client; }

// Shows one log's list and limit. Both lists stay filled while hidden, so their selections survive
// a switch. The limit edit is shared, which is why its number is reloaded from the log's state;
// engineShown must be set first because shownLog reads it.
void showLog(WindowHandle page, bool engine) {
  g_log.engineShown = engine;
  SetChecked(page, kClientRadio, !engine);
  SetChecked(page, kEngineRadio, engine);
  ShowControl(page, kClientList, !engine);
  ShowControl(page, kEngineList, engine);
  g_log.fillingLimit = true;
  SetEditNumber(page, kLimitEdit, shownLog().limitKb);
  g_log.fillingLimit = false;
}

// A check box followed by the category's text; ticked when selected.
void drawItem(const DrawItemInfo& draw) {
  const auto dc = static_cast<DcHandle>(draw.dc);
  const bool ticked = (draw.itemState & kOdsSelected) != 0;
  FillRect(dc, draw.area, GetSysColorBrush(kColorWindow));
  // The box is at most 11 high and leaves 4 free: in a row of 16 the side is min(12, 11) = 11, and
  // it starts (16 - 11) / 2 = 2 below the row's top.
  const int side = std::min(draw.area.height() - 4, 11);
  const int top = draw.area.top + (draw.area.height() - side) / 2;
  const Rect box{draw.area.left + 2, top, draw.area.left + 2 + side, top + side};
  FrameRect(dc, box, GetSysColorBrush(kColorWindowText));
  if (ticked) {
    const ScopedGdiObject pen(CreatePen(kPsSolid, 2, GetSysColor(kColorWindowText)));
    const ScopedSelect selected(dc, pen.get());
    MoveToEx(dc, box.left + 2, box.top + side / 2, nullptr);
    LineTo(dc, box.left + side / 2 - 1, box.bottom - 3);
    LineTo(dc, box.right - 2, box.top + 2);
  }
  const LResult length = SendMessage(draw.item, kLbGetTextLen, static_cast<WParam>(draw.itemId), 0);
  // The reported length leaves out the terminator; the zero that kLbGetText writes lands on the
  // string's own terminator.
  std::u16string text(length > 0 ? static_cast<std::size_t>(length) : 0, u'\0');
  if (length > 0)
    SendMessage(draw.item, kLbGetText, static_cast<WParam>(draw.itemId),
                reinterpret_cast<LParam>(text.data()));
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(kColorWindowText));
  Rect textArea = draw.area;
  textArea.left = box.right + 6;
  DrawText(dc, text, &textArea, kDtSingleLine | kDtVCenter);
}

}  // namespace

intptr_t LogPageProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam lParam) {
  // The sheet's own handling comes first for each message, whatever this procedure then does with
  // it.
  PassToOptionsPage(page, message, wParam, lParam);
  switch (message) {
    case kMsgInitDialog: {
      g_log = LogPage{};
      g_log.client.mask = storedMask(false);
      g_log.engine.mask = storedMask(true);
      for (const bool engine : {false, true}) {
        LogState& log = engine ? g_log.engine : g_log.client;
        log.limitBytesBefore = GetLogLimit(engine);
        // Equal values mark the limit as untouched; both limitBytes and ApplyLogPage test for
        // that.
        log.limitKb = log.limitKbBefore = wholeKb(log.limitBytesBefore);
      }
      fillList(page, kClientList, kClientCategoryTexts, g_log.client.mask);
      fillList(page, kEngineList, kEngineCategoryTexts, g_log.engine.mask);
      SendDlgItemMessage(page, kLimitEdit, kEmLimitText, kLimitDigits, 0);
      showLog(page, false);
      return 1;
    }
    case kMsgMeasureItem: {
      auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
      if (measure == nullptr) return 0;
      measure->height = kItemHeight;
      return 1;
    }
    case kMsgDrawItem: {
      const auto* draw = reinterpret_cast<const DrawItemInfo*>(lParam);
      if (draw == nullptr || (draw->controlId != kClientList && draw->controlId != kEngineList))
        return 0;
      drawItem(*draw);
      return 1;
    }
    case kMsgCommand:
      break;
    default:
      return 0;
  }
  const int id = static_cast<int>(wParam & 0xFFFF);
  const std::uint32_t code = static_cast<std::uint32_t>((wParam >> 16) & 0xFFFF);
  switch (id) {
    case kClientRadio:
    case kEngineRadio:
      if (code == kBnClicked) showLog(page, id == kEngineRadio);
      return 1;
    case kLimitEdit: {
      std::uint32_t kb = 0;
      // An accepted number goes into the shown log's state as it is typed, so switching logs does
      // not lose it. When EditNumber fails or the number is too large, the last accepted limit
      // stays.
      if (code == kEnChange && !g_log.fillingLimit && EditNumber(page, kLimitEdit, &kb) &&
          kb < kLimitRefusedKb) {
        shownLog().limitKb = kb;
      }
      return 1;
    }
    case kSetAllButton:
    case kClearButton:
      if (code == kBnClicked) {
        // Index -1 applies the selection to all rows of the list, and only the visible log's list
        // is touched.
        SendDlgItemMessage(page, g_log.engineShown ? kEngineList : kClientList, kLbSetSel,
                           id == kSetAllButton ? 1 : 0, -1);
      }
      return 1;
    default:
      return 0;
  }
}

void ApplyLogPage(WindowHandle page) {
  const std::uint64_t client = selectedMask(page, kClientList);
  const std::uint64_t engine = selectedMask(page, kEngineList);
  const auto low = [](std::uint64_t mask) { return static_cast<std::uint32_t>(mask); };
  const auto high = [](std::uint64_t mask) { return static_cast<std::uint32_t>(mask >> 32); };
  // The client log is written only when its categories or its limit changed; the engine's settings
  // below are written each time. Masks are split into two words, so category 33 is bit 1 of the
  // high one.
  if (client != g_log.client.mask || g_log.client.limitKb != g_log.client.limitKbBefore) {
    SetTraceLogMasks(low(client), high(client));
    SaveLogMaskSettings(false, low(client), high(client));
    SaveLogLimitSetting(false, g_log.client.limitBytes());
  }
  SaveLogMaskSettings(true, low(engine), high(engine));
  SaveLogLimitSetting(true, g_log.engine.limitBytes());
}

}  // namespace norvane::options
