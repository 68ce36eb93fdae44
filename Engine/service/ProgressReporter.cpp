/*
 * Prepares a zero-filled reply once, with its number and conversation, and patches only the length
 * and the counter around each send. Derived classes write their own fields into the same bytes
 * between sends.
 */
#include "Engine/service/ProgressReporter.h"

#include <algorithm>

#include "Engine/service/ClientReplies.h"
#include "Engine/service/shared/Message.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

constexpr size_t kCounterOffset = 14;

}  // namespace

// Even a capacity of 0 gives 18 bytes, so the four counter bytes at 14 to 17 exist.
ProgressReporter::ProgressReporter(Client* client, uint32_t conversation, uint16_t replyNumber,
                                   size_t capacity)
    : client_(client), message_(std::max(capacity, kCounterOffset + 4), 0) {
  putLe16(message_.data() + wire::kNumberOffset, replyNumber);
  putLe32(message_.data() + wire::kReplyConversationOffset, conversation);
}

uint32_t ProgressReporter::reportCount() const { return getLe32(message_.data() + kCounterOffset); }

uint32_t ProgressReporter::conversation() const {
  return getLe32(message_.data() + wire::kReplyConversationOffset);
}

void ProgressReporter::send(size_t length) {
  length = std::min(length, message_.size());
  putLe32(message_.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(length));
  SendCopy(client_, message_.data(), length);
  // Raised only after the send, so the first report carries 0 and the second 1.
  putLe32(message_.data() + kCounterOffset, reportCount() + 1);
  pacer_.lastReport = ClientTicks();
  pacer_.lastCheck = pacer_.lastReport;
}

}  // namespace norvane::engine
