#pragma once
// Command descriptors and their registry. Every command number the engine
// understands has one descriptor, which says whether a message of that
// length may be read, checks a complete message's body, describes it for
// the log and turns it into a queue entry (or handles it at once). Numbers
// nobody registered find the default descriptor, whose plain entry answers
// them as unknown.
//
// Registration happens at start-up, before the first link is accepted; a
// registration after the first lookup rebuilds the index.
//
// REQUIRES: the engine's main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "Engine/service/QueuedCommand.h"

namespace norvane::engine {

class Client;

// Longest message a descriptor accepts unless it says otherwise: a command
// the client sends in chunks is at most 1 MiB; an unknown number at most
// what any ring message may be.
inline constexpr uint32_t kCommandMaxLength = 1u << 20;
inline constexpr uint32_t kUnknownCommandMaxLength = 2000;

class CommandDescriptor {
 public:
  explicit CommandDescriptor(uint16_t number) : number_(number) {}
  virtual ~CommandDescriptor() = default;
  CommandDescriptor(const CommandDescriptor&) = delete;
  CommandDescriptor& operator=(const CommandDescriptor&) = delete;

  // Takes the message. Returns the entry to queue, or null when the
  // message was handled at once or refused (it is then freed).
  virtual std::unique_ptr<Queued> execute(Client& client, MessageBytes message) const = 0;
  // The log text of the message.
  virtual std::string describe(const MessageBytes& message) const = 0;
  virtual bool isHighVolume() const = 0;
  // True when the body is well formed: every field it reads lies inside
  // the message.
  virtual bool checkFormat(const MessageBytes& message) const = 0;
  // The total length less a trailer; true when it may be read.
  virtual bool checkLength(uint32_t length) const = 0;

  uint16_t number() const { return number_; }

 private:
  uint16_t number_;
};

// The descriptor of numbers nobody registered.
class DefaultDescriptor final : public CommandDescriptor {
 public:
  DefaultDescriptor() : CommandDescriptor(0) {}
  std::unique_ptr<Queued> execute(Client& client, MessageBytes message) const override;
  std::string describe(const MessageBytes& message) const override;
  bool isHighVolume() const override { return false; }
  bool checkFormat(const MessageBytes& message) const override;
  // 18 bytes (a whole command header) up to 2,000.
  bool checkLength(uint32_t length) const override;
};

// Adds a descriptor (kept, never freed); a second one for a number
// replaces the first.
void RegisterDescriptor(const CommandDescriptor* descriptor);
// Never null; the number is read as a signed 16-bit value.
const CommandDescriptor& FindDescriptor(int number);
const CommandDescriptor& TheDefaultDescriptor();
// Every registered number, ascending.
std::vector<uint16_t> RegisteredNumbers();

// The link's length rule: the descriptor of the number decides.
bool CheckCommandLength(uint16_t number, uint32_t length);

// Hands one complete command to its client: dropped while the client is
// disconnected by force; else the trailer is taken off the total length,
// the descriptor executes it and its entry is queued.
void DispatchCommand(Client& client, const CommandDescriptor& descriptor, MessageBytes message);
void DispatchCommand(Client& client, MessageBytes message);
// The same for a command the link hands over: its entry goes to
// Client::accept, which runs it at once when the client is idle.
void RunCommand(Client& client, MessageBytes message);

}  // namespace norvane::engine
