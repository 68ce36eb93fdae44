#pragma once
// What the file sources share when they put text into a new record: which
// fields take imported text, the conversion between text kinds, and the
// cells of a line of imported text (blanks, tabs and line feeds as the
// record text's separator codes).
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Platform/com/HResult.h"

namespace norvane {

class FormatFile;
namespace selection {
class LFCB;
struct RECHDR;
}  // namespace selection

// Text kinds of the conversion routines.
inline constexpr int kTextKindUtf8 = 0;
inline constexpr int kTextKindWindows = 3;

// Whether the open database keeps its text as UTF-8 (else Windows-1252).
bool StoresUnicodeText(const selection::LFCB* database);

// The field's attribute bits that an import keeps (0x4e3) when the field
// is defined and not read-only; 0 otherwise.
std::uint16_t ImportableFieldAttribute(FormatFile* formatFile, int field);
// A defined, writable field that holds text (not pictures or objects).
bool IsImportableTextField(FormatFile* formatFile, int field, std::uint16_t* attribute);

// The text moved from one text kind to another (through UTF-16); false
// when out of memory.
bool ConvertImportText(std::string* text, int from, int to);
bool ConvertImportText(std::vector<std::uint8_t>* text, int from, int to);

// Appends text as cells of the attribute (cell_marks): a blank as 2 or 3,
// a tab as 6 or 7 and a line feed as 4 or 5, the even code for a marked
// text. With separate, the new-line code comes first. False when out of
// memory (the text is then as it was).
bool AppendImportedText(AttributedText* text, const std::string& bytes, std::uint8_t attribute,
                        bool separate);
// The same with the separator byte (a blank or a line feed) put first as
// its code; none with 0.
bool AppendImportedText(AttributedText* text, const std::string& bytes, std::uint8_t attribute,
                        char separator);

// One source column's cell put into a text field of the new record: the
// cell moved from its text kind to the target's and appended in the
// field's marking; when the field already holds text from an earlier
// column of the record (holdsText, by field), the separator (a blank or a
// line feed) comes first. 0, or E_OUTOFMEMORY.
HRESULT AppendColumnCell(selection::RECHDR* record, int field, std::uint16_t attribute,
                         std::string cell, int fromKind, int toKind, char separator,
                         std::vector<bool>* holdsText);

}  // namespace norvane
