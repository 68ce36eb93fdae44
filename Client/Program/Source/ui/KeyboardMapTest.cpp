/*
 * Tests the layered shortcut maps together with the menus, key names and language menu around
 * them. Most map cases build 'K' records by hand, feed them to a map through load() or a store
 * that stands in for the registry, and read the outcome back as accelerator rows, shortcut texts
 * or merged entries. The Maps fixture chains a workspace map to a computer map to the built-in
 * map, so a change in one layer can be checked through those below it. The string list, F6 source,
 * macro player and current map are installed globally, so whoever installs one also removes it
 * before the objects behind it die.
 */
#include "Client/Program/Source/ui/KeyboardMap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/ui/LanguageMenu.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// 1031 is 0x0407, the four hex digits in the file name qvxm0407.txt.
constexpr std::uint16_t kGerman = 1031;
// Context codes, not bit numbers: ShortcutContextIndex gives 1 for 1, 2 for 2 and 0 for the rest.
// So kFrame and kDesigner share mask bit 0b001, kDatabase is 0b010 and kEditing 0b100.
constexpr int kFrame = 4, kDatabase = 1, kEditing = 2, kDesigner = 3;

std::string Folder(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp ? tmp : "/tmp") + "/" + name;
  // The result is ignored because the folder may be left from an earlier run. Its old files are
  // then still there, so tests that need different files use different folder names.
  mkdir(folder.c_str(), 0700);
  return folder;
}

using FixedSettings = FixedLanguageSettings;

// Strings from the resource library, or from a German file when asked.
class Strings {
 public:
  explicit Strings(bool german) : settings_(german ? kGerman : 2057) {
    std::string folder = Folder(german ? "keyboard-map-german" : "keyboard-map-english");
    if (german) {
      std::ofstream(folder + "/qvxm0407.txt", std::ios::binary)
          << "\xFF\xFE" << Utf16ToBytes(u"7004\tcK\n3002\t\u00D6ffnen...\n");
    }
    list_ = std::make_unique<UiLanguageList>(folder, &settings_, NorvaneMessageInstance(),
                                             UiLanguageHooks{});
    InstallUiLanguageList(list_.get());
  }
  // Runs before list_ is destroyed, so the installed pointer never outlives the list.
  ~Strings() { InstallUiLanguageList(nullptr); }
  UiLanguageList& list() { return *list_; }

 private:
  // Declared before list_, which keeps its address: settings_ is built first and destroyed last.
  FixedSettings settings_;
  std::unique_ptr<UiLanguageList> list_;
};

// Returns the raw text with its '&' cues and, after a \b, the shortcut column, so tests can check
// both.
std::u16string ItemText(MenuHandle menu, int position) {
  MenuItemInfo info;
  info.mask = kMiimString;
  GetMenuItemInfoW(menu, static_cast<uint32_t>(position), true, &info);
  return info.text;
}

// One 'K' record: a command, or a macro when name is given.
std::vector<uint8_t> Record(uint8_t contexts, uint8_t modifiers, uint16_t key, uint16_t command,
                            const std::string& macro = "", bool isDefault = false) {
  // The length counts the ten fixed bytes plus the name without a terminator: "Save it" gives 17,
  // stored as 17, 0. A macro sets flag bit 1 and a default 0x10. Tests pass command 0 for a macro,
  // since the map gives it a command of its own when it loads the record.
  uint16_t length = static_cast<uint16_t>(10 + macro.size());
  uint8_t flags = static_cast<uint8_t>((macro.empty() ? 0 : 1) | (isDefault ? 0x10 : 0));
  std::vector<uint8_t> out = {static_cast<uint8_t>(length),
                              static_cast<uint8_t>(length >> 8),
                              'K',
                              contexts,
                              flags,
                              modifiers,
                              static_cast<uint8_t>(key),
                              static_cast<uint8_t>(key >> 8),
                              static_cast<uint8_t>(command),
                              static_cast<uint8_t>(command >> 8)};
  out.insert(out.end(), macro.begin(), macro.end());
  return out;
}
// Puts records end to end with nothing between them; a reader finds the next one only by the
// length of the one before.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Keeps the records in memory and counts the writes, so a test can tell a skipped save from one
// that stored the same bytes again.
class CountingStore : public ComputerShortcutStore {
 public:
  std::vector<uint8_t> read() override { return stored; }
  void write(const std::vector<uint8_t>& records) override {
    stored = records;
    ++writes;
  }
  std::vector<uint8_t> stored;
  int writes = 0;
};

constexpr uint8_t kCtrl = kFVirtKey | kFControl;

// The frame's three maps over English strings.
class Maps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The map calls this when it builds, so a test can flip the flag and reset the map to see the
    // other layout. The lambda holds the fixture's address and has to be removed in TearDown.
    SetExtraTextF6Source([this] { return f6ForExtraText_; });
  }
  // Runs while the maps still exist, so neither the current map nor the F6 source is left pointing
  // into a dead fixture.
  void TearDown() override {
    SetCurrentKeyboardMap(nullptr, 0);
    SetExtraTextF6Source(nullptr);
  }
  // Finds a row whatever its kFNoInvert bit. Without a match it returns an empty row, so command 0
  // means that the key is not in the table.
  Accelerator Row(KeyboardMap& map, int context, uint8_t modifiers, uint16_t key) {
    for (const Accelerator& row : map.acceleratorRows(context)) {
      if (row.key == key && (row.flags & ~kFNoInvert) == modifiers) return row;
    }
    return Accelerator{};
  }

  // First of the members, so the strings are installed before the maps are built and removed only
  // after they are gone.
  Strings strings_{false};
  bool f6ForExtraText_ = true;
  CountingStore store_;
  BuiltInKeyboardMap builtIn_;
  // Each map keeps a pointer to its parent, and this one also to the store, so the order of these
  // members matters: parents and store are built earlier and destroyed later.
  ComputerKeyboardMap computer_{&builtIn_, &store_};
  FixedKeyboardMap workspace_{&computer_, kMapWorkspace};
};

TEST(UiMenus, TextsAreTranslatedAndPopupsGetPrompts) {
  Strings strings(false);
  MenuHandle frame = LoadUiMenu(1, kFrame);
  ASSERT_NE(frame, nullptr);
  MenuHandle file = GetSubMenu(frame, 0);
  EXPECT_EQ(ItemText(file, 0), u"&Open...");  // string 3002, not the raw suffix
  EXPECT_EQ(ItemText(frame, 0), u"&File");
  EXPECT_EQ(FindPopupMenuId(file), 1301);
  MenuHandle unregistered = CreatePopupMenu();
  EXPECT_EQ(FindPopupMenuId(unregistered), -1);
  DestroyMenu(unregistered);

  // One resource loaded under two contexts: the same popup gets 27159 for the designer but 40083,
  // one less than its first command, for the frame.
  MenuHandle designer = LoadUiMenu(121, kDesigner);
  MenuHandle other = LoadUiMenu(121, kFrame);
  // The designer's Tools popup starts with Keyboard... (40084).
  constexpr int kTools = 5;
  EXPECT_EQ(FindPopupMenuId(GetSubMenu(designer, kTools)), 27159);
  EXPECT_EQ(FindPopupMenuId(GetSubMenu(other, kTools)), 40083);
  EXPECT_EQ(FindPopupMenuId(GetSubMenu(designer, 1)), 1100);

  EXPECT_TRUE(DestroyUiMenu(designer));
  EXPECT_EQ(FindPopupMenuId(GetSubMenu(other, kTools)), 40083);  // the others stay registered
  // The handle is taken before the menu goes and afterwards serves only as a key for the lookup,
  // which must no longer know it.
  MenuHandle kept = GetSubMenu(other, 1);
  DestroyUiMenu(other);
  EXPECT_EQ(FindPopupMenuId(kept), -1);
  DestroyUiMenu(frame);
  EXPECT_EQ(LoadUiMenu(999, kFrame), nullptr);

  {
    // The first get() loads the menu and later calls return the same handle. release() gives 1
    // when there was a menu to let go and 0 when there was none.
    LazyMenu lazy(2, kDatabase);
    MenuHandle loaded = lazy.get();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(lazy.get(), loaded);
    EXPECT_EQ(lazy.release(), 1);
    EXPECT_EQ(lazy.release(), 0);
  }
}

TEST(UiMenus, APopupDestroyedWithItsItemIsForgottenAndANewPopupInheritsNothingOfIt) {
  MenuHandle frame = LoadUiMenu(1, kFrame);
  ASSERT_NE(frame, nullptr);
  MenuHandle file = GetSubMenu(frame, 0);
  ASSERT_EQ(FindPopupMenuId(file), 1301);
  // DeleteMenu destroys the popup together with its item, without a call to DestroyUiMenu, so the
  // table of popups has to drop the entry on this path as well.
  ASSERT_TRUE(DeleteMenu(frame, 0, kMfByPosition));
  EXPECT_EQ(FindPopupMenuId(file), -1) << "the destroyed popup left the table";
  // The allocator commonly hands the freed popup's memory to the next one.
  MenuHandle fresh = CreatePopupMenu();
  // Must hold whether or not the address was reused; if it was, a stale entry would give the new
  // popup the id 1301.
  EXPECT_EQ(FindLoadedPopup(fresh), nullptr);
  EXPECT_EQ(FindPopupMenuId(fresh), -1);
  DestroyMenu(fresh);
  EXPECT_TRUE(DestroyUiMenu(frame));
}

TEST(UiMenus, TheLanguageTranslatesMenusAndLetterShortcuts) {
  Strings strings(true);
  MenuHandle frame = LoadUiMenu(1, kFrame);
  EXPECT_EQ(ItemText(GetSubMenu(frame, 0), 0), u"\u00D6ffnen...");
  DestroyUiMenu(frame);
  AcceleratorHandle table = LoadUiAccelerators(2);
  // A null buffer makes the call return the number of rows, which sizes the vector for the second
  // call.
  std::vector<Accelerator> rows(static_cast<size_t>(CopyAcceleratorTable(table, nullptr, 0)));
  CopyAcceleratorTable(table, rows.data(), static_cast<int>(rows.size()));
  DestroyAcceleratorTable(table);
  // Whole rows are compared, so kFNoInvert has to be included. The second check matters as much as
  // the first: the translated Ctrl+K replaces Ctrl+C for command 804 and is not added beside it.
  EXPECT_NE(std::find(rows.begin(), rows.end(), Accelerator{kCtrl | kFNoInvert, 'K', 804}),
            rows.end());
  EXPECT_EQ(std::find(rows.begin(), rows.end(), Accelerator{kCtrl | kFNoInvert, 'C', 804}),
            rows.end());
}

TEST(UiMenus, StripMenuMnemonicsDropsCuesAndTheShortcutColumn) {
  MenuHandle menu = CreatePopupMenu();
  // The single '&' goes, "&&" becomes one real '&', and the text from \b on is cut. The next item
  // has no '&' and so keeps its column.
  AppendMenuW(menu, kMfString, 1, u"Save &As&&Close\bCtrl+S");
  AppendMenuW(menu, kMfString, 2, u"Plain\bCtrl+P");
  MenuHandle sub = CreatePopupMenu();
  AppendMenuW(sub, kMfString, 3, u"&Deep");
  AppendMenuW(menu, kMfPopup, reinterpret_cast<uintptr_t>(sub), u"&Sub");
  StripMenuMnemonics(menu);
  EXPECT_EQ(ItemText(menu, 0), u"Save As&Close");
  EXPECT_EQ(ItemText(menu, 1), u"Plain\bCtrl+P");  // no '&': left as it is
  EXPECT_EQ(ItemText(menu, 2), u"Sub");
  EXPECT_EQ(ItemText(sub, 0), u"Deep");
  // Destroys sub as well, since it is attached to this menu.
  DestroyMenu(menu);
}

// Lower-case c, s and a stand for Ctrl, Shift and Alt, and the character after them is the key. So
// "csC" is Ctrl+Shift+C. An accented letter, a blank and an empty code are refused.
TEST(UiMenus, LetterShortcutCodes) {
  struct Case {
    std::u16string code;
    bool valid;
    uint8_t flags;
    uint16_t key;
  } cases[] = {
      {u"csC", true, kFVirtKey | kFNoInvert | kFControl | kFShift, 'C'},
      {u"cO", true, kFVirtKey | kFNoInvert | kFControl, 'O'},
      {u"ca7", true, kFVirtKey | kFNoInvert | kFControl | kFAlt, '7'},
      {u"c\u00C9", false, 0, 0},
      {u" ", false, 0, 0},
      {u"", false, 0, 0},
  };
  for (const Case& c : cases) {
    Accelerator row;
    ASSERT_EQ(ParseLetterShortcut(c.code, &row), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(row.flags, c.flags);
    EXPECT_EQ(row.key, c.key);
  }
}

TEST_F(Maps, BuiltInMapHoldsTheResourcesWithoutTheStandardAlternatives) {
  const auto& entries = builtIn_.effective().entries;
  auto find = [&](uint8_t modifiers, uint16_t key, uint16_t command) -> const ShortcutEntry* {
    for (const ShortcutEntry& entry : entries) {
      if (entry.key == key && entry.command == command &&
          (entry.modifiers & ~kFNoInvert) == modifiers) {
        return &entry;
      }
    }
    return nullptr;
  };
  const ShortcutEntry* f5 = find(kFVirtKey, 0x74, 40136);
  ASSERT_NE(f5, nullptr);
  EXPECT_EQ(f5->contexts, 0b111u);  // in all three resources: one definition
  EXPECT_EQ(f5->flags, kShortcutDefault);
  ASSERT_NE(find(kCtrl, 'C', 804), nullptr);
  // Bits 1 and 2: resources 2 and 3 define Ctrl+C for 804, resource 1 does not.
  EXPECT_EQ(find(kCtrl, 'C', 804)->contexts, 0b110u);
  EXPECT_NE(find(kCtrl, 'O', 1302), nullptr);
  EXPECT_NE(find(kFVirtKey | kFShift, 0x72, 40125), nullptr);
  // Four of the left-out alternatives: Ctrl+Insert, F1, Shift+Insert and Alt+Backspace. They are
  // missing from the entries only; the checks on Row below find two of them in the finished
  // tables.
  EXPECT_EQ(find(kCtrl, 0x2D, 804), nullptr);
  EXPECT_EQ(find(kFVirtKey, 0x70, 893), nullptr);
  EXPECT_EQ(find(kFVirtKey | kFShift, 0x2D, 808), nullptr);
  EXPECT_EQ(find(kFVirtKey | kFAlt, 0x08, 441), nullptr);
  // The alternatives come back in the tables, but a menu shows the letter.
  EXPECT_EQ(Row(builtIn_, kEditing, kCtrl, 0x2D).command, 804);
  EXPECT_EQ(Row(builtIn_, kDatabase, kFVirtKey, 0x70).command, 893);
  EXPECT_EQ(ShortcutTextForCommand(&builtIn_, kDatabase, 804), "Ctrl+C");
  EXPECT_EQ(ShortcutTextForCommand(&builtIn_, kEditing, 805), "Ctrl+Shift+C");
  EXPECT_EQ(ShortcutTextForCommand(&builtIn_, kFrame, 40136), "F5");
  EXPECT_EQ(ShortcutTextForCommand(&builtIn_, kEditing, 9999), "");
}

TEST_F(Maps, WithoutF6ForExtraTextTheFunctionKeysMove) {
  EXPECT_EQ(ShortcutTextForCommand(&builtIn_, kDatabase, 40124), "F3");
  f6ForExtraText_ = false;
  // The setting is read only when the map builds, so without the reset the old keys would stay.
  // Afterwards 40124 moves from F3 to Shift+F4, and 509 takes the freed F3.
  ResetKeyboardMap(&builtIn_);
  EXPECT_EQ(ShortcutTextForCommand(&builtIn_, kDatabase, 40124), "Shift+F4");
  EXPECT_EQ(ShortcutTextForCommand(&builtIn_, kDatabase, 509), "F3");
  EXPECT_EQ(ShortcutTextForCommand(&builtIn_, kDatabase, 510), "Shift+F3");
  EXPECT_EQ(Row(builtIn_, kDatabase, kFVirtKey | kFShift, 0x73).command, 40124);
  // The maps below see the change too.
  EXPECT_EQ(ShortcutTextForCommand(&workspace_, kDatabase, 509), "F3");
}

TEST_F(Maps, AComputerMacroHidesTheBuiltInKeyAndItsMenuText) {
  MenuHandle editing = LoadUiMenu(3, kEditing);
  MenuHandle file = GetSubMenu(GetSubMenu(editing, 0), 6);  // File > Save and Go
  MenuHandle exitMenu = GetSubMenu(editing, 0);
  RefreshMenuShortcuts(&computer_, file);
  RefreshMenuShortcuts(&computer_, exitMenu);
  EXPECT_EQ(ItemText(file, 0), u"&Save\bCtrl+S");
  EXPECT_EQ(ItemText(exitMenu, GetMenuItemCount(exitMenu) - 1), u"E&xit\bAlt+F4");
  // Nothing has changed since the last refresh, so this returns the generation the texts already
  // belong to, for comparison after the macro is set.
  uint32_t before = RefreshMenuShortcuts(&computer_, file);

  // Mask 0b100 is the editing context. The macro takes the Ctrl+S slot there, so command 819 has
  // no key left, and the next refresh removes the column from its item.
  computer_.setShortcuts(Record(0b100, kCtrl, 'S', 0, "Save it"));
  Accelerator row = Row(computer_, kEditing, kCtrl, 'S');
  EXPECT_GE(row.command, kFirstMacroCommand);
  bool location = true;
  std::string name;
  ASSERT_TRUE(GetShortcutMacro(row.command, &location, &name));
  EXPECT_EQ(name, "Save it");
  EXPECT_EQ(ShortcutTextForCommand(&computer_, kEditing, 819), "");
  EXPECT_NE(RefreshMenuShortcuts(&computer_, file), before);
  EXPECT_EQ(ItemText(file, 0), u"&Save");
  // The workspace map inherits the computer's definitions.
  EXPECT_EQ(Row(workspace_, kEditing, kCtrl, 'S').command, row.command);

  std::vector<std::string> played;
  // Captures a local by reference, so the player is taken out again before the test ends.
  SetShortcutMacroPlayer(
      [&](int, const std::string& macro, bool, int) { played.push_back(macro); });
  RunShortcutMacro(kEditing, row.command);
  // 11999 lies in the macro range but has no macro registered; the call must pass without reaching
  // the player.
  RunShortcutMacro(kEditing, 11999);
  EXPECT_EQ(played, std::vector<std::string>{"Save it"});
  SetShortcutMacroPlayer(nullptr);
  DestroyUiMenu(editing);
}

// Ctrl+K stays with the computer's ordinary 500 although the format lies further down, because 600
// is only a default. Ctrl+J is free, so the default 601 gets it. Between two defaults the higher
// kind wins, so 602 takes Ctrl+C from the built-in map.
TEST_F(Maps, AFormatDefaultGivesWayToTheComputerMap) {
  computer_.setShortcuts(Record(0b010, kCtrl, 'K', 500));
  FixedKeyboardMap database(&workspace_, kMapDatabase);
  FixedKeyboardMap format(&database, kMapFormat);
  format.load(
      Join({Record(0b010, kCtrl, 'K', 600, "", true), Record(0b010, kCtrl, 'J', 601, "", true)}),
      0);
  EXPECT_EQ(Row(format, kDatabase, kCtrl, 'K').command, 500);
  EXPECT_EQ(Row(format, kDatabase, kCtrl, 'J').command, 601);
  // A format default takes the slot of a built-in default (a lower kind).
  format.load(Record(0b010, kCtrl, 'C', 602, "", true), 0);
  EXPECT_EQ(Row(format, kDatabase, kCtrl, 'C').command, 602);
  SetCurrentKeyboardMap(&format, kDatabase);
  EXPECT_EQ(CurrentAcceleratorTable(), format.acceleratorTable(kDatabase));
}

TEST_F(Maps, ReservedKeysNeverEnterATable) {
  // Alt+F4 and Esc, asked for in all three contexts.
  computer_.setShortcuts(
      Join({Record(0b111, kFVirtKey | kFAlt, 0x73, 777), Record(0b111, kFVirtKey, 0x1B, 778)}));
  for (int context : {kFrame, kDatabase, kEditing}) {
    EXPECT_EQ(Row(computer_, context, kFVirtKey | kFAlt, 0x73).command, 0) << context;
    EXPECT_EQ(Row(computer_, context, kFVirtKey, 0x1B).command, 0) << context;
  }
  // Command 106 still shows Alt+F4 although no table holds that key, while 777, defined on the
  // same key, shows nothing.
  EXPECT_EQ(ShortcutTextForCommand(&computer_, kDatabase, 106), "Alt+F4");
  EXPECT_EQ(ShortcutTextForCommand(&computer_, kDatabase, 777), "");
  // Key 0 gives the modifiers alone, with no '+' after them. Without kFVirtKey the key is a
  // character, and the Control flag adds nothing to its name.
  EXPECT_EQ(KeyNameText(kCtrl, 0), "Ctrl");
  EXPECT_EQ(KeyNameText(0, '+'), "+");
  EXPECT_EQ(KeyNameText(kFControl, ' '), "Space");
  EXPECT_EQ(KeyNameText(kFVirtKey | kFShift, 0x2E), "Shift+Delete");
}

TEST_F(Maps, SavingTheSameComputerShortcutsTwiceWritesOnce) {
  std::vector<uint8_t> records = Record(0b010, kCtrl, 'K', 500);
  SetComputerShortcuts(&computer_, records);
  // The records equal the stored ones, so they are not written again and the count stays at 1.
  SetComputerShortcuts(&computer_, records);
  EXPECT_EQ(store_.writes, 1);
  EXPECT_EQ(store_.stored, records);

  ComputerKeyboardMap again(&builtIn_, &store_);  // reads what was written
  EXPECT_EQ(Row(again, kDatabase, kCtrl, 'K').command, 500);
}

TEST_F(Maps, RecordsAreReadWithinTheirBuffer) {
  std::vector<uint8_t> good = Record(0b001, kCtrl, 'K', 500);
  std::vector<uint8_t> other = good;
  other[2] = 'X';  // another type: skipped
  std::vector<uint8_t> tooShort = Record(0b001, kCtrl, 'L', 501);
  // A length below the minimum of 10 ends the reading, since the start of the next record is no
  // longer known. The Ctrl+N record behind it is therefore lost, whereas after the skipped 'X'
  // record it is still read.
  tooShort[0] = 9;
  std::vector<uint8_t> pastEnd = Record(0b001, kCtrl, 'M', 502, "macro");
  // The record has 15 bytes but claims 40, more than the buffer holds, so it is dropped.
  pastEnd[0] = 40;
  struct Case {
    std::vector<uint8_t> buffer;
    size_t entries;
  } cases[] = {
      {Join({good, other, Record(0b001, kCtrl, 'N', 503)}), 2},
      {Join({good, tooShort, Record(0b001, kCtrl, 'N', 503)}), 1},
      {Join({good, pastEnd}), 1},
      {Join({good, {0x0A}}), 1},
      {std::vector<uint8_t>(good.begin(), good.begin() + 9), 0},
  };
  for (const Case& c : cases) {
    workspace_.load(c.buffer, 0);
    // The workspace's merged entries include those of its parent, so the difference is the number
    // of records that were accepted.
    size_t own = workspace_.effective().entries.size() - computer_.effective().entries.size();
    EXPECT_EQ(own, c.entries);
  }
}

TEST_F(Maps, ASnapshotRestoresTheEditList) {
  // 1107 has the canonical command 804, which is what the edit list is expected to show for it
  // further down.
  computer_.setShortcuts(
      Join({Record(0b100, kCtrl, 'S', 0, "Save it"), Record(0b010, kCtrl, 'K', 1107)}));
  workspace_.load(Record(0b001, kFVirtKey | kFAlt, 'W', 0, "Workspace macro"), 1);
  LoadShortcutEditList(&workspace_);
  std::vector<ShortcutEdit> before = ShortcutEditList();
  ASSERT_GT(before.size(), 3u);
  // The list follows the layers from the built-in map downwards, so the workspace macro comes last
  // and the computer's Ctrl+K just before it.
  EXPECT_EQ(before.back().macroName, "Workspace macro");
  EXPECT_EQ(before.back().entry.kind, kMapWorkspace);
  EXPECT_EQ(before[before.size() - 2].canonical, 804);

  SnapshotShortcutEdits();
  ShortcutEditList().pop_back();
  ShortcutEditList().front().entry.key = 'Q';
  RestoreShortcutEdits(1);
  // Restoring may give macros other command ids; the comparison still holds because edits with
  // macros compare by name and location.
  EXPECT_EQ(ShortcutEditList(), before);

  // Applying writes each kind to its own map.
  ShortcutEditList().pop_back();
  // The removed last edit was the workspace macro, so this call must reach the workspace map,
  // where Alt+W disappears.
  ApplyFormatShortcuts();
  EXPECT_EQ(Row(workspace_, kFrame, kFVirtKey | kFAlt, 'W').command, 0);
  ApplyUserShortcuts();
  EXPECT_EQ(store_.writes, 1);  // the computer's edits did not change
  EXPECT_TRUE(SerialiseShortcuts(kMapFormat).empty());
}

TEST(DesignerMaps, OneResourceInContextZero) {
  Strings strings(false);
  DesignerKeyboardMap designer(121);
  EXPECT_EQ(ShortcutTextForCommand(&designer, kDesigner, 1101), "Ctrl+Z");
  EXPECT_EQ(ShortcutTextForCommand(&designer, kDesigner, 441), "Ctrl+Z");  // same canonical
  EXPECT_EQ(ShortcutTextForCommand(&designer, kDesigner, 1156), "Enter");
  EXPECT_EQ(ShortcutTextForCommand(&designer, kDesigner, 1190),
            "Ctrl+Num +");  // keys before characters
  // kDatabase is context index 1, and a designer map has definitions for index 0 only.
  EXPECT_EQ(ShortcutTextForCommand(&designer, kDatabase, 1101), "");
  DesignerKeyboardMap second(122);
  EXPECT_EQ(ShortcutTextForCommand(&second, kDesigner, 1320), "Ctrl+S");
}

TEST(LanguageMenu, TheSystemMenuListsTheLanguagesAndChecksTheCurrentOne) {
  std::string folder = Folder("keyboard-map-languages");
  // Only the name has to be right: the language is listed although the file has no byte-order
  // mark.
  std::ofstream(folder + "/qvxm0407.txt") << "5000\tx\n";
  FixedSettings settings(kGerman);
  UiLanguageList languages(folder, &settings, NorvaneMessageInstance(), UiLanguageHooks{});
  ASSERT_EQ(languages.languages(), (std::vector<std::uint16_t>{2057, kGerman}));
  const WindowHandle frame = 9101;
  int standard = GetMenuItemCount(GetSystemMenu(frame, false));
  AddLanguageMenu(frame, languages);
  MenuHandle menu = GetSystemMenu(frame, false);
  // One item precedes the two languages, whose ids are 3000 plus their index in languages(): 3000
  // for 2057 and 3001 for German.
  ASSERT_EQ(GetMenuItemCount(menu), standard + 3);
  EXPECT_EQ(GetMenuItemID(menu, standard + 1), 3000);
  EXPECT_EQ(GetMenuItemID(menu, standard + 2), 3001);
  // Checks the wrong language first, so the update has to clear one mark as well as set the other.
  CheckMenuItem(menu, 3000, kMfByCommand | kMfChecked);
  UpdateLanguageMenu(languages);
  EXPECT_EQ(GetMenuState(menu, 3000, kMfByCommand) & kMfChecked, 0u);
  EXPECT_EQ(GetMenuState(menu, 3001, kMfByCommand) & kMfChecked, kMfChecked);
  // True puts the standard system menu back, so the added items do not stay on the frame.
  GetSystemMenu(frame, true);

  FixedSettings english(2057);
  UiLanguageList alone(Folder("keyboard-map-one-language"), &english, nullptr, UiLanguageHooks{});
  const WindowHandle single = 9102;
  standard = GetMenuItemCount(GetSystemMenu(single, false));
  // With a single language there is nothing to choose, so the menu keeps its length.
  AddLanguageMenu(single, alone);
  EXPECT_EQ(GetMenuItemCount(GetSystemMenu(single, false)), standard);
  GetSystemMenu(single, true);
}

}  // namespace
}  // namespace norvane
