// A record window's own printer settings (PerWindow::processPrinterSettings).

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/formats/PrinterSettings.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

// Lets the user edit a working copy in the shared printer session. OK stores the copy as the
// window's own settings, reset all only clears the flag, and another answer leaves the window as
// it was.
void PerWindow::processPrinterSettings() {
  formats::Format* layout = LayoutOf(this);
  if (layout == nullptr) return;
  char name[256] = {};
  layout->getName(name);
  NORVANE_PRINTER_TRACE("PerWindow::processPrinterSettings(%s)", name);
  PrinterSettingsSession& session = PrinterSettings();
  session.fontSet = fontSet() != nullptr ? &fontSet()->description : nullptr;
  SetCurrentPrintMode(3);
  // Without settings of its own the window passes null, and the sheet starts from the format's
  // settings.
  getPrintSpecification(&session.working, layout, &SharedPrinterLibrary(), 1, nullptr, nullptr,
                        nullptr, hasPrintSpecification ? &printSpecification : nullptr);
  int result = RunPrinterSettingsSheet(getWindow(), hasPrintSpecification);
  if (result == kPrinterSettingsOk) {
    printSpecification = session.working;
    hasPrintSpecification = true;
    NORVANE_PRINTER_TRACE("PerWindow::processPrinterSettings(%s): sets orientation=%d", name,
                          printSpecOrientation(printSpecification));
  } else if (result == kPrinterSettingsResetAll) {
    hasPrintSpecification = false;
  }
  // Done for every answer, after OK has taken its copy. The session outlives this call, so it must
  // not keep a pointer into this window's font set.
  session.working.reset();
  session.fontSet = nullptr;
  SharedPrinterLibrary().closePrinter();
}

}  // namespace norvane::windows
