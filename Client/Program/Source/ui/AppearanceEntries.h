#pragma once
// The owner-drawn entries of the Appearance page: the colour lists 1415
// and 1416 (a swatch of each colour, a spectrum for the custom entry) and
// the line-width list 1426 (a bar of the width), their heights, and the
// open background list moved away from the pointer.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// Command the page posts to itself when the background list drops down.
inline constexpr int kMoveBackgroundListCommand = 12543;

// The height of an entry of the page's owner-drawn list controlId, in the
// page's font: tmHeight + tmExternalLeading + 2 x SM_CXBORDER for the
// colour lists, the height of "M" + 2 for the others.
int AppearanceEntryHeight(WindowHandle page, int controlId);

// Draws an entry of a colour list; the default entry shows font 1's colour.
void DrawColourEntry(const DrawItemInfo& info, const TextStyleEditor& ed, bool background);
// Draws an entry of the line-width list: a bar of its data's pixels.
void DrawLineWidthEntry(const DrawItemInfo& info);

// Where an open list at `list` goes so as not to cover the pointer (the
// rectangle around it, `around`) within `work`: the new left edge, or
// list.left when it does not cover it or cannot move.
int ListLeftAwayFromPointer(const Rect& list, const Rect& around, const Rect& work);
// Moves the page's open background list sideways off the pointer.
void MoveBackgroundListOffPointer(WindowHandle page, WindowHandle list);

}  // namespace norvane
