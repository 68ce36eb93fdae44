#pragma once
// What a record window draws anew when edit mode starts or ends: the items
// whose look depends on the mode (picture buttons enabled in one mode
// only, drop-down lists that show their arrow for the current record) are
// invalidated alone, not the whole face.
//
// REQUIRES: the UI thread.

// FontSet, Format and GrowthRecord are declared with the item objects.
#include "Client/Program/Source/formats/FormatItems.h"

namespace norvane::formats {

// For every item object of format (not a list layout) whose
// FormatItem::needsUpdate (mode) holds, FormatItem::update.
void UpdateItemsForMode(int mode, WindowHandle window, const Point* offset, FontSet* face,
                        GrowthRecord* growth, const Format* format);

// Which picture buttons InvalidateButtons invalidates besides one by id.
inline constexpr int kButtonsNotInBothModes = -1;
inline constexpr int kButtonsInBrowseMode = -2;

struct ButtonInvalidation {
  WindowHandle window = 0;
  int x = 0;
  int y = 0;
  FontSet* face = nullptr;
  GrowthRecord* growth = nullptr;
  const Format* format = nullptr;
  int band = 0;  // kBandBody or a heading (FaceGeometry.h)
  int id = kButtonsNotInBothModes;
};
// Invalidates, erasing, the rectangles moved by (x, y) of the band's
// picture buttons: the one of the id (the first such), every button not
// enabled in both modes, or every one enabled in browse mode. Nothing for
// a list layout.
void InvalidateButtons(const ButtonInvalidation& what);

}  // namespace norvane::formats
