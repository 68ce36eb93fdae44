#pragma once
// The font set of one field of a layout: the base set with the style
// overrides of the field's item laid in.
//
// UI thread only.

#include "Client/Program/Source/formats/FontSet.h"

namespace norvane::formats {

class Format;

// The font set of the field's item (Format::findFieldItem) with its
// appearance entry laid over `base` (FontSet::withItemStyle, the layout's
// own description standing for the layout's default set): a new reference.
// Without a layout, an item or an entry, base with its count raised; null
// for a null base.
FontSet* GetFieldFontSet(DcHandle dc, const Format* format, FontSet* base, int field);

}  // namespace norvane::formats
