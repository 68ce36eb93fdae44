/*
 * Builds a format file and an indexed database by calling the storage routines directly. The
 * format file comes first, because each record is indexed with it in hand. A record's texts are
 * turned into bytes, given a slot and an object in the data file, then read back through that slot
 * for indexing. Index changes stay queued across records and are applied together after the last
 * one, before the flush. The first failing status is the one returned, while the files that were
 * opened are still flushed and released.
 */
#include "tools/engine-probe/SampleDatabase.h"

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/RecordTestBytes.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "tools/engine-probe/RecordLoader.h"

namespace norvane::probe {
namespace {

constexpr uint8_t kIndexedSeparator = 2;
constexpr uint8_t kEveryWordIndexed = 3;
constexpr uint8_t kDatabaseLayout = 1;

// The field table of fieldCount fields named f0, f1, ..., each existing
// and indexing all its words.
std::vector<uint8_t> FieldTableBlob(uint16_t fieldCount) {
  std::vector<uint8_t> attributes(
      fieldCount, static_cast<uint8_t>(format_file_blob::kAttributeExists | kEveryWordIndexed));
  std::vector<uint8_t> names;
  for (uint16_t f = 0; f < fieldCount; ++f) {
    const std::string name = "f" + std::to_string(f);
    names.insert(names.end(), name.begin(), name.end());
    // The zero byte ends each name: two fields give "f0", 0, "f1", 0, six bytes in all.
    names.push_back(0);
  }
  return FieldTableItemBlob(attributes, names);
}

// Field text: each word after an indexed separator.
std::vector<uint8_t> FieldText(const std::string& words) {
  // The first word needs a separator too, although no space precedes it. "red car" becomes 2, r,
  // e, d, 2, c, a, r, eight bytes; an empty text still yields the single separator.
  std::vector<uint8_t> text{kIndexedSeparator};
  for (const char c : words) text.push_back(c == ' ' ? kIndexedSeparator : static_cast<uint8_t>(c));
  return text;
}

Status StoreRecord(DataFile* file, FmtFile* formatFile, const SampleRecord& fields,
                   uint32_t* slot) {
  testing_support::RecordFields stored;
  // A field listed twice keeps its last text.
  for (const SampleField& f : fields) stored[f.field] = FieldText(f.words);
  std::vector<uint8_t> bytes = testing_support::ExtendedRecord(stored);
  Status status = AllocateSlot(*file, slot, false);
  if (status != kStatusOk) return status;
  MemHandle object;
  MemHandleInit(&object);
  DiskAddress address;
  status = MemHandleCreate(&object, file, static_cast<uint32_t>(bytes.size()), &address);
  if (status == kStatusOk)
    status = MemHandleReadWrite(&object, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  // The slot gets its address only once the bytes are written, so a failed write does not leave it
  // pointing at an unfilled object.
  if (status == kStatusOk)
    status = SetSlotAddress(*file, *slot, address.offsetByte, address.sector, true);
  if (status != kStatusOk) return status;
  // Opening by slot number works only now that the slot has its address; the index is fed from the
  // stored record, not from the caller's texts.
  DbRecord* record = RecordOpen(file, static_cast<int32_t>(*slot));
  if (record == nullptr) return kStatusOutOfMemory;
  status = RecordReadHeader(record);
  if (status == kStatusOk) status = UpdateRecordIndex(record, kIndexReadded, formatFile);
  RecordRelease(record);
  return status;
}

}  // namespace

Status WriteSampleDatabase(const std::string& basePath, const std::vector<SampleRecord>& records,
                           uint16_t fieldCount, std::vector<uint32_t>* recordNumbers) {
  recordNumbers->clear();
  FmtFile* formatFile = nullptr;
  Status status = OpenFormatFile(&formatFile, (basePath + ".fmt").c_str(), kOpenCreate, false);
  if (status != kStatusOk) return status;
  const std::vector<uint8_t> blob = FieldTableBlob(fieldCount);
  status =
      SetFormatFileBlobs(formatFile, blob.data(), static_cast<uint32_t>(blob.size()), nullptr, 0);
  // The open format file takes its definitions from the same bytes just stored, so both agree when
  // records are indexed.
  if (status == kStatusOk)
    status = ReadFormatFileDefinitions(blob.data(), blob.size(), &formatFile->definitions_);

  DataFile* file = nullptr;
  if (status == kStatusOk) {
    status = OpenDataFile(&file, (basePath + ".fil").c_str(), kRoleDatabase,
                          kOpenCreate | (uint32_t{kDatabaseLayout} << kOpenLayoutShift), nullptr, 0,
                          nullptr, nullptr, kStatusOk);
  }
  if (status == kStatusOk) {
    file->deleteOnClose_ = false;
    for (const SampleRecord& record : records) {
      uint32_t slot = 0;
      status = StoreRecord(file, formatFile, record, &slot);
      // Leaving the loop rather than the function lets the flush and release below still run;
      // recordNumbers then holds just the records stored before the failure.
      if (status != kStatusOk) break;
      recordNumbers->push_back(slot);
    }
    ApplyAllPendingChanges();
    const Status flushed = DataFile::flush(file);
    // A flush failure is reported only when nothing failed earlier.
    if (status == kStatusOk) status = flushed;
    DataFile::release(file);
  }
  if (formatFile != nullptr) {
    const Status flushed = DataFile::flush(formatFile->file_);
    if (status == kStatusOk) status = flushed;
    FmtFileRelease(formatFile);
  }
  return status;
}

// The cards use fields 1 and 2 and the field table counts from 0, so a database for them needs a
// fieldCount of at least 3.
std::vector<SampleRecord> VehicleCards() {
  return {
      {{1, "red car"}, {2, "fast and small"}},  {{1, "blue car"}, {2, "slow"}},
      {{1, "red bus"}, {2, "big red bus"}},     {{1, "green bicycle"}, {2, "small"}},
      {{1, "old red sports car"}, {2, "fast"}},
  };
}

}  // namespace norvane::probe
