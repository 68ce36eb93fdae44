#include "Engine/service/CommandDescriptor.h"

#include <cstdio>
#include <map>
#include <new>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

struct Registry {
  std::map<uint16_t, const CommandDescriptor*> byNumber;
  std::vector<const CommandDescriptor*> index;  // built on the first lookup
};

Registry& registry() {
  static Registry r;
  return r;
}

void buildIndex(Registry& r) {
  const uint16_t largest = r.byNumber.empty() ? 0 : r.byNumber.rbegin()->first;
  r.index.assign(size_t{largest} + 1, &TheDefaultDescriptor());
  for (const auto& [number, descriptor] : r.byNumber) r.index[number] = descriptor;
}

// The index as a lookup reads it, a plain pointer and count: null until
// the first lookup after a registration builds it. Every command is looked
// up twice (its length as its head is read, then its run), so a lookup is
// a compare and a load, without the registry's first-use check.
const CommandDescriptor* const* builtIndex = nullptr;
size_t builtIndexSize = 0;

[[gnu::noinline]] void buildLookupIndex() {
  Registry& r = registry();
  if (r.index.empty()) buildIndex(r);
  builtIndex = r.index.data();
  builtIndexSize = r.index.size();
}

}  // namespace

std::unique_ptr<Queued> DefaultDescriptor::execute(Client& client, MessageBytes message) const {
  return std::unique_ptr<Queued>(new (std::nothrow)
                                     QueuedCommand(&client, this, std::move(message)));
}

std::string DefaultDescriptor::describe(const MessageBytes& message) const {
  wire::MessageReader reader(message.data(), MessageTotal(message));
  char buffer[255];
  std::snprintf(buffer, sizeof buffer, "%s(%d)",
                wire::MessageName(reader.u16(wire::kNumberOffset).value_or(0)),
                static_cast<int32_t>(reader.u32(wire::kCommandConversationOffset).value_or(0)));
  return buffer;
}

bool DefaultDescriptor::checkFormat(const MessageBytes& message) const {
  return MessageTotal(message) >= wire::kCommandHeaderSize;
}

bool DefaultDescriptor::checkLength(uint32_t length) const {
  return length >= wire::kCommandHeaderSize && length <= kUnknownCommandMaxLength;
}

const CommandDescriptor& TheDefaultDescriptor() {
  static const DefaultDescriptor d;
  return d;
}

void RegisterDescriptor(const CommandDescriptor* descriptor) {
  Registry& r = registry();
  r.byNumber[descriptor->number()] = descriptor;
  r.index.clear();
  builtIndex = nullptr;
  builtIndexSize = 0;
}

const CommandDescriptor& FindDescriptor(int number) {
  const int16_t n = static_cast<int16_t>(number);
  if (n < 0) return TheDefaultDescriptor();
  if (builtIndex == nullptr) buildLookupIndex();
  if (static_cast<size_t>(n) >= builtIndexSize) return TheDefaultDescriptor();
  return *builtIndex[static_cast<size_t>(n)];
}

std::vector<uint16_t> RegisteredNumbers() {
  std::vector<uint16_t> numbers;
  for (const auto& entry : registry().byNumber) numbers.push_back(entry.first);
  return numbers;
}

bool CheckCommandLength(uint16_t number, uint32_t length) {
  return FindDescriptor(number).checkLength(length);
}

namespace {

// The entry of a complete command (null when it was handled at once, refused
// or dropped): dropped while the client is disconnected by force; else the
// trailer is taken off the total length and the descriptor executes it.
std::unique_ptr<Queued> ExecuteCommand(Client& client, const CommandDescriptor& descriptor,
                                       MessageBytes message) {
  if (client.disconnectState() != Client::kConnected) return nullptr;
  if (message.size() < wire::kHeadSize) return nullptr;
  uint8_t* head = message.data();
  if ((getLe16(head + wire::kFlagsOffset) & wire::kFlagTrailer) != 0) {
    const uint32_t total = getLe32(head + wire::kTotalLengthOffset);
    putLe32(head + wire::kTotalLengthOffset,
            total >= wire::kTrailerSize ? total - wire::kTrailerSize : 0);
  }
  return descriptor.execute(client, std::move(message));
}

const CommandDescriptor& DescriptorOf(const MessageBytes& message) {
  return FindDescriptor(
      message.size() >= wire::kFlagsOffset ? getLe16(message.data() + wire::kNumberOffset) : 0);
}

}  // namespace

void DispatchCommand(Client& client, const CommandDescriptor& descriptor, MessageBytes message) {
  client.enqueue(ExecuteCommand(client, descriptor, std::move(message)));
}

void DispatchCommand(Client& client, MessageBytes message) {
  const CommandDescriptor& descriptor = DescriptorOf(message);
  DispatchCommand(client, descriptor, std::move(message));
}

void RunCommand(Client& client, MessageBytes message) {
  const CommandDescriptor& descriptor = DescriptorOf(message);
  client.accept(ExecuteCommand(client, descriptor, std::move(message)));
}

}  // namespace norvane::engine
