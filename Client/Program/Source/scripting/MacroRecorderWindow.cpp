/*
 * Shows the script while it is recorded and passes the window's buttons on to the recorder. The
 * dialog's user data holds the address of the owning object, so the plain dialog procedure can
 * hand each message to dialogProc. The first show creates the window, puts it in a corner and
 * collapses it through toggleView, which ends in place and so in KeepBesideFrame. While updating_
 * is above zero, changes in the script box are the program's own and not the user's.
 */
#include "Client/Program/Source/scripting/MacroRecorderWindow.h"

#include <algorithm>

#include "Client/Program/Source/scripting/MacroRecorder.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {
namespace {

constexpr int kSaveButton = 1;
// This is also the id a dialog receives for Esc, so Esc ends the recording just as the button
// does.
constexpr int kCancelButton = 2;

intptr_t RecordingDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                             LParam lParam) {
  // The init message carries the pointer given at creation. Messages that come before it find zero
  // in the user data and are answered with 0, which leaves them to the default handling.
  if (message == kMsgInitDialog) SetWindowLongPtr(dialog, kDwlpUser, lParam);
  auto* window = reinterpret_cast<MacroRecorderWindow*>(GetWindowLongPtr(dialog, kDwlpUser));
  return window != nullptr ? window->dialogProc(dialog, message, wParam, lParam) : 0;
}

void offset(Rect* r, int dx, int dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

// The comparisons are strict, so rectangles that share only an edge do not overlap and a window
// that just touches the frame counts as clear of it.
bool overlaps(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// Each step moves the rectangle and none resizes it. With a work area of 0,0-1000,800 and a frame
// of 100,100-700,500, a window at 750,600-950,700 moves up by 100 and left by 50 to
// 700,500-900,600, where it touches the frame's corner and needs no further step.
Rect KeepBesideFrame(Rect r, const Rect& work, const Rect& frame) {
  // Inside the work area: bottom and right first, so that a window larger
  // than the area keeps its top and left edges on the screen.
  if (r.bottom > work.bottom) offset(&r, 0, work.bottom - r.bottom);
  if (r.right > work.right) offset(&r, work.right - r.right, 0);
  if (r.top < work.top) offset(&r, 0, work.top - r.top);
  if (r.left < work.left) offset(&r, work.left - r.left, 0);
  // Touching the frame: not wholly below, right of, above or left of it.
  if (r.top > frame.bottom) offset(&r, 0, frame.bottom - r.top);
  if (r.left > frame.right) offset(&r, frame.right - r.left, 0);
  if (r.bottom < frame.top) offset(&r, 0, frame.top - r.bottom);
  if (r.right < frame.left) offset(&r, frame.left - r.right, 0);
  // Out of the frame as far as the work area leaves room.
  if (overlaps(r, frame)) {
    // The window leaves by the nearer side, judged by the middles. With a frame from 0 to 700, an
    // area down to 800 and a window from 680 to 780, it moves down by min(20, 20) and ends at
    // 700-800, clear of the frame. The outer max stops a negative room from pulling it the other
    // way.
    const int frameMiddle = (frame.top + frame.bottom) / 2;
    const int windowMiddle = (r.top + r.bottom) / 2;
    if (frameMiddle > windowMiddle) {
      offset(&r, 0, -std::max(0, std::min(r.bottom - frame.top, r.top - work.top)));
    } else {
      offset(&r, 0, std::max(0, std::min(frame.bottom - r.top, work.bottom - r.bottom)));
    }
  }
  // Sideways is tried only when the vertical move was too short. A frame that fills the work area
  // cannot be escaped, but both moves use up their room, so the window ends in the nearest corner.
  if (overlaps(r, frame)) {
    const int frameMiddle = (frame.left + frame.right) / 2;
    const int windowMiddle = (r.left + r.right) / 2;
    if (frameMiddle > windowMiddle) {
      offset(&r, -std::max(0, std::min(r.right - frame.left, r.left - work.left)), 0);
    } else {
      offset(&r, std::max(0, std::min(frame.right - r.left, work.right - r.right)), 0);
    }
  }
  return r;
}

MacroRecorderWindow::~MacroRecorderWindow() {
  // The frame owns the window and may have destroyed it already, so the handle is tested before
  // use.
  if (window_ != 0 && IsWindow(window_)) {
    // DestroyWindow sends messages before it returns. With the pointer cleared first, they no
    // longer reach this object.
    SetWindowLongPtr(window_, kDwlpUser, 0);
    DestroyWindow(window_);
  }
  if (scriptFont_ != 0) DeleteObject(scriptFont_);
}

bool MacroRecorderWindow::create() {
  const WindowHandle frame = GetFrameMainWindow();
  // window_ is set only when this call returns, so messages handled during creation must use the
  // dialog argument of dialogProc and not window_.
  window_ = UiCreateDialogW(kRecordingDialog, frame, &RecordingDialogProc,
                            reinterpret_cast<LParam>(this));
  if (window_ == 0) return false;
  // The script font takes its size from the dialog's own font and changes only face and pitch. If
  // that font cannot be read, a height of -12 is used.
  const auto dialogFont = static_cast<GdiHandle>(SendMessage(window_, kMsgGetFont, 0, 0));
  LogFont font;
  if (dialogFont == 0 || GetObject(dialogFont, sizeof font, &font) == 0) font.height = -12;
  const std::u16string_view face = u"Courier New";
  std::fill(std::begin(font.faceName), std::end(font.faceName), u'\0');
  std::copy(face.begin(), face.end(), font.faceName);
  font.pitchAndFamily = kFixedPitch | kFfModern;
  // A font is left here only when the window is being made again, and it belonged to the window
  // that is gone.
  if (scriptFont_ != 0) DeleteObject(scriptFont_);
  scriptFont_ = CreateFontIndirect(font);
  // Without the font the box keeps the one it has, and creation still counts as successful.
  if (scriptFont_ != 0) {
    SendDlgItemMessage(window_, kRecordingScriptBox, kMsgSetFont, static_cast<WParam>(scriptFont_),
                       0);
  }
  return true;
}

void MacroRecorderWindow::show(bool clearDescription) {
  // A window that went with its owner is made again.
  if (window_ != 0 && !IsWindow(window_)) window_ = 0;
  const bool first = window_ == 0;
  if (first && !create()) return;
  if (clearDescription) SetDlgItemText(window_, kRecordingDescriptionBox, u"");
  refresh();
  if (first) {
    // Opened out in the bottom-right corner of the work area, then
    // collapsed, which places it beside the frame.
    Rect area;
    Rect rect;
    GetWindowRect(window_, &rect);
    if (GetWorkArea(&area)) {
      const int width = rect.right - rect.left;
      const int height = rect.bottom - rect.top;
      MoveWindow(window_, area.right - width, area.bottom - height, width, height, false);
    }
    // A newly made window is open whatever the previous one was, so the flag is set to match.
    // toggleView then records the full height and collapses it.
    expanded_ = true;
    toggleView();
  }
  ShowWindow(window_, kSwShowNa);
}

void MacroRecorderWindow::hide() {
  if (window_ != 0) ShowWindow(window_, kSwHide);
}

void MacroRecorderWindow::refresh() {
  if (window_ == 0) return;
  SendDlgItemMessage(window_, kRecordingPauseButton, kBmSetCheck, recorder_->state() == 2 ? 1 : 0,
                     0);
}

void MacroRecorderWindow::showScript(const std::u16string& script) {
  if (window_ == 0) return;
  // Setting the text makes the box report a change at once. The raised counter keeps dialogProc
  // from taking that for a user's edit and dropping the recorder's pending event.
  ++updating_;
  SetDlgItemText(window_, kRecordingScriptBox, script);
  const auto end = static_cast<WParam>(script.size());
  SendDlgItemMessage(window_, kRecordingScriptBox, kEmSetSel, end, static_cast<LParam>(end));
  --updating_;
}

void MacroRecorderWindow::setEnabled(bool enabled) {
  if (window_ != 0) EnableWindow(window_, enabled);
}

std::u16string MacroRecorderWindow::scriptText() const {
  if (window_ == 0) return recorder_->script();
  // The box gives its lines ended with LF alone; a macro's lines end with
  // CR LF.
  const std::u16string shown = GetDlgItemText(window_, kRecordingScriptBox);
  std::u16string text;
  text.reserve(shown.size() + shown.size() / 16);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // A CR is added only where none precedes the LF, so "a\nb" becomes "a\r\nb" while "a\r\nb"
    // stays as it is.
    if (shown[i] == u'\n' && (i == 0 || shown[i - 1] != u'\r')) text += u'\r';
    text += shown[i];
  }
  return text;
}

std::u16string MacroRecorderWindow::description() const {
  return window_ != 0 ? GetDlgItemText(window_, kRecordingDescriptionBox) : std::u16string();
}

void MacroRecorderWindow::toggleView() {
  if (window_ == 0) return;
  Rect rect;
  GetWindowRect(window_, &rect);
  if (expanded_) {
    // The height is stored before the window shrinks, because opening it out again has no other
    // source for it.
    expandedHeight_ = rect.bottom - rect.top;
    Rect box;
    GetWindowRect(GetDlgItem(window_, kRecordingScriptBox), &box);
    // The bottom edge goes to the top of the script box plus one dialog frame. With the box at 140
    // and a frame of 3, a window starting at 100 ends at 143.
    rect.bottom = box.top + GetSystemMetrics(kSmCyDlgFrame);
  } else {
    rect.bottom = rect.top + expandedHeight_;
  }
  expanded_ = !expanded_;
  const int show = expanded_ ? kSwShowNa : kSwHide;
  // The controls below the cut are hidden as well, so that Tab cannot move the focus to something
  // outside the visible part.
  for (int id : {kRecordingScriptBox, kRecordingDescriptionLabel, kRecordingDescriptionBox})
    ShowWindow(GetDlgItem(window_, id), show);
  SendDlgItemMessage(window_, kRecordingViewButton, kBmSetCheck, expanded_ ? 1 : 0, 0);
  // No repaint is asked for here; that is left to the move in place.
  MoveWindow(window_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, false);
  place();
}

void MacroRecorderWindow::place() {
  Rect rect;
  Rect area;
  Rect frame;
  GetWindowRect(window_, &rect);
  if (!GetWorkArea(&area)) return;
  const WindowHandle frameWindow = GetFrameMainWindow();
  // When there is no frame to measure, the work area stands in for it, and KeepBesideFrame then
  // pushes the window into the nearest corner of the area.
  if (frameWindow == 0 || !GetWindowRect(frameWindow, &frame)) frame = area;
  const Rect placed = KeepBesideFrame(rect, area, frame);
  MoveWindow(window_, placed.left, placed.top, placed.right - placed.left,
             placed.bottom - placed.top, true);
}

intptr_t MacroRecorderWindow::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                         LParam lParam) {
  (void)lParam;
  switch (message) {
    case kMsgInitDialog:
      return 1;
    case kMsgActivate: {
      const bool active = LowWord(wParam) != kWaInactive;
      NoteModelessDialogActivation(dialog, active);
      // The flag pairs each push with one pop, so repeated activation messages of the same kind
      // cannot unbalance the help context stack.
      if (active && !helpPushed_) {
        PushHelpContext(kRecordingDialog);
        helpPushed_ = true;
      } else if (!active && helpPushed_) {
        PopHelpContext();
        helpPushed_ = false;
      }
      return 0;
    }
    // Closing only tells the recorder to stop. Returning 1 marks the message as handled, and the
    // window is not destroyed here.
    case kMsgClose:
      recorder_->stopRecording();
      return 1;
    case kMsgCommand: {
      const auto id = static_cast<int>(LowWord(wParam));
      const auto code = HighWord(wParam);
      switch (id) {
        case kRecordingScriptBox:
          // The user's own edit: the next event starts a statement of its own.
          if (code == kEnChange && updating_ == 0) recorder_->forgetPending();
          return 0;
        case kRecordingPauseButton:
          // Buttons can send other notices than clicks, such as focus changes, and those must not
          // toggle the pause.
          if (code == kBnClicked) recorder_->togglePause();
          return 1;
        case kRecordingViewButton:
          if (code == kBnClicked) toggleView();
          return 1;
        case kRecordingInsertButton:
          recorder_->showInsertMenu();
          return 1;
        case kSaveButton:
          recorder_->saveRecording(dialog);
          return 1;
        case kCancelButton:
          recorder_->stopRecording();
          return 1;
        default:
          return 0;
      }
    }
    default:
      return 0;
  }
}

}  // namespace norvane::scripting
