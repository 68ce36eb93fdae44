#pragma once
// The client's readers of the items of a FormatFile blob (layout in
// BlobItemLayouts.h). Each reader checks every count and size of its item
// against the item's length in 64-bit arithmetic before it hands anything
// out; what it hands out points into the item. Any damage gives
// kStatusDamagedFormat (34), the status of the client's reading of a
// format file, and leaves the output empty.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/Status.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane {

// 'e': n attribute bytes and n NUL-terminated names in the m bytes of names.
struct FieldTableRef {
  int16_t keyField = -1;
  uint16_t flags = 0;  // as stored
  const uint8_t* attributes = nullptr;
  std::vector<std::string_view> names;  // n names, without their NULs

  int fieldCount() const { return static_cast<int>(names.size()); }
};
Status ReadFieldTableItem(const BlobItem& item, FieldTableRef* out);

// 'i' and 'q' of a FormatFile blob, 'q' of a Format blob.
Status ReadFieldNumberItem(const BlobItem& item, std::vector<uint16_t>* fields);

// 'd': the description of each field number, up to its NUL or the table's
// end. The table must be at least 2 bytes, hold its offsets, and every
// offset must lie below the table's length.
Status ReadFieldDescriptionsItem(const BlobItem& item, std::vector<std::string_view>* texts);

// 'v': a named list. The name is w UTF-16 code units, little-endian, its
// NUL included; the text is z bytes, its NUL included.
struct NamedListRef {
  const uint8_t* name = nullptr;
  uint32_t nameUnits = 0;
  const uint8_t* text = nullptr;
  uint32_t textLength = 0;
};
Status ReadNamedListsItem(const BlobItem& item, std::vector<NamedListRef>* lists);

// 'p': the picture data of fields; `data` may be empty.
struct FieldPictureRef {
  int16_t field = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};
Status ReadFieldPicturesItem(const BlobItem& item, std::vector<FieldPictureRef>* pictures);

// 'V': validator records filling the item exactly.
struct ValidatorRecordRef {
  uint16_t kind = 0;
  int16_t field = 0;
  uint16_t options = 0;
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
};
Status ReadValidatorsItem(const BlobItem& item, std::vector<ValidatorRecordRef>* validators);

// 'S': five values and the field set (one bit per field number).
struct SpellingSettingsRef {
  uint32_t values[format_file_blob::SpellingItem::kValueCount] = {};
  const uint8_t* fieldSet = nullptr;
  uint16_t fieldSetLength = 0;
};
Status ReadSpellingItem(const BlobItem& item, SpellingSettingsRef* out);

// 'w': the flag word, the value and the 16 bytes as stored; a shorter item
// has `complete` false (it only says that the settings are scrambled) and
// reads what it holds, the rest as 0.
struct ScrambledSettingsRef {
  bool complete = false;
  uint16_t flagWord = 0;
  uint16_t value = 0;
  uint8_t block[16] = {};
};
Status ReadScrambledItem(const BlobItem& item, ScrambledSettingsRef* out);

// 'x' as the client reads it, with the defaults of the parts left out.
struct ClientDatabaseSettings {
  int16_t characterSet = format_file_blob::kDefaultCharacterSet;
  uint16_t keptValue = 0;
  uint8_t options = 1;
  uint8_t optionByte = 0;
  uint8_t block[format_file_blob::DatabaseSettingsItem::kDigestSize] = {};
};
Status ReadClientDatabaseSettingsItem(const BlobItem& item, ClientDatabaseSettings* out);

// 'T': the sub-tag and the serialized list behind it (of a Format blob too).
struct CustomisationRef {
  uint8_t subTag = 0;
  const uint8_t* list = nullptr;
  uint32_t length = 0;
};
Status ReadCustomisationItem(const BlobItem& item, CustomisationRef* out);

// The list (0-3) of a customisation sub-tag; -1 for an unknown one.
int CustomisationSlot(uint8_t subTag);

// Walks the blob, checking each item with `check`: 0, the first status
// that is not 0, 34 for a damaged head, or 34 when a tag of `required` was
// not met.
Status CheckBlobItemsWith(const uint8_t* blob, size_t length, Status (*check)(const BlobItem&),
                          std::initializer_list<uint8_t> required);

// Writers of the client's items (BlobWriter measures or writes).
// An item of the tag whose body is the bytes ('d', 'K', 'c').
void WriteBytesItem(BlobWriter* w, uint8_t tag, const uint8_t* bytes, size_t length);
void WriteScrambledItem(BlobWriter* w, uint16_t flagWord, uint16_t value, const uint8_t* block16);
void WriteSpellingItem(BlobWriter* w, const uint32_t* values, const uint8_t* fieldSet,
                       uint16_t fieldSetLength);
void WriteCustomisationItem(BlobWriter* w, uint8_t subTag, const uint8_t* list, size_t length);
// Records inside an item the caller begins and ends. The name is given
// without its NUL, the text with it.
void WriteValidatorRecord(BlobWriter* w, const ValidatorRecordRef& record, bool hasData);
void WriteNamedListRecord(BlobWriter* w, std::u16string_view name, const uint8_t* text,
                          uint32_t textLength);
void WriteFieldPictureRecord(BlobWriter* w, int16_t field, const uint8_t* data, uint32_t length);

// Checks every item of a FormatFile blob with the readers above: 0, or 34
// for a damaged head, a damaged item, or no 'e'.
Status CheckClientFormatFileBlob(const uint8_t* blob, size_t length);

}  // namespace norvane
