#pragma once
// The messages of the selection and search commands, both directions:
//
// C_BITMAP_SEARCH (1165): 14 new conversation; 18 16-bit mode (0-4);
//   20 database conversation; 24 bitmap conversation hbm or 0; 28 bitmap
//   conversation hbmsrc or 0; 32 search flags; 36 signed 16-bit field;
//   38 format conversation or 0; 42, 44 signed 16-bit options; 46 to the
//   end zero-terminated texts (with kSearchExpression the first is the
//   expression). The message's last byte must be 0.
// C_BITMAP_SELECT (1055): 14 new conversation; 18 database conversation;
//   22 format conversation or 0; 26 bitmap conversation hb1 or 0; 30 hb2 or
//   0; 34 16-bit field of term 0; 36 32-bit flags of term 0; 40 16-bit
//   select flags (the options follow at 42, so only 16 bits are there); 42, 44 signed 16-bit
//   options of term 0; 46 32-bit length A of its first text; 50 32-bit length B of its second; 54 A
//   bytes, B bytes; then (unless single-term, when bytes remain) 32-bit node count C, 32-bit term
//   count N, C nodes {16-bit kind, 32-bit term index, 32-bit phrase count}, and terms 1 to N-1
//   {32-bit flags, 16-bit field, 32-bit option 1, 32-bit option 2, 16-bit length A, A bytes, 16-bit
//   length B, B bytes}.
// S_PREVIEW_ITEM (58): 10 conversation; 14 32-bit L + 8 (the bytes after
//   that field); 18 32-bit value; 22 16-bit item kind; 24 16-bit L; 26 L
//   bytes of the matched term.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/service/shared/SelectionExpression.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::wire {

// Search flags (C_BITMAP_SEARCH offset 32).
inline constexpr uint32_t kSearchMaskTerms = 1;
inline constexpr uint32_t kSearchExactTerms = 2;  // every term is exact (term flag kTermExact)
inline constexpr uint32_t kSearchOption1000 = 4;
inline constexpr uint32_t kSearchAllAnd = 8;
inline constexpr uint32_t kSearchExpression = 16;
inline constexpr uint32_t kSearchNoResult = 0x40000000;
inline constexpr uint32_t kSearchSourceItself = 0x80000000;

// C_BITMAP_SEARCH's field values.
inline constexpr int16_t kSearchNoField = -1;
inline constexpr int16_t kSearchAnyFieldAtAll = -2;
inline constexpr int16_t kSearchAnyIndexedField = -3;

// Select flags (C_BITMAP_SELECT offset 40).
inline constexpr uint16_t kSelectSingleTerm = 1;
inline constexpr uint16_t kSelectResultMode1 = 2;
inline constexpr uint16_t kSelectResultMode2 = 4;
inline constexpr uint16_t kSelectLimit200 = 8;
inline constexpr uint16_t kSelectLimit1 = 16;

// Term flags.
inline constexpr uint32_t kTermMask = 1;
inline constexpr uint32_t kTermExact = 0x20;  // exactly the first text, no pattern
inline constexpr uint32_t kTermUpperBound = 0x40;
inline constexpr uint32_t kTermOption1000 = 0x1000;
inline constexpr uint32_t kTermAnyFieldAtAll = 0x8000;
inline constexpr uint32_t kTermRange = 0x40000;

// Where each command names the conversations it addresses besides its own.
inline constexpr size_t kSearchDatabaseOffset = 20;
inline constexpr size_t kSearchAddressedOffsets[] = {kSearchDatabaseOffset, 24, 28, 38};
inline constexpr size_t kSelectDatabaseOffset = 18;
inline constexpr size_t kSelectAddressedOffsets[] = {kSelectDatabaseOffset, 22, 26, 30};

inline constexpr size_t kSearchTextsOffset = 46;
inline constexpr size_t kSelectFixedLength = 54;
inline constexpr size_t kSelectNodeSize = 10;
// The smallest wire form of a further term: both texts empty.
inline constexpr size_t kSelectTermMinSize = 18;
inline constexpr size_t kPreviewTextOffset = 26;

struct SearchCommand {
  uint32_t conversation = 0;
  uint16_t mode = 0;
  uint32_t database = 0;
  uint32_t hbm = 0;
  uint32_t hbmsrc = 0;
  uint32_t flags = 0;
  int16_t field = kSearchAnyIndexedField;
  uint32_t format = 0;
  int16_t option1 = 0;
  int16_t option2 = 0;
  std::vector<std::string> texts;  // with kSearchExpression the first is the expression
  bool utf8 = false;               // message flag: the texts are UTF-8
};
std::vector<uint8_t> BuildSearchCommand(const SearchCommand& command);
// size: the message without its trailer. 0, or 243 when the message is
// shorter than its fixed part or its last byte is not 0.
Status ParseSearchCommand(const uint8_t* message, size_t size, SearchCommand* out);

struct SelectTerm {
  uint32_t flags = 0;
  uint16_t field = 0;
  int32_t option1 = 0;
  int32_t option2 = 0;
  std::string first;
  std::string second;
};
struct SelectCommand {
  uint32_t conversation = 0;
  uint32_t database = 0;
  uint32_t format = 0;
  uint32_t hb1 = 0;
  uint32_t hb2 = 0;
  uint16_t selectFlags = 0;
  std::vector<SelectTerm> terms;     // term 0 first; at least one
  std::vector<SelectionNode> nodes;  // empty: a single leaf over term 0
};
// The node list is written when nodes is not empty (and the command is not
// single-term); every term after the first goes with it.
std::vector<uint8_t> BuildSelectCommand(const SelectCommand& command);
// size: the message without its trailer. 0 with the nodes validated and
// linked (ValidateSelectionNodes); 34 when a length, the node count or the
// term count reaches past the bytes left, or the nodes are refused; 255
// when memory runs out.
Status ParseSelectCommand(const uint8_t* message, size_t size, SelectCommand* out);

struct PreviewItem {
  uint32_t conversation = 0;
  uint32_t value = 0;
  uint16_t kind = 0;
  std::string text;
};
std::vector<uint8_t> BuildPreviewItem(const PreviewItem& item, bool utf8);
std::optional<PreviewItem> ParsePreviewItem(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
