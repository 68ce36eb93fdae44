/*
 * Answers questions about field order by passing them to the object that keeps the order: the
 * layout if format is one, otherwise the format file. The dynamic casts give null for null or
 * foreign objects, which ends in a count of 0 or an answer of -1.
 */
#include "Client/Program/Source/automation/FieldOrder.h"

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"

namespace norvane::automation {

// Only this client's format files and layouts keep an order; any other
// has no fields in it.

std::int32_t CountFieldsInOrder(FormatFile* file, Format* format) {
  // A layout's answer is final: the file is not asked even when the layout counts no fields.
  if (auto* layout = dynamic_cast<formats::Format*>(format)) return layout->countFields();
  auto* own = dynamic_cast<formats::FormatFile*>(file);
  return own != nullptr ? own->countFields(nullptr) : 0;
}

std::int32_t FieldAtPosition(FormatFile* file, Format* format, std::int32_t position) {
  if (position < 0) return -1;
  if (auto* layout = dynamic_cast<formats::Format*>(format))
    return layout->ordinalToField(position);
  auto* own = dynamic_cast<formats::FormatFile*>(file);
  return own != nullptr ? own->ordinalToField(position, nullptr) : -1;
}

std::int32_t PositionOfField(FormatFile* file, Format* format, std::int32_t field) {
  if (field < 0) return -1;
  if (auto* layout = dynamic_cast<formats::Format*>(format)) return layout->fieldToOrdinal(field);
  auto* own = dynamic_cast<formats::FormatFile*>(file);
  return own != nullptr ? own->fieldToOrdinal(field, nullptr) : -1;
}

}  // namespace norvane::automation
