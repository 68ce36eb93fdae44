/*
 * Lets the user open a help page by typing its number. One parser reads the edit both when the
 * text changes, to enable or disable OK, and when OK arrives, to pick the page, so the button and
 * the action follow the same rule. The result is 1 after a page was shown and 0 after Cancel.
 */
#include "Client/Program/Source/frame/options/HelpPointDialog.h"

#include <string>

#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/Help.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// The edit's number when it holds an unsigned number (leading blanks
// allowed) of a help page; 0 otherwise.
std::uint32_t TypedHelpPoint(WindowHandle dialog) {
  const std::u16string text = GetDlgItemText(dialog, kHelpPointEdit);
  std::size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  if (at == text.size()) return 0;
  std::uint32_t number = 0;
  for (; at < text.size(); ++at) {
    // The bound is tested before the multiplication, so number reaches at most 100000 * 10 + 9 =
    // 1000009 and cannot overflow, however long the text is. A blank after the digits is refused
    // like a letter.
    if (text[at] < u'0' || text[at] > u'9' || number > 100000) return 0;
    number = number * 10 + static_cast<std::uint32_t>(text[at] - u'0');
  }
  return IsHelpPoint(number) ? number : 0;
}

void UpdateHelpPointOk(WindowHandle dialog) {
  EnableWindow(GetDlgItem(dialog, kIdOk), TypedHelpPoint(dialog) != 0);
}

}  // namespace

std::intptr_t HelpPointDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                  LParam lParam) {
  (void)lParam;
  switch (message) {
    case kMsgInitDialog:
      SendDlgItemMessage(dialog, kHelpPointEdit, kEmLimitText, 3, 0);
      UpdateHelpPointOk(dialog);
      return 1;
    case kMsgCommand:
      switch (wParam & 0xFFFF) {
        case kHelpPointEdit:
          if (((wParam >> 16) & 0xFFFF) == kEnChange) UpdateHelpPointOk(dialog);
          return 1;
        case kIdOk:
          // The number is parsed again because the command can arrive while the button is
          // disabled; an invalid one leaves the dialog open.
          if (const std::uint32_t number = TypedHelpPoint(dialog); number != 0) {
            ShowHelpPoint(number);
            EndDialog(dialog, 1);
          }
          return 1;
        case kIdCancel:
          EndDialog(dialog, 0);
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

std::intptr_t ShowHelpPointDialog(WindowHandle owner) {
  const HelpContextScope help(kHelpPointDialog);
  return UiDialogBox(kHelpPointDialog, owner, &HelpPointDialogProc, 0);
}

}  // namespace norvane
