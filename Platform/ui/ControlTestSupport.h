#pragma once
// For tests: the texts a control's list holds, in order.

#include <string>
#include <vector>

#include "Platform/ui/UiWindow.h"

namespace norvane::ui_test {

// The texts of a combo box's list.
inline std::vector<std::u16string> ComboBoxItems(WindowHandle combo) {
  std::vector<std::u16string> texts;
  const LResult count = SendMessage(combo, kCbGetCount, 0, 0);
  for (LResult i = 0; i < count; ++i) {
    const LResult length = SendMessage(combo, kCbGetLbTextLen, static_cast<WParam>(i), 0);
    std::u16string text(static_cast<size_t>(length > 0 ? length : 0) + 1, u'\0');
    SendMessage(combo, kCbGetLbText, static_cast<WParam>(i), reinterpret_cast<LParam>(text.data()));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace norvane::ui_test
