#pragma once
// Moving a text position of the edited field by a unit: characters,
// words, display lines, paragraphs, pages and the field's ends.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/windows/FieldTextCells.h"

namespace norvane::windows {

// Units of MoveInField; the negative of a unit moves backwards.
namespace move_units {
inline constexpr int kCharacter = 1;   // a base character with its combining marks
inline constexpr int kWord = 2;        // to the start of the next (this, the previous) word
inline constexpr int kWordEnd = 3;     // to the end of this word; -3 its start
inline constexpr int kParagraph = 4;   // past the next line breaks; back to the paragraph's start
inline constexpr int kField = 5;       // the end of the field; -5 its start
inline constexpr int kLineEnd = 6;     // the end (start) of the display line
inline constexpr int kLine = 7;        // a display line down (up) at the desired x
inline constexpr int kPage = 8;        // the visible lines of the field down (up)
inline constexpr int kVisibleEnd = 9;  // the last visible line's right edge; -9 the top left
}  // namespace move_units

// The position moved count times by unit. Without an editor, generator or
// text the position comes back as it was; a field whose data are still
// arriving, or an empty one, gives 0. Vertical units keep x at desiredX.
std::int32_t MoveInField(const FieldEditorGeometry* editor, std::int32_t position, int unit,
                         int count, int desiredX);

// The part of the field that its pane shows (pane coordinates): the pane's
// client area moved by its scroll origin, cut to the field's rectangle;
// the field's rectangle when that holds no whole line or without a pane.
Rect VisibleFieldArea(const FieldEditorGeometry* editor);

}  // namespace norvane::windows
