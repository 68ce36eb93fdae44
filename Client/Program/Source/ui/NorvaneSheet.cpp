/*
 * Runs a tabbed dialog: a frame window with a tab strip, child dialogs as pages, and a row of
 * buttons. MakeNorvaneSheet builds the NorvaneSheet record from a page table, and
 * CreateSheetWindow creates the frame, whose kMsgCreate handler builds the first page, the strip
 * and the buttons. Other pages are created when first shown. Tab changes go through leavePage and
 * then showPage, and closing goes through EndNorvaneSheet, which destroys the window but leaves
 * the record for FreeSheet. pages, the strip's tabs and the page table share one index.
 */
#include "Client/Program/Source/ui/NorvaneSheet.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/DialogTemplates.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/SheetNavigation.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/DialogTemplate.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr const char* kSheetClass = "NorvaneSheet";
constexpr std::uint32_t kSheetStyle =
    0x80C80080;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME
constexpr std::uint32_t kWsExContextHelp = 0x00000400;
constexpr std::uint32_t kTabStripStyle = 0x50030200;
constexpr std::uint32_t kStringOk = IDS_SHEET_OK;
constexpr std::uint32_t kStringCancel = IDS_SHEET_CANCEL;
constexpr std::uint32_t kStringApply = IDS_SHEET_APPLY;
constexpr std::uint32_t kStringHelp = IDS_SHEET_HELP;
constexpr std::uint32_t kScContextHelp = 0xF180;
constexpr std::uint32_t kMsgCtlColorMessageBox = 0x0132;
constexpr std::uint32_t kMsgColorRequest25 = 25;
// Pages of these ids share the template of the appearance page.
constexpr std::uint32_t kAppearancePage = 10233;

// Used for the template and the caption only; the page entry keeps its own dialogId, so the help
// context still tells such pages apart.
std::uint32_t templateIdOf(std::uint32_t dialogId) {
  return dialogId == 10236 || dialogId == 10237 ? kAppearancePage : dialogId;
}

std::uint32_t styleOf(WindowHandle window) {
  return static_cast<std::uint32_t>(GetWindowLongPtr(window, kGwlStyle));
}

// The page's answer to "may it be left (0) or accepted (1)?"; a page that
// does not answer refuses.
bool pageAgrees(NorvaneSheet* sheet, WParam accepting) {
  // With no current page, or one without a window, nobody can object and the answer is yes.
  if (sheet->currentPage < 0 || sheet->currentPage >= sheet->pageCount) return true;
  WindowHandle page = sheet->pages[sheet->currentPage].window;
  if (page == 0) return true;
  std::int32_t answer = 0;
  // The page writes its answer through the pointer in lParam. It points into this stack frame, so
  // the message has to be sent, not posted.
  SendMessage(page, kMsgSheetMayLeave, accepting, reinterpret_cast<LParam>(&answer));
  return answer != 0;
}

Rect childRect(WindowHandle child) {
  Rect r;
  GetChildRect(child, &r);
  return r;
}

// Creates the page's window on first use, then shows it and gives it the focus. The former page is
// not hidden here; leavePage does that before the selection changes.
void showPage(NorvaneSheet* sheet, int index) {
  if (index < 0 || index >= sheet->pageCount) return;
  WindowHandle oldWindow = sheet->currentPage >= 0 && sheet->currentPage < sheet->pageCount
                               ? sheet->pages[sheet->currentPage].window
                               : 0;
  // Showing the current page again, as sheetCreate does, leaves its position alone.
  const bool hadOld = oldWindow != 0 && sheet->currentPage != index;
  const Rect oldRect = hadOld ? childRect(oldWindow) : Rect{};
  SheetPageEntry& entry = sheet->pages[index];
  if (entry.window == 0) {
    // The address of the entry travels as lParam of the page's init message, where
    // NorvaneSheetPageMessage picks it up. The pages array must therefore not move while the sheet
    // lives.
    entry.window = UiCreateChildDialogForOwnerW(
        templateIdOf(entry.dialogId), sheet->window, entry.proc, reinterpret_cast<LParam>(&entry),
        kWsPopup | kWsCaption, kWsChild | kWsGroup | kWsTabStop);
    // currentPage is still unchanged here, so it does not come to name a page that could not be
    // created.
    if (entry.window == 0) return;
    // A control chosen earlier with SetPageFocusControl wins; otherwise the first tab stop of the
    // page is taken.
    if (entry.focusControlId == 0) {
      entry.focusControlId = GetDlgCtrlID(GetNextDlgTabItem(entry.window, 0, false));
    }
  }
  sheet->currentPage = index;
  // layoutSheet runs only once, for the first page, so a later page takes over the rectangle of
  // the page it replaces.
  if (hadOld)
    MoveWindow(entry.window, oldRect.left, oldRect.top, oldRect.width(), oldRect.height(), false);
  WindowHandle strip = sheet->tabStrip != nullptr ? sheet->tabStrip->window : 0;
  // Dialog navigation follows the z-order, so the page is put directly behind the strip. While the
  // strip does not exist yet, the page goes to the top.
  SetWindowPos(entry.window, strip != 0 ? strip : kHwndTop, 0, 0, 0, 0,
               kSwpNoMove | kSwpNoSize | kSwpNoActivate);
  ShowWindow(entry.window, kSwShowNa);
  EnableWindow(entry.window, true);
  if (entry.focusControlId != 0) {
    FocusControl(GetDlgItem(entry.window, entry.focusControlId));
  } else {
    // The page has no tab stop of its own, so the focus goes to the next one in the sheet after
    // the page.
    FocusControl(GetNextDlgTabItem(sheet->window, entry.window, false));
  }
}

// Remembers which control of the current page had the focus, so that showPage can return to it,
// and hides the page.
void leavePage(NorvaneSheet* sheet) {
  if (sheet->currentPage < 0 || sheet->currentPage >= sheet->pageCount) return;
  SheetPageEntry& entry = sheet->pages[sheet->currentPage];
  if (entry.window == 0) return;
  WindowHandle focus = GetFocus();
  // If the focus is elsewhere, for example on the strip, an id remembered earlier is kept.
  if (focus != 0 && IsChild(entry.window, focus)) {
    entry.focusControlId = ControlIdForNotify(focus);
  } else if (entry.focusControlId == 0) {
    entry.focusControlId = GetDlgCtrlID(GetNextDlgTabItem(entry.window, 0, false));
  }
  // The focus leaves the page before the page is hidden, so that it does not stay on an invisible
  // control.
  SetFocus(GetDlgItem(sheet->window, kIdOk));
  ShowWindow(entry.window, kSwHide);
}

// Handles the two halves of a tab change. At "changing", currentPage still names the old page,
// which may refuse with the result 1 and is hidden otherwise; at "changed", the strip's selected
// index names the page to show.
LResult tabStripNotify(NorvaneSheet* sheet, const TabStripNotify* notify) {
  if (notify == nullptr || sheet->tabStrip == nullptr) return 0;
  if (notify->code == kTabSelectionChanging) {
    if (sheet->tabStrip->selected == sheet->currentPage && !pageAgrees(sheet, 0)) return 1;
    leavePage(sheet);
    return 0;
  }
  if (notify->code == kTabSelectionChanged) showPage(sheet, sheet->tabStrip->selected);
  return 0;
}

// Runs the sheet's buttons. OK and Apply ask the current page first, Cancel does not. Apply leaves
// the sheet open and clears only the current page's changed mark.
void sheetCommand(NorvaneSheet* sheet, int id) {
  SheetPageEntry* current = sheet->currentPage >= 0 && sheet->currentPage < sheet->pageCount
                                ? &sheet->pages[sheet->currentPage]
                                : nullptr;
  switch (id) {
    case kIdOk:
      // notRunning is tested first, so a page of such a sheet is not even asked.
      if (sheet->notRunning || !pageAgrees(sheet, 1)) return;
      if (current != nullptr) current->changed = false;
      EndNorvaneSheet(sheet, kSheetResultOk);
      return;
    case kIdCancel:
      if (sheet->notRunning) return;
      if (current != nullptr) current->changed = false;
      EndNorvaneSheet(sheet, kSheetResultCancel);
      return;
    case kSheetApplyId:
      // pageAgrees also says yes when there is no current page, hence the test for null.
      if (pageAgrees(sheet, 1) && current != nullptr) current->changed = false;
      return;
    case kSheetHelpId:
      ShowContextHelp();
      return;
    default:
      return;
  }
}

// The sheet's window, font and button size must be set before this is called. layoutSheet gives
// the button its position later.
WindowHandle makeButton(NorvaneSheet* sheet, std::uint32_t stringId, int id) {
  char16_t text[64] = {};
  LoadUiStringW(stringId, text, 64);
  // OK starts as the default button: it stands for every control that is
  // not a push button itself.
  const std::uint32_t kind = id == kIdOk ? kBsDefPushButton : kBsPushButton;
  WindowHandle button = CreateWindowEx(
      0, "button", "", kWsChild | kWsVisible | kWsGroup | kWsTabStop | kind, 0, 0,
      sheet->buttonWidth, sheet->buttonHeight, sheet->window, static_cast<uintptr_t>(id), nullptr);
  // The window is created with a narrow, empty title; the UTF-16 label is set separately.
  SetWindowText(button, std::u16string_view(text));
  SendMessage(button, kMsgSetFont, sheet->font, 0);
  return button;
}

// Keeps a window of that size on the work area around a centre.
int keepOnScreen(int centre, int size, int low, int high) {
  // With an area of 0 to 1920 and a size of 400, centre 100 gives 0 and centre 1800 gives 1600,
  // moved back to 1520. A window larger than the area starts at low, so its left or top edge stays
  // in view.
  if (centre < size / 2) return low;
  int start = centre - size / 2;
  if (start + size > high) start = high - size;
  return std::max(start, low);
}

// Sizes and places the frame, strip, page and buttons from the page's own size. The strip must
// exist, and the buttons must have been created already to be placed.
void layoutSheet(NorvaneSheet* sheet, WindowHandle page) {
  int n = 2 + ((sheet->flags & kSheetApplyButton) != 0 ? 1 : 0) +
          ((sheet->flags & kSheetHelpButton) != 0 ? 1 : 0);
  const Rect pageRect = page != 0 ? childRect(page) : Rect{};
  const int mx = sheet->marginX;
  const int my = sheet->marginY;
  // The wider of the button row and the page decides. The 3 extra pixels are one to the left and
  // two to the right of the page, for the edge lines that paintSheet draws.
  const int width = std::max(2 * mx + (n - 1) * sheet->buttonGap + n * sheet->buttonWidth,
                             2 * mx + pageRect.width() + 3);
  WindowHandle strip = sheet->tabStrip->window;
  MoveWindow(strip, mx, my, width - 2 * mx, std::max(sheet->tabStrip->tabHeight, 1), false);
  SendMessage(strip, kMsgSize, 0, 0);  // the strip lays its tabs out for its width now
  // Read back only now, because handling the size message may have changed the strip's height.
  const int stripHeight = childRect(strip).height();
  // With a margin of 7, buttons 23 high, a page of 200 and a strip of 21, the height is 21 + 23 +
  // 200 + 21 + 4 = 269. The page then spans 28 to 228 and the buttons start at 239.
  const int height = 3 * my + sheet->buttonHeight + pageRect.height() + stripHeight + 4;
  Rect area;
  GetWorkArea(&area);
  // The sheet is centred over the owner's top-level window, or over the work area when there is no
  // owner.
  Rect anchor = area;
  WindowHandle owner = TopLevelWindow(sheet->owner);
  if (owner != 0) GetWindowRect(owner, &anchor);
  int x = keepOnScreen((anchor.left + anchor.right) / 2, width, area.left, area.right);
  int y = keepOnScreen((anchor.top + anchor.bottom) / 2, height, area.top, area.bottom);
  MoveWindow(sheet->window, x, y, width, height, false);
  if ((sheet->flags & kSheetNearOwner) != 0 && owner != 0)
    PositionNearWindow(sheet->window, owner, false);
  if (page != 0)
    MoveWindow(page, mx + 1, stripHeight + my, width - 2 * mx - 3, pageRect.height(), false);
  const int buttonTop = height - (sheet->buttonHeight + my);
  int bx = mx;
  for (int id : {kIdOk, kIdCancel, kSheetApplyId, kSheetHelpId}) {
    WindowHandle button = GetDlgItem(sheet->window, id);
    // Missing buttons take no space, so the ones that exist close up from the left.
    if (button == 0) continue;
    MoveWindow(button, bx, buttonTop, sheet->buttonWidth, sheet->buttonHeight, false);
    bx += sheet->buttonWidth + sheet->buttonGap;
  }
}

// The sheet needs a copy because it deletes its font at kMsgNcDestroy, while the original goes on
// serving the page. The result is 0 when there is no font or it cannot be described.
GdiHandle copyFont(GdiHandle font) {
  LogFont description;
  if (font == 0 || GetObject(font, sizeof description, &description) == 0) return 0;
  return CreateFontIndirect(description);
}

// The order matters: the first page supplies the font and the dialog units, from which the button
// size and margins follow, and only then can the buttons be made and laid out. The page may have
// failed to appear, so its handle is tested throughout.
LResult sheetCreate(NorvaneSheet* sheet, WindowHandle window) {
  sheet->window = window;
  showPage(sheet, sheet->currentPage);
  WindowHandle page = sheet->pages[sheet->currentPage].window;
  sheet->font =
      copyFont(page != 0 ? static_cast<GdiHandle>(SendMessage(page, kMsgGetFont, 0, 0)) : 0);
  sheet->tabStrip->selected = sheet->currentPage;
  WindowHandle strip = CreateWindowEx(0, "NorvaneTabControl", "", kTabStripStyle, 0, 0, 100, 10,
                                      window, kSheetTabStripId, sheet->tabStrip);
  // -1 makes the window creation fail, so CreateSheetWindow returns false.
  if (strip == 0) return -1;
  // Now that the strip exists, a second call moves the page behind it in the z-order and sets the
  // focus again.
  showPage(sheet, sheet->currentPage);
  // These are dialog units, converted with the page's font: a button is 48 by 14 units, gaps and
  // margins are 4. Without a page the same numbers are used as pixels.
  Rect units{0, 0, 48, 14};
  Rect gaps{0, 0, 4, 4};
  if (page != 0) {
    MapDialogRect(page, &units);
    MapDialogRect(page, &gaps);
  }
  sheet->buttonWidth = units.right;
  sheet->buttonHeight = units.bottom;
  sheet->buttonGap = gaps.right;
  sheet->marginX = gaps.right;
  sheet->marginY = gaps.bottom;
  if (!sheet->notRunning) {
    makeButton(sheet, kStringOk, kIdOk);
    makeButton(sheet, kStringCancel, kIdCancel);
    if ((sheet->flags & kSheetApplyButton) != 0) {
      EnableWindow(makeButton(sheet, kStringApply, kSheetApplyId), false);
    }
    if ((sheet->flags & kSheetHelpButton) != 0) {
      EnableWindow(makeButton(sheet, kStringHelp, kSheetHelpId), HelpFileExists() != 0);
    }
  }
  layoutSheet(sheet, page);
  // The page has no control that can take the focus, so the strip gets it.
  if (sheet->pages[sheet->currentPage].focusControlId == 0) SetFocus(strip);
  InvalidateRect(strip, nullptr, true);
  return 0;
}

// Draws the raised edge around the current page on the frame window: light on the left and top,
// shadow and a darker outer line on the right and bottom.
void paintSheet(NorvaneSheet* sheet, WindowHandle window) {
  PaintInfo paint;
  DcHandle dc = BeginPaint(window, &paint);
  WindowHandle page = sheet->currentPage >= 0 && sheet->currentPage < sheet->pageCount
                          ? sheet->pages[sheet->currentPage].window
                          : 0;
  if (dc != 0 && page != 0) {
    Rect r = childRect(page);
    // Grown by one pixel to the left and top only, so that the lines fall just outside the page on
    // all four sides.
    r = Rect{r.left - 1, r.top - 1, r.right, r.bottom};
    GdiHandle highlight = CreatePen(kPsSolid, 1, GetSysColor(kColorBtnHighlight));
    GdiHandle shadow = CreatePen(kPsSolid, 1, GetSysColor(kColorBtnShadow));
    GdiHandle dark = CreatePen(kPsSolid, 1, GetSysColor(kColor3dDkShadow));
    GdiHandle old = SelectObject(dc, highlight);
    MoveToEx(dc, r.left, r.bottom, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right, r.top);
    SelectObject(dc, shadow);
    LineTo(dc, r.right, r.bottom);
    LineTo(dc, r.left, r.bottom);
    SelectObject(dc, dark);
    MoveToEx(dc, r.left, r.bottom + 1, nullptr);
    LineTo(dc, r.right + 1, r.bottom + 1);
    // LineTo leaves out its end point, so the line must aim at top - 1 to cover the pixel at top.
    LineTo(dc, r.right + 1, r.top - 1);
    // The pens can be deleted only when none of them is still selected into the device context.
    SelectObject(dc, old);
    DeleteObject(highlight);
    DeleteObject(shadow);
    DeleteObject(dark);
  }
  // Needed even when nothing was drawn; otherwise the window stays invalid and paint messages keep
  // coming.
  EndPaint(window, &paint);
  if (sheet->tabStrip != nullptr && sheet->tabStrip->window != 0) {
    // The top edge line lies on the strip's last pixel row, because the page begins where the
    // strip ends, so the strip is redrawn afterwards.
    InvalidateRect(sheet->tabStrip->window, nullptr, false);
  }
}

bool isColorRequest(std::uint32_t message) {
  return message == kMsgColorRequest25 ||
         (message >= kMsgCtlColorMessageBox && message <= kMsgCtlColorScrollBar);
}

// Gives controls the button-face background and the matching text colour. The answer is 0 for
// message boxes, edit fields and scroll bars, and for list boxes unless they classify as a combo
// box with style bit 0x2.
LResult colorAnswer(std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgCtlColorMessageBox || message == kMsgCtlColorEdit ||
      message == kMsgCtlColorScrollBar) {
    return 0;
  }
  if (message == kMsgCtlColorListBox) {
    WindowHandle list = static_cast<WindowHandle>(lParam);
    if (ClassifyWindow(list, 0) != kWindowComboBox || (styleOf(list) & 0x2) == 0) return 0;
  }
  DcHandle dc = static_cast<DcHandle>(wParam);
  SetBkColor(dc, GetSysColor(kColorBtnFace));
  SetTextColor(dc, GetSysColor(kColorBtnText));
  // A system colour brush belongs to the system and must not be deleted.
  return static_cast<LResult>(GetSysColorBrush(kColorBtnFace));
}

LResult sheetProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  NorvaneSheet* sheet = SheetOfWindow(window);
  if (message == kMsgNcCreate) {
    // The record arrives as the creation parameter that CreateSheetWindow passed, and is put into
    // the window's data slot, where later messages find it.
    sheet = static_cast<NorvaneSheet*>(reinterpret_cast<const CreateInfo*>(lParam)->createParam);
    SetWindowData(window, 0, reinterpret_cast<intptr_t>(sheet));
    return 1;
  }
  // True for messages that come before kMsgNcCreate or after kMsgNcDestroy has cleared the slot.
  if (sheet == nullptr) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case kMsgCreate:
      return sheetCreate(sheet, window);
    case kMsgCommand:
      sheetCommand(sheet, static_cast<int>(LowWord(wParam)));
      return 0;
    case kMsgTabStripNotify:
      return tabStripNotify(sheet, reinterpret_cast<const TabStripNotify*>(lParam));
    case kMsgClose:
      // Closing by the title bar takes the same way as the Cancel button.
      if (!sheet->notRunning) sheetCommand(sheet, kIdCancel);
      return 0;
    case kMsgSysCommand:
      // The system uses the low four bits of wParam itself, so they are masked off before
      // comparing.
      if ((wParam & 0xFFF0) == kScContextHelp) {
        ShowContextHelp();
        return 0;
      }
      // Values from 0xF000 up are the system's own commands; lower ones are added menu items and
      // go to the current page.
      if (wParam < 0xF000 && sheet->currentPage < sheet->pageCount) {
        return SendMessage(sheet->pages[sheet->currentPage].window, message, wParam, lParam);
      }
      return DefWindowProc(window, message, wParam, lParam);
    case kMsgActivate:
      // Posted, so that the focus check runs after the activation has finished. A low word of 0
      // means the window is being deactivated, the moment to remember its focus.
      PostLocalMessage(window, kMsgSheetFocusCheck, 0, 0);
      if (LowWord(wParam) == 0) sheet->focusAtDeactivate = GetFocus();
      return 0;
    case kMsgSetFocus:
      // The remembered control may have been destroyed in the meantime.
      if (sheet->focusAtDeactivate != 0 && IsWindow(sheet->focusAtDeactivate)) {
        SetFocus(sheet->focusAtDeactivate);
      }
      return 0;
    case kMsgPaint:
      paintSheet(sheet, window);
      return 0;
    case kMsgGetFont:
      return static_cast<LResult>(sheet->font);
    case kMsgNcDestroy:
      if (sheet->font != 0) DeleteObject(sheet->font);
      sheet->font = 0;
      SetWindowData(window, 0, 0);
      // Tells FreeSheet that there is no window left to destroy; the record itself stays
      // allocated.
      sheet->window = 0;
      return 0;
    default:
      if (isColorRequest(message)) return colorAnswer(message, wParam, lParam);
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

// Valid for windows of the sheet class only, whose data slot 0 holds the record; null while the
// slot is empty.
NorvaneSheet* SheetOfWindow(WindowHandle sheetWindow) {
  return reinterpret_cast<NorvaneSheet*>(GetWindowData(sheetWindow, 0));
}

int RegisterSheetClasses() {
  WindowClass sheetClass;
  sheetClass.name = kSheetClass;
  sheetClass.proc = sheetProc;
  // One slot, for the pointer to the NorvaneSheet that SheetOfWindow reads.
  sheetClass.dataSlots = 1;
  if (UiRegisterClass(sheetClass) == 0) return 0;
  return RegisterTabStripClass();
}

bool CreateSheetWindow(NorvaneSheet* sheet) {
  // Must be cleared before CreateWindowEx, because sheetCreate runs inside that call and makes the
  // buttons only when this is false.
  sheet->notRunning = false;
  std::u16string caption = AnsiToUtf16Text(sheet->caption);
  WindowHandle window =
      CreateWindowEx(kWsExContextHelp, kSheetClass, "", kSheetStyle, kCwUseDefault, kCwUseDefault,
                     400, 200, sheet->owner, 0, sheet);
  if (window == 0) return false;
  SetWindowText(window, std::u16string_view(caption));
  return true;
}

// Closes the sheet with a result: tells the pages, then the callback, re-enables the owner and
// destroys the window. The pages and their windows still exist while the callback runs.
void EndNorvaneSheet(NorvaneSheet* sheet, int result) {
  // A page or the callback may ask to close again while closing is under way; the first result
  // stands.
  if ((sheet->flags & kSheetClosing) != 0) return;
  sheet->flags |= kSheetClosing;
  sheet->result = result;
  WindowHandle window = sheet->window;
  if (window == 0) return;
  // The control that had the focus loses it here, and can finish its input before the pages
  // receive the command.
  SetFocus(GetDlgItem(window, kIdOk));
  for (int i = 0; i < sheet->pageCount; ++i) {
    // A page that was never shown has no window and is told nothing.
    if (sheet->pages[i].window != 0) {
      SendMessage(sheet->pages[i].window, kMsgCommand, result == kSheetResultOk ? kIdOk : kIdCancel,
                  0);
    }
  }
  if (sheet->callback != nullptr) {
    sheet->callback(
        sheet->callbackObject, result,
        sheet->currentPage < sheet->pageCount ? &sheet->pages[sheet->currentPage] : nullptr);
  }
  WindowHandle ownerTop = TopLevelWindow(sheet->owner);
  if (sheet->ownerDisabled && ownerTop != 0) {
    // The owner must be enabled before the sheet disappears; a disabled window cannot be
    // activated, and Windows would pick another one.
    EnableWindow(ownerTop, true);
    sheet->ownerDisabled = false;
  }
  if (GetActiveWindow() == window && IsChild(window, GetFocus())) SetFocus(window);
  ShowWindow(window, kSwHide);
  DestroyWindow(window);
}

// Also used by MakeNorvaneSheet for a partly built sheet, so the strip may be missing.
void FreeSheet(NorvaneSheet* sheet) {
  if (sheet == nullptr) return;
  // Comes first, because the messages sent during destruction still use the record, the strip and
  // the pages.
  if (sheet->window != 0) DestroyWindow(sheet->window);
  if (sheet->tabStrip != nullptr) {
    PrivateHeapFree(sheet->tabStrip->tabs);
    PrivateHeapFree(sheet->tabStrip);
  }
  PrivateHeapFree(sheet->pages);
  PrivateHeapFree(sheet);
}

// Builds the record without creating a window. The table ends at the first entry with dialogId 0,
// and an empty table gives null, so count is at least 1 below.
NorvaneSheet* MakeNorvaneSheet(std::uint32_t captionId, WindowHandle owner,
                               const SheetPageTableEntry* table, int startPage,
                               SheetCallback callback, void* callbackObject, std::uint32_t flags,
                               void* sheetData) {
  if (table == nullptr || table[0].dialogId == 0) return nullptr;
  int count = 0;
  while (table[count].dialogId != 0) ++count;
  auto* sheet = static_cast<NorvaneSheet*>(PrivateHeapAlloc(sizeof(NorvaneSheet)));
  if (sheet == nullptr) return nullptr;
  new (sheet) NorvaneSheet();
  sheet->tabStrip = static_cast<SheetTabStrip*>(PrivateHeapAlloc(sizeof(SheetTabStrip)));
  sheet->pages = static_cast<SheetPageEntry*>(PrivateHeapAlloc(sizeof(SheetPageEntry) * count));
  if (sheet->tabStrip != nullptr) {
    new (sheet->tabStrip) SheetTabStrip();
    sheet->tabStrip->tabs = static_cast<SheetTab*>(PrivateHeapAlloc(sizeof(SheetTab) * count));
  }
  // One check covers all the allocations, and FreeSheet releases whatever was obtained.
  if (sheet->tabStrip == nullptr || sheet->pages == nullptr || sheet->tabStrip->tabs == nullptr) {
    FreeSheet(sheet);
    return nullptr;
  }
  LoadUiString(captionId, sheet->caption, kSheetTextChars);
  // With three pages, a start page of 7 becomes 2 and -1 becomes 0.
  sheet->currentPage = std::clamp(startPage, 0, count - 1);
  sheet->owner = owner;
  // With the closing flag already set, EndNorvaneSheet would return at once and the sheet could
  // not be closed.
  sheet->flags = flags & ~kSheetClosing;
  sheet->callback = callback;
  sheet->callbackObject = callbackObject;
  sheet->sheetData = sheetData;
  sheet->pageCount = count;
  sheet->tabStrip->count = count;
  for (int i = 0; i < count; ++i) {
    SheetPageEntry* entry = new (&sheet->pages[i]) SheetPageEntry();
    entry->dialogId = table[i].dialogId;
    entry->pageData = table[i].pageData;
    entry->proc = table[i].proc;
    entry->sheet = sheet;
    DialogCaption(table[i].dialogId, entry->tabText, kSheetTextChars);
    SheetTab* tab = new (&sheet->tabStrip->tabs[i]) SheetTab();
    // Copies the full size of the tab's array, so tabText in the entry must not be smaller.
    std::memcpy(tab->text, entry->tabText, sizeof tab->text);
  }
  return sheet;
}

int RunNorvaneSheet(std::uint32_t captionId, WindowHandle owner, const SheetPageTableEntry* table,
                    int startPage, SheetCallback callback, void* callbackObject,
                    std::uint32_t flags, void* sheetData) {
  NorvaneSheet* sheet = MakeNorvaneSheet(captionId, owner, table, startPage, callback,
                                         callbackObject, flags, sheetData);
  if (sheet == nullptr) return 0;
  // Cancel and a sheet that could not be built both give 0.
  return RunSheetLoop(sheet) == kSheetResultOk ? 1 : 0;
}

// Common handling for page dialogs: ties the window to its SheetPageEntry and returns 0 in every
// case, so the caller still decides about the message.
intptr_t NorvaneSheetPageMessage(SheetPageEntry** entry, WindowHandle window, std::uint32_t message,
                                 WParam wParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    auto* page = reinterpret_cast<SheetPageEntry*>(lParam);
    SetWindowLongPtr(window, kDwlpUser, lParam);
    if (entry != nullptr) *entry = page;
    ApplyDialogFont(window);
    return 0;
  }
  // Null for messages that arrive before the init message has stored the entry.
  auto* page = reinterpret_cast<SheetPageEntry*>(GetWindowLongPtr(window, kDwlpUser));
  if (entry != nullptr) *entry = page;
  // wParam is nonzero when the page is being shown, so the help context follows the visible page
  // unless the sheet's flag prevents it.
  if (message == kMsgShowWindow && wParam != 0 && page != nullptr && page->sheet != nullptr &&
      (page->sheet->flags & kSheetPagesKeepHelpContext) == 0) {
    SetHelpContext(page->dialogId);
  }
  return 0;
}

// The table must be the one the sheet was made from, since row i is taken to be pages[i]. Null
// when the id is not in it.
SheetPageEntry* NorvaneSheetFindPage(NorvaneSheet* sheet, const SheetPageTableEntry* table,
                                     std::uint32_t dialogId) {
  if (sheet == nullptr || table == nullptr) return nullptr;
  for (int i = 0; table[i].dialogId != 0 && i < sheet->pageCount; ++i) {
    if (table[i].dialogId == dialogId) return &sheet->pages[i];
  }
  return nullptr;
}

int NorvaneSheetSelectPage(NorvaneSheet* sheet, const SheetPageTableEntry* table,
                           std::uint32_t dialogId) {
  SheetPageEntry* page = NorvaneSheetFindPage(sheet, table, dialogId);
  if (page == nullptr) return 0;
  // The distance from the start of the array is the page's index and also its tab's index.
  return SelectSheetTab(sheet->tabStrip, static_cast<int>(page - sheet->pages)) ? 1 : 0;
}

void* NorvaneSheetPageData(NorvaneSheet* sheet) {
  return sheet != nullptr ? sheet->sheetData : nullptr;
}

void SetPageFocusControl(SheetPageEntry* page, int controlId) {
  // Takes effect when showPage next shows the page; leavePage replaces it if the focus is inside
  // the page at that time.
  if (page != nullptr) page->focusControlId = controlId;
}

// Asks DialogCaptionText first and falls back to the title in the dialog template of the resource
// module. Returns the length, or 0 with an empty buffer when neither has a caption.
int DialogCaption(std::uint32_t dialogId, char16_t* buffer, int maximum) {
  if (buffer == nullptr || maximum <= 0) return 0;
  buffer[0] = 0;
  const std::uint32_t id = templateIdOf(dialogId);
  int length = DialogCaptionText(id, buffer, maximum);
  if (length > 0) return length;
  ModuleHandle module = UiResourceModule();
  const ResourceEntry* entry =
      module != nullptr ? module->find(kResourceDialog, static_cast<std::uint16_t>(id)) : nullptr;
  DialogTemplate t;
  if (entry == nullptr || ReadDialogTemplate(entry->bytes, &t) != kPlatformOk) return 0;
  // Leaves room for the NUL: with a maximum of 64, a title of 80 characters is cut to 63.
  length = static_cast<int>(std::min<size_t>(t.title.size(), static_cast<size_t>(maximum - 1)));
  std::copy_n(t.title.data(), length, buffer);
  buffer[length] = 0;
  return length;
}

}  // namespace norvane
