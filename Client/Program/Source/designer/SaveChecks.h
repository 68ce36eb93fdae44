#pragma once
// The checks a layout passes before a save, Save as or Update builds a
// format of it, and the repairs they make: at least one field, nothing
// across the boundary of a heading or footing, fields overlapping other
// items only with the user's consent, objects outside the page enlarging
// the headings, the footings or the whole page (after asking), no field in
// a heading or footing, no automatic height there, and the merge blocks
// compiled. The layout is moved first so that the body starts at column 0,
// row 0; that move and the repairs stay made even when a later check
// refuses.
//
// Questions and refusals go to the frame window under caption 29805,
// through the client's message boxes; the object at fault is brought into
// view first.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/designer/FEDObject.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::formats {
class Format;
class FormatFile;
}  // namespace norvane::formats

namespace norvane::designer {

// UI strings of the checks.
inline constexpr uint32_t kSaveCaption = 29805;           // "Save/Update Format"
inline constexpr uint32_t kTextFieldOverlap = 29806;      // Yes / No
inline constexpr uint32_t kTextFormatOverflow = 29807;    // rows, columns before and after
inline constexpr uint32_t kTextNoFields = 29808;          //
inline constexpr uint32_t kTextMergeError = 29834;        // the excerpt, the error
inline constexpr uint32_t kTextBandStraddled = 29848;     //
inline constexpr uint32_t kTextFieldInBand = 29849;       //
inline constexpr uint32_t kTextHeadingOverflow = 29850;   // rows before and after
inline constexpr uint32_t kTextFootingOverflow = 29851;   // rows before and after
inline constexpr uint32_t kTextAutoHeightInBand = 29852;  //
inline constexpr uint32_t kTextFootingFieldRefs = 29853;  //
inline constexpr uint32_t kTextItemTooLong = 29881;       // the start of the item's text

// The highest field number that makes the layout worth saving, -1 for
// none: fields that are placed (with mayChangeFile also the file's fields
// the layout does not place), merge blocks when the file's fields cannot
// change, 0 for a usable extra text.
int32_t HighestFieldNumber(const FormatEditor* editor, bool mayChangeFile);

// Moves every object, the page, the extent and the editor's points so
// that the body starts at (0, 0).
void NormaliseLayout(FormatEditor* editor);

// The first live object that a band boundary of the page runs through.
bool FindBandStraddler(const FormatEditor* editor, CellRect* out);
// The first overlap of a live field with another live object: a line or
// box only by its edges, a background graphic never.
bool FindFieldOverlap(const FormatEditor* editor, CellRect* out);
// The part of the first live object above the page's top, below its
// bottom, or beyond any side (left, right, top, bottom in that order).
bool FindAbovePage(const FormatEditor* editor, CellRect* out);
bool FindBelowPage(const FormatEditor* editor, CellRect* out);
bool FindOutsidePage(const FormatEditor* editor, CellRect* out);
// A live field in a heading or footing.
bool FindFieldInHeadingOrFooting(const FormatEditor* editor, CellRect* out);
// Clears the automatic height of every live merge block in a heading or
// footing; true when it cleared any.
bool CancelGrowInHeadingOrFooting(FormatEditor* editor);

// The page and every live object, one cell wider on each side.
void RecomputeExtent(FormatEditor* editor);
// Scrolls the canvas so that the cells' top-left corner, and where it fits
// their bottom-right corner, can be seen; nothing when the top-left corner
// is visible already.
void BringIntoView(FormatEditor* editor, const CellRect& cells);

// A question of the save with a Help button for helpContext, through the
// client's message boxes, owned by the frame window; the button pressed.
int AskWithHelp(uint32_t helpContext, uint32_t text, uint32_t caption, uint32_t style);

// Runs the checks in order; true when building may go on.
bool CheckLayoutForSave(FormatEditor* editor);

// The checks, then BuildFormat of file; null after a refusal or a failed
// build. An item too long to be stored is shown as a refusal naming it,
// and brought into view.
formats::Format* BuildFormatForSave(FormatEditor* editor, formats::FormatFile* file);

}  // namespace norvane::designer
