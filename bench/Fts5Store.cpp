/*
 * Builds one FTS5 table named cards in an SQLite file, fills it, and answers match queries and
 * whole-row reads from it. create comes first: it opens the database and sets the column count
 * that load uses to shape its insert. match and read go by the rowids SQLite gave the rows in the
 * order they were inserted. A step that fails leaves through fail, which keeps SQLite's message
 * for error().
 */
#include "bench/Fts5Store.h"

#include <cctype>

namespace norvane::bench {

namespace {

// Finalizes a statement however the block is left.
struct Statement {
  sqlite3_stmt* s = nullptr;
  // Finalizing null does nothing, so a failed prepare needs no case of its own.
  ~Statement() { sqlite3_finalize(s); }
};

}  // namespace

// "Card No." becomes "card_no_", "2nd" becomes "f_2nd" and an empty name becomes "f_". The prefix
// is there because an unquoted SQL name cannot start with a digit.
std::string Fts5ColumnName(const std::string& field) {
  std::string name;
  for (const unsigned char c : field)
    name.push_back(std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '_');
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name.insert(0, "f_");
  return name;
}

Fts5Store::~Fts5Store() { close(); }

// Returns false so that callers can return its result directly. The message is copied before the
// caller's Statement is finalized, while it still describes the failed call.
bool Fts5Store::fail(const char* what) {
  error_ = std::string(what) + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no database");
  return false;
}

bool Fts5Store::create(const std::string& path, const std::vector<std::string>& columns) {
  close();
  // SQLite normally gives a handle even when the open fails; fail reads the message from it and
  // close releases it later.
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return fail("open");
  std::string sql = "CREATE VIRTUAL TABLE cards USING fts5(";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += Fts5ColumnName(columns[i]);
  }
  sql += ", tokenize = 'unicode61')";
  columns_ = columns.size();
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail("create table");
  return true;
}

bool Fts5Store::load(const std::vector<std::vector<std::string>>& rows) {
  if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("begin");
  std::string sql = "INSERT INTO cards VALUES(";
  // Three columns give "?, ?, ?".
  for (size_t i = 0; i < columns_; ++i) sql += i == 0 ? "?" : ", ?";
  sql += ")";
  Statement insert;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert.s, nullptr) != SQLITE_OK)
    return fail("prepare insert");
  for (const auto& row : rows) {
    // The texts stay in rows until the step, so SQLite need not copy them.
    for (size_t i = 0; i < columns_; ++i) {
      // A row shorter than the table is filled up with empty texts. Static, because SQLite reads
      // the bound bytes only at the step, after this block has ended.
      static const std::string kEmpty;
      const std::string& text = i < row.size() ? row[i] : kEmpty;
      sqlite3_bind_text(insert.s, static_cast<int>(i + 1), text.data(),
                        static_cast<int>(text.size()), SQLITE_STATIC);
    }
    if (sqlite3_step(insert.s) != SQLITE_DONE) return fail("insert");
    // A statement must be reset before its parameters can be bound again.
    sqlite3_reset(insert.s);
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("commit");
  return true;
}

bool Fts5Store::match(const std::string& query, std::vector<uint32_t>* rowids) {
  rowids->clear();
  Statement select;
  if (sqlite3_prepare_v2(db_, "SELECT rowid FROM cards WHERE cards MATCH ? ORDER BY rowid", -1,
                         &select.s, nullptr) != SQLITE_OK)
    return fail("prepare match");
  sqlite3_bind_text(select.s, 1, query.data(), static_cast<int>(query.size()), SQLITE_STATIC);
  int rc;
  while ((rc = sqlite3_step(select.s)) == SQLITE_ROW)
    rowids->push_back(static_cast<uint32_t>(sqlite3_column_int64(select.s, 0)));
  // The loop also ends on an error, such as a query FTS5 cannot parse; only SQLITE_DONE means that
  // all matches were read.
  if (rc != SQLITE_DONE) return fail("match");
  return true;
}

bool Fts5Store::read(uint32_t first, uint32_t count, uint64_t* bytes) {
  Statement select;
  if (sqlite3_prepare_v2(db_, "SELECT * FROM cards WHERE rowid = ?", -1, &select.s, nullptr) !=
      SQLITE_OK)
    return fail("prepare read");
  for (uint32_t row = first; row < first + count; ++row) {
    sqlite3_bind_int64(select.s, 1, row);
    // A rowid that is not in the table counts as a failure, not as an empty row.
    if (sqlite3_step(select.s) != SQLITE_ROW) return fail("read");
    for (int i = 0; i < sqlite3_column_count(select.s); ++i) {
      // The text itself, as a reader of the record takes it.
      const std::string text(reinterpret_cast<const char*>(sqlite3_column_text(select.s, i)),
                             static_cast<size_t>(sqlite3_column_bytes(select.s, i)));
      *bytes += text.size();
    }
    sqlite3_reset(select.s);
  }
  return true;
}

// May be called repeatedly, as create and the destructor do. The methods finalize their statements
// before returning, so none is left to make SQLite refuse the close.
void Fts5Store::close() {
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

}  // namespace norvane::bench
