#include "Engine/service/shared/ProbeLink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/service/shared/EngineClass.h"
#include "Engine/service/shared/MemoryCommunication.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/CreationGate.h"
#include "Platform/core/ForkedChildForTests.h"

namespace norvane::probe {
namespace {

using platform::testing::ForkedChild;

// An engine in this process for the client's start of a link: method 1
// brings up the engine's side of the counter it is given. Before that, when
// told to, another live process takes the mapping name of that counter, as
// an engine that made it for a dead client of this process's id after the
// client looked would have.
struct NearbyEngine {
  HRESULT startLink(DISPPARAMS* params) {
    const auto pid = static_cast<uint32_t>(params->rgvarg[0].lVal);
    const auto ticks = static_cast<uint32_t>(params->rgvarg[1].lVal);
    const auto counter = static_cast<uint32_t>(params->rgvarg[2].lVal);
    countersAsked.push_back(counter);
    if (squatNextCounter) {
      squatNextCounter = false;
      const std::string name = link::linkMappingName(pid, counter);
      squatter = std::make_unique<ForkedChild>([name](ForkedChild& parent) {
        platform::SharedMemory mapping;
        if (mapping.create(name, 4096) != platform::kErrorSuccess) return 1;
        parent.send('c');
        parent.receive(60000);
        return 0;
      });
      if (squatter->receive() != 'c') return E_FAIL;
    }
    auto side = std::make_unique<link::MemoryCommunication>([](uint32_t, uint32_t, uintptr_t) {});
    const int32_t started = side->initServer(pid, ticks, counter, ringSize, ringSize);
    if (started == 0) sides.push_back(std::move(side));
    return started;
  }

  bool squatNextCounter = false;
  uint32_t ringSize = 100;
  std::vector<uint32_t> countersAsked;
  std::vector<std::unique_ptr<link::MemoryCommunication>> sides;
  std::unique_ptr<ForkedChild> squatter;
  com_test::AnsweringObject object{com_test::AnsweringObject::CallAnswer(
      [this](DISPID, DISPPARAMS* params, VARIANT*) { return startLink(params); })};
};

NearbyEngine* g_engine = nullptr;

HRESULT CreateNearbyEngine(const CLSID& clsid, IUnknown*, DWORD, const IID& iid, void** object) {
  if (!(clsid == link::kEngineClassId) || g_engine == nullptr) return REGDB_E_CLASSNOTREG;
  return g_engine->object.QueryInterface(iid, object);
}

HRESULT NoClassObject(const CLSID&, DWORD, const IID&, void** object) {
  *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}

TEST(StartClientLink, NamesTakenAtTheEngineSendTheClientOnToAnotherCounter) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  NearbyEngine engine;
  engine.squatNextCounter = true;
  g_engine = &engine;
  InstallCreationGate(CreationGate{CreateNearbyEngine, NoClassObject});
  link::MemoryCommunication client([](uint32_t, uint32_t, uintptr_t) {});
  uint32_t counter = 0;
  LinkStartStep step = LinkStartStep::kClientMutex;
  const HRESULT started = StartClientLink(client, &counter, CLSCTX_LOCAL_SERVER, &step);
  InstallCreationGate(CreationGate{});
  g_engine = nullptr;
  CoUninitialize();

  EXPECT_EQ(started, S_OK) << "failed at step " << static_cast<int>(step);
  ASSERT_EQ(engine.countersAsked.size(), 2u);
  EXPECT_NE(engine.countersAsked[1], engine.countersAsked[0]);
  EXPECT_EQ(counter, engine.countersAsked[1]);
  ASSERT_EQ(engine.sides.size(), 1u);
  EXPECT_EQ(client.write("up", 2), 2);
  char text[2] = {};
  EXPECT_EQ(engine.sides[0]->read(text, 2), 2);
  EXPECT_EQ(std::string(text, 2), "up");
  engine.squatter->send('q');
  EXPECT_EQ(engine.squatter->waitForExit(), 0);
}

// A link opened as the probe opens it, to the engine above: its sides'
// rings hold a chunked reply whole, so a test writes the engine's replies
// before the probe reads them.
class ProbeLinkReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    engine_.ringSize = 8192;
    g_engine = &engine_;
    InstallCreationGate(CreationGate{CreateNearbyEngine, NoClassObject});
    ASSERT_EQ(link_.open(), S_OK);
    ASSERT_EQ(engine_.sides.size(), 1u);
  }
  void TearDown() override {
    link_.close();
    InstallCreationGate(CreationGate{});
    g_engine = nullptr;
    CoUninitialize();
  }
  void engineWrites(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(engine_.sides[0]->write(bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
  }

  NearbyEngine engine_;
  ProbeLink link_;
};

// Replies read one after another into one vector come whole, a chunked one
// put together, each in the room the one before left when it is large
// enough; a wait that ends with none leaves the vector empty, whatever it
// held.
TEST_F(ProbeLinkReplies, RepliesReadIntoOneVectorComeWholeInItsRoom) {
  std::vector<uint8_t> longBody(3000);
  for (size_t i = 0; i < longBody.size(); ++i) longBody[i] = static_cast<uint8_t>(i * 7 + 1);
  const std::vector<uint8_t> first = wire::MessageWriter::reply(9004, 5).u32(1).finish(1);
  const std::vector<uint8_t> second = wire::MessageWriter::reply(9004, 5).u32(2).finish(1);
  const std::vector<uint8_t> whole =
      wire::MessageWriter::reply(9004, 6).bytes(longBody.data(), longBody.size()).finish(1);

  std::vector<uint8_t> reply;
  engineWrites(first);
  ASSERT_TRUE(link_.receiveMessage(&reply, 1000));
  EXPECT_EQ(reply, first);
  const uint8_t* room = reply.data();
  engineWrites(second);
  ASSERT_TRUE(link_.receiveMessage(&reply, 1000));
  EXPECT_EQ(reply, second);
  EXPECT_EQ(reply.data(), room) << "a reply that fits the room before takes no fresh block";

  uint32_t chunked = 0;
  while (const std::optional<std::vector<uint8_t>> chunk = wire::nextReplyChunk(whole, &chunked))
    engineWrites(*chunk);
  ASSERT_TRUE(link_.receiveMessage(&reply, 1000));
  EXPECT_EQ(reply, whole);

  EXPECT_FALSE(link_.receiveMessage(&reply, 0));
  EXPECT_TRUE(reply.empty());
}

}  // namespace
}  // namespace norvane::probe
