/*
 * The code keeps one record per window handle and ties it to a Qt widget, so that code written
 * against handles and messages runs on Qt. WindowCreated fills the record, builds and places the
 * widget and only then enters it in the map; WindowDestroyed takes the record out first and leaves
 * the widget to Qt's loop. Qt's paint, size and close events become messages to the window's
 * procedure, and UiDefaultProc answers those the procedure leaves. A procedure may destroy its own
 * window, so a record pointer has to be looked up again by handle after a SendMessage before it is
 * used further.
 */
#include "Platform/ui/UiWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWindow>
#include <QtMath>
#include <algorithm>
#include <map>

#include "Platform/core/AsciiCase.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingState.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane::ui_internal {
namespace {

// The style with its maximised and minimised bits as the window stands now:
// the user, the window manager and the layer's own placement change them
// without a style change. A window not shown yet keeps the bits it was
// made with (a child made maximised is maximised once it shows).
uint32_t CurrentStyle(const UiWindowRecord& record) {
  // A plain child (no frame, not a Qt window) has no maximised or minimised state that Qt could
  // report, so it too keeps its stored bits.
  const QWidget* outer = OuterWidget(record);
  if (outer == nullptr || !outer->isVisible() || (record.frame == nullptr && !outer->isWindow()))
    return record.style;
  uint32_t style = record.style & ~(kWsMaximize | kWsMinimize);
  // Minimised is tested first: Qt can hold both states at once for a window minimised from
  // maximised, and the result then carries kWsMinimize alone.
  if (outer->isMinimized()) {
    style |= kWsMinimize;
  } else if (outer->isMaximized()) {
    style |= kWsMaximize;
  }
  return style;
}

// kMsgSize's wParam for the window as it stands.
WParam SizeTypeOf(const UiWindowRecord& record) {
  const uint32_t style = CurrentStyle(record);
  if ((style & kWsMinimize) != 0) return kSizeMinimized;
  if ((style & kWsMaximize) != 0) return kSizeMaximized;
  return kSizeRestored;
}

const char* const kHandleProperty = kWindowHandleProperty;
constexpr int kUseDefault = kCwUseDefault;

// All windows by handle. The map is made on first use and never freed, so a lookup made while
// other statics are being torn down still finds it. The records sit behind unique_ptr, so their
// addresses hold while the map grows.
std::map<WindowHandle, std::unique_ptr<UiWindowRecord>>& records() {
  static auto* map = new std::map<WindowHandle, std::unique_ptr<UiWindowRecord>>();
  return *map;
}

// Makers of widgets for classes with a widget of their own. The keys are in lower case; both
// registering and looking up go through lowered().
std::map<std::string, WidgetFactory>& factories() {
  static auto* map = new std::map<std::string, WidgetFactory>();
  return *map;
}

std::string lowered(std::string name) {
  for (char& c : name) c = ToLowerAscii(c);
  return name;
}

// The widget of a window of a class without a widget of its own: paints by
// kMsgPaint onto its backing image, reports size and moves, and leaves Tab
// to the dialog manager. A Qt paint event asks for kMsgPaint only when the
// window has an update region (invalidated, shown or resized) or exposes
// what the backing image does not hold, and only once no input waits
// before the paint (UiState.h); otherwise, as after drawing through a DC
// outside painting, it only copies the image to the screen.
class WindowWidget final : public QWidget {
 public:
  WindowWidget(WindowHandle window, QWidget* parent, Qt::WindowFlags flags)
      : QWidget(parent, flags), window_(window) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    UiWindowRecord* record = Record(window_);
    if (record == nullptr) return;
    ResizeBacking(*record, size());  // after a move to a screen of another scale
    // Adds only what the screen needs and the image lacks. If the event covers 0,0 to 100x50 and
    // the image already holds the left 60 columns, just the 40 columns at the right join the
    // update region; a plain re-exposure of held pixels adds nothing and ends in the copy below.
    record->updateRegion |= (event->region() - record->backingHeld) & rect();
    // When the paint has to wait, the update region stays as it is and the old picture is copied
    // for now, so the later paint still knows what is due.
    if (!record->updateRegion.isEmpty() && !PaintMayRunNow()) {
      NotePaintWaiting(window_);
    } else if (!record->updateRegion.isEmpty()) {
      record->showing = event->region();
      const WindowPaintScope painting(this);
      SendMessage(window_, kMsgPaint, 0, 0);
      // The procedure may have destroyed the window while painting. The record is gone then, but
      // this widget still exists, because WindowDestroyed only asks for its deletion later.
      record = Record(window_);
      if (record == nullptr) return;
      record->showing = QRegion();
    }
    QPainter painter(this);
    painter.drawImage(0, 0, record->backing);
  }
  void showEvent(QShowEvent*) override {
    // A window that shows has its whole area painted again, even where the image already holds a
    // picture.
    if (UiWindowRecord* record = Record(window_)) InvalidateArea(*record, rect());
    NoteWindowFrame(window_);  // where the platform frames a window as it shows
  }
  void resizeEvent(QResizeEvent* event) override {
    UiWindowRecord* record = Record(window_);
    if (record == nullptr) return;
    // The image gets its new size before kMsgSize goes out, so a procedure that draws while
    // handling the message draws on an image that fits.
    ResizeBacking(*record, event->size());
    // All of a resized window is painted again, as Qt repaints it.
    InvalidateArea(*record, rect());
    // Width goes in the low word and height in the high word: 800 by 600 gives 0x02580320. The
    // record is not used after the send, since the procedure may destroy the window.
    SendMessage(window_, kMsgSize, SizeTypeOf(*record),
                static_cast<LParam>((event->size().width() & 0xFFFF) |
                                    ((event->size().height() & 0xFFFF) << 16)));
  }
  void closeEvent(QCloseEvent* event) override {
    // An accepted close event would let Qt hide the window by itself. Ignoring it first leaves the
    // window standing unless the procedure destroys it.
    event->ignore();  // the procedure decides, as for any kMsgClose
    if (Record(window_) != nullptr) SendMessage(window_, kMsgClose, 0, 0);
  }
  // Returning false tells Qt that no focus change was made, so Qt does not move the focus on Tab
  // by itself.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  WindowHandle window_;
};

// Turns the style bits into Qt window flags. A child gets no flags and so stays a plain widget
// inside its parent; the frame, tool, topmost and input flags apply to top-level windows only.
QWidget* makeWindowWidget(UiWindowRecord& record, const CreateInfo& info, QWidget* parent) {
  Qt::WindowFlags flags;
  if ((info.style & kWsChild) == 0) {
    flags = record.isDialog ? Qt::Dialog : Qt::Window;
    // kWsCaption is compared as a whole mask: a style that has only part of its bits counts as
    // having no caption and gets no frame.
    if ((info.style & kWsCaption) != kWsCaption) {
      flags |= Qt::FramelessWindowHint;
    } else if (record.isDialog) {
      // A dialog's title bar has what its style asks for: no minimise or
      // maximise box unless it names them.
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
      if ((info.style & kWsSysMenu) != 0) flags |= Qt::WindowSystemMenuHint;
      if ((info.style & kWsMinimizeBox) != 0) flags |= Qt::WindowMinimizeButtonHint;
      if ((info.style & kWsMaximizeBox) != 0) flags |= Qt::WindowMaximizeButtonHint;
    }
    if ((info.exStyle & kWsExToolWindow) != 0) flags |= Qt::Tool | Qt::NoDropShadowWindowHint;
    if ((info.exStyle & kWsExTopmost) != 0) flags |= Qt::WindowStaysOnTopHint;
    if ((info.exStyle & kWsExTransparent) != 0) flags |= Qt::WindowTransparentForInput;
  }
  auto* widget = new WindowWidget(record.handle, parent, flags);
  // A dialog without a sizing border is only marked here, with a property; no size limit is set on
  // the widget at this point.
  if ((info.style & kWsChild) == 0 && record.isDialog && (info.style & kWsThickFrame) == 0) {
    widget->setProperty(kFixedFrameProperty, true);
  }
  // Without this attribute Qt would paint an opaque background, and the transparent fill that
  // BackgroundOf gives a layered window would not show what lies behind it.
  if ((info.style & kWsChild) == 0 && (info.exStyle & kWsExLayered) != 0) {
    widget->setAttribute(Qt::WA_TranslucentBackground);
  }
  // Mouse-transparent windows are passed over when finding the window
  // under a point too.
  if ((info.exStyle & kWsExTransparent) != 0)
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  return widget;
}

}  // namespace

// The colour under everything a window has not drawn yet. It is chosen in order: transparent for a
// layered top-level window, the class brush if it is solid, the widget's palette, and white when
// there is no widget.
QColor BackgroundOf(const UiWindowRecord& record) {
  if ((record.exStyle & kWsExLayered) != 0 && (record.style & kWsChild) == 0) {
    return QColor(Qt::transparent);
  }
  LogBrush brush;
  // The class background is a bare handle, so its type and the number of bytes read are checked
  // before the brush is believed. A patterned or hatched brush has no single colour and falls
  // through to the palette.
  if (record.classBackground != 0 && GetObjectType(record.classBackground) == kObjBrush &&
      GetObject(record.classBackground, sizeof brush, &brush) == sizeof brush &&
      brush.style == kBsSolid) {
    return QColor(draw_internal::ToQRgb(brush.color));
  }
  return record.widget != nullptr ? record.widget->palette().color(QPalette::Window)
                                  : QColor(Qt::white);
}

void ResizeBacking(UiWindowRecord& record, const QSize& size) {
  // The image holds the screen's pixels, so that text and lines drawn on it
  // are as sharp as the display shows them at its scale.
  const qreal ratio = record.widget != nullptr ? record.widget->devicePixelRatio() : 1.0;
  // An empty size keeps the old image, so a window squeezed to nothing does not lose its picture.
  // The same size at the same scale is left alone too, which lets paintEvent call this on every
  // paint at no cost.
  if (size.isEmpty() || (draw_internal::DcPixelRect(record.backing).size() == size &&
                         record.backing.devicePixelRatio() == ratio)) {
    return;
  }
  // Rounded up so that the last partly covered pixel exists: a width of 101 at a scale of 1.25 is
  // 126.25 and becomes 127 pixels.
  QImage fresh(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)),
               QImage::Format_ARGB32_Premultiplied);
  fresh.setDevicePixelRatio(ratio);
  // The fill comes before the old picture is copied over it: a fresh QImage holds undefined
  // pixels, and the strip gained by growing would show them.
  fresh.fill(BackgroundOf(record));
  if (!record.backing.isNull()) {
    QPainter painter(&fresh);
    painter.drawImage(0, 0, record.backing);
  }
  // A change of scale keeps the picture, but only a repaint makes it sharp.
  if (record.backing.devicePixelRatio() != ratio) record.backingHeld = QRegion();
  record.backing = fresh;
  // What was held outside the new size is cut off. If the window grows again later, that part
  // counts as missing and is asked for in paintEvent.
  record.backingHeld &= QRect(QPoint(0, 0), size);
}

namespace {

// Where the window's client area lies: in its parent's client area for a
// child, on the screen for a top-level window.
QPoint clientOrigin(const UiWindowRecord& record) {
  if (record.widget == nullptr) return QPoint();
  // Measured through the screen for a child as well. The difference of the two screen positions
  // stays right when a frame or another widget stands between the child and its parent's client
  // area.
  const QPoint onScreen = record.widget->mapToGlobal(QPoint(0, 0));
  const UiWindowRecord* parent = (record.style & kWsChild) != 0 ? Record(record.parent) : nullptr;
  if (parent == nullptr || parent->widget == nullptr) return onScreen;
  return onScreen - parent->widget->mapToGlobal(QPoint(0, 0));
}

// kMsgSetCursor's default: a child's parent is asked first; then over the
// window's own client area the class cursor is shown.
LResult defaultSetCursor(const UiWindowRecord& record, WindowHandle window, WParam wParam,
                         LParam lParam) {
  // After this send the record passed in may be gone, so the code below works from the handle and
  // a fresh lookup.
  if ((record.style & kWsChild) != 0 && record.parent != 0 &&
      SendMessage(record.parent, kMsgSetCursor, wParam, lParam) != 0) {
    return 1;
  }
  const UiWindowRecord* now = Record(window);
  // wParam names the window under the pointer. A parent asked on behalf of its child sees a handle
  // that is not its own and answers 0 here, so the child's own class cursor is used unless a
  // parent's procedure decides otherwise.
  if (now == nullptr || static_cast<WindowHandle>(wParam) != window) return 0;
  if (static_cast<int16_t>(LowWord(static_cast<uintptr_t>(lParam))) != kHtClient ||
      now->classCursor == 0) {
    return 0;
  }
  SetCursor(now->classCursor);
  return 1;
}

// kMsgEraseBackground's default: the class brush fills what is painted; 0
// (the caller erases) for a class without one.
LResult defaultErase(const UiWindowRecord& record, WParam dc) {
  Rect area;
  // The clip rectangle of the DC bounds the fill, so what lies outside the part being painted
  // keeps its picture. A DC without such a rectangle gives 0, as a class without a brush does.
  if (record.classBackground == 0 || !DcClipRect(static_cast<DcHandle>(dc), &area)) return 0;
  return FillRect(static_cast<DcHandle>(dc), area, record.classBackground) != 0 ? 1 : 0;
}

}  // namespace

// Sends kMsgMove if the client area really lies elsewhere than last told. It may be called too
// often without harm: MoveWindow and SetWindowPos call it each time they place a window.
void NoteWindowMoved(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr) return;
  NoteWindowFrame(window);
  // Returning before record->origin is updated keeps the difference: the first call after the
  // user's drag still sees the move and reports it once, with the final place.
  if (InUserFrameDrag(window)) return;
  const QPoint origin = clientOrigin(*record);
  if (origin == record->origin) return;
  // Stored before the message goes out, so a procedure that places the window at the same spot
  // again while handling kMsgMove ends at the comparison above and does not loop.
  record->origin = origin;
  // Both halves are cut to 16 bits, which keeps negative places: x = -5 and y = 10 give
  // 0x000AFFFB, and the reader gets -5 back by taking the low word as signed.
  SendMessage(window, kMsgMove, 0,
              static_cast<LParam>((static_cast<uint32_t>(origin.x()) & 0xFFFF) |
                                  ((static_cast<uint32_t>(origin.y()) & 0xFFFF) << 16)));
}

void ShowClassIcon(const UiWindowRecord& record, QWidget* frame) {
  const QImage* image = record.classIcon != 0 ? IconImage(record.classIcon) : nullptr;
  if (image != nullptr && frame != nullptr) frame->setWindowIcon(QIcon(QPixmap::fromImage(*image)));
}

// For a window without kWsChild the parent field names its owner. The handles are returned as a
// list of their own, so the caller may destroy windows while it walks them.
std::vector<WindowHandle> OwnedWindows(WindowHandle owner) {
  std::vector<WindowHandle> owned;
  for (auto& [handle, record] : records()) {
    if (record->parent == owner && (record->style & kWsChild) == 0) owned.push_back(handle);
  }
  return owned;
}

std::vector<WindowHandle> TopLevelWindows() {
  // Handles grow with each window made: the map's order is the order made.
  std::vector<WindowHandle> windows;
  for (auto& [handle, record] : records()) {
    if ((record->style & kWsChild) == 0) windows.push_back(handle);
  }
  return windows;
}

UiWindowRecord* Record(WindowHandle window) {
  auto it = records().find(window);
  return it == records().end() ? nullptr : it->second.get();
}

WindowHandle WindowOfWidgetOrParents(const QWidget* widget) {
  // Climbs from an inner widget, such as the edit field within a control, to the nearest one that
  // carries a handle. The climb stops at a top-level widget, so a popup without a handle does not
  // pass for the window that opened it.
  while (widget != nullptr) {
    QVariant value = widget->property(kHandleProperty);
    if (value.isValid()) return value.toUInt();
    if (widget->isWindow()) return 0;
    widget = widget->parentWidget();
  }
  return 0;
}

// Handed out by reference so that a caller can set it just before making a window. WindowCreated
// reads and clears it in one step when the class is not #32770, which makes that window a dialog
// whatever its class is called.
bool& MakingDialog() {
  static bool making = false;
  return making;
}

void RegisterWidgetFactory(const std::string& className, WidgetFactory factory) {
  // Registering a class name again, in whatever case, replaces the earlier factory.
  factories()[lowered(className)] = std::move(factory);
}

// Builds the record and the widget together. The record enters the map near the end, so
// Record(window) is null while the factory runs and the widget is placed, and an event handler
// that looks it up in that time returns without sending anything.
void WindowCreated(WindowHandle window, const CreateInfo& info) {
  auto record = std::make_unique<UiWindowRecord>();
  record->handle = window;
  record->className = info.className;
  record->style = info.style;
  record->exStyle = info.exStyle;
  record->id = info.id;
  record->parent = info.parent;
  record->text = Utf8ToUtf16(info.title != nullptr ? info.title : "");
  record->isDialog =
      EqualsIgnoringAsciiCase(info.className, "#32770") || std::exchange(MakingDialog(), false);
  WindowClass windowClass;
  if (GetClassInfo(info.className, &windowClass)) {
    record->classIcon = windowClass.icon;
    record->classCursor = windowClass.cursor;
    record->classBackground = windowClass.background;
  }
  // The parent must have its widget by now: Qt takes the parent in the constructor, and an owned
  // top-level window gets its owner's widget there too. With no parent record the widget has no Qt
  // parent.
  UiWindowRecord* parentRecord = Record(info.parent);
  QWidget* parentWidget = parentRecord != nullptr ? parentRecord->widget.data() : nullptr;
  auto it = factories().find(lowered(info.className));
  QWidget* widget = it != factories().end() ? it->second(*record, info, parentWidget)
                                            : makeWindowWidget(*record, info, parentWidget);
  // This property is the way back from widget to handle, which WindowOfWidgetOrParents reads. It
  // is set for widgets from factories as well.
  widget->setProperty(kHandleProperty, QVariant::fromValue<uint32_t>(window));
  // The layer deletes widgets itself in WindowDestroyed; Qt deleting one on close would leave the
  // record without its widget.
  widget->setAttribute(Qt::WA_DeleteOnClose, false);
  if ((info.style & kWsChild) == 0 && !record->text.empty()) {
    widget->setWindowTitle(QString::fromStdU16String(record->text));
  }
  // Position and size are taken as given only when neither is left to default. Negative sizes
  // become 0.
  if (info.x != kUseDefault && info.width != kUseDefault) {
    PlaceOuter(widget, QRect(info.x, info.y, std::max(info.width, 0), std::max(info.height, 0)));
  } else if (info.width == kUseDefault && (info.style & (kWsChild | kWsPopup)) == 0 &&
             !record->isDialog && widget->isWindow()) {
    // An overlapped window left to its default size takes three quarters
    // of the work area, as a document window does of its room; where it
    // goes is the window manager's choice unless a point was given.
    Rect area;
    if (GetWorkArea(&area)) {
      // Multiplied before dividing, so little is lost in rounding: a work area of 1920 by 1040
      // gives 1440 by 780.
      const QSize size((area.right - area.left) * 3 / 4, (area.bottom - area.top) * 3 / 4);
      if (info.x != kUseDefault) {
        PlaceOuter(widget, QRect(QPoint(info.x, info.y), size));
      } else {
        widget->resize(size);
      }
    }
  }
  widget->setEnabled((info.style & kWsDisabled) == 0);
  record->widget = widget;
  // Makes the image before the window is shown, so drawing through a DC has something to draw on
  // before the first paint or resize event.
  ResizeBacking(*record, widget->size());
  if ((info.style & kWsChild) == 0) ShowClassIcon(*record, widget);
  // The list takes every window that names this parent, owned ones included. WindowDestroying,
  // GetDlgItem and the sibling order in SetWindowPos all work from it.
  if (parentRecord != nullptr) parentRecord->children.push_back(window);
  // The move below hands over the pointer, not the object, so this reference stays good once the
  // map owns the record.
  UiWindowRecord& made = *record;
  records()[window] = std::move(record);
  if (parentRecord != nullptr && IsMdiClient(*parentRecord))
    AdoptMdiChild(*parentRecord, made, info);
  // Where the window was made is no move.
  made.origin = clientOrigin(made);
}

void WindowDestroying(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr) return;
  // Walks a copy, because WindowDestroyed erases each child from the parent's list while the loop
  // is still running.
  std::vector<WindowHandle> children = record->children;
  for (WindowHandle child : children) DestroyWindow(child);
  // Windows owned by this one go with it.
  for (WindowHandle w : OwnedWindows(window)) DestroyWindow(w);
}

void WindowDestroyed(WindowHandle window) {
  auto it = records().find(window);
  if (it == records().end()) return;
  // The record leaves the map before the rest of the cleanup, so whatever runs from here finds no
  // such window. The local pointer keeps it alive until the end of the function.
  std::unique_ptr<UiWindowRecord> record = std::move(it->second);
  records().erase(it);
  DestroyBarMenu(window);
  MenuOwnerGone(window);
  // Its system menu, if it was ever asked for, goes with it.
  (void)GetSystemMenu(window, true);
  if (UiWindowRecord* parent = Record(record->parent)) {
    std::erase(parent->children, window);
    if (IsMdiClient(*parent)) MdiChildGone(*parent, *record);
  }
  if (record->widget != nullptr) {
    // The widget may be inside one of its own event handlers (a button
    // whose click ended the dialog): it goes once Qt's loop comes back.
    record->widget->setProperty(kHandleProperty, QVariant());
    record->widget->hide();
    record->widget->deleteLater();
  }
}

namespace {
// Shift+F10 and the menu key ask the window for its shortcut menu at no
// point of the mouse.
void askContextMenu(WindowHandle window) {
  SendMessage(window, kMsgContextMenu, static_cast<WParam>(window), static_cast<LParam>(-1));
}
}  // namespace

// Gives the layer's answer to a message the procedure did not handle. True means it was dealt with
// and *result holds the answer, which starts as 0; false comes back for a handle without a record,
// and other messages get whatever MenuKeyDefault returns.
bool UiDefaultProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                   LResult* result) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr) return false;
  *result = 0;
  switch (message) {
    case kMsgSetText: {
      // A null pointer clears the text. The title bar follows only for a window that is top-level
      // itself or has a frame around it; a child's text stays in the record.
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      record->text = text != nullptr ? std::u16string(text) : std::u16string();
      if (record->widget != nullptr && record->widget->isWindow()) {
        record->widget->setWindowTitle(QString::fromStdU16String(record->text));
      }
      if (record->frame != nullptr)
        record->frame->setWindowTitle(QString::fromStdU16String(record->text));
      *result = 1;
      return true;
    }
    case kMsgGetText: {
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (out == nullptr || wParam == 0) return true;
      // wParam counts characters with the ending zero included. For the text "Hello" and room for
      // 4, three characters are copied, a zero is put after them and the result is 3.
      size_t count = std::min<size_t>(record->text.size(), wParam - 1);
      std::copy_n(record->text.data(), count, out);
      out[count] = 0;
      *result = static_cast<LResult>(count);
      return true;
    }
    case kMsgGetTextLength:
      *result = static_cast<LResult>(record->text.size());
      return true;
    case kMsgPaint: {
      // A procedure with no painting code of its own still goes through BeginPaint and EndPaint,
      // with nothing drawn in between.
      PaintInfo paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return true;
    }
    case kMsgSetFont: {
      // 0 stands for the system font: the widget keeps the font it has.
      record->fontObject = static_cast<uint32_t>(wParam);
      QFont font;
      // The handle is kept even if it gives no usable font: kMsgGetFont then returns what was set,
      // while the widget goes on with its old font.
      if (record->widget != nullptr && ScreenQtFont(record->fontObject, &font)) {
        record->widget->setFont(font);
        // The low word of lParam is the sender's wish for a redraw; at 0 the new font is in place
        // but the area is not invalidated here.
        if (LowWord(static_cast<uintptr_t>(lParam)) != 0)
          InvalidateArea(*record, record->widget->rect());
      }
      return true;
    }
    case kMsgGetFont:
      *result = static_cast<LResult>(record->fontObject);
      return true;
    case kMsgSetCursor:
      *result = defaultSetCursor(*record, window, wParam, lParam);
      return true;
    case kMsgEraseBackground:
      *result = defaultErase(*record, wParam);
      return true;
    case kMsgMouseActivate:
      // A child asks its parent first; a parent's answer of 0 leaves the
      // choice to the child's default.
      if ((record->style & kWsChild) != 0 && record->parent != 0) {
        *result = SendMessage(record->parent, message, wParam, lParam);
      }
      // Only *result is looked at after asking the parent, not the record, since the parent's
      // procedure may have destroyed this window.
      if (*result == 0) *result = kMaActivate;
      return true;
    // lParam holds a screen point in two signed words. The sign matters on a screen left of or
    // above the main one: a low word of 0xFF9C is x = -100, where reading it unsigned would give
    // 65436.
    case kMsgNcHitTest: {
      // The layer's windows have no frame of their own: inside is client.
      const QPoint at(static_cast<int16_t>(LowWord(static_cast<uintptr_t>(lParam))),
                      static_cast<int16_t>(HighWord(static_cast<uintptr_t>(lParam))));
      const bool inside = record->widget != nullptr &&
                          record->widget->rect().contains(record->widget->mapFromGlobal(at));
      *result = inside ? kHtClient : kHtNowhere;
      return true;
    }
    case kMsgSysKeyDown:
      // A negative key state means the key is down. Shift with F10 but without Control asks for
      // the shortcut menu; F10 in other combinations goes on to the menu bar's handling.
      if (wParam == kVkF10 && GetKeyState(kVkShift) < 0 && GetKeyState(kVkControl) >= 0) {
        askContextMenu(window);
        return true;
      }
      return MenuKeyDefault(window, message, wParam, lParam, result);
    case kMsgKeyUp:
      // The menu key acts when it is let go, unlike Shift+F10, which acts when pressed.
      if (wParam != kVkApps) return MenuKeyDefault(window, message, wParam, lParam, result);
      askContextMenu(window);
      return true;
    case kMsgContextMenu:
      // Passed up one parent at a time with wParam unchanged, so whichever procedure answers it
      // still knows which window the menu was asked for.
      if ((record->style & kWsChild) != 0 && record->parent != 0)
        SendMessage(record->parent, message, wParam, lParam);
      return true;
    default:
      return MenuKeyDefault(window, message, wParam, lParam, result);
  }
}

}  // namespace norvane::ui_internal

namespace norvane {

using ui_internal::Record;
using ui_internal::UiWindowRecord;

QWidget* WidgetOfWindow(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  return record == nullptr ? nullptr : record->widget.data();
}

WindowHandle WindowOfWidget(const QWidget* widget) {
  return ui_internal::WindowOfWidgetOrParents(widget);
}

WindowHandle CreateWindowEx(uint32_t exStyle, const char* className, const char* title,
                            uint32_t style, int x, int y, int width, int height,
                            WindowHandle parent, uintptr_t id, void* createParam) {
  NORVANE_ASSERT_UI_THREAD(return 0);
  // A child cannot exist without a living parent, so it is refused. A top-level window with an
  // unknown owner is still made.
  if ((style & kWsChild) != 0 && Record(parent) == nullptr) return 0;
  CreateInfo info;
  info.createParam = createParam;
  info.className = className;
  info.title = title;
  info.style = style;
  info.exStyle = exStyle;
  info.x = x;
  info.y = y;
  info.width = width;
  info.height = height;
  info.parent = parent;
  info.id = id;
  WindowHandle window = CreateWindow(info);
  // The visible bit is already in the new record's style, but the widget is still hidden.
  // ShowWindow compares both, so it does not take the window for shown.
  if (window != 0 && (style & kWsVisible) != 0) ShowWindow(window, kSwShow);
  return window;
}

WindowHandle GetParent(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  // For a top-level window this is its owner, as both are kept in the same field.
  return record == nullptr ? 0 : record->parent;
}

std::vector<WindowHandle> GetChildWindows(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  return record == nullptr ? std::vector<WindowHandle>() : record->children;
}

WindowHandle GetDlgItem(WindowHandle dialog, int id) {
  UiWindowRecord* record = Record(dialog);
  if (record == nullptr) return 0;
  // Looks one level down only. If several have the same id, the first in sibling order is found,
  // and that order changes with SetWindowPos.
  for (WindowHandle child : record->children) {
    UiWindowRecord* c = Record(child);
    if (c != nullptr && static_cast<int>(c->id) == id) return child;
  }
  return 0;
}

int GetDlgCtrlID(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  return record == nullptr ? 0 : static_cast<int>(record->id);
}

bool IsChild(WindowHandle parent, WindowHandle window) {
  UiWindowRecord* record = Record(window);
  // The climb ends at the first window without kWsChild, so an owned popup is not a child of its
  // owner, and no window is a child of itself.
  while (record != nullptr && (record->style & kWsChild) != 0) {
    if (record->parent == parent) return true;
    record = Record(record->parent);
  }
  return false;
}

WindowHandle GetTopLevel(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  // Stops at a window whose parent no longer has a record, so a known window gets an existing
  // handle as its answer, itself if need be.
  while (record != nullptr && (record->style & kWsChild) != 0 && Record(record->parent)) {
    record = Record(record->parent);
  }
  return record == nullptr ? 0 : record->handle;
}

intptr_t GetWindowLongPtr(WindowHandle window, int index) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr) return 0;
  switch (index) {
    case kGwlpWndProc:
      return reinterpret_cast<intptr_t>(GetWindowProc(window));
    case kGwlpId:
      return static_cast<intptr_t>(record->id);
    // Read with the maximised and minimised bits as they are now, which may differ from the bits
    // last stored.
    case kGwlStyle:
      return static_cast<intptr_t>(ui_internal::CurrentStyle(*record));
    case kGwlExStyle:
      return static_cast<intptr_t>(record->exStyle);
    case kGwlpUserData:
      return record->userData;
    default:
      break;
  }
  // The dialog's fields are tried before the extra data, so for a dialog an index that names one
  // of them does not reach the numbered slots below.
  if (record->isDialog) {
    switch (index) {
      case kDwlpMsgResult:
        return record->messageResult;
      case kDwlpDlgProc:
        return reinterpret_cast<intptr_t>(record->dialogProc);
      case kDwlpUser:
        return record->dialogUser;
      default:
        break;
    }
  }
  // Extra data is addressed in bytes but kept in slots of 8: index 16 is slot 2. An index that is
  // negative or not a multiple of 8 reads as 0.
  return index >= 0 && index % 8 == 0 ? GetWindowData(window, index / 8) : 0;
}

// Each case returns the value it replaces, so a caller can put it back later. Which field an index
// means is settled in the same order as in GetWindowLongPtr.
intptr_t SetWindowLongPtr(WindowHandle window, int index, intptr_t value) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr) return 0;
  switch (index) {
    case kGwlpWndProc:
      return reinterpret_cast<intptr_t>(SetWindowProc(window, reinterpret_cast<WindowProc>(value)));
    case kGwlpId:
      return static_cast<intptr_t>(std::exchange(record->id, static_cast<uintptr_t>(value)));
    case kGwlStyle: {
      // Stores the bits and asks for a repaint. The widget's own visibility and enabled state are
      // changed by ShowWindow and EnableWindow, which keep the bits and the widget in step.
      uint32_t old = std::exchange(record->style, static_cast<uint32_t>(value));
      if (record->widget != nullptr) record->widget->update();
      return static_cast<intptr_t>(old);
    }
    case kGwlExStyle:
      return static_cast<intptr_t>(std::exchange(record->exStyle, static_cast<uint32_t>(value)));
    case kGwlpUserData:
      return std::exchange(record->userData, value);
    default:
      break;
  }
  if (record->isDialog) {
    switch (index) {
      case kDwlpMsgResult:
        return std::exchange(record->messageResult, value);
      case kDwlpDlgProc:
        return reinterpret_cast<intptr_t>(
            std::exchange(record->dialogProc, reinterpret_cast<DialogProc>(value)));
      case kDwlpUser:
        return std::exchange(record->dialogUser, value);
      default:
        break;
    }
  }
  return index >= 0 && index % 8 == 0 ? SetWindowData(window, index / 8, value) : 0;
}

namespace {

// The smallest size the procedure of a top-level window allows
// (kMsgGetMinMaxInfo), made the widget's minimum too, so that the window
// manager's drags keep to it; an empty size for other windows.
QSize AskMinimumSize(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr || !OuterWidget(*record)->isWindow())
    return QSize();
  MinMaxInfo info;
  // Filled in with Qt's largest size before asking, so a procedure that leaves the maximum alone
  // reads a sensible value. Of the answer only the minimum is used here.
  info.maxTrackSize = Point{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  SendMessage(window, kMsgGetMinMaxInfo, 0, reinterpret_cast<LParam>(&info));
  record = Record(window);
  if (record == nullptr || record->widget == nullptr) return QSize();
  const QSize minimum(std::max(info.minTrackSize.x, 0), std::max(info.minTrackSize.y, 0));
  // A window that sets no minimum keeps whatever its widget holds.
  QWidget* outer = OuterWidget(*record);
  // A minimum in one direction counts, as 200 by 0 is not null. Setting it only when it differs
  // avoids needless layout work each time a window is moved.
  if (!minimum.isNull() && outer->minimumSize() != minimum) outer->setMinimumSize(minimum);
  return minimum;
}

}  // namespace

bool ShowWindow(WindowHandle window, int command) {
  NORVANE_ASSERT_UI_THREAD(return false);
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr) return false;
  // The answer is the style bit before the call, not what is on the screen. A window made with
  // kWsVisible therefore reports true at its very first show.
  bool wasVisible = (record->style & kWsVisible) != 0;
  bool show = command != kSwHide;
  if (show) {
    record->style |= kWsVisible;
  } else {
    record->style &= ~kWsVisible;
  }
  // A hidden child of a window not yet shown is not visible either way,
  // but unless it is hidden explicitly it would show with its parent.
  QWidget* outer = OuterWidget(*record);
  if (show == wasVisible && outer->isVisible() == show && (show || outer->isHidden())) {
    return wasVisible;
  }
  // The procedure hears of the change before the widget changes, so it can prepare its contents.
  // It may also destroy the window, hence the second lookup below.
  SendMessage(window, kMsgShowWindow, show ? 1 : 0, 0);
  // Asked before the window appears, so that it comes up no smaller than its procedure allows.
  if (show) AskMinimumSize(window);
  record = Record(window);
  if (record == nullptr || record->widget == nullptr) return wasVisible;
  // The inner widget is set before its frame, so a frame that shows does so with its content in
  // place.
  record->widget->setVisible(show);
  if (record->frame != nullptr) record->frame->setVisible(show);
  if (show && OuterWidget(*record)->isWindow() && command != kSwShowNoActivate &&
      command != kSwShowNa) {
    record->widget->activateWindow();
  }
  return wasVisible;
}

bool IsWindowVisible(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  // Visible means that the window and each parent up to the top-level one have the visible bit.
  // Owners are not looked at, and a chain that breaks at a missing parent counts as hidden.
  while (record != nullptr) {
    if ((record->style & kWsVisible) == 0) return false;
    if ((record->style & kWsChild) == 0) return true;
    record = Record(record->parent);
  }
  return false;
}

bool EnableWindow(WindowHandle window, bool enable) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr) return false;
  bool wasDisabled = (record->style & kWsDisabled) != 0;
  if (enable) {
    record->style &= ~kWsDisabled;
  } else {
    record->style |= kWsDisabled;
  }
  if (record->widget != nullptr) {
    QWidget* widget = record->widget;
    QWidget* top = widget->window();
    const bool topLevel = (record->style & kWsChild) == 0;
    // The focus is noted only on the step from enabled to disabled. A second disabling call would
    // find no focused child any more and overwrite the remembered one with null.
    if (!enable && topLevel && widget->isEnabled()) {
      QWidget* focused = top->focusWidget();
      record->focusWhileDisabled =
          focused != nullptr && (focused == widget || widget->isAncestorOf(focused)) ? focused
                                                                                     : nullptr;
    }
    widget->setEnabled(enable);
    if (enable && topLevel) {
      // The child that had the focus gets it back: at once when the window
      // is active, else at its next activation.
      QWidget* held = record->focusWhileDisabled;
      record->focusWhileDisabled = nullptr;
      // The focus goes back only if nothing else in the window has taken it meanwhile and the
      // child can still receive it; otherwise the remembered child is simply forgotten.
      if (held != nullptr && held->window() == top && held->isVisible() && held->isEnabled() &&
          top->focusWidget() == nullptr) {
        held->setFocus(Qt::OtherFocusReason);
      }
    }
    // Qt disables a widget's child windows with it; windows owned by this
    // one, or by a child of it (a sheet over a pane), keep their own state.
    for (WindowHandle handle : ui_internal::TopLevelWindows()) {
      // The handles were collected beforehand, so each is looked up again. The climb through the
      // Qt parents below finds owners at any depth, not just direct ones.
      UiWindowRecord* owned = Record(handle);
      if (handle == window || owned == nullptr || owned->widget == nullptr) continue;
      bool within = false;
      for (QWidget* up = owned->widget->parentWidget(); up != nullptr && !within;
           up = up->parentWidget())
        within = up == widget;
      if (within) owned->widget->setEnabled((owned->style & kWsDisabled) == 0);
    }
  }
  // True exactly when the state changes: disabled and now enabled, or enabled and now disabled.
  // Repeating the same call sends nothing.
  if (wasDisabled == enable) SendMessage(window, kMsgEnable, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool IsWindowEnabled(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  // Tells the window's own bit only; a child of a disabled parent still counts as enabled here.
  return record != nullptr && (record->style & kWsDisabled) == 0;
}

WindowHandle GetFocus() { return WindowOfWidget(QApplication::focusWidget()); }

WindowHandle GetActiveWindow() { return WindowOfWidget(QApplication::activeWindow()); }

void NoteApplicationActive(bool active) {
  // Starting at -1 lets the first call through whichever way it goes. After that only changes are
  // passed on, since the same state may be reported more than once.
  static int told = -1;  // nothing told yet
  if (told == (active ? 1 : 0)) return;
  told = active ? 1 : 0;
  for (WindowHandle window : ui_internal::TopLevelWindows()) {
    // The list is a snapshot, and a procedure told earlier in the loop may have destroyed a window
    // further on.
    if (IsWindow(window)) SendMessage(window, kMsgActivateApp, active ? 1 : 0, 0);
  }
}

WindowHandle SetFocus(WindowHandle window) {
  // Taken before anything changes, as activating the window can already move Qt's focus.
  WindowHandle previous = GetFocus();
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr) return previous;
  QWidget* top = record->widget->window();
  if (top->isVisible() && QApplication::activeWindow() != top) {
    top->activateWindow();
    // activateWindow only asks the window manager and takes effect later. Setting Qt's active
    // window right away makes the new focus count at once, so GetFocus is right as soon as this
    // function returns.
    QApplication::setActiveWindow(top);
  }
  QWidget* target =
      record->widget->focusProxy() ? record->widget->focusProxy() : record->widget.data();
  // Click focus leaves the widget out of the Tab order, which a wider policy would not.
  if (target->focusPolicy() == Qt::NoFocus) target->setFocusPolicy(Qt::ClickFocus);
  target->setFocus(Qt::OtherFocusReason);
  WindowHandle dialog = GetTopLevel(window);
  if (UiWindowRecord* d = Record(dialog)) d->lastFocus = window;
  // Sent after Qt's focus has moved, the loser before the winner, each with the other's handle in
  // wParam. Setting the focus to the window that has it already sends neither.
  if (previous != window) {
    if (previous != 0) SendMessage(previous, kMsgKillFocus, window, 0);
    SendMessage(window, kMsgSetFocus, previous, 0);
  }
  return previous;
}

bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) {
  NORVANE_ASSERT_UI_THREAD(return false);
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr) return false;
  const QSize minimum = AskMinimumSize(window);
  record = Record(window);
  if (record == nullptr || record->widget == nullptr) return false;
  // A window that is not top-level gets an empty minimum of -1 by -1, so the maximum leaves a
  // normal width or height as it was passed in.
  ui_internal::PlaceOuter(OuterWidget(*record), QRect(x, y, std::max(width, minimum.width()),
                                                      std::max(height, minimum.height())));
  if (repaint) ui_internal::InvalidateArea(*record, record->widget->rect());
  // Stands last because the kMsgMove it may send can destroy the window; the record is not read
  // after it.
  ui_internal::NoteWindowMoved(window);
  return true;
}

bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width,
                  int height, uint32_t flags) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr) return false;
  // Either half can be left alone. With both flags set the placing is skipped altogether, so a
  // pure change of order sends no size or move message from here.
  if ((flags & (kSwpNoMove | kSwpNoSize)) != (kSwpNoMove | kSwpNoSize)) {
    const QSize minimum = (flags & kSwpNoSize) != 0 ? QSize() : AskMinimumSize(window);
    record = Record(window);
    if (record == nullptr || record->widget == nullptr) return false;
    QWidget* outer = OuterWidget(*record);
    const QRect now = ui_internal::PlacedOuter(outer);
    const QPoint at = (flags & kSwpNoMove) != 0 ? now.topLeft() : QPoint(x, y);
    const QSize size = (flags & kSwpNoSize) != 0 ? now.size()
                                                 : QSize(std::max(width, minimum.width()),
                                                         std::max(height, minimum.height()));
    ui_internal::PlaceOuter(outer, QRect(at, size));
    ui_internal::NoteWindowMoved(window);
    record = Record(window);
    // The window went away while handling its move. The placing itself was done, so the call still
    // counts as successful.
    if (record == nullptr) return true;
  }
  UiWindowRecord* parent = Record(record->parent);
  if ((flags & kSwpNoZOrder) != 0 || (record->style & kWsChild) == 0 || parent == nullptr) {
    return true;
  }
  std::vector<WindowHandle>& siblings = parent->children;
  // Values up to kHwndBottom are the special places; above them insertAfter is a window. It must
  // share the parent, or the search in the sibling list below would not find it.
  UiWindowRecord* after = insertAfter > kHwndBottom ? Record(insertAfter) : nullptr;
  if (insertAfter > kHwndBottom && (after == nullptr || after->parent != record->parent))
    return false;
  // Has to come before the erase. Afterwards the window would no longer be in the list, the search
  // would give end(), and one past that is not a valid place to insert.
  if (insertAfter == window) return true;
  std::erase(siblings, window);
  if (insertAfter == kHwndTop) {
    siblings.insert(siblings.begin(), window);
    OuterWidget(*record)->raise();
  } else if (insertAfter == kHwndBottom) {
    siblings.push_back(window);
    OuterWidget(*record)->lower();
  } else {
    // The front of the list is the top. Moving D behind A in A, B, C, D first leaves A, B, C and
    // then gives A, D, B, C; the widget is put under A's to match.
    siblings.insert(std::find(siblings.begin(), siblings.end(), insertAfter) + 1, window);
    if (after->widget != nullptr) OuterWidget(*record)->stackUnder(OuterWidget(*after));
  }
  return true;
}

namespace {
WindowHandle g_capture = 0;
}  // namespace

WindowHandle SetCapture(WindowHandle window) {
  // An unknown handle, 0 included, ends the capture. The handle returned is the one stored, even
  // if its window has been destroyed since.
  return std::exchange(g_capture, Record(window) != nullptr ? window : 0);
}

bool ReleaseCapture() {
  g_capture = 0;
  return true;
}

WindowHandle GetCapture() {
  // Nothing clears the capture when its window is destroyed; the stale handle is dropped here, on
  // the next question.
  if (g_capture != 0 && Record(g_capture) == nullptr) g_capture = 0;
  return g_capture;
}

bool GetClientRect(WindowHandle window, Rect* rect) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr || rect == nullptr) return false;
  *rect = Rect{0, 0, record->widget->width(), record->widget->height()};
  return true;
}

bool GetWindowRect(WindowHandle window, Rect* rect) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr || rect == nullptr) return false;
  const QWidget* outer = OuterWidget(*record);
  // For a top-level widget pos() includes the window manager's frame, while width() and height()
  // leave it out. The rectangle thus starts at the frame's corner and has the size of the inner
  // area.
  QPoint origin = outer->isWindow() ? outer->pos() : outer->mapToGlobal(QPoint(0, 0));
  *rect = Rect{origin.x(), origin.y(), origin.x() + outer->width(), origin.y() + outer->height()};
  return true;
}

namespace {

// The window manager's frame around captioned top-level windows without
// and with a sizing border, as last seen on a framed one.
struct SeenFrame {
  QMargins margins;
  bool known = false;
};
// Slot 0 is for windows without a sizing border, slot 1 for those with one, as FrameKind returns.
SeenFrame g_seenFrames[2];

int FrameKind(const UiWindowRecord& record) { return (record.style & kWsThickFrame) != 0 ? 1 : 0; }

bool Framed(const UiWindowRecord& record) {
  const QWidget* outer = OuterWidget(record);
  return outer->isWindow() && (record.style & kWsCaption) == kWsCaption &&
         !outer->windowFlags().testFlag(Qt::FramelessWindowHint);
}

// The frame a shown top-level window has, noted for its kind; false while
// the window manager has not framed it.
bool ShownFrame(const UiWindowRecord& record, QMargins* margins) {
  const QWidget* outer = OuterWidget(record);
  if (!Framed(record) || !outer->isVisible()) return false;
  // The margins are the gaps between the outer and inner rectangles. An outer left edge at 100 and
  // an inner one at 101 give 1; outer top 100 and inner top 130 give 30.
  const QRect frame = outer->frameGeometry();
  const QRect client = outer->geometry();
  *margins = QMargins(client.left() - frame.left(), client.top() - frame.top(),
                      frame.right() - client.right(), frame.bottom() - client.bottom());
  // No gap on any side means that the window manager has not put its frame on yet, so nothing is
  // noted and an earlier measurement is not overwritten with zeros.
  if (margins->isNull()) return false;
  g_seenFrames[FrameKind(record)] = SeenFrame{*margins, true};
  return true;
}

}  // namespace

void ui_internal::NoteWindowFrame(WindowHandle window) {
  QMargins margins;
  if (const UiWindowRecord* record = Record(window); record != nullptr && record->widget != nullptr)
    (void)ShownFrame(*record, &margins);
}

bool GetWindowFrameRect(WindowHandle window, Rect* rect) {
  if (!GetWindowRect(window, rect)) return false;
  const UiWindowRecord* record = Record(window);
  if (!Framed(*record)) return true;
  QMargins margins;
  if (!ShownFrame(*record, &margins)) {
    const SeenFrame& seen = g_seenFrames[FrameKind(*record)];
    // Not framed yet, so the frame is estimated: first from the last window of the same kind, else
    // from the other kind. Before any frame has been seen the margins are 0 and the rectangle
    // stays as it was.
    margins = seen.known ? seen.margins : g_seenFrames[1 - FrameKind(*record)].margins;
  }
  // Only the right and bottom grow, as the corner is the frame's already. Inner size 640 by 480 at
  // 100,100 with margins 1, 30, 1 and 1 goes from 740,580 to 742,611.
  rect->right += margins.left() + margins.right();
  rect->bottom += margins.top() + margins.bottom();
  return true;
}

bool GetChildRect(WindowHandle window, Rect* rect) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr || rect == nullptr) return false;
  // The far edges are computed from the size because QRect::right() and bottom() name the last
  // pixel inside, while Rect ends one past it.
  QRect g = ui_internal::PlacedOuter(OuterWidget(*record));
  *rect = Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  return true;
}

void MapWindowPoints(WindowHandle from, WindowHandle to, Point* points, int count) {
  QWidget* fromWidget = WidgetOfWindow(from);
  QWidget* toWidget = WidgetOfWindow(to);
  // Goes from one client area to the screen and from there to the other. A handle of 0 or an
  // unknown one skips its half, so that side is in screen coordinates.
  for (int i = 0; i < count; ++i) {
    QPoint p(points[i].x, points[i].y);
    if (fromWidget != nullptr) p = fromWidget->mapToGlobal(p);
    if (toWidget != nullptr) p = toWidget->mapFromGlobal(p);
    points[i] = Point{p.x(), p.y()};
  }
}

bool SetWindowText(WindowHandle window, std::u16string_view text) {
  // A view need not end in a zero, but kMsgSetText carries a bare pointer, so a terminated copy is
  // made for the time of the call.
  std::u16string copy(text);
  return SendMessage(window, kMsgSetText, 0, reinterpret_cast<LParam>(copy.c_str())) != 0;
}

bool SetWindowText(WindowHandle window, std::string_view utf8) {
  return SetWindowText(window, std::u16string_view(Utf8ToUtf16(utf8)));
}

std::u16string GetWindowText(WindowHandle window) {
  LResult length = SendMessage(window, kMsgGetTextLength, 0, 0);
  if (length <= 0) return {};
  // One more for the ending zero: a text of 5 characters asks with room for 6.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  LResult got =
      SendMessage(window, kMsgGetText, text.size(), reinterpret_cast<LParam>(text.data()));
  // The answer comes from a procedure that may differ from the length it gave before. Clamping
  // keeps it within the buffer, and the ending zero is cut off.
  text.resize(static_cast<size_t>(std::clamp<LResult>(got, 0, length)));
  return text;
}

bool SetDlgItemText(WindowHandle dialog, int id, std::u16string_view text) {
  WindowHandle item = GetDlgItem(dialog, id);
  return item != 0 && SetWindowText(item, text);
}

std::u16string GetDlgItemText(WindowHandle dialog, int id) {
  WindowHandle item = GetDlgItem(dialog, id);
  return item == 0 ? std::u16string() : GetWindowText(item);
}

std::u16string GetDlgComboEntryText(WindowHandle dialog, int id, int index) {
  const LResult length =
      SendDlgItemMessage(dialog, id, kCbGetLbTextLen, static_cast<WParam>(index), 0);
  // A negative length is the failure answer, as for an index that is out of range. Without this
  // test it would turn into an enormous buffer size.
  if (length < 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  SendDlgItemMessage(dialog, id, kCbGetLbText, static_cast<WParam>(index),
                     reinterpret_cast<LParam>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase) {
  NORVANE_ASSERT_UI_THREAD(return false);
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr) return false;
  // The wish to erase adds up until the next paint: a later call with erase false does not take
  // back an earlier true.
  record->erasepending = record->erasepending || erase;
  ui_internal::InvalidateArea(
      *record, rect == nullptr ? record->widget->rect()
                               : QRect(rect->left, rect->top, rect->width(), rect->height()));
  return true;
}

bool InvalidateRgn(WindowHandle window, GdiHandle region, bool erase) {
  NORVANE_ASSERT_UI_THREAD(return false);
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr) return false;
  const QRegion* area = region != 0 ? gdi_internal::RegionOf(region) : nullptr;
  // A region of 0 means the whole window, but a handle that is no region fails, before the pending
  // erase or the update region is touched.
  if (region != 0 && area == nullptr) return false;
  record->erasepending = record->erasepending || erase;
  ui_internal::InvalidateArea(*record, area != nullptr ? *area : QRegion(record->widget->rect()));
  return true;
}

bool GetUpdateRect(WindowHandle window, Rect* rect) {
  UiWindowRecord* record = Record(window);
  // Only reads the region and leaves it pending. For a box at 10 with a width of 20, right() is
  // 29, so 1 is added to end at 30; with nothing pending the rectangle is all zeros.
  const QRect box = record != nullptr ? record->updateRegion.boundingRect() : QRect();
  if (rect != nullptr) {
    *rect = box.isEmpty() ? Rect{} : Rect{box.left(), box.top(), box.right() + 1, box.bottom() + 1};
  }
  return !box.isEmpty();
}

bool RedrawWindow(WindowHandle window, const Rect* rect, uint32_t flags) {
  if (Record(window) == nullptr) return false;
  if ((flags & kRdwInvalidate) != 0 && !InvalidateRect(window, rect, (flags & kRdwErase) != 0)) {
    return false;
  }
  // Nothing is painted in this call. The posted message asks nothing of the window, and the result
  // tells whether the queue took it.
  if ((flags & kRdwInternalPaint) != 0) return PostMessage(window, kMsgNull, 0, 0) == kPlatformOk;
  return true;
}

bool UpdateWindow(WindowHandle window) {
  NORVANE_ASSERT_UI_THREAD(return false);
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr) return false;
  // The scope has to live across repaint(), which runs paintEvent before it returns; paintEvent
  // puts kMsgPaint off whenever PaintMayRunNow says no.
  const ui_internal::ImmediatePaintScope now;
  record->widget->repaint();
  return true;
}

bool PaintOnScreenNow(WindowHandle window, int timeoutMs) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || record->widget == nullptr || !record->widget->isWindow() ||
      !record->widget->isVisible()) {
    return false;
  }
  QWidget* widget = record->widget.data();
  QElapsedTimer waited;
  waited.start();
  // A widget has no native window until it needs one, so the handle is tested before its exposure
  // is.
  const auto exposed = [widget] {
    return widget->windowHandle() != nullptr && widget->windowHandle()->isExposed();
  };
  // Exposure comes from the window system as an event, so events are handled in slices of at most
  // 10 ms until it arrives or the time is up. User input is held back, so no click or key is acted
  // on here. A timeout of 0 only checks the present state.
  while (!exposed() && waited.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
  }
  if (!exposed()) return false;
  const ui_internal::ImmediatePaintScope now;
  widget->repaint();
  // Handles the events the repaint left waiting, still without user input, before the caller is
  // told that the window has been painted.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return true;
}

}  // namespace norvane
