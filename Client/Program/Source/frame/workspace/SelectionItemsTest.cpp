/*
 * Saves selection objects into a workspace file and reads them back, comparing what returns with
 * what went in. Each test builds its objects by hand, writes them through a Freezer in save(),
 * then opens the same path with thaw() and asks the readers for the items by the ids the writers
 * returned. An id is therefore the one thing carried from the writing half to the reading half.
 * The fixture's local data file serves as the client's work file on both sides. Restored objects
 * carry a use of their own, which the tests release apart from the originals.
 */
#include "Client/Program/Source/frame/workspace/SelectionItems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/workspace/Freezer.h"
#include "Client/Program/Source/frame/workspace/Thawer.h"
#include "Client/Program/Source/frame/workspace/WorkspaceTestSupport.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/KeptLists.h"
#include "Client/Program/Source/search/KeptTermScan.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::workspace {
namespace {

using search_test::MakeCondition;
using search_test::Member;
using search_test::Rules;
using selection::BMCB;
using selection::HistoryEntry;
using selection::IDESC;
using selection::Level;
using selection::LFCB;
using selection::Scan;
using selection::testing_support::MakeBitmap;
using selection::testing_support::OpenDatabaseTest;

// Reads the whole set in its own order, so an ordered set gives its sort order. An empty set skips
// the call and yields an empty vector. EXPECT is used because gtest's ASSERT macros need a
// function returning void.
std::vector<std::uint32_t> RecordsOf(Scan* set) {
  std::vector<std::uint32_t> records(Scan::count(set));
  if (!records.empty()) {
    EXPECT_EQ(
        Scan::getRecordNumbers(set, 0, static_cast<std::uint32_t>(records.size()), records.data()),
        kStatusOk);
  }
  return records;
}

// Selection objects saved into a workspace file and read back from it, the
// client's work file being the fixture's local data file.
class SelectionItemsTest : public OpenDatabaseTest {
 protected:
  // The base fixture goes first because it provides file_, which is then registered as the
  // client's work file.
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    selection::SetClientLocalDataFile(file_);
    path_ = testing_support::WorkspacePath();
  }
  // Tears down in reverse. The thawer still holds restored objects and a pointer to the work file,
  // and its destructor would run only after TearDown, so it is closed while file_ still exists.
  void TearDown() override {
    thawer_.close();
    selection::SetClientLocalDataFile(nullptr);
    OpenDatabaseTest::TearDown();
  }
  // A save: the function writes what it wants through the freezer.
  template <class Write>
  void save(Write write, const std::uint8_t* digest = nullptr) {
    // A fresh Freezer per save, so ids and written-once bookkeeping do not carry over from an
    // earlier save in the same test. A failed ASSERT here leaves save() only; the calling test
    // goes on.
    Freezer freezer;
    ASSERT_TRUE(freezer.open(path_.c_str(), digest));
    write(&freezer);
    ASSERT_TRUE(freezer.close());
  }
  // Thawer::open closes a file that is still open, so a test may call this repeatedly. The pointer
  // is returned even when opening failed, after the failure is recorded.
  Thawer* thaw() {
    EXPECT_EQ(thawer_.open(path_.c_str(), file_), kStatusOk);
    return &thawer_;
  }
  // Delivers a 20-byte identity made of one repeated byte as if the server had sent it. The reply
  // is addressed by conversation id, so it reaches just the given database even when several are
  // open under one name.
  void setIdentity(LFCB* database, std::uint8_t fill) {
    linktest::Message body(20, fill);
    server_->dispatch(
        linktest::replyTo(database->conversation->convId(), wire::S_GENERATION, body));
  }

  std::string path_;
  Thawer thawer_;
};

// The set is written before its bitmap on purpose: both bitmap writes that follow must answer one
// id, and the bitmap read by that id must be the very object the restored set holds.
TEST_F(SelectionItemsTest, AnOrderedRecordSetComesBackWithItsBitmapAndOrderStoredOnce) {
  BMCB* bitmap = MakeBitmap({2, 5, 900, 70000});
  IDESC* order = IDESC::createTemporary(file_);
  order->setWidths(3, 0);
  // The order has to be filled from the bitmap before both are attached to the set. It is written
  // descending, which is why 2, 5, 900, 70000 is expected back as 70000, 900, 5, 2.
  ASSERT_EQ(BMCB::writeKeys(bitmap, order, true), kStatusOk);
  Scan* set = Scan::create();
  Scan::attach(set, order, bitmap);
  std::int32_t setId = 0, bitmapId = 0, again = 0;
  save([&](Freezer* freezer) {
    setId = Scan::writeItem(set, freezer);
    bitmapId = BMCB::writeItem(bitmap, freezer);
    again = BMCB::writeItem(bitmap, freezer);
  });
  EXPECT_EQ(bitmapId, again);
  Thawer* thawer = thaw();
  EXPECT_EQ(thawer->readItem(setId, nullptr, 0), 16u);
  EXPECT_EQ(thawer->readItem(bitmapId, nullptr, 0), 12u);
  Scan* restored = Scan::readItem(thawer, setId);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->flags() & Scan::kOrdered, Scan::kOrdered);
  EXPECT_EQ(RecordsOf(restored), (std::vector<std::uint32_t>{70000, 900, 5, 2}));
  // A second holder gets the set the reader kept.
  Scan* second = Scan::readItem(thawer, setId);
  // Comparing pointers shows that the item was built once and shared. Each read still adds a use,
  // hence the separate releases of second and restored below.
  EXPECT_EQ(second, restored);
  BMCB* restoredBitmap = BMCB::readItem(thawer, bitmapId);
  EXPECT_EQ(restoredBitmap, Scan::getBitmap(restored));
  EXPECT_EQ(restoredBitmap->serverCopy(), nullptr);
  BMCB::release(restoredBitmap);
  Scan::release(second);
  Scan::release(restored);
  Scan::release(set);
  IDESC::release(order);
  BMCB::release(bitmap);
}

// Two boundary cases: a bitmap without any words must return as an object with word count 0, not
// as null, and a set without an order must come back without the ordered flag. A null bitmap is
// written as id 0.
TEST_F(SelectionItemsTest, AnEmptyBitmapAndAnUnorderedSetStoreNoWordsAndReadBackEmpty) {
  BMCB* empty = BMCB::create();
  BMCB* some = MakeBitmap({4, 6});
  Scan* set = Scan::create();
  Scan::attach(set, nullptr, some);
  std::int32_t emptyId = 0, setId = 0;
  save([&](Freezer* freezer) {
    emptyId = BMCB::writeItem(empty, freezer);
    setId = Scan::writeItem(set, freezer);
    EXPECT_EQ(BMCB::writeItem(nullptr, freezer), 0);
  });
  Thawer* thawer = thaw();
  BMCB* restored = BMCB::readItem(thawer, emptyId);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->wordCount(), 0u);
  Scan* restoredSet = Scan::readItem(thawer, setId);
  ASSERT_NE(restoredSet, nullptr);
  EXPECT_EQ(restoredSet->flags() & Scan::kOrdered, 0);
  EXPECT_EQ(RecordsOf(restoredSet), (std::vector<std::uint32_t>{4, 6}));
  Scan::release(restoredSet);
  BMCB::release(restored);
  Scan::release(set);
  BMCB::release(some);
  BMCB::release(empty);
}

TEST_F(SelectionItemsTest, ItemsOfTheWrongLengthOrWithoutTheirBitmapReadAsNothing) {
  struct Case {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  // Lengths lie one byte beside the right ones: 11 and 13 around 12 for a bitmap, 15 below 16 for
  // a record set. The other entries have the right length and must fail later, when the content
  // they refer to cannot be found.
  const std::vector<Case> cases = {
      {"bitmap of 11 bytes", 5, std::vector<std::uint8_t>(11, 0)},
      {"bitmap of 13 bytes", 5, std::vector<std::uint8_t>(13, 0)},
      {"bitmap at an address the file lacks", 5, {2, 0, 0, 0, 9, 0, 0, 0, 0xFF, 0xFF, 0, 0}},
      {"cursor of 11 bytes", 6, std::vector<std::uint8_t>(11, 0)},
      {"record set of 15 bytes", 7, std::vector<std::uint8_t>(15, 0)},
      {"record set naming no bitmap", 7, std::vector<std::uint8_t>(16, 0)},
      {"record set naming a missing bitmap", 7, {0, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  std::vector<std::int32_t> ids;
  save([&](Freezer* freezer) {
    for (const Case& c : cases) {
      std::int32_t id = 0;
      // The address of the case stands in for an object's address, giving each case an item of its
      // own. The vector is const, so these addresses stay distinct and fixed during the save.
      ASSERT_EQ(freezer->itemFor(c.type, reinterpret_cast<std::uintptr_t>(&c), &id), 0);
      ASSERT_EQ(freezer->writeItem(id, c.data.data(), static_cast<std::uint32_t>(c.data.size())),
                0);
      ids.push_back(id);
    }
  });
  Thawer* thawer = thaw();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    switch (cases[i].type) {
      case 5:
        EXPECT_EQ(BMCB::readItem(thawer, ids[i]), nullptr);
        break;
      case 6:
        EXPECT_EQ(IDESC::readItem(thawer, ids[i]), nullptr);
        break;
      default:
        EXPECT_EQ(Scan::readItem(thawer, ids[i]), nullptr);
    }
  }
}

// A kept term "smith" of the records.
void KeepSmith(LFCB* database, LLFCB* file, const std::vector<std::uint32_t>& records) {
  // The bitmap is needed only for the call; the use made here is released whatever KeepTerm
  // answered. 5 is the length of "smith" in characters.
  BMCB* bitmap = MakeBitmap(records);
  EXPECT_EQ(selection::KeepTerm(database, file, Rules(), bitmap, u"smith", 5, false), kStatusOk);
  BMCB::release(bitmap);
}

// The records of every kept term of the database, terms in key order.
std::vector<std::vector<std::uint32_t>> KeptRecords(LFCB* database, LLFCB* file) {
  // A range condition whose upper bound is filled with 0xFF and whose lower bound keeps its
  // default lets the scan run over all kept terms. The scan gives the address of each term's
  // records, which are then read into a new bitmap.
  SearchSpec spec;
  spec.conditions[0].flags = kConditionRange;
  std::memset(spec.conditions[0].high(), 0xFF, kMaxTermKeyBytes);
  selection::KeptTermScan* scan =
      selection::KeptTermScan::create(file, &spec, database->conversation->keepRoot, nullptr);
  std::vector<std::vector<std::uint32_t>> out;
  std::uint32_t header = 0;
  const std::uint8_t* term = nullptr;
  std::uint32_t length = 0;
  TreeAddress records;
  while (selection::KeptTermScan::next(scan, &header, &term, &length, &records) == kStatusOk) {
    BMCB* bitmap = BMCB::create();
    EXPECT_EQ(
        BMCB::readKeys(bitmap, nullptr, file, records, selection::kKeptListKind, 0, nullptr, false),
        kStatusOk);
    out.push_back(selection::testing_support::RecordsOf(bitmap));
    BMCB::release(bitmap);
  }
  selection::KeptTermScan::destroy(&scan);
  return out;
}

// Saves one database, then reads its item into three newly opened ones: with the same identity,
// with another one, and with none. The tags 3 and 7 are black, the default colour here, and 9 is
// red, so a mix-up of the two lists would show.
TEST_F(SelectionItemsTest, ADatabaseItemBringsBackTagsAndKeptListsOnceWhileItsIdentityHolds) {
  LFCB* saved = openDatabase("/data/cards.fil");
  setIdentity(saved, 0x5A);
  ASSERT_EQ(tag(saved, 3, true), kStatusOk);
  ASSERT_EQ(tag(saved, 7, true), kStatusOk);
  ASSERT_EQ(tag(saved, 9, true, ROpenDataFile::kTagRed), kStatusOk);
  KeepSmith(saved, file_, {11, 12});
  std::int32_t id = 0;
  save([&](Freezer* freezer) {
    id = WriteDatabaseItem(saved, freezer, nullptr);
    EXPECT_EQ(WriteDatabaseItem(saved, freezer, nullptr), id);
  });

  LFCB* same = openDatabase("/data/cards.fil");
  setIdentity(same, 0x5A);
  Thawer* thawer = thaw();
  // The name has 15 characters, so the item takes 15 + 56 = 71 bytes.
  EXPECT_EQ(thawer->readItem(id, nullptr, 0), std::strlen("/data/cards.fil") + 56);
  EXPECT_FALSE(ReadDatabaseItem(thawer, same, id));
  EXPECT_EQ(tagsOf(same, ROpenDataFile::kTagBlack), (std::vector<std::uint32_t>{3, 7}));
  EXPECT_EQ(tagsOf(same, ROpenDataFile::kTagRed), (std::vector<std::uint32_t>{9}));
  EXPECT_EQ(ROpenDataFile::countTagged(same->conversation, ROpenDataFile::kTagBlack), 2u);
  EXPECT_EQ(KeptRecords(same, file_), (std::vector<std::vector<std::uint32_t>>{{11, 12}}));
  // A second window on the database gets the same answer, nothing applied again.
  ASSERT_EQ(tag(same, 3, false), kStatusOk);
  EXPECT_FALSE(ReadDatabaseItem(thawer, same, id));
  EXPECT_EQ(tagsOf(same, ROpenDataFile::kTagBlack), (std::vector<std::uint32_t>{7}));
  // Closing drops the answer kept with the item. Without a newly opened thawer the next database
  // would be given the answer worked out for this one.
  thawer->close();

  LFCB* changed = openDatabase("/data/cards.fil");
  setIdentity(changed, 0x33);
  thawer = thaw();
  EXPECT_TRUE(ReadDatabaseItem(thawer, changed, id));
  // The refusal is kept per item as well, so the second read must also answer true with no tags
  // and no kept lists applied.
  EXPECT_TRUE(ReadDatabaseItem(thawer, changed, id));
  EXPECT_TRUE(tagsOf(changed, ROpenDataFile::kTagBlack).empty());
  EXPECT_EQ(changed->conversation->keepRoot.offsetByte, kOffsetNoItem);
  thawer->close();

  // A database without an identity takes the item whatever was saved.
  LFCB* unknown = openDatabase("/data/cards.fil");
  thawer = thaw();
  EXPECT_FALSE(ReadDatabaseItem(thawer, unknown, id));
  EXPECT_EQ(tagsOf(unknown, ROpenDataFile::kTagBlack), (std::vector<std::uint32_t>{3, 7}));
}

// Goes through three states: saved without a digest, saved and read with it, and saved with it but
// read without.
TEST_F(SelectionItemsTest, ADatabaseKeyIsKeptOnlyUnderAWorkspacePasswordAndReadOnlyWithIt) {
  DatabaseKey key;
  ASSERT_TRUE(key.setFromText("a long enough key"));
  ROpenDataFile* file = nullptr;
  ASSERT_EQ(
      ROpenDataFile::openOnServer(&file, server_, "/data/locked.fil", 0, 0, nullptr, key, nullptr),
      kStatusOk);
  // Drops the messages the opening sent, so that they do not stay queued in the test server.
  server_->takeSent();
  auto* database = new LFCB();
  database->conversation = file;
  database->addRef();
  databases_.push_back(database);
  std::uint8_t digest[20];
  std::memset(digest, 0x42, sizeof digest);

  std::int32_t id = 0;
  save([&](Freezer* freezer) { id = WriteDatabaseItem(database, freezer, nullptr); });
  Thawer* thawer = thaw();
  DatabaseKey read;
  ReadDatabaseKey(thawer, id, digest, &read);
  EXPECT_FALSE(read.isSet());
  thawer->close();

  save([&](Freezer* freezer) { id = WriteDatabaseItem(database, freezer, digest); }, digest);
  std::uint8_t check[8];
  // The file now holds a password check, and Thawer refuses to open such a file unless a prove
  // hook accepts it. The hooks are process-wide and this one refers to a local array, so they are
  // cleared right after the opening.
  SetWorkspacePasswordHooks({nullptr, [&](const std::uint8_t* c, bool) {
                               std::memcpy(check, c, 8);
                               return true;
                             }});
  thawer = thaw();
  SetWorkspacePasswordHooks({});
  std::uint8_t expected[DatabaseKey::kMaterialBytes], got[DatabaseKey::kMaterialBytes];
  key.copyMaterial(expected);
  // The stored block is not the key in clear.
  std::vector<std::uint8_t> stored(120);
  std::int32_t keyId = 0;
  // WriteDatabaseItem returns the id of the database item, not that of the key, so the key's item
  // is looked up by its type in the directory.
  for (const Thawer::Entry& entry : thawer->items()) {
    if (entry.type == kItemDatabaseKey) keyId = entry.id;
  }
  ASSERT_EQ(thawer->readItem(keyId, stored.data(), 120), 120u);
  EXPECT_NE(std::memcmp(stored.data(), expected, 120), 0);
  ReadDatabaseKey(thawer, id, digest, &read);
  ASSERT_TRUE(read.isSet());
  read.copyMaterial(got);
  EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0);
  // Without the workspace password the key stays unset and wiped.
  ReadDatabaseKey(thawer, id, nullptr, &read);
  EXPECT_FALSE(read.isSet());
  read.copyMaterial(got);
  EXPECT_EQ(got[0], DatabaseKey::kWipeByte);
}

// The history entry of a words search of the command.
HistoryEntry* WordsEntry(std::int32_t command, const char16_t* word) {
  // Fills only the first condition. The caller owns the entry and either hands it to a level or
  // releases it as a chain.
  auto* entry = new HistoryEntry();
  entry->command = command;
  entry->spec.conditions[0] = MakeCondition(Member{word});
  return entry;
}

// Builds base, one and two, saves from the top, and reads onto a different base with seven
// records. The base is not restored from the file: the lowest restored level must hang on the base
// passed in.
TEST_F(SelectionItemsTest, ALevelChainComesBackOnTopOfTheWindowsBaseLevel) {
  Level* base = selection::testing_support::MakeLevel({1, 2, 3, 4, 5, 6});
  Level* one = selection::testing_support::MakeLevel({2, 4, 6}, base);
  Level* two = selection::testing_support::MakeLevel({4, 6}, one);
  // The two levels cover both forms of sequence. A field packs to 0x1000 | 0x8000 | 5, which is
  // 0x9005; a list has 0x2000 in the low-byte-first word at bytes 20 and 21 of its item.
  one->sequence.setField(5, true);
  const std::uint16_t codes[] = {3, 0x8000 | 7};
  two->sequence.setList(2, codes);
  two->narrowing = 77;
  Level::addHistory(one, WordsEntry(1701, u"alpha"));
  Level::addHistory(two, WordsEntry(1701, u"beta"));
  Level::addHistory(two, WordsEntry(1703, u"gamma"));
  std::int32_t id = 0;
  save([&](Freezer* freezer) {
    id = WriteLevelChain(two, freezer, nullptr);
    EXPECT_EQ(WriteLevelChain(two, freezer, nullptr), id);
  });

  Level* newBase = selection::testing_support::MakeLevel({1, 2, 3, 4, 5, 6, 7});
  Thawer* thawer = thaw();
  std::vector<std::uint8_t> item;
  ASSERT_TRUE(thawer->readWholeItem(id, &item));
  // Two codes of two bytes each add 4 bytes, and the list form another 2, to the 36 fixed ones: 42
  // in all.
  EXPECT_EQ(item.size(), 36u + 2 + 4);
  EXPECT_EQ(item[20] | item[21] << 8, 0x2000);
  Level* top = ReadLevelChain(thawer, id, newBase, nullptr);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->number, 2);
  EXPECT_EQ(top->recordCount, 2);
  EXPECT_EQ(top->narrowing, 77);
  EXPECT_EQ(RecordsOf(top->records), (std::vector<std::uint32_t>{4, 6}));
  const std::uint16_t* list = nullptr;
  EXPECT_EQ(top->sequence.listView(&list), 2);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[1], 0x8000 | 7);
  // History runs from the newest entry, so 1703, added last, comes before 1701.
  ASSERT_NE(top->history, nullptr);
  EXPECT_EQ(top->history->command, 1703);
  ASSERT_NE(top->history->next, nullptr);
  EXPECT_EQ(top->history->next->command, 1701);
  EXPECT_EQ(top->history->next->next, nullptr);
  Level* middle = top->parent;
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->number, 1);
  EXPECT_EQ(middle->recordCount, 3);
  EXPECT_EQ(middle->sequence.pack(nullptr), 0x1000 | 0x8000 | 5);
  EXPECT_EQ(middle->parent, newBase);
  // A second window on the same chain shares the levels read.
  Level* shared = ReadLevelChain(thawer, id, newBase, nullptr);
  EXPECT_EQ(shared, top);
  Level::release(shared);
  Level::release(top);
  thawer->close();
  Level::release(newBase);
  Level::release(two);
  Level::release(one);
  Level::release(base);
}

// Covers a window that is gone at both ends: the writer's callback answers item 0 and the reader's
// an empty handle. The relational flag and the older entry must survive although no window can be
// named.
TEST_F(SelectionItemsTest, AHistoryEntryOfAnotherWindowKeepsThatWindowOnlyWhileItIsRestored) {
  auto* entry = WordsEntry(1701, u"other");
  entry->spec.conditions[0].flags |= kConditionRelational;
  entry->spec.otherWindow = 0;
  auto* older = WordsEntry(1702, u"older");
  entry->next = older;
  std::int32_t id = 0;
  save([&](Freezer* freezer) {
    id = WriteHistoryChain(entry, freezer, [](WindowHandle) { return 0; });
  });
  Thawer* thawer = thaw();
  HistoryEntry* read = ReadHistoryChain(thawer, id, [](std::int32_t) { return WindowHandle{}; });
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->spec.otherWindow, WindowHandle{});
  EXPECT_NE(read->spec.conditions[0].flags & kConditionRelational, 0u);
  ASSERT_NE(read->next, nullptr);
  EXPECT_EQ(read->next->command, 1702);
  HistoryEntry::releaseChain(read);
  thawer->close();
  HistoryEntry::releaseChain(entry);
}

// An older entry of 175 bytes is one short of the 176-byte minimum. The reader must keep the newer
// entry and end the chain there, not drop the whole history.
TEST_F(SelectionItemsTest, AShortHistoryItemEndsTheChain) {
  auto* entry = WordsEntry(1701, u"kept");
  std::int32_t id = 0;
  save([&](Freezer* freezer) {
    std::int32_t older = 0;
    ASSERT_EQ(freezer->newItem(kItemHistory, &older), 0);
    std::vector<std::uint8_t> shortItem(175, 0);
    ASSERT_EQ(freezer->writeItem(older, shortItem.data(), 175), 0);
    id = WriteHistoryChain(entry, freezer, nullptr);
    // Point the saved entry at the short one.
    std::vector<std::uint8_t> item(12 + SearchSpec::writeFrozen(entry->spec, nullptr), 0);
    SearchSpec::writeFrozen(entry->spec, item.data() + 12);
    item[0] = static_cast<std::uint8_t>(older);
    item[4] = 0xA5;
    item[5] = 0x06;
    ASSERT_EQ(freezer->writeItem(id, item.data(), static_cast<std::uint32_t>(item.size())), 0);
  });
  Thawer* thawer = thaw();
  HistoryEntry* read = ReadHistoryChain(thawer, id, nullptr);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->command, 1701);
  EXPECT_EQ(read->next, nullptr);
  HistoryEntry::releaseChain(read);
  thawer->close();
  HistoryEntry::releaseChain(entry);
}

}  // namespace
}  // namespace norvane::workspace
