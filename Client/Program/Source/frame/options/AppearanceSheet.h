#pragma once
// The Appearance sheet of a record window: one page, the text style
// editor (dialog 10233), over the window's font set. The editor's previews
// reach the window as message 1063; OK with a change sends the window a
// font set made from the edited style (wParam 1) and marks its appearance
// as changed; Cancel after a preview gives the window its old font set
// back (wParam 2).
//
// REQUIRES: the UI thread.
#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

struct FontSet;

inline constexpr std::uint32_t kAppearanceSheetCaption = 29781;
inline constexpr std::uint32_t kAppearanceSheetPage = 10233;
// The record window's view flags the sheet reads and sets.
inline constexpr std::uint32_t kViewAppearanceChanged = 0x2;
inline constexpr std::uint32_t kViewPreviewsAppearance = 0x10000;
// Message 1063's wParam.
inline constexpr WParam kFontSetFromSheet = 1;
inline constexpr WParam kFontSetRestored = 2;

// Runs the sheet for the window, whose view flags word is viewFlags and
// whose current font set is fontSet (null: the built-in style); non-zero
// when the user pressed OK. The font choice the page was left on is
// preselected the next time.
int ShowAppearanceSheet(WindowHandle window, std::uint32_t* viewFlags, FontSet* fontSet);
// Tests: the remembered font choice forgotten.
void ForgetAppearanceChoice();

}  // namespace norvane
