/*
 * Decides whether a record window shows a guidance text in place of its panes, and does the
 * switch. UpdateMessagePane collects the window's state, has ChooseGuidance pick one kind and
 * hands it to ShowMessagePane, which creates the rich-text child on first need and keeps it for
 * later. PerWindow::guidanceKind remembers which text the pane holds, so the text is rebuilt only
 * when the kind changes. The pane is subclassed; OriginalProcs keeps the replaced window procedure
 * per pane until the pane is destroyed.
 */
#include "Client/Program/Source/windows/MessagePane.h"

#include <map>

#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PaneLayout.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/Window.h"
#include "Platform/ui/RichText.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kQuitWithoutSaving = 810;
constexpr int kTextLimit = 500;
constexpr std::uint32_t kServerFailedTail = IDS_CLOSE_THIS_WINDOW;

std::uint32_t StringOf(std::int32_t kind) {
  switch (kind) {
    case kGuidanceNoFormat:
      return 4400;
    case kGuidanceNoRecords:
      return 4401;
    case kGuidanceEmptySelection:
      return 4402;
    case kGuidanceFormatNotUsable:
      return 4403;
    case kGuidanceServerFailed:
      return 4404;
    case kGuidanceFormatFileMissing:
      return 4406;
    case kGuidanceFormatFileDamaged:
      return 4407;
    default:
      return 0;
  }
}

// The buffer has one place more than kTextLimit for the terminating zero. A length of zero or less
// gives an empty string, so a missing text adds nothing to the pane.
std::u16string LoadText(std::uint32_t id) {
  char16_t buffer[kTextLimit + 1] = {};
  const int length = LoadInstalledUiStringW(id, buffer, kTextLimit + 1);
  return std::u16string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Inserts text with each "{" switching bold on and each "}" off.
void InsertMarked(WindowHandle pane, const std::u16string& text, bool* bold) {
  std::u16string piece;
  for (char16_t c : text) {
    if (c == u'{' || c == u'}') {
      RichTextInsert(pane, piece, *bold);
      piece.clear();
      *bold = c == u'{';
    } else {
      piece += c;
    }
  }
  RichTextInsert(pane, piece, *bold);
}

// Mouse moves and right-button messages go to the record window in its
// coordinates; left and middle buttons are swallowed.
LResult MessagePaneSubclass(WindowHandle pane, std::uint32_t message, WParam wParam, LParam lParam);

// Keyed by pane, because each record window can have a pane of its own. ShowMessagePane adds the
// entry and kMsgNcDestroy removes it. There is no lock, so it depends on the UI thread rule.
std::map<WindowHandle, WindowProc>& OriginalProcs() {
  static std::map<WindowHandle, WindowProc> procs;
  return procs;
}

LResult MessagePaneSubclass(WindowHandle pane, std::uint32_t message, WParam wParam,
                            LParam lParam) {
  // The procedure is copied out of the map here, before the switch, so that kMsgNcDestroy can
  // erase the entry and still pass the message on. Without an entry, as for a message arriving
  // before ShowMessagePane has stored it, DefWindowProc answers.
  const auto found = OriginalProcs().find(pane);
  const WindowProc original = found != OriginalProcs().end() ? found->second : nullptr;
  switch (message) {
    case kMsgMouseMove:
    case kMsgRButtonDown:
    case kMsgRButtonUp:
    case kMsgRButtonDoubleClick: {
      // The halves are read as signed 16-bit values, since a point left of or above the pane is
      // negative: 0xFFFF has to become -1, not 65535.
      Point point{static_cast<std::int16_t>(LowWord(static_cast<uintptr_t>(lParam))),
                  static_cast<std::int16_t>(HighWord(static_cast<uintptr_t>(lParam)))};
      const WindowHandle parent = GetParent(pane);
      MapWindowPoints(pane, parent, &point, 1);
      return SendMessage(parent, message, wParam,
                         static_cast<LParam>(MakeWParam(static_cast<std::uint16_t>(point.x),
                                                        static_cast<std::uint16_t>(point.y))));
    }
    case kMsgLButtonDown:
    case kMsgLButtonUp:
    case kMsgLButtonDoubleClick:
    case kMsgMButtonDown:
    case kMsgMButtonUp:
    case kMsgMButtonDoubleClick:
      return 0;
    case kMsgNcDestroy: {
      // Erased with the pane's last message, so a later window that gets the same handle value
      // cannot find an old procedure.
      OriginalProcs().erase(pane);
      return original != nullptr ? original(pane, message, wParam, lParam)
                                 : DefWindowProc(pane, message, wParam, lParam);
    }
    default:
      return original != nullptr ? original(pane, message, wParam, lParam)
                                 : DefWindowProc(pane, message, wParam, lParam);
  }
}

void ShowPanes(PerWindow* window, bool show) {
  const int command = show ? kSwShowNa : kSwHide;
  const WindowHandle bar = GetDlgItem(window->window, kPageScrollBarId);
  // Showing depends on the layout: only hBack with extraTextOnly, otherwise hFront, and hBack too
  // when splitY is not 0. Hiding takes all of them whatever the layout, so a layout change while
  // the message is up leaves no pane behind.
  if (show) {
    if (window->extraTextOnly) {
      EnableWindow(window->hBack, true);
      ShowWindow(window->hBack, command);
    } else {
      EnableWindow(window->hFront, true);
      ShowWindow(window->hFront, command);
      if (window->splitY != 0) {
        EnableWindow(window->hBack, true);
        ShowWindow(window->hBack, command);
      }
    }
    if (bar != 0) {
      EnableWindow(bar, true);
      ShowWindow(bar, command);
    }
    return;
  }
  for (WindowHandle child : {window->hFront, window->hBack, bar}) {
    if (child == 0) continue;
    ShowWindow(child, kSwHide);
    EnableWindow(child, false);
  }
}

}  // namespace

// The first match wins, so the order is the priority. With an unnamed format and an empty
// selection the answer is kGuidanceNoFormat. The format's states count only when there is a
// format; without one the choice goes straight on to the selection. In edit mode an empty
// selection gives no guidance.
GuidanceKind ChooseGuidance(const GuidanceInputs& in) {
  if (in.serverFailed) return kGuidanceServerFailed;
  if (in.formatFileMissing) return kGuidanceFormatFileMissing;
  if (in.hasFormat) {
    if (in.formatDamaged) return kGuidanceFormatFileDamaged;
    if (in.formatNotUsable) return kGuidanceFormatNotUsable;
    if (in.formatUnnamed) return kGuidanceNoFormat;
  }
  if (in.selectionEmpty && !in.editMode) {
    return in.databaseHasRecords ? kGuidanceEmptySelection : kGuidanceNoRecords;
  }
  return kGuidanceNone;
}

GuidanceInputs GuidanceInputsOf(const PerWindow* window) {
  GuidanceInputs in;
  in.hasFormat = window->format != nullptr;
  in.editMode = (window->layoutFlags & kLayoutEditMode) != 0;
  in.selectionEmpty = SelectionRecordCount(window) == 0;
  // The base level is the first of the window's levels.
  const Level* base = window->currentLevel;
  while (base != nullptr && base->parent != nullptr) base = base->parent;
  // Without a level or without records at the base this is false, and an empty selection then
  // leads to kGuidanceNoRecords rather than kGuidanceEmptySelection.
  in.databaseHasRecords =
      base != nullptr && base->records != nullptr && Scan::count(base->records) > 0;
  return in;
}

WindowHandle MessagePaneOf(const PerWindow* window) {
  return window != nullptr ? GetDlgItem(window->window, kMessagePaneId) : 0;
}

void UpdateMessagePane(PerWindow* window) {
  if (window == nullptr) return;
  const GuidanceInputs inputs = GuidanceInputsOf(window);
  const GuidanceKind kind = ChooseGuidance(inputs);
  if (kind == kGuidanceServerFailed && inputs.editMode) {
    PostLocalMessage(window->window, kMsgCommand, kQuitWithoutSaving, 0);
  }
  // When the pane cannot be made, the call below resets guidanceKind and the ordinary panes stay
  // as they were, because ShowMessagePane fails before it hides them.
  if (kind != kGuidanceNone && ShowMessagePane(window, kind)) return;
  ShowMessagePane(window, kGuidanceNone);
}

bool ShowMessagePane(PerWindow* window, std::int32_t kind, const std::u16string& serverText) {
  WindowHandle pane = MessagePaneOf(window);
  if (kind == kGuidanceNone) {
    // The panes are brought back only if the message was really up, so repeated calls with
    // kGuidanceNone do not touch the child windows.
    if (pane != 0 && IsWindowVisible(pane)) {
      ShowWindow(pane, kSwHide);
      ShowPanes(window, true);
    }
    // Reset so that the next message, even of the same kind as the last, is loaded again.
    window->guidanceKind = kGuidanceNone;
    return true;
  }
  Rect client;
  GetClientRect(window->window, &client);
  if (pane == 0) {
    pane = CreateWindowEx(0, kRichTextClassName, "",
                          kWsChild | kWsBorder | kWsVScroll | kEsReadOnly | kEsMultiline, 0, 0,
                          client.width(), client.height(), window->window, kMessagePaneId, nullptr);
    if (pane == 0) return false;
    const auto original = reinterpret_cast<WindowProc>(
        SetWindowLongPtr(pane, kGwlpWndProc, reinterpret_cast<intptr_t>(&MessagePaneSubclass)));
    OriginalProcs()[pane] = original;
  }
  // Done on each showing, also with an unchanged text, so a call after the window was resized fits
  // the pane to the new client area.
  MoveWindow(pane, 0, 0, client.width(), client.height(), false);
  if (kind != window->guidanceKind) {
    RichTextClear(pane);
    RichTextSetBackground(pane, GetSysColor(kColorBtnFace));
    // One vertical scroll-bar width in twips at the screen's resolution.
    const int indent = GetSystemMetrics(kSmCxVScroll) * 1440 / 96;
    // A scroll bar 17 pixels wide gives 17 * 1440 / 96 = 255 twips on either side.
    RichTextSetIndents(pane, indent, indent);
    RichTextSetCharFormat(pane, GetSysColor(kColorBtnText), 240, "MS Shell Dlg");
    std::u16string text = LoadText(StringOf(kind));
    if (kind == kGuidanceServerFailed) text += serverText + LoadText(kServerFailedTail);
    // The limit counts the brace marks too, because InsertMarked removes them only afterwards. A
    // long server text pushes the closing string out first.
    if (text.size() > kTextLimit) text.resize(kTextLimit);
    bool bold = false;
    InsertMarked(pane, text, &bold);
    window->guidanceKind = kind;
  }
  ShowPanes(window, false);
  ShowWindow(pane, kSwShowNa);
  return true;
}

}  // namespace norvane::windows
