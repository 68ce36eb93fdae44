#pragma once
// What the face painter and the face back share about items: which data
// items are live and where an item lies on the face in pixels.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FormatItems.h"
#include "Client/Program/Source/formats/GrowthCache.h"
#include "Client/Program/Source/formats/TextRuns.h"

namespace norvane::formats {

class Format;

// An 'F' item is live when shown (item flag 0x04), not field 0's number
// 0 and a defined field of the format file that is not hidden; an 'M'
// item when shown.
bool IsLiveDataItem(const Format* format, const LayoutItemData& item);
// The field's attribute word, 0 outside the format file's table.
uint16_t FieldAttributes(const Format* format, int field);
// Object fields: picture (0x480) and OLE (0xA0) fields.
bool IsPictureField(uint16_t attributes);
bool IsOleField(uint16_t attributes);

// The item's rectangle in face pixels (before the face's x and y): band
// mapped for a heading or footing, else with growth. False when the item
// has no place, lies outside the band's lines or maps to nothing.
bool MapFaceItem(const Format* format, const LayoutItemData& item, FontSet* face,
                 const FontSet* itemSet, GrowthRecord* growth, int band, ItemRectangle* out,
                 ItemPlacement* placement = nullptr);

// A font set whose cells are one column wide and one line high, for the
// face as text; process-wide, never released.
FontSet* CellFontSet();

// The fixed texts ('T') of the band to the sink at (x + column, y + line),
// centred or right-aligned by their length; face has cells of one column
// and one line.
void SendFixedTexts(TextSink* sink, int x, int y, const Format* format, FontSet* face,
                    GrowthRecord* growth, int band);

}  // namespace norvane::formats
