#pragma once
// The command table: one row per registered command number, with its
// length rule, body checks, log mask, entry kind, conversation class and
// the conversation numbers its entry refers to. Each row becomes one
// descriptor. Rows are registered at start-up by the parts of the engine
// that carry out the commands (RegisterCommandRows); this file registers
// the link-level and server rows (RegisterServiceCommands).
//
// Every row's minimum length covers the fixed fields its handler reads, and
// its body rules bound every variable part (length fields, counts of
// entries, zero terminators) inside the received length; a message that
// fails them is dropped as "Invalid format" before it runs.
//
// REQUIRES: the engine's main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "Engine/service/CommandDescriptor.h"
#include "Engine/service/QueuedCommand.h"

namespace norvane::engine {

class ConvObject;
class CommandEntry;
class LongQueuedCommand;
class TableDescriptor;

enum class EntryKind {
  kAtOnce,    // execute does the work; nothing is queued
  kServer,    // a plain entry that answers without a conversation
  kOnOwn,     // acts on the conversation named at wire offset 14
  kOnParent,  // acts on the conversation named at wire offset 18
  kOpens,     // carries a new conversation numbered from wire offset 14
  kGoodbye,   // queues the QueuedGoodbye
  kLong,      // a long command: its entry and a new ProxyLONGCOMMAND
              // numbered from wire offset 14; it runs in time slices
};

// A bound on one variable part of a body; all offsets are wire offsets and
// `total` is the total length with the trailer taken off.
struct BodyRule {
  enum Kind : uint8_t {
    kNone,
    // A length n at fieldOffset (fieldSize 2 or 4, signed): 0 <= n <= limit
    // and dataOffset + n <= total; with zeroTerminated also a 0 byte at
    // dataOffset + n inside the message.
    kLengthPrefixed,
    // A count c at fieldOffset (signed; 0 or less is none): c <= limit and
    // dataOffset + c * entrySize <= total.
    kCountedEntries,
    // A 0 byte somewhere from dataOffset to the end of the message.
    kZeroAfter,
  };
  Kind kind = kNone;
  uint8_t fieldSize = 4;
  bool zeroTerminated = false;
  uint32_t fieldOffset = 0;
  uint32_t dataOffset = 0;
  uint32_t limit = 0;
  uint32_t entrySize = 0;
};

bool CheckBodyRule(const BodyRule& rule, const MessageBytes& message);

// The numbers an entry refers to (column Refers).
inline constexpr uint8_t kRefersOwn = 1;   // wire offset 14
inline constexpr uint8_t kRefersBody = 2;  // wire offset 18
inline constexpr uint8_t kRefers22 = 4;    // wire offset 22
// The conversations an entry holds during a queue scan.
inline constexpr uint8_t kHoldsParent = 1;  // the one named at wire offset 18
inline constexpr uint8_t kHoldsTarget = 2;  // the one named at wire offset 14
// Long commands: the entry acts for its own conversation, so closing or
// cancelling that conversation drops the entry without a reply.
inline constexpr uint8_t kActsForOwn = 4;
// The entry writes the conversation named at wire offset 14 and supersedes
// an earlier write of it that nobody read (ClaimSupersede).
inline constexpr uint8_t kSupersedesTarget = 8;

inline constexpr int32_t kNoConversationType = -1;

using AtOnceFn = void (*)(Client& client, const MessageBytes& message);
using ServerRunFn = bool (*)(CommandEntry& entry);
using ConversationRunFn = bool (*)(ConvObject& conversation, CommandEntry& entry);
using CreateConversationFn = ConvObject* (*)(Client& client, uint32_t number);
using DescribeFn = std::string (*)(const MessageBytes& message);
// Long commands: builds the command's entry (null when out of memory).
using CreateLongFn = std::unique_ptr<LongQueuedCommand> (*)(Client& client,
                                                            const TableDescriptor& descriptor,
                                                            MessageBytes message);

struct CommandRow {
  uint16_t number = 0;
  const char* name = "";
  uint32_t minLength = 18;
  uint32_t maxLength = kCommandMaxLength;
  std::array<BodyRule, 3> rules{};
  uint32_t logMask = 8;
  EntryKind kind = EntryKind::kServer;
  int32_t conversationType = kNoConversationType;
  uint8_t refers = 0;
  uint8_t holds = 0;
  AtOnceFn atOnce = nullptr;
  ServerRunFn serverRun = nullptr;
  // On own and on parent: the conversation's operation; opens: the opening
  // operation, true when the open succeeded.
  ConversationRunFn conversationRun = nullptr;
  CreateConversationFn create = nullptr;
  DescribeFn describe = nullptr;  // null: "%d %s" with number and name
  bool highVolume = false;
  CreateLongFn createLong = nullptr;
};

// Column Refers of the row: true when the entry's message names the number.
bool RowRefersTo(const CommandRow& row, const QueuedCommand& entry, uint32_t number);
// Claims the conversations the row's holds bits name: reads of the parent
// and the target, a superseding write of the target.
void HoldRowConversations(const CommandRow& row, QueuedCommand& entry);

// The descriptor of one row.
class TableDescriptor final : public CommandDescriptor {
 public:
  explicit TableDescriptor(const CommandRow& row) : CommandDescriptor(row.number), row_(row) {}
  std::unique_ptr<Queued> execute(Client& client, MessageBytes message) const override;
  std::string describe(const MessageBytes& message) const override;
  bool isHighVolume() const override { return row_.highVolume; }
  bool checkFormat(const MessageBytes& message) const override;
  bool checkLength(uint32_t length) const override;
  const CommandRow& row() const { return row_; }

 private:
  std::unique_ptr<Queued> executeOpening(Client& client, MessageBytes message) const;
  std::unique_ptr<Queued> executeLong(Client& client, MessageBytes message) const;
  // A command that would make a second conversation with a number in use:
  // S_FAIL 227 and the client is refused. True when refused.
  bool refuseNumberInUse(Client& client, uint32_t number) const;
  CommandRow row_;
};

// The entry every table row builds (kinds server, on own, on parent,
// opens); long rows build their own LongQueuedCommand.
class CommandEntry final : public QueuedCommand {
 public:
  CommandEntry(Client* client, const TableDescriptor* descriptor, MessageBytes message);
  ~CommandEntry() override;

  // A thread keeps the blocks of entries run to their end for its next
  // ones (as many as a client's pipelined requests make at once): a
  // request's entry then costs no trip to the heap. Null when memory runs
  // out.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block, size_t size) noexcept;
  // For a constructor that throws after the nothrow new.
  static void operator delete(void* block, const std::nothrow_t&) noexcept {
    operator delete(block, sizeof(CommandEntry));
  }

  bool run() override;
  void holdConversations() override;
  bool opensConversation() const override { return row_.kind == EntryKind::kOpens; }
  bool refersTo(uint32_t conversation) const override;
  std::string name() const override { return row_.name; }
  std::string describeInto() const override { return label(); }
  void onLogged() override;

  // The conversation number at wire offset 18 (0 when absent).
  uint32_t parentNumber() const;
  // Opening entries: the conversation they carry until its open succeeded.
  void setNewConversation(ConvObject* conversation) { newConversation_ = conversation; }
  ConvObject* newConversation() const { return newConversation_; }
  const CommandRow& row() const { return row_; }

 private:
  const CommandRow& row_;
  ConvObject* newConversation_ = nullptr;
};

// A row with the number, name, kind and least length given and every other
// column at its default: what each row builder starts from.
CommandRow BasicCommandRow(uint16_t number, const char* name, EntryKind kind,
                           uint32_t minLength = 18);
// A row of that kind on conversations of that type, run by run and
// referring as the bits say.
CommandRow ConversationRow(uint16_t number, const char* name, uint32_t minLength, EntryKind kind,
                           int32_t type, ConversationRunFn run, uint8_t refers = 0);
// A row acting on the open conversation of that type named at wire offset
// 14 (which it refers to), with at least minLength bytes.
CommandRow OnOwnConversationRow(uint16_t number, const char* name, int32_t type,
                                ConversationRunFn run, uint32_t minLength = 18);
// The same for a command that changes that conversation: its entry holds
// it, so that a close or goodbye the client sends right after the command
// (which it may, as the command has no reply) lets the command run first.
CommandRow OnOwnWriteRow(uint16_t number, const char* name, int32_t type, ConversationRunFn run,
                         uint32_t minLength = 18);
// A row acting on the open conversation of that type named at wire offset
// 18 (the parent, which its entry holds while it waits), with at least
// minLength bytes; its replies go to the request's own number at 14.
CommandRow OnParentConversationRow(uint16_t number, const char* name, int32_t type,
                                   ConversationRunFn run, uint32_t minLength = 22,
                                   uint8_t refers = kRefersBody);
// A row whose entry carries a new conversation made by create, numbered
// from wire offset 14; the parent named at 18 is held while it waits.
CommandRow OpeningConversationRow(uint16_t number, const char* name, int32_t type,
                                  CreateConversationFn create, ConversationRunFn run,
                                  uint32_t minLength = 22);

// A long command's row: its entry and a ProxyLONGCOMMAND numbered from
// wire offset 14, holding and referring as the bits say.
CommandRow LongCommandRow(uint16_t number, const char* name, uint32_t minLength, uint8_t holds,
                          uint8_t refers, CreateLongFn create);
// Registers one descriptor per row (rows are copied).
void RegisterCommandRows(const CommandRow* rows, size_t count);
// The rows of the link-level and server commands; called once at start-up
// (further calls do nothing).
void RegisterServiceCommands();

}  // namespace norvane::engine
