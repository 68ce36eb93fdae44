/*
 * Feeds an import with one table row per call. readRecord moves the columns to the next row, walks
 * the mapping entries in order and appends each linked cell to its field, while holdsText_
 * remembers across those entries which fields already have text. rowsRead_ is both the next row to
 * read and the progress count.
 */
#include "Client/Program/Source/transfer/DatabaseImportSource.h"

#include <utility>

#include "Client/Program/Source/transfer/DatabaseColumns.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/transfer/ImportText.h"

namespace norvane {

DatabaseImportSource::DatabaseImportSource(FormatFile* formatFile, selection::LFCB* database,
                                           DatabaseColumns* columns, FieldMapping* mapping)
    : ImportSource(formatFile, database), columns_(columns), mapping_(mapping) {
  if (columns_ != nullptr) columns_->addRef();
  if (mapping_ != nullptr) mapping_->addRef();
}

DatabaseImportSource::~DatabaseImportSource() {
  if (mapping_ != nullptr) mapping_->release();
  if (columns_ != nullptr) columns_->release();
}

void DatabaseImportSource::progress(std::int32_t* done, std::int32_t* total) {
  *done = rowsRead_;
  *total = columns_ != nullptr ? columns_->rowCount() : 0;
}

HRESULT DatabaseImportSource::readRecord(selection::RECHDR* record, ImportRecordSlot* slot) {
  (void)slot;
  if (columns_ == nullptr || mapping_ == nullptr) return kImportNoMoreRecords;
  const HRESULT moved = columns_->moveToRow(rowsRead_);
  if (moved != S_OK) return moved;
  // Counted before the cells are appended, so a row that fails halfway is not read again.
  const std::int32_t row = rowsRead_++;
  holdsText_.assign(holdsText_.size(), false);
  for (const MappingEntry& entry : mapping_->entries()) {
    std::uint16_t attribute = 0;
    if (entry.column < 0 || !IsImportableTextField(formatFile(), entry.field, &attribute)) continue;
    std::string cell = columns_->cellText(row, entry.column);
    const bool presented = columns_->hasPresentationText(entry.column);
    // Without this, a NULL date or true/false value could still add its separating blank. Empty
    // cells of columns without a form are passed on.
    if (cell.empty() && presented) continue;
    const HRESULT appended =
        AppendColumnCell(record, entry.field, attribute, std::move(cell), kTextKindUtf8,
                         targetTextKind(), presented ? ' ' : '\n', &holdsText_);
    if (FAILED(appended)) return appended;
  }
  return S_OK;
}

}  // namespace norvane
