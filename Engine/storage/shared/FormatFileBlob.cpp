/*
 * Reads a stored FormatFile blob into the definitions the engine keeps, and writes such blobs and
 * the body sent to a client. Reading is one walk in blob order: readItem picks a reader by the
 * item's tag, and the readers share one FormatFileDefinitions. The field table sets `fieldCount`
 * and sizes `attributes`; the key-field and control readers add marks to those words, so they
 * affect only a table that came before them. The writers go through BlobWriter, so the same calls
 * serve to measure and to write.
 */
#include "Engine/storage/shared/FormatFileBlob.h"

#include <new>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

using namespace format_file_blob;

namespace {

constexpr Status kDamagedFile = kStatusDamagedFormatFile;

Status readFieldTable(const BlobItem& item, FormatFileDefinitions* out) {
  if (item.length < FieldTableItem::kHeadSize) return kDamagedFile;
  const int16_t count = getLe16Signed(item.bytes + FieldTableItem::kFieldCountOffset);
  const uint16_t namesLength = getLe16(item.bytes + FieldTableItem::kNamesLengthOffset);
  if (count < 0) return kDamagedFile;
  // Checked before anything is allocated. WriteFieldTableItem puts 13 bytes ahead of the
  // attributes, so three fields with six bytes of names need an item of 22 bytes.
  if (uint64_t{FieldTableItem::kHeadSize} + uint64_t(count) + namesLength > item.length)
    return kDamagedFile;

  const uint8_t* attributeBytes = item.bytes + FieldTableItem::kAttributesOffset;
  // `attributes` must have exactly fieldCount words, since fieldInTable is the only bound checked
  // before indexing it. A second field table starts the words afresh and drops earlier marks.
  out->attributes.assign(static_cast<size_t>(count), 0);
  // kAttributeNone is stored as 0, so that mask tests on the word find no attribute.
  for (int f = 0; f < count; ++f)
    out->attributes[f] = attributeBytes[f] == kAttributeNone ? 0 : attributeBytes[f];
  out->fieldCount = count;
  out->keyField = getLe16Signed(item.bytes + FieldTableItem::kKeyFieldOffset);
  out->flags = getLe16(item.bytes + FieldTableItem::kFlagsOffset) & ~kFlagsClearedOnRead;
  if (out->fieldInTable(out->keyField)) out->attributes[out->keyField] |= kFieldKey;
  return kStatusOk;
}

Status readKeyFields(const BlobItem& item, FormatFileDefinitions* out) {
  std::vector<uint16_t> fields;
  if (const Status s = ReadFieldListItem(item, &fields); s != kStatusOk) return s;
  // Numbers outside the table are passed over and do not make the blob damaged.
  for (uint16_t f : fields)
    if (out->fieldInTable(f)) out->attributes[f] |= kFieldKey;
  // When the table named no key field, the lowest marked field becomes it, whatever the order of
  // the list: {4, 2} gives 2.
  if (out->keyField < 0) {
    for (int f = 0; f < out->fieldCount; ++f) {
      if (out->attributes[f] & kFieldKey) {
        out->keyField = static_cast<int16_t>(f);
        break;
      }
    }
  }
  return kStatusOk;
}

Status readSpelling(const BlobItem& item, FormatFileDefinitions* out) {
  // Only the values are needed here; ReadSpellingItem also asks for the field set behind them.
  if (item.length < SpellingItem::kValuesEnd) return kDamagedFile;
  for (size_t i = 0; i < SpellingItem::kValueCount; ++i)
    out->spelling[i] = getLe32(item.bytes + SpellingItem::kValuesOffset + 4 * i);
  return kStatusOk;
}

// Marks the fields that have an automatic-number control. The controls of
// 'V' must fill their list exactly; those of 'w' are followed by the
// scrambled block, whose bytes end the walk wherever they stop making sense.
Status readControls(const BlobItem& item, bool misfitIsDamage, FormatFileDefinitions* out) {
  FieldControlWalk walk(item.body(), item.bodyLength());
  FieldControlRef control;
  while (walk.next(&control)) {
    if (control.type != kControlTypeAutomaticNumber || !out->fieldInTable(control.field)) continue;
    out->attributes[control.field] |= kFieldAutomaticNumber;
    if (control.flags & kControlFlagRenumberAlways)
      out->attributes[control.field] |= kFieldRenumberAlways;
  }
  // Marks made before a misfit stay in `out`. For 'V' the failure makes ReadFormatFileDefinitions
  // reset it; for 'w' the marks are kept.
  return walk.misfit() && misfitIsDamage ? kDamagedFile : kStatusOk;
}

Status readScrambled(const BlobItem& item, FormatFileDefinitions* out) {
  // A bare head already counts as scrambled. With a body the flag word decides, and any value but
  // 0 sets the flag.
  if (item.length == blob_item::kHeadSize) {
    out->flags |= kFlagScrambledSettings;
  } else {
    if (item.length < ScrambledItem::kFlagWordOffset + 2) return kDamagedFile;
    if (getLe16(item.bytes + ScrambledItem::kFlagWordOffset) != 0)
      out->flags |= kFlagScrambledSettings;
  }
  out->scrambledItem.assign(item.body(), item.body() + item.bodyLength());
  return readControls(item, false, out);
}

Status readItem(const BlobItem& item, FormatFileDefinitions* out) {
  switch (item.tag) {
    case kFieldTableTag:
      return readFieldTable(item, out);
    case kKeyFieldsTag:
      return readKeyFields(item, out);
    case kSpellingTag:
      return readSpelling(item, out);
    case kValidatorsTag:
      return readControls(item, true, out);
    case kScrambledTag:
      return readScrambled(item, out);
    case kTermRulesTag:
      out->hasRulesText = true;
      out->rulesText.assign(item.body(), item.body() + item.bodyLength());
      return kStatusOk;
    default:
      return kStatusOk;
  }
}

Status readAll(const uint8_t* blob, size_t length, FormatFileDefinitions* out) {
  BlobItemWalk walk(blob, length, kDamagedFile);
  BlobItem item;
  while (walk.next(&item))
    if (const Status s = readItem(item, out); s != kStatusOk) return s;
  // next() returns false both at the end and on damage, so the status must be looked at before
  // kFlagRead is set.
  if (walk.status() != kStatusOk) return walk.status();
  out->flags |= kFlagRead;
  return kStatusOk;
}

}  // namespace

bool FormatFileDefinitions::hasPictureFields() const {
  // Both bits must be in the same word: a picture bit on a field that does not exist does not
  // count.
  for (int f = 0; f < fieldCount; ++f)
    if ((attributes[f] & (kAttributeExists | kAttributePicture)) ==
        (kAttributeExists | kAttributePicture))
      return true;
  return false;
}

bool FormatFileDefinitions::hasListedFields() const {
  for (int f = 0; f < fieldCount; ++f)
    if ((attributes[f] & (kAttributeExists | kFieldKey)) == (kAttributeExists | kFieldKey))
      return true;
  return false;
}

bool FormatFileDefinitions::fieldShown(int field) const {
  return fieldInTable(field) &&
         (attributes[field] & (kAttributeExists | kAttributeDeleted)) == kAttributeExists;
}

uint16_t FormatFileDefinitions::spellingLanguage() const {
  return static_cast<uint16_t>(spelling[SpellingItem::kLanguageValue]);
}

uint32_t FormatFileDefinitions::spellingFlags() const {
  return spelling[SpellingItem::kFlagsValue];
}

Status ReadFormatFileDefinitions(const uint8_t* blob, size_t length, FormatFileDefinitions* out) {
  *out = FormatFileDefinitions();
  Status s;
  try {
    s = readAll(blob, length, out);
  } catch (const std::bad_alloc&) {
    s = kStatusOutOfMemory;
  }
  // A failed read may have filled part of `out`, so it is reset again and the caller never gets
  // half a table.
  if (s != kStatusOk) *out = FormatFileDefinitions();
  return s;
}

bool FieldControlWalk::next(FieldControlRef* control) {
  const uint64_t remaining = uint64_t{length_} - offset_;
  if (remaining == 0 || misfit_) return false;
  if (remaining < FieldControl::kHeadSize) {
    // A misfit is final: later calls return false at once, and `control` keeps what it held.
    misfit_ = true;
    return false;
  }
  const uint8_t* p = list_ + offset_;
  const uint32_t dataLength = getLe32(p + FieldControl::kDataLengthOffset);
  // `remaining` is known to hold a head here, so the subtraction cannot wrap, while adding to
  // dataLength in 32 bits could. WriteValidatorRecord writes an 11-byte head, so with 20 bytes
  // left a control may have up to 9 bytes of data.
  if (dataLength > remaining - FieldControl::kHeadSize) {
    misfit_ = true;
    return false;
  }
  control->type = getLe16(p + FieldControl::kTypeOffset);
  control->field = getLe16Signed(p + FieldControl::kFieldOffset);
  control->flags = p[FieldControl::kFlagsOffset];
  control->data = p + FieldControl::kHeadSize;
  control->dataLength = dataLength;
  // Each step moves forward by at least a head and never past length_, so the walk comes to an
  // end.
  offset_ += FieldControl::kHeadSize + dataLength;
  return true;
}

Status ReadFieldListItem(const BlobItem& item, std::vector<uint16_t>* fields) {
  fields->clear();
  if (item.length < FieldListItem::kHeadSize) return kDamagedFile;
  const int16_t count = getLe16Signed(item.bytes + FieldListItem::kCountOffset);
  if (count < 0) return kDamagedFile;
  if (uint64_t{FieldListItem::kHeadSize} + 2 * uint64_t(count) > item.length) return kDamagedFile;
  // Sized only once the count is known to fit, so a damaged count cannot ask for more than the
  // item holds. Bytes behind the list are ignored.
  fields->resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    (*fields)[i] = getLe16(item.bytes + FieldListItem::kFieldsOffset + 2 * i);
  return kStatusOk;
}

void WriteFieldTableItem(BlobWriter* w, int16_t keyField, uint16_t flags, const uint8_t* attributes,
                         int16_t fieldCount, const uint8_t* names, uint16_t namesLength) {
  const size_t start = w->beginItem(kFieldTableTag);
  w->put16(static_cast<uint16_t>(keyField));
  w->put16(flags);
  w->put16(static_cast<uint16_t>(fieldCount));
  w->put16(namesLength);
  // `attributes` may be null when there are no fields, as in WriteNewFormatFileBlob.
  w->putBytes(attributes, fieldCount > 0 ? static_cast<size_t>(fieldCount) : 0);
  w->putBytes(names, namesLength);
  w->endItem(start);
}

void WriteFieldListItem(BlobWriter* w, uint8_t tag, const uint16_t* fields, uint16_t count) {
  const size_t start = w->beginItem(tag);
  w->put16(count);
  for (uint16_t i = 0; i < count; ++i) w->put16(fields[i]);
  w->endItem(start);
}

void WriteFieldDescriptionsItem(BlobWriter* w, uint16_t fieldCount) {
  // Offsets count from the count word; each names the closing 0 byte.
  const uint16_t emptyText = static_cast<uint16_t>(2 * fieldCount + 2);
  // For three fields the offsets take bytes 2 to 7 and the shared 0 byte stands at 8, which is
  // emptyText.
  const size_t start = w->beginItem(kFieldDescriptionsTag);
  w->put16(fieldCount);
  for (uint16_t i = 0; i < fieldCount; ++i) w->put16(emptyText);
  w->put8(0);
  w->endItem(start);
}

void WriteTermRulesItem(BlobWriter* w, const uint8_t* text, size_t length) {
  const size_t start = w->beginItem(kTermRulesTag);
  w->putBytes(text, length);
  w->endItem(start);
}

void WriteDatabaseSettingsItem(BlobWriter* w, const DatabaseSettings& settings) {
  const size_t start = w->beginItem(kDatabaseSettingsTag);
  w->put16(settings.characterSet);
  w->put16(0);
  w->put8(settings.hasNoMacros ? kMacroOptionNoMacros : 0);
  w->put8(settings.hasStartupMacro ? 1 : 0);
  w->putBytes(settings.macroFolderDigest, sizeof settings.macroFolderDigest);
  w->endItem(start);
}

void WriteNewFormatFileBlob(BlobWriter* w) {
  WriteFieldTableItem(w, -1, kNewFormatFileFlags, nullptr, 0, nullptr, 0);
}

Status WriteFormatFileBody(uint8_t* out, size_t capacity, size_t* length, const uint8_t* blob,
                           size_t blobLength, const uint8_t* rulesText, size_t rulesLength,
                           bool newClient, const DatabaseSettings& settings) {
  size_t sequenceLength = 0;
  // Checked before the first write, so a damaged blob gives no output and leaves *length as it
  // was. Only sequenceLength bytes are copied, so that the appended items continue the sequence.
  if (const Status s = CheckBlobItems(blob, blobLength, kDamagedFile, &sequenceLength);
      s != kStatusOk)
    return s;
  // A text of one byte is never marked, even when that byte is 0xFF.
  const bool rulesMarked = rulesLength >= 2 && rulesText[0] == 0xFF && rulesText[1] == 0xFF;
  BlobWriter w(out, capacity);
  w.putBytes(blob, sequenceLength);
  if (rulesLength > 0 && (newClient || !rulesMarked))
    WriteTermRulesItem(&w, rulesText, rulesLength);
  WriteDatabaseSettingsItem(&w, settings);
  *length = w.length();
  // *length has been set in both outcomes.
  return w.overflowed() ? kStatusObjectTooLarge : kStatusOk;
}

}  // namespace norvane
