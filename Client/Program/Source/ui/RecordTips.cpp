/*
 * Keeps one shared tooltip window supplied with a tool for each record cell whose picture item
 * lies in the layout, and answers its requests for text. A rebuild removes the tools of the
 * previous build, then adds new ones and records the highest row and item id in the
 * RecordTipWindow, which the next removal needs. Cell tools carry no text: the tooltip asks when
 * it is about to show, and tipOf decides from the window's state at that moment. A relayed mouse
 * message first triggers any rebuild that is due.
 */
#include "Client/Program/Source/ui/RecordTips.h"

#include <algorithm>

#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/TickCount.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Can hold a handle whose window has since been destroyed, so RecordTooltipWindow tests it with
// IsWindow before use.
WindowHandle g_tooltip = 0;

void makeTooltipWindow() {
  InitCommonControls();
  g_tooltip =
      CreateWindowEx(0, kTooltipClass, "", kWsPopup | kTtsNoPrefix | kTtsAlwaysTip, kCwUseDefault,
                     kCwUseDefault, kCwUseDefault, kCwUseDefault, 0, 0, nullptr);
  if (g_tooltip != 0) SendMessage(g_tooltip, kTtmActivate, 1, 0);
}

void addTool(WindowHandle pane, uintptr_t id, const Rect& rect, char16_t* text) {
  ToolInfo tool;
  tool.window = pane;
  tool.id = id;
  tool.rect = rect;
  tool.text = text;
  SendMessage(g_tooltip, kTtmAddTool, 0, reinterpret_cast<LParam>(&tool));
}

void deleteTool(WindowHandle pane, uintptr_t id) {
  ToolInfo tool;
  tool.window = pane;
  tool.id = id;
  SendMessage(g_tooltip, kTtmDelTool, 0, reinterpret_cast<LParam>(&tool));
}

// Whether an item lies in the window's layout at all.
bool inLayout(const RecordTipFormat& format, const RecordTipItem& item) {
  const int lines = format.lineCount();
  const int offset = format.lineOffset();
  if (item.firstLine >= lines) return false;
  if (item.repeat < 0 && item.firstLine >= -offset) return false;
  // With offset -5, a repeat of 6 passes and a repeat of 5 needs the format flag. With offset 1
  // the limit is -1, so a repeat of 0 passes.
  return item.repeat > -offset || (format.flags() & kFormatTipRepeatFlag) != 0;
}

void addNameTool(RecordTipWindow* window) {
  if (ReadIniInt("Test", "Title Bar Tooltips", 0, GetPrivateIniPath()) == 0) return;
  std::u16string name;
  if (!window->openDatabaseName(&name)) return;
  // The negative top puts the tool above the client area. Its text is given here rather than by
  // callback, since tipOf returns nothing for this id.
  addTool(window->paneWindow(), kRecordNameToolId, Rect{0, -50, GetSystemMetrics(kSmCxScreen), 0},
          name.data());
}

// The tip of the tool (row, item id) as wide text; empty for none.
std::u16string tipOf(RecordTipWindow* window, uintptr_t toolId) {
  // The name tool's id has to be caught before the split below, which would read a row and an item
  // out of it. An ordinary id such as 0x40003 splits into row 4 and item 3.
  if (window == nullptr || toolId == kRecordNameToolId) return {};
  const int row = static_cast<int>(toolId >> 16);
  RecordTipItem item;
  if (window->recordNumberOfRow(row) == -1 ||
      !FindPictureItem(window->tipFormat(), static_cast<std::uint16_t>(toolId & 0xFFFF), &item)) {
    return {};
  }
  if ((window->displayFlags() & kRecordTipListDisplay) == 0) {
    if ((item.flags & kPictureTipShown) == 0) return {};
  } else {
    if (row != window->currentRow() && item.repeat > 0) return {};
    if ((item.flags & kPictureTipShownInList) == 0) return {};
  }
  std::int32_t units = 0;
  ByteBuffer buffer;
  const char16_t* wide = TextToWideCounted(
      item.tipText.data(), static_cast<std::int64_t>(item.tipText.size()), &buffer, &units);
  return std::u16string(wide, static_cast<size_t>(units));
}

// The tip cut to the request's buffer, never inside a surrogate pair.
std::u16string_view cutToBuffer(std::u16string_view tip) {
  size_t n = std::min<size_t>(tip.size(), kToolTipBufferSize - 1);
  // Applies only when something is cut off: if the 79th unit is the first half of a pair, 78 are
  // kept.
  if (n < tip.size() && n > 0 && tip[n - 1] >= 0xD800 && tip[n - 1] < 0xDC00) --n;
  return tip.substr(0, n);
}

}  // namespace

bool FindPictureItem(const RecordTipFormat* format, std::uint16_t id, RecordTipItem* item) {
  if (format == nullptr) return false;
  RecordTipItem candidate;
  for (int i = 0; format->pictureItem(i, &candidate); ++i) {
    if (candidate.id == id) {
      if (item != nullptr) *item = candidate;
      return true;
    }
  }
  return false;
}

WindowHandle RecordTooltipWindow() { return IsWindow(g_tooltip) ? g_tooltip : 0; }

void RemoveRecordTips(RecordTipWindow* window) {
  if (window == nullptr || RecordTooltipWindow() == 0) return;
  const WindowHandle pane = window->paneWindow();
  for (int row = 0; row <= window->lastTipRow; ++row) {
    // Tries every pair up to the recorded limits, including pairs that never got a tool. The int
    // counter lets the loop end after id 65535, where a 16-bit one would wrap. Limits of -1 skip
    // both loops.
    for (int id = 0; id <= window->highestTipItem; ++id) {
      deleteTool(pane, RecordTipToolId(row, static_cast<std::uint16_t>(id)));
    }
  }
  deleteTool(pane, kRecordNameToolId);
}

void RebuildRecordTips(RecordTipWindow* window) {
  if (window == nullptr) return;
  window->tipsDirty = false;
  if (RecordTooltipWindow() != 0) {
    // Must run before the limits are reset below, because they are the only record of which tools
    // exist.
    RemoveRecordTips(window);
  } else {
    makeTooltipWindow();
    if (g_tooltip == 0) return;
  }
  window->lastTipRow = -1;
  window->highestTipItem = -1;
  addNameTool(window);
  const RecordTipFormat* format = window->tipFormat();
  if (format == nullptr) return;
  const WindowHandle pane = window->paneWindow();
  RecordTipItem item;
  for (int i = 0; format->pictureItem(i, &item); ++i) {
    if (!inLayout(*format, item)) continue;
    // Counts all rows even if the item gets a tool in row 0 alone; with 12 rows it is 11.
    window->lastTipRow = window->recordRowCount() - 1;
    for (int row = 0; row <= window->lastTipRow; ++row) {
      if (row > 0 && item.repeat <= 0) break;
      Rect cell;
      window->listCellRect(row, item.id, &cell);
      addTool(pane, RecordTipToolId(row, item.id), cell, kTextCallback);
    }
    window->highestTipItem = std::max<int>(window->highestTipItem, item.id);
  }
}

void RelayRecordTipMessage(RecordTipWindow* window, WindowHandle from, std::uint32_t message,
                           WParam wParam, LParam lParam) {
  // Rebuilding first lets the tooltip test the mouse position against the current cells.
  if (window != nullptr && window->tipsDirty) RebuildRecordTips(window);
  if (RecordTooltipWindow() == 0) return;
  Msg msg{from, message, wParam, lParam, GetTickCount()};
  SendMessage(g_tooltip, kTtmRelayEvent, 0, reinterpret_cast<LParam>(&msg));
}

void RecordTipTextW(RecordTipWindow* window, ToolTipDispInfoW* request) {
  if (request == nullptr) return;
  // Held in a named string because shown is only a view into it.
  const std::u16string tip = tipOf(window, request->header.id);
  const std::u16string_view shown = cutToBuffer(tip);
  std::copy(shown.begin(), shown.end(), request->buffer);
  request->buffer[shown.size()] = 0;
  request->text = request->buffer;
}

void RecordTipText(RecordTipWindow* window, ToolTipDispInfoA* request) {
  if (request == nullptr) return;
  // The temporary string behind the view lives until this full expression ends, so the conversion
  // must stay in it. The result is limited again below, this time in bytes.
  const std::string tip = Utf16ToAnsiText(cutToBuffer(tipOf(window, request->header.id)));
  const size_t n = std::min<size_t>(tip.size(), kToolTipBufferSize - 1);
  std::copy_n(tip.data(), n, request->buffer);
  request->buffer[n] = 0;
  request->text = request->buffer;
}

}  // namespace norvane
