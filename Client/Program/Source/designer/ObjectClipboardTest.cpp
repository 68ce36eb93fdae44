/*
 * Tests copying and pasting between two in-memory editors, through the real clipboard calls or by
 * handing a scratch editor directly to the insertion. Objects built in the source are copied and
 * pasted into a target, whose live objects, fields and properties are then compared, often again
 * after undo and redo. Whether the target starts with a live object decides which path runs: an
 * empty one takes the whole format, while any live object leads to a group placed at a cell. A
 * replaceable runner answers the field mapping in place of a dialog.
 */
#include "Client/Program/Source/designer/ObjectClipboard.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "Client/Program/Source/designer/CanvasEditingTestSupport.h"
#include "Client/Program/Source/designer/CollatingSequence.h"
#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/PasteFields.h"
#include "Client/Program/Source/designer/UndoRecord.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/ui/Clipboard.h"

namespace norvane::designer {
namespace {

// Keeps the list order. New objects go to the head of the list, so the result starts with the most
// recently added one.
std::vector<FEDObject*> LiveObjects(const FormatEditor& editor) {
  std::vector<FEDObject*> list;
  for (FEDObject* o = editor.objects; o != nullptr; o = o->next)
    if (o->isLive()) list.push_back(o);
  return list;
}

// The name is allocated with new[] because fields free theirs with delete[].
FEDField* AddField(FormatEditor* editor, const char* name, int16_t number, CellRect at) {
  auto* field = static_cast<FEDField*>(CreateLinkedObject(editor, kKindField));
  field->identifier = number;
  field->name = new char[std::strlen(name) + 1];
  std::memcpy(field->name, name, std::strlen(name) + 1);
  field->position = at;
  return field;
}

// The inherited editor_ serves as the source and target_ as the destination. The runner is
// installed for the whole program, so it is swapped in before each test and put back afterwards.
class ObjectClipboardTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    test::DesignerTest::SetUp();
    target_.mode = EditMode::kNewFormat;
    // The fields go as prepared, without the dialog.
    previousRunner_ = InstallPasteFieldsRunner(
        [](FormatEditor*, std::vector<PasteFieldEntry>*) { return runnerAnswer(); });
    // The answer is static and outlives a test, so it is set again here; a test that leaves it at
    // 0 would otherwise cancel the pastes of the next one.
    runnerAnswer() = 1;
  }
  // Also removes a runner that a test has installed over the fixture's own.
  void TearDown() override { InstallPasteFieldsRunner(previousRunner_); }
  // Static because the runner lambda captures nothing and so cannot reach members of the fixture.
  static int& runnerAnswer() {
    static int answer = 1;
    return answer;
  }

  // The source's definition read back through the clipboard.
  std::unique_ptr<FormatEditor> throughClipboard() {
    // Closes the clipboard itself, which is why it is opened again below for reading.
    CopyObjects(&editor_);
    std::unique_ptr<FormatEditor> pasted;
    EXPECT_EQ(OpenClipboardChecked(0, nullptr), 1);
    EXPECT_TRUE(ReadDefinitionFromClipboard(&pasted));
    CloseClipboardChecked();
    return pasted;
  }

  FormatEditor target_;
  PasteFieldsRunner previousRunner_ = nullptr;
};

TEST_F(ObjectClipboardTest, WholeFormatIntoAnEmptyFormatAndOneUndoEmptiesIt) {
  FontSetDescription described = DefaultFontSetDescription();
  described.textColours[1] = 0x00FF00;
  FontSet::release(editor_.fontSet);
  editor_.fontSet = CreateFontSet(0, described, false);
  editor_.pageRight = 50;
  editor_.pageBottom = 30;
  editor_.pageHeadingRows = 3;
  // One of the option bits a whole-format paste takes over; bits outside that mask would stay as
  // the target had them.
  editor_.flags |= 0x20000;
  editor_.printSpecification = new PrintSpecification;
  editor_.printSpecification->printerName = "Office";
  // Created first and therefore listed last: the field added next comes out as pasted[0] and this
  // text as pasted[1].
  CreateLinkedObject(&editor_, kKindText)->position = {2, 2, 8, 3};
  AddField(&editor_, "TOWN", 3, {10, 4, 20, 5});
  CopyObjects(&editor_);

  FontSet* before = target_.fontSet;
  // The point has no effect here, because a whole-format paste keeps the source positions.
  PasteObjects(&target_, {0, 0});
  ASSERT_NE(target_.fontSet, nullptr);
  FontSetDescription got{};
  FontSet::getDescription(target_.fontSet, &got);
  EXPECT_TRUE(FontSetDescriptionsEqual(got, described));
  EXPECT_EQ(target_.pageRight, 50);
  EXPECT_EQ(target_.pageBottom, 30);
  EXPECT_EQ(target_.pageHeadingRows, 3);
  EXPECT_TRUE(target_.flags & 0x20000);
  ASSERT_NE(target_.printSpecification, nullptr);
  EXPECT_EQ(target_.printSpecification->printerName, "Office");
  const auto pasted = LiveObjects(target_);
  ASSERT_EQ(pasted.size(), 2u);
  // In place, and in the source's order.
  EXPECT_EQ(pasted[0]->kind(), kKindField);
  EXPECT_EQ(pasted[0]->position, (CellRect{10, 4, 20, 5}));
  EXPECT_EQ(pasted[1]->position, (CellRect{2, 2, 8, 3}));
  EXPECT_STREQ(static_cast<FEDField*>(pasted[0])->name, "TOWN");

  UndoLastStep(&target_);
  EXPECT_TRUE(LiveObjects(target_).empty());
  // The same pointer comes back, not an equal set, because the undo record held a count on the old
  // one throughout the paste.
  EXPECT_EQ(target_.fontSet, before);
  EXPECT_EQ(target_.printSpecification, nullptr);
  EXPECT_EQ(target_.pageRight, 0);
  EXPECT_EQ(target_.pageHeadingRows, 0);
  EXPECT_FALSE(target_.flags & 0x20000);
  // Properties and objects went in as one step, so a single undo leaves nothing more to take back.
  EXPECT_FALSE(CanUndo(&target_));
}

TEST_F(ObjectClipboardTest, WholeFormatTakesTheCopiedRulesOrFallsBackToItsBuiltInOnes) {
  CreateLinkedObject(&editor_, kKindText)->position = {0, 0, 4, 1};
  TermRules* copied = CreateTermRules(2, true);
  ASSERT_NE(copied, nullptr);
  SetCollatingRules(&editor_, copied, copied);
  // The editor holds uses of its own by now, so the local one can go while the rules stay valid.
  copied->release();
  CopyObjects(&editor_);

  PasteObjects(&target_, {0, 0});
  ASSERT_NE(target_.collatingRules, nullptr);
  // The source had one object in both slots, and the copy must keep that sharing instead of
  // producing two separate sets of rules.
  EXPECT_EQ(target_.secondaryRules, target_.collatingRules);
  EXPECT_EQ(target_.collatingRules->flags(), editor_.collatingRules->flags());
  UndoLastStep(&target_);
  // The target had no rules before the paste, so undo returns it to null, and redo must bring the
  // rules back from the snapshot taken after the paste.
  EXPECT_EQ(target_.collatingRules, nullptr);
  RedoLastStep(&target_);
  EXPECT_NE(target_.collatingRules, nullptr);

  // Copied without rules: the target's built-in sequence stays in force.
  SetCollatingRules(&editor_, nullptr, nullptr);
  CopyObjects(&editor_);
  FormatEditor other;
  other.mode = EditMode::kNewFormat;
  // Picks the built-in sequence that the paste should fall back to when the definition carries no
  // rules.
  other.collatingKind = 1;
  PasteObjects(&other, {0, 0});
  TermRules* builtIn = CreateTermRules(1, true);
  // Compares addresses, so it relies on CreateTermRules giving the same shared object for the same
  // arguments.
  EXPECT_EQ(other.collatingRules, builtIn);
  EXPECT_NE(other.secondaryRules, nullptr);
  if (builtIn != nullptr) builtIn->release();
  EXPECT_EQ(LiveObjects(other).size(), 1u);
}

TEST_F(ObjectClipboardTest, GroupLandsWithItsTopLeftAtTheCell) {
  // A live object in the target forces the group path; without it the objects would keep their
  // source positions.
  CreateLinkedObject(&target_, kKindText)->position = {0, 0, 3, 1};
  FEDObject* a = CreateLinkedObject(&editor_, kKindText);
  a->position = {5, 6, 9, 7};
  // The corner comes from two objects: a has the smallest left, 5, and b the smallest top, 3. The
  // shift is (15, 7), so b goes from {7, 3, 12, 4} to {22, 10, 27, 11}.
  FEDObject* b = CreateLinkedObject(&editor_, kKindLine);
  b->position = {7, 3, 12, 4};
  CreateLinkedObject(&editor_, kKindText)->position = {1, 1, 2, 2};  // not selected
  a->flags |= kObjectSelected;
  b->flags |= kObjectSelected;
  const auto pasted = throughClipboard();
  ASSERT_NE(pasted, nullptr);

  InsertPastedDefinition(&target_, pasted.get(), {20, 10});
  const auto live = LiveObjects(target_);
  ASSERT_EQ(live.size(), 3u);
  // The corner (5, 3) of the two goes to (20, 10); the source's order stays.
  EXPECT_EQ(live[0]->position, (CellRect{22, 10, 27, 11}));
  EXPECT_EQ(live[1]->position, (CellRect{20, 13, 24, 14}));
  // The paste moves the selection to the new objects, and the target's own text is left
  // unselected.
  EXPECT_TRUE(live[0]->isSelected() && live[1]->isSelected());
  EXPECT_FALSE(live[2]->isSelected());
  UndoLastStep(&target_);
  EXPECT_EQ(LiveObjects(target_).size(), 1u);
}

TEST_F(ObjectClipboardTest, APositionTheShiftWouldOverflowIsNotPasted) {
  CreateLinkedObject(&target_, kKindText)->position = {0, 0, 3, 1};
  FormatEditor pasted;
  CreateLinkedObject(&pasted, kKindText)->position = {0, 0, 1, 1};
  // The small object at 0 sets the corner, so the shift is 20 columns. This right edge would
  // become 2147483666, past the accepted range, and the object is skipped while the small one
  // still goes in.
  CreateLinkedObject(&pasted, kKindText)->position = {INT32_MAX - 2, 0, INT32_MAX - 1, 1};
  InsertPastedDefinition(&target_, &pasted, {20, 0});
  const auto live = LiveObjects(target_);
  // One is the target's own text, the other the small pasted object.
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0]->position, (CellRect{20, 0, 21, 1}));
}

TEST_F(ObjectClipboardTest, FieldOfTheSameNameInAnotherCaseIsReplacedAndUndoBringsItBack) {
  CreateLinkedObject(&target_, kKindText)->position = {0, 0, 3, 1};
  FEDField* old = AddField(&target_, "Name", 7, {0, 2, 10, 3});
  // The name differs from the target's in case alone, so the field should replace number 7 instead
  // of joining the layout beside it.
  AddField(&editor_, "NAME", 2, {4, 4, 16, 5})->text = DuplicateText(u"caption");
  const auto pasted = throughClipboard();
  ASSERT_NE(pasted, nullptr);

  InsertPastedDefinition(&target_, pasted.get(), {0, 8});
  // The replaced field is unlinked, not just marked deleted. The undo record keeps it alive, which
  // is why the same pointer can be expected back after undo.
  EXPECT_FALSE(IsObjectListed(&target_, old));
  FEDField* now = FindFieldByName(&target_, "name");
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, old);
  EXPECT_EQ(now->identifier, 7);
  EXPECT_STREQ(now->name, "Name");
  // Size and position come from the pasted field: the corner (4, 4) goes to (0, 8), so {4, 4, 16,
  // 5} becomes {0, 8, 12, 9}.
  EXPECT_EQ(now->position, (CellRect{0, 8, 12, 9}));

  UndoLastStep(&target_);
  EXPECT_TRUE(IsObjectListed(&target_, old));
  EXPECT_EQ(FindFieldByName(&target_, "NAME"), old);
  RedoLastStep(&target_);
  EXPECT_FALSE(IsObjectListed(&target_, old));
}

TEST_F(ObjectClipboardTest, NewFieldTakesAFreeNumberWhereItsOwnIsTaken) {
  CreateLinkedObject(&target_, kKindText)->position = {0, 0, 3, 1};
  AddField(&target_, "CITY", 2, {0, 2, 10, 3});
  // Has the same number as CITY but another name, so nothing is replaced and a new number must be
  // found.
  AddField(&editor_, "SURNAME", 2, {4, 4, 16, 5});
  const auto pasted = throughClipboard();
  InsertPastedDefinition(&target_, pasted.get(), {0, 8});
  FEDField* now = FindFieldByName(&target_, "SURNAME");
  ASSERT_NE(now, nullptr);
  // With 2 in use the first free number is 1, and CITY must keep its own.
  EXPECT_EQ(now->identifier, 1);
  EXPECT_EQ(FindFieldByName(&target_, "CITY")->identifier, 2);
}

TEST_F(ObjectClipboardTest, AMergeBlockFollowsItsFieldsMappingAndACancelledMappingPastesNothing) {
  AddField(&editor_, "NAME", 3, {0, 0, 10, 1});
  FEDObject* block = CreateLinkedObject(&editor_, kKindMerge);
  block->position = {0, 2, 20, 3};
  // The unclosed "{x" is no field reference and must come through the renaming unchanged.
  block->setText(u"Dear {Name}, {x");
  CopyObjects(&editor_);
  CreateLinkedObject(&target_, kKindText)->position = {0, 0, 5, 1};
  FEDField* surname = AddField(&target_, "SURNAME", 7, {0, 5, 10, 6});
  // Still linked but no longer live, so it is missing from LiveObjects yet can be found by name
  // and chosen as the field to replace.
  surname->flags |= kObjectDeleted;

  runnerAnswer() = 0;
  PasteObjects(&target_, {0, 0});
  EXPECT_EQ(LiveObjects(target_).size(), 1u) << "a cancelled dialog pastes nothing";
  // Cancelling has to return before an undo step is opened, or the user would find an empty step
  // to undo.
  EXPECT_FALSE(CanUndo(&target_));

  InstallPasteFieldsRunner([](FormatEditor* editor, std::vector<PasteFieldEntry>* entries) {
    for (PasteFieldEntry& entry : *entries) {
      // Turns the entry from a new field into a replacement: the name is cleared and an existing
      // field is set as the target.
      entry.newName.clear();
      entry.target = FindFieldByName(editor, "surname");
    }
    return ValidatePasteFields(editor, entries) ? 1 : 0;
  });
  // The clipboard still holds the definition from the single copy above, since neither copy nor
  // the cancelled paste clears it afterwards.
  PasteObjects(&target_, {0, 0});
  const FEDObject* merge = nullptr;
  const FEDField* field = nullptr;
  for (FEDObject* o : LiveObjects(target_)) {
    if (o->kind() == kKindMerge) merge = o;
    if (o->kind() == kKindField) field = static_cast<const FEDField*>(o);
  }
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(std::u16string(merge->text), u"Dear {SURNAME}, {x");
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(field->name, "SURNAME");
  EXPECT_EQ(field->identifier, 7) << "the hidden field's number";
  // One undo removes both the merge block and the field and links the hidden field back in, though
  // it stays deleted: the live count is 1.
  UndoLastStep(&target_);
  EXPECT_EQ(LiveObjects(target_).size(), 1u);
  EXPECT_TRUE(IsObjectListed(&target_, surname));
}

TEST_F(ObjectClipboardTest, CopyOfOneTextAlsoPutsItsTextAndAppearance) {
  FEDObject* text = CreateLinkedObject(&editor_, kKindText);
  text->setText(u"Hello");
  // The colour counts just because the object has its own style; without the flag the copy would
  // carry the font set's colour.
  text->styleFlags = kObjectOwnStyle;
  text->style.fontCount = 1;
  text->style.colour[0] = 0x0000FF;
  // Exactly one object must be selected for the copy to include its text and its own appearance.
  SelectDesignerObject(text);
  CopyObjects(&editor_);
  ASSERT_EQ(OpenClipboardChecked(0, nullptr), 1);
  EXPECT_TRUE(IsDefinitionOnClipboard());
  // The plain text comes from the object itself, next to the definition, so other programs can
  // paste it.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  uint8_t record[kAppearanceRecordBytes];
  ASSERT_EQ(GetAppearanceFromClipboard(record), 1);
  CloseClipboardChecked();
  FontSetDescription appearance{};
  ASSERT_TRUE(ReadFontSetDescription(record, sizeof record, &appearance));
  EXPECT_EQ(appearance.textColours[0], 0x0000FFu);
}

TEST_F(ObjectClipboardTest, PasteAppearanceGivesEverySelectedObjectTheFontsAndColours) {
  FontSetDescription appearance = DefaultFontSetDescription();
  appearance.fonts[0].height = -31;
  appearance.textColours[0] = 0x112233;
  appearance.backgrounds[0] = 0x445566;
  std::vector<FEDObject*> objects;
  // Three different kinds, to show that the appearance reaches fields and merge blocks as well as
  // plain text.
  for (int kind : {kKindText, kKindField, kKindMerge}) {
    objects.push_back(CreateLinkedObject(&editor_, kind));
    SelectDesignerObject(objects.back());
  }
  // Stays out of the selection as a control: it must not gain a style of its own.
  FEDObject* unselected = CreateLinkedObject(&editor_, kKindText);
  uint8_t record[kAppearanceRecordBytes];
  WriteFontSetDescription(appearance, record);
  ASSERT_EQ(OpenClipboardChecked(0, nullptr), 1);
  // Builds the clipboard by hand with an appearance and no definition, so the paste is shown not
  // to need one.
  EmptyClipboard();
  ASSERT_EQ(PutAppearanceOnClipboard(record), 1);
  CloseClipboardChecked();

  PasteAppearance(&editor_);
  for (FEDObject* o : objects) {
    SCOPED_TRACE(o->kind());
    EXPECT_TRUE(o->hasOwnStyle());
    EXPECT_EQ(o->style.font[0].height, -31);
    EXPECT_EQ(o->style.colour[0], 0x112233u);
    EXPECT_EQ(o->style.background[0], 0x445566u);
  }
  EXPECT_FALSE(unselected->hasOwnStyle());
  // The three objects have an undo record each but share one step, so a single undo must clear
  // them together.
  UndoLastStep(&editor_);
  for (FEDObject* o : objects) EXPECT_FALSE(o->hasOwnStyle());
}

using ClipboardCommandTest = test::CanvasEditingTest;

TEST_F(ClipboardCommandTest, CutRemovesTheSelectionAndPasteBringsItBackAtTheOrigin) {
  // Keeps the editor non-empty after the cut. Without it the paste would take the whole-format
  // path and put the text back at (5, 5) instead of the origin.
  place(kKindLine, {0, 8, 10, 9});
  FEDObject* text = selected(kKindText, {5, 5, 9, 6});
  text->setText(u"Cut me");
  command(1102);
  // Accepts either form of removal, unlinked from the list or still linked and marked as not live.
  EXPECT_FALSE(text->isLive() && IsObjectListed(&editor_, text));
  EXPECT_EQ(CountSelected(&editor_), 0);

  // Paste with no context-menu point places at the canvas's top-left cell.
  command(1103);
  ASSERT_EQ(CountSelected(&editor_), 1);
  const FEDObject* back = editor_.currentObject;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::u16string(back->text), u"Cut me");
  EXPECT_EQ(back->position.left, editor_.originColumn);
  EXPECT_EQ(back->position.top, editor_.originRow);
  // The shift moves both edges alike, so the width of 9 - 5 = 4 must survive.
  EXPECT_EQ(back->position.right - back->position.left, 4);
}

}  // namespace
}  // namespace norvane::designer
