// Against the real engine: a database opened with its format file by one
// request, and the description and size commands on open files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Engine/service/shared/DatabaseKeyText.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/DataFileNamedItems.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/ProfileLists.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/CipherKey.h"
#include "Engine/storage/shared/PasswordDigest.h"
#include "tools/engine-probe/ProbeSession.h"

namespace norvane::probe {
namespace {

class OpenFilesProbe : public ProbeSession {
 protected:
  std::vector<uint8_t> openDatabase(uint32_t conversation, const std::string& name,
                                    std::optional<std::string> keyText = std::nullopt) {
    wire::DatabaseOpenCommand c;
    c.name = name;
    c.keyText = std::move(keyText);
    return send(wire::BuildDatabaseOpenCommand(conversation, c));
  }
  // Sends a command without a reply of its own.
  void post(std::vector<uint8_t> message) {
    wire::setClientId(message, 1);
    ASSERT_TRUE(link_.sendMessage(message));
  }
  std::vector<uint8_t> bodiless(uint16_t number, uint32_t conversation) {
    return send(wire::MessageWriter::command(number, conversation).finish());
  }
  static uint16_t failDetail(const std::vector<uint8_t>& reply) {
    return reply.size() >= 20 ? getLe16(reply.data() + 18) : 0xFFFF;
  }
  // A format file with one profile whose options allow changes of design
  // exactly when mayChange.
  void makeFormatFile(const std::string& path, bool mayChange) {
    FmtFile* f = nullptr;
    ASSERT_EQ(OpenFormatFile(&f, path.c_str(), kOpenCreate, true), kStatusOk);
    DataFileNamedItems items(f->file_);
    const uint32_t options = kOptionComplete | (mayChange ? kOptionChangeUnnamed : 0);
    std::string word(4, '\0');
    putLe32(reinterpret_cast<uint8_t*>(word.data()), options);
    ASSERT_EQ(items.writeNamedItem(ProfileSection(0), "Name", "Admin"), kStatusOk);
    ASSERT_EQ(items.writeNamedItem(ProfileSection(0), "Options", word), kStatusOk);
    const std::string noPassword(reinterpret_cast<const char*>(kNoPasswordDigest),
                                 kPasswordDigestBytes);
    ASSERT_EQ(items.writeNamedItem(ProfileSection(0), "Password", noPassword), kStatusOk);
    FmtFileRelease(f);
  }
};

TEST_F(OpenFilesProbe, DatabaseOpenMakesTheMissingDatabaseBesideItsFormatFile) {
  makeFormatFile(folder_ + "/cards.fmt", false);
  // The format file must exist: the failing half is told by detail 1.
  const std::vector<uint8_t> missing = openDatabase(40, folder_ + "/none");
  EXPECT_EQ(failCode(missing), 10);
  EXPECT_EQ(failDetail(missing), 1);
  EXPECT_FALSE(exists(folder_ + "/none.fil"));

  // The new database takes the format file's password digest and gets a
  // generation of its own: fresh, generation, then the open.
  ASSERT_EQ(numberOf(openDatabase(41, folder_ + "/cards.xyz")), wire::S_SEQUENCE_CUSTOM_FRESH);
  const auto generation = wire::ParseGenerationReply(link_.receiveMessage());
  ASSERT_TRUE(generation);
  EXPECT_EQ(generation->conversation, 41u);
  EXPECT_NE(generation->generation, wire::Digest20{});
  const auto opened = wire::ParseFmtFileOpenReply(link_.receiveMessage(), wire::S_DATABASE_OPEN);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->conversation, 41u);
  EXPECT_EQ(opened->profileCount, 1u);
  EXPECT_EQ(opened->defaultProfile, 0);
  EXPECT_EQ(opened->flags & (wire::kDatabaseOpenFmtReadOnly | wire::kDatabaseOpenDataReadOnly), 0u);
  EXPECT_FALSE(opened->blob.empty());
  EXPECT_TRUE(exists(folder_ + "/cards.fil"));

  // Its reserved slots end at 9, so that its first record is 10.
  const pid_t engine = link_.enginePid();
  link_.close();
  ASSERT_TRUE(WaitForProcessEnd(engine, 10000));
  DataFile* file = nullptr;
  ASSERT_EQ(testing_support::OpenPlain(&file, folder_ + "/cards.fil"), kStatusOk);
  EXPECT_EQ(file->header_.highestAllocated, 9u);
  EXPECT_EQ(DataFile::warningBits(file), 0u);
  DataFile::release(file);
}

TEST_F(OpenFilesProbe, EncryptedDatabaseOpensByItsKeyText) {
  makeFormatFile(folder_ + "/vault.fmt", false);
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  uint8_t check[20];
  ASSERT_EQ(KeyCheckValue(check, key), kStatusOk);
  ASSERT_EQ(
      testing_support::CreateDatabase(folder_ + "/vault.fil", 4, 4, kRoleDatabase, key, check),
      kStatusOk);

  EXPECT_EQ(failCode(openDatabase(50, folder_ + "/vault")), 48);
  // Text that is not whole pairs gives no key.
  EXPECT_EQ(failCode(openDatabase(51, folder_ + "/vault", "abc")), 48);
  const std::string text = wire::EncodeDatabaseKeyText(key, sizeof key, 0);
  std::vector<uint8_t> reply = openDatabase(52, folder_ + "/vault", text);
  ASSERT_EQ(numberOf(reply), wire::S_SEQUENCE_CUSTOM_FRESH);
  reply = link_.receiveMessage();
  if (numberOf(reply) == wire::S_GENERATION) reply = link_.receiveMessage();
  EXPECT_TRUE(wire::ParseFmtFileOpenReply(reply, wire::S_DATABASE_OPEN));
}

TEST_F(OpenFilesProbe, DescriptionIsSetByARightfulProfileAndOthersAreToldOnce) {
  makeFormatFile(folder_ + "/locked.fmt", false);
  makeFormatFile(folder_ + "/open.fmt", true);
  ASSERT_TRUE(wire::ParseFmtFileOpenReply(openFormatFile(60, folder_ + "/locked", 0),
                                          wire::S_FMTFILE_OPEN));
  // Without the design right the text is refused silently.
  post(wire::BuildDescriptionSetCommand(60, "refused"));
  EXPECT_EQ(wire::ParseStringReply(bodiless(wire::C_DESCRIPTION_GET, 60)), std::string());

  ASSERT_TRUE(
      wire::ParseFmtFileOpenReply(openFormatFile(61, folder_ + "/open", 0), wire::S_FMTFILE_OPEN));
  ASSERT_TRUE(
      wire::ParseFmtFileOpenReply(openFormatFile(62, folder_ + "/open", 0), wire::S_FMTFILE_OPEN));
  EXPECT_EQ(wire::ParseStringReply(bodiless(wire::C_DESCRIPTION_GET, 61)), std::string());
  post(wire::BuildDescriptionSetCommand(62, "Cards of the library"));
  // 61 asked and is told; the setter is not.
  std::vector<uint8_t> notice = link_.receiveMessage();
  EXPECT_EQ(wire::ParseNoticeReply(notice, wire::S_DESCRIPTION_CHANGED), 61u);
  // A second change tells nobody until 61 asks again.
  post(wire::BuildDescriptionSetCommand(62, "Cards"));
  EXPECT_EQ(wire::ParseStringReply(bodiless(wire::C_DESCRIPTION_GET, 61)), "Cards");

  // A length reaching past the message is dropped by the body check.
  std::vector<uint8_t> bad = wire::BuildDescriptionSetCommand(62, "x");
  putLe32(bad.data() + wire::kDescriptionSetLengthOffset, 2);
  post(bad);
  EXPECT_EQ(wire::ParseStringReply(bodiless(wire::C_DESCRIPTION_GET, 62)), "Cards");
}

TEST_F(OpenFilesProbe, FileSizeOfAnOpenDatabase) {
  ASSERT_EQ(numberOf(openDataFile(70, folder_ + "/sized", wire::kOpenCreate)),
            wire::S_SEQUENCE_CUSTOM_FRESH);
  link_.receiveMessage();  // S_GENERATION
  ASSERT_EQ(numberOf(link_.receiveMessage()), wire::S_DATAFILE_OPEN);
  const std::optional<uint64_t> size = wire::ParseFileSizeReply(bodiless(wire::C_FILESIZE_GET, 70));
  ASSERT_TRUE(size);
  struct stat st;
  ASSERT_EQ(stat((folder_ + "/sized.fil").c_str(), &st), 0);
  // The engine may write out more of the file meanwhile, never less.
  EXPECT_GT(*size, 0u);
  EXPECT_LE(*size, static_cast<uint64_t>(st.st_size));
}

}  // namespace
}  // namespace norvane::probe
