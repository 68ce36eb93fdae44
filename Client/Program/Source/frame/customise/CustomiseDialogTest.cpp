#include "Client/Program/Source/frame/customise/CustomiseDialog.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"

#include <QImage>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/customise/CommandMenuText.h"
#include "Client/Program/Source/frame/toolbar/Toolbar.h"
#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/frame/toolbar/ToolbarTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using toolbar_test::Item;
using toolbar_test::List;

// Levels 0 to 4 of a toolbar, kept in memory; the built-in level has an
// Open button, the Sequence button and a button whose command is in no
// menu.
class CustomiseDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    TakeRecordedBeeps();
    builtIn_.setOwnList(List({Item(1, 1302), Item(2, 531), Item(3, 40999)}));
  }
  void TearDown() override {
    if (dialog_ != nullptr && dialog_->window != 0) DestroyWindow(dialog_->window);
    dialog_.reset();
  }
  void open(ToolbarSet* set, bool showDatabase, bool showFormat, bool macroMenu = false) {
    CustomiseChain chain;
    FillChainFromSet(set, &chain);
    dialog_ = std::make_unique<CustomiseDialog>(chain, nullptr, showDatabase, showFormat, macroMenu,
                                                kContextNoDatabase);
    ASSERT_NE(CreateDialogObject(dialog_->dialogId(), 0, dialog_.get()), 0u);
  }
  void press(int control, std::uint32_t code = kBnClicked) {
    SendMessage(dialog_->window, kMsgCommand, (static_cast<WParam>(code) << 16) | control, 0);
  }
  void selectRow(int row) {
    SendDlgItemMessage(dialog_->window, kCustomiseRows, kLbSetCurSel, static_cast<WParam>(row), 0);
    press(kCustomiseRows, kLbnSelChange);
  }
  static void CheckRadio(WindowHandle dialog, int id) {
    for (const int radio : {kCustomiseBuiltIn, kCustomiseMacro})
      SendDlgItemMessage(dialog, radio, kBmSetCheck, radio == id ? 1 : 0, 0);
  }
  // The list's first row drawn onto the image, as the list asks for it;
  // measure looks at the list's DC first.
  void drawFirstRow(QImage* image, const std::function<void(DcHandle)>& measure = {}) {
    const WindowHandle list = GetDlgItem(dialog_->window, kCustomiseRows);
    DrawItemInfo draw;
    draw.controlType = kOdtListBox;
    draw.controlId = kCustomiseRows;
    draw.itemId = 0;
    draw.item = list;
    draw.area = Rect{0, 0, image->width(), image->height()};
    draw.dc = CreateImageDc(image, list, draw.area);
    if (measure) measure(static_cast<DcHandle>(draw.dc));
    SendMessage(dialog_->window, kMsgDrawItem, kCustomiseRows, reinterpret_cast<LParam>(&draw));
    DeleteImageDc(static_cast<DcHandle>(draw.dc));
  }
  int listedRows() {
    return static_cast<int>(SendDlgItemMessage(dialog_->window, kCustomiseRows, kLbGetCount, 0, 0));
  }

  StoredToolbarSet builtIn_{nullptr, kSetLevelBuiltIn, false};
  StoredToolbarSet computer_{&builtIn_, kSetLevelComputer, false};
  StoredToolbarSet workspace_{&computer_, kSetLevelWorkspace, false};
  StoredToolbarSet database_{&workspace_, kSetLevelDatabase, false};
  StoredToolbarSet format_{&database_, kSetLevelFormat, false};
  std::unique_ptr<CustomiseDialog> dialog_;
};

TEST_F(CustomiseDialogTest, TheFrameShowsTwoTabsAndADesignerItsFormatTabFirst) {
  open(&workspace_, false, false);
  EXPECT_EQ(dialog_->tabLevels(), (std::vector<int>{kSetLevelComputer, kSetLevelWorkspace}));
  EXPECT_EQ(dialog_->editor().level(), kSetLevelComputer);
  EXPECT_EQ(SendDlgItemMessage(dialog_->window, kCustomiseTabs, kTcmGetItemCount, 0, 0), 2);
  EXPECT_EQ(GetDlgItemText(dialog_->window, kCustomiseModeText),
            u"This toolbar is used when no database is open.");
  TearDown();
  open(&format_, false, true);
  EXPECT_EQ(dialog_->tabLevels(),
            (std::vector<int>{kSetLevelComputer, kSetLevelWorkspace, kSetLevelFormat}));
  EXPECT_EQ(dialog_->editor().level(), kSetLevelFormat);
  EXPECT_EQ(SendDlgItemMessage(dialog_->window, kCustomiseTabs, kTcmGetCurSel, 0, 0), 2);
}

TEST_F(CustomiseDialogTest, RowsAreCanonicalAndThePreviewToolbarShowsTheSequenceButton) {
  open(&workspace_, false, false);
  EXPECT_EQ(listedRows(), 3);
  EXPECT_EQ(dialog_->editor().rows()[1].command(), 530);
  ASSERT_NE(dialog_->previewToolbar(), nullptr);
  EXPECT_NE(dialog_->previewToolbar()->window(), 0u);
  EXPECT_EQ(dialog_->previewToolbar()->buttonItem(1)->command(), 531);
  // A click in the preview selects the row of its button.
  SendMessage(dialog_->window, RegisterWindowMessage(kPreviewClickMessage), 1, 0);
  EXPECT_EQ(dialog_->editor().selected(), 1);
  EXPECT_EQ(SendDlgItemMessage(dialog_->window, kCustomiseRows, kLbGetCurSel, 0, 0), 1);
}

TEST_F(CustomiseDialogTest, ButtonsEditTheRowsAndThePreviewFollows) {
  open(&workspace_, false, false);
  selectRow(0);
  press(kCustomiseAdd);
  EXPECT_EQ(listedRows(), 4);
  EXPECT_EQ(dialog_->editor().selected(), 1);
  EXPECT_EQ(dialog_->previewList().count(), 4);
  // The new button does nothing until it is given a command.
  EXPECT_EQ(dialog_->editor().rows()[1].command(), 0);
  EXPECT_EQ(dialog_->pageOnShow(), 0);
  press(kCustomiseRemove);
  EXPECT_EQ(listedRows(), 3);
  // Without a selection Remove beeps.
  SendDlgItemMessage(dialog_->window, kCustomiseRows, kLbSetCurSel, static_cast<WParam>(-1), 0);
  dialog_->editor().select(-1);
  TakeRecordedBeeps();
  press(kCustomiseRemove);
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<std::uint32_t>{kMbIconExclamation});
  EXPECT_EQ(listedRows(), 3);
}

TEST_F(CustomiseDialogTest, ACommandInNoMenuOfTheContext) {
  open(&workspace_, false, false);
  // A button of this level whose command no menu holds is made to do
  // nothing.
  selectRow(2);
  press(kCustomiseAdd);
  dialog_->editor().rows()[3].setCommand(40999);
  selectRow(0);
  selectRow(3);
  EXPECT_EQ(dialog_->pageOnShow(), 0);
  EXPECT_EQ(dialog_->editor().rows()[3].command(), 0);
  EXPECT_EQ(SelectedCommand(&dialog_->commandPage()), 0);
  // An inherited one keeps its command while it is only looked at: the
  // page lists it by its number.
  selectRow(2);
  EXPECT_EQ(dialog_->editor().rows()[2].command(), 40999);
  EXPECT_EQ(SelectedCommand(&dialog_->commandPage()), 40999);
  // Open is in the menus: the page shows it.
  selectRow(0);
  EXPECT_EQ(dialog_->editor().rows()[0].command(), 1302);
  EXPECT_EQ(SelectedCommand(&dialog_->commandPage()), 1302);
}

// Select Macro as the scripting subsystem offers it: it hears the name
// typed so far and gives back the macro chosen.
class ChosenMacro final : public MacroSelectDialog {
 public:
  ChosenMacro(int location, std::u16string name, std::u16string* heard)
      : MacroSelectDialog(location, nullptr, std::move(name)) {
    *heard = name_;
  }
  int run(WindowHandle) override {
    location_ = 0;
    name_ = u"Tools/Chosen";
    return kIdOk;
  }
};

class SelectingScripting final : public ScriptingServices {
 public:
  std::unique_ptr<MacroSelectDialog> makeMacroSelectDialog(int location,
                                                           std::u16string name) override {
    asked = location;
    return std::make_unique<ChosenMacro>(location, std::move(name), &heard);
  }
  int asked = 0;
  std::u16string heard;
};

TEST_F(CustomiseDialogTest, SelectMacroPutsTheChosenMacroIntoTheRow) {
  SelectingScripting scripting;
  ScopedNeighbour<ScriptingServices> installed(&scripting);
  open(&workspace_, false, false);
  selectRow(0);
  CheckRadio(dialog_->window, kCustomiseMacro);
  press(kCustomiseMacro);
  const WindowHandle page = dialog_->macroPage().window;
  SetDlgItemText(page, kMacroName, u"Week");
  press(kCustomiseSelectMacro);
  EXPECT_EQ(scripting.asked, -2);
  EXPECT_EQ(scripting.heard, u"Week");
  EXPECT_EQ(GetDlgItemText(page, kMacroName), u"Tools/Chosen");
  bool databaseOnly = true;
  std::string name;
  ASSERT_TRUE(dialog_->editor().rows()[0].macroOf(&databaseOnly, &name));
  EXPECT_EQ(name, "Tools/Chosen");
  EXPECT_FALSE(databaseOnly);
}

TEST_F(CustomiseDialogTest, PlayAMacroNamesTheMacroAndBuiltInCommandDropsIt) {
  open(&workspace_, false, false);
  selectRow(0);
  CheckRadio(dialog_->window, kCustomiseMacro);
  press(kCustomiseMacro);
  EXPECT_EQ(dialog_->pageOnShow(), 1);
  EXPECT_TRUE(IsMacroCommand(dialog_->editor().rows()[0].command()));
  // Without a context object only "All macros" can be had.
  const WindowHandle page = dialog_->macroPage().window;
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kMacroDatabaseOnly)));
  EXPECT_EQ(SendDlgItemMessage(page, kMacroAll, kBmGetCheck, 0, 0), 1);
  SetDlgItemText(page, kMacroName, u"Weekly report");
  SendMessage(page, kMsgCommand, (static_cast<WParam>(kEnChange) << 16) | kMacroName, 0);
  bool databaseOnly = true;
  std::string name;
  ASSERT_TRUE(dialog_->editor().rows()[0].macroOf(&databaseOnly, &name));
  EXPECT_EQ(name, "Weekly report");
  EXPECT_FALSE(databaseOnly);
  // A name longer than the page takes is cut at the box's limit.
  SetDlgItemText(page, kMacroName, std::u16string(kMacroNameLimit + 40, u'm'));
  SendMessage(page, kMsgCommand, (static_cast<WParam>(kEnChange) << 16) | kMacroName, 0);
  ASSERT_TRUE(dialog_->editor().rows()[0].macroOf(&databaseOnly, &name));
  EXPECT_EQ(name, std::string(kMacroNameLimit, 'm'));
  CheckRadio(dialog_->window, kCustomiseBuiltIn);
  press(kCustomiseBuiltIn);
  EXPECT_EQ(dialog_->pageOnShow(), 0);
  EXPECT_EQ(dialog_->editor().rows()[0].command(), 0);
}

TEST_F(CustomiseDialogTest, OkStoresTheLevelOnShowForItsSet) {
  open(&workspace_, false, false);
  selectRow(0);
  press(kCustomiseAdd);
  press(kIdOk);
  const CustomiseChain& chain = dialog_->editor().chain();
  EXPECT_TRUE(chain.slot[SlotOfLevel(chain, kSetLevelComputer)].modified);
  EXPECT_FALSE(chain.slot[SlotOfLevel(chain, kSetLevelWorkspace)].modified);
  ApplyChain(chain, &workspace_);
  EXPECT_EQ(workspace_.effectiveList().count(), 4);
  EXPECT_TRUE(workspace_.ownList().empty());
}

TEST_F(CustomiseDialogTest, TheSpecialMenuAddsSubmenusAndPreviewsTheMenu) {
  StoredToolbarSet menuBuiltIn{nullptr, kSetLevelBuiltIn, true};
  StoredToolbarSet menuComputer{&menuBuiltIn, kSetLevelComputer, true};
  open(&menuComputer, false, false, true);
  EXPECT_EQ(dialog_->tabLevels(), (std::vector<int>{kSetLevelComputer}));
  // An empty menu: no row, no action page, no Select Macro.
  ShowWindow(dialog_->window, kSwShowNa);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog_->window, kCustomiseAdd)));
  EXPECT_EQ(dialog_->pageOnShow(), -1);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_->window, kCustomiseSelectMacro)));
  press(kCustomiseAddSubmenu);
  EXPECT_EQ(listedRows(), 2);
  selectRow(0);
  press(kCustomiseAdd);
  // Rows: the submenu's start, the new entry inside it, its end. The
  // preview's entries are numbered by row from 1: the submenu holds the
  // entry of row 1, and choosing it selects that row.
  ASSERT_EQ(dialog_->editor().matchingEnd(0), 2);
  std::vector<int> offered;
  InstallPopupMenuChooser([&offered](MenuHandle popup, int, int) {
    offered.push_back(GetMenuItemCount(popup));
    MenuHandle submenu = GetSubMenu(popup, 0);
    return submenu != nullptr ? static_cast<std::uint32_t>(GetMenuItemID(submenu, 0)) : 0u;
  });
  dialog_->editor().select(2);
  press(kCustomisePreview);
  InstallPopupMenuChooser(nullptr);
  EXPECT_EQ(offered, std::vector<int>{1});
  EXPECT_EQ(dialog_->editor().selected(), 1);
}

TEST_F(CustomiseDialogTest, TheImagePopupOffersTheStripInColumnsOfTenAndGreysPaste) {
  open(&workspace_, false, false);
  selectRow(0);
  std::vector<std::uint32_t> breaks;
  std::uint32_t pasteState = 0;
  int images = 0;
  InstallPopupMenuChooser([&](MenuHandle popup, int, int) {
    MenuHandle builtIn = GetSubMenu(popup, 0);
    images = GetMenuItemCount(builtIn);
    for (int at = 0; at < images; ++at)
      if ((GetMenuState(builtIn, static_cast<std::uint32_t>(at), kMfByPosition) &
           kMfMenuBarBreak) != 0)
        breaks.push_back(static_cast<std::uint32_t>(at));
    pasteState = GetMenuState(popup, kImagePaste, kMfByCommand);
    return 8u;  // the eighth image
  });
  press(kCustomiseImage);
  InstallPopupMenuChooser(nullptr);
  EXPECT_EQ(images, kToolbarStripImages);
  EXPECT_EQ(breaks, (std::vector<std::uint32_t>{10, 20, 30, 40}));
  // The picture services' stand-in has no picture to paste.
  EXPECT_NE(pasteState & kMfGrayed, 0u);
  EXPECT_EQ(dialog_->editor().rows()[0].image, 7);
  EXPECT_EQ(dialog_->previewList()[0].image, 7);
}

// The picture services' image-file Open dialog as the test sets it up:
// the block it gives, or none.
class FilePictures final : public PictureServices {
 public:
  HGLOBAL readPictureFile(WindowHandle) override {
    ++asked;
    HGLOBAL given = block;
    block = nullptr;
    return given;
  }
  HGLOBAL block = nullptr;
  int asked = 0;
};

// A packed 2 x 2 DIB of 24 bits.
HGLOBAL SmallDib() {
  std::uint8_t bytes[40 + 16] = {};
  const std::int32_t header = 40, side = 2;
  const std::uint16_t planes = 1, bits = 24;
  std::memcpy(bytes, &header, 4);
  std::memcpy(bytes + 4, &side, 4);
  std::memcpy(bytes + 8, &side, 4);
  std::memcpy(bytes + 12, &planes, 2);
  std::memcpy(bytes + 14, &bits, 2);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof bytes);
  std::memcpy(GlobalLock(block), bytes, sizeof bytes);
  GlobalUnlock(block);
  return block;
}

TEST_F(CustomiseDialogTest, ReadFromFileTakesThePictureTheDialogGives) {
  FilePictures pictures;
  ScopedNeighbour<PictureServices> installed(&pictures);
  open(&workspace_, false, false);
  selectRow(0);
  std::uint32_t readState = kMfGrayed;
  InstallPopupMenuChooser([&](MenuHandle popup, int, int) {
    readState = GetMenuState(popup, kImageReadFile, kMfByCommand);
    return static_cast<std::uint32_t>(kImageReadFile);
  });
  const ToolbarItem& item = dialog_->editor().rows()[0];
  const int before = item.image;
  // Nothing chosen, then a block that is no picture: the image stays.
  press(kCustomiseImage);
  EXPECT_EQ(readState & kMfGrayed, 0u);
  HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE, 6);
  std::memcpy(GlobalLock(junk), "junk!", 6);
  GlobalUnlock(junk);
  pictures.block = junk;
  press(kCustomiseImage);
  EXPECT_EQ(item.image, before);
  pictures.block = SmallDib();
  press(kCustomiseImage);
  InstallPopupMenuChooser(nullptr);
  EXPECT_EQ(pictures.asked, 3);
  EXPECT_EQ(item.image, -1);
  EXPECT_EQ(dialog_->previewList()[0].image, -1);
}

TEST_F(CustomiseDialogTest, ImageEntriesSetNoneCopyAndRefuseABlockThatIsNoPicture) {
  open(&workspace_, false, false);
  selectRow(0);
  const ToolbarItem& item = dialog_->editor().rows()[0];
  dialog_->imageChosen(kImageNone);
  EXPECT_EQ(item.image, ColourImage(GetSysColor(kColorBtnFace)));
  ItemSetColour(&dialog_->editor().rows()[0], 0x0000FF);
  dialog_->imageChosen(kImageCopy);
  ASSERT_TRUE(OpenClipboard(dialog_->window));
  EXPECT_TRUE(IsClipboardFormatAvailable(8));
  CloseClipboard();
  // A clipboard block that is no DIB leaves the image as it was.
  ASSERT_TRUE(OpenClipboard(dialog_->window));
  EmptyClipboard();
  HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE, 6);
  std::memcpy(GlobalLock(junk), "junk!", 6);
  GlobalUnlock(junk);
  SetClipboardData(8, junk);
  CloseClipboard();
  dialog_->imageChosen(kImagePaste);
  EXPECT_EQ(item.image, ColourImage(0x0000FF));
}

// A record window's set of the other mode is edited where it stands: OK
// gives the changed level to its set, Cancel changes nothing, and the set
// in force stays up.
TEST_F(CustomiseDialogTest, ASetNotInForceTakesTheChangesOnOkOnly) {
  using dialogtest::Script;
  using dialogtest::TopWindow;
  ToolbarSet* const inForce = CurrentToolbarSet();
  ToolbarSet* const menuInForce = CurrentMacroMenuSet();
  SetCurrentToolbarSets(&workspace_, menuInForce);
  const auto addThen = [](int button) {
    return std::vector<Script::Step>{
        {[] { return TopWindow(u"Toolbar") != 0; },
         [button] {
           const WindowHandle dialog = TopWindow(u"Toolbar");
           SendDlgItemMessage(dialog, kCustomiseRows, kLbSetCurSel, 0, 0);
           SendMessage(dialog, kMsgCommand,
                       (static_cast<WParam>(kLbnSelChange) << 16) | kCustomiseRows, 0);
           SendMessage(dialog, kMsgCommand, kCustomiseAdd, 0);
           SendMessage(dialog, kMsgCommand, static_cast<WParam>(button), 0);
         }}};
  };
  {
    Script script(addThen(kIdCancel));
    EXPECT_FALSE(CustomiseSet(&format_, nullptr, kContextViewing, false));
    EXPECT_TRUE(script.finished());
  }
  EXPECT_TRUE(computer_.ownList().empty());
  {
    Script script(addThen(kIdOk));
    EXPECT_TRUE(CustomiseSet(&format_, nullptr, kContextViewing, false));
    EXPECT_TRUE(script.finished());
  }
  // From a record window the tabs are this computer's and the workspace's:
  // the first one took the new button.
  EXPECT_EQ(computer_.effectiveList().count(), 4);
  EXPECT_EQ(format_.effectiveList().count(), 4);
  EXPECT_TRUE(workspace_.ownList().empty());
  EXPECT_EQ(CurrentToolbarSet(), &workspace_);
  SetCurrentToolbarSets(inForce, menuInForce);
}

// However narrow the list, the text column holds the widest level name
// beside the own mark (bitmap 130): the divider before the action column
// lies that far right of the image column.
TEST_F(CustomiseDialogTest, TheTextColumnIsMeasuredFromTheLevelNamesAndTheOwnMark) {
  open(&workspace_, false, false);
  ASSERT_GT(OwnMarkSize().cx, 0);
  EXPECT_GT(dialog_->textColumnWidth(), OwnMarkSize().cx + 3 * GetSystemMetrics(kSmCxBorder));
  constexpr int kWidth = 300;
  constexpr int kHeight = 30;
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  drawFirstRow(&image);
  const ColorRef face = GetSysColor(kColorBtnFace);
  const auto isFace = [&](int x) {
    const QColor c = image.pixelColor(x, kHeight - 1);
    return c.red() == RedOf(face) && c.green() == GreenOf(face) && c.blue() == BlueOf(face);
  };
  const int border = GetSystemMetrics(kSmCxBorder);
  const int column0 = 2 * (ItemImageSize(nullptr).cx + 4 * border);
  const int divider = column0 + dialog_->textColumnWidth() - border;
  ASSERT_LT(divider, kWidth);
  EXPECT_TRUE(isFace(divider));
  for (int x = column0 + border; x < divider; ++x) EXPECT_FALSE(isFace(x)) << x;
}

// The text column is as wide as the rows' widest display text ("Start
// recording a macro" whole, not cut), as long as the action column keeps a
// third of the list; a list too narrow for that cuts the text there.
TEST_F(CustomiseDialogTest, TheTextColumnHoldsTheWidestDisplayTextUpToTwoThirdsOfTheList) {
  ToolbarItemList rows = List({Item(1, 1302), Item(2, 9013)});
  rows[0].setTextId(30400);
  rows[1].setTextId(30439);
  builtIn_.setOwnList(rows);
  open(&workspace_, false, false);
  const int border = GetSystemMetrics(kSmCxBorder);
  const int column0 = 2 * (ItemImageSize(nullptr).cx + 4 * border);
  const ColorRef face = GetSysColor(kColorBtnFace);
  for (const int width : {480, 240}) {
    constexpr int kHeight = 30;
    QImage image(width, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    Size text{};
    drawFirstRow(&image, [&](DcHandle dc) {
      ASSERT_TRUE(GetTextExtentPoint32A(dc, "Start recording a macro", &text));
    });
    int divider = column0 + border;
    for (; divider < width; ++divider) {
      const QColor c = image.pixelColor(divider, kHeight - 1);
      if (c.red() == RedOf(face) && c.green() == GreenOf(face) && c.blue() == BlueOf(face)) break;
    }
    const int wanted = std::max(dialog_->textColumnWidth(),
                                std::min(text.cx + 8 * border, width * 2 / 3 - column0));
    EXPECT_EQ(divider, column0 + wanted - border) << width;
    if (width == 480) {
      EXPECT_GE(divider, column0 + border + text.cx) << "the text fits";
    }
  }
}

}  // namespace
}  // namespace norvane
