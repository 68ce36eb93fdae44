/*
 * Forwards message box calls to a pair of installed functions, one for 8-bit and one for UTF-16
 * text. Until a function is installed, its call shows nothing and returns 0.
 */
#include "Client/Program/Source/services/text/UiMessageBoxes.h"

#include <atomic>

namespace norvane {

namespace {
std::atomic<UiMessageBoxFunction> g_narrow{nullptr};
std::atomic<UiMessageBoxFunctionW> g_wide{nullptr};
}  // namespace

void InstallUiMessageBoxes(UiMessageBoxFunction narrow, UiMessageBoxFunctionW wide) {
  // The two stores are separate, so another thread can briefly see the new narrow function with
  // the old wide one.
  g_narrow.store(narrow);
  g_wide.store(wide);
}

int ShowInstalledMessageBox(WindowHandle owner, std::uint32_t helpContext, const char* text,
                            const char* caption, std::uint32_t style) {
  // Loaded once, so the null test and the call use the same pointer even if another is installed
  // in between.
  const UiMessageBoxFunction box = g_narrow.load();
  return box == nullptr ? 0 : box(owner, helpContext, text, caption, style);
}

int ShowInstalledMessageBoxW(WindowHandle owner, std::uint32_t helpContext, const char16_t* text,
                             const char16_t* caption, std::uint32_t style) {
  const UiMessageBoxFunctionW box = g_wide.load();
  return box == nullptr ? 0 : box(owner, helpContext, text, caption, style);
}

}  // namespace norvane
