/*
 * Shows a message box by building a dialog template in memory and running it as a modal dialog.
 * MessageBoxIndirect picks the buttons from the style, has the template sized around the text, and
 * passes a BoxState to the dialog procedure, which ends the dialog with a button id that becomes
 * the result. The state lives on the stack of MessageBoxIndirect, which works because the call
 * that runs the dialog returns only when the box is over. Beeps are also noted in a list for each
 * thread.
 */
#include "Platform/ui/MessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>

#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using ui_internal::TemplateItem;

constexpr int kIconId = 20;
// The dialog procedure finds the text by this id to turn on word wrap.
constexpr int kTextId = 0xFFFF;
constexpr int kButtonWidth = 50;  // dialog units
constexpr int kButtonHeight = 14;
constexpr int kGap = 7;
// Text is measured in pixels against this limit and converted to dialog units afterwards.
constexpr int kMaxTextWidth = 420;  // pixels

struct ButtonSpec {
  int id;
  const char16_t* text;
};

// The order of the result is the order on screen, and the default button is an index into it. A
// type not listed here gets a single OK.
std::vector<ButtonSpec> buttonsOf(uint32_t style) {
  switch (style & kMbTypeMask) {
    case kMbOkCancel:
      return {{kIdOk, u"OK"}, {kIdCancel, u"Cancel"}};
    case kMbAbortRetryIgnore:
      return {{kIdAbort, u"&Abort"}, {kIdRetry, u"&Retry"}, {kIdIgnore, u"&Ignore"}};
    case kMbYesNoCancel:
      return {{kIdYes, u"&Yes"}, {kIdNo, u"&No"}, {kIdCancel, u"Cancel"}};
    case kMbYesNo:
      return {{kIdYes, u"&Yes"}, {kIdNo, u"&No"}};
    case kMbRetryCancel:
      return {{kIdRetry, u"&Retry"}, {kIdCancel, u"Cancel"}};
    case kMbCancelTryContinue:
      return {{kIdCancel, u"Cancel"}, {kIdTryAgain, u"&Try Again"}, {kIdContinue, u"&Continue"}};
    default:
      return {{kIdOk, u"OK"}};
  }
}

// What one running box needs in its procedure.
struct BoxState {
  // Borrowed from the caller of MessageBoxIndirect, which keeps it alive while the box runs.
  const MessageBoxParams* params = nullptr;
  bool hasCancel = false;
  bool onlyOk = false;
  uint32_t icon = 0;
};

// The callback takes precedence over the owner, and with neither the request is dropped. The
// HelpInfo is a local, so a receiver may use it only during the call.
void requestHelp(WindowHandle box, const BoxState& state) {
  HelpInfo help;
  help.contextType = 1;
  help.controlId = 0;
  help.item = box;
  help.contextId = state.params->contextHelpId;
  if (state.params->callback != nullptr) {
    state.params->callback(&help);
  } else if (state.params->owner != 0) {
    SendMessage(state.params->owner, kMsgHelp, 0, reinterpret_cast<LParam>(&help));
  }
}

QStyle::StandardPixmap iconPixmap(uint32_t icon) {
  switch (icon) {
    case kMbIconHand:
      return QStyle::SP_MessageBoxCritical;
    case kMbIconQuestion:
      return QStyle::SP_MessageBoxQuestion;
    case kMbIconExclamation:
      return QStyle::SP_MessageBoxWarning;
    default:
      return QStyle::SP_MessageBoxInformation;
  }
}

// The state pointer is null until kMsgInitDialog has stored it in the window, so the later cases
// check it before use.
intptr_t boxProc(WindowHandle box, uint32_t message, WParam wParam, LParam lParam) {
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtr(box, kDwlpUser));
  switch (message) {
    case kMsgInitDialog: {
      state = reinterpret_cast<BoxState*>(lParam);
      SetWindowLongPtr(box, kDwlpUser, lParam);
      if (auto* label = qobject_cast<QLabel*>(WidgetOfWindow(GetDlgItem(box, kIconId)))) {
        label->setPixmap(
            QApplication::style()->standardIcon(iconPixmap(state->icon)).pixmap(32, 32));
      }
      if (auto* label = qobject_cast<QLabel*>(WidgetOfWindow(GetDlgItem(box, kTextId)))) {
        // The size was measured with word wrap, so the label must wrap as well or long lines would
        // be cut off.
        label->setWordWrap(true);
      }
      // Focus is put on the default button by hand, and the 0 returned below tells the dialog
      // manager not to choose a focus itself.
      LResult defId = SendMessage(box, kMsgDmGetDefId, 0, 0);
      SetFocus(GetDlgItem(box, static_cast<int>(LowWord(static_cast<uintptr_t>(defId)))));
      return 0;
    }
    case kMsgCommand: {
      int id = static_cast<int>(LowWord(wParam));
      if (HighWord(wParam) != kBnClicked || state == nullptr) return 0;
      // Help is handled before the other ids because it must leave the box open.
      if (id == kIdHelp) {
        requestHelp(box, *state);
        return 1;
      }
      // Closing a box that has only OK counts as pressing OK. A Yes/No box, in contrast, stays
      // open until one of its buttons is pressed.
      if (id == kIdCancel && !state->hasCancel) {
        if (state->onlyOk) EndDialog(box, kIdOk);
        return 1;  // Esc without a Cancel button does nothing
      }
      // Only the id of a control that exists in the box can end it.
      if (GetDlgItem(box, id) != 0) EndDialog(box, id);
      return 1;
    }
    case kMsgHelp:
      if (state != nullptr) requestHelp(box, *state);
      return 1;
    default:
      return 0;
  }
}

// The box's template, laid out in dialog units from the text's size.
DialogTemplate boxTemplate(const MessageBoxParams& params, const std::vector<ButtonSpec>& buttons,
                           int defaultIndex) {
  DialogTemplate t;
  t.style = kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsCenter | kDsSetFont;
  t.title = params.caption;
  t.hasFont = true;
  t.pointSize = 8;
  t.face = u"MS Shell Dlg";
  int baseX = 0;
  int baseY = 0;
  // The font fields have to be set before this, as the base units depend on the font.
  DialogBaseUnits(t, &baseX, &baseY);
  QFontMetrics metrics(ui_internal::DialogTemplateFont(t));
  QRect textPixels = metrics.boundingRect(QRect(0, 0, kMaxTextWidth, 10000), Qt::TextWordWrap,
                                          QString::fromStdU16String(params.text));
  // A dialog unit is a quarter of baseX across and an eighth of baseY down. Text 210 pixels wide
  // with baseX 6 gives 210 * 4 / 6 + 4 = 144; the extra units leave room for the rounding down.
  int textCx = textPixels.width() * 4 / baseX + 4;
  int textCy = textPixels.height() * 8 / baseY + 2;
  bool icon = (params.style & kMbIconMask) != 0;
  int textX = icon ? kGap + 20 + kGap : kGap;
  int count = static_cast<int>(buttons.size()) + ((params.style & kMbHelp) != 0 ? 1 : 0);
  // Three buttons take 3 * 50 + 2 * 4 = 158 units, and the box is then at least 158 + 14 = 172
  // wide.
  int buttonsCx = count * kButtonWidth + (count - 1) * 4;
  // A short text beside an icon still needs the icon's height of 20.
  int bodyCy = std::max(textCy, icon ? 20 : 0);
  t.cx = static_cast<int16_t>(std::max(textX + textCx + kGap, buttonsCx + 2 * kGap));
  t.cy = static_cast<int16_t>(kGap + bodyCy + kGap + kButtonHeight + kGap);
  if (icon) t.items.push_back(TemplateItem(u"Static", u"", kSsIcon, kGap, kGap, 20, 20, kIconId));
  t.items.push_back(
      TemplateItem(u"Static", params.text, kSsNoPrefix, textX, kGap, textCx, textCy, kTextId));
  int x = (t.cx - buttonsCx) / 2;
  int y = kGap + bodyCy + kGap;
  for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
    uint32_t style = (i == defaultIndex ? kBsDefPushButton : kBsPushButton) | kWsTabStop |
                     (i == 0 ? kWsGroup : 0);
    t.items.push_back(TemplateItem(u"Button", buttons[i].text, style, x, y, kButtonWidth,
                                   kButtonHeight, buttons[i].id));
    x += kButtonWidth + 4;
  }
  // Help comes after the style's own buttons, at the x the loop has reached. It is not in the
  // button list, so it can never be the default.
  if ((params.style & kMbHelp) != 0) {
    t.items.push_back(TemplateItem(u"Button", u"Help", kBsPushButton | kWsTabStop, x, y,
                                   kButtonWidth, kButtonHeight, kIdHelp));
  }
  return t;
}

thread_local std::vector<uint32_t> t_beeps;

}  // namespace

int MessageBoxIndirect(const MessageBoxParams& params) {
  std::vector<ButtonSpec> buttons = buttonsOf(params.style);
  // kMbDefButton3 is 0x200, which gives index 2. In a Yes/No box that is past the end, so the
  // first button becomes the default.
  int defaultIndex = static_cast<int>((params.style & kMbDefMask) >> 8);
  if (defaultIndex >= static_cast<int>(buttons.size())) defaultIndex = 0;
  BoxState state;
  state.params = &params;
  state.icon = params.style & kMbIconMask;
  state.onlyOk = (params.style & kMbTypeMask) == kMbOk;
  for (const ButtonSpec& b : buttons) state.hasCancel = state.hasCancel || b.id == kIdCancel;
  if (state.icon != 0) MessageBeep(state.icon);

  // Task-modal: every enabled top-level window of the thread is disabled
  // while the box runs, not only the owner.
  std::vector<WindowHandle> disabled;
  if ((params.style & kMbTaskModal) != 0) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      WindowHandle window = WindowOfWidget(w);
      // Only windows that are disabled here are remembered, so one that was already disabled stays
      // so after the box closes.
      if (window != 0 && IsWindowEnabled(window) && IsWindowVisible(window)) {
        EnableWindow(window, false);
        disabled.push_back(window);
      }
    }
  }
  DialogTemplate t = boxTemplate(params, buttons, defaultIndex);
  intptr_t result =
      DialogBoxFromTemplate(t, params.owner, boxProc, reinterpret_cast<LParam>(&state));
  for (WindowHandle window : disabled) EnableWindow(window, true);
  // A negative result means that the dialog could not be run, and is reported as 0.
  return result < 0 ? 0 : static_cast<int>(result);
}

int MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption,
               uint32_t style) {
  MessageBoxParams params;
  params.owner = owner;
  params.text = text;
  params.caption = caption;
  params.style = style;
  return MessageBoxIndirect(params);
}

bool MessageBeep(uint32_t kind) {
  t_beeps.push_back(kind);
  QApplication::beep();
  return true;
}

// Hands over the calling thread's list and leaves it empty, so a beep is reported once.
std::vector<uint32_t> TakeRecordedBeeps() { return std::exchange(t_beeps, {}); }

}  // namespace norvane
