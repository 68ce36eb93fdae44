/*
 * Tests the record tips against a real tooltip window, with a fake format and a fake record window
 * whose public fields each test sets. Most tests rebuild the tools, then check either the
 * tooltip's tool count or the text answered for a row and item. The relay and name tests go the
 * whole way: a mouse message picks a tool, the tooltip pops up, and for a cell the text request
 * travels back through PaneProc to the fixture's window. The fixture creates the pane before each
 * test and removes the tools, the pane and the tooltip afterwards.
 */
#include "Client/Program/Source/ui/RecordTips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

struct StoredItem {
  std::uint16_t id;
  std::uint8_t flags;
  std::int32_t firstLine;
  std::int32_t repeat;
  // Owns the characters that RecordTipItem::tipText merely views, so a fetched item is valid only
  // until the items vector changes.
  std::string tip;
};

class FakeFormat : public RecordTipFormat {
 public:
  int lineCount() const override { return lines; }
  int lineOffset() const override { return offset; }
  std::uint32_t flags() const override { return formatFlags; }
  bool pictureItem(int index, RecordTipItem* item) const override {
    if (index < 0 || index >= static_cast<int>(items.size())) return false;
    const StoredItem& s = items[static_cast<size_t>(index)];
    *item = RecordTipItem{s.id, s.flags, s.firstLine, s.repeat, s.tip};
    return true;
  }
  int lines = 10;
  // With offset 1, inLayout accepts any repeat of 0 or more, so tests not about the layout need no
  // format flags.
  int offset = 1;
  std::uint32_t formatFlags = 0;
  std::vector<StoredItem> items;
};

// A record window of 12 rows, every row but the empty ones showing a
// record; cells are 20 pixels high.
class FakeRecordWindow : public RecordTipWindow {
 public:
  WindowHandle paneWindow() override { return pane; }
  int recordRowCount() override { return rows; }
  int currentRow() override { return current; }
  std::uint32_t displayFlags() override { return display; }
  const RecordTipFormat* tipFormat() override { return hasFormat ? &format : nullptr; }
  bool openDatabaseName(std::u16string* name) override {
    if (databaseName.empty()) return false;
    *name = databaseName;
    return true;
  }
  std::int32_t recordNumberOfRow(int row) override {
    for (int empty : emptyRows) {
      if (empty == row) return -1;
    }
    // Any value but -1 counts as a record; the number itself is not checked by the tips.
    return 100 + row;
  }
  // Item ids set the column, so cells of different ids never overlap: item 3 in row 4 covers x 30
  // to 40 and y 80 to 100.
  bool listCellRect(int row, std::uint16_t itemId, Rect* rect) override {
    *rect = Rect{itemId * 10, row * 20, itemId * 10 + 10, row * 20 + 20};
    return true;
  }

  WindowHandle pane = 0;
  int rows = 12;
  int current = 0;
  std::uint32_t display = 0;
  bool hasFormat = true;
  FakeFormat format;
  std::u16string databaseName;
  std::vector<int> emptyRows;
};

// Lets PaneProc, a plain function, reach the fixture's window. It is null outside a test, and
// requests then go to DefWindowProc.
FakeRecordWindow* g_window = nullptr;

// The pane answers the tooltip's requests as the record window does.
LResult PaneProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNotify && g_window != nullptr) {
    auto* request = reinterpret_cast<ToolTipDispInfoW*>(lParam);
    if (request->header.code == kTtnGetDispInfoW) {
      RecordTipTextW(g_window, request);
      return 0;
    }
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class RecordTipsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterClassOnce(WindowClass{"RecordTipPane", PaneProc, 1});
    window_.pane = CreateWindowEx(0, "RecordTipPane", "", kWsPopup | kWsVisible, 0, 0, 400, 300, 0,
                                  0, nullptr);
    g_window = &window_;
  }
  void TearDown() override {
    // Done while the pane still exists, since the tools are identified by its handle. g_window is
    // cleared before the pane is destroyed so that no late request reaches the fixture.
    RemoveRecordTips(&window_);
    g_window = nullptr;
    DestroyWindow(window_.pane);
    // The tooltip window the tips made lives until it is destroyed; a
    // window the thread still has when it ends is forgotten without its
    // procedure freeing what it holds. The next test makes a new one.
    if (WindowHandle tooltip = RecordTooltipWindow()) DestroyWindow(tooltip);
    ui_test::Pump();
  }
  intptr_t tools() {
    // Gives 0 both for a missing tooltip window and for one without tools.
    return RecordTooltipWindow() == 0 ? 0
                                      : SendMessage(RecordTooltipWindow(), kTtmGetToolCount, 0, 0);
  }
  // Asks RecordTipTextW directly, without the tooltip, so it also works for cells that have no
  // tool. The "(none)" result tells a text pointer left null from an empty tip.
  std::u16string tipW(int row, std::uint16_t id) {
    ToolTipDispInfoW request;
    request.header.id = RecordTipToolId(row, id);
    RecordTipTextW(&window_, &request);
    return request.text == nullptr ? u"(none)" : std::u16string(request.text);
  }
  std::string tipA(int row, std::uint16_t id) {
    ToolTipDispInfoA request;
    request.header.id = RecordTipToolId(row, id);
    RecordTipText(&window_, &request);
    return std::string(request.text);
  }

  FakeRecordWindow window_;
};

TEST_F(RecordTipsTest, RepeatedItemGetsAToolInEveryRowAndANonRepeatedOneOnlyInTheFirst) {
  window_.format.items = {{3, kPictureTipShown, 1, 2, "Repeated"}};
  RebuildRecordTips(&window_);
  EXPECT_EQ(tools(), 12);
  EXPECT_EQ(window_.lastTipRow, 11);
  EXPECT_EQ(window_.highestTipItem, 3);

  window_.format.items = {{4, kPictureTipShown, 1, 0, "Once"}};
  RebuildRecordTips(&window_);
  EXPECT_EQ(tools(), 1) << "the old tools are removed first";
  // Still 11 although the only tool is in row 0, because the limit comes from the row count.
  EXPECT_EQ(window_.lastTipRow, 11);
  EXPECT_EQ(window_.highestTipItem, 4);
}

TEST_F(RecordTipsTest, ItemsOutsideTheLayoutGetNoTools) {
  // 10 lines, line offset -5: a repeated item must repeat beyond 5 lines
  // unless the format lets it, and a negative repeat starts above line 5.
  const struct {
    const char* name;
    std::int32_t firstLine, repeat;
    std::uint32_t formatFlags;
    // Expected count: 12 for a repeated item, one per row; 1 for an accepted item with a negative
    // repeat; 0 for one outside the layout.
    intptr_t tools;
  } rows[] = {
      {"beyond the last line", 10, 6, 0, 0},
      {"repeat beyond the offset", 9, 6, 0, 12},
      {"repeat within the offset", 2, 5, 0, 0},
      {"repeat within the offset, flag 0x40", 2, 5, kFormatTipRepeatFlag, 12},
      {"negative repeat above the offset", 4, -1, kFormatTipRepeatFlag, 1},
      {"negative repeat at the offset", 5, -1, kFormatTipRepeatFlag, 0},
  };
  window_.format.offset = -5;
  for (const auto& row : rows) {
    window_.format.items = {{1, kPictureTipShown, row.firstLine, row.repeat, "Tip"}};
    window_.format.formatFlags = row.formatFlags;
    // Each rebuild also clears the previous case's tools, so the counts do not add up across the
    // table.
    RebuildRecordTips(&window_);
    EXPECT_EQ(tools(), row.tools) << row.name;
  }
}

TEST_F(RecordTipsTest, TipNeedsARecordInTheRowAndTheFlagOfTheDisplay) {
  window_.format.items = {{2, kPictureTipShown, 0, 1, "Normal only"},
                          {5, kPictureTipShownInList, 0, 1, "List only"},
                          {6, kPictureTipShownInList, 0, 0, "List, not repeated"}};
  window_.emptyRows = {7};
  window_.current = 3;
  RebuildRecordTips(&window_);
  // Items 2 and 5 repeat in 12 rows and item 6 stays in the first. Row 7 has its tools too: a
  // missing record affects the text, not the tools.
  EXPECT_EQ(tools(), 12 + 12 + 1);
  EXPECT_EQ(tipW(7, 2), u"") << "a row without a record shows no tip";
  EXPECT_EQ(tipW(1, 2), u"Normal only");
  EXPECT_EQ(tipW(1, 5), u"");
  EXPECT_EQ(tipW(1, 9), u"") << "no picture item with that id";

  // Changed without a rebuild, which shows that the display flags are read when the text is
  // requested.
  window_.display = kRecordTipListDisplay;
  EXPECT_EQ(tipW(1, 2), u"");
  EXPECT_EQ(tipW(1, 5), u"") << "a repeated item shows its tip in the current row only";
  EXPECT_EQ(tipW(3, 5), u"List only");
  // Row 0 is not the current row, but the current-row rule covers only items with a repeat above
  // 0.
  EXPECT_EQ(tipW(0, 6), u"List, not repeated");
}

TEST_F(RecordTipsTest, LongTipIsCutTo79CharactersInBothForms) {
  const std::string hundred(100, 'x');
  // The UTF-8 literal is split after the marker because the letters c, a and f are hex digits and
  // would otherwise extend the last escape.
  window_.format.items = {{1, kPictureTipShown, 0, 0, hundred},
                          {2, kPictureTipShown, 0, 0,
                           "\xEF\xBB\xBF"
                           "caf\xC3\xA9 \xE2\x98\x83"},
                          {3, kPictureTipShown, 0, 0, "caf\xE9"}};
  RebuildRecordTips(&window_);
  EXPECT_EQ(tipW(0, 1), std::u16string(79, u'x'));
  EXPECT_EQ(tipA(0, 1), std::string(79, 'x'));
  EXPECT_EQ(tipW(0, 2), u"café ☃") << "marked UTF-8";
  EXPECT_EQ(tipW(0, 3), u"café") << "Windows-1252";
  // The byte goes to UTF-16 and back to the ANSI code page, and must come out unchanged.
  EXPECT_EQ(tipA(0, 3), "caf\xE9");
}

TEST_F(RecordTipsTest, RelayedMoveRebuildsADirtyWindowAndShowsTheCellsTip) {
  window_.format.items = {{3, kPictureTipShown, 0, 1, "Picture of row"}};
  // No rebuild is called here, so the relay itself has to create the tooltip window and its tools.
  window_.tipsDirty = true;
  // Packs x 35 into the low word and y 85 into the high word, a point inside the cell of item 3 in
  // row 4.
  const LParam atRow4 = (35 & 0xFFFF) | ((4 * 20 + 5) << 16);
  RelayRecordTipMessage(&window_, window_.pane, kMsgMouseMove, 0, atRow4);
  EXPECT_FALSE(window_.tipsDirty);
  ToolInfo current;
  ASSERT_EQ(
      SendMessage(RecordTooltipWindow(), kTtmGetCurrentTool, 0, reinterpret_cast<LParam>(&current)),
      1);
  EXPECT_EQ(current.id, RecordTipToolId(4, 3));
  // Shows the tip at once instead of waiting for the hover delay; its text comes through PaneProc.
  SendMessage(RecordTooltipWindow(), kTtmPopup, 0, 0);
  EXPECT_EQ(GetWindowText(RecordTooltipWindow()), u"Picture of row");
  RelayRecordTipMessage(&window_, window_.pane, kMsgLButtonDown, 0, atRow4);
  EXPECT_FALSE(IsWindowVisible(RecordTooltipWindow()));
}

TEST_F(RecordTipsTest, NameToolOnlyWithTheTestSettingAndAnOpenDatabase) {
  // Without a format there are no cell tools, so the counts below concern the name tool alone.
  window_.hasFormat = false;
  window_.databaseName = u"Library";
  RebuildRecordTips(&window_);
  EXPECT_EQ(tools(), 0) << "no tool over the strip without the setting";

  ASSERT_EQ(WritePrivateProfileInt("Test", "Title Bar Tooltips", 1, nullptr), 1);
  RebuildRecordTips(&window_);
  EXPECT_EQ(tools(), 1);
  // The point (10, -20) lies above the pane, within the tool's strip from -50 to 0.
  RelayRecordTipMessage(&window_, window_.pane, kMsgMouseMove, 0,
                        (10 & 0xFFFF) | ((-20 & 0xFFFF) << 16));
  SendMessage(RecordTooltipWindow(), kTtmPopup, 0, 0);
  EXPECT_EQ(GetWindowText(RecordTooltipWindow()), u"Library");

  window_.databaseName.clear();
  // The earlier name tool goes although no rows were recorded, because RemoveRecordTips deletes it
  // outside its row loop.
  RebuildRecordTips(&window_);
  EXPECT_EQ(tools(), 0) << "no database, no name";
  // The setting outlives the fixture, so it is turned off again for later tests.
  WritePrivateProfileInt("Test", "Title Bar Tooltips", 0, nullptr);
}

}  // namespace
}  // namespace norvane
