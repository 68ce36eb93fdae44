/*
 * Opens the properties sheet of a field, works its Validation page by script, and checks what the
 * page shows and what the field holds once the sheet has ended. Each test builds a field and hands
 * run() a list of steps, which act while the sheet is open, each as soon as its condition holds.
 * The first steps bring the sheet to the page or inspect it, and the last one ends it with OK or
 * Cancel. While the sheet is open, edits are read through ValidationPageSet(); only after run()
 * returns do the tests look at the field's own validators, which keeps the two states apart.
 */
#include "Client/Program/Source/designer/ValidationPage.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/ObjectPropertySheets.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/designer/SaveTestSupport.h"
#include "Client/Program/Source/designer/SheetTestSupport.h"
#include "Client/Program/Source/designer/ValidatorSettings.h"
#include "Client/Program/Source/formats/ValidatorDefinition.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/ControlTestSupport.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

// The steps find the sheet by this caption, so it has to equal the title the sheet gives itself.
constexpr char16_t kSheetCaption[] = u"Field properties";
// Zero-based, so the page is the third of the sheet. A field without validation has only two
// pages, and index 2 does not exist there.
constexpr int kValidationTab = 2;

// The helpers come in two sorts. Those that return a Script::Step do nothing until the script
// reaches them, while those that take a window act at once and belong inside a step, where that
// window exists.
class ValidationPageTest : public test::SheetTest {
 protected:
  // The validators keep the order they are given in, so the first definition is entry 0 of the
  // page's list. The field number 4 is the one definition() writes into each validator.
  FEDField* fieldWith(std::vector<ValidatorDefinition*> definitions) {
    FEDField* f = namedField(4, "PRICE", {2, 2, 12, 3});
    for (ValidatorDefinition* d : definitions) f->validators.emplace_back(d);
    return f;
  }
  // The data is stored with its exact length and no terminating NUL, so a text such as "a b" gives
  // three bytes. That is why the tests compare it together with dataLength().
  static ValidatorDefinition* definition(uint16_t kind, uint16_t options = 0,
                                         const std::string& data = "") {
    return CreateValidatorDefinition(kind, 4, options,
                                     reinterpret_cast<const uint8_t*>(data.data()),
                                     static_cast<uint32_t>(data.size()));
  }

  // Looked up anew on each call, because the sheet comes into being only after the script has been
  // set up. The conditions of the steps use the null result to wait.
  static NorvaneSheet* sheet() { return SheetOfWindow(TopWindow(kSheetCaption)); }
  // The Validation page, once the sheet has been brought to it.
  static WindowHandle validationPage() {
    // Zero until the sheet stands on the Validation tab, even if its window has been made already.
    // A step that waits for a nonzero result therefore cannot act on the page too early.
    NorvaneSheet* record = sheet();
    if (record == nullptr || record->currentPage != kValidationTab) return 0;
    return record->pages[kValidationTab].window;
  }
  // Waits for a page to be current and not just for the sheet to exist, so that the tab change
  // does not fall into the sheet's own start-up.
  static Script::Step toValidation() {
    return {[] { return sheet() != nullptr && sheet()->currentPage >= 0; },
            [] { SelectSheetTab(sheet()->tabStrip, kValidationTab); }};
  }
  // Runs act once the page is shown. The window is asked for again when the step acts, so the
  // condition and the action each see the current one.
  static Script::Step onPage(std::function<void(WindowHandle)> act) {
    return {[] { return validationPage() != 0; }, [act] { act(validationPage()); }};
  }
  // The condition holds at once, so this step follows directly on the one before it. It has to
  // stand last, since no step after it would find the sheet open.
  static Script::Step end(int button) {
    return {[] { return true; }, [button] { pressLater(kSheetCaption, button); }};
  }
  // The script must exist before the sheet is opened, because EditObjectProperties returns only
  // when the sheet has ended and the steps are what ends it. The check for finished() catches a
  // sheet that closed with steps still waiting, whose expectations would otherwise be skipped
  // without notice.
  FEDObject* run(FEDField* field, std::vector<Script::Step> steps) {
    Script script(std::move(steps));
    FEDObject* result = EditObjectProperties(field);
    EXPECT_TRUE(script.finished());
    return result;
  }

  static int selected(WindowHandle page) {
    return static_cast<int>(SendDlgItemMessage(page, kValidatorList, kLbGetCurSel, 0, 0));
  }
  static bool enabled(WindowHandle page, int id) { return IsWindowEnabled(GetDlgItem(page, id)); }
  static void click(WindowHandle dialog, int id) { SendDlgItemMessage(dialog, id, kBmClick, 0, 0); }
  // The page learns of new text from the change notice and not from the text itself, so the notice
  // is sent here with the control's id in the low word and its code in the high word, as the
  // control would do it.
  static void type(WindowHandle dialog, int id, const std::u16string& text) {
    SetDlgItemText(dialog, id, text);
    SendMessage(dialog, kMsgCommand, MakeWParam(static_cast<uint32_t>(id), kEnChange),
                GetDlgItem(dialog, id));
  }
  // Setting the selection of a combo box by message does not notify its parent, so the selection
  // notice is sent by hand. The order matters: the handler asks the combo box for its current
  // entry.
  static void choose(WindowHandle dialog, int id, int entry) {
    SendDlgItemMessage(dialog, id, kCbSetCurSel, static_cast<WParam>(entry), 0);
    SendMessage(dialog, kMsgCommand, MakeWParam(static_cast<uint32_t>(id), kCbnSelChange),
                GetDlgItem(dialog, id));
  }
  // Adds a validator of kind through the Add button's menu.
  static void add(WindowHandle page, int kind) {
    // Stands in for the user's choice in the popup menu. The command is the base plus the kind, so
    // kind 3 is answered with 0x7103. It is installed before the press, since the menu opens
    // during it.
    InstallPopupMenuChooser(
        [kind](MenuHandle, int, int) { return static_cast<uint32_t>(kAddKindCommand + kind); });
    Press(page, kAddValidatorButton);
    // An empty chooser takes the answer away again, so that a later menu does not pick this kind
    // by accident.
    InstallPopupMenuChooser({});
  }

  uitest::LibraryStrings strings_;
};

// The check is made at OK and not when a validator is added, so the page must first hold both
// entries. The message box has to come up, the second of the two has to be selected, and the sheet
// has to stay open for the correction.
TEST_F(ValidationPageTest, ASecondKindThatMayAppearOnceKeepsThePageOpenWithItSelected) {
  struct Case {
    uint16_t first, second;
    const char* message;
  };
  // The first case pairs two different kinds: a default entry and automatic numbering exclude each
  // other and share one message. The other two repeat the same kind.
  const Case cases[] = {
      {kValidateDefaultEntry, kValidateAutoNumber, "You may only define one Default Entry"},
      {kValidateUniqueTerm, kValidateUniqueTerm, "You may only define one Unique validator"},
      {kValidateSpelling, kValidateSpelling, "You may only define one Check Spelling"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    test::ScriptedBoxes boxes;
    // The word check in front moves the offending pair to entries 1 and 2. The expected selection
    // 2 therefore differs from the initial selection 0 and from the first of the pair.
    FEDField* f = fieldWith(
        {definition(kValidateWords, 0x0C, "red green"), definition(c.first), definition(c.second)});
    FEDObject* result =
        run(f, {toValidation(),
                onPage([&](WindowHandle page) {
                  EXPECT_EQ(SendDlgItemMessage(page, kValidatorList, kLbGetCount, 0, 0), 3);
                  EXPECT_EQ(selected(page), 0);
                  // Pressed later, so that this step is over before the sheet handles OK and the
                  // next step can wait for the box that follows.
                  pressLater(kSheetCaption, kIdOk);
                }),
                {[&boxes] { return !boxes.boxes().empty(); },
                 [&] {
                   WindowHandle page = validationPage();
                   ASSERT_NE(page, 0);
                   const std::vector<test::AskedBox> asked = boxes.boxes();
                   ASSERT_EQ(asked.size(), 1u);
                   // Only the beginning of the text is compared, so the box may say more after the
                   // sentence; rfind with position 0 is a test for a prefix.
                   EXPECT_EQ(asked[0].text.rfind(c.message, 0), 0u) << asked[0].text;
                   EXPECT_EQ(asked[0].caption, "Invalid Validator Type");
                   EXPECT_EQ(selected(page), 2) << "the second of the two";
                   // The one kept goes; now the sheet may end.
                   Press(page, kDeleteValidatorButton);
                   EXPECT_EQ(SendDlgItemMessage(page, kValidatorList, kLbGetCount, 0, 0), 2);
                   pressLater(kSheetCaption, kIdOk);
                 }}});
    // A non-null result shows that the second OK went through. The field then holds the word check
    // and the first of the pair, as the deleted entry was the selected one.
    ASSERT_EQ(result, f);
    ASSERT_EQ(f->validators.size(), 2u);
    EXPECT_EQ(f->validators[0]->kind(), kValidateWords);
    EXPECT_EQ(f->validators[1]->kind(), c.first);
    EXPECT_EQ(f->validators[1]->field(), 4);
    // Each case makes its own field, so this one is unlinked and deleted before the next is built.
    UnlinkObject(f);
    DeleteDesignerObject(f);
  }
}

// Moves the first validator to the end in two steps: words, unique, case becomes unique, words,
// case and then unique, case, words. The selection has to travel with the moved entry, and at
// either end the button that leads further is disabled.
TEST_F(ValidationPageTest, EntriesMoveWithTheirValidatorsAndTheButtonsFollowTheSelection) {
  FEDField* f = fieldWith({definition(kValidateWords, 0x0C, "a b"), definition(kValidateUniqueTerm),
                           definition(kValidateChangeCase, 0x20)});
  FEDObject* result = run(f, {toValidation(), onPage([](WindowHandle page) {
                                EXPECT_FALSE(enabled(page, kValidatorUpButton));
                                EXPECT_TRUE(enabled(page, kValidatorDownButton));
                                // The button is disabled here, and pressing it must leave the
                                // order alone.
                                Press(page, kValidatorUpButton);
                                EXPECT_EQ(ValidationPageSet()->at(0)->kind(), kValidateWords)
                                    << "the first cannot move up";
                                Press(page, kValidatorDownButton);
                                EXPECT_EQ(selected(page), 1);
                                EXPECT_EQ(ValidationPageSet()->at(1)->kind(), kValidateWords);
                                Press(page, kValidatorDownButton);
                                EXPECT_EQ(selected(page), 2);
                                EXPECT_TRUE(enabled(page, kValidatorUpButton));
                                EXPECT_FALSE(enabled(page, kValidatorDownButton));
                                // The settings title still names the word check, so the settings
                                // shown belong to the validator that moved and not to the one that
                                // took its former place.
                                EXPECT_EQ(GetDlgItemText(page, kSettingsTitle), u"Check words");
                              }),
                              end(kIdOk)});
  ASSERT_EQ(result, f);
  ASSERT_EQ(f->validators.size(), 3u);
  EXPECT_EQ(f->validators[0]->kind(), kValidateUniqueTerm);
  EXPECT_EQ(f->validators[1]->kind(), kValidateChangeCase);
  // Options and data are compared as well as kinds, because a move has to take the whole validator
  // along.
  EXPECT_EQ(f->validators[1]->options(), 0x20);
  EXPECT_EQ(f->validators[2]->kind(), kValidateWords);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->validators[2]->data()),
                        f->validators[2]->dataLength()),
            "a b");
}

// Starts from a field without validators, where there is nothing to delete or describe, and
// follows one new validator from the menu to the stored field.
TEST_F(ValidationPageTest, AnAddedValidatorShowsItsSettingsAndDescriptionAndIsStoredOnOk) {
  FEDField* f = fieldWith({});
  FEDObject* result =
      run(f, {toValidation(), onPage([](WindowHandle page) {
                EXPECT_FALSE(enabled(page, kDeleteValidatorButton));
                EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kDescriptionText)));
                add(page, kValidateWords);
                EXPECT_EQ(selected(page), 0);
                EXPECT_EQ(GetDlgItemText(page, kSettingsTitle), u"Check words");
                WindowHandle settings = ValidationSettingsPage();
                ASSERT_NE(settings, 0);
                // The box is checked although the option bit is clear: the bit forbids the
                // override, and the box shows the opposite.
                EXPECT_TRUE(IsButtonChecked(settings, kAllowOverrideBox));
                type(settings, kListTextEdit, u"red green blue");
                click(settings, kExactMatchBox);
                click(settings, kAllowOverrideBox);
                choose(settings, kLookAtCombo, 1);
                // The title changes with the choice in the "&Look at " box, so the description is
                // made anew after a change in the settings page and not just when an entry is
                // selected.
                EXPECT_EQ(GetDlgItemText(page, kDescriptionTitle), u"Check words (indexed)");
                const std::u16string text = GetDlgItemText(page, kDescriptionText);
                EXPECT_NE(text.find(u"red green blue"), std::u16string::npos) << Utf16ToUtf8(text);
                EXPECT_NE(text.find(u"Terms must match exactly."), std::u16string::npos);

                // A second validator replaces the settings shown. Its kind has nothing to set, so
                // the description falls back to a fixed sentence.
                add(page, kValidateAutoNumber);
                EXPECT_EQ(GetDlgItemText(page, kSettingsTitle), u"Automatic numbering");
                EXPECT_EQ(GetDlgItemText(page, kDescriptionText),
                          u"(This validator does not have any optional settings).");
              }),
              end(kIdOk)});
  ASSERT_EQ(result, f);
  ASSERT_EQ(f->validators.size(), 2u);
  const ValidatorDefinition& words = *f->validators[0];
  // A new word check starts at 0x0C. Exact match adds 0x02, unchecking the override box adds
  // kValidatorNoOverride, and the scope choice leaves only 0x04 of the 0x0C.
  EXPECT_EQ(words.options(), 0x04 | 0x02 | kValidatorNoOverride);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(words.data()), words.dataLength()),
            "red green blue");
  EXPECT_EQ(f->validators[1]->kind(), kValidateAutoNumber);
  EXPECT_EQ(f->validators[1]->options(), 0);
}

// Adds one validator per case to the same set and reads its options before and after a single
// click. That covers plain boxes, inverted boxes, and radios that replace a group of bits.
TEST_F(ValidationPageTest, EachSettingsControlSetsItsOption) {
  struct Case {
    uint16_t kind;
    int control;
    uint16_t before, after;
    // Left at 0 where the control is usable from the start. Where it is set, before is the value
    // after this box has been clicked, not the value of a new validator: the date form starts at
    // 0, becomes 0x01 with the box and 0x09 with the radio.
    int enabling = 0;  // the box whose radios these are, clicked first
  };
  // Clicks on boxes and radios, from a new validator's options.
  const Case cases[] = {
      {kValidateWords, kAllowOverrideBox, 0x0C, 0x1C},
      {kValidateNumbers, kExactMatchBox, 0x0C, 0x0E},
      {kValidateIndex, kUnmatchedTermsBox, 0, 0x08},
      {kValidateUnindex, kUnmatchedTermsBox, 0, 0x04},
      {kValidateDefaultEntry, kOverrideEntryBox, 0, 0x01},
      {kValidateDefaultEntry, kTypeUnchangedBox, 0, 0x02},
      {kValidateFieldLength, kFitVisibleRadio, 0, 0x01},
      {kValidateCountTerms, kNumbersBox, 0x2C, 0x6C},
      {kValidateCountTerms, kWordsBox, 0x2C, 0x0C},
      {kValidateCountTerms, kOnlyValidBox, 0x2C, 0x2E},
      {kValidateReformatDate, kSetFormBox, 0, 0x01},
      {kValidateReformatDate, kFormYmdRadio, 0x01, 0x09, kSetFormBox},
      {kValidateReformatDate, kLeadingZeroRadio, 0x04, 0x84, kSetMonthDayBox},
      {kValidateUniqueTerm, kMustExistRadio, 0, 0x01},
      {kValidateChangeCase, kCapitaliseEveryRadio, 0x0C, 0x8C},
      {kValidateDisallowTypes, kDatesBox, 0x2C, 0xAC},
  };
  FEDField* f = fieldWith({});
  run(f,
      {toValidation(), onPage([&cases](WindowHandle page) {
         for (const Case& c : cases) {
           SCOPED_TRACE(testing::Message() << "kind " << c.kind << " control " << c.control);
           add(page, c.kind);
           // The new validator is the last of the set. Reading it through the set shows that a
           // click takes effect right away, without OK.
           const EditableValidator* v = ValidationPageSet()->at(ValidationPageSet()->count() - 1);
           if (c.enabling != 0) {
             EXPECT_FALSE(enabled(ValidationSettingsPage(), c.control));
             click(ValidationSettingsPage(), c.enabling);
           }
           EXPECT_EQ(v->options(), c.before);
           click(ValidationSettingsPage(), c.control);
           EXPECT_EQ(v->options(), c.after);
         }
         // The day of month of dates and the scope of the list kinds.
         add(page, kValidateDates);
         const EditableValidator* dates = ValidationPageSet()->at(ValidationPageSet()->count() - 1);
         // Two choices in different groups of bits: the third day entry gives 0x40 and the third
         // scope entry gives kScopeUnindexed. The exact sum shows that neither choice disturbs the
         // other and that the former scope is gone.
         choose(ValidationSettingsPage(), kDayOfMonthCombo, 2);
         choose(ValidationSettingsPage(), kLookAtCombo, 2);
         EXPECT_EQ(dates->options(), 0x40 | kScopeUnindexed);
       }),
       end(kIdCancel)});
  EXPECT_TRUE(f->validators.empty()) << "Cancel leaves the field as it was";
}

// The century counts only for years of four digits, so two clicks are needed before its edit
// opens: the box for the year and then the radio.
TEST_F(ValidationPageTest, ReformattingToFourDigitYearsShowsTheCenturyAndItsSpan) {
  FEDField* f = fieldWith({});
  FEDObject* result = run(
      f, {toValidation(), onPage([](WindowHandle page) {
            add(page, kValidateReformatDate);
            WindowHandle settings = ValidationSettingsPage();
            EXPECT_FALSE(enabled(settings, kCenturyEdit));
            EXPECT_FALSE(enabled(settings, kYearFourRadio));
            click(settings, kSetYearBox);
            click(settings, kYearFourRadio);
            EXPECT_TRUE(enabled(settings, kCenturyEdit));
            // No century has been typed yet, so this is what the page offers for a new validator.
            EXPECT_EQ(GetDlgItemText(settings, kCenturyEdit), u"2000");
            EXPECT_EQ(GetDlgItemText(settings, kCenturySpanText), u"= 2000 - 2099");
            type(settings, kCenturyEdit, u"1900");
            EXPECT_EQ(GetDlgItemText(settings, kCenturySpanText), u"= 1900 - 1999");
            EXPECT_NE(GetDlgItemText(page, kDescriptionText).find(u"1900"), std::u16string::npos);
          }),
          end(kIdOk)});
  ASSERT_EQ(result, f);
  ASSERT_EQ(f->validators.size(), 1u);
  // 0x02 for setting the year plus 0x40 for four digits.
  EXPECT_EQ(f->validators[0]->options(), 0x42);
  ASSERT_EQ(f->validators[0]->dataLength(), 2u);
  // The century is stored as two bytes, low byte first: 1900 is 0x076C, so the data is 0x6C, 0x07.
  EXPECT_EQ(f->validators[0]->data()[0] | (f->validators[0]->data()[1] << 8), 1900);
}

// Both conditions are tried one at a time: the right type with another format, and the right
// format with another type, each losing the third page. An empty format name stands for the native
// format.
TEST_F(ValidationPageTest, OnlyATextFieldOfTheNativeFormatHasTheValidationPage) {
  struct Case {
    int32_t type;
    const char16_t* formatName;
    int pages;
  };
  const Case cases[] = {{kFieldText, u"", 3}, {kFieldImage, u"", 2}, {kFieldText, u"Other", 2}};
  for (const Case& c : cases) {
    FEDField* f = fieldWith({});
    f->fieldType = c.type;
    editor_.formatName = c.formatName;
    int pages = 0;
    run(f, {{[] { return sheet() != nullptr; },
             [&pages] {
               pages = sheet()->pageCount;
               pressLater(kSheetCaption, kIdCancel);
             }}});
    EXPECT_EQ(pages, c.pages);
    UnlinkObject(f);
    DeleteDesignerObject(f);
  }
  // The name is set back, so the fixture's editor ends the test as it began.
  editor_.formatName.clear();
}

// Kind 23 is not one the page knows, so no set can be made from the field's validators. Two
// messages come up in a fixed order, Add is disabled, and OK must keep both definitions, the known
// one included.
TEST_F(ValidationPageTest, AValidatorOfALaterVersionLeavesTheFieldsValidatorsAsTheyWere) {
  test::ScriptedBoxes boxes;
  FEDField* f = fieldWith({definition(kValidateWords, 0x0C, "x y"), definition(23, 0x11, "?")});
  FEDObject* result =
      run(f, {toValidation(), onPage([&boxes](WindowHandle page) {
                EXPECT_FALSE(enabled(page, kAddValidatorButton));
                EXPECT_EQ(boxes.take(),
                          (std::vector<std::string>{"A validator was created using a more recent "
                                                    "version of Norvane.",
                                                    "Unable to set up the field validators"}));
              }),
              end(kIdOk)});
  ASSERT_EQ(result, f);
  ASSERT_EQ(f->validators.size(), 2u);
  EXPECT_EQ(f->validators[1]->kind(), 23);
  EXPECT_EQ(f->validators[1]->options(), 0x11);
}

// Walks a list through its sources: from a list given here to a shared one made on the spot, and
// back again. On the way back the validator has to receive the words of the shared list and not
// its name.
TEST_F(ValidationPageTest, ASharedListIsChosenEditedAndItsTextComesBackToAListGivenHere) {
  // With this flag set, the lists offered are the editor's own and not those of a format file.
  editor_.namedListsEdited = true;
  editor_.namedLists = {MakeNamedList(u"colours", "red green")};
  FEDField* f = fieldWith({});
  // Answers the modal dialog. The name "sizes" is not among the lists, so OK has to add a list and
  // leave "colours" alone.
  const Script::Step shared = {
      [] { return TopWindow(u"Shared Validation Lists") != 0; },
      [] {
        const WindowHandle dialog = TopWindow(u"Shared Validation Lists");
        EXPECT_EQ(ui_test::ComboBoxItems(GetDlgItem(dialog, kSharedListName)),
                  std::vector<std::u16string>{u"colours"});
        SetDlgItemText(dialog, kSharedListName, u"sizes");
        SetDlgItemText(dialog, kSharedListText, u"small large");
        // Posted for the same reason as the opening: the step returns before the dialog ends.
        PostLocalMessage(dialog, kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
      }};
  FEDObject* result = run(
      f, {toValidation(),
          onPage([](WindowHandle page) {
            add(page, kValidateWords);
            // The dialog opens at once: posted, so that the next step can answer it.
            const WindowHandle settings = ValidationSettingsPage();
            SendDlgItemMessage(settings, kListSourceCombo, kCbSetCurSel, kListNamed, 0);
            PostLocalMessage(settings, kMsgCommand, MakeWParam(kListSourceCombo, kCbnSelChange),
                             GetDlgItem(settings, kListSourceCombo));
          }),
          shared,
          {[] {
             return TopWindow(u"Shared Validation Lists") == 0 &&
                    GetDlgItemText(ValidationSettingsPage(), kListTextEdit) == u"sizes";
           },
           [] {
             const WindowHandle page = validationPage();
             const WindowHandle settings = ValidationSettingsPage();
             EXPECT_EQ(GetDlgItemText(settings, kListButton), u"&Browse...");
             EXPECT_NE(
                 GetDlgItemText(page, kDescriptionText).find(u"is in the named list \"sizes\"."),
                 std::u16string::npos);
             choose(settings, kListSourceCombo, kListInline);
             EXPECT_EQ(GetDlgItemText(settings, kListTextEdit), u"small large");
             EXPECT_EQ(GetDlgItemText(settings, kListButton), u"&Load from file...");
           }},
          end(kIdOk)});
  ASSERT_EQ(result, f);
  ASSERT_EQ(editor_.namedLists.size(), 2u);
  EXPECT_EQ(editor_.namedLists[1].text, "small large");
  ASSERT_EQ(f->validators.size(), 1u);
  // Zero source bits mean a list given here, which agrees with the data being the words
  // themselves.
  EXPECT_EQ(f->validators[0]->options() & kListSourceMask, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->validators[0]->data()),
                        f->validators[0]->dataLength()),
            "small large");
}

}  // namespace
}  // namespace norvane::designer
