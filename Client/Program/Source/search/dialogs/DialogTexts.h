#pragma once
// What the search dialogs share: a UI string as UTF-16 text and the wait
// cursor while they prepare.
//
// REQUIRES: the UI thread.

#include <algorithm>
#include <cstdint>
#include <string>

#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/ui/Cursors.h"

namespace norvane::selection {

inline std::u16string SearchUiText(std::uint32_t id) {
  char16_t buffer[512] = {};
  const int length = LoadUiStringW(id, buffer, 512);
  return std::u16string(buffer, static_cast<std::size_t>(std::clamp(length, 0, 511)));
}

using norvane::WaitCursorScope;

}  // namespace norvane::selection
