#pragma once
// Tag rest of selection and Untag rest (752, 753 black; 40064, 40065
// red): every record from the window's browse position to the end of its
// selection is tagged or untagged in the colour, behind a progress dialog
// the user may cancel (the records done so far stay done). Untagging ends
// as soon as no record of the colour is left tagged.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {
class PerWindow;
class ProgressDisplay;
}  // namespace norvane

namespace norvane::selection {

inline constexpr std::uint32_t kTagProgressDialog = 10132;
inline constexpr std::uint32_t kUntagProgressDialog = 10133;

// Records the statement, shows the progress dialog over the window (help
// context 10132) and walks the rest; nothing without a database or a level.
void TagRestOfSelection(WindowHandle window, PerWindow* records, bool on, int colour);

// The walk itself with the display given (tests): its total, updates every
// 16 records when it asks for them, and its cancel. The records changed.
std::int32_t TagRestWithProgress(PerWindow* records, bool on, int colour,
                                 ProgressDisplay* progress);

// The commands' tag colour (0 black, 1 red) and whether they tag; false
// for another command.
bool TagRestCommand(std::uint32_t commandId, bool* on, int* colour);

}  // namespace norvane::selection
