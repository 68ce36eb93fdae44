#include "Client/Program/Source/frame/customise/KeystrokeRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "Client/Program/Source/frame/customise/KeystrokeTestSupport.h"

namespace norvane {
namespace {

using keystroke_test::Definition;
using keystroke_test::kE;
using keystroke_test::kN;
using keystroke_test::kV;
using keystroke_test::kVk;

// The rows by their commands, in the order shown.
std::vector<int> Commands(const KeystrokeRows& rows) {
  std::vector<int> commands;
  for (int at = 0; at < rows.count(); ++at) commands.push_back(rows.row(at)->edit.entry.command);
  return commands;
}

TEST(KeystrokeRows, EachColumnSortsByItsOrderAndKeepsTheOrderOfEquals) {
  // Commands name the rows: 1 to 6 in list order.
  const std::vector<ShortcutEdit> list = {
      Definition(1, kVk | kKeyCtrl, 'K', 1, kV),
      Definition(0, kVk, 'K', 2, kN | kV | kE),
      // Bit 1 of the modifiers is no part of the order.
      Definition(0, kVk | kKeyIgnoredBit, 'B', 3, kE),
      Definition(2, kVk | kKeyCtrl, 'B', 4, kN),
      Definition(1, kVk, 'K', 5, 0),
      Definition(0, kVk | kKeyShift, 'B', 6, kV | kN),
  };
  struct Case {
    int column;
    std::vector<int> order;
  } const cases[] = {
      // Key, then modifiers, then level.
      {kSortKeystroke, {3, 6, 4, 2, 5, 1}},
      // Level, then key, then modifiers.
      {kSortLevel, {3, 6, 2, 5, 1, 4}},
      // Those without the context first.
      {kSortViewing, {3, 4, 5, 1, 2, 6}},
      {kSortEditing, {1, 4, 5, 6, 2, 3}},
      {kSortNoDatabase, {1, 3, 5, 2, 4, 6}},
  };
  for (const Case& c : cases) {
    KeystrokeRows rows;
    rows.load(list);
    EXPECT_EQ(Commands(rows), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    rows.sortBy(c.column);
    EXPECT_EQ(Commands(rows), c.order) << "column " << c.column;
    EXPECT_EQ(rows.sortColumn(), c.column);
  }
}

TEST(KeystrokeRows, ChecksClashWithTheSameKeystrokeAndGreyUnderAFixedLowerOne) {
  KeystrokeRows rows;
  rows.load({
      // 0, 1: two of this computer's definitions of Ctrl+K, both in V.
      Definition(1, kVk | kKeyCtrl, 'K', 1, kV | kN),
      Definition(1, kVk | kKeyCtrl | kKeyIgnoredBit, 'K', 2, kV),
      // 2: a built-in F7 that may not be overridden, in N only.
      Definition(0, kVk, 0x76, 3, kN, false),
      // 3: the workspace's F7 in N and V: N is shadowed, V is free.
      Definition(2, kVk, 0x76, 4, kN | kV),
      // 4: a built-in Ctrl+J that may be overridden, 5: the workspace's.
      Definition(0, kVk | kKeyCtrl, 'J', 5, kV),
      Definition(2, kVk | kKeyCtrl, 'J', 6, kV),
  });
  struct Case {
    int row;
    std::uint32_t context;
    CheckShade shade;
  } const cases[] = {
      {0, kV, CheckShade::kClash},    {1, kV, CheckShade::kClash},  {0, kN, CheckShade::kNormal},
      {3, kN, CheckShade::kShadowed}, {3, kV, CheckShade::kNormal}, {2, kN, CheckShade::kClash},
      {4, kV, CheckShade::kClash},    {5, kV, CheckShade::kNormal},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rows.shade(c.row, c.context), c.shade) << "row " << c.row << " context " << c.context;
}

TEST(KeystrokeRows, EditingRecordsIsNoContextForKeysThatTypeIntoTheRecord) {
  struct Case {
    std::uint8_t modifiers;
    std::uint16_t key;
    bool allowed;
  } const cases[] = {
      {0, 'A', false},                 // a character
      {0, ' ', false},                 // Space alone is stored as a character
      {kVk, 0x09, false},              // Tab
      {kVk | kKeyShift, 0x09, false},  // Shift+Tab
      {kVk, 0x0D, false},              // Enter
      {kVk | kKeyShift, 0x0D, false},  // Shift+Enter
      {kVk | kKeyCtrl, 0x09, true},    // Ctrl+Tab
      {kVk | kKeyAlt, 0x0D, true},     // Alt+Enter
      {kVk | kKeyCtrl, 'A', true},     // Ctrl+A
      {kVk, 0x76, true},               // F7
  };
  for (const Case& c : cases)
    EXPECT_EQ(EditingContextAllowed(c.modifiers, c.key), c.allowed)
        << int(c.modifiers) << " " << c.key;
}

TEST(KeystrokeRows, AddTakesTheSelectionsContextsAndFlagsAndStoreKeepsListOrder) {
  KeystrokeRows rows;
  ShortcutEdit macro = Definition(1, kVk | kKeyCtrl, 'M', 11003, kV | kE, false);
  macro.macroName = "Report";
  macro.macroLocation = true;
  macro.canonical = 0;
  rows.load({Definition(0, kVk, 0x76, 1, kN), macro, Definition(1, kVk, 0x77, 2, kV)});
  rows.sortBy(kSortNoDatabase);  // shown: the macro, F8, F7
  ASSERT_EQ(rows.row(0)->edit.macroName, "Report");
  const int added = rows.add(0, 2);
  EXPECT_EQ(added, 1);
  const KeystrokeDefinition* made = rows.row(added);
  EXPECT_EQ(made->level(), 2);
  EXPECT_EQ(made->contexts(), kV | kE);
  EXPECT_FALSE(made->overridable());
  EXPECT_TRUE(made->edit.macroLocation);
  EXPECT_FALSE(made->macro);
  EXPECT_EQ(made->edit.entry.key, 0);
  EXPECT_EQ(made->edit.entry.command, 0);
  // The macro whose action became a command forgets its name; a macro
  // never named does nothing.
  rows.row(0)->macro = false;
  rows.row(0)->edit.entry.command = 0;
  rows.row(1)->macro = true;
  std::vector<ShortcutEdit> stored;
  rows.store(&stored);
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0].entry.command, 1);
  EXPECT_TRUE(stored[1].macroName.empty());
  // The new definition follows the one it was added after.
  EXPECT_EQ(stored[2].entry.kind, 2);
  EXPECT_EQ(stored[2].entry.command, 0);
  EXPECT_EQ(stored[3].entry.command, 2);
  EXPECT_TRUE(rows.remove(1));
  EXPECT_FALSE(rows.remove(7));
  rows.store(&stored);
  EXPECT_EQ(stored.size(), 3u);
}

}  // namespace
}  // namespace norvane
