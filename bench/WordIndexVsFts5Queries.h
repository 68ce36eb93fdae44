#pragma once
// The queries the engine and FTS5 are measured on: one set, each written in
// both query languages.

#include <string>
#include <vector>

namespace norvane::bench {

struct ComparedQuery {
  std::string name;                // "rare", "common", "and", ...
  std::vector<std::string> terms;  // the engine's search terms
  std::string expression;          // the engine's postfix expression, or empty for one term
  int field = 0;                   // the engine's field restriction, 0 for any field
  std::string fts5;                // the same query for FTS5 MATCH
  bool mustAgree = false;          // plain alphabetic words: all must find the same records
  std::string xapian;              // the same query in Xapian's query language
};

// The queries over the Debian package list (fields Package, Version,
// Section, Priority, Maintainer, Homepage, Depends, Description).
std::vector<ComparedQuery> PackageListQueries();

}  // namespace norvane::bench
