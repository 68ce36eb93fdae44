// The profile conversations against the real engine: listing, loading with
// the password proof, making a profile current (and what it hides from the
// record reads), and the administrator's editing conversation. The profiles
// are written with the storage routines while no engine runs, and what the
// engine saved is read back the same way.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/ProfileMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/DataFileNamedItems.h"
#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/shared/Hash64.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RecordRequests.h"

namespace norvane::probe {
namespace {

// The same value goes into the load command and into AnswerFor; a proof worked out for another
// challenge would not match.
constexpr uint32_t kChallenge = 0x1234ABCD;
// Options stored complete, the profile listed.
constexpr uint32_t kListedOptions = 0x20000 | 0x10000;

// A profile's stored password: an 8-byte database digest, then the 8-byte
// digest checked for the profile.
std::string PasswordValue(const uint8_t* digest8) {
  // The first eight bytes stay zero and the checked digest follows at offset 8. The length is
  // passed because a digest may hold zero bytes.
  std::string value(8, '\0');
  value.append(reinterpret_cast<const char*>(digest8), kPasswordDigestBytes);
  return value;
}

// The answer a client sends for a profile whose checked digest is digest8.
std::array<uint8_t, wire::kProfileDigestBytes> AnswerFor(const uint8_t* digest8,
                                                         uint32_t challenge) {
  // The first eight bytes of the answer stay zero; the proof for the profile goes in from offset
  // 8, the same layout as in PasswordValue.
  std::array<uint8_t, wire::kProfileDigestBytes> answer{};
  uint8_t expected[kPasswordDigestBytes];
  // VerifyPasswordDigest overwrites the buffer it is given, so it works on a copy and the caller's
  // digest can serve again. Its verdict is ignored here.
  std::memcpy(expected, digest8, sizeof expected);
  uint8_t unused[kPasswordDigestBytes] = {};
  VerifyPasswordDigest(expected, unused, challenge);  // leaves the expected answer
  std::memcpy(answer.data() + 8, expected, sizeof expected);
  return answer;
}

// The options as four bytes, lowest first: 0x20000 becomes 00 00 02 00.
std::string OptionBytes(uint32_t options) {
  // The braces build a string of exactly four characters, so zero bytes among them are kept.
  return {static_cast<char>(options), static_cast<char>(options >> 8),
          static_cast<char>(options >> 16), static_cast<char>(options >> 24)};
}

// SetUp leaves a one-record database on disk and no engine running. A test then writes its
// profiles with withProfiles, and only after that starts an engine through openOther. The helpers
// take the format file to be open on conversation 20 and the data file on 21.
class ProfileProbe : public ProbeSession {
 protected:
  void SetUp() override {
    ProbeSession::SetUp();
    db_ = folder_ + "/cards";
    // The heading line makes title field 1 and code field 2, the numbers the field rights and
    // record reads below use. One record is loaded, hence the 1 expected from LoadCsv.
    std::istringstream in("title,code\nfirst,A1\n");
    std::string error;
    ASSERT_EQ(LoadCsv(link_, db_, in, {}, &error), 1) << error;
    // The process number is taken while the link is still up, because the wait comes after the
    // close.
    const pid_t engine = link_.enginePid();
    link_.close();
    // withProfiles opens the format file directly, so the engine must be gone before SetUp
    // returns.
    ASSERT_TRUE(WaitForProcessEnd(engine, 10000));
  }
  void TearDown() override {
    // A link is closed only when it came up.
    if (third_.enginePid() != 0) third_.close();
    // The further links are closed before the base class calls CoUninitialize.
    if (other_.enginePid() != 0) other_.close();
    ProbeSession::TearDown();
  }

  // Runs fn on the format file's named items while no engine runs.
  template <typename Fn>
  void withProfiles(Fn fn) {
    DataFile* file = nullptr;
    ASSERT_EQ(testing_support::OpenPlain(&file, db_ + ".fmt", kRoleFormatFile), kStatusOk);
    {
      // The inner block ends the item store before the file it works on is flushed and released.
      DataFileNamedItems items(file);
      fn(items);
    }
    ASSERT_EQ(DataFile::flush(file), kStatusOk);
    DataFile::release(file);
  }
  // Writes one profile as the section "%Profile" plus its number. Without a field list no
  // ListOfFields0 item is written at all, which differs from writing an empty one.
  static void writeProfile(NamedItemStore& items, int n, const std::string& name,
                           const uint8_t* digest8, uint32_t options,
                           const char* fieldList = nullptr) {
    const std::string section = "%Profile" + std::to_string(n);
    ASSERT_EQ(items.writeNamedItem(section, "Name", name), kStatusOk);
    ASSERT_EQ(items.writeNamedItem(section, "Password", PasswordValue(digest8)), kStatusOk);
    ASSERT_EQ(items.writeNamedItem(section, "Options", OptionBytes(options)), kStatusOk);
    if (fieldList != nullptr) {
      ASSERT_EQ(items.writeNamedItem(section, "ListOfFields0", fieldList), kStatusOk);
    }
  }
  // Brings up a further link (the first starts a fresh engine).
  static void bringUp(ProbeLink& link, const char* name) {
    ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(link, 78, name));
  }
  void openOther() { bringUp(other_, "client B"); }
  // Opens no data file: the profile list and the load by name need the format file's conversation
  // alone.
  void openFormatFileOnly(ProbeLink& link, uint32_t conversation) {
    wire::FmtFileOpenCommand f;
    f.name = db_;
    f.folderDigest = wire::Digest20{};
    ASSERT_EQ(numberOf(on(link, wire::BuildFmtFileOpenCommand(conversation, f))),
              wire::S_FMTFILE_OPEN);
  }
  // Loads a profile by number, or by name when profile is kProfileByName. The proof is computed
  // from digest8, so passing a digest other than the stored one is how a test sends a wrong
  // password.
  std::vector<uint8_t> load(ProbeLink& link, uint32_t conversation, int16_t profile,
                            const uint8_t* digest8, const std::string& name = "") {
    wire::ProfileLoadCommand c;
    c.conversation = conversation;
    c.formatFile = 20;
    c.profile = profile;
    c.challenge = kChallenge;
    c.answer = AnswerFor(digest8, kChallenge);
    c.name = name;
    return on(link, wire::BuildProfileLoadCommand(c));
  }
  // The record's field texts through a record conversation of data file 21.
  std::optional<wire::RecordDataReply> recordData(uint32_t conversation, uint32_t record,
                                                  bool all) {
    // The header request ties the conversation to the record; the data request that follows names
    // only the conversation. When the header is refused there is nothing to ask for.
    if (numberOf(on(other_, wire::BuildRecordHeaderCommand({conversation, 21, record}))) !=
        wire::S_RECORD_HEADER) {
      return std::nullopt;
    }
    // The two requests reach the fields by different ways, all of them or fields 1 and 2 by
    // number, so a hidden field can be tested against both.
    const std::vector<uint8_t> m =
        all ? wire::BuildRecordDataAllCommand(conversation, false)
            : wire::BuildRecordDataFieldsCommand(conversation, {1, 2}, false);
    return wire::ParseRecordDataReply(on(other_, m));
  }
  // A field without an entry and a field with an empty text both give "", so a check against ""
  // accepts either way of hiding.
  static std::string textOf(const wire::RecordDataReply& data, uint16_t field) {
    for (const wire::RecordDataEntry& e : data.entries) {
      if (e.field == field) return std::string(e.text.begin(), e.text.end());
    }
    return {};
  }

  // The database path without an ending; withProfiles adds ".fmt" to reach the format file.
  std::string db_;
  ProbeLink other_;
  ProbeLink third_;
  // The stored digest of the protected profile, and also what the right proof is made from.
  uint8_t secret_[kPasswordDigestBytes] = {1, 2, 3, 4, 5, 6, 7, 8};
};

// Lists sixty profiles twice, once in full and once with listed ones only, then looks one up by
// name. The names are made from the profile numbers, so each entry can be checked against its own
// number.
TEST_F(ProfileProbe, SixtyProfilesComeInSeveralListsAndLoadFindsANameInOtherCapitals) {
  withProfiles([&](NamedItemStore& items) {
    for (int n = 0; n < 60; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "Profile %02d", n);  // 10 characters
      // Sixty names of 10 characters are 600 characters, too many for two lists of at most 255
      // bytes, which is why at least three are expected below.
      writeProfile(items, n, name, kNoPasswordDigest, kListedOptions);
    }
    // Profile 30 is not listed: the listed-only request leaves it out.
    ASSERT_EQ(items.writeNamedItem("%Profile30", "Options", OptionBytes(0x20000)), kStatusOk);
  });
  openOther();
  openFormatFileOnly(other_, 20);

  for (const bool listedOnly : {false, true}) {
    std::vector<wire::ProfileListEntry> all;
    int lists = 0;
    std::vector<uint8_t> m =
        on(other_, wire::BuildProfileListCommand(
                       70, 20, listedOnly ? std::optional<uint8_t>(1) : std::nullopt));
    // One request brings a row of S_LIST replies. Only the first comes back from the request
    // itself; the others are read from the link until a different message arrives, which must be
    // S_END. Stopping earlier would leave replies in the way of the next request.
    for (; numberOf(m) == wire::S_LIST; m = other_.receiveMessage()) {
      ++lists;
      EXPECT_LE(getLe32(m.data() + 14), 255u);
      const std::optional<std::vector<wire::ProfileListEntry>> entries =
          wire::ParseProfileListReply(m);
      ASSERT_TRUE(entries);
      all.insert(all.end(), entries->begin(), entries->end());
    }
    EXPECT_EQ(numberOf(m), wire::S_END);
    EXPECT_GE(lists, 3);
    // Leaving out profile 30 makes 59 of the 60.
    ASSERT_EQ(all.size(), listedOnly ? 59u : 60u);
    for (const wire::ProfileListEntry& e : all) {
      char name[16];
      std::snprintf(name, sizeof name, "Profile %02d", e.number);
      EXPECT_EQ(e.name, name);
      if (listedOnly) {
        EXPECT_NE(e.number, 30);
      }
    }
  }

  const std::optional<wire::ProfileReply> found = wire::ParseProfileReply(
      load(other_, 71, wire::kProfileByName, kNoPasswordDigest, "pROFILE 07"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->profile, 7);
  EXPECT_FALSE(found->refused);
  // The reply carries the name as stored, not as the request spelled it.
  EXPECT_EQ(found->name, "Profile 07");
  // These tests expect 17 wherever a profile cannot be had: an unknown name here, and below one
  // bound to an address, a number never saved and a deleted one.
  EXPECT_EQ(failCode(load(other_, 72, wire::kProfileByName, kNoPasswordDigest, "Profile 99")), 17);
}

// Profile 1 has a password and hides field 2 (the code column). A wrong
// proof is refused and adopting it changes nothing; the right one makes it
// current, and from then on the record reads leave the field out.
TEST_F(ProfileProbe, WrongDigestChangesNothingAndTheRightOneHidesTheField) {
  withProfiles([&](NamedItemStore& items) {
    writeProfile(items, 0, "Administrator", kNoPasswordDigest, 0x20000);
    // The list "22" comes back below as right 2 for field 2, while field 1 keeps right 0.
    writeProfile(items, 1, "Reader", secret_, 0x20000, "22");
    ASSERT_EQ(items.writeNamedItem("%Profile2", "Name", "Remote"), kStatusOk);
    ASSERT_EQ(items.writeNamedItem("%Profile2", "IPAddress", "10.0.0.1"), kStatusOk);
    // With profile 0 as the default, the client starts out as the administrator without loading a
    // profile.
    ASSERT_EQ(items.writeNamedItem("Profile Header", "Default", "0"), kStatusOk);
  });
  openOther();
  openCards(other_, db_, 20);
  // Shows that the code column can be read first, so that its absence later is the work of the
  // profile.
  const std::optional<wire::RecordDataReply> asAdministrator = recordData(40, 10, true);
  ASSERT_TRUE(asAdministrator);
  // The literal is split because a hexadecimal escape takes in all hex digits after it: "\x02A1"
  // would be read as one character. The same holds for the f of "first".
  EXPECT_EQ(textOf(*asAdministrator, 2), std::string("\x02"
                                                     "A1"));

  const uint8_t wrong[kPasswordDigestBytes] = {9, 9, 9, 9, 9, 9, 9, 9};
  const std::optional<wire::ProfileReply> refused =
      wire::ParseProfileReply(load(other_, 60, 1, wrong));
  ASSERT_TRUE(refused);
  // A refusal is still a full profile reply, not a failure code: its options are 0 and each field
  // right is 3.
  EXPECT_TRUE(refused->refused);
  EXPECT_EQ(refused->options, 0u);
  ASSERT_FALSE(refused->fieldRights.empty());
  for (const uint8_t right : refused->fieldRights) EXPECT_EQ(right, 3);
  post(other_, wire::BuildConversationCommand(wire::C_PROFILE_MAKE_CURRENT, 60));
  // Still the administrator: editing may start.
  EXPECT_EQ(numberOf(on(other_, wire::BuildProfileStartEditingCommand(61, 20))),
            wire::S_PROFILE_START_EDITING);
  // Ends this editing, so that the refusal expected further down is the 35 for a missing right and
  // not the 54 for an editing already open.
  post(other_, wire::MessageWriter::command(wire::C_CONV_CLOSE, 61).finish());
  EXPECT_EQ(failCode(load(other_, 62, 2, kNoPasswordDigest)), 17);  // bound to an address

  const std::optional<wire::ProfileReply> accepted =
      wire::ParseProfileReply(load(other_, 63, 1, secret_));
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(accepted->refused);
  EXPECT_EQ(accepted->name, "Reader");
  ASSERT_GT(accepted->fieldRights.size(), 2u);
  // The rights are indexed by field number, so entry 2 belongs to the code column.
  EXPECT_EQ(accepted->fieldRights[2], 2);
  EXPECT_EQ(accepted->fieldRights[1], 0);
  post(other_, wire::BuildConversationCommand(wire::C_PROFILE_MAKE_CURRENT, 63));
  // The request that worked before the profile change now fails.
  EXPECT_EQ(failCode(on(other_, wire::BuildProfileStartEditingCommand(64, 20))), 35);

  const std::optional<wire::RecordDataReply> fields = recordData(41, 10, false);
  ASSERT_TRUE(fields);
  EXPECT_EQ(textOf(*fields, 1), std::string("\x02"
                                            "first"));
  EXPECT_EQ(textOf(*fields, 2), "");
  const std::optional<wire::RecordDataReply> all = recordData(42, 10, true);
  ASSERT_TRUE(all);
  EXPECT_EQ(textOf(*all, 1), std::string("\x02"
                                         "first"));
  EXPECT_EQ(textOf(*all, 2), "");
}

// The administrator saves a new profile while others try to edit, then three damaged saves follow.
// The result is checked twice: through the engine's replies, and in the stored items after the
// engine has ended.
TEST_F(ProfileProbe, AdministratorSavesANewProfileAndASecondEditingGets54) {
  withProfiles([&](NamedItemStore& items) {
    writeProfile(items, 0, "Administrator", kNoPasswordDigest, 0x20000);
    writeProfile(items, 5, "Five", kNoPasswordDigest, 0x20000);
    writeProfile(items, 6, "Six", kNoPasswordDigest, 0x20000);
    // The next number points at 5, but 5 and 6 are taken. The new profile must therefore become 7,
    // and the stored next number 8.
    ASSERT_EQ(items.writeNamedItem("Profile Header", "NextProfile", "5"), kStatusOk);
    ASSERT_EQ(items.writeNamedItem("Profile Header", "Default", "0"), kStatusOk);
  });
  openOther();
  bringUp(third_, "client C");
  openCards(other_, db_, 20);
  openCards(third_, db_, 20);
  EXPECT_EQ(numberOf(on(other_, wire::BuildProfileStartEditingCommand(40, 20))),
            wire::S_PROFILE_START_EDITING);
  EXPECT_EQ(failCode(on(third_, wire::BuildProfileStartEditingCommand(50, 20))), 54);
  // The mark also holds against the client that owns it: a second editing conversation on the same
  // link gets 54 as well.
  EXPECT_EQ(failCode(on(other_, wire::BuildProfileStartEditingCommand(41, 20))), 54);

  wire::ProfileSaveCommand save;
  save.conversation = 40;
  save.profile = wire::kNewProfileNumber;
  save.flags = wire::kProfileSaveMakeDefault;
  save.options = 0x20000 | 0x1000;
  save.name = "Reader";
  // Indexed by field number: field 2 gets right 2, which is stored as "22".
  save.fieldRights = {0, 0, 2};
  // Only the entry with code '2' comes back and is stored. The comma in its name checks that a
  // name may contain one; on disk it becomes the byte 1.
  save.formatList = wire::BuildFormatList({{'2', "Secret,One"}, {'0', "Ignored"}});
  save.mainFormat = "Main";
  save.shortUserName = "rd";
  save.longUserName = "Reader Person";
  save.passwordMask = 0x01020304;
  // The mask 0x01020304 as its four bytes, lowest first. Their hash is the key the digest bytes
  // are combined with.
  uint8_t mask[4] = {4, 3, 2, 1};
  uint8_t hash[8];
  HashBytes64(hash, mask, sizeof mask);
  // The plain bytes are 0x40, 0x41 and so on. The eight hash bytes repeat, so byte 9 is 0x49 ^
  // hash[1]. The engine must undo this, as the stored password shows at the end.
  for (size_t i = 0; i < save.maskedDigest.size(); ++i)
    save.maskedDigest[i] = static_cast<uint8_t>((0x40 + i) ^ hash[i % 8]);
  post(other_, wire::BuildProfileSaveCommand(save));

  // Damaged saves change nothing: a negative field count, a name length
  // past the message, a format list without its end.
  std::vector<uint8_t> negative = wire::BuildProfileSaveCommand(save);
  // 0xFFFF reads as -1 in a signed 16-bit count.
  putLe16(negative.data() + 20, 0xFFFF);
  std::vector<uint8_t> longName = wire::BuildProfileSaveCommand(save);
  putLe16(longName.data() + 30, 200);
  wire::ProfileSaveCommand open = save;
  open.formatList = {'2', 'x'};
  for (const std::vector<uint8_t>& damaged :
       {negative, longName, wire::BuildProfileSaveCommand(open)}) {
    // Each still asks for a new profile, so one that got through would take number 8; that number
    // is looked for below.
    post(other_, damaged);
  }

  const std::optional<wire::ProfileGetReply> got =
      wire::ParseProfileGetReply(on(other_, wire::BuildProfileGetCommand(70, 20, 7)));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->flags, wire::kProfileGetDefault | wire::kProfileGetProtected);
  // The two highest bits are left out of the comparison.
  EXPECT_EQ(got->options & 0x3FFFFFFF, 0x20000u | 0x1000u);
  // Texts come back with their closing zero byte.
  EXPECT_EQ(got->items[0], (std::vector<uint8_t>{'R', 'e', 'a', 'd', 'e', 'r', 0}));
  ASSERT_GT(got->items[1].size(), 2u);
  EXPECT_EQ(got->items[1][2], 2);
  const std::optional<std::vector<wire::FormatListEntry>> formats =
      wire::ParseFormatList(got->items[2]);
  ASSERT_TRUE(formats);
  ASSERT_EQ(formats->size(), 1u);
  EXPECT_EQ((*formats)[0].code, '2');
  EXPECT_EQ((*formats)[0].name, "Secret,One");
  EXPECT_EQ(got->items[3], (std::vector<uint8_t>{'M', 'a', 'i', 'n', 0}));
  EXPECT_EQ(failCode(on(other_, wire::BuildProfileGetCommand(71, 20, 8))), 17);

  // Closed, the editing mark is free for the other client.
  post(other_, wire::MessageWriter::command(wire::C_CONV_CLOSE, 40).finish());
  EXPECT_EQ(numberOf(on(third_, wire::BuildProfileStartEditingCommand(51, 20))),
            wire::S_PROFILE_START_EDITING);
  // The third client can delete only because it now holds the editing conversation 51.
  post(third_, wire::BuildProfileDeleteCommand(51, 6));
  EXPECT_EQ(failCode(on(third_, wire::BuildProfileGetCommand(72, 20, 6))), 17);

  const pid_t engine = other_.enginePid();
  other_.close();
  third_.close();
  // Both links are closed first, since the files are read directly once the engine has ended.
  ASSERT_TRUE(WaitForProcessEnd(engine, 10000));
  withProfiles([&](NamedItemStore& items) {
    std::string value;
    EXPECT_EQ(items.readNamedItem("Profile Header", "NextProfile", &value), kStatusOk);
    EXPECT_EQ(value, "8");
    EXPECT_EQ(items.readNamedItem("Profile Header", "Default", &value), kStatusOk);
    EXPECT_EQ(value, "7");
    EXPECT_EQ(items.readNamedItem("%Profile7", "ListOfFields0", &value), kStatusOk);
    EXPECT_EQ(value, "22");
    EXPECT_EQ(items.readNamedItem("%Profile7", "ListOfFormats0", &value), kStatusOk);
    EXPECT_EQ(value, "2Secret\x01One");
    EXPECT_EQ(items.readNamedItem("%Profile7", "Password", &value), kStatusOk);
    // Sixteen bytes are the two digests together, here with the mask taken off again.
    ASSERT_EQ(value.size(), 16u);
    for (size_t i = 0; i < value.size(); ++i) EXPECT_EQ(static_cast<uint8_t>(value[i]), 0x40 + i);
    EXPECT_NE(items.readNamedItem("%Profile8", "Name", &value), kStatusOk);
    EXPECT_NE(items.readNamedItem("%Profile6", "Name", &value), kStatusOk);
  });
}

}  // namespace
}  // namespace norvane::probe
