/*
 * Opens the format's property sheet on its Spelling page and works its controls from a script.
 * EditFormatProperties returns once the sheet is closed, so each test hands run() an action that
 * waits for the page, checks or changes it and finally posts OK or Cancel. What the sheet took is
 * then read from the editor. The languages on offer come from a temporary lexicon folder made for
 * each test.
 */
#include "Client/Program/Source/designer/SpellingPage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "Client/Program/Source/designer/FormatPropertySheet.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/SheetTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/SpellingOptions.h"
#include "Platform/spelling/SpellingEngine.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using dialogtest::Script;

// The sheet's window is found by this caption, so it has to match the one the sheet shows.
constexpr char16_t kFormatSheetTitle[] = u"Format properties";

class SpellingPageTest : public test::SheetTest {
 protected:
  void SetUp() override {
    test::SheetTest::SetUp();
    // A lexicon folder with English (United Kingdom), its medical variant
    // and English (United States).
    folder_ = std::filesystem::temp_directory_path() /
              ("designer-spelling-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    // The files are left empty, so the language list has to be made from their names.
    for (const char* name : {"sp0809.clx", "sM0809.clx", "sp0409.clx"})
      std::fclose(std::fopen((folder_ / name).c_str(), "wb"));
    // Must be set before a sheet opens, since the page fills its language list when it is
    // initialised.
    spelling::SetSpellingLexiconFolder(folder_.string());
  }
  void TearDown() override {
    spelling::SetSpellingLexiconFolder("");
    std::filesystem::remove_all(folder_);
    test::SheetTest::TearDown();
  }

  // Returns 0 until the sheet shows a page, which is what the script in run() waits for.
  static WindowHandle shownPage() { return pageOf(kFormatSheetTitle); }
  // The press is posted, not sent, so the action finishes before the sheet closes under it.
  static void end(int button) { pressLater(kFormatSheetTitle, button); }
  static WindowHandle list(WindowHandle page) { return GetDlgItem(page, kSpellingFieldList); }
  static int count(WindowHandle page) {
    return static_cast<int>(SendMessage(list(page), kLbGetCount, 0, 0));
  }
  // The list returns a positive number for a selected entry, 0 for an unselected one and a
  // negative one for a bad index, which therefore reads as unchecked.
  static bool checked(WindowHandle page, int index) {
    return SendMessage(list(page), kLbGetSel, static_cast<WParam>(index), 0) > 0;
  }
  // Setting a combo box's selection by message does not notify its parent, so the notification a
  // user's choice would cause is sent by hand; without it the page would not update the option
  // boxes.
  static void choose(WindowHandle page, int combo, int index) {
    SendDlgItemMessage(page, combo, kCbSetCurSel, static_cast<WParam>(index), 0);
    SendMessage(page, kMsgCommand, MakeWParam(static_cast<uint32_t>(combo), kCbnSelChange),
                GetDlgItem(page, combo));
  }
  // Chooses the language entry of number (the folder's order is its own).
  static void chooseLanguage(WindowHandle page, uint32_t number) {
    // Finds the entry by its item data, the language number, and fails the test when there is
    // none.
    WindowHandle combo = GetDlgItem(page, kSpellingLanguageCombo);
    for (int i = 0, n = static_cast<int>(SendMessage(combo, kCbGetCount, 0, 0)); i < n; ++i)
      if (static_cast<uint32_t>(SendMessage(combo, kCbGetItemData, i, 0)) == number)
        return choose(page, kSpellingLanguageCombo, i);
    ADD_FAILURE() << "no entry " << number;
  }
  // The names of the entries in list order, "**" for the extra text.
  static std::string listed(WindowHandle page) {
    std::string names;
    for (int i = 0, n = count(page); i < n; ++i) {
      const FEDField* field = FieldOfSpellingEntry(page, i);
      names += field != nullptr ? field->name : "**";
    }
    return names;
  }
  int run(std::function<void(WindowHandle)> act) {
    // One step: wait until the page is there, then act on its window. The check of finished()
    // catches a sheet that closed without the action having run.
    Script script({{[] { return shownPage() != 0; }, [act] { act(shownPage()); }}});
    const int result = EditFormatProperties(&editor_, kSpellingPage);
    EXPECT_TRUE(script.finished());
    return result;
  }
  // Each field takes the row of its tab number, so fields do not overlap. One that is not placed
  // is marked deleted and known to the file alone, and must stay off the page.
  FEDField* field(const char* name, int tab, bool placed = true) {
    FEDField* f = namedField(static_cast<int16_t>(tab), name, {0, tab, 4, tab + 1});
    f->fieldOrder = tab;  // the native format's sheet starts from it
    f->tabPosition = tab;
    if (!placed) f->flags |= kObjectDeleted | kObjectFileFieldOnly;
    return f;
  }

  uitest::LibraryStrings strings_;
  std::filesystem::path folder_;
};

TEST_F(SpellingPageTest, ListsPlacedFieldsInTabOrderAndTheExtraTextLastOnlyWhenUsable) {
  // B is made before A, so the order "AB" can come from the tab positions but not from the order
  // of creation.
  field("B", 2)->fieldFlags |= kFieldHighlightDubiousSpellings;
  field("A", 1);
  field("GONE", 3, false);
  for (const bool usable : {false, true}) {
    SCOPED_TRACE(usable);
    editor_.flags =
        usable ? editor_.flags | kEditorExtraTextUsable : editor_.flags & ~kEditorExtraTextUsable;
    // The extra text's check bit is set in both rounds, so a missing entry in the first is due to
    // the usable flag alone.
    editor_.flags2 = kExtraTextSpellChecked;
    run([usable](WindowHandle page) {
      EXPECT_EQ(listed(page), usable ? "AB**" : "AB");
      EXPECT_FALSE(checked(page, 0));
      EXPECT_TRUE(checked(page, 1));
      if (usable) {
        EXPECT_TRUE(checked(page, 2)) << "the extra text is checked";
      }
      // Cancel leaves the editor unchanged for the second round.
      end(kIdCancel);
    });
  }
}

TEST_F(SpellingPageTest, OkTakesTheChecksTheDictionaryAndTheUserDictionaryChoice) {
  FEDField* a = field("A", 1);
  FEDField* b = field("B", 2);
  b->fieldFlags |= kFieldHighlightDubiousSpellings;
  editor_.flags |= kEditorExtraTextUsable;
  editor_.spelling[1] = 0x8;  // all capitals ignored
  // 0x4 chooses this database; 0x30 lies outside the user dictionary bits and has to survive every
  // round.
  editor_.spelling[2] = 0x4 | 0x30;
  editor_.spelling[3] = 77;  // kept
  const struct {
    int userDictionary;
    uint32_t bits;
  } cases[] = {{0, 0x4}, {1, 0x8}, {2, 0x0}};
  // The rounds share one editor, so each starts from what the last OK stored. spelling[2] goes
  // from 0x34 to 0x35, 0x39 and 0x31, which shows that old dictionary bits are cleared and not
  // merely added to.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userDictionary);
    run([&c](WindowHandle page) {
      SendMessage(list(page), kLbSetSel, 1, 0);  // A on
      SendMessage(list(page), kLbSetSel, 0, 1);  // B off
      SendMessage(list(page), kLbSetSel, 1, 2);  // the extra text on
      choose(page, kSpellingUserDictionaryCombo, c.userDictionary);
      // The low 16 bits, 0x0809, end up in spelling[0]; the 1 above them is the variant and ends
      // up in the low bits of spelling[2].
      chooseLanguage(page, 0x10809);  // English (United Kingdom), medical
      SendDlgItemMessage(page, kSpellingIgnoreWithDigits, kBmSetCheck, 1, 0);
      end(kIdOk);
    });
    EXPECT_NE(a->fieldFlags & kFieldHighlightDubiousSpellings, 0u);
    EXPECT_EQ(b->fieldFlags & kFieldHighlightDubiousSpellings, 0u);
    EXPECT_NE(editor_.flags2 & kExtraTextSpellChecked, 0);
    EXPECT_EQ(editor_.spelling[0], 0x0809u);
    // 0x8 was there before and stays; 0x4 comes from the box for words with digits.
    EXPECT_EQ(editor_.spelling[1], 0x8u | 0x4u);
    EXPECT_EQ(editor_.spelling[2], c.bits | 0x30u | 1u) << "the medical variant in bits 0-1";
    EXPECT_EQ(editor_.spelling[3], 77u);
    EXPECT_NE(editor_.flags & kEditorFieldsChanged, 0u);
  }
}

TEST_F(SpellingPageTest, SettingsReadBackUnchangedAndNoLanguageDisablesTheIgnoreBoxes) {
  field("A", 1);
  editor_.spelling[0] = 0x0409;
  editor_.spelling[1] = 0x2;
  editor_.spelling[2] = 0x8;
  // OK without touching a control has to write back the same values. The user dictionary bit 0x8
  // shows as entry 1.
  run([](WindowHandle page) {
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, kSpellingIgnoreCapital)));
    EXPECT_EQ(SendDlgItemMessage(page, kSpellingUserDictionaryCombo, kCbGetCurSel, 0, 0), 1);
    end(kIdOk);
  });
  EXPECT_EQ(editor_.spelling[0], 0x0409u);
  EXPECT_EQ(editor_.spelling[1], 0x2u);
  EXPECT_EQ(editor_.spelling[2], 0x8u);

  // A language the folder lacks is listed and kept; choosing none
  // disables the boxes, and Cancel keeps the settings.
  editor_.spelling[0] = 0x0407;
  run([](WindowHandle page) {
    WindowHandle combo = GetDlgItem(page, kSpellingLanguageCombo);
    const LResult chosen = SendMessage(combo, kCbGetCurSel, 0, 0);
    EXPECT_EQ(SendMessage(combo, kCbGetItemData, static_cast<WParam>(chosen), 0), 0x0407);
    // Number 0 is the entry for no language; choosing it sends the notification that disables the
    // boxes.
    chooseLanguage(page, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSpellingIgnoreCapital)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kSpellingIgnoreGroup)));
    end(kIdCancel);
  });
  EXPECT_EQ(editor_.spelling[0], 0x0407u);
}

}  // namespace
}  // namespace norvane::designer
