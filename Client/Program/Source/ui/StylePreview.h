#pragma once
// "QorvApp": the live preview of the text style a page edits (window data
// slot 0: the page's TextStyleEditor). A click on a font's sample sends the
// parent kMsgPreviewHit with the font index.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/ui/TextStyleEditor.h"

namespace norvane {

inline constexpr const char* kStylePreviewClass = "QorvApp";

// Draws the preview of ed into area of dc; with hit, returns the font whose
// sample contains the point (-1 for none) and draws nothing.
int DrawStylePreview(DcHandle dc, const Rect& area, const TextStyleEditor& ed, const Point* hit);

// Registers once per run; 1, or 0 on failure.
int RegisterStylePreviewClass();

}  // namespace norvane
