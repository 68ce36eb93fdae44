// Changing a database's encryption against the real engine, with a second
// client saving records while the copy is made. What the file holds is read
// back raw and with the storage routines once the engine has ended.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/EncryptionMessages.h"
#include "Engine/service/shared/PasswordExchange.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/shared/CipherKey.h"
#include "Engine/storage/shared/FileHeader.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RecordRequests.h"

namespace norvane::probe {
namespace {

// Fixture for changing a database's encryption through a live engine. SetUp loads 400 rows over
// its own link and lets that engine end, so each test starts from a finished plain database on
// disk and brings up its own links. A change runs in a conversation of its own: a start command, a
// proof if the database is already enciphered, then the new key, which sets off the copy. The
// stored bytes and cells are read past the engine, so every link must be closed and the engine
// gone before they are checked.
class EncryptionProbe : public ProbeSession {
 protected:
  void SetUp() override {
    ProbeSession::SetUp();
    db_ = folder_ + "/cards";
    std::string csv = "title,code\n";
    for (int i = 0; i < 400; ++i)
      csv += "row number " + std::to_string(i) + ",C" + std::to_string(i) + "\n";
    std::istringstream in(csv);
    std::string error;
    // The count leaves out the heading row. Row i becomes record i + 10, so the 400 rows fill
    // records 10 to 409, which the tests rely on.
    ASSERT_EQ(LoadCsv(link_, db_, in, {}, &error), 400) << error;
    endEngine(link_);
    // Gives 32 distinct bytes, 0xA0 to 0xBF, so a shifted or shortened key would not match.
    for (size_t i = 0; i < key_.size(); ++i) key_[i] = static_cast<uint8_t>(0xA0 + i);
  }
  // A failed ASSERT leaves a test early with links still up; they are closed before the base class
  // clears up.
  void TearDown() override {
    if (b_.enginePid() != 0) b_.close();
    if (a_.enginePid() != 0) a_.close();
    ProbeSession::TearDown();
  }
  static void bringUp(ProbeLink& link, const char* name) {
    ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(link, 78, name));
  }
  static void endEngine(ProbeLink& last) {
    // The process id is taken while the link is still up, because the wait needs it after the
    // close. The link passed must be the last one open, or the engine runs on and the wait fails.
    const pid_t engine = last.enginePid();
    last.close();
    ASSERT_TRUE(WaitForProcessEnd(engine, 10000));
  }
  // Format file 20 and data file 21 on an enciphered database, opened with
  // the key.
  void openEnciphered(ProbeLink& link) {
    wire::FmtFileOpenCommand f;
    f.name = db_;
    f.folderDigest = wire::Digest20{};
    ASSERT_EQ(numberOf(on(link, wire::BuildFmtFileOpenCommand(20, f))), wire::S_FMTFILE_OPEN);
    wire::DataFileOpenCommand d;
    d.formatFileConversation = 20;
    d.name = db_;
    // For an enciphered file the open is answered by a challenge; S_DATAFILE_OPEN comes only after
    // the key is sent in the same conversation, 21.
    ASSERT_EQ(numberOf(on(link, wire::BuildDataFileOpenCommand(21, d))), wire::S_PWD_CHALLENGE);
    post(link, wire::BuildEncryptionKeyCommand(21, kCipherKindAes, key_.data(), key_.size()));
    ASSERT_EQ(numberOf(nextOf(link, wire::S_DATAFILE_OPEN)), wire::S_DATAFILE_OPEN);
    post(link, wire::BuildFmtFileDatabaseLinkCommand(20, 21));
    ASSERT_EQ(conversationOf(nextOf(link, wire::S_NUMERIC_FIELDS)), 21u);
  }
  // Sends the new key and gathers the conversation's messages up to its
  // last; progress comes first.
  static std::vector<uint16_t> rewrite(ProbeLink& link, uint32_t conversation, int16_t kind,
                                       const uint8_t* key, size_t keyLength) {
    post(link, wire::BuildEncryptionKeyCommand(conversation, kind, key, keyLength));
    std::vector<uint16_t> got;
    // An empty message ends the loop too, and then the list lacks S_END or S_FAIL at its back.
    // Messages of other conversations are dropped.
    for (std::vector<uint8_t> m = link.receiveMessage(); !m.empty(); m = link.receiveMessage()) {
      if (conversationOf(m) != conversation) continue;
      got.push_back(numberOf(m));
      if (numberOf(m) == wire::S_END || numberOf(m) == wire::S_FAIL) break;
    }
    return got;
  }
  std::vector<std::string> cells(uint32_t record, const uint8_t* key, size_t keyLength) {
    std::vector<std::string> out;
    // Reads the two fields from the file itself. A null key of length 0 reads a plain database.
    EXPECT_EQ(ReadStoredCells(db_, record, 2, &out, key, keyLength), kStatusOk) << record;
    return out;
  }

  std::string db_;
  ProbeLink a_;
  ProbeLink b_;
  std::array<uint8_t, 32> key_{};
};

TEST_F(EncryptionProbe, PlainToAesWhileAnotherClientSavesKeepsTheRecordAndLeavesNoFile) {
  bringUp(a_, "client A");
  bringUp(b_, "client B");
  openCards(a_, db_, 20);
  openCards(b_, db_, 20);
  const std::optional<uint8_t> flags =
      wire::ParseStartEncryptionReply(on(a_, wire::BuildStartEncryptionCommand(80, 21)));
  ASSERT_TRUE(flags);
  EXPECT_EQ(*flags, wire::kEncryptionAesPossible);  // plain now; the layout allows AES
  // A's conversation 80 has already started a change on this database, so B's start is refused
  // with 54.
  EXPECT_EQ(failCode(on(b_, wire::BuildStartEncryptionCommand(81, 21))), 54);

  // B's save is on its way while A's copy runs.
  post(b_, wire::BuildRecordSaveCommand(saveOf(20, wire::kNewRecordNumber, {"during", "D1"})));
  // Only A's link is read in here; the reply to B's save stays unread until the copy has ended.
  const std::vector<uint16_t> got = rewrite(a_, 80, kCipherKindAes, key_.data(), key_.size());
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), wire::S_SEARCH_PROGRESS);
  EXPECT_EQ(got.back(), wire::S_END);
  const wire::RecordSaveReply during = saved(repliesUntilSaved(b_, b_.receiveMessage()));
  EXPECT_EQ(during.status, 0u);
  EXPECT_FALSE(exists(db_ + ".bak"));
  EXPECT_FALSE(exists(db_ + ".tmp"));
  // After the exchange the database goes on under its new key.
  const wire::RecordSaveReply after = saved(untilSaved(
      b_, wire::BuildRecordSaveCommand(saveOf(20, wire::kNewRecordNumber, {"after", "E2"}))));
  EXPECT_EQ(after.status, 0u);

  // The engine lives on for B's link, so only the second close is followed by a wait.
  a_.close();
  endEngine(b_);
  EXPECT_FALSE(exists(db_ + ".bak"));
  EXPECT_FALSE(exists(db_ + ".tmp"));
  // Sectors 0 and 1 are plain: the header reads as it stands, marked for AES.
  const std::vector<uint8_t> raw = testing_support::FileBytes(db_ + ".fil");
  // Stops the test on a short file, since raw[] below does not check its bounds.
  ASSERT_GT(raw.size(), 4096u);
  EXPECT_EQ(raw[kSectorBytes + kHdrVersion], 7);
  EXPECT_NE(raw[kSectorBytes + kHdrFlags] & kHeaderFlagEncrypted, 0);
  EXPECT_NE(raw[kSectorBytes + kHdrStatus] & kHeaderStatusCipherMode1, 0);
  uint8_t check[kKeyCheckBytes];
  // The check value is worked out afresh from key_ and must equal the block stored in the header.
  ASSERT_EQ(KeyCheckValue(check, key_.data()), kStatusOk);
  EXPECT_TRUE(
      std::equal(check, check + kKeyCheckBytes, raw.begin() + kSectorBytes + kHdrKeyCheckBlock));

  DataFile* plain = nullptr;
  // Without a key the storage routines must refuse the file.
  EXPECT_EQ(testing_support::OpenPlain(&plain, db_ + ".fil"), kStatusKeyNeeded);
  EXPECT_EQ(cells(10, key_.data(), key_.size()), (std::vector<std::string>{"row number 0", "C0"}));
  EXPECT_EQ(cells(409, key_.data(), key_.size()),
            (std::vector<std::string>{"row number 399", "C399"}));
  // The engine chose this number for kNewRecordNumber, so it is taken from the save's reply.
  EXPECT_EQ(cells(during.record, key_.data(), key_.size()),
            (std::vector<std::string>{"during", "D1"}));
  EXPECT_EQ(cells(after.record, key_.data(), key_.size()),
            (std::vector<std::string>{"after", "E2"}));
}

TEST_F(EncryptionProbe, EncipheredDatabaseAsksForProofAndAWrongAnswerGives48) {
  bringUp(a_, "client A");
  openCards(a_, db_, 20);
  // The database is still plain, so the start is granted without a challenge.
  ASSERT_TRUE(wire::ParseStartEncryptionReply(on(a_, wire::BuildStartEncryptionCommand(80, 21))));
  ASSERT_EQ(rewrite(a_, 80, kCipherKindAes, key_.data(), key_.size()).back(), wire::S_END);
  endEngine(a_);

  bringUp(b_, "client B");
  openEnciphered(b_);
  // Now the same command brings a challenge. Each attempt below uses a new conversation: 82 for
  // the wrong answer, 83 for none, 84 for the right one.
  std::optional<wire::PwdChallengeReply> challenge =
      wire::ParsePwdChallengeReply(on(b_, wire::BuildStartEncryptionCommand(82, 21)));
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->keyState, kCipherKindAes);
  ASSERT_EQ(challenge->challenge.size(), 4u);
  std::array<uint8_t, wire::kKeyProofBytes> wrong{};
  EXPECT_EQ(failCode(on(b_, *wire::BuildPwdResponseCommand({82, wrong, {}}))), 48);
  // The key before a proof gives 48 as well, and nothing is copied.
  challenge = wire::ParsePwdChallengeReply(on(b_, wire::BuildStartEncryptionCommand(83, 21)));
  ASSERT_TRUE(challenge);
  // Asks for plain, with no key bytes, while the challenge of 83 is still unanswered.
  post(b_, wire::BuildEncryptionKeyCommand(83, -1, nullptr, 0));
  EXPECT_EQ(failCode(nextOf(b_, wire::S_FAIL)), 48);
  EXPECT_FALSE(exists(db_ + ".tmp"));

  // The right answer, then back to plain with any other kind.
  challenge = wire::ParsePwdChallengeReply(on(b_, wire::BuildStartEncryptionCommand(84, 21)));
  ASSERT_TRUE(challenge);
  uint8_t check[kKeyCheckBytes];
  ASSERT_EQ(KeyCheckValue(check, key_.data()), kStatusOk);
  std::array<uint8_t, wire::kKeyProofBytes> answer{};
  // The answer is made from the key's check value and the challenge of 84, so the key itself is
  // not sent.
  ASSERT_EQ(KeyProofAnswer(answer.data(), check, challenge->challenge.data()), kStatusOk);
  const std::optional<uint8_t> flags =
      wire::ParseStartEncryptionReply(on(b_, *wire::BuildPwdResponseCommand({84, answer, {}})));
  ASSERT_TRUE(flags);
  EXPECT_NE(*flags & wire::kEncryptionNowEnciphered, 0);
  ASSERT_EQ(rewrite(b_, 84, 2, nullptr, 0).back(), wire::S_END);
  endEngine(b_);
  EXPECT_FALSE(exists(db_ + ".bak"));
  // Reading without a key shows the cells are plain again, and record 10 has kept its number and
  // text through both copies.
  EXPECT_EQ(cells(10, nullptr, 0), (std::vector<std::string>{"row number 0", "C0"}));
  const std::vector<uint8_t> raw = testing_support::FileBytes(db_ + ".fil");
  // at() throws on a short file, so no size check is needed first.
  EXPECT_EQ(raw.at(kSectorBytes + kHdrFlags) & kHeaderFlagEncrypted, 0);
}

}  // namespace
}  // namespace norvane::probe
