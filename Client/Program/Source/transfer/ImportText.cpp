/*
 * Turns bytes from an import source into cells of a new record's text. AppendColumnCell drives the
 * path: it fetches the field's text, converts the bytes through UTF-16 and appends them, with
 * blanks, tabs and line feeds as separator codes. The attribute tests tell which fields may take
 * text at all. Nothing is kept between calls; the caller's holdsText remembers which fields of a
 * record were already filled.
 */
#include "Client/Program/Source/transfer/ImportText.h"

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {
namespace {

// Under this mask a field is defined only with 0x80 set and 0x10 and 0x08 clear, so 0x90 is
// refused.
constexpr std::uint16_t kImportDefinedMask = 0x98;
constexpr std::uint16_t kImportDefined = 0x80;
// Includes 0x80, so an accepted field never yields 0 and 0 can mean refusal.
constexpr std::uint16_t kImportKeptBits = 0x4e3;
constexpr std::uint16_t kImportReadOnly = 0x40;
// Both bits of this pair, and of the next, must be set to exclude a field; 0x80 alone is plain
// text.
constexpr std::uint16_t kImportPictureBits = 0x480;
constexpr std::uint16_t kImportObjectBits = 0xa0;

// The separator code of a character for a text marked or not; 0 for none.
std::uint8_t SeparatorCode(std::uint8_t c, bool marked) {
  // The low bit tells unmarked from marked: a tab becomes 6 when marked and 7 when not.
  const std::uint8_t odd = marked ? 0 : 1;
  if (c == ' ') return static_cast<std::uint8_t>(2 + odd);
  if (c == '\n') return static_cast<std::uint8_t>(4 + odd);
  if (c == '\t') return static_cast<std::uint8_t>(6 + odd);
  return 0;
}

bool ConvertBytes(const std::uint8_t* data, std::size_t size, int from, int to,
                  const std::uint8_t** out, std::size_t* n) {
  std::size_t length = size;
  const char16_t* units = nullptr;
  const std::size_t count = BytesToUtf16(&units, data, &length, from, nullptr);
  if (units == nullptr) return false;
  *n = ConvertFromUtf16(out, units, count, to, nullptr);
  return *out != nullptr;
}

}  // namespace

bool StoresUnicodeText(const selection::LFCB* database) {
  return database != nullptr && database->conversation != nullptr &&
         (database->conversation->flags() & ROpenDataFile::kUnicode) != 0;
}

std::uint16_t ImportableFieldAttribute(FormatFile* formatFile, int field) {
  // The range is checked before fieldAttributes is asked, so a field number of -1 simply gives 0.
  if (formatFile == nullptr || field < 0 || field >= formatFile->getFieldCount()) return 0;
  const std::uint16_t bits = formatFile->fieldAttributes(field);
  if ((bits & kImportDefinedMask) != kImportDefined || (bits & kImportReadOnly) != 0) return 0;
  return static_cast<std::uint16_t>(bits & kImportKeptBits);
}

bool IsImportableTextField(FormatFile* formatFile, int field, std::uint16_t* attribute) {
  const std::uint16_t bits = ImportableFieldAttribute(formatFile, field);
  if (bits == 0 || field == formatFile->pictureField() ||
      (bits & kImportPictureBits) == kImportPictureBits ||
      (bits & kImportObjectBits) == kImportObjectBits) {
    // *attribute is left untouched on refusal.
    return false;
  }
  if (attribute != nullptr) *attribute = bits;
  return true;
}

bool ConvertImportText(std::string* text, int from, int to) {
  // With equal kinds the bytes pass through unchecked.
  if (from == to || text->empty()) return true;
  const std::uint8_t* bytes = nullptr;
  std::size_t n = 0;
  if (!ConvertBytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size(), from, to,
                    &bytes, &n)) {
    return false;
  }
  // Replaced only after the conversion succeeded, so a failure leaves the caller's text as it was.
  text->assign(reinterpret_cast<const char*>(bytes), n);
  return true;
}

bool ConvertImportText(std::vector<std::uint8_t>* text, int from, int to) {
  if (from == to || text->empty()) return true;
  const std::uint8_t* bytes = nullptr;
  std::size_t n = 0;
  if (!ConvertBytes(text->data(), text->size(), from, to, &bytes, &n)) return false;
  text->assign(bytes, bytes + n);
  return true;
}

bool AppendImportedText(AttributedText* text, const std::string& bytes, std::uint8_t attribute,
                        bool separate) {
  return AppendImportedText(text, bytes, attribute, separate ? '\n' : '\0');
}

bool AppendImportedText(AttributedText* text, const std::string& bytes, std::uint8_t attribute,
                        char separator) {
  const bool marked = attribute == cell_marks::kMarked;
  std::vector<TextCell> cells;
  cells.reserve(bytes.size() + 1);
  if (separator != '\0') {
    cells.push_back(
        MakeCell(SeparatorCode(static_cast<std::uint8_t>(separator), marked), attribute));
  }
  for (const char byte : bytes) {
    // Made unsigned first, so that bytes from 0x80 up are not sign-extended.
    const auto c = static_cast<std::uint8_t>(byte);
    // Going byte by byte works for UTF-8 too, since a blank, tab or line feed value never occurs
    // inside a multi-byte character.
    const std::uint8_t code = SeparatorCode(c, marked);
    cells.push_back(MakeCell(code != 0 ? code : c, attribute));
  }
  // Separator and text go in with one call, so no step lies between them that could leave a lone
  // separator.
  return AppendCells(text, cells.data(), static_cast<std::int32_t>(cells.size()));
}

HRESULT AppendColumnCell(selection::RECHDR* record, int field, std::uint16_t attribute,
                         std::string cell, int fromKind, int toKind, char separator,
                         std::vector<bool>* holdsText) {
  AttributedText* text = nullptr;
  if (ImportFieldText(record, static_cast<std::uint16_t>(field), &text) != kStatusOk)
    return E_OUTOFMEMORY;
  const auto index = static_cast<std::size_t>(field);
  if (index >= holdsText->size()) holdsText->resize(index + 1);
  // Read before it is set: the first column put into a field gets no separator, later ones do. An
  // empty cell sets it as well.
  const bool separate = (*holdsText)[index];
  (*holdsText)[index] = true;
  if (!ConvertImportText(&cell, fromKind, toKind)) return E_OUTOFMEMORY;
  // Bit 2 of the field's attribute selects the marking; it is among the bits kImportKeptBits lets
  // through.
  const std::uint8_t marks = (attribute & 2) != 0 ? cell_marks::kMarked : cell_marks::kNotMarked;
  return AppendImportedText(text, cell, marks, separate ? separator : '\0') ? S_OK : E_OUTOFMEMORY;
}

}  // namespace norvane
