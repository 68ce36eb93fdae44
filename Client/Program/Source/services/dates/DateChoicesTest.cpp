/*
 * Tests the two choice lists against a real combo box in a small dialog, together with the stored
 * date language they depend on. The fixture creates the dialog for each test and afterwards
 * restores the default language and drops the cached value, so one test's setting does not reach
 * the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/services/dates/DateFormat.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Platform/ui/ControlTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

LResult QuietDialogProc(WindowHandle, uint32_t message, WParam, LParam) {
  return message == kMsgInitDialog ? 1 : 0;
}

class DateChoices : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ui_test::TemplateWriter w(false);
    w.header(kWsPopup | kDsSetFont, 1, 0, 0, 120, 80, u"", 8, u"MS Shell Dlg");
    w.item(kWsChild | kWsVisible | 3, 5, 5, 80, 60, 201, 0x85, u"", u"");
    const std::string bytes = w.bytes();
    dialog_ = CreateDialogIndirect(bytes.data(), bytes.size(), 0, QuietDialogProc, 0);
    // The id must match the one given to the control in the template above.
    combo_ = GetDlgItem(dialog_, 201);
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    // Set before the cache is dropped, so the next read starts from the restored setting.
    SetDateLanguage(kEnglishUnitedKingdom);
    ResetDateLanguageForTests();
  }
  std::vector<std::u16string> items() const { return ui_test::ComboBoxItems(combo_); }
  WindowHandle dialog_ = 0;
  WindowHandle combo_ = 0;
};

TEST_F(DateChoices, SamplePicturesAreOfferedByLanguage) {
  FillDatePictureChoices(combo_, kEnglishUnitedKingdom);
  EXPECT_EQ(items(), (std::vector<std::u16string>{
                         u"4.vii.76", u"4/7/1976", u"1976.07.04", u"7-4-1976", u"01:02:03",
                         u"9.02am", u"4th July, 1976", u"Sunday, July 4", u"04-JUL-76"}));
  FillDatePictureChoices(combo_, 1031);
  const std::vector<std::u16string> german = items();
  // One fewer than for English, because no sample here belongs to German alone; Sunday and the
  // short month follow the six common ones.
  ASSERT_EQ(german.size(), 8u);
  EXPECT_EQ(german[6], u"Sonntag");
  EXPECT_EQ(german[7], u"04-JUL-76");
  FillDatePictureChoices(combo_, 1036);
  EXPECT_EQ(items()[6], u"le 4 juillet 1976");
}

TEST_F(DateChoices, TheLanguageListCarriesNumbersAndSelectsTheDateLanguage) {
  SetDateLanguage(1031);
  // Dropping the cache forces the next read to come from the registry, which proves that 1031 was
  // stored.
  ResetDateLanguageForTests();
  ASSERT_EQ(GetDateLanguage(), 1031u);
  FillDateLanguageChoices(combo_);
  EXPECT_GT(SendMessage(combo_, kCbGetCount, 0, 0), 20);
  const LResult selected = SendMessage(combo_, kCbGetCurSel, 0, 0);
  ASSERT_NE(selected, kCbErr);
  EXPECT_EQ(SendMessage(combo_, kCbGetItemData, static_cast<WParam>(selected), 0), 1031);
  // The default is removed rather than written.
  SetDateLanguage(kEnglishUnitedKingdom);
  // 12345 is the fallback passed in, so getting it back shows that no value is stored.
  EXPECT_EQ(GetRegistryDword("User Interface", "Date Language", 12345), 12345u);
}

}  // namespace
}  // namespace norvane
