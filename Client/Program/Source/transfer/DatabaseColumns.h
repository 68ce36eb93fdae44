#pragma once
// DatabaseColumns: the columns of one table of an external database, read
// through an ODBC rowset. Binary columns are left out; the others keep
// the table's order. Every value comes as UTF-8 text: true/false columns
// as the true or false part of their presentation text ("True/False"
// unless chosen), date columns written like their sample date ("4/7/1976"
// unless chosen), line breaks in names and texts as one middle dot.
//
// The companion file of a data link file (its name with ".qdl" for the
// extension) keeps, in section "Norvane Import", the table it belongs to,
// the mapping ("Item%d" = field name, column ordinal and presentation
// text), the column names by ordinal ("FieldName%d") and "NItems".
//
// Counted: made with one reference. REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/transfer/ImportColumns.h"
#include "Platform/com/HResult.h"
#include "Platform/odbc/OdbcSource.h"

namespace norvane {

class FieldMapping;

// Row reached past the last row.
inline constexpr HRESULT kDatabaseRowPastEnd = 1;

class DatabaseColumns final : public ImportColumns {
 public:
  static constexpr int kTextClass = 0;
  static constexpr int kTrueFalseClass = 1;
  static constexpr int kDateClass = 2;

  DatabaseColumns() = default;

  // Opens the table of the open data source (closing what was open): 0,
  // E_FAIL without a data source, or E_FAIL with the driver's text in
  // *errorText (when given) for a table that cannot be opened.
  [[nodiscard]] HRESULT open(odbc::DataSource* source, const std::string& table,
                             std::string* errorText);
  void close();
  bool isOpen() const { return rowset_.isOpen(); }
  const std::string& tableName() const { return table_; }

  bool isUtf8() override { return true; }
  // "??" for a column beyond the columns; empty when the row is not there.
  std::string cellText(std::int32_t row, int column) override;
  std::string heading(int column) override;
  int columnCount() override { return static_cast<int>(columns_.size()); }
  // The first column whose name matches (upper case, a blank in the name
  // matching "_"); -1 for none or an empty name.
  int findColumn(const std::string& name) override;
  void rewind() override {}

  // The rows counted when the table was opened; -1 when unknown.
  std::int32_t rowCount() const;
  // Reaches the row: 0, kDatabaseRowPastEnd, or E_FAIL.
  [[nodiscard]] HRESULT moveToRow(std::int32_t row);
  // The column of that name (without regard to case), or with an empty
  // name the column of that ordinal; -1 when none.
  int columnIndex(int ordinal, const std::string& name) const;
  int columnOrdinal(int index) const;
  int typeClass(int index) const;
  bool hasPresentationText(int index) const;
  const std::string& presentationText(int index) const;
  // An empty text clears it.
  void setPresentationText(int index, const std::string& text);
  std::string trueFalseText(int index) const;
  std::string dateSample(int index) const;

  // The presentation texts stored in the companion file of the data link
  // file, when it belongs to this table.
  void readCompanionFile(const std::string& linkPath);
  // The mapping entries stored there (when it belongs to this table): each
  // item whose field the format defines links its column, moved to the
  // place of the entries loaded so far.
  void readCompanionMapping(const std::string& linkPath, FieldMapping* mapping) const;
  // Writes the companion file anew: false when it cannot be written.
  bool writeCompanionFile(const std::string& linkPath, const FieldMapping& mapping) const;

 private:
  struct Entry {
    std::string presentation;
    bool hasPresentation = false;
  };
  odbc::Rowset rowset_;
  std::string table_;
  std::vector<Entry> columns_;
  bool rowRead_ = false;
};

// The companion file's path: the data link file's with ".qdl".
std::string CompanionFilePath(const std::string& linkPath);
// The date written the way the sample writes 4 July 1976: its numbers 4,
// 7 and 1976 (or 76) stand for the day, the month and the year, a leading
// zero keeps the width, every other character stays.
std::string FormatDateLikeSample(const odbc::DateTime& date, const std::string& sample);
// CR, LF, CR LF and LF CR each become one middle dot.
std::string ReplaceLineBreaks(const std::string& text);

}  // namespace norvane
