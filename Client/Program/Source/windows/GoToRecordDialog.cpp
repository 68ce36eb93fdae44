/*
 * Asks for a record number and sends the record window there. The text is parsed again at each
 * edit, and the result, from 1 to the count or 0 for unusable input, decides whether OK can be
 * pressed. Positions inside the program start at 0 while the user sees them from 1, so one is
 * added for display and taken off again when the message is sent.
 */
#include "Client/Program/Source/windows/GoToRecordDialog.h"

#include <cstdio>
#include <string>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// Serves both as the edit field's limit and as the parser's own check.
constexpr int kGoToRecordTextLimit = 16;

std::u16string Decimal(long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", value);
  return Utf8ToUtf16(text);
}

}  // namespace

// Returns 0 for anything but digits making a number from 1 to count. With a count of 25, "007"
// gives 7, while "26" reaches 2, then 26, and is refused. Stopping as soon as the count is passed
// also keeps the value from overflowing.
std::int32_t ParseGoToRecordText(std::u16string_view text, std::int32_t count) {
  if (text.empty() || text.size() > kGoToRecordTextLimit) return 0;
  std::int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c - u'0');
    if (value > count) return 0;
  }
  return value >= 1 ? static_cast<std::int32_t>(value) : 0;
}

GoToRecordDialog::GoToRecordDialog(PerWindow* window, std::int32_t position, std::int32_t count)
    : UiModalDialog(kGoToRecordDialog,
                    window != nullptr ? GetParent(GetParent(window->window)) : 0),
      window_(window),
      position_(position),
      count_(count) {}

intptr_t GoToRecordDialog::onInitDialog() {
  SendMessage(GetDlgItem(window, kGoToRecordEdit), kEmLimitText, kGoToRecordTextLimit, 0);
  SetDlgItemText(window, kGoToRecordEdit, Decimal(position_ + 1));
  // "of %lu" with the count.
  const std::u16string format = GetDlgItemText(window, kGoToRecordCount);
  const std::size_t at = format.find(u"%lu");
  std::u16string counted = format;
  if (at != std::u16string::npos) counted.replace(at, 3, Decimal(count_));
  SetDlgItemText(window, kGoToRecordCount, counted);
  // Bottom on the top of the frame's status window, left on its left: the
  // bottom of the dialog's frame, title bar and borders counted.
  const WindowHandle status = TheFrame().statusWindow;
  Rect band;
  Rect self;
  if (status != 0 && GetWindowRect(status, &band) && GetWindowFrameRect(window, &self)) {
    SetWindowPos(window, 0, band.left, band.top - self.height(), 0, 0,
                 kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
  }
  // Run last, so that OK is enabled or disabled for the number just filled in.
  textChanged();
  return 1;
}

intptr_t GoToRecordDialog::dialogProc(std::uint32_t message, WParam wParam, LParam) {
  if (message == kMsgCommand && LowWord(wParam) == kGoToRecordEdit &&
      HighWord(wParam) == kEnChange) {
    textChanged();
    return 1;
  }
  return 0;
}

void GoToRecordDialog::textChanged() {
  chosen_ = ParseGoToRecordText(GetDlgItemText(window, kGoToRecordEdit), count_);
  EnableWindow(GetDlgItem(window, kIdOk), chosen_ != 0);
}

void GoToRecordDialog::onOK() {
  // Reads the field once more, so the jump uses the text as it stands now.
  textChanged();
  if (chosen_ == 0) return;
  // The dialog is ended before the window is told to move.
  EndDialog(window, kIdOk);
  if (window_ != nullptr && window_->window != 0) {
    SendMessage(window_->window, kRecordGoTo, kGoToPositionRecorded, chosen_ - 1);
  }
}

bool RunGoToRecord(PerWindow* window) {
  const std::int32_t count = SelectionCount(window);
  if (window == nullptr || count == 0) return false;
  GoToRecordDialog dialog(window, window->browsePosition, count);
  return dialog.runW();
}

}  // namespace norvane::windows
