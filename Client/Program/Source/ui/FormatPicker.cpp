/*
 * Runs a composite window that fills a combo box with format names as a server request delivers
 * them, and shows the description of the name chosen. Starting a listing creates two sinks and a
 * list request; names arrive in one sink, descriptions in the other, and the request's status
 * callback updates the status line. Requests, sinks and the name still to be selected live in one
 * global state, so a second live picker would disturb the first. The start message must come
 * before a name is selected, because starting a listing drops a pending selection.
 */
#include "Client/Program/Source/ui/FormatPicker.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

namespace {

constexpr std::uint32_t kComboStyle = 0x50B00441;
constexpr std::uint32_t kWsExStaticEdge = 0x00020000;
constexpr std::uint32_t kEsAutoVScroll = 0x0040;
constexpr std::uint32_t kListingFailedString = IDS_FORMATS_LISTING_FAILED;
constexpr std::uint32_t kListingString = IDS_PRGS_LISTING_FORMATS;
constexpr std::uint32_t kNativeFormatString = IDS_NATIVE_FORMAT;

// With null functions a listing cannot start, and the picker shows the failure text instead.
FormatPickerRequests g_requests = {nullptr, nullptr};

WindowHandle comboOf(WindowHandle picker) { return GetDlgItem(picker, kPickerComboItem); }

// String id 0 loads nothing, so the item's text becomes empty.
void setItemString(WindowHandle picker, int item, std::uint32_t stringId) {
  char16_t text[128] = {};
  if (stringId != 0) LoadUiStringW(stringId, text, 128);
  SetDlgItemText(picker, item, std::u16string_view(text));
}

// The message is sent, not posted, so the parent has handled it when this returns. Its low word is
// the picker's own control id and its high word the code, as with a standard control.
void notifyParent(WindowHandle picker, std::uint32_t code) {
  SendMessage(GetParent(picker), kMsgCommand,
              MakeWParam(static_cast<std::uint32_t>(GetDlgCtrlID(picker)), code),
              static_cast<LParam>(picker));
}

// Keeps window handles rather than pointers, since whoever holds a reference can keep the sink
// beyond the life of the picker.
class ListSink final : public ServerSink {
 public:
  ListSink(WindowHandle picker, WindowHandle combo) : picker_(picker), combo_(combo) {}
  int receive(const void* data, std::size_t length) override;

 private:
  WindowHandle picker_;
  WindowHandle combo_;
  // Widest entry so far in pixels. It starts again from 0 with the new sink of each listing.
  int widest_ = 0;
};

class DescriptionSink final : public ServerSink {
 public:
  explicit DescriptionSink(WindowHandle picker) : picker_(picker) {}
  int receive(const void* data, std::size_t length) override;

 private:
  WindowHandle picker_;
};

// The one live picker's listing.
struct PickerState {
  // A reference owned by the picker; listCallback belongs to it, and both are given up together.
  IRConv* listRequest = nullptr;
  ConvCallbackNode* listCallback = nullptr;
  // Null also while no description is being waited for, as when it was delivered at once.
  IRConv* descriptionRequest = nullptr;
  ListSink* listSink = nullptr;
  DescriptionSink* descriptionSink = nullptr;
  // True while a requested name may still have to be selected as entries arrive.
  bool selectionPending = false;
  // Keeps the end of the listing from clearing a description that is already on display.
  bool descriptionArrived = false;
  // A copy, because the caller's string need not last until the name arrives. It holds at most 63
  // bytes and a terminator.
  char pendingName[kPickerNameBytes] = {};
};

PickerState g_picker;

std::u16string storedToWide(const void* data, std::size_t length) {
  return AnsiToUtf16Text(std::string_view(static_cast<const char*>(data), length));
}

// Selects a name in the combo box; true when something was selected.
bool selectFormatName(WindowHandle picker, const char* name) {
  // Posted, so the description is looked up only after the selection below has changed the combo
  // box's text.
  PostLocalMessage(picker, kMsgCommand, MakeWParam(kPickerUpdateDescription, 0), 0);
  const WindowHandle combo = comboOf(picker);
  if (name == nullptr) {
    SendMessage(combo, kCbSetCurSel, static_cast<WParam>(-1), 0);
    g_picker.pendingName[0] = '\0';
    return false;
  }
  // The retries pass pendingName itself, and copying a buffer onto itself with strncpy is
  // undefined.
  if (name != g_picker.pendingName) {
    std::strncpy(g_picker.pendingName, name, kPickerNameBytes - 1);
    g_picker.pendingName[kPickerNameBytes - 1] = '\0';
  }
  // The format without a name (and "((native))") is the first entry.
  if (name[0] == '\0' || name[0] == '(') {
    // Fails while the list is still empty, so a pending selection waits for the first entry.
    return SendMessage(combo, kCbSetCurSel, 0, 0) != kCbErr;
  }
  // The search covers the whole list and matches the beginning of an entry without regard to case:
  // "full" selects "Full view". The message is sent, so the local string lives long enough.
  const std::u16string wide = AnsiToUtf16Text(name);
  return SendMessage(combo, kCbSelectString, static_cast<WParam>(-1),
                     reinterpret_cast<LParam>(wide.c_str())) != kCbErr;
}

// The chosen name without blanks around it; a text beginning with '('
// names the format without a name and counts as empty.
int getFormatName(WindowHandle picker, std::size_t size, char* buffer) {
  // Only an unusable buffer gives -1. An empty name gives 0, which is a valid choice.
  if (buffer == nullptr || size == 0) return -1;
  std::string name = Utf16ToAnsiText(GetWindowText(comboOf(picker)));
  // For "  Brief  " the first non-blank is at 2, which leaves "Brief  "; its last non-blank is at
  // 4, so erasing from 5 gives "Brief". For blanks alone the search finds npos, and npos + 1 wraps
  // to 0, which is a valid position in the empty string.
  const auto first = name.find_first_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first);
  name.erase(name.find_last_not_of(' ') + 1);
  if (!name.empty() && name[0] == '(') name.clear();
  // A name too long for the buffer is cut to leave room for the terminator, and the result is the
  // length after the cut.
  const std::size_t count = std::min(name.size(), size - 1);
  std::memcpy(buffer, name.data(), count);
  buffer[count] = '\0';
  return static_cast<int>(count);
}

// Adds one entry per call, widens the horizontal scroll range when needed and then retries a
// pending selection.
int ListSink::receive(const void* data, std::size_t length) {
  if (!IsWindow(combo_)) return 0;
  std::u16string name = storedToWide(data, length);
  // The format without a name is stored as empty text; it needs a visible label in the list.
  if (name.empty()) {
    char16_t native[64] = {};
    LoadUiStringW(kNativeFormatString, native, 64);
    name = native;
  }
  DcHandle dc = GetDC(combo_);
  // Text is measured in the font selected into the device context, so the library font goes in
  // first. The previous one is put back before the context is released.
  const GdiHandle previous = SelectObject(dc, GetLibraryNormalFont());
  Size extent;
  GetTextExtentPoint32(dc, name, &extent);
  SelectObject(dc, previous);
  ReleaseDC(combo_, dc);
  const int width = extent.cx + GetSystemMetrics(kSmCxFrame);
  // The extent only grows: widths of 50, 80 and 60 send 50 and 80.
  if (width > widest_) {
    widest_ = width;
    SendMessage(combo_, kCbSetHorizontalExtent, static_cast<WParam>(width), 0);
  }
  SendMessage(combo_, kCbAddString, 0, reinterpret_cast<LParam>(name.c_str()));
  // Tried after each new entry. Once a selection succeeds, later entries no longer move it.
  if (g_picker.selectionPending && selectFormatName(picker_, g_picker.pendingName)) {
    g_picker.selectionPending = false;
  }
  return 0;
}

// May be called from within the request function itself, when the description is already at hand.
int DescriptionSink::receive(const void* data, std::size_t length) {
  if (!IsWindow(picker_)) return 0;
  SetDlgItemText(picker_, kPickerDescriptionItem, storedToWide(data, length));
  g_picker.descriptionArrived = true;
  return 0;
}

// Gives up the requests before the sinks they deliver to. Every pointer is null afterwards, so a
// second call, such as a new listing followed by the window's destruction, finds nothing left to
// release twice.
void releaseFormatPicker() {
  if (g_picker.listRequest != nullptr) {
    IRConv::releaseWithCallback(g_picker.listRequest, g_picker.listCallback);
  }
  g_picker.listRequest = nullptr;
  g_picker.listCallback = nullptr;
  IRConv::SafeRelease(g_picker.descriptionRequest);
  g_picker.descriptionRequest = nullptr;
  if (g_picker.listSink != nullptr) g_picker.listSink->release();
  if (g_picker.descriptionSink != nullptr) g_picker.descriptionSink->release();
  g_picker.listSink = nullptr;
  g_picker.descriptionSink = nullptr;
}

// The user pointer carries the window handle as a number, so it can be tested even after the
// window is gone.
void listStatus(void* user, std::uint32_t status) {
  const auto picker = static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(user));
  if (!IsWindow(picker)) return;
  switch (StatusState(status)) {
    case kStateDone:
      // Last attempt for a name that matched none of the entries as they came in.
      if (g_picker.selectionPending) selectFormatName(picker, g_picker.pendingName);
      if (!g_picker.descriptionArrived) SetDlgItemText(picker, kPickerDescriptionItem, u"");
      SetDlgItemText(picker, kPickerStatusItem, u"");
      break;
    case kStateFailed:
      setItemString(picker, kPickerStatusItem, kListingFailedString);
      // A failed server closes the dialog that holds the picker.
      if (g_picker.listRequest != nullptr &&
          IRConv::serverFailureCode(g_picker.listRequest) != kStatusOk) {
        // Posted, so this callback returns before the parent closes the dialog, which would
        // release the very request reporting its status.
        PostLocalMessage(GetParent(picker), kMsgCommand, MakeWParam(kIdCancel, 0), 0);
      }
      break;
    default:
      break;
  }
}

// Ends any earlier listing first, so its callback and sinks cannot mix with the new ones.
void startFormatListing(WindowHandle picker, LParam selector) {
  releaseFormatPicker();
  g_picker.selectionPending = false;
  g_picker.descriptionArrived = false;
  g_picker.descriptionSink = new DescriptionSink(picker);
  g_picker.listSink = new ListSink(picker, comboOf(picker));
  // Slot 0 must already hold the owner; the start message stores it just before calling here.
  void* owner = reinterpret_cast<void*>(GetWindowData(picker, 0));
  if (g_picker.listSink != nullptr && g_requests.requestFormatList != nullptr) {
    g_picker.listRequest = g_requests.requestFormatList(owner, selector, g_picker.listSink);
  }
  // Reached with null both when no function is installed and when the function could not start a
  // request.
  if (g_picker.listRequest == nullptr) {
    setItemString(picker, kPickerStatusItem, kListingFailedString);
    return;
  }
  // Set before the callback is added, so a status reported from then on replaces this text and is
  // not overwritten by it.
  setItemString(picker, kPickerStatusItem, kListingString);
  IRConv::addCallback(g_picker.listRequest, &g_picker.listCallback, listStatus,
                      reinterpret_cast<void*>(static_cast<uintptr_t>(picker)));
}

// A null request is not taken as a failure here, since the description may already have gone to
// the sink during the call.
void updateFormatDescription(WindowHandle picker) {
  char name[kPickerNameBytes] = {};
  // The former request is held until the new one has been asked for and is released last. The
  // field is cleared meanwhile, so it does not keep a pointer about to be released.
  IRConv* previous = g_picker.descriptionRequest;
  g_picker.descriptionRequest = nullptr;
  if (getFormatName(picker, sizeof name, name) < 0) {
    SetDlgItemText(picker, kPickerDescriptionItem, u"");
  } else if (g_picker.descriptionSink != nullptr &&
             g_requests.requestFormatDescription != nullptr) {
    void* owner = reinterpret_cast<void*>(GetWindowData(picker, 0));
    g_picker.descriptionRequest =
        g_requests.requestFormatDescription(owner, name, g_picker.descriptionSink);
  }
  IRConv::SafeRelease(previous);
}

// Works from the bottom up: a status line, two lines of description above it, and the rest for the
// combo box. With a client height of 180, a line of 16 and a border of 1, the status starts at
// 163, the description at 127, and the combo box is 126 high.
void layoutFormatPicker(WindowHandle picker) {
  Rect client;
  GetClientRect(picker, &client);
  DcHandle dc = GetDC(picker);
  const GdiHandle previous = SelectObject(dc, GetLibraryNormalFont());
  TextMetrics metrics;
  GetTextMetrics(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(picker, dc);
  const int line = metrics.height + metrics.externalLeading;
  const int border = GetSystemMetrics(kSmCyBorder);
  const int statusTop = client.bottom - (line + border);
  const int editTop = statusTop - 2 * (line + 2 * border);
  MoveWindow(GetDlgItem(picker, kPickerStatusItem), 0, statusTop, client.width(), line + border,
             true);
  MoveWindow(GetDlgItem(picker, kPickerDescriptionItem), 0, editTop, client.width(),
             statusTop - editTop, true);
  // In a very low window the rest would be negative; it is held at 0.
  MoveWindow(comboOf(picker), 0, 0, client.width(), std::max(editTop - border, 0), true);
}

// The children start with no size and get their places from the size message. The combo box is not
// given the font here; it gets one when a font message sent to the picker is passed on.
void createChildren(WindowHandle picker) {
  CreateWindowEx(0, "ComboBox", "", kComboStyle, 0, 0, 0, 0, picker, kPickerComboItem, nullptr);
  CreateWindowEx(kWsExStaticEdge, "Edit", "",
                 kWsChild | kWsVisible | kWsVScroll | kEsMultiline | kEsAutoVScroll | kEsReadOnly,
                 0, 0, 0, 0, picker, kPickerDescriptionItem, nullptr);
  CreateWindowEx(0, "Static", "", kWsChild | kWsVisible, 0, 0, 0, 0, picker, kPickerStatusItem,
                 nullptr);
  const auto font = static_cast<WParam>(GetLibraryNormalFont());
  SendMessage(GetDlgItem(picker, kPickerDescriptionItem), kMsgSetFont, font, 0);
  SendMessage(GetDlgItem(picker, kPickerStatusItem), kMsgSetFont, font, 0);
}

// The combo box's notifications as the picker's own to its parent.
void onComboCommand(WindowHandle picker, std::uint32_t code) {
  // The parent is told 1 for a changed text, 2 for a double click and 5 when the focus leaves. A
  // new selection reaches it as 1, by way of the posted edit change.
  switch (code) {
    case kCbnDoubleClick:
      notifyParent(picker, 2);
      break;
    case kCbnKillFocus:
      notifyParent(picker, 5);
      break;
    case kCbnEditChange:
      PostLocalMessage(picker, kMsgCommand, MakeWParam(kPickerUpdateDescription, 0), 0);
      notifyParent(picker, 1);
      break;
    case kCbnSelChange:
      // Again as a text change once the combo box has its new text.
      PostLocalMessage(picker, kMsgCommand, MakeWParam(kPickerComboItem, kCbnEditChange),
                       static_cast<LParam>(comboOf(picker)));
      break;
    default:
      break;
  }
}

LResult pickerProc(WindowHandle picker, std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgCreate:
      createChildren(picker);
      return 0;
    case kPickerStartListing: {
      SetWindowData(picker, 0, static_cast<intptr_t>(wParam));
      const WindowHandle combo = comboOf(picker);
      // One less than the name buffers, which leaves room for the terminator.
      SendMessage(combo, kCbLimitText, kPickerNameBytes - 1, 0);
      SendMessage(combo, kCbSetCurSel, static_cast<WParam>(-1), 0);
      startFormatListing(picker, lParam);
      return 0;
    }
    case kPickerSelectName:
      // Set before trying, so a name not listed yet is selected when its entry arrives. The result
      // says only whether it could be selected now.
      g_picker.selectionPending = true;
      return selectFormatName(picker, reinterpret_cast<const char*>(lParam)) ? 1 : 0;
    case kPickerGetName:
      return getFormatName(picker, wParam, reinterpret_cast<char*>(lParam));
    // Passed on so that the picker's window text is the combo box's text, and a font set on the
    // picker reaches the list.
    case kMsgGetText:
    case kMsgGetTextLength:
    case kMsgSetFont:
      return SendMessage(comboOf(picker), message, wParam, lParam);
    case kMsgSetFocus:
      SetFocus(comboOf(picker));
      return 0;
    // Skips the default erasing of the picker's background.
    case kMsgEraseBackground:
      return 0;
    case kMsgCommand:
      if (LowWord(wParam) == static_cast<std::uint32_t>(kPickerUpdateDescription)) {
        updateFormatDescription(picker);
      } else if (LowWord(wParam) == static_cast<std::uint32_t>(kPickerComboItem)) {
        onComboCommand(picker, HighWord(wParam));
      }
      return 0;
    case kMsgCtlColorStatic: {
      // Only the status line gets button colours; other children fall through to the default
      // handling.
      if (GetDlgCtrlID(static_cast<WindowHandle>(lParam)) != kPickerStatusItem) break;
      const auto dc = static_cast<DcHandle>(wParam);
      SetTextColor(dc, GetSysColor(kColorBtnText));
      SetBkColor(dc, GetSysColor(kColorBtnFace));
      return static_cast<LResult>(GetSysColorBrush(kColorBtnFace));
    }
    case kMsgSize:
      layoutFormatPicker(picker);
      return 0;
    // Drops the callback and requests that would otherwise outlast the window.
    case kMsgDestroy:
      releaseFormatPicker();
      return 0;
    default:
      break;
  }
  return DefWindowProc(picker, message, wParam, lParam);
}

}  // namespace

// With null, both functions become null, so the next listing reports failure. A listing already
// running keeps its request.
void InstallFormatPickerRequests(const FormatPickerRequests* requests) {
  g_requests = requests != nullptr ? *requests : FormatPickerRequests{nullptr, nullptr};
}

int RegisterFormatPickerClass() {
  WindowClass pickerClass;
  pickerClass.name = kFormatPickerClass;
  pickerClass.proc = pickerProc;
  // The one slot holds the owner object.
  pickerClass.dataSlots = 1;
  return UiRegisterClass(pickerClass);
}

}  // namespace norvane
