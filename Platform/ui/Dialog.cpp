/*
 * Builds dialogs from templates, runs modal ones and gives them their keyboard interface. Creation
 * turns dialog units into pixels, makes the frame and then its controls, and attaches the dialog
 * procedure just before the initial messages, so that procedure finds its controls in place. A
 * modal run disables the owner and pumps messages until the window record is marked ended or is
 * gone. Keys pass through IsDialogMessage, which asks the current control what it wants to keep
 * before moving the focus or sending commands. The window record carries the shared state: default
 * id, base units, last focus, result and ended flag.
 */
#include "Platform/ui/Dialog.h"

#include "Platform/ui/Bitmaps.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "Platform/core/AsciiCase.h"
#include "Platform/core/MulDiv.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

using ui_internal::Record;
using ui_internal::UiWindowRecord;

namespace {

// The window class for templates that name no class of their own.
constexpr const char* kDialogClass = "#32770";
// Dialog units are laid out at 96 pixels per inch, whatever the screen.
constexpr int kDialogDpi = 96;

// Maps the number a template item may carry in place of a class name. Null for other numbers, and
// the caller then falls back to the item's name field.
const char* predefinedClass(uint16_t atom) {
  switch (atom) {
    case 0x80:
      return "Button";
    case 0x81:
      return "Edit";
    case 0x82:
      return "Static";
    case 0x83:
      return "ListBox";
    case 0x84:
      return "ScrollBar";
    case 0x85:
      return "ComboBox";
    default:
      return nullptr;
  }
}

}  // namespace

// Points become pixels at the fixed dialog resolution, so 9 points give 9 * 96 / 72 = 12 pixels; a
// size of 0 counts as 8 points. A weight of 0 leaves the font's own weight, and other weights are
// clamped to the range QFont accepts.
QFont ui_internal::DialogTemplateFont(const DialogTemplate& t) {
  QFont font(SubstitutedFace(t.face));
  font.setPixelSize(std::max(1, MulDiv(t.pointSize == 0 ? 8 : t.pointSize, kDialogDpi, 72)));
  if (t.weight != 0) font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(t.weight, 1, 1000)));
  font.setItalic(t.italic);
  return font;
}

namespace {

// A horizontal unit is a quarter of baseX and a vertical one an eighth of baseY. With base units 8
// and 16, x = 7 and cx = 50 give left 14 and right 14 + 100 = 114. The size is converted apart
// from the position, so equal sizes stay equal wherever the items stand.
Rect unitsToPixels(int x, int y, int cx, int cy, int baseX, int baseY) {
  int left = MulDiv(x, baseX, 4);
  int top = MulDiv(y, baseY, 8);
  return Rect{left, top, left + MulDiv(cx, baseX, 4), top + MulDiv(cy, baseY, 8)};
}

// Asks a control which input it handles itself. With a message the control can answer for that
// very key; with null it describes itself in general.
LResult dialogCode(WindowHandle control, Msg* msg) {
  return SendMessage(control, kMsgGetDlgCode, msg != nullptr ? msg->wParam : 0,
                     reinterpret_cast<LParam>(msg));
}

// Looks at the window's own style bits, not those of its parents; collectControls leaves out
// hidden or disabled containers for that reason.
bool isTabCandidate(WindowHandle w) {
  UiWindowRecord* r = Record(w);
  return r != nullptr && (r->style & (kWsVisible | kWsDisabled)) == kWsVisible;
}

// The direct child of the dialog that holds window (window itself when it
// is one); 0 when window is not inside the dialog.
WindowHandle directChild(WindowHandle dialog, WindowHandle window) {
  UiWindowRecord* r = Record(window);
  while (r != nullptr && r->parent != dialog) {
    // A window that is not a child ends the climb, so a popup opened from the dialog does not
    // count as part of it.
    if ((r->style & kWsChild) == 0) return 0;
    r = Record(r->parent);
  }
  return r == nullptr ? 0 : r->handle;
}

// A child that holds controls of its own for the dialog's keyboard (a
// page of a sheet): Tab, Shift+Tab and mnemonics walk through its controls
// in its place, as if they were the dialog's.
bool holdsControlsForParent(WindowHandle w) {
  UiWindowRecord* r = Record(w);
  return r != nullptr && (r->exStyle & kWsExControlParent) != 0;
}

// The dialog's controls in keyboard order, those of control-holding
// children in their place.
void collectControls(WindowHandle container, std::vector<WindowHandle>* out) {
  UiWindowRecord* c = Record(container);
  if (c == nullptr) return;
  const std::vector<WindowHandle> children = c->children;
  for (WindowHandle child : children) {
    // A hidden or disabled page adds none of its controls, and a page itself is never an entry.
    // Plain controls are added whatever their state, so callers still have to test isTabCandidate.
    if (holdsControlsForParent(child)) {
      if (isTabCandidate(child)) collectControls(child, out);
    } else {
      out->push_back(child);
    }
  }
}

std::vector<WindowHandle> keyboardControls(WindowHandle dialog) {
  std::vector<WindowHandle> out;
  collectControls(dialog, &out);
  return out;
}

// The entry of the keyboard order that holds window (window itself when it
// is one); 0 when there is none.
WindowHandle keyboardEntry(const std::vector<WindowHandle>& controls, WindowHandle window) {
  // The focus may be on a window inside a composite control, which is not in the list itself;
  // climbing finds the control that is.
  for (WindowHandle w = window; w != 0; w = GetParent(w)) {
    if (std::find(controls.begin(), controls.end(), w) != controls.end()) return w;
    UiWindowRecord* r = Record(w);
    if (r == nullptr || (r->style & kWsChild) == 0) return 0;
  }
  return 0;
}

// The window whose children form control's group: the dialog, or the
// control-holding child the control stands in.
WindowHandle groupContainer(WindowHandle dialog, WindowHandle control) {
  // The control may be a nested window, so its keyboard entry is found first; the entry's parent
  // then tells whether it stands in a page or in the dialog directly.
  const WindowHandle entry = keyboardEntry(keyboardControls(dialog), control);
  const WindowHandle parent = entry != 0 ? GetParent(entry) : 0;
  return parent != 0 && holdsControlsForParent(parent) ? parent : dialog;
}

// Prefers the focused window, then the message's target, then the control that last had the focus,
// each only if it lies inside the dialog. The result can be a window nested in a control, so
// callers map it to an entry of the keyboard order before counting from it.
WindowHandle currentControl(WindowHandle dialog, const Msg* msg) {
  WindowHandle focus = GetFocus();
  if (focus != 0 && IsChild(dialog, focus)) return focus;
  if (msg != nullptr && msg->window != dialog && IsChild(dialog, msg->window)) return msg->window;
  UiWindowRecord* d = Record(dialog);
  return d != nullptr && IsChild(dialog, d->lastFocus) ? d->lastFocus : 0;
}

void focusControl(WindowHandle control) {
  if (control == 0) return;
  // A control that supports selection gets its whole text selected (0 to -1), so typing replaces
  // the old content.
  if ((dialogCode(control, nullptr) & kDlgcHasSetSel) != 0) SendMessage(control, kEmSetSel, 0, -1);
  SetFocus(control);
}

char16_t lowered(char16_t c) { return QChar(c).toLower().unicode(); }

// Picks the id to report for Enter: the focused push button first, then the dialog's default id,
// then kIdOk.
void pressDefaultButton(WindowHandle dialog, WindowHandle focus) {
  int id = kIdOk;
  LResult focusCode = focus != 0 ? dialogCode(focus, nullptr) : 0;
  if ((focusCode & (kDlgcDefPushButton | kDlgcUndefPushButton)) != 0) {
    id = GetDlgCtrlID(focus);
  } else {
    LResult defId = SendMessage(dialog, kMsgDmGetDefId, 0, 0);
    // The high word marks a real answer; without it the low word means nothing and kIdOk stands.
    if (HighWord(static_cast<uintptr_t>(defId)) == kDcHasDefId) {
      id = static_cast<int>(LowWord(static_cast<uintptr_t>(defId)));
    }
  }
  WindowHandle button = GetDlgItem(dialog, id);
  // A disabled default button swallows Enter. If no control has the id, the command is still sent,
  // so a dialog without an OK button can react to Enter.
  if (button != 0 && !IsWindowEnabled(button)) return;
  SendMessage(dialog, kMsgCommand, MakeWParam(static_cast<uint32_t>(id), kBnClicked),
              static_cast<LParam>(button));
}

void activateMnemonic(WindowHandle dialog, WindowHandle target) {
  LResult code = dialogCode(target, nullptr);
  UiWindowRecord* r = Record(target);
  // A label cannot take the focus, so its mnemonic goes to the next tab stop after it. This is why
  // a label must come before its field in the template.
  if ((code & kDlgcStatic) != 0) {
    focusControl(GetNextDlgTabItem(dialog, target, false));
    return;
  }
  // Push buttons are pressed without taking the focus: the state is set and cleared, and the
  // command is sent directly.
  if ((code & (kDlgcDefPushButton | kDlgcUndefPushButton)) != 0) {
    SendMessage(target, kBmSetState, 1, 0);
    SendMessage(target, kBmSetState, 0, 0);
    // A button of a page tells the page, as a click on it would.
    SendMessage(r->parent != 0 ? r->parent : dialog, kMsgCommand,
                MakeWParam(static_cast<uint32_t>(r->id), kBnClicked), static_cast<LParam>(target));
    return;
  }
  focusControl(target);
  // Other buttons, such as check boxes and radio buttons, take the focus first and are then
  // clicked.
  if ((code & kDlgcButton) != 0) SendMessage(target, kBmClick, 0, 0);
}

bool handleMnemonic(WindowHandle dialog, const Msg* msg, char16_t character) {
  UiWindowRecord* d = Record(dialog);
  // Zero is what MnemonicOfText returns for text without a mnemonic, so letting it through would
  // match such controls.
  if (d == nullptr || d->children.empty() || character == 0) return false;
  char16_t wanted = lowered(character);
  const std::vector<WindowHandle> children = keyboardControls(dialog);
  if (children.empty()) return false;
  WindowHandle start = keyboardEntry(children, currentControl(dialog, msg));
  auto at = std::find(children.begin(), children.end(), start);
  // The search starts after the current control and wraps, so repeated presses cycle through
  // controls sharing a letter. With four controls and the current one at index 1, the order is 2,
  // 3, 0, 1. Without a current control it starts at 0.
  size_t first = at == children.end() ? 0 : static_cast<size_t>(at - children.begin()) + 1;
  for (size_t n = 0; n < children.size(); ++n) {
    WindowHandle candidate = children[(first + n) % children.size()];
    UiWindowRecord* r = Record(candidate);
    if (r == nullptr || !isTabCandidate(candidate)) continue;
    LResult code = dialogCode(candidate, nullptr);
    // The text of a control that takes characters is its content, not a label, so an ampersand
    // typed there is no mnemonic.
    if ((code & kDlgcWantChars) != 0) continue;
    // With this style the ampersand is shown as it is and marks nothing.
    if ((code & kDlgcStatic) != 0 && (r->style & kSsNoPrefix) != 0) continue;
    if (MnemonicOfText(GetWindowText(candidate)) != wanted) continue;
    activateMnemonic(dialog, candidate);
    return true;
  }
  return false;
}

// Handles the dialog's keyboard interface; false for what goes on to the
// control.
bool handleDialogKey(WindowHandle dialog, Msg* msg) {
  WindowHandle control = currentControl(dialog, msg);
  // The message goes along with the question, so a control can claim this key and leave others to
  // the dialog.
  LResult code = control != 0 ? dialogCode(control, msg) : 0;
  if (msg->message == kMsgKeyDown) {
    if ((code & kDlgcWantAllKeys) != 0) return false;
    bool shift = GetKeyState(kVkShift) < 0;
    switch (msg->wParam) {
      case kVkTab:
        if ((code & kDlgcWantTab) != 0) return false;
        focusControl(GetNextDlgTabItem(dialog, control, shift));
        return true;
      case kVkLeft:
      case kVkUp:
      case kVkRight:
      case kVkDown: {
        if ((code & kDlgcWantArrows) != 0) return false;
        bool back = msg->wParam == kVkLeft || msg->wParam == kVkUp;
        // Arrows stay in the control's group, which is looked for among the children of its page
        // when it stands in one.
        WindowHandle next = GetNextDlgGroupItem(groupContainer(dialog, control), control, back);
        focusControl(next);
        // Moving to a radio button with an arrow also selects it, through the same click the mouse
        // would cause.
        if ((dialogCode(next, nullptr) & kDlgcRadioButton) != 0) SendMessage(next, kBmClick, 0, 0);
        return true;
      }
      case kVkReturn:
        pressDefaultButton(dialog, control);
        return true;
      case kVkEscape:
        // Esc closes nothing by itself; it becomes a cancel command and the dialog procedure
        // decides.
        SendMessage(dialog, kMsgCommand, MakeWParam(kIdCancel, kBnClicked),
                    static_cast<LParam>(GetDlgItem(dialog, kIdCancel)));
        return true;
      default:
        return false;
    }
  }
  if (msg->message == kMsgChar) {
    // Characters reach the mnemonic search only when the control does not take them, so plain
    // typing in an edit field is not mistaken for a shortcut.
    if ((code & (kDlgcWantChars | kDlgcWantAllKeys)) != 0) return false;
    return handleMnemonic(dialog, msg, static_cast<char16_t>(msg->wParam));
  }
  if (msg->message == kMsgSysChar) {
    handleMnemonic(dialog, msg, static_cast<char16_t>(msg->wParam));
    // Taken even when no mnemonic matches, so this message is never dispatched to the control.
    return true;
  }
  return false;
}

LResult dialogClassProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) {
  UiWindowRecord* record = Record(dialog);
  if (record != nullptr && record->dialogProc != nullptr) {
    // Cleared before each call, so a result left by an earlier message is not returned for this
    // one.
    record->messageResult = 0;
    intptr_t handled = record->dialogProc(dialog, message, wParam, lParam);
    // The procedure may have destroyed the dialog, so the record is looked up again before its
    // result is read.
    record = Record(dialog);
    if (handled != 0) {
      // These answer through the procedure's result itself.
      bool direct = message == kMsgInitDialog || message == kMsgGetDlgCode ||
                    (message >= kMsgCtlColorEdit && message <= kMsgCtlColorStatic) ||
                    message == 0x0132 /* message box colour */;
      return direct || record == nullptr ? handled : record->messageResult;
    }
  }
  // Reached when there is no procedure yet, as while the controls are being created, or when it
  // returned 0.
  return DefDlgProc(dialog, message, wParam, lParam);
}

void applyDefaultId(WindowHandle dialog, uint32_t id) {
  UiWindowRecord* d = Record(dialog);
  if (d == nullptr) return;
  for (WindowHandle child : d->children) {
    LResult code = dialogCode(child, nullptr);
    if ((code & (kDlgcDefPushButton | kDlgcUndefPushButton)) == 0) continue;
    bool isDefault = GetDlgCtrlID(child) == static_cast<int>(id);
    // Only buttons whose state differs are restyled: the old default loses the style and the new
    // one gains it, without touching the rest.
    if (isDefault != ((code & kDlgcDefPushButton) != 0)) {
      SendMessage(child, kBmSetStyle, isDefault ? kBsDefPushButton : kBsPushButton, 1);
    }
  }
  // Stored even when no child button has this id; Enter then reports the id all the same.
  d->defaultId = id;
}

// A dialog that asks to be centred, or names no place of its own, is
// centred on its owner's window (the screen's work area without an owner)
// and kept on the screen; any other is placed from its owner's client
// area.
QPoint dialogOrigin(const DialogTemplate& t, WindowHandle owner, const Rect& pixels) {
  QWidget* ownerWidget = WidgetOfWindow(owner);
  QScreen* screen = ownerWidget != nullptr && ownerWidget->screen() != nullptr
                        ? ownerWidget->screen()
                        : QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  if ((t.style & kDsCenter) != 0 || (t.x == 0 && t.y == 0)) {
    // The owner's whole top-level frame is used for centring, not just the widget given.
    const QRect area = ownerWidget != nullptr ? ownerWidget->window()->frameGeometry() : available;
    QPoint origin(area.center().x() - pixels.width() / 2, area.center().y() - pixels.height() / 2);
    // The left limit is applied last, so a dialog wider than the screen keeps its left edge
    // visible. QRect's right() is the last pixel inside, hence the + 1: for a 1920 pixel area from
    // 0 and a 400 pixel dialog the largest x is 1919 + 1 - 400 = 1520. The same holds for the top
    // below.
    origin.setX(
        std::max(available.left(), std::min(origin.x(), available.right() + 1 - pixels.width())));
    origin.setY(
        std::max(available.top(), std::min(origin.y(), available.bottom() + 1 - pixels.height())));
    return origin;
  }
  QPoint base = ownerWidget != nullptr ? ownerWidget->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
  return base + QPoint(pixels.left, pixels.top);
}

}  // namespace

void DialogBaseUnits(const DialogTemplate& t, int* baseX, int* baseY) {
  // Without a font the units are fixed at 8 by 16, so 4 units across or 8 units down are 8 or 16
  // pixels.
  if (!t.hasFont) {
    *baseX = 8;
    *baseY = 16;
    return;
  }
  QFontMetrics metrics(ui_internal::DialogTemplateFont(t));
  // The average width of the 52 letters, rounded to the nearest pixel: dividing by 26 gives twice
  // the average, and adding 1 before halving rounds it. A width of 390 gives 15, then 16 / 2 = 8;
  // a width of 364 gives 14, then 15 / 2 = 7.
  int width = metrics.horizontalAdvance(
      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  *baseX = (width / 26 + 1) / 2;
  *baseY = metrics.height();
}

// Uses the base units stored at creation, so the result matches the layout of the dialog's own
// controls. A window that is not a dialog is refused and rect is left as it was.
bool MapDialogRect(WindowHandle dialog, Rect* rect) {
  UiWindowRecord* d = Record(dialog);
  if (d == nullptr || !d->isDialog || rect == nullptr) return false;
  rect->left = MulDiv(rect->left, d->baseUnitX, 4);
  rect->top = MulDiv(rect->top, d->baseUnitY, 8);
  rect->right = MulDiv(rect->right, d->baseUnitX, 4);
  rect->bottom = MulDiv(rect->bottom, d->baseUnitY, 8);
  return true;
}

// Makes the frame hidden, then the controls, then attaches proc, sends kMsgInitDialog and shows
// the dialog last. Returns 0 when a window cannot be made or when the procedure destroys the
// dialog during initialisation.
WindowHandle CreateDialogFromTemplate(const DialogTemplate& t, WindowHandle owner, DialogProc proc,
                                      LParam initParam, ModuleHandle module) {
  int baseX = 8;
  int baseY = 16;
  DialogBaseUnits(t, &baseX, &baseY);
  Rect pixels = unitsToPixels(t.x, t.y, t.cx, t.cy, baseX, baseY);
  bool child = (t.style & kWsChild) != 0;
  // A child page is placed in its parent's coordinates; any other dialog needs a position on the
  // screen.
  QPoint origin = child ? QPoint(pixels.left, pixels.top) : dialogOrigin(t, owner, pixels);
  std::string className =
      t.windowClass.isName() ? Utf16ToUtf8(t.windowClass.name) : std::string(kDialogClass);
  std::string title = Utf16ToUtf8(t.title);
  // The flag covers just the creation of the frame, and the former value is put back because a
  // dialog may be created while another is being made.
  const bool wasMaking = ui_internal::MakingDialog();
  ui_internal::MakingDialog() = !child;
  // The visible style is held back so the dialog does not appear before its controls exist and are
  // filled in; the end of this function shows it.
  WindowHandle dialog =
      CreateWindowEx(t.exStyle, className.c_str(), title.c_str(), t.style & ~kWsVisible, origin.x(),
                     origin.y(), pixels.width(), pixels.height(), owner, 0, nullptr);
  ui_internal::MakingDialog() = wasMaking;
  UiWindowRecord* d = Record(dialog);
  if (d == nullptr) return 0;
  d->isDialog = true;
  d->baseUnitX = baseX;
  d->baseUnitY = baseY;
  if (t.hasFont) {
    d->font = ui_internal::DialogTemplateFont(t);
    d->hasFont = true;
    d->widget->setFont(d->font);
  }
  uint32_t defaultId = 0;
  for (const DialogItemTemplate& item : t.items) {
    const char* predefined =
        item.windowClass.isName() ? nullptr : predefinedClass(item.windowClass.number);
    std::string itemClass = predefined != nullptr ? predefined : Utf16ToUtf8(item.windowClass.name);
    std::string itemTitle = item.title.isName() ? Utf16ToUtf8(item.title.name) : std::string();
    Rect r = unitsToPixels(item.x, item.y, item.cx, item.cy, baseX, baseY);
    // Points into the template itself, so it is good only as long as the template lives; a control
    // that needs the data later must copy it.
    void* data = item.creationData.empty() ? nullptr : const_cast<char*>(item.creationData.data());
    WindowHandle control =
        CreateWindowEx(item.exStyle, itemClass.c_str(), itemTitle.c_str(), item.style | kWsChild,
                       r.left, r.top, r.width(), r.height(), dialog, item.id, data);
    // One missing control fails the whole dialog; those already made go with it.
    if (control == 0) {
      DestroyWindow(dialog);
      return 0;
    }
    // Only a title given as a number names an icon; a text title was already passed to the control
    // above.
    if (module != nullptr && !item.title.isName() && item.title.number != 0 &&
        EqualsIgnoringAsciiCase(itemClass, "Static") && (item.style & kSsTypeMask) == kSsIcon) {
      const IconHandle icon = LoadIcon(module, item.title.number);
      if (icon != 0) SendMessage(control, kStmSetIcon, static_cast<WParam>(icon), 0);
    }
    // The first default push button wins. Zero stands for no default, which DefDlgProc reports as
    // such.
    if (defaultId == 0 && EqualsIgnoringAsciiCase(itemClass, "Button") &&
        (item.style & kBsTypeMask) == kBsDefPushButton) {
      defaultId = item.id;
    }
  }
  d = Record(dialog);
  d->defaultId = defaultId;
  d->dialogProc = proc;
  d->dialogUser = 0;
  if (t.hasFont) SendMessage(dialog, kMsgSetFont, 0, 0);
  // With no current control the search begins at the first entry; 0 when the dialog has no usable
  // tab stop.
  WindowHandle first = GetNextDlgTabItem(dialog, 0, false);
  LResult setFocus = SendMessage(dialog, kMsgInitDialog, first, initParam);
  // The procedure may have destroyed the dialog while handling the message. EndDialog only hides
  // and marks it, so that case carries on from here.
  if (Record(dialog) == nullptr) return 0;
  if (setFocus != 0 && first != 0) focusControl(first);
  if ((t.style & kWsVisible) != 0) ShowWindow(dialog, kSwShowNormal);
  return dialog;
}

namespace {

// The platform's one template reader; false for a template it refuses.
bool ReadTemplateBytes(const void* bytes, size_t size, DialogTemplate* out) {
  if (bytes == nullptr) return false;
  return ReadDialogTemplate(std::string_view(static_cast<const char*>(bytes), size), out) ==
         kPlatformOk;
}

}  // namespace

WindowHandle CreateDialogIndirect(const void* bytes, size_t size, WindowHandle owner,
                                  DialogProc proc, LParam initParam, ModuleHandle module) {
  DialogTemplate t;
  if (!ReadTemplateBytes(bytes, size, &t)) return 0;
  return CreateDialogFromTemplate(t, owner, proc, initParam, module);
}

// Shares creation with modeless dialogs and adds the loop. The owner is raised to its top-level
// window, because that whole window has to be blocked while the dialog runs.
intptr_t DialogBoxFromTemplate(const DialogTemplate& t, WindowHandle owner, DialogProc proc,
                               LParam initParam, ModuleHandle module) {
  WindowHandle ownerTop = owner != 0 ? GetTopLevel(owner) : 0;
  WindowHandle dialog = CreateDialogFromTemplate(t, ownerTop, proc, initParam, module);
  if (dialog == 0) return -1;
  // The dialog takes the mouse: whoever was dragging is told and lets go.
  if (const WindowHandle held = GetCapture(); held != 0) {
    SendMessage(held, kMsgCancelMode, 0, 0);
    ReleaseCapture();
  }
  // Remembered so that an owner already disabled, for example by an outer modal dialog, stays
  // disabled when this one ends.
  bool ownerWasEnabled = ownerTop != 0 && IsWindowEnabled(ownerTop);
  if (ownerWasEnabled) EnableWindow(ownerTop, false);
  UiWindowRecord* d = Record(dialog);
  // The procedure may call EndDialog while initialising; the dialog is then never shown and the
  // loop ends on its first turn.
  if (!d->ended) {
    ShowWindow(dialog, kSwShowNormal);
    if (d->lastFocus != 0) SetFocus(d->lastFocus);
  }
  intptr_t result = -1;
  for (;;) {
    // Looked up on each turn because a dispatched message may destroy the dialog. In that case the
    // result stays -1, as no value was given through EndDialog.
    d = Record(dialog);
    if (d == nullptr) break;
    if (d->ended) {
      result = d->result;
      break;
    }
    Msg msg;
    int got = GetMessage(&msg, 0, 0, 0);
    if (got <= 0) {
      // The application is ending: the quit goes on to the outer loop.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      result = kIdCancel;
      break;
    }
    if (CallMsgFilter(&msg, kMsgfDialogBox)) continue;
    // Messages for windows outside the dialog are dispatched as usual, so the rest of the program
    // keeps painting and its timers keep running.
    if (!IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // The owner is enabled before the dialog is destroyed, because a disabled window could not take
  // the activation when the dialog goes.
  if (ownerWasEnabled) EnableWindow(ownerTop, true);
  if (Record(dialog) != nullptr) DestroyWindow(dialog);
  if (ownerTop != 0 && ownerWasEnabled) {
    if (QWidget* w = WidgetOfWindow(ownerTop)) w->activateWindow();
  }
  return result;
}

intptr_t DialogBoxIndirect(const void* bytes, size_t size, WindowHandle owner, DialogProc proc,
                           LParam initParam, ModuleHandle module) {
  DialogTemplate t;
  if (!ReadTemplateBytes(bytes, size, &t)) return -1;
  return DialogBoxFromTemplate(t, owner, proc, initParam, module);
}

// Only marks the dialog and hides it, so it is safe to call from within the dialog procedure. The
// modal loop reads the result and destroys the window; a modeless dialog stays in existence until
// its user destroys it.
bool EndDialog(WindowHandle dialog, intptr_t result) {
  UiWindowRecord* d = Record(dialog);
  if (d == nullptr || !d->isDialog) return false;
  d->ended = true;
  d->result = result;
  ShowWindow(dialog, kSwHide);
  PostLocalMessage(dialog, kMsgNull, 0, 0);  // a modal loop waiting for input looks again
  return true;
}

// True means the message is finished with, either as a dialog key or by dispatching it here, so
// the caller must not dispatch it again.
bool IsDialogMessage(WindowHandle dialog, Msg* msg) {
  if (msg == nullptr || dialog == 0 || Record(dialog) == nullptr) return false;
  if (msg->window != dialog && !IsChild(dialog, msg->window)) return false;
  if (handleDialogKey(dialog, msg)) return true;
  TranslateMessage(msg);
  DispatchMessage(msg);
  return true;
}

LResult DefDlgProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam) {
  UiWindowRecord* d = Record(dialog);
  switch (message) {
    case kMsgDmGetDefId:
      if (d == nullptr || d->defaultId == 0) return 0;
      // The id goes in the low word and the marker in the high word, the form pressDefaultButton
      // checks.
      return static_cast<LResult>(MakeWParam(d->defaultId, kDcHasDefId));
    case kMsgDmSetDefId:
      applyDefaultId(dialog, static_cast<uint32_t>(wParam));
      return 1;
    case kMsgClose:
      // Closing is turned into the cancel command, as for Esc; the window stays until the
      // procedure ends it.
      SendMessage(dialog, kMsgCommand, MakeWParam(kIdCancel, kBnClicked),
                  static_cast<LParam>(GetDlgItem(dialog, kIdCancel)));
      return 0;
    case kMsgGetDlgCode:
      return 0;
    case kMsgEraseBackground: {
      // The dialog's own procedure may colour it (kMsgCtlColorDialog); 0
      // leaves the class's erasing.
      const auto brush = static_cast<GdiHandle>(
          SendMessage(dialog, kMsgCtlColorDialog, wParam, static_cast<LParam>(dialog)));
      Rect area;
      if (brush == 0 || !DcClipRect(static_cast<DcHandle>(wParam), &area))
        return DefWindowProc(dialog, message, wParam, lParam);
      return FillRect(static_cast<DcHandle>(wParam), area, brush) != 0 ? 1 : 0;
    }
    case kMsgNextDlgCtl: {
      // A nonzero low word of lParam means wParam is the control itself; otherwise wParam gives
      // the direction, nonzero for backwards.
      WindowHandle target = LowWord(static_cast<uintptr_t>(lParam)) != 0
                                ? static_cast<WindowHandle>(wParam)
                                : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
      // A handle from outside the dialog is ignored.
      if (target != 0 && IsChild(dialog, target)) focusControl(target);
      return 0;
    }
    default:
      return DefWindowProc(dialog, message, wParam, lParam);
  }
}

WindowHandle GetNextDlgTabItem(WindowHandle dialog, WindowHandle control, bool previous) {
  const std::vector<WindowHandle> c = keyboardControls(dialog);
  if (c.empty()) return 0;
  WindowHandle from = keyboardEntry(c, control);
  auto at = std::find(c.begin(), c.end(), from);
  size_t n = c.size();
  // An unknown control starts just outside the list: with five entries, forward begins at 4 so
  // step 1 gives 0, and backward begins at 0 so step 1 gives (0 + 5 - 1) % 5 = 4.
  size_t index = at == c.end() ? (previous ? 0 : n - 1) : static_cast<size_t>(at - c.begin());
  // The last step returns to the starting entry, so a lone tab stop finds itself; when nothing
  // qualifies the given control comes back unchanged.
  for (size_t step = 1; step <= n; ++step) {
    size_t i = previous ? (index + n - step) % n : (index + step) % n;
    UiWindowRecord* r = Record(c[i]);
    if (r != nullptr && (r->style & kWsTabStop) != 0 && isTabCandidate(c[i])) return c[i];
  }
  return control;
}

WindowHandle GetNextDlgGroupItem(WindowHandle dialog, WindowHandle control, bool previous) {
  UiWindowRecord* d = Record(dialog);
  WindowHandle from = directChild(dialog, control);
  if (d == nullptr || from == 0) return control;
  const std::vector<WindowHandle>& c = d->children;
  size_t index = static_cast<size_t>(std::find(c.begin(), c.end(), from) - c.begin());
  // A group runs from a child with kWsGroup up to the next one with it. With group starts at 0, 3
  // and 7, index 5 gives first = 3 and last = 7; children before the first start form a group of
  // their own.
  size_t first = index;
  while (first > 0 && (Record(c[first])->style & kWsGroup) == 0) --first;
  size_t last = index + 1;
  while (last < c.size() && (Record(c[last])->style & kWsGroup) == 0) ++last;
  size_t count = last - first;
  // Steps wrap within the group: from index 6 in the group 3 to 6, forward is 3 + (3 + 1) % 4 = 3.
  // Hidden and disabled children are passed over, and no tab stop is required.
  for (size_t step = 1; step <= count; ++step) {
    size_t offset = index - first;
    size_t i = first + (previous ? (offset + count - step) % count : (offset + step) % count);
    if (isTabCandidate(c[i])) return c[i];
  }
  return control;
}

char16_t MnemonicOfText(const std::u16string& text) {
  // Stops one short of the end, so a trailing ampersand marks nothing. "Save && &Exit" skips the
  // pair and yields 'e'.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      // Steps over the second ampersand too; otherwise it would be read as marking the character
      // after it.
      ++i;
      continue;
    }
    return lowered(text[i + 1]);
  }
  return 0;
}

LResult SendDlgItemMessage(WindowHandle dialog, int id, uint32_t message, WParam wParam,
                           LParam lParam) {
  WindowHandle item = GetDlgItem(dialog, id);
  // A missing item also yields 0, so the caller cannot tell it from a control that answered 0.
  return item == 0 ? 0 : SendMessage(item, message, wParam, lParam);
}

namespace ui_internal {

// Builds an item for a template made in code. Position and size are narrowed to the 16 bits a
// template holds, so they must fit in dialog units, and the child and visible styles are added to
// whatever is passed.
DialogItemTemplate TemplateItem(const char16_t* className, std::u16string title, uint32_t style,
                                int x, int y, int cx, int cy, int id) {
  DialogItemTemplate t;
  t.windowClass = ResourceId(std::u16string(className));
  t.title = ResourceId(std::move(title));
  t.style = style | kWsChild | kWsVisible;
  t.x = static_cast<int16_t>(x);
  t.y = static_cast<int16_t>(y);
  t.cx = static_cast<int16_t>(cx);
  t.cy = static_cast<int16_t>(cy);
  t.id = static_cast<uint32_t>(id);
  return t;
}

// Has to run before the first dialog whose template names no class, since such dialogs are created
// with this one.
void RegisterDialogClass() { RegisterClassOnce(WindowClass{kDialogClass, dialogClassProc, 4}); }

}  // namespace ui_internal
}  // namespace norvane
