// The keyboard of a property sheet: its pages' controls stand in its own
// tab order and mnemonics, between the tabs and the buttons.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Platform/ui/Dialog.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr uint32_t kMsgNextStep = kMsgUser + 50;
constexpr int kPageEdit = 301;
constexpr int kPageCheck = 302;

// The steps run one by one from the sheet's own loop, each posted after the
// keys of the one before, so that the loop has handled those first.
std::vector<std::function<void()>>* g_steps = nullptr;
size_t g_nextStep = 0;
WindowHandle g_stepper = 0;
WindowHandle g_sheet = 0;
std::vector<uint32_t>* g_pageNotices = nullptr;

LResult stepperProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNextStep && g_steps != nullptr && g_nextStep < g_steps->size()) {
    (*g_steps)[g_nextStep++]();
    PostLocalMessage(g_stepper, kMsgNextStep, 0, 0);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

intptr_t pageProc(WindowHandle, uint32_t message, WParam, LParam lParam) {
  if (message == kMsgNotify && g_pageNotices != nullptr)
    g_pageNotices->push_back(reinterpret_cast<const NotifyHeader*>(lParam)->code);
  return 0;
}

int sheetCallback(WindowHandle sheet, int code, LParam) {
  if (code == kPscbInitialized) {
    g_sheet = sheet;
    PostLocalMessage(g_stepper, kMsgNextStep, 0, 0);
  }
  return 0;
}

int focusId() { return GetDlgCtrlID(GetFocus()); }

void pressKey(uint32_t message, WParam key) { PostLocalMessage(GetFocus(), message, key, 0); }

TEST(PropertySheetKeys, TabAndMnemonicsWalkFromAPageToTheSheetsButtons) {
  ui_test::EnsureUiThread();
  const PlatformStatus s = RegisterClass(WindowClass{"SheetKeysStepper", stepperProc, 0});
  ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
  g_stepper = CreateWindowEx(0, "SheetKeysStepper", "", 0, 0, 0, 0, 0, 0, 0, nullptr);
  ui_test::TemplateWriter w(false);
  w.header(kWsChild | kDsSetFont, 2, 0, 0, 160, 60, u"Page", 8, u"MS Shell Dlg");
  w.item(kWsChild | kWsVisible | kWsTabStop | kWsBorder, 5, 5, 80, 14, kPageEdit,
         ui_test::kAtomEdit, u"", u"");
  w.item(kWsChild | kWsVisible | kWsTabStop | kBsAutoCheckBox, 5, 24, 80, 12, kPageCheck,
         ui_test::kAtomButton, u"", u"&Keep");
  const std::string bytes = w.bytes();
  PropSheetPage page;
  page.flags = kPspDlgIndirect;
  page.templateRef = reinterpret_cast<uintptr_t>(bytes.data());
  page.templateSize = bytes.size();
  page.proc = pageProc;
  PropSheetHeader header;
  header.flags = kPshPropSheetPage | kPshUseCallback;
  header.caption = u"Keys";
  header.pageCount = 1;
  header.pages = &page;
  header.callback = sheetCallback;

  std::vector<int> focus;  // where the focus was after each step's keys
  std::vector<uint32_t> notices;
  std::vector<std::function<void()>> steps = {
      [] { pressKey(kMsgKeyDown, kVkTab); },
      [&] {
        focus.push_back(focusId());
        pressKey(kMsgKeyDown, kVkTab);  // from the page's last control
      },
      [&] {
        focus.push_back(focusId());
        SendMessage(g_sheet, kMsgNextDlgCtl, 1, 0);  // back into the page
        focus.push_back(focusId());
        const auto page =
            static_cast<WindowHandle>(SendMessage(g_sheet, kPsmGetCurrentPageHwnd, 0, 0));
        SetFocus(GetDlgItem(page, kPageEdit));
        notices.clear();
        pressKey(kMsgSysChar, u'a');  // Alt+A: the sheet's Apply, from inside the page
      },
      [&] {
        focus.push_back(focusId());
        pressKey(kMsgSysChar, u'k');  // Alt+K: the page's own check box
      },
      [&] {
        focus.push_back(focusId());
        PostLocalMessage(g_sheet, kMsgCommand, MakeWParam(kIdCancel, kBnClicked), 0);
      },
  };
  g_steps = &steps;
  g_nextStep = 0;
  g_pageNotices = &notices;
  PropertySheet(header);
  g_steps = nullptr;
  g_pageNotices = nullptr;
  DestroyWindow(g_stepper);
  ASSERT_EQ(focus.size(), 5u);
  EXPECT_EQ(focus[0], kPageCheck);
  EXPECT_EQ(focus[1], kIdOk) << "Tab from the page's last control reaches OK";
  EXPECT_EQ(focus[2], kPageCheck) << "Shift+Tab from OK goes back into the page";
  EXPECT_EQ(focus[4], kPageCheck) << "a page's mnemonic is found from the sheet's keyboard";
  EXPECT_NE(std::find(notices.begin(), notices.end(), kPsnApply), notices.end())
      << "Alt+A pressed Apply from inside the page";
}

}  // namespace
}  // namespace norvane
