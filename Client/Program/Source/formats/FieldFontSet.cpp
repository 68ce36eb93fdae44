#include "Client/Program/Source/formats/FieldFontSet.h"

#include "Client/Program/Source/formats/Format.h"

namespace norvane::formats {

FontSet* GetFieldFontSet(DcHandle dc, const Format* format, FontSet* base, int field) {
  if (!base) return nullptr;
  const FormatItem* item = format ? format->findFieldItem(field) : nullptr;
  if (!item || !item->appearance()) {
    base->addRef();
    return base;
  }
  // Only the description of the layout's own set is read; its fonts are
  // made when drawn, so this set costs no font.
  FontSet* own = CreateFontSet(dc, format->fontSet(), false);
  FontSet* set = FontSet::withItemStyle(dc, item->appearance(), item->appearanceLength(),
                                        format->fontTable(), base, own);
  FontSet::release(own);
  return set;
}

}  // namespace norvane::formats
