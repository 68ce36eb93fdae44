#pragma once
// The offer of launchers at start-up: "Norvane 3.0" in the applications
// menu and on the desktop, each remembered under the program key's
// "Shortcuts" ("Start Menu", "Desktop"), whose default value is the path of
// the launcher made, or empty when the user declined it. The question
// (dialog 106) comes while either launcher is neither declined nor there.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <functional>
#include <string>

#include "Platform/core/Window.h"

namespace norvane {

inline constexpr std::uint32_t kShortcutsDialog = 106;
inline constexpr int kStartMenuShortcutBox = 1018;
inline constexpr int kDesktopShortcutBox = 1019;
// The answer's bits.
inline constexpr int kStartMenuShortcut = 1;
inline constexpr int kDesktopShortcut = 2;

inline constexpr const char* kShortcutsKey = "Software\\Norvane\\Norvane 3.0\\Shortcuts";
inline constexpr const char* kShortcutFileName = "Norvane 3.0.desktop";

enum class ShortcutState { kOpen, kDeclined, kPresent };

// The state of "Start Menu" or "Desktop": a missing value or a launcher
// whose file is not found is open, an empty value declined, else present.
ShortcutState StateOfShortcut(const char* place);

struct ShortcutQuestion {
  ShortcutState startMenu = ShortcutState::kOpen;
  ShortcutState desktop = ShortcutState::kOpen;
};
// Asks; the ticked boxes' bits, 0 for Cancel.
using ShortcutPrompt = std::function<int(const ShortcutQuestion&)>;
int RunShortcutsDialog(const ShortcutQuestion& question);
// Dialog 106; lParam the ShortcutQuestion. OK ends it with the ticked bits.
std::intptr_t ShortcutsDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                  LParam lParam);

// The step of every start: nothing from optical media or while both are
// declined or there; else the question, then the launchers of program.
void OfferShortcuts(const std::string& program, bool onOpticalMedia,
                    const ShortcutPrompt& prompt = &RunShortcutsDialog);

}  // namespace norvane
