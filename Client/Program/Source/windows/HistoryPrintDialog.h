#pragma once
// "Print History of Selections" (dialog 10092): the printer to print the
// history on, the default one first chosen.
//
// REQUIRES: the frame thread.

#include <string>

#include "Client/Program/Source/ui/DialogObjects.h"

namespace norvane::windows {

inline constexpr std::uint32_t kHistoryPrintDialog = 10092;
inline constexpr int kHistoryPrinterList = 1136;

class HistoryPrintDialog final : public DialogObject {
 public:
  // True with a printer chosen; false when cancelled or there is none.
  bool run(WindowHandle owner);

  std::string printer;
  // Shift was held when the dialog was confirmed.
  bool shiftHeld = false;

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override;
};

}  // namespace norvane::windows
