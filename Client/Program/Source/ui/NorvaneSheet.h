#pragma once
// The client's own tabbed sheet: a window of class "NorvaneSheet" with a
// tab strip of class "NorvaneTabControl" that draws its tabs itself (bold
// text for the selected tab, a torn edge for a tab cut short, scroll
// arrows when the tabs do not fit), one page per tab (a dialog template of
// the resource library with a plain dialog procedure) and OK, Cancel and
// optionally Apply and Help. `RunNorvaneSheet` runs it modally in the loop
// of SheetNavigation.h, asks the page before leaving or accepting it, and
// reports the result through a callback.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/Dialog.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

struct NorvaneSheet;

// One row of the caller's page table, which ends with a dialog id of 0.
struct SheetPageTableEntry {
  std::uint32_t dialogId = 0;
  std::uint32_t pageData = 0;
  DialogProc proc = nullptr;
};

inline constexpr int kSheetTextChars = 30;  // 29 characters and a terminator

struct SheetPageEntry {
  WindowHandle window = 0;  // null until the page is first shown
  DialogProc proc = nullptr;
  std::uint32_t dialogId = 0;
  std::uint32_t pageData = 0;
  char16_t tabText[kSheetTextChars] = {};
  NorvaneSheet* sheet = nullptr;
  int focusControlId = 0;  // 0: not yet known
  bool changed = false;
};

struct SheetTab {
  char16_t text[kSheetTextChars] = {};
  Rect rect;              // empty while scrolled away
  int naturalWidth = -1;  // -1 until measured
};

// Which scroll arrow is pressed.
inline constexpr int kArrowNone = -7;
inline constexpr int kArrowLeft = -5;
inline constexpr int kArrowRight = -6;

struct SheetTabStrip {
  WindowHandle window = 0;
  SheetTab* tabs = nullptr;
  int count = 0;
  int selected = 0;
  int firstVisible = 0;
  bool layingOut = false;
  int tabHeight = 0;
  Rect arrowRect;
  int pressedArrow = kArrowNone;
  bool pointerLeftArrow = false;
  GdiHandle boldFont = 0;
  GdiHandle lightFont = 0;
};

// Sheet flags.
inline constexpr std::uint32_t kSheetApplyButton = 0x1;
inline constexpr std::uint32_t kSheetHelpButton = 0x2;
inline constexpr std::uint32_t kSheetPagesKeepHelpContext = 0x4;
inline constexpr std::uint32_t kSheetNearOwner = 0x10;
inline constexpr std::uint32_t kSheetClosing = 0x8000;

// The completion callback: (object, result 1 OK or 2 Cancel, current page).
using SheetCallback = void (*)(void* object, int result, SheetPageEntry* page);

struct NorvaneSheet {
  WindowHandle window = 0;
  SheetPageEntry* pages = nullptr;
  int pageCount = 0;
  SheetTabStrip* tabStrip = nullptr;
  GdiHandle font = 0;
  int buttonWidth = 0;
  int buttonHeight = 0;
  int marginX = 0;
  int marginY = 0;
  int buttonGap = 0;
  bool notRunning = true;
  int tabStripStyle = 1;
  int currentPage = 0;
  int result = -1;
  WindowHandle focusedPushButton = 0;
  WindowHandle lastFocus = 0;
  WindowHandle focusAtDeactivate = 0;
  WindowHandle owner = 0;
  bool ownerDisabled = false;
  char caption[kSheetTextChars] = {};
  std::uint32_t flags = 0;
  SheetCallback callback = nullptr;
  void* callbackObject = nullptr;
  void* sheetData = nullptr;
};

// Messages of the page protocol and of the tab strip.
inline constexpr std::uint32_t kMsgSheetMayLeave = kMsgUser + 310;   // lParam: int32_t* answer
inline constexpr std::uint32_t kMsgTabStripNotify = kMsgUser + 312;  // lParam: TabStripNotify*
inline constexpr std::uint32_t kMsgSheetFocusCheck = kMsgUser + 106;
inline constexpr int kTabSelectionChanging = 1;  // nonzero answer: the old tab stays
inline constexpr int kTabSelectionChanged = 2;
inline constexpr int kSheetTabStripId = 301;
inline constexpr int kSheetApplyId = 256;
inline constexpr int kSheetHelpId = 257;
inline constexpr std::uint32_t kTabScrollTimer = 15;
inline constexpr std::uint32_t kTabScrollInterval = 500;

struct TabStripNotify {
  WindowHandle from = 0;
  int id = 0;
  int code = 0;
};

// The scroll-arrow bitmaps of the client's own resources.
inline constexpr std::uint16_t kBitmapTabArrows = 107;
inline constexpr std::uint16_t kBitmapTabArrowsLeftPressed = 108;
inline constexpr std::uint16_t kBitmapTabArrowsRightPressed = 109;
inline constexpr std::uint16_t kBitmapTabArrowsLeftUnusable = 110;
inline constexpr std::uint16_t kBitmapTabArrowsRightUnusable = 111;

// Registers both classes; 1, or 0 on failure. FreeSheetResources deletes
// the arrow bitmaps.
int RegisterSheetClasses();
void FreeSheetResources();

// Runs the sheet: 1 when it ended with OK, else 0 (also for an empty or
// missing table and any failure). startPage is an index of the table.
int RunNorvaneSheet(std::uint32_t captionId, WindowHandle owner, const SheetPageTableEntry* table,
                    int startPage, SheetCallback callback, void* callbackObject,
                    std::uint32_t flags, void* sheetData);

// The first call of every page procedure; always 0. WM_INITDIALOG stores
// the entry (lParam) in the page's DWL_USER and in *entry and applies the
// dialog font; a page being shown makes its dialog id the help context.
intptr_t NorvaneSheetPageMessage(SheetPageEntry** entry, WindowHandle window, std::uint32_t message,
                                 WParam wParam, LParam lParam);
SheetPageEntry* NorvaneSheetFindPage(NorvaneSheet* sheet, const SheetPageTableEntry* table,
                                     std::uint32_t dialogId);
int NorvaneSheetSelectPage(NorvaneSheet* sheet, const SheetPageTableEntry* table,
                           std::uint32_t dialogId);
void* NorvaneSheetPageData(NorvaneSheet* sheet);
void SetPageFocusControl(SheetPageEntry* page, int controlId);

// The caption of a dialog of the resource library (translated when the
// language file has it): at most maximum - 1 characters; its length.
int DialogCaption(std::uint32_t dialogId, char16_t* buffer, int maximum);

// Inside the toolkit (the sheet's loop and its tests).
NorvaneSheet* SheetOfWindow(WindowHandle sheetWindow);
SheetTabStrip* TabStripOfWindow(WindowHandle stripWindow);
// Registers "NorvaneTabControl"; 1, or 0 on failure.
int RegisterTabStripClass();
// Selects tab index with the parent's consent; false when it refused.
bool SelectSheetTab(SheetTabStrip* strip, int index);
bool TabFullyShown(const SheetTabStrip* strip, int index);
bool TabShown(const SheetTabStrip* strip, int index);
// Ends the sheet with result (once).
void EndNorvaneSheet(NorvaneSheet* sheet, int result);
// The sheet object with its pages and tabs (no window yet); null for an
// empty table or without memory.
NorvaneSheet* MakeNorvaneSheet(std::uint32_t captionId, WindowHandle owner,
                               const SheetPageTableEntry* table, int startPage,
                               SheetCallback callback, void* callbackObject, std::uint32_t flags,
                               void* sheetData);
// Makes the sheet window (the not-running flag cleared first); false on
// failure.
bool CreateSheetWindow(NorvaneSheet* sheet);
void FreeSheet(NorvaneSheet* sheet);

}  // namespace norvane
