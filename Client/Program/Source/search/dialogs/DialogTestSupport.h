#pragma once
// Tests of the search dialogs: reading and working their controls as a
// user would.

#include <string>
#include <vector>

#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::selection::dialog_test {

// The texts of a combo box's entries, in order.
inline std::vector<std::u16string> ComboTexts(WindowHandle dialog, int id) {
  std::vector<std::u16string> texts;
  const auto count = SendDlgItemMessage(dialog, id, kCbGetCount, 0, 0);
  for (LResult i = 0; i < count; ++i) {
    char16_t buffer[256] = {};
    SendDlgItemMessage(dialog, id, kCbGetLbText, static_cast<WParam>(i),
                       reinterpret_cast<LParam>(buffer));
    texts.emplace_back(buffer);
  }
  return texts;
}

// Selects a combo box's entry and tells the dialog, as a user's choice does.
inline void ChooseEntry(WindowHandle dialog, int id, int index) {
  SendDlgItemMessage(dialog, id, kCbSetCurSel, static_cast<WParam>(index), 0);
  SendMessage(dialog, kMsgCommand, MakeWParam(static_cast<std::uint32_t>(id), kCbnSelChange),
              GetDlgItem(dialog, id));
}

inline bool IsTicked(WindowHandle dialog, int id) {
  return SendDlgItemMessage(dialog, id, kBmGetCheck, 0, 0) != 0;
}
inline bool IsEnabledItem(WindowHandle dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id));
}
inline bool IsShownItem(WindowHandle dialog, int id) {
  return IsWindowVisible(GetDlgItem(dialog, id));
}
// A click on a button: a box changes its tick and the dialog hears of it.
inline void ClickItem(WindowHandle dialog, int id) {
  SendDlgItemMessage(dialog, id, kBmClick, 0, 0);
}

}  // namespace norvane::selection::dialog_test
