/*
 * Gives numbering fields of a record their next number as a pending edit. AssignAutomaticNumbers
 * walks the field definitions, asks the source for rights and numbers, has the text turned into
 * field bytes and sets them on the record. A number is drawn only after the other checks pass,
 * since drawing one may use it up.
 */
#include "Engine/storage/AutomaticNumbers.h"

#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FieldWordReaders.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/shared/BlobItemLayouts.h"

namespace norvane {

namespace {

inline constexpr uint8_t kTabSeparator = 7;
inline constexpr uint8_t kLineBreakSeparator = 5;
inline constexpr uint8_t kUnindexedSpace = 3;

// The length of the field's value: its edit's when it has one.
uint32_t valueLength(DbRecord* record, uint16_t field) {
  // An edit counts even when it is empty, so a field the user has cleared has length 0 and is
  // numbered again.
  if (const std::vector<uint8_t>* edit = RecordEditBytes(record, field))
    return static_cast<uint32_t>(edit->size());
  RecordFieldRef ref;
  return RecordGetField(record, field, &ref) ? ref.length : 0;
}

}  // namespace

bool DatabaseAutomaticNumbers::nextNumber(uint16_t field, std::string* text) {
  text->clear();
  // With a failing status the field gets no number, even if text was filled.
  return NextAutoNumberOf(rules_, file_, field, text) == kStatusOk && !text->empty();
}

std::vector<uint8_t> AutomaticNumberFieldText(const std::string& text, uint16_t attributes) {
  const uint8_t lead = (attributes & kIndexingModeMask) != 0 ? kSpaceSeparator : kUnindexedSpace;
  std::vector<uint8_t> out{lead};
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t') {
      out.push_back(kTabSeparator);
    } else if (c == '\r' || c == '\n') {
      out.push_back(kLineBreakSeparator);
      const char pair = c == '\r' ? '\n' : '\r';
      // Only the opposite character completes a pair: CR LF gives one 5, LF LF gives two.
      if (i + 1 < text.size() && text[i + 1] == pair) ++i;
    } else if (c == ' ') {
      out.push_back(lead);
    } else {
      out.push_back(static_cast<uint8_t>(c));
    }
  }
  return out;
}

Status AssignAutomaticNumbers(DbRecord* record, FmtFile* formatFile, bool all,
                              AutomaticNumberSource& source) {
  if (record == nullptr || formatFile == nullptr) return kStatusOk;
  using format_file_blob::kAttributeExists;
  using format_file_blob::kFieldAutomaticNumber;
  using format_file_blob::kFieldRenumberAlways;
  const FormatFileDefinitions& d = formatFile->definitions_;
  for (int f = 0; f < d.fieldCount && f < kNoFieldNumber; ++f) {
    const uint16_t attributes = d.attributes[static_cast<size_t>(f)];
    const uint16_t field = static_cast<uint16_t>(f);
    // Both bits must be set; a plain non-zero test would let either one pass.
    if ((attributes & (kFieldAutomaticNumber | kAttributeExists)) !=
        (kFieldAutomaticNumber | kAttributeExists)) {
      continue;
    }
    if (!all && !source.mayWrite(field)) continue;
    // A length of 1 is the leading separator alone, so such a field counts as empty.
    if (!(attributes & kFieldRenumberAlways) && valueLength(record, field) > 1) continue;
    std::string number;
    if (!source.nextNumber(field, &number)) continue;
    // Fields numbered earlier in the loop keep their pending values when this fails.
    if (!SetPendingField(record, field, AutomaticNumberFieldText(number, attributes)))
      return kStatusOutOfMemory;
  }
  return kStatusOk;
}

}  // namespace norvane
