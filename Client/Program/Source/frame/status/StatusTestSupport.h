#pragma once
// Tests: the texts a window drew through DrawText while windows paint on
// recording devices ("DrawText x y text" among its recorded calls).

#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/Utf16Text.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::status_test {

inline std::vector<std::u16string> DrawnTexts(WindowHandle window) {
  std::vector<std::u16string> texts;
  for (const RecordedText& text : RecordedWindowTexts(window)) texts.push_back(text.text);
  for (const std::string& call : RecordedWindowCalls(window)) {
    if (call.rfind("DrawText ", 0) != 0) continue;
    const std::size_t x = call.find(' ', 9);
    const std::size_t y = x == std::string::npos ? x : call.find(' ', x + 1);
    if (y != std::string::npos) texts.push_back(Utf8ToUtf16(call.substr(y + 1)));
  }
  return texts;
}

inline bool Drew(WindowHandle window, std::u16string_view wanted) {
  for (const std::u16string& text : DrawnTexts(window)) {
    if (text == wanted) return true;
  }
  return false;
}

}  // namespace norvane::status_test
