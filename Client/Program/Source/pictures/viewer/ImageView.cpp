/*
 * Runs the picture pane as a child window: messages enter through the static window procedure,
 * which finds the object in the window's data slot and passes them to handle. Showing a picture,
 * resizing, zooming and the arrival of a picture's header lead to layOut, which works out layout_
 * from the zoom, the picture's measure and the client size and sets both scroll bars anew. The
 * scroll bars themselves hold the scroll position; drawing, dragging and tile updates read it back
 * from them. Page keys that cannot scroll and commands that are not zoom commands go to the
 * parent. The object lives until its window's kMsgNcDestroy.
 */
#include "Client/Program/Source/pictures/viewer/ImageView.h"

#include <string_view>

#include "Client/Program/Source/pictures/PictureDrawing.h"
#include "Client/Program/Source/pictures/commands/PicturePreprocessing.h"
#include "Client/Program/Source/pictures/viewer/CustomZoomDialog.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane {
namespace {

// The keys of the page keys the view scrolls by.
constexpr std::uint32_t kViewKeyPageUp = 0x21;
constexpr std::uint32_t kViewKeyPageDown = 0x22;
constexpr std::uint32_t kViewKeyEnd = 0x23;
constexpr std::uint32_t kViewKeyHome = 0x24;
constexpr std::uint32_t kViewLeftButton = 0x0001;  // in a mouse message's key word
constexpr int kRecordEditingMenus = 2;

// [Debug] "AmuseMax": a dragged scroll box keeps its place while it is
// tracked (read once).
bool ThumbStaysWhileTracking() {
  static const bool stays = ReadIniInt("Debug", "AmuseMax", 0, GetPrivateIniPath()) != 0;
  return stays;
}

// The screen's resolution for a capability index such as kLogPixelsX. A result of zero or less
// becomes 96, so the layout gets a usable resolution even then.
int ScreenDpi(int index) {
  const DcHandle screen = GetDC(0);
  const int dpi = GetDeviceCaps(screen, index);
  ReleaseDC(0, screen);
  return dpi > 0 ? dpi : 96;
}

// The popup of menu whose text is name; null when there is none.
MenuHandle PopupNamed(MenuHandle menu, std::u16string_view name) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MenuItemInfo info;
    info.mask = kMiimString | kMiimSubMenu;
    // Items are read by position (true). The text must match name exactly, which is why
    // contextMenu runs StripMenuMnemonics on a menu before it looks for a popup in it.
    if (GetMenuItemInfoW(menu, static_cast<std::uint32_t>(i), true, &info) &&
        info.subMenu != nullptr && info.text == name) {
      return info.subMenu;
    }
  }
  return nullptr;
}

// Turns a popup's handle back into its position, which RemoveMenu needs; -1 when the popup does
// not hang directly in menu.
int PositionOf(MenuHandle menu, MenuHandle popup) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (GetSubMenu(menu, i) == popup) return i;
  }
  return -1;
}

// The popup taken out of its menu (the caller owns it); null when missing.
MenuHandle DetachPopup(MenuHandle menu, std::u16string_view name, std::u16string* text) {
  MenuHandle popup = PopupNamed(menu, name);
  const int position = popup == nullptr ? -1 : PositionOf(menu, popup);
  if (position < 0) return nullptr;
  MenuItemInfo info;
  info.mask = kMiimString;
  GetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, &info);
  // The text is read before the removal, after which the position would name the next item.
  // RemoveMenu unlinks the popup without destroying it, so the handle can be inserted elsewhere.
  if (text != nullptr) *text = info.text;
  RemoveMenu(menu, static_cast<std::uint32_t>(position), kMfByPosition);
  return popup;
}

}  // namespace

int RegisterImageViewClass() {
  // The static initialiser runs on the first call only. A failure is kept as well: later calls
  // return 0 without trying again.
  static const bool registered = [] {
    WindowClass windowClass;
    windowClass.name = kImageViewClass;
    windowClass.proc = &ImageView::proc;
    // The one slot holds the pointer to the view, stored by proc and read by of.
    windowClass.dataSlots = 1;
    return UiRegisterClass(windowClass) != 0;
  }();
  return registered ? 1 : 0;
}

ImageView* ImageView::create(WindowHandle parent, ImageZoom* zoom, const Rect& rect) {
  if (zoom == nullptr || RegisterImageViewClass() != 1) return nullptr;
  auto* view = new ImageView(zoom);
  const WindowHandle window = CreateWindowEx(
      0, kImageViewClass, "", kWsChild | kWsVisible, rect.left, rect.top, rect.right - rect.left,
      rect.bottom - rect.top, parent, kImageViewChildId, view);
  if (window == 0) {
    // Without a window no kMsgNcDestroy deletes it.
    if (view->window_ == 0) delete view;
    return nullptr;
  }
  return view;
}

ImageView* ImageView::of(WindowHandle window) {
  if (window == 0) return nullptr;
  return reinterpret_cast<ImageView*>(GetWindowData(window, 0));
}

// Ends the observation, since the picture can outlive the view and would go on calling a deleted
// observer.
ImageView::~ImageView() { watch(nullptr); }

// Moves the observer from the old picture to the new one; the same picture again returns at once
// and is not registered twice. The old picture must still be alive here, because removeObserver is
// called on it.
void ImageView::watch(RIMAGE* picture) {
  if (shown_.picture == picture) return;
  if (shown_.picture != nullptr) shown_.picture->removeObserver(this);
  shown_.picture = picture;
  if (picture != nullptr) picture->addObserver(this, kObserveComplete);
}

void ImageView::show(const ShownPicture& shown) {
  // Compared before watch, which already stores the new picture in shown_.
  const bool changed = shown.picture != shown_.picture;
  watch(shown.picture);
  shown_ = shown;
  // Paging back past the top shows the previous picture from its bottom.
  if (changed && pagingBack_) scrollToEnd_ = true;
  laidOut_ = false;
  layOut();
  InvalidateRect(window_, nullptr, false);
}

void ImageView::clear() { show(ShownPicture{}); }

Point ImageView::scrollPosition() const {
  return Point{layout_.horizontal ? GetScrollPos(window_, kSbHorz) : 0,
               layout_.vertical ? GetScrollPos(window_, kSbVert) : 0};
}

void ImageView::layOut() {
  // A nested call, should a message arrive while the bars are being set, returns at once, so
  // layout_ does not change under applyLayout.
  if (inLayout_ || window_ == 0) return;
  inLayout_ = true;
  // The bar sizes are asked for once, 0 meaning not yet. scroll also derives its line steps from
  // them.
  if (barWidth_ == 0) {
    barWidth_ = GetSystemMetrics(kSmCxVScroll);
    barHeight_ = GetSystemMetrics(kSmCyHScroll);
  }
  Rect client;
  GetClientRect(window_, &client);
  // The window's scroll bars take none of its client area, which is
  // therefore the area with any bars shown now.
  const Size area{client.right - client.left, client.bottom - client.top};
  const PictureMeasure measure = MeasurePicture(shown_.picture);
  // Until its header is known a picture is laid out like no picture at all; onHeader lays the view
  // out again when the size has arrived.
  const bool hasPicture = shown_.picture != nullptr && shown_.picture->headerKnown();
  layout_ = LayOutImageView(*zoom_, hasPicture ? &measure : nullptr, ScreenDpi(kLogPixelsX),
                            ScreenDpi(kLogPixelsY), area, barWidth_, barHeight_);
  applyLayout();
  laidOut_ = true;
  inLayout_ = false;
  // This has to follow applyLayout, which puts both bars at 0 and sets the range whose end is
  // wanted here. The flag is cleared so that the next layout starts at the top again.
  if (scrollToEnd_) {
    scrollToEnd_ = false;
    scroll(kSbVert, kScrollToEnd);
  }
}

// A direction without a bar gets the empty range 0 to 0. Both positions return to 0, so a resize
// or a zoom step also brings the view back to the picture's top left.
void ImageView::applyLayout() {
  SetScrollRange(window_, kSbHorz, 0, layout_.horizontal ? layout_.rangeX : 0, false);
  SetScrollRange(window_, kSbVert, 0, layout_.vertical ? layout_.rangeY : 0, false);
  SetScrollPos(window_, kSbHorz, 0, true);
  SetScrollPos(window_, kSbVert, 0, true);
  InvalidateRect(window_, nullptr, false);
}

// Asks ScrollTarget where the request leads and moves there. The result 0, for a direction without
// a bar or a position that would not change, is what tells pageKey to pass the key to the parent.
int ImageView::scroll(int bar, int request, int thumb, int count) {
  const bool across = bar == kSbHorz;
  if (across ? !layout_.horizontal : !layout_.vertical) return 0;
  const int position = GetScrollPos(window_, bar);
  const int maximum = across ? layout_.rangeX : layout_.rangeY;
  const int line = across ? HorizontalLineStep(barWidth_) : VerticalLineStep(barHeight_);
  const int page = PageStep(across ? layout_.client.cx : layout_.client.cy);
  const int target = ScrollTarget(request, position, maximum, line, page, thumb, count);
  if (target == position) return 0;
  // The pixels move against the position: from position 10 to 30 they shift by 10 - 30 = -20, to
  // the left or upwards.
  ScrollWindow(window_, across ? position - target : 0, across ? 0 : position - target);
  if (request != kScrollThumbTrack || !ThumbStaysWhileTracking()) {
    SetScrollPos(window_, bar, target, true);
  }
  InvalidateRect(window_, nullptr, false);
  return 1;
}

// The whole picture in client coordinates, parts outside the view included. With a bar the picture
// starts at minus the scroll position: 400 wide and scrolled to 50, it spans -50 to 350. Without a
// bar the layout's offset places it: 100 wide with an offset of 50, it spans 50 to 150.
Rect ImageView::pictureRect() const {
  const Point scrolled = scrollPosition();
  const int left = (layout_.horizontal ? 0 : layout_.offsetX) - scrolled.x;
  const int top = (layout_.vertical ? 0 : layout_.offsetY) - scrolled.y;
  return Rect{left, top, left + layout_.display.cx, top + layout_.display.cy};
}

void ImageView::paint() {
  PaintInfo info;
  const DcHandle dc = BeginPaint(window_, &info);
  if (dc == 0) return;
  Rect client;
  GetClientRect(window_, &client);
  if (shown_.field >= 0 && shown_.picture != nullptr) {
    // pictureRect depends on layout_, so a pending layout is made up for before it is used.
    if (!laidOut_) layOut();
    const Rect rect = pictureRect();
    if (shown_.picture->headerKnown()) {
      DrawPicture(shown_.picture, dc, rect, kDepth24, Rgb(255, 255, 255), Rgb(0, 0, 0));
      // Takes the picture out of the clip region, so the black fill below reaches only what lies
      // around it. Filling first and drawing over it would make the picture flicker.
      ExcludeClipRect(dc, rect.left, rect.top, rect.right, rect.bottom);
    }
  }
  FillRect(dc, client, GetStockObject(kBlackBrush));
  EndPaint(window_, &info);
}

// True when the command ends here, false when handle is to send it on to the parent.
bool ImageView::zoomCommand(std::uint32_t command) {
  if (command == kZoomCustomCommand) {
    // Without the image window's zoom button the dialog stands on the
    // view's bottom-left corner, where the button's row begins.
    Rect client;
    GetClientRect(window_, &client);
    Point corner{0, client.bottom};
    MapWindowPoints(window_, 0, &corner, 1);
    if (!AskCustomZoom(window_, zoom_, corner)) return true;
    laidOut_ = false;
    layOut();
    InvalidateRect(window_, nullptr, false);
    return true;
  }
  // A step past the limits is still a zoom command, which changed nothing.
  const bool step = command == kZoomInCommand || command == kZoomOutCommand;
  // ApplyZoomCommand returns false for a step that changes nothing and for a command that is no
  // zoom command; step tells the two apart, so only the second goes to the parent.
  if (!ApplyZoomCommand(zoom_, command)) return step;
  laidOut_ = false;
  layOut();
  return true;
}

void ImageView::pageKey(std::uint32_t key) {
  // The high bit of the key state says that Shift is down, which turns the page keys to the
  // horizontal bar.
  const bool across = (GetKeyState(kVkShift) & 0x8000) != 0;
  const int bar = across ? kSbHorz : kSbVert;
  // kScrollEnd stands for "no page key" here and is not passed to scroll; the request to go to the
  // bottom is kScrollToEnd.
  int request = kScrollEnd;
  switch (key) {
    case kViewKeyPageUp:
      request = kScrollPageBack;
      break;
    case kViewKeyPageDown:
      request = kScrollPageForward;
      break;
    case kViewKeyHome:
      request = kScrollToStart;
      break;
    case kViewKeyEnd:
      request = kScrollToEnd;
      break;
    default:
      break;
  }
  if (request != kScrollEnd && scroll(bar, request) == 1) return;
  // At the edge the image window moves between the field's pictures; a
  // picture reached by paging back is shown from its bottom.
  pagingBack_ = key == kViewKeyPageUp && !across;
  // Sent, not posted: the parent's call of show has to happen while pagingBack_ is still set. A
  // posted key would be handled after the flag is cleared, and the previous picture would appear
  // from its top.
  SendMessage(GetParent(window_), kMsgKeyDown, key, 0);
  pagingBack_ = false;
}

// wheel_ carries its sum from one message to the next, and action holds the steps to carry out
// now.
void ImageView::wheel(int delta, std::uint32_t keys) {
  const WheelAction action = AddWheelDelta(&wheel_, delta, keys, layout_.vertical);
  // Zoom steps are posted to the view as commands and so take the same way as a zoom chosen from
  // the menu, once the queue gets to them.
  for (int i = 0; i < action.zoomOut; ++i)
    PostLocalMessage(window_, kMsgCommand, kZoomOutCommand, 0);
  for (int i = 0; i < action.zoomIn; ++i) PostLocalMessage(window_, kMsgCommand, kZoomInCommand, 0);
  // The sign of lines gives the direction, and scroll takes the number as a positive count.
  if (action.lines > 0) {
    scroll(action.horizontal ? kSbHorz : kSbVert, kScrollLineBack, 0, action.lines);
  } else if (action.lines < 0) {
    scroll(action.horizontal ? kSbHorz : kSbVert, kScrollLineForward, 0, -action.lines);
  }
}

void ImageView::dragTo(Point point) {
  // The point stays where the picture can follow it.
  point = ClampToRect(point, dragBounds_);
  const Point position = scrollPosition();
  // The picture follows the pointer, so the position changes the opposite way: with the anchor at
  // (100, 100), position (0, 0) and the pointer at (90, 95), x becomes 0 - (90 - 100) = 10 and y
  // becomes 5. The clamp above keeps both within the scroll ranges.
  const int x = position.x - (point.x - anchor_.x);
  const int y = position.y - (point.y - anchor_.y);
  ScrollWindow(window_, position.x - x, position.y - y);
  if (layout_.horizontal) SetScrollPos(window_, kSbHorz, x, true);
  if (layout_.vertical) SetScrollPos(window_, kSbVert, y, true);
  InvalidateRect(window_, nullptr, false);
  // The anchor is the clamped point. A pointer beyond the bounds moves nothing more until it comes
  // back inside them.
  anchor_ = point;
}

void ImageView::contextMenu(Point screen) {
  MenuHandle menu = LoadUiMenu(ResourceId(kImagePageMenu), kRecordEditingMenus);
  if (menu == nullptr) return;
  StripMenuMnemonics(menu);
  const bool editable = shown_.editMode && !shown_.readOnly;
  MenuHandle popup = PopupNamed(menu, editable ? u"EditImgPage" : u"NonEditImgPage");
  MenuHandle windowMenu = LoadUiMenu(ResourceId(kImageWindowMenu), kRecordEditingMenus);
  if (popup != nullptr && windowMenu != nullptr) {
    StripMenuMnemonics(windowMenu);
    std::u16string text;
    std::uint32_t position = 2;
    for (std::u16string_view name : {u"Zoom", u"Thumbnails"}) {
      // Detached first, so that the submenu hangs in one menu only when both are destroyed below.
      // Zoom goes to position 2 and Thumbnails to 3; a missing one uses up no position.
      if (MenuHandle sub = DetachPopup(windowMenu, name, &text)) {
        InsertMenuW(popup, position++, kMfByPosition | kMfPopup, reinterpret_cast<uintptr_t>(sub),
                    text);
      }
    }
  }
  if (popup != nullptr) {
    const int count = GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
      const int id = GetMenuItemID(popup, i);
      // A popup gives -1 and a separator 0; neither is a command with a state.
      if (id <= 0) continue;
      const std::uint32_t state = GetPictureCommandState(
          static_cast<std::uint32_t>(id), shown_.record, shown_.field, shown_.position, editable);
      // A state of 0 leaves the item as it is; otherwise bit 0x8000 decides between enabled and
      // grayed.
      if (state != 0) {
        EnableMenuItem(popup, static_cast<std::uint32_t>(id),
                       (state & 0x8000) != 0 ? kMfEnabled : kMfGrayed);
      }
    }
    const int chosen = TrackPopupMenu(popup, kTpmRightButton | kTpmReturnCmd | kTpmNoNotify,
                                      screen.x, screen.y, GetParent(window_));
    // kTpmReturnCmd hands the choice back instead of sending it, and 0 means the menu was
    // dismissed. The command goes to the view first, so zooming ends here and the rest travels on
    // to the parent.
    if (chosen > 0) SendMessage(window_, kMsgCommand, static_cast<WParam>(chosen), 0);
  }
  if (windowMenu != nullptr) DestroyUiMenu(windowMenu);
  DestroyUiMenu(menu);
}

void ImageView::onHeader(RIMAGE* picture) {
  if (picture != shown_.picture) return;
  laidOut_ = false;
  layOut();
}

void ImageView::onComplete(RIMAGE* picture) {
  if (picture == shown_.picture) InvalidateRect(window_, nullptr, false);
}

void ImageView::onTile(RIMAGE* picture, int index) {
  (void)index;
  if (picture != shown_.picture) return;
  const Rect rect = pictureRect();
  // Whichever tile arrived, the picture's whole rectangle is drawn again; the black around it is
  // left alone.
  InvalidateRect(window_, &rect, false);
}

LResult ImageView::proc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNcCreate) {
    auto* info = reinterpret_cast<const CreateInfo*>(lParam);
    auto* view = static_cast<ImageView*>(info->createParam);
    // Set here and not after CreateWindowEx, because messages sent during the creation, such as
    // kMsgSize, already use window_.
    view->window_ = window;
    SetWindowData(window, 0, reinterpret_cast<intptr_t>(view));
    return DefWindowProc(window, message, wParam, lParam);
  }
  ImageView* view = of(window);
  // Before kMsgNcCreate and after kMsgNcDestroy the slot is empty, and messages get the default
  // handling.
  if (view == nullptr) return DefWindowProc(window, message, wParam, lParam);
  if (message == kMsgNcDestroy) {
    // The slot is emptied before the deletion, so a message arriving later finds no view. Nothing
    // may touch view after this block's delete.
    SetWindowData(window, 0, 0);
    delete view;
    return DefWindowProc(window, message, wParam, lParam);
  }
  return view->handle(message, wParam, lParam);
}

LResult ImageView::handle(std::uint32_t message, WParam wParam, LParam lParam) {
  // The words are read as signed numbers, because a captured mouse reports negative coordinates
  // left of or above the view: 0xFFFF is -1.
  const auto x = static_cast<std::int16_t>(LowWord(static_cast<uintptr_t>(lParam)));
  const auto y = static_cast<std::int16_t>(HighWord(static_cast<uintptr_t>(lParam)));
  switch (message) {
    case kMsgSize:
      laidOut_ = false;
      layOut();
      return 0;
    case kMsgPaint:
      paint();
      return 0;
    case kMsgHScroll:
    case kMsgVScroll:
      scroll(message == kMsgHScroll ? kSbHorz : kSbVert,
             static_cast<int>(LowWord(static_cast<uintptr_t>(wParam))),
             static_cast<std::int16_t>(HighWord(static_cast<uintptr_t>(wParam))));
      return 0;
    case kMsgKeyDown:
      pageKey(static_cast<std::uint32_t>(wParam));
      return 0;
    case kMsgMouseWheel:
      wheel(static_cast<std::int16_t>(HighWord(static_cast<uintptr_t>(wParam))),
            LowWord(static_cast<uintptr_t>(wParam)));
      return 0;
    case kMsgSetCursor:
      if (LowWord(static_cast<uintptr_t>(lParam)) == kHtClient) {
        SetCursor(dragging_ ? GetGrabCursor() : GetOpenHandCursor());
        return 1;
      }
      break;
    case kMsgLButtonDown:
      dragging_ = true;
      anchor_ = Point{x, y};
      // Fixed once for the whole drag. At position 0 with a range of 24 the pointer can take the
      // picture 24 to the left and not at all to the right. The capture then keeps moves and the
      // release coming when the pointer leaves the view.
      dragBounds_ = DragBounds(anchor_, scrollPosition(), Point{layout_.rangeX, layout_.rangeY});
      SetCapture(window_);
      SetCursor(GetGrabCursor());
      return 0;
    case kMsgMouseMove:
      // The message's own button state is checked too, so a move after a release that never
      // arrived does not drag.
      if (dragging_ && (wParam & kViewLeftButton) != 0) dragTo(Point{x, y});
      return 0;
    case kMsgLButtonUp:
      if (dragging_) {
        dragTo(Point{x, y});
        dragging_ = false;
        ReleaseCapture();
        SetCursor(GetOpenHandCursor());
      }
      return 0;
    case kMsgRButtonUp: {
      Point point{x, y};
      // The menu wants screen coordinates, while a button message carries client ones. Returning 0
      // without the default procedure, which would make a kMsgContextMenu of the release, keeps
      // the menu from opening twice.
      MapWindowPoints(window_, 0, &point, 1);
      contextMenu(point);
      return 0;
    }
    case kMsgContextMenu: {
      Point point{x, y};
      // This message carries screen coordinates already. Both at -1 mean the keyboard asked, and
      // the menu opens at the view's top left corner.
      if (x == -1 && y == -1) {
        point = Point{0, 0};
        MapWindowPoints(window_, 0, &point, 1);
      }
      contextMenu(point);
      return 0;
    }
    case kMsgSetFocus:
      // The view does not keep the focus; the keyboard stays with the image window.
      SetFocus(GetParent(window_));
      return 0;
    case kImageRegionRefresh: {
      const auto region = static_cast<GdiHandle>(wParam);
      const Point scrolled = scrollPosition();
      if (lParam == 0) {
        // Adding the position ties the region to the picture: x 40 to 60 at position 100 is 140 to
        // 160 in the picture. If the view stands at 130 when the posted message comes, the region
        // is invalidated at 10 to 30.
        OffsetRgn(region, scrolled.x, scrolled.y);
        // When the post fails no later message will bring the region back, so it is deleted here.
        if (PostMessage(window_, kImageRegionRefresh, wParam, 1) != kPlatformOk)
          DeleteObject(region);
        return 0;
      }
      OffsetRgn(region, -scrolled.x, -scrolled.y);
      InvalidateRgn(window_, region, false);
      DeleteObject(region);
      return 0;
    }
    case kMsgCommand: {
      if (zoomCommand(LowWord(static_cast<uintptr_t>(wParam)))) return 0;
      return SendMessage(GetParent(window_), kMsgCommand, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProc(window_, message, wParam, lParam);
}

}  // namespace norvane
