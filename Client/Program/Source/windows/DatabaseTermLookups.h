#pragma once
// Validation lists that name a field of a database: the database is opened
// once, with its format file, on first use (a name relative to the folder
// of the window's own database; "." is that database), and a term is looked
// for in the index of that field by a search over the database's records.
// Answers are kept for the life of the object, so a term costs one search.
// A database or field that cannot be had answers kUnavailable.
//
// The opening and each search wait for the server, pumping messages as
// the other synchronous waits of the client do.
//
// REQUIRES: the frame thread.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/windows/ValidationLists.h"

namespace norvane::windows {

class DatabaseTermLookups final : public ValidationLookups {
 public:
  // ownDatabase: the path of the window's database (may be empty).
  explicit DatabaseTermLookups(std::string ownDatabase);
  ~DatabaseTermLookups() override;
  DatabaseTermLookups(const DatabaseTermLookups&) = delete;
  DatabaseTermLookups& operator=(const DatabaseTermLookups&) = delete;

  int termInIndex(std::string_view database, std::string_view field, std::u16string_view term,
                  std::int32_t excludedRecord) override;
  bool answered(std::string_view database) override;

  // The path a list's database name stands for; empty when it has none.
  std::string resolve(std::string_view database) const;

 private:
  struct Session;
  Session* session(std::string_view database);

  std::string own_;
  std::vector<std::unique_ptr<Session>> sessions_;
};

}  // namespace norvane::windows
