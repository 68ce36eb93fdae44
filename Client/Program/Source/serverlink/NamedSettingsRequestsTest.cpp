/*
 * Tests the requests in two settings. With the queued file, the tests read the messages sent and
 * dispatch handmade replies, which pins down byte layouts, damaged counts and the sharing of one
 * description request. With the engine file, real replies show that settings written can be read
 * back, even when the file is released right after the writes. sent() hands over only what was
 * queued since its last call, so each count refers to the steps just before it.
 */
#include "Client/Program/Source/serverlink/NamedSettingsRequests.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/FormatSyncWaits.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

using namespace formattest;
using linktest::numberOf;

using NamedSettingsTest = QueuedFormatFile;

TEST_F(NamedSettingsTest, AnItemWithoutKeyAndValueIs33BytesAndTheSection) {
  // The null section is refused without a message, which the count of one below confirms.
  EXPECT_EQ(file_->sendIniItem(nullptr, "k", "v"), kStatusNoServer);
  EXPECT_EQ(file_->sendIniItem("Mac0", nullptr, nullptr), kStatusOk);
  std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  // The three 32-bit lengths at 18, 22 and 26 end at 30, the four letters fill 30 to 33, and zeros
  // stand at 34 to 36: 37 bytes in all.
  EXPECT_EQ(out[0].size(), 33u + 4);
  EXPECT_EQ(getLe32(out[0].data() + 18), 4u);
  EXPECT_EQ(getLe32(out[0].data() + 22), 0u);
  EXPECT_EQ(getLe32(out[0].data() + 26), 0u);
  EXPECT_EQ(out[0][34], 0);
  EXPECT_EQ(out[0][35], 0);
  EXPECT_EQ(out[0][36], 0);
  // The engine reads both forms: absent key, a key and its value.
  const std::optional<wire::SettingsSetItemCommand> none =
      wire::ParseSettingsSetItemCommand(out[0]);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->section, "Mac0");
  EXPECT_FALSE(none->key);
  // An empty key is read as absent, yet the value sent with it still arrives.
  EXPECT_EQ(file_->sendIniItem("Mac0", "", "gone"), kStatusOk);
  EXPECT_EQ(file_->sendIniItem("Mac0", "Name", "Ann"), kStatusOk);
  out = sent();
  ASSERT_EQ(out.size(), 2u);
  const std::optional<wire::SettingsSetItemCommand> noKey =
      wire::ParseSettingsSetItemCommand(out[0]);
  ASSERT_TRUE(noKey);
  EXPECT_FALSE(noKey->key);
  EXPECT_EQ(noKey->value, "gone");
  const std::optional<wire::SettingsSetItemCommand> item =
      wire::ParseSettingsSetItemCommand(out[1]);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->key, "Name");
  EXPECT_EQ(item->value, "Ann");
}

TEST_F(NamedSettingsTest, ASectionReplyGoesToTheSinkWhoseRefusalFailsTheRequest) {
  RINISectionConv* request = nullptr;
  ASSERT_EQ(file_->requestIniSection(&request, "Export", sink_), kStatusOk);
  std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  // The fixed part is 27 bytes and the section name adds its six letters.
  EXPECT_EQ(out[0].size(), 6u + 27);
  EXPECT_EQ(wire::ParseSettingsGetCommand(out[0]), "Export");
  const std::uint8_t data[] = {1, 'k', 0, 1, 0, 0, 0, 'v'};
  // The sink still records the data but answers 31, and this must become the request's failure. By
  // the formula (r << 16) | 3 that is 0x1F0003.
  sink_->result = 31;
  server_->dispatch(wire::BuildCountedReply(wire::S_INIDATA, request->convId(), data, sizeof data));
  EXPECT_EQ(request->status(), FailedStatus(Status{31}));
  EXPECT_EQ(sink_->received.size(), 1u);
  request->Release();

  ASSERT_EQ(file_->requestIniSection(&request, "Export", sink_), kStatusOk);
  Message damaged = wire::BuildCountedReply(wire::S_INIDATA, request->convId(), data, sizeof data);
  // The count now claims 100 bytes where only 8 follow, so the request must fail before the sink
  // is called.
  putLe32(damaged.data() + 14, 100);
  server_->dispatch(damaged);
  EXPECT_EQ(request->status(), FailedStatus(kStatusNotUnderstood));
  // Still one entry, the one from the first request: the damaged data never reached the sink.
  EXPECT_EQ(sink_->received.size(), 1u);
  request->Release();
}

TEST_F(NamedSettingsTest, TwoDescriptionRequestsBeforeTheAnswerAreBothCompletedByIt) {
  RDescriptionConv* first = nullptr;
  RDescriptionConv* second = nullptr;
  // A second sink shows that each caller is served separately; the test owns it and releases it at
  // the end.
  auto* other = new RecordingSink();
  ASSERT_EQ(file_->requestDescription(&first, sink_), kStatusOk);
  ASSERT_EQ(file_->requestDescription(&second, other), kStatusOk);
  // Both callers hold the same object, each with its own reference, and only one message went out.
  EXPECT_EQ(first, second);
  std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(numberOf(out[0]), wire::C_DESCRIPTION_GET);
  first->Release();  // the first caller gives up: the second still hears it
  // The answer is addressed to the file's conversation, not the request's, because the question
  // was sent on the file.
  server_->dispatch(wire::BuildStringReply(file_->convId(), "Cards of the library"));
  EXPECT_EQ(StatusState(second->status()), kStateDone);
  EXPECT_EQ(sink_->received, std::vector<std::string>{"Cards of the library"});
  EXPECT_EQ(other->received, std::vector<std::string>{"Cards of the library"});
  second->Release();

  // Held: answered at once.
  RDescriptionConv* third = nullptr;
  ASSERT_EQ(file_->requestDescription(&third, other), kStatusOk);
  // Success with a null request tells the caller that its sink has already been served and that
  // there is nothing to wait for or release.
  EXPECT_EQ(third, nullptr);
  EXPECT_EQ(other->received.size(), 2u);
  EXPECT_TRUE(sent().empty());
  other->release();
}

TEST_F(NamedSettingsTest, SettingANullDescriptionSends23BytesAndHoldsTheEmptyText) {
  EXPECT_EQ(file_->setDescription(nullptr), kStatusOk);
  const std::vector<Message> out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 23u);
  EXPECT_EQ(numberOf(out[0]), wire::C_DESCRIPTION_SET);
  ASSERT_NE(file_->fileDescription().text(), nullptr);
  EXPECT_STREQ(file_->fileDescription().text(), "");
  // The change notice drops the held text, so the next request has to ask the server again.
  server_->dispatch(wire::BuildNoticeReply(wire::S_DESCRIPTION_CHANGED, file_->convId()));
  EXPECT_EQ(file_->fileDescription().text(), nullptr);
}

TEST_F(NamedSettingsTest, ADescriptionLongerThanItsMessageFailsTheFile) {
  RDescriptionConv* request = nullptr;
  ASSERT_EQ(file_->requestDescription(&request, sink_), kStatusOk);
  Message damaged = wire::BuildStringReply(file_->convId(), "abc");
  // The length field says 1000 while three letters follow; nothing may be delivered or held.
  putLe32(damaged.data() + 14, 1000);
  server_->dispatch(damaged);
  EXPECT_TRUE(sink_->received.empty());
  EXPECT_EQ(file_->fileDescription().text(), nullptr);
  request->Release();
}

// ---- against the real engine ------------------------------------------

using NamedSettingsOnTheEngine = EngineFormatFile;

// Replaces the text on each call, so only the last delivery remains. The length is passed along
// because section data may contain zero bytes, and returning 0 accepts the data.
int KeepText(void* user, const void* data, std::size_t length) {
  static_cast<std::string*>(user)->assign(static_cast<const char*>(data), length);
  return 0;
}

TEST_F(NamedSettingsOnTheEngine, ASettingWrittenIsReadBackAndTheDescriptionArrives) {
  ASSERT_EQ(file_->sendIniItem("Export", "Separator", "semicolon"), kStatusOk);
  std::string section;
  ASSERT_EQ(RequestIniSectionSync(file_, "Export", KeepText, &section, nullptr), kStatusOk);
  // The string serves only as a byte buffer here; the items have to be decoded before key and
  // value can be compared.
  const std::optional<std::vector<wire::SettingsItem>> items = wire::DecodeSettingsItems(
      reinterpret_cast<const std::uint8_t*>(section.data()), section.size());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].key, "Separator");
  EXPECT_EQ(std::string((*items)[0].value.begin(), (*items)[0].value.end()), "semicolon");

  // The description comes with S_STRING on the format file itself.
  RDescriptionConv* request = nullptr;
  ASSERT_EQ(file_->requestDescription(&request, sink_), kStatusOk);
  // No text is held yet, so a real request must come back, unlike the case answered at once.
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(WaitForConversation(request, nullptr), kStatusOk);
  request->Release();
  // Only the arrival of one answer and the fact that it is held are checked, not the wording.
  EXPECT_EQ(sink_->received.size(), 1u);
  EXPECT_NE(file_->fileDescription().text(), nullptr);
}

// Nothing tells the client when the engine has carried out these writes:
// the release right after them must not lose them, nor the engine's end.
TEST_F(NamedSettingsOnTheEngine, WritesSentJustBeforeTheLastReleaseAreKeptByTheFormatFile) {
  const std::vector<std::uint8_t> items =
      wire::EncodeSettingsItems({{"Separator", {'t', 'a', 'b'}}, {"Quote", {'"'}}});
  ASSERT_EQ(file_->sendIniSection("Export", items.data(), items.size()), kStatusOk);
  // This item goes into the section just written whole, so the final result must hold all three
  // keys.
  ASSERT_EQ(file_->sendIniItem("Export", "Header", "1"), kStatusOk);
  // Gives up the file and ends the engine, so what is read afterwards must come from the stored
  // format file and not from memory.
  ReleaseAndEndEngine(file_);
  // The old pointer is no longer ours after the release; the reopening below fills it anew.
  file_ = nullptr;

  ASSERT_EQ(OpenFormatFileSync(&file_, (base_ + ".fmt").c_str(), nullptr, 0, false, nullptr,
                               nullptr, nullptr),
            kStatusOk);
  std::string section;
  ASSERT_EQ(RequestIniSectionSync(file_, "Export", KeepText, &section, nullptr), kStatusOk);
  const std::optional<std::vector<wire::SettingsItem>> kept = wire::DecodeSettingsItems(
      reinterpret_cast<const std::uint8_t*>(section.data()), section.size());
  ASSERT_TRUE(kept);
  // The sorted map makes the comparison independent of the order in which the engine returns the
  // items.
  std::map<std::string, std::string> values;
  for (const wire::SettingsItem& item : *kept) {
    values[item.key] = std::string(item.value.begin(), item.value.end());
  }
  const std::map<std::string, std::string> sent = {
      {"Header", "1"}, {"Quote", "\""}, {"Separator", "tab"}};
  EXPECT_EQ(values, sent);
}

}  // namespace
}  // namespace norvane
