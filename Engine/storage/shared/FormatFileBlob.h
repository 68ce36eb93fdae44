#pragma once
// What the engine reads and writes of a FormatFile blob (layout in
// BlobItemLayouts.h): the field table, the fields that name stored images,
// the automatic-number controls, the spelling settings and the index-term
// rules text it reads; the items it writes into default definitions
// ('e', 'i', 'q', 'd') and the items it appends when it sends the blob
// ('c', 'x'). Every other item is kept and sent back unread.
//
// Every refusal of a blob gives kStatusDamagedFormatFile (33).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/Status.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane {

// What the engine keeps of a FormatFile blob.
struct FormatFileDefinitions {
  int16_t keyField = -1;
  // The 'e' flags with kFlagsClearedOnRead cleared, kFlagScrambledSettings
  // from 'w' and kFlagRead once the whole blob was read.
  uint16_t flags = 0;
  int16_t fieldCount = 0;
  // One word per field: the attribute byte, and the flags kFieldKey,
  // kFieldAutomaticNumber and kFieldRenumberAlways in the high byte.
  std::vector<uint16_t> attributes;
  uint32_t spelling[format_file_blob::SpellingItem::kValueCount] = {};
  bool hasRulesText = false;
  std::vector<uint8_t> rulesText;      // body of 'c'
  std::vector<uint8_t> scrambledItem;  // body of 'w' as read, not interpreted

  bool fieldInTable(int field) const { return field >= 0 && field < fieldCount; }
  // Some field has kAttributeExists and kAttributePicture.
  bool hasPictureFields() const;
  // Some field has kFieldKey and kAttributeExists.
  bool hasListedFields() const;
  // The field exists and is not deleted.
  bool fieldShown(int field) const;
  // The language of the engine-side user dictionaries; 0 when none is set.
  uint16_t spellingLanguage() const;
  uint32_t spellingFlags() const;
};

// Reads the blob into `out` (which is reset first): 0, 33 when the blob is
// damaged (an item head, or a count or length inside 'e', 'i', 'S', 'V' or
// 'w' that does not fit its item), 255 when memory runs out. On failure
// `out` holds no fields.
Status ReadFormatFileDefinitions(const uint8_t* blob, size_t length, FormatFileDefinitions* out);

// One control of a 'V' or 'w' list; `data` lies inside the list.
struct FieldControlRef {
  uint16_t type = 0;
  int16_t field = 0;
  uint8_t flags = 0;
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
};

// Walks the controls of a list (the body of a 'V' or 'w' item). Ends at
// the list's end, or at a control whose head or data does not fit in what
// is left (misfit() then is true); nothing past the list is read.
class FieldControlWalk {
 public:
  FieldControlWalk(const uint8_t* list, size_t length) : list_(list), length_(list ? length : 0) {}
  bool next(FieldControlRef* control);
  bool misfit() const { return misfit_; }

 private:
  const uint8_t* list_;
  size_t length_;
  size_t offset_ = 0;
  bool misfit_ = false;
};

// The field numbers of an 'i' or 'q' item: 0, or 33 when the count is
// negative or the list does not fit in the item.
Status ReadFieldListItem(const BlobItem& item, std::vector<uint16_t>* fields);

// Item writers (BlobWriter measures or writes).
// 'e': names holds the fieldCount names, each ended by a 0 byte.
// REQUIRES: fieldCount >= 0.
void WriteFieldTableItem(BlobWriter* w, int16_t keyField, uint16_t flags, const uint8_t* attributes,
                         int16_t fieldCount, const uint8_t* names, uint16_t namesLength);
// 'i' or 'q'.
void WriteFieldListItem(BlobWriter* w, uint8_t tag, const uint16_t* fields, uint16_t count);
// 'd' with an empty description for each of the fieldCount fields.
void WriteFieldDescriptionsItem(BlobWriter* w, uint16_t fieldCount);
// 'c'.
void WriteTermRulesItem(BlobWriter* w, const uint8_t* text, size_t length);

// What the engine says of the database in item 'x'.
struct DatabaseSettings {
  uint16_t characterSet = 0;  // 0 for a file with the UTF-8 mark
  bool hasNoMacros = false;
  bool hasStartupMacro = false;
  uint8_t macroFolderDigest[format_file_blob::DatabaseSettingsItem::kDigestSize] = {};
};
void WriteDatabaseSettingsItem(BlobWriter* w, const DatabaseSettings& settings);

// The FormatFile blob of a new format file: an 'e' item with no key field,
// flags kNewFormatFileFlags and no fields (13 bytes).
void WriteNewFormatFileBlob(BlobWriter* w);

// The body sent to a client for a format file: the items of the stored
// blob up to the end of its sequence; then, when rulesLength is not 0, a
// 'c' item with the rules text, except that a text whose first two bytes
// are both 0xFF is left out for a client below protocol level 3200
// (newClient false); then the 'x' item.
// With a null `out` only *length is computed. 0, 33 for a damaged blob,
// 29 when `capacity` is below the measured length.
Status WriteFormatFileBody(uint8_t* out, size_t capacity, size_t* length, const uint8_t* blob,
                           size_t blobLength, const uint8_t* rulesText, size_t rulesLength,
                           bool newClient, const DatabaseSettings& settings);

}  // namespace norvane
