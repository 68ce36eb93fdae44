/*
 * Tests the object list, the factory, cloning, pending placement and the field look-ups against
 * the fixture's editor_. Objects are mostly made with the fixture's place and field, then linked,
 * marked or deleted through the functions under test, and the list is compared head first through
 * listOrder. Later steps in a test often build on the list that earlier ones left, so their order
 * matters.
 */
#include "Client/Program/Source/designer/FEDObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Client/Program/Source/designer/DesignerTestSupport.h"

namespace norvane::designer {
namespace {

using FEDObjectTest = test::DesignerTest;
using Order = std::vector<FEDObject*>;

// Makes a heap copy, terminator included, so that a field's name does not point at a string
// literal.
char* OwnedName(const char* name) {
  char* copy = new char[std::strlen(name) + 1];
  std::strcpy(copy, name);
  return copy;
}

// With 4, 1 and 2 taken the first gap is 3, even though a text carries 3. Once a field takes 3,
// the run 1 to 4 is full and 5 is next.
TEST_F(FEDObjectTest, NextFreeFieldNumberIsTheSmallestNoFieldCarries) {
  EXPECT_EQ(NextFreeFieldIdentifier(&editor_), 1);
  field(4);
  field(1);
  field(2);
  // Not yet numbered, and numbers carried by other kinds, block nothing.
  field(-1);
  place(kKindText, {})->identifier = 3;
  EXPECT_EQ(NextFreeFieldIdentifier(&editor_), 3);
  field(3)->flags |= kObjectDeleted;  // a deleted field keeps its number
  EXPECT_EQ(NextFreeFieldIdentifier(&editor_), 5);
}

TEST_F(FEDObjectTest, WhenAll4095FieldNumbersAreTakenNoneIsFree) {
  for (int16_t number = kLastFieldNumber; number >= 1; --number) field(number);
  EXPECT_EQ(NextFreeFieldIdentifier(&editor_), -1);
  EXPECT_FALSE(HasFreeFieldIdentifier(&editor_));
  // Destroying the field takes it off the list and so frees its number, whereas the deleted mark
  // alone does not.
  DeleteDesignerObject(FindFieldByIdentifier(&editor_, 77));
  EXPECT_EQ(NextFreeFieldIdentifier(&editor_), 77);
  EXPECT_TRUE(HasFreeFieldIdentifier(&editor_));
}

// Covers the three places an object can be moved from: the head, where nothing changes, then the
// tail, then the middle.
TEST_F(FEDObjectTest, LinkingPutsAtTheHeadAndBringToFrontKeepsTheOthersInOrder) {
  FEDObject* a = place(kKindText, {});
  FEDObject* b = place(kKindLine, {});
  FEDObject* c = place(kKindField, {});
  EXPECT_EQ(listOrder(), (Order{c, b, a}));
  BringToFront(c);
  EXPECT_EQ(listOrder(), (Order{c, b, a}));
  BringToFront(a);
  EXPECT_EQ(listOrder(), (Order{a, c, b}));
  BringToFront(c);
  EXPECT_EQ(listOrder(), (Order{c, a, b}));
  EXPECT_TRUE(IsObjectListed(&editor_, b));
}

TEST_F(FEDObjectTest, LinkingTwiceAndUnlinkingAnUnlistedObjectChangeNothing) {
  FEDObject* a = place(kKindText, {});
  FEDObject* b = place(kKindLine, {});
  LinkObject(a);
  EXPECT_EQ(listOrder(), (Order{b, a}));
  UnlinkObject(b);
  EXPECT_EQ(b->listed, 0);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_FALSE(IsObjectListed(&editor_, b));
  // listed is already 0, so the second call returns before it walks the list.
  UnlinkObject(b);
  EXPECT_EQ(listOrder(), (Order{a}));
  LinkObject(b);
  EXPECT_EQ(listOrder(), (Order{b, a}));
  EXPECT_EQ(b->listed, 1);
}

TEST_F(FEDObjectTest, DestroyingTheCurrentOrPendingObjectClearsTheEditorsPointer) {
  FEDObject* pending = CreatePendingObject(&editor_, kKindMerge);
  ASSERT_EQ(editor_.pendingObject, pending);
  ASSERT_EQ(editor_.currentObject, pending);
  DeleteDesignerObject(pending);
  EXPECT_EQ(editor_.pendingObject, nullptr);
  EXPECT_EQ(editor_.currentObject, nullptr);
  EXPECT_EQ(editor_.objects, nullptr);

  // With two different objects in the two roles, each deletion may clear only the pointer that
  // names the deleted object.
  FEDObject* current = place(kKindLine, {});
  FEDObject* other = place(kKindText, {});
  editor_.currentObject = current;
  editor_.pendingObject = other;
  DeleteDesignerObject(other);
  EXPECT_EQ(editor_.currentObject, current);
  EXPECT_EQ(editor_.pendingObject, nullptr);
  DeleteDesignerObject(current);
  EXPECT_EQ(editor_.currentObject, nullptr);

  FEDObject* shown = place(kKindGraphic, {});
  editor_.dialogObject = shown;
  DeleteDesignerObject(shown);
  EXPECT_EQ(editor_.dialogObject, nullptr);
}

// clone keeps the flags as they are, selection included, unlike cloneInto, which drops it.
TEST_F(FEDObjectTest, AListedObjectsCloneIsUnlinkedWithTextsOfItsOwn) {
  FEDObject* text = place(kKindText, {1, 2, 5, 3});
  place(kKindLine, {});
  text->setText(u"Total");
  text->text2 = DuplicateText(u"note");
  text->flags |= kObjectSelected | kObjectNew;
  FEDObject* copy = text->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->listed, 0);
  EXPECT_EQ(copy->next, nullptr);
  EXPECT_EQ(copy->kind(), kKindText);
  EXPECT_EQ(copy->flags, text->flags);
  EXPECT_EQ(copy->position, text->position);
  // Compares addresses, not characters: a shared buffer would be freed twice.
  ASSERT_NE(copy->text, text->text);
  EXPECT_EQ(std::u16string(copy->text), u"Total");
  EXPECT_EQ(std::u16string(copy->text2), u"note");
  EXPECT_EQ(listOrder().size(), 2u);
  delete copy;
  EXPECT_EQ(listOrder().size(), 2u);
}

TEST_F(FEDObjectTest, CloningIntoAnotherEditorLinksAnUnselectedCopyThere) {
  FEDObject* line = place(kKindLine, {0, 0, 4, 4});
  line->flags |= kObjectSelected;
  FormatEditor other;
  // Gives the other list an entry beforehand, so that the copy's next shows it was linked at the
  // head.
  FEDObject* first = CreateLinkedObject(&other, kKindText);
  FEDObject* copy = line->cloneInto(&other);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->editor, &other);
  EXPECT_EQ(other.objects, copy);
  EXPECT_EQ(copy->next, first);
  EXPECT_FALSE(copy->isSelected());
  EXPECT_EQ(copy->position, line->position);
  EXPECT_EQ(listOrder(), (Order{line}));
}

TEST_F(FEDObjectTest, TheFactoryMakesKindsOneToSixWithTheirListedDefaults) {
  struct Row {
    int kind;
    uint8_t options;
    int16_t fontCount;
  };
  // The last row passes 6 | 8 = 14, which the mask brings back to 6, a button. CreateLinkedObject
  // adds no option for a merge block, so its 0x08 has to come from construction.
  for (const Row& row : {Row{kKindText, 0, 1}, Row{kKindLine, 0, 1}, Row{kKindField, 0, 3},
                         Row{kKindGraphic, 0x10, 0}, Row{kKindMerge, 0x08, 3},
                         Row{kKindButton, 0x80, 0}, Row{kKindButton | 8, 0x80, 0}}) {
    FEDObject* object = CreateLinkedObject(&editor_, row.kind);
    ASSERT_NE(object, nullptr) << row.kind;
    EXPECT_EQ(object->kind(), row.kind & 7);
    EXPECT_EQ(object->options, row.options) << row.kind;
    EXPECT_EQ(object->style.fontCount, row.fontCount) << row.kind;
    EXPECT_EQ(object->style.lineHeight, -1);
    EXPECT_EQ(editor_.objects, object);
  }
  const size_t made = listOrder().size();
  // 7 and 0 are the two values of the low three bits without a class; a refused kind must leave
  // the list as it was.
  EXPECT_EQ(CreateLinkedObject(&editor_, 7), nullptr);
  EXPECT_EQ(CreateLinkedObject(&editor_, 0), nullptr);
  EXPECT_EQ(listOrder().size(), made);
}

// Creating the text clears pendingObject but leaves currentObject on the line.
TEST_F(FEDObjectTest, AFixedTextEndsWhatWasPendingAndAPendingObjectIsNewSelectedAndCurrent) {
  FEDObject* line = CreatePendingObject(&editor_, kKindLine);
  EXPECT_EQ(line->flags & (kObjectNew | kObjectSelected), kObjectNew | kObjectSelected);
  CreateLinkedObject(&editor_, kKindText);
  EXPECT_EQ(editor_.pendingObject, nullptr);
  EXPECT_EQ(editor_.currentObject, line);
}

TEST_F(FEDObjectTest, CancellingPlacingDestroysANewObjectButKeepsARestoredField) {
  CreatePendingObject(&editor_, kKindGraphic);
  CancelPendingObject(&editor_);
  EXPECT_EQ(editor_.objects, nullptr);
  EXPECT_EQ(editor_.pendingObject, nullptr);
  EXPECT_EQ(editor_.currentObject, nullptr);

  // The deleted mark makes isLive false, so cancelling skips the destruction and only unselects
  // the field and clears pendingObject.
  FEDField* deleted = field(12);
  deleted->flags |= kObjectDeleted;
  MakePending(&editor_, deleted);
  CancelPendingObject(&editor_);
  EXPECT_EQ(listOrder(), (Order{deleted}));
  EXPECT_FALSE(deleted->isLive());
  EXPECT_FALSE(deleted->isSelected());
  EXPECT_EQ(editor_.pendingObject, nullptr);
  CancelPendingObject(&editor_);  // nothing pending
}

// Both names match "title" without regard to case, so the field linked last is found. The merge
// block with identifier 2 stands nearer the head but is not a field.
TEST_F(FEDObjectTest, FieldLookUpsWalkTheListHeadFirst) {
  FEDField* older = field(1);
  older->name = OwnedName("Title");
  FEDField* newer = field(2);
  newer->name = OwnedName("TITLE");
  newer->fieldType = kFieldImage;
  place(kKindMerge, {})->identifier = 2;
  EXPECT_EQ(FindFieldByName(&editor_, "title"), newer);
  EXPECT_EQ(FindFieldByName(&editor_, "Titles"), nullptr);
  EXPECT_EQ(FindFieldByIdentifier(&editor_, 2), newer);
  EXPECT_EQ(FindFieldByIdentifier(&editor_, 1), older);
  EXPECT_EQ(FindImageField(&editor_), newer);
}

TEST_F(FEDObjectTest, FieldOrderAndTabSequence) {
  EXPECT_EQ(MaxOfFieldMember(&editor_, FieldMember::kFieldOrder), 0);
  FEDField* a = field(1);
  FEDField* b = field(2);
  // The search for the largest value starts from 0, so -4 cannot lower the result.
  a->fieldOrder = -4;
  a->tabPosition = -4;
  EXPECT_EQ(MaxOfFieldMember(&editor_, FieldMember::kFieldOrder), 0);
  b->fieldOrder = 3;
  b->tabPosition = 9;
  place(kKindText, {})->tabPosition = 20;  // not a field
  EXPECT_EQ(MaxOfFieldMember(&editor_, FieldMember::kFieldOrder), 3);
  EXPECT_EQ(MaxOfFieldMember(&editor_, FieldMember::kTabPosition), 9);
  EXPECT_TRUE(TabSequenceChanged(&editor_));
  // Brings b's tabPosition from 9 to 3, its fieldOrder; a already has -4 in both.
  CopyFieldMember(&editor_, FieldMember::kTabPosition, FieldMember::kFieldOrder);
  EXPECT_EQ(b->tabPosition, 3);
  EXPECT_FALSE(TabSequenceChanged(&editor_));
}

// Runs over kinds 1 to 6; 1101 serves as a command other than Paste, for which the state is 0.
TEST_F(FEDObjectTest, OnlyPasteIsRefusedByEveryKind) {
  for (int kind = kKindText; kind <= kKindButton; ++kind) {
    FEDObject* object = place(kind, {});
    EXPECT_EQ(object->commandState(kCommandPaste), 0x4001) << kind;
    EXPECT_EQ(object->commandState(1101), 0) << kind;
  }
}

}  // namespace
}  // namespace norvane::designer
