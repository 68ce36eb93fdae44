// Texts of windows and dialog items, and the one-line dialog-item helpers.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/StoredTextWindows.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// A window of the layer as stored text code sees it.
class LayerTextWindow final : public StoredTextWindow {
 public:
  // Adapts a window handle to the interface GetWindowTextStored reads from. It keeps the handle
  // without owning it, so the window has to outlive the adapter.
  explicit LayerTextWindow(WindowHandle window) : window_(window) {}
  int textLength() override {
    return static_cast<int>(SendMessage(window_, kMsgGetTextLength, 0, 0));
  }
  int getText(char16_t* buffer, int size) override {
    // Refuses a buffer without room before the size is cast to the unsigned WParam, where a
    // negative one would become huge.
    if (buffer == nullptr || size <= 0) return 0;
    return static_cast<int>(SendMessage(window_, kMsgGetText, static_cast<WParam>(size),
                                        reinterpret_cast<LParam>(buffer)));
  }
  void setText(const char16_t* text) override { SetWindowText(window_, std::u16string_view(text)); }

 private:
  WindowHandle window_;
};

// One buffer serves every GetWindowTextToBufferW call that brings none of its own. A text returned
// from it holds until the next such call.
ByteBuffer& sharedWideBuffer() {
  static ByteBuffer buffer;
  return buffer;
}

// At most limit characters of the window's text.
std::u16string textUpTo(WindowHandle window, int limit) {
  // The extra character is room for the terminator: a limit of 127 asks for 128.
  std::u16string text(static_cast<size_t>(limit) + 1, u'\0');
  const LResult got =
      SendMessage(window, kMsgGetText, text.size(), reinterpret_cast<LParam>(text.data()));
  // Drops the unused tail and the terminator. A zero or negative answer gives an empty text, and
  // the count is capped at the limit in any case.
  text.resize(got > 0 ? static_cast<size_t>(std::min<LResult>(got, limit)) : 0);
  return text;
}

void setWide(WindowHandle window, const SimpleWString& text) {
  SetWindowText(window, std::u16string_view(text.text()));
}

// The format comes from the string resource, so the arguments have to match its placeholders in
// number and type; the compiler cannot check this. The caller starts and ends args.
SimpleWString formatResource(std::uint32_t id, va_list args) {
  char16_t format[256] = {};
  LoadInstalledUiStringW(id, format, 256);
  SimpleWString out;
  FormatWideStringV(out, format, args);
  return out;
}

}  // namespace

void SetWindowTextNoFlicker(WindowHandle window, const char* text) {
  // Redrawing is off while the text changes, so no intermediate state is painted. The change is
  // not shown by itself afterwards, which is why the window is invalidated after redrawing is on
  // again, without erasing the background.
  SendMessage(window, kMsgSetRedraw, 0, 0);
  SetWindowText(window, std::u16string_view(AnsiToUtf16Text(text != nullptr ? text : "")));
  SendMessage(window, kMsgSetRedraw, 1, 0);
  InvalidateRect(window, nullptr, false);
}

void SetWindowTextRes(WindowHandle window, std::uint32_t id) {
  char text[100] = {};
  // Id 0 loads nothing and the zero-filled array stands as the empty text, which clears the
  // window.
  if (id != 0) LoadInstalledUiString(id, text, sizeof text);
  SetWindowTextNoFlicker(window, text);
}

// The formatting uses up args, so the caller must not read from it again and still has to call
// va_end. With size 10 at most 9 characters and the terminator are written.
void FormatUiStringV(std::uint32_t id, char* out, int size, va_list args) {
  if (out == nullptr || size <= 0) return;
  char format[256] = {};
  LoadInstalledUiString(id, format, sizeof format);
  std::vsnprintf(out, static_cast<size_t>(size), format, args);
}

void SetWindowTextResFmt(WindowHandle window, std::uint32_t id, ...) {
  char text[300] = {};
  va_list args;
  va_start(args, id);
  FormatUiStringV(id, text, sizeof text, args);
  va_end(args);
  // Converted from 8-bit text and set directly, without switching redrawing off as
  // SetWindowTextNoFlicker does.
  SetWindowText(window, std::u16string_view(AnsiToUtf16Text(text)));
}

void SetDlgItemTextFmt(WindowHandle dialog, int item, std::uint32_t id, ...) {
  va_list args;
  va_start(args, id);
  const SimpleWString text = formatResource(id, args);
  va_end(args);
  SetDlgItemText(dialog, item, std::u16string_view(text.text()));
}

void SetWindowTextFmt(WindowHandle window, std::uint32_t id, ...) {
  va_list args;
  va_start(args, id);
  const SimpleWString text = formatResource(id, args);
  va_end(args);
  setWide(window, text);
}

void CopyWindowTextW(WindowHandle target, WindowHandle source) {
  SetWindowText(target, std::u16string_view(GetWindowText(source)));
}

// The text is set again even if from does not occur in it, so 1 means that there was a text, not
// that it changed.
int ReplaceCharInWindowText(WindowHandle window, char16_t from, char16_t to) {
  std::u16string text = textUpTo(window, 127);
  if (text.empty()) return 0;
  std::replace(text.begin(), text.end(), from, to);
  SetWindowText(window, std::u16string_view(text));
  return 1;
}

void ToggleMnemonicMarkers(WindowHandle window, bool restore) {
  // The control reports its own kind. One that reports neither button nor static, such as an edit,
  // keeps its text, where a '&' is ordinary content.
  const LResult code = SendMessage(window, kMsgGetDlgCode, 0, 0);
  if ((code & (kDlgcButton | kDlgcStatic)) == 0) return;
  std::u16string text = textUpTo(window, 254);
  const char16_t from = restore ? u'|' : u'&', to = restore ? u'&' : u'|';
  // Leaving here without setting the text spares the control a needless repaint.
  if (text.find(from) == std::u16string::npos) return;
  std::replace(text.begin(), text.end(), from, to);
  SetWindowText(window, std::u16string_view(text));
}

// The result is never null, so callers can use it as a string at once. The text lies in the given
// or shared buffer and must not be freed by them.
const char* GetWindowTextToBuffer(WindowHandle window, ByteBuffer* buffer) {
  LayerTextWindow text(window);
  const char* stored = GetWindowTextStored(text, buffer);
  return stored != nullptr ? stored : "";
}

const char16_t* GetWindowTextToBufferW(WindowHandle window, ByteBuffer* buffer) {
  ByteBuffer& target = buffer != nullptr ? *buffer : sharedWideBuffer();
  const std::u16string text = GetWindowText(window);
  // Counted in bytes with the terminator: five characters take 12 bytes.
  const std::int64_t bytes = static_cast<std::int64_t>((text.size() + 1) * sizeof(char16_t));
  std::uint8_t* block = target.reserve(bytes);
  // The literal stands in when the buffer cannot grow, so the result is not null but does not
  // point into the buffer either.
  if (block == nullptr) return u"";
  std::memcpy(block, text.c_str(), static_cast<size_t>(bytes));
  return reinterpret_cast<const char16_t*>(block);
}

SimpleWString GetWindowTextAsString(WindowHandle window) {
  const std::u16string text = GetWindowText(window);
  return SimpleWString(text.c_str());
}

// In C:\dir\a the backslashes are at 2 and 6 and the length is 8. Left from 6 gives 2 and left
// from 2 gives 0; right from 2 gives 6 and right from 6 gives 8. The search starts beside
// position, not at it, so repeated steps move on instead of stopping at the same backslash.
int PathWordBreakProc(const char16_t* text, int position, int length, int code) {
  if (text == nullptr) return 0;
  switch (code) {
    case kWbLeft:
      for (int i = position - 1; i >= 0; --i) {
        if (text[i] == u'\\') return i;
      }
      return 0;
    case kWbRight:
      for (int i = position + 1; i < length; ++i) {
        if (text[i] == u'\\') return i;
      }
      return length;
    case kWbIsDelimiter:
      return position >= 0 && position < length && text[position] == u'\\' ? 1 : 0;
    default:
      return 0;
  }
}

// 0 for a missing item, otherwise whatever EnableWindow reports; a 0 therefore does not tell the
// two apart.
int EnableDlgItem(WindowHandle dialog, int item, bool enable) {
  const WindowHandle control = GetDlgItem(dialog, item);
  return control == 0 ? 0 : (EnableWindow(control, enable) ? 1 : 0);
}

void EnableAndShowDlgItem(WindowHandle dialog, int item, bool enable) {
  const WindowHandle control = GetDlgItem(dialog, item);
  if (control == 0) return;
  EnableWindow(control, enable);
  // Shown without activation, so that revealing an item does not take the activation away from
  // where it is.
  ShowWindow(control, enable ? kSwShowNoActivate : kSwHide);
}

int IsDlgItemEnabled(WindowHandle dialog, int item) {
  const WindowHandle control = GetDlgItem(dialog, item);
  return control != 0 && IsWindowEnabled(control) ? 1 : 0;
}

int IsDlgItemVisible(WindowHandle dialog, int item) {
  const WindowHandle control = GetDlgItem(dialog, item);
  return control != 0 && IsWindowVisible(control) ? 1 : 0;
}

void GetDlgItemRect(WindowHandle dialog, int item, Rect* rect) {
  if (rect == nullptr) return;
  *rect = Rect{};
  // The rectangle has been zeroed already, so a missing item leaves zeros and not the caller's old
  // values.
  const WindowHandle control = GetDlgItem(dialog, item);
  if (control == 0 || !GetWindowRect(control, rect)) return;
  Point corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
  // GetWindowRect gave screen coordinates; both corners are mapped into the dialog's client area.
  MapWindowPoints(0, dialog, corners, 2);
  *rect = Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void UpdateEditScrollBar(WindowHandle dialog, int item) {
  if (dialog == 0) return;
  const WindowHandle edit = GetDlgItem(dialog, item);
  if (edit == 0) return;
  Rect format;
  SendMessage(edit, kEmGetRect, 0, reinterpret_cast<LParam>(&format));
  const DcHandle dc = GetDC(edit);
  // The text metrics describe the font selected in the DC, so the edit's own font has to be
  // selected first. The previous one goes back before the DC is released.
  const GdiHandle font = static_cast<GdiHandle>(SendMessage(edit, kMsgGetFont, 0, 0));
  const GdiHandle old = font != 0 ? SelectObject(dc, font) : 0;
  TextMetrics metrics;
  // A failed or zero measurement becomes 1, which keeps the division below from dividing by zero.
  const int lineHeight = GetTextMetrics(dc, &metrics) && metrics.height > 0 ? metrics.height : 1;
  if (old != 0) SelectObject(dc, old);
  ReleaseDC(edit, dc);
  const LResult lines = SendMessage(edit, kEmGetLineCount, 0, 0);
  // Only whole lines count as fitting: a height of 50 with lines of 16 holds 3, so a fourth line
  // brings the bar.
  ShowScrollBar(edit, kSbVert, lines > format.height() / lineHeight);
}

LResult ComboSelectExact(WindowHandle combo, std::u16string_view text) {
  // A string view need not end in a NUL, but the message takes a terminated string, hence the
  // copy.
  const std::u16string wanted(text);
  const LResult index = SendMessage(combo, kCbFindStringExact, static_cast<WParam>(-1),
                                    reinterpret_cast<LParam>(wanted.c_str()));
  // The index is passed on even when nothing was found, so a failed search affects the present
  // selection too.
  SendMessage(combo, kCbSetCurSel, static_cast<WParam>(index), 0);
  return index;
}

LResult ListSelectExact(WindowHandle list, std::u16string_view text, int start) {
  const std::u16string wanted(text);
  // With several equal entries, start decides which is found; the control gets it as it is.
  const LResult index = SendMessage(list, kLbFindStringExact, static_cast<WParam>(start),
                                    reinterpret_cast<LParam>(wanted.c_str()));
  SendMessage(list, kLbSetCurSel, static_cast<WParam>(index), 0);
  return index;
}

void FillRectWithDialogBrush(DcHandle dc, WindowHandle control, const Rect& rect) {
  const WindowHandle parent = GetParent(control);
  // The parent is asked as a dialog asked for its own background, so the fill blends in with it.
  // The brush stays the parent's and is not deleted here; without one nothing is drawn.
  const auto brush = static_cast<GdiHandle>(SendMessage(
      parent, kMsgCtlColorDialog, static_cast<WParam>(dc), static_cast<LParam>(parent)));
  if (brush != 0) FillRect(dc, rect, brush);
}

GdiHandle PrepareWindowBrush(WindowHandle, GdiHandle brush) {
  // Brushes here are aligned to the DC's brush origin at every fill:
  // nothing is realised, so nothing needs undoing.
  return brush;
}

WindowHandle GetActiveMDIChild(WindowHandle mdiClient) {
  return static_cast<WindowHandle>(SendMessage(mdiClient, kMsgMdiGetActive, 0, 0));
}

int RegisterWindowClass(const WindowClass& windowClass) {
  const PlatformStatus status = RegisterClass(windowClass);
  if (status == kPlatformOk) return 1;
  // The same name with another procedure is a failure, because windows of that class would run
  // foreign code instead of windowClass.proc.
  return status == kPlatformExists && GetClassWindowProc(windowClass.name) == windowClass.proc ? 1
                                                                                               : 0;
}

std::uint32_t GetPrivateBroadcastMessage() {
  // Registered on the first call and kept, so later calls cost no registration.
  static const std::uint32_t message = RegisterWindowMessage("Norvane");
  return message;
}

// A single number goes to second: "3" gives (0, 3). In "2 + 5" the 2 begins numbers[0], the blank
// ends it, and after the '+' the 5 begins numbers[1], giving (2, 5). On a return of 0 neither
// output is written, so callers keep their old values.
int ParseFuzzinessText(WindowHandle dialog, int item, int* first, int* second) {
  const std::u16string text = textUpTo(GetDlgItem(dialog, item), 11);
  int numbers[2] = {0, 0};
  int count = 0;  // numbers begun: the one being read is numbers[count - 1]
  bool plus = false, inNumber = false;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      if (!inNumber) {
        // Also keeps count at 2 or less, and with it the index into numbers within range.
        if (count == 2 || (count == 1 && !plus)) return 0;  // "1 2": a number without its '+'
        ++count;
        inNumber = true;
      }
      int& n = numbers[count - 1];
      n = n * 10 + (c - u'0');
      // Checked after each digit, so n is at most 50 before the next one and cannot pass 509; no
      // overflow is possible however many digits follow.
      if (n > 50) return 0;
    } else if (c == u' ') {
      inNumber = false;
    } else if (c == u'+') {
      if (plus) return 0;
      plus = true;
      inNumber = false;
    } else {
      return 0;
    }
  }
  if (first != nullptr) *first = count == 2 ? numbers[0] : 0;
  if (second != nullptr) *second = count == 2 ? numbers[1] : numbers[0];
  return 1;
}

}  // namespace norvane
