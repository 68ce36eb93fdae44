#pragma once
// A format read into the editor: the page and its bands from the layout's
// header, a field object for every field of the format file (hidden until
// the layout places it), an object for every item of the layout in item
// order (so that the first item is drawn first) with the items' text
// styles. The reverse of FormatItemBlock.h.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/designer/FormatEditor.h"

namespace norvane {
class FontTable;
namespace formats {
class Format;
}  // namespace formats
}  // namespace norvane

namespace norvane::designer {

// UI string of a new format's name.
inline constexpr uint32_t kUntitledFormatName = 29802;

// Fills an empty editor from format; newRequest for a New request (the
// format is then only a template: no name and a 1 x 1 page). Nothing
// without a format. Objects that cannot be made are left out.
void SetUpEditor(FormatEditor* editor, const formats::Format* format, EditMode mode,
                 bool newRequest);

// The object's style from an appearance entry: its style word, its fonts'
// numbers with their records from table (all zero for a number outside
// it), text colours and backgrounds, at most three.
void CopyStyleRuns(const FontTable* table, ObjectStyle* style, const uint8_t* entry);

}  // namespace norvane::designer
