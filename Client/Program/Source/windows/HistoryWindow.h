#pragma once
// The "History" window: one modeless tool window of the frame listing the
// selection history of the active record window: every selection level,
// from the base level up to the current one, each preceded by the history
// entries (searches) that made it. It pops up by itself when the history
// changes and its check box is on, copies the history as text, and prints
// it. One object serves the whole program; it is installed as the frame's
// history services.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/ui/DialogObjects.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane {
class WorkspaceItemReader;
class WorkspaceItemWriter;
}  // namespace norvane

namespace norvane::windows {

inline constexpr std::uint32_t kHistoryDialog = 10050;
// "Print History of Selections": the print dialog's template.
inline constexpr std::uint32_t kHistoryPrintDialog = 10092;
// Controls.
inline constexpr int kHistoryList = 10;
inline constexpr int kHistoryCopy = 14;
inline constexpr int kHistoryTerms = 15;
inline constexpr int kHistoryPrint = 16;
inline constexpr int kHistoryAutoPopup = 17;
// The command the window posts itself to pop up.
inline constexpr int kHistoryPopUp = 18;
// The command History of selections.
inline constexpr std::uint32_t kCommandHistory = 732;

// Kinds of list items.
inline constexpr int kHistoryEntryItem = 0;
inline constexpr int kHistoryLevelItem = 4;
inline constexpr int kHistoryTermsItem = 8;

// The workspace item of the window: its rectangle, visibility and check box.
inline constexpr std::uint32_t kItemHistoryWindow = 999;
inline constexpr std::uint32_t kHistoryItemSize = 12;

// The light cyan of the window's background, list and check box.
inline constexpr ColorRef kHistoryBackground = 0xFFFF80;

struct HistoryItem {
  const void* object = nullptr;  // a selection level or a history entry
  int kind = kHistoryEntryItem;
};

class HistoryWindow final : public DialogObject {
 public:
  static HistoryWindow& instance();

  // The record window whose history is shown (0: none, and the window is
  // hidden). The first window set pops the history up when the check box
  // is on.
  void setWindow(WindowHandle window);
  // The window is closing: when it is the shown one, none is shown.
  void forget(WindowHandle window);
  // A search changed the window's levels: the list is read again once the
  // level is complete (posted), then pops up when the check box is on.
  void historyChanged(WindowHandle window);
  void show(bool visible);
  void destroy();

  // The list, one line each, with the terms of an entry that keeps its own
  // under it, two spaces in.
  std::u16string text() const;
  // The text on the clipboard; false (message 4353 shown) when it cannot
  // be opened.
  bool copyToClipboard();
  // The print dialog, then the list on the printer chosen; false when
  // cancelled or a page failed.
  bool print();
  void setAutoPopup(bool on);
  bool autoPopup() const;

  // A new workspace item (999) of the window's rectangle, visibility and
  // check box; its id, or -1 when none could be written.
  std::int32_t freeze(WorkspaceItemWriter* writer);
  // The item, the first time it is read: the check box set, the window
  // moved to the rectangle and shown without activation when it was
  // visible. False for an item that is not the window's.
  bool thaw(WorkspaceItemReader* reader, std::int32_t itemId);
  // The debug dump line of an item's bytes.
  static std::string dumpItem(std::int32_t itemId, const std::uint8_t* data, std::uint32_t length);

  WindowHandle shownWindow() const { return shown_; }
  const std::vector<HistoryItem>& items() const { return items_; }
  // Reads the shown window's levels into the list again.
  void refill();

  // The list's entries are drawn here: a level line in the italic form of
  // the dialog's font, an entry in the font itself, each a line high, on
  // the light cyan or, selected, on the highlight.
  int listItemHeight() const;
  void drawListItem(const DrawItemInfo& info) const;

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override;

 private:
  HistoryWindow() = default;
  bool ensureCreated();
  void hide();
  std::u16string itemText(const HistoryItem& item) const;
  std::vector<std::u16string> termLines(const HistoryItem& item) const;
  // Appends the item to the list, widening its scroll extent to fit.
  void appendItem(const HistoryItem& item);
  void requestPopup();
  void showTerms();
  // The controls' distances from the bottom and right edges, measured as
  // the dialog is made; on a new size the list fills what the bottom row
  // leaves, the check box and the terms keep their distance from the
  // bottom and the buttons spread along it.
  void measureLayout();
  void layOut(int width, int height);
  // The font dialog on the printer's fonts, started from font and sized
  // for the printer again; false when cancelled.
  bool chooseHistoryFont(DcHandle printer, LogFont* font);
  void onCommand(int id, int notification);
  GdiHandle dialogFont() const;

  WindowHandle shown_ = 0;
  std::vector<HistoryItem> items_;
  bool windowSetOnce_ = false;
  bool popupPending_ = false;
  bool refillPending_ = false;
  bool placed_ = false;
  bool autoPopup_ = false;
  int widest_ = 0;
  const void* termsOf_ = nullptr;
  struct Layout {
    bool measured = false;
    Rect list, terms, check;
    int listRight = 0, listBottom = 0, termsBottom = 0, checkBottom = 0;
    int buttonsBottom = 0, buttonsRight = 0, buttonsLeft = 0, buttonsWidth = 0;
  } layout_;
};

// Installs the history window as the frame's history services.
void InstallHistoryWindow();

}  // namespace norvane::windows
