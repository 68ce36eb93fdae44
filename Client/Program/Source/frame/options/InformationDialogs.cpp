/*
 * Runs two simple modal dialogs and remembers, while one is open, which window it is about. Both
 * entry points share one runner that sets the remembered window, shows the dialog and puts the
 * former value back; they differ only in the dialog's id, which also serves as the help context.
 */
#include "Client/Program/Source/frame/options/InformationDialogs.h"

#include <utility>

#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {
namespace {

WindowHandle g_aboutWindow = 0;

std::intptr_t templateProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam) {
  if (message == kMsgInitDialog) return 1;
  if (message == kMsgCommand) {
    const int id = static_cast<int>(wParam & 0xFFFF);
    if (id == kIdOk || id == kIdCancel) {
      EndDialog(dialog, id);
      return 1;
    }
  }
  return 0;
}

std::intptr_t runAbout(std::uint32_t dialogId, WindowHandle window) {
  // Keeping the former value lets a nested dialog hand the outer one its window back instead of
  // clearing it.
  const WindowHandle outer = std::exchange(g_aboutWindow, window);
  const HelpContextScope help(dialogId);
  const WindowHandle frame = GetFrameMainWindow();
  const std::intptr_t result = UiDialogBox(dialogId, frame != 0 ? frame : window, &templateProc, 0);
  g_aboutWindow = outer;
  return result;
}

}  // namespace

WindowHandle InformationDialogWindow() { return g_aboutWindow; }

std::intptr_t ShowWindowProperties(WindowHandle window) {
  return runAbout(kWindowPropertiesDialog, window);
}

std::intptr_t ShowAboutBox(WindowHandle window) { return runAbout(kAboutBoxDialog, window); }

}  // namespace norvane
