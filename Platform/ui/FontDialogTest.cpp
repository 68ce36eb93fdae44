#include "Platform/ui/FontDialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <cmath>

#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

int ScreenPerInch() {
  const ScopedWindowDc screen(0);
  return GetDeviceCaps(screen.get(), kLogPixelsY);
}

// Started from the caller's font, the dialog keeps to its size limits,
// refuses a face the device lacks and gives the choice back in screen
// units.
TEST(FontDialog, StartsFromTheFontKeepsItsLimitsAndRefusesAFaceThatIsNotThere) {
  ui_test::EnsureUiThread();
  LogFont font;
  font.height = -static_cast<int>(std::lround(12 * ScreenPerInch() / 72.0));
  std::copy_n(u"Arial", 6, font.faceName);
  ChooseFontRecord record;
  record.logFont = &font;
  record.flags = kCfScreenFonts | kCfInitToLogFontStruct | kCfLimitSize | kCfForceFontExist;
  record.sizeMin = 4;
  record.sizeMax = 144;

  bool tooLarge = true, stillOpen = false, started = false;
  QTimer::singleShot(0, [&] {
    started = FontDialogChoose(u"Arial", 12, false, false);
    tooLarge = FontDialogChoose(u"Arial", 200, false, false);
    FontDialogChoose(u"No Such Face", 10, false, false);
    FontDialogPress(kIdOk);
    QTimer::singleShot(0, [&] {
      stillOpen = FontDialogChoose(u"Times New Roman", 20, true, true);
      FontDialogPress(kIdOk);
    });
  });
  ASSERT_TRUE(ChooseFont(&record));
  QCoreApplication::processEvents();
  EXPECT_TRUE(started);
  EXPECT_FALSE(tooLarge) << "200 points is past the limit";
  EXPECT_TRUE(stillOpen) << "a face the screen lacks was taken";
  EXPECT_EQ(std::u16string(font.faceName), u"Times New Roman");
  EXPECT_EQ(font.height, -static_cast<int>(std::lround(20 * ScreenPerInch() / 72.0)));
  EXPECT_EQ(font.weight, kFwBold);
  EXPECT_EQ(font.italic, 1);
  EXPECT_EQ(record.pointSize, 200);

  // OK at once gives back the font it started from.
  const LogFont chosen = font;
  QTimer::singleShot(0, [] { FontDialogPress(kIdOk); });
  ASSERT_TRUE(ChooseFont(&record));
  EXPECT_EQ(std::u16string(font.faceName), u"Times New Roman");
  EXPECT_EQ(font.height, chosen.height);
  EXPECT_EQ(font.weight, kFwBold);
  EXPECT_EQ(font.italic, 1);

  // Cancel leaves the font alone.
  QTimer::singleShot(0, [] { FontDialogPress(kIdCancel); });
  EXPECT_FALSE(ChooseFont(&record));
  EXPECT_EQ(std::u16string(font.faceName), u"Times New Roman");
}

}  // namespace
}  // namespace norvane
