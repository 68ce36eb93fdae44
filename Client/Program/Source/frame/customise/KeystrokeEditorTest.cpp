#include "Client/Program/Source/frame/customise/KeystrokeEditor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/customise/KeyCapture.h"
#include "Client/Program/Source/frame/customise/KeystrokeTestSupport.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using keystroke_test::Definition;
using keystroke_test::kE;
using keystroke_test::kN;
using keystroke_test::kV;
using keystroke_test::kVk;
// F7 and Ctrl+K of the fixture both run this command, so tests tell rows apart by key and not by
// command.
constexpr std::uint16_t kSelect = 1701;

// Captures answer with the keystroke given, or cancel.
void CaptureGives(std::uint16_t key, std::uint8_t modifiers, bool taken = true) {
  // Captured by value, since the runner is called after this function has returned. It stays in
  // force until it is replaced, so the tests that set it have to clear it.
  SetKeystrokeCaptureRunner([=](WindowHandle, KeyCapture* capture) {
    capture->key = key;
    capture->modifiers = modifiers;
    capture->done = taken;
    return taken;
  });
}

// The definitions of two built-in keys, two of this computer (one in no
// context) and a workspace macro; the editor made modeless.
class KeystrokeEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    // Empties what earlier tests recorded, so that a comparison with the whole list of beeps
    // counts this test's alone.
    TakeRecordedBeeps();
    ShortcutEdit macro = Definition(2, kVk | kKeyCtrl, 'J', 0, kV);
    macro.macroName = "Weekly";
    // The places in this list matter: the Ctrl+K at index 2 is looked up there again after OK.
    ShortcutEditList() = {
        Definition(0, kVk, 0x76, kSelect, kV),                     // a: F7
        Definition(0, kVk | kKeyCtrl, 'O', 1302, kN | kV, false),  // b: Ctrl+O
        Definition(1, kVk | kKeyCtrl, 'K', kSelect, kV | kE),      // c: Ctrl+K
        macro,                                                     // d: Ctrl+J
        Definition(1, kVk, 0x77, 40089, 0),                        // e: F8
    };
  }
  // The window goes before the editor object, because its messages are handled by that object.
  // Also called in mid-test, and by tests that never opened an editor, hence the null check.
  void TearDown() override {
    SetKeystrokeCaptureRunner(nullptr);
    if (editor_ != nullptr && editor_->window != 0) DestroyWindow(editor_->window);
    editor_.reset();
    ShortcutEditList().clear();
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void open() {
    editor_ = std::make_unique<KeystrokeEditor>(ShortcutEditList(), nullptr, false, false);
    ASSERT_NE(CreateDialogObject(kKeystrokeEditorDialog, 0, editor_.get()), 0u);
  }
  WindowHandle dialog() const { return editor_->window; }
  // The notification code travels in the high word and the control's number in the low word, as a
  // real control would send them.
  void press(int control, std::uint32_t code = kBnClicked) {
    SendMessage(dialog(), kMsgCommand, (static_cast<WParam>(code) << 16) | control, 0);
  }
  // Setting the check sends no notification, so the press is what makes the dialog read the box.
  // The order matters: the dialog must find the new state.
  void tick(int box, bool checked) {
    SendDlgItemMessage(dialog(), box, kBmSetCheck, checked ? 1 : 0, 0);
    press(box);
  }
  bool checked(int box) { return SendDlgItemMessage(dialog(), box, kBmGetCheck, 0, 0) != 0; }
  bool enabled(int control) { return IsWindowEnabled(GetDlgItem(dialog(), control)); }
  // Selecting by message does not notify the dialog either, so the selection change is sent by
  // hand.
  void selectRow(int row) {
    SendDlgItemMessage(dialog(), kKeysRows, kLbSetCurSel, static_cast<WParam>(row), 0);
    press(kKeysRows, kLbnSelChange);
  }
  // The row of a definition by its keystroke.
  int rowOf(std::uint16_t key) {
    // Gives the first match in shown order and compares the key without its modifiers, so it suits
    // only lists where a key occurs once.
    for (int at = 0; at < editor_->rows().count(); ++at)
      if (editor_->rows().row(at)->edit.entry.key == key) return at;
    return -1;
  }
  std::vector<std::uint16_t> keys() {
    std::vector<std::uint16_t> shown;
    for (int at = 0; at < editor_->rows().count(); ++at)
      shown.push_back(editor_->rows().row(at)->edit.entry.key);
    return shown;
  }
  // Null when nothing is selected, as row() answers null for -1.
  KeystrokeDefinition* selected() { return editor_->rows().row(editor_->selected()); }

  std::unique_ptr<KeystrokeEditor> editor_;
};

TEST_F(KeystrokeEditorTest, TheHeaderNamesTheColumnsAndEveryDefinitionHasItsRow) {
  open();
  const char16_t* const headers[] = {u"Keystroke", u"Stored in", u"V", u"E", u"N", u"Action"};
  for (int column = 0; column < kKeysColumns; ++column) {
    EXPECT_EQ(GetDlgItemText(dialog(), kKeysHeader + column), headers[column]);
    EXPECT_GT(editor_->columnWidths()[column], 0) << column;
  }
  // All levels are listed at once; the tab on show decides what can be edited, not what is listed.
  EXPECT_EQ(SendDlgItemMessage(dialog(), kKeysRows, kLbGetCount, 0, 0), 5);
  // The frame's editor: This Computer and Workspace; the first shown, its
  // rows sorted by level (in list order within one).
  EXPECT_EQ(editor_->tabLevels(), (std::vector<int>{kMapComputer, kMapWorkspace}));
  EXPECT_EQ(editor_->level(), kMapComputer);
  // Within a level the key decides: 'O' is 0x4F and comes before F7's 0x76, although the list
  // holds F7 first.
  EXPECT_EQ(keys(), (std::vector<std::uint16_t>{'O', 0x76, 'K', 0x77, 'J'}));
  // The first row of the level is selected and can be edited.
  EXPECT_EQ(editor_->selected(), 2);
  // Rows 0 and 1 are built in, so row 2, Ctrl+K, is the first one of this computer.
  EXPECT_EQ(GetDlgItemText(dialog(), kKeysText), u"Ctrl+K");
  EXPECT_TRUE(checked(kKeysViewing));
  EXPECT_TRUE(checked(kKeysEditing));
  EXPECT_FALSE(checked(kKeysNoDatabase));
  EXPECT_FALSE(checked(kKeysNoOverride));
  EXPECT_EQ(editor_->pageOnShow(), 0);
  EXPECT_EQ(SelectedCommand(&editor_->commandPage()), kSelect);
  for (const int control : {kKeysRemove, kKeysChange, kKeysViewing, kKeysEditing, kKeysNoOverride})
    EXPECT_TRUE(enabled(control)) << control;
}

TEST_F(KeystrokeEditorTest, RowsOfOtherLevelsAreReadOnly) {
  open();
  selectRow(rowOf('O'));  // the built-in Ctrl+O, which may not be overridden
  EXPECT_TRUE(checked(kKeysNoOverride));
  EXPECT_EQ(SelectedCommand(&editor_->commandPage()), 1302);
  for (const int control : {kKeysRemove, kKeysChange, kKeysViewing, kKeysEditing, kKeysNoDatabase,
                            kKeysNoOverride, kKeysBuiltIn, kKeysMacro})
    EXPECT_FALSE(enabled(control)) << control;
  // The page is a window of its own, so its combo has to be looked up there and not in the dialog.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(editor_->commandPage().window, kCommandCombo)));
  // Neither the buttons nor the page change it.
  tick(kKeysNoDatabase, false);
  // The messages go straight to the dialog, past the disabled controls, so this checks the
  // dialog's own refusal. Ctrl+O does have the N context, so an accepted untick would show in its
  // contexts below.
  press(kKeysRemove);
  // One beep for the two presses together.
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<std::uint32_t>{kMbIconExclamation});
  editor_->setCommand(40089);
  EXPECT_EQ(selected()->contexts(), kN | kV);
  EXPECT_EQ(selected()->edit.entry.command, 1302);
  EXPECT_EQ(editor_->rows().count(), 5);
  // The workspace's tab: the macro is its own, shown on the macro page.
  SendDlgItemMessage(dialog(), kKeysTabs, kTcmSetCurSel, 1, 0);
  // Selecting a tab by message sends no notification, so the header is made up here. Tab 1 is the
  // workspace, as in tabLevels().
  NotifyHeader header{GetDlgItem(dialog(), kKeysTabs), kKeysTabs, kTcnSelChange};
  SendMessage(dialog(), kMsgNotify, kKeysTabs, reinterpret_cast<LParam>(&header));
  EXPECT_EQ(editor_->level(), kMapWorkspace);
  selectRow(rowOf('J'));
  EXPECT_TRUE(enabled(kKeysRemove));
  EXPECT_EQ(editor_->pageOnShow(), 1);
  EXPECT_EQ(GetDlgItemText(editor_->macroPage().window, kMacroName), u"Weekly");
  // This computer's Ctrl+K is now another level's.
  selectRow(rowOf('K'));
  EXPECT_FALSE(enabled(kKeysChange));
}

// The sorts are stable and each starts from the order the last one left, so the expected orders
// hold only for this sequence of clicks.
TEST_F(KeystrokeEditorTest, HeaderClicksSortByTheirColumns) {
  open();
  press(kKeysHeader + 0);  // key, modifiers, level
  EXPECT_EQ(keys(), (std::vector<std::uint16_t>{'J', 'K', 'O', 0x76, 0x77}));
  // The selection stays with its definition.
  EXPECT_EQ(selected()->edit.entry.key, 'K');
  // Only Ctrl+K has the E context: it moves to the end, and the other four keep the order by key.
  press(kKeysHeader + 3);  // without Editing records first
  EXPECT_EQ(keys(), (std::vector<std::uint16_t>{'J', 'O', 0x76, 0x77, 'K'}));
  // Only Ctrl+O has N, so it moves behind Ctrl+K, which the previous click had put last.
  press(kKeysHeader + 4);  // without No database open first
  EXPECT_EQ(keys(), (std::vector<std::uint16_t>{'J', 0x76, 0x77, 'K', 'O'}));
  // Level, key and modifiers together tell these five rows apart, so nothing of the earlier clicks
  // is left in this order.
  press(kKeysHeader + 1);
  EXPECT_EQ(keys(), (std::vector<std::uint16_t>{'O', 0x76, 'K', 0x77, 'J'}));
  // The Action column has no order.
  press(kKeysHeader + 5);
  EXPECT_EQ(editor_->rows().sortColumn(), kSortLevel);
}

TEST_F(KeystrokeEditorTest, ADefinitionWithoutContextIsWarnedOf) {
  open();
  selectRow(rowOf(0x77));
  EXPECT_EQ(GetDlgItemText(dialog(), kKeysWarning),
            u"Until you specify a context (Normal, Edit, etc) for this definition, it will be "
            u"ignored.");
  // Its command is still found among every context's commands.
  EXPECT_EQ(SelectedCommand(&editor_->commandPage()), 40089);
  // The first context given clears the warning and must leave the chosen command as it was.
  tick(kKeysNoDatabase, true);
  EXPECT_EQ(selected()->contexts(), kN);
  EXPECT_EQ(GetDlgItemText(dialog(), kKeysWarning), u"");
  EXPECT_EQ(selected()->edit.entry.command, 40089);
}

// The box is the inverse of the flag: ticked means bit 0 is clear and higher levels may not
// override the key.
TEST_F(KeystrokeEditorTest, TheOverrideBoxClearsBitZeroOfTheFlags) {
  open();
  ASSERT_TRUE(selected()->overridable());
  tick(kKeysNoOverride, true);
  EXPECT_EQ(selected()->edit.entry.flags & 1u, 0u);
  tick(kKeysNoOverride, false);
  EXPECT_EQ(selected()->edit.entry.flags & 1u, 1u);
}

TEST_F(KeystrokeEditorTest, AKeyThatTypesIntoTheRecordLosesEditingRecords) {
  struct Case {
    std::uint16_t key;
    std::uint8_t modifiers;
    bool editing;
  } const cases[] = {
      {'x', 0, false},
      {0x0D, kVk, false},
      {0x09, kVk | kKeyShift, false},
      {0x0D, kVk | kKeyCtrl, true},
  };
  // A change would carry over to the next case, so each one gets a new editor on a refilled list.
  // TearDown also drops the capture runner, which is why it is set inside the loop.
  for (const Case& c : cases) {
    open();
    ASSERT_EQ(selected()->edit.entry.key, 'K');
    CaptureGives(c.key, c.modifiers);
    press(kKeysChange);
    EXPECT_EQ(selected()->edit.entry.key, c.key);
    EXPECT_EQ(selected()->edit.entry.modifiers, c.modifiers);
    EXPECT_EQ(checked(kKeysEditing), c.editing) << c.key;
    EXPECT_EQ(enabled(kKeysEditing), c.editing) << c.key;
    // Ctrl+K starts with V and E. For the first three keys E is taken away and its box disabled,
    // while V stays.
    EXPECT_EQ(selected()->contexts(), c.editing ? kV | kE : kV) << c.key;
    TearDown();
    SetUp();
  }
}

TEST_F(KeystrokeEditorTest, AddCapturesAKeystrokeAndIsUndoneWhenTheCaptureIsCancelled) {
  open();
  // Takes the first row away from the default, so that the new definition's override flag can be
  // seen to come from it.
  tick(kKeysNoOverride, true);
  CaptureGives('K', kVk | kKeyCtrl | kKeyShift);
  press(kKeysAdd);
  ASSERT_EQ(editor_->rows().count(), 6);
  // The new row goes right after the selected row 2.
  EXPECT_EQ(editor_->selected(), 3);
  const KeystrokeDefinition* made = selected();
  EXPECT_EQ(made->level(), kMapComputer);
  EXPECT_EQ(made->contexts(), kV | kE);
  EXPECT_FALSE(made->overridable());
  EXPECT_EQ(GetDlgItemText(dialog(), kKeysText), u"Ctrl+Shift+K");
  // It does nothing until a command is chosen.
  EXPECT_EQ(SelectedCommand(&editor_->commandPage()), 0);
  // The capture answers that it was cancelled, so the row Add had begun must be gone and the
  // earlier selection back. Comparing pointers works because a definition keeps its address while
  // rows come and go.
  CaptureGives(0, 0, false);
  press(kKeysAdd);
  EXPECT_EQ(editor_->rows().count(), 6);
  EXPECT_EQ(selected(), made);
  // Remove without a selection beeps.
  editor_->rows().remove(3);
  // The row was removed behind the dialog's back, so the selection is cleared and reported by
  // hand. From here on the pointer taken above is no longer valid.
  SendDlgItemMessage(dialog(), kKeysRows, kLbSetCurSel, static_cast<WParam>(-1), 0);
  press(kKeysRows, kLbnSelChange);
  TakeRecordedBeeps();
  // The count of 5 below comes from the direct removal; this press must take away nothing more.
  press(kKeysRemove);
  EXPECT_EQ(TakeRecordedBeeps(), std::vector<std::uint32_t>{kMbIconExclamation});
  EXPECT_EQ(editor_->rows().count(), 5);
}

// The colours of a row's cell as drawn (column 2 V, 3 E, 4 N).
struct CellInk {
  // Each flag is set by a single matching pixel, so several can be true for one cell.
  bool red = false;
  bool grey = false;
  bool dark = false;
  bool mark = false;  // the body of the own mark, bitmap 130
};
// Has the dialog draw the whole row into an image through its draw message, then looks at the
// pixels of one column only. The row is drawn 24 pixels high on white.
CellInk DrawnCell(KeystrokeEditor* editor, int row, int column) {
  const int* widths = editor->columnWidths();
  int left = 0;
  for (int at = 0; at < column; ++at) left += widths[at];
  const int width = left + widths[column] + widths[kKeysColumns - 1];
  QImage image(width, 24, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  const WindowHandle list = GetDlgItem(editor->window, kKeysRows);
  DrawItemInfo draw;
  draw.controlType = kOdtListBox;
  draw.controlId = kKeysRows;
  draw.itemId = static_cast<std::uint32_t>(row);
  draw.item = list;
  draw.area = Rect{0, 0, width, 24};
  draw.dc = CreateImageDc(&image, list, draw.area);
  SendMessage(editor->window, kMsgDrawItem, kKeysRows, reinterpret_cast<LParam>(&draw));
  DeleteImageDc(static_cast<DcHandle>(draw.dc));
  const ColorRef grey = GetSysColor(kColorGrayText);
  CellInk ink;
  for (int y = 0; y < 24; ++y) {
    // Leaves out the last two pixels of the column: one that starts at 100 and is 20 wide is read
    // from 100 to 117.
    for (int x = left; x < left + widths[column] - 2; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ink.red = true;
      if (c.red() < 40 && c.green() < 40 && c.blue() < 40) ink.dark = true;
      // Within 7 of red 184 and green 128, with blue below 8.
      if (std::abs(c.red() - 184) < 8 && std::abs(c.green() - 128) < 8 && c.blue() < 8)
        ink.mark = true;
      // Compared with the system's grey text colour, as that can differ between machines.
      if (std::abs(c.red() - RedOf(grey)) < 12 && std::abs(c.green() - GreenOf(grey)) < 12 &&
          std::abs(c.blue() - BlueOf(grey)) < 12)
        ink.grey = true;
    }
  }
  return ink;
}

TEST_F(KeystrokeEditorTest, ChecksOfADuplicateAreRedAndOfAShadowedKeyGrey) {
  ShortcutEditList() = {
      Definition(1, kVk | kKeyCtrl, 'K', kSelect, kV),
      Definition(1, kVk | kKeyCtrl, 'K', 1302, kV | kN),
      Definition(0, kVk, 0x76, kSelect, kV, false),
      Definition(1, kVk, 0x76, 1302, kV),
      Definition(1, kVk, 0x77, 1302, kV),
  };
  open();
  // Rows by level: F7 (built in), then this computer's Ctrl+K, Ctrl+K,
  // F7 and F8.
  ASSERT_EQ(keys(), (std::vector<std::uint16_t>{0x76, 'K', 'K', 0x76, 0x77}));
  // Both Ctrl+K rows have V, so the check in that column clashes.
  const CellInk duplicate = DrawnCell(editor_.get(), 1, 2);
  EXPECT_TRUE(duplicate.red);
  // Only the context they share.
  const CellInk alone = DrawnCell(editor_.get(), 2, 4);
  EXPECT_FALSE(alone.red);
  EXPECT_TRUE(alone.dark);
  // The built-in F7 has V and may not be overridden, so this computer's F7 is out of force there;
  // grey wins over red.
  const CellInk shadowed = DrawnCell(editor_.get(), 3, 2);
  EXPECT_FALSE(shadowed.red);
  EXPECT_FALSE(shadowed.dark);
  EXPECT_TRUE(shadowed.grey);
  const CellInk free = DrawnCell(editor_.get(), 4, 2);
  EXPECT_TRUE(free.dark);
  EXPECT_FALSE(free.red);
  // The built-in row is another level's: grey already, never red.
  const CellInk other = DrawnCell(editor_.get(), 0, 2);
  // shade() by itself answers a clash for this row, since this computer's F7 has the same key and
  // context. That red must not be drawn on a row whose level is not on show.
  EXPECT_FALSE(other.red);
  EXPECT_FALSE(other.dark);
}

// A definition a higher level may not override carries the program's mark
// (bitmap 130) in its level column; the column is wide enough for the
// level's name and the mark.
TEST_F(KeystrokeEditorTest, AKeyThatMayNotBeOverriddenShowsTheOwnMark) {
  EXPECT_NE(OwnMarkBitmap(), 0u);
  EXPECT_EQ(OwnMarkSize().cx, 9);
  EXPECT_EQ(OwnMarkSize().cy, 10);
  ShortcutEditList() = {
      Definition(0, kVk, 0x76, kSelect, kV, false),
      Definition(1, kVk, 0x77, 1302, kV),
  };
  open();
  ASSERT_EQ(keys(), (std::vector<std::uint16_t>{0x76, 0x77}));
  EXPECT_TRUE(DrawnCell(editor_.get(), 0, 1).mark);
  EXPECT_FALSE(DrawnCell(editor_.get(), 1, 1).mark);
  // With a mark 9 pixels wide, the column has to be wider than 29.
  EXPECT_GT(editor_->columnWidths()[1], OwnMarkSize().cx + 20);
}

// The editor run as the frame runs it, its buttons pressed from inside its
// own loop.
void WhileRunning(std::function<void(WindowHandle dialog)> steps) {
  // The task is posted before the dialog exists and runs once the dialog's loop does. The steps
  // have to end with OK or Cancel, or that loop would not return. They are moved into the task
  // because this function returns first.
  const PlatformStatus posted =
      MessageLoop::postTask(MessageLoop::attachCurrentThread(), [steps = std::move(steps)] {
        WindowHandle dialog = GetActiveWindow();
        steps(dialog);
      });
  ASSERT_EQ(posted, kPlatformOk);
}

TEST_F(KeystrokeEditorTest, CancelChangesNothingAndOkHandsTheEditsBack) {
  const std::vector<ShortcutEdit> before = ShortcutEditList();
  // Cancel comes first: it must leave the list untouched, so the OK pass starts from the same
  // definitions.
  for (const int button : {kIdCancel, kIdOk}) {
    WhileRunning([button](WindowHandle dialog) {
      SendDlgItemMessage(dialog, kKeysNoDatabase, kBmSetCheck, 1, 0);
      SendMessage(dialog, kMsgCommand, kKeysNoDatabase, 0);
      SendMessage(dialog, kMsgCommand, button, 0);
    });
    EXPECT_EQ(RunKeystrokeEditor(0, nullptr, false, false), button == kIdOk);
    if (button == kIdCancel) {
      EXPECT_EQ(ShortcutEditList(), before);
    }
  }
  ASSERT_EQ(ShortcutEditList().size(), before.size());
  // Index 2 is Ctrl+K, the row selected on opening. The rows were sorted on screen, but the list
  // comes back in its own order.
  EXPECT_EQ(ShortcutEditList()[2].entry.contexts, kN | kV | kE);
}

// Shortcuts kept in memory in place of the registry.
class MemoryShortcutStore : public ComputerShortcutStore {
 public:
  // Gives back whatever was written last, whole; each write replaces the one before.
  std::vector<uint8_t> read() override { return records; }
  void write(const std::vector<uint8_t>& written) override { records = written; }
  std::vector<uint8_t> records;
};

TEST(KeyboardShortcuts, AKeyBoundAtThisComputerIsStoredAndInForceAfterARestart) {
  ui_test::EnsureUiThread();
  MemoryShortcutStore store;
  {
    // Each map is built on the one below it. The block ends their life, so the maps made after it
    // can know the new key only from the store.
    BuiltInKeyboardMap builtIn;
    ComputerKeyboardMap computer(&builtIn, &store);
    FixedKeyboardMap workspace(&computer, kMapWorkspace);
    SetCurrentKeyboardMap(&workspace, 1);
    // Add on the first row of This Computer, Ctrl+Shift+K, Search > Select
    // in Viewing records, OK.
    CaptureGives('K', kVk | kKeyCtrl | kKeyShift);
    WhileRunning([](WindowHandle dialog) {
      SendMessage(dialog, kMsgCommand, kKeysAdd, 0);
      // Add copies the contexts of the selected row, so all three boxes are set outright and the
      // result does not depend on that row.
      for (const int box : {kKeysViewing, kKeysEditing, kKeysNoDatabase}) {
        SendDlgItemMessage(dialog, box, kBmSetCheck, box == kKeysViewing ? 1 : 0, 0);
        SendMessage(dialog, kMsgCommand, box, 0);
      }
      // The command page's list: Search, Select.
      for (const WindowHandle child : GetChildWindows(dialog)) {
        const WindowHandle combo = GetDlgItem(child, kCommandCombo);
        if (combo == 0) continue;
        // The command is found by its item data, not by its text or place. Choosing it by message
        // notifies nobody, so the page is told afterwards.
        for (LResult at = 0; at < SendMessage(combo, kCbGetCount, 0, 0); ++at)
          if (SendMessage(combo, kCbGetItemData, static_cast<WParam>(at), 0) == kSelect)
            SendMessage(combo, kCbSetCurSel, static_cast<WParam>(at), 0);
        SendMessage(child, kMsgCommand, (WParam{kCbnSelChange} << 16) | kCommandCombo, 0);
      }
      SendMessage(dialog, kMsgCommand, kIdOk, 0);
    });
    EXPECT_TRUE(EditKeyboardShortcuts(nullptr));
    // There is no fixture here to clean up. The current map must be let go as well before the maps
    // in this block are destroyed.
    SetKeystrokeCaptureRunner(nullptr);
    SetCurrentKeyboardMap(nullptr, 0);
  }
  ASSERT_FALSE(store.records.empty());
  // The client started again reads the stored records.
  BuiltInKeyboardMap builtIn;
  ComputerKeyboardMap computer(&builtIn, &store);
  FixedKeyboardMap workspace(&computer, kMapWorkspace);
  bool found = false;
  // The mask 0x1C keeps Shift, Ctrl and Alt (0x04, 0x08, 0x10). Ctrl+Shift gives 0x0C, so a row
  // with Alt does not match, while bits 0 and 1 are not looked at.
  for (const Accelerator& row : workspace.acceleratorRows(1))
    found = found || (row.key == 'K' && (row.flags & 0x1C) == (kKeyCtrl | kKeyShift) &&
                      row.command == kSelect);
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace norvane
