/*
 * Checks that save, edit and numbering messages read back as built and that damaged ones are
 * refused or cut short. The save tests start from one valid two-entry command, read it by copy and
 * in place, and then spoil single properties of it. Where a test changes the size of a message, it
 * also rewrites the total length if the check it aims at lies behind the length check. The
 * remaining tests cover the replies, the deletion mark and the numbering entries.
 */
#include "Engine/service/shared/RecordSaveMessages.h"

#include <gtest/gtest.h>

#include <functional>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// The entries use the lowest and highest accepted field, 0 and 4095. With one byte per character
// the table ends at 48 and the texts take 3 + 2 bytes, so the message ends at 53; the damage cases
// below depend on these sizes.
RecordSaveCommand TwoFieldSave() {
  RecordSaveCommand c;
  c.replyConversation = 40;
  c.dataFileConversation = 6;
  c.formatFileConversation = 5;
  c.record = kNewRecordNumber;
  c.saveAsNew = 1;
  c.flags = kSaveOneBytePerCharacter | kFlagUtf8;
  c.entries = {{0, 3, {2, 'a', 'b'}}, {4095, 2, {3, 'x'}}};
  return c;
}

TEST(RecordSaveMessages, SaveReadsBackWhatWasBuilt) {
  const std::vector<uint8_t> m = BuildRecordSaveCommand(TwoFieldSave());
  EXPECT_EQ(getLe16(m.data() + kSaveTextOffsetOffset), kSaveEntriesOffset + 2 * kSaveEntrySize);
  RecordSaveCommand parsed;
  ASSERT_EQ(ParseRecordSaveCommand(m.data(), m.size(), &parsed), kStatusOk);
  EXPECT_EQ(parsed.replyConversation, 40u);
  EXPECT_EQ(parsed.dataFileConversation, 6u);
  EXPECT_EQ(parsed.formatFileConversation, 5u);
  EXPECT_EQ(parsed.record, kNewRecordNumber);
  EXPECT_EQ(parsed.saveAsNew, 1);
  ASSERT_EQ(parsed.entries.size(), 2u);
  EXPECT_EQ(parsed.entries[1].field, 4095);
  EXPECT_EQ(parsed.entries[1].text, (std::vector<uint8_t>{3, 'x'}));

  // Two bytes per character: the byte length is twice the count.
  RecordSaveCommand wide;
  // The flags stay 0, which selects character and attribute pairs, so two characters take four
  // bytes.
  wide.entries = {{7, 2, {'h', 0, 'i', 2}}};
  const std::vector<uint8_t> w = BuildRecordSaveCommand(wide);
  ASSERT_EQ(ParseRecordSaveCommand(w.data(), w.size(), &parsed), kStatusOk);
  EXPECT_EQ(parsed.entries[0].text.size(), 4u);
  EXPECT_EQ(ParseRecordSaveHead(w)->record, kNewRecordNumber);
}

TEST(RecordSaveMessages, SaveReadInPlacePointsIntoTheMessage) {
  const std::vector<uint8_t> m = BuildRecordSaveCommand(TwoFieldSave());
  RecordSaveCommand fixed;
  // Entries left from an earlier, longer save are replaced.
  std::vector<RecordSaveTextEntry> entries(5);
  ASSERT_EQ(ParseRecordSaveCommandInPlace(m.data(), m.size(), &fixed, &entries), kStatusOk);
  EXPECT_EQ(fixed.replyConversation, 40u);
  EXPECT_EQ(fixed.saveAsNew, 1);
  EXPECT_TRUE(fixed.entries.empty());
  ASSERT_EQ(entries.size(), 2u);
  const size_t texts = kSaveEntriesOffset + 2 * kSaveEntrySize;
  EXPECT_EQ(entries[0].field, 0);
  EXPECT_EQ(entries[0].characters, 3u);
  EXPECT_EQ(entries[0].text, m.data() + texts);
  EXPECT_EQ(entries[1].field, 4095);
  // The first text takes three bytes, so the second starts at 48 + 3 = 51.
  EXPECT_EQ(entries[1].text, m.data() + texts + 3);
  EXPECT_EQ(std::vector<uint8_t>(entries[1].text, entries[1].text + 2),
            (std::vector<uint8_t>{3, 'x'}));
}

TEST(RecordSaveMessages, SaveWhoseEntriesOrTextsLeaveTheMessageIsRefused) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Against the valid layout, offset 40 falls before the table's end at 48, and three entries
  // would move that end to 54. Raising the first count from 3 to 4 leaves one byte for a second
  // text that needs two.
  const Case cases[] = {
      {"text offset inside the entries",
       [](auto& m) { putLe16(m.data() + kSaveTextOffsetOffset, 40); }},
      {"text offset past the end",
       [](auto& m) {
         putLe16(m.data() + kSaveTextOffsetOffset, static_cast<uint16_t>(m.size() + 1));
       }},
      {"more entries than the area holds",
       [](auto& m) { putLe16(m.data() + kSaveCountOffset, 3); }},
      {"count runs past the message",
       [](auto& m) { putLe32(m.data() + kSaveEntriesOffset + 2, 4); }},
      {"count overflows 32 bits when doubled",
       [](auto& m) {
         // Clearing the flags makes characters two bytes wide. In 32 bits the doubled count would
         // wrap to 0, the second text would need four of the five text bytes, and the damaged save
         // would be accepted.
         putLe16(m.data() + kFlagsOffset, 0);
         putLe32(m.data() + kSaveEntriesOffset + 2, 0x80000001u);
       }},
      {"field above 4,095", [](auto& m) { putLe16(m.data() + kSaveEntriesOffset + 6, 4096); }},
      {"shorter than its fixed fields",
       [](auto& m) {
         // The total is lowered along with the bytes, so the refusal comes from the missing fixed
         // fields and not from a total beyond the size.
         m.resize(30);
         putLe32(m.data() + kTotalLengthOffset, 30);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> m = BuildRecordSaveCommand(TwoFieldSave());
    c.damage(m);
    RecordSaveCommand parsed;
    // A value no message here carries shows that a refused save leaves the caller's command
    // unchanged.
    parsed.record = 77;
    EXPECT_EQ(ParseRecordSaveCommand(m.data(), m.size(), &parsed), kStatusDamagedFormat) << c.name;
    EXPECT_EQ(parsed.record, 77u) << c.name;
  }
  // A total length beyond the bytes held.
  std::vector<uint8_t> m = BuildRecordSaveCommand(TwoFieldSave());
  // The length field still counts the byte removed here.
  m.pop_back();
  RecordSaveCommand parsed;
  EXPECT_EQ(ParseRecordSaveCommand(m.data(), m.size(), &parsed), kStatusDamagedFormat);
}

TEST(RecordSaveMessages, RepliesReadBackWhatWasBuilt) {
  const std::optional<RecordSaveReply> saved =
      ParseRecordSaveReply(BuildRecordSaveReply({40, 0, 12}));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->conversation, 40u);
  EXPECT_EQ(saved->record, 12u);

  const std::optional<RecordEditStartReply> refused =
      ParseRecordEditStartReply(BuildRecordEditStartReply({8, 54, "A"}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 54u);
  EXPECT_EQ(refused->holder, "A");
  std::vector<uint8_t> longName = BuildRecordEditStartReply({8, 54, "A"});
  // A length of 5 asks for six bytes with the zero byte, but only "A" and its zero byte follow.
  putLe32(longName.data() + kEditStartNameLengthOffset, 5);
  EXPECT_FALSE(ParseRecordEditStartReply(longName));

  const std::vector<uint8_t> mark = BuildRecordMarkDeletedCommand(3, true);
  EXPECT_EQ(mark.size(), kMarkDeletedLength);
  EXPECT_EQ(getLe16(mark.data() + kMarkDeletedMarkOffset), 1);
}

TEST(RecordSaveMessages, NumberingEntriesStopAtTheFirstIncompleteOne) {
  const std::vector<NumberingEntry> entries{{2, "A17"}, {9, ""}};
  std::vector<uint8_t> save = BuildNumberingSaveCommand(6, entries);
  std::vector<NumberingEntry> parsed = ParseNumberingSaveCommand(save.data(), save.size());
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].text, "A17");
  EXPECT_EQ(parsed[1].field, 9);

  // The last text loses its zero byte: the entries before it stay.
  save.push_back(3);
  save.push_back(0);
  save.push_back('7');
  // Without the new total the parser would stop at the old end and never meet the incomplete
  // entry, and the count of two would prove nothing.
  putLe32(save.data() + kTotalLengthOffset, static_cast<uint32_t>(save.size()));
  EXPECT_EQ(ParseNumberingSaveCommand(save.data(), save.size()).size(), 2u);

  NumberingEditReply ok{6, 0, entries, ""};
  const std::optional<NumberingEditReply> listed =
      ParseNumberingEditReply(BuildNumberingEditReply(ok));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->entries.size(), 2u);
  EXPECT_EQ(listed->entries[0].text, "A17");
  const std::vector<uint8_t> held = BuildNumberingEditReply({6, 54, {}, "first"});
  // The length counts the name alone; the zero byte checked next comes after it.
  EXPECT_EQ(getLe32(held.data() + 18), 5u);
  EXPECT_EQ(held.back(), 0);
  EXPECT_EQ(ParseNumberingEditReply(held)->holder, "first");
  // A status with neither entries nor holder leaves an empty body, followed by a single zero byte.
  EXPECT_EQ(BuildNumberingEditReply({6, 35, {}, ""}).size(), kNumberingReplyBodyOffset + 1);
}

}  // namespace
}  // namespace norvane::wire
