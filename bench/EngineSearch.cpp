#include "bench/EngineSearch.h"

#include "tools/engine-probe/SearchProbe.h"

namespace norvane::bench {

namespace {

constexpr uint32_t kFormatConversation = 5;
constexpr uint32_t kDatabaseConversation = 6;

}  // namespace

bool EngineSearch::open(const std::string& database) {
  const int32_t code = probe::OpenDatabaseConversations(link_, database, kFormatConversation,
                                                        kDatabaseConversation, true);
  if (code != 0) {
    error_ = "status " + std::to_string(code);
    return false;
  }
  std::optional<std::vector<uint32_t>> live =
      probe::LiveRecords(link_, nextConversation_++, kDatabaseConversation);
  if (!live) {
    error_ = "no baseset";
    return false;
  }
  // The n-th live record is the n-th row loaded.
  positionOf_.assign(live->empty() ? 0 : size_t{live->back()} + 1, 0);
  for (size_t i = 0; i < live->size(); ++i) positionOf_[(*live)[i]] = static_cast<uint32_t>(i + 1);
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
  records->clear();
  records->reserve(found->size());
  for (const uint32_t record : *found) {
    const uint32_t position = record < positionOf_.size() ? positionOf_[record] : 0;
    if (position == 0) {
      error_ = "record " + std::to_string(record) + " found but not live";
      return false;
    }
    records->push_back(position);
  }
  return true;
}

}  // namespace norvane::bench
