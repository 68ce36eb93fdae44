#pragma once
// The current help context: a number that says which help topic belongs to
// what the user is doing, kept on a small stack that every dialog, sheet and
// message box pushes while it is up and pops when it goes; and the way a
// Help button or F1 asks for the topic. The help viewer itself stands
// behind an installed function (until one is installed, nothing is shown).
//
// REQUIRES: the user-interface thread.

#include <cstdint>

namespace norvane {

inline constexpr int kHelpStackSlots = 10;

// The context becomes current; the old one is kept in the next of 10 slots
// (beyond 10 nothing more is kept, but the depth still grows). Returns the
// new depth.
int PushHelpContext(std::uint32_t context);
// Back to the context kept below the top; at a depth of 10 or more the
// current context stays and the depth is returned.
std::uint32_t PopHelpContext();
void SetHelpContext(std::uint32_t context);
// Slot 0, and the current context when nothing is pushed.
void SetDefaultHelpContext(std::uint32_t context);
// A context that wins over the current one while it is not 0.
void SetHelpOverride(std::uint32_t context);
std::uint32_t CurrentHelpContext();
int HelpContextDepth();

// What a Help button or a help callback calls: shows the topic of the
// current context through the installed viewer.
using HelpViewer = void (*)(std::uint32_t context);
void InstallHelpViewer(HelpViewer viewer);
void ShowContextHelp();

// Whether the help file exists, as the installed test says (0 without one).
using HelpFileTest = int (*)();
void InstallHelpFileTest(HelpFileTest test);
int HelpFileExists();

}  // namespace norvane
