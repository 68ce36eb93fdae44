/*
 * Turns a separators string into two tick boxes plus a free text, and back again, around a modal
 * dialog. AskFieldSeparators seeds the dialog with the mapping's string; ChoicesOfSeparators and
 * show() fill the controls at the start, and OK sends what read() finds through
 * SeparatorsOfChoices into separators_. The mapping is written only after the dialog has closed
 * with OK.
 */
#include "Client/Program/Source/transfer/FieldSeparatorsDialog.h"

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

SeparatorChoices ChoicesOfSeparators(const std::string& separators) {
  SeparatorChoices choices;
  for (const char c : separators.empty() ? std::string(",") : separators) {
    if (c == ',') {
      choices.commas = true;
    } else if (c == '\t') {
      choices.tabs = true;
    } else {
      choices.others.push_back(c);
    }
  }
  return choices;
}

// The order of the input is not kept: ",;" comes back as ";,". With at most 254 characters from
// Others, the result has at most 256.
std::string SeparatorsOfChoices(const SeparatorChoices& choices) {
  std::string text = choices.others.substr(0, FieldSeparatorsDialog::kMostOthers);
  if (choices.tabs) text.push_back('\t');
  // A ticked tab has already been added here, so tabs alone stay "\t" and the comma steps in just
  // for a wholly empty text.
  if (choices.commas || text.empty()) text.push_back(',');
  return text;
}

void FieldSeparatorsDialog::show(const SeparatorChoices& choices) {
  SendDlgItemMessage(window, kCommas, kBmSetCheck, choices.commas ? 1 : 0, 0);
  SendDlgItemMessage(window, kTabs, kBmSetCheck, choices.tabs ? 1 : 0, 0);
  SetDlgItemText(window, kOthers, AnsiToUtf16Text(choices.others));
}

SeparatorChoices FieldSeparatorsDialog::read() const {
  SeparatorChoices choices;
  choices.commas = SendDlgItemMessage(window, kCommas, kBmGetCheck, 0, 0) != 0;
  choices.tabs = SendDlgItemMessage(window, kTabs, kBmGetCheck, 0, 0) != 0;
  choices.others = Utf16ToAnsiText(GetDlgItemText(window, kOthers));
  return choices;
}

intptr_t FieldSeparatorsDialog::dialogProc(WindowHandle dialog, std::uint32_t message,
                                           WParam wParam, LParam lParam) {
  (void)dialog, (void)lParam;
  switch (message) {
    case kMsgInitDialog:
      show(ChoicesOfSeparators(separators_));
      return 1;
    case kMsgCommand:
      switch (static_cast<int>(wParam & 0xFFFF)) {
        case kReset:
          // Changes the controls alone; separators_ stays as it was until OK, so Reset followed by
          // Cancel has no effect.
          show(SeparatorChoices{true, false, {}});
          return 1;
        case kIdOk:
          separators_ = SeparatorsOfChoices(read());
          EndDialog(window, kIdOk);
          return 1;
        case kIdCancel:
          EndDialog(window, kIdCancel);
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

HRESULT AskFieldSeparators(WindowHandle owner, FieldMapping* mapping) {
  FieldSeparatorsDialog dialog(mapping->separators());
  if (DoModalDialogObjectW(IDDLG_READNEW_SEPARATORS, owner, &dialog) != kIdOk) {
    return kHresultSeparatorsCancelled;
  }
  mapping->setSeparators(dialog.separators());
  return S_OK;
}

HRESULT AskFieldSeparatorsOnShift(WindowHandle owner, FieldMapping* mapping) {
  // The key state is negative while the key is down, so zero or more means Shift is up and nothing
  // is asked.
  if (GetKeyState(kVkShift) >= 0) return S_OK;
  return AskFieldSeparators(owner, mapping);
}

}  // namespace norvane
