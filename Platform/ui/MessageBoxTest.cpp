/*
 * Runs real message boxes and answers them from inside their own modal loops. MessageBox blocks
 * its caller, so each test first queues its input on a zero timer, which fires once the box's loop
 * is running. The result, the recorded help contexts and the recorded beeps are checked after the
 * box has ended.
 */
#include "Platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane {
namespace {

// Global because the help callback captures nothing; SetUp empties it so that tests don't see each
// other's contexts.
std::vector<uintptr_t> g_helpContexts;

// Clicks the buttons of the box with the caption, in order, once it runs;
// the box's own loop then takes the clicks.
void clickLater(const char* caption, std::vector<int> ids) {
  // Captured by value, since clickLater has returned when this runs. The caption is only a
  // pointer, so its text must outlive the box.
  QTimer::singleShot(0, [caption, ids] {
    WindowHandle box = FindWindow("#32770", caption);
    ASSERT_NE(box, 0u);
    for (int id : ids) {
      QWidget* button = WidgetOfWindow(GetDlgItem(box, id));
      ASSERT_NE(button, nullptr) << id;
      QTest::mouseClick(button, Qt::LeftButton);
    }
  });
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    g_helpContexts.clear();
    // Throws away beeps left from earlier tests.
    TakeRecordedBeeps();
    // A box that never ends fails the test instead of hanging it.
    QObject::connect(&watchdog_, &QTimer::timeout, [] { PostQuitMessage(9); });
    watchdog_.setSingleShot(true);
    watchdog_.start(20000);
  }
  QTimer watchdog_;
};

TEST_F(MessageBoxTest, HelpCallsTheCallbackWithTheContextAndLeavesTheBoxOpen) {
  MessageBoxParams params;
  params.text = u"Something needs your attention.";
  params.caption = u"Help box";
  params.style = kMbOkCancel | kMbHelp | kMbIconHand | kMbTaskModal;
  params.contextHelpId = 4711;
  params.callback = [](HelpInfo* help) { g_helpContexts.push_back(help->contextId); };
  // Two help clicks before Cancel: the second can only land if the first left the box open.
  clickLater("Help box", {kIdHelp, kIdHelp, kIdCancel});
  EXPECT_EQ(MessageBoxIndirect(params), kIdCancel);
  EXPECT_EQ(g_helpContexts, (std::vector<uintptr_t>{4711, 4711}));
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<uint32_t>{kMbIconHand});
}

TEST_F(MessageBoxTest, ButtonsOfTheStyleEndTheBoxWithTheirIds) {
  struct Row {
    const char* caption;
    uint32_t style;
    int press;
  } rows[] = {{"yes no", kMbYesNo, kIdNo},
              {"retry", kMbRetryCancel | kMbIconExclamation, kIdRetry},
              {"plain", kMbOk, kIdOk}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caption);
    // Must come before MessageBox, which doesn't return until a button is pressed.
    clickLater(row.caption, {row.press});
    std::u16string caption = Utf8ToUtf16(row.caption);
    EXPECT_EQ(MessageBox(0, u"Go on?", caption, row.style), row.press);
  }
}

TEST_F(MessageBoxTest, EscWithoutACancelButtonLeavesAYesNoBoxOpen) {
  QTimer::singleShot(0, [] {
    WindowHandle box = FindWindow("#32770", "ask");
    ASSERT_NE(box, 0u);
    QTest::keyClick(WidgetOfWindow(GetFocus()), Qt::Key_Escape);
    QTimer::singleShot(0, [box] {
      EXPECT_TRUE(IsWindowVisible(box));  // the box's loop has taken the Esc by now
      QTest::mouseClick(WidgetOfWindow(GetDlgItem(box, kIdYes)), Qt::LeftButton);
    });
  });
  // Yes as the result shows that Esc didn't end the box first.
  EXPECT_EQ(MessageBox(0, u"Sure?", u"ask", kMbYesNo), kIdYes);
}

}  // namespace
}  // namespace norvane
