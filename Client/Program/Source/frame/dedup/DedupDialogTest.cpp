/*
 * Drives the dialog through its window messages, without a modal loop. The fixture creates the
 * window over a small field table, and its helpers set a control's state and then send the
 * notification a user's action would cause. The tests then compare the dialog's entries and ticks
 * with what the controls show, down to painted pixels and focus, and check what reaches the
 * command on OK.
 */
#include "Client/Program/Source/frame/dedup/DedupDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Client/Program/Source/frame/dedup/DedupCommand.h"
#include "Client/Program/Source/frame/dedup/DedupFields.h"
#include "Client/Program/Source/search/SequenceTestSupport.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using selection::testing_support::FieldTable;

class DedupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    command_ = new DedupCommand(&fields_, nullptr, nullptr);
    dialog_ = std::make_unique<DedupDialog>(command_);
    // Creating the window runs init, so each test starts with filled lists.
    ASSERT_NE(CreateDialogObjectW(IDDLG_DEDUP, 0, dialog_.get()), 0u);
  }
  void TearDown() override {
    // The window goes first because its messages are handled by the dialog object, and the dialog
    // goes before the command it points to.
    if (dialog_->window != 0) DestroyWindow(dialog_->window);
    dialog_.reset();
    command_->Release();
  }
  void press(int control, std::uint32_t code = kBnClicked) {
    // Packs the code into the high word and the control into the low word, as dialogProc unpacks
    // them. lParam can be 0 because the command branch does not read it.
    SendMessage(dialog_->window, kMsgCommand, (static_cast<WParam>(code) << 16) | control, 0);
  }
  void addAvailable(int row) {
    SendDlgItemMessage(dialog_->window, kDedupAvailable, kLbSetCurSel, static_cast<WParam>(row), 0);
    press(kDedupAdd);
  }
  void selectChosen(const std::vector<int>& rows) {
    // Row -1 addresses all rows, so the old selection is cleared before the given rows are
    // selected.
    SendDlgItemMessage(dialog_->window, kDedupChosen, kLbSetSel, 0, -1);
    for (int row : rows)
      SendDlgItemMessage(dialog_->window, kDedupChosen, kLbSetSel, 1, static_cast<LParam>(row));
    // Sent by hand, as it is this notification that makes the dialog reload the match group.
    press(kDedupChosen, kLbnSelChange);
  }
  bool enabled(int control) { return IsWindowEnabled(GetDlgItem(dialog_->window, control)); }
  // The dark pixels the dialog draws in the mark column of an available
  // field's row.
  int markInk(int row) {
    // Sends the dialog a draw request for one row into a bitmap of its own, so the result does not
    // depend on the window being visible.
    const DcHandle dc = CreateCompatibleDC(0);
    const GdiHandle bitmap = CreateCompatibleBitmap(dc, 160, 16);
    const GdiHandle previous = SelectObject(dc, bitmap);
    DrawItemInfo draw;
    draw.controlType = kOdtListBox;
    draw.controlId = kDedupAvailable;
    draw.itemId = static_cast<std::uint32_t>(row);
    draw.itemAction = kOdaDrawEntire;
    draw.dc = static_cast<std::uint32_t>(dc);
    draw.area = Rect{0, 0, 160, 16};
    SendMessage(dialog_->window, kMsgDrawItem, kDedupAvailable, reinterpret_cast<LParam>(&draw));
    int ink = 0;
    for (int y = 0; y < 16; ++y) {
      // Only the first 14 columns are read, which keeps the field's name out of the count.
      for (int x = 0; x < 14; ++x) {
        const ColorRef pixel = GetPixel(dc, x, y);
        // The comparison binds more loosely than the additions, so each pixel adds 0 or 1. A pixel
        // is dark when its three channels sum to less than 384: black gives 0 and counts, white
        // gives 765 and does not.
        ink += (pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF) < 384;
      }
    }
    // The bitmap has to be selected out of the context before it can be deleted.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ink;
  }
  void typeFuzziness(const char16_t* text) {
    SetDlgItemText(dialog_->window, kDedupFuzziness, text);
    // If setting the text has already raised this notification, the second one parses the same
    // text and stores the same numbers.
    press(kDedupFuzziness, kEnChange);
  }

  // Outlives the command and the dialog, which are gone by the end of TearDown.
  FieldTable fields_;
  DedupCommand* command_ = nullptr;
  std::unique_ptr<DedupDialog> dialog_;
};

TEST_F(DedupDialogTest, OpensWithTheFieldsNothingChosenAndAnAdjacencyOfOne) {
  EXPECT_EQ(dialog_->available(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(SendDlgItemMessage(dialog_->window, kDedupAvailable, kLbGetCurSel, 0, 0), 0);
  EXPECT_EQ(SendDlgItemMessage(dialog_->window, kDedupAdjacency, kCbGetCurSel, 0, 0), 0);
  EXPECT_EQ(GetDlgItemText(dialog_->window, kDedupFuzziness), u"0");
  // OK needs at least one entry, and the match controls need exactly one selected.
  EXPECT_FALSE(enabled(kIdOk));
  EXPECT_TRUE(enabled(kDedupAdd));
  EXPECT_FALSE(enabled(kDedupRemove));
  EXPECT_FALSE(enabled(kDedupRemoveAll));
  EXPECT_FALSE(enabled(kDedupMatchGroup));
  EXPECT_FALSE(enabled(kDedupFuzziness));
}

TEST_F(DedupDialogTest, AddRemoveAndRemoveAllKeepTheListsAndTicksInStep) {
  addAvailable(0);
  addAvailable(0);  // already there
  addAvailable(2);
  EXPECT_EQ(dialog_->entries(), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(dialog_->ticked(), (std::vector<bool>{true, false, true}));
  // Each add leaves just the new row selected, here row 1.
  EXPECT_EQ(SendDlgItemMessage(dialog_->window, kDedupChosen, kLbGetSelCount, 0, 0), 1);
  EXPECT_EQ(SendDlgItemMessage(dialog_->window, kDedupChosen, kLbGetSel, 1, 0), 1);
  EXPECT_TRUE(enabled(kIdOk));
  addAvailable(1);
  // Every field chosen: nothing more to add.
  EXPECT_FALSE(enabled(kDedupAdd));
  // The entries are now 1, 3, 2 in order of adding, so rows 0 and 2 are fields 1 and 2, and field
  // 3 is left after the removal.
  selectChosen({0, 2});
  EXPECT_FALSE(enabled(kDedupMatchGroup));
  press(kDedupRemove);
  EXPECT_EQ(dialog_->entries(), std::vector<std::uint32_t>{3});
  EXPECT_EQ(dialog_->ticked(), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(enabled(kDedupAdd));
  // The surviving row was not selected, so there is nothing to remove.
  EXPECT_FALSE(enabled(kDedupRemove));
  press(kDedupRemoveAll);
  EXPECT_TRUE(dialog_->entries().empty());
  EXPECT_EQ(dialog_->ticked(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(enabled(kIdOk));
  EXPECT_FALSE(enabled(kDedupRemoveAll));
}

TEST_F(DedupDialogTest, AChosenFieldIsTickedInTheAvailableList) {
  // Counted before the add as a baseline. Row 0 is checked afterwards to show that only the chosen
  // field gets a mark.
  EXPECT_EQ(markInk(1), 0);
  addAvailable(1);
  EXPECT_GT(markInk(1), 0);
  EXPECT_EQ(markInk(0), 0);
  press(kDedupRemoveAll);
  EXPECT_EQ(markInk(1), 0);
}

TEST_F(DedupDialogTest, TheMatchGroupEditsTheOneSelectedEntry) {
  addAvailable(0);
  addAvailable(1);
  selectChosen({0});
  EXPECT_TRUE(enabled(kDedupMatchGroup));
  EXPECT_EQ(GetDlgItemText(dialog_->window, kDedupMatchGroup), u"Title");
  // The box is set first because the dialog reads its state when the click arrives.
  SendDlgItemMessage(dialog_->window, kDedupMatchCaseBox, kBmSetCheck, 1, 0);
  press(kDedupMatchCaseBox);
  // Spaces around the plus are accepted here. The two refused texts that follow must leave M = 2
  // and N = 7 in place.
  typeFuzziness(u"2 + 7");
  typeFuzziness(u"51");     // above 50: ignored
  typeFuzziness(u"1+2+3");  // ignored too
  EXPECT_EQ(dialog_->entries()[0], WithDedupFuzziness(1 | kDedupMatchCase, 2, 7));
  // The other entry shows its own settings, the first its again.
  selectChosen({1});
  EXPECT_EQ(GetDlgItemText(dialog_->window, kDedupFuzziness), u"0");
  EXPECT_EQ(SendDlgItemMessage(dialog_->window, kDedupMatchCaseBox, kBmGetCheck, 0, 0), 0);
  typeFuzziness(u"4");
  selectChosen({0});
  EXPECT_EQ(GetDlgItemText(dialog_->window, kDedupFuzziness), u"2+7");
  EXPECT_EQ(SendDlgItemMessage(dialog_->window, kDedupMatchCaseBox, kBmGetCheck, 0, 0), 1);
  // Field 2 with a single number: M stays 0 and N is 4.
  EXPECT_EQ(dialog_->entries()[1], WithDedupFuzziness(2, 0, 4));

  // Row 3 of the choices 1, 2, 5, 10 is the 10 expected below.
  SendDlgItemMessage(dialog_->window, kDedupAdjacency, kCbSetCurSel, 3, 0);
  press(kIdOk);
  EXPECT_EQ(command_->fieldSpecs(), dialog_->entries());
  EXPECT_EQ(command_->adjacency(), 10u);
}

TEST_F(DedupDialogTest, FocusLeavesAControlThatBecomesDisabled) {
  // The window is shown and its messages are pumped so that its controls can take the focus.
  ShowWindow(dialog_->window, kSwShowNormal);
  ui_test::Pump();
  addAvailable(0);
  SetFocus(GetDlgItem(dialog_->window, kDedupRemove));
  // Removing the only entry disables Remove, and Add takes the focus.
  press(kDedupRemove);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog_->window, kDedupAdd));
  addAvailable(0);
  addAvailable(1);
  // The third add uses up the fields and disables Add, which still had the focus. Remove is
  // enabled because the new entry is selected.
  addAvailable(2);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog_->window, kDedupRemove));
}

}  // namespace
}  // namespace norvane
