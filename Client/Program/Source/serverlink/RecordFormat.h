#pragma once
// What a record needs of a format and its format file to want, measure and
// expand the fields a format shows. The format code implements these;
// tests use small fakes.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace norvane {

// Field attribute bits the record reads.
inline constexpr std::uint16_t kFieldAttributeMultiValued = 0x02;
inline constexpr std::uint16_t kFieldAttributeHidden = 0x08;
inline constexpr std::uint16_t kFieldAttributeNotText = 0x10;
inline constexpr std::uint16_t kFieldAttributeDefined = 0x80;
// A field a merge text expands and a list may fill: defined, not hidden,
// text.
inline constexpr std::uint16_t kFieldAttributeTextMask =
    kFieldAttributeDefined | kFieldAttributeNotText | kFieldAttributeHidden;

// The kind of list source whose fields a record clears and resets.
inline constexpr std::uint16_t kListSourceFieldList = 14;

struct ListSource {
  std::uint16_t kind;
  std::uint16_t field;
};

class RecordFormatFile {
 public:
  virtual std::int32_t getFieldCount() = 0;
  // The field's attribute word; 0 for a field the file does not define.
  virtual std::uint16_t fieldAttributes(std::uint16_t field) = 0;
  virtual std::int32_t listSourceCount() = 0;
  virtual ListSource listSource(std::int32_t index) = 0;

  bool isFieldMultiValued(std::uint16_t field) {
    return (fieldAttributes(field) & kFieldAttributeMultiValued) != 0;
  }
  // A text field a merge text may expand.
  bool isExpandableField(std::uint16_t field) {
    return (fieldAttributes(field) & kFieldAttributeTextMask) == kFieldAttributeDefined;
  }

 protected:
  ~RecordFormatFile() = default;
};

// A field's lead text as the format's field entry holds it.
struct FieldLeadText {
  const std::uint8_t* utf8 = nullptr;
  std::int32_t utf8Length = 0;
  const std::uint8_t* ansi = nullptr;
  std::int32_t ansiLength = 0;
  const char16_t* wide = nullptr;
  std::int32_t wideLength = 0;
};

// Called with each field number; false stops the walk.
using FieldCallback = std::function<bool(std::uint16_t field)>;

class RecordFormat {
 public:
  // The format's format file (null-safe callers test for null).
  virtual RecordFormatFile* getFormatFile() = 0;
  // Calls callback for every field the format shows.
  virtual void forEachField(const FieldCallback& callback) = 0;
  // The raw item record of an item number ('F' items below 0x4000, merge
  // items from 0x4000) and its length; null when the format has none.
  virtual const std::uint8_t* findItemRecord(std::uint16_t item, std::size_t* length) = 0;
  // The lead text of the field's 'F' entry; false when it has none.
  virtual bool fieldLeadText(std::uint16_t field, FieldLeadText* out) = 0;

 protected:
  ~RecordFormat() = default;
};

// The lowest of state(field) over the fields a merge text names or a format
// shows (null: none); 3 when there are none.
using FieldStateFunction = std::function<std::uint32_t(std::uint16_t field)>;
std::uint32_t LowestMergeTextState(const std::uint8_t* text, std::size_t length,
                                   const FieldStateFunction& state);
std::uint32_t LowestFormatState(RecordFormat* format, const FieldStateFunction& state);

}  // namespace norvane
