#pragma once
// The benchmark's client of the engine for queries: opens the loaded
// database over a link that has said hello and runs the compared queries as
// C_BITMAP_SEARCH, returning the record numbers found.

#include <cstdint>
#include <string>
#include <vector>

#include "bench/WordIndexVsFts5Queries.h"

namespace norvane::probe {
class ProbeLink;
}

namespace norvane::bench {

class EngineSearch {
 public:
  explicit EngineSearch(probe::ProbeLink& link) : link_(link) {}

  bool open(const std::string& database);
  // The records the query finds as load positions (1 = the first row
  // loaded), ascending.
  bool search(const ComparedQuery& query, std::vector<uint32_t>* records);
  const std::string& error() const { return error_; }

 private:
  probe::ProbeLink& link_;
  std::string error_;
  uint32_t nextConversation_ = 100;
  // The load position of every live record, by record number (0: not
  // live), so that a query's records become positions in one look each.
  std::vector<uint32_t> positionOf_;
  // The close of the last query's result set, sent with the next query.
  std::string closing_;
};

}  // namespace norvane::bench
