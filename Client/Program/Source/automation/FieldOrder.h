#pragma once
// The order in which automation counts a database's fields: the defined
// fields of the format file's field order, or, for a record layout, those
// of the layout's own tab order when it has one, else those of the format
// file's order that the layout shows. Positions count from 0.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/seams/FormatObjects.h"

namespace norvane::automation {

// A field is defined when its attribute bits 0x98 are 0x80.
inline bool IsDefinedField(std::uint16_t attributes) { return (attributes & 0x98) == 0x80; }

std::int32_t CountFieldsInOrder(FormatFile* file, Format* format);
// The field at the position; -1 when there is none.
std::int32_t FieldAtPosition(FormatFile* file, Format* format, std::int32_t position);
// The field's position; -1 when the field is not in the order.
std::int32_t PositionOfField(FormatFile* file, Format* format, std::int32_t field);

}  // namespace norvane::automation
