#pragma once
// Lists of a format file's fields for dialogs: filling a list control with
// the fields that pass a filter, and drawing one owner-drawn entry as the
// field's name and description in two columns.
//
// REQUIRES: the UI thread (the UI thread).

#include <cstdint>

#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::formats {

class Format;
class FormatFile;

// FillFieldList filter bits; fields hidden by the profile never pass.
inline constexpr std::uint32_t kFieldListNeedsListKind = 0x01;  // a low attribute bit set
inline constexpr std::uint32_t kFieldListRemovedOnly = 0x02;    // alone: fields being removed
inline constexpr std::uint32_t kFieldListNoProtected = 0x04;
inline constexpr std::uint32_t kFieldListNoPictures = 0x08;
inline constexpr std::uint32_t kFieldListNoOleFields = 0x10;
inline constexpr std::uint32_t kFieldListAutoNumberOnly = 0x20;
inline constexpr std::uint32_t kFieldListSendNumbers = 0x40;

// Walks the file's field order and counts the named fields that pass the
// filter (with a layout, only the fields it shows live); with a window,
// each is sent as message with wParam and, as lParam, its number (filter
// 0x40) or its name. The count.
int FillFieldList(const Format* format, const FormatFile* file, std::uint32_t filter,
                  WindowHandle window, std::uint32_t message, WParam wParam);

// The bold and normal font of a list of field names.
struct ListFontPair {
  GdiHandle bold = 0;
  GdiHandle normal = 0;
};
// Two pairs made from the utility library's fonts on first use: the
// dialog fonts first, the custom controls' fonts second.
const ListFontPair* ListFontPairs();

// The field's name in the pair's bold font at (x, y) and its description
// in the normal font after it, from x + the width of a space + the name's
// width rounded up to whole widths of "WW". Nothing for a field without a
// name, a negative one or one above 0x3FFF.
void DrawFieldListItem(DcHandle dc, int x, int y, const ListFontPair& pair, const FormatFile* file,
                       int field);
// The first pair when firstPair is set, else the second.
void DrawFieldListItem(DcHandle dc, int x, int y, bool firstPair, const FormatFile* file,
                       int field);

}  // namespace norvane::formats
