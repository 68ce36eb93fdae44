#pragma once
// Small helpers the pages of the import and export wizards share.

#include <algorithm>
#include <cstdint>
#include <string>

#include "Client/Program/Source/transfer/TransferSpec.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::transferpages {

inline int CommandOf(WParam wParam) { return static_cast<int>(wParam & 0xFFFF); }
inline std::uint32_t CodeOf(WParam wParam) {
  return static_cast<std::uint32_t>(wParam >> 16) & 0xFFFF;
}

inline bool Checked(WindowHandle dialog, int id) {
  return SendDlgItemMessage(dialog, id, kBmGetCheck, 0, 0) != 0;
}
inline void Check(WindowHandle dialog, int id, bool on) {
  SendDlgItemMessage(dialog, id, kBmSetCheck, on ? 1 : 0, 0);
}
inline void Enable(WindowHandle dialog, int id, bool on) {
  if (const WindowHandle item = GetDlgItem(dialog, id); item != 0) EnableWindow(item, on);
}
inline void AddListText(WindowHandle dialog, int id, const std::u16string& text, bool combo) {
  SendDlgItemMessage(dialog, id, combo ? kCbAddString : kLbAddString, 0,
                     reinterpret_cast<LParam>(text.c_str()));
}

// The folder part of a path ("/" for a file at the root, empty for none).
inline std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

// A file dialog's filter text from a string whose '|' separate the parts.
inline std::u16string DialogFilters(std::uint32_t stringId) {
  std::u16string text = TransferString(stringId);
  std::replace(text.begin(), text.end(), u'|', u'\0');
  text.push_back(u'\0');
  return text;
}

}  // namespace norvane::transferpages
