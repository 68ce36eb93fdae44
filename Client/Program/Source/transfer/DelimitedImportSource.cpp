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
  columns_->dropRecordsBefore(recordsRead_);
  if (columns_->tokenAt(0) == nullptr) return kImportNoMoreRecords;
  const std::int32_t row = recordsRead_++;
  if (mapping_ == nullptr) return S_OK;
  holdsText_.assign(holdsText_.size(), false);
  const int fileKind = columns_->isUtf8() ? kTextKindUtf8 : kTextKindWindows;
  for (const MappingEntry& entry : mapping_->entries()) {
    std::uint16_t attribute = 0;
    if (entry.column < 0 || !IsImportableTextField(formatFile(), entry.field, &attribute)) {
      continue;
    }
    std::string cell = columns_->cellText(row, entry.column);
    AttributedText* text = nullptr;
    if (ImportFieldText(record, static_cast<std::uint16_t>(entry.field), &text) != kStatusOk) {
      return E_OUTOFMEMORY;
    }
    const auto field = static_cast<std::size_t>(entry.field);
    if (field >= holdsText_.size()) holdsText_.resize(field + 1);
    const bool separate = holdsText_[field];
    holdsText_[field] = true;
    if (!ConvertImportText(&cell, fileKind, targetTextKind())) return E_OUTOFMEMORY;
    const std::uint8_t marks = (attribute & 2) != 0 ? cell_marks::kMarked : cell_marks::kNotMarked;
    if (!AppendImportedText(text, cell, marks, separate)) return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace norvane
