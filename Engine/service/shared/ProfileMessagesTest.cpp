/*
 * Checks the profile messages by building them, sometimes damaging the bytes, and parsing them
 * again. SampleSave supplies the valid save command that the round trip and the damage cases start
 * from, so its lengths decide the offsets and limits used there. The other tests cover the
 * replies, the two list forms and the optional flag byte.
 */
#include "Engine/service/shared/ProfileMessages.h"

#include <gtest/gtest.h>

#include <functional>

#include "Engine/service/shared/Message.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// The lengths matter to the tests below: the name has 6 bytes, there are 3 field rights, and the
// format list takes 13 bytes, namely the code, 10 name bytes, the entry's zero and the closing
// zero.
ProfileSaveCommand SampleSave() {
  ProfileSaveCommand c;
  c.conversation = 40;
  c.profile = 3;
  c.flags = kProfileSaveMakeDefault;
  c.options = 0x21000;
  c.passwordMask = 7;
  c.maskedDigest.fill(0x5A);
  c.name = "Reader";
  c.fieldRights = {0, 2, 1};
  c.formatList = BuildFormatList({{'2', "Secret,One"}});
  c.mainFormat = "Main";
  c.shortUserName = "rd";
  c.longUserName = "Reader Person";
  c.ipAddress = "";
  return c;
}

TEST(ProfileMessages, SaveRoundTripsAndTextsMissingAtTheEndAreEmpty) {
  const ProfileSaveCommand c = SampleSave();
  // The limit of 3 equals the number of field rights, so the highest allowed count is accepted.
  std::optional<ProfileSaveCommand> back = ParseProfileSaveCommand(BuildProfileSaveCommand(c), 3);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->profile, 3);
  EXPECT_EQ(back->flags, kProfileSaveMakeDefault);
  EXPECT_EQ(back->options, 0x21000u);
  EXPECT_EQ(back->name, "Reader");
  EXPECT_EQ(back->fieldRights, c.fieldRights);
  EXPECT_EQ(back->formatList, c.formatList);
  EXPECT_EQ(back->longUserName, "Reader Person");

  // Cut after the format list: the four texts count as empty.
  std::vector<uint8_t> m = BuildProfileSaveCommand(c);
  // Comes to 56 + 6 + 1 + 3 + 13 = 79, the offset of the main format.
  const size_t textsAt =
      kProfileSaveNameOffset + c.name.size() + 1 + c.fieldRights.size() + c.formatList.size();
  m.resize(textsAt);
  // The header carries the total length, so it has to be rewritten to match the shortened message.
  putLe32(m.data() + kTotalLengthOffset, static_cast<uint32_t>(m.size()));
  back = ParseProfileSaveCommand(m, 3);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->mainFormat, "");
  EXPECT_EQ(back->ipAddress, "");
}

// Each length is checked before it is used: none walks backwards or past
// the message, and every text ends inside it.
TEST(ProfileMessages, SaveWithLengthsOutsideTheMessageIsRefused) {
  struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  // The fixed offsets are F at 20, L at 30 and G at 32. An L of 5 makes the parser look at 61,
  // where the final "r" of "Reader" stands instead of the zero byte. The 4 GB case would wrap in
  // 32-bit arithmetic, so it holds the parser to its 64-bit sums.
  const Damage damages[] = {
      {"negative field count", [](auto& m) { putLe16(m.data() + 20, 0xFFFF); }},
      {"more fields than the format file", [](auto& m) { putLe16(m.data() + 20, 4); }},
      {"negative name length", [](auto& m) { putLe16(m.data() + 30, 0x8000); }},
      {"name longer than 255", [](auto& m) { putLe16(m.data() + 30, 256); }},
      {"name past its zero byte", [](auto& m) { putLe16(m.data() + 30, 5); }},
      {"format list past the message", [](auto& m) { putLe32(m.data() + 32, 0x7FFFFFFF); }},
      {"format list of 4 GB", [](auto& m) { putLe32(m.data() + 32, 0xFFFFFFFF); }},
      {"last text without its zero", [](auto& m) { m.back() = 'x'; }},
  };
  ProfileSaveCommand c = SampleSave();
  c.ipAddress = "10.0.0.1";
  for (const Damage& d : damages) {
    // Built afresh for each case, so that exactly one damage is present at a time.
    std::vector<uint8_t> m = BuildProfileSaveCommand(c);
    d.apply(m);
    EXPECT_FALSE(ParseProfileSaveCommand(m, 3)) << d.name;
  }
}

TEST(ProfileMessages, ProfileReplyGetReplyAndListRoundTrip) {
  ProfileReply r;
  r.conversation = 9;
  r.profile = 4;
  // The verdict stays 0, so the builder sends 1 for the wrong password and the parser derives
  // `refused` from that.
  r.refused = true;
  r.name = "Four";
  r.fieldRights = {3, 3};
  // The main format and short user name stay empty; their lone zero bytes keep "L" in the third
  // place.
  r.longUserName = "L";
  std::optional<ProfileReply> back = ParseProfileReply(BuildProfileReply(r));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->refused);
  EXPECT_EQ(back->name, "Four");
  EXPECT_EQ(back->fieldRights, r.fieldRights);
  EXPECT_EQ(back->longUserName, "L");

  ProfileGetReply g;
  g.conversation = 5;
  g.flags = kProfileGetProtected;
  g.items[0] = {'A', 0};
  // itemCount keeps its default of 7, so empty items send a zero length and this one is still
  // found at index 2.
  g.items[2] = BuildFormatList({{'1', "x"}, {'2', "y"}});
  std::optional<ProfileGetReply> got = ParseProfileGetReply(BuildProfileGetReply(g));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->items[0], g.items[0]);
  const std::optional<std::vector<FormatListEntry>> formats = ParseFormatList(got->items[2]);
  ASSERT_TRUE(formats);
  ASSERT_EQ(formats->size(), 2u);
  EXPECT_EQ((*formats)[1].name, "y");
  // Neither the entry nor the list is terminated here.
  EXPECT_FALSE(ParseFormatList({'1', 'x'}));

  std::vector<uint8_t> entries;
  AppendProfileListEntry(entries, 12, "Twelve");
  AppendProfileListEntry(entries, 0, "Zero");
  // The frame is put together by hand. Its count is in bytes, here 11 + 9 = 20, not in entries.
  const std::vector<uint8_t> list = MessageWriter::reply(8, 3)
                                        .u32(static_cast<uint32_t>(entries.size()))
                                        .bytes(entries.data(), entries.size())
                                        .finish();
  const std::optional<std::vector<ProfileListEntry>> listed = ParseProfileListReply(list);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].number, 12);
  EXPECT_EQ((*listed)[1].name, "Zero");
}

// Covers a missing flag byte, the bit set, and a byte that is present with the bit clear.
TEST(ProfileMessages, ListFlagIsReadOnlyWhenTheMessageHoldsIt) {
  EXPECT_FALSE(ProfileListAsksListedOnly(BuildProfileListCommand(1, 2, std::nullopt)));
  EXPECT_TRUE(ProfileListAsksListedOnly(BuildProfileListCommand(1, 2, kProfileListListedOnly)));
  EXPECT_FALSE(ProfileListAsksListedOnly(BuildProfileListCommand(1, 2, 0)));
}

}  // namespace
}  // namespace norvane::wire
