#pragma once
// DelimitedImportSource: the records of a comma-separated file, each new
// record filled from the columns that the field mapping links to text
// fields. A field that several columns fill gets their texts on lines of
// their own.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/transfer/ImportCommand.h"

namespace norvane {

class DelimitedColumns;
class FieldMapping;

class DelimitedImportSource final : public ImportSource {
 public:
  // Keeps a reference to the mapping.
  DelimitedImportSource(FormatFile* formatFile, selection::LFCB* database, FieldMapping* mapping);
  ~DelimitedImportSource() override;

  // Opens the file with the character set (0, 1 or 2) and applies the
  // mapping's options to its columns.
  [[nodiscard]] HRESULT open(const char* path, int option);
  [[nodiscard]] HRESULT readRecord(selection::RECHDR* record, ImportRecordSlot* slot) override;
  void progress(std::int32_t* done, std::int32_t* total) override;

  DelimitedColumns* columns() const { return columns_; }
  std::int32_t recordsRead() const { return recordsRead_; }

 private:
  DelimitedColumns* columns_;
  FieldMapping* mapping_;
  std::int32_t recordsRead_ = 0;
  std::vector<bool> holdsText_;
};

}  // namespace norvane
