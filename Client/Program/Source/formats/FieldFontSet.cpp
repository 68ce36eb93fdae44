/*
 * Picks the font set one field is drawn with and hands back a counted reference on every path but
 * the null one, so callers release it alike.
 */
#include "Client/Program/Source/formats/FieldFontSet.h"

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/Format.h"

namespace norvane::formats {

FontSet* GetFieldFontSet(DcHandle dc, const Format* format, FontSet* base, int field) {
  if (!base) return nullptr;
  const FormatItem* item = format ? format->findFieldItem(field) : nullptr;
  if (FontSet* own = ItemFontSet(dc, format, item, base)) return own;
  base->addRef();
  return base;
}

}  // namespace norvane::formats
