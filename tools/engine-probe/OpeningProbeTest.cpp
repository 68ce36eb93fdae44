// The opening commands against the real engine: format files and databases
// made, opened, refused and linked over the link.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/service/shared/HelloMessage.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/CipherKey.h"
#include "Platform/testing/TestEnvironment.h"
#include "tools/engine-probe/ProbeSession.h"

namespace norvane::probe {
namespace {

using OpeningProbe = ProbeSession;

TEST_F(OpeningProbe, CreatedFormatFileAndDatabaseAnswerInOrderAndLink) {
  // The extension of the name is replaced by the kind's own.
  const auto fmt = wire::ParseFmtFileOpenReply(
      openFormatFile(5, folder_ + "/cards.old", wire::kOpenCreate), wire::S_FMTFILE_OPEN);
  ASSERT_TRUE(fmt);
  EXPECT_EQ(fmt->conversation, 5u);
  EXPECT_EQ(fmt->profileCount, 0u);
  EXPECT_EQ(fmt->defaultProfile, -1);
  // A format file created on request is kept when closed.
  EXPECT_EQ(fmt->flags, 0u);
  EXPECT_FALSE(fmt->blob.empty());
  EXPECT_TRUE(exists(folder_ + "/cards.fmt"));

  // A new database answers fresh, generation, open, whether it takes the
  // format file's password digest or has none: each gets a generation of
  // its own, by which a copy made again later is told from this one.
  struct Created {
    uint32_t conversation;
    const char* name;
    uint32_t formatFile;
  };
  std::vector<wire::Digest20> generations;
  for (const Created& created : {Created{6, "/cards", 5}, Created{7, "/alone", 0}}) {
    SCOPED_TRACE(created.name);
    std::vector<std::vector<uint8_t>> replies{openDataFile(
        created.conversation, folder_ + created.name, wire::kOpenCreate, created.formatFile)};
    replies.push_back(link_.receiveMessage());
    replies.push_back(link_.receiveMessage());
    ASSERT_EQ(numberOf(replies[0]), wire::S_SEQUENCE_CUSTOM_FRESH);
    ASSERT_EQ(numberOf(replies[1]), wire::S_GENERATION);
    ASSERT_EQ(numberOf(replies[2]), wire::S_DATAFILE_OPEN);
    const auto generation = wire::ParseGenerationReply(replies[1]);
    ASSERT_TRUE(generation);
    EXPECT_EQ(generation->conversation, created.conversation);
    EXPECT_NE(generation->generation, wire::Digest20{});
    generations.push_back(generation->generation);
    const auto opened = wire::ParseDataFileOpenReply(replies[2]);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->conversation, created.conversation);
    EXPECT_EQ(opened->value & wire::kDataFileOpenReadOnly, 0u);
    EXPECT_NE(opened->value & wire::kDataFileOpenHeaderFlag128, 0u);
  }
  ASSERT_EQ(generations.size(), 2u);
  EXPECT_NE(generations[0], generations[1]);
  EXPECT_TRUE(exists(folder_ + "/cards.fil"));

  // The link has no reply; the next request is answered next.
  std::vector<uint8_t> linkCommand = wire::BuildFmtFileDatabaseLinkCommand(5, 6);
  wire::setClientId(linkCommand, 1);
  ASSERT_TRUE(link_.sendMessage(linkCommand));
  // Creating a database that exists is refused.
  ASSERT_EQ(testing_support::CreateDatabase(folder_ + "/old.fil", 4, 4), kStatusOk);
  EXPECT_EQ(failCode(openDataFile(8, folder_ + "/old", wire::kOpenCreate)), 39);
}

TEST_F(OpeningProbe, RefusedModesNamesAndLengths) {
  EXPECT_EQ(failCode(openDataFile(10, folder_ + "/never", wire::kOpenCreate | wire::kOpenReadOnly)),
            13);
  EXPECT_FALSE(exists(folder_ + "/never.fil"));
  EXPECT_EQ(failCode(openDataFile(11, folder_ + "/missing", 0)), 10);
  EXPECT_EQ(failCode(openFormatFile(12, folder_ + "/missing", 0, 0)), 10);
  EXPECT_EQ(failCode(openFormatFile(13, "", wire::kOpenCreate)), 60);
  // A folder digest that matches no folder.
  wire::FmtFileOpenCommand c;
  c.name = folder_ + "/digest";
  c.folderDigest = wire::Digest20{1};
  EXPECT_EQ(failCode(send(wire::BuildFmtFileOpenCommand(14, c))), 10);
  EXPECT_FALSE(exists(folder_ + "/digest.fmt"));

  // A name of 513 bytes fails the body check: dropped without a reply, so
  // the next reply is that of the request after it.
  wire::FmtFileOpenCommand tooLong;
  tooLong.name.assign(513, 'a');
  std::vector<uint8_t> message = wire::BuildFmtFileOpenCommand(15, tooLong);
  wire::setClientId(message, 1);
  ASSERT_TRUE(link_.sendMessage(message));
  // A length field reaching past the message is dropped the same way.
  message = wire::BuildDataFileOpenCommand(16, wire::DataFileOpenCommand{});
  putLe32(message.data() + wire::kDataFileOpenNameLengthOffset, 40);
  wire::setClientId(message, 1);
  ASSERT_TRUE(link_.sendMessage(message));
  const std::vector<uint8_t> next = openDataFile(17, folder_ + "/missing", 0);
  EXPECT_EQ(conversationOf(next), 17u);
  EXPECT_EQ(failCode(next), 10);
}

TEST_F(OpeningProbe, SamplesFolderIsReadOnly) {
  const std::string samples = folder_ + "/Samples";
  ASSERT_EQ(mkdir(samples.c_str(), 0700), 0);
  std::ofstream(folder_ + "/qorv3eng") << "";
  ASSERT_EQ(testing_support::CreateDatabase(samples + "/demo.fil", 4, 4), kStatusOk);

  EXPECT_EQ(failCode(openFormatFile(20, samples + "/demo", 0)), 66);
  EXPECT_FALSE(exists(samples + "/demo.fmt"));
  EXPECT_EQ(failCode(openDataFile(21, samples + "/other", wire::kOpenCreate)), 13);
  const std::vector<uint8_t> fresh = openDataFile(22, samples + "/demo", 0);
  ASSERT_EQ(numberOf(fresh), wire::S_SEQUENCE_CUSTOM_FRESH);
  std::vector<uint8_t> reply = link_.receiveMessage();
  if (numberOf(reply) == wire::S_GENERATION) reply = link_.receiveMessage();
  const auto opened = wire::ParseDataFileOpenReply(reply);
  ASSERT_TRUE(opened);
  EXPECT_NE(opened->value & wire::kDataFileOpenReadOnly, 0u);
}

TEST_F(OpeningProbe, EncryptedDatabaseAsksForItsKeyAndOpensWithIt) {
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 5 + 3);
  uint8_t check[20];
  ASSERT_EQ(KeyCheckValue(check, key), kStatusOk);
  const std::string path = folder_ + "/secret.fil";
  ASSERT_EQ(testing_support::CreateDatabase(path, 4, 4, kRoleDatabase, key, check), kStatusOk);

  const auto challenge = wire::ParsePwdChallengeReply(openDataFile(30, folder_ + "/secret", 0));
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->conversation, 30u);
  EXPECT_EQ(challenge->keyState, 1u);  // the AES cipher
  EXPECT_TRUE(challenge->challenge.empty());
  // A key of the older cipher's length does not fit an AES file; the
  // S_FAIL ends the conversation.
  EXPECT_EQ(failCode(send(wire::BuildEncryptionKeyCommand(30, 1, key, 16))), 48);

  uint8_t wrong[32];
  std::memcpy(wrong, key, 32);
  wrong[0] ^= 1;
  ASSERT_EQ(numberOf(openDataFile(31, folder_ + "/secret", 0)), wire::S_PWD_CHALLENGE);
  EXPECT_EQ(failCode(send(wire::BuildEncryptionKeyCommand(31, 1, wrong, 32))), 48);

  ASSERT_EQ(numberOf(openDataFile(32, folder_ + "/secret", 0)), wire::S_PWD_CHALLENGE);
  const std::vector<uint8_t> fresh = send(wire::BuildEncryptionKeyCommand(32, 1, key, 32));
  ASSERT_EQ(numberOf(fresh), wire::S_SEQUENCE_CUSTOM_FRESH);
  std::vector<uint8_t> reply = link_.receiveMessage();
  if (numberOf(reply) == wire::S_GENERATION) reply = link_.receiveMessage();
  EXPECT_TRUE(wire::ParseDataFileOpenReply(reply));
}

}  // namespace
}  // namespace norvane::probe
