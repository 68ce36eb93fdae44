#pragma once
// DatabaseImportSource: the rows of an external table (DatabaseColumns),
// each new record filled from the columns that the field mapping links to
// text fields. A field that several columns fill gets their texts on lines
// of their own, or, after a true/false or date column with a chosen form,
// after a blank.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/transfer/ImportCommand.h"

namespace norvane {

class DatabaseColumns;
class FieldMapping;

class DatabaseImportSource final : public ImportSource {
 public:
  // Keeps references to the columns and the mapping.
  DatabaseImportSource(FormatFile* formatFile, selection::LFCB* database, DatabaseColumns* columns,
                       FieldMapping* mapping);
  ~DatabaseImportSource() override;

  [[nodiscard]] HRESULT readRecord(selection::RECHDR* record, ImportRecordSlot* slot) override;
  // (rows read, the table's row count).
  void progress(std::int32_t* done, std::int32_t* total) override;

 private:
  DatabaseColumns* columns_;
  FieldMapping* mapping_;
  std::int32_t rowsRead_ = 0;
  std::vector<bool> holdsText_;
};

}  // namespace norvane
