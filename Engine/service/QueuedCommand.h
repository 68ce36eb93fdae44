#pragma once
// Entries of a client's command queue. `Queued` is the root; a
// `QueuedCommand` carries one command message (and, as the plain entry of a
// number nobody registered, answers it as unknown); a `QueuedGoodbye` ends
// the client when the queue reaches it. Command descriptors build classes
// derived from `QueuedCommand` for their commands.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace norvane::engine {

class Client;
class CommandDescriptor;

using MessageBytes = std::vector<uint8_t>;

// The total length a received message counts with: the header's value (the
// trailer taken off at dispatch), never more than the bytes held.
size_t MessageTotal(const MessageBytes& message);
// The 20-byte trailer a received command ends in (the reply-cache key of
// the reply the client holds for it), or null when the trailer flag is not
// set or the bytes behind the counted length do not hold it.
const uint8_t* RequestTrailer(const MessageBytes& message);

class Queued {
 public:
  Queued(Client* client, uint16_t number, uint32_t conversation,
         const CommandDescriptor* descriptor)
      : number_(number), conversation_(conversation), client_(client), descriptor_(descriptor) {}
  virtual ~Queued() = default;
  Queued(const Queued&) = delete;
  Queued& operator=(const Queued&) = delete;

  // The command's work: true when finished, false to be run again in a
  // later slice.
  virtual bool run() = 0;
  // During a queue scan: marks the conversations this entry needs as held,
  // and the one it acts for as owned by it.
  virtual void holdConversations() {}
  virtual bool isPaused() const { return false; }
  virtual bool opensConversation() const { return false; }
  // Whether a newer command that writes the same conversation may delete
  // this one before it runs: never for a command that creates its
  // conversation.
  virtual bool allowsSupersede() const { return !opensConversation(); }
  virtual bool refersTo(uint32_t /*conversation*/) const { return false; }
  virtual std::string name() const { return "Queued"; }
  virtual std::string describeInto() const;
  virtual std::string label() const { return describeInto(); }
  virtual std::string describe() const { return label(); }
  virtual bool isHighVolume() const { return false; }
  virtual bool isWellFormed() const { return true; }
  // Called after the entry's description was written to the log.
  virtual void onLogged() {}

  uint16_t number() const { return number_; }
  uint32_t conversation() const { return conversation_; }
  Client* client() const { return client_; }
  const CommandDescriptor* descriptor() const { return descriptor_; }
  int runCount() const { return runCount_; }
  bool deleteMarked() const { return deleteMark_; }
  void markForDeletion() { deleteMark_ = true; }

 private:
  friend class Client;
  uint16_t number_;
  uint32_t conversation_;
  Client* client_;
  const CommandDescriptor* descriptor_;
  Queued* next_ = nullptr;
  int runCount_ = 0;
  bool deleteMark_ = false;
};

class QueuedCommand : public Queued {
 public:
  // Takes the message; its length and one entry count towards the client's
  // queue totals until the entry is destroyed.
  QueuedCommand(Client* client, const CommandDescriptor* descriptor, MessageBytes message);
  ~QueuedCommand() override;

  // The unknown command: logged; numbers 1000-1999 are answered S_FAIL 229.
  bool run() override;
  std::string name() const override;
  std::string describeInto() const override;
  std::string label() const override;
  std::string describe() const override;
  bool isHighVolume() const override;
  bool isWellFormed() const override;

  bool hasMessage() const { return hasMessage_; }
  const MessageBytes& message() const { return message_; }

 private:
  MessageBytes message_;
  bool hasMessage_;
};

class QueuedGoodbye final : public Queued {
 public:
  explicit QueuedGoodbye(Client* client);
  // Removes the client from its link and marks it dead.
  bool run() override;
  std::string name() const override { return "QueuedGoodbye"; }
};

}  // namespace norvane::engine
