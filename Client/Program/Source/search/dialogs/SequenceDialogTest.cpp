// The Sequence dialog and Define custom sequence as a user works them, on
// a database and format file open on a scripted peer that lists the custom
// sequences; the steps run inside the modal loops.

#include "Client/Program/Source/search/dialogs/SequenceDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/SequenceCommands.h"
#include "Client/Program/Source/search/SequenceTestSupport.h"
#include "Client/Program/Source/search/dialogs/DialogTestSupport.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::selection {
namespace {

using dialog_test::ChooseEntry;
using dialog_test::ClickItem;
using dialog_test::ComboTexts;
using dialog_test::IsEnabledItem;
using dialog_test::IsShownItem;
using dialog_test::IsTicked;
using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;
using testing_support::LevelWindowsFixture;
using testing_support::MakeLevel;
using testing_support::SequencePeerTest;

// Holds one record window that borrows the base fixture's format file and database. A test calls
// start once, after filling customSequences_ and the rights where it needs them. It then builds a
// Script and only afterwards opens the dialog, because the opening call blocks in a modal loop
// until a scripted step closes it.
class SequenceDialogTest : public SequencePeerTest {
 protected:
  void start(std::uint32_t protocolLevel) {
    ui_test::EnsureUiThread();
    open(protocolLevel);
    Level* level = MakeLevel({1, 2, 3});
    // The cast is unchecked, so the window fixture has to hand out TestPerWindow objects here.
    window_ = static_cast<TestPerWindow*>(windows_->window(level, "Cards"));
    // The test gives up its own reference once the window exists; the level must not be used
    // through this pointer afterwards.
    Level::release(level);
    window_->formatFile = &fields_;
    window_->database = database_;
  }
  // Order matters. The borrowed pointers are cleared while the window still exists, then the
  // windows are destroyed, and only then does the base fixture take down what they pointed to. The
  // null check covers a test that ended before start had made the window.
  void TearDown() override {
    if (window_ != nullptr) {
      window_->formatFile = nullptr;
      window_->database = nullptr;
    }
    windows_.reset();
    SequencePeerTest::TearDown();
  }

  std::unique_ptr<LevelWindowsFixture> windows_ = std::make_unique<LevelWindowsFixture>();
  TestPerWindow* window_ = nullptr;
};

// The peer's list reads as records of a length, that many field codes and a closing word. Here 2,
// 1, 0x8003, 0 is Title ascending then Author descending, and 1, 2, 5 is Date alone. Bit 0x8000 on
// a code means descending, so 0x8003 is field 3 reversed. The default comes first from the peer
// but second in the sorted box.
TEST_F(SequenceDialogTest, TheServersSequencesAreListedSortedAndAStaleOneOffersARecalculation) {
  // The default (+Title-Author) and a stale one (+Date).
  customSequences_ = {2, 1, 0x8003, 0, 1, 2, 5};
  start(19);
  std::vector<std::u16string> listed;
  // The flags start at the opposite of what is expected below, so a step that never ran cannot
  // pass for a good result.
  bool noneAtStart = false;
  bool noteBefore = true;
  bool noteStale = false;
  bool defineEnabled = false;
  SetSequenceCommand command;
  Script script({
      {[&] {
         const WindowHandle d = TopWindow(u"Sequence");
         // Waits for both entries, not just for the window, since the steps below address the list
         // by index.
         return d != 0 && ComboTexts(d, kSeqCustomList).size() == 2;
       },
       [&] {
         const WindowHandle d = TopWindow(u"Sequence");
         listed = ComboTexts(d, kSeqCustomList);
         noneAtStart = IsTicked(d, kSeqNoneChoice);
         defineEnabled = IsEnabledItem(d, kSeqDefine);
         ChooseEntry(d, kSeqCustomList, 1);  // +Title-Author, not stale
         noteBefore = IsShownItem(d, kSeqStaleNote);
         ChooseEntry(d, kSeqCustomList, 0);  // +Date, stale
         noteStale = IsShownItem(d, kSeqStaleNote) && IsShownItem(d, kSeqRecalculate);
         SendDlgItemMessage(d, kSeqRecalculate, kBmClick, 0, 0);
         Press(d, 1);
       }},
  });
  EXPECT_EQ(RunSequenceDialog(window_->getWindow(), &command), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"+Date", u"+Title-Author"}));
  EXPECT_TRUE(noneAtStart);
  EXPECT_TRUE(defineEnabled) << "per-user sequences may be defined";
  EXPECT_FALSE(noteBefore);
  EXPECT_TRUE(noteStale);
  // None was ticked at the start and no step clicks the custom choice, so a list result shows that
  // picking an entry was enough to select it.
  ASSERT_EQ(command.sequence().kind(), FieldSpec::kList);
  ASSERT_EQ(command.sequence().listLength(), 1);
  EXPECT_EQ(command.sequence().codes()[0], 2);
}

// The peer offers two records, Title and Date, but at level 14 only the first one, the default, is
// expected in the box. Defining a sequence then replaces that entry instead of adding a second
// one.
TEST_F(SequenceDialogTest, BelowLevelFifteenOnlyTheDefaultIsListedAndADefinedOneBecomesIt) {
  customSequences_ = {1, 1, 0, 1, 2, 0};
  fields_.rights = kRightDefaultCustomSequences;
  start(14);
  std::vector<std::u16string> listed;
  bool defaultTicked = false;
  bool defaultEnabled = true;
  std::vector<std::u16string> afterDefine;
  SetSequenceCommand command;
  Script script({
      {[&] {
         const WindowHandle d = TopWindow(u"Sequence");
         return d != 0 && IsEnabledItem(d, kSeqDefine);
       },
       [&] {
         const WindowHandle d = TopWindow(u"Sequence");
         listed = ComboTexts(d, kSeqCustomList);
         // Posted, not sent: Define opens a nested modal dialog, and a sent message would not
         // return until that dialog closed, so this step would never end and the next could not
         // run.
         PostLocalMessage(d, kMsgCommand, MakeWParam(kSeqDefine, kBnClicked),
                          GetDlgItem(d, kSeqDefine));
       }},
      {[&] { return TopWindow(u"Define custom sequence") != 0; },
       [&] {
         const WindowHandle d = TopWindow(u"Define custom sequence");
         defaultTicked = IsTicked(d, kDefineMakeDefault);
         defaultEnabled = IsEnabledItem(d, kDefineMakeDefault);
         // Author descending after the Title already there.
         SendDlgItemMessage(d, kDefineFields, kLbSetCurSel, 2, 0);
         // Add appends Author as code 3 behind Title, and Reverse then acts on that new entry,
         // turning it into 0x8003.
         Press(d, kDefineAdd);
         Press(d, kDefineReverse);
         Press(d, 1);
       }},
      {[&] {
         const WindowHandle d = TopWindow(u"Sequence");
         // The Sequence window also exists while Define is open, so the absence of Define has to
         // be tested as well.
         return d != 0 && TopWindow(u"Define custom sequence") == 0;
       },
       [&] {
         const WindowHandle d = TopWindow(u"Sequence");
         afterDefine = ComboTexts(d, kSeqCustomList);
         Press(d, 1);
       }},
  });
  EXPECT_EQ(RunSequenceDialog(window_->getWindow(), &command), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(listed, std::vector<std::u16string>{u"+Title"});
  EXPECT_TRUE(defaultTicked);
  EXPECT_FALSE(defaultEnabled);
  EXPECT_EQ(afterDefine, std::vector<std::u16string>{u"+Title-Author"});
  ASSERT_EQ(command.sequence().kind(), FieldSpec::kList);
  ASSERT_EQ(command.sequence().listLength(), 2);
  EXPECT_EQ(command.sequence().codes()[1], 0x8003);
}

// The three failing calls come before the script because they return without opening a dialog. The
// toggle command does open one, so its script must exist first, and cancelling leaves out null.
TEST_F(SequenceDialogTest, TheMenuCommandsSortByTheContextFieldOrAskAndCancelGivesSFalse) {
  start(19);
  Command* out = nullptr;
  EXPECT_EQ(CreateSequenceCommand(window_->getWindow(), 530, nullptr), E_POINTER);
  EXPECT_EQ(CreateSequenceCommand(window_->getWindow(), 777, &out), E_INVALIDARG);
  EXPECT_EQ(CreateSequenceCommand(0x7777, 530, &out), E_UNEXPECTED);
  Script script({
      {[&] { return TopWindow(u"Sequence") != 0; }, [&] { Press(TopWindow(u"Sequence"), 2); }},
  });
  EXPECT_EQ(CreateSequenceCommand(window_->getWindow(), kCommandSequenceToggle, &out), S_FALSE);
  EXPECT_TRUE(script.finished()) << "531 without a sequence asks";
  EXPECT_EQ(out, nullptr);
}

// The dark pixels of a list entry drawn by the dialog, in the mark column
// (the first quarter of the row) and after it.
struct DrawnEntry {
  int mark = 0;
  int text = 0;
};

// A row of 160 by 16 pixels drawn by paint and its dark pixels counted.
template <typename Paint>
DrawnEntry InkOfRow(Paint paint) {
  // Paint has to cover the whole row with a light background itself, as any pixel left black is
  // counted as ink.
  constexpr int kWidth = 160;
  constexpr int kHeight = 16;
  const DcHandle dc = CreateCompatibleDC(0);
  const GdiHandle bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
  const GdiHandle previous = SelectObject(dc, bitmap);
  paint(dc, Rect{0, 0, kWidth, kHeight});
  DrawnEntry drawn;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const ColorRef pixel = GetPixel(dc, x, y);
      // The three channels are summed and compared with 3 * 128 = 384, so a grey of 127 (381) is
      // dark and one of 128 (384) is not.
      const bool dark = (pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF) < 384;
      if (!dark) continue;
      // Columns 0 to 13 count as the mark and 14 to 159 as the text.
      if (x < 14) {
        ++drawn.mark;
      } else {
        ++drawn.text;
      }
    }
  }
  // A bitmap must not be deleted while it is selected into a device context, so the previous one
  // goes back first.
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return drawn;
}

// Sends the dialog a hand-made owner-draw request aimed at a memory bitmap, so the entry's ink can
// be counted without reading the screen. The dialog must be open and the index valid. The type
// must match the control, because it also decides which message fetches the item data.
DrawnEntry DrawListEntry(WindowHandle dialog, int list, int index,
                         std::uint32_t type = kOdtListBox) {
  return InkOfRow([&](DcHandle dc, const Rect& area) {
    DrawItemInfo draw;
    draw.controlType = type;
    draw.controlId = static_cast<std::uint32_t>(list);
    draw.itemId = static_cast<std::uint32_t>(index);
    draw.itemAction = kOdaDrawEntire;
    draw.item = GetDlgItem(dialog, list);
    draw.dc = static_cast<std::uint32_t>(dc);
    draw.area = area;
    draw.itemData = static_cast<uintptr_t>(
        SendDlgItemMessage(dialog, list, type == kOdtListBox ? kLbGetItemData : kCbGetItemData,
                           static_cast<WParam>(index), 0));
    // The structure lives on the stack, which is sound only because SendMessage returns after the
    // dialog has handled it.
    SendMessage(dialog, kMsgDrawItem, static_cast<WParam>(list), reinterpret_cast<LParam>(&draw));
  });
}

// Measures the same Author row before and after Add, then its entry in the sequence before and
// after Reverse. That entry has index 1 because Title already holds index 0. Both dialogs are
// cancelled, hence the result 0.
TEST_F(SequenceDialogTest, TheDefineListsTickTheFieldsInUseAndShowEachEntrysDirection) {
  customSequences_ = {1, 1, 0};
  start(19);
  DrawnEntry titleUsed;
  DrawnEntry authorFree;
  DrawnEntry authorUsed;
  DrawnEntry ascending;
  DrawnEntry descending;
  SetSequenceCommand command;
  Script script({
      {[&] {
         const WindowHandle d = TopWindow(u"Sequence");
         return d != 0 && IsEnabledItem(d, kSeqDefine);
       },
       [&] {
         const WindowHandle d = TopWindow(u"Sequence");
         PostLocalMessage(d, kMsgCommand, MakeWParam(kSeqDefine, kBnClicked),
                          GetDlgItem(d, kSeqDefine));
       }},
      {[&] { return TopWindow(u"Define custom sequence") != 0; },
       [&] {
         const WindowHandle d = TopWindow(u"Define custom sequence");
         // Fields in order: Title (in the sequence), Date, Author.
         titleUsed = DrawListEntry(d, kDefineFields, 0);
         authorFree = DrawListEntry(d, kDefineFields, 2);
         SendDlgItemMessage(d, kDefineFields, kLbSetCurSel, 2, 0);
         Press(d, kDefineAdd);
         authorUsed = DrawListEntry(d, kDefineFields, 2);
         ascending = DrawListEntry(d, kDefineSequence, 1);
         Press(d, kDefineReverse);
         descending = DrawListEntry(d, kDefineSequence, 1);
         Press(d, 2);
       }},
      {[&] {
         const WindowHandle d = TopWindow(u"Sequence");
         return d != 0 && TopWindow(u"Define custom sequence") == 0;
       },
       [&] { Press(TopWindow(u"Sequence"), 2); }},
  });
  EXPECT_EQ(RunSequenceDialog(window_->getWindow(), &command), 0);
  EXPECT_TRUE(script.finished());
  EXPECT_GT(titleUsed.mark, 0) << "a field in the sequence is ticked";
  EXPECT_EQ(authorFree.mark, 0);
  EXPECT_GT(authorFree.text, 0) << "the name is drawn";
  EXPECT_GT(authorUsed.mark, 0);
  EXPECT_GT(ascending.mark, descending.mark) << "a plus has more ink than a minus";
  EXPECT_GT(descending.mark, 0);
}

// The dark pixels of a text written in the dialogs' normal font.
int NormalInk(const std::u16string& text) {
  const DrawnEntry drawn = InkOfRow([&](DcHandle dc, const Rect& area) {
    FillRect(dc, area, GetSysColorBrush(kColorWindow));
    SetBkMode(dc, kTransparent);
    const GdiHandle font = SelectObject(dc, GetLibraryNormalFont());
    TextOut(dc, 2, 0, text);
    SelectObject(dc, font);
  });
  return drawn.mark + drawn.text;
}

// Sorting puts the default at index 1 and the other sequence at index 0. The ordinary entry must
// equal the normal font's ink exactly, while the default only has to exceed it.
TEST_F(SequenceDialogTest, TheDefaultSequenceIsDrawnInTheFirstFontTheOthersInTheSecond) {
  MakeDialogFonts();
  customSequences_ = {2, 1, 0x8003, 0, 1, 2, 5};
  start(19);
  std::vector<std::u16string> listed;
  DrawnEntry other;
  DrawnEntry byDefault;
  SetSequenceCommand command;
  Script script({
      {[&] {
         const WindowHandle d = TopWindow(u"Sequence");
         return d != 0 && ComboTexts(d, kSeqCustomList).size() == 2;
       },
       [&] {
         const WindowHandle d = TopWindow(u"Sequence");
         listed = ComboTexts(d, kSeqCustomList);
         // The combo box type makes the helper read the item data with the combo box message.
         other = DrawListEntry(d, kSeqCustomList, 0, kOdtComboBox);
         byDefault = DrawListEntry(d, kSeqCustomList, 1, kOdtComboBox);
         Press(d, 2);
       }},
  });
  EXPECT_EQ(RunSequenceDialog(window_->getWindow(), &command), 0);
  EXPECT_TRUE(script.finished());
  ASSERT_EQ(listed, (std::vector<std::u16string>{u"+Date", u"+Title-Author"}));
  EXPECT_EQ(other.mark + other.text, NormalInk(u"+Date"));
  EXPECT_GT(byDefault.mark + byDefault.text, NormalInk(u"+Title-Author"))
      << "the default in the bold font";
}

}  // namespace
}  // namespace norvane::selection
