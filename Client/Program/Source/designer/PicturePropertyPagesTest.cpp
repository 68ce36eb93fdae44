/*
 * Drives the pages through the sheets that EditObjectProperties opens, checking both the controls
 * and the object behind them. run() prepares a script of steps, each waiting for its page to
 * appear, and then opens the sheet; the steps press controls and finally close it by posting OK or
 * Cancel. Pictures reach the pages through the clipboard, either as PNG data or as a DIB. What the
 * object holds after the sheet has closed is the main result of each test.
 */
#include "Client/Program/Source/designer/PicturePropertyPages.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/ObjectPropertySheets.h"
#include "Client/Program/Source/designer/SaveTestSupport.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Platform/com/DataObject.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/ClipboardViewer.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

// A picture on the clipboard as another program puts it there.
void putPng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  auto* mime = new QMimeData;
  mime->setData("image/png", bytes);
  // The clipboard takes ownership of the mime data, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(mime);
}

QImage colourImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // A strong red, so that the resulting DIB cannot pass for black and white.
  image.fill(QColor(200, 40, 40));
  return image;
}

// A picture of this program's own on the clipboard: the DIB as it is.
void putDib(const ::norvane::test::TestDib& dib) {
  // A failed assertion leaves only this helper; the test that called it goes on.
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  // After this call the global block belongs to the clipboard and must not be freed here.
  SetClipboardData(CF_DIB, CopyDibToGlobal(dib.data(), dib.size()));
  CloseClipboard();
}

class PicturePropertyPagesTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    // The window classes have to exist before a sheet can be created.
    RegisterSheetClasses();
    RegisterAppearanceClasses();
  }
  // Keeps a picture from one test from enabling the Paste button in the next.
  void TearDown() override { QGuiApplication::clipboard()->clear(); }

  // Returns 0 while the sheet is missing or has no current page, which lets the script steps use
  // it as their waiting condition.
  static WindowHandle shownPage(const char16_t* caption) {
    NorvaneSheet* record = SheetOfWindow(TopWindow(caption));
    if (record == nullptr || record->currentPage < 0) return 0;
    return record->pages[record->currentPage].window;
  }
  // Posted, so the act returns before the sheet handles OK and closes.
  static void ok(const char16_t* caption) {
    PostLocalMessage(TopWindow(caption), kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
  }
  // OK at once, for a page that refuses it.
  static void okNow(const char16_t* caption) {
    // Sent, so the refusal and its message box are already over when the call returns and can be
    // checked on the next line.
    SendMessage(TopWindow(caption), kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
  }
  static void showTab(const char16_t* caption, int index) {
    SelectSheetTab(SheetOfWindow(TopWindow(caption))->tabStrip, index);
  }
  static bool checked(WindowHandle window, int id) {
    return SendDlgItemMessage(window, id, kBmGetCheck, 0, 0) != 0;
  }
  static bool enabled(WindowHandle window, int id) {
    return IsWindowEnabled(GetDlgItem(window, id));
  }
  // The Action page's sub-page shown over its placeholder.
  static WindowHandle shownSubPage(WindowHandle page) {
    // A sub-page is recognised by an edit field that only its kind contains. Hidden ones have the
    // same fields, so visibility decides.
    for (WindowHandle child : GetChildWindows(page)) {
      const bool subPage = GetDlgItem(child, kMacroNameEdit) != 0 ||
                           GetDlgItem(child, kProgramCommandEdit) != 0 ||
                           GetDlgItem(child, kDdeTopicEdit) != 0;
      if (subPage && IsWindowVisible(child)) return child;
    }
    return 0;
  }
  // Each act once the sheet shows a page; an act after a switch to the
  // Action page waits for its sub-page too.
  FEDObject* run(FEDObject* object, const char16_t* caption,
                 std::vector<std::function<void(WindowHandle)>> acts, bool toActionPage = false) {
    std::vector<Script::Step> steps;
    // The switch to the second tab is a step of its own, put ahead of the acts, which then wait
    // for the sub-page that appears through a posted command.
    if (toActionPage)
      steps.push_back(
          {[caption] { return shownPage(caption) != 0; }, [caption] { showTab(caption, 1); }});
    for (auto& act : acts)
      steps.push_back({[caption, toActionPage] {
                         // The page is looked up afresh in the condition and again in the action,
                         // because switching tabs changes the current window.
                         const WindowHandle page = shownPage(caption);
                         return page != 0 && (!toActionPage || shownSubPage(page) != 0);
                       },
                       [caption, act] { act(shownPage(caption)); }});
    // The script has to exist before the sheet opens, as the acts run while EditObjectProperties
    // is still busy.
    Script script(std::move(steps));
    FEDObject* result = EditObjectProperties(object);
    // Catches a sheet that closed before every act had its turn, which would otherwise let
    // unchecked expectations pass.
    EXPECT_TRUE(script.finished());
    return result;
  }

  uitest::LibraryStrings strings_;
};

constexpr char16_t kGraphicCaption[] = u"Graphic properties";
constexpr char16_t kButtonCaption[] = u"Pushbutton properties";

// Runs the same steps with a coloured and with a black-and-white picture, both 7 by 5 pixels.
TEST_F(PicturePropertyPagesTest, APastedColourPictureEndsTransparencyABlackAndWhiteOneDoesNot) {
  // One bit per pixel with a palette of black and white, placed as a DIB so that its depth reaches
  // the page unchanged.
  const ::norvane::test::TestDib blackWhite =
      ::norvane::test::MakeTestDib(7, 5, 1, 2, {0, 0xFFFFFF});
  const struct {
    std::function<void()> put;
    bool transparentEnabled;
  } cases[] = {{[] { putPng(colourImage(7, 5)); }, false}, {[&] { putDib(blackWhite); }, true}};
  for (const auto& c : cases) {
    auto* graphic = place<FEDGraphic>(kKindGraphic, {2, 2, 12, 8});
    // Set beforehand so that the test can see the mark being dropped.
    graphic->options |= kGraphicTransparent;
    // Removes the picture left by the previous round; the check that Paste is disabled depends on
    // it.
    QGuiApplication::clipboard()->clear();
    run(graphic, kGraphicCaption, {[&c](WindowHandle page) {
          EXPECT_TRUE(enabled(page, kGraphicTransparentBox)) << "no picture yet";
          EXPECT_TRUE(checked(page, kGraphicTransparentBox));
          EXPECT_FALSE(enabled(page, kPicturePasteButton));
          c.put();
          // Tells the page of the change directly instead of waiting for the clipboard to announce
          // it.
          SendMessage(page, kMsgDrawClipboard, 0, 0);
          ASSERT_TRUE(enabled(page, kPicturePasteButton));
          Press(page, kPicturePasteButton);
          // The two cases differ only here. The mark itself is cleared for both, since usePicture
          // makes a new picture opaque, but the box can be checked again only for black and white.
          EXPECT_EQ(enabled(page, kGraphicTransparentBox), c.transparentEnabled);
          EXPECT_FALSE(checked(page, kGraphicTransparentBox));
          EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, kPictureCompressedBox)));
          ok(kGraphicCaption);
        }});
    EXPECT_EQ(graphic->options & kGraphicTransparent, 0) << c.transparentEnabled;
    // Read from the DIB's header by the page, not taken over from the size of the placed object.
    EXPECT_EQ(graphic->pictureWidth, 7);
    EXPECT_EQ(graphic->pictureHeight, 5);
    ASSERT_NE(graphic->picture, nullptr);
    EXPECT_NE(graphic->picture->packedDib(), nullptr);
    EXPECT_EQ(editor_.undoHistory->describe(), "Graphic Item Properties");
  }
}

// The first run ends with Cancel and must restore the options; the second ends with OK and must
// keep them.
TEST_F(PicturePropertyPagesTest, TheGraphicsRadiosChangeItAtOnceAndCancelPutsItBack) {
  auto* graphic = place<FEDGraphic>(kKindGraphic, {2, 2, 12, 8});
  const uint8_t before = graphic->options;
  run(graphic, kGraphicCaption, {[graphic](WindowHandle page) {
        EXPECT_TRUE(checked(page, kGraphicForegroundRadio));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kPictureCompressedBox)))
            << "no DIB to compress";
        Press(page, kGraphicBackgroundRadio);
        Press(page, kGraphicProportionalRadio);
        // Checked while the sheet is still open, which shows that the radios act before OK.
        EXPECT_TRUE(graphic->isBackground());
        EXPECT_TRUE(graphic->stretchesProportionally());
        EXPECT_FALSE(checked(page, kGraphicStretchRadio));
        PostLocalMessage(TopWindow(kGraphicCaption), kMsgCommand, MakeWParam(kIdCancel, kBnClicked),
                         0);
      }});
  EXPECT_EQ(graphic->options, before);

  run(graphic, kGraphicCaption, {[](WindowHandle page) {
        Press(page, kGraphicBackgroundRadio);
        Press(page, kGraphicPreserveRadio);
        ok(kGraphicCaption);
      }});
  // The proportional choice of the cancelled run must not show up here.
  EXPECT_EQ(graphic->options & (kGraphicBackground | kGraphicSizeMask),
            kGraphicBackground | kGraphicPreserveSize);
}

TEST_F(PicturePropertyPagesTest, TheButtonsGeneralPageSetsDescriptionEnablingAndSize) {
  auto* button = place<FEDButton>(kKindButton, {2, 2, 12, 4});
  // Starts with viewing alone, so that ending with both bits proves the radio was stored.
  button->options =
      static_cast<uint8_t>((button->options & ~kButtonEnableMask) | kButtonEnableViewing);
  run(button, kButtonCaption, {[](WindowHandle page) {
        EXPECT_TRUE(checked(page, kButtonViewingRadio));
        SetDlgItemText(page, kButtonDescriptionEdit, u"Print the record");
        Press(page, kButtonBothRadio);
        Press(page, kButtonProportionalRadio);
        ok(kButtonCaption);
      }});
  EXPECT_EQ(std::u16string(button->text2), u"Print the record");
  // The radio for both is stored as 0x08 and 0x10 together, not as a value of its own.
  EXPECT_EQ(button->options & kButtonEnableMask, kButtonEnableViewing | kButtonEnableEditing);
  EXPECT_EQ(button->options & kButtonSizeMask, kButtonStretchProportionally);
  EXPECT_EQ(editor_.undoHistory->describe(), "Pushbutton Properties");
}

TEST_F(PicturePropertyPagesTest, ADdeActionNeedsAllThreeItems) {
  test::ScriptedBoxes boxes;
  auto* button = place<FEDButton>(kKindButton, {2, 2, 12, 4});
  // The option bit means nothing for DDE and is set on purpose: the last check expects storing the
  // action to clear it.
  button->options = static_cast<uint8_t>((button->options & ~kButtonActionMask) | kButtonSendsDde |
                                         kButtonActionOption);
  // The literal's own terminator supplies the closing empty string after the third item.
  button->setText(u"Sheets\0Orders\0[Recalc]\0");
  bool refused = false;
  FEDObject* result =
      run(button, kButtonCaption, {[&](WindowHandle page) {
            WindowHandle dde = shownSubPage(page);
            ASSERT_NE(dde, 0u);
            EXPECT_TRUE(checked(page, kActionDdeRadio));
            EXPECT_EQ(GetDlgItemText(dde, kDdeTopicEdit), u"Orders");
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kSelectMacroButton)));
            // One empty field out of three is enough for the refusal.
            SetDlgItemText(dde, kDdeTopicEdit, u"");
            okNow(kButtonCaption);
            // The sheet must still be open and exactly one message must have been shown; take()
            // also empties the record of boxes.
            refused = IsWindow(TopWindow(kButtonCaption)) &&
                      boxes.take() ==
                          std::vector<std::string>{"Not all the DDE items have been specified."};
            SetDlgItemText(dde, kDdeTopicEdit, u"Invoices");
            ok(kButtonCaption);
          }},
          true);
  EXPECT_TRUE(refused);
  EXPECT_EQ(result, button);
  // The length counts the zeros: 7 for "Sheets", 9 for "Invoices", 9 for "[Recalc]" and 1 that
  // closes the list make 26.
  EXPECT_EQ(std::u16string(button->text, 26), std::u16string(u"Sheets\0Invoices\0[Recalc]\0", 26));
  EXPECT_EQ(button->options & (kButtonActionMask | kButtonActionOption), kButtonSendsDde);
}

// The program button starts with its option bit set. Once it is a macro button, the bit must
// depend on the macro radios alone.
TEST_F(PicturePropertyPagesTest, AProgramMadeAMacroKeepsTheOptionOnlyForAllMacros) {
  const struct {
    int macros;
    uint8_t option;
  } cases[] = {{kMacroDatabaseOnlyRadio, 0}, {kMacroAllRadio, kButtonActionOption}};
  for (const auto& c : cases) {
    auto* button = place<FEDButton>(kKindButton, {2, 2, 12, 4});
    button->options = static_cast<uint8_t>((button->options & ~kButtonActionMask) |
                                           kButtonRunsProgram | kButtonActionOption);
    button->setText(u"notepad.exe\0");
    run(button, kButtonCaption, {[&c](WindowHandle page) {
          WindowHandle program = shownSubPage(page);
          ASSERT_NE(program, 0u);
          EXPECT_EQ(GetDlgItemText(program, kProgramCommandEdit), u"notepad.exe");
          EXPECT_TRUE(checked(program, kProgramIconBox));
          Press(page, kActionMacroRadio);
          // The click changes the sub-page at once, so it can be looked up without another step.
          WindowHandle macro = shownSubPage(page);
          ASSERT_NE(macro, program);
          EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, kSelectMacroButton)));
          SetDlgItemText(macro, kMacroNameEdit, u"Report");
          // Both radios are set explicitly because the macro page began with the one for all
          // macros checked, taken from the program's option bit.
          SendDlgItemMessage(macro, kMacroDatabaseOnlyRadio, kBmSetCheck,
                             c.macros == kMacroDatabaseOnlyRadio, 0);
          SendDlgItemMessage(macro, kMacroAllRadio, kBmSetCheck, c.macros == kMacroAllRadio, 0);
          ok(kButtonCaption);
        }},
        true);
    // Six letters, the terminator and the closing zero make 8, so a leftover of the longer program
    // name would be noticed.
    EXPECT_EQ(std::u16string(button->text, 8), std::u16string(u"Report\0\0", 8));
    EXPECT_EQ(button->options & (kButtonActionMask | kButtonActionOption),
              kButtonPlaysMacro | c.option)
        << c.macros;
  }
}

}  // namespace
}  // namespace norvane::designer
