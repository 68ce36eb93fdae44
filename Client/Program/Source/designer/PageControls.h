#pragma once
// The small reads and writes the property pages make of their buttons
// (check marks, one radio of a run of ids, enabling by id), and what every
// page does first.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {

inline bool IsButtonChecked(WindowHandle window, int id) {
  return SendDlgItemMessage(window, id, kBmGetCheck, 0, 0) != 0;
}

inline void SetButtonCheck(WindowHandle window, int id, bool on) {
  SendDlgItemMessage(window, id, kBmSetCheck, on ? 1 : 0, 0);
}

// Checks on and clears the other buttons of first to last.
inline void CheckOneOf(WindowHandle window, int first, int last, int on) {
  for (int id = first; id <= last; ++id) SetButtonCheck(window, id, id == on);
}

// The position of the checked button of first to last; -1 for none.
inline int CheckedOf(WindowHandle window, int first, int last) {
  for (int id = first; id <= last; ++id)
    if (IsButtonChecked(window, id)) return id - first;
  return -1;
}

inline void EnableItem(WindowHandle window, int id, bool on) {
  EnableWindow(GetDlgItem(window, id), on);
}

// The message to the sheet's page base; the sheet's question whether the
// page may be left or accepted is answered yes (for pages that hold
// nothing that could be refused). True when the message was that question.
inline bool PassToPlainPage(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  SheetPageEntry* entry = nullptr;
  NorvaneSheetPageMessage(&entry, page, message, wParam, lParam);
  if (message != kMsgSheetMayLeave) return false;
  if (auto* answer = reinterpret_cast<int32_t*>(lParam)) *answer = 1;
  return true;
}

}  // namespace norvane::designer
