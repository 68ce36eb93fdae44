/*
 * Exercises a field's property sheet from opening to close: a test puts fields into the fixture's
 * editor, queues steps, and lets run() call EditObjectProperties on one of them. Each step waits
 * until its window is up, then works the controls and usually ends the dialog, which brings the
 * next step's window. For a new field the letter dialog comes first, then the name dialog, then
 * the sheet; a cancelled compatibility skips the letter dialog, and a stored field goes straight
 * to the sheet. Results are read afterwards from the field, the editor's flags and the undo
 * history.
 */
#include "Client/Program/Source/designer/FieldPropertyPage.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/ObjectPropertySheets.h"
#include "Client/Program/Source/designer/SaveTestSupport.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

constexpr char16_t kSheetCaption[] = u"Field properties";
constexpr char16_t kNameCaption[] = u"Field name";
constexpr char16_t kLetterCaption[] = u"Field letter";

// The window helpers are static and look windows up afresh by caption, so a step needs no fixture
// pointer and never holds a handle from an earlier dialog.
class FieldPropertyPageTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    RegisterSheetClasses();
    RegisterAppearanceClasses();
    // The image setting is read once and kept, so a value cached by an earlier test would
    // otherwise decide this one.
    ForgetMultipleImageFields();
  }
  void TearDown() override {
    // The ini file is rewritten before the cached value is dropped; in the other order a read in
    // between would cache the old text again.
    testing_support::WritePrivateIni("");
    ForgetMultipleImageFields();
  }

  // Gives 0 while there is no sheet or it has no current page, which is what lets on() poll it as
  // a wait condition.
  static WindowHandle fieldPage() {
    NorvaneSheet* record = SheetOfWindow(TopWindow(kSheetCaption));
    if (record == nullptr || record->currentPage < 0) return 0;
    return record->pages[record->currentPage].window;
  }
  // Posts the button instead of sending it, so the step returns before its dialog handles the
  // click and closes. Steps that expect a refusal use SendMessage, since there the dialog stays
  // and the message box must have been answered before the step ends.
  static void end(WindowHandle window, int button) {
    PostLocalMessage(window, kMsgCommand, MakeWParam(static_cast<uint32_t>(button), kBnClicked), 0);
  }
  static void endSheet(int button) { end(TopWindow(kSheetCaption), button); }
  // The change notice is sent explicitly and handled before this returns, so a caller can check
  // the enabled state of OK on its next line. The text is set as a whole and does not pass the
  // edit's character filter.
  static void setText(WindowHandle dialog, int id, const std::u16string& text) {
    SetDlgItemText(dialog, id, text);
    SendMessage(dialog, kMsgCommand, MakeWParam(static_cast<uint32_t>(id), kEnChange),
                GetDlgItem(dialog, id));
  }
  static bool enabled(WindowHandle dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id));
  }
  static bool checked(WindowHandle dialog, int id) {
    return SendDlgItemMessage(dialog, id, kBmGetCheck, 0, 0) != 0;
  }

  // A step waiting for the window captioned caption, then acting on it.
  static Script::Step on(const char16_t* caption, std::function<void(WindowHandle)> act) {
    // This compares addresses, not text, so a sheet step must pass kSheetCaption itself. Such a
    // step receives the sheet's current page, where the controls are; a step for another caption
    // receives the dialog window.
    if (caption == kSheetCaption)
      return {[] { return fieldPage() != 0; }, [act] { act(fieldPage()); }};
    return {[caption] { return TopWindow(caption) != 0; },
            [caption, act] { act(TopWindow(caption)); }};
  }
  // The script must exist before EditObjectProperties opens anything and must outlive the call.
  // Checking finished() catches a dialog that never appeared, which would otherwise leave that
  // step's expectations silently unchecked.
  FEDObject* run(FEDField* field, std::vector<Script::Step> steps) {
    Script script(std::move(steps));
    FEDObject* result = EditObjectProperties(field);
    EXPECT_TRUE(script.finished());
    return result;
  }
  // kObjectNew is what sends the field through the naming dialogs before the sheet. The number
  // matters too: it decides which letter is offered, or whether there is one at all.
  FEDField* newField(int16_t number) {
    FEDField* f = field(number, {2, 2, 12, 3});
    f->flags |= kObjectNew;
    return f;
  }

  uitest::LibraryStrings strings_;
};

// The suggested name skips those in use without regard to case: NONAME1 and noname2 are taken, so
// NONAME3 is offered. The list has two entries because the new field has no name yet.
TEST_F(FieldPropertyPageTest, ANewFieldIsNamedFirstAndTakesItsDescriptionFromItsCaption) {
  namedField(1, "NONAME1", {0, 5, 4, 6});
  namedField(2, "noname2", {0, 7, 4, 8});
  // With compatibility already cancelled there is no letter dialog, so the name dialog is the
  // first window the script meets.
  editor_.flags |= kEditorCompatibilityCancelled;
  FEDField* f = newField(3);
  FEDObject* result =
      run(f, {on(kNameCaption,
                 [](WindowHandle dialog) {
                   EXPECT_EQ(GetDlgItemText(dialog, kFieldNameEdit), u"NONAME3");
                   EXPECT_EQ(SendDlgItemMessage(dialog, kFieldNameList, kLbGetCount, 0, 0), 2);
                   // Typed through the edit's filter: small letters and a blank.
                   WindowHandle edit = GetDlgItem(dialog, kFieldNameEdit);
                   setText(dialog, kFieldNameEdit, u"");
                   EXPECT_FALSE(enabled(dialog, kIdOk));
                   // Characters go to the edit one at a time because setText would bypass the
                   // filter: a, blank and b arrive as A, underscore and B.
                   for (char16_t c : std::u16string(u"a b")) SendMessage(edit, kMsgChar, c, 1);
                   // Discards beeps left from the typing above, so that the next comparison sees
                   // the hyphen's beep alone.
                   TakeRecordedBeeps();
                   SendMessage(edit, kMsgChar, u'-', 1);
                   EXPECT_EQ(TakeRecordedBeeps(), std::vector<uint32_t>{0xFFFFFFFF});
                   EXPECT_EQ(GetDlgItemText(dialog, kFieldNameEdit), u"A_B");
                   EXPECT_TRUE(enabled(dialog, kIdOk));
                   end(dialog, kIdOk);
                 }),
              on(kSheetCaption, [](WindowHandle page) {
                EXPECT_EQ(GetDlgItemText(page, kFieldNameText), u"A_B");
                // The caption is stored as typed, while the description made from it loses the
                // colon, blanks and hyphen at its end, leaving Name.
                setText(page, kFieldCaptionEdit, u"Name:  -");
                endSheet(kIdOk);
              })});
  ASSERT_EQ(result, f);
  EXPECT_STREQ(f->name, "A_B");
  EXPECT_EQ(std::u16string(f->text), u"Name:  -");
  EXPECT_EQ(std::u16string(f->text2), u"Name");
  EXPECT_NE(editor_.flags & kEditorFieldsChanged, 0u);
  EXPECT_EQ(editor_.undoHistory->describe(), "Field Properties");
}

// Price and PRICE count as the same name, so the comparison ignores case. Both steps wait for the
// same caption: the second finds the dialog that the refusal left open.
TEST_F(FieldPropertyPageTest, ANameInUseIsRefusedAndACancelledNewFieldClosesTheSheet) {
  test::ScriptedBoxes boxes;
  namedField(1, "Price", {0, 5, 4, 6});
  editor_.flags |= kEditorCompatibilityCancelled;
  FEDField* f = newField(2);
  bool stayed = false;
  FEDObject* result = run(f, {on(kNameCaption,
                                 [](WindowHandle dialog) {
                                   setText(dialog, kFieldNameEdit, u"PRICE");
                                   // Sent, not posted, so the message box has been shown and
                                   // recorded by the time the next step takes it.
                                   SendMessage(dialog, kMsgCommand, kIdOk, 0);
                                 }),
                              on(kNameCaption, [&](WindowHandle dialog) {
                                stayed = boxes.take() == std::vector<std::string>{
                                                             "Another field already exists "
                                                             "with this name."};
                                // Cancelling leaves the new field without a name; the sheet then
                                // closes with it and EditObjectProperties gives null.
                                end(dialog, kIdCancel);
                              })});
  EXPECT_TRUE(stayed) << "the dialog stays open over the message";
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(f->name, nullptr);
  EXPECT_EQ(TopWindow(kSheetCaption), 0) << "the sheet went with the name";
}

// Number 53 has no letter, so adding the field means giving up compatibility, which takes two
// message boxes and no letter dialog. The agreement is kept in the editor's flags, so number 54
// asks nothing.
TEST_F(FieldPropertyPageTest, ANewFieldPastTheLettersAsksTwiceOnceInAnEditor) {
  // Answers are used in order: Yes to the first question, OK to the confirmation.
  test::ScriptedBoxes boxes({kIdYes, kIdOk});
  FEDField* first = newField(kFirstNumberWithoutLetter);
  run(first, {on(kNameCaption, [](WindowHandle dialog) { end(dialog, kIdOk); }),
              on(kSheetCaption, [](WindowHandle) { endSheet(kIdOk); })});
  const std::vector<std::string> asked = boxes.take();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].rfind("If you add a new field", 0), 0u) << asked[0];
  EXPECT_EQ(asked[1].rfind("You have asked to cancel compatibility", 0), 0u) << asked[1];
  EXPECT_STREQ(first->name, "NONAME1");
  EXPECT_NE(editor_.flags & kEditorCompatibilityCancelled, 0u);

  FEDField* second = newField(kFirstNumberWithoutLetter + 1);
  run(second, {on(kNameCaption, [](WindowHandle dialog) { end(dialog, kIdOk); }),
               on(kSheetCaption, [](WindowHandle) { endSheet(kIdOk); })});
  EXPECT_TRUE(boxes.take().empty()) << "no letter step once compatibility is cancelled";
  EXPECT_STREQ(second->name, "NONAME2");
}

// No and Cancel both stop at the first box. The script is empty because no dialog may open after
// the refusal, and the cleared flag means the next new field would be asked again.
TEST_F(FieldPropertyPageTest, RefusingToLeaveTheOlderProgramsBehindGivesNoField) {
  for (int refusal : {kIdNo, kIdCancel}) {
    test::ScriptedBoxes boxes({refusal});
    FEDField* f = newField(kFirstNumberWithoutLetter);
    EXPECT_EQ(run(f, {}), nullptr) << refusal;
    EXPECT_EQ(boxes.take().size(), 1u);
    EXPECT_EQ(f->name, nullptr);
    EXPECT_EQ(editor_.flags & kEditorCompatibilityCancelled, 0u);
  }
}

// Number 5 is offered as E, the fifth letter. Capitals stand for 1 to 26 and small letters go on
// from 27, so z is 52 and 53 is the first number without a letter.
TEST_F(FieldPropertyPageTest, TheLetterDialogTakesAFreeLetterAsTheFieldsNumber) {
  namedField(1, "TITLE", {0, 5, 4, 6});
  FEDField* f = newField(5);
  run(f, {on(kLetterCaption,
             [](WindowHandle dialog) {
               EXPECT_EQ(GetDlgItemText(dialog, kFieldLetterEdit), u"E");
               EXPECT_TRUE(enabled(dialog, kIdOk));
               const struct {
                 std::u16string typed;
                 bool valid;
               } cases[] = {{u"A", false}, {u"", false}, {u"1", false}, {u"B", true}, {u"a", true}};
               // A is refused because field 1 holds it, yet a is accepted as a different letter.
               // The order matters: a is typed last, so it is what OK takes and the field's number
               // becomes 27.
               for (const auto& c : cases) {
                 setText(dialog, kFieldLetterEdit, c.typed);
                 EXPECT_EQ(enabled(dialog, kIdOk), c.valid)
                     << std::string(c.typed.begin(), c.typed.end());
               }
               end(dialog, kIdOk);
             }),
          on(kNameCaption, [](WindowHandle dialog) { end(dialog, kIdOk); }),
          on(kSheetCaption, [](WindowHandle) { endSheet(kIdOk); })});
  EXPECT_EQ(f->identifier, 27);
  EXPECT_STREQ(f->name, "NONAME1");
  EXPECT_EQ(editor_.flags & kEditorCompatibilityCancelled, 0u);
}

// The first confirmation is refused and the second accepted. The tick outlives the refusal, as the
// second step sends OK without setting the box again and is still asked.
TEST_F(FieldPropertyPageTest, CancellingCompatibilityInTheLetterDialogAsksFirst) {
  test::ScriptedBoxes boxes({kIdCancel, kIdOk});
  FEDField* f = newField(5);
  run(f, {on(kLetterCaption,
             [](WindowHandle dialog) {
               SendDlgItemMessage(dialog, kCancelCompatibilityBox, kBmSetCheck, 1, 0);
               SendMessage(dialog, kMsgCommand, kIdOk, 0);
             }),
          on(kLetterCaption,
             [&boxes](WindowHandle dialog) {
               // Taking the record here empties it, so the count after the run covers the second
               // question alone.
               EXPECT_EQ(boxes.take().size(), 1u) << "refused: the dialog stays";
               SendMessage(dialog, kMsgCommand, kIdOk, 0);
             }),
          on(kNameCaption, [](WindowHandle dialog) { end(dialog, kIdOk); }),
          on(kSheetCaption, [](WindowHandle) { endSheet(kIdOk); })});
  EXPECT_EQ(boxes.take().size(), 1u);
  EXPECT_NE(editor_.flags & kEditorCompatibilityCancelled, 0u);
  EXPECT_STREQ(f->name, "NONAME1");
}

// Each type change of a stored field asks first, including the one back to Text: after the refused
// press is taken off the record, three presses leave three boxes. A new field changes type without
// a question.
TEST_F(FieldPropertyPageTest, AStoredFieldAsksBeforeItsTypeChangesANewOneDoesNot) {
  test::ScriptedBoxes boxes({kIdCancel});
  FEDField* stored = namedField(1, "PHOTO", {2, 2, 12, 3});
  run(stored, {on(kSheetCaption, [&boxes](WindowHandle page) {
        EXPECT_TRUE(enabled(page, kFieldIndexNone));
        Press(page, kFieldTypeImage);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].caption, "Change Field Type");
        // With Cancel as the default button, a stray Enter leaves the type as it is.
        EXPECT_EQ(boxes.boxes()[0].style & kMbDefMask, kMbDefButton2) << "Cancel the default";
        EXPECT_TRUE(checked(page, kFieldTypeText)) << "refused: back on Text";
        EXPECT_FALSE(checked(page, kFieldTypeImage));
        EXPECT_TRUE(enabled(page, kFieldIndexNone));
        boxes.take();
        boxes.answer({kIdOk});
        Press(page, kFieldTypeImage);
        EXPECT_TRUE(checked(page, kFieldTypeImage));
        EXPECT_FALSE(enabled(page, kFieldIndexNone));
        EXPECT_FALSE(enabled(page, kFieldCaptionEdit));
        EXPECT_FALSE(enabled(page, kFieldSpellingBox));
        Rect moved{};
        GetChildRect(GetDlgItem(page, kFieldIndexNone), &moved);
        // For an image field the index buttons are moved out of view as well as disabled. The
        // ampersand leaves their text too, so a hidden button has no access key; going back to
        // Text restores it.
        EXPECT_LT(moved.right, 0) << "out of view";
        EXPECT_EQ(GetWindowText(GetDlgItem(page, kFieldIndexNone)), u"None");
        Press(page, kFieldTypeText);
        EXPECT_TRUE(enabled(page, kFieldIndexNone));
        EXPECT_EQ(GetWindowText(GetDlgItem(page, kFieldIndexNone)), u"&None");
        Press(page, kFieldTypeImage);
        endSheet(kIdOk);
      })});
  EXPECT_EQ(boxes.take().size(), 3u);
  EXPECT_EQ(stored->fieldType, kFieldImage);

  editor_.flags |= kEditorCompatibilityCancelled;
  // The queued Cancel acts as a trap: if a box did appear, the change would be refused and the
  // Object button would not stay checked.
  boxes.answer({kIdCancel});
  FEDField* placed = newField(2);
  run(placed, {on(kNameCaption, [](WindowHandle dialog) { end(dialog, kIdOk); }),
               on(kSheetCaption, [](WindowHandle page) {
                 Press(page, kFieldTypeObject);
                 EXPECT_TRUE(checked(page, kFieldTypeObject));
                 endSheet(kIdOk);
               })});
  EXPECT_TRUE(boxes.take().empty());
  EXPECT_EQ(placed->fieldType, kFieldObject);
}

// One image field is allowed unless the ini setting permits more. The field that already is an
// image keeps the choice, or its own type could not be shown as available.
TEST_F(FieldPropertyPageTest, ASecondImageFieldNeedsTheTestSetting) {
  FEDField* image = namedField(1, "PHOTO", {0, 5, 4, 6});
  image->fieldType = kFieldImage;
  FEDField* other = namedField(2, "TITLE", {2, 2, 12, 3});
  // Opens the sheet just to look and then cancels, so one probe does not change the fields for the
  // next.
  const auto imageEnabled = [&](FEDField* f) {
    bool shown = false;
    run(f, {on(kSheetCaption, [&shown](WindowHandle page) {
          shown = enabled(page, kFieldTypeImage);
          endSheet(kIdCancel);
        })});
    return shown;
  };
  EXPECT_FALSE(imageEnabled(other));
  EXPECT_TRUE(imageEnabled(image)) << "the image field itself keeps it";
  testing_support::WritePrivateIni("[Test]\nMultiple Image Fields=1\n");
  // The first probe has already cached the setting, so without this the new ini text would go
  // unread.
  ForgetMultipleImageFields();
  EXPECT_TRUE(imageEnabled(other));
}

// A named format takes the editor out of full definition mode. The read-only mark and the caption
// are still taken there, but type, indexing, spelling and description stay as they were, and the
// fields do not count as changed.
TEST_F(FieldPropertyPageTest, OutsideFullDefinitionModeOnlyReadOnlyChanges) {
  editor_.formatName = u"Summary";
  FEDField* f = namedField(1, "TITLE", {2, 2, 12, 3});
  f->setText(u"Title");
  f->text2 = DuplicateText(u"The title");
  f->indexing = 2;
  // The whole flag word is kept for comparison, so any altered bit is noticed, not just the
  // spelling one.
  const uint32_t fieldFlags = f->fieldFlags;
  run(f, {on(kSheetCaption, [](WindowHandle page) {
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kFieldRenameButton)));
        for (int id :
             {kFieldTypeText, kFieldTypeImage, kFieldIndexNone, kFieldIndexAll, kFieldSpellingBox})
          EXPECT_FALSE(enabled(page, id)) << id;
        WindowHandle description = GetDlgItem(page, kFieldDescriptionEdit);
        // The description is made read-only instead of disabled, so its text can still be selected
        // and copied.
        EXPECT_NE(GetWindowLongPtr(description, kGwlStyle) & kEsReadOnly, 0);
        ASSERT_TRUE(enabled(page, kFieldReadOnlyBox));
        EXPECT_FALSE(checked(page, kFieldReadOnlyBox));
        SendDlgItemMessage(page, kFieldReadOnlyBox, kBmClick, 0, 0);
        // What the disabled controls would say is not taken.
        SendDlgItemMessage(page, kFieldSpellingBox, kBmSetCheck, 1, 0);
        setText(page, kFieldCaptionEdit, u"Heading");
        endSheet(kIdOk);
      })});
  EXPECT_EQ(f->options & kFieldReadOnly, kFieldReadOnly);
  EXPECT_EQ(f->fieldFlags, fieldFlags);
  EXPECT_EQ(f->indexing, 2);
  EXPECT_EQ(std::u16string(f->text), u"Heading") << "the caption belongs to the format";
  EXPECT_EQ(std::u16string(f->text2), u"The title");
  EXPECT_EQ(editor_.flags & kEditorFieldsChanged, 0u);
}

// The reverse of the previous case: here the read-only box is disabled and the mark the field
// already had must survive OK.
TEST_F(FieldPropertyPageTest, InFullDefinitionModeTheSpellingAndIndexGoToTheField) {
  FEDField* f = namedField(1, "TITLE", {2, 2, 12, 3});
  f->options |= kFieldReadOnly;
  run(f, {on(kSheetCaption, [](WindowHandle page) {
        EXPECT_FALSE(enabled(page, kFieldReadOnlyBox));
        EXPECT_EQ(GetDlgItemText(page, kFieldNumberText), u"1");
        SendDlgItemMessage(page, kFieldSpellingBox, kBmClick, 0, 0);
        SendDlgItemMessage(page, kFieldIndexAll, kBmClick, 0, 0);
        setText(page, kFieldDescriptionEdit, u"Its title");
        endSheet(kIdOk);
      })});
  EXPECT_EQ(f->fieldFlags & kFieldHighlightDubiousSpellings, kFieldHighlightDubiousSpellings);
  EXPECT_EQ(f->options & kFieldReadOnly, kFieldReadOnly) << "kept";
  EXPECT_EQ(f->indexing, 3);
  EXPECT_EQ(std::u16string(f->text2), u"Its title");
  EXPECT_NE(editor_.flags & kEditorFieldsChanged, 0u);
  // One undo brings back both the indexing and the description, so the sheet's OK is a single
  // step. The description returns to null, not to an empty text.
  editor_.undoHistory->undo(&editor_);
  EXPECT_EQ(f->indexing, 1);
  EXPECT_EQ(f->text2, nullptr);
}

// OK does not check an unchanged name against the rule. Note would not get through the name
// dialog's filter in this form, yet editing the caption alone must neither alter nor refuse it.
TEST_F(FieldPropertyPageTest, AStoredNameOutsideTheRuleStandsUntilTheFieldIsRenamed) {
  // Older databases have names with small letters.
  FEDField* f = namedField(1, "Note", {2, 2, 12, 3});
  FEDObject* result = run(f, {on(kSheetCaption, [](WindowHandle page) {
                            setText(page, kFieldCaptionEdit, u"Note:");
                            endSheet(kIdOk);
                          })});
  ASSERT_EQ(result, f);
  EXPECT_STREQ(f->name, "Note");
  EXPECT_EQ(std::u16string(f->text), u"Note:");
}

}  // namespace
}  // namespace norvane::designer
