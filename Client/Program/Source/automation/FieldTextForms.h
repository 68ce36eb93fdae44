#pragma once
// The four forms in which automation gives and takes a field's text:
//   0 plain: separators as space, LF and TAB, no index marks;
//   1 index: as 0, with "*" before each indexed word; an asterisk that
//     starts a word is doubled, so that "**x" is the text "*x" unmarked
//     and "***x" the same text indexed;
//   2 XML: "&", "<" and ">" escaped, line breaks as CR LF, characters
//     above U+007F as decimal references;
//   3 XML index: as 2, with each run of indexed words inside <x>...</x>.
// A field's text is a run of words between separator codes 2 to 7 (2, 3
// space; 4, 5 line break; 6, 7 tab); an even separator indexes the word
// after it, an odd one does not, and the word before the first separator
// is indexed when its first cell's attribute says so.
//
// The parsers turn 8-bit text in the database's own encoding (UTF-8 or
// Windows-1252) into the cells of a field whose index mode (0 not
// indexable, 1 not indexed by default, 2 indexed by default, 3 always
// indexed) decides the separators' parity and the cells' attributes.
//
// Pure functions: any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Components/Qorv32/NorvaneInterfaces.h"

namespace norvane::automation {

inline constexpr bool IsTextForm(std::int32_t form) {
  return form >= qvxTextNormal && form <= qvxTextXMLIndex;
}

// Appends the text of one field in the form. units: the field's UTF-16
// units with its separator codes (U+0000 is skipped); firstMarked: the
// first word is indexed.
void AppendFieldText(std::int32_t form, std::u16string_view units, bool firstMarked,
                     std::u16string* out);

// The cells of text in the form for a field of the index mode; false when
// the form refuses the text (a reference it does not know, a tag other
// than <x>, </x> and <x/>, an element left open or closed twice, "<" in
// form 2), *cells then unchanged.
bool ParseFieldText(std::int32_t form, std::int32_t indexMode, std::string_view bytes, bool utf8,
                    std::vector<TextCell>* cells);

}  // namespace norvane::automation
