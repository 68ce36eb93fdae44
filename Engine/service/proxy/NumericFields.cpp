/*
 * Turns the kind of each field into one bit and passes the bits on to the file's conversations.
 * UpdateNumericFields settles undecided kinds through the word index, packs the bits into the
 * state on the DataFile and starts the sending when they differ. Each conversation keeps a copy of
 * what it was sent, which SendNumericFields compares with to hold back repeats.
 */
#include "Engine/service/proxy/NumericFields.h"

#include <algorithm>
#include <cstring>

#include "Engine/service/ClientReplies.h"
#include "Engine/service/proxy/DataFileNotices.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/WordIndexQueries.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

enum KindClass : uint8_t { kNotNumeric, kNumeric, kUndecided };

// The class of each of the 16 kinds (the four kind bits).
constexpr KindClass kKindClasses[16] = {
    kNotNumeric, kNumeric,    kNotNumeric, kNotNumeric, kUndecided,  kUndecided,
    kNotNumeric, kNotNumeric, kNotNumeric, kUndecided,  kNotNumeric, kUndecided,
    kUndecided,  kUndecided,  kUndecided,  kUndecided,
};

KindClass classOf(uint8_t kind) { return kKindClasses[kind & 15]; }

size_t bitBytes(size_t count) { return (count + 7) / 8; }

// Asks the word index about every undecided field; false when the index
// cannot be read (the kinds are left as they are).
bool decideKinds(DataFile* file, NumericFieldState& state) {
  DataFileWordIndex index(file);
  if (index.attach() != kStatusOk) return false;
  for (size_t f = 0; f < state.kinds.size(); ++f) {
    uint8_t& kind = state.kinds[f];
    if (classOf(kind) != kUndecided) continue;
    const int numbersOnly = FieldHoldsNumbersOnly(index.index(), static_cast<uint16_t>(f));
    // A negative answer settles the field at kind 0, which the table classes as not numeric, so
    // later passes skip it.
    if (numbersOnly < 0)
      kind = 0;
    else if (numbersOnly == 0)
      kind = static_cast<uint8_t>((kind | kFieldKindWordAdded) & ~kFieldKindWordRemoved);
    else
      kind = kFieldKindNumberAdded;
  }
  return true;
}

}  // namespace

void GrowNumericFields(DataFile* file, uint16_t count) {
  if (file == nullptr) return;
  NumericFieldState& state = file->numericFields_;
  if (state.kinds.size() >= count) return;
  // Fields already known keep their kinds; kind 12 is undecided in the table, so the next update
  // asks the index about the new ones.
  state.kinds.resize(count, kNewFieldKind);
  state.computed = false;
}

void UpdateNumericFields(DataFile* file) {
  if (file == nullptr || file->numericFields_.computed) return;
  NumericFieldState& state = file->numericFields_;
  state.computed = true;
  if (!decideKinds(file, state)) return;
  std::vector<uint8_t> bits(bitBytes(state.kinds.size()), 0);
  for (size_t f = 0; f < state.kinds.size(); ++f) {
    // Field f is bit f % 8 of byte f / 8, so field 9 sets 0x02 in the second byte.
    if (classOf(state.kinds[f]) == kNumeric)
      bits[f / 8] = static_cast<uint8_t>(bits[f / 8] | (1u << (f % 8)));
  }
  // The length counts too: going from 8 to 9 fields adds a byte, which is a change even when field
  // 8 is not numeric.
  if (bits == state.bits) return;
  state.bits = std::move(bits);
  ForEachDataFileConversation(file, [](ProxyLFCB& database) { SendNumericFields(database); });
}

void SendNumericFields(ProxyLFCB& database) {
  const DataFile* file = database.dataFile_;
  if (file == nullptr || (database.noticeFlags_ & kNoticeNumericFieldsUnacknowledged) != 0) return;
  const NumericFieldState& state = file->numericFields_;
  if (state.kinds.empty() || state.bits.empty()) return;
  const uint16_t count = static_cast<uint16_t>(std::min<size_t>(state.kinds.size(), 0xFFFF));
  const size_t bytes = bitBytes(count);
  // A conversation told of 9 fields is sent to again at 10, though both take two bytes and the
  // bytes may be equal.
  if (database.numericCountSent_ >= count && database.numericBitsSent_.size() >= bytes &&
      std::equal(state.bits.begin(), state.bits.begin() + static_cast<ptrdiff_t>(bytes),
                 database.numericBitsSent_.begin())) {
    return;
  }
  MessagePtr notice = AllocMessage(database.client(), wire::S_NUMERIC_FIELDS, 0,
                                   wire::kNumericFieldsBitsOffset - wire::kReplyHeaderSize + bytes);
  // No memory leaves the sent copy and the flag untouched, so a later call tries again.
  if (notice == nullptr) return;
  uint8_t* m = notice->data();
  putLe32(m + wire::kReplyConversationOffset, database.number());
  putLe16(m + wire::kNumericFieldsCountOffset, count);
  std::memcpy(m + wire::kNumericFieldsBitsOffset, state.bits.data(), bytes);
  Send(database.client(), std::move(notice));
  database.numericBitsSent_.assign(state.bits.begin(),
                                   state.bits.begin() + static_cast<ptrdiff_t>(bytes));
  database.numericCountSent_ = count;
  database.noticeFlags_ |= kNoticeNumericFieldsUnacknowledged;
}

void AcknowledgeNumericFields(ProxyLFCB& database) {
  // Cleared first, since SendNumericFields returns at once while the flag is set.
  database.noticeFlags_ &= static_cast<uint8_t>(~kNoticeNumericFieldsUnacknowledged);
  SendNumericFields(database);
}

void AnnounceNumericFields(ProxyLFCB& database) {
  // The update may already send to this conversation, and the flag then stops the second call.
  // When the bits are unchanged the update sends nothing, and only the second call reaches a new
  // conversation.
  UpdateNumericFields(database.dataFile_);
  SendNumericFields(database);
}

}  // namespace norvane::engine
