/*
 * Checks how pasted fields are matched: entries are prepared or built by hand and validated, texts
 * are renamed through them, and the dialog is driven by messages. The fixture works with two
 * editors, the receiving editor_ and pasted_, and one vector of entries. A test adds fields and
 * entries first and opens the dialog last, because the dialog's rows keep pointers into the
 * vector. Setting formatName turns editor_ into an alternative format, which cannot take new
 * fields.
 */
#include "Client/Program/Source/designer/PasteFields.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/core/Window.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using dialogtest::Script;
using test::DesignerTest;

// Gives the field its own copy of the name, terminator included. A field not shown is flagged as
// deleted: it stays in the editor's list but is no longer live.
FEDField* AddField(FormatEditor* editor, const char* name, bool shown, int32_t type = kFieldText) {
  auto* field = static_cast<FEDField*>(CreateLinkedObject(editor, kKindField));
  field->name = new char[std::strlen(name) + 1];
  std::memcpy(field->name, name, std::strlen(name) + 1);
  field->fieldType = type;
  if (!shown) field->flags |= kObjectDeleted;
  return field;
}

class PasteFieldsTest : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    editor_.mode = EditMode::kEdit;
    pasted_.mode = EditMode::kEdit;
  }
  void TearDown() override {
    if (dialog_ != 0) DestroyWindow(dialog_);
  }
  // Builds an entry without PreparePasteFields, so a test can start from a match that preparing
  // would not make. The pasted field is added live to pasted_.
  PasteFieldEntry entry(const char* pastedName, FEDField* target, std::string newName = {},
                        int32_t type = kFieldText) {
    PasteFieldEntry e;
    e.pasted = AddField(&pasted_, pastedName, true, type);
    e.target = target;
    e.newName = std::move(newName);
    return e;
  }
  // Validation changes entries_ too, so targets and names read after this call are the resolved
  // ones.
  std::vector<int32_t> problems() {
    ValidatePasteFields(&editor_, &entries_);
    std::vector<int32_t> got;
    for (const PasteFieldEntry& e : entries_) got.push_back(e.problem);
    return got;
  }
  // Creates the dialog without a modal loop, so the test keeps control and can send it messages.
  void open() {
    static PasteFieldsRequest request;
    request = {&editor_, &entries_};
    dialog_ = UiCreateDialog(kPasteFieldsDialog, 0, &PasteFieldsDialogProc,
                             reinterpret_cast<LParam>(&request));
    ASSERT_NE(dialog_, 0u);
  }
  // Selecting by message sends no notice, so the one a click would cause is sent by hand. The row
  // counts in the list's sorted order, not in that of entries_.
  void select(int row) {
    SendDlgItemMessage(dialog_, kPasteFieldsList, kLbSetCurSel, static_cast<WParam>(row), 0);
    SendMessage(dialog_, kMsgCommand, MakeWParam(kPasteFieldsList, kLbnSelChange), 0);
  }
  // The check is set before the press because the dialog reads the box when the command arrives.
  void pasteAs(bool on) {
    SetButtonCheck(dialog_, kPasteFieldsPasteAs, on);
    dialogtest::Press(dialog_, kPasteFieldsPasteAs);
  }
  bool enabled(int id) const { return IsWindowEnabled(GetDlgItem(dialog_, id)); }

  uitest::LibraryStrings strings_;
  FormatEditor pasted_;
  std::vector<PasteFieldEntry> entries_;
  WindowHandle dialog_ = 0;
};

// TOWN claims the hidden field, so PLACE finds it taken. CITY names a shown field, and AMOUNT is
// text aimed at an object field. NEW and OTHER share a new name and both get the problem, the
// space spoils BAD's name, and SKIPPED has neither target nor name, which is no conflict.
TEST_F(PasteFieldsTest, EveryConflictHasItsProblem) {
  FEDField* town = AddField(&editor_, "TOWN", false);
  FEDField* shown = AddField(&editor_, "CITY", true);
  FEDField* number = AddField(&editor_, "COUNT", false, kFieldObject);
  entries_.push_back(entry("TOWN", town));
  entries_.push_back(entry("PLACE", town));  // the same hidden field again
  entries_.push_back(entry("CITY", nullptr, "CITY"));
  entries_.push_back(entry("AMOUNT", number));
  entries_.push_back(entry("NEW", nullptr, "NEWNAME"));
  entries_.push_back(entry("OTHER", nullptr, "NEWNAME"));
  entries_.push_back(entry("BAD", nullptr, "bad name"));
  entries_.push_back(entry("SKIPPED", nullptr));
  EXPECT_EQ(problems(), (std::vector<int32_t>{kPasteFine, kPasteTargetTwice, kPasteFieldShown,
                                              kPasteTypeMismatch, kPasteNameTwice, kPasteNameTwice,
                                              kPasteBadName, kPasteFine}));
  EXPECT_EQ(entries_[2].target, shown) << "a shown field's name makes it the target";
  EXPECT_TRUE(entries_[2].newName.empty());
  EXPECT_FALSE(ValidatePasteFields(&editor_, &entries_));

  // Validated again, the first entry keeps its hidden field.
  entries_[1].target = nullptr;
  // Leaving PLACE out frees the field. TOWN staying fine also shows that the mark of the earlier
  // validation is cleared; otherwise TOWN would find its own target taken.
  EXPECT_EQ(problems()[0], kPasteFine);
  EXPECT_EQ(problems()[1], kPasteFine);
}

// The lower-case surname finds the hidden SURNAME, while TOWN matches nothing and stays a new
// field. Once the format is an alternative one, the same TOWN becomes kPasteNotFound.
TEST_F(PasteFieldsTest, AHiddenFieldOfTheTypedNameIsTakenAndAnAlternativeFormatMakesNoField) {
  FEDField* surname = AddField(&editor_, "SURNAME", false);
  entries_.push_back(entry("NAME", nullptr, "surname"));
  entries_.push_back(entry("TOWN", nullptr, "TOWN"));
  EXPECT_EQ(problems(), (std::vector<int32_t>{kPasteFine, kPasteFine}));
  EXPECT_EQ(entries_[0].target, surname);

  editor_.formatName = u"Labels";
  // The first validation moved the typed name into target, so both members are set back to make
  // the name be looked up again.
  entries_[0].target = nullptr;
  entries_[0].newName = "SURNAME";
  EXPECT_EQ(problems(), (std::vector<int32_t>{kPasteFine, kPasteNotFound}))
      << "an existing field may still be chosen";
}

// PHOTO and the hidden PICTURE are both images, yet the pair is refused: the image test comes
// before the type comparison.
TEST_F(PasteFieldsTest, AnImageFieldCanOnlyBeNewWhereThereIsNone) {
  FEDField* hidden = AddField(&editor_, "PICTURE", false, kFieldImage);
  entries_.push_back(entry("PHOTO", hidden, {}, kFieldImage));
  EXPECT_EQ(problems(), (std::vector<int32_t>{kPasteImageExists}));
  entries_[0].target = nullptr;
  entries_[0].newName = "PHOTO";
  EXPECT_EQ(problems(), (std::vector<int32_t>{kPasteFine}));
}

// Town is found for TOWN in spite of the case. STREET comes first in the result although it was
// added after TOWN, because the entries follow the editor's object list. GONE is deleted in the
// pasted layout and gets no entry.
TEST_F(PasteFieldsTest, PreparedEntriesTakeTheFieldOfTheNameElseANewOneInAMainFormat) {
  FEDField* town = AddField(&editor_, "Town", false);
  AddField(&pasted_, "TOWN", true);
  AddField(&pasted_, "STREET", true);
  AddField(&pasted_, "GONE", false);
  std::vector<PasteFieldEntry> prepared = PreparePasteFields(&editor_, &pasted_);
  ASSERT_EQ(prepared.size(), 2u) << "live fields only";
  EXPECT_EQ(prepared[0].newName, "STREET");
  EXPECT_EQ(prepared[0].target, nullptr);
  EXPECT_EQ(prepared[1].target, town);

  editor_.formatName = u"Labels";
  prepared = PreparePasteFields(&editor_, &pasted_);
  EXPECT_FALSE(prepared[0].pastes()) << "an alternative format makes no field";
  EXPECT_EQ(prepared[1].target, town);
}

TEST_F(PasteFieldsTest, ReferencesAreRenamedThroughTheMapping) {
  FEDField* surname = AddField(&editor_, "SURNAME", false);
  entries_.push_back(entry("NAME", surname));
  entries_.push_back(entry("TOWN", nullptr, "CITY"));
  entries_.push_back(entry("KEPT", nullptr));
  const auto map = [this](const std::string& name) { return MapPastedFieldName(entries_, name); };
  // The cases cover an unclosed brace, names in other case, a field left out, stray and nested
  // braces, characters beyond ASCII outside the braces, and empty text. In the third, b stays
  // because the inner brace starts the name anew, and OTHER stays because no entry has it.
  const struct {
    const char16_t* text;
    const char16_t* renamed;
  } cases[] = {
      {u"{NAME} lives in {x", u"{SURNAME} lives in {x"},
      {u"{name}, {Town} and {KEPT}", u"{SURNAME}, {CITY} and {KEPT}"},
      {u"a} {b{NAME}} {OTHER}", u"a} {b{SURNAME}} {OTHER}"},
      {u"Stra\u00dfe {NAME} \u20ac", u"Stra\u00dfe {SURNAME} \u20ac"},
      {u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RenameReferencesInText(c.text, map), c.renamed) << std::u16string(c.text).size();

  // The same mapping applied to a real block, which shows that the renamed text is written back.
  FEDObject* block = CreateLinkedObject(&pasted_, kKindMerge);
  block->setText(u"Dear {NAME}");
  RenameFieldReferences(block, entries_);
  EXPECT_EQ(std::u16string(block->text), u"Dear {SURNAME}");
}

// Both entries start with the new name ZED, so OK is disabled at first. The list sorts ALPHA to
// row 0, which is entries_[1], and ZED to row 1, which is entries_[0].
TEST_F(PasteFieldsTest, TheDialogTakesATypedNameInCapitalsAndUncheckingLeavesTheFieldOut) {
  AddField(&editor_, "HIDDEN", false);
  entries_.push_back(entry("ZED", nullptr, "ZED"));
  entries_.push_back(entry("ALPHA", nullptr, "ZED"));
  open();
  EXPECT_FALSE(enabled(kIdOk)) << "two new fields of one name";
  EXPECT_EQ(GetDlgItem(dialog_, kPasteFieldsNameList), 0u) << "a main format types names";
  EXPECT_EQ(SendDlgItemMessage(dialog_, kPasteFieldsNameEdit, kCbGetCount, 0, 0), 1)
      << "only the fields the format does not show";

  select(0);  // sorted: ALPHA first
  EXPECT_EQ(GetDlgItemText(dialog_, kPasteFieldsNameEdit), u"ZED");
  auto* combo = qobject_cast<QComboBox*>(WidgetOfWindow(GetDlgItem(dialog_, kPasteFieldsNameEdit)));
  ASSERT_NE(combo, nullptr);
  ASSERT_NE(combo->lineEdit(), nullptr);
  // With all the text selected, the insertion replaces ZED instead of adding to it. The control
  // turns name into NAME, and the clash with the other entry is gone.
  combo->lineEdit()->selectAll();
  combo->lineEdit()->insert("name");
  EXPECT_EQ(GetDlgItemText(dialog_, kPasteFieldsNameEdit), u"NAME");
  EXPECT_EQ(entries_[1].newName, "NAME");
  EXPECT_TRUE(enabled(kIdOk));

  select(1);
  pasteAs(false);
  EXPECT_FALSE(entries_[0].pastes());
  EXPECT_EQ(entries_[0].problem, kPasteFine);
  EXPECT_FALSE(enabled(kPasteFieldsNameEdit));
}

// Here the edit is the control destroyed, and the remaining list offers HIDDEN alone, as SHOWN is
// already on the format.
TEST_F(PasteFieldsTest, AnAlternativeFormatChoosesAmongHiddenFieldsOnly) {
  editor_.formatName = u"Labels";
  FEDField* hidden = AddField(&editor_, "HIDDEN", false);
  AddField(&editor_, "SHOWN", true);
  entries_.push_back(entry("PASTED", nullptr));
  open();
  EXPECT_EQ(GetDlgItem(dialog_, kPasteFieldsNameEdit), 0u);
  const WindowHandle list = GetDlgItem(dialog_, kPasteFieldsNameList);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(SendMessage(list, kCbGetCount, 0, 0), 1);
  select(0);
  EXPECT_FALSE(enabled(kPasteFieldsNameList)) << "not pasted";
  pasteAs(true);
  // Setting the selection by message raises no notice, so the change notice that makes the dialog
  // read the choice is sent next.
  SendMessage(list, kCbSetCurSel, 0, 0);
  SendMessage(dialog_, kMsgCommand, MakeWParam(kPasteFieldsNameList, kCbnEditChange), 0);
  EXPECT_EQ(entries_[0].target, hidden);
  EXPECT_TRUE(enabled(kIdOk));
}

// Runs the real modal dialog. The script waits until the window is up and then acts from inside
// its loop, since RunPasteFieldsDialog does not return before the dialog ends.
TEST_F(PasteFieldsTest, OkWithAProblemBeepsAndStaysAndCancelEndsWithZero) {
  FEDField* shown = AddField(&editor_, "SHOWN", true);
  entries_.push_back(entry("SHOWN", shown));
  // Takes out beeps recorded earlier, so that the list checked below holds only the one from OK.
  TakeRecordedBeeps();
  bool stayed = false;
  Script script({
      {[] { return dialogtest::TopWindow(u"Paste Fields") != 0; },
       [&] {
         const WindowHandle dialog = dialogtest::TopWindow(u"Paste Fields");
         // Sent straight to the dialog, this gets past the disabled button and reaches the
         // validation in the handler of OK.
         SendMessage(dialog, kMsgCommand, kIdOk, 0);
         stayed = dialogtest::TopWindow(u"Paste Fields") == dialog;
         SendMessage(dialog, kMsgCommand, kIdCancel, 0);
       }},
  });
  EXPECT_EQ(RunPasteFieldsDialog(&editor_, &entries_), 0);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(TakeRecordedBeeps(), (std::vector<uint32_t>{0}));
  EXPECT_EQ(entries_[0].problem, kPasteFieldShown);

  // Left out, the entry lets OK end the dialog.
  entries_[0].target = nullptr;
  // With neither target nor new name the entry has no conflict, so the same command now ends the
  // dialog with 1.
  Script accept({
      {[] { return dialogtest::TopWindow(u"Paste Fields") != 0; },
       [] { SendMessage(dialogtest::TopWindow(u"Paste Fields"), kMsgCommand, kIdOk, 0); }},
  });
  EXPECT_EQ(RunPasteFieldsDialog(&editor_, &entries_), 1);
}

}  // namespace
}  // namespace norvane::designer
