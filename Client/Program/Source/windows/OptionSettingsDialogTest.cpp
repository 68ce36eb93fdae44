/*
 * These tests run the real modal dialogs and play the user through a script. Each script step
 * pairs a condition, usually that a dialog with a given caption is on top, with the action to take
 * then. The script has to exist before the dialog is opened, because the opening call returns only
 * once the dialog has closed. What the steps saw is kept in locals and checked afterwards,
 * together with the state of the control.
 */
#include "Client/Program/Source/windows/OptionSettingsDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/BarcodeFieldControl.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

// One byte for each character, which suits the plain ASCII lists used here.
std::vector<std::uint8_t> ListBytes(const std::string& text) { return {text.begin(), text.end()}; }

bool OptionEditReadOnly(WindowHandle dialog, int id) {
  // Read from the window style, where the edit keeps the state that showList sets by message.
  return (GetWindowLongPtr(GetDlgItem(dialog, id), kGwlStyle) & kEsReadOnly) != 0;
}

// A click on the check box: it changes its state, then tells the dialog.
void ClickOptionCheckBox(WindowHandle dialog, int id) {
  const WindowHandle button = GetDlgItem(dialog, id);
  // The dialog reads the check state while it handles the click, so with the two steps swapped it
  // would show the wrong list.
  SendMessage(button, kBmSetCheck, SendMessage(button, kBmGetCheck, 0, 0) != 0 ? 0 : 1, 0);
  Press(dialog, id);
}

class OptionSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    const std::vector<std::uint8_t> own = ListBytes("A B");
    // The control starts with two typed options, A and B, so a change to another list can be seen.
    ASSERT_TRUE(control_.parse(own.data(), own.size()));
  }
  formats::OptionListControl control_{formats::kOptionCheckBoxes, nullptr, 2};
  const std::vector<std::uint8_t> native_ = ListBytes("Y=Yes N=No");
};

TEST_F(OptionSettings, SameAsNativeShowsTheNativeListAndOkTakesATypedList) {
  std::u16string shown;
  std::u16string nativeShown;
  // The flags start at the opposite of what is expected, so a step that never ran cannot pass for
  // a good result.
  bool ownReadOnly = true;
  bool nativeReadOnly = false;
  Script script({{[] { return TopWindow(u"Checkboxes") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Checkboxes");
                    shown = GetDlgItemText(box, kOptionListEdit);
                    ownReadOnly = OptionEditReadOnly(box, kOptionListEdit);
                    ClickOptionCheckBox(box, kOptionSameAsNative);
                    nativeShown = GetDlgItemText(box, kOptionListEdit);
                    nativeReadOnly = OptionEditReadOnly(box, kOptionListEdit);
                    // Clears the box again, which makes the edit writable and lets OK take the
                    // typed text instead of the native list.
                    ClickOptionCheckBox(box, kOptionSameAsNative);
                    SetDlgItemText(box, kOptionListEdit, u"P=Packed_one Q");
                    // kBmSetCheck changes only the button it is sent to, unlike a real click in a
                    // group, so the old choice is cleared by hand.
                    SendMessage(GetDlgItem(box, kOptionPacked), kBmSetCheck, 0, 0);
                    SendMessage(GetDlgItem(box, kOptionPacked + 1), kBmSetCheck, 1, 0);
                    Press(box, kIdOk);
                  }}});
  EXPECT_TRUE(EditOptionSettings(&control_, 0, &native_, true));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(shown, u"A B");
  EXPECT_FALSE(ownReadOnly);
  EXPECT_EQ(nativeShown, u"Y=Yes N=No");
  EXPECT_TRUE(nativeReadOnly);
  ASSERT_EQ(control_.optionCount(), 2);
  // The list "P=Packed_one Q" splits at the blank into two options. The underscore in the first
  // label is shown as a blank, and Q, written without a label, still has its code.
  EXPECT_EQ(control_.shownLabel(0), u"Packed one");
  EXPECT_EQ(control_.optionCode(1), u"Q");
  EXPECT_FALSE(control_.listIsNative());
  EXPECT_EQ(control_.layout(), formats::kOptionsTable);
}

TEST_F(OptionSettings, OkWithSameAsNativeTakesTheNativeList) {
  Script script({{[] { return TopWindow(u"Checkboxes") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Checkboxes");
                    ClickOptionCheckBox(box, kOptionSameAsNative);
                    Press(box, kIdOk);
                  }}});
  EXPECT_TRUE(EditOptionSettings(&control_, 0, &native_, true));
  EXPECT_TRUE(control_.listIsNative());
  ASSERT_EQ(control_.optionCount(), 2);
  // Both lists have two options, so the count alone proves nothing; the code Y can only come from
  // the native list.
  EXPECT_EQ(control_.optionCode(0), u"Y");
}

// The two cases differ in the arguments: a null list with nativePossible true greys the box, while
// nativePossible false removes it even though a native list is passed.
TEST_F(OptionSettings, WithoutANativeListTheCheckBoxIsGreyedOrGone) {
  bool enabled = true;
  bool present = true;
  Script script({{[] { return TopWindow(u"Checkboxes") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Checkboxes");
                    enabled = IsWindowEnabled(GetDlgItem(box, kOptionSameAsNative));
                    Press(box, kIdCancel);
                  }},
                 {[] { return TopWindow(u"Checkboxes") == 0 && TopWindow(u"Drop-Down") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Drop-Down");
                    present = GetDlgItem(box, kOptionSameAsNative) != 0;
                    Press(box, kIdCancel);
                  }}});
  EXPECT_FALSE(EditOptionSettings(&control_, 0, nullptr, true));
  formats::OptionListControl dropDown(formats::kOptionComboBox, nullptr, 2);
  EXPECT_FALSE(EditOptionSettings(&dropDown, 0, &native_, false));
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(enabled) << "no native list";
  EXPECT_FALSE(present) << "the field can have none";
  EXPECT_EQ(control_.optionCount(), 2) << "Cancel keeps the list";
}

// The designer reaches the dialogs through the controls' own editSettings:
// the field's settings block is its native list, which full definition
// mode edits itself (no "Same as native", the typed list given back).
TEST_F(OptionSettings, TheControlsOpenTheirDialogsOnceInstalled) {
  formats::BarcodeFieldControl* barcode =
      formats::CreateBarcodeFieldControl("Barcode", nullptr, 0, nullptr, 3);
  ASSERT_NE(barcode, nullptr);
  // The native list travels as a global memory block here. It stays the test's own and is freed at
  // the end.
  HGLOBAL nativeBlock = GlobalFromBytes(native_.data(), native_.size());
  HGLOBAL changed = nullptr;
  EXPECT_FALSE(control_.editSettings(0, nativeBlock, false, &changed)) << "nothing installed";

  InstallFieldControlDialogs();
  std::u16string offered;
  bool sameInFull = true;
  // The three steps match the three successful editSettings calls below, in order. The Checkboxes
  // dialog comes up twice, first outside full definition mode and then in it.
  Script script({{[] { return TopWindow(u"Barcode Format") != 0; },
                  [] { Press(TopWindow(u"Barcode Format"), kIdOk); }},
                 {[] { return TopWindow(u"Checkboxes") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Checkboxes");
                    ClickOptionCheckBox(box, kOptionSameAsNative);
                    offered = GetDlgItemText(box, kOptionListEdit);
                    Press(box, kIdOk);
                  }},
                 {[] { return TopWindow(u"Checkboxes") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Checkboxes");
                    sameInFull = GetDlgItem(box, kOptionSameAsNative) != 0;
                    SetDlgItemText(box, kOptionListEdit, u"K L");
                    Press(box, kIdOk);
                  }}});
  EXPECT_TRUE(barcode->hasSettings());
  EXPECT_TRUE(barcode->editSettings(0, nullptr, true, &changed));
  EXPECT_EQ(changed, nullptr) << "a barcode keeps its settings itself";

  // Outside full definition mode the native list is only referred to: the control is marked as
  // native and no new block comes back.
  EXPECT_TRUE(control_.editSettings(0, nativeBlock, false, &changed));
  EXPECT_EQ(offered, u"Y=Yes N=No");
  EXPECT_TRUE(control_.listIsNative());
  EXPECT_EQ(changed, nullptr);

  // In full definition mode the check box is gone, and the typed list comes back in a new block
  // that the caller has to free.
  EXPECT_TRUE(control_.editSettings(0, nativeBlock, true, &changed));
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(sameInFull);
  ASSERT_NE(changed, nullptr);
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(changed));
  EXPECT_EQ(std::string(bytes, bytes + GlobalSize(changed)), "K L");
  GlobalUnlock(changed);
  GlobalFree(changed);
  GlobalFree(nativeBlock);
  // The editor is installed for the whole process, so it is taken out again. The check for
  // "nothing installed" above would otherwise fail when the test is repeated in one run.
  formats::InstallFieldControlSettingsEditor(nullptr);
  barcode->release();
}

}  // namespace
}  // namespace norvane::windows
