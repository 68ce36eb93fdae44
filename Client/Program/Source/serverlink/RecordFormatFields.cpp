// The members of RRecord that read a format: the fields it shows, the
// fields its merge items name, and the fields its format file fills from
// lists.
#include <algorithm>

#include "Client/Program/Source/serverlink/RecordConversation.h"

namespace norvane {
namespace {

// Merge items of a format are numbered from here; lower numbers are fields.
constexpr std::int32_t kFirstMergeItem = 0x4000;

// Expanding a merge item reads the record's fields as its format file lets it.
class RecordMergeFields final : public MergeTextFields {
 public:
  RecordMergeFields(RRecord* record, RecordFormatFile* formatFile)
      : record_(record), formatFile_(formatFile) {}

  // The attribute test runs first, so hidden, undefined and not-text fields are refused without
  // measuring their data. With no format file no field expands, and a field of length 0 counts as
  // nothing to expand.
  bool expandsField(std::uint16_t field) override {
    return formatFile_ != nullptr && formatFile_->isExpandableField(field) &&
           record_->fieldDataLength(field) != 0;
  }
  // Any status other than kStatusOk becomes null here, so the expansion sees a failed field as one
  // without a source and the status itself is lost.
  TextSource* fieldSource(std::uint16_t field) override {
    TextSource* source = nullptr;
    return record_->fieldTextSource(&source, field) == kStatusOk ? source : nullptr;
  }

 private:
  // Both pointers are borrowed. mergeItemSource builds this object on its stack for one expansion,
  // with itself as the record.
  RRecord* record_;
  RecordFormatFile* formatFile_;
};

}  // namespace

std::uint32_t LowestMergeTextState(const std::uint8_t* text, std::size_t length,
                                   const FieldStateFunction& state) {
  // States run from 0 to 3, so 3 is the neutral start for the minimum: a text that names no fields
  // counts as fully present. Fields at 3, 1 and 2 give 1.
  std::uint32_t lowest = 3;
  ForEachFieldInMergeText(text, length, [&](std::uint16_t field) {
    lowest = std::min(lowest, state(field));
    return true;
  });
  return lowest;
}

std::uint32_t LowestFormatState(RecordFormat* format, const FieldStateFunction& state) {
  std::uint32_t lowest = 3;
  if (format != nullptr) {
    format->forEachField([&](std::uint16_t field) {
      lowest = std::min(lowest, state(field));
      return true;
    });
  }
  return lowest;
}

std::uint32_t RRecord::mergeTextState(const std::uint8_t* text, std::size_t length) const {
  return LowestMergeTextState(text, length,
                              [this](std::uint16_t field) { return fieldState(field); });
}

std::uint32_t RRecord::formatState(RecordFormat* format) const {
  return LowestFormatState(format, [this](std::uint16_t field) { return fieldState(field); });
}

Status RRecord::wantMergeTextFields(RecordFormatFile* formatFile, const std::uint8_t* text,
                                    std::size_t length) {
  // A floor above 0 already makes each field count as wanted, so marking single fields would add
  // nothing.
  if (floor_ != 0) {
    return kStatusOk;
  }
  // A missing format file or a negative count is taken as 0. The table grows by groups of four
  // fields, rounded up: 16 fields give (16 + 3) / 4 = 4, and 17 give 5.
  const std::int32_t fields = formatFile != nullptr ? formatFile->getFieldCount() : 0;
  const Status grown =
      growTable(std::uint32_t(std::max(0, fields) + 3) / 4) ? kStatusOk : kStatusOutOfMemory;
  // Wanting a field only marks it (always kStatusOk).
  ForEachFieldInMergeText(text, length, [this](std::uint16_t field) {
    (void)wantFields(&field, 1);
    return true;
  });
  // A failed growth is reported only after the walk, so the fields are marked as far as possible
  // even then.
  return grown;
}

Status RRecord::wantFormatFields(RecordFormat* format) {
  if (floor_ != 0 || format == nullptr) {
    return kStatusOk;
  }
  RecordFormatFile* formatFile = format->getFormatFile();
  const std::int32_t fields = formatFile != nullptr ? formatFile->getFieldCount() : 0;
  const Status grown =
      growTable(std::uint32_t(std::max(0, fields) + 3) / 4) ? kStatusOk : kStatusOutOfMemory;
  format->forEachField([this](std::uint16_t field) {
    (void)wantFields(&field, 1);  // only marks the field
    return true;
  });
  return grown;
}

// Nothing to wait for is reported as 3: a null record, a negative number or an item the format
// lacks. Numbers below 0x4000 go to the record's own field state; 0x4000 and up take the lowest
// state of the fields their merge text names.
std::uint32_t RRecord::fieldState(const RRecord* record, RecordFormat* format, std::int32_t field) {
  if (record == nullptr || field < 0) {
    return 3;
  }
  if (field < kFirstMergeItem) {
    return record->fieldState(std::uint16_t(field));
  }
  std::size_t length = 0;
  const std::uint8_t* item =
      format != nullptr ? format->findItemRecord(std::uint16_t(field), &length) : nullptr;
  const MergeTextSpan span = MergeTextOfItem(item, length);
  return span.text != nullptr ? record->mergeTextState(span.text, span.length) : 3;
}

Status RRecord::mergeItemSource(TextSource** out, std::uint16_t item, RecordFormat* format,
                                GeneratedTextProvider* provider) {
  *out = nullptr;
  // A deferred record goes on to the next test, because a text that names no fields can be built
  // before the header is in. Other failures are final and returned as they are.
  if (recordStatus_ != kStatusOk && recordStatus_ != kStatusDeferred) {
    return recordStatus_;
  }
  if (fieldState(this, format, item) != 3) {
    return kStatusDeferred;
  }
  std::size_t length = 0;
  // A field number, an unknown item and a failed creation all leave *out null and share the status
  // kStatusOutOfMemory.
  const std::uint8_t* record = item >= kFirstMergeItem && format != nullptr
                                   ? format->findItemRecord(item, &length)
                                   : nullptr;
  if (record != nullptr) {
    RecordMergeFields fields(this, format->getFormatFile());
    *out = CreateMergeTextSource(record, length, isUnicode(), &fields, provider);
  }
  return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

// The cells lie in the record's cellBuffer_, so the result holds only until the next call that
// refills it. On failure the result is null and *count is 0.
const TextCell* RRecord::formattedFieldCells(RecordFormat* format, std::uint16_t item,
                                             GeneratedTextProvider* provider, std::int32_t* count) {
  *count = 0;
  TextSource* source = nullptr;
  if (mergeItemSource(&source, item, format, provider) != kStatusOk) {
    return nullptr;
  }
  cellBuffer_.assign(std::size_t(std::max(0, source->length())), 0);
  // *count says how many cells came.
  (void)source->readCells(cellBuffer_.data(), 0, std::int32_t(cellBuffer_.size()), count);
  source->release();
  return cellBuffer_.data();
}

void RRecord::clearListFields(RecordFormat* format) {
  RecordFormatFile* formatFile = format != nullptr ? format->getFormatFile() : nullptr;
  if (formatFile == nullptr) {
    return;
  }
  for (std::int32_t i = 0; i < formatFile->listSourceCount(); ++i) {
    const ListSource list = formatFile->listSource(i);
    AttributedText* value = nullptr;
    if (list.kind == kListSourceFieldList) {
      // A value that cannot be made leaves the field as it was; nothing
      // here could report it.
      (void)newFieldValue(&value, list.field);
    }
  }
}

// Touches only list fields that are within the field count, are expandable text and hold no data,
// so a field the user can see filled keeps its value.
void RRecord::resetListFields(RecordFormat* format) {
  RecordFormatFile* formatFile = format != nullptr ? format->getFormatFile() : nullptr;
  if (formatFile == nullptr) {
    return;
  }
  bool reset = false;
  for (std::int32_t i = 0; i < formatFile->listSourceCount(); ++i) {
    const ListSource list = formatFile->listSource(i);
    if (list.kind != kListSourceFieldList ||
        std::int32_t(list.field) >= formatFile->getFieldCount() ||
        !formatFile->isExpandableField(list.field) || fieldDataLength(list.field) != 0) {
      continue;
    }
    dropFieldValue(list.field);
    FieldEntry* entry = addEntry(list.field);
    if (entry == nullptr) {
      continue;
    }
    // Present and empty becomes not wanted, so that the next reader
    // asks for it again.
    const std::uint32_t state = effectiveState(list.field) == 3 ? 0 : effectiveState(list.field);
    // The floor comes down with the field, since a field's state can be answered from the floor
    // instead of its own entry.
    if (setFieldState(list.field, state)) {
      lowerFloorTo(state);
    }
    reset = true;
  }
  // Told once after the loop, so watchers hear of the whole set together, and hear nothing when no
  // field qualified.
  if (reset) {
    tellRecordChanged();
  }
}

}  // namespace norvane
