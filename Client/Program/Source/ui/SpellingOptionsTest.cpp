/*
 * Checks the display names, the folder listing, the list built for the settings and the comparison
 * of settings, all without a dialog. The folder tests work on the fixture's folder_, which the
 * expected counts show to hold main dictionaries for 0x0409 and 0x0809 from the start, and some
 * add files whose names matter to the listing. Tests that compare texts keep a LibraryStrings
 * object for their whole length.
 */
#include "Client/Program/Source/ui/SpellingOptions.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/spelling/SpellingTestDictionaries.h"

namespace norvane::spelling_options_test {
namespace {

std::u16string displayName(std::uint32_t number, std::uint32_t variant) {
  char16_t name[200];
  LanguageDisplayName(name, 200, number, variant);
  return name;
}

TEST(LanguageDisplayName, NamesTheLanguageItsVariantAndExtensionNumber) {
  uitest::LibraryStrings strings;
  EXPECT_EQ(displayName(0x0809, 0), u"English (United Kingdom)");
  EXPECT_EQ(displayName(0x0809, 1), u"English (United Kingdom)& medical");
  // Variant 3 has both bits set, and medical comes before legal.
  EXPECT_EQ(displayName(0x0409, 3), u"English (United States)& medical& legal");
  // The high word of 0x20809 is 2, which becomes the number after the plus sign.
  EXPECT_EQ(displayName(0x20809, 0), u"English (United Kingdom) + 2");
  EXPECT_EQ(displayName(0x00FF, 0), u"Unknown language (FF)");
  char16_t small[6];
  LanguageDisplayName(small, 6, 0x0809, 0);
  EXPECT_EQ(std::u16string(small), u"Engli") << "cut to the buffer and terminated";
}

class SpellingLanguagesTest : public spelling::testing::SpellingFolderTest {};

// Three of the added files must not appear: spXYZW has no hex digits, sp0407.tlx has another
// ending and sp04070.clx has five digits. sM0809.clx shows up only as the medical entry after
// sp0809.clx.
TEST_F(SpellingLanguagesTest, ListsTheMainDictionariesAndTheirVariants) {
  uitest::LibraryStrings strings;
  spelling::testing::WriteTestFile(folder_ + "/sM0809.clx", "uk\n");
  spelling::testing::WriteTestFile(folder_ + "/spXYZW.clx", "uk\n");
  spelling::testing::WriteTestFile(folder_ + "/sp0c0c000002.clx", "uk\n");
  spelling::testing::WriteTestFile(folder_ + "/sp0407.tlx", "wort\n");
  spelling::testing::WriteTestFile(folder_ + "/sp04070.clx", "uk\n");
  const std::vector<SpellingLanguageEntry> entries = ListSpellingLanguages(folder_);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].number, 0x0409u);
  EXPECT_EQ(entries[0].name, u"English (United States)");
  EXPECT_EQ(entries[1].number, 0x0809u);
  EXPECT_EQ(entries[1].name, u"English (United Kingdom)");
  EXPECT_EQ(entries[2].number, 0x10809u);
  EXPECT_EQ(entries[2].name, u"English (United Kingdom)& medical");
  EXPECT_EQ(entries[3].number, 0x20C0Cu) << "an extension number in the high word";
  EXPECT_EQ(entries[3].name, u"French (Canada) + 2");
}

TEST_F(SpellingLanguagesTest, ARecordsLanguageWithoutADictionaryIsAddedAsNotFound) {
  uitest::LibraryStrings strings;
  SpellingOptions options;
  options.language = 0x0407;
  int selected = -1;
  std::vector<SpellingLanguageEntry> list =
      BuildSpellingLanguageList(options, false, folder_, &selected);
  ASSERT_EQ(list.size(), 3u);
  // The two dictionaries of the folder take places 0 and 1, so the added entry is at 2.
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(list[2].number, 0x0407u);
  EXPECT_EQ(list[2].name, u"NOT FOUND: German (Germany)");

  options.language = 0;
  list = BuildSpellingLanguageList(options, false, folder_, &selected);
  EXPECT_EQ(list[static_cast<std::size_t>(selected)].number, 0x0809u) << "none set: 2057";
  list = BuildSpellingLanguageList(options, true, folder_, &selected);
  // With the no-language entry allowed, language 0 matches it instead of falling back to 2057, and
  // nothing is added as not found.
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(list[0].name, u"(no language specified)");
  EXPECT_EQ(list.size(), 3u);
}

// Each listed number goes into the settings and is searched for again; 0x10809, for example,
// becomes language 0x0809 with variant 1 and must select 0x10809.
TEST_F(SpellingLanguagesTest, AChosenEntryReadsBackAsTheSameLanguageAndVariant) {
  spelling::testing::WriteTestFile(folder_ + "/sm0809.clx", "uk\n");
  for (const SpellingLanguageEntry& entry : ListSpellingLanguages(folder_)) {
    SpellingOptions options;
    options.options[1] = 0x4;  // the format file's user dictionary is kept
    TakeSpellingLanguageEntry(entry.number, &options);
    int selected = -1;
    const auto list = BuildSpellingLanguageList(options, false, folder_, &selected);
    EXPECT_EQ(list[static_cast<std::size_t>(selected)].number, entry.number);
    // Bits 2 and 3 of the word are outside the variant and must survive the change.
    EXPECT_EQ(options.options[1] & 0xC, 0x4u);
    EXPECT_EQ(options.language, entry.number & 0xFFFF);
  }
}

TEST(SpellingOptions, EqualWhenWordsLanguageFolderAndOverrideAre) {
  SpellingOptions a, b;
  EXPECT_TRUE(a.equals(b));
  b.setFolder("");
  EXPECT_FALSE(a.equals(b)) << "an empty folder is not no folder";
  a.setFolder("");
  EXPECT_TRUE(a.equals(b));
  // The last option word takes part in the comparison too, though nothing here gives it a meaning.
  a.options[3] = 1;
  EXPECT_FALSE(a.equals(b));
  a.options[3] = 0;
  a.overrideFlag = 1;
  EXPECT_FALSE(a.equals(b));
}

}  // namespace
}  // namespace norvane::spelling_options_test
