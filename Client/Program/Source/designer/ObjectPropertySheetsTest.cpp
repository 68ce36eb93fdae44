/*
 * Drives property sheets with scripted steps and then checks the object and the undo history.
 * EditObjectProperties does not return until its sheet has ended, so run hands the steps to a
 * Script beforehand. Each step waits for the sheet to show a page, and the last one presses OK or
 * Cancel through end. Tests compare steps() before and after a run to tell whether it added an
 * undo step.
 */
#include "Client/Program/Source/designer/ObjectPropertySheets.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/SaveTestSupport.h"
#include "Client/Program/Source/designer/UndoRecord.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

class ObjectPropertySheetsTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    RegisterSheetClasses();
    RegisterAppearanceClasses();
  }

  static WindowHandle sheetWindow(const char16_t* caption) { return TopWindow(caption); }
  // The page the sheet shows.
  static WindowHandle shownPage(WindowHandle sheet) {
    // Gives 0 while there is no sheet or no current page, which the steps in run use as their sign
    // to keep waiting.
    NorvaneSheet* record = SheetOfWindow(sheet);
    if (record == nullptr || record->currentPage < 0) return 0;
    return record->pages[record->currentPage].window;
  }
  // Needs an open sheet: unlike shownPage it does not test the record for null.
  static int shownIndex(WindowHandle sheet) { return SheetOfWindow(sheet)->currentPage; }
  static void end(WindowHandle sheet, int button) {
    // Posted, not sent, so that the step can return before the sheet handles the button and
    // closes.
    PostLocalMessage(sheet, kMsgCommand, MakeWParam(static_cast<uint32_t>(button), kBnClicked), 0);
  }
  static void type(WindowHandle page, const std::u16string& text) {
    SetDlgItemText(page, kObjectTextEdit, text);
    // The page reacts to kEnChange, so the notification is sent explicitly after the text is set.
    SendMessage(page, kMsgCommand, MakeWParam(kObjectTextEdit, kEnChange),
                GetDlgItem(page, kObjectTextEdit));
  }
  static bool checked(WindowHandle page, int id) {
    return SendDlgItemMessage(page, id, kBmGetCheck, 0, 0) != 0;
  }
  // Runs object's sheet with the steps; each step gets the sheet window.
  FEDObject* run(FEDObject* object, const char16_t* caption,
                 std::vector<std::function<void(WindowHandle)>> acts) {
    // The window is looked up again by its caption for each step, so no step holds on to a handle
    // from an earlier one.
    std::vector<Script::Step> steps;
    for (auto& act : acts) {
      steps.push_back({[caption] { return shownPage(sheetWindow(caption)) != 0; },
                       [caption, act] { act(sheetWindow(caption)); }});
    }
    Script script(std::move(steps));
    FEDObject* result = EditObjectProperties(object);
    // Catches a sheet that never opened or that ended before its last step.
    EXPECT_TRUE(script.finished());
    return result;
  }
  FEDText* text(const char16_t* content) {
    auto* t = place<FEDText>(kKindText, {2, 2, 12, 3});
    t->setText(content);
    return t;
  }

  uitest::LibraryStrings strings_;
};

TEST_F(ObjectPropertySheetsTest, CancellingATextSheetRestoresTextAndAlignmentAndAddsNoStep) {
  FEDText* object = text(u"Price");
  const int before = steps();
  FEDObject* result = run(object, u"Text properties",
                          {[](WindowHandle sheet) {
                             WindowHandle page = shownPage(sheet);
                             // The press and the typing are in one step and the checks in the
                             // next, so the checks see the object while the sheet is still open.
                             Press(page, kAlignRightRadio);
                             type(page, u"Cost");
                           },
                           [object](WindowHandle sheet) {
                             // The page changes the object while the sheet is open.
                             EXPECT_EQ(object->options & kAlignmentMask, 2);
                             EXPECT_EQ(std::u16string(object->text), u"Cost");
                             end(sheet, kIdCancel);
                           }});
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(object->options & kAlignmentMask, 0);
  EXPECT_EQ(std::u16string(object->text), u"Price");
  // The copy made for Cancel is deleted and no record is pushed, so the count stays the same.
  EXPECT_EQ(steps(), before);
}

// EditObjectProperties does not compare its two copies, so OK adds a step even when they are
// alike.
TEST_F(ObjectPropertySheetsTest, ConfirmingWithoutChangesAddsOneStepNamedAfterTheKind) {
  FEDText* object = text(u"Price");
  const int before = steps();
  EXPECT_EQ(run(object, u"Text properties", {[](WindowHandle sheet) { end(sheet, kIdOk); }}),
            object);
  ASSERT_EQ(steps(), before + 1);
  EXPECT_EQ(editor_.undoHistory->describe(), "Text Item Properties");
}

TEST_F(ObjectPropertySheetsTest, UndoAndRedoOfAConfirmedSheetRestoreTheObject) {
  FEDText* object = text(u"Price");
  run(object, u"Text properties", {[](WindowHandle sheet) {
        WindowHandle page = shownPage(sheet);
        Press(page, kAlignCentreRadio);
        type(page, u"Cost");
        end(sheet, kIdOk);
      }});
  // Centre is one past kAlignLeftRadio, hence 1. Undo assigns the copy made before the sheet, redo
  // the one made after OK.
  EXPECT_EQ(object->options & kAlignmentMask, 1);
  editor_.undoHistory->undo(&editor_);
  EXPECT_EQ(object->options & kAlignmentMask, 0);
  EXPECT_EQ(std::u16string(object->text), u"Price");
  editor_.undoHistory->redo(&editor_);
  EXPECT_EQ(object->options & kAlignmentMask, 1);
  EXPECT_EQ(std::u16string(object->text), u"Cost");
}

TEST_F(ObjectPropertySheetsTest, ALinesSheetOpensOnAppearanceAndAVerticalOnesOnGeneral) {
  // This line is 12 - 2 = 10 wide, so it is not vertical and opens on page index 1.
  FEDObject* horizontal = place(kKindLine, {2, 2, 12, 3});
  EXPECT_EQ(ObjectSheetStartPage(horizontal), 1);
  run(horizontal, u"Line properties", {[](WindowHandle sheet) {
        EXPECT_EQ(shownIndex(sheet), 1);
        end(sheet, kIdCancel);
      }});

  // Here the width is 5 - 4 = 1, which makes the line vertical and its extend box usable.
  FEDObject* vertical = place(kKindLine, {4, 2, 5, 9});
  EXPECT_EQ(ObjectSheetStartPage(vertical), 0);
  run(vertical, u"Line properties", {[](WindowHandle sheet) {
        EXPECT_EQ(shownIndex(sheet), 0);
        WindowHandle page = shownPage(sheet);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kExtendLinesBox)));
        EXPECT_FALSE(checked(page, kExtendLinesBox));
        // The click changes the box alone; the option bit follows when sheetEnded runs on OK.
        SendDlgItemMessage(page, kExtendLinesBox, kBmClick, 0, 0);
        end(sheet, kIdOk);
      }});
  EXPECT_EQ(vertical->options & kLineExtendVertical, kLineExtendVertical);
  EXPECT_EQ(editor_.undoHistory->describe(), "Line/Box Properties");
  editor_.undoHistory->undo(&editor_);
  EXPECT_EQ(vertical->options & kLineExtendVertical, 0);
}

TEST_F(ObjectPropertySheetsTest, TheInsertPopupPutsTheTokenInBracesOverTheSelection) {
  auto* merge = place<FEDMerge>(kKindMerge, {2, 2, 14, 3});
  merge->setText(u"abcXYZdef");
  // 0x100 belongs to none of the page's boxes. It is set to show that applyMergePage keeps such
  // bits.
  merge->mergeFlags = 0x100 | kMergeAutomaticWidth;
  merge->options &= static_cast<uint8_t>(~kMergeUnpackedFields);
  // Answers the popup in place of a user, so pressing the Insert button picks the page number at
  // once.
  InstallPopupMenuChooser([](MenuHandle, int, int) { return uint32_t{kInsertPageNumber}; });
  run(merge, u"Merge block properties", {[](WindowHandle sheet) {
        WindowHandle page = shownPage(sheet);
        // Selects XYZ, the part that the insertion has to replace.
        SendDlgItemMessage(page, kObjectTextEdit, kEmSetSel, 3, 6);
        Press(page, kMergeInsertButton);
        EXPECT_EQ(GetDlgItemText(page, kObjectTextEdit), u"abc{*Page}def");
        const auto selection =
            static_cast<uintptr_t>(SendDlgItemMessage(page, kObjectTextEdit, kEmGetSel, 0, 0));
        // The insertion starts at 3 and {*Page} is 7 characters long, so the caret stands at 10.
        EXPECT_EQ(LowWord(selection), 10u) << "the caret after the insertion";
        // The block flags: width off, omit-if-blank on; the pack box off.
        EXPECT_TRUE(checked(page, kMergeAutoWidthBox));
        EXPECT_TRUE(checked(page, kMergePackBox));
        SendDlgItemMessage(page, kMergeAutoWidthBox, kBmClick, 0, 0);
        SendDlgItemMessage(page, kMergeOmitIfBlankBox, kBmClick, 0, 0);
        SendDlgItemMessage(page, kMergePackBox, kBmClick, 0, 0);
        end(sheet, kIdOk);
      }});
  // Removed again so that the chooser does not answer popups in later tests.
  InstallPopupMenuChooser(nullptr);
  EXPECT_EQ(std::u16string(merge->text), u"abc{*Page}def");
  EXPECT_EQ(merge->mergeFlags, 0x100u | kMergeOmitIfBlank) << "other bits kept";
  // Clearing the pack box sets the bit, as the two are opposites.
  EXPECT_EQ(merge->options & kMergeUnpackedFields, kMergeUnpackedFields);
  EXPECT_EQ(editor_.undoHistory->describe(), "Merge Block Properties");
}

TEST_F(ObjectPropertySheetsTest, AMergeTextThatDoesNotCompileKeepsTheSheetOpen) {
  // Collects the message box that the refused text brings up, which the second step counts.
  test::ScriptedBoxes boxes;
  auto* merge = place<FEDMerge>(kKindMerge, {2, 2, 14, 3});
  merge->setText(u"Dear");
  bool stayed = false;
  FEDObject* result = run(merge, u"Merge block properties",
                          {[](WindowHandle sheet) {
                             type(shownPage(sheet), u"Dear {NOSUCHFIELD}");
                             // Sent, not posted as end does, so the refusal is over when this step
                             // returns and the next one finds its outcome.
                             SendMessage(sheet, kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
                           },
                           [&stayed, &boxes](WindowHandle sheet) {
                             stayed = IsWindow(sheet) && boxes.boxes().size() == 1;
                             // A text without braces names no field, so the second OK is accepted.
                             type(shownPage(sheet), u"Dear reader");
                             end(sheet, kIdOk);
                           }});
  EXPECT_TRUE(stayed) << "refused with the compiler's message, the sheet still open";
  EXPECT_EQ(result, merge);
  EXPECT_EQ(std::u16string(merge->text), u"Dear reader");
}

TEST_F(ObjectPropertySheetsTest, AnImageFieldsAppearancePageShowsNoTextControls) {
  // Image and object fields have only their background to set; a text
  // field's page keeps its fonts.
  constexpr int kFaceBox = 1435;
  constexpr int kTextColourList = 1415;
  constexpr int kBackgroundList = 1416;
  for (int type : {kFieldText, kFieldImage, kFieldObject}) {
    SCOPED_TRACE(type);
    // The number differs for each type, so the three fields do not share one.
    FEDField* f = namedField(static_cast<int16_t>(3 + type), type == kFieldText ? "TITLE" : "PHOTO",
                             {2, 2, 12, 3});
    f->fieldType = type;
    run(f, u"Field properties", {[type](WindowHandle sheet) {
          // Tab 1 is the Appearance page for fields, as in both field tables of pageTable.
          ASSERT_TRUE(SelectSheetTab(SheetOfWindow(sheet)->tabStrip, 1));
          WindowHandle page = shownPage(sheet);
          EXPECT_EQ(shownIndex(sheet), 1);
          const bool text = type == kFieldText;
          EXPECT_EQ(IsWindowVisible(GetDlgItem(page, kFaceBox)), text);
          EXPECT_EQ(IsWindowVisible(GetDlgItem(page, kTextColourList)), text);
          // The background list stays for all three types, while the face box and the text colours
          // appear for a text field alone.
          EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, kBackgroundList)));
          end(sheet, kIdCancel);
        }});
  }
}

TEST_F(ObjectPropertySheetsTest, DeletedObjectsGetNoSheet) {
  FEDText* object = text(u"Price");
  // The flag is set by hand, leaving the object itself in place, so the refusal comes from the
  // flag and not from a missing object.
  object->flags |= kObjectDeleted;
  const int before = steps();
  EXPECT_EQ(EditObjectProperties(object), nullptr);
  EXPECT_EQ(EditObjectProperties(nullptr), nullptr);
  // Both calls return before BeginUndoStep, so the history is untouched.
  EXPECT_EQ(steps(), before);
}

}  // namespace
}  // namespace norvane::designer
