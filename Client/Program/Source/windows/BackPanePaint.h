#pragma once
// Painting a record window's back pane: field 0 of the current record,
// the record's extra text, across the whole pane. Text that has not
// arrived is asked for and left unpainted until it comes.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane {
class SearchSpec;
}

namespace norvane::windows {

class RECSINK;

// Paints the back pane through updateDc (BeginPaint's, or one of the whole
// pane). A new record, changed extra text or no record paint the whole
// pane; otherwise only force (a paint message) repaints the update area.
// Nothing while the pane is hidden. False when it painted and user input
// is waiting.
bool PaintBack(PerWindow* window, WindowHandle pane, DcHandle updateDc, bool force);

// Field 0 of the generator's record into rect. A deleted record shows a
// hatch, a failed one a cross hatch, a missing one the background only;
// while field 0 has not arrived it is asked for and nothing is drawn.
// flags 0x80000 marks links. The search is used only when it names field 0
// (or every field, with field 0 included).
void DisplayRecordBackAsync(DrawingSurface* surface, const Rect& rect, int x, std::uint32_t flags,
                            FontSet* set, formats::TextGenerator* generator,
                            const formats::EditSelection* selection,
                            formats::RecordDisplayState* state, SearchSpec* search, void* spelling,
                            int editField, RECSINK* sink);

}  // namespace norvane::windows
