/*
 * Drives the appearance page as its dialog procedure sees it: a test opens the page on a style,
 * sends it the messages a control would send, and then reads the edited style, the lists or the
 * drawn pixels. The fixture owns the windows and the editor that the page works on, and a helper
 * that sets a control usually has to be followed by a command message for the page to react. Modal
 * dialogs are answered from a timer queued beforehand, and posted work is let through with Pump.
 * Changes reported to the owner and recorded beeps outlive a single step, so tests reset or drain
 * them before counting. The tests without the fixture call the placement, text and colour rules
 * directly.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Client/Program/Source/ui/AppearanceEntries.h"
#include "Client/Program/Source/ui/AppearancePage.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Client/Program/Source/ui/TextStyleRules.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/Window.h"
#include "Platform/ui/ColorDialog.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace ui_test;

constexpr const char* kOwnerClass = "C18PageOwner";
int g_ownerTold = 0;  // the page's changes told to its owner
// Counts edit-change notices from any child of the owner and still hands every message to the
// default procedure. The counter is global and is not reset here, so a test that reads it must
// zero it first.
LResult ownerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgCommand && HighWord(wParam) == kEnChange) ++g_ownerTold;
  return DefWindowProc(window, message, wParam, lParam);
}

// The whole array is cleared first so that nothing of a longer old name survives, and so that a
// name cut at 31 characters still ends in a zero.
void setFace(StoredFont* font, const char* face) {
  std::memset(font->faceName, 0, sizeof font->faceName);
  std::strncpy(font->faceName, face, 31);
}

// Only the face, height and weight of the fonts are replaced. Colours, line width and grid spacing
// stay those of the default description, and some expected values below rely on that.
FontSetDescription styleOf(const char* face, int points) {
  FontSetDescription d = DefaultFontSetDescription();
  for (StoredFont& font : d.fonts) {
    setFace(&font, face);
    font.height = HeightOfPoints(points);
    font.weight = 400;
  }
  return d;
}

// The editor is a member, and the page is handed its address when it is created, so the page must
// be destroyed before the fixture goes. Tests that never call open() leave page_ at 0.
class AppearancePage : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiThread();
    RegisterClassOnce(WindowClass{kOwnerClass, ownerProc, 1});
    ASSERT_EQ(RegisterAppearanceClasses(), 1);
    owner_ = CreateWindowEx(0, kOwnerClass, "owner", 0, 0, 0, 700, 500, 0, 0, nullptr);
    // Taking the beeps also empties the record, so noise from an earlier test is not counted in
    // this one.
    TakeRecordedBeeps();
  }
  // The page goes before its owner, and the device is released only when no window is left that
  // could use it. The final Pump uses up messages still queued, so that they do not run during the
  // next test.
  void TearDown() override {
    if (page_ != 0) DestroyWindow(page_);
    DestroyWindow(owner_);
    editor_.releaseDevice();
    Pump();
  }
  // Opens page 10233 on a style; device (may be 0) is taken over.
  void open(int kind, const FontSetDescription& style, DcHandle device = 0) {
    // The order matters: init comes first, and the device is set before the style is loaded and
    // the page created, so that both steps can work with the device's fonts and colours.
    editor_.init(kind);
    if (device != 0) editor_.setDevice(new StyleDevice(device));
    editor_.loadFromItem(style, nullptr);
    page_ = UiCreatePageDialogW(kAppearancePageDialog, owner_, &TextStyleEditor::dialogProc,
                                reinterpret_cast<LParam>(&editor_));
    ASSERT_NE(page_, 0u);
    // Some tests ask IsWindowVisible about a control, which by the Win32 rule also needs its
    // parents to be visible. Neither window is activated, so opening the page does not move the
    // focus.
    ShowWindow(owner_, kSwShowNoActivate);
    ShowWindow(page_, kSwShowNoActivate);
    RefreshFontControls(page_, &editor_);
  }
  LResult item(int id, uint32_t message, WParam wParam = 0, LParam lParam = 0) {
    return SendMessage(GetDlgItem(page_, id), message, wParam, lParam);
  }
  // Builds the notice a control sends its parent: id in the low word, code in the high word, the
  // control's handle in lParam. It is needed because selecting an entry by message does not notify
  // the parent.
  void command(int id, uint32_t code) {
    SendMessage(page_, kMsgCommand, MakeWParam(static_cast<uint32_t>(id), code),
                static_cast<LParam>(GetDlgItem(page_, id)));
  }
  // Values are kept as LResult and not narrowed to ColorRef, so that the special entries can be
  // told from real colours.
  std::vector<LResult> entries(int id) {
    std::vector<LResult> data;
    for (LResult i = 0; i < item(id, kCbGetCount); ++i) data.push_back(item(id, kCbGetItemData, i));
    return data;
  }
  std::vector<std::u16string> texts(int id) {
    std::vector<std::u16string> all;
    for (LResult i = 0; i < item(id, kCbGetCount); ++i) {
      // The list copies the text without knowing the buffer's size, so an entry may have at most
      // 63 characters plus its terminator.
      char16_t buffer[64] = {};
      item(id, kCbGetLbText, i, reinterpret_cast<LParam>(buffer));
      all.emplace_back(buffer);
    }
    return all;
  }
  // A start index of -1 makes the search cover the list from its first entry. When the text is
  // missing, the ASSERT leaves only this helper, and the calling test runs on with the old
  // selection and no command sent.
  void selectText(int id, const char16_t* text) {
    const LResult at =
        item(id, kCbFindStringExact, static_cast<WParam>(-1), reinterpret_cast<LParam>(text));
    ASSERT_GE(at, 0);
    item(id, kCbSetCurSel, static_cast<WParam>(at));
    command(id, kCbnSelChange);
  }

  // An entry of an owner-drawn list as the page draws it, on a bitmap of
  // width x height.
  struct DrawnEntry {
    DrawnEntry(int width, int height) {
      const ScopedWindowDc screen(0);
      // The bitmap is made compatible with the screen because a fresh memory DC holds a monochrome
      // bitmap; one made to match that DC could not keep colours.
      bitmap.reset(CreateCompatibleBitmap(screen.get(), width, height));
      SelectObject(dc.get(), bitmap.get());
    }
    ColorRef at(int x, int y) const { return GetPixel(dc.get(), x, y); }
    ScopedGdiObject bitmap;  // goes after the DC it is selected into
    ScopedMemoryDc dc{0};
  };
  // Sends the page the draw request that the list would send, but with a DC of the test's own, so
  // single pixels can be read back. The area starts at 0,0, which makes pixel coordinates equal to
  // offsets within the entry.
  std::unique_ptr<DrawnEntry> draw(int id, int index, LParam data, uint32_t state, int width = 90,
                                   int height = 18) {
    auto entry = std::make_unique<DrawnEntry>(width, height);
    DrawItemInfo info;
    info.controlType = kOdtComboBox;
    info.controlId = static_cast<uint32_t>(id);
    info.itemId = static_cast<uint32_t>(index);
    info.itemAction = kOdaDrawEntire;
    info.itemState = state;
    info.item = GetDlgItem(page_, id);
    info.dc = entry->dc.get();
    info.area = Rect{0, 0, width, height};
    info.itemData = static_cast<uintptr_t>(data);
    SendMessage(page_, kMsgDrawItem, static_cast<WParam>(id), reinterpret_cast<LParam>(&info));
    return entry;
  }

  WindowHandle owner_ = 0;
  WindowHandle page_ = 0;
  TextStyleEditor editor_;
};

// A colour entry is a swatch of its colour, outlined, inset by a frame in
// the list and by a border in the shut box, on the button face or, when
// selected, on the highlight.
TEST_F(AppearancePage, AColourEntryIsAnInsetSwatchOnTheFaceOrTheHighlight) {
  open(kStyleKindFieldItem, styleOf("Arial", 10));
  const int border = GetSystemMetrics(kSmCxBorder);
  const int frameX = GetSystemMetrics(kSmCxFrame);
  const int frameY = GetSystemMetrics(kSmCyFrame) / 2;
  // A ColorRef keeps red in its lowest byte, so this is Rgb(255, 0, 0).
  const ColorRef red = 0x0000FF;
  const auto inList = draw(kTextColourList, 3, red, 0);
  EXPECT_EQ(inList->at(frameX - 1, 9), GetSysColor(kColorBtnFace)) << "outside the swatch";
  EXPECT_EQ(inList->at(frameX, 9), GetSysColor(kColorWindowText)) << "its outline";
  EXPECT_EQ(inList->at(frameX + border, 9), red);
  EXPECT_EQ(inList->at(45, frameY + border), red);
  EXPECT_EQ(inList->at(45, frameY - 1), GetSysColor(kColorBtnFace));
  // This is the last coloured column on the right. With a frame of 4 and a border of 1, for
  // example, it is 90 - 4 - 1 - 1 = 84, the outline is column 85, and the face starts at 86.
  EXPECT_EQ(inList->at(90 - frameX - border - 1, 9), red);

  const auto chosen = draw(kTextColourList, 3, red, kOdsSelected);
  EXPECT_EQ(chosen->at(frameX - 1, 9), GetSysColor(kColorHighlight));
  EXPECT_EQ(chosen->at(frameX, 9), GetSysColor(kColorHighlightText));
  EXPECT_EQ(chosen->at(45, 9), red);

  const auto inBox = draw(kTextColourList, 3, red, kOdsComboBoxEdit);
  // In the shut box the inset is one border instead of a frame. The outline takes a second border,
  // so the colour begins at twice the border on both axes.
  EXPECT_EQ(inBox->at(border + border, 9), red);
  EXPECT_EQ(inBox->at(45, border + border), red);

  // The default entry shows the Normal font's colour.
  const auto normal = draw(kTextColourList, 0, kDefaultColourEntry, 0);
  EXPECT_EQ(normal->at(45, 9), editor_.edited.textColours[kStyleNormal]);
}

// The custom entry is a spectrum, one column per pixel, less saturated for
// backgrounds; "no background of its own" is an 8 x 8 pattern.
TEST_F(AppearancePage, TheCustomEntryIsASpectrumAndNoOwnBackgroundAPattern) {
  open(kStyleKindFieldItem, styleOf("Arial", 10));
  const int border = GetSystemMetrics(kSmCxBorder);
  const int left = GetSystemMetrics(kSmCxFrame);
  // This is the swatch's full width including its outline, and the hue is measured against it.
  // With a frame of 4 it is 82, so column 41 has hue 0.5.
  const int width = 90 - 2 * left;
  for (const auto& [id, saturation] : {std::pair{kTextColourList, 0.9}, {kBackgroundList, 0.5}}) {
    SCOPED_TRACE(id);
    const auto custom = draw(id, 17, kCustomColourEntry, 0);
    // The first and last columns belong to the outline and are skipped. The ASSERT ends the test
    // at the first wrong column and so avoids a failure for each pixel.
    for (int column = border; column < width - border; ++column) {
      ASSERT_EQ(custom->at(left + column, 9),
                HsvToColour(static_cast<double>(column) / width, saturation, 0.9))
          << "column " << column;
    }
  }
  const auto pattern = draw(kBackgroundList, 5, kNoOwnBackground, 0, 90, 30);
  // A plain fill would pass the repeat check below as well, so the distinct colours are collected
  // to rule it out.
  std::set<ColorRef> seen;
  const int top = GetSystemMetrics(kSmCyFrame) / 2 + border;
  for (int y = top; y < top + 8; ++y) {
    for (int x = left + border; x < left + border + 8; ++x) {
      seen.insert(pattern->at(x, y));
      EXPECT_EQ(pattern->at(x, y), pattern->at(x + 8, y)) << "repeats every 8 pixels";
    }
  }
  EXPECT_GT(seen.size(), 1u) << "a pattern, not one colour";
}

// The colour lists' entries are a line of the page's font high with a
// border above and below; the line-width list's entry n is a bar of n + 1
// pixels, two pixels in from each side.
TEST_F(AppearancePage, EntryHeightsAndLineWidthBars) {
  open(kStyleKindFieldItem, styleOf("Arial", 10));
  TextMetrics metrics;
  Size m;
  {
    // The block gives the font and the DC back before the page is asked to measure. The selection
    // is undone first, since it was declared after the DC.
    const ScopedWindowDc dc(page_);
    // The dialogs' font, which the page keeps unless it was given another.
    const auto given = static_cast<GdiHandle>(SendMessage(page_, kMsgGetFont, 0, 0));
    const ScopedSelect font(dc.get(), given != 0 ? given : GetStockObject(kDefaultGuiFont));
    GetTextMetrics(dc.get(), &metrics);
    GetTextExtentPoint32(dc.get(), u"M", &m);
  }
  for (const auto& [id, expected] :
       {std::pair{kTextColourList,
                  metrics.height + metrics.externalLeading + 2 * GetSystemMetrics(kSmCxBorder)},
        {kBackgroundList,
         metrics.height + metrics.externalLeading + 2 * GetSystemMetrics(kSmCxBorder)},
        {kLineWidthList, m.cy + 2}}) {
    MeasureItemInfo measure;
    measure.controlType = kOdtComboBox;
    measure.controlId = static_cast<uint32_t>(id);
    SendMessage(page_, kMsgMeasureItem, static_cast<WParam>(id),
                reinterpret_cast<LParam>(&measure));
    EXPECT_EQ(measure.height, expected) << id;
  }
  ASSERT_EQ(item(kLineWidthList, kCbGetCount), 10);
  // Column 20 runs through the middle of the bar, so counting its text-coloured rows gives the
  // thickness. An outline in the same colour would be counted too and fail the test.
  for (int n = 0; n < 10; ++n) {
    const auto entry = draw(kLineWidthList, n, item(kLineWidthList, kCbGetItemData, n), 0, 40, 16);
    int bar = 0;
    for (int y = 0; y < 16; ++y) bar += entry->at(20, y) == GetSysColor(kColorWindowText) ? 1 : 0;
    EXPECT_EQ(bar, n + 1) << "entry " << n;
    // Integer division rounds the free space above the bar down: entry 0 gives (16 - 1) / 2 = 7,
    // and entry 9 gives (16 - 10) / 2 = 3.
    const int middle = (16 - (n + 1)) / 2;  // a row of the bar, centred
    EXPECT_EQ(entry->at(20, middle), GetSysColor(kColorWindowText)) << "entry " << n;
    // Two free pixels at each side of a 40 pixel entry leave columns 2 to 37 for the bar, so 1 and
    // 38 must still show the window colour.
    EXPECT_EQ(entry->at(1, middle), GetSysColor(kColorWindow));
    EXPECT_EQ(entry->at(2, middle), GetSysColor(kColorWindowText));
    EXPECT_EQ(entry->at(38, middle), GetSysColor(kColorWindow));
  }
}

// The lists are owner-drawn on the page itself: the shut text-colour box
// shows the chosen colour's swatch.
TEST_F(AppearancePage, TheShutColourBoxShowsTheChosenSwatch) {
  FontSetDescription style = styleOf("Arial", 10);
  style.textColours[kStyleNormal] = Rgb(255, 0, 0);
  open(kStyleKindFieldItem, style);
  ASSERT_EQ(item(kTextColourList, kCbGetItemData, item(kTextColourList, kCbGetCurSel)),
            static_cast<LResult>(Rgb(255, 0, 0)));
  QWidget* box = WidgetOfWindow(GetDlgItem(page_, kTextColourList));
  Pump();
  const QImage shown = box->grab().toImage();
  // A quarter of the way across lies inside the swatch and well clear of the drop-down arrow at
  // the right end.
  EXPECT_EQ(shown.pixel(box->width() / 4, box->height() / 2), qRgb(255, 0, 0));
}

// Opening the background list posts the page a command that moves the
// open list sideways when it lies under the pointer.
TEST_F(AppearancePage, TheOpenBackgroundListMovesOffThePointer) {
  open(kStyleKindFieldItem, styleOf("Arial", 10));
  const WindowHandle combo = GetDlgItem(page_, kBackgroundList);
  ASSERT_NE(editor_.backgroundListWindow, 0u);
  SendMessage(combo, kCbShowDropDown, 1, 0);
  Rect opened;
  // The rectangle is read before any Pump, so it is the place where the list opens by itself,
  // before the posted move could run.
  ASSERT_TRUE(GetWindowRect(editor_.backgroundListWindow, &opened));
  SendMessage(combo, kCbShowDropDown, 0, 0);
  // The command posted by this first opening is used up here, before the pointer is placed, so it
  // cannot interfere with the second opening.
  Pump();
  const QPoint middle((opened.left + opened.right) / 2, (opened.top + opened.bottom) / 2);
  QCursor::setPos(middle);
  // Some Qt platforms ignore setPos. The list would then not lie under the pointer, and there
  // would be nothing to check.
  if (QCursor::pos() != middle) GTEST_SKIP() << "the platform keeps no pointer";
  SendMessage(combo, kCbShowDropDown, 1, 0);
  // The move is a posted command and happens only once the queue runs; without this Pump the list
  // would still be at its first place.
  Pump();
  Rect moved;
  ASSERT_TRUE(GetWindowRect(editor_.backgroundListWindow, &moved));
  EXPECT_EQ(moved.width(), opened.width()) << "moved, not resized";
  // The right edge of a Rect is exclusive, so a pointer exactly at moved.right is already outside.
  EXPECT_TRUE(middle.x() < moved.left || middle.x() >= moved.right)
      << moved.left << ".." << moved.right << " still covers " << middle.x();
  SendMessage(combo, kCbShowDropDown, 0, 0);
}

// The list keeps its width and goes flush against the area around the pointer. To the right, its
// left edge becomes the area's right edge, 440. To the left, it is the area's left edge minus the
// width, 460 - 100 = 360.
TEST(AppearanceEntries, AListUnderThePointerGoesToTheSideThatFits) {
  const Rect work{0, 0, 1000, 800};
  const Rect list{400, 100, 500, 300};  // centre 450
  struct Row {
    const char* name;
    Rect around;
    int left;
  } rows[] = {
      {"not under the pointer", {600, 150, 620, 160}, 400},
      {"pointer left of the centre: to the right", {420, 150, 440, 160}, 440},
      {"pointer right of the centre: to the left", {460, 150, 480, 160}, 360},
      {"only the left fits", {920, 150, 940, 160}, 820},
  };
  for (const Row& row : rows) {
    Rect at = list;
    // The last row needs a list near the work area's edge. To the right it would end at 940 + 100
    // = 1040, beyond 1000, so it goes to 920 - 100 = 820.
    if (row.around.left >= 900) at = Rect{880, 100, 980, 300};
    EXPECT_EQ(ListLeftAwayFromPointer(at, row.around, work), row.left) << row.name;
  }
  // To the right the list would end at 80 + 100 = 180, beyond 150, and to the left it would start
  // at 60 - 100 = -40, so its old left edge of 40 is returned.
  EXPECT_EQ(
      ListLeftAwayFromPointer(Rect{40, 0, 140, 50}, Rect{60, 10, 80, 20}, Rect{0, 0, 150, 100}), 40)
      << "neither side fits: it stays";
  EXPECT_EQ(ListLeftAwayFromPointer(Rect{10, 0, 110, 50}, Rect{20, 10, 40, 20}, work), 40)
      << "only the right fits";
}

// A size typed into the size box is applied when the box loses the focus,
// once: the owner hears of it once.
TEST_F(AppearancePage, ASizeTypedAndLeftIsAppliedOnce) {
  open(kStyleKindFieldItem, styleOf("Arial", 10));
  // open() shows the owner without activating it, but keyboard focus needs an active window, so it
  // is shown again in the normal way.
  ShowWindow(owner_, kSwShow);
  const WindowHandle sizeBox = GetDlgItem(page_, kSizeBox);
  auto* box = qobject_cast<QComboBox*>(WidgetOfWindow(sizeBox));
  ASSERT_NE(box, nullptr);
  SetFocus(sizeBox);
  // With the old text selected, the typed digits replace the 10; otherwise they would be added to
  // it.
  box->lineEdit()->selectAll();
  QTest::keyClicks(box->lineEdit(), "14");
  Pump();
  // Zeroed after the typing, so that only the notices caused by leaving the box are counted.
  g_ownerTold = 0;
  SetFocus(GetDlgItem(page_, kUndoButton));
  Pump();
  EXPECT_EQ(PointsOfHeight(editor_.font().height), 14);
  EXPECT_EQ(g_ownerTold, 1);
  SetFocus(sizeBox);
  SetFocus(GetDlgItem(page_, kUndoButton));
  Pump();
  EXPECT_EQ(g_ownerTold, 1) << "leaving again without typing applies nothing";
}

TEST_F(AppearancePage, CancelledCustomColourKeepsTheOldColourAndSelectsItsEntryAgain) {
  FontSetDescription style = styleOf("Arial", 10);
  style.textColours[kStyleNormal] = Rgb(255, 0, 0);
  open(kStyleKindFieldItem, style);
  const std::vector<LResult> data = entries(kTextColourList);
  ASSERT_EQ(data.back(), kCustomColourEntry);
  item(kTextColourList, kCbSetCurSel, data.size() - 1);
  bool dialogRan = false;
  // The command below does not return until the colour dialog closes, so the press is queued first
  // and runs in the dialog's own event loop. dialogRan then shows that a dialog really was there
  // to cancel.
  QTimer::singleShot(0, [&] { dialogRan = ColorDialogPress(kIdCancel); });
  command(kTextColourList, kCbnSelChange);
  EXPECT_TRUE(dialogRan);
  EXPECT_EQ(editor_.edited.textColours[kStyleNormal], Rgb(255, 0, 0));
  // The test had moved the selection to the custom entry, so finding red selected here means the
  // page moved it back.
  const LResult selected = item(kTextColourList, kCbGetCurSel);
  EXPECT_EQ(static_cast<ColorRef>(item(kTextColourList, kCbGetItemData, selected)), Rgb(255, 0, 0));
}

TEST_F(AppearancePage, ChosenCustomColourBecomesTheFontsColourAndItsOwnEntry) {
  open(kStyleKindFieldItem, styleOf("Arial", 10));
  item(kTextColourList, kCbSetCurSel, entries(kTextColourList).size() - 1);
  QTimer::singleShot(0, [] {
    WindowHandle dialog = RunningColorDialog();
    SetDlgItemText(dialog, kColorRed, u"12");
    SetDlgItemText(dialog, kColorGreen, u"34");
    SetDlgItemText(dialog, kColorBlue, u"56");
    // The change notice follows after all three fields are filled, so a colour worked out from it
    // has 12, 34 and 56 together.
    SendMessage(dialog, kMsgCommand, MakeWParam(kColorBlue, kEnChange), 0);
    ColorDialogPress(kIdOk);
  });
  command(kTextColourList, kCbnSelChange);
  EXPECT_EQ(editor_.edited.textColours[kStyleNormal], Rgb(12, 34, 56));
  // Entry 0 is the default colour, and a chosen colour that the list lacks goes directly after it.
  EXPECT_EQ(static_cast<ColorRef>(item(kTextColourList, kCbGetItemData, 1)), Rgb(12, 34, 56));
  EXPECT_EQ(item(kTextColourList, kCbGetCurSel), 1);
}

// The spacing is held in widthPercentage and limited to 0 to 100: a page left from 4 stops at 0,
// and a page right from 99 stops at 100. Dragging the thumb gives -1, no change, and only its
// final position is taken.
TEST_F(AppearancePage, GridSpacingScrollsWithinItsRange) {
  FontSetDescription style = styleOf("Arial", 10);
  style.widthPercentage = 4;
  open(kStyleKindFieldItem, style);
  WindowHandle bar = GetDlgItem(page_, kGridSpacingBar);
  SendMessage(page_, kMsgHScroll, kSbPageLeft, static_cast<LParam>(bar));
  EXPECT_EQ(editor_.edited.widthPercentage, 0);
  EXPECT_EQ(SendMessage(bar, kSbmGetPos, 0, 0), 0);
  struct Row {
    int from;
    uint32_t code;
    int thumb;
    int expected;
  } rows[] = {{4, kSbLineLeft, 0, 3},    {99, kSbPageRight, 0, 100}, {50, kSbThumbPosition, 77, 77},
              {50, kSbLeft, 0, 0},       {50, kSbRight, 0, 100},     {50, kSbEndScroll, 0, -1},
              {50, kSbThumbTrack, 9, -1}};
  for (const Row& row : rows) {
    EXPECT_EQ(GridSpacingAfterScroll(row.from, row.code, row.thumb), row.expected) << row.code;
  }
}

// Style 1 has dark text on a light background, which becomes white; style 3 has light text on a
// dark one, which becomes black. The text turns into its grey level, so 240,240,240 stays as it
// is. Face and size must come through unchanged.
TEST_F(AppearancePage, MonochromePrinterGreysTextOnWhiteOrBlack) {
  FontSetDescription style = styleOf("Arial", 10);
  style.textColours[1] = Rgb(0, 0, 128);
  style.backgrounds[1] = Rgb(255, 255, 192);
  style.textColours[3] = Rgb(240, 240, 240);
  style.backgrounds[3] = Rgb(32, 32, 32);
  FontSetDescription fitted = style;
  DcHandle printer = CreateFixedMetricDc(850, 1100, 300, 1);
  FitStyleToDevice(&fitted, printer, false);
  DeleteDC(printer);
  EXPECT_EQ(fitted.textColours[1], GreyLevelOf(Rgb(0, 0, 128)));
  EXPECT_EQ(fitted.backgrounds[1], Rgb(255, 255, 255));
  EXPECT_EQ(fitted.textColours[3], Rgb(240, 240, 240));
  EXPECT_EQ(fitted.backgrounds[3], Rgb(0, 0, 0));
  EXPECT_STREQ(fitted.fonts[1].faceName, "Arial");
  EXPECT_EQ(PointsOfHeight(fitted.fonts[1].height), 10);

  FontSetDescription grey = style;
  // With the last argument true, the background becomes its own grey level and is not forced to
  // white or black.
  FitColoursToMonochrome(&grey, false, true);
  EXPECT_EQ(grey.backgrounds[1], GreyLevelOf(Rgb(255, 255, 192)));
}

TEST_F(AppearancePage, BlackAndWhitePrinterOffersGreyBackgroundsAndBlackAndWhiteText) {
  open(kStyleKindFieldItem, styleOf("Arial", 10), CreateFixedMetricDc(850, 1100, 300, 1));
  EXPECT_EQ(entries(kTextColourList),
            (std::vector<LResult>{kDefaultColourEntry, Rgb(0, 0, 0), Rgb(255, 255, 255)}));
  int greys = 0;
  for (LResult data : entries(kBackgroundList)) {
    const auto c = static_cast<ColorRef>(data);
    // Entries with negative data are no colours and are skipped before the channels are compared.
    // Black and white have equal channels, so they would count among the greys.
    if (data >= 0 && RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c)) ++greys;
    EXPECT_NE(data, kCustomColourEntry);
  }
  EXPECT_EQ(greys, 13);
  // The default style does not start out all black: its Indexed text is RGB(128,0,0), as the
  // DescribeFontSet lines below show. Zero in every style therefore means the colours were changed
  // for this printer.
  for (int i = 0; i < kFontSetStyles; ++i) EXPECT_EQ(editor_.edited.textColours[i], 0u);
}

TEST_F(AppearancePage, ColourScreenOffersSixteenTextColoursAndTheCustomEntry) {
  open(kStyleKindFieldItem, styleOf("Arial", 10));
  const std::vector<LResult> text = entries(kTextColourList);
  // The default entry, sixteen colours and the custom entry make 18. This also needs the current
  // colour to be one of the sixteen, since an unlisted one gets an entry of its own.
  EXPECT_EQ(text.size(), 18u);
  EXPECT_EQ(text.front(), kDefaultColourEntry);
  EXPECT_EQ(entries(kBackgroundList).size(), 28u);
}

// Each other style differs from Normal in one way: Indexed in face, Captions in size, Extra text
// in weight. The new face must reach those that shared the old one and leave their own size and
// weight alone.
TEST_F(AppearancePage, ChangingNormalFaceChangesOnlyTheFontsThatHadIt) {
  FontSetDescription style = styleOf("Arial", 10);
  setFace(&style.fonts[kStyleIndexed], "Courier New");
  style.fonts[kStyleCaptions].height = HeightOfPoints(12);
  style.fonts[kStyleExtraText].weight = 700;
  open(kStyleKindFieldItem, style);
  ASSERT_EQ(editor_.currentFont, kStyleNormal);
  selectText(kFaceBox, u"Times New Roman");
  const StoredFont* fonts = editor_.edited.fonts;
  EXPECT_STREQ(fonts[kStyleNormal].faceName, "Times New Roman");
  EXPECT_STREQ(fonts[kStyleCaptions].faceName, "Times New Roman");
  EXPECT_STREQ(fonts[kStyleExtraText].faceName, "Times New Roman");
  EXPECT_STREQ(fonts[kStyleIndexed].faceName, "Courier New");
  EXPECT_EQ(PointsOfHeight(fonts[kStyleCaptions].height), 12);
  EXPECT_EQ(fonts[kStyleExtraText].weight, 700);
  EXPECT_TRUE(editor_.changedForOwner);
}

// Heights are negative, twenty units a point plus one: 14 gives -(14 * 20 + 1) = -281. An empty
// box falls back to 8, the first size listed, which is -161. A typed 0 beeps and leaves that
// height. The rows share one page, so each starts from the height the row before left.
TEST_F(AppearancePage, TypedSizeSetsItsHeightAndAnEmptyBoxTakesTheFirstSize) {
  open(kStyleKindFieldItem, styleOf("Arial", 10));
  struct Row {
    const char16_t* typed;
    int16_t height;
    bool beeps;
  } rows[] = {{u"14", -281, false}, {u"", -161, false}, {u"0", -161, true}};
  for (const Row& row : rows) {
    SetDlgItemText(page_, kSizeBox, row.typed);
    command(kSizeBox, kCbnEditChange);
    SendMessage(page_, kMsgPageSizeEnter, 0, 0);
    EXPECT_EQ(editor_.font().height, row.height) << row.height;
    const std::vector<uint32_t> beeps = TakeRecordedBeeps();
    EXPECT_EQ(!beeps.empty(), row.beeps);
  }
}

TEST_F(AppearancePage, SizeBoxDropsTypedCharactersThatAreNotDigits) {
  open(kStyleKindFieldItem, styleOf("Arial", 10));
  WindowHandle box = GetDlgItem(page_, kSizeBox);
  // The box's procedure is fetched and called directly, so the character goes straight to the
  // handler installed on the box and its return value can be checked.
  const auto proc = reinterpret_cast<WindowProc>(GetWindowLongPtr(box, kGwlpWndProc));
  EXPECT_EQ(proc(box, kMsgChar, u'x', 0), 0);
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<uint32_t>{0xFFFFFFFF});
}

// The device lacks the face, so the edited style holds a substitute and the marker shows that it
// differs from the style asked for. Clicking the marker cannot bring the missing face back.
TEST_F(AppearancePage, FaceMarkerWithAFaceThatIsNotInstalledBeepsAndChangesNothing) {
  FontSetDescription style = styleOf("Arial", 10);
  setFace(&style.fonts[kStyleNormal], "No Such Face");
  open(kStyleKindFieldItem, style, CreateFixedMetricDc(850, 1100, 300, 24));
  ASSERT_STRNE(editor_.edited.fonts[kStyleNormal].faceName, "No Such Face");
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page_, kFaceMarker)));
  const FontSetDescription before = editor_.edited;
  // Opening the page may have beeped already; emptying the record leaves only the marker's beep to
  // be compared.
  TakeRecordedBeeps();
  command(kFaceMarker, 0);
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<uint32_t>{1});
  EXPECT_TRUE(FontSetDescriptionsEqual(before, editor_.edited));
}

TEST_F(AppearancePage, MarkerRestoresTheReferenceColour) {
  open(kStyleKindFieldItem, styleOf("Arial", 10), CreateFixedMetricDc(850, 1100, 300, 24));
  const ColorRef reference = editor_.reference.textColours[kStyleNormal];
  editor_.edited.textColours[kStyleNormal] = Rgb(0, 255, 0);
  // The colour was written straight into the edited style, behind the page's back, so the marker
  // has to be told to compare it with the reference again.
  UpdateMarker(page_, &editor_, kTextColourMarker);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page_, kTextColourMarker)));
  command(kTextColourMarker, 0);
  EXPECT_EQ(editor_.edited.textColours[kStyleNormal], reference);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page_, kTextColourMarker)));
}

TEST_F(AppearancePage, SmallFontsListsTwoToSevenPointsAndScalableFacesEightToSeventyTwo) {
  open(kStyleKindFieldItem, styleOf("Arial", 10), CreateFixedMetricDc(850, 1100, 300, 24));
  EXPECT_EQ(texts(kSizeBox),
            (std::vector<std::u16string>{u"8", u"9", u"10", u"11", u"12", u"14", u"16", u"18",
                                         u"20", u"22", u"24", u"26", u"28", u"36", u"48", u"72"}));
  // Six points is in the Small Fonts list, so the page has no unlisted size to insert. At 10
  // points an additional entry could upset the comparison.
  editor_.font().height = HeightOfPoints(6);
  selectText(kFaceBox, u"Small Fonts");
  EXPECT_EQ(texts(kSizeBox), (std::vector<std::u16string>{u"2", u"3", u"4", u"5", u"6", u"7"}));
}

TEST_F(AppearancePage, UnlistedSizeIsInsertedInOrder) {
  open(kStyleKindFieldItem, styleOf("Arial", 13));
  const std::vector<std::u16string> sizes = texts(kSizeBox);
  ASSERT_EQ(sizes.size(), 17u);
  // The sixteen usual sizes and 13 make 17, and after 8, 9, 10, 11 and 12 the new entry is at
  // index 5.
  EXPECT_EQ(sizes[5], u"13");
}

TEST_F(AppearancePage, UndoRestoresTheInitialStyle) {
  FontSetDescription style = styleOf("Arial", 10);
  open(kStyleKindFieldItem, style);
  ToggleStyle(page_, &editor_, kBoldButton);
  EXPECT_EQ(editor_.edited.fonts[kStyleCaptions].weight, 700);  // font 1 gives its bold to all
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, kUndoButton)));
  command(kUndoButton, kBnClicked);
  EXPECT_EQ(editor_.edited.fonts[kStyleNormal].weight, 400);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, kUndoButton)));
  EXPECT_FALSE(editor_.changedForOwner);
}

// A line names only what departs from black text on white: colour 0 and background 0xFFFFFF are
// left out. Text 1920 is used as it stands, while the plain label gets a colon and a space.
TEST(FontDescription, LineJoinsLabelFaceSizeBoldAndColour) {
  EnsureUiThread();
  StoredFont font;
  ClearStoredFont(&font);
  setFace(&font, "Arial");
  font.height = HeightOfPoints(10);
  font.weight = 700;
  const std::u16string expected =
      StyleUiText(1920) + u"Arial 10" + StyleUiText(1924) + u", colour RGB(255,0,0).";
  ASSERT_EQ(StyleUiText(1927), u", colour RGB(%d,%d,%d)");
  EXPECT_EQ(FontDescriptionLine(StyleUiText(1920), font, Rgb(255, 0, 0), 0xFFFFFF, 0), expected);
  EXPECT_EQ(FontDescriptionLine(u"Label", font, 0, Rgb(1, 2, 3), 0),
            u"Label: Arial 10" + StyleUiText(1924) + u", background RGB(1,2,3).");

  FontSetDescription set = styleOf("Times New Roman", 12);
  set.fonts[kStyleNormal] = font;
  set.textColours[kStyleNormal] = Rgb(255, 0, 0);
  for (ColorRef& b : set.backgrounds) b = 0xFFFFFF;
  DcHandle dc = CreateRecordingDc(800, 600, 96);
  int y = 10;
  DescribeFontSet(dc, 5, &y, set);
  std::vector<std::string> lines;
  // The recording holds every drawing call, so only the text output is picked out. The strings are
  // copied, which lets the DC be deleted before they are checked.
  for (const std::string& call : RecordedCalls(dc)) {
    if (call.rfind("TextOut", 0) == 0) lines.push_back(call);
  }
  DeleteDC(dc);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "TextOut 5 10 Normal: Arial 10, bold, colour RGB(255,0,0).");
  // Later lines are matched in part, because their y depends on the height of the lines above.
  // Only the first has a known position, the 10 passed in.
  EXPECT_EQ(lines[1].find("TextOut 5 "), 0u);
  EXPECT_NE(lines[1].find("Indexed: Times New Roman 12, colour RGB(128,0,0)."), std::string::npos);
  EXPECT_NE(lines[2].find("Captions etc: "), std::string::npos);
  EXPECT_NE(lines[3].find("Extra text: "), std::string::npos);
  EXPECT_GT(y, 10);
}

TEST(TextStyleRules, DefaultBitsLeadingNumbersAndGreys) {
  EXPECT_EQ(TextDefaultBit(0), 16u);
  EXPECT_EQ(TextDefaultBit(2), 32u);
  EXPECT_EQ(BackgroundDefaultBit(3), 64u);
  FontSetDescription d = DefaultFontSetDescription();
  d.reserved = 0;
  SetDefaultColourBit(&d, BackgroundDefaultBit(2), true);  // does not fit: never default
  EXPECT_EQ(d.reserved, 0);
  SetDefaultColourBit(&d, BackgroundDefaultBit(0), true);
  EXPECT_EQ(d.reserved, 128);
  // Leading blanks are skipped and reading stops at the first character that is no digit; text
  // without a leading number gives 0.
  EXPECT_EQ(LeadingNumber(u"  14 pt"), 14);
  EXPECT_EQ(LeadingNumber(u"pt"), 0);
  // The channels are weighted, with green counting most: a plain mean of 100, 200 and 50 would be
  // 116, not 153.
  EXPECT_EQ(GreyOf(Rgb(100, 200, 50)), Rgb(153, 153, 153));
  // Half of 255 is 127.5, and the fraction is dropped. Hue runs from 0 to 1 around the colour
  // circle, so a third of the way is green.
  EXPECT_EQ(HsvToColour(0.0, 0.0, 0.5), Rgb(127, 127, 127));
  EXPECT_EQ(HsvToColour(0.0, 1.0, 1.0), Rgb(255, 0, 0));
  EXPECT_EQ(HsvToColour(1.0 / 3.0, 1.0, 1.0), Rgb(0, 255, 0));
}

TEST(TextStyleRules, StylesDifferIgnoresFaceCase) {
  FontSetDescription a = styleOf("Arial", 10);
  FontSetDescription b = a;
  setFace(&b.fonts[2], "ARIAL");
  EXPECT_FALSE(StylesDiffer(a, b));
  b.lineWidth = 20;
  EXPECT_TRUE(StylesDiffer(a, b));
  // The changed line width alone would keep the answer true, so b is copied afresh before italic
  // is tested by itself.
  b = a;
  b.fonts[0].italic = 1;
  EXPECT_TRUE(StylesDiffer(a, b));
}

}  // namespace
}  // namespace norvane
