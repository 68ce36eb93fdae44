/*
 * Splits FormatFile items into their parts, writes items and records back, and checks a whole blob
 * that comes from a client. The list readers parse into a local vector and move it out only on
 * success, so a refusal leaves the caller an empty list. Many results are pointers or views into
 * the item's bytes, so the blob must outlive them. CheckClientFormatFileBlob joins the parts:
 * CheckBlobItemsWith walks the blob, and checkFormatFileItem runs the reader that suits each tag
 * and keeps only its status.
 */
#include "Engine/storage/shared/FormatFileBlobItems.h"

#include <algorithm>
#include <cstring>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

using namespace format_file_blob;

namespace {

// Damage is reported here as kStatusDamagedFormat, while the readers of stored definitions give
// kStatusDamagedFormatFile.
constexpr Status kDamagedFileItem = kStatusDamagedFormat;

// True when `size` bytes from `offset` lie inside the item.
bool fits(const BlobItem& item, uint64_t offset, uint64_t size) {
  // Compared by subtraction, so that offset + size cannot wrap. With a length of 20 and an offset
  // of 18, a size of 2 fits and 4 does not.
  return offset <= item.length && size <= item.length - offset;
}

}  // namespace

Status ReadFieldTableItem(const BlobItem& item, FieldTableRef* out) {
  out->names.clear();
  if (item.length < FieldTableItem::kHeadSize) return kDamagedFileItem;
  const int16_t count = getLe16Signed(item.bytes + FieldTableItem::kFieldCountOffset);
  const uint16_t namesLength = getLe16(item.bytes + FieldTableItem::kNamesLengthOffset);
  if (count < 0 || !fits(item, FieldTableItem::kAttributesOffset, uint64_t(count) + namesLength))
    return kDamagedFileItem;
  // The names start right behind the attributes, one byte per field.
  const uint8_t* names = item.bytes + FieldTableItem::kAttributesOffset + count;
  std::vector<std::string_view> parsed;
  parsed.reserve(static_cast<size_t>(count));
  size_t at = 0;
  for (int f = 0; f < count; ++f) {
    // Each search starts behind the previous 0 byte and stays within namesLength. The names "ab"
    // and "c" take five bytes: the first ends at 2, the second starts at 3 and ends at 4. A third
    // name would have no bytes to search and the item would be refused. Bytes behind the last name
    // are not looked at.
    const void* nul = std::memchr(names + at, 0, namesLength - at);
    if (!nul) return kDamagedFileItem;
    const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(nul) - names);
    parsed.emplace_back(reinterpret_cast<const char*>(names + at), end - at);
    at = end + 1;
  }
  // Set only after every name was found; on a refusal `names` is empty and these members keep
  // their old values.
  out->keyField = getLe16Signed(item.bytes + FieldTableItem::kKeyFieldOffset);
  out->flags = getLe16(item.bytes + FieldTableItem::kFlagsOffset);
  out->attributes = item.bytes + FieldTableItem::kAttributesOffset;
  out->names = std::move(parsed);
  return kStatusOk;
}

Status ReadFieldNumberItem(const BlobItem& item, std::vector<uint16_t>* fields) {
  // ReadFieldListItem reports damage with the status for stored blobs, so it is translated here.
  return ReadFieldListItem(item, fields) == kStatusOk ? kStatusOk : kDamagedFileItem;
}

Status ReadFieldDescriptionsItem(const BlobItem& item, std::vector<std::string_view>* texts) {
  texts->clear();
  const uint8_t* table = item.body();
  const uint64_t size = item.bodyLength();
  if (size < 2) return kDamagedFileItem;
  const int16_t count = getLe16Signed(table);
  // The smallest body is the count word, an offset word per field and one byte of text: 7 bytes
  // for two fields.
  if (count < 0 || 2 * uint64_t(count) + 3 > size) return kDamagedFileItem;
  std::vector<std::string_view> parsed(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    const uint16_t at = getLe16(table + 2 + 2 * k);
    // Offsets count from the count word and may coincide, as WriteFieldDescriptionsItem points
    // them all at one byte.
    if (at >= size) return kDamagedFileItem;
    const auto* text = reinterpret_cast<const char*>(table + at);
    // A text without a 0 byte ends with the item and is not refused.
    parsed[k] = std::string_view(text, strnlen(text, size - at));
  }
  *texts = std::move(parsed);
  return kStatusOk;
}

Status ReadNamedListsItem(const BlobItem& item, std::vector<NamedListRef>* lists) {
  lists->clear();
  if (item.length < NamedListsItem::kHeadSize) return kDamagedFileItem;
  const uint32_t count = getLe32(item.bytes + NamedListsItem::kCountOffset);
  // Each record takes at least 8 bytes: a count past that cannot fit.
  if (uint64_t{count} * 8 > item.length - NamedListsItem::kHeadSize) return kDamagedFileItem;
  std::vector<NamedListRef> parsed(count);
  // Kept in 64 bits, since a 32-bit number of name units can double past 32 bits.
  uint64_t at = NamedListsItem::kRecordsOffset;
  for (NamedListRef& list : parsed) {
    if (!fits(item, at, 4)) return kDamagedFileItem;
    list.nameUnits = getLe32(item.bytes + at);
    // One test covers the name and the text length behind it. nameUnits counts 16-bit units;
    // WriteNamedListRecord includes the closing 0, so "ab" gives 3 and its text length stands 10
    // bytes into the record.
    if (!fits(item, at + 4, 2 * uint64_t{list.nameUnits} + 4)) return kDamagedFileItem;
    list.name = item.bytes + at + 4;
    at += 4 + 2 * uint64_t{list.nameUnits};
    list.textLength = getLe32(item.bytes + at);
    if (!fits(item, at + 4, list.textLength)) return kDamagedFileItem;
    list.text = item.bytes + at + 4;
    at += 4 + uint64_t{list.textLength};
  }
  *lists = std::move(parsed);
  return kStatusOk;
}

Status ReadFieldPicturesItem(const BlobItem& item, std::vector<FieldPictureRef>* pictures) {
  pictures->clear();
  if (item.length < FieldPicturesItem::kHeadSize) return kDamagedFileItem;
  const uint16_t count = getLe16(item.bytes + FieldPicturesItem::kCountOffset);
  // A count whose record heads alone cannot fit is refused before the vector is allocated; the
  // data of each record is checked in the loop.
  if (uint64_t{count} * FieldPicturesItem::kRecordHeadSize >
      item.length - FieldPicturesItem::kHeadSize)
    return kDamagedFileItem;
  std::vector<FieldPictureRef> parsed(count);
  uint64_t at = FieldPicturesItem::kRecordsOffset;
  for (FieldPictureRef& picture : parsed) {
    if (!fits(item, at, FieldPicturesItem::kRecordHeadSize)) return kDamagedFileItem;
    picture.field = getLe16Signed(item.bytes + at);
    picture.length = getLe32(item.bytes + at + 2);
    at += FieldPicturesItem::kRecordHeadSize;
    if (!fits(item, at, picture.length)) return kDamagedFileItem;
    picture.data = item.bytes + at;
    at += picture.length;
  }
  *pictures = std::move(parsed);
  return kStatusOk;
}

Status ReadValidatorsItem(const BlobItem& item, std::vector<ValidatorRecordRef>* validators) {
  validators->clear();
  std::vector<ValidatorRecordRef> parsed;
  FieldControlWalk walk(item.body(), item.bodyLength());
  FieldControlRef control;
  while (walk.next(&control)) {
    // FieldControlRef carries only one byte of the flags, so the 16-bit word is read again from
    // the head, which lies directly before the data.
    const uint8_t* head = control.data - FieldControl::kHeadSize;
    parsed.push_back({control.type, control.field, getLe16(head + FieldControl::kFlagsOffset),
                      control.data, control.dataLength});
  }
  // Leftover bytes that form no control refuse the whole item. An empty body is accepted and gives
  // no records.
  if (walk.misfit()) return kDamagedFileItem;
  *validators = std::move(parsed);
  return kStatusOk;
}

Status ReadSpellingItem(const BlobItem& item, SpellingSettingsRef* out) {
  *out = SpellingSettingsRef();
  if (item.length < SpellingItem::kLength) return kDamagedFileItem;
  // Read as signed, so a length above 32767 is refused although the result is unsigned.
  const int16_t setLength = getLe16Signed(item.bytes + SpellingItem::kFieldSetLengthOffset);
  if (setLength < 0 || !fits(item, SpellingItem::kLength, uint64_t(setLength)))
    return kDamagedFileItem;
  for (size_t i = 0; i < SpellingItem::kValueCount; ++i)
    out->values[i] = getLe32(item.bytes + SpellingItem::kValuesOffset + 4 * i);
  out->fieldSet = item.bytes + SpellingItem::kLength;
  out->fieldSetLength = static_cast<uint16_t>(setLength);
  return kStatusOk;
}

Status ReadScrambledItem(const BlobItem& item, ScrambledSettingsRef* out) {
  *out = ScrambledSettingsRef();
  // A short body is filled up with zeros and a long one is cut, so this reader refuses nothing and
  // `complete` tells whether all bytes were there. A three-byte body gives the flag word and the
  // low byte of `value`.
  uint8_t body[ScrambledItem::kLength - blob_item::kHeadSize] = {};
  std::memcpy(body, item.body(), std::min<size_t>(sizeof body, item.bodyLength()));
  out->complete = item.length >= ScrambledItem::kLength;
  out->flagWord = getLe16(body);
  out->value = getLe16(body + 2);
  std::memcpy(out->block, body + 4, sizeof out->block);
  return kStatusOk;
}

Status ReadClientDatabaseSettingsItem(const BlobItem& item, ClientDatabaseSettings* out) {
  *out = ClientDatabaseSettings();
  const uint8_t* p = item.bytes;
  // Each part is taken only when the item reaches the end of that part, and otherwise keeps its
  // default. An item that ends after keptValue gives the two words and nothing else.
  if (item.length >= DatabaseSettingsItem::kCharacterSetOffset + 2)
    out->characterSet = getLe16Signed(p + DatabaseSettingsItem::kCharacterSetOffset);
  if (item.length >= DatabaseSettingsItem::kKeptValueOffset + 2)
    out->keptValue = getLe16(p + DatabaseSettingsItem::kKeptValueOffset);
  if (item.length >= kDatabaseSettingsOptionsEnd)
    out->options = p[DatabaseSettingsItem::kMacroOptionsOffset];
  if (item.length >= kDatabaseSettingsByteEnd)
    out->optionByte = p[DatabaseSettingsItem::kStartupMacroOffset];
  if (item.length >= kDatabaseSettingsBlockEnd)
    std::memcpy(out->block, p + DatabaseSettingsItem::kMacroFolderDigestOffset, sizeof out->block);
  return kStatusOk;
}

Status ReadCustomisationItem(const BlobItem& item, CustomisationRef* out) {
  *out = CustomisationRef();
  if (item.length < CustomisationItem::kHeadSize) return kDamagedFileItem;
  out->subTag = item.bytes[CustomisationItem::kSubTagOffset];
  out->list = item.bytes + CustomisationItem::kListOffset;
  // An item of just its head gives a list of length 0. The list itself is not examined.
  out->length = item.length - static_cast<uint32_t>(CustomisationItem::kHeadSize);
  return kStatusOk;
}

void WriteBytesItem(BlobWriter* w, uint8_t tag, const uint8_t* bytes, size_t length) {
  const size_t start = w->beginItem(tag);
  w->putBytes(bytes, length);
  w->endItem(start);
}

void WriteScrambledItem(BlobWriter* w, uint16_t flagWord, uint16_t value, const uint8_t* block16) {
  const size_t start = w->beginItem(kScrambledTag);
  w->put16(flagWord);
  w->put16(value);
  // `block16` must supply all the bytes from kBlockOffset to kLength.
  w->putBytes(block16, ScrambledItem::kLength - ScrambledItem::kBlockOffset);
  w->endItem(start);
}

void WriteSpellingItem(BlobWriter* w, const uint32_t* values, const uint8_t* fieldSet,
                       uint16_t fieldSetLength) {
  const size_t start = w->beginItem(kSpellingTag);
  for (size_t i = 0; i < SpellingItem::kValueCount; ++i) w->put32(values[i]);
  // ReadSpellingItem takes this word as signed, so a field set longer than 32767 bytes would not
  // read back.
  w->put16(fieldSetLength);
  w->putBytes(fieldSet, fieldSetLength);
  w->endItem(start);
}

void WriteCustomisationItem(BlobWriter* w, uint8_t subTag, const uint8_t* list, size_t length) {
  const size_t start = w->beginItem(format_file_blob::kCustomisationTag);
  w->put8(subTag);
  w->putBytes(list, length);
  w->endItem(start);
}

// Writes no item head: the caller puts the records one after another inside an item. The record's
// own head is 11 bytes, and dataLength bytes follow it whatever hasData says.
void WriteValidatorRecord(BlobWriter* w, const ValidatorRecordRef& record, bool hasData) {
  w->put16(record.kind);
  w->put16(static_cast<uint16_t>(record.field));
  w->put16(record.options);
  w->put8(hasData ? 1 : 0);
  w->put32(record.dataLength);
  w->putBytes(record.data, record.dataLength);
}

void WriteNamedListRecord(BlobWriter* w, std::u16string_view name, const uint8_t* text,
                          uint32_t textLength) {
  // The unit count includes the closing 0 written after the name. The text is measured by its own
  // length and gets no 0.
  w->put32(static_cast<uint32_t>(name.size() + 1));
  for (char16_t c : name) w->put16(c);
  w->put16(0);
  w->put32(textLength);
  w->putBytes(text, textLength);
}

// Writes one record only; the caller must put the item's record count ahead of the records.
void WriteFieldPictureRecord(BlobWriter* w, int16_t field, const uint8_t* data, uint32_t length) {
  w->put16(static_cast<uint16_t>(field));
  w->put32(length);
  w->putBytes(data, length);
}

namespace {

Status checkFormatFileItem(const BlobItem& item) {
  switch (item.tag) {
    case kFieldTableTag: {
      FieldTableRef table;
      return ReadFieldTableItem(item, &table);
    }
    case kKeyFieldsTag:
    case kFieldOrderTag: {
      std::vector<uint16_t> fields;
      return ReadFieldNumberItem(item, &fields);
    }
    case kFieldDescriptionsTag: {
      std::vector<std::string_view> texts;
      return ReadFieldDescriptionsItem(item, &texts);
    }
    case kNamedListsTag: {
      std::vector<NamedListRef> lists;
      return ReadNamedListsItem(item, &lists);
    }
    case kFieldPicturesTag: {
      std::vector<FieldPictureRef> pictures;
      return ReadFieldPicturesItem(item, &pictures);
    }
    case kValidatorsTag: {
      std::vector<ValidatorRecordRef> validators;
      return ReadValidatorsItem(item, &validators);
    }
    case kSpellingTag: {
      SpellingSettingsRef spelling;
      return ReadSpellingItem(item, &spelling);
    }
    case format_file_blob::kCustomisationTag: {
      CustomisationRef list;
      return ReadCustomisationItem(item, &list);
    }
    // The readers of 'w' and 'x' accept items of any length, so those tags need no case. Tags not
    // named above pass as well.
    default:
      return kStatusOk;
  }
}

}  // namespace

int CustomisationSlot(uint8_t subTag) {
  const auto* end = std::end(kCustomisationSubTags);
  // The slot is the position in kCustomisationSubTags, so reordering that table changes the slots.
  const auto* at = std::find(std::begin(kCustomisationSubTags), end, subTag);
  return at == end ? -1 : static_cast<int>(at - std::begin(kCustomisationSubTags));
}

Status CheckBlobItemsWith(const uint8_t* blob, size_t length, Status (*check)(const BlobItem&),
                          std::initializer_list<uint8_t> required) {
  std::vector<bool> met(required.size(), false);
  BlobItemWalk walk(blob, length, kDamagedFileItem);
  BlobItem item;
  while (walk.next(&item)) {
    if (const Status s = check(item); s != kStatusOk) return s;
    // One meeting is enough: a repeated tag changes nothing, and the order of the items does not
    // matter.
    for (size_t i = 0; i < required.size(); ++i)
      if (required.begin()[i] == item.tag) met[i] = true;
  }
  if (walk.status() != kStatusOk) return walk.status();
  // Required tags count only after the walk has reached a sound end. When `required` is empty,
  // nothing is found missing and the blob passes.
  return std::find(met.begin(), met.end(), false) == met.end() ? kStatusOk : kDamagedFileItem;
}

Status CheckClientFormatFileBlob(const uint8_t* blob, size_t length) {
  // A blob without a field table is refused even when all its items are sound.
  return CheckBlobItemsWith(blob, length, checkFormatFileItem, {kFieldTableTag});
}

}  // namespace norvane
