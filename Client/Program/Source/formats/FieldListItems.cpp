/*
 * Chooses which fields of a format file a dialog lists and draws their entries. Filling walks the
 * file's field order, puts each field through one filter function and sends the survivors to a
 * window, while drawing looks the name and description up again by field number. The fonts for
 * drawing are made once and shared by later calls.
 */
#include "Client/Program/Source/formats/FieldListItems.h"

#include <string>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Platform/ui/Fonts.h"

namespace norvane::formats {
namespace {

constexpr int kLastFieldNumber = 0x3FFF;
constexpr uint16_t kFieldListKindBits = 0x03;
constexpr uint16_t kFieldOle = 0x20;
constexpr uint16_t kFieldPicture = kFieldKey;

bool hasBoth(uint16_t attributes, uint16_t bit) {
  return (attributes & (bit | kFieldDefined)) == (bit | kFieldDefined);
}

bool passesFilter(const Format* format, const FormatFile* file, std::uint32_t filter, int field) {
  const uint16_t attributes = file->attributes(field);
  const bool removed = (attributes & kFieldRemoved) != 0;
  if ((attributes & kFieldDefined) == 0) return false;
  // The removed-only filter is compared whole, not as a bit. With 0x02 just the removed fields
  // pass, but with 0x42 they are dropped as under other filters.
  if (filter == kFieldListRemovedOnly ? !removed : removed) return false;
  if ((attributes & kFieldHidden) != 0) return false;
  if ((filter & kFieldListNeedsListKind) && (attributes & kFieldListKindBits) == 0) return false;
  if ((filter & kFieldListNoProtected) && (attributes & kFieldProtected) != 0) return false;
  if (format != nullptr && !format->isFieldLive(field)) return false;
  if ((filter & kFieldListNoPictures) &&
      (field == file->keyField() || hasBoth(attributes, kFieldPicture))) {
    return false;
  }
  if ((filter & kFieldListNoOleFields) && hasBoth(attributes, kFieldOle)) return false;
  if ((filter & kFieldListAutoNumberOnly) &&
      file->autoNumberMode(static_cast<uint16_t>(field)) == 0)
    return false;
  return true;
}

int textWidth(DcHandle dc, std::string_view text) {
  Size size;
  return GetTextExtentPoint32A(dc, text, &size) ? size.cx : 0;
}

}  // namespace

int FillFieldList(const Format* format, const FormatFile* file, std::uint32_t filter,
                  WindowHandle window, std::uint32_t message, WParam wParam) {
  if (file == nullptr) return 0;
  int count = 0;
  for (const int16_t field : file->fieldOrder()) {
    if (!passesFilter(format, file, filter, field)) continue;
    const char* name = file->getFieldName(field);
    if (name == nullptr || *name == '\0') continue;
    ++count;
    // The field is counted before this test, so a call without a window simply counts the matches.
    if (window == 0) continue;
    // The name is sent as the pointer the file gave, not as a copy made here.
    const LParam item = (filter & kFieldListSendNumbers) != 0 ? static_cast<LParam>(field)
                                                              : reinterpret_cast<LParam>(name);
    SendMessage(window, message, wParam, item);
  }
  return count;
}

const ListFontPair* ListFontPairs() {
  static ListFontPair pairs[2];
  // A zero handle marks the pairs as not yet made, so the fonts are fetched on the first call and
  // reused after it.
  if (pairs[0].normal == 0) {
    MakeDialogFonts();
    pairs[0] = {GetLibraryBoldFont(), GetLibraryNormalFont()};
    pairs[1] = {GetControlBoldFont(), GetControlNormalFont()};
  }
  return pairs;
}

void DrawFieldListItem(DcHandle dc, int x, int y, const ListFontPair& pair, const FormatFile* file,
                       int field) {
  if (file == nullptr || field < 0 || field > kLastFieldNumber) return;
  const char* name = file->getFieldName(field);
  if (name == nullptr || *name == '\0') return;
  const GdiHandle previous = SelectObject(dc, pair.bold);
  TextOutA(dc, x, y, name);
  const std::string* description = file->getFieldDescription(field);
  if (description != nullptr && !description->empty()) {
    // These widths must be measured while the bold font is still selected, since the name was
    // drawn in it.
    const int nameWidth = textWidth(dc, name);
    const int column = textWidth(dc, "WW");
    const int space = textWidth(dc, " ");
    // Descriptions of names of similar length line up.
    const int columns = column > 0 ? (nameWidth + column - 1) / column : 0;
    SelectObject(dc, pair.normal);
    TextOutA(dc, x + space + columns * column, y, *description);
  }
  SelectObject(dc, previous);
}

void DrawFieldListItem(DcHandle dc, int x, int y, bool firstPair, const FormatFile* file,
                       int field) {
  DrawFieldListItem(dc, x, y, ListFontPairs()[firstPair ? 0 : 1], file, field);
}

}  // namespace norvane::formats
