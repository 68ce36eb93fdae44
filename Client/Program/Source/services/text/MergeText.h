#pragma once
// Merge texts: the text of a format's merge item, with style switches,
// references to the record's fields and generated values, expanded into
// cells; and the conversion of such cells to HTML or plain text for merge
// texts that begin with an output mark.
//
// A merge text is Windows-1252, or UTF-8 after EF BB BF. A 0 byte starts
// an escape; the byte after it says which (end, style on or off, generated
// text, field reference, output mark).
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/services/text/TextSource.h"

namespace norvane {

// What expanding needs of the record and its format file.
class MergeTextFields {
 public:
  // True when the format file's field table lets the field be expanded
  // (attribute bit 0x80 set, bits 0x10 and 0x08 clear).
  virtual bool expandsField(std::uint16_t field) = 0;
  // A source over the field (one reference for the caller), or null.
  virtual TextSource* fieldSource(std::uint16_t field) = 0;

 protected:
  ~MergeTextFields() = default;
};

// Writes generated values (date, time, page numbers ...): operation 0 to 4,
// with the zero-terminated argument of operation 4. Returns the cells it
// wrote at out, or with out null only counts them.
class GeneratedTextProvider {
 public:
  virtual std::int32_t generate(int operation, const char* argument, bool unicode,
                                TextCell* out) = 0;

 protected:
  ~GeneratedTextProvider() = default;
};

// The style bits of a cell's attribute.
inline constexpr std::uint8_t kStyleItalic = 0x04;
inline constexpr std::uint8_t kStyleBold = 0x08;
inline constexpr std::uint8_t kStyleUnderline = 0x10;

// Output marks: HTML with line breaks, HTML paragraphs, plain text.
inline constexpr int kMarkupLineBreaks = 96;
inline constexpr int kMarkupParagraphs = 97;
inline constexpr int kMarkupPlainText = 98;

// The byte offsets of a merge item record's header that expanding reads.
inline constexpr std::size_t kMergeItemHeaderLength = 30;
inline constexpr std::size_t kMergeItemLongHeaderLength = 34;  // when bit 7 of byte 1 is set
inline constexpr std::uint8_t kMergeItemLongHeader = 0x80;     // byte 1
inline constexpr std::uint8_t kMergeItemBreaksCount =
    0x08;  // byte 1: separators 4 and 5 break lines
inline constexpr std::size_t kMergeItemFlagsOffset = 28;
inline constexpr std::uint8_t kMergeItemDropItemSeparators = 0x10;  // byte 28

// The merge text of a merge item record: the bytes after its header (30
// bytes, or 34 when bit 7 of byte 1 is set). Null text for a record
// shorter than its header.
struct MergeTextSpan {
  const std::uint8_t* text;
  std::size_t length;
};
MergeTextSpan MergeTextOfItem(const std::uint8_t* item, std::size_t length);

// Calls callback with the number of every field the merge text refers to,
// in text order, until it returns false; false when it stopped the walk.
using MergeFieldCallback = std::function<bool(std::uint16_t field)>;
bool ForEachFieldInMergeText(const std::uint8_t* text, std::size_t length,
                             const MergeFieldCallback& callback);

// The cells of HTML (modes 96, 97) or plain text (98) for cells: one cell
// per output byte, attribute 0. Characters above 126 are written as their
// Unicode number ("&#8364;" for the euro sign of either form).
std::vector<TextCell> CellsToMarkup(const TextCell* cells, std::int32_t count, int mode,
                                    bool breaksCount, bool utf8);

// Expands the merge item record (header and merge text) into cells; an
// output mark at its start converts them (CellsToMarkup). unicode: the
// database keeps UTF-8 text.
std::vector<TextCell> ExpandMergeText(const std::uint8_t* item, std::size_t length, bool unicode,
                                      MergeTextFields* fields, GeneratedTextProvider* provider);
// The same as a source over the cells; null when there are none or memory
// runs out.
TextSource* CreateMergeTextSource(const std::uint8_t* item, std::size_t length, bool unicode,
                                  MergeTextFields* fields, GeneratedTextProvider* provider);

}  // namespace norvane
