#include "bench/EngineSearch.h"

#include <string>
#include <vector>

#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/service/shared/SearchMessages.h"
#include "tools/engine-probe/SearchProbe.h"

namespace norvane::bench {

namespace {

constexpr uint32_t kFormatConversation = probe::kProbeFormatFile;
constexpr uint32_t kDatabaseConversation = probe::kProbeDatabase;
constexpr uint32_t kReplyWaitMs = 10000;
constexpr uint16_t kClientId = 1;  // the one the benchmark's hello names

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
  // Each search and its result set get numbers of their own.
  const uint32_t conversation = nextConversation_++;
  const uint32_t bitmap = nextConversation_++;
  wire::SearchCommand search;
  search.conversation = conversation;
  search.mode = 1;
  search.database = kDatabaseConversation;
  search.hbm = bitmap;
  if (query.field != 0) search.field = static_cast<int16_t>(query.field);
  if (!query.expression.empty()) {
    search.flags |= wire::kSearchExpression;
    search.texts.push_back(query.expression);
  }
  search.texts.insert(search.texts.end(), query.terms.begin(), query.terms.end());
  // The engine takes commands in order, so the search follows the set it
  // fills without waiting for the set's status: one round trip a query,
  // as a client that pipelines its requests makes. Both go into the link
  // in one write, which wakes the engine once for the two.
  std::string both = std::move(closing_);
  closing_.clear();
  both += probe::CommandBytes(probe::EmptySetCommand(bitmap, kDatabaseConversation), kClientId);
  both += probe::CommandBytes(wire::BuildSearchCommand(search), kClientId);
  const bool sent = link_.send(both);
  if (!sent) {
    error_ = "the link refused the search";
    return false;
  }
  bool setMade = false;
  std::optional<std::vector<uint32_t>> found;
  while (!setMade || !found) {
    const std::vector<uint8_t> reply = link_.receiveMessage(kReplyWaitMs);
    if (reply.empty()) {
      error_ = "no reply";
      return false;
    }
    const uint32_t to = wire::replyConversation(reply);
    const uint16_t number = wire::messageNumber(reply);
    if (to != bitmap && to != conversation) continue;
    if (number == wire::S_FAIL) {
      error_ = "status " + std::to_string(wire::FailCodeOr(reply, -1));
      return false;
    }
    if (to == bitmap && number == wire::S_STATUS) {
      const std::optional<wire::StatusReply> status = wire::ParseStatusReply(reply);
      if (!status || status->status != 0) {
        error_ = "the result set was refused";
        return false;
      }
      setMade = true;
    } else if (to == conversation && number == wire::S_FINAL_BITMAP_DATA) {
      const std::optional<wire::BitmapDataReply> data = wire::ParseBitmapDataReply(reply);
      if (data) found = probe::RecordsOfBitmapBody(data->body);
      if (!found) {
        error_ = "the result does not read";
        return false;
      }
    }
  }
  // The client is done with the set once it has its records: it closes it
  // as a client would, with the next query's write (a close has no reply).
  closing_ =
      probe::CommandBytes(wire::BuildConversationCommand(wire::C_CONV_CLOSE, bitmap), kClientId);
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
