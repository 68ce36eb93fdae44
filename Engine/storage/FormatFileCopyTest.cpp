/*
 * Tests the copy of a format file with a real source and a real destination in a temporary folder.
 * SetUp opens the source through OpenFormatFile, which already gives it the unnamed format and a
 * FormatFile blob, and makes the destination with CreateFormatFileForRebuild, which has neither.
 * The tests plant good and damaged items in the source with SetItem and SetSlot, run
 * CopyFormatFile and read the destination back with Item and Slot.
 */
#include "Engine/storage/FormatFileCopy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FormatDirectory.h"
#include "Engine/storage/NamedItems.h"
#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/StoredObject.h"
#include "Engine/storage/shared/BlobTestBytes.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using namespace blob_test;

// The least that passes as a Format blob here: an 'H' item of 20 bytes and an 'I' item with no
// sub-items.
Bytes Layout() {
  return cat({item('H', cat({le16(60), le16(1), le16(0), le32(0), Bytes(10, 0)})),
              item('I', Bytes(6, 0))});
}
// With the default of -1 the length word matches the text; any value from 0 up is written as it
// is, to make a damaged item.
Bytes CountedText(const std::string& text, int64_t lengthWord = -1) {
  return cat({le32(uint32_t(lengthWord < 0 ? int64_t(text.size()) : lengthWord)),
              Bytes(text.begin(), text.end())});
}

class FormatFileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OpenFormatFile(&source_, (folder_ + "/cards.fmt").c_str(), kOpenCreate, false),
              kStatusOk);
    ASSERT_EQ(CreateFormatFileForRebuild(&copy_, (folder_ + "/cards.tmp").c_str()), kStatusOk);
  }
  void TearDown() override {
    FmtFileRelease(source_);
    DataFile::release(copy_);
  }
  DataFile& source() { return *source_->file_; }
  // Item 0 of a name must be set before its items 1 and 2, or SetFormatItem answers kStatusAbsent.
  void SetItem(const char* name, int k, const Bytes& bytes) {
    DiskAddress a;
    ASSERT_EQ(StoreNewObject(source(), bytes.data(), uint32_t(bytes.size()), &a), kStatusOk);
    ASSERT_EQ(SetFormatItem(source(), name, k, a, nullptr), kStatusOk);
  }
  // Stores the bytes unchecked, so damaged items can be planted as well.
  void SetSlot(uint32_t slot, const Bytes& bytes) {
    DiskAddress a;
    ASSERT_EQ(StoreNewObject(source(), bytes.data(), uint32_t(bytes.size()), &a), kStatusOk);
    ASSERT_EQ(SetSlotAddress(source(), slot, a.offsetByte, a.sector, true), kStatusOk);
  }
  // Empty both for an absent name and for an entry without item k, since reading an address with
  // no object succeeds and gives no bytes.
  Bytes Item(const char* name, int k) {
    FormatEntry e;
    if (FindFormatEntry(*copy_, name, &e) != kStatusOk) return {};
    Bytes out;
    EXPECT_EQ(ReadWholeObject(*copy_, e.item[k], &out), kStatusOk);
    return out;
  }
  Bytes Slot(DataFile& file, uint32_t slot) {
    DiskAddress a;
    EXPECT_EQ(GetSlotAddress(file, slot, &a, true), kStatusOk);
    Bytes out;
    EXPECT_EQ(ReadWholeObject(file, a, &out), kStatusOk);
    return out;
  }

  // Set before SetUp runs, which places both files in it.
  std::string folder_ = testing_env::makeTempFolder();
  FmtFile* source_ = nullptr;
  DataFile* copy_ = nullptr;
};

TEST_F(FormatFileCopyTest, EveryItemThatPassesItsCheckIsCarriedOverAndTheOthersAreLeftOut) {
  SetItem("Good", kFormatItemBlob, Layout());
  SetItem("Good", kFormatItemDescription, CountedText("a list"));
  SetItem("Good", kFormatItemDefinitions, Bytes{1, 2, 3});
  ASSERT_EQ(SetFormatFlags(source(), "Good", kFormatNeverListed), kStatusOk);
  // Set to 7 directly, so that a copy which counted its own writes instead of carrying the value
  // over would show.
  ASSERT_EQ(SetFormatGeneration(source(), "Good", 7), kStatusOk);
  SetItem("WrongLengthWord", kFormatItemBlob, Layout());
  // The word says 5 but 4 bytes follow: 5 + 4 is 9 and the item has 8, so only the description is
  // lost.
  SetItem("WrongLengthWord", kFormatItemDescription, CountedText("text", 5));
  // An 'H' item that is too short, with no 'I' item: the blob fails its check and the whole format
  // stays out.
  SetItem("NoLayout", kFormatItemBlob, item('H', Bytes(3, 0)));
  SetSlot(kSlotDescription, CountedText("the cards"));
  SetSlot(kSlotDefaultSequence, cat({le16(2), le16(3), le16(1)}));
  SetSlot(kSlotRulesText, Bytes{'r', 'u', 'l', 'e', 's'});
  ASSERT_TRUE(DbWriteProfileString("Print", "Copies", "2", &source()));
  const uint8_t digest[kPasswordDigestBytes] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(WritePasswordDigest(&source(), digest), kStatusOk);

  ASSERT_EQ(CopyFormatFile(copy_, &source()), kStatusOk);

  EXPECT_EQ(Item("Good", kFormatItemBlob), Layout());
  EXPECT_EQ(Item("Good", kFormatItemDescription), CountedText("a list"));
  EXPECT_EQ(Item("Good", kFormatItemDefinitions), (Bytes{1, 2, 3}));
  FormatEntry good;
  ASSERT_EQ(FindFormatEntry(*copy_, "Good", &good), kStatusOk);
  EXPECT_EQ(good.flags, kFormatNeverListed);
  EXPECT_EQ(good.generation, 7);
  EXPECT_EQ(Item("WrongLengthWord", kFormatItemBlob), Layout());
  EXPECT_TRUE(Item("WrongLengthWord", kFormatItemDescription).empty());
  FormatEntry none;
  EXPECT_EQ(FindFormatEntry(*copy_, "NoLayout", &none), kStatusAbsent);
  // Not planted by this test: the unnamed format and the FormatFile blob come from the creation of
  // the source.
  EXPECT_TRUE(HasUnnamedFormat(copy_));
  EXPECT_TRUE(HasFormatFileBlob(copy_));
  EXPECT_EQ(Slot(*copy_, kSlotFormatFileBlob), Slot(source(), kSlotFormatFileBlob));
  EXPECT_EQ(Slot(*copy_, kSlotDescription), CountedText("the cards"));
  EXPECT_EQ(Slot(*copy_, kSlotDefaultSequence), cat({le16(2), le16(3), le16(1)}));
  EXPECT_EQ(Slot(*copy_, kSlotRulesText), (Bytes{'r', 'u', 'l', 'e', 's'}));
  char copies[8] = {};
  EXPECT_EQ(DbGetProfileString("Print", "Copies", "", copies, sizeof copies, copy_), 1u);
  EXPECT_STREQ(copies, "2");
  uint8_t copied[kPasswordDigestBytes];
  ASSERT_EQ(ReadPasswordDigest(copy_, copied), kStatusOk);
  EXPECT_EQ(Bytes(copied, copied + 8), Bytes(digest, digest + 8));
  EXPECT_TRUE(HasPasswordEntry(copy_, digest));
  // The new file began with the no-password digest; the copied table must have taken its place.
  EXPECT_FALSE(HasPasswordEntry(copy_, nullptr));
}

TEST_F(FormatFileCopyTest, DamagedSlotItemsAreLeftOut) {
  // Each of the three fails a different check. The text has a word of 9 and 5 bytes, so 13 against
  // a size of 9; the sequence counts 3 keys, which needs 8 bytes, and has 4.
  SetSlot(kSlotFormatFileBlob, item('e', Bytes(2, 0), 99));
  SetSlot(kSlotDescription, CountedText("short", 9));
  SetSlot(kSlotDefaultSequence, cat({le16(3), le16(1)}));
  ASSERT_EQ(CopyFormatFile(copy_, &source()), kStatusOk);
  EXPECT_FALSE(HasFormatFileBlob(copy_));
  EXPECT_TRUE(Slot(*copy_, kSlotDescription).empty());
  EXPECT_TRUE(Slot(*copy_, kSlotDefaultSequence).empty());
  // The formats are still carried over: a damaged slot item does not end the copy.
  EXPECT_TRUE(HasUnnamedFormat(copy_));
}

TEST_F(FormatFileCopyTest, ASourceBelowVersionFourGivesNothingToCopy) {
  // Changed only in the header held in memory, and put back before TearDown releases the source.
  source().header_.version = 3;
  ASSERT_EQ(CopyFormatFile(copy_, &source()), kStatusOk);
  source().header_.version = kFormatFileVersion;
  // The source has both, so their absence shows that the copy ended at the version test.
  EXPECT_FALSE(HasFormatFileBlob(copy_));
  EXPECT_FALSE(HasUnnamedFormat(copy_));
}

}  // namespace
}  // namespace norvane
