/*
 * Turns the rows of a comma-separated file into new records. open() starts the columns and gives
 * them the mapping's options; each readRecord() then takes the next row and appends the mapped
 * cells to the record's fields. The row counter links the two, so open() sets it back to 0.
 * Without a mapping, rows are counted but fill nothing.
 */
#include "Client/Program/Source/transfer/DelimitedImportSource.h"

#include "Client/Program/Source/transfer/DelimitedColumns.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportText.h"

namespace norvane {

DelimitedImportSource::DelimitedImportSource(FormatFile* formatFile, selection::LFCB* database,
                                             FieldMapping* mapping)
    : ImportSource(formatFile, database),
      columns_(new (std::nothrow) DelimitedColumns()),
      mapping_(mapping) {
  if (mapping_ != nullptr) mapping_->addRef();
}

DelimitedImportSource::~DelimitedImportSource() {
  if (mapping_ != nullptr) mapping_->release();
  if (columns_ != nullptr) columns_->release();
}

HRESULT DelimitedImportSource::open(const char* path, int option) {
  if (columns_ == nullptr) return E_OUTOFMEMORY;
  recordsRead_ = 0;
  const HRESULT opened = columns_->open(path, option);
  if (SUCCEEDED(opened) && mapping_ != nullptr) mapping_->applyToColumns(columns_);
  return opened;
}

void DelimitedImportSource::progress(std::int32_t* done, std::int32_t* total) {
  *done = 0, *total = 0;
  if (columns_ != nullptr) columns_->progress(done, total);
}

HRESULT DelimitedImportSource::readRecord(selection::RECHDR* record, ImportRecordSlot* slot) {
  (void)slot;
  // The rows already read leave the queue first; only then does token 0 tell whether another
  // record follows.
  columns_->dropRecordsBefore(recordsRead_);
  if (columns_->tokenAt(0) == nullptr) return kImportNoMoreRecords;
  const std::int32_t row = recordsRead_++;
  if (mapping_ == nullptr) return S_OK;
  // Cleared for each record: it notes which fields already hold text, so that a second column
  // mapped to the same field starts a new line there.
  holdsText_.assign(holdsText_.size(), false);
  const int fileKind = columns_->isUtf8() ? kTextKindUtf8 : kTextKindWindows;
  for (const MappingEntry& entry : mapping_->entries()) {
    std::uint16_t attribute = 0;
    if (entry.column < 0 || !IsImportableTextField(formatFile(), entry.field, &attribute)) {
      continue;
    }
    const HRESULT appended =
        AppendColumnCell(record, entry.field, attribute, columns_->cellText(row, entry.column),
                         fileKind, targetTextKind(), '\n', &holdsText_);
    if (FAILED(appended)) return appended;
  }
  return S_OK;
}

}  // namespace norvane
