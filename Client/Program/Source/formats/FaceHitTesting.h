#pragma once
// Where fields lie on a record face and which field is under a point: a
// field's rectangle relative to the face (without growth), points moved
// between face and field, the item under a cell and the field under a
// face point, and the strips of a field editor that a text range covers.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/FontSet.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::formats {

class Format;
class TextGenerator;
struct GrowthRecord;

// The field's (or merge item's) rectangle in pixels relative to the face:
// columns times the face's cell width, rows through the field's font set;
// the right edge of field 0 becomes width. Empty (false) when the layout
// has no such item.
bool FieldRectOnFace(FontSet* face, const Format* format, int field, Rect* out, int width);
// The field's item is exactly one line of its own font set high; false for
// field 0 and for merge items that grow with their text.
bool IsSingleLineItem(DcHandle device, FontSet* face, const Format* format, int field);
// The rectangle of picture button id (a 'P' item) in pixels relative to
// the face: a body item with the growth of its top position (growth may be
// null), an item of heading 1 moved down by heading 2's lines; empty
// (false) for an item of heading 2 or no such button.
bool PictureItemRect(FontSet* face, GrowthRecord* growth, const Format* format, int id, Rect* out);
// Makes the face point relative to the field's rectangle; 1 when it lay
// inside. Field 0 leaves the point as it is and answers 1.
int FaceToFieldPoint(FontSet* face, const Format* format, int field, Point* point);
void FieldToFacePoint(FontSet* face, const Format* format, int field, Point* point);

// The field or merge id of the first item (in item order) whose rectangle,
// widened to whole face lines, holds the cell: live 'F' items other than
// field 0, 'M' and 'P' items; heading 2 is never hit and heading 1 counts
// moved down by heading 2's lines. -1 when none, or when the 'F' item hit
// shows a hidden or undefined field. itemType (may be null) gets the tag.
int HitTestItems(FontSet* face, const Format* format, int column, int line, int* itemType);

inline constexpr std::uint32_t kHitNothing = 0xFFFF;
// (inside << 16) | field under the face point, trying the neighbouring
// column, then line, then both on the side of the point's half cell; the
// low word kHitNothing when nothing (or a picture button) is hit. In the
// back pane the answer is field 0.
std::uint32_t HitTestRecordFace(FontSet* face, const Format* format, Point point, bool backPane);

// What edit mode shows one field through: its window and rectangle there,
// the font set, the field, the line height and the field's generator.
struct FieldEditorGeometry {
  WindowHandle window = 0;
  Rect rect;
  FontSet* fontSet = nullptr;
  int field = 0;
  int lineHeight = 0;
  TextGenerator* generator = nullptr;

  // The strips a text range covers, from the top left of its first
  // character's line (start) to that of the position after it (end): one
  // when both lie on one line, else the first line from start to the right
  // edge, the lines between at full width and the last line up to end;
  // each clipped to rect. The number of strips written (at most 3).
  int rangeStrips(Point start, Point end, Rect out[3]) const;
  // Invalidates those strips of the window without erasing.
  void invalidateRange(Point start, Point end) const;
  // PositionToPoint and PointToPosition (FieldText.h) for the field at the
  // rectangle's width, measured on a screen DC (the fonts measure as on the
  // window; a window DC would show the whole window again).
  Point positionToPoint(int32_t position, uint32_t options) const;
  int32_t pointToPosition(Point point, int* link, int* mark) const;
};

// The point lies in the strips of the range (start x, y to end x, y).
bool PointInTextRange(Point point, const FieldEditorGeometry& editor, int startX, int startY,
                      int endX, int endY);

}  // namespace norvane::formats
