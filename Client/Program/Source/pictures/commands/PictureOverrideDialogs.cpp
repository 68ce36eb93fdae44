/*
 * Asks the user for a picture's resolution or size in one of two modal dialogs. Each Ask function
 * builds a dialog object around a copy of the current values and runs it. The shared base class
 * routes the messages: init fills the controls, command reacts to them, and accept reads them into
 * result fields when OK is pressed. The caller's variables are set only after OK, and a result of
 * 0 stands for no override.
 */
#include "Client/Program/Source/pictures/commands/PictureOverrideDialogs.h"

#include <string>

#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr int kUseSavedButton = 1012;
constexpr int kNewSizeText = 1034;
constexpr int kOverrideBox = 1102;
// Both dialogs use these two ids: for dots per inch in one, for width and height in the other.
constexpr int kAcrossEdit = 1103;
constexpr int kDownEdit = 1104;
// The labels beside the two edits, enabled with them.
constexpr int kOverrideLabels[] = {1105, 1106, 1107, 1108};
constexpr int kClaimedAcross = 1109;
constexpr int kClaimedDown = 1110;
constexpr int kKeepRadio = 1111;
constexpr int kOriginalSizeText = 1112;
constexpr int kHeightRadio = 1113;
constexpr int kWidthRadio = 1114;
constexpr std::uint32_t kNewSizeString = 2067;

// Set when the dialog initialises and cleared once the modal run returns.
WindowHandle g_running = 0;

std::u16string UiText(std::uint32_t id) {
  BSTR text = nullptr;
  std::u16string result;
  // A failed load or a null string gives an empty text. SysFreeString accepts null, so one call
  // serves both outcomes.
  if (SUCCEEDED(LoadUiStringBstr(id, &text)) && text != nullptr) {
    result.assign(text, SysStringLen(text));
  }
  SysFreeString(text);
  return result;
}

std::u16string Number(int value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// The format's %d markers replaced by the values in order.
std::u16string Formatted(std::u16string format, std::initializer_list<int> values) {
  std::size_t from = 0;
  for (const int value : values) {
    const std::size_t at = format.find(u"%d", from);
    if (at == std::u16string::npos) break;
    const std::u16string number = Number(value);
    format.replace(at, 2, number);
    // The search goes on behind the number just put in, so "%d x %d" with 40 and 30 becomes "40 x
    // 30". Values without a marker are dropped, and markers without a value stay.
    from = at + number.size();
  }
  return format;
}

bool IsChecked(WindowHandle dialog, int id) {
  return SendMessage(GetDlgItem(dialog, id), kBmGetCheck, 0, 0) != 0;
}

void SetChecked(WindowHandle dialog, int id, bool on) {
  SendMessage(GetDlgItem(dialog, id), kBmSetCheck, on ? 1 : 0, 0);
}

void Enable(WindowHandle dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on); }

// Quarter dots per inch shown as whole dots.
int Dots(int quarters) { return (quarters + 2) / 4; }

// What both dialogs share: the running dialog noted, OK taking the choice
// and Cancel ending without one.
class OverrideDialog : public DialogObject {
 public:
  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) final {
    if (message == kMsgInitDialog) {
      (void)DialogObject::dialogProc(dialog, message, wParam, lParam);
      // The base class handles the message first, then the handle is noted, so init already runs
      // with the dialog registered.
      g_running = dialog;
      init(dialog);
      return 1;
    }
    if (message != kMsgCommand) return DialogObject::dialogProc(dialog, message, wParam, lParam);
    // The low word of wParam is the control's id, the high word its notification code.
    const int id = static_cast<int>(wParam & 0xFFFF);
    if (id == kIdOk || id == kIdCancel) {
      // The controls are read before the dialog is ended. Cancel skips this, so the result fields
      // keep their 0.
      if (id == kIdOk) accept(dialog);
      EndDialog(dialog, id);
      return 1;
    }
    if (command(dialog, id, (wParam >> 16) & 0xFFFF)) return 1;
    return DialogObject::dialogProc(dialog, message, wParam, lParam);
  }
  // The dialog run modally with its help context: true on OK.
  bool run(std::uint32_t dialogId, WindowHandle owner) {
    const HelpContextScope help(dialogId);
    const bool chosen = DoModalDialogObjectW(dialogId, owner, this) == kIdOk;
    g_running = 0;
    return chosen;
  }

 protected:
  virtual void init(WindowHandle dialog) = 0;
  // A control's command: true when handled.
  virtual bool command(WindowHandle dialog, int id, std::uint32_t code) = 0;
  virtual void accept(WindowHandle dialog) = 0;
};

class ResolutionDialog final : public OverrideDialog {
 public:
  explicit ResolutionDialog(const ResolutionChoice& choice) : choice_(choice) {}

  // In quarter dots per inch, 0 in both when the override is off.
  int x = 0, y = 0;

 protected:
  void init(WindowHandle dialog) override {
    for (const int id : {kClaimedAcross, kClaimedDown}) {
      const int value = id == kClaimedAcross ? choice_.claimedX : choice_.claimedY;
      // The label's own text is the format, so this works once per dialog: afterwards the marker
      // is gone. A claimed 383 shows as (383 + 2) / 4 = 96.
      SetDlgItemText(dialog, id, Formatted(GetDlgItemText(dialog, id), {Dots(value)}));
    }
    // An override needs both axes; with one of them 0 the box starts unchecked and the edits are
    // not filled.
    const bool overridden = choice_.overrideX != 0 && choice_.overrideY != 0;
    SetChecked(dialog, kOverrideBox, overridden);
    if (overridden) fill(dialog, choice_.overrideX, choice_.overrideY);
    follow(dialog);
  }
  bool command(WindowHandle dialog, int id, std::uint32_t code) override {
    switch (id) {
      case kOverrideBox:
        follow(dialog);
        return true;
      case kUseSavedButton:
        fill(dialog, choice_.savedX, choice_.savedY);
        return true;
      case kAcrossEdit:
        // The vertical resolution follows what is typed across.
        if (code == kEnChange && !filling_) {
          filling_ = true;
          SetDlgItemText(dialog, kDownEdit, GetDlgItemText(dialog, kAcrossEdit));
          filling_ = false;
        }
        return true;
      default:
        return false;
    }
  }
  void accept(WindowHandle dialog) override {
    const bool on = IsChecked(dialog, kOverrideBox);
    // Whole dots go back to quarters: 96 becomes 384. An edit without a valid number gives 0 for
    // its axis.
    x = on ? 4 * DialogEditNumber(dialog, kAcrossEdit) : 0;
    y = on ? 4 * DialogEditNumber(dialog, kDownEdit) : 0;
  }

 private:
  void fill(WindowHandle dialog, int across, int down) {
    filling_ = true;
    SetDlgItemText(dialog, kAcrossEdit, Number(Dots(across)));
    SetDlgItemText(dialog, kDownEdit, Number(Dots(down)));
    filling_ = false;
  }
  // The edits, their labels and Use Saved follow the check box; Use Saved
  // only while the saved pair differs from the override in both axes.
  void follow(WindowHandle dialog) {
    const bool on = IsChecked(dialog, kOverrideBox);
    for (const int id : {kAcrossEdit, kDownEdit}) Enable(dialog, id, on);
    for (const int id : kOverrideLabels) Enable(dialog, id, on);
    // This compares the values the dialog was opened with, not what has been typed since.
    const bool sameAsSaved =
        choice_.overrideX == choice_.savedX || choice_.overrideY == choice_.savedY;
    Enable(dialog, kUseSavedButton, on && !sameAsSaved);
  }

  ResolutionChoice choice_;
  bool filling_ = false;
};

class SizeDialog final : public OverrideDialog {
 public:
  explicit SizeDialog(const SizeChoice& choice) : choice_(choice) {}

  // The sign tells which side was given: positive is a width, negative a height, and 0 keeps the
  // original size.
  int size = 0;

 protected:
  void init(WindowHandle dialog) override {
    SetDlgItemText(
        dialog, kOriginalSizeText,
        Formatted(GetDlgItemText(dialog, kOriginalSizeText), {choice_.width, choice_.height}));
    // take also sets the radios and refreshes the new size, so the pending value and a later Use
    // Saved go through the same steps.
    take(dialog, choice_.pending);
    Enable(dialog, kUseSavedButton, choice_.saved != choice_.pending);
  }
  bool command(WindowHandle dialog, int id, std::uint32_t code) override {
    switch (id) {
      case kKeepRadio:
      case kWidthRadio:
      case kHeightRadio:
        follow(dialog);
        return true;
      case kAcrossEdit:
      case kDownEdit:
        // follow writes only the new size text and never the edits, so it does not set off another
        // change here.
        if (code == kEnChange) follow(dialog);
        return true;
      case kUseSavedButton:
        take(dialog, choice_.saved);
        return true;
      default:
        return false;
    }
  }
  void accept(WindowHandle dialog) override {
    // An empty or invalid edit reads as 0, which is the same result as keeping the original size.
    size = IsChecked(dialog, kWidthRadio)    ? DialogEditNumber(dialog, kAcrossEdit)
           : IsChecked(dialog, kHeightRadio) ? -DialogEditNumber(dialog, kDownEdit)
                                             : 0;
  }

 private:
  // The radio and edits of a size value; the edits keep the original size
  // where the value says nothing.
  void take(WindowHandle dialog, int value) {
    // For an 800 x 600 picture and the value -300, the edits show 800 and 300 and the height radio
    // is set. follow then works out the new size as 400 x 300.
    SetDlgItemText(dialog, kAcrossEdit, Number(value > 0 ? value : choice_.width));
    SetDlgItemText(dialog, kDownEdit, Number(value < 0 ? -value : choice_.height));
    SetChecked(dialog, kKeepRadio, value == 0);
    SetChecked(dialog, kWidthRadio, value > 0);
    SetChecked(dialog, kHeightRadio, value < 0);
    // This has to come last, as follow reads the radios that were just set.
    follow(dialog);
  }
  // Only the chosen edit is enabled; the text below shows the size the
  // picture will get, hidden while the original size is kept.
  void follow(WindowHandle dialog) {
    const bool byWidth = IsChecked(dialog, kWidthRadio);
    const bool byHeight = IsChecked(dialog, kHeightRadio);
    Enable(dialog, kAcrossEdit, byWidth);
    Enable(dialog, kDownEdit, byHeight);
    const WindowHandle text = GetDlgItem(dialog, kNewSizeText);
    ShowWindow(text, byWidth || byHeight ? kSwShow : kSwHide);
    if (!byWidth && !byHeight) return;
    int width = DialogEditNumber(dialog, kAcrossEdit), height = DialogEditNumber(dialog, kDownEdit);
    if (byWidth) {
      // The side not chosen is worked out from the original proportions, replacing what its edit
      // holds. An original side of 0 gives 0 instead of a division by zero.
      height = choice_.width > 0 ? MulDiv(width, choice_.height, choice_.width) : 0;
    } else {
      width = choice_.height > 0 ? MulDiv(height, choice_.width, choice_.height) : 0;
    }
    SetDlgItemText(dialog, kNewSizeText, Formatted(UiText(kNewSizeString), {width, height}));
  }

  SizeChoice choice_;
};

}  // namespace

WindowHandle RunningOverrideDialog() { return g_running; }

// Accepts digits with spaces around them and nothing else: " 96 " gives 96, while "96 dpi", "-5"
// and an empty box give 0. A caller cannot tell these from a typed 0.
int DialogEditNumber(WindowHandle dialog, int id) {
  const std::u16string text = GetDlgItemText(dialog, id);
  std::size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  long long number = 0;
  bool digits = false;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    number = number * 10 + (text[at] - u'0');
    // Checked after each digit, so a long row of digits is given up before the number can
    // overflow. 1000000 itself is still accepted.
    if (number > 1000000) return 0;
    digits = true;
  }
  while (at < text.size() && text[at] == u' ') ++at;
  return digits && at == text.size() ? static_cast<int>(number) : 0;
}

bool AskResolutionOverride(WindowHandle owner, const ResolutionChoice& choice, int* x, int* y) {
  ResolutionDialog dialog(choice);
  // On Cancel the caller's x and y are left untouched.
  if (!dialog.run(kResolutionDialog, owner)) return false;
  *x = dialog.x;
  *y = dialog.y;
  return true;
}

bool AskSizeOverride(WindowHandle owner, const SizeChoice& choice, int* size) {
  SizeDialog dialog(choice);
  if (!dialog.run(kSizeDialog, owner)) return false;
  *size = dialog.size;
  return true;
}

}  // namespace norvane
