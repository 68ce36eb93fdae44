// The tab strip of the own sheet (window class "NorvaneTabControl").
#include <algorithm>

#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/SheetNavigation.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr const char* kTabStripClass = "NorvaneTabControl";
constexpr int kTornStroke = 3;
// Sideways shifts of successive strokes, repeated every four, that give a cut tab its jagged edge.
constexpr int kTornOffsets[4] = {0, 1, 0, -1};

// Index 0 is the idle picture, 1 and 2 have the left or right arrow pressed, 3 is for the left end
// and 4 for the right end of the row. See arrowBitmapIndex.
struct ArrowBitmaps {
  GdiHandle bitmaps[5] = {};
  Size size;
};
// Shared by all strips, filled when the first one is created and emptied by FreeSheetResources.
ArrowBitmaps g_arrows;

// Tab metrics taken when the class is registered.
struct TabMetrics {
  int boldMargin = 0;
  int lightMargin = 0;
  int verticalMargin = 0;
};
TabMetrics g_metrics;

void loadArrows() {
  // The first handle tells whether the set is loaded. The size is read from the first bitmap alone
  // and used for all five.
  if (g_arrows.bitmaps[0] != 0) return;
  for (int i = 0; i < 5; ++i) {
    g_arrows.bitmaps[i] =
        LoadBitmap(ClientResources(), static_cast<std::uint16_t>(kBitmapTabArrows + i));
  }
  BitmapInfo info;
  if (GetObject(g_arrows.bitmaps[0], sizeof info, &info) != 0)
    g_arrows.size = Size{info.width, info.height};
}

// An empty rectangle is how placeTabs marks a tab as not shown.
bool emptyRect(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The right and bottom edges are outside, so a point on the border of two neighbouring tabs
// belongs to only one of them.
bool contains(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

int clientWidth(const SheetTabStrip* strip) {
  Rect client;
  GetClientRect(strip->window, &client);
  return client.width();
}

void measureTabs(SheetTabStrip* strip, DcHandle dc) {
  for (int i = 0; i < strip->count; ++i) {
    SheetTab& tab = strip->tabs[i];
    // A negative width means not measured yet; a measured tab is not measured again.
    if (tab.naturalWidth >= 0) continue;
    Size bold;
    Size light;
    GdiHandle old = SelectObject(dc, strip->boldFont);
    GetTextExtentPoint32(dc, tab.text, &bold);
    SelectObject(dc, strip->lightFont);
    GetTextExtentPoint32(dc, tab.text, &light);
    SelectObject(dc, old);
    // The wider of the two fonts counts, so a tab keeps its width when selection switches it to
    // bold. With a bold text of 50 and margin 4 against a light text of 46 and margin 8, the width
    // is max(58, 62) = 62.
    tab.naturalWidth =
        std::max(bold.cx + 2 * g_metrics.boldMargin, light.cx + 2 * g_metrics.lightMargin);
  }
}

// Judged from the rectangles of the last placeTabs run, so the tabs must be placed before this is
// asked.
bool arrowsNeeded(const SheetTabStrip* strip) {
  return strip->count > 0 && !(TabShown(strip, 0) && TabFullyShown(strip, strip->count - 1));
}

// Places the tabs from the first visible one on; the ones that do not fit
// left of the limit are scrolled away and the last that starts left of it
// is cut there.
void placeTabs(SheetTabStrip* strip, int limit) {
  // Three tabs of 60 with a limit of 110 start at 0, 60 and 120. The third begins past the limit
  // and is emptied; the second is cut to 60..110 and ends the loop.
  int x = 0;
  for (int i = 0; i < strip->count; ++i) {
    SheetTab& tab = strip->tabs[i];
    if (i < strip->firstVisible) {
      tab.rect = Rect{};
      continue;
    }
    tab.rect = Rect{x, 0, x + tab.naturalWidth, strip->tabHeight};
    x += tab.naturalWidth;
  }
  if (strip->count == 0 || strip->tabs[strip->count - 1].rect.right <= limit) return;
  for (int i = strip->count - 1; i >= strip->firstVisible; --i) {
    SheetTab& tab = strip->tabs[i];
    if (tab.rect.left >= limit) {
      tab.rect = Rect{};
      continue;
    }
    tab.rect.right = limit;
    break;
  }
}

void layoutTabs(SheetTabStrip* strip) {
  if (strip->window == 0) return;
  DcHandle dc = GetDC(strip->window);
  measureTabs(strip, dc);
  ReleaseDC(strip->window, dc);
  const int width = clientWidth(strip);
  // The room kept for the arrows is their width plus a third as a gap: 30 gives 40.
  const int arrows = g_arrows.size.cx + g_arrows.size.cx / 3;
  // A scrolled strip hides its first tab and so certainly needs arrows. Otherwise the full width
  // is tried first: at width 200, tabs totalling 190 fit, while 210 forces a second placing within
  // 160 if the arrows take 40.
  placeTabs(strip, strip->firstVisible > 0 ? width - arrows : width);
  // A strip that needs its arrows keeps the tabs clear of them.
  if (arrowsNeeded(strip)) placeTabs(strip, width - arrows);
}

int notifyParent(SheetTabStrip* strip, int code) {
  // The record lives on the stack, which works because SendMessage returns only after the parent
  // has answered. That answer is passed back to the caller.
  TabStripNotify notify{strip->window, ControlIdForNotify(strip->window), code};
  return static_cast<int>(SendMessage(GetParent(strip->window), kMsgTabStripNotify,
                                      static_cast<WParam>(notify.id),
                                      reinterpret_cast<LParam>(&notify)));
}

bool scrollTabs(SheetTabStrip* strip, bool right) {
  // False means there is nothing further in that direction, and scrollTimer then stops its timer.
  if (right ? TabFullyShown(strip, strip->count - 1) : strip->firstVisible == 0) return false;
  strip->firstVisible += right ? 1 : -1;
  layoutTabs(strip);
  InvalidateRect(strip->window, nullptr, true);
  return true;
}

void bringIntoView(SheetTabStrip* strip, int index) {
  // Moves one tab at a time and lays out again after each step, since the cut changes with every
  // move. A tab wider than the strip ends up first and still cut, which breaks the loop; guard
  // bounds the number of steps.
  for (int guard = 0; guard <= strip->count && !TabFullyShown(strip, index); ++guard) {
    if (index < strip->firstVisible) {
      --strip->firstVisible;
    } else if (strip->firstVisible < index) {
      ++strip->firstVisible;
    } else {
      break;
    }
    layoutTabs(strip);
  }
}

void drawTab(SheetTabStrip* strip, DcHandle dc, const SheetTab& tab, bool selected) {
  const Rect r = tab.rect;
  const bool cut = r.width() < tab.naturalWidth;
  // The text first, so that the edges (the torn one above all) stay whole.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, selected ? strip->boldFont : strip->lightFont);
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(kColorBtnText));
  // The text of a cut tab is centred in its natural width and clipped, so it stays in place
  // instead of shifting as the tab narrows.
  Rect text{r.left, r.top, r.left + (cut ? tab.naturalWidth : r.width()), r.bottom};
  DrawText(dc, tab.text, &text, kDtCenter | kDtVCenter | kDtSingleLine | kDtNoPrefix);
  // Drops the clipping and font set above, so the edges are drawn without them.
  RestoreDC(dc, saved);
  GdiHandle highlight = CreatePen(kPsSolid, 1, GetSysColor(kColorBtnHighlight));
  GdiHandle shadow = CreatePen(kPsSolid, 1, GetSysColor(kColorBtnShadow));
  GdiHandle dark = CreatePen(kPsSolid, 1, GetSysColor(kColor3dDkShadow));
  GdiHandle oldPen = SelectObject(dc, highlight);
  MoveToEx(dc, r.left, r.bottom - 1, nullptr);
  LineTo(dc, r.left, r.top + 2);
  LineTo(dc, r.left + 2, r.top);
  LineTo(dc, r.right - 2, r.top);
  if (cut) {
    SelectObject(dc, shadow);
    // Draws the torn edge in strokes of 3 pixels at x = right - 2, right - 1, right - 2, right -
    // 3, then over again. The last stroke is shortened to end at the tab's bottom.
    for (int y = r.top, step = 0; y < r.bottom; y += kTornStroke, ++step) {
      const int x = r.right - 2 + kTornOffsets[step % 4];
      MoveToEx(dc, x, y, nullptr);
      LineTo(dc, x, std::min(y + kTornStroke, r.bottom));
    }
  } else {
    SelectObject(dc, shadow);
    MoveToEx(dc, r.right - 2, r.top + 1, nullptr);
    LineTo(dc, r.right - 2, r.bottom);
    SelectObject(dc, dark);
    MoveToEx(dc, r.right - 1, r.top + 2, nullptr);
    LineTo(dc, r.right - 1, r.bottom);
  }
  // The old pen goes back first, because a pen must not be deleted while it is selected into a
  // device context.
  SelectObject(dc, oldPen);
  DeleteObject(highlight);
  DeleteObject(shadow);
  DeleteObject(dark);
}

// A held arrow wins over the end pictures. Once the pointer has slid off it, the strip shows the
// unpressed picture although the button is still down.
int arrowBitmapIndex(const SheetTabStrip* strip) {
  if (strip->pressedArrow == kArrowLeft && !strip->pointerLeftArrow) return 1;
  if (strip->pressedArrow == kArrowRight && !strip->pointerLeftArrow) return 2;
  if (TabFullyShown(strip, 0)) return 3;
  if (TabFullyShown(strip, strip->count - 1)) return 4;
  return 0;
}

void paintStrip(SheetTabStrip* strip) {
  PaintInfo paint;
  DcHandle dc = BeginPaint(strip->window, &paint);
  if (dc == 0) return;
  Rect client;
  GetClientRect(strip->window, &client);
  FillRect(dc, client, GetSysColorBrush(kColorBtnFace));
  for (int i = 0; i < strip->count; ++i) {
    if (i != strip->selected && TabShown(strip, i)) drawTab(strip, dc, strip->tabs[i], false);
  }
  const bool selectedShown = TabShown(strip, strip->selected);
  if (selectedShown) drawTab(strip, dc, strip->tabs[strip->selected], true);
  GdiHandle highlight = CreatePen(kPsSolid, 1, GetSysColor(kColorBtnHighlight));
  GdiHandle old = SelectObject(dc, highlight);
  const int y = client.bottom - 1;
  // The line along the bottom is left open under the selected tab, so that the tab joins the page.
  // For a tab at 60..120 in a strip of 300, it runs 0 to 60 and 120 to 300; with the tab scrolled
  // away it is unbroken.
  const Rect gap = selectedShown ? strip->tabs[strip->selected].rect : Rect{};
  MoveToEx(dc, client.left, y, nullptr);
  LineTo(dc, selectedShown ? gap.left : client.right, y);
  if (selectedShown) {
    MoveToEx(dc, gap.right, y, nullptr);
    LineTo(dc, client.right, y);
  }
  SelectObject(dc, old);
  DeleteObject(highlight);
  if (arrowsNeeded(strip)) {
    Point origin{0, 0};
    DrawBitmap(dc, strip->arrowRect.left, strip->arrowRect.top,
               g_arrows.bitmaps[arrowBitmapIndex(strip)], &g_arrows.size, &origin);
  }
  if (selectedShown && GetFocus() == strip->window) {
    Rect focus = strip->tabs[strip->selected].rect;
    focus = Rect{focus.left + 3, focus.top + 3, focus.right - 3, focus.bottom - 2};
    DrawFocusRect(dc, focus);
  }
  EndPaint(strip->window, &paint);
}

void stripSize(SheetTabStrip* strip) {
  // MoveWindow below sends another size message to this same window. The flag makes that nested
  // call return, so only the outer one does the layout.
  if (strip->layingOut) return;
  strip->layingOut = true;
  Rect client;
  GetClientRect(strip->window, &client);
  // The arrows sit in the bottom right corner, one pixel up to leave the bottom line free.
  strip->arrowRect = Rect{client.right - g_arrows.size.cx, client.bottom - g_arrows.size.cy - 1,
                          client.right, client.bottom - 1};
  layoutTabs(strip);
  bringIntoView(strip, strip->selected);
  if (client.height() != strip->tabHeight) {
    Rect r;
    GetChildRect(strip->window, &r);
    MoveWindow(strip->window, r.left, r.top, r.width(), strip->tabHeight, true);
    // The new height moved the bottom edge, so the arrow rectangle is worked out again. The width
    // is unchanged, and the tabs need no second layout.
    GetClientRect(strip->window, &client);
    strip->arrowRect = Rect{client.right - g_arrows.size.cx, client.bottom - g_arrows.size.cy - 1,
                            client.right, client.bottom - 1};
  }
  strip->layingOut = false;
  InvalidateRect(strip->window, nullptr, true);
}

int pressedSide(const SheetTabStrip* strip, int x, int y) {
  if (!arrowsNeeded(strip) || !contains(strip->arrowRect, x, y)) return kArrowNone;
  // The two arrows share one bitmap, split at half its width. With an odd width of 31 the left
  // arrow gets 15 pixels and the right one 16.
  return x < strip->arrowRect.left + strip->arrowRect.width() / 2 ? kArrowLeft : kArrowRight;
}

void makeFonts(SheetTabStrip* strip) {
  LogFont description;
  GdiHandle parentFont =
      static_cast<GdiHandle>(SendMessage(GetParent(strip->window), kMsgGetFont, 0, 0));
  if (parentFont == 0 || GetObject(parentFont, sizeof description, &description) == 0) {
    description = DescribeFont(-11, 0, 0, 0, 400, false, false, false, kDefaultCharset, 0, 0, 0, 0,
                               u"MS Shell Dlg");
  }
  // Both fonts differ from the description only in weight. They belong to the strip and are
  // deleted when its window is destroyed.
  description.weight = 700;
  strip->boldFont = CreateFontIndirect(description);
  description.weight = 300;
  strip->lightFont = CreateFontIndirect(description);
}

void stripCreate(SheetTabStrip* strip, WindowHandle window) {
  strip->window = window;
  strip->pressedArrow = kArrowNone;
  loadArrows();
  makeFonts(strip);
  DcHandle dc = GetDC(window);
  Size m;
  GetTextExtentPoint32(dc, u"M", &m);
  ReleaseDC(window, dc);
  // Fixed here for the life of the window; stripSize brings the window to this height whenever it
  // is sized.
  strip->tabHeight = m.cy + 2 * g_metrics.verticalMargin;
}

void mouseDown(SheetTabStrip* strip, int x, int y) {
  const int side = pressedSide(strip, x, y);
  if (side != kArrowNone) {
    // Scrolls once at the press, and the timer repeats it while the button is held. The capture
    // brings the moves and the release here even when the pointer is outside the strip.
    scrollTabs(strip, side == kArrowRight);
    SetCapture(strip->window);
    strip->pressedArrow = side;
    strip->pointerLeftArrow = false;
    SetTimer(strip->window, kTabScrollTimer, kTabScrollInterval);
    InvalidateRect(strip->window, &strip->arrowRect, false);
    return;
  }
  for (int i = 0; i < strip->count; ++i) {
    if (TabShown(strip, i) && contains(strip->tabs[i].rect, x, y)) {
      // The strip takes the focus only if the parent did not refuse the change.
      if (SelectSheetTab(strip, i)) SetFocus(strip->window);
      return;
    }
  }
}

void mouseMove(SheetTabStrip* strip, int x, int y) {
  if (strip->pressedArrow == kArrowNone) return;
  const bool on = pressedSide(strip, x, y) == strip->pressedArrow;
  // Acts only when the pointer crosses the edge of the held arrow. Leaving stops the repeat and
  // coming back starts it again, while pressedArrow stays set until the release.
  if (on == !strip->pointerLeftArrow) return;
  strip->pointerLeftArrow = !on;
  if (on) {
    SetTimer(strip->window, kTabScrollTimer, kTabScrollInterval);
  } else {
    KillTimer(strip->window, kTabScrollTimer);
  }
  InvalidateRect(strip->window, &strip->arrowRect, false);
}

void mouseUp(SheetTabStrip* strip) {
  if (strip->pressedArrow == kArrowNone) return;
  ReleaseCapture();
  KillTimer(strip->window, kTabScrollTimer);
  strip->pressedArrow = kArrowNone;
  InvalidateRect(strip->window, &strip->arrowRect, false);
}

void scrollTimer(SheetTabStrip* strip) {
  // A timer message already in the queue can still arrive after KillTimer, so the state is checked
  // again.
  if (strip->pressedArrow == kArrowNone || strip->pointerLeftArrow) return;
  if (!scrollTabs(strip, strip->pressedArrow == kArrowRight))
    KillTimer(strip->window, kTabScrollTimer);
}

// The coordinate is a signed 16-bit value. While the mouse is captured it can lie left of the
// strip: 0xFFFB must read as -5, not 65531.
int pointX(LParam lParam) {
  return static_cast<std::int16_t>(LowWord(static_cast<uintptr_t>(lParam)));
}
int pointY(LParam lParam) {
  return static_cast<std::int16_t>(HighWord(static_cast<uintptr_t>(lParam)));
}

LResult stripProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  SheetTabStrip* strip = TabStripOfWindow(window);
  // The creation parameter must be the SheetTabStrip. It is stored in the window's data slot for
  // all later messages; those that come before it get default handling. Returning 0 here would
  // cancel the creation.
  if (message == kMsgNcCreate) {
    strip = static_cast<SheetTabStrip*>(reinterpret_cast<const CreateInfo*>(lParam)->createParam);
    SetWindowData(window, 0, reinterpret_cast<intptr_t>(strip));
    return 1;
  }
  if (strip == nullptr) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case kMsgCreate:
      stripCreate(strip, window);
      return 0;
    case kMsgSize:
      stripSize(strip);
      return 0;
    case kMsgPaint:
      paintStrip(strip);
      return 0;
    case kMsgGetDlgCode:
      // Without this code the dialog manager would use the arrow keys to move the focus, and they
      // would not reach the key handling below.
      return DefWindowProc(window, message, wParam, lParam) | kDlgcWantArrows;
    case kMsgSetFocus:
    case kMsgKillFocus:
      // The focus rectangle depends on who has the focus, so gaining or losing it calls for a
      // repaint.
      InvalidateRect(window, nullptr, false);
      return 0;
    case kMsgKeyDown:
      if (strip->count > 0 && (wParam == kVkLeft || wParam == kVkRight)) {
        // Left from tab 0 of 5 gives (0 + 4) % 5 = 4, so the arrow keys wrap round at both ends.
        const int step = wParam == kVkLeft ? strip->count - 1 : 1;
        // The focus stays on the strip, so that the next arrow goes on.
        if (SelectSheetTab(strip, (strip->selected + step) % strip->count)) SetFocus(window);
      }
      return 0;
    case kMsgLButtonDown:
      mouseDown(strip, pointX(lParam), pointY(lParam));
      return 0;
    case kMsgMouseMove:
      mouseMove(strip, pointX(lParam), pointY(lParam));
      return 0;
    case kMsgLButtonUp:
      mouseUp(strip);
      return 0;
    case kMsgTimer:
      if (wParam == kTabScrollTimer) scrollTimer(strip);
      return 0;
    case kMsgNcDestroy:
      // Releases only what the window made; the SheetTabStrip itself is not deleted. The cleared
      // slot sends any later message to default handling, and layoutTabs does nothing once window
      // is 0.
      DeleteObject(strip->boldFont);
      DeleteObject(strip->lightFont);
      strip->boldFont = strip->lightFont = 0;
      strip->window = 0;
      SetWindowData(window, 0, 0);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

SheetTabStrip* TabStripOfWindow(WindowHandle stripWindow) {
  return reinterpret_cast<SheetTabStrip*>(GetWindowData(stripWindow, 0));
}

int RegisterTabStripClass() {
  // The margins must be read before any strip is created, because tab widths and the strip height
  // are computed from them and then kept.
  g_metrics.boldMargin = GetSystemMetrics(kSmCxFrame);
  g_metrics.lightMargin = GetSystemMetrics(kSmCxVScroll) / 2;
  g_metrics.verticalMargin = GetSystemMetrics(kSmCyFrame);
  WindowClass stripClass;
  stripClass.name = kTabStripClass;
  stripClass.proc = stripProc;
  // The one slot holds the strip pointer that TabStripOfWindow reads.
  stripClass.dataSlots = 1;
  return UiRegisterClass(stripClass);
}

void FreeSheetResources() {
  for (GdiHandle& bitmap : g_arrows.bitmaps) {
    if (bitmap != 0) DeleteObject(bitmap);
    // Zeroed handles let loadArrows load the set again for the next strip created. A strip still
    // open at this point is left without arrow pictures.
    bitmap = 0;
  }
  g_arrows.size = Size{};
}

bool TabShown(const SheetTabStrip* strip, int index) {
  return strip != nullptr && index >= 0 && index < strip->count &&
         !emptyRect(strip->tabs[index].rect);
}

bool TabFullyShown(const SheetTabStrip* strip, int index) {
  return TabShown(strip, index) &&
         strip->tabs[index].rect.width() >= strip->tabs[index].naturalWidth;
}

// True means the tab is selected on return, false that the index is invalid or the parent refused.
// A tab that is already selected but cut or scrolled away still goes through both notices before
// it is brought into view.
bool SelectSheetTab(SheetTabStrip* strip, int index) {
  if (strip == nullptr || index < 0 || index >= strip->count) return false;
  if (index == strip->selected && TabFullyShown(strip, index)) return true;
  // Asked before selected changes, so the parent still sees the old tab and can keep it by
  // answering with a nonzero value.
  if (notifyParent(strip, kTabSelectionChanging) != 0) return false;
  strip->selected = index;
  notifyParent(strip, kTabSelectionChanged);
  bringIntoView(strip, index);
  InvalidateRect(strip->window, nullptr, true);
  return true;
}

}  // namespace norvane
