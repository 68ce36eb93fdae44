// The Appearance sheet over a window that records the font sets message
// 1063 brings it.
#include "Client/Program/Source/frame/options/AppearanceSheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using dialogtest::Script;
using dialogtest::TopWindow;

constexpr char16_t kAppearanceCaption[] = u"Appearance";

// One kRecordSetFontSet message as the window got it. The style is copied while the message is
// handled, because the sheet drops its own reference to a new set right after sending. The set
// pointer is kept for comparing addresses, not for reading later.
struct Received {
  WParam why;
  FontSetDescription style;
  const FontSet* set;
};
std::vector<Received> g_received;

LResult recordingProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kRecordSetFontSet) {
    Received r{wParam, {}, reinterpret_cast<const FontSet*>(lParam)};
    // With wParam 0 the lParam is not read as a font set, and the recorded style stays
    // zero-initialised.
    if (wParam != 0 && r.set != nullptr) FontSet::getDescription(r.set, &r.style);
    g_received.push_back(r);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Gives each test its own recording window, a default font set whose one reference the fixture
// holds, and an empty record. The remembered font choice is forgotten before and after, so the
// tests do not depend on the order they run in.
class AppearanceSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterSheetClasses();
    RegisterAppearanceClasses();
    RegisterClassOnce(WindowClass{"AppearanceTestWindow", &recordingProc, 1});
    window_ = CreateWindow("AppearanceTestWindow", "record window", nullptr);
    ASSERT_NE(window_, 0u);
    set_ = CreateFontSet(0, DefaultFontSetDescription(), false);
    ASSERT_NE(set_, nullptr);
    g_received.clear();
    ForgetAppearanceChoice();
  }
  void TearDown() override {
    FontSet::release(set_);
    DestroyWindow(window_);
    ForgetAppearanceChoice();
  }
  // Finds the sheet by its caption and gives the window of its current page, or 0 while there is
  // no sheet or no page yet. The script in run waits for a non-zero result.
  static WindowHandle page() {
    NorvaneSheet* sheet = SheetOfWindow(TopWindow(kAppearanceCaption));
    return sheet != nullptr && sheet->currentPage >= 0 ? sheet->pages[sheet->currentPage].window
                                                       : 0;
  }
  // ShowAppearanceSheet returns only when the sheet closes, so the script is set up before the
  // call: once the page exists it runs act and then posts the click on the button. Posting lets
  // the step finish before the sheet handles the click.
  int run(std::function<void(WindowHandle)> act, int button) {
    Script script({{[] { return page() != 0; },
                    [act, button] {
                      act(page());
                      PostLocalMessage(TopWindow(kAppearanceCaption), kMsgCommand,
                                       MakeWParam(static_cast<std::uint32_t>(button), kBnClicked),
                                       0);
                    }}});
    const int result = ShowAppearanceSheet(window_, &flags_, set_);
    EXPECT_TRUE(script.finished());
    return result;
  }
  static void bold(WindowHandle page) { SendDlgItemMessage(page, kBoldButton, kBmClick, 0, 0); }

  uitest::LibraryStrings strings_;
  WindowHandle window_ = 0;
  FontSet* set_ = nullptr;
  std::uint32_t flags_ = 0;
};

TEST_F(AppearanceSheetTest, OkWithoutAChangeSendsNothing) {
  EXPECT_EQ(run([](WindowHandle) {}, kIdOk), 1);
  EXPECT_TRUE(g_received.empty());
  EXPECT_EQ(flags_, 0u);
}

TEST_F(AppearanceSheetTest, OkWithAChangeSendsTheEditedStyleAndMarksTheWindow) {
  // The count already includes the fixture's reference, so an equal count afterwards shows that
  // the sheet's addRef was matched by a release.
  const int before = set_->refCount;
  EXPECT_EQ(run(&bold, kIdOk), 1);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].why, kFontSetFromSheet);
  EXPECT_NE(g_received[0].set, set_) << "a set made from the edited style";
  EXPECT_NE(
      std::memcmp(&g_received[0].style, &DefaultFontSetDescription(), sizeof(FontSetDescription)),
      0);
  EXPECT_EQ(flags_, kViewAppearanceChanged);
  EXPECT_EQ(set_->refCount, before) << "the sheet's reference is given back";
}

TEST_F(AppearanceSheetTest, CancelAfterAPreviewGivesTheOldSetBackAndOnlyThen) {
  // The same edit is cancelled twice, and only the view flag differs: with kViewPreviewsAppearance
  // one message brings the old pointer back, with 0 no message comes.
  for (const std::uint32_t previews : {kViewPreviewsAppearance, 0u}) {
    g_received.clear();
    flags_ = previews;
    EXPECT_EQ(run(&bold, kIdCancel), 0);
    if (previews == 0) {
      EXPECT_TRUE(g_received.empty());
      continue;
    }
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].why, kFontSetRestored);
    EXPECT_EQ(g_received[0].set, set_);
    EXPECT_EQ(flags_, kViewPreviewsAppearance) << "not marked as changed";
  }
}

TEST_F(AppearanceSheetTest, TheFontLeftChosenAtOkIsPreselectedNextTime) {
  run(
      [](WindowHandle page) {
        SendDlgItemMessage(page, kFontList, kCbSetCurSel, 2, 0);
        // kCbSetCurSel does not notify the parent, so the selection change is sent by hand for the
        // page to take over index 2.
        SendMessage(page, kMsgCommand, MakeWParam(kFontList, kCbnSelChange),
                    GetDlgItem(page, kFontList));
      },
      kIdOk);
  // The second run is cancelled because it only has to look: both the editor and the visible list
  // must start at index 2.
  run(
      [](WindowHandle page) {
        EXPECT_EQ(EditorOfPage(page)->currentFont, 2);
        EXPECT_EQ(SendDlgItemMessage(page, kFontList, kCbGetCurSel, 0, 0), 2);
      },
      kIdCancel);
}

}  // namespace
}  // namespace norvane
