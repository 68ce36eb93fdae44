#pragma once
// A test's session with the real engine: started through activation, one
// link said hello on, and the opening requests the tests build on.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/service/EngineSettings.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/Registry.h"
#include "Platform/testing/TestEnvironment.h"
#include "tools/engine-probe/RebuildProbe.h"
#include "tools/engine-probe/SearchProbe.h"

namespace norvane::probe {

// A second pair of conversations (beside kProbeFormatFile and
// kProbeDatabase) for a test that opens another database.
inline constexpr uint32_t kProbeOtherFormatFile = 30;
inline constexpr uint32_t kProbeOtherDatabase = 31;

inline uint16_t numberOf(const std::vector<uint8_t>& m) { return wire::messageNumber(m); }
inline uint32_t conversationOf(const std::vector<uint8_t>& m) { return wire::replyConversation(m); }
inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The bytes of a file as they are on disk (empty when it cannot be read).
inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opens a link and says hello on it with the hello number and client name
// given, as client 1 of version 3200 unless told otherwise.
inline void OpenAndSayHello(ProbeLink& link, uint32_t helloNumber, std::string_view name,
                            uint16_t clientId = 1, uint32_t version = 3200) {
  ASSERT_EQ(link.open(), S_OK);
  ASSERT_TRUE(link.sendMessage(wire::BuildHelloCommand(clientId, helloNumber, name, version)));
  ASSERT_TRUE(wire::ParseHelloReply(link.receiveMessage()).has_value());
}

// Makes the engine that is started next use its smallest page cache (400
// sectors), so that a stream of saves evicts sectors into the file between
// flushes, as the tests of an engine killed in the middle of one need.
inline void UseSmallestPageCache() {
  ASSERT_EQ(
      registry::WriteString(registry::kCurrentUser, std::string(kEngineSettingsKey) + "\\Server",
                            "Page Cache MB", "0"),
      registry::kSuccess);
}

// Opens a database a killed engine left (format file on kProbeFormatFile,
// data file on kProbeDatabase) and rebuilds it: it must open, say that it
// was in use, and the rebuild must find at least `records` records.
// With mayBeClean the engine may have fallen idle before it was killed,
// and an idle engine marks its files clean: the warning is not required.
inline void ExpectWarnedAndRebuilt(ProbeLink& link, const std::string& base, size_t records,
                                   uint32_t firstNumber, bool mayBeClean = false) {
  const ReopenedRebuild rebuilt = ReopenAndRebuild(link, base, kProbeFormatFile, firstNumber);
  ASSERT_TRUE(rebuilt.opened);
  if (!mayBeClean) {
    EXPECT_EQ(rebuilt.warnings & kWarningWasInUse, kWarningWasInUse);
  }
  ASSERT_EQ(rebuilt.result.failCode, 0) << rebuilt.result.failedStep;
  EXPECT_GE(rebuilt.result.pass1.intact + rebuilt.result.pass1.repaired, records);
}

class ProbeSession : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
    ASSERT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
    CoInitialize(nullptr);
    folder_ = testing_env::makeTempFolder();
    ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(link_, 77, "opening test"));
  }
  void TearDown() override {
    link_.close();
    CoUninitialize();
  }

  std::vector<uint8_t> send(std::vector<uint8_t> message) {
    wire::setClientId(message, 1);
    EXPECT_TRUE(link_.sendMessage(message));
    return link_.receiveMessage();
  }
  std::vector<uint8_t> openFormatFile(uint32_t conversation, const std::string& name, int16_t mode,
                                      uint8_t options = wire::kOpenOptionCreateMissing) {
    wire::FmtFileOpenCommand c;
    c.mode = mode;
    c.options = options;
    c.name = name;
    c.folderDigest = wire::Digest20{};
    return send(wire::BuildFmtFileOpenCommand(conversation, c));
  }
  std::vector<uint8_t> openDataFile(uint32_t conversation, const std::string& name, uint16_t mode,
                                    uint32_t formatFile = 0) {
    wire::DataFileOpenCommand c;
    c.mode = mode;
    c.formatFileConversation = formatFile;
    c.name = name;
    return send(wire::BuildDataFileOpenCommand(conversation, c));
  }
  static int32_t failCode(const std::vector<uint8_t>& reply) { return wire::FailCodeOr(reply, -1); }

  std::string folder_;
  ProbeLink link_;
};

}  // namespace norvane::probe
