// Writes on a format-file conversation that have no reply: a client may let
// the conversation go (C_CONV_CLOSE) or say goodbye right after sending
// them, and the close is handled as it arrives, before the queued write has
// run. The write must still be carried out.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/service/proxy/FormatFileClientTestSupport.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/NamedItems.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::engine {
namespace {

using proxy_testing::FormatFileClient;

struct WriteThenEnd {
  const char* name;
  bool section;  // C_INIDATA_SET_SECTION, else C_INIDATA_SET_ITEM
  uint16_t end;  // C_CONV_CLOSE, C_CONV_CANCEL or C_GOODBYE
};
void PrintTo(const WriteThenEnd& row, std::ostream* out) { *out << row.name; }

class SettingsWrites : public ::testing::TestWithParam<WriteThenEnd> {
 protected:
  void SetUp() override {
    RegisterServiceCommands();
    RegisterProxyCommands();
    formatFile_ = proxy_testing::CreateFormatFile(testing_env::makeTempFolder() + "/cards.fmt");
    ASSERT_NE(formatFile_, nullptr);
  }
  void TearDown() override { FmtFileRelease(formatFile_); }

  std::string value(const char* section, const char* key) {
    char buffer[64] = {};
    DbGetProfileString(section, key, "", buffer, sizeof buffer, formatFile_->file_);
    return buffer;
  }

  FmtFile* formatFile_ = nullptr;
};

TEST_P(SettingsWrites, AWriteQueuedBeforeTheConversationEndsIsCarriedOut) {
  const WriteThenEnd row = GetParam();
  FormatFileClient client(1, formatFile_);
  const uint32_t conversation = client.number();
  std::vector<uint8_t> write =
      row.section ? wire::BuildSettingsSetSectionCommand(
                        {conversation, "WriteCustom", {{"Styled", {'X', 'M', 'W', '0'}}}})
                  : wire::BuildSettingsSetItemCommand(
                        {conversation, "WriteCustom", std::string("Styled"), std::string("XMW0")});
  // Both arrive before the client's queue runs, as they do when the link
  // reads them in one go.
  wire::setClientId(write, client.client->clientId());
  DispatchCommand(*client.client, std::move(write));
  DispatchCommand(*client.client, wire::MessageWriter::command(
                                      row.end, row.end == wire::C_GOODBYE ? 0 : conversation)
                                      .finish(client.client->clientId()));
  client.client->run();

  EXPECT_EQ(value("WriteCustom", "Styled"), "XMW0");
  // The conversation is collected once the write has run.
  EXPECT_EQ(FindConversationObject(client.client.get(), conversation), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    ClosedOrLeft, SettingsWrites,
    ::testing::Values(WriteThenEnd{"ItemThenClose", false, wire::C_CONV_CLOSE},
                      WriteThenEnd{"SectionThenClose", true, wire::C_CONV_CLOSE},
                      WriteThenEnd{"SectionThenCancel", true, wire::C_CONV_CANCEL},
                      WriteThenEnd{"ItemThenGoodbye", false, wire::C_GOODBYE}),
    [](const ::testing::TestParamInfo<WriteThenEnd>& info) { return info.param.name; });

}  // namespace
}  // namespace norvane::engine
