/*
 * Tests the format's property sheet from both sides. Some tests open the real sheet through
 * EditFormatProperties while a script works its controls; the others call the style functions and
 * the undo record directly. Both kinds act on the editor_ and the placed objects of the SheetTest
 * fixture, then read the result from the editor's flags, description and font set, from the
 * objects' styles and from the undo steps. A scripted run has to end the sheet itself, because the
 * call under test returns only afterwards.
 */
#include "Client/Program/Source/designer/FormatPropertySheet.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/SheetTestSupport.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

constexpr char16_t kCaption[] = u"Format properties";

// Heights are negative and count 20 units a point plus one: 10 points give -201, 11 give -221 and
// 12 give -241, the numbers the size checks below rely on. The font starts zeroed and the copy
// leaves out the last byte of faceName, so a long face name still ends in a zero.
StoredFont fontOf(const char* face, int points, int weight) {
  StoredFont font{};
  font.height = static_cast<int16_t>(-(20 * points + 1));
  font.weight = static_cast<int16_t>(weight);
  std::strncpy(font.faceName, face, sizeof font.faceName - 1);
  return font;
}

class FormatPropertySheetTest : public test::SheetTest {
 protected:
  static WindowHandle shownPage() { return pageOf(kCaption); }
  static void end(int button) { pressLater(kCaption, button); }
  static bool checked(WindowHandle page, int id) {
    return SendDlgItemMessage(page, id, kBmGetCheck, 0, 0) != 0;
  }
  // The script has to exist before EditFormatProperties is called, since it acts while that call
  // is still running. It waits until a page of the sheet is shown and then hands that page to act,
  // which must finish with end(). The check on finished() catches a sheet that closed without act
  // having run.
  int run(uint32_t start, std::function<void(WindowHandle)> act) {
    Script script({{[] { return shownPage() != 0; }, [act] { act(shownPage()); }}});
    const int result = EditFormatProperties(&editor_, start);
    EXPECT_TRUE(script.finished());
    return result;
  }
  // An object with its own style of one font everywhere.
  FEDObject* styled(int kind, const StoredFont& font) {
    // The line height of 16 is a plain positive value, so a test can tell when it has been reset
    // to -1.
    FEDObject* object = place(kind, {2, 2, 12, 3});
    object->styleFlags |= kObjectOwnStyle;
    for (int i = 0; i < 3; ++i) object->style.font[i] = font;
    object->style.lineHeight = 16;
    return object;
  }

  uitest::LibraryStrings strings_;
};

TEST_F(FormatPropertySheetTest, AStartPageNotInTheSheetOpensNothing) {
  // The Spelling page is only there while the format file may change.
  editor_.formatName = u"Summary";
  // A result of 0 could also mean a cancelled sheet, so the undo steps and the window caption are
  // checked as well.
  EXPECT_EQ(EditFormatProperties(&editor_, 28906), 0);
  EXPECT_EQ(steps(), 0);
  EXPECT_EQ(TopWindow(kCaption), 0);
}

TEST_F(FormatPropertySheetTest, TheExtraTextBoxesFollowEachOtherAndTheDatabase) {
  // Three cases. In the native format both boxes can be cleared, which leaves no bits. In a named
  // format the box is disabled, so OK must hand both bits back untouched. With the usable bit set
  // a named format behaves like the native one, and that bit alone survives.
  const struct {
    std::u16string formatName;  // empty: the native format, fields may change
    uint32_t flags;
    bool boxEnabled;
    bool uncheck;
    uint32_t after;
  } cases[] = {
      {u"", kEditorShowsExtraText | kEditorExtraTextVisible, true, true, 0},
      {u"Summary", kEditorShowsExtraText | kEditorExtraTextVisible, false, false,
       kEditorShowsExtraText | kEditorExtraTextVisible},
      {u"Summary", kEditorExtraTextUsable | kEditorShowsExtraText | kEditorExtraTextVisible, true,
       true, kEditorExtraTextUsable},
  };
  // Only these three bits are replaced and compared, so whatever else the fixture keeps in flags
  // neither disturbs a case nor gets lost between cases.
  const uint32_t bits = kEditorExtraTextUsable | kEditorShowsExtraText | kEditorExtraTextVisible;
  for (const auto& c : cases) {
    editor_.formatName = c.formatName;
    editor_.flags = (editor_.flags & ~bits) | c.flags;
    EXPECT_EQ(run(kFormatGeneralPage,
                  [&c](WindowHandle page) {
                    EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, kExtraTextBox)), c.boxEnabled);
                    EXPECT_TRUE(checked(page, kExtraTextVisibleBox));
                    if (c.uncheck) {
                      // One click on the first box must also clear the second and disable it; the
                      // second box is never clicked itself.
                      SendDlgItemMessage(page, kExtraTextBox, kBmClick, 0, 0);
                      EXPECT_FALSE(checked(page, kExtraTextVisibleBox));
                      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kExtraTextVisibleBox)));
                    }
                    end(kIdOk);
                  }),
              1);
    EXPECT_EQ(editor_.flags & bits, c.after)
        << std::string(c.formatName.begin(), c.formatName.end());
  }
}

TEST_F(FormatPropertySheetTest, TheOverlapRadiosAreTheLowBitsOfTheSecondWordAndCancelKeepsThem) {
  // 0x40 lies outside both overlap masks, 0x03 and 0x0C, so it shows whether the sheet leaves the
  // other bits of the word alone. Both overlaps start at 0, which is the first radio of each run.
  editor_.flags2 = 0x40;
  run(kFormatOverlapPage, [](WindowHandle page) {
    EXPECT_TRUE(checked(page, kOverlapRecordsRadio));
    Press(page, kOverlapRecordsRadio + 1);
    Press(page, kOverlapHeadingRadio + 2);
    end(kIdCancel);
  });
  EXPECT_EQ(editor_.flags2, 0x40);
  EXPECT_EQ(steps(), 0);
  run(kFormatOverlapPage, [](WindowHandle page) {
    Press(page, kOverlapRecordsRadio + 1);
    Press(page, kOverlapHeadingRadio + 2);
    end(kIdOk);
  });
  // Radio 1 of the first run gives 1, and radio 2 of the second gives 2 shifted by two bits, 8.
  // With 0x40 kept the word is 0x49.
  EXPECT_EQ(editor_.flags2, 0x40 | 1 | (2 << 2));
  ASSERT_EQ(steps(), 1);
  EXPECT_EQ(editor_.undoHistory->describe(), "Format Properties");
  editor_.undoHistory->undo(&editor_);
  EXPECT_EQ(editor_.flags2, 0x40);
}

TEST_F(FormatPropertySheetTest, ADescriptionTypedOnTheGeneralPageIsTheFormatsAndMarksTheFields) {
  editor_.description = "Old";
  run(kFormatGeneralPage, [](WindowHandle page) {
    WindowHandle edit = GetDlgItem(page, kFormatDescriptionEdit);
    // The character lands in front of the existing text, hence "!Old".
    SendMessage(edit, kMsgChar, u'!', 1);
    end(kIdOk);
  });
  EXPECT_EQ(editor_.description, "!Old");
  // SaveFormatAs looks at this same flag when it decides whether to ask before saving a native
  // format under another name.
  EXPECT_NE(editor_.flags & kEditorFieldsChanged, 0u);
  editor_.undoHistory->undo(&editor_);
  EXPECT_EQ(editor_.description, "Old");
}

TEST_F(FormatPropertySheetTest, ANewDefaultSizeAndWeightReachTheObjectsThatHadTheOldOnes) {
  FontSetDescription before = DefaultFontSetDescription();
  for (StoredFont& f : before.fonts) f = fontOf("Arial", 10, 400);
  FontSetDescription now = before;
  for (StoredFont& f : now.fonts) f = fontOf("Arial", 12, 700);
  FEDObject* tenPoint = styled(kKindField, fontOf("Times", 10, 400));
  FEDObject* elevenPoint = styled(kKindField, fontOf("Arial", 11, 300));
  FEDObject* oldDefault = styled(kKindText, fontOf("Arial", 10, 400));
  FEDObject* plain = place(kKindText, {2, 5, 8, 6});
  PropagateDefaultStyleChange(&editor_, now, before);

  // Size, weight and face are judged separately: -201 and 400 agreed with the old default and move
  // to -241 and 700, while the differing face stays.
  EXPECT_EQ(tenPoint->style.font[1].height, -241);
  EXPECT_STREQ(tenPoint->style.font[1].faceName, "Times") << "its own face kept";
  EXPECT_EQ(tenPoint->style.font[1].weight, 700);
  EXPECT_EQ(tenPoint->style.lineHeight, -1) << "measured again";
  EXPECT_EQ(elevenPoint->style.font[0].height, -221) << "not the old size: left alone";
  EXPECT_EQ(elevenPoint->style.font[0].weight, 700) << "300 counts as normal";
  EXPECT_TRUE(std::memcmp(&oldDefault->style.font[0], &now.fonts[0], sizeof(StoredFont)) == 0)
      << "the old default becomes the new one whole";
  // An object without its own style must not be given one by the change.
  EXPECT_FALSE(plain->hasOwnStyle());

  // The second change goes the other way, from bold to normal at an unchanged size, so only the
  // weight may move.
  FEDObject* bold = styled(kKindField, fontOf("Arial", 12, 700));
  FontSetDescription bolder = now;
  for (StoredFont& f : bolder.fonts) f.weight = 400;
  PropagateDefaultStyleChange(&editor_, bolder, now);
  EXPECT_EQ(bold->style.font[1].weight, 400);
  EXPECT_EQ(bold->style.font[1].height, -241);
}

TEST_F(FormatPropertySheetTest, UndoGivesTheSavedStylesBackByListPosition) {
  FEDObject* first = styled(kKindText, fontOf("Arial", 10, 400));
  FEDObject* second = styled(kKindText, fontOf("Times", 14, 400));
  FormatPropertiesUndo record;
  ASSERT_TRUE(record.capture(&editor_));
  // The head of the list is the newest object: second, then first.
  BringToFront(first);
  // The first saved entry holds Times, from second, and the next holds Arial, from first. With
  // first now at the head, undo hands it Times; redo exchanges the same positions again and
  // restores both.
  record.undo(&editor_);
  EXPECT_STREQ(first->style.font[0].faceName, "Times") << "first now stands where second stood";
  EXPECT_STREQ(second->style.font[0].faceName, "Arial");
  record.redo(&editor_);
  EXPECT_STREQ(first->style.font[0].faceName, "Arial");
  EXPECT_STREQ(second->style.font[0].faceName, "Times");
}

TEST_F(FormatPropertySheetTest, AnAppearanceEqualToTheDefaultTakesAnObjectsOwnStyleAway) {
  FEDObject* object = styled(kKindField, fontOf("Times", 14, 400));
  FontSetDescription current = DefaultFontSetDescription();
  FontSet::getDescription(editor_.fontSet, &current);
  FontSetDescription other = current;
  // One differing font is enough for the object to keep a style of its own.
  other.fonts[1] = fontOf("Courier", 9, 700);
  ApplyAppearanceToObject(object, other);
  EXPECT_TRUE(object->hasOwnStyle());
  EXPECT_STREQ(object->style.font[1].faceName, "Courier");
  ApplyAppearanceToObject(object, current);
  EXPECT_FALSE(object->hasOwnStyle());
}

TEST_F(FormatPropertySheetTest, ANewDefaultAppearanceIsTheEditorsFontSet) {
  FontSetDescription description = DefaultFontSetDescription();
  FontSet::getDescription(editor_.fontSet, &description);
  // The object starts with the current default font, so the new default has to be carried into it.
  FEDObject* object = styled(kKindField, description.fonts[1]);
  FontSetDescription bigger = description;
  // Heights are negative, so taking 40 away makes the font two points larger.
  for (StoredFont& f : bigger.fonts) f.height = static_cast<int16_t>(f.height - 40);
  FontSet* old = editor_.fontSet;
  // The extra reference keeps the old set alive, so its address cannot be reused by the new one
  // and the pointer comparison below means something.
  old->addRef();
  ApplyAppearanceToFormat(&editor_, bigger);
  ASSERT_NE(editor_.fontSet, old);
  FontSetDescription now{};
  FontSet::getDescription(editor_.fontSet, &now);
  EXPECT_EQ(now.fonts[1].height, bigger.fonts[1].height);
  EXPECT_EQ(object->style.font[1].height, bigger.fonts[1].height);
  FontSet::release(old);
}

}  // namespace
}  // namespace norvane::designer
