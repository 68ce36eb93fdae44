/*
 * Drives the View control through the property sheets of a merge block and of fields, then checks
 * the object left behind. Each test places an object and calls run, whose script waits for the
 * sheet's page and works its controls by messages; the script's last act is to schedule OK or
 * Cancel, so the checks on the page run while it is still open. SettingsControl is placed in a
 * field beforehand where a test needs a control it can predict; the remaining tests let the page
 * make theirs by name.
 */
#include "Client/Program/Source/designer/ViewControl.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FieldPropertyPage.h"
#include "Client/Program/Source/designer/ObjectPropertySheets.h"
#include "Client/Program/Source/designer/SaveTestSupport.h"
#include "Client/Program/Source/designer/SheetTestSupport.h"
#include "Client/Program/Source/formats/OptionListControl.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/ui/ControlTestSupport.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

// A control of a field whose settings dialog hands back a new block.
class SettingsControl final : public formats::FieldControl {
 public:
  explicit SettingsControl(bool confirm) : confirm_(confirm) {}
  WindowHandle createEditWindow(WindowHandle, int, std::intptr_t, std::intptr_t, bool) override {
    return 0;
  }
  // Must match the name of an entry in the field's list, here the third one, or the page would
  // open on the plain text and drop this control on OK.
  std::string_view controlName() const override { return "CheckBoxes"; }
  bool hasSettings() const override { return true; }
  bool editSettings(WindowHandle, HGLOBAL settings, bool fullDefinition,
                    HGLOBAL* changed) override {
    // Recorded before the outcome is decided, so a cancelled dialog can be checked as well.
    // changed is written only on confirming.
    shownSettings = settings;
    shownFull = fullDefinition;
    if (!confirm_) return false;
    *changed = GlobalAlloc(0, 4);
    return true;
  }
  HGLOBAL shownSettings = nullptr;
  bool shownFull = false;

 private:
  bool confirm_;
};

class ViewControlTest : public test::SheetTest {
 protected:
  // Runs the sheet captioned caption over object with the steps on its
  // first page.
  FEDObject* run(FEDObject* object, const char16_t* caption,
                 std::function<void(WindowHandle)> act) {
    // Set up first because EditObjectProperties returns only once the sheet has closed.
    Script script(
        {{[caption] { return pageOf(caption) != 0; }, [caption, act] { act(pageOf(caption)); }}});
    FEDObject* result = EditObjectProperties(object);
    // Fails when the sheet closed without its step having run, which would skip the checks in act.
    EXPECT_TRUE(script.finished());
    return result;
  }
  static void choose(WindowHandle page, int entry) {
    // Setting the selection by message sends no notification, so the change is announced by hand;
    // the state of the Set button depends on it.
    SendDlgItemMessage(page, kViewCombo, kCbSetCurSel, static_cast<WParam>(entry), 0);
    SendMessage(page, kMsgCommand, MakeWParam(kViewCombo, kCbnSelChange),
                GetDlgItem(page, kViewCombo));
  }
  static int chosen(WindowHandle page) {
    return static_cast<int>(SendDlgItemMessage(page, kViewCombo, kCbGetCurSel, 0, 0));
  }
  static bool enabled(WindowHandle page, int id) { return IsWindowEnabled(GetDlgItem(page, id)); }

  uitest::LibraryStrings strings_;
};

constexpr char16_t kMergeCaption[] = u"Merge block properties";
constexpr char16_t kFieldCaption[] = u"Field properties";

// Three runs over one merge block, each starting from what the one before left. Entry 2 is the
// third line, Code 39, since entry 0 is the plain text.
TEST_F(ViewControlTest, AMergeBlockTakesTheBarCodeChosenAndShowsItWhenOpenedAgain) {
  auto* merge = place<FEDMerge>(kKindMerge, {2, 2, 14, 3});
  merge->setText(u"12345");
  FEDObject* result = run(merge, kMergeCaption, [](WindowHandle page) {
    EXPECT_EQ(ui_test::ComboBoxItems(GetDlgItem(page, kViewCombo)),
              (std::vector<std::u16string>{u"Normal (text)", u"Bar codes (UPC, EAN-13)",
                                           u"Bar codes (Code 39)", u"Bar codes (Royal Mail)"}));
    EXPECT_EQ(chosen(page), 0);
    EXPECT_FALSE(enabled(page, kViewSetButton));
    choose(page, 2);
    EXPECT_TRUE(enabled(page, kViewSetButton));
    pressLater(kMergeCaption, kIdOk);
  });
  ASSERT_EQ(result, merge);
  ASSERT_TRUE(merge->fieldControl);
  EXPECT_EQ(merge->fieldControl->controlName(), "Code39");

  // Cancelled after choosing the plain text: the bar code stays.
  run(merge, kMergeCaption, [](WindowHandle page) {
    // Found again by comparing the control's name with those of the entries, not from a stored
    // index.
    EXPECT_EQ(chosen(page), 2);
    choose(page, 0);
    pressLater(kMergeCaption, kIdCancel);
  });
  ASSERT_TRUE(merge->fieldControl);
  EXPECT_EQ(merge->fieldControl->controlName(), "Code39");

  // Confirmed: the plain text has no control.
  run(merge, kMergeCaption, [](WindowHandle page) {
    choose(page, 0);
    pressLater(kMergeCaption, kIdOk);
  });
  EXPECT_FALSE(merge->fieldControl);
}

TEST_F(ViewControlTest, AFieldsControlSettingsAreEditedOnAWorkingCopyTheFieldTakesOnOk) {
  test::ScriptedBoxes boxes;
  FEDField* f = namedField(3, "COLOURS", {2, 2, 12, 3});
  HGLOBAL original = GlobalAlloc(0, 4);
  // The use the field holds on its block; taking over new settings gives it back, so it has to
  // exist beforehand.
  ThingUse(kThingGlobal, reinterpret_cast<ThingHandle>(original));
  f->viewSettings = original;
  // The cancelled pass comes first and leaves the original block in place, so the confirmed pass
  // starts from the same settings.
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
    auto control = std::make_shared<SettingsControl>(confirm);
    f->fieldControl = control;
    FEDObject* result = run(f, kFieldCaption, [](WindowHandle page) {
      EXPECT_EQ(ui_test::ComboBoxItems(GetDlgItem(page, kViewCombo)),
                (std::vector<std::u16string>{u"Normal (text)", u"Option (radio) buttons",
                                             u"Check boxes", u"Drop-down list"}));
      EXPECT_EQ(chosen(page), 2) << "the field's control, found by name";
      EXPECT_TRUE(enabled(page, kViewSetButton));
      // Goes through ApplyViewChoice first, which keeps the control since its name matches the
      // selected entry.
      Press(page, kViewSetButton);
      pressLater(kFieldCaption, kIdOk);
    });
    ASSERT_EQ(result, f);
    EXPECT_EQ(control->shownSettings, original);
    EXPECT_TRUE(control->shownFull);
    EXPECT_EQ(f->fieldControl, control) << "the same control, not made again";
    if (confirm) {
      // The new block is allocated while the old one is still in use, so the two addresses differ.
      EXPECT_NE(f->viewSettings, original);
      EXPECT_NE(f->viewSettings, nullptr);
    } else {
      EXPECT_EQ(f->viewSettings, original);
    }
  }
  EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(ViewControlTest, OnlyATextFieldMaySetItsView) {
  test::ScriptedBoxes boxes({kIdOk});
  FEDField* f = namedField(3, "PHOTO", {2, 2, 12, 3});
  f->flags |= kObjectNew;
  // The name selects the check boxes entry, so the Set button starts enabled and its going off
  // comes from the image type.
  f->fieldControl = std::make_shared<SettingsControl>(false);
  run(f, kFieldCaption, [](WindowHandle page) {
    EXPECT_TRUE(enabled(page, kViewCombo));
    EXPECT_TRUE(enabled(page, kViewSetButton));
    Press(page, kFieldTypeImage);
    EXPECT_FALSE(enabled(page, kViewCombo));
    EXPECT_FALSE(enabled(page, kViewSetButton));
    pressLater(kFieldCaption, kIdCancel);
  });
}

TEST_F(ViewControlTest, AFieldsInputControlIsMadeByNameOverItsListNativeOnlyInFullDefinition) {
  // The field's list of the format file is its working settings; while the
  // format's fields may change the control shows it as the native list,
  // otherwise it keeps a copy of its own.
  struct Case {
    const char16_t* formatName;
    int entry;
    int kind;
    bool native;
    int16_t number;
  };
  for (const Case& c : {Case{u"", 2, formats::kOptionCheckBoxes, true, 3},
                        Case{u"Summary", 3, formats::kOptionComboBox, false, 4}}) {
    SCOPED_TRACE(c.native ? "full definition" : "alternative format");
    editor_.formatName = c.formatName;
    FEDField* f = namedField(c.number, c.native ? "COLOUR" : "SHADE", {2, 2, 12, 3});
    constexpr char kList[] = "R=Red G=Green B=Blue";
    // The terminating zero is left out: the text has 20 characters and sizeof gives 21.
    f->viewSettings = GlobalFromBytes(kList, sizeof kList - 1);
    ThingUse(kThingGlobal, reinterpret_cast<ThingHandle>(f->viewSettings));
    FEDObject* result = run(f, kFieldCaption, [&c](WindowHandle page) {
      EXPECT_EQ(chosen(page), 0);
      choose(page, c.entry);
      pressLater(kFieldCaption, kIdOk);
    });
    ASSERT_EQ(result, f);
    auto* control = dynamic_cast<formats::OptionListControl*>(f->fieldControl.get());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->kind(), c.kind);
    EXPECT_EQ(control->listIsNative(), c.native);
    // R, G and B make three options; labels count from 0, so 1 is Green.
    EXPECT_EQ(control->optionCount(), 3);
    EXPECT_EQ(control->shownLabel(1), u"Green");
  }
}

}  // namespace
}  // namespace norvane::designer
