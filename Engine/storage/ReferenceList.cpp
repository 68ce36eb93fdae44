/*
 * Builds the zero-terminated text that the reference counter takes, and holds the one installed
 * counter, a plain pointer that is not owned here and is null until set.
 */
#include "Engine/storage/ReferenceList.h"

#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/shared/BlobItemLayouts.h"

namespace norvane {

namespace {
ObjectReferenceCounter* referenceCounter = nullptr;
}

// An empty list becomes a single 0 byte; the pointer holds only until the list next changes.
const uint8_t* ReferenceList::terminate() {
  if (bytes_.empty() || bytes_.back() != 0) bytes_.push_back(0);
  return bytes_.data();
}

void ReferenceList::appendBytes(const uint8_t* bytes, uint32_t length) {
  // A 0 left by terminate would end the text early and hide every later value: 3 A 0 plus B must
  // become 3 A 3 B.
  if (!bytes_.empty() && bytes_.back() == 0) bytes_.pop_back();
  bytes_.push_back(kReferenceSeparator);
  if (length != 0) bytes_.insert(bytes_.end(), bytes, bytes + length);
}

void ReferenceList::appendField(DbRecord* record, uint16_t field) {
  RecordFieldRef ref;
  std::vector<uint8_t> value;
  if (field != 0 && RecordGetField(record, field, &ref) && ref.length != 0) {
    value.resize(ref.length);
    // A failed read drops the whole value, so only the separator is appended, as for a field that
    // is absent or empty.
    if (MemHandleReadWrite(ref.handle, ref.offset, value.data(), ref.length, 1) != kStatusOk)
      value.clear();
  }
  appendBytes(value.data(), static_cast<uint32_t>(value.size()));
}

bool IsObjectField(uint16_t attributes) {
  using namespace format_file_blob;
  const uint16_t picture = kAttributeExists | kAttributePicture;
  return (attributes & kFieldKey) != 0 || (attributes & picture) == picture;
}

bool HasObjectFields(const FmtFile* formatFile) {
  return formatFile != nullptr && (formatFile->hasPictureFields() || formatFile->hasListedFields());
}

void SetObjectReferenceCounter(ObjectReferenceCounter* counter) { referenceCounter = counter; }
ObjectReferenceCounter* CurrentObjectReferenceCounter() { return referenceCounter; }

}  // namespace norvane
