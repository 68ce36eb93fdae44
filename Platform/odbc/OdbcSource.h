#pragma once
// External databases over unixODBC: a data source opened by a connection
// string ("Driver=SQLite3;Database=/path/file.db", or "DSN=name;..."),
// its tables listed by kind, and one table read row by row as a rowset of
// text, true/false and date columns.
//
// Table names come from outside (a user, a saved file): they reach SQL only
// as quoted identifiers (QuoteIdentifier), never pasted in raw.
//
// REQUIRES: one thread per object.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::odbc {

// What a failed call left: the driver's (or driver manager's) message
// texts, one line each, and the SQLSTATE of the first.
struct Diagnostics {
  std::string text;
  std::string state;
};

// Table kinds of DataSource::tables (bit mask).
inline constexpr unsigned kTables = 0x01;
inline constexpr unsigned kViews = 0x02;
inline constexpr unsigned kSystemTables = 0x04;
inline constexpr unsigned kSynonyms = 0x08;
inline constexpr unsigned kAliases = 0x10;

// Descriptive details of an open data source.
enum class Detail {
  kDataSourceName,  // the DSN, empty for a connection without one
  kDatabaseName,    // the database (file) the source reads
  kDriverName,      // the driver's file name
  kDriverVersion,
  kDbmsName,  // the database product's name
};

struct TableEntry {
  std::string name;
  unsigned kind = kTables;
};

class DataSource {
 public:
  DataSource();
  ~DataSource();
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;

  // Connects without prompting. False with diagnostics() telling why; what
  // was open before stays closed.
  bool open(const std::string& connectionString);
  void close();
  bool isOpen() const;
  const Diagnostics& diagnostics() const { return diagnostics_; }
  const std::string& connectionString() const { return connectionString_; }

  // Empty when the driver does not tell.
  std::string detail(Detail which);
  // The tables of the kinds in the mask, in the driver's order.
  std::vector<TableEntry> tables(unsigned kinds);
  // The name as the driver's quoted identifier (its quote doubled inside);
  // empty when it cannot be quoted safely (a NUL in it, or a driver that
  // has no identifier quote and a name other than letters, digits and '_').
  std::string quoteIdentifier(std::string_view name);

  void* connectionHandle() const;

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  Diagnostics diagnostics_;
  std::string connectionString_;
};

// Classes of a column's values.
enum class ValueClass { kText = 0, kTrueFalse = 1, kDate = 2 };

struct Column {
  std::string name;
  int ordinal = 0;  // 1-based, in the table
  ValueClass valueClass = ValueClass::kText;
};

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct Cell {
  bool present = false;  // false for NULL or a value that could not be read
  std::string text;      // kText: as UTF-8
  bool truth = false;    // kTrueFalse
  DateTime date;         // kDate
};

// All readable columns of one table (binary columns are left out, the
// others keep their order), read forwards; a row before the current one
// restarts the reading.
class Rowset {
 public:
  Rowset();
  ~Rowset();
  Rowset(const Rowset&) = delete;
  Rowset& operator=(const Rowset&) = delete;

  // False with diagnostics() telling why (the table does not exist, the
  // name cannot be quoted).
  bool open(DataSource& source, std::string_view table);
  void close();
  bool isOpen() const;
  const Diagnostics& diagnostics() const { return diagnostics_; }

  const std::vector<Column>& columns() const { return columns_; }
  // The number of rows when the table was opened; -1 when unknown.
  std::int64_t rowCount() const { return rowCount_; }

  // Reaches row n (0-based): 0, 1 past the last row, -1 on a failure
  // (diagnostics() telling; the cells are then empty).
  int moveTo(std::int64_t row);
  std::int64_t currentRow() const { return current_; }
  const Cell& cell(int column) const { return cells_[static_cast<std::size_t>(column)]; }

 private:
  bool execute();
  void readCells();

  struct Handles;
  std::unique_ptr<Handles> handles_;
  Diagnostics diagnostics_;
  std::string select_;
  std::vector<Column> columns_;
  std::vector<Cell> cells_;
  std::int64_t rowCount_ = -1;
  std::int64_t current_ = -1;
};

}  // namespace norvane::odbc
