/*
 * Drives the profile requests in two ways. One group of tests opens a format file on a queue
 * server, which holds what is sent until the test takes it, and dispatches hand-built replies to
 * the request's conversation number, so outgoing messages and the reaction to each reply can both
 * be checked. The other group makes the same calls against the real engine and a sample database
 * with two saved profiles. A load ends in a status and an accepted flag; applying it then changes
 * a field table, the rights and the file's current profile, from which later loads can be
 * answered. A started request is the caller's to release.
 */
#include "Client/Program/Source/serverlink/ProfileRequests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/ProfileTestSupport.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/ProbeLink.h"
#include "Engine/service/shared/ProfileMessages.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using namespace linktest;
using profiletest::FieldTable;
using profiletest::RecordEntry;

TEST(ProfileRights, TheRuleAddsFormatFileRightsUnlessTheWordIsComplete) {
  struct Case {
    std::uint32_t received;
    std::uint32_t used;
  };
  // 0x800 is bit 11 alone, so bits 19 to 21 (0x380000) and bits 17 and 18 (0x60000) are added,
  // giving 0x3E0800. Zero gets only the 0x60000. 0x20001 and 0x820800 already carry bit 17 and
  // stay as they are, the second even though its bit 11 is set too.
  for (const Case& c : {Case{0x800, 0x3E0800}, Case{0x20001, 0x20001}, Case{0, 0x60000},
                        Case{0x820800, 0x820800}}) {
    EXPECT_EQ(NormaliseProfileRights(c.received), c.used) << std::hex << c.received;
  }
}

// A format file opened on a queue server with the profile count and default
// profile of its open reply.
class ProfileRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = QueueServer::create();
    ASSERT_NE(server_, nullptr);
    server_->signOn();
    // Drops the sign-on traffic, so that a later takeSent returns only what came after it.
    server_->takeSent();
  }
  // The file is released before the server it was opened on. It is still null when a test ended
  // before opening one.
  void TearDown() override {
    if (file_ != nullptr) {
      file_->Release();
    }
    server_->release();
  }
  // Plays both sides of the open: the reply has to carry the file's own conversation number to
  // reach it, and the messages of the opening are dropped at the end so that a test can count its
  // own from zero.
  void openWithProfiles(std::uint32_t count, std::int32_t defaultProfile) {
    ASSERT_EQ(RFORMATFILE::openOnServer(&file_, server_, "/data/cards.fmt", nullptr, 0, false,
                                        nullptr, nullptr),
              S_OK);
    wire::FmtFileOpenReply reply;
    reply.conversation = file_->convId();
    reply.profileCount = count;
    reply.defaultProfile = defaultProfile;
    server_->dispatch(wire::BuildFmtFileOpenReply(reply, wire::S_FMTFILE_OPEN));
    ASSERT_EQ(file_->status(), RFORMATFILE::kStatusOpened);
    server_->takeSent();
  }
  // An S_PROFILE: the built one, or cut to `keep` bytes with its length
  // word saying so.
  static Message profileReply(std::uint32_t to, const wire::ProfileReply& r, std::size_t keep = 0) {
    wire::ProfileReply copy = r;
    copy.conversation = to;
    Message m = wire::BuildProfileReply(copy);
    // A keep of 0 leaves the message whole. For a cut one the length word is rewritten to match,
    // so the damage shows in the profile's contents and not as a mismatch between the length word
    // and the bytes.
    if (keep != 0) {
      m.resize(keep);
      putLe32(m.data() + wire::kTotalLengthOffset, static_cast<std::uint32_t>(keep));
    }
    return m;
  }
  // Starts a load and hands its reference to the caller. Whether the server is asked or the
  // current profile answers is up to the file, so tests tell the two apart by the request's name.
  ProfileConversation* load(std::int16_t number, const char* name, const std::uint8_t* key) {
    ProfileConversation* request = nullptr;
    EXPECT_EQ(file_->loadProfile(&request, number, name, key), kStatusOk);
    return request;
  }

  QueueServer* server_ = nullptr;
  RFORMATFILE* file_ = nullptr;
};

// Follows one load through its whole life: command, reply, record, applying, and release.
TEST_F(ProfileRequestTest, ALoadSendsTheScrambledKeyAndTakesTheRecordOfTheReply) {
  openWithProfiles(2, 1);
  std::uint8_t key[16];
  PasswordKeyFromText(key, "opensesame");
  ProfileConversation* request = load(1, nullptr, key);
  ASSERT_NE(request, nullptr);
  EXPECT_STREQ(request->name(), "RPROFILE_LOAD");
  EXPECT_EQ(request->status(), kStatePending);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 45u);  // no name
  const auto command = wire::ParseProfileLoadCommand(sent[0]);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->formatFile, file_->convId());
  EXPECT_EQ(command->profile, 1);
  EXPECT_NE(command->challenge, 0u);
  EXPECT_NE(std::memcmp(command->answer.data(), key, 16), 0);  // never the key itself

  wire::ProfileReply reply;
  reply.profile = 1;
  reply.options = 0x800;
  reply.name = "Editor";
  reply.fieldRights = {0, 1, 2, 3};
  reply.mainFormat = "Cards";
  reply.longUserName = "Eddie Editor";
  server_->dispatch(profileReply(request->convId(), reply));
  EXPECT_EQ(request->status(), kStateDone);
  EXPECT_TRUE(request->passwordAccepted());
  EXPECT_EQ(request->record().rights, 0x3E0800u);
  char name[7];
  EXPECT_EQ(request->copyProfileName(name, sizeof name), 6u);
  EXPECT_STREQ(name, "Editor");
  EXPECT_EQ(request->copyProfileName(name, 6), 0u);     // name and zero do not fit
  EXPECT_EQ(request->record().shortUserName, nullptr);  // empty texts are kept as null

  // One word for each rule of applying. Flag 0 clears both profile bits (0x48 to 0x00), flag 1
  // sets read only (0x01 to 0x41), flag 2 leaves only hidden (0x48 to 0x08), and flag 3 also gives
  // hidden alone (0x08). The fifth word has no flag in the reply and keeps its 0x02.
  FieldTable fields({0x48, 0x01, 0x48, 0x08, 0x02});
  file_->applyProfile(fields, request);
  EXPECT_EQ(fields.words, (std::vector<std::uint16_t>{0x00, 0x41, 0x08, 0x08, 0x02}));
  EXPECT_EQ(fields.rights, 0x3E0800u);
  EXPECT_EQ(fields.profile, 1);
  EXPECT_EQ(fields.recomputed, 1);
  EXPECT_STREQ(file_->currentProfileName(), "Editor");
  std::int16_t current = 0;
  std::uint8_t currentKey[16];
  file_->getProfileKey(&current, currentKey);
  EXPECT_EQ(current, 1);
  EXPECT_TRUE(PasswordKeysEqual(currentKey, key));
  // The load command was taken earlier, so the single message found here was sent by applying the
  // profile.
  const std::vector<Message> made = server_->takeSent();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(numberOf(made[0]), wire::C_PROFILE_MAKE_CURRENT);
  EXPECT_EQ(made[0].size(), 20u);
  request->Release();
  EXPECT_TRUE(server_->takeSent().empty());  // a final message was sent: no close
}

TEST_F(ProfileRequestTest, VerdictsAndDamagedRepliesSetTheAcceptedFlagOrFailWith17) {
  openWithProfiles(2, 1);
  wire::ProfileReply base;
  base.profile = 3;
  base.name = "Guest";
  base.fieldRights = {1, 1};
  const std::size_t full = wire::BuildProfileReply(base).size();
  struct Case {
    const char* name;
    std::uint16_t verdict;
    std::size_t keep;
    std::uint32_t status;
    bool accepted;
  };
  // The failed form of 17, which is (17 << 16) | 3 or 0x110003.
  const std::uint32_t refused = FailedStatus(kStatusProfileRefused);
  // Verdict 1 completes the load with the flag clear, 2 fails it, and 9 completes it without
  // touching the flag. The cuts count from the name, which starts at byte 26: 26 + 5 + 1 + 1 = 33
  // bytes hold "Guest", its zero and one of the two field flags, while 29 bytes end after "Gue".
  // Cutting only the last byte takes the zero of the last text, and the load still succeeds.
  for (const Case& c :
       {Case{"WrongPassword", 1, 0, kStateDone, false}, Case{"ServerRefuses", 2, 0, refused, false},
        Case{"UnknownVerdictKeepsTheFlag", 9, 0, kStateDone, false},
        Case{"FieldFlagsRunPastTheMessage", 0, 26 + 5 + 1 + 1, refused, false},
        Case{"NameRunsPastTheMessage", 0, 26 + 3, refused, false},
        Case{"UnterminatedLastTextIsLeftOut", 0, full - 1, kStateDone, true}}) {
    // No case applies its profile, so profile 3 does not become the current one and every load
    // here goes to the server.
    ProfileConversation* request = load(3, nullptr, nullptr);
    ASSERT_NE(request, nullptr);
    wire::ProfileReply r = base;
    r.verdict = c.verdict;
    server_->dispatch(profileReply(request->convId(), r, c.keep));
    EXPECT_EQ(request->status(), c.status) << c.name;
    EXPECT_EQ(request->passwordAccepted(), c.accepted) << c.name;
    request->Release();
    server_->takeSent();
  }
}

// No flags at all differs from flags of zero: a zero flag clears the hidden and read only bits of
// its field, while a missing one leaves the word alone, so 0x48 and 0x08 come through unchanged.
TEST_F(ProfileRequestTest, AReplyWithoutFieldFlagsRestrictsNoField) {
  openWithProfiles(2, 1);
  ProfileConversation* request = load(4, nullptr, nullptr);
  wire::ProfileReply r;
  r.profile = 4;
  r.name = "Reader";
  server_->dispatch(profileReply(request->convId(), r));
  ASSERT_EQ(request->status(), kStateDone);
  EXPECT_EQ(request->record().fieldFlagCount, 0u);
  EXPECT_EQ(request->record().fieldFlags, nullptr);
  FieldTable fields({0x48, 0x08});
  file_->applyProfile(fields, request);
  EXPECT_EQ(fields.words, (std::vector<std::uint16_t>{0x48, 0x08}));
  EXPECT_EQ(fields.profile, 4);
  request->Release();
}

TEST_F(ProfileRequestTest, TheCurrentProfileAndAFileWithoutProfilesAnswerWithoutAMessage) {
  openWithProfiles(2, 1);
  std::uint8_t key[16];
  PasswordKeyFromText(key, "opensesame");
  ProfileConversation* first = load(1, nullptr, key);
  wire::ProfileReply r;
  r.profile = 1;
  r.name = "Editor";
  server_->dispatch(profileReply(first->convId(), r));
  FieldTable fields({0});
  // Applying makes profile 1 and its key the file's current ones, which the local answers below
  // depend on. Loading alone would not do that.
  file_->applyProfile(fields, first);
  first->Release();
  // Takes the load and make-current messages away, so that the empty check after the loop speaks
  // only for the local answers.
  server_->takeSent();

  std::uint8_t other[16];
  PasswordKeyFromText(other, "something else");
  struct Case {
    const char* name;
    std::int16_t number;
    const char* profileName;
    const std::uint8_t* key;
    bool accepted;
  };
  // A wrong key for the current profile is also answered locally: the load is done, but not
  // accepted. Number -1 asks by name, and the name is compared without regard to capitals.
  for (const Case& c : {Case{"SameNumberSameKey", 1, nullptr, key, true},
                        Case{"SameNumberOtherKey", 1, nullptr, other, false},
                        Case{"SameNameInOtherCapitals", -1, "eDITOR", key, true}}) {
    ProfileConversation* request = load(c.number, c.profileName, c.key);
    ASSERT_NE(request, nullptr);
    EXPECT_STREQ(request->name(), "RPROFILE_BUILTIN") << c.name;
    EXPECT_EQ(request->status(), kStateDone) << c.name;
    EXPECT_EQ(request->passwordAccepted(), c.accepted) << c.name;
    // The third case asked with -1, so the 1 here comes from the current profile and not from the
    // argument.
    EXPECT_EQ(request->profileNumber(), 1) << c.name;
    EXPECT_EQ(request->makeCurrent(), kStatusOk);
    request->Release();
  }
  EXPECT_TRUE(server_->takeSent().empty());
  // By name with no name always asks the server.
  ProfileConversation* byNull = load(-1, nullptr, key);
  EXPECT_STREQ(byNull->name(), "RPROFILE_LOAD");
  byNull->Release();
}

// With a profile count of 0 even number 5, which the file does not have, is answered at once
// without a message.
TEST_F(ProfileRequestTest, AFileWithoutProfilesGivesTheBuiltinAndClearingResetsTheRights) {
  openWithProfiles(0, -1);
  ProfileConversation* request = load(5, nullptr, nullptr);
  ASSERT_NE(request, nullptr);
  EXPECT_STREQ(request->name(), "RPROFILE_BUILTIN");
  EXPECT_EQ(request->status(), kStateDone);
  request->Release();
  EXPECT_TRUE(server_->takeSent().empty());

  // Clearing takes bits 0x08 and 0x40 off each word and keeps the rest, so 0x4A becomes 0x02. The
  // rights become all ones, and the number 0 with the default key.
  FieldTable fields({0x48, 0x4A});
  file_->clearProfile(fields);
  EXPECT_EQ(fields.words, (std::vector<std::uint16_t>{0x00, 0x02}));
  EXPECT_EQ(fields.rights, 0xFFFFFFFFu);
  EXPECT_EQ(fields.profile, 0);
  // Starts at a value other than the expected 0, so that the check proves the number was written.
  std::int16_t current = -1;
  std::uint8_t key[16];
  file_->getProfileKey(&current, key);
  EXPECT_EQ(current, 0);
  EXPECT_TRUE(IsDefaultPasswordKey(key));
}

// Records what the sink is given.
class PartsSink final : public ProfilePartsSink {
 public:
  // Copies the bytes, because the test looks at them after the dispatch has returned. The "(null)"
  // text keeps a missing part apart from one that is present but empty, since both have length 0.
  void receive(const Part given[7], std::uint32_t r, bool f0, bool f1) override {
    for (int i = 0; i < 7; ++i) {
      parts[i] = given[i].data != nullptr
                     ? std::string(reinterpret_cast<const char*>(given[i].data), given[i].length)
                     : std::string("(null)");
      lengths[i] = given[i].length;
    }
    rights = r;
    flag0 = f0;
    flag1 = f1;
    ++calls;
  }
  std::string parts[7];
  std::size_t lengths[7] = {};
  std::uint32_t rights = 0;
  bool flag0 = false;
  bool flag1 = false;
  int calls = 0;
};

// The reply counts two items, so parts 2 to 6 must arrive as null with length 0. The rights word
// passes through the same rule as in a load, turning 0x800 into 0x3E0800.
TEST_F(ProfileRequestTest, AFullProfileOfTwoPartsLeavesTheOthersNull) {
  openWithProfiles(2, 1);
  auto* sink = new PartsSink();
  RLoadFullProfile* request = nullptr;
  ASSERT_EQ(file_->loadFullProfile(&request, 7, sink), kStatusOk);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), wire::kProfileGetCommandLength);
  EXPECT_EQ(wire::ParseProfileGetCommand(sent[0]), 7);
  wire::ProfileGetReply reply;
  reply.conversation = request->convId();
  reply.options = 0x800;
  // A value of 2 sets the second flag only, which shows that the two are not swapped.
  reply.flags = 2;
  reply.items[0] = {'G', 'u', 'e', 's', 't', 0};
  reply.items[1] = {1, 2};
  reply.itemCount = 2;
  server_->dispatch(wire::BuildProfileGetReply(reply));
  EXPECT_EQ(request->status(), kStateDone);
  ASSERT_EQ(sink->calls, 1);
  // Six bytes for "Guest", as the part's length includes its zero.
  EXPECT_EQ(sink->lengths[0], 6u);
  EXPECT_EQ(sink->lengths[1], 2u);
  for (int i = 2; i < 7; ++i) {
    EXPECT_EQ(sink->parts[i], "(null)") << i;
    EXPECT_EQ(sink->lengths[i], 0u) << i;
  }
  EXPECT_EQ(sink->rights, 0x3E0800u);
  EXPECT_FALSE(sink->flag0);
  EXPECT_TRUE(sink->flag1);
  request->Release();
  // The request holds a reference of its own to the sink; this one is the test's, kept until the
  // results have been read.
  sink->release();
}

TEST_F(ProfileRequestTest, EveryListedProfileReachesTheCallbackAndTheEndCompletesTheList) {
  openWithProfiles(2, 1);
  std::vector<std::pair<int, std::string>> entries;
  RListProfiles* request = nullptr;
  // Passing false asks for the listed profiles only, as the parsed command confirms below. The
  // address of the entries is the user pointer given to the callback, so the vector has to outlive
  // the request.
  ASSERT_EQ(file_->requestProfileList(false, &request, RecordEntry, &entries), kStatusOk);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 23u);
  EXPECT_TRUE(wire::ProfileListAsksListedOnly(sent[0]));
  Message list;
  wire::AppendProfileListEntry(list, 7, "Guest");
  server_->dispatch(wire::BuildNameListReply(request->convId(), list));
  // A list message does not finish the request, because more may follow; S_END does.
  EXPECT_EQ(request->status(), kStatePending);
  server_->dispatch(replyTo(request->convId(), wire::S_END));
  EXPECT_EQ(request->status(), kStateDone);
  EXPECT_EQ(entries, (std::vector<std::pair<int, std::string>>{{7, "Guest"}}));
  request->Release();
}

// ---- against the real engine ------------------------------------------

using ProfilesOnTheEngine = profiletest::EngineProfiles;

TEST_F(ProfilesOnTheEngine, TheRightPasswordIsAcceptedAndAppliesTheRightsAndFieldFlags) {
  EXPECT_EQ(file_->profileCount(), 2u);
  EXPECT_EQ(file_->defaultProfileIndex(), 1);
  std::uint8_t wrong[16];
  PasswordKeyFromText(wrong, "open sesame");
  ProfileConversation* refused = nullptr;
  // A wrong password is not a failed load: the call returns kStatusOk with a request to release,
  // and only the accepted flag tells the difference.
  ASSERT_EQ(LoadProfileSync(file_, &refused, 1, nullptr, wrong), kStatusOk);
  EXPECT_FALSE(refused->passwordAccepted());
  refused->Release();

  std::uint8_t key[16];
  PasswordKeyFromText(key, "opensesame");
  ProfileConversation* accepted = nullptr;
  ASSERT_EQ(LoadProfileSync(file_, &accepted, 1, nullptr, key), kStatusOk);
  ASSERT_TRUE(accepted->passwordAccepted());
  // Kept in a local because the request is released before the rights are compared.
  const std::uint32_t loadedRights = accepted->record().rights;
  EXPECT_NE(loadedRights & 0x800, 0u);
  // The saved restrictions are {2, 1}. Field 0 loses its read only bit and keeps hidden (0x48 to
  // 0x08), and field 1 gains read only (0x00 to 0x40).
  FieldTable fields({0x48, 0x00, 0x00});
  file_->applyProfile(fields, accepted);
  accepted->Release();
  EXPECT_EQ(fields.words[0], 0x08);  // hidden
  EXPECT_EQ(fields.words[1], 0x40);  // read only
  EXPECT_EQ(fields.rights, loadedRights);
  EXPECT_EQ(fields.profile, 1);
  EXPECT_STREQ(file_->currentProfileName(), "Editor");

  std::vector<std::pair<int, std::string>> entries;
  ASSERT_NO_FATAL_FAILURE(listProfiles(file_, &entries));
  EXPECT_EQ(entries, (std::vector<std::pair<int, std::string>>{{1, "Editor"}, {7, "Guest"}}));
}

// Number -1 makes the load go by name. When it fails, the synchronous call leaves the request
// null, so there is nothing to release.
TEST_F(ProfilesOnTheEngine, AProfileThatDoesNotExistFailsTheLoad) {
  ProfileConversation* request = nullptr;
  const Status result = LoadProfileSync(file_, &request, -1, "Nobody", nullptr);
  EXPECT_NE(result, kStatusOk);
  EXPECT_EQ(request, nullptr);
}

}  // namespace
}  // namespace norvane
