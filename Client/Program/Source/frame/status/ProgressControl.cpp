/*
 * Shows the running command as a band over the status window, with a button to cancel it. A timer
 * polls for the command, shows or hides the band and invalidates it; the paint then reads the
 * description, position and status text afresh. A command with a range gets a proportional fill,
 * one without gets a block that moves on with each paint. Timer and paint share tickPending_ and
 * stalls_, which count the ticks that went by unpainted.
 */
#include "Client/Program/Source/frame/status/ProgressControl.h"

#include <algorithm>
#include <string>

#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/frame/status/StatusWindow.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/SharedText.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/WindowObject.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kProgressClipSiblings = 0x04000000;
constexpr int kProgressTimerId = 1;
constexpr int kBlockSteps = 64;
// The phase advances by 2 and wraps at 62, so it is at most 60 and the block's right edge at most
// 63/64 of the bar. The block therefore stays inside the bar without clipping.
constexpr int kBlockWrap = 62;
constexpr int kBlockLength = 3;
constexpr int kBlockStep = 2;
constexpr int kMostStalls = 3;
constexpr ColorRef kCancelCross = Rgb(128, 0, 0);

LResult progressControlProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam) {
  // The object is attached to the window by this message. Before it, and again after the
  // destructor has cleared the link, messages go to the default procedure.
  if (message == kMsgNcCreate) return KeepCreationObject(window, lParam);
  auto* control = CreationObject<ProgressControl>(window);
  if (control == nullptr) return DefWindowProc(window, message, wParam, lParam);
  return control->handle(message, wParam, lParam);
}

void fillArea(DcHandle dc, const Rect& area, ColorRef colour) {
  // The paint passes the parts on both sides of the fill unchecked, and either can have no width.
  if (area.right <= area.left || area.bottom <= area.top) return;
  GdiHandle brush = CreateSolidBrush(colour);
  FillRect(dc, area, brush);
  DeleteObject(brush);
}

void drawTextClipped(DcHandle dc, const Rect& clip, const Rect& textArea, ColorRef colour,
                     const std::u16string& text) {
  if (clip.right <= clip.left) return;
  // Saving and restoring the device context undoes both the clip and the text colour, so the next
  // of the three text passes starts from the full area.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  SetTextColor(dc, colour);
  Rect area = textArea;
  DrawText(dc, text, &area, kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
  RestoreDC(dc, saved);
}

// Holds the running command for the duration of a paint.
class HeldCommand {
 public:
  HeldCommand() : command_(Automation().runningCommand()) {
    // The extra use keeps the command alive even if it stops being the running one while the paint
    // is calling it.
    if (command_ != nullptr) command_->AddRef();
  }
  ~HeldCommand() {
    if (command_ != nullptr) command_->Release();
  }
  HeldCommand(const HeldCommand&) = delete;
  HeldCommand& operator=(const HeldCommand&) = delete;
  Command* get() const { return command_; }

 private:
  Command* command_;
};

}  // namespace

// For a bar 200 wide, position 30 of 120 gives 200 * 30 / 120 = 50. The position is clamped to the
// range, so the fill never passes the bar, and the product is formed in 64 bits because it can
// exceed an int. An unknown range gives 0.
int ProgressFilledWidth(int barWidth, std::int64_t position, std::int64_t range) {
  if (range <= 0 || barWidth <= 0) return 0;
  const std::int64_t done = std::clamp<std::int64_t>(position, 0, range);
  return static_cast<int>(static_cast<std::int64_t>(barWidth) * done / range);
}

ProgressControl* ProgressControl::create(WindowHandle frame, WindowHandle status) {
  if (!GetClassWindowProc(kProgressControlClass)) {
    WindowClass controlClass{kProgressControlClass, progressControlProc, 1};
    controlClass.background = GetSysColorBrush(kColorBtnFace);
    RegisterClassOnce(controlClass);
  }
  auto* control = PrivateHeapNew<ProgressControl>();
  if (control == nullptr) return nullptr;
  control->frame_ = frame;
  control->status_ = status;
  // Created hidden and without size, since layout() places it each time it is shown. The last
  // argument hands the object to the window procedure.
  control->window_ = CreateWindowEx(kWsExTopmost, kProgressControlClass, "",
                                    kWsChild | kProgressClipSiblings | kWsBorder, 0, 0, 0, 0, frame,
                                    static_cast<uintptr_t>(kProgressControlId), control);
  if (control->window_ != 0) {
    control->cancel_ =
        CreateWindowEx(0, "Button", "", kWsChild | kWsVisible | kBsOwnerDraw, 0, 0, 0, 0,
                       control->window_, static_cast<uintptr_t>(kProgressCancelId), nullptr);
  }
  if (control->window_ == 0 || control->cancel_ == 0) {
    // The object lies on the private heap, so it is destroyed and freed in two steps. The
    // destructor also destroys the window if only the button failed.
    control->~ProgressControl();
    PrivateHeapFree(control);
    return nullptr;
  }
  // The timer also runs while the band is hidden, because it is what notices that a command has
  // started.
  SetTimer(control->window_, kProgressTimerId, kProgressTickMs);
  return control;
}

ProgressControl::~ProgressControl() {
  if (window_ != 0) {
    // The link is cut before the window goes, so the messages sent during its destruction do not
    // reach an object that is being destroyed.
    SetWindowData(window_, 0, 0);
    DestroyWindow(window_);
  }
}

void ProgressControl::layout() {
  if (window_ == 0 || status_ == 0) return;
  Rect status;
  GetChildRect(status_, &status);
  MoveWindow(window_, status.left, status.top, status.width(), status.height(), true);
  const StatusWindowState& bar = TheStatusWindow();
  // Without the browse tool this stays empty, and the bar then ends where the level area does.
  Rect browse{};
  const WindowHandle tool = GetDlgItem(status_, kBrowseToolId);
  if (tool != 0) GetChildRect(tool, &browse);
  const int cx = GetSystemMetrics(kSmCxBorder);
  // The control's client area lies one border inside the status window's.
  bar_ = Rect{bar.levelRect.left - cx, bar.levelRect.top - cx,
              std::max(browse.right, bar.levelRect.right) - cx, bar.levelRect.bottom - cx};
  const DcHandle dc = GetDC(window_);
  // The gap before the button is one average character of the font the band is drawn in, so that
  // font must be selected while measuring.
  const GdiHandle old = SelectObject(dc, GetLibraryNormalFont());
  TextMetrics metrics;
  GetTextMetrics(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window_, dc);
  // The button is a square as high as the bar.
  const int side = bar_.height();
  MoveWindow(cancel_, bar_.right + metrics.aveCharWidth + cx, bar_.top, side, side, true);
}

void ProgressControl::show(bool visible) {
  if (window_ == 0) return;
  if (visible) {
    layout();
    // Neither this call nor the next activates the window, so the user's typing stays where it
    // was.
    SetWindowPos(window_, kHwndTop, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpNoActivate);
    ShowWindow(window_, kSwShowNoActivate);
    InvalidateRect(window_, nullptr, true);
  } else {
    ShowWindow(window_, kSwHide);
  }
}

void ProgressControl::onTimer() {
  // Commands do not all tell the status window when they start and end:
  // the control follows the running command on its own as well. An ended
  // command's band goes even while a dialog holds the frame (the box that
  // reports its failure, say); a new one shows once the frame is usable.
  const bool running = Automation().runningCommand() != nullptr;
  if (!running) {
    if (IsWindowVisible(window_)) show(false);
    return;
  }
  // Returning here also leaves the stall count alone while a dialog disables the frame.
  if (frame_ != 0 && !IsWindowEnabled(frame_)) return;
  if (!IsWindowVisible(window_)) show(true);
  // The flag is still set only if no paint has come since the previous tick.
  if (tickPending_) ++stalls_;
  tickPending_ = true;
  // No erase is asked for because paint() fills the whole client area itself, which avoids
  // flicker.
  InvalidateRect(window_, nullptr, false);
}

// Gives the block's place for this paint and moves the phase on for the next. With width 320 and
// phase 10 the block runs from 320 * 10 / 64 = 50 to 320 * 13 / 64 = 65, and the phase becomes 12.
// After more than three missed ticks it starts again at the left.
void ProgressControl::nextBlock(int width, int* left, int* right) {
  if (stalls_ > kMostStalls) phase_ = 0;
  phase_ %= kBlockWrap;
  *left = width * phase_ / kBlockSteps;
  *right = width * (phase_ + kBlockLength) / kBlockSteps;
  phase_ += kBlockStep;
  stalls_ = 0;
  tickPending_ = false;
}

void ProgressControl::paint() {
  PaintInfo info;
  const DcHandle dc = BeginPaint(window_, &info);
  const HeldCommand held;
  Command* command = held.get();
  // Without a command nothing is drawn, but BeginPaint and EndPaint still run; otherwise the
  // window would stay invalid and be asked to paint again and again.
  if (command != nullptr) {
    SharedText* description = command->description();
    const std::u16string text = description != nullptr ? description->text() : u"";
    // The text has been copied above, so the shared description can be released at once.
    if (description != nullptr) description->release();
    std::int32_t position = 0;
    std::int32_t range = 0;
    command->progress(&position, &range);
    const GdiHandle oldFont = SelectObject(dc, GetLibraryNormalFont());
    SetBkMode(dc, kTransparent);
    TextMetrics metrics;
    GetTextMetrics(dc, &metrics);
    const int width = bar_.width();
    int fillLeft = 0;
    int fillRight = 0;
    if (range > 0) {
      fillRight = ProgressFilledWidth(width, position, range);
      // The paint has caught up here too, as in nextBlock(), so old stalls are not carried over if
      // the range disappears.
      stalls_ = 0;
      tickPending_ = false;
    } else {
      nextBlock(width, &fillLeft, &fillRight);
    }
    Rect client;
    GetClientRect(window_, &client);
    fillArea(dc, client, GetSysColor(kColorBtnFace));
    const Rect filled{bar_.left + fillLeft, bar_.top, bar_.left + fillRight, bar_.bottom};
    fillArea(dc, Rect{bar_.left, bar_.top, filled.left, bar_.bottom}, GetSysColor(kColorBtnFace));
    fillArea(dc, filled, GetNearestColor(dc, GetSysColor(kColorActiveCaption)));
    fillArea(dc, Rect{filled.right, bar_.top, bar_.right, bar_.bottom}, GetSysColor(kColorBtnFace));
    Rect textArea = bar_;
    textArea.left += metrics.aveCharWidth / 2;
    // The same text is drawn three times at the same place, each time clipped to another part. Its
    // letters change colour exactly at the edges of the fill, even in the middle of a letter.
    drawTextClipped(dc, filled, textArea, GetSysColor(kColorHighlightText), text);
    drawTextClipped(dc, Rect{bar_.left, bar_.top, filled.left, bar_.bottom}, textArea,
                    GetSysColor(kColorBtnText), text);
    drawTextClipped(dc, Rect{filled.right, bar_.top, bar_.right, bar_.bottom}, textArea,
                    GetSysColor(kColorBtnText), text);
    ScopedBstr status;
    command->statusText(status.put());
    if (status.get() != nullptr && SysStringLen(status.get()) > 0) {
      Rect cancel{};
      GetChildRect(cancel_, &cancel);
      // The command's status text begins one average character after the cancel button and may use
      // the rest of the client area.
      Rect after{cancel.right + metrics.aveCharWidth, bar_.top + GetSystemMetrics(kSmCyBorder),
                 client.right, bar_.bottom + GetSystemMetrics(kSmCyBorder)};
      SetTextColor(dc, GetSysColor(kColorBtnText));
      DrawText(dc, std::u16string_view(status.get(), SysStringLen(status.get())), &after,
               kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
    }
    const int cx = GetSystemMetrics(kSmCxBorder);
    // The frame lies one border outside the bar, so it does not cover the fill.
    DrawSunkenFrame(dc, Rect{bar_.left - cx, bar_.top - cx, bar_.right + cx, bar_.bottom + cx});
    SelectObject(dc, oldFont);
  }
  EndPaint(window_, &info);
}

void ProgressControl::drawCancel(const DrawItemInfo* item) {
  // The frame call gets a copy because the caller's item is const, and the cross is then drawn in
  // the area that the copy holds afterwards.
  DrawItemInfo record = *item;
  if (DrawButtonFrame3D(&record, false) == 0) return;
  const auto dc = static_cast<DcHandle>(item->dc);
  GdiHandle pen = CreatePen(kPsSolid, 1, kCancelCross);
  const GdiHandle old = SelectObject(dc, pen);
  const Rect& face = record.area;
  MoveToEx(dc, face.left, face.top, nullptr);
  LineTo(dc, face.right, face.bottom);
  // The right edge is exclusive and LineTo leaves out its end point. For a face from 0 to 10 this
  // line runs from (9, 0) to (0, 9), mirroring the first one from (0, 0) to (9, 9).
  MoveToEx(dc, face.right - 1, face.top, nullptr);
  LineTo(dc, face.left - 1, face.bottom);
  SelectObject(dc, old);
  DeleteObject(pen);
}

LResult ProgressControl::handle(std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgPaint:
      paint();
      return 0;
    case kMsgTimer:
      if (wParam == static_cast<WParam>(kProgressTimerId)) onTimer();
      return 0;
    case kMsgDrawItem:
      drawCancel(reinterpret_cast<const DrawItemInfo*>(lParam));
      return 1;
    case kMsgCommand:
      if (LowWord(wParam) == static_cast<std::uint32_t>(kProgressCancelId)) {
        Automation().cancelRunningCommand();
        // The click gave the button the focus; it goes back to the frame so that typing does not
        // end up in the band.
        SetFocus(GetParent(window_));
      }
      return 0;
    case kMsgSetFocus:
      SetFocus(GetParent(window_));
      return 0;
    case kMsgNcDestroy: {
      // The handle is copied because the members are zeroed before the default procedure needs it.
      // The zeros keep the destructor and show() from using a window that no longer exists, for
      // instance when the frame destroyed it.
      const WindowHandle self = window_;
      KillTimer(self, kProgressTimerId);
      window_ = cancel_ = 0;
      return DefWindowProc(self, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProc(window_, message, wParam, lParam);
}

}  // namespace norvane
