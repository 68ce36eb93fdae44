/*
 * Reads a table of an external database through the ODBC driver manager, forwards and one row at a
 * time. DataSource owns the environment and connection handles; Rowset borrows the connection, has
 * the source quote the table name, and owns its statement. Rowset::open counts the rows, starts a
 * SELECT and records the columns it can convert; moveTo then fetches up to the wanted row and
 * fills the cells. A rowset must be closed before its source, because disconnecting frees the
 * connection's statements.
 */
#include "Platform/odbc/OdbcSource.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace norvane::odbc {
namespace {

// Must run before the failed handle is used again or freed, since the next ODBC call on it
// discards its records. Records count from 1, and the loop ends when SQLGetDiagRec has no further
// one or refuses the handle.
Diagnostics DiagnosticsOf(SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
  Diagnostics result;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, record, state, &native, message,
                                 static_cast<SQLSMALLINT>(sizeof message), &length);
    // A message too long for the buffer comes back cut, with SQL_SUCCESS_WITH_INFO; that counts as
    // success, so its first 1023 bytes are kept.
    if (!SQL_SUCCEEDED(rc)) break;
    if (record == 1) result.state = reinterpret_cast<const char*>(state);
    if (!result.text.empty()) result.text += '\n';
    result.text += reinterpret_cast<const char*>(message);
  }
  if (result.text.empty()) result.text = fallback;
  return result;
}

// Decides whether a name may go into SQL unquoted. Comparing ASCII ranges keeps the answer
// independent of the locale: "table_1" passes, "my table" does not.
bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

// Picks how readCells fetches a column. Drivers may report the ODBC 3 date codes or the older ODBC
// 2 ones, so both are listed. Numbers take the default and are converted to text by the driver.
ValueClass ClassOf(SQLSMALLINT type, bool* readable) {
  *readable = true;
  switch (type) {
    case SQL_BIT:
      return ValueClass::kTrueFalse;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
      return ValueClass::kDate;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      *readable = false;
      return ValueClass::kText;
    default:
      return ValueClass::kText;
  }
}

}  // namespace

struct DataSource::Handles {
  SQLHENV environment = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
  // Kept apart from the handle, which already exists before SQLDriverConnect succeeds;
  // SQLDisconnect is for a live connection only.
  bool connected = false;
};

DataSource::DataSource() : handles_(std::make_unique<Handles>()) {}

DataSource::~DataSource() { close(); }

// Disconnects, then frees the connection, then the environment: ODBC refuses to free a handle that
// is still in use. Resetting each handle to null makes a second call harmless. diagnostics_ stays,
// so open() can clean up with this and still report the reason.
void DataSource::close() {
  if (handles_->connected) SQLDisconnect(handles_->connection);
  handles_->connected = false;
  if (handles_->connection != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, handles_->connection);
  handles_->connection = SQL_NULL_HDBC;
  if (handles_->environment != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, handles_->environment);
  handles_->environment = SQL_NULL_HENV;
  connectionString_.clear();
}

bool DataSource::isOpen() const { return handles_->connected; }

// Typed void* so that the header needs no ODBC includes. The source keeps ownership, and the
// handle is stale after close().
void* DataSource::connectionHandle() const { return handles_->connection; }

bool DataSource::open(const std::string& connectionString) {
  close();
  diagnostics_ = {};
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handles_->environment))) {
    handles_->environment = SQL_NULL_HENV;
    // Without an environment there is no handle to read records from, hence the fixed text.
    diagnostics_.text = "The ODBC driver manager cannot be started.";
    return false;
  }
  // The version has to be set before a connection handle is allocated, or the driver manager
  // refuses the allocation.
  SQLSetEnvAttr(handles_->environment, SQL_ATTR_ODBC_VERSION,
                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(
          SQLAllocHandle(SQL_HANDLE_DBC, handles_->environment, &handles_->connection))) {
    // No connection handle was made, so the reason is recorded on its parent, the environment.
    diagnostics_ =
        DiagnosticsOf(SQL_HANDLE_ENV, handles_->environment, "No connection can be made.");
    handles_->connection = SQL_NULL_HDBC;
    close();
    return false;
  }
  // Read only: an import never writes to the source.
  SQLSetConnectAttr(handles_->connection, SQL_ATTR_ACCESS_MODE,
                    reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
  SQLCHAR out[1024] = {};
  SQLSMALLINT outLength = 0;
  // SQLDriverConnect takes a non-const pointer, so it gets a copy. The completed string it writes
  // to out is not used; connectionString_ keeps the caller's wording.
  std::string text = connectionString;
  SQLRETURN rc = SQLDriverConnect(
      handles_->connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
      static_cast<SQLSMALLINT>(text.size()), out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // Read before close() frees the handle that holds the records.
    diagnostics_ =
        DiagnosticsOf(SQL_HANDLE_DBC, handles_->connection, "The data source cannot be opened.");
    close();
    return false;
  }
  handles_->connected = true;
  connectionString_ = connectionString;
  return true;
}

std::string DataSource::detail(Detail which) {
  if (!isOpen()) return {};
  SQLUSMALLINT info = SQL_DBMS_NAME;
  switch (which) {
    case Detail::kDataSourceName:
      info = SQL_DATA_SOURCE_NAME;
      break;
    case Detail::kDatabaseName:
      info = SQL_DATABASE_NAME;
      break;
    case Detail::kDriverName:
      info = SQL_DRIVER_NAME;
      break;
    case Detail::kDriverVersion:
      info = SQL_DRIVER_VER;
      break;
    case Detail::kDbmsName:
      info = SQL_DBMS_NAME;
      break;
  }
  char value[512] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(handles_->connection, info, value, sizeof value, &length)))
    return {};
  return value;
}

std::string DataSource::quoteIdentifier(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return {};
  char quote[8] = {};
  SQLSMALLINT length = 0;
  if (!isOpen() || !SQL_SUCCEEDED(SQLGetInfo(handles_->connection, SQL_IDENTIFIER_QUOTE_CHAR, quote,
                                             sizeof quote, &length)))
    quote[0] = '"';
  // A blank is ODBC's way of saying that the driver has no identifier quote. Returning here also
  // means that q below is not empty, so the loop advances at each turn.
  if (quote[0] == ' ' || quote[0] == '\0')
    return IsPlainName(name) ? std::string(name) : std::string();
  std::string q(quote);
  std::string result = q;
  // Doubles each quote inside the name, even one of several characters. With the quote " the name
  // a"b becomes "a""b", so the inner quote cannot end the identifier.
  for (std::size_t i = 0; i < name.size();) {
    if (name.compare(i, q.size(), q) == 0) {
      result += q;
      result += q;
      i += q.size();
    } else {
      result += name[i++];
    }
  }
  result += q;
  return result;
}

std::vector<TableEntry> DataSource::tables(unsigned kinds) {
  std::vector<TableEntry> result;
  if (!isOpen()) return result;
  static constexpr struct {
    unsigned bit;
    const char* type;
  } kKinds[] = {{kTables, "TABLE"},
                {kViews, "VIEW"},
                {kSystemTables, "SYSTEM TABLE"},
                {kSynonyms, "SYNONYM"},
                {kAliases, "ALIAS"}};
  SQLHSTMT statement = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, handles_->connection, &statement)))
    return result;
  // Null patterns ask for everything; the kinds are filtered below, so a mask of 0 gives an empty
  // list.
  if (SQL_SUCCEEDED(SQLTables(statement, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0))) {
    while (SQL_SUCCEEDED(SQLFetch(statement))) {
      char name[512] = {};
      char type[128] = {};
      SQLLEN nameLength = 0;
      SQLLEN typeLength = 0;
      // Columns 3 and 4 of the SQLTables result are TABLE_NAME and TABLE_TYPE. They are read in
      // rising order because not every driver lets SQLGetData go back to an earlier column.
      if (!SQL_SUCCEEDED(SQLGetData(statement, 3, SQL_C_CHAR, name, sizeof name, &nameLength)) ||
          nameLength == SQL_NULL_DATA)
        continue;
      if (!SQL_SUCCEEDED(SQLGetData(statement, 4, SQL_C_CHAR, type, sizeof type, &typeLength)) ||
          typeLength == SQL_NULL_DATA)
        continue;
      for (const auto& kind : kKinds) {
        if ((kinds & kind.bit) && strcasecmp(type, kind.type) == 0)
          result.push_back({name, kind.bit});
      }
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  return result;
}

struct Rowset::Handles {
  SQLHSTMT statement = SQL_NULL_HSTMT;
  std::vector<SQLUSMALLINT> sourceColumns;  // the result-set column of each kept column
};

Rowset::Rowset() : handles_(std::make_unique<Handles>()) {}

Rowset::~Rowset() { close(); }

// Returns to the state of a new object except for diagnostics_. The row count of -1 means unknown,
// the current row of -1 means before the first.
void Rowset::close() {
  if (handles_->statement != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handles_->statement);
  handles_->statement = SQL_NULL_HSTMT;
  handles_->sourceColumns.clear();
  columns_.clear();
  cells_.clear();
  select_.clear();
  rowCount_ = -1;
  current_ = -1;
}

bool Rowset::isOpen() const { return handles_->statement != SQL_NULL_HSTMT; }

// Runs select_ from the start, for open() and for each restart in moveTo. It does not touch
// current_; a caller that restarts sets it to -1 first.
bool Rowset::execute() {
  SQLRETURN rc = SQLExecDirect(handles_->statement, reinterpret_cast<SQLCHAR*>(select_.data()),
                               static_cast<SQLINTEGER>(select_.size()));
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return true;
  diagnostics_ = DiagnosticsOf(SQL_HANDLE_STMT, handles_->statement, "The table cannot be read.");
  return false;
}

bool Rowset::open(DataSource& source, std::string_view table) {
  close();
  diagnostics_ = {};
  if (!source.isOpen()) {
    diagnostics_.text = "No data source is open.";
    return false;
  }
  std::string quoted = source.quoteIdentifier(table);
  if (quoted.empty()) {
    diagnostics_.text = "The table name cannot be used.";
    return false;
  }
  auto connection = static_cast<SQLHDBC>(source.connectionHandle());
  // The count first, on a statement of its own; a driver that cannot
  // count leaves it unknown.
  SQLHSTMT counter = SQL_NULL_HSTMT;
  // The counter is freed before the SELECT begins, as some drivers allow one active statement per
  // connection. A failed count goes unreported: for a missing table, the SELECT below fails too
  // and supplies the message.
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &counter))) {
    std::string count = "SELECT COUNT(*) FROM " + quoted;
    SQLBIGINT rows = 0;
    SQLLEN indicator = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(counter, reinterpret_cast<SQLCHAR*>(count.data()),
                                    static_cast<SQLINTEGER>(count.size()))) &&
        SQL_SUCCEEDED(SQLFetch(counter)) &&
        SQL_SUCCEEDED(SQLGetData(counter, 1, SQL_C_SBIGINT, &rows, 0, &indicator)) &&
        indicator != SQL_NULL_DATA)
      rowCount_ = rows;
    SQLFreeHandle(SQL_HANDLE_STMT, counter);
  }
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handles_->statement))) {
    handles_->statement = SQL_NULL_HSTMT;
    diagnostics_ = DiagnosticsOf(SQL_HANDLE_DBC, connection, "The table cannot be read.");
    return false;
  }
  select_ = "SELECT * FROM " + quoted;
  if (!execute()) {
    Diagnostics kept = diagnostics_;
    close();
    diagnostics_ = kept;
    return false;
  }
  SQLSMALLINT count = 0;
  SQLNumResultCols(handles_->statement, &count);
  // Result columns count from 1. A column that cannot be described or read is skipped, but the
  // later ones keep their own numbers.
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
    SQLCHAR name[512] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(handles_->statement, i, name, sizeof name, &nameLength, &type,
                                      &size, &digits, &nullable)))
      continue;
    bool readable = true;
    ValueClass valueClass = ClassOf(type, &readable);
    if (!readable) continue;
    // columns_, sourceColumns and cells_ share one index. If column 4 of 7 is binary, index 3
    // stands for result column 5.
    columns_.push_back({reinterpret_cast<const char*>(name), static_cast<int>(i), valueClass});
    handles_->sourceColumns.push_back(i);
  }
  cells_.resize(columns_.size());
  return true;
}

// Requires a row just fetched by moveTo. Each cell is reset first, so a NULL stays absent instead
// of showing the previous row's value. The source columns rise, which suits drivers that allow
// SQLGetData only in that order.
void Rowset::readCells() {
  SQLHSTMT statement = handles_->statement;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    Cell& cell = cells_[i];
    cell = {};
    SQLUSMALLINT number = handles_->sourceColumns[i];
    SQLLEN indicator = 0;
    switch (columns_[i].valueClass) {
      case ValueClass::kTrueFalse: {
        unsigned char bit = 0;
        if (SQL_SUCCEEDED(SQLGetData(statement, number, SQL_C_BIT, &bit, sizeof bit, &indicator)) &&
            indicator != SQL_NULL_DATA) {
          cell.present = true;
          cell.truth = bit != 0;
        }
        break;
      }
      case ValueClass::kDate: {
        // Date columns are also asked for as timestamps, so one structure serves them all; a plain
        // date gets midnight as its time.
        SQL_TIMESTAMP_STRUCT stamp = {};
        if (SQL_SUCCEEDED(SQLGetData(statement, number, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp,
                                     &indicator)) &&
            indicator != SQL_NULL_DATA) {
          cell.present = true;
          cell.date = {stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second};
        }
        break;
      }
      case ValueClass::kText: {
        // Long values come in pieces: each call fills the buffer but for
        // its terminating NUL until the last.
        char piece[4096];
        for (;;) {
          SQLRETURN rc = SQLGetData(statement, number, SQL_C_CHAR, piece, sizeof piece, &indicator);
          if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) break;
          cell.present = true;
          // The indicator gives the length left before this call. A text of 10000 bytes arrives as
          // 4095, 4095 and 1810: 10000 and 5905 are at least 4096, so more follows, while 1810
          // ends the loop.
          bool more = rc == SQL_SUCCESS_WITH_INFO &&
                      (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof piece));
          cell.text.append(piece, more ? sizeof piece - 1 : std::strlen(piece));
          if (!more) break;
        }
        break;
      }
    }
  }
}

int Rowset::moveTo(std::int64_t row) {
  if (!isOpen() || row < 0) return -1;
  // The cells already hold this row. Reading them again would fail, since SQLGetData returns
  // SQL_NO_DATA for a column already read to its end.
  if (row == current_) return 0;
  // The cursor only moves forwards, so going from row 2 to row 0 runs the SELECT again and fetches
  // once. Walking a table backwards costs a new query for each step.
  if (row < current_) {
    SQLCloseCursor(handles_->statement);
    current_ = -1;
    if (!execute()) return -1;
  }
  while (current_ < row) {
    SQLRETURN rc = SQLFetch(handles_->statement);
    if (rc == SQL_NO_DATA) {
      // Past the end: the next call starts over.
      SQLCloseCursor(handles_->statement);
      current_ = -1;
      if (!execute()) return -1;
      return 1;
    }
    if (!SQL_SUCCEEDED(rc)) {
      // Taken before SQLCloseCursor, which would clear the records. The SELECT is then run again
      // so that a later moveTo can start from the first row.
      diagnostics_ = DiagnosticsOf(SQL_HANDLE_STMT, handles_->statement, "The row cannot be read.");
      for (Cell& cell : cells_) cell = {};
      SQLCloseCursor(handles_->statement);
      current_ = -1;
      execute();
      return -1;
    }
    ++current_;
  }
  readCells();
  return 0;
}

}  // namespace norvane::odbc
