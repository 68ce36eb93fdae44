#pragma once
// Record-window tooltips: picture items of a format that carry a tip text
// get one tool per record row they are shown in, on the client's one
// tooltip window; resting the mouse on such a cell shows the tip. With
// [Test] "Title Bar Tooltips" of the private ini file one more tool over
// the strip above the window shows the database's name.
//
// The record window reaches these through RecordTipWindow: it marks its
// tools dirty when its layout changes, relays its mouse messages
// (RelayRecordTipMessage), answers the tooltip's text requests with
// RecordTipText / RecordTipTextW and calls RemoveRecordTips when it goes.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/ui/Tooltips.h"

namespace norvane {

// A picture item's flag values: the tip is shown in the normal display, or
// when the window has display flag kRecordTipListDisplay.
inline constexpr std::uint8_t kPictureTipShown = 8;
inline constexpr std::uint8_t kPictureTipShownInList = 16;
inline constexpr std::uint32_t kRecordTipListDisplay = 0x20;
// The format flag that lets a repeated item reach beyond the line offset.
inline constexpr std::uint32_t kFormatTipRepeatFlag = 0x40;

// A picture item ('P') of a format as the tips read it.
struct RecordTipItem {
  std::uint16_t id = 0;
  std::uint8_t flags = 0;
  std::int32_t firstLine = 0;
  std::int32_t repeat = 0;   // 0 or less: shown in the first row only
  std::string_view tipText;  // stored text: Windows-1252, or UTF-8 after EF BB BF
};

// What the tips read of a format: its line count, signed line offset and
// flags, and its picture items in item order.
class RecordTipFormat {
 public:
  virtual ~RecordTipFormat() = default;
  virtual int lineCount() const = 0;
  virtual int lineOffset() const = 0;
  virtual std::uint32_t flags() const = 0;
  // The index-th picture item; false past the last.
  virtual bool pictureItem(int index, RecordTipItem* item) const = 0;
};

// The first picture item with the id; false when none or no format.
bool FindPictureItem(const RecordTipFormat* format, std::uint16_t id, RecordTipItem* item);

// A record window as its tips see it. The three fields belong to the
// window's data; the window sets tipsDirty when its rows or format change.
class RecordTipWindow {
 public:
  virtual ~RecordTipWindow() = default;
  // The window whose client area holds the tools.
  virtual WindowHandle paneWindow() = 0;
  virtual int recordRowCount() = 0;
  virtual int currentRow() = 0;
  virtual std::uint32_t displayFlags() = 0;
  // Null when the window has no format.
  virtual const RecordTipFormat* tipFormat() = 0;
  // The display name of the open database; false when none is open.
  virtual bool openDatabaseName(std::u16string* name) = 0;
  // The record shown in the row, -1 for none.
  virtual std::int32_t recordNumberOfRow(int row) = 0;
  // The rectangle of the item's list cell in the row, pane coordinates.
  virtual bool listCellRect(int row, std::uint16_t itemId, Rect* rect) = 0;

  bool tipsDirty = false;
  int lastTipRow = -1;
  int highestTipItem = -1;
};

// The tool id of an item's cell in a row, and of the name tool.
inline constexpr uintptr_t RecordTipToolId(int row, std::uint16_t itemId) {
  return (static_cast<uintptr_t>(row) << 16) | itemId;
}
inline constexpr uintptr_t kRecordNameToolId = static_cast<uintptr_t>(-1);

// The client's tooltip window, 0 until the first rebuild makes it.
WindowHandle RecordTooltipWindow();

void RebuildRecordTips(RecordTipWindow* window);
void RemoveRecordTips(RecordTipWindow* window);
// Rebuilds a dirty window's tools, then hands the mouse message to the
// tooltip window.
void RelayRecordTipMessage(RecordTipWindow* window, WindowHandle from, std::uint32_t message,
                           WParam wParam, LParam lParam);
// Answer a text request in its own buffer (at most 79 characters and a
// terminator, empty when the tool has no tip now).
void RecordTipText(RecordTipWindow* window, ToolTipDispInfoA* request);
void RecordTipTextW(RecordTipWindow* window, ToolTipDispInfoW* request);

}  // namespace norvane
