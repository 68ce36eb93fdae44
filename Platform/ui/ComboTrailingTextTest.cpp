/*
 * Checks the trailing text by its pixels as well as by what ComboTrailingText reports. Every test
 * starts with a parent window holding a combo box that has an edit. The drawing test compares
 * pictures of that edit from before, during and after a text is set, while the other tries windows
 * that have no edit to draw in.
 */
#include "Platform/ui/ComboTrailingText.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>

#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

class ComboTrailingTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    const PlatformStatus s = RegisterClass(WindowClass{"TrailingTextParent", DefWindowProc, 0});
    // The class stays registered from one test to the next, so finding it there is fine.
    ASSERT_TRUE(s == kPlatformOk || s == kPlatformExists);
    parent_ =
        CreateWindowEx(0, "TrailingTextParent", "", kWsVisible, 0, 0, 300, 100, 0, 0, nullptr);
    combo_ = CreateWindowEx(0, "ComboBox", "", kWsChild | kWsVisible | 2, 10, 10, 260, 80, parent_,
                            1, nullptr);
    ASSERT_NE(combo_, 0u);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    ui_test::Pump();
  }
  QImage painted() {
    ui_test::Pump();
    auto* edit = qobject_cast<QComboBox*>(WidgetOfWindow(combo_))->lineEdit();
    // One fixed pixel format lets pictures be compared with each other and with single colours.
    return edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // The columns from x on that hold a pixel other than the edit's ground.
  static int markedColumns(const QImage& image, int x) {
    // The ground is sampled near the right end at half height, so the texts used must be short
    // enough to leave that spot free. The scan below keeps three pixels off the borders to leave
    // out the frame.
    const QRgb ground = image.pixel(image.width() - 4, image.height() / 2);
    int columns = 0;
    for (int c = x; c < image.width() - 3; ++c) {
      for (int y = 3; y < image.height() - 3; ++y) {
        if (image.pixel(c, y) != ground) {
          ++columns;
          // One differing pixel marks the column, which must count only once.
          break;
        }
      }
    }
    return columns;
  }

  WindowHandle parent_ = 0;
  WindowHandle combo_ = 0;
};

TEST_F(ComboTrailingTextTest, TheTextIsDrawnABlankAfterWhatIsTypedAndGoesWhenEmptied) {
  SetWindowText(combo_, std::u16string_view(u"ab"));
  const QImage plain = painted();
  int x = 0;
  EXPECT_EQ(ComboTrailingText(combo_, &x), u"");
  EXPECT_EQ(x, -1);

  ASSERT_TRUE(SetComboTrailingText(combo_, u"(description)", 0));
  EXPECT_EQ(ComboTrailingText(combo_, &x), u"(description)");
  EXPECT_GT(x, 0);
  EXPECT_EQ(markedColumns(plain, x), 0) << "nothing there before";
  EXPECT_GT(markedColumns(painted(), x), 20);

  // Longer typing moves the text on.
  SetWindowText(combo_, std::u16string_view(u"abcdef"));
  // No repaint is needed before asking: the start is worked out from the edit's text at the time
  // of the call.
  int later = 0;
  ComboTrailingText(combo_, &later);
  EXPECT_GT(later, x);

  ASSERT_TRUE(SetComboTrailingText(combo_, u"", 0));
  SetWindowText(combo_, std::u16string_view(u"ab"));
  // With an empty text the filter steps aside, so the same typed text must give the first picture
  // again, pixel for pixel.
  EXPECT_EQ(painted(), plain);
}

TEST_F(ComboTrailingTextTest, AComboBoxWithoutAnEditHasNoPlaceForIt) {
  const WindowHandle list = CreateWindowEx(0, "ComboBox", "", kWsChild | kWsVisible | 3, 10, 40,
                                           100, 80, parent_, 2, nullptr);
  // The first window is a combo box without a line edit, the second no combo box at all; both are
  // refused for want of an edit.
  EXPECT_FALSE(SetComboTrailingText(list, u"x", 0));
  EXPECT_FALSE(SetComboTrailingText(parent_, u"x", 0));
}

}  // namespace
}  // namespace norvane
