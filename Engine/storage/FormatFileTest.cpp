/*
 * Tests format files through the calls the engine uses: creating and opening them, saving, opening
 * and listing formats, building the bodies sent to clients and refusing damaged blobs. Blobs are
 * put together byte by byte with small builders, and TestRights plays the client's profile. The
 * fixture owns one format file and the formats opened through Open, which TearDown releases before
 * the file. Where a test needs content that the normal calls would refuse, it stores the object
 * itself and sets its address in the directory or the slot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FmtFormat.h"
#include "Engine/storage/FormatDirectory.h"
#include "Engine/storage/PasswordTable.h"
#include "Engine/storage/StoredObject.h"
#include "Engine/storage/shared/BlobTestBytes.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using namespace blob_test;
using testing_support::EngineLogCapture;

// Rights of a profile that may not open the formats it names.
class TestRights : public FormatRights {
 public:
  // Refuses nothing by default and answers profile 1. A null formatFile stands for a client with
  // no format file.
  explicit TestRights(FmtFile* formatFile, std::vector<std::string> refused = {}, int profile = 1)
      : formatFile_(formatFile), refused_(std::move(refused)), profile_(profile) {}
  FmtFile* formatFile() const override { return formatFile_; }
  // Compares byte for byte, unlike the directory, so a test must give the name in the same case.
  bool mayNotOpen(const char* name) const override {
    for (const std::string& r : refused_) {
      if (r == name) return true;
    }
    return false;
  }
  int profile() const override { return profile_; }

 private:
  FmtFile* formatFile_;
  std::vector<std::string> refused_;
  int profile_;
};

// The body has 2 + 2 + 2 + 4 + 10 = 20 bytes; only the flags vary between tests.
Bytes layoutHeader(uint32_t flags) {
  return item('H', cat({le16(60), le16(1), le16(0), le32(flags), Bytes(10, 0)}));
}
// A layout sub-item {tag, flags, length, ordinal, field, rest}.
Bytes sub(char tag, int flags, int field) {
  // The length word of 10 counts the whole sub-item: tag and flags 2, length 2, ordinal 2, field 2
  // and the last 2 bytes.
  return cat({{uint8_t(tag), uint8_t(flags)}, le16(10), le16(0), le16(field), Bytes(2, 0)});
}
// The sub-items come before the 6 zero bytes that end the list; without any, the 'I' item holds
// just those 6.
Bytes layout(uint32_t flags, const Bytes& subs = {}) {
  return cat({layoutHeader(flags), item('I', cat({subs, Bytes(6, 0)}))});
}
// A FormatFile blob with fields of the given attribute bytes.
Bytes definitions(const Bytes& attributes) {
  // One attribute byte makes one field, numbered from 0 in the order given. The names block gets
  // one zero byte per field.
  const int16_t n = int16_t(attributes.size());
  Bytes names(attributes.size(), 0);
  return written([&](BlobWriter* w) {
    WriteFieldTableItem(w, -1, 0, attributes.data(), n, names.data(), uint16_t(names.size()));
  });
}

// The cache region is read-only outside write brackets, so that a store
// into the directory that misses its bracket faults at once.
class FormatFileTest : public ::testing::Test {
 protected:
  void SetUp() override { PageCache::setMemoryProtection(true); }
  // Formats go before the file they were opened from. The protection is a setting of the page
  // cache as a whole, so it is switched off again for other tests.
  void TearDown() override {
    for (FmtFormat* f : formats_) FmtFormatRelease(f);
    FmtFileRelease(formatFile_);
    PageCache::setMemoryProtection(false);
  }
  // Run by each test itself; the fixture starts with no file open.
  void Create() {
    ASSERT_EQ(OpenFormatFile(&formatFile_, path_.c_str(), kOpenCreate, false), kStatusOk);
  }
  DataFile& file() { return *formatFile_->file_; }
  // Reads the object of a slot back from the file, past anything the open FmtFile holds in memory.
  std::vector<uint8_t> SlotObject(uint32_t slot) {
    DiskAddress a;
    EXPECT_EQ(GetSlotAddress(file(), slot, &a, true), kStatusOk);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadWholeObject(file(), a, &bytes), kStatusOk);
    return bytes;
  }
  FmtFormat* Open(const char* name, const FormatRights* rights = nullptr) {
    TestRights all(formatFile_);
    FmtFormat* f = nullptr;
    EXPECT_EQ(OpenFormat(rights != nullptr ? *rights : all, name, &f, false), kStatusOk) << name;
    // One entry for each opening: a format opened twice is listed twice and so released twice, in
    // step with its use count.
    if (f != nullptr) formats_.push_back(f);
    return f;
  }
  // Makes a format of the name with the blob, as the client's save does.
  void Save(const char* name, const Bytes& blob, uint16_t listFlags = 0) {
    FmtFormat* f = nullptr;
    ASSERT_EQ(FmtFormatCreate(formatFile_, name, &f), kStatusOk);
    ASSERT_EQ(SaveFormatLayout(f, blob.data(), uint32_t(blob.size()), listFlags, nullptr),
              kStatusOk);
    FmtFormatRelease(f);
  }
  // Collects the names in the order of the enumeration; the visitor answers true to get them all.
  std::vector<std::string> Listed(const FormatRights& rights, int mode) {
    std::vector<std::string> names;
    EXPECT_EQ(EnumFormats(rights, mode,
                          [&](const char* n) {
                            names.emplace_back(n);
                            return true;
                          }),
              kStatusOk);
    return names;
  }

  std::string path_ = testing_env::makeTempFolder() + "/cards.fmt";
  FmtFile* formatFile_ = nullptr;
  std::vector<FmtFormat*> formats_;
};

TEST_F(FormatFileTest, ANewFormatFileHoldsOnlyTheDefaultFormatAndAFieldlessBlob) {
  Create();
  EXPECT_EQ(file().header_.version, 5);
  uint8_t digest[kPasswordDigestBytes] = {};
  ASSERT_EQ(ReadPasswordDigest(&file(), digest), kStatusOk);
  EXPECT_EQ(Bytes(digest, digest + kPasswordDigestBytes),
            Bytes(kNoPasswordDigest, kNoPasswordDigest + kPasswordDigestBytes));
  // The length word 0x0D is 13, the size of the whole item including its tag and the word itself.
  EXPECT_EQ(SlotObject(kSlotFormatFileBlob), hex("65 0D 00 00 00 FF FF 20 00 00 00 00 00"));
  DiskAddress mark;
  // Read with false, as the mark is a pair of values and not the address of an object.
  ASSERT_EQ(GetSlotAddress(file(), kSlotFormatFileMark, &mark, false), kStatusOk);
  EXPECT_EQ(mark.offsetByte, kOffsetNoItem);
  EXPECT_EQ(mark.sector, 1u);

  std::vector<std::string> names;
  FormatEntry unnamed;
  ASSERT_EQ(ForEachFormatEntry(file(),
                               [&](const std::string& n, const FormatEntry& e) {
                                 names.push_back(n);
                                 unnamed = e;
                                 return true;
                               }),
            kStatusOk);
  // The one entry is the format with the empty name.
  EXPECT_EQ(names, std::vector<std::string>{""});
  // Creating the file does not count as a replacement; the first save of a format makes 1.
  EXPECT_EQ(unnamed.generation, 0);
  EXPECT_FALSE(HasObject(unnamed.item[kFormatItemDescription]) ||
               HasObject(unnamed.item[kFormatItemDefinitions]));
  std::vector<uint8_t> blob;
  ASSERT_EQ(ReadWholeObject(file(), unnamed.item[kFormatItemBlob], &blob), kStatusOk);
  EXPECT_EQ(blob, hex("48 19 00 00 00 3C 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 "
                      "00 49 0B 00 00 00 00 00 00 00 00 00"));

  EXPECT_EQ(formatFile_->keyField(), -1);
  EXPECT_EQ(formatFile_->fieldCount(), 0);
  EXPECT_EQ(formatFile_->flags(), 0x0022);
  EXPECT_NE(formatFile_->rules_, nullptr);
  EXPECT_FALSE(formatFile_->file_->deleteOnClose_);

  // Opened again: the same object; after the last release a new one that
  // reads the same definitions from the kept file.
  FmtFile* again = nullptr;
  ASSERT_EQ(OpenFormatFile(&again, path_.c_str(), 0, false), kStatusOk);
  // An open file is found by its path and shared, so each opening needs its own release.
  EXPECT_EQ(again, formatFile_);
  EXPECT_EQ(formatFile_->useCount_, 2u);
  FmtFileRelease(again);
  FmtFileRelease(formatFile_);
  // Cleared so that TearDown does not release the gone object a second time if the next opening
  // fails.
  formatFile_ = nullptr;
  EXPECT_EQ(OpenFmtFileCount(), 0u);
  ASSERT_EQ(OpenFormatFile(&formatFile_, path_.c_str(), 0, false), kStatusOk);
  EXPECT_EQ(formatFile_->flags(), 0x0022);
  EXPECT_NE(Open(""), nullptr);
}

TEST_F(FormatFileTest, NamesOfMoreThan63BytesAreAbsentAndCaseDoesNotMatter) {
  Create();
  // 63 is the longest name an entry takes, so these two lie on either side of the limit.
  const std::string longest(63, 'n');
  const std::string tooLong(64, 'n');
  Save(longest.c_str(), layout(0));
  Save("Invoice", layout(0));

  TestRights rights(formatFile_);
  FmtFormat* f = nullptr;
  // A name that is too long is reported like one that is not there, by the format calls as well as
  // by the directory.
  EXPECT_EQ(OpenFormat(rights, tooLong.c_str(), &f, false), kStatusAbsent);
  EXPECT_EQ(FmtFormatCreate(formatFile_, tooLong.c_str(), &f), kStatusAbsent);
  FormatEntry entry;
  EXPECT_EQ(FindFormatEntry(file(), tooLong.c_str(), &entry), kStatusAbsent);
  EXPECT_EQ(OpenFormat(rights, "missing", &f, false), kStatusAbsent);
  EXPECT_NE(Open(longest.c_str()), nullptr);

  // With true as the last argument only a format that is already open is found, although this one
  // is in the file.
  EXPECT_EQ(OpenFormat(rights, "INVOICE", &f, true), kStatusAbsent);  // not open yet
  FmtFormat* first = Open("Invoice");
  FmtFormat* second = Open("iNVOICE");
  // Two spellings give one object with two uses, so both the search among open formats and the one
  // in the directory disregard case.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->useCount_, 2u);
}

TEST_F(FormatFileTest, ReplacingItemZeroRaisesTheGenerationByOne) {
  Create();
  Save("letter", layout(0), kFormatListedInModes0And2);
  FmtFormat* f = Open("letter");
  // A new entry starts at 0 and the save puts in item 0, which makes 1.
  EXPECT_EQ(FormatGeneration(f), 1);
  FormatEntry before;
  ASSERT_EQ(FindFormatEntry(file(), "letter", &before), kStatusOk);
  EXPECT_EQ(before.flags, kFormatListedInModes0And2);

  const Bytes grown = layout(7, sub('F', 0, 0));
  // Starts as true, so the check below fails unless the call itself writes false.
  bool added = true;
  ASSERT_EQ(SaveFormatLayout(f, grown.data(), uint32_t(grown.size()), 0, &added), kStatusOk);
  EXPECT_FALSE(added);
  EXPECT_EQ(FormatGeneration(f), 2);

  // Replacing a single block rewrites item 0 too, so it counts like a full save: 2 becomes 3.
  const Bytes fonts = item('A', Bytes(236, 3));
  ASSERT_EQ(ReplaceFormatBlock(f, fonts.data(), uint32_t(fonts.size())), kStatusOk);
  EXPECT_EQ(FormatGeneration(f), 3);
  // Description and definitions leave the generation alone.
  const uint8_t text[] = {'h', 'i'};
  // Items 1 and 2 have their own addresses in the entry, and setting them leaves item 0 as it is.
  ASSERT_EQ(SetFormatDescription(formatFile_, "letter", text, 2), kStatusOk);
  ASSERT_EQ(SetFormatDefinitions(f, text, 2), kStatusOk);
  EXPECT_EQ(FormatGeneration(f), 3);
  std::vector<uint8_t> read;
  ASSERT_EQ(ReadFormatDescription(formatFile_, "letter", &read), kStatusOk);
  EXPECT_EQ(read, Bytes({'h', 'i'}));
  // A description cannot create a format: only item 0 adds an entry.
  EXPECT_EQ(SetFormatDescription(formatFile_, "absent", text, 2), kStatusAbsent);

  // A blob that is not a Format blob is refused before anything changes.
  const Bytes bad = item('B', {});
  // An item with the tag 'B' alone is no Format blob. The generation read afterwards shows that
  // item 0 was not replaced.
  EXPECT_EQ(SaveFormatLayout(f, bad.data(), uint32_t(bad.size()), 0, nullptr),
            kStatusDamagedFormat);
  EXPECT_EQ(FormatGeneration(f), 3);
}

TEST_F(FormatFileTest, BodiesForClientsEndWithTheEngineItems) {
  Create();
  const Bytes rules = {0xFF, 0xFF, 'r', 'u', 'l', 'e', 's'};
  const Bytes blob = definitions({0x80});
  ASSERT_EQ(SetFormatFileBlobs(formatFile_, blob.data(), uint32_t(blob.size()), rules.data(),
                               uint32_t(rules.size())),
            kStatusOk);
  // Both facts are set and the digest bytes all differ, so a missing or misplaced byte shows in
  // the comparison.
  MacroFacts macros;
  macros.hasNoMacros = true;
  macros.hasStartupMacro = true;
  for (size_t i = 0; i < sizeof macros.folderDigest; ++i)
    macros.folderDigest[i] = uint8_t(0xA0 + i);
  // The item expected at the end, 31 bytes long: tag 1, length word 4, two 16-bit words 4, two
  // fact bytes 2 and the digest 20. The charset is 0 when the header has its UTF-8 mark.
  const Bytes x = cat({{'x'},
                       le32(31),
                       le16(file().header_.utf8Mark ? 0 : file().header_.charset),
                       le16(0),
                       {1, 1},
                       Bytes(macros.folderDigest, macros.folderDigest + 20)});

  struct Case {
    bool newClient;
    Bytes expected;
  };
  // Only a new client gets the rules, as a 'c' item between the stored blob and the 'x' item; the
  // other body goes from the blob straight to 'x'.
  for (const Case& c :
       {Case{true, cat({blob, item('c', rules), x})}, Case{false, cat({blob, x})}}) {
    size_t length = 0;
    // Called twice: a null buffer of size 0 yields the length, and the second call fills a buffer
    // of that size.
    ASSERT_EQ(FormatFileBodyForClient(nullptr, 0, &length, &file(), c.newClient, macros),
              kStatusOk);
    std::vector<uint8_t> body(length);
    ASSERT_EQ(
        FormatFileBodyForClient(body.data(), body.size(), &length, &file(), c.newClient, macros),
        kStatusOk);
    EXPECT_EQ(body, c.expected) << c.newClient;
  }

  // Saved twice to bring the generation to 2, the value in the last two bytes of the body expected
  // below.
  Save("list", layout(0));
  Save("list", layout(0));
  size_t length = 0;
  // Asks for the length in another case than the name was saved in; both spellings must reach the
  // same format.
  ASSERT_EQ(FormatBodyForClient(nullptr, 0, &length, formatFile_, "LIST"), kStatusOk);
  std::vector<uint8_t> body(length);
  ASSERT_EQ(FormatBodyForClient(body.data(), body.size(), &length, formatFile_, "list"), kStatusOk);
  EXPECT_EQ(body, cat({layout(0), hex("79 07 00 00 00 02 00")}));
  EXPECT_EQ(FormatBodyForClient(nullptr, 0, &length, formatFile_, "none"), kStatusAbsent);
}

TEST_F(FormatFileTest, ProfileRightsAndListFlagsDecideWhatOpensAndIsListed) {
  Create();
  // One format for each case: a has no list flag, b is listed in two of the modes, c in none, and
  // !secret depends on the rights.
  Save("a", layout(0));
  Save("b", layout(0), kFormatListedInModes0And2);
  Save("c", layout(0), kFormatNeverListed);
  Save("!secret", layout(0));
  EXPECT_NE(Open("!secret"), nullptr);  // open for another client

  TestRights restricted(formatFile_, {"!secret"});
  FmtFormat* f = nullptr;
  EXPECT_EQ(OpenFormat(restricted, "!secret", &f, false), kStatusRefusedByRights);
  // The format is open at this point, yet the rights still decide: being held by another client
  // does not let this one in.
  EXPECT_EQ(OpenFormat(restricted, "!secret", &f, true), kStatusRefusedByRights);
  // Without a format file the answer is kStatusObjectMissing, although a format of that name
  // exists.
  EXPECT_EQ(OpenFormat(TestRights(nullptr), "a", &f, false), kStatusObjectMissing);

  EXPECT_EQ(Listed(restricted, kListAll), (std::vector<std::string>{"", "a", "b"}));
  // b drops out here, as its flag covers only kListAll and kListMode2.
  EXPECT_EQ(Listed(restricted, kListMode1), (std::vector<std::string>{"", "a"}));
  EXPECT_EQ(Listed(restricted, kListMode2), (std::vector<std::string>{"", "a", "b"}));
  // Refuses the same name as before, but for profile 0; in kListMode2 the refused format is listed
  // all the same.
  TestRights defaultProfile(formatFile_, {"!secret"}, 0);
  // Names come in directory order: the empty one first, then '!' before the letters.
  EXPECT_EQ(Listed(defaultProfile, kListMode2),
            (std::vector<std::string>{"", "!secret", "a", "b"}));
  EXPECT_EQ(EnumFormats(TestRights(nullptr), kListAll, [](const char*) { return true; }),
            kStatusObjectMissing);
}

TEST_F(FormatFileTest, FieldItemsShowOnlyFieldsThatExistAndAreNotDeleted) {
  Create();
  // Five fields, 0 to 4. By the results below, 0x80 marks a field that can be shown, while 0x90
  // and 0x00 do not.
  const Bytes blob = definitions({0x80, 0x80, 0x90, 0x00, 0x80});
  ASSERT_EQ(SetFormatFileBlobs(formatFile_, blob.data(), uint32_t(blob.size()), nullptr, 0),
            kStatusOk);
  FmtFile* fresh = nullptr;
  // The open object keeps the definitions it was made with, so the new blob takes effect through a
  // new object.
  ASSERT_EQ(ReloadFormatFile(formatFile_, &fresh), kStatusOk);
  FmtFile* found = nullptr;
  ASSERT_EQ(OpenFormatFile(&found, path_.c_str(), 0, false), kStatusOk);
  EXPECT_EQ(found, fresh);  // the old object is no longer found
  // Two releases: one for the extra opening of the new object, one for the old object. The fixture
  // then takes over the new one.
  FmtFileRelease(found);
  FmtFileRelease(formatFile_);
  formatFile_ = fresh;
  EXPECT_EQ(formatFile_->fieldCount(), 5);

  // Sub-items for the fields 7, 4, 2 and 3, so that each but 4 fails for a reason of its own.
  Save("fields", layout(0, cat({sub('F', 4, 7), sub('F', 0, 4), sub('F', 4, 2), sub('F', 4, 3),
                                sub('T', 0, 4)})));
  FmtFormat* f = Open("fields");
  struct Case {
    int field;
    bool shown;
  };
  // 7 lies past the five fields, 2 and 3 have attributes that rule them out, 1 exists but has no
  // sub-item, and -1 is no field number. Only 4 has both a usable field and an 'F' sub-item.
  for (const Case& c : {Case{7, false}, Case{4, true}, Case{2, false}, Case{3, false},
                        Case{1, false}, Case{-1, false}}) {
    EXPECT_EQ(FormatShowsField(f, c.field), c.shown) << c.field;
  }
}

TEST_F(FormatFileTest, DamagedBlobsAreRefused) {
  Create();
  // An 'e' item whose field count runs past it.
  const Bytes damaged = item('e', cat({le16(0xFFFF), le16(0), le16(40), le16(0)}));
  // Storing the blob succeeds; the damage is found when the reload reads it, and no new object is
  // handed out.
  ASSERT_EQ(SetFormatFileBlobs(formatFile_, damaged.data(), uint32_t(damaged.size()), nullptr, 0),
            kStatusOk);
  FmtFile* fresh = nullptr;
  EXPECT_EQ(ReloadFormatFile(formatFile_, &fresh), kStatusDamagedFormatFile);
  EXPECT_EQ(fresh, nullptr);

  // A stored Format blob whose layout item runs past its list.
  const Bytes cut = cat({layoutHeader(0), item('I', cat({{'F', 0}, le16(200), le16(0), le16(1)}))});
  DiskAddress a;
  // Stored by hand, as SaveFormatLayout checks the blob before it writes. The opening therefore
  // has to find the damage itself.
  ASSERT_EQ(StoreNewObject(file(), cut.data(), uint32_t(cut.size()), &a), kStatusOk);
  ASSERT_EQ(SetFormatItem(file(), "cut", kFormatItemBlob, a, nullptr), kStatusOk);
  FmtFormat* f = nullptr;
  EXPECT_EQ(OpenFormat(TestRights(formatFile_), "cut", &f, false), kStatusDamagedFormat);
  EXPECT_EQ(f, nullptr);
}

TEST_F(FormatFileTest, AHeldFormatMarkedForDeletionLeavesTheFileWithItsLastRelease) {
  Create();
  Save("old", layout(0));
  FmtFormat* first = Open("old");
  FmtFormat* second = Open("old");
  // The test releases both uses itself, so TearDown must not do it again.
  formats_.clear();
  // Both pointers are the same object, so the mark holds for either use.
  first->deletePending_ = true;
  EngineLogCapture log;
  FmtFormatRelease(first);
  FormatEntry entry;
  // One use is left, so the entry must still be there.
  EXPECT_EQ(FindFormatEntry(file(), "old", &entry), kStatusOk);
  FmtFormatRelease(second);
  EXPECT_EQ(FindFormatEntry(file(), "old", &entry), kStatusAbsent);
  // Exactly one line: the first release logs nothing.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Deleting format \"old\""});
  // The last release also takes the format off the list of open ones.
  EXPECT_EQ(FirstFmtFormat(), nullptr);
}

TEST_F(FormatFileTest, TheDefaultSequenceReadsBackAndACountPastItsItemReadsAsNone) {
  Create();
  // A null vector is allowed when only the count is wanted; a new file has no sequence.
  EXPECT_EQ(ReadDefaultSequence(formatFile_, nullptr), 0u);
  const uint16_t keys[] = {3, 0x8001, 7};
  ASSERT_EQ(WriteDefaultSequence(formatFile_, 3, keys), kStatusOk);
  std::vector<uint16_t> read;
  EXPECT_EQ(ReadDefaultSequence(formatFile_, &read), 3u);
  EXPECT_EQ(read, (std::vector<uint16_t>{3, 0x8001, 7}));

  // The count of 40 needs 2 + 80 = 82 bytes and the item has 4.
  const Bytes cut = cat({le16(40), le16(1)});
  DiskAddress old;
  ASSERT_EQ(GetSlotAddress(file(), kSlotDefaultSequence, &old, true), kStatusOk);
  DiskAddress a;
  ASSERT_EQ(StoreNewObject(file(), cut.data(), uint32_t(cut.size()), &a), kStatusOk);
  // Set directly in the slot, since WriteDefaultSequence would store a count that matches its
  // keys.
  ASSERT_EQ(SetSlotAddress(file(), kSlotDefaultSequence, a.offsetByte, a.sector, true), kStatusOk);
  EXPECT_EQ(ReadDefaultSequence(formatFile_, &read), 0u);
  // read still held the three keys from before, so this shows that the call empties it.
  EXPECT_TRUE(read.empty());
}

}  // namespace
}  // namespace norvane
