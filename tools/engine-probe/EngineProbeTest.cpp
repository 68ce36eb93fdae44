#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <map>
#include <optional>
#include <vector>

#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/LinkLayout.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DatabaseDescription.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::probe {
namespace {

// How long a test waits for a reply, a close or the engine's end. Only a
// guard against a hang, never a speed bound: a loaded machine or a
// sanitized build may take seconds over what usually takes milliseconds.
constexpr uint32_t kPatienceMs = 60000;

// Each test registers the built engine in its own registry and talks to
// it as the client does.
class EngineProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
    ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
    CoInitialize(nullptr);
  }
  void TearDown() override { CoUninitialize(); }
};

std::vector<uint8_t> hello(uint16_t clientId, uint32_t helloNumber) {
  return wire::BuildHelloCommand(clientId, helloNumber, "probe test", 1);
}

std::vector<uint8_t> command(uint16_t number, uint32_t conversation, uint16_t clientId) {
  return wire::MessageWriter::command(number, conversation).finish(clientId);
}

uint16_t numberOf(const std::vector<uint8_t>& m) {
  return m.size() >= 8 ? getLe16(m.data() + 6) : 0;
}
uint16_t clientOf(const std::vector<uint8_t>& m) { return m.size() >= 2 ? getLe16(m.data()) : 0; }
uint32_t conversationOf(const std::vector<uint8_t>& m) {
  return m.size() >= 14 ? getLe32(m.data() + 10) : 0;
}

// Opens a link and a session with client id 1.
void openSession(ProbeLink& link, uint16_t clientId = 1) {
  ASSERT_EQ(link.open(), S_OK);
  ASSERT_TRUE(link.sendMessage(hello(clientId, 77)));
  ASSERT_TRUE(wire::ParseHelloReply(link.receiveMessage(kPatienceMs)).has_value());
}

TEST_F(EngineProbe, HelloIsAnsweredWithBannerLevelAndOptions) {
  ProbeLink link;
  ASSERT_EQ(link.open(), S_OK);
  const pid_t engine = link.enginePid();
  ASSERT_TRUE(link.sendMessage(hello(5, 4242)));
  const std::vector<uint8_t> reply = link.receiveMessage(kPatienceMs);
  const std::optional<wire::HelloReply> parsed = wire::ParseHelloReply(reply);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(clientOf(reply), 5);
  EXPECT_EQ(parsed->helloNumber, 4242u);
  EXPECT_EQ(parsed->protocolLevel, 22u);
  EXPECT_EQ(parsed->options, 4u);
  EXPECT_EQ(reply.size(), parsed->banner.size() + 31);
  EXPECT_EQ(parsed->banner.rfind("Norvane Engine Version 3.0 (Build 152)\n", 0), 0u)
      << parsed->banner;
  EXPECT_NE(parsed->banner.find("\nproxy: "), std::string::npos);
  link.close();
  EXPECT_TRUE(WaitForProcessEnd(engine, kPatienceMs));
}

TEST_F(EngineProbe, ServerRequestsUnknownCommandsAndBadBodies) {
  ProbeLink link;
  openSession(link);
  // C_REQFILELIST: S_END alone, with or without its flag word.
  ASSERT_TRUE(link.sendMessage(command(wire::C_REQFILELIST, 10, 1)));
  ASSERT_TRUE(
      link.sendMessage(wire::MessageWriter::command(wire::C_REQFILELIST, 11).u32(1).finish(1)));
  for (uint32_t conversation : {10u, 11u}) {
    const std::vector<uint8_t> end = link.receiveMessage(kPatienceMs);
    EXPECT_EQ(numberOf(end), wire::S_END);
    EXPECT_EQ(end.size(), 14u);
    EXPECT_EQ(conversationOf(end), conversation);
  }
  // An unknown opening command: S_FAIL 229; an unknown other one: nothing,
  // so the next reply is that of the request after it.
  ASSERT_TRUE(link.sendMessage(command(wire::C_DOWNLOAD_START, 12, 1)));
  const std::vector<uint8_t> fail = link.receiveMessage(kPatienceMs);
  ASSERT_EQ(numberOf(fail), wire::S_FAIL);
  ASSERT_EQ(fail.size(), 20u);
  EXPECT_EQ(conversationOf(fail), 12u);
  EXPECT_EQ(getLe32(fail.data() + 14), 229u);
  ASSERT_TRUE(link.sendMessage(command(wire::C_DOWNLOAD_GETDATA, 13, 1)));
  // C_REQFILEDESC whose name length reaches past the message: dropped as
  // invalid format, no reply.
  ASSERT_TRUE(link.sendMessage(
      wire::MessageWriter::command(wire::C_REQFILEDESC, 14).u32(40).u32(0).finish(1)));
  // C_REQFILEDESC of a file that does not exist: S_FAIL 10.
  ASSERT_TRUE(link.sendMessage(wire::MessageWriter::command(wire::C_REQFILEDESC, 15)
                                   .u32(9)
                                   .bytes("/nowhere/", 9)
                                   .finish(1)));
  const std::vector<uint8_t> missing = link.receiveMessage(kPatienceMs);
  ASSERT_EQ(numberOf(missing), wire::S_FAIL);
  EXPECT_EQ(conversationOf(missing), 15u);
  EXPECT_EQ(getLe32(missing.data() + 14), 10u);
  link.close();
}

// Creates a database of format version 4 holding the description.
void MakeDatabase(const std::string& path, const std::string& description) {
  DataFile* f = nullptr;
  ASSERT_EQ(OpenDataFile(&f, path.c_str(), kRoleDatabase, kOpenCreate | (1u << kOpenLayoutShift),
                         nullptr, 0, nullptr, nullptr, kStatusOk),
            kStatusOk);
  f->deleteOnClose_ = false;
  f->header_.version = 4;
  f->header_.headerDirty = true;
  ASSERT_EQ(EnsureSlotEntries(*f, 9), kStatusOk);
  if (!description.empty()) {
    ASSERT_TRUE(WriteDescription(f, description.data(), static_cast<uint32_t>(description.size())));
  }
  ASSERT_EQ(DataFile::flush(f), kStatusOk);
  DataFile::release(f);
}

TEST_F(EngineProbe, FileDescriptionOfPresentAndAbsentDatabases) {
  const std::string folder = testing_env::makeTempFolder();
  const std::string described(700, 'd');
  MakeDatabase(folder + "/letters.fil", "Letters 1850-1870, " + described);
  MakeDatabase(folder + "/plain.fil", "");
  ProbeLink link;
  openSession(link);
  struct Case {
    std::string name;  // the extension is replaced by "fil"
    uint16_t reply;
    std::string text;  // or the S_FAIL code as a number
  } cases[] = {
      {folder + "/letters.fmt", wire::S_FINAL_STRING, "Letters 1850-1870, " + described},
      {folder + "/plain", wire::S_FINAL_STRING, ""},
      {folder + "/absent.fil", wire::S_FAIL, "10"},
  };
  uint32_t conversation = 40;
  for (const Case& c : cases) {
    ++conversation;
    ASSERT_TRUE(link.sendMessage(wire::MessageWriter::command(wire::C_REQFILEDESC, conversation)
                                     .u32(static_cast<uint32_t>(c.name.size()))
                                     .bytes(c.name.data(), c.name.size())
                                     .finish(1)));
    const std::vector<uint8_t> reply = link.receiveMessage(kPatienceMs);
    ASSERT_EQ(numberOf(reply), c.reply) << c.name;
    EXPECT_EQ(conversationOf(reply), conversation);
    ASSERT_GE(reply.size(), 18u);
    if (c.reply == wire::S_FAIL) {
      EXPECT_EQ(std::to_string(getLe32(reply.data() + 14)), c.text);
      continue;
    }
    const uint32_t length = getLe32(reply.data() + 14);
    ASSERT_EQ(reply.size(), 19u + length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 18), length), c.text);
    EXPECT_EQ(reply[18 + length], 0);
  }
  link.close();
}

TEST_F(EngineProbe, CommandTooShortForItsDescriptorClosesTheLink) {
  ProbeLink link;
  openSession(link);
  const pid_t engine = link.enginePid();
  // C_REQFILEDESC needs 22 bytes: its name length field.
  ASSERT_TRUE(
      link.sendMessage(wire::MessageWriter::command(wire::C_REQFILEDESC, 3).u16(0).finish(1)));
  EXPECT_TRUE(link.waitClosed(kPatienceMs));
  link.close();
  EXPECT_TRUE(WaitForProcessEnd(engine, kPatienceMs));
}

TEST_F(EngineProbe, TwoClientsOnOneLinkGetTheirOwnReplies) {
  ProbeLink link;
  openSession(link, 7);
  ASSERT_TRUE(link.sendMessage(hello(9, 78)));
  const std::vector<uint8_t> second = link.receiveMessage(kPatienceMs);
  EXPECT_EQ(clientOf(second), 9);
  ASSERT_TRUE(link.sendMessage(command(wire::C_REQFILELIST, 100, 9)));
  ASSERT_TRUE(link.sendMessage(command(wire::C_REQFILELIST, 200, 7)));
  std::map<uint32_t, uint16_t> clientByConversation;
  for (int i = 0; i < 2; ++i) {
    const std::vector<uint8_t> end = link.receiveMessage(kPatienceMs);
    ASSERT_EQ(numberOf(end), wire::S_END);
    clientByConversation[conversationOf(end)] = clientOf(end);
  }
  EXPECT_EQ(clientByConversation[100], 9);
  EXPECT_EQ(clientByConversation[200], 7);
  link.close();
}

TEST_F(EngineProbe, GoodbyeBehindThreeCommandsRunsLastAndTheLinkEnds) {
  ProbeLink link;
  openSession(link);
  const pid_t engine = link.enginePid();
  std::string batch;
  for (uint32_t conversation : {1u, 2u, 3u}) {
    const std::vector<uint8_t> m = command(wire::C_REQFILELIST, conversation, 1);
    batch.append(m.begin(), m.end());
  }
  const std::vector<uint8_t> goodbye = command(wire::C_GOODBYE, 0, 1);
  batch.append(goodbye.begin(), goodbye.end());
  ASSERT_TRUE(link.send(batch));
  for (uint32_t conversation : {1u, 2u, 3u}) {
    const std::vector<uint8_t> end = link.receiveMessage(kPatienceMs);
    EXPECT_EQ(numberOf(end), wire::S_END);
    EXPECT_EQ(conversationOf(end), conversation);
  }
  // The last client left: the link closes and the engine ends with it.
  EXPECT_TRUE(link.waitClosed(kPatienceMs));
  link.close();
  EXPECT_TRUE(WaitForProcessEnd(engine, kPatienceMs));
}

// More commands in one send than the ring to the engine holds, with more
// replies than the ring back holds: the send goes on as the engine reads,
// taking in replies while it waits for room, and the replies then come
// whole and in order however the reads cut them (14-byte replies, so that
// heads fall across the ends of reads and held bytes are moved to the front
// of the room), the first taken as raw bytes, the rest as messages, and
// nothing beyond them.
TEST_F(EngineProbe, BurstBeyondBothRingsIsSentWholeAndItsRepliesComeInOrder) {
  ProbeLink link;
  openSession(link);
  constexpr uint32_t kCommands = 5000;  // 70,000 bytes, each way
  std::string batch;
  for (uint32_t conversation = 1; conversation <= kCommands; ++conversation) {
    const std::vector<uint8_t> m = command(wire::C_REQFILELIST, conversation, 1);
    batch.append(m.begin(), m.end());
  }
  ASSERT_GT(batch.size(), size_t{link::kEngineRingSize});
  ASSERT_TRUE(link.send(batch, kPatienceMs));
  const std::string first = link.receive(14, kPatienceMs);
  ASSERT_EQ(first.size(), 14u);
  const std::vector<uint8_t> firstBytes(first.begin(), first.end());
  EXPECT_EQ(numberOf(firstBytes), wire::S_END);
  EXPECT_EQ(conversationOf(firstBytes), 1u);
  for (uint32_t conversation = 2; conversation <= kCommands; ++conversation) {
    const std::vector<uint8_t> end = link.receiveMessage(kPatienceMs);
    ASSERT_EQ(numberOf(end), wire::S_END) << "reply " << conversation;
    ASSERT_EQ(end.size(), 14u);
    ASSERT_EQ(conversationOf(end), conversation);
  }
  std::vector<uint8_t> more;
  EXPECT_EQ(link.receiveWire(&more, 0), WireReceive::kTimedOut);
  link.close();
}

TEST_F(EngineProbe, TwoLinksKeepTheEngineUntilBothAreGone) {
  ProbeLink first, second;
  openSession(first);
  openSession(second);
  const pid_t engine = first.enginePid();
  EXPECT_EQ(second.enginePid(), engine);
  EXPECT_NE(first.counter(), second.counter());
  first.close();
  ASSERT_TRUE(second.sendMessage(command(wire::C_REQFILELIST, 5, 1)));
  EXPECT_EQ(numberOf(second.receiveMessage(kPatienceMs)), wire::S_END);
  EXPECT_FALSE(WaitForProcessEnd(engine, 200));
  second.close();
  EXPECT_TRUE(WaitForProcessEnd(engine, kPatienceMs));
}

TEST_F(EngineProbe, KilledClientEndsItsLinkAndTheEngine) {
  const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
  int toProbe[2], fromProbe[2];
  ASSERT_EQ(::pipe(toProbe), 0);
  ASSERT_EQ(::pipe(fromProbe), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(toProbe[0], 0);
    ::dup2(fromProbe[1], 1);
    ::execl(probe.c_str(), probe.c_str(), "hold", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toProbe[0]);
  ::close(fromProbe[1]);
  FILE* output = ::fdopen(fromProbe[0], "r");
  int engine = 0;
  char line[256];
  while (engine == 0 && std::fgets(line, sizeof line, output) != nullptr)
    std::sscanf(line, "ready %d", &engine);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::fclose(output);
  ::close(toProbe[1]);
  ASSERT_GT(engine, 0);
  EXPECT_TRUE(WaitForProcessEnd(engine, kPatienceMs));
}

struct InvokeCase {
  const char* name;
  int argumentCount;
  int textArgument;  // index given as a text that is no number, or -1
  HRESULT expected;
  UINT expectedIndex;
};

class EngineProbeInvoke : public EngineProbe, public ::testing::WithParamInterface<InvokeCase> {};

TEST_P(EngineProbeInvoke, RefusesWhatIsNoLinkStartOfTheCaller) {
  link::MemoryCommunication memory;
  uint32_t pid, ticks, counter;
  ASSERT_EQ(memory.initClient(&pid, &ticks, &counter), 0);
  IDispatch* engine = nullptr;
  ASSERT_EQ(CreateEngineObject(&engine), S_OK);
  const uint32_t values[] = {GetParam().expected == E_ACCESSDENIED ? pid + 1 : pid, ticks, counter};
  std::vector<VARIANT> arguments;
  for (int i = 0; i < GetParam().argumentCount; ++i) {
    arguments.push_back(IntegerArgument(values[i]));
    if (i == GetParam().textArgument) {
      arguments.back().vt = VT_BSTR;
      arguments.back().bstrVal = SysAllocString(u"seven");
    }
  }
  UINT index = 0xFFFFFFFF;
  EXPECT_EQ(InvokeStartLink(engine, arguments, &index), GetParam().expected);
  EXPECT_EQ(index, GetParam().expectedIndex);
  engine->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, EngineProbeInvoke,
    ::testing::Values(InvokeCase{"TwoArguments", 2, -1, DISP_E_BADPARAMCOUNT, 0xFFFFFFFF},
                      InvokeCase{"TextThatIsNoNumber", 3, 1, DISP_E_TYPEMISMATCH, 1},
                      InvokeCase{"AnotherProcessId", 3, -1, E_ACCESSDENIED, 0xFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane::probe
