/*
 * Checks the macro messages by building bytes, looking at chosen offsets and sizes, and parsing
 * them back. The refusal cases start from a well-formed message and mostly overwrite one length in
 * place, so the rest stays valid and the refusal can be traced to that change. Offsets are written
 * as plain numbers in many places, so a layout change made alike in builder and parser still fails
 * here.
 */
#include "Engine/service/shared/MacroMessages.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

TEST(MacroMessages, RequestsReadBackAsBuiltAndSitAtTheirOffsets) {
  const std::vector<uint8_t> get = BuildMacroGetCommand({5, kMacroGetBody, "Report"});
  EXPECT_EQ(get[22], kMacroGetBody);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(get.data()) + kMacroGetNameOffset), "Report");
  EXPECT_EQ(ParseMacroGetCommand(get)->name, "Report");

  const std::vector<uint8_t> edit =
      BuildMacroEditStartCommand({30, 5, kMacroEditMustBeNew, "./a/b"});
  EXPECT_EQ(getLe32(edit.data() + 18), 5u);
  EXPECT_EQ(edit[26], kMacroEditMustBeNew);
  EXPECT_EQ(ParseMacroEditStartCommand(edit)->name, "./a/b");

  const std::vector<uint8_t> rename = BuildMacroRenameCommand({7, 5, "old", "newer"});
  // Each name counts its zero byte: 30 + 4 + 6 = 40.
  EXPECT_EQ(rename.size(), kMacroRenameNamesOffset + 4 + 6);
  const MacroRenameCommand renamed = ParseMacroRenameCommand(rename).value();
  EXPECT_EQ(renamed.oldName, "old");
  EXPECT_EQ(renamed.newName, "newer");

  const MacroSaveCommand saved =
      ParseMacroSaveCommand(BuildMacroSaveCommand({30, "desc", "body"})).value();
  EXPECT_EQ(saved.description, "desc");
  EXPECT_EQ(saved.body, "body");

  const std::vector<uint8_t> reply = BuildMacroGetReply({5, 7, 0x33, "Name", "d", "bb"});
  // The 29 already includes the name's zero byte, so the total is 36.
  EXPECT_EQ(reply.size(), 29u + 4 + 1 + 2);
  EXPECT_EQ(reply[27], 0x33);
  EXPECT_EQ(ParseMacroGetReply(reply)->body, "bb");
  EXPECT_EQ(BuildMacroFlushCacheNotice(5, 0x44).size(), 15u);
}

TEST(MacroMessages, LengthsThatReachPastTheMessageOrMisplaceATerminatorAreRefused) {
  std::vector<uint8_t> rename = BuildMacroRenameCommand({7, 5, "old", "new"});
  putLe32(rename.data() + 22, 2);  // the old name's zero byte is not where A says
  EXPECT_FALSE(ParseMacroRenameCommand(rename));
  rename = BuildMacroRenameCommand({7, 5, "old", "new"});
  // The new name starts at 34; in 32 bits 34 + 0xFFFFFFF0 would wrap to 18, which lies inside the
  // message.
  putLe32(rename.data() + 26, 0xFFFFFFF0u);
  EXPECT_FALSE(ParseMacroRenameCommand(rename));
  // The length 3 and the terminator at 33 agree, leaving the zero byte at 31 as the only ground
  // for refusal.
  rename = BuildMacroRenameCommand({7, 5, std::string("a\0b", 3), "new"});
  EXPECT_FALSE(ParseMacroRenameCommand(rename)) << "a zero byte inside a name";

  std::vector<uint8_t> save = BuildMacroSaveCommand({30, "desc", "body"});
  // One byte too many: 27 + 4 + 5 = 36 in a message of 35.
  putLe32(save.data() + 23, 5);
  EXPECT_FALSE(ParseMacroSaveCommand(save));
  // Together the two lengths would wrap in 32 bits to 27 - 2 = 25 and seem to fit.
  putLe32(save.data() + 19, 0xFFFFFFFFu);
  putLe32(save.data() + 23, 0xFFFFFFFFu);
  EXPECT_FALSE(ParseMacroSaveCommand(save));

  std::vector<uint8_t> get = BuildMacroGetCommand({5, kMacroGetBody, "x"});
  get.pop_back();  // no terminator
  // Keeps the total length in step with the shortened buffer, so the missing zero byte is the only
  // thing wrong.
  putLe32(get.data() + kTotalLengthOffset, static_cast<uint32_t>(get.size()));
  EXPECT_FALSE(ParseMacroGetCommand(get));

  std::vector<uint8_t> reply = BuildMacroGetReply({5, 7, 0, "Name", "d", "bb"});
  // The body would end at 37 in a message of 36.
  putLe32(reply.data() + 23, 3);
  EXPECT_FALSE(ParseMacroGetReply(reply));
}

TEST(MacroMessages, TheListScopeIsTheDatabasesOwnOnlyForATextStartingWithADot) {
  EXPECT_TRUE(ParseMacroListCommand(BuildMacroListCommand({1, 5, 3, true}))->ownMacros);
  EXPECT_FALSE(ParseMacroListCommand(BuildMacroListCommand({1, 5, 3, false}))->ownMacros);
  // Options and scope are read only when the message holds them.
  const std::vector<uint8_t> shortest = MessageWriter::command(C_MACRO_LIST, 1).u32(5).finish();
  const MacroListCommand parsed = ParseMacroListCommand(shortest).value();
  EXPECT_EQ(parsed.options, 0u);
  EXPECT_FALSE(parsed.ownMacros);
}

}  // namespace
}  // namespace norvane::wire
