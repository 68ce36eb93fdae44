/*
 * Checks the defaults of new layout objects, what clones and assignments share or duplicate, the
 * option setters, and what reaches the clipboard. Objects are made through the fixture's helpers
 * and then compared with literal option bits, string lists and use counts. The merge defaults are
 * cached for the whole process, so the fixture forgets them before and after each test and also
 * empties the private ini file at the end. Clipboard tests fill the clipboard in one session and
 * read it in a second.
 */
#include "Client/Program/Source/designer/ObjectKinds.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Platform/com/DataObject.h"
#include "Platform/ui/Clipboard.h"

namespace norvane::designer {
namespace {

class ObjectKindsTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    // A value cached by an earlier test in the same process would otherwise decide the flags of
    // the merge blocks made here.
    ForgetMergeDefaults();
  }
  void TearDown() override {
    testing_support::WritePrivateIni("");
    // Emptying the file is not enough, since a value already read would still be served from the
    // cache.
    ForgetMergeDefaults();
  }
};

// The strings of a pushbutton's command list.
std::vector<std::u16string> Strings(const char16_t* list) {
  std::vector<std::u16string> strings;
  // The step uses the string the body has just added, so back() is valid: from "A" it moves 1 + 1
  // = 2 characters to "B". A null list gives no strings.
  for (const char16_t* s = list; s != nullptr && *s != 0; s += strings.back().size() + 1)
    strings.emplace_back(s);
  return strings;
}

// Just enough of a control to be instantiated; the test looks at its identity and its reference
// count.
class NoControl final : public formats::FieldControl {
 public:
  WindowHandle createEditWindow(WindowHandle, int, std::intptr_t, std::intptr_t, bool) override {
    return 0;
  }
};

// Searches the whole tracker table. Entries without uses are passed over, so a block that nobody
// holds counts as 0.
int32_t Uses(HGLOBAL block) {
  for (uint32_t i = 0; i < ThingTableCapacity(); ++i) {
    const ThingEntry entry = ThingEntryAt(i);
    if (entry.handle == reinterpret_cast<ThingHandle>(block) && entry.uses > 0) return entry.uses;
  }
  return 0;
}

TEST_F(ObjectKindsTest, AMergeBlockTakesItsAutomaticSizesFromThePrivateIniFile) {
  FEDObject* plain = place(kKindMerge, {});
  EXPECT_EQ(static_cast<FEDMerge*>(plain)->mergeFlags, 0u);
  EXPECT_EQ(plain->options, kMergeUnpackedFields);

  // Read once per process: a changed file is seen only after forgetting.
  testing_support::WritePrivateIni("[Norvane]\nMergeAutomaticHeight=1\n");
  // The file now says 1, but the 0 read for the first block is still cached.
  EXPECT_EQ(place<FEDMerge>(kKindMerge, {})->mergeFlags, 0u);
  ForgetMergeDefaults();
  EXPECT_EQ(place<FEDMerge>(kKindMerge, {})->mergeFlags, kMergeAutomaticHeight);

  // The 2 shows that any non-zero value turns a flag on, and the explicit 0 that the height flag
  // goes off again.
  testing_support::WritePrivateIni("[Norvane]\nMergeAutomaticWidth=2\nMergeAutomaticHeight=0\n");
  ForgetMergeDefaults();
  EXPECT_EQ(place<FEDMerge>(kKindMerge, {})->mergeFlags, kMergeAutomaticWidth);
}

TEST_F(ObjectKindsTest, ANewFixedTextIsOneRowAndNoColumnsAtTheDragsTopLeftCell) {
  editor_.anchorColumn = 5;
  editor_.anchorRow = 7;
  editor_.currentColumn = 3;
  editor_.currentRow = 9;
  // The constructor reads the drag cells, so they must be set before this call. The smaller column
  // is the current one and the smaller row the anchor's, which shows that each axis is decided
  // separately.
  FEDObject* text = CreateLinkedObject(&editor_, kKindText);
  EXPECT_EQ(text->position, (CellRect{3, 7, 3, 8}));
}

TEST_F(ObjectKindsTest, GraphicAndButtonSizeModes) {
  struct Row {
    int mode;
    uint8_t graphic;
    uint8_t button;
  };
  auto* graphic = place<FEDGraphic>(kKindGraphic, {});
  auto* button = place<FEDButton>(kKindButton, {});
  // Bits outside the size masks, 0x03 here and 0x21 on the button, are set beforehand to show that
  // no mode change disturbs them.
  graphic->options |= kGraphicBackground | kGraphicTransparent;
  button->options |= 0x21;
  // Mode 5 follows mode 2, whose size bits are 0, so its fallback to mode 0 has to set the bits
  // anew.
  for (const Row& row : {Row{0, 0x08, 0x40}, Row{1, 0x10, 0x80}, Row{2, 0, 0}, Row{5, 0x08, 0x40},
                         Row{-1, 0x08, 0x40}}) {
    SetGraphicSizeMode(graphic, row.mode);
    SetButtonSizeMode(button, row.mode);
    EXPECT_EQ(graphic->options, row.graphic | 0x03) << row.mode;
    EXPECT_EQ(button->options, row.button | 0x21) << row.mode;
    for (const FEDPictureObject* picture :
         {static_cast<FEDPictureObject*>(graphic), static_cast<FEDPictureObject*>(button)}) {
      // Modes 5 and -1 count as 0, so everything but 1 and 2 preserves the size.
      EXPECT_EQ(picture->preservesOriginalSize(), row.mode != 1 && row.mode != 2);
      EXPECT_EQ(picture->stretchesProportionally(), row.mode == 1);
      EXPECT_EQ(picture->stretchesToFit(), row.mode == 2);
    }
  }
}

TEST_F(ObjectKindsTest, OnlyAGraphicCanBeTransparent) {
  auto* graphic = place<FEDGraphic>(kKindGraphic, {});
  auto* button = place<FEDButton>(kKindButton, {});
  const uint8_t before = button->options;
  SetGraphicTransparent(button, true);
  EXPECT_EQ(button->options, before);
  EXPECT_FALSE(button->isTransparent());
  SetGraphicTransparent(graphic, true);
  EXPECT_TRUE(graphic->isTransparent());
  // The 0x10 is the stretch-proportionally bit the graphic already had; it must survive both
  // changes, 0x12 and then 0x10 again.
  EXPECT_EQ(graphic->options, 0x10 | kGraphicTransparent);
  SetGraphicTransparent(graphic, false);
  EXPECT_EQ(graphic->options, 0x10);
}

TEST_F(ObjectKindsTest, APushbuttonKeepsItsWholeCommandListThroughCopies) {
  auto* button = place<FEDButton>(kKindButton, {});
  // The literal's own terminator supplies the closing empty string after "B".
  button->setText(u"A\0B\0");
  EXPECT_EQ(Strings(button->text), (std::vector<std::u16string>{u"A", u"B"}));
  std::unique_ptr<FEDObject> copy(button->clone());
  EXPECT_EQ(Strings(copy->text), (std::vector<std::u16string>{u"A", u"B"}));
  auto* other = place<FEDButton>(kKindButton, {});
  // Assignment reaches the list by another path than the copy constructor used by clone, so it is
  // checked separately.
  other->assign(*button);
  EXPECT_EQ(Strings(other->text), (std::vector<std::u16string>{u"A", u"B"}));
  FEDObject* into = button->cloneInto(&editor_);
  EXPECT_EQ(Strings(into->text), (std::vector<std::u16string>{u"A", u"B"}));
  button->setText(nullptr);
  EXPECT_EQ(button->text, nullptr);
}

TEST_F(ObjectKindsTest, TextLengthsOfListsAndOfSingleStrings) {
  FEDObject* button = place(kKindButton, {});
  FEDObject* text = place(kKindText, {});
  struct Row {
    const FEDObject* object;
    const char16_t* text;
    int length;
  };
  // The same characters measure differently by kind: a button counts 3 + 2 = 5 with terminators, a
  // fixed text stops at the first one and leaves it out, giving 2.
  for (const Row& row : {Row{button, u"AB\0C\0", 5}, Row{button, u"", 0}, Row{button, nullptr, -1},
                         Row{text, u"AB", 2}, Row{text, u"AB\0C\0", 2}, Row{text, nullptr, -1}}) {
    EXPECT_EQ(row.object->textLength(row.text), row.length);
  }
}

TEST_F(ObjectKindsTest, AssigningAFieldKeepsTheTargetsPlaceInTheList) {
  FEDField* source = field(7, {1, 1, 9, 2});
  // Must come from new[], because the field's destructor frees it with delete[].
  source->name = new char[5]{'N', 'a', 'm', 'e', 0};
  source->indexing = 3;
  source->fieldType = kFieldObject;
  source->fieldFlags = 0x03;
  source->setText(u"Caption");
  FEDField* target = field(8);
  // Made last and expected first: the list runs head, target, source, and assigning must not
  // change these links.
  FEDField* head = field(9);
  target->fieldFlags = 0x02;
  target->saveIndex = 41;
  target->pasteMark = 1;
  target->assign(*source);
  EXPECT_EQ(target->listed, 1);
  EXPECT_EQ(target->next, source);
  EXPECT_EQ(head->next, target);
  EXPECT_EQ(target->saveIndex, 41);
  EXPECT_EQ(target->pasteMark, 1u);
  EXPECT_EQ(target->identifier, 7);
  EXPECT_EQ(target->position, source->position);
  // Equal pointers would mean that both destructors free one string.
  ASSERT_NE(target->name, source->name);
  EXPECT_STREQ(target->name, "Name");
  EXPECT_EQ(target->indexing, 3);
  EXPECT_TRUE(target->holdsPictureOrObject());
  EXPECT_EQ(target->fieldFlags, 0x03u);  // only bit 0 is the other's
  EXPECT_EQ(std::u16string(target->text), u"Caption");
  // Without the checks in assign, the name would be freed before it was copied.
  target->assign(*target);
  EXPECT_STREQ(target->name, "Name");
  EXPECT_EQ(std::u16string(target->text), u"Caption");
}

TEST_F(ObjectKindsTest, CopiesShareTheViewSettingsBlockWithOneTrackedUseEach) {
  auto* merge = place<FEDMerge>(kKindMerge, {});
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  merge->viewSettings = block;
  // Setting the member does not count a use, so the test adds the one that the block's destructor
  // will give up.
  ThingUse(kThingGlobal, reinterpret_cast<ThingHandle>(block));
  merge->fieldControl = std::make_shared<NoControl>();
  std::unique_ptr<FEDObject> copy(merge->clone());
  EXPECT_EQ(static_cast<FEDMerge*>(copy.get())->viewSettings, block);
  EXPECT_EQ(static_cast<FEDMerge*>(copy.get())->fieldControl, merge->fieldControl);
  // One use for the original and one for the clone; the assignment below adds a third.
  EXPECT_EQ(Uses(block), 2);
  auto* other = place<FEDMerge>(kKindMerge, {});
  other->assign(*merge);
  EXPECT_EQ(Uses(block), 3);
  copy.reset();
  DeleteDesignerObject(other);
  // Both the clone and the assigned block have given up their uses, leaving the original's. The
  // control's count falls back to 1 for the same reason.
  EXPECT_EQ(Uses(block), 1);
  EXPECT_EQ(merge->fieldControl.use_count(), 1);
}

TEST_F(ObjectKindsTest, AlignmentSettersRepaintOnlyWhenTheAlignmentChanges) {
  auto* text = place<FEDText>(kKindText, {0, 0, 2, 1});
  SetFixedTextAlignment(text, 0);
  // The alignment is 0 already, so the setter returns before it repaints.
  EXPECT_TRUE(repaint_.repaints.empty());
  SetFixedTextAlignment(text, 2);
  EXPECT_EQ(text->options & kAlignmentMask, 2);
  // One change repaints twice, before and after the new bits are set.
  EXPECT_EQ(repaint_.repaints.size(), 2u);
  // 9 counts as 0, which differs from the present 2 and so is a real change.
  SetFixedTextAlignment(text, 9);
  EXPECT_EQ(text->options & kAlignmentMask, 0);
  auto* merge = place<FEDMerge>(kKindMerge, {});
  SetMergeAlignment(merge, 1);
  // The alignment joins the default option: 0x08 | 0x01 = 0x09.
  EXPECT_EQ(merge->options, kMergeUnpackedFields | 1);
}

TEST_F(ObjectKindsTest, FixedTextsAndMergeBlocksPutTheirTextOnTheClipboard) {
  FEDObject* text = place(kKindText, {});
  FEDObject* merge = place(kKindMerge, {});
  FEDObject* line = place(kKindLine, {});
  text->setText(u"Fixed");
  merge->setText(u"{Name} wrote");
  line->setText(u"never");
  struct Row {
    FEDObject* object;
    const char16_t* expected;
  };
  for (const Row& row : {Row{text, u"Fixed"}, Row{merge, u"{Name} wrote"}, Row{line, nullptr}}) {
    ASSERT_EQ(OpenClipboardChecked(0, nullptr), 1);
    // Removes the previous row's text, or the line, which copies nothing, would seem to have put
    // the merge block's text there.
    EmptyClipboard();
    row.object->copyContentToClipboard();
    CloseClipboardChecked();
    ASSERT_EQ(OpenClipboardChecked(0, nullptr), 1);
    // The block still belongs to the clipboard, so it is unlocked below but not freed.
    HGLOBAL block = GetClipboardData(CF_UNICODETEXT);
    if (row.expected == nullptr) {
      EXPECT_EQ(block, nullptr);
    } else {
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(block))), row.expected);
      GlobalUnlock(block);
    }
    CloseClipboardChecked();
  }
}

TEST_F(ObjectKindsTest, PicturesGoToTheClipboardAsDibsAndCopiesHoldTheirOwn) {
  auto* graphic = place<FEDGraphic>(kKindGraphic, {});
  auto* empty = place<FEDButton>(kKindButton, {});
  graphic->picture->setData(GlobalFromBytes(PlaceholderDib(), kPictureMarkerSize));
  ASSERT_NE(graphic->picture->packedDib(), nullptr);
  std::unique_ptr<FEDObject> copy(graphic->clone());
  auto* copied = static_cast<FEDGraphic*>(copy.get());
  // Each object releases its picture on destruction, so a clone needs one of its own.
  ASSERT_NE(copied->picture, graphic->picture);
  EXPECT_EQ(GlobalSize(copied->picture->packedDib()), kPictureMarkerSize);
  // The clone is exported rather than the original, to show that its picture is complete; the
  // button's picture has no data.
  for (const FEDPictureObject* picture :
       {static_cast<FEDPictureObject*>(copied), static_cast<FEDPictureObject*>(empty)}) {
    ASSERT_EQ(OpenClipboardChecked(0, nullptr), 1);
    EmptyClipboard();
    picture->copyContentToClipboard();
    CloseClipboardChecked();
    ASSERT_EQ(OpenClipboardChecked(0, nullptr), 1);
    // True for the clone and false for the empty button, whose turn starts from an emptied
    // clipboard.
    EXPECT_EQ(IsClipboardFormatAvailable(CF_DIB), picture == copied);
    CloseClipboardChecked();
  }
}

}  // namespace
}  // namespace norvane::designer
