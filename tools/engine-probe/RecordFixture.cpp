/*
 * Builds a database file directly with the storage routines: opens it, sets its header, prepares
 * the slot table and writes the samples in order. One Status runs through the steps, so after a
 * failure the remaining samples are skipped while the flush and the release still happen. The
 * field definitions live only in a local FmtFile handed to the record writer.
 */
#include "tools/engine-probe/RecordFixture.h"

#include <unistd.h>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/RecordWriter.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane::probe {
namespace {

constexpr uint8_t kIndexedSpace = 2;
constexpr uint8_t kSampleVersion = 5;  // holds records of either stored form
constexpr uint8_t kWindows1252 = 3;
constexpr uint32_t kSampleLayout = 4;

// A record written as a new record under slot.
Status writeRecord(DataFile* file, FmtFile* format, uint32_t slot, const FixtureRecord& sample) {
  // The record is opened without a number and gets its slot only in WriteRecord(). Once open, it
  // is released on success and failure alike.
  DbRecord* record = RecordOpen(file, kRecordSlotNew);
  if (record == nullptr) return kStatusOutOfMemory;
  Status status = RecordPrepareEdit(record);
  if (status == kStatusOk) {
    for (const auto& [field, text] : sample.fields) record->edits_->push_back({field, text});
    status = WriteRecord(record, slot, format, false);
  }
  RecordRelease(record);
  return status;
}

}  // namespace

std::vector<uint8_t> FixtureText(const std::string& words) {
  // The separator comes even before an empty text; "red car" gives 2, "red", 2, "car".
  std::vector<uint8_t> out{kIndexedSpace};
  for (const char c : words) out.push_back(c == ' ' ? kIndexedSpace : static_cast<uint8_t>(c));
  return out;
}

Status BuildFixtureDatabase(const std::string& path, const std::vector<FixtureRecord>& records,
                            const FixtureOptions& options, std::vector<uint32_t>* numbers) {
  numbers->clear();
  if (options.replace) ::unlink(path.c_str());
  DataFile* file = nullptr;
  Status status = OpenDataFile(&file, path.c_str(), kRoleDatabase,
                               kOpenCreate | kOpenExclusive | (kSampleLayout << kOpenLayoutShift),
                               nullptr, 0, nullptr, nullptr, kStatusOk);
  if (status != kStatusOk) return status;
  file->deleteOnClose_ = false;
  file->header_.version = kSampleVersion;
  file->header_.utf8Mark = options.utf8;
  // A UTF-8 database carries the Windows-1252 set beside its mark.
  file->header_.charset = kWindows1252;
  file->header_.headerDirty = true;
  status = EnsureSlotEntries(*file, FirstRecordSlot(kSampleVersion) - 1);

  FmtFile format;
  // Every field number below kCompactFieldLimit is marked as existing, so samples need no
  // definitions of their own.
  format.definitions_.fieldCount = static_cast<int16_t>(kCompactFieldLimit);
  format.definitions_.attributes.assign(kCompactFieldLimit, format_file_blob::kAttributeExists);
  for (const FixtureRecord& sample : records) {
    if (status != kStatusOk) break;
    uint32_t slot = 0;
    status = AllocateSlot(*file, &slot, false);
    // A deleted sample takes a slot but is never written. Its number is still reported, so that
    // numbers lines up with records by index.
    if (status == kStatusOk && !sample.deleted) status = writeRecord(file, &format, slot, sample);
    if (status == kStatusOk) numbers->push_back(slot);
  }
  const Status flushed = DataFile::flush(file);
  // An earlier failure outranks that of the flush.
  if (status == kStatusOk) status = flushed;
  DataFile::release(file);
  return status;
}

}  // namespace norvane::probe
