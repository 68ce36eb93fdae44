/*
 * Checks the library's fonts under different values of the ini switch, the counting of starts and
 * ends, and the capped text metrics. The font tests write the switch first and start the library
 * afterwards, because the fonts are made at the first start. They then compare descriptions read
 * back from the handles, and send the font to a real dialog. After each test the fixture ends all
 * open starts and forgets the cached switch, so the next test makes its fonts anew.
 */
#include "Client/Program/Source/services/windows/UiLibrary.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <string>

#include "Client/Program/Source/services/drawing/ScreenUnits.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane {
namespace {

// Claims only the init message and leaves the others to the default handling.
intptr_t quietProc(WindowHandle, uint32_t message, WParam, LParam) {
  return message == kMsgInitDialog;
}

class UiLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
  // Ends whatever starts a test left open, also when an assertion made it return early.
  void TearDown() override {
    while (UiLibraryUseCount() > 0) TermUiLibrary();
    ForgetUseMessageBoxFonts();
  }
  // Call this before InitUiLibrary. The cached value must be forgotten after the write, or the old
  // setting would still be used. A failed ASSERT leaves only this helper, not the test that called
  // it.
  static void useMessageBoxFonts(int value) {
    ASSERT_EQ(WritePrivateProfileInt("Norvane", "Use Message Box Fonts", value, nullptr), 1);
    ForgetUseMessageBoxFonts();
  }
  static LogFont describe(GdiHandle font) {
    LogFont description;
    // ASSERT macros need a function returning void, so this one can only record the failure and go
    // on.
    EXPECT_NE(GetObject(font, sizeof description, &description), 0);
    return description;
  }
};

TEST_F(UiLibrary, WithoutMessageBoxFontsTheFontsAreTheClassicShellFont) {
  useMessageBoxFonts(0);
  InitUiLibrary();
  // The dialog bold, heading and Marlett fonts are kept for the process. They match here only if
  // no earlier test in the same process created them under another setting.
  const LogFont bold = describe(GetDialogBoldFont());
  EXPECT_EQ(std::u16string(bold.faceName), u"MS Shell Dlg");
  EXPECT_EQ(bold.weight, 700);
  EXPECT_EQ(bold.height, -MulDiv(8, GetScreenDpiY(), 72));
  const LogFont heading = describe(GetDialogHeadingFont());
  EXPECT_EQ(heading.height, -MulDiv(10, GetScreenDpiY(), 72));
  EXPECT_EQ(describe(GetLibraryNormalFont()).weight, 400);
  EXPECT_EQ(describe(GetLibraryBoldFont()).weight, 700);
  const LogFont small = describe(GetLibrarySmallFont());
  // At 96 dpi, a normal height of -11 gives -9.
  EXPECT_EQ(small.height, MulDiv(describe(GetLibraryNormalFont()).height, 4, 5));
  EXPECT_EQ(small.faceName[0], 0);
  const LogFont symbols = describe(GetMarlettFont());
  EXPECT_EQ(std::u16string(symbols.faceName), u"Marlett");
  EXPECT_EQ(symbols.charSet, kSymbolCharset);

  // The dialog's controls keep their fonts.
  const std::string bytes = ui_test::FixtureDialog();
  const WindowHandle dialog = CreateDialogIndirect(bytes.data(), bytes.size(), 0, quietProc, 0);
  ASSERT_NE(dialog, 0u);
  // With the switch at 0 this returns before sending a font, so the controls below still answer 0,
  // meaning none was set.
  ApplyDialogFont(dialog);
  for (WindowHandle child : GetChildWindows(dialog))
    EXPECT_EQ(SendMessage(child, kMsgGetFont, 0, 0), 0);
  DestroyWindow(dialog);
}

TEST_F(UiLibrary, AboveOneEveryDialogTakesTheMessageBoxFont) {
  // 2 is the lowest value at which ApplyDialogFont sends the font; 1 would change only the
  // library's own fonts.
  useMessageBoxFonts(2);
  InitUiLibrary();
  LogFont message;
  ASSERT_TRUE(GetMessageBoxFont(&message));
  const LogFont normal = describe(GetLibraryNormalFont());
  EXPECT_EQ(std::u16string(normal.faceName), std::u16string(message.faceName));
  EXPECT_EQ(normal.height, message.height);
  // The weight is set by the library, whatever the message-box font has.
  EXPECT_EQ(normal.weight, 400);

  const std::string bytes = ui_test::FixtureDialog();
  const WindowHandle dialog = CreateDialogIndirect(bytes.data(), bytes.size(), 0, quietProc, 0);
  ASSERT_NE(dialog, 0u);
  ApplyDialogFont(dialog);
  const std::vector<WindowHandle> children = GetChildWindows(dialog);
  ASSERT_FALSE(children.empty());
  for (WindowHandle child : children) {
    EXPECT_EQ(static_cast<GdiHandle>(SendMessage(child, kMsgGetFont, 0, 0)),
              GetLibraryNormalFont());
    // Looks at the Qt widget too: the control could remember the handle without drawing with its
    // font.
    EXPECT_EQ(WidgetOfWindow(child)->font().family().toStdU16String(),
              std::u16string(message.faceName));
  }
  DestroyWindow(dialog);
}

int g_started = 0;
int g_stopped = 0;

TEST_F(UiLibrary, StartsAndEndsAreCounted) {
  useMessageBoxFonts(1);
  // Steps stay for the life of the process: a repeated run adds none.
  [[maybe_unused]] static const bool added =
      (AddUiLibraryStep(UiLibraryStep{[] { ++g_started; }, [] { ++g_stopped; }}), true);
  // The step stays registered and the counters keep running through repeated runs and other tests'
  // starts, so only differences are compared.
  const int startedBefore = g_started;
  const int stoppedBefore = g_stopped;
  EXPECT_EQ(InitUiLibrary(), 1);
  EXPECT_EQ(InitUiLibrary(), 2);
  EXPECT_EQ(g_started - startedBefore, 1);
  EXPECT_EQ(TermUiLibrary(), 1);
  // One start is still open, so the fonts must exist and the step must not have stopped.
  EXPECT_NE(GetLibraryNormalFont(), 0u);
  EXPECT_EQ(g_stopped - stoppedBefore, 0);
  EXPECT_EQ(TermUiLibrary(), 0);
  EXPECT_EQ(GetLibraryNormalFont(), 0u);
  EXPECT_EQ(g_stopped - stoppedBefore, 1);
  // One end too many must keep the count at 0.
  EXPECT_EQ(TermUiLibrary(), 0);
}

TEST_F(UiLibrary, TextMetricsCapTheMaximumWidthAtTheWidestCharacter) {
  const DcHandle dc = CreateFixedMetricDc(8, 8, 96, 24);
  // At an em of 16 pixels the widest characters (m, w, M, W) are 12 wide.
  const GdiHandle font =
      CreateFont(-16, 0, 0, 0, 400, false, false, false, kAnsiCharset, 0, 0, 0, 0, u"Arial");
  SelectObject(dc, font);
  // The device now claims 40, far above the real widest character of 12, so the cap has something
  // to cut.
  SetReportedMaxCharWidth(dc, 40);
  TextMetrics reported;
  ASSERT_TRUE(GetTextMetrics(dc, &reported));
  ASSERT_EQ(reported.maxCharWidth, 40);
  TextMetrics capped;
  ASSERT_EQ(GetTextMetricsCapped(dc, &capped), 1);
  EXPECT_EQ(capped.maxCharWidth, 12);
  EXPECT_EQ(capped.height, reported.height);
  SetReportedMaxCharWidth(dc, 5);  // a maximum below the widest stays
  ASSERT_EQ(GetTextMetricsCapped(dc, &capped), 1);
  EXPECT_EQ(capped.maxCharWidth, 5);
  // The font is still selected into the device context, so the context goes first.
  DeleteDC(dc);
  DeleteObject(font);
  EXPECT_EQ(GetTextMetricsCapped(0, &capped), 0);
}

}  // namespace
}  // namespace norvane
