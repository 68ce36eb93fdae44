#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/TextGenerator.h"

namespace norvane::formats {

bool Format::mergeRefersToField(const Format* format, int field) {
  if (format == nullptr || format->file_ == nullptr) return false;
  const uint16_t attributes = format->file_->attributes(field);
  if ((attributes & kFieldDefined) == 0 || (attributes & kFieldHidden) != 0) return false;
  for (const LayoutItemData& item : format->items_) {
    if (item.tag() != 'M') continue;
    std::size_t length = 0;
    const std::uint8_t* text = MergeItemText(item, &length);
    if (text != nullptr && MergeTextRefersToField(text, length, field)) return true;
  }
  return false;
}

}  // namespace norvane::formats
