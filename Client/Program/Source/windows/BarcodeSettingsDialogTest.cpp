/*
 * Checks the barcode settings dialogs at two levels. The plain functions for millimetre texts, ink
 * spread and width advice are called directly and compared with worked values. The dialogs are run
 * for real: a Script is prepared first, because EditBarcodeSettings returns once its dialog is
 * closed, and the script's steps then read and change the controls and press OK or Cancel. The
 * control's settings are compared afterwards, so a test covers both what was shown and what was
 * stored.
 */
#include "Client/Program/Source/windows/BarcodeSettingsDialog.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

// Further decimals are cut off, not rounded: "2.0759" reads 2075, not 2076. A missing whole part
// counts as 0, so ".5" reads 500, and an empty text reads 0.
TEST(BarcodeSettingsMillimetres, ShownAndTyped) {
  EXPECT_EQ(MicronsAsMillimetres(250), u"0.25");
  EXPECT_EQ(MicronsAsMillimetres(1000), u"1");
  EXPECT_EQ(MicronsAsMillimetres(1185), u"1.185");
  EXPECT_EQ(MicronsAsMillimetres(0), u"0");
  const struct {
    const char16_t* typed;
    std::int32_t microns;
  } kTyped[] = {{u"0.2505", 250},  {u"0.25", 250}, {u"1", 1000}, {u"1.", 1000},
                {u"2.0759", 2075}, {u".5", 500},   {u"", 0}};
  for (const auto& typed : kTyped) {
    EXPECT_EQ(MillimetresAsMicrons(typed.typed), typed.microns)
        << std::string(typed.typed, typed.typed + std::char_traits<char16_t>::length(typed.typed));
  }
}

TEST(BarcodeSettingsAdvice, FromResolutionSpreadAndNarrowWidth) {
  ui_test::EnsureUiThread();
  EXPECT_EQ(InkSpreadTwelfths(0), 0);
  EXPECT_EQ(InkSpreadTwelfths(4), 12);
  EXPECT_EQ(InkSpreadTwelfths(-1), 6) << "nothing chosen";
  EXPECT_EQ(InkSpreadTwelfths(5), 6);
  // At 300 dpi a dot is 84.67 um; half a dot of spread is 42.33 um.
  const struct {
    int resolution;
    int spread;
    std::int32_t narrow;
    const char16_t* narrowAdvice;
    const char16_t* wideAdvice;
  } kCases[] = {
      {300, 6, 500, u"(Norvane suggests at least 0.423 mm)",
       u"(Norvane suggests between 1.185 and 1.27 mm)"},
      {300, 6, 423, u"(Norvane suggests at least 0.423 mm)",
       u"(Norvane suggests at least 1.016 mm)"},
      {0, 6, 423, u"(Norvane suggests at least 0.423 mm)", u"(Norvane suggests at least 1.016 mm)"},
      {300, 6, 250, u"(Norvane suggests at least 0.423 mm)", u"(No valid values appear possible)"},
      {300, 0, 250, u"(Norvane suggests at least 0.254 mm)",
       u"(Norvane suggests between 0.508 and 0.677 mm)"},
      {600, 12, 500, u"(Norvane suggests at least 0.381 mm)",
       u"(Norvane suggests between 1.143 and 1.312 mm)"},
  };
  for (const auto& c : kCases) {
    const Code39Advice advice = AdviseCode39Widths(c.resolution, c.spread, c.narrow);
    EXPECT_EQ(advice.narrow, c.narrowAdvice) << c.resolution << " dpi, spread " << c.spread;
    EXPECT_EQ(advice.wide, c.wideAdvice) << c.resolution << " dpi, narrow " << c.narrow;
  }
}

bool BoxChecked(WindowHandle dialog, int id) {
  return SendMessage(GetDlgItem(dialog, id), kBmGetCheck, 0, 0) != 0;
}

// Sets the check state directly instead of clicking, so the other buttons of a group keep theirs;
// a test that moves a radio choice has to clear the old button itself.
void SetBox(WindowHandle dialog, int id, bool on) {
  SendMessage(GetDlgItem(dialog, id), kBmSetCheck, on ? 1 : 0, 0);
}

// Holds one control per test. make() overwrites control_ without releasing what it held, so call
// it once in a test; the returned pointer is borrowed and TearDown gives up the reference.
class BarcodeSettings : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
  formats::BarcodeFieldControl* make(const char* kind) {
    control_ = formats::CreateBarcodeFieldControl(kind, nullptr, 0, nullptr, 0x4000);
    return control_;
  }
  // Runs also after a failed ASSERT_NE in the test body, when make() may have left control_ null.
  void TearDown() override {
    if (control_ != nullptr) control_->release();
  }
  formats::BarcodeFieldControl* control_ = nullptr;
};

// Two dialogs are opened in turn, one for each script step. The first changes the boxes and
// cancels, so the control must still hold {true, false, true}; the second makes the same changes
// and presses OK. The check digit box is left alone in both, which shows that OK keeps a setting
// the user did not touch.
TEST_F(BarcodeSettings, EanBoxesShowTheSettingsAndOkStoresThem) {
  formats::BarcodeFieldControl* ean = make("Barcode");
  ASSERT_NE(ean, nullptr);
  ean->setEanSettings({true, false, true});
  bool shown[3] = {};
  Script script({{[] { return TopWindow(u"Barcode Format") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Barcode Format");
                    shown[0] = BoxChecked(box, kBarcodeStandardSize);
                    shown[1] = BoxChecked(box, kBarcodeShowNumbers);
                    shown[2] = BoxChecked(box, kBarcodeCheck);
                    SetBox(box, kBarcodeStandardSize, false);
                    SetBox(box, kBarcodeShowNumbers, true);
                    Press(box, kIdCancel);
                  }},
                 {[] { return TopWindow(u"Barcode Format") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Barcode Format");
                    SetBox(box, kBarcodeStandardSize, false);
                    SetBox(box, kBarcodeShowNumbers, true);
                    Press(box, kIdOk);
                  }}});
  EXPECT_FALSE(EditBarcodeSettings(ean, 0));
  EXPECT_TRUE(ean->eanSettings().standardSize) << "Cancel leaves the settings";
  EXPECT_TRUE(EditBarcodeSettings(ean, 0));
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(shown[0]);
  EXPECT_FALSE(shown[1]);
  EXPECT_TRUE(shown[2]);
  const formats::EanSettings stored = ean->eanSettings();
  EXPECT_FALSE(stored.standardSize);
  EXPECT_TRUE(stored.showNumbers);
  EXPECT_TRUE(stored.calculateCheckDigit);
}

// The orientation is the button's offset from kRoyalMailLeftToRight: 2 must show as button 22, and
// checking 23 must store 3. shown stays -1 when no button is checked, so an empty group fails the
// test too.
TEST_F(BarcodeSettings, RoyalMailOrientationIsOneOfFourButtons) {
  formats::BarcodeFieldControl* code = make("royalmail");
  ASSERT_NE(code, nullptr);
  code->setRoyalMailSettings({2, false});
  int shown = -1;
  Script script({{[] { return TopWindow(u"Barcode Format") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Barcode Format");
                    for (int i = 0; i < 4; ++i) {
                      if (BoxChecked(box, kRoyalMailLeftToRight + i)) shown = i;
                    }
                    SetBox(box, kRoyalMailLeftToRight + 2, false);
                    SetBox(box, kRoyalMailLeftToRight + 3, true);
                    SetBox(box, kBarcodeCheck, true);
                    Press(box, kIdOk);
                  }}});
  EXPECT_TRUE(EditBarcodeSettings(code, 0));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(code->royalMailSettings().orientation, 3);
  EXPECT_TRUE(code->royalMailSettings().calculateChecksum);
}

// A narrow width of 250 opens as "0.25" with 300 dpi and half a dot chosen, the case the advice
// test expects to have no valid wide width. Setting the text to 0.5 must renew the advice at once,
// without a button press.
TEST_F(BarcodeSettings, Code39ShowsMillimetresAdvisesAndReadsTypedWidths) {
  formats::BarcodeFieldControl* code = make("Code39");
  ASSERT_NE(code, nullptr);
  code->setCode39Settings({250, 0, false});
  std::u16string narrowShown;
  std::u16string resolutionShown;
  std::u16string spreadShown;
  int resolutions = 0;
  std::u16string wideAdvice;
  std::u16string wideAdviceAfterTyping;
  Script script({{[] { return TopWindow(u"Code 39 barcode settings") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Code 39 barcode settings");
                    narrowShown = GetDlgItemText(box, kCode39Narrow);
                    resolutionShown = GetDlgItemText(box, kCode39Resolution);
                    spreadShown = GetDlgItemText(box, kCode39Spread);
                    resolutions = static_cast<int>(
                        SendMessage(GetDlgItem(box, kCode39Resolution), kCbGetCount, 0, 0));
                    wideAdvice = GetDlgItemText(box, kCode39WideAdvice);
                    // A width typed into the edit is advised on as it changes.
                    SetDlgItemText(box, kCode39Narrow, u"0.5");
                    wideAdviceAfterTyping = GetDlgItemText(box, kCode39WideAdvice);
                    SetDlgItemText(box, kCode39Narrow, u"0.2505");
                    SetDlgItemText(box, kCode39Wide, u"0.6");
                    SetBox(box, kBarcodeCheck, true);
                    Press(box, kIdOk);
                  }}});
  EXPECT_TRUE(EditBarcodeSettings(code, 0));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(narrowShown, u"0.25");
  EXPECT_EQ(resolutionShown, u"300");
  EXPECT_EQ(spreadShown, u"Half a dot");
  EXPECT_EQ(resolutions, 11);
  EXPECT_EQ(wideAdvice, u"(No valid values appear possible)");
  EXPECT_EQ(wideAdviceAfterTyping, u"(Norvane suggests between 1.185 and 1.27 mm)");
  const formats::Code39Settings stored = code->code39Settings();
  // The advice does not hold OK back: 0.2505 is stored as 250 and 0.6 as 600, although 250 is
  // narrower than the dialog suggests.
  EXPECT_EQ(stored.narrowMicrons, 250);
  EXPECT_EQ(stored.wideMicrons, 600);
  EXPECT_TRUE(stored.calculateCheckCharacter);
}

}  // namespace
}  // namespace norvane::windows
