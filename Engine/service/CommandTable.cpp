/*
 * Turns rows of command data into descriptors that check, describe and carry out client messages.
 * Length and body are checked against the row's limits; execute then does the work at once, queues
 * a goodbye, or returns an entry that holds the message. That entry claims the conversations its
 * row names and, in run, calls the row's function, mostly on a conversation it looks up or
 * carries. Entries refer back to their descriptor's row, so descriptors stay allocated until the
 * process ends.
 */
#include "Engine/service/CommandTable.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/ClientReplies.h"
#include "Engine/service/Conversation.h"
#include "Engine/service/ConversationClaims.h"
#include "Engine/service/EngineLog.h"
#include "Engine/service/FileList.h"
#include "Engine/service/LongQueuedCommand.h"
#include "Engine/service/ProxyLONGCOMMAND.h"
#include "Engine/service/ThreadKept.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::engine {
namespace {

constexpr size_t kParentOffset = 18;
constexpr size_t kSecondBodyNumberOffset = 22;

wire::MessageReader readerOf(const MessageBytes& message) {
  // The reader is bounded by MessageTotal, not by the buffer's size, so trailer bytes do not count
  // as body.
  return wire::MessageReader(message.data(), MessageTotal(message));
}

uint32_t conversationNumberOf(const MessageBytes& message) {
  return readerOf(message).u32(wire::kCommandConversationOffset).value_or(0);
}

// A signed field of 2 or 4 bytes; nothing when it lies outside the message.
std::optional<int64_t> signedField(const wire::MessageReader& reader, size_t offset, uint8_t size) {
  // The casts carry the sign: the bytes FF FF are 65535 to u16 but -1 here, so the rules can tell
  // a negative length from a large one. Any size other than 2 is read as 4 bytes.
  if (size == 2) {
    auto v = reader.u16(offset);
    if (!v) return std::nullopt;
    return static_cast<int16_t>(*v);
  }
  auto v = reader.u32(offset);
  if (!v) return std::nullopt;
  return static_cast<int32_t>(*v);
}

}  // namespace

bool CheckBodyRule(const BodyRule& rule, const MessageBytes& message) {
  if (rule.kind == BodyRule::kNone) return true;
  const wire::MessageReader reader = readerOf(message);
  const uint64_t total = reader.size();
  switch (rule.kind) {
    case BodyRule::kNone:
      return true;
    case BodyRule::kLengthPrefixed: {
      const std::optional<int64_t> n = signedField(reader, rule.fieldOffset, rule.fieldSize);
      if (!n || *n < 0 || *n > rule.limit) return false;
      // The sum is taken in 64 bits so that it cannot wrap. With dataOffset 22 and n = 2, end is
      // 24: a total of 24 is enough without a terminator, while a zero-terminated field needs 25
      // bytes and a 0 at offset 24.
      const uint64_t end = uint64_t{rule.dataOffset} + static_cast<uint64_t>(*n);
      if (!rule.zeroTerminated) return end <= total;
      return end < total && reader.u8(end) == 0;
    }
    case BodyRule::kCountedEntries: {
      const std::optional<int64_t> c = signedField(reader, rule.fieldOffset, rule.fieldSize);
      if (!c) return false;
      const uint64_t count = *c > 0 ? static_cast<uint64_t>(*c) : 0;
      // Two entries of 2 bytes at dataOffset 20 need a total of 24; a count of 3 would need 26.
      // With no entries the message must still reach dataOffset.
      return count <= rule.limit && uint64_t{rule.dataOffset} + count * rule.entrySize <= total;
    }
    case BodyRule::kZeroAfter:
      // A message that ends at or before dataOffset never enters the loop and fails.
      for (uint64_t at = rule.dataOffset; at < total; ++at) {
        if (reader.data()[at] == 0) return true;
      }
      return false;
  }
  return false;
}

bool TableDescriptor::checkLength(uint32_t length) const {
  return length >= row_.minLength && length <= row_.maxLength;
}

bool TableDescriptor::checkFormat(const MessageBytes& message) const {
  // Tests the minimum again on MessageTotal, because checkLength judges only the number it is
  // given.
  if (MessageTotal(message) < row_.minLength) return false;
  for (const BodyRule& rule : row_.rules) {
    if (rule.kind != BodyRule::kNone && !CheckBodyRule(rule, message)) return false;
  }
  return true;
}

std::string TableDescriptor::describe(const MessageBytes& message) const {
  if (row_.describe != nullptr) return row_.describe(message);
  char buffer[255];
  std::snprintf(buffer, sizeof buffer, "%d %s", static_cast<int32_t>(conversationNumberOf(message)),
                wire::MessageName(number()));
  return buffer;
}

// A null result means there is nothing to queue: the work is done, the command was refused or
// memory ran out. The three kinds that break out of the switch share one entry class, and run
// tells them apart later by the same kind.
std::unique_ptr<Queued> TableDescriptor::execute(Client& client, MessageBytes message) const {
  switch (row_.kind) {
    case EntryKind::kAtOnce:
      if (row_.atOnce != nullptr) row_.atOnce(client, message);
      return nullptr;
    case EntryKind::kGoodbye:
      client.queueGoodbye();
      return nullptr;
    case EntryKind::kOpens:
      return executeOpening(client, std::move(message));
    case EntryKind::kLong:
      return executeLong(client, std::move(message));
    case EntryKind::kServer:
    case EntryKind::kOnOwn:
    case EntryKind::kOnParent:
      break;
  }
  return std::unique_ptr<Queued>(new (std::nothrow)
                                     CommandEntry(&client, this, std::move(message)));
}

bool TableDescriptor::refuseNumberInUse(Client& client, uint32_t number) const {
  if (FindConversationObject(&client, number) == nullptr) return false;
  // The parameter hides the method number(), so this->number() is the command's number and number
  // the conversation's.
  ClientLog(client.logTag(), 1, 0,
            "%s(%d): ERROR: object already exists. Client will be disconnected.",
            wire::MessageName(this->number()), static_cast<int32_t>(number));
  SendFail(&client, number, kStatusConversationInUse);
  client.refuse();
  return true;
}

// A long command's conversation is numbered like an opened one, so a number
// in use is refused the same way: two objects of one number would let a
// close or cancel reach the wrong one.
std::unique_ptr<Queued> TableDescriptor::executeLong(Client& client, MessageBytes message) const {
  if (refuseNumberInUse(client, conversationNumberOf(message)) || row_.createLong == nullptr)
    return nullptr;
  std::unique_ptr<LongQueuedCommand> entry = row_.createLong(client, *this, std::move(message));
  if (!entry || entry->conversationObject() == nullptr) return nullptr;
  return entry;
}

std::unique_ptr<Queued> TableDescriptor::executeOpening(Client& client,
                                                        MessageBytes message) const {
  const uint32_t number = conversationNumberOf(message);
  if (refuseNumberInUse(client, number)) return nullptr;
  // The entry is made before the conversation, so running out of memory here leaves no
  // conversation to undo. Once setNewConversation is called, the entry's destructor deletes the
  // conversation on every path that does not open it.
  std::unique_ptr<CommandEntry> entry(new (std::nothrow)
                                          CommandEntry(&client, this, std::move(message)));
  if (!entry || row_.create == nullptr) return nullptr;
  ConvObject* conversation = row_.create(client, number);
  if (conversation == nullptr) return nullptr;
  // Both flags stay clear while the entry waits; run sets the same two bits once the open has
  // succeeded.
  conversation->clearFlags(kConvOpen | kConvKept);
  entry->setNewConversation(conversation);
  return entry;
}

namespace {

// Entries' blocks a thread keeps for its next entries: a client that sends
// its requests without waiting has tens of them read at once.
void DropEntryBlock(void* block) { ::operator delete(block); }
using KeptEntryBlocks = ThreadKept<void, 64, DropEntryBlock>;

}  // namespace

// Takes the last kept block if there is one; other sizes, and threads without a list, use the
// heap. The two sources can be mixed because a kept block also came from ::operator new.
void* CommandEntry::operator new(size_t size, const std::nothrow_t&) noexcept {
  KeptEntryBlocks* kept = KeptEntryBlocks::mine();
  if (size == sizeof(CommandEntry) && kept != nullptr && kept->count() > 0)
    return kept->take(kept->count() - 1);
  return ::operator new(size, std::nothrow);
}

void CommandEntry::operator delete(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  KeptEntryBlocks* kept = KeptEntryBlocks::mine();
  // When keep returns true the list has the block; otherwise it goes back to the heap below. The
  // size test matches the one in operator new, so a kept block has room for a whole CommandEntry.
  if (size == sizeof(CommandEntry) && kept != nullptr && kept->keep(block)) return;
  ::operator delete(block);
}

// row_ is a reference into the descriptor, not a copy of the row, so the descriptor must outlive
// the entry.
CommandEntry::CommandEntry(Client* client, const TableDescriptor* descriptor, MessageBytes message)
    : QueuedCommand(client, descriptor, std::move(message)), row_(descriptor->row()) {}

// An opening entry's conversation goes with it unless its open succeeded.
CommandEntry::~CommandEntry() { delete newConversation_; }

// One matching column is enough. A body field past the end of the message reads as 0, so it can
// match only the number 0.
bool RowRefersTo(const CommandRow& row, const QueuedCommand& entry, uint32_t number) {
  const wire::MessageReader reader = readerOf(entry.message());
  if ((row.refers & kRefersOwn) != 0 && entry.conversation() == number) return true;
  if ((row.refers & kRefersBody) != 0 && reader.u32(kParentOffset).value_or(0) == number)
    return true;
  if ((row.refers & kRefers22) != 0 && reader.u32(kSecondBodyNumberOffset).value_or(0) == number)
    return true;
  return false;
}

// Each bit adds its own claim, so a row may claim both parent and target. kActsForOwn is also a
// holds bit but makes no claim here.
void HoldRowConversations(const CommandRow& row, QueuedCommand& entry) {
  if ((row.holds & kSupersedesTarget) != 0) ClaimSupersede(entry, entry.conversation());
  if ((row.holds & kHoldsParent) != 0)
    ClaimRead(entry, readerOf(entry.message()).u32(kParentOffset).value_or(0));
  if ((row.holds & kHoldsTarget) != 0) ClaimRead(entry, entry.conversation());
}

uint32_t CommandEntry::parentNumber() const {
  return readerOf(message()).u32(kParentOffset).value_or(0);
}

bool CommandEntry::refersTo(uint32_t number) const { return RowRefersTo(row_, *this, number); }

void CommandEntry::holdConversations() {
  if (newConversation_ != nullptr) newConversation_->owner = this;
  HoldRowConversations(row_, *this);
}

void CommandEntry::onLogged() {
  if (newConversation_ != nullptr) newConversation_->setFlags(kConvOpeningLogged);
}

bool CommandEntry::run() {
  switch (row_.kind) {
    case EntryKind::kServer:
      return row_.serverRun != nullptr ? row_.serverRun(*this) : true;
    case EntryKind::kOnOwn: {
      // The conversation is looked up when the entry runs, not when it was queued, as it may have
      // gone in between. If none is found, the row's function is not called and the result is
      // still true.
      ConvObject* target =
          FindConversation(client(), conversation(), row_.conversationType, number());
      if (target != nullptr && row_.conversationRun != nullptr)
        return row_.conversationRun(*target, *this);
      return true;
    }
    case EntryKind::kOnParent: {
      ConvObject* parent =
          FindConversation(client(), parentNumber(), row_.conversationType, number());
      if (parent == nullptr) {
        // The failure goes to the request's own number at offset 14, not to the parent that was
        // not found.
        SendFail(client(), conversation(), kStatusConversationNotOpen);
        return true;
      }
      return row_.conversationRun != nullptr ? row_.conversationRun(*parent, *this) : true;
    }
    case EntryKind::kOpens: {
      if (newConversation_ == nullptr || row_.conversationRun == nullptr) return true;
      // A failed open leaves newConversation_ set, so the destructor deletes the conversation. The
      // result of run is true either way.
      const bool opened = row_.conversationRun(*newConversation_, *this);
      if (opened) {
        newConversation_->setFlags(kConvOpen | kConvKept);
        newConversation_ = nullptr;  // the client's conversations hold it now
      }
      return true;
    }
    case EntryKind::kAtOnce:
    case EntryKind::kGoodbye:
    case EntryKind::kLong:
      break;
  }
  return true;
}

CommandRow BasicCommandRow(uint16_t number, const char* name, EntryKind kind, uint32_t minLength) {
  CommandRow row;
  row.number = number;
  row.name = name;
  row.minLength = minLength;
  row.kind = kind;
  return row;
}

CommandRow ConversationRow(uint16_t number, const char* name, uint32_t minLength, EntryKind kind,
                           int32_t type, ConversationRunFn run, uint8_t refers) {
  CommandRow row = BasicCommandRow(number, name, kind, minLength);
  row.conversationType = type;
  row.refers = refers;
  row.conversationRun = run;
  return row;
}

CommandRow OnOwnConversationRow(uint16_t number, const char* name, int32_t type,
                                ConversationRunFn run, uint32_t minLength) {
  return ConversationRow(number, name, minLength, EntryKind::kOnOwn, type, run, kRefersOwn);
}

CommandRow OnOwnWriteRow(uint16_t number, const char* name, int32_t type, ConversationRunFn run,
                         uint32_t minLength) {
  CommandRow row = OnOwnConversationRow(number, name, type, run, minLength);
  row.holds = kHoldsTarget;
  return row;
}

CommandRow OnParentConversationRow(uint16_t number, const char* name, int32_t type,
                                   ConversationRunFn run, uint32_t minLength, uint8_t refers) {
  CommandRow row = OnOwnConversationRow(number, name, type, run, minLength);
  // These three columns replace what the own-conversation row set; a leftover kRefersOwn would tie
  // the entry to the number at offset 14.
  row.kind = EntryKind::kOnParent;
  row.refers = refers;
  row.holds = kHoldsParent;
  return row;
}

CommandRow OpeningConversationRow(uint16_t number, const char* name, int32_t type,
                                  CreateConversationFn create, ConversationRunFn run,
                                  uint32_t minLength) {
  CommandRow row = OnParentConversationRow(number, name, type, run, minLength);
  // The parent row's holds and default refers stay in force, so the entry still claims and refers
  // to the conversation at offset 18.
  row.kind = EntryKind::kOpens;
  row.create = create;
  return row;
}

CommandRow LongCommandRow(uint16_t number, const char* name, uint32_t minLength, uint8_t holds,
                          uint8_t refers, CreateLongFn create) {
  CommandRow row = BasicCommandRow(number, name, EntryKind::kLong, minLength);
  row.conversationType = kLongCommandConversationType;
  row.holds = holds;
  row.refers = refers;
  row.createLong = create;
  return row;
}

void RegisterCommandRows(const CommandRow* rows, size_t count) {
  // Owned to the end of the process: a command in flight may still hold a
  // descriptor that a later registration of its number replaces.
  static std::vector<std::unique_ptr<TableDescriptor>> owned;
  for (size_t i = 0; i < count; ++i) {
    // The vector holds pointers, so a descriptor keeps its address when the vector grows. The
    // registered raw pointer and the row references in entries rely on that.
    owned.push_back(std::make_unique<TableDescriptor>(rows[i]));
    RegisterDescriptor(owned.back().get());
  }
}

}  // namespace norvane::engine
