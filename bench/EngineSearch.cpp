#include "bench/EngineSearch.h"

#include <algorithm>

#include "tools/engine-probe/SearchProbe.h"

namespace norvane::bench {

namespace {

constexpr uint32_t kFormatConversation = 5;
constexpr uint32_t kDatabaseConversation = 6;

}  // namespace

bool EngineSearch::open(const std::string& database) {
  const int32_t code =
      probe::OpenDatabaseConversations(link_, database, kFormatConversation, kDatabaseConversation, true);
  if (code != 0) {
    error_ = "status " + std::to_string(code);
    return false;
  }
  std::optional<std::vector<uint32_t>> live = probe::LiveRecords(link_, nextConversation_++, kDatabaseConversation);
  if (!live) {
    error_ = "no baseset";
    return false;
  }
  live_ = std::move(*live);
  return true;
}

bool EngineSearch::search(const ComparedQuery& query, std::vector<uint32_t>* records) {
  probe::SearchRequest request;
  request.database = kDatabaseConversation;
  // Each search and its result set get numbers of their own.
  request.conversation = nextConversation_++;
  request.bitmap = nextConversation_++;
  request.terms = query.terms;
  request.expression = query.expression;
  if (query.field != 0) request.field = static_cast<int16_t>(query.field);
  int32_t code = 0;
  std::optional<std::vector<uint32_t>> found = probe::RunSearch(link_, request, &code);
  if (!found) {
    error_ = "status " + std::to_string(code);
    return false;
  }
  // Record numbers become load positions: the n-th live record is the n-th
  // row loaded.
  records->clear();
  for (const uint32_t record : *found) {
    const auto at = std::lower_bound(live_.begin(), live_.end(), record);
    if (at == live_.end() || *at != record) {
      error_ = "record " + std::to_string(record) + " found but not live";
      return false;
    }
    records->push_back(static_cast<uint32_t>(at - live_.begin()) + 1);
  }
  return true;
}

}  // namespace norvane::bench
