/*
 * Lets the user pick a printer from a combo box and hands the choice back in the object's own
 * fields. run blocks in the modal dialog while dialogProc fills the list at the start and, on OK
 * (id 1), stores the printer name and the Shift state before ending with 1. Cancel (id 2) ends
 * with 2, which run reports as false.
 */
#include "Client/Program/Source/windows/HistoryPrintDialog.h"

#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {

bool HistoryPrintDialog::run(WindowHandle owner) {
  HelpContextScope help(kHistoryPrintDialog);
  return DoModalDialogObjectW(kHistoryPrintDialog, owner, this) == 1 && !printer.empty();
}

intptr_t HistoryPrintDialog::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                        LParam lParam) {
  switch (message) {
    case kMsgInitDialog: {
      window = dialog;
      const std::string preferred = DefaultPrinterName();
      // The first entry stays selected when no printer has the default's name.
      int at = 0;
      for (const PrinterInfo& info : EnumPrinters()) {
        const std::u16string name = Utf8ToUtf16(info.printerName);
        const LResult added = SendDlgItemMessage(dialog, kHistoryPrinterList, kCbAddString, 0,
                                                 reinterpret_cast<LParam>(name.c_str()));
        if (info.printerName == preferred) at = static_cast<int>(added);
      }
      SendDlgItemMessage(dialog, kHistoryPrinterList, kCbSetCurSel, static_cast<WParam>(at), 0);
      return 1;
    }
    case kMsgCommand: {
      const int id = static_cast<int>(wParam & 0xFFFF);
      if (id == 1) {
        // The key state is negative while the key is down, because its high bit is set.
        shiftHeld = GetKeyState(kVkShift) < 0;
        const LResult at = SendDlgItemMessage(dialog, kHistoryPrinterList, kCbGetCurSel, 0, 0);
        char16_t name[260] = {};
        // The buffer holds 259 characters and the closing zero. With no selection or a longer name
        // it stays empty, and run then returns false even though OK was pressed.
        if (at >= 0 && SendDlgItemMessage(dialog, kHistoryPrinterList, kCbGetLbTextLen,
                                          static_cast<WParam>(at), 0) < 260) {
          SendDlgItemMessage(dialog, kHistoryPrinterList, kCbGetLbText, static_cast<WParam>(at),
                             reinterpret_cast<LParam>(name));
        }
        printer = Utf16ToUtf8(name);
        EndDialog(dialog, 1);
        return 1;
      }
      if (id == 2) {
        EndDialog(dialog, 2);
        return 1;
      }
      return 0;
    }
    default:
      return DialogObject::dialogProc(dialog, message, wParam, lParam);
  }
}

}  // namespace norvane::windows
