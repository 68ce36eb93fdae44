#pragma once
// The Options sheet (command 118): nine pages under "Norvane Options" with
// the client's per-user options. Each page fills its controls when it is
// first shown and takes them back when OK is pressed; a page never shown
// changes nothing, and Cancel stores nothing. The workspace's own values
// (macro folders, startup macro, debugger switch) are edited on a copy of
// TheWorkspacePaths() that OK assigns back.
//
// REQUIRES: the UI thread.
#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr std::uint32_t kOptionsSheetCaption = 6498;
// The pages, in the sheet's order.
inline constexpr std::uint32_t kOptionsGeneralPage = 10019;
inline constexpr std::uint32_t kOptionsSearchPage = 28914;
inline constexpr std::uint32_t kOptionsMenusPage = 28887;
inline constexpr std::uint32_t kOptionsMacrosPage = 104;
inline constexpr std::uint32_t kOptionsStartupPage = 28921;
inline constexpr std::uint32_t kOptionsIdPage = 28888;
inline constexpr std::uint32_t kOptionsSpellingPage = 28907;
inline constexpr std::uint32_t kOptionsEmailPage = 28941;
inline constexpr std::uint32_t kOptionsLogPage = 28920;

// Runs the sheet over the frame, starting on the General page; 1 when it
// ended with OK. After OK the frame follows: redrawn when the highlighting
// or overflow look changed, the keyboard maps reloaded when the extra-text
// key changed, the built-in toolbars reset, the Record menu as the Menus
// page says, and the toolbar and menus updated.
int ShowOptions(WindowHandle frame);

}  // namespace norvane
