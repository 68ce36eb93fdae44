/*
 * Runs real sheets over fixture dialogs and checks the page order, the focus after a button update
 * and what a refused apply does. A sheet's `run` returns only once the sheet is closed, so each
 * test queues its button presses with `Later` before calling it. Those steps read page windows,
 * which exist only while the sheet is up, and end by closing the sheet. What they observe goes
 * into statics, `g_shown` or page counters, and is compared after `run` has returned.
 */
#include "Client/Program/Source/ui/Wizards.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/ui/SheetTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace sheet_test;

// Dialog ids in the order their pages became active. Shared by all rows of the order test, so each
// row clears it before its wizard runs.
std::vector<std::uint32_t> g_shown;

// A page that goes on to the page after it in the sheet's order.
class OrderPage : public WizardPage {
 public:
  OrderPage(Wizard* wizard, std::uint32_t id) : WizardPage(wizard, id, 0) {}
  intptr_t dialogProc(WindowHandle, std::uint32_t message, WParam, LParam) override {
    if (message == WizardFocusMessage()) ++focusMessages;
    return message == kMsgInitDialog ? 1 : 0;
  }
  // 0 is passed on unchanged as a page reference and means the following page in the sheet's
  // order, so the test sees the order the wizard built.
  int nextPageId() override { return 0; }
  int previousPageId() override { return -1; }
  void onSetActive() override { g_shown.push_back(dialogId); }
  int focusMessages = 0;
};

struct WizardRow {
  const char* name;
  std::uint32_t start;
  std::vector<std::uint32_t> shown;
};

TEST(Wizard, PagesAreListedNewestFirstAndTheStartPageIsFoundByItsId) {
  const WizardRow rows[] = {
      {"start at C", kPageC, {kPageC, kPageB, kPageA}},
      {"start at B", kPageB, {kPageB, kPageA}},
      {"unknown start shows the first page", 999, {kPageC, kPageB, kPageA}},
  };
  for (const WizardRow& row : rows) {
    SCOPED_TRACE(row.name);
    FixtureDialogs fixtures;
    Wizard wizard;
    OrderPage a(&wizard, kPageA);
    OrderPage b(&wizard, kPageB);
    OrderPage c(&wizard, kPageC);
    EXPECT_EQ(wizard.pageCount(), 3);
    EXPECT_EQ(wizard.firstPage, &c);
    g_shown.clear();
    // The start page is shown without a press: three expected pages need two presses of Next.
    const int steps = static_cast<int>(row.shown.size()) - 1;
    Later([&wizard, steps] {
      // At this point only the start page has a window. Starting at B, page C has none, so the
      // search moves on to B. That page serves for every press, even after the sheet has gone on
      // to another.
      WizardPage* any = wizard.firstPage;
      while (any->window == 0) any = any->nextInList;
      for (int i = 0; i < steps; ++i) any->pressNext();
      any->pressCancel();
    });
    EXPECT_EQ(wizard.run(0, 0, row.start), 0);
    EXPECT_EQ(g_shown, row.shown);
  }
}

TEST(Wizard, AfterUpdateButtonsAnEditKeepsTheFocusAndItsSelection) {
  FixtureDialogs fixtures;
  Wizard wizard;
  OrderPage c(&wizard, kPageC);
  static WindowHandle edit;
  static LResult selection;
  static WindowHandle focus;
  Later([&c] {
    edit = GetDlgItem(c.window, kPageC + 1);
    SetWindowText(edit, std::u16string_view(u"abcdef"));
    SetFocus(edit);
    SendMessage(edit, kEmSetSel, 1, 4);
    c.updateButtons();
    // Two further turns pass before the focus is read, so that the focus message, counted once
    // below, has been handled by then.
    Later([&c] {
      Later([&c] {
        focus = GetFocus();
        selection = SendMessage(edit, kEmGetSel, 0, 0);
        c.pressCancel();
      });
    });
  });
  wizard.run(0, 0, kPageC);
  EXPECT_EQ(c.focusMessages, 1);
  EXPECT_EQ(focus, edit);
  // The selection comes back packed, start in the low word and end in the high word: 1 and 4 mean
  // "bcd" is still selected.
  EXPECT_EQ(LowWord(static_cast<uintptr_t>(selection)), 1u);
  EXPECT_EQ(HighWord(static_cast<uintptr_t>(selection)), 4u);
}

class ApplyPage : public PropPage {
 public:
  ApplyPage(PropSheet* sheet, std::uint32_t id) : PropPage(sheet, id, 0) {}
  bool apply() override {
    ++applies;
    return accept;
  }
  bool accept = false;
  int applies = 0;
};

TEST(PropSheet, APageWhoseApplyRefusesKeepsTheSheetOpenOnThatPage) {
  FixtureDialogs fixtures;
  PropSheet sheet;
  ApplyPage general(&sheet, kGeneralPage);
  ApplyPage second(&sheet, kSecondPage);
  // Only the first page can now hold the sheet open.
  second.accept = true;
  EXPECT_EQ(sheet.firstPage, &general);
  static bool openAfterRefusal;
  static WindowHandle pageAfterRefusal;
  Later([&general] {
    WindowHandle window = GetParent(general.window);
    PostLocalMessage(window, kPsmPressButton, kPsbtnOk, 0);
    // Queued after the posted OK, so the state is read once the refusal has happened. The second
    // OK is then accepted, which makes two applies for this page.
    Later([&general, window] {
      openAfterRefusal = IsWindow(window) && IsWindowVisible(window);
      pageAfterRefusal =
          static_cast<WindowHandle>(SendMessage(window, kPsmGetCurrentPageHwnd, 0, 0));
      general.accept = true;
      PostLocalMessage(window, kPsmPressButton, kPsbtnOk, 0);
    });
  });
  EXPECT_EQ(sheet.run(0, 0, kGeneralPage), 1);
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(pageAfterRefusal, general.window);
  EXPECT_EQ(general.applies, 2);
}

}  // namespace
}  // namespace norvane
