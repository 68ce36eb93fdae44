#pragma once
// The data object a selection of field text is dragged as: its "Norvane
// Field Data" block and its plain text (CF_UNICODETEXT for a Unicode
// record, else CF_TEXT), each given as a copy in global memory.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/com/DataObject.h"

namespace norvane::formats {
class TextGenerator;
}

namespace norvane::windows {

// A new object (one reference) over [start, end) of the field of the
// generator's record; null without a generator, for field -1, an empty
// range or when memory runs out.
::IDataObject* MakeFieldDataObject(formats::TextGenerator* generator, int field, std::int32_t start,
                                   std::int32_t end);

}  // namespace norvane::windows
