#pragma once
// The same card index kept in a Xapian database, in-process as a program of
// a user's own would call it: every field's words indexed without a prefix
// (any field) and with the field's own prefix (a field restriction), no
// stemming, and the row's texts as the document's data. The word-index
// benchmark's second comparison.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvane::bench {

class XapianStore {
 public:
  XapianStore();
  ~XapianStore();
  XapianStore(const XapianStore&) = delete;
  XapianStore& operator=(const XapianStore&) = delete;

  // Creates a new database in the folder with the named fields. False with
  // error() set when Xapian refuses.
  bool create(const std::string& folder, const std::vector<std::string>& fields);
  // Adds every row and commits once; row i becomes document i + 1, as the
  // engine numbers records from 1.
  bool load(const std::vector<std::vector<std::string>>& rows);
  // The documents a query in Xapian's query language matches, ascending.
  // A field is named as FIELD:word with the name Fts5ColumnName gives it.
  bool match(const std::string& query, std::vector<uint32_t>* documents);
  // Reads documents first .. first + count - 1 whole (every field's text);
  // adds their bytes to *bytes.
  bool read(uint32_t first, uint32_t count, uint64_t* bytes);
  // Closes the database so its files are final.
  void close();

  const std::string& error() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace norvane::bench
