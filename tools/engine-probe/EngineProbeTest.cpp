#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/testing/TestEnvironment.h"
#include "tools/engine-probe/ProbeLink.h"

namespace norvane::probe {
namespace {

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

TEST_F(EngineProbe, LinkComesUpAndAMessageOfNoClientEndsIt) {
  ProbeLink link;
  ASSERT_EQ(link.open(), S_OK);
  const pid_t engine = link.enginePid();
  ASSERT_GT(engine, 0);
  EXPECT_NE(engine, ::getpid());
  // A greeting is taken and the link stays; a command of no client ends it.
  ASSERT_TRUE(link.send(HelloMessage("probe")));
  EXPECT_FALSE(link.waitClosed(200));
  ASSERT_TRUE(link.send(CommandOfNoClient()));
  EXPECT_TRUE(link.waitClosed());
  EXPECT_TRUE(WaitForProcessEnd(engine, 10000));
}

TEST_F(EngineProbe, SessionEndStopsTheEngineWithALinkOpen) {
  ProbeLink link;
  ASSERT_EQ(link.open(), S_OK);
  const pid_t engine = link.enginePid();
  ASSERT_EQ(::kill(engine, SIGTERM), 0);
  EXPECT_TRUE(WaitForProcessEnd(engine, 10000));
  EXPECT_TRUE(link.waitClosed());
}

TEST_F(EngineProbe, MessageShorterThanACommandHeadEndsTheLink) {
  ProbeLink link;
  ASSERT_EQ(link.open(), S_OK);
  const pid_t engine = link.enginePid();
  std::string bytes = HelloMessage("x");
  bytes[2] = 17;  // total length below the 18-byte command head
  bytes[3] = bytes[4] = bytes[5] = 0;
  ASSERT_TRUE(link.send(bytes));
  EXPECT_TRUE(link.waitClosed());
  EXPECT_TRUE(WaitForProcessEnd(engine, 10000));
}

TEST_F(EngineProbe, TwoLinksKeepTheEngineUntilBothAreGone) {
  ProbeLink first, second;
  ASSERT_EQ(first.open(), S_OK);
  ASSERT_EQ(second.open(), S_OK);
  const pid_t engine = first.enginePid();
  EXPECT_EQ(second.enginePid(), engine);
  EXPECT_NE(first.counter(), second.counter());
  first.close();
  ASSERT_TRUE(second.send(HelloMessage("second")));
  EXPECT_FALSE(second.waitClosed(200));
  EXPECT_FALSE(WaitForProcessEnd(engine, 200));
  second.close();
  EXPECT_TRUE(WaitForProcessEnd(engine, 10000));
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
  while (engine == 0 && std::fgets(line, sizeof line, output) != nullptr) std::sscanf(line, "ready %d", &engine);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::fclose(output);
  ::close(toProbe[1]);
  ASSERT_GT(engine, 0);
  EXPECT_TRUE(WaitForProcessEnd(engine, 10000));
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
    ::testing::Values(InvokeCase {"TwoArguments", 2, -1, DISP_E_BADPARAMCOUNT, 0xFFFFFFFF},
                      InvokeCase {"TextThatIsNoNumber", 3, 1, DISP_E_TYPEMISMATCH, 1},
                      InvokeCase {"AnotherProcessId", 3, -1, E_ACCESSDENIED, 0xFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane::probe
