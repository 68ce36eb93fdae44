/*
 * Runs a sheet as a modal dialog and lets the sheet and its page windows share one keyboard.
 * RunSheetLoop creates the window, disables the owner and pumps messages until sheet->result
 * leaves -1, offering each message that no hook took to SheetPreTranslate before dispatch. Key
 * presses from inside a page meet the page rules for Tab, Enter and Esc first; what those leave
 * goes on to the sheet's mnemonic and Tab rules and last to the dialog manager. Both stages rely
 * on lastFocus and focusedPushButton, which must follow the real focus.
 */
#include "Client/Program/Source/ui/SheetNavigation.h"

#include <QChar>
#include <chrono>
#include <string>
#include <thread>

#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Longer class names are cut to this length. "NorvanePlusField", the longest name compared here,
// has 16 characters, so a cut name can never become equal to it.
constexpr int kClassNameChars = 19;
constexpr std::uint32_t kComboEditable = 0x2;  // CBS_DROPDOWN's bit
constexpr std::uint32_t kDsNoIdleMsg = 0x100;
constexpr int kMnemonicTextChars = 256;
constexpr int kButtonFlashMs = 100;

// A failed query gives an empty name, which ClassifyWindow reports as kWindowOther.
std::string classNameOf(WindowHandle window) {
  std::string name;
  if (!GetWindowClassName(window, &name)) return {};
  if (name.size() > kClassNameChars) name.resize(kClassNameChars);
  return name;
}

std::uint32_t styleBits(WindowHandle window) {
  return static_cast<std::uint32_t>(GetWindowLongPtr(window, kGwlStyle));
}

LResult dialogCode(WindowHandle window) { return SendMessage(window, kMsgGetDlgCode, 0, 0); }

// Push buttons answer with one of the two codes, default or not; check boxes and radio buttons
// answer with neither and so are not counted.
bool isPushButton(WindowHandle window) {
  return window != 0 && (dialogCode(window) & (kDlgcDefPushButton | kDlgcUndefPushButton)) != 0;
}

// The focus's editable combo box (the focus is its edit), or 0.
WindowHandle editableComboOf(WindowHandle focus) {
  // In an editable combo box the focus sits on the edit inside it, so the combo is the parent of
  // the focus.
  WindowHandle parent = GetParent(focus);
  return ClassifyWindow(parent, 0) == kWindowComboBox && (styleBits(parent) & kComboEditable) != 0
             ? parent
             : 0;
}

// The control that stands for the focus among the page's children: the
// combo box or field control that holds it.
WindowHandle standIn(WindowHandle window) {
  // Climbs at most two levels: an edit in a combo inside a field control gives the field, an edit
  // in a plain combo gives the combo, and any other window gives itself.
  WindowHandle combo = editableComboOf(window);
  if (combo == 0) return window;
  WindowHandle field = GetParent(combo);
  return ClassifyWindow(field, 0) == kWindowFieldControl ? field : combo;
}

WindowHandle currentPageWindow(const NorvaneSheet* sheet) {
  if (sheet->currentPage < 0 || sheet->currentPage >= sheet->pageCount) return 0;
  return sheet->pages[sheet->currentPage].window;
}

// Looks through all pages, not only the current one. Pages whose window is 0 are skipped, so a
// null window is never taken for a page.
bool isPageOf(const NorvaneSheet* sheet, WindowHandle window) {
  for (int i = 0; i < sheet->pageCount; ++i) {
    if (sheet->pages[i].window != 0 && sheet->pages[i].window == window) return true;
  }
  return false;
}

bool insideWindow(WindowHandle outer, WindowHandle window) {
  return outer != 0 && window != 0 && (window == outer || IsChild(outer, window));
}

bool wantsTab(WindowHandle focus) {
  LResult code = dialogCode(focus);
  // A multi-line edit asks for all keys, yet Tab must still leave it, so it is excepted here.
  const bool multiLineEdit = IsEditControl(focus) && (styleBits(focus) & kEsMultiline) != 0;
  return (code & (kDlgcWantTab | kDlgcWantAllKeys)) != 0 && !multiLineEdit;
}

bool isTabStop(WindowHandle window) {
  std::uint32_t style = styleBits(window);
  return (style & kWsTabStop) != 0 && (style & kWsDisabled) == 0 && (style & kWsVisible) != 0;
}

// Page-key rule for Tab: true when the focus left the page.
bool tabOutOfPage(NorvaneSheet* sheet, WindowHandle page, WindowHandle focus, bool back) {
  // Takes Tab only when no tab stop remains in the direction of travel. With stops A, B and C, Tab
  // on B finds C and is left to the dialog manager, while Tab on C moves on to the sheet.
  if (wantsTab(focus) || !insideWindow(page, focus)) return false;
  // The list below holds only direct children of the page, so the focus is first raised to the
  // child that contains it. If the page itself has the focus, no child matches and the key is left
  // alone.
  WindowHandle from = standIn(focus);
  while (from != 0 && GetParent(from) != page) from = GetParent(from);
  const std::vector<WindowHandle> children = GetChildWindows(page);
  auto at = std::find(children.begin(), children.end(), from);
  if (at == children.end()) return false;
  if (back) {
    for (auto it = children.begin(); it != at; ++it) {
      if (isTabStop(*it)) return false;  // the dialog manager moves within the page
    }
  } else {
    for (auto it = at + 1; it != children.end(); ++it) {
      if (isTabStop(*it)) return false;
    }
  }
  // The search starts from the page as one item of the sheet, so it finds the sheet's next or
  // previous stop beyond the page.
  FocusControl(GetNextDlgTabItem(sheet->window, page, back));
  return true;
}

// True means the key is used up; false lets SheetPreTranslate pass the same message on to
// sheetHandling. That is how Ctrl+Tab gets to sheetTab.
bool pageKey(NorvaneSheet* sheet, WindowHandle page, const Msg* msg) {
  WindowHandle focus = GetFocus();
  const bool shift = GetKeyState(kVkShift) < 0;
  const bool control = GetKeyState(kVkControl) < 0;
  switch (msg->wParam) {
    case kVkTab:
      if (control) return false;
      return tabOutOfPage(sheet, page, focus, shift);
    case kVkReturn: {
      // A focused push button keeps its own Enter instead of having it sent on to the sheet.
      if (sheet->focusedPushButton != 0 || control) return false;
      if (WindowHandle combo = editableComboOf(focus)) {
        // Enter in an editable combo is reported to the combo's parent and does not reach the
        // sheet, so it does not press the default button.
        PostLocalMessage(GetParent(combo), kMsgComboEnter, 0, 0);
        return true;
      }
      if (IsEditControl(focus) && (styleBits(focus) & kEsMultiline) != 0) return false;
      // The key is posted again with the sheet as its window. On its next pass SheetPreTranslate
      // meets the sheet first, so pageKey does not see it a second time.
      PostLocalMessage(sheet->window, kMsgKeyDown, kVkReturn, msg->lParam);
      return true;
    }
    case kVkEscape:
      if (NoModifierKeysDown() == 0) return false;
      PostLocalMessage(sheet->window, kMsgKeyDown, kVkEscape, msg->lParam);
      return true;
    default:
      return false;
  }
}

// The push button that stands for a focus: itself, or OK for anything else.
WindowHandle defaultStandIn(NorvaneSheet* sheet, WindowHandle focus) {
  if (isPushButton(focus)) return focus;
  return GetDlgItem(sheet->window, kIdOk);
}

// Compares the buttons that stand for the old and the new focus. Moving from Cancel to an edit
// makes Cancel plain and OK the default; moving between two edits gives OK both times and sends
// nothing. A focus outside the sheet counts as OK.
void updateDefaultButton(NorvaneSheet* sheet, WindowHandle oldFocus, WindowHandle newFocus) {
  WindowHandle before = insideWindow(sheet->window, oldFocus) ? defaultStandIn(sheet, oldFocus)
                                                              : GetDlgItem(sheet->window, kIdOk);
  WindowHandle after = insideWindow(sheet->window, newFocus) ? defaultStandIn(sheet, newFocus)
                                                             : GetDlgItem(sheet->window, kIdOk);
  if (before != after) {
    if (before != 0 && (dialogCode(before) & kDlgcDefPushButton) != 0) {
      SendMessage(before, kBmSetStyle, kBsPushButton, 1);
    }
    if (after != 0 && (dialogCode(after) & kDlgcUndefPushButton) != 0) {
      SendMessage(after, kBmSetStyle, kBsDefPushButton, 1);
    }
  }
  // Set even when the default button stays the same, because pageKey reads it to decide who gets
  // Enter.
  sheet->focusedPushButton = isPushButton(newFocus) ? newFocus : 0;
}

char16_t lowered(char16_t c) { return QChar(c).toLower().unicode(); }

char16_t mnemonicOf(WindowHandle window) {
  std::u16string text = GetWindowText(window);
  if (text.size() > kMnemonicTextChars) text.resize(kMnemonicTextChars);
  return MnemonicOfText(text);
}

// Controls that take characters are left out because an ampersand in their text is content, and so
// are static controls that show it literally. Hidden controls cannot be reached by a mnemonic.
bool mnemonicCandidate(WindowHandle window, char16_t c) {
  LResult code = dialogCode(window);
  if ((code & kDlgcWantChars) != 0) return false;
  if ((code & kDlgcStatic) != 0 && (styleBits(window) & kSsNoPrefix) != 0) return false;
  if ((styleBits(window) & kWsVisible) == 0) return false;
  return mnemonicOf(window) == c;
}

// The controls of dialog that carry mnemonic c, in search order: the rest
// of the current control's group, then every child from it, wrapping once.
std::vector<WindowHandle> mnemonicTargets(WindowHandle dialog, char16_t c) {
  const std::vector<WindowHandle> children = GetChildWindows(dialog);
  std::vector<WindowHandle> found;
  if (children.empty()) return found;
  // Raises the focus to the direct child of the dialog that holds it. A climb that reaches a
  // window without WS_CHILD has left the dialog, and the search then starts at the first child.
  WindowHandle start = GetFocus();
  while (start != 0 && GetParent(start) != dialog) {
    if ((styleBits(start) & kWsChild) == 0) {
      start = 0;
      break;
    }
    start = GetParent(start);
  }
  // The group walk and the full walk below overlap. Duplicates must stay out, since
  // activateMnemonic takes a list of one as a mnemonic that is not shared.
  auto add = [&](WindowHandle w) {
    if (mnemonicCandidate(w, c) && std::find(found.begin(), found.end(), w) == found.end()) {
      found.push_back(w);
    }
  };
  if (start != 0) {
    for (WindowHandle w = GetNextDlgGroupItem(dialog, start, false); w != 0 && w != start;
         w = GetNextDlgGroupItem(dialog, w, false)) {
      add(w);
    }
  }
  auto at = std::find(children.begin(), children.end(), start);
  size_t first = at == children.end() ? 0 : static_cast<size_t>(at - children.begin()) + 1;
  // Starts after the current control and comes to it last: with four children and the focus on
  // index 2, the order is 3, 0, 1, 2. Without a start, first is 0.
  for (size_t n = 0; n < children.size(); ++n) add(children[(first + n) % children.size()]);
  return found;
}

void activateMnemonic(NorvaneSheet* sheet, WindowHandle dialog,
                      const std::vector<WindowHandle>& targets) {
  WindowHandle target = 0;
  for (WindowHandle candidate : targets) {
    if (IsWindowEnabled(candidate)) {
      target = candidate;
      break;
    }
  }
  // When every target is disabled nothing is activated, though handleMnemonic still reports the
  // key as handled.
  if (target == 0) return;
  LResult code = dialogCode(target);
  // A label cannot take the focus, so the next tab stop after it does, searched in the window that
  // holds the label.
  if ((code & kDlgcStatic) != 0) {
    WindowHandle page = currentPageWindow(sheet);
    WindowHandle within = insideWindow(page, target) ? page : sheet->window;
    FocusControl(GetNextDlgTabItem(within, target, false));
    return;
  }
  if ((code & kDlgcButton) == 0) {
    FocusControl(target);
    return;
  }
  if ((code & (kDlgcDefPushButton | kDlgcUndefPushButton)) != 0) {
    // Shows the button pressed for a moment; the UI thread sleeps meanwhile. The command then goes
    // straight to the button's parent, and the focus does not move.
    SendMessage(target, kBmSetState, 1, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(kButtonFlashMs));
    SendMessage(target, kBmSetState, 0, 0);
    SendMessage(GetParent(target), kMsgCommand,
                MakeWParam(static_cast<std::uint32_t>(GetDlgCtrlID(target)), kBnClicked),
                static_cast<LParam>(target));
    return;
  }
  // A check box or radio button: with a mnemonic of its own it is clicked,
  // with a shared one each press only moves the focus on.
  if (targets.size() == 1) {
    FocusControl(target);
    SendMessage(target, kMsgLButtonDown, 1, 0);
    SendMessage(target, kMsgLButtonUp, 0, 0);
    return;
  }
  WindowHandle focus = GetFocus();
  auto at = std::find(targets.begin(), targets.end(), focus);
  if (at != targets.end()) {
    // Begins one past the focus and wraps, skipping disabled controls. With three targets and the
    // focus at index 2, n = 1 gives index 0; n = 3 comes back to the focus itself.
    for (size_t n = 1; n <= targets.size(); ++n) {
      WindowHandle next = targets[(static_cast<size_t>(at - targets.begin()) + n) % targets.size()];
      if (IsWindowEnabled(next)) {
        target = next;
        break;
      }
    }
  }
  FocusControl(target);
  (void)dialog;
}

bool handleMnemonic(NorvaneSheet* sheet, Msg* msg) {
  if (msg->window == sheet->window || msg->window == currentPageWindow(sheet)) return false;
  LResult code = dialogCode(msg->window);
  if ((code & kDlgcWantAllKeys) != 0) return false;
  // A plain character belongs to a control that takes characters, but the same letter with Alt
  // still counts as a mnemonic.
  if (msg->message == kMsgChar && (code & kDlgcWantChars) != 0) return false;
  if (msg->message == kMsgSysChar && GetFocus() == 0 && GetKeyState(kVkMenu) >= 0) return false;
  const char16_t c = lowered(static_cast<char16_t>(msg->wParam));
  WindowHandle page = currentPageWindow(sheet);
  WindowHandle dialog = page;
  std::vector<WindowHandle> targets =
      page != 0 ? mnemonicTargets(page, c) : std::vector<WindowHandle>{};
  // The page has precedence; the sheet's own controls are searched only if the page has no match.
  // Page windows are children of the sheet too, so they are removed from its targets.
  if (targets.empty()) {
    dialog = sheet->window;
    targets = mnemonicTargets(sheet->window, c);
    std::erase_if(targets, [&](WindowHandle w) { return isPageOf(sheet, w); });
  }
  if (targets.empty() || CallMsgFilter(msg, kMsgfDialogBox)) return false;
  activateMnemonic(sheet, dialog, targets);
  return true;
}

bool sheetTab(NorvaneSheet* sheet, const Msg* msg) {
  WindowHandle focus = GetFocus();
  if (wantsTab(focus)) return false;
  const bool shift = GetKeyState(kVkShift) < 0;
  if (GetKeyState(kVkControl) < 0) {
    SheetTabStrip* strip = sheet->tabStrip;
    if (strip == nullptr || strip->count == 0) return true;
    // Going back adds count - 1 instead of subtracting, so the remainder never turns negative:
    // from tab 0 of 4, (0 + 3) % 4 is 3.
    int next = (strip->selected + (shift ? strip->count - 1 : 1)) % strip->count;
    if (SelectSheetTab(strip, next)) SetFocus(strip->window);
    return true;
  }
  WindowHandle page = currentPageWindow(sheet);
  // When the stop before the focus is the page window, the focus goes to a control inside it,
  // searched backward, instead of to the page itself.
  if (shift && !insideWindow(page, focus) && page != 0 &&
      GetNextDlgTabItem(sheet->window, focus, true) == page) {
    FocusControl(GetNextDlgTabItem(page, 0, true));
    return true;
  }
  (void)msg;
  return false;
}

bool sheetHandling(NorvaneSheet* sheet, Msg* msg) {
  // Keeps a single focus check waiting behind the current message: older ones are removed before a
  // new one is posted. The check itself posts nothing, or the queue would never run empty.
  if (msg->message != kMsgSheetFocusCheck) {
    Msg waiting;
    while (PeekMessage(&waiting, sheet->window, kMsgSheetFocusCheck, kMsgSheetFocusCheck,
                       kPeekRemove)) {
    }
    PostLocalMessage(sheet->window, kMsgSheetFocusCheck, 0, 0);
  } else {
    WindowHandle focus = GetFocus();
    if (focus != sheet->lastFocus) {
      updateDefaultButton(sheet, sheet->lastFocus, focus);
      sheet->lastFocus = focus;
    }
    return true;
  }
  WindowHandle focus = GetFocus();
  if (msg->message == kMsgKeyDown && msg->wParam == kVkReturn && focus != 0) {
    // These controls use Enter themselves, so the key is dispatched to them and kept from the
    // dialog manager.
    if (IsEditControl(focus) ? (styleBits(focus) & kEsWantReturn) != 0
                             : (dialogCode(focus) & kDlgcWantAllKeys) != 0) {
      return false;
    }
  }
  if (msg->message == kMsgChar || msg->message == kMsgSysChar) {
    if (handleMnemonic(sheet, msg)) return true;
  }
  if (msg->message == kMsgKeyDown && msg->wParam == kVkTab && sheetTab(sheet, msg)) return true;
  WindowHandle page = currentPageWindow(sheet);
  if (insideWindow(page, msg->window) && msg->window != page && msg->message >= kMsgKeyFirst &&
      msg->message <= kMsgKeyLast) {
    // Keys inside the page: the page's dialog manager moves within it.
    if (!(msg->message == kMsgKeyDown && (msg->wParam == kVkReturn || msg->wParam == kVkEscape))) {
      return IsDialogMessage(page, msg);
    }
  }
  if (msg->window == sheet->window || IsChild(sheet->window, msg->window)) {
    return IsDialogMessage(sheet->window, msg);
  }
  return false;
}

}  // namespace

int ClassifyWindow(WindowHandle window, std::uint32_t styleMask) {
  if (window == 0) return kWindowOther;
  // Every bit of the mask must be set, not just one of them.
  if (styleMask != 0 && (styleBits(window) & styleMask) != styleMask) return kWindowOther;
  const std::string name = classNameOf(window);
  if (EqualsIgnoringAsciiCase(name, "combobox")) return kWindowComboBox;
  if (EqualsIgnoringAsciiCase(name, "NorvanePlusField")) return kWindowFieldControl;
  if (EqualsIgnoringAsciiCase(name, "#32770")) return kWindowDialog;
  return kWindowOther;
}

bool IsChildDialog(WindowHandle window) {
  return ClassifyWindow(window, kWsChild) == kWindowDialog;
}

WindowHandle TopLevelWindow(WindowHandle window) {
  while (window != 0 && (styleBits(window) & kWsChild) != 0) window = GetParent(window);
  return window;
}

int ControlIdForNotify(WindowHandle window) {
  // Keeps the low 16 bits, so an id of -1 comes out as 65535.
  return static_cast<int>(GetDlgCtrlID(standIn(window)) & 0xFFFF);
}

void FocusControl(WindowHandle window) {
  // Lets callers pass the result of a tab stop search directly, even when it found nothing.
  if (window == 0) return;
  if ((dialogCode(window) & kDlgcHasSetSel) != 0) SendMessage(window, kEmSetSel, 0, -1);
  SetFocus(window);
}

bool IsEditControl(WindowHandle window) {
  return window != 0 && EqualsIgnoringAsciiCase(classNameOf(window), "edit");
}

bool SheetPreTranslate(NorvaneSheet* sheet, Msg* msg) {
  for (WindowHandle w = msg->window; w != 0; w = GetParent(w)) {
    if (w == sheet->window) return sheetHandling(sheet, msg);
    if (isPageOf(sheet, w)) {
      WindowHandle before = GetFocus();
      bool handled = msg->message == kMsgKeyDown && pageKey(sheet, w, msg);
      if (!handled) handled = sheetHandling(sheet, msg);
      WindowHandle after = GetFocus();
      // Handling the key may have moved the focus. The default button is corrected at once, and
      // with lastFocus updated the posted check finds nothing left to do.
      if (after != before) {
        updateDefaultButton(sheet, before, after);
        sheet->lastFocus = after;
      }
      return handled;
    }
    // A window without WS_CHILD can still have its owner as parent. Stopping here keeps messages
    // of a popup owned by the sheet out of the sheet's keyboard handling.
    if ((styleBits(w) & kWsChild) == 0) break;
  }
  return false;
}

int RunSheetLoop(NorvaneSheet* sheet) {
  sheet->notRunning = false;
  if (!CreateSheetWindow(sheet)) {
    FreeSheet(sheet);
    return kSheetNotCreated;
  }
  WindowHandle ownerTop = TopLevelWindow(sheet->owner);
  // An owner that was already disabled is left so, and ownerDisabled stays unset, so the end of
  // the loop does not enable it.
  if (ownerTop != 0 && IsWindowEnabled(ownerTop)) {
    EnableWindow(ownerTop, false);
    sheet->ownerDisabled = true;
  }
  WindowHandle window = sheet->window;
  // Keeps a focus that creation already placed inside the sheet.
  SetFocus(GetFocus() != 0 && IsChild(window, GetFocus()) ? GetFocus() : window);
  sheet->result = -1;
  bool visible = IsWindowVisible(window);
  while (sheet->result == -1) {
    Msg msg;
    if (!PeekMessage(&msg, 0, 0, 0, kPeekNoRemove)) {
      if (ownerTop != 0 && (styleBits(ownerTop) & kDsNoIdleMsg) == 0 && IsWindow(window)) {
        SendMessage(ownerTop, kMsgEnterIdle, kMsgfDialogBox, static_cast<LParam>(window));
      }
      // The sheet is shown the first time the queue runs empty, after the messages from its
      // creation have been handled.
      if (!visible && IsWindow(window)) {
        ShowWindow(window, kSwShowNormal);
        visible = true;
      }
    }
    do {
      if (GetMessage(&msg, 0, 0, 0) <= 0) {
        // The application is ending: the sheet is cancelled and its own
        // loop sees the quit again.
        PostQuitMessage(static_cast<int>(msg.wParam));
        sheet->result = kSheetResultCancel;
        break;
      }
      // In a do loop, continue jumps to the condition below, so a message that sets the result
      // ends the loop at once.
      if (CallMsgFilter(&msg, kMsgfDialogBox) || SheetPreTranslate(sheet, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    } while (sheet->result == -1 && PeekMessage(&msg, 0, 0, 0, kPeekNoRemove));
  }
  // Copied first, because FreeSheet releases the sheet before the return.
  const int result = sheet->result;
  EndNorvaneSheet(sheet, result);
  if (sheet->ownerDisabled && ownerTop != 0) EnableWindow(ownerTop, true);
  FreeSheet(sheet);
  return result;
}

}  // namespace norvane
