#pragma once
// A command as the customisation dialogs name it: its path in the frame's
// menus ("Search, Tag, Tag this record"), and the command list of the
// command page, which the keyboard shortcut editor shares.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <vector>

#include "Platform/ui/Menus.h"

namespace norvane {

// Keyboard-context bits: which frame menus a dialog's commands come from.
inline constexpr int kContextNoDatabase = 1;
inline constexpr int kContextViewing = 2;
inline constexpr int kContextEditing = 4;

inline constexpr std::uint32_t kTextDoNothing = 6647;  // "(do nothing)"

// The menus searched for the three contexts; null entries (the default)
// load the client's menu bars 1, 2 and 3 on first use.
void SetCommandTextMenus(MenuHandle noDatabase, MenuHandle viewing, MenuHandle editing);

// "(do nothing)" for command 0; else the command's item text preceded by
// each enclosing popup's text and ", " (a Tag, Browse, Keep, Relational or
// Data popup the outermost), without '&' ("&&" kept as one), without the
// shortcut column and without trailing dots; "#40999" for a command in no
// menu of the context. Cut to size - 1 bytes and terminated; returns the
// length.
int CommandMenuText(char* buffer, int size, std::uint16_t command, int context);

// Every command of the context's menus, each once, in menu order.
std::vector<std::uint16_t> MenuCommands(int context);

// Whether a letter (either case) is the '&' mnemonic of a top-level item
// of the no-database, viewing or editing menu bar.
bool IsMenuBarMnemonic(char16_t letter);

}  // namespace norvane
