// The Options command of the client as InstallClient wires it, with its
// frame and a record window on the real engine: Larger toolbar buttons
// grow the toolbar at once, a separate Record menu stands in the editing
// bar at the next edit, and both are there again after the frame is made
// anew from the stored settings.
#include <gtest/gtest.h>

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/menus/FrameMenus.h"
#include "Client/Program/Source/frame/options/OptionsSheet.h"
#include "Client/Program/Source/frame/toolbar/FormatSetMaker.h"
#include "Client/Program/Source/frame/toolbar/Toolbar.h"
#include "Client/Program/Source/program/ClientOpenRoadTestSupport.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr int kSaveRecordCommand = 40005;
constexpr int kOptionsCommand = 118;

class OptionsRoad : public ClientOnSample {
 protected:
  const char* rows() const override { return "title,notes\nfirst,one\nsecond,two\n"; }
  void TearDown() override {
    SetLargeButtons(0);
    SetPromoteMenus(0);
    ResetMenuPromotion();
    ForgetUserInterfaceSettings();
    ClientOnSample::TearDown();
  }
  // The Record menu of the editing bar: the popup after File that holds
  // Save Record; null when File still holds it.
  static MenuHandle recordMenu() {
    MenuHandle bar = TheFrame().menuEditing;
    const int file = FindSubmenuPosition(bar, kPopupEditingFile);
    if (file < 0) return nullptr;
    MenuHandle next = GetSubMenu(bar, file + 1);
    return next != nullptr && FindMenuItemById(next, kSaveRecordCommand) >= 0 ? next : nullptr;
  }
  static int mdiTop() {
    Rect r;
    GetChildRect(TheFrame().mdiClient, &r);
    return r.top;
  }
};

TEST_F(OptionsRoad, LargerButtonsAndASeparateRecordMenuTakeEffectAndLastBeyondTheFrame) {
  RegisterToolkitControlClasses();
  InstallFormatSetMaker();
  FrameAutomation automation;
  ScopedNeighbour<AutomationServices> installed(&automation);
  Startup().readyFlag = true;
  PerWindow* window = open();
  ASSERT_NE(window, nullptr);
  paint();
  const int before = TheFrame().toolbarHeight;
  ASSERT_GT(before, 0);
  EXPECT_EQ(recordMenu(), nullptr);

  dialogtest::Script script(
      {{[] { return dialogtest::TopWindow(u"Norvane Options") != 0; },
        [] {
          NorvaneSheet* sheet = SheetOfWindow(dialogtest::TopWindow(u"Norvane Options"));
          WindowHandle general = sheet->pages[0].window;
          SendDlgItemMessage(general, 104, kBmClick, 0, 0);
          ASSERT_TRUE(SelectSheetTab(sheet->tabStrip, 2));
          SendDlgItemMessage(sheet->pages[2].window, 1181, kBmClick, 0, 0);
          PostLocalMessage(sheet->window, kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
        }}});
  SendMessage(frame_, kMsgCommand, kOptionsCommand, 0);
  ASSERT_TRUE(script.finished());
  const int after = TheFrame().toolbarHeight;
  EXPECT_EQ(FrameToolbar().sizeFactor(), 2);
  EXPECT_GT(after, before * 3 / 2) << "before " << before << ", after " << after;
  EXPECT_EQ(mdiTop(), after) << "the record windows' area moved down at once";
  ASSERT_NE(recordMenu(), nullptr) << "the editing bar carries the Record menu";

  enterEditMode(window);
  EXPECT_TRUE(PumpUntil([&] { return GetMenu(frame_) == TheFrame().menuEditing; }));
  EXPECT_NE(recordMenu(), nullptr);
  PerWindow::leaveEditMode(window);
  paint();

  // The client ends (its shut-down stores the menu promotion) and the
  // frame is made anew from the settings as they are stored.
  SaveMenuPromotion();
  DestroyWindow(frame_);
  ui_test::Pump();
  ForgetUserInterfaceSettings();
  ResetMenuPromotion();
  EXPECT_EQ(GetLargeButtons(), 1u);
  EXPECT_NE(GetPromoteMenus() & kPromoteRecordMenu, 0u);
  frame_ = CreateFrameWindow();
  ASSERT_NE(frame_, 0u);
  MoveWindow(frame_, 0, 0, 800, 600, false);
  ShowWindow(frame_, kSwShowNormal);
  ui_test::Pump();
  EXPECT_EQ(TheFrame().toolbarHeight, after);
  EXPECT_NE(recordMenu(), nullptr);
  Startup().readyFlag = false;
  RemoveFormatSetMaker();
}

}  // namespace
}  // namespace norvane::windows
