#pragma once
// The fields a sequence sorts by: none, one field ascending or descending,
// all fields, or a list of field codes each with its own direction. Levels,
// search and sequence commands and the sequence dialogs keep one.
//
// Its forms:
//   - text, for macros and automation: "+Title" or "-Title" for one field,
//     "*" for all fields, "*" followed by signed names for a list;
//   - packed, for workspaces: one 16-bit word (0 none; 0x1000 + field, plus
//     0x8000 descending, for one field; 0x2000 for all fields or a list),
//     a list followed by a 16-bit count and its codes;
//   - the list view of the ordering code: the codes, one field as one code.
//
// A field code is the field number in its low 12 bits, bit 15 set for a
// descending key.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/SelectionObjects.h"
#include "Platform/com/HResult.h"

namespace norvane {
class FormatFile;
class MacroRecorder;
}  // namespace norvane

namespace norvane::selection {

inline constexpr std::uint16_t kFieldCodeNumberMask = 0x0FFF;
inline constexpr std::uint16_t kFieldCodeDescending = 0x8000;
// The packed word's kind bits (12 and 13).
inline constexpr std::uint16_t kPackedKindMask = 0x3000;
inline constexpr std::uint16_t kPackedOneField = 0x1000;
inline constexpr std::uint16_t kPackedList = 0x2000;
// A sequence text that names a field the format file does not define.
inline constexpr HRESULT kHresultUnknownField = hresultFrom(0x8004121Cu);

class FieldSpec final : public norvane::FieldSpec {
 public:
  FieldSpec() = default;
  // Copies as assign does (kind 0 when the list cannot be copied).
  FieldSpec(const FieldSpec& other);
  FieldSpec& operator=(const FieldSpec& other);
  ~FieldSpec() = default;

  // Kind 1.
  void setField(std::uint16_t field, bool descending);
  // Kind 3 with a copy of the codes. A block is allocated only when count
  // exceeds the current count. 0 (kind 0) when memory runs out or the
  // count does not fit the packed form's 16 bits; else the count.
  int setList(int count, const std::uint16_t* codes);
  // Kind 0 (carryStop kept).
  void clear();
  // Copies carryStop, the kind and the field and direction or the list;
  // null gives kind 0.
  void assign(const FieldSpec* other);
  // Both null is true, one null false; kinds must agree; one field compares
  // field and direction, a list its codes; none and all fields are equal.
  static bool equals(const FieldSpec* a, const FieldSpec* b);

  // The text form with the format file's field names (empty for kind 0).
  // A list code whose field has no name is left out.
  std::string toText(FormatFile* formatFile) const;
  // The text form as a quoted string appended to the statement being
  // recorded; nothing when the recorder does not record.
  void writeMacroText(MacroRecorder* recorder, FormatFile* formatFile) const;
  // Reads a text form: S_OK; E_INVALIDARG for a plain text that names no
  // field or several; kHresultUnknownField for a name the format file
  // does not define (the field list unchanged on a failure).
  [[nodiscard]] HRESULT parse(const char16_t* text, FormatFile* formatFile);

  // Bytes of extra data after the packed word: 2 + 2 x count for a list.
  std::uint32_t packedSize() const;
  // The packed word; with a buffer (packedSize bytes) the list's extra data
  // is written there.
  std::uint16_t pack(std::uint8_t* extra) const;
  // Reads a packed word and its extra data (length bytes, may be null).
  // A list needs a non-zero count whose codes all lie inside the extra
  // data; otherwise the word gives all fields.
  void unpack(std::uint16_t word, const std::uint8_t* extra, std::uint32_t length);

  // The codes the ordering works on: none 0 and null; one field 1 and a
  // code made from it; a list its count and codes.
  int listView(const std::uint16_t** codes);

  // The server link's view.
  int kind() const override { return kind_; }
  std::vector<std::uint16_t> wireEntries() const override;

  std::uint32_t carryStop = 0;
  std::uint16_t fieldNumber() const { return fieldNumber_; }
  bool descending() const { return descending_ != 0; }
  int listLength() const { return listLength_; }
  const std::uint16_t* codes() const { return codes_.get(); }

 private:
  std::uint16_t singleFieldCode() const;

  std::int32_t kind_ = kNone;
  std::uint16_t fieldNumber_ = 0;
  std::uint32_t descending_ = 0;
  std::uint16_t singleCode_ = 0;
  std::unique_ptr<std::uint16_t[]> codes_;
  std::int32_t listLength_ = 0;
};

// Reads a run of field names, each optionally preceded by "+" (ascending,
// the default) or "-" (descending) and ended by "+", "-" or the end of the
// text, looked up without case among the format file's fields. Without an
// output only the count is returned, so a caller measures first and then
// fills a block of that size. -1 for a name that is empty, unknown or names
// a field outside 1..4095.
int ParseSequenceList(FormatFile* formatFile, std::uint16_t* codes, const char* text);

}  // namespace norvane::selection
