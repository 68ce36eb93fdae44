/*
 * Tests that registered commands stay inside messages cut short, that body rules accept and reject
 * at their exact limits, and that descriptor lookup, kept entry blocks, message names and the
 * hello exchange behave as expected. For the cut messages, builds without AddressSanitizer replace
 * the global operator new and delete, so that one chosen block ends at an inaccessible page. Each
 * command then runs in a forked child, and the parent reads from a pipe how far it got.
 */
#include "Engine/service/CommandTable.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Engine/service/Client.h"
#include "Engine/service/EngineClients.h"
#include "Engine/service/HelloExchange.h"
#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/ForkedPeer.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with the macro tested above, Clang through __has_feature. Either
// way the replaced allocation functions are left out.
#define NORVANE_ADDRESS_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVANE_ADDRESS_CHECKS 1
#endif
#endif

namespace {

// A message a test cuts must end where a read past it faults, in every
// build: AddressSanitizer checks every byte; without it, the block of the
// size a thread asked for with GuardNextBlockOfSize is placed directly before
// an inaccessible page (the only block so placed at a time).
thread_local std::size_t t_guardedSize = 0;
// Non-null while a guarded block is live, which also keeps a second one from being placed. It is
// atomic because operator delete compares against it on whatever thread frees memory.
std::atomic<void*> g_guardedData{nullptr};
void* g_guardedMap = nullptr;
std::size_t g_guardedMapSize = 0;

// The request stays armed until this thread allocates exactly n bytes while no guarded block is
// live.
void GuardNextBlockOfSize(std::size_t n) { t_guardedSize = n; }

bool IsGuarded(const void* p) {
#if defined(NORVANE_ADDRESS_CHECKS)
  (void)p;
  return true;
#else
  return p != nullptr && p == g_guardedData.load();
#endif
}

#if !defined(NORVANE_ADDRESS_CHECKS)
// With 4096-byte pages and n = 40, one data page and one guard page are mapped and the block
// starts at offset 4056, so byte 40 is the first to fault. The address has no particular
// alignment, which suits byte buffers only.
void* GuardedBlock(std::size_t n) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t dataPages = (n + page - 1) / page;
  const std::size_t mapSize = (dataPages + 1) * page;
  void* map = ::mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  char* end = static_cast<char*>(map) + dataPages * page;
  if (::mprotect(end, page, PROT_NONE) != 0) {
    ::munmap(map, mapSize);
    return nullptr;
  }
  // The map and its size are stored before the data pointer, since operator delete uses them as
  // soon as the pointer matches.
  g_guardedMap = map;
  g_guardedMapSize = mapSize;
  g_guardedData.store(end - n);
  return end - n;
}
#endif

}  // namespace

#if !defined(NORVANE_ADDRESS_CHECKS)
// The program's allocation functions: malloc's, but for the one guarded block.
void* operator new(std::size_t n) {
  if (n != 0 && n == t_guardedSize && g_guardedData.load() == nullptr) {
    // Disarmed first, so the request serves one allocation only. If the mapping fails, malloc
    // serves the block and IsGuarded then reports false.
    t_guardedSize = 0;
    if (void* block = GuardedBlock(n)) return block;
  }
  // malloc may return null for 0 bytes, which would look like running out of memory.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  if (p != nullptr && p == g_guardedData.load()) {
    ::munmap(g_guardedMap, g_guardedMapSize);
    // Cleared only after the unmapping: a null here lets operator new place another block and
    // overwrite the map and its size.
    g_guardedData.store(nullptr);
    return;
  }
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#endif

namespace norvane::engine {
namespace {

class NullPort final : public ClientLink {
 public:
  void queueReply(MessagePtr message, const uint8_t*) override {
    replies.push_back(std::move(message->bytes));
  }
  void readIncoming() override {}
  void sendQueued() override {}
  void suspendReading() override {}
  void resumeReading() override {}
  void addClient(Client*) override {}
  void removeClient(Client*) override {}
  Client* findClient(uint16_t) override { return nullptr; }
  void busy() override {}
  void idle() override {}
  void addOptions(uint32_t) override {}
  void markClosing() override {}
  void closeNow() override { ++closes; }
  std::vector<std::vector<uint8_t>> replies;
  int closes = 0;
};

// A well-formed example of a registered command: a body whose length
// fields all fit, padded to 64 bytes.
std::vector<uint8_t> exampleOf(uint16_t number) {
  wire::MessageWriter writer = wire::MessageWriter::command(number, 1);
  // The length 5 matches the five characters of the name. For the other commands the zero padding
  // makes length and count fields read as 0 and supplies terminators.
  if (number == wire::C_REQFILEDESC) writer.u32(5).bytes("a.fil", 5);
  while (writer.size() < 64) writer.u8(0);
  return writer.finish(1);
}

std::vector<uint8_t> cut(const std::vector<uint8_t>& message, size_t length) {
  // The iterator range gives one allocation of exactly length bytes, which is what
  // GuardNextBlockOfSize waits for. length must not exceed the message's size.
  std::vector<uint8_t> part(message.begin(), message.begin() + static_cast<long>(length));
  // The 32-bit length at offsets 2 to 5 is rewritten to agree with the cut; below 6 bytes the
  // field is not whole.
  if (length >= 6) putLe32(part.data() + 2, static_cast<uint32_t>(length));
  return part;
}

TEST(CommandTable, EveryRegisteredCommandCutAtEveryLengthIsRefusedOrRunsInsideIt) {
  RegisterServiceCommands();
  EngineClients handler;
  for (uint16_t number : RegisteredNumbers()) {
    SCOPED_TRACE(wire::MessageName(number));
    const CommandDescriptor& descriptor = FindDescriptor(number);
    const std::vector<uint8_t> whole = exampleOf(number);
    EXPECT_FALSE(descriptor.checkLength(17));
    // Each command runs in a child, which reports every length before it
    // dispatches it: a read past the message ends the child at that length.
    testing_peer::ForkedPeer child([&](int reportFd, int) {
      try {
        for (size_t length = 10; length <= whole.size(); ++length) {
          if (!descriptor.checkLength(static_cast<uint32_t>(length))) continue;
          NullPort port;
          Client client(1, handler, &port, nullptr);
          // Armed after the port and client are built, so that none of their allocations takes the
          // guard. The block must be freed before the next length, or that cut finds the slot
          // taken and the child returns 2.
          GuardNextBlockOfSize(length);
          std::vector<uint8_t> part = cut(whole, length);
          if (!IsGuarded(part.data())) return 2;
          testing_peer::WriteValue(reportFd, static_cast<uint32_t>(length));
          // Moving the vector hands over the same buffer, so the guard page still follows the
          // message while it is handled.
          DispatchCommand(client, descriptor, std::move(part));
          client.run();
        }
        return 0;
      } catch (...) {
        return 3;  // not into the test program's own run
      }
    });
    uint32_t length = 0;
    // Reads until the pipe ends; the last value is the length the child was working on when it
    // stopped.
    for (uint32_t value = 0; child.read(&value);) length = value;
    const int result = child.wait();
    EXPECT_NE(result, 2) << "the cut message was not placed before a guard page";
    EXPECT_EQ(result, 0) << "the command failed on a message cut to " << length << " bytes";
  }
}

struct BodyCase {
  const char* name;
  uint32_t nameLength;
  size_t bytesAfter;  // bytes of name actually sent
  bool wellFormed;
};

TEST(CommandTable, FileDescriptionNameMustLieInsideTheMessage) {
  RegisterServiceCommands();
  const CommandDescriptor& d = FindDescriptor(wire::C_REQFILEDESC);
  // 22 is the 18 bytes before the body plus the 4-byte name length.
  EXPECT_FALSE(d.checkLength(21));
  EXPECT_TRUE(d.checkLength(22));
  // NameCutShort needs 22 + 5 = 27 bytes and has 26. NameOverLimit sends all its bytes, so only
  // the limit of 512 can reject it, and 0xFFFFFFFF is read as -1.
  const BodyCase cases[] = {
      {"EmptyName", 0, 0, true},          {"WholeName", 5, 5, true},
      {"NameCutShort", 5, 4, false},      {"LongestName", 512, 512, true},
      {"NameOverLimit", 513, 513, false}, {"NegativeLength", 0xFFFFFFFF, 8, false},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    wire::MessageWriter writer = wire::MessageWriter::command(wire::C_REQFILEDESC, 1);
    writer.u32(c.nameLength);
    for (size_t i = 0; i < c.bytesAfter; ++i) writer.u8('a');
    EXPECT_EQ(d.checkFormat(writer.finish(1)), c.wellFormed);
  }
}

TEST(CommandTable, BodyRulesBoundCountsTextsAndTerminators) {
  auto message = [](std::initializer_list<uint8_t> body) {
    wire::MessageWriter writer = wire::MessageWriter::command(25, 1);
    for (uint8_t b : body) writer.u8(b);
    return writer.finish(1);
  };
  BodyRule counted;
  counted.kind = BodyRule::kCountedEntries;
  counted.fieldSize = 2;
  counted.fieldOffset = 18;
  counted.dataOffset = 20;
  counted.entrySize = 2;
  counted.limit = 100;
  // The body starts at offset 18, so the total is 24 and two entries end exactly there; a count of
  // 3 would end at 26.
  EXPECT_TRUE(CheckBodyRule(counted, message({2, 0, 1, 0, 2, 0})));
  EXPECT_FALSE(CheckBodyRule(counted, message({3, 0, 1, 0, 2, 0})));
  EXPECT_TRUE(CheckBodyRule(counted, message({0xFF, 0xFF})));  // negative: none
  EXPECT_FALSE(CheckBodyRule(counted, message({2})));          // the count itself cut
  BodyRule path;
  path.kind = BodyRule::kLengthPrefixed;
  path.fieldOffset = 18;
  path.dataOffset = 22;
  path.limit = 512;
  path.zeroTerminated = true;
  // The terminator is expected at 22 + 2 = 24. The next two cases end before that offset or hold
  // 'c' there.
  EXPECT_TRUE(CheckBodyRule(path, message({2, 0, 0, 0, 'a', 'b', 0})));
  EXPECT_FALSE(CheckBodyRule(path, message({2, 0, 0, 0, 'a', 'b'})));
  EXPECT_FALSE(CheckBodyRule(path, message({2, 0, 0, 0, 'a', 'b', 'c'})));
  BodyRule text;
  text.kind = BodyRule::kZeroAfter;
  text.dataOffset = 20;
  // The search starts at offset 20, past both 'x' bytes, and finds the 0 at 21.
  EXPECT_TRUE(CheckBodyRule(text, message({'x', 'x', 'y', 0})));
  EXPECT_FALSE(CheckBodyRule(text, message({'x', 'x', 'y', 'z'})));
}

// Lookups read an index built at the first lookup after a registration: a
// number registered after a lookup, and one registered again, are found
// as last registered by the next lookup.
TEST(CommandTable, ALookupAfterARegistrationFindsTheLatestDescriptor) {
  RegisterServiceCommands();
  constexpr uint16_t kLateNumber = 32001;
  const CommandRow row = BasicCommandRow(kLateNumber, "C_LATE_TEST", EntryKind::kServer, 18);
  for (int registration = 0; registration < 2; ++registration) {
    SCOPED_TRACE(registration);
    // This lookup makes sure the index exists before the registration, so the next one must notice
    // the change. The old descriptor stays allocated after it is replaced, so comparing addresses
    // is sound.
    const CommandDescriptor* before = &FindDescriptor(kLateNumber);
    RegisterCommandRows(&row, 1);
    const CommandDescriptor& after = FindDescriptor(kLateNumber);
    EXPECT_NE(&after, before);
    EXPECT_EQ(after.number(), kLateNumber);
    EXPECT_NE(&FindDescriptor(wire::C_GOODBYE), &TheDefaultDescriptor());
  }
}

TEST(CommandTable, UnregisteredNumbersFindTheDefaultDescriptor) {
  RegisterServiceCommands();
  for (int number : {0, 1241, 243, 40000, 32767}) {
    EXPECT_EQ(&FindDescriptor(number), &TheDefaultDescriptor()) << number;
  }
  EXPECT_NE(&FindDescriptor(wire::C_GOODBYE), &TheDefaultDescriptor());
  const CommandDescriptor& d = TheDefaultDescriptor();
  EXPECT_FALSE(d.checkLength(10));
  EXPECT_FALSE(d.checkLength(17));
  EXPECT_TRUE(d.checkLength(18));
  EXPECT_FALSE(d.checkLength(2001));
}

// The blocks a thread keeps for its entries: however many live at once
// (more than are kept), and however they come back, no block is handed to
// two live entries.
TEST(CommandTable, KeptEntryBlocksAreNeverHandedOutTwice) {
  // Each round empties the list of 64 before it allocates anew. On release the 50 even blocks and
  // the first 14 odd ones fill the list, and the other 36 go to the heap.
  constexpr size_t kLive = 100;
  for (int round = 0; round < 3; ++round) {
    std::vector<void*> blocks;
    for (size_t i = 0; i < kLive; ++i) {
      blocks.push_back(CommandEntry::operator new(sizeof(CommandEntry), std::nothrow));
      ASSERT_NE(blocks.back(), nullptr);
    }
    std::vector<void*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "round " << round;
    // Every second one back first, then the rest: the kept list fills and
    // overflows in another order each time.
    for (size_t i = 0; i < kLive; i += 2)
      CommandEntry::operator delete(blocks[i], sizeof(CommandEntry));
    for (size_t i = 1; i < kLive; i += 2)
      CommandEntry::operator delete(blocks[i], sizeof(CommandEntry));
  }
}

TEST(MessageNames, NamesAndUnnamedNumbers) {
  EXPECT_STREQ(wire::MessageName(wire::C_HALLO), "C_HALLO");
  EXPECT_STREQ(wire::MessageName(wire::S_SEQUENCE_CUSTOM_CHANGED), "S_SEQUENCE_CUSTOM_CHANGED");
  EXPECT_STREQ(wire::MessageName(wire::C_GOODBYE), "C_GOODBYE");
  EXPECT_STREQ(wire::MessageName(wire::C_SEQUENCE_CUSTOM_REFRESH), "[1167]");
  EXPECT_STREQ(wire::MessageName(3), "[3]");
  size_t count = 0;
  wire::MessageNameTable(&count);
  // This count has to change with the name table whenever a name is added or removed.
  EXPECT_EQ(count, 193u);
}

struct HelloCase {
  const char* name;
  size_t keep;  // bytes of the standard C_HALLO kept (the name is 4 bytes)
  uint32_t version;
  uint32_t options;
};

TEST(HelloExchange, OptionalTailsReadAsZeroWhenAbsent) {
  const std::vector<uint8_t> full = wire::BuildHelloCommand(3, 99, "abcd", 0x01020304, 19);
  ASSERT_EQ(full.size(), 4u + 31);
  // The whole message is 35 bytes with its 4-byte name. Dropping the last 4 loses the options; one
  // byte less cuts the version, which then reads as 0 and not as a partial value. The client id
  // and hello number lie within the first 18 bytes.
  const HelloCase cases[] = {
      {"Whole", 35, 0x01020304, 19},
      {"NoOptionsWord", 31, 0x01020304, 0},
      {"VersionCut", 30, 0, 0},
      {"HeadOnly", 18, 0, 0},
  };
  for (const HelloCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HelloRequest hello = ParseHello(cut(full, c.keep));
    EXPECT_EQ(hello.clientId, 3);
    EXPECT_EQ(hello.helloNumber, 99u);
    EXPECT_EQ(hello.version, c.version);
    EXPECT_EQ(hello.options, c.options);
  }
}

TEST(HelloExchange, HelloMakesAClientAndAnswersSHallo) {
  EngineClients handler;
  auto owned = std::make_unique<NullPort>();
  // OnHello takes ownership of the port, so a plain pointer is kept to read the replies
  // afterwards.
  NullPort* port = owned.get();
  Client* client =
      OnHello(std::move(owned), handler, &handler, wire::BuildHelloCommand(6, 12, "x", 5, 16 | 3));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->options(), 16u);  // bits 1 and 2 cleared
  ASSERT_EQ(port->replies.size(), 1u);
  const auto reply = wire::ParseHelloReply(port->replies[0]);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(port->replies[0].size(), reply->banner.size() + 31);
  // The banner's length varies, so the offsets of the words behind it are counted from its end.
  EXPECT_EQ(getLe32(port->replies[0].data() + 19 + reply->banner.size()), 22u);
  EXPECT_EQ(getLe32(port->replies[0].data() + 23 + reply->banner.size()), 4u);
}

}  // namespace
}  // namespace norvane::engine
