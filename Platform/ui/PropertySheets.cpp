/*
 * Runs a modal property sheet or wizard and returns how it ended. PropertySheet reads the page
 * templates, builds a frame window sized for the largest page and pumps messages until the sheet
 * ends. All state sits in one Sheet on its stack, which sheetProc finds again through a pointer
 * stored in the window. Page windows are made when first shown, and they steer the sheet by their
 * answers to notifications: they can refuse to be left, applied or cancelled, or name the next
 * wizard page.
 */
#include "Platform/ui/PropertySheets.h"

#include <QWidget>
#include <algorithm>
#include <string_view>
#include <vector>

#include "Platform/core/DialogTemplate.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using ui_internal::TemplateItem;

// Pixels of the sheet's frame around the pages.
constexpr int kMargin = 7;
constexpr int kSheetButtonWidth = 75;
constexpr int kSheetButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kTabHeight = 24;

// page is a copy of the caller's entry, and its address goes to the page's dialog procedure. The
// template is kept parsed, as it is needed for the sheet's size long before the page window is
// made.
struct SheetPage {
  PropSheetPage page;
  DialogTemplate dialogTemplate;
  // Stays 0 until the page is first shown. Such a page gets no notifications, so it takes no part
  // in Apply or Cancel.
  WindowHandle window = 0;
};

struct Sheet {
  PropSheetHeader header;
  bool wizard = false;
  // Must not grow or move once a page window exists, because the windows were given pointers to
  // its elements.
  std::vector<SheetPage> pages;
  WindowHandle window = 0;
  // Stays 0 in a wizard, which has no tabs; the code tests this before it talks to them.
  WindowHandle tabs = 0;
  Rect pageArea;
  // Index of the page shown, -1 before the first; notifyPage accepts -1 and answers 0.
  int current = -1;
  // Tells the message loop to stop. The window itself is still there at that point and is
  // destroyed after the loop.
  bool ended = false;
  intptr_t result = 0;
};

// Gives null for messages that arrive before kMsgInitDialog has stored the pointer, so callers
// must check it.
Sheet* sheetOf(WindowHandle window) {
  return reinterpret_cast<Sheet*>(GetWindowLongPtr(window, kDwlpUser));
}

// templateRef has two meanings: with kPspDlgIndirect it is the address of templateSize bytes in
// memory, otherwise a 16-bit resource id looked up in the page's instance. False means no template
// was found or it could not be parsed.
bool readPageTemplate(const PropSheetPage& page, DialogTemplate* out) {
  std::string_view bytes;
  if ((page.flags & kPspDlgIndirect) != 0) {
    if (page.templateRef == 0) return false;
    bytes = std::string_view(reinterpret_cast<const char*>(page.templateRef), page.templateSize);
  } else {
    const ResourceEntry* entry =
        page.instance == nullptr
            ? nullptr
            : page.instance->find(kResourceDialog, static_cast<uint16_t>(page.templateRef));
    if (entry == nullptr) return false;
    bytes = entry->bytes;
  }
  return ReadDialogTemplate(bytes, out) == kPlatformOk;
}

// Template sizes are in dialog units, a quarter of the base width across and an eighth of the base
// height down. With a base of 8 by 16, a page of 200 by 100 units becomes 400 by 200 pixels.
Rect templatePixels(const DialogTemplate& t) {
  int baseX = 8;
  int baseY = 16;
  DialogBaseUnits(t, &baseX, &baseY);
  return Rect{0, 0, MulDiv(t.cx, baseX, 4), MulDiv(t.cy, baseY, 8)};
}

// A string resource wins over the template's title, but just when the flag is set, the id is not 0
// and the string loads with some text.
std::u16string pageTitle(const SheetPage& p) {
  if ((p.page.flags & kPspUseTitle) != 0 && p.page.titleId != 0) {
    char16_t text[256];
    if (LoadStringW(p.page.instance, p.page.titleId, text, 256) > 0) return text;
  }
  return p.dialogTemplate.title;
}

// Returns the page's answer, or 0 when there is no such page or its window is not made yet. As 0
// means consent to the callers, a page never opened cannot block anything. The notification may
// live on the stack because SendMessage returns after it is handled.
LResult notifyPage(Sheet& s, int index, uint32_t code, LParam lParam) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return 0;
  WindowHandle page = s.pages[static_cast<size_t>(index)].window;
  if (page == 0) return 0;
  PropSheetNotify notify;
  notify.header = NotifyHeader{s.window, 0, code};
  notify.lParam = lParam;
  return SendMessage(page, kMsgNotify, 0, reinterpret_cast<LParam>(&notify));
}

// Works on a copy of the template and turns it into a child without frame or caption. Visibility
// is taken out as well, so the page stays hidden until showPage has activated it.
WindowHandle createPage(Sheet& s, SheetPage& p) {
  DialogTemplate t = p.dialogTemplate;
  t.style =
      (t.style & ~(kWsPopup | kWsCaption | kWsDisabled | kWsVisible | kDsModalFrame)) | kWsChild;
  // Lets the Tab key go into the page's controls instead of treating the page as one item.
  t.exStyle |= kWsExControlParent;
  t.x = 0;
  t.y = 0;
  WindowHandle page =
      CreateDialogFromTemplate(t, s.window, p.page.proc, reinterpret_cast<LParam>(&p.page));
  if (page == 0) return 0;
  MoveWindow(page, s.pageArea.left, s.pageArea.top, s.pageArea.width(), s.pageArea.height(), false);
  // Pages come just after the tabs in the tab order, before the buttons.
  SetWindowPos(page, s.tabs != 0 ? s.tabs : kHwndTop, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize);
  return page;
}

// Makes the page on first use, and if that fails leaves the current page as it was. Asking the old
// page whether it may be left is not done here; the tab handler does so before it calls.
bool showPage(Sheet& s, int index) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
  SheetPage& p = s.pages[static_cast<size_t>(index)];
  if (p.window == 0) p.window = createPage(s, p);
  if (p.window == 0) return false;
  const int old = s.current;
  // Set before the tabs and the page hear of the change, so that a page asking for the current
  // window while it is being activated gets its own.
  s.current = index;
  if (s.tabs != 0) SendMessage(s.tabs, kTcmSetCurSel, static_cast<WParam>(index), 0);
  // Comes before the page is shown, so it can fill its controls unseen.
  notifyPage(s, index, kPsnSetActive, 0);
  if (old >= 0 && old != index) {
    WindowHandle leaving = s.pages[static_cast<size_t>(old)].window;
    if (leaving != 0) ShowWindow(leaving, kSwHide);
  }
  ShowWindow(p.window, kSwShowNa);
  WindowHandle first = GetNextDlgTabItem(p.window, 0, false);
  if (first != 0) SetFocus(first);
  return true;
}

// Finds a page by the template id or address it was described with. The first match wins, and -1
// for none is turned down by showPage.
int pageOfReference(const Sheet& s, LParam reference) {
  for (size_t i = 0; i < s.pages.size(); ++i) {
    if (s.pages[i].page.templateRef == static_cast<uintptr_t>(reference))
      return static_cast<int>(i);
  }
  return -1;
}

// May run inside the sheet's own message handling, so it just notes the result. Without the posted
// message GetMessage could keep waiting although ended is set.
void endSheet(Sheet& s, intptr_t result) {
  s.ended = true;
  s.result = result;
  PostLocalMessage(s.window, kMsgNull, 0, 0);  // the loop looks again
}

// Apply (OK true) asks the current page to let go, then every page made
// to take its changes; a page that refuses keeps the sheet (and is shown
// when it asks to be).
bool applyPages(Sheet& s, bool ok) {
  if (notifyPage(s, s.current, kPsnKillActive, 0) != 0) return false;
  for (size_t i = 0; i < s.pages.size(); ++i) {
    // A page that was never opened has no changes to take.
    if (s.pages[i].window == 0) continue;
    LResult answer = notifyPage(s, static_cast<int>(i), kPsnApply, ok ? 1 : 0);
    // Pages before this one have already applied their changes; they are not asked to take them
    // back.
    if (answer == kPsnRetInvalid) {
      showPage(s, static_cast<int>(i));
      return false;
    }
    if (answer == kPsnRetInvalidNoChangePage) return false;
  }
  return true;
}

// A nonzero answer from the current page keeps the sheet open. Otherwise the pages already made
// are told to drop their changes, and the sheet ends with 0.
void cancelSheet(Sheet& s) {
  if (notifyPage(s, s.current, kPsnQueryCancel, 0) != 0) return;
  for (size_t i = 0; i < s.pages.size(); ++i) notifyPage(s, static_cast<int>(i), kPsnReset, 0);
  endSheet(s, 0);
}

// The page's answer picks the target: -1 stays, 0 goes to the neighbour, and another value names a
// page by its template reference. Going forward from the last of three pages gives index 3, which
// is out of range and ignored.
void wizardStep(Sheet& s, bool forward) {
  LResult answer = notifyPage(s, s.current, forward ? kPsnWizNext : kPsnWizBack, 0);
  if (answer == -1) return;
  int target = answer == 0 ? s.current + (forward ? 1 : -1) : pageOfReference(s, answer);
  if (target >= 0 && target < static_cast<int>(s.pages.size())) showPage(s, target);
}

// Finish takes the place of Next when either Finish bit is set; the disabled form shows it greyed.
// With Back and Finish in the mask, Next is hidden and the other two can be pressed.
void setWizardButtons(Sheet& s, uint32_t mask) {
  if (!s.wizard) return;
  const bool finish = (mask & (kPswizbFinish | kPswizbDisabledFinish)) != 0;
  EnableWindow(GetDlgItem(s.window, kIdWizBack), (mask & kPswizbBack) != 0);
  WindowHandle next = GetDlgItem(s.window, kIdWizNext);
  WindowHandle done = GetDlgItem(s.window, kIdWizFinish);
  ShowWindow(next, finish ? kSwHide : kSwShowNa);
  EnableWindow(next, (mask & kPswizbNext) != 0);
  ShowWindow(done, finish ? kSwShowNa : kSwHide);
  EnableWindow(done, (mask & kPswizbFinish) != 0);
  // The default button follows the visible one, so that Enter does not go to a hidden button.
  SendMessage(s.window, kMsgDmSetDefId, finish ? kIdWizFinish : kIdWizNext, 0);
}

// Real clicks and kPsmPressButton both end up here. OK closes with 1 if the pages agree, while
// Apply leaves the sheet open either way. Finish asks the current page alone and sends no
// kPsnApply.
void pressButton(Sheet& s, int id) {
  switch (id) {
    case kIdOk:
      if (applyPages(s, true)) endSheet(s, 1);
      break;
    case kIdApplyNow:
      applyPages(s, false);
      break;
    case kIdCancel:
      cancelSheet(s);
      break;
    case kIdHelp:
      notifyPage(s, s.current, kPsnHelp, 0);
      break;
    case kIdWizBack:
      wizardStep(s, false);
      break;
    case kIdWizNext:
      wizardStep(s, true);
      break;
    case kIdWizFinish:
      if (notifyPage(s, s.current, kPsnWizFinish, 0) == 0) endSheet(s, 1);
      break;
    default:
      break;
  }
}

// Turns the button numbers of kPsmPressButton into control ids. An unknown number gives 0, which
// pressButton ignores.
int buttonOfPress(WParam which) {
  switch (which) {
    case kPsbtnBack:
      return kIdWizBack;
    case kPsbtnNext:
      return kIdWizNext;
    case kPsbtnFinish:
      return kIdWizFinish;
    case kPsbtnOk:
      return kIdOk;
    case kPsbtnApplyNow:
      return kIdApplyNow;
    case kPsbtnCancel:
      return kIdCancel;
    case kPsbtnHelp:
      return kIdHelp;
    default:
      return 0;
  }
}

// Returns 1 for a message it has dealt with and 0 to leave it to the default handling.
intptr_t sheetProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgInitDialog) {
    SetWindowLongPtr(window, kDwlpUser, lParam);
    return 0;
  }
  Sheet* s = sheetOf(window);
  if (s == nullptr) return 0;
  switch (message) {
    case kMsgCommand:
      if (HighWord(wParam) == kBnClicked) pressButton(*s, static_cast<int>(LowWord(wParam)));
      return 1;
    case kMsgNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header != nullptr && header->from == s->tabs && header->code == kTcnSelChange) {
        // The tab control has already moved its selection when this arrives, so a refusal has to
        // set it back to the current page.
        int wanted = static_cast<int>(SendMessage(s->tabs, kTcmGetCurSel, 0, 0));
        if (wanted == s->current) return 1;
        if (notifyPage(*s, s->current, kPsnKillActive, 0) != 0 || !showPage(*s, wanted)) {
          SendMessage(s->tabs, kTcmSetCurSel, static_cast<WParam>(s->current), 0);
        }
      }
      return 1;
    }
    case kPsmSetWizButtons:
      setWizardButtons(*s, static_cast<uint32_t>(lParam));
      return 1;
    case kPsmPressButton:
      pressButton(*s, buttonOfPress(wParam));
      return 1;
    case kPsmSetCurSel:
      showPage(*s, static_cast<int>(wParam));
      return 1;
    case kPsmSetCurSelId:
      showPage(*s, pageOfReference(*s, lParam));
      return 1;
    case kPsmGetCurrentPageHwnd:
      // The return value of a dialog procedure says just whether the message was handled, so the
      // window handle travels in kDwlpMsgResult.
      SetWindowLongPtr(window, kDwlpMsgResult,
                       s->current >= 0 ? s->pages[static_cast<size_t>(s->current)].window : 0);
      return 1;
    default:
      return 0;
  }
}

struct ButtonRow {
  int id;
  const char16_t* text;
  bool isDefault;
};

// The buttons of the sheet, left to right.
std::vector<ButtonRow> buttonsOf(const Sheet& s, bool help) {
  std::vector<ButtonRow> row;
  if (s.wizard) {
    row = {{kIdWizBack, u"< &Back", false},
           {kIdWizNext, u"&Next >", true},
           {kIdWizFinish, u"Finish", false},
           {kIdCancel, u"Cancel", false}};
  } else {
    row = {{kIdOk, u"OK", true}, {kIdCancel, u"Cancel", false}};
    if ((s.header.flags & kPshNoApplyNow) == 0) row.push_back({kIdApplyNow, u"&Apply", false});
  }
  if (help) row.push_back({kIdHelp, u"Help", false});
  return row;
}

// Makes the sheet window with its tabs and buttons, all placed in pixels
// around the largest page.
WindowHandle createSheetWindow(Sheet& s, WindowHandle owner) {
  int pageWidth = 0;
  int pageHeight = 0;
  bool help = false;
  for (const SheetPage& p : s.pages) {
    Rect r = templatePixels(p.dialogTemplate);
    pageWidth = std::max(pageWidth, r.width());
    pageHeight = std::max(pageHeight, r.height());
    help = help || (p.page.flags & kPspUseTitle) != 0;
  }
  std::vector<ButtonRow> buttons = buttonsOf(s, help);
  DialogTemplate t;
  t.style = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont;
  t.title = s.header.caption != nullptr ? s.header.caption : u"";
  t.hasFont = true;
  t.pointSize = 8;
  t.face = u"MS Shell Dlg";
  // The tabs come first in the template and so first in the tab order; createPage later puts pages
  // right behind them. The 10 by 10 sizes are replaced once the layout is known.
  if (!s.wizard) {
    t.items.push_back(
        TemplateItem(u"SysTabControl32", u"", kWsTabStop | kWsGroup, 0, 0, 10, 10, kIdSheetTabs));
  }
  for (const ButtonRow& b : buttons) {
    t.items.push_back(TemplateItem(u"Button", b.text,
                                   (b.isDefault ? kBsDefPushButton : kBsPushButton) | kWsTabStop, 0,
                                   0, 10, 10, b.id));
  }
  WindowHandle window = CreateDialogFromTemplate(t, owner, sheetProc, reinterpret_cast<LParam>(&s));
  if (window == 0) return 0;
  s.window = window;
  s.tabs = s.wizard ? 0 : GetDlgItem(window, kIdSheetTabs);

  // Finish and Next share one place, so a wizard counts one button less. Three places take 3 * 75
  // + 2 * 6 = 237 pixels.
  const int visibleButtons = static_cast<int>(buttons.size()) - (s.wizard ? 1 : 0);
  const int rowWidth = visibleButtons * kSheetButtonWidth + (visibleButtons - 1) * kButtonGap;
  const int frame = s.wizard ? 0 : 4;
  const int top = kMargin + (s.wizard ? 0 : kTabHeight);
  const int width = std::max(pageWidth + 2 * kMargin + 2 * frame, rowWidth + 2 * kMargin);
  // For a tabbed sheet with a largest page of 400 by 200, the area runs from 11, 35 to 411, 235.
  // The width is then 422, the buttons start at 246 and the height is 276.
  s.pageArea =
      Rect{kMargin + frame, top + frame, kMargin + frame + pageWidth, top + frame + pageHeight};
  const int buttonTop = s.pageArea.bottom + frame + kMargin;
  const int height = buttonTop + kSheetButtonHeight + kMargin;
  if (s.tabs != 0) {
    MoveWindow(s.tabs, kMargin, kMargin, width - 2 * kMargin, kTabHeight, false);
    // Tabs are inserted under the page's own index, because the selected tab number is later used
    // directly as an index into pages.
    for (size_t i = 0; i < s.pages.size(); ++i) {
      std::u16string title = pageTitle(s.pages[i]);
      TabItem tab;
      tab.text = title.c_str();
      SendMessage(s.tabs, kTcmInsertItem, i, reinterpret_cast<LParam>(&tab));
    }
  }
  // The row is aligned to the right margin: with a width of 422 and three places it starts at 422
  // - 7 - 237 = 178.
  int x = width - kMargin - rowWidth;
  for (const ButtonRow& b : buttons) {
    MoveWindow(GetDlgItem(window, b.id), x, buttonTop, kSheetButtonWidth, kSheetButtonHeight,
               false);
    // Finish shares the place of Next and shows instead of it.
    if (b.id != kIdWizNext) x += kSheetButtonWidth + kButtonGap;
  }
  if (s.wizard) ShowWindow(GetDlgItem(window, kIdWizFinish), kSwHide);
  Rect place;
  GetWindowRect(owner != 0 ? owner : window, &place);
  // Centres over the owner: an owner at 100 and 800 wide puts a 422 wide sheet at 100 + 378 / 2 =
  // 289. Negative results are raised to 0 below.
  const int left = owner != 0 ? place.left + (place.width() - width) / 2 : 80;
  const int upper = owner != 0 ? place.top + (place.height() - height) / 2 : 60;
  MoveWindow(window, std::max(left, 0), std::max(upper, 0), width, height, false);
  return window;
}

// The sheet's keyboard takes its pages' controls in their place (the
// pages hold controls for it): Tab leaves a page's last control for the
// sheet's buttons, a mnemonic finds a page's control or a sheet button,
// and Enter and Esc belong to the sheet's buttons.
bool sheetDialogMessage(Sheet& s, Msg* msg) { return IsDialogMessage(s.window, msg); }

}  // namespace

// Returns 1 after OK or Finish, 0 after a cancel and -1 when the sheet could not be set up. The
// call blocks until then, while other windows of the thread still get their messages.
intptr_t PropertySheet(const PropSheetHeader& header) {
  if (header.pages == nullptr || header.pageCount == 0) return -1;
  Sheet s;
  s.header = header;
  s.wizard = (header.flags & kPshWizard) != 0;
  s.pages.resize(header.pageCount);
  for (uint32_t i = 0; i < header.pageCount; ++i) {
    s.pages[i].page = header.pages[i];
    // Templates are read before any window is made, so a bad page ends the call with nothing to
    // destroy.
    if (!readPageTemplate(s.pages[i].page, &s.pages[i].dialogTemplate)) return -1;
  }
  WindowHandle ownerTop = header.parent != 0 ? GetTopLevel(header.parent) : 0;
  WindowHandle window = createSheetWindow(s, ownerTop);
  if (window == 0) return -1;
  const int start = header.startPage >= 0 && header.startPage < static_cast<int>(header.pageCount)
                        ? header.startPage
                        : 0;
  if (!showPage(s, start)) {
    DestroyWindow(window);
    return -1;
  }
  // Remembered so that an owner that was already disabled is not enabled at the end.
  const bool ownerWasEnabled = ownerTop != 0 && IsWindowEnabled(ownerTop);
  if (ownerWasEnabled) EnableWindow(ownerTop, false);
  if ((header.flags & kPshUseCallback) != 0 && header.callback != nullptr) {
    header.callback(window, kPscbInitialized, 0);
  }
  ShowWindow(window, kSwShowNormal);
  WindowHandle first = GetNextDlgTabItem(s.pages[static_cast<size_t>(start)].window, 0, false);
  if (first != 0) SetFocus(first);
  // The second condition covers a window destroyed by other code; the result then stays 0 unless
  // endSheet had set it.
  while (!s.ended && IsWindow(window)) {
    Msg msg;
    if (GetMessage(&msg, 0, 0, 0) <= 0) {
      // The application is ending: the sheet ends as cancelled and the
      // quit goes on to the outer loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      s.result = 0;
      break;
    }
    // A message filter hook gets the message first, and one it takes goes no further.
    if (CallMsgFilter(&msg, kMsgfDialogBox)) continue;
    if (!sheetDialogMessage(s, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // The owner is enabled before the sheet is destroyed; a disabled owner could not take the
  // activation, which might then pass to another application.
  if (ownerWasEnabled) EnableWindow(ownerTop, true);
  if (IsWindow(window)) DestroyWindow(window);
  if (ownerWasEnabled) {
    if (QWidget* w = WidgetOfWindow(ownerTop)) w->activateWindow();
  }
  return s.result;
}

}  // namespace norvane
