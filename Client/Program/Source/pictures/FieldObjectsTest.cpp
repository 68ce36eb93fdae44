/*
 * Checks how the objects a record's field refers to are parsed, written, edited and committed,
 * using pictures made from bare names. The parser hands names to a maker callback, and gMade
 * collects them so that a test can see what was asked for. One fixture puts stored lists straight
 * into a record's table, changes the working list beside them and compares the written reference
 * text. The other lets field texts arrive from a scripted server and checks when they are read.
 * The last test works out the status of a store set from its objects.
 */
#include "Client/Program/Source/pictures/FieldObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"

namespace norvane::fieldobjects {
namespace {

// Names handed to NamedPicture, in call order. It outlives a test, so it has to be cleared before
// a comparison.
std::vector<std::string> gMade;

FieldObject* NamedPicture(RECHDR*, int, const char* name) {
  gMade.push_back(name);
  RIMAGE* picture = RIMAGE::create("");
  picture->setName(name);
  FieldPicture* object = FieldPicture::make(picture);
  object->setStored(true);
  return object;
}

FieldObject* NoObject(RECHDR*, int, const char*) { return nullptr; }

// Parses the text twice, first without slots to count and then with slots to make the objects. The
// counting pass must not call the maker, or "a" and "b" would show up here as a, b, a, b.
std::vector<std::string> ReferencesOf(std::string text) {
  gMade.clear();
  // Eight slots limit a test text to eight references. Starting them as null lets the release loop
  // skip the unused ones.
  std::vector<FieldObject*> slots(8, nullptr);
  const std::int32_t counted =
      ParseFieldReferences(text.data(), text.size(), 0, nullptr, NamedPicture, nullptr);
  const std::int32_t made =
      ParseFieldReferences(text.data(), text.size(), 0, nullptr, NamedPicture, slots.data());
  EXPECT_EQ(counted, made) << text;
  for (FieldObject* object : slots) {
    if (object != nullptr) object->release();
  }
  return gMade;
}

TEST(FieldReferences, SeparatorRunsAndEdgesGiveNoReference) {
  const std::vector<std::string> ab{"a", "b"};
  // The literal is split because a hex escape takes in all hex digits that follow: "\x03b" would
  // be the single character 0x3B.
  EXPECT_EQ(ReferencesOf("a\x03"
                         "b"),
            ab);
  // A separator in front, a doubled one in the middle and one at the end must not produce empty
  // names.
  EXPECT_EQ(ReferencesOf("\x05"
                         "a\x02\x02"
                         "b\x07"),
            ab);
  // The explicit length passes the closing zero byte to the parser as text, and it must not count
  // as a second reference.
  EXPECT_EQ(ReferencesOf(std::string("abc\0", 4)), std::vector<std::string>{"abc"});
  // 1 and 8 lie just outside the separator range of 2 to 7, so they stay part of the name.
  EXPECT_EQ(ReferencesOf(std::string("\x01\x08z", 3)), std::vector<std::string>{"\x01\x08z"});
  EXPECT_TRUE(ReferencesOf("").empty());
  EXPECT_TRUE(ReferencesOf("\x02\x03\x04\x05\x06\x07").empty());
}

TEST(FieldReferences, AReferenceThatCannotBeMadeKeepsItsSlotAndIsNotCounted) {
  std::string text =
      "a\x03"
      "b";
  FieldObject* slots[2] = {};
  // Counting looks at the text alone and gives 2, although this maker fails for both names. With
  // slots the result is the number really made, here 0.
  EXPECT_EQ(ParseFieldReferences(text.data(), text.size(), 0, nullptr, NoObject, nullptr), 2);
  EXPECT_EQ(ParseFieldReferences(text.data(), text.size(), 0, nullptr, NoObject, slots), 0);
}

// Calls the writer first with null to learn the number of cells, then with a buffer. A cell is a
// character byte followed by an attribute byte, so "p1\x03p2" takes 5 cells or 10 bytes.
std::string ReferencesWritten(RECHDR* record, int field) {
  const std::size_t count = WriteFieldObjectReferences(record, field, nullptr);
  // One cell more than needed, filled with 0xEE, so that a write past the end shows up at byte 2 *
  // count.
  std::vector<std::uint8_t> cells(2 * count + 2, 0xEE);
  EXPECT_EQ(WriteFieldObjectReferences(record, field, cells.data()), count);
  EXPECT_EQ(cells[2 * count], 0xEE);  // nothing beyond
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(cells[2 * i + 1], kReferenceAttribute);
    text += char(cells[2 * i]);
  }
  return text;
}

class FieldObjectsTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeFieldObjectTable(&record_); }

  // A stored list of pictures named names (empty: the empty marker).
  FieldObjectEntry* storedPictures(int field, const std::vector<std::string>& names,
                                   int kind = kPictureReferences) {
    FieldObjectEntry* entry = AddFieldObjectEntry(&record_, field, kind);
    if (names.empty()) {
      // The marker is one shared object recognised by its address. It means a field known to have
      // no objects, which differs from a field without an entry.
      entry->stored = EmptyObjectList();
      return entry;
    }
    auto* list = new FieldObjectList;
    for (const std::string& name : names) {
      list->items.push_back(NamedPicture(&record_, kind, name.c_str()));
    }
    entry->stored = list;
    return entry;
  }

  std::string references(int field) { return ReferencesWritten(&record_, field); }

  RECHDR record_;
};

TEST_F(FieldObjectsTest, ReferencesAreWrittenWithOneSeparatorBetweenTwo) {
  storedPictures(1, {"p1", "p2"});
  storedPictures(2, {"p1"});
  storedPictures(3, {});
  EXPECT_EQ(references(1), "p1\x03p2");
  EXPECT_EQ(references(2), "p1");
  EXPECT_EQ(references(3), "");
  EXPECT_EQ(references(4), "");  // no entry
  EXPECT_EQ(CountFieldObjects(&record_, 1), 2);
  EXPECT_EQ(CountFieldObjects(&record_, 3), 0);
}

TEST_F(FieldObjectsTest, PositionsPastTheCountAddressTheLastAndNegativeOnesNone) {
  storedPictures(1, {"p1", "p2"});
  // With two objects, position 7 falls back to index 1. The removal mark set at position 9 below
  // lands on index 1 in the same way.
  EXPECT_STREQ(GetFieldImage(&record_, 1, 7)->name(), "p2");
  EXPECT_STREQ(GetFieldImage(&record_, 1, 0)->name(), "p1");
  EXPECT_EQ(GetFieldImage(&record_, 1, -1), nullptr);
  MarkFieldObjectRemoved(&record_, 1, 9, true);
  EXPECT_TRUE(IsFieldObjectRemoved(&record_, 1, 1));
  EXPECT_FALSE(IsFieldObjectRemoved(&record_, 1, -1));
  // Marking does not take the object out: it can still be fetched and is found at its old index.
  EXPECT_EQ(FindFieldImageIndex(&record_, 1, GetFieldImage(&record_, 1, 1)), 1);
  EXPECT_EQ(FindFieldImageIndex(&record_, 1, nullptr), -1);
}

TEST_F(FieldObjectsTest, CommittingAListOfRemovedObjectsLeavesItEmpty) {
  storedPictures(1, {"p1", "p2"});
  // The first call makes the working list, and later calls hand out the same one until the edit
  // ends.
  FieldObjectList* working = GetFieldObjectsForEdit(&record_, 1);
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(GetFieldObjectsForEdit(&record_, 1), working);
  // Opening the edit is enough for the field to count as changed, while the check over the whole
  // record stays false until the lists differ.
  EXPECT_TRUE(FieldHasObjectChanges(&record_, 1));
  EXPECT_FALSE(RecordHasUnsavedFieldObjects(&record_));  // the same objects
  MarkListObjectRemoved(working, 0, true);
  MarkListObjectRemoved(working, 1, true);
  // The commit drops the marked objects, so with both marked nothing is left to store.
  EXPECT_EQ(EndFieldObjectEdit(&record_, 1, kPictureReferences, false), kStatusOk);
  EXPECT_EQ(CountFieldObjects(&record_, 1), 0);
  EXPECT_EQ(references(1), "");
  EXPECT_FALSE(FieldHasObjectChanges(&record_, 1));
  // Field 9 has no entry and so no edit to end, which is reported with the out-of-memory status.
  EXPECT_EQ(EndFieldObjectEdit(&record_, 9, kPictureReferences, false), kStatusOutOfMemory);
}

TEST_F(FieldObjectsTest, EditsAreDiscardedOrCommittedInTheirNewOrder) {
  storedPictures(1, {"p1", "p2", "p3"});
  // A move onto its own position succeeds without opening a working list.
  EXPECT_TRUE(MoveFieldObject(&record_, 1, 1, 1));
  EXPECT_EQ(FindFieldObjectEntry(&record_, 1)->working, nullptr);  // nothing moved
  // Moves are not clamped as lookups are: with three objects, target 3 is refused.
  EXPECT_FALSE(MoveFieldObject(&record_, 1, 0, 3));
  // The object is taken out and put in at its final index: p1 goes from 0 to 2, giving p2, p3, p1.
  EXPECT_TRUE(MoveFieldObject(&record_, 1, 0, 2));
  EXPECT_TRUE(RecordHasUnsavedFieldObjects(&record_));
  EXPECT_EQ(references(1), "p2\x03p3\x03p1");
  // Index 0 of the working list is now p2, which stands at index 1 of the stored list. That is why
  // index 1 is checked after the discard.
  MarkFieldObjectRemoved(&record_, 1, 0, true);
  EXPECT_TRUE(DiscardFieldObjectEdits(&record_, 1));
  EXPECT_EQ(references(1), "p1\x03p2\x03p3");
  EXPECT_FALSE(IsFieldObjectRemoved(&record_, 1, 1));  // shared objects: the mark cleared

  // Moving 2 to 0 gives p3, p1, p2, and the picture appended next goes to the end.
  ASSERT_TRUE(MoveFieldObject(&record_, 1, 2, 0));
  RIMAGE* added = RIMAGE::create("");
  added->setName("p4");
  ASSERT_TRUE(AppendFieldPicture(GetFieldObjectsForEdit(&record_, 1), added));
  EXPECT_EQ(EndFieldObjectEdit(&record_, 1, kPictureReferences, false), kStatusOk);
  EXPECT_EQ(references(1), "p3\x03p1\x03p2\x03p4");
  EXPECT_EQ(FindFieldObjectEntry(&record_, 1)->working, nullptr);
  EXPECT_FALSE(MoveFieldObject(&record_, 5, 0, 1));  // no entry
}

TEST_F(FieldObjectsTest, AnObjectTakenOutOfTheWorkingListGoesOnlyWhenTheEditCommits) {
  storedPictures(1, {"p1", "p2", "p3"});
  FieldObjectList* working = GetFieldObjectsForEdit(&record_, 1);
  ASSERT_NE(working, nullptr);
  // Index 3 is one past the last object. Removal refuses a bad index instead of falling back to
  // the last object.
  EXPECT_FALSE(RemoveListObject(working, 3));
  EXPECT_FALSE(RemoveListObject(working, -1));
  // The shared empty marker has nothing to remove and must stay unchanged for the other fields
  // that use it.
  EXPECT_FALSE(RemoveListObject(EmptyObjectList(), 0));
  // Unlike a removal mark, this shortens the working list at once, and count and text follow the
  // working list while an edit is open.
  ASSERT_TRUE(RemoveListObject(working, 1));
  EXPECT_EQ(CountFieldObjects(&record_, 1), 2);
  EXPECT_EQ(references(1), "p1\x03p3");
  EXPECT_TRUE(DiscardFieldObjectEdits(&record_, 1));
  EXPECT_EQ(references(1), "p1\x03p2\x03p3") << "the stored list kept its own reference";
  // The discard ended the earlier edit, so the list is fetched anew instead of using the old
  // pointer.
  ASSERT_TRUE(RemoveListObject(GetFieldObjectsForEdit(&record_, 1), 0));
  EXPECT_EQ(EndFieldObjectEdit(&record_, 1, kPictureReferences, false), kStatusOk);
  EXPECT_EQ(references(1), "p2\x03p3");
}

TEST_F(FieldObjectsTest, ObjectFieldsHoldOneObjectAndAnEmptyTakeMarksTheFieldEdited) {
  FieldObjectEntry* entry = storedPictures(2, {}, kObjectReferences);
  // There is nothing to take and nothing to put in, yet the working list becomes the empty marker,
  // so the field now counts as edited.
  EXPECT_EQ(TakeFieldOleObject(&record_, 2, nullptr), nullptr);
  EXPECT_EQ(entry->working, EmptyObjectList());
  EXPECT_TRUE(FieldHasObjectChanges(&record_, 2));

  ASSERT_TRUE(PutFieldOleObject(&record_, 2, FieldOleObject::make(nullptr)));
  FieldObject* second = FieldOleObject::make("x");
  // The refused object must not be released here, because the call has already done so.
  EXPECT_FALSE(PutFieldOleObject(&record_, 2, second));  // released, the first kept
  EXPECT_EQ(CountFieldObjects(&record_, 2), 1);
  EXPECT_TRUE(ObjectListHasOleObject(FindFieldObjectList(&record_, 2), nullptr));

  FieldObject* replacement = FieldOleObject::make("y");
  // The replacement goes into the field and the old object passes to the caller, who must release
  // it.
  FieldObject* taken = TakeFieldOleObject(&record_, 2, replacement);
  ASSERT_NE(taken, nullptr);
  EXPECT_TRUE(static_cast<FieldOleObject*>(taken)->isDetached());
  EXPECT_EQ(references(2), "y");
  taken->release();
  EXPECT_EQ(EndFieldObjectEdit(&record_, 2, kObjectReferences, false), kStatusOk);
  EXPECT_EQ(references(2), "y");
}

// A record copy whose fields arrive from the scripted server.
class FieldObjectsOfARecordTest : public recordtest::RecordConversationTest {
 protected:
  void SetUp() override {
    recordtest::RecordConversationTest::SetUp();
    // Installs the maker that is used when a field's text is parsed on first access. It is set
    // outside the fixture, so TearDown has to reset it.
    SetFieldObjectMaker(NamedPicture);
  }
  void TearDown() override {
    FreeFieldObjectTable(&header_);
    SetFieldObjectMaker(nullptr);
    recordtest::RecordConversationTest::TearDown();
  }
  RECHDR header_;
};

TEST_F(FieldObjectsOfARecordTest, TheFieldTextIsReadOnceItIsHereAndItsReferencesKept) {
  open();
  header_.recordCopy = record_;
  EXPECT_EQ(GetFieldObjectEntry(kPictureReferences, &header_, 1), nullptr);  // not here yet
  // A lookup that comes too early leaves no table behind, so nothing stale blocks a later read.
  EXPECT_EQ(header_.fieldObjects, nullptr);
  header({1, 2, 3});
  // The header alone: the texts are still to come, and a field not read
  // yet is no field without objects.
  EXPECT_EQ(GetFieldObjectEntry(kPictureReferences, &header_, 2), nullptr);
  record_->wantWholeRecord();
  (void)record_->requestData();
  EXPECT_EQ(GetFieldObjectEntry(kPictureReferences, &header_, 2), nullptr);
  data({{1, recordtest::stored("abc")},
        {2, recordtest::stored("p1\x03p2")},
        {3, recordtest::stored("")}});
  // Cleared so that the names below come from reading field 1 alone.
  gMade.clear();
  EXPECT_EQ(CountFieldObjects(&header_, 1), 1);
  EXPECT_EQ(gMade, std::vector<std::string>{"abc"});
  EXPECT_EQ(CountFieldObjects(&header_, 1), 1);
  EXPECT_EQ(gMade.size(), 1u);  // read once
  EXPECT_EQ(CountFieldObjects(&header_, 2), 2);
  EXPECT_EQ(ReferencesWritten(&header_, 2), "p1\x03p2");
  FieldObjectEntry* empty = GetFieldObjectEntry(kPictureReferences, &header_, 3);
  ASSERT_NE(empty, nullptr);
  // An empty text that has arrived gives an entry with the empty marker, whereas a text still on
  // its way gives no entry at all.
  EXPECT_EQ(empty->stored, EmptyObjectList());
  header_.recordCopy = nullptr;
}

TEST_F(FieldObjectsOfARecordTest, AReferenceThatCannotBeMadeLeavesTheFieldUnreadForNow) {
  openWithHeader({1});
  header_.recordCopy = record_;
  record_->wantWholeRecord();
  (void)record_->requestData();
  data({{1, recordtest::stored("gone")}});
  SetFieldObjectMaker(NoObject);
  // One failed reference leaves the whole field without an entry. Since no failure is kept, the
  // count below can succeed once a working maker is installed.
  EXPECT_EQ(GetFieldObjectEntry(kPictureReferences, &header_, 1), nullptr);
  EXPECT_EQ(CountFieldObjects(&header_, 1), 0);
  SetFieldObjectMaker(NamedPicture);
  EXPECT_EQ(CountFieldObjects(&header_, 1), 1);  // tried again
  header_.recordCopy = nullptr;
}

TEST(StoreSet, TheFirstPendingOrFailedWordIsTheSetsStatus) {
  // An object whose store status is simply the given word, so that the order of states in a set
  // can be chosen freely.
  class Word final : public FieldObject {
   public:
    explicit Word(std::uint32_t word) : FieldObject(0), word_(word) {}
    std::size_t referenceText(std::uint8_t*, std::uint8_t) const override { return 0; }
    std::uint32_t storeStatus() const override { return word_; }

   private:
    std::uint32_t word_;
  };
  // A word of 2 is passed over, and a set with no other word, even an empty one, gives 2. The last
  // two cases swap the same words to show that position decides, not value.
  const struct {
    std::vector<std::uint32_t> words;
    std::uint32_t status;
  } cases[] = {
      {{}, 2},
      {{2, 2}, 2},
      {{2, 1, 0x00220003}, 1},
      {{2, 0x00220003, 1}, 0x00220003},
  };
  for (const auto& each : cases) {
    StoreSet set;
    for (std::uint32_t word : each.words) set.objects.push_back(new Word(word));
    EXPECT_EQ(StoreSetStatus(set), each.status);
    // Releases the objects made with new above and empties the set.
    ReleaseStoreSet(&set);
    EXPECT_TRUE(set.objects.empty());
  }
}

}  // namespace
}  // namespace norvane::fieldobjects
