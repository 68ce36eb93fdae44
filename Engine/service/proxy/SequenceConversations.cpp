// The custom sequence's definition on the format-file conversation
// (C_SEQUENCE_CUSTOM_GET, C_SEQUENCE_CUSTOM_SET), the notices of its state,
// and the command rows of the sequence conversations.

#include <iterator>
#include <new>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/ProxyLONGCOMMAND.h"
#include "Engine/service/proxy/DataFileNotices.h"
#include "Engine/service/proxy/ProxyConversations.h"
#include "Engine/service/proxy/RecordRights.h"
#include "Engine/service/proxy/SequenceCommands.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/SequenceMessages.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {

namespace {

// The profile right that lets a client change the custom sequence.
constexpr uint32_t kRightSetCustomSequence = 128;
// Passed to LowLogMaskEnabled to decide whether answering C_SEQUENCE_CUSTOM_GET also dumps the
// order cache.
constexpr uint32_t kLogMaskSequence = 20;

// Null when the conversation has no database or that database has no data file; the GET handler
// then falls back to the format file and the SET handler leaves the order cache out.
DataFile* LinkedDataFile(const ProxyFMTFILE& formats) {
  return formats.database_ != nullptr ? formats.database_->dataFile_ : nullptr;
}

// Answers with the list from the linked data file's order cache or, without a data file, with the
// format file's default sequence packed here as a 16-bit count and 16-bit keys. With neither, the
// list stays empty and the reply still goes out.
bool GetCustomSequenceRun(ConvObject& conversation, CommandEntry&) {
  auto& formats = static_cast<ProxyFMTFILE&>(conversation);
  // NotifyCustomSequenceChangedOthers looks for this mark. It is set before the list is built, so
  // it stays set even when memory runs out and no reply is sent.
  formats.fmtState_ |= kFmtStateCustomSequenceSent;
  std::vector<uint8_t> list;
  try {
    if (DataFile* file = LinkedDataFile(formats)) {
      EnsureOrderCacheLoaded(file);
      // The call with null gives only the size; the second call fills the buffer, so the cache
      // must not change between the two.
      list.resize(file->orderCache_.list(nullptr));
      file->orderCache_.list(list.data());
      if (LowLogMaskEnabled(kLogMaskSequence)) file->orderCache_.dump();
    } else if (FmtFile* formatFile = formats.formatFile()) {
      std::vector<uint16_t> keys;
      const uint32_t n = ReadDefaultSequence(formatFile, &keys);
      // Three keys take 2 + 3 * 2 = 8 bytes, the keys standing at offsets 2, 4 and 6. The resize
      // zeroes the bytes, so a key the loop does not reach is sent as 0.
      list.resize(2 + size_t{n} * 2);
      putLe16(list.data(), static_cast<uint16_t>(n));
      for (uint32_t i = 0; i < n && i < keys.size(); ++i)
        putLe16(list.data() + 2 + size_t{i} * 2, keys[i]);
    }
  } catch (const std::bad_alloc&) {
    return true;
  }
  std::vector<uint8_t> reply =
      wire::BuildSequenceCustomReply(formats.number(), list.data(), list.size());
  SendBuilt(formats.client(), std::move(reply));
  return true;
}

// Stores a client's sequence in the order cache when a data file is linked, then in the format
// file, then tells the other conversations. A missing format file, a missing right or a list that
// does not parse ends it before anything changes, without a reply.
bool SetCustomSequenceRun(ConvObject& conversation, CommandEntry& entry) {
  auto& formats = static_cast<ProxyFMTFILE&>(conversation);
  FmtFile* formatFile = formats.formatFile();
  if (formatFile == nullptr ||
      CheckProfileOption(formats.profile_.get(), kRightSetCustomSequence) != kStatusOk) {
    return true;
  }
  const std::optional<std::vector<uint16_t>> keys =
      wire::ParseSequenceCustomSetCommand(entry.message().data(), MessageTotal(entry.message()));
  if (!keys) return true;
  const uint16_t n = static_cast<uint16_t>(keys->size());
  if (DataFile* file = LinkedDataFile(formats)) {
    EnsureOrderCacheLoaded(file);
    // An entry without keys would end the cache's table and hide every
    // order after it: an empty list only clears the format file's.
    if (n > 0) file->orderCache_.setCustom(n, keys->data(), kOrderNone - 1, nullptr);
  }
  // The request has no reply: a sequence not written is logged, and the
  // others are told of the cache's, which changed.
  if (const Status written = WriteDefaultSequence(formatFile, n, keys->data());
      written != kStatusOk) {
    ClientLog(formats.client()->logTag(), 1, 0, "C_SEQUENCE_CUSTOM_SET(%d)=%d",
              static_cast<int32_t>(formats.number()), StatusCode(written));
  }
  NotifyCustomSequenceChangedOthers(formats);
  return true;
}

// Serves both the C_SEQUENCE_BUILD and the C_SEQUENCE_BUILD_ONEFIELD rows. When memory runs out
// the nothrow new gives null, so the result is an empty pointer, as with the two creators below.
std::unique_ptr<LongQueuedCommand> CreateOneField(Client& client, const TableDescriptor& descriptor,
                                                  MessageBytes message) {
  return std::unique_ptr<LongQueuedCommand>(
      new (std::nothrow) SequenceBuildCommand(&client, &descriptor, std::move(message)));
}

std::unique_ptr<LongQueuedCommand> CreateCustom(Client& client, const TableDescriptor& descriptor,
                                                MessageBytes message) {
  return std::unique_ptr<LongQueuedCommand>(
      new (std::nothrow) CustomSequenceCommand(&client, &descriptor, std::move(message)));
}

std::unique_ptr<LongQueuedCommand> CreateOrderDatabase(Client& client,
                                                       const TableDescriptor& descriptor,
                                                       MessageBytes message) {
  return std::unique_ptr<LongQueuedCommand>(
      new (std::nothrow) OrderDatabaseCommand(&client, &descriptor, std::move(message)));
}

// The keys of a request lie inside it.
BodyRule KeysRule(uint32_t countOffset, uint32_t keysOffset) {
  // Count and keys are both 16-bit values: a count of 5 at countOffset claims the 10 bytes from
  // keysOffset on. The count is limited to kMaxSortKeys.
  BodyRule rule;
  rule.kind = BodyRule::kCountedEntries;
  rule.fieldSize = 2;
  rule.fieldOffset = countOffset;
  rule.dataOffset = keysOffset;
  rule.limit = wire::kMaxSortKeys;
  rule.entrySize = 2;
  return rule;
}

}  // namespace

// Only the state of the first cache entry decides: below kOrderCurrent gives 1, kOrderCurrent or
// above gives 0. A null file or a cache without entries also gives 0.
uint16_t CustomSequenceFreshValue(DataFile* file) {
  if (file == nullptr) return 0;
  const std::vector<OrderEntryView> entries = file->orderCache_.entries();
  if (entries.empty()) return 0;
  return entries.front().state >= kOrderCurrent ? 0 : 1;
}

void NotifyCustomSequenceFresh(DataFile* file) {
  if (file == nullptr) return;
  const uint16_t value = CustomSequenceFreshValue(file);
  ForEachDataFileConversation(file, [value](ProxyLFCB& database) {
    if (database.customFreshSent_ == value) return;
    std::vector<uint8_t> notice = wire::BuildSequenceCustomFreshReply(database.number(), value);
    // The value is remembered only when SendBuilt reports success, so a notice that failed is
    // tried again on the next call, while one that went out is not repeated until the value
    // changes.
    if (SendBuilt(database.client(), std::move(notice))) database.customFreshSent_ = value;
  });
  if (file->orderCache_.customChanged_) NotifyCustomSequenceChanged(file);
}

// Tells the open format-file conversations on the same FmtFile that still carry the sent mark. The
// setter is left out because it made the change itself.
void NotifyCustomSequenceChangedOthers(const ProxyFMTFILE& setter) {
  FmtFile* formatFile = setter.formatFile();
  if (formatFile == nullptr) return;
  std::vector<ProxyFMTFILE*> asked;
  ForEachConversation([&](ConvObject& o) {
    if (&o == &setter || o.type() != kConvTypeFormatFile || !o.isOpen() || o.isFinishedAtAll())
      return;
    auto& other = static_cast<ProxyFMTFILE&>(o);
    if (other.formatFile() == formatFile && (other.fmtState_ & kFmtStateCustomSequenceSent) != 0) {
      asked.push_back(&other);
    }
  });
  // Sending waits until the walk is over, so nothing done while sending can disturb the walk
  // through the conversations.
  for (ProxyFMTFILE* other : asked) {
    // Clearing the mark limits these notices to one per fetch: after one GET, two sets in a row by
    // another client bring one notice, and the next comes only after a new GET.
    other->fmtState_ &= ~kFmtStateCustomSequenceSent;
    std::vector<uint8_t> notice = wire::BuildSequenceCustomChangedReply(other->number());
    SendBuilt(other->client(), std::move(notice));
  }
}

void RegisterSequenceCommands() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The one-field builds hold and act for nothing: closing their own
  // conversation does not stop them.
  CommandRow custom = LongCommandRow(wire::C_SEQUENCE_BUILD_CUSTOM, "C_SEQUENCE_BUILD_CUSTOM",
                                     wire::kCustomBuildKeysOffset, kHoldsParent | kActsForOwn,
                                     kRefersOwn | kRefersBody, CreateCustom);
  // The length given to the row ends where the keys begin, so this rule is what holds the keys to
  // the message's size.
  custom.rules[0] = KeysRule(wire::kCustomBuildCountOffset, wire::kCustomBuildKeysOffset);
  CommandRow set =
      OnOwnConversationRow(wire::C_SEQUENCE_CUSTOM_SET, "C_SEQUENCE_CUSTOM_SET",
                           kConvTypeFormatFile, SetCustomSequenceRun, wire::kCustomSetKeysOffset);
  set.rules[0] = KeysRule(wire::kCustomSetCountOffset, wire::kCustomSetKeysOffset);
  const CommandRow rows[] = {
      LongCommandRow(wire::C_SEQUENCE_BUILD, "C_SEQUENCE_BUILD", wire::kSequenceBuildLength, 0, 0,
                     CreateOneField),
      LongCommandRow(wire::C_SEQUENCE_BUILD_ONEFIELD, "C_SEQUENCE_BUILD_ONEFIELD",
                     wire::kOneFieldLength, 0, 0, CreateOneField),
      custom,
      LongCommandRow(wire::C_ORDER_DATABASE, "C_ORDER_DATABASE", wire::kOrderDatabaseLength,
                     kHoldsParent | kActsForOwn, kRefersOwn | kRefersBody, CreateOrderDatabase),
      LongCommandRow(wire::C_SEQUENCE_CUSTOM_REFRESH, "[1167]", wire::kOrderDatabaseLength,
                     kHoldsParent | kActsForOwn, kRefersOwn | kRefersBody, CreateOrderDatabase),
      OnOwnConversationRow(wire::C_SEQUENCE_CUSTOM_GET, "C_SEQUENCE_CUSTOM_GET",
                           kConvTypeFormatFile, GetCustomSequenceRun),
      set,
  };
  RegisterCommandRows(rows, std::size(rows));
}

}  // namespace norvane::engine
