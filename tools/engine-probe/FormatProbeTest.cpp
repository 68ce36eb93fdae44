// Format conversations, format creation and the named settings of a format
// file against the real engine, with two clients on one format file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Engine/service/shared/RecordSaveMessages.h"
#include "Engine/service/shared/ReplyCache.h"
#include "Engine/storage/ProfileLists.h"
#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "tools/engine-probe/ProbeSession.h"
#include "tools/engine-probe/RecordLoader.h"
#include "tools/engine-probe/RecordRequests.h"

namespace norvane::probe {
namespace {

constexpr uint32_t kFile = 5;       // A's format-file conversation
constexpr uint32_t kOtherFile = 6;  // B's

// Runs the same writer twice: a BlobWriter without a buffer only adds up the length, then a second
// one fills a vector of exactly that size. Both passes have to write the same content, or the
// buffer would not fit.
std::vector<uint8_t> NewFormatBlob() {
  BlobWriter measure;
  WriteNewFormatBlob(&measure);
  std::vector<uint8_t> blob(measure.length());
  BlobWriter w(blob.data(), blob.size());
  WriteNewFormatBlob(&w);
  return blob;
}

// Gives each test one client, A, with the format file open as conversation kFile; a test that
// needs client B calls openOther. The helpers take the link as an argument so that the same
// request can be made by either client.
class FormatProbe : public ProbeSession {
 protected:
  void SetUp() override {
    ProbeSession::SetUp();
    db_ = folder_ + "/cards";
    ASSERT_EQ(numberOf(openFormatFile(kFile, db_, 0)), wire::S_FMTFILE_OPEN);
  }
  void TearDown() override {
    // Only a test that called openOther has a second link to close, and it goes before the base
    // class tears down its own part.
    if (other_.enginePid() != 0) other_.close();
    ProbeSession::TearDown();
  }
  // Opens the same db_ from a second link under its own conversation number, so that holds and
  // change notices cross from one client to the other.
  void openOther() {
    ASSERT_NO_FATAL_FAILURE(OpenAndSayHello(other_, 78, "client B"));
    wire::FmtFileOpenCommand f;
    f.name = db_;
    f.folderDigest = wire::Digest20{};
    ASSERT_EQ(numberOf(on(other_, wire::BuildFmtFileOpenCommand(kOtherFile, f))),
              wire::S_FMTFILE_OPEN);
  }
  // Opens the format by name: S_FORMAT_STATUS, then the reply (returned).
  static std::vector<uint8_t> openFormat(ProbeLink& link, uint32_t conversation, uint32_t file,
                                         const std::string& name) {
    std::vector<uint8_t> status =
        on(link, wire::BuildFormatNameCommand(wire::C_FORMAT_OPEN, conversation, file, name));
    // A refused open sends no status message, so the first reply is already the failure and goes
    // back to the caller, who can pass the result to failCode either way.
    if (numberOf(status) != wire::S_FORMAT_STATUS) return status;
    EXPECT_EQ(status.size(), wire::kFormatStatusLength);
    return link.receiveMessage();
  }
  // The conversation given here becomes that of the new format: saveParts takes the same number
  // afterwards, and until that save the creation is only pending.
  static std::vector<uint8_t> create(ProbeLink& link, uint32_t conversation, uint32_t file,
                                     const std::string& name, uint8_t flags = 0) {
    wire::FormatCreateCommand c;
    c.conversation = conversation;
    c.formatFile = file;
    c.flags = flags;
    c.name = name;
    return on(link, wire::BuildFormatCreateCommand(c));
  }
  // Saves on a reply conversation of its own, 900, apart from the format's. Of the five parts the
  // tests fill the third with a format blob, the fourth with field definitions and the fifth with
  // rules. A reply that does not parse becomes one with 999, so that the caller's check fails
  // instead of an empty optional being read.
  static wire::FormatSaveReply saveParts(ProbeLink& link, uint32_t format,
                                         std::array<std::vector<uint8_t>, 5> parts) {
    wire::FormatSaveCommand s;
    s.replyConversation = 900;
    s.formatConversation = format;
    s.parts = std::move(parts);
    post(link, wire::BuildFormatSaveCommand(s));
    return wire::ParseFormatSaveReply(nextOf(link, wire::S_FORMAT_SAVE))
        .value_or(wire::FormatSaveReply{0, 999});
  }
  // The answer comes on the format's own conversation, unlike that of a save. As in saveParts, 999
  // marks a reply that could not be parsed.
  static wire::RecordEditStartReply editStart(ProbeLink& link, uint32_t format) {
    return wire::ParseRecordEditStartReply(
               on(link, wire::BuildConversationCommand(wire::C_FORMAT_EDIT_START, format)),
               wire::S_FORMAT_EDIT_START)
        .value_or(wire::RecordEditStartReply{0, 999, ""});
  }
  // The messages that come within a short wait.
  static std::vector<std::vector<uint8_t>> drain(ProbeLink& link) {
    std::vector<std::vector<uint8_t>> out;
    // The wait of 700 ms starts anew with each message, and an empty message ends the loop, so
    // even a call that finds nothing takes that long. What is returned is also gone from the link,
    // which is why a test can call this to discard earlier notices.
    for (std::vector<uint8_t> m = link.receiveMessage(700); !m.empty();
         m = link.receiveMessage(700)) {
      out.push_back(std::move(m));
    }
    return out;
  }
  static size_t countOf(const std::vector<std::vector<uint8_t>>& messages, uint16_t number) {
    size_t n = 0;
    for (const std::vector<uint8_t>& m : messages) n += numberOf(m) == number ? 1 : 0;
    return n;
  }

  std::string db_;
  ProbeLink other_;
};

TEST_F(FormatProbe, CreatedFormatsAreListedInChunksAndAnExistingNameIsRefusedUnlessReplaced) {
  std::vector<std::string> names;
  // Numbering from 10 keeps two digits throughout, so creation order and alphabetical order are
  // the same. Each name has 39 characters, 40 bytes with its terminator; twelve of them and the
  // empty name make 481 bytes, which the list has to split over several messages.
  for (int i = 0; i < 12; ++i) {
    names.push_back("layout " + std::to_string(10 + i) + std::string(30, 'x'));
    const uint32_t conversation = 100 + i;
    ASSERT_EQ(numberOf(create(link_, conversation, kFile, names.back())), wire::S_FORMAT_CREATE);
    const wire::FormatSaveReply saved =
        saveParts(link_, conversation, {{{}, {}, NewFormatBlob(), {}, {}}});
    ASSERT_EQ(saved.status, 0u);
  }
  // A pending creation of the same name, in any case, is refused too.
  EXPECT_EQ(failCode(create(link_, 200, kFile, "NEW ONE")), -1);
  // The replace flag lets a creation take the name of a saved format, as conversation 203 does
  // below, but not a name that another conversation is still creating.
  EXPECT_EQ(failCode(create(link_, 201, kFile, "new one", wire::kFormatCreateMayReplace)),
            StatusCode(kStatusExists));
  EXPECT_EQ(failCode(create(link_, 202, kFile, names[0])), StatusCode(kStatusExists));
  EXPECT_EQ(numberOf(create(link_, 203, kFile, names[0], wire::kFormatCreateMayReplace)),
            wire::S_FORMAT_CREATE);
  // A name too long to create is answered with the code for an absent format, not with one about
  // its length.
  const std::vector<uint8_t> tooLong = create(link_, 204, kFile, std::string(64, 'n'));
  EXPECT_EQ(failCode(tooLong), StatusCode(kStatusAbsent)) << numberOf(tooLong);

  post(link_, wire::BuildFormatListCommand(300, kFile, 0));
  std::vector<std::string> listed;
  size_t lists = 0;
  for (std::vector<uint8_t> m = link_.receiveMessage(); numberOf(m) == wire::S_LIST;
       m = link_.receiveMessage()) {
    ASSERT_EQ(conversationOf(m), 300u);
    ++lists;
    const std::optional<std::vector<std::string>> chunk = wire::ParseNameListReply(m);
    ASSERT_TRUE(chunk);
    size_t bytes = 0;
    for (const std::string& n : *chunk) bytes += n.size() + 1;
    EXPECT_LE(bytes, wire::kFormatListChunk);
    listed.insert(listed.end(), chunk->begin(), chunk->end());
    // With all 13 names in, the next message has to be S_END. It is taken here and the loop left,
    // since the loop's own receive would wait for a message after it. If names are missing, S_END
    // ends the loop through its condition and the comparison below fails.
    if (listed.size() == names.size() + 1) {
      EXPECT_EQ(numberOf(link_.receiveMessage()), wire::S_END);
      break;
    }
  }
  EXPECT_GE(lists, 2u);
  // The creations on 200 and 203 were never saved, so "NEW ONE" is not listed and the first name
  // appears once.
  std::vector<std::string> expected = names;
  expected.insert(expected.begin(), "");  // the field definitions
  EXPECT_EQ(listed, expected);
}

TEST_F(FormatProbe, OpeningWithTheTrailerOfTheHeldBlobGetsTheShortReply) {
  const std::vector<uint8_t> full = openFormat(link_, 10, kFile, "");
  ASSERT_EQ(numberOf(full), wire::S_FORMAT_OPEN);
  ASSERT_TRUE(wire::ParseCountedReply(full, wire::S_FORMAT_OPEN));
  // The key is computed from the whole first reply, as a client holding that reply would do.
  uint8_t key[20];
  wire::replyCacheKey(full, key);
  std::vector<uint8_t> again = wire::BuildFormatNameCommand(wire::C_FORMAT_OPEN, 11, kFile, "");
  // The builder made a message without a trailer, so after the 20 key bytes are appended the total
  // length has to be set to the new size and the flag set to announce them.
  again.insert(again.end(), key, key + sizeof key);
  putLe32(again.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(again.size()));
  putLe16(again.data() + wire::kFlagsOffset, wire::kFlagTrailer);
  const std::vector<uint8_t> status = on(link_, again);
  ASSERT_EQ(numberOf(status), wire::S_FORMAT_STATUS);
  const std::vector<uint8_t> reply = link_.receiveMessage();
  EXPECT_EQ(numberOf(reply), wire::S_FORMAT_OPEN);
  // 34 bytes are the 14-byte header and 20 more, the length of a key, so the blob itself was not
  // sent again.
  EXPECT_EQ(reply.size(), 34u);
  // A name that names no format; one longer than any format name.
  EXPECT_EQ(failCode(openFormat(link_, 13, kFile, "absent")), StatusCode(kStatusAbsent));
  EXPECT_EQ(failCode(openFormat(link_, 14, kFile, std::string(300, 'a'))),
            StatusCode(kStatusAbsent));
  // Conversation 77 was never opened as a format file, which gives a different code from a name
  // that is not found.
  EXPECT_EQ(failCode(openFormat(link_, 15, 77, "")), StatusCode(kStatusObjectMissing));
}

TEST_F(FormatProbe, EditingTheDefinitionsConflictsAndSavingThemTellsTheOtherClientOnce) {
  openOther();
  ASSERT_EQ(numberOf(create(link_, 20, kFile, "letter")), wire::S_FORMAT_CREATE);
  ASSERT_EQ(saveParts(link_, 20, {{{}, {}, NewFormatBlob(), {}, {}}}).status, 0u);
  ASSERT_EQ(numberOf(openFormat(link_, 21, kFile, "")), wire::S_FORMAT_OPEN);
  ASSERT_EQ(numberOf(openFormat(other_, 31, kOtherFile, "")), wire::S_FORMAT_OPEN);
  ASSERT_EQ(numberOf(openFormat(other_, 32, kOtherFile, "letter")), wire::S_FORMAT_OPEN);
  // Discards what B has been sent so far, so that the counts below cover only the saves made in
  // the loop.
  drain(other_);

  EXPECT_EQ(editStart(link_, 21).status, 0u);
  // A holds the definitions and B asks for "letter", another format, yet B is refused: editing the
  // definitions conflicts with editing any format tried here, and the reply names the holder.
  const wire::RecordEditStartReply refused = editStart(other_, 32);
  EXPECT_EQ(refused.status, static_cast<uint32_t>(kStatusInUse));
  EXPECT_FALSE(refused.holder.empty());
  // A save without taking the format for editing meets the same test.
  const wire::FormatSaveReply blocked = saveParts(other_, 32, {{{}, {}, NewFormatBlob(), {}, {}}});
  EXPECT_EQ(blocked.status, static_cast<uint32_t>(kStatusInUse));
  EXPECT_EQ(blocked.holder, refused.holder);

  // Both rounds save the same definitions. After the first, B gets one notice for its format-file
  // conversation and two format notices, matching its open conversations 31 and 32; after the
  // second it gets none.
  for (int round = 0; round < 2; ++round) {
    const wire::FormatSaveReply saved =
        saveParts(link_, 21, {{{}, {}, {}, CardFormatFileBlob({"title", "code"}), {}}});
    EXPECT_EQ(saved.status, 0u);
    const std::vector<std::vector<uint8_t>> told = drain(other_);
    EXPECT_EQ(countOf(told, wire::S_FMTFILE_CHANGED), round == 0 ? 1u : 0u) << "round " << round;
    EXPECT_EQ(countOf(told, wire::S_FORMAT_CHANGED), round == 0 ? 2u : 0u) << "round " << round;
  }
  post(link_, wire::BuildConversationCommand(wire::C_FORMAT_EDIT_STOP, 21));
  // The edit that was refused before is now granted, so it was A's hold that stood in the way.
  EXPECT_EQ(editStart(other_, 32).status, 0u);
}

TEST_F(FormatProbe, DamagedSavesAreRefusedAndLeaveTheFormatFileOpenable) {
  ASSERT_EQ(numberOf(openFormat(link_, 21, kFile, "")), wire::S_FORMAT_OPEN);
  // Five lengths whose sum wraps in 32 bits.
  std::vector<uint8_t> wrapping = wire::BuildFormatSaveCommand({900, 21, 0, {}});
  // The first two lengths are at offsets 22 and 26, and the other three are 0. 0xFFFFFFF0 + 0x20
  // is 0x100000010, which leaves 0x10 in 32 bits, so a wrapped sum would pass for 16 bytes.
  putLe32(wrapping.data() + 22, 0xFFFFFFF0u);
  putLe32(wrapping.data() + 26, 0x20u);
  post(link_, wrapping);
  EXPECT_EQ(wire::ParseFormatSaveReply(nextOf(link_, wire::S_FORMAT_SAVE))->status,
            static_cast<uint32_t>(kStatusDamagedFormat));
  std::vector<uint8_t> cut = CardFormatFileBlob({"title"});
  cut.resize(cut.size() - 3);
  EXPECT_EQ(saveParts(link_, 21, {{{}, {}, {}, cut, {}}}).status,
            static_cast<uint32_t>(kStatusDamagedFormatFile));
  // The definitions beside these rules are whole, so the refusal comes from the fifth part alone.
  // Definitions and rules report a damaged format file, a bad third part a damaged format.
  const std::vector<uint8_t> badRules{'{', '{', 0xFF};
  EXPECT_EQ(saveParts(link_, 21, {{{}, {}, {}, CardFormatFileBlob({"t"}), badRules}}).status,
            static_cast<uint32_t>(kStatusDamagedFormatFile));
  EXPECT_EQ(saveParts(link_, 21, {{{}, {}, {1, 2, 3}, {}, {}}}).status,
            static_cast<uint32_t>(kStatusDamagedFormat));
  // Another conversation still opens the format file and its definitions.
  EXPECT_EQ(numberOf(openFormatFile(7, db_, 0)), wire::S_FMTFILE_OPEN);
  EXPECT_EQ(numberOf(openFormat(link_, 22, 7, "")), wire::S_FORMAT_OPEN);
}

TEST_F(FormatProbe, NamedSettingsNumberFreshNamesAndKeepTheProfilesSectionsToTheEngine) {
  // Prefixes match in any case, so "mac7" holds the highest number for "Mac" and the next name is
  // Mac8; "Mad1" has another prefix and does not count.
  for (const char* section : {"Mac0", "mac7", "Mad1"}) {
    post(link_,
         wire::BuildSettingsSetItemCommand({kFile, section, std::string("k"), std::string("v")}));
  }
  // Asking for a name also reserves it: the engine writes a placeholder item into section Mac8,
  // and so the second request gets Mac9.
  for (const char* expected : {"Mac8", "Mac9"}) {
    EXPECT_EQ(wire::ParseFinalStringReply(
                  on(link_, wire::BuildSettingsNextNameCommand(40, kFile, "Mac"))),
              std::optional<std::string>(expected));
  }
  const std::optional<std::vector<uint8_t>> reserved = wire::ParseCountedReply(
      on(link_, wire::BuildSettingsGetCommand(41, kFile, "Mac8")), wire::S_INIDATA);
  ASSERT_TRUE(reserved);
  const std::optional<std::vector<wire::SettingsItem>> items =
      wire::DecodeSettingsItems(reserved->data(), reserved->size());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].key, "Reserved");
  EXPECT_EQ(std::string((*items)[0].value.begin(), (*items)[0].value.end()), "Reserved");

  // A whole section replaced, then emptied.
  post(link_,
       wire::BuildSettingsSetSectionCommand({kFile, "Mac0", {{"a", {'1'}}, {"b", {0, 2, 0}}}}));
  std::optional<std::vector<uint8_t>> got = wire::ParseCountedReply(
      on(link_, wire::BuildSettingsGetCommand(42, kFile, "Mac0")), wire::S_INIDATA);
  ASSERT_TRUE(got);
  // The value of "b" starts and ends with a zero byte, which shows that values are carried by
  // length and not cut at a zero.
  EXPECT_EQ(*got, wire::EncodeSettingsItems({{"a", {'1'}}, {"b", {0, 2, 0}}}));
  // An item command with neither key nor value empties the section. Reading it afterwards gives an
  // empty reply, not a failure.
  post(link_, wire::BuildSettingsSetItemCommand({kFile, "Mac0", std::nullopt, std::nullopt}));
  got = wire::ParseCountedReply(on(link_, wire::BuildSettingsGetCommand(43, kFile, "Mac0")),
                                wire::S_INIDATA);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());

  // The profiles' sections are neither read nor written.
  post(link_, wire::BuildSettingsSetItemCommand(
                  {kFile, "%Profile0", std::string("Name"), std::string("intruder")}));
  post(link_,
       wire::BuildSettingsSetSectionCommand({kFile, "Profile Header", {{"Default", {'0'}}}}));
  // The two writes above get no reply, so their refusal shows only in the profile count of the
  // reopened file below. Reads are answered with a failure, and "profile header" shows that the
  // reserved names match in any case.
  EXPECT_EQ(failCode(on(link_, wire::BuildSettingsGetCommand(44, kFile, "%Profile0"))),
            StatusCode(kStatusRefusedByRights));
  EXPECT_EQ(failCode(on(link_, wire::BuildSettingsGetCommand(45, kFile, "profile header"))),
            StatusCode(kStatusRefusedByRights));
  EXPECT_EQ(failCode(on(link_, wire::BuildSettingsGetCommand(46, kFile, std::string(81, 's')))),
            StatusCode(kStatusItemTooLong));
  const std::optional<wire::FmtFileOpenReply> reopened =
      wire::ParseFmtFileOpenReply(openFormatFile(8, db_, 0), wire::S_FMTFILE_OPEN);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->profileCount, 0u);

  // An item whose lengths reach past the message changes nothing.
  std::vector<uint8_t> longer =
      wire::BuildSettingsSetSectionCommand({kFile, "Mac9", {{"x", {'y'}}}});
  putLe32(longer.data() + 22, 0x7FFFFFFF);
  post(link_, longer);
  got = wire::ParseCountedReply(on(link_, wire::BuildSettingsGetCommand(47, kFile, "Mac9")),
                                wire::S_INIDATA);
  ASSERT_TRUE(got);
  // Mac9 still has the size of the placeholder written when its name was handed out, so the item
  // "x" did not replace it.
  EXPECT_EQ(
      got->size(),
      wire::EncodeSettingsItems({{"Reserved", {'R', 'e', 's', 'e', 'r', 'v', 'e', 'd'}}}).size());
}

TEST_F(FormatProbe, AProfileThatMayNotChangeFormatsIsRefusedAtEveryWrite) {
  // A format file whose default profile sees the field definitions but
  // may change no format.
  const std::string guarded = folder_ + "/guarded";
  ASSERT_EQ(CreateCardFormatFile(guarded, {"title"}), kStatusOk);
  AddDefaultProfile(guarded + ".fmt", kOptionOpenUnnamed | kOptionComplete);
  ASSERT_EQ(numberOf(openFormatFile(7, guarded, 0)), wire::S_FMTFILE_OPEN);
  EXPECT_EQ(failCode(create(link_, 70, 7, "letter")), StatusCode(kStatusRefusedByRights));
  ASSERT_EQ(numberOf(openFormat(link_, 71, 7, "")), wire::S_FORMAT_OPEN);
  EXPECT_EQ(editStart(link_, 71).status, static_cast<uint32_t>(kStatusRefusedByRights));
  // This save is tried without a granted edit, so the rights are tested at the save as well as at
  // the edit start.
  EXPECT_EQ(saveParts(link_, 71, {{{}, {}, {}, CardFormatFileBlob({"title", "more"}), {}}}).status,
            static_cast<uint32_t>(kStatusRefusedByRights));
  // Neither a deletion mark nor an appearance reaches the format.
  post(link_, wire::BuildFormatMarkDeletedCommand(71, 1));
  post(link_, wire::BuildFormatAppearanceCommand(71, {'A', 0, 0, 0, 0}));
  // Marking a format and setting its appearance bring no reply, so conversation 71 is closed and
  // the definitions are opened again to show that they are still there.
  post(link_, wire::BuildConversationCommand(wire::C_CONV_CLOSE, 71));
  EXPECT_EQ(numberOf(openFormat(link_, 72, 7, "")), wire::S_FORMAT_OPEN);
  // The profiles' sections stay out of reach of the settings.
  EXPECT_EQ(failCode(on(link_, wire::BuildSettingsGetCommand(73, 7, "%Profile1"))),
            StatusCode(kStatusRefusedByRights));
}

TEST_F(FormatProbe, ASupersedingFormatFileConversationTakesOverTheFormatConversations) {
  ASSERT_EQ(numberOf(openFormat(link_, 10, kFile, "")), wire::S_FORMAT_OPEN);
  ASSERT_EQ(numberOf(openFormatFile(7, db_, 0)), wire::S_FMTFILE_OPEN);
  // Conversation 7 has to take over before kFile closes, because format conversation 10 was opened
  // under kFile and needs an owner at every moment.
  post(link_, wire::MessageWriter::command(wire::C_SUPERSEDE, 7).u32(kFile).finish());
  post(link_, wire::BuildConversationCommand(wire::C_CONV_CLOSE, kFile));
  // Without an owner the edit would be refused with 245.
  EXPECT_EQ(editStart(link_, 10).status, 0u);
  EXPECT_EQ(saveParts(link_, 10, {{{}, {}, {}, CardFormatFileBlob({"title"}), {}}}).status, 0u);
}

}  // namespace
}  // namespace norvane::probe
