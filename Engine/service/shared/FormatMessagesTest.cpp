/*
 * Checks the format and settings messages by building them, reading them back and then overwriting
 * length fields in the built bytes. The parsers must give an empty result when a stated length
 * reaches past the bytes at hand. Name limits are checked too: a settings section name may have 80
 * bytes but not 81, and a format name of 256 bytes is refused.
 */
#include "Engine/service/shared/FormatMessages.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

TEST(FormatMessages, AFormatSaveReadsItsFivePartsBackAndRefusesLengthsPastTheMessage) {
  FormatSaveCommand save;
  save.replyConversation = 9;
  save.formatConversation = 4;
  save.flags = kFormatSaveLargeBlob;
  // The empty third part shows that a zero length keeps its place between its neighbours.
  save.parts = {{{'a'}, {'b', 'b'}, {}, {'d', 'd', 'd'}, {'e'}}};
  const std::vector<uint8_t> built = BuildFormatSaveCommand(save);
  const std::optional<FormatSaveCommand> read = ParseFormatSaveCommand(built);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->formatConversation, 4u);
  EXPECT_EQ(read->flags, kFormatSaveLargeBlob);
  EXPECT_EQ(read->parts, save.parts);

  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  // Each case overwrites one 32-bit part length in a fresh copy. The real lengths 1, 2, 0, 3 and 1
  // add up to 7, so a last length of 2 asks for 8. With 0xFFFFFFFF as the first length, a sum kept
  // in 32 bits would come to 5 and seem to fit.
  for (const Case& c :
       {Case{"one byte too many", 38, 2}, Case{"a sum that wraps in 32 bits", 22, 0xFFFFFFFFu},
        Case{"a huge part", 30, 0x7FFFFFFFu}}) {
    std::vector<uint8_t> bad = built;
    putLe32(bad.data() + c.offset, c.value);
    EXPECT_FALSE(ParseFormatSaveCommand(bad)) << c.what;
  }
}

TEST(FormatMessages, SettingsBodiesAreBoundedByTheirMessage) {
  const SettingsSetSectionCommand section{5, "Mac1", {{"a", {'1'}}, {"bb", {0, 2}}}};
  std::vector<uint8_t> built = BuildSettingsSetSectionCommand(section);
  std::optional<SettingsSetSectionCommand> read = ParseSettingsSetSectionCommand(built);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->section, "Mac1");
  ASSERT_EQ(read->items.size(), 2u);
  EXPECT_EQ(read->items[1].key, "bb");
  EXPECT_EQ(read->items[1].value, (std::vector<uint8_t>{0, 2}));

  // T past the message, a value length past T, a section name of 81 bytes.
  std::vector<uint8_t> longer = built;
  putLe32(longer.data() + 22, getLe32(longer.data() + 22) + 1);
  EXPECT_FALSE(ParseSettingsSetSectionCommand(longer));
  const std::vector<uint8_t> items = EncodeSettingsItems({{"k", {'v', 'w'}}});
  // The value closes the encoding, so one byte less leaves a stated length of 2 with a single byte
  // behind it.
  EXPECT_FALSE(DecodeSettingsItems(items.data(), items.size() - 1));
  EXPECT_FALSE(ParseSettingsSetSectionCommand(
      BuildSettingsSetSectionCommand({5, std::string(81, 's'), {}})));
  EXPECT_TRUE(ParseSettingsSetSectionCommand(
      BuildSettingsSetSectionCommand({5, std::string(80, 's'), {}})));

  const SettingsSetItemCommand item{5, "S", std::string("key"), std::nullopt};
  const std::optional<SettingsSetItemCommand> readItem =
      ParseSettingsSetItemCommand(BuildSettingsSetItemCommand(item));
  ASSERT_TRUE(readItem);
  EXPECT_EQ(readItem->key, std::optional<std::string>("key"));
  // A missing value must come back as missing, which is not the same as an empty one.
  EXPECT_FALSE(readItem->value);
  std::vector<uint8_t> past = BuildSettingsSetItemCommand(item);
  putLe32(past.data() + 26, 0xFFFFFFF0u);  // a value that is not there
  EXPECT_FALSE(ParseSettingsSetItemCommand(past));
  EXPECT_FALSE(ParseSettingsGetCommand(BuildSettingsGetCommand(1, 5, std::string(81, 'g'))));
}

TEST(FormatMessages, FormatNamesMustEndInsideTheMessageAndStayShort) {
  EXPECT_EQ(
      ParseFormatNameCommand(BuildFormatNameCommand(C_FORMAT_OPEN, 3, 5, "letter"), C_FORMAT_OPEN),
      std::optional<std::string>("letter"));
  EXPECT_FALSE(ParseFormatNameCommand(
      BuildFormatNameCommand(C_FORMAT_OPEN, 3, 5, std::string(256, 'n')), C_FORMAT_OPEN));
  std::vector<uint8_t> unterminated = BuildFormatNameCommand(C_FORMAT_OPEN, 3, 5, "letter");
  // The last byte is the name's closing zero; without it the name has no end inside the message.
  unterminated.back() = 'x';
  EXPECT_FALSE(ParseFormatNameCommand(unterminated, C_FORMAT_OPEN));
  FormatCreateCommand create{7, 5, 0, kFormatCreateMayReplace, "new"};
  std::vector<uint8_t> built = BuildFormatCreateCommand(create);
  ASSERT_TRUE(ParseFormatCreateCommand(built));
  putLe32(built.data() + 30, 40);  // a name longer than the message holds
  EXPECT_FALSE(ParseFormatCreateCommand(built));
  EXPECT_EQ(BuildFormatStatusNotice(7, 1).size(), kFormatStatusLength);
}

}  // namespace
}  // namespace norvane::wire
