/*
 * Round-trips the opening messages through their builders and parsers and pins the byte layout
 * with literal offsets, so a builder and parser that drift together still fail here. The tests
 * hand expectCutsRefused a lambda saying whether a parser accepted the bytes; it shortens the
 * message through cutTo, then tries a total that is too large. Messages with an optional tail pass
 * only the length of their required part, because a cut inside the tail still parses.
 */
#include "Engine/service/shared/OpeningMessages.h"

#include <gtest/gtest.h>

#include <functional>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// Fills the digest with consecutive values, so a copy shifted by even one byte compares unequal:
// digestOf(7) gives 7, 8 and so on up to 26.
Digest20 digestOf(uint8_t start) {
  Digest20 d;
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(start + i);
  return d;
}

// The message cut to `length` bytes with its total length saying so, as a
// peer that sends a short message would.
std::vector<uint8_t> cutTo(std::vector<uint8_t> message, size_t length) {
  message.resize(length);
  // A cut shorter than the head keeps no room for a rewritten total, so the write is skipped and
  // the parser has to refuse on the buffer size alone.
  if (length >= kHeadSize)
    putLe32(message.data() + kTotalLengthOffset, static_cast<uint32_t>(length));
  return message;
}

// Every cut below `needed` bytes is refused; the whole message parses.
void expectCutsRefused(const std::vector<uint8_t>& message, size_t needed,
                       const std::function<bool(const std::vector<uint8_t>&)>& parses) {
  // The intact message must parse first; with a broken sample the refusals below would prove
  // nothing. A failed ASSERT leaves this helper only, and the calling test goes on.
  ASSERT_TRUE(parses(message));
  // Starts at 0, so the parser also meets an empty vector and heads that are cut in the middle.
  for (size_t length = 0; length < needed; ++length) {
    EXPECT_FALSE(parses(cutTo(message, length))) << "cut at " << length;
  }
  // A total that claims more than the bytes at hand is refused too.
  std::vector<uint8_t> claimsMore = message;
  // The bytes stay as they were and only the total grows, for example 36 in a 35-byte message, so
  // nothing but comparing the total with the buffer size can refuse it.
  putLe32(claimsMore.data() + kTotalLengthOffset, static_cast<uint32_t>(message.size() + 1));
  EXPECT_FALSE(parses(claimsMore));
}

TEST(OpeningMessages, FmtFileOpenRoundTripsWithAndWithoutFolderDigest) {
  FmtFileOpenCommand sent;
  sent.mode = kOpenCreate;
  sent.name = "/home/u/db/cards";
  sent.folderDigest = digestOf(7);
  const auto message = BuildFmtFileOpenCommand(5, sent);
  // 63 is the name offset 42, one zero byte and the 20 digest bytes. The 16-character name makes
  // 79 bytes in all, with the digest starting at 59.
  ASSERT_EQ(message.size(), 63 + sent.name.size());
  EXPECT_EQ(getLe32(message.data() + 14), 5u);
  EXPECT_EQ(message[20], kOpenOptionCreateMissing);
  EXPECT_EQ(getLe32(message.data() + 38), sent.name.size());
  EXPECT_EQ(message[42 + sent.name.size()], 0);

  auto got = ParseFmtFileOpenCommand(message);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->mode, kOpenCreate);
  EXPECT_EQ(got->options, kOpenOptionCreateMissing);
  EXPECT_EQ(got->name, sent.name);
  EXPECT_EQ(got->folderDigest, sent.folderDigest);

  // One byte short of the digest: the digest counts as absent.
  got = ParseFmtFileOpenCommand(cutTo(message, message.size() - 1));
  // The cut leaves 19 of the 20 digest bytes. The name before them is complete, so the command is
  // still accepted.
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->folderDigest);
  // The required part ends after the name's zero byte, here at 59. Cuts from 59 to 78 bytes parse
  // without a digest and so must stay outside the refused range.
  expectCutsRefused(message, 43 + sent.name.size(), [](const std::vector<uint8_t>& m) {
    return ParseFmtFileOpenCommand(m).has_value();
  });
}

// Runs the same names through all three opening commands, since their parsers share the limit and
// the need for a closing zero byte although their name offsets differ.
TEST(OpeningMessages, OpeningNamesAreBoundedAndTerminated) {
  struct Case {
    const char* edge;
    uint32_t length;
    bool terminated;
    bool parses;
  };
  // 512 and 513 sit on either side of kOpenNameLimit. The builders return a plain vector with no
  // way to report a refusal, so the limit is tested on the parsing side.
  const Case cases[] = {
      {"empty name", 0, true, true},
      {"longest name", 512, true, true},
      {"one over the limit", 513, true, false},
      {"no zero after the name", 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    FmtFileOpenCommand fmt;
    fmt.name.assign(c.length, 'a');
    auto fmtMessage = BuildFmtFileOpenCommand(1, fmt);
    DataFileOpenCommand data;
    data.name = fmt.name;
    auto dataMessage = BuildDataFileOpenCommand(1, data);
    DatabaseOpenCommand database;
    database.name = fmt.name;
    auto databaseMessage = BuildDatabaseOpenCommand(1, database);
    // Overwrites the zero byte at name offset plus length, for length 10 at 52, 58 and 76. Sizes
    // and length fields stay valid, so the missing terminator is the only ground for refusal.
    if (!c.terminated) {
      fmtMessage[42 + c.length] = 'x';
      dataMessage[48 + c.length] = 'x';
      databaseMessage[66 + c.length] = 'x';
    }
    EXPECT_EQ(ParseFmtFileOpenCommand(fmtMessage).has_value(), c.parses);
    EXPECT_EQ(ParseDataFileOpenCommand(dataMessage).has_value(), c.parses);
    EXPECT_EQ(ParseDatabaseOpenCommand(databaseMessage).has_value(), c.parses);
  }
  // A length field near 2^32 must not wrap past the checks.
  FmtFileOpenCommand fmt;
  fmt.name = "x";
  auto message = BuildFmtFileOpenCommand(1, fmt);
  // In 32-bit arithmetic 43 + 0xFFFFFFFF comes to 42, which would seem to fit this 44-byte
  // message.
  putLe32(message.data() + 38, 0xFFFFFFFFu);
  EXPECT_FALSE(ParseFmtFileOpenCommand(message));
}

TEST(OpeningMessages, DataFileOpenCarriesChallengeAndAnswer) {
  DataFileOpenCommand sent;
  sent.mode = kOpenReadOnly;
  sent.formatFileConversation = 3;
  sent.challenge = 0x11223344;
  // Distinct bytes from 0xA0 to 0xAF show a misplaced or reordered answer.
  for (size_t i = 0; i < sent.answer.size(); ++i) sent.answer[i] = static_cast<uint8_t>(0xA0 + i);
  sent.name = "cards";
  const auto message = BuildDataFileOpenCommand(4, sent);
  ASSERT_EQ(message.size(), 49 + sent.name.size());
  EXPECT_EQ(getLe32(message.data() + 20), 3u);
  EXPECT_EQ(getLe32(message.data() + 24), 0x11223344u);
  EXPECT_EQ(message[28], 0xA0);
  EXPECT_EQ(getLe32(message.data() + 44), 5u);
  const auto got = ParseDataFileOpenCommand(message);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->mode, kOpenReadOnly);
  EXPECT_EQ(got->formatFileConversation, 3u);
  EXPECT_EQ(got->challenge, 0x11223344u);
  EXPECT_EQ(got->answer, sent.answer);
  EXPECT_EQ(got->name, "cards");
  EXPECT_FALSE(got->folderDigest);
  // Without a folder digest the name's zero byte is the last of the 54 bytes, so each shorter cut
  // loses something required and the whole size can be passed.
  expectCutsRefused(message, message.size(), [](const std::vector<uint8_t>& m) {
    return ParseDataFileOpenCommand(m).has_value();
  });
}

TEST(OpeningMessages, DatabaseOpenKeyTextFollowsTheFolderDigest) {
  DatabaseOpenCommand sent;
  sent.name = "cards";
  sent.folderDigest = digestOf(1);
  sent.keyText = "0a1b";
  const auto message = BuildDatabaseOpenCommand(2, sent);
  // 87 covers the fixed part, the name's zero byte and the digest; the name adds 5, and the key
  // text with its zero byte 5 more. The digest therefore starts at 72 and the key text at 92.
  ASSERT_EQ(message.size(), 87 + 5 + 5u);
  auto got = ParseDatabaseOpenCommand(message);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->folderDigest, sent.folderDigest);
  EXPECT_EQ(got->keyText, "0a1b");
  // Key text without its zero byte: no key.
  got = ParseDatabaseOpenCommand(cutTo(message, message.size() - 1));
  // A key text without its end is dropped alone: the command still parses and keeps the digest
  // that comes before it.
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->keyText);
  EXPECT_TRUE(got->folderDigest);
}

TEST(OpeningMessages, FmtFileOpenReplyRoundTripsAndChecksTheBlobLength) {
  FmtFileOpenReply sent;
  sent.conversation = 9;
  sent.profileCount = 2;
  // A negative profile checks that the field comes back signed rather than as 0xFFFFFFFF.
  sent.defaultProfile = -1;
  sent.flags = kFmtFileOpenReadOnly | kFmtFileOpenDeleteOnClose;
  sent.blob = {1, 2, 3, 4, 5};
  // Both replies have the same body, so only the message number tells them apart, and each must be
  // refused when read under the other's number.
  for (uint16_t number : {S_FMTFILE_OPEN, S_DATABASE_OPEN}) {
    const auto message = BuildFmtFileOpenReply(sent, number);
    // 30 bytes come before the blob, which adds 5.
    ASSERT_EQ(message.size(), 35u);
    const auto got = ParseFmtFileOpenReply(message, number);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->conversation, 9u);
    EXPECT_EQ(got->profileCount, 2u);
    EXPECT_EQ(got->defaultProfile, -1);
    EXPECT_EQ(got->flags, sent.flags);
    EXPECT_EQ(got->blob, sent.blob);
    EXPECT_FALSE(ParseFmtFileOpenReply(
        message, number == S_FMTFILE_OPEN ? S_DATABASE_OPEN : S_FMTFILE_OPEN));
    expectCutsRefused(message, message.size(), [number](const std::vector<uint8_t>& m) {
      return ParseFmtFileOpenReply(m, number).has_value();
    });
  }
}

TEST(OpeningMessages, EncryptionKeyLengthFollowsTheCipherKind) {
  EXPECT_EQ(EncryptionKeyLength(0), 16u);
  EXPECT_EQ(EncryptionKeyLength(1), 32u);
  // An unknown kind gives length 0, so callers must treat 0 as no usable key length.
  EXPECT_EQ(EncryptionKeyLength(-1), 0u);
  uint8_t key[32];
  for (size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(i + 1);
  const auto message = BuildEncryptionKeyCommand(6, 1, key, 32);
  // The key starts at 20, so 32 key bytes end the message at 52.
  ASSERT_EQ(message.size(), 52u);
  EXPECT_EQ(getLe16(message.data() + 18), 1u);
  const auto aes = ParseEncryptionKey(message, 32);
  ASSERT_TRUE(aes);
  EXPECT_EQ(*aes, std::vector<uint8_t>(key, key + 32));
  // A message holding only the 16 bytes of the older cipher gives no AES key.
  const auto older = BuildEncryptionKeyCommand(6, 0, key, 16);
  EXPECT_TRUE(ParseEncryptionKey(older, 16));
  // The older message is 36 bytes long, while a 32-byte key would need 52. The parser goes by the
  // length the caller asks for.
  EXPECT_FALSE(ParseEncryptionKey(older, 32));
  // A cut to 35 leaves 15 key bytes, one too few.
  EXPECT_FALSE(ParseEncryptionKey(cutTo(older, 35), 16));
}

TEST(OpeningMessages, PwdChallengeIsAlways150Bytes) {
  PwdChallengeReply open;
  open.conversation = 4;
  // With no challenge bytes the length field is 0, yet the message keeps its full size.
  open.keyState = 3;
  auto message = BuildPwdChallengeReply(open);
  ASSERT_TRUE(message);
  ASSERT_EQ(message->size(), kPwdChallengeLength);
  auto got = ParsePwdChallengeReply(*message);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->conversation, 4u);
  EXPECT_EQ(got->keyState, 3u);
  EXPECT_TRUE(got->challenge.empty());

  PwdChallengeReply withBytes = open;
  withBytes.challenge = {9, 8, 7, 6};
  message = BuildPwdChallengeReply(withBytes);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->size(), kPwdChallengeLength);
  EXPECT_EQ(ParsePwdChallengeReply(*message)->challenge, withBytes.challenge);

  // The challenge starts at 18 and the message ends at 150, which leaves room for 132 bytes. One
  // more must fail in the builder.
  withBytes.challenge.assign(133, 1);
  EXPECT_FALSE(BuildPwdChallengeReply(withBytes));
  // The message still holds the earlier four-byte build. Raising only its length field to 133
  // points the end at 151, one past the message, so the parser must refuse it by itself.
  putLe16(message->data() + 16, 133);
  EXPECT_FALSE(ParsePwdChallengeReply(*message));
}

TEST(OpeningMessages, SmallRepliesRoundTripAndRefuseShortMessages) {
  const Digest20 generation = digestOf(40);
  // The check compares values as well as presence, so the intact message passed to
  // expectCutsRefused also proves the round trip.
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    size_t length;
    std::function<bool(const std::vector<uint8_t>&)> check;
  };
  // The sample values fill their fields: 0x20109 joins the old-version flag, warning value 1,
  // UTF-8 and read-only, and the file size 0x123456789 needs both halves, low 0x23456789 and high
  // 1.
  const Case cases[] = {
      {"S_DATAFILE_OPEN", BuildDataFileOpenReply(7, 0x20109), 18,
       [](const std::vector<uint8_t>& m) {
         auto r = ParseDataFileOpenReply(m);
         return r && r->conversation == 7 && r->value == 0x20109;
       }},
      {"S_SEQUENCE_CUSTOM_FRESH", BuildSequenceCustomFreshReply(7, 1), 16,
       [](const std::vector<uint8_t>& m) {
         auto r = ParseSequenceCustomFreshReply(m);
         return r && r->conversation == 7 && r->value == 1;
       }},
      {"S_GENERATION", BuildGenerationReply(7, generation), 34,
       [generation](const std::vector<uint8_t>& m) {
         auto r = ParseGenerationReply(m);
         return r && r->conversation == 7 && r->generation == generation;
       }},
      {"S_REBUILDING", BuildRebuildingReply(7, 3), 16,
       [](const std::vector<uint8_t>& m) {
         auto r = ParseRebuildReply(m, S_REBUILDING);
         return r && r->conversation == 7 && r->status == 3;
       }},
      {"S_REBUILT", BuildRebuiltReply(7, 3, generation), 36,
       [generation](const std::vector<uint8_t>& m) {
         auto r = ParseRebuildReply(m, S_REBUILT);
         return r && r->status == 3 && r->generation == generation;
       }},
      {"S_FILESIZE", BuildFileSizeReply(7, 0x123456789ull), 22,
       [](const std::vector<uint8_t>& m) { return ParseFileSizeReply(m) == 0x123456789ull; }},
      {"S_DESCRIPTION_CHANGED", BuildNoticeReply(S_DESCRIPTION_CHANGED, 7), 14,
       [](const std::vector<uint8_t>& m) {
         // An empty optional never equals a value, so a refused message makes this false without a
         // separate test.
         return ParseNoticeReply(m, S_DESCRIPTION_CHANGED) == 7u;
       }},
      {"S_STRING", BuildStringReply(7, "about"), 24,
       [](const std::vector<uint8_t>& m) { return ParseStringReply(m) == "about"; }},
      {"C_FMTFILE_DATABASE_LINK", BuildFmtFileDatabaseLinkCommand(7, 8), 22,
       [](const std::vector<uint8_t>& m) { return ParseFmtFileDatabaseLinkCommand(m) == 8u; }},
      {"C_DESCRIPTION_SET", BuildDescriptionSetCommand(7, "about"), 27,
       [](const std::vector<uint8_t>& m) { return ParseDescriptionSetCommand(m) == "about"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message.size(), c.length);
    // These messages have no optional tail, so the full length is also the shortest that may
    // parse. The description command ends right after its text, at 22 + 5, while S_STRING needs
    // its zero byte too.
    expectCutsRefused(c.message, c.length, c.check);
  }
}

}  // namespace
}  // namespace norvane::wire
