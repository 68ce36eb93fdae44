#pragma once
// The same card index kept in SQLite with an FTS5 table (unicode61
// tokenizer), one column per field: what the word-index benchmark measures
// the engine against.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norvane::bench {

class Fts5Store {
 public:
  Fts5Store() = default;
  ~Fts5Store();
  Fts5Store(const Fts5Store&) = delete;
  Fts5Store& operator=(const Fts5Store&) = delete;

  // Creates a new database file with one FTS5 table over the named columns.
  // False with error() set when SQLite refuses.
  bool create(const std::string& path, const std::vector<std::string>& columns);
  // Inserts every row in one transaction; row i gets rowid i + 1, as the
  // engine numbers records from 1.
  bool load(const std::vector<std::vector<std::string>>& rows);
  // The rowids that match an FTS5 query, ascending. The query text is bound
  // as a parameter, never pasted into the statement.
  bool match(const std::string& query, std::vector<uint32_t>* rowids);
  // Reads rows first .. first + count - 1 whole (every column's text), one
  // statement step a row; adds their bytes to *bytes.
  bool read(uint32_t first, uint32_t count, uint64_t* bytes);
  // Closes the database so its file size is final.
  void close();

  const std::string& error() const { return error_; }

 private:
  bool fail(const char* what);

  sqlite3* db_ = nullptr;
  size_t columns_ = 0;
  std::string error_;
};

// An FTS5 column name for a field name: lower case letters, digits and '_'.
std::string Fts5ColumnName(const std::string& field);

}  // namespace norvane::bench
