/*
 * Tests language files from their raw lines up to the strings, formats and language choices built
 * on them. The fixture writes a file in which nearly each line tries one parsing rule, and its
 * hooks collect traces, message boxes and cache releases for later checks. A list reads its file
 * at the first request for a string and forgets it when a language is selected, so the order of
 * loading and selecting matters in these tests. Where the file gives no usable text, the string
 * comes from the resource library. The last cases test the line parser and the symbol index
 * directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/LanguageText.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/ui/UiSymbolIndex.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

constexpr std::uint16_t kGermanLanguage = 1031;

std::string TestFolder(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  // Folders outlive the run, so the tests rewrite the files they read, and the case without any
  // files has a folder name of its own.
  const std::string folder = std::string(tmp ? tmp : "/tmp") + "/" + name;
  mkdir(folder.c_str(), 0700);
  return folder;
}

// A language file as UTF-16 little-endian with a byte-order mark.
void WriteLanguageFile(const std::string& path, std::u16string_view text) {
  // The stream is a temporary and closes here, so the text is complete before a list opens the
  // file.
  std::ofstream(path, std::ios::binary) << "\xFF\xFE" << Utf16ToBytes(text);
}

class FakeSettings : public UiLanguageSettings {
 public:
  explicit FakeSettings(std::uint16_t language) : language_(language) {}
  std::uint16_t language() override { return language_; }
  // Logs each call, even one with the same language, so tests can count stores as well as see the
  // last value. The starting language is not in the log.
  void storeLanguage(std::uint16_t language) override { stored.push_back(language_ = language); }
  std::vector<std::uint16_t> stored;

 private:
  std::uint16_t language_;
};

// No test attaches a listener explicitly: constructing one is enough to have it called. The tag
// shows the order of the calls.
class RecordingListener : public LanguageListener {
 public:
  RecordingListener(std::vector<int>* calls, int tag) : calls_(calls), tag_(tag) {}
  void languageChanged() override { calls_->push_back(tag_); }

 private:
  std::vector<int>* calls_;
  int tag_;
};

// text and caption are string ids, not the texts themselves.
struct Box {
  std::uint32_t text, caption, style;
};

class LanguageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TestFolder("language-file");
    // Line ends are mixed on purpose, and the last TAB of a line separates the name from the text.
    // The literal is split after \x1A because a hex escape takes in all hex digits that follow,
    // and would swallow 4495.
    WriteLanguageFile(folder_ + "/qvxm0407.txt",
                      u"; comment lines have no TAB\r\n"
                      u"IDS_ENGINE_CONNECT\tVerbinden_\r\n"
                      u"ids.engine_connect+1\t\tAnmelden\n"
                      u"4476\ta\tb\n"
                      u"4477\ta\\tb\n"
                      u"4478\ta\\\\b\n"
                      u"4479\ta\\qb\\\n"
                      u"4480\t_x\n"
                      u"4481\ta\\_\n"
                      u"12x\tkaputt\n"
                      u"4482\tfirst\n"
                      u"4482\tsecond\n"
                      u"4200\t   \n"
                      u"\t4493\tno symbol\n"
                      u"NO_SUCH_SYMBOL\tx\n"
                      u"IDS_ENGINE_CONNECT+x\tx\n"
                      u"+5\tno name\n"
                      u"65536\tbeyond\n"
                      u"IDS_ENGINE\x01_CONNECT\tcontrol character\n"
                      u"I D S _ E N G I N E _ C O N N E C T - 4474\t  Null \n"
                      u"4494\tcut\x1A"
                      u"4495\tafter Ctrl-Z\n");
    // Names that must not be listed: one without a hex number, one with another extension and,
    // below, a folder with a well-formed name.
    std::ofstream(folder_ + "/qvxmzzzz.txt") << "not a language";
    std::ofstream(folder_ + "/qvxm0407.doc") << "not a language";
    mkdir((folder_ + "/qvxm0409.txt").c_str(), 0700);
    hooks_.trace = [this](const std::string& line) { trace_.push_back(line); };
    hooks_.messageBox = [this](std::uint32_t text, std::uint32_t caption, std::uint32_t style) {
      boxes_.push_back({text, caption, style});
    };
    hooks_.freeDialogTemplateCache = [this] { ++cacheFrees_; };
  }

  std::u16string Load(UiLanguageList& list, std::uint32_t id) {
    char16_t buffer[128];
    const int length = list.loadUiStringW(id, buffer, 128);
    // Checks on each load that the terminator stands exactly at the returned length.
    EXPECT_EQ(buffer[length], 0) << id;
    return std::u16string(buffer, length);
  }

  std::string folder_;
  UiLanguageHooks hooks_;
  std::vector<std::string> trace_;
  std::vector<Box> boxes_;
  int cacheFrees_ = 0;
};

TEST_F(LanguageFile, LinesGiveTheirTextsAndFaultsAreTracedAndSkipped) {
  FakeSettings settings(kGermanLanguage);
  UiLanguageList list(folder_, &settings, NorvaneMessageInstance(), hooks_);
  struct Case {
    const char* edge;
    std::uint32_t id;
    std::u16string text;
  };
  // "ids.engine_connect+1" is read as IDS_ENGINE_CONNECT plus 1, so 4474 + 1 = 4475; the
  // spaced-out name minus 4474 gives id 0. For 4481 the last '_' becomes a blank first, which
  // leaves a backslash and a blank, an unknown escape that is dropped, so only "a" remains. 4200
  // has a text in the library, but a blank translation counts as a translation and hides it.
  const Case cases[] = {
      {"symbol, trailing '_' is a blank", 4474, u"Verbinden "},
      {"lower case, '.' and an offset", 4475, u"Anmelden"},
      {"text after the last TAB", 4476, u"b"},
      {"escaped TAB", 4477, u"a\tb"},
      {"escaped backslash", 4478, u"a\\b"},
      {"other escapes and a last backslash dropped", 4479, u"ab"},
      {"leading '_' is a blank", 4480, u" x"},
      {"'_' rule before the escapes", 4481, u"a"},
      {"first definition wins", 4482, u"first"},
      {"blank text loads empty", 4200, u""},
      {"untranslated: the library's text", 6110, u"Norvane"},
      {"absent everywhere", 4493, u""},
      {"blanks and an offset of minus", 0, u"Null"},
      {"text ends at Ctrl-Z", 4494, u"cut"},
      {"nothing after Ctrl-Z", 4495, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(list, c.id), c.text) << c.edge;
  // Four faults, each traced once and in file order, although many strings were loaded: the file
  // is read a single time. The missing name, "+5", 65536 and the control character are passed over
  // without a trace.
  EXPECT_EQ(trace_, (std::vector<std::string>{
                        "Invalid symbol number '12x'",
                        "Duplicate value 4482 (symbol '4482')",
                        "Invalid symbol 'NO_SUCH_SYMBOL'",
                        "Invalid number after 'IDS_ENGINE_CONNECT+'",
                    }));
}

TEST_F(LanguageFile, AnsiLoaderConvertsAndKeepsTheUnderscoreRule) {
  // Replaces the fixture's file before the list reads it, so 4200 is untranslated here and comes
  // from the library.
  WriteLanguageFile(folder_ + "/qvxm0407.txt", u"4474\tCaf\u00E9\n4475\t_\n");
  FakeSettings settings(kGermanLanguage);
  UiLanguageList list(folder_, &settings, NorvaneMessageInstance(), hooks_);
  char buffer[4];
  // Room for four characters holds three and the terminator; the result is the length copied, not
  // the full length of 4.
  EXPECT_EQ(list.loadUiString(4474, buffer, 4), 3);
  EXPECT_EQ(std::string(buffer), "Caf");
  char whole[16];
  EXPECT_EQ(list.loadUiString(4474, whole, 16), 4);
  EXPECT_EQ(std::string(whole), "Caf\xE9");
  EXPECT_EQ(list.loadUiString(4475, whole, 16), 1);
  EXPECT_EQ(std::string(whole), " ");
  EXPECT_EQ(list.loadUiString(4200, whole, 16), 7);
  EXPECT_EQ(std::string(whole), "Norvane");
  EXPECT_EQ(list.loadUiString(4493, whole, 16), 0);
  EXPECT_EQ(whole[0], 0);
}

TEST_F(LanguageFile, WithoutAFileEveryStringIsTheLibrarys) {
  FakeSettings settings(0x040C);  // no qvxm040C.txt
  UiLanguageList list(folder_, &settings, NorvaneMessageInstance(), hooks_);
  EXPECT_EQ(Load(list, 4200), u"Norvane");
  // A missing file counts as tried, while the table stays null.
  EXPECT_TRUE(list.loadTried());
  EXPECT_EQ(list.textTable(), nullptr);
  // Its low 16 bits are 4200, so an id cut to 16 bits would wrongly give "Norvane".
  EXPECT_EQ(Load(list, 65536 + 4200), u"");
}

TEST_F(LanguageFile, NoMemoryForTheTableLeavesEveryStringToTheLibrary) {
  FakeSettings settings(kGermanLanguage);
  UiLanguageList list(folder_, &settings, NorvaneMessageInstance(), hooks_);
  // Set after the list is built, so that the failure hits the loading of the file. The fixture's
  // file does translate 4474, so the English text shows that the whole translation was given up.
  PrivateHeapFailNext(1);
  EXPECT_EQ(Load(list, 4474), u"Connecting to Norvane Engine");
  PrivateHeapFailNext(0);
  EXPECT_EQ(list.textTable(), nullptr);
  EXPECT_TRUE(trace_.empty());
}

// A format is used with arguments chosen for the library's text, so a translation that reads
// others could make the formatter fetch values that were never passed. "%s" in place of "%04.4X"
// is refused, and so is "%lu" in place of "%u"; "Fehler %04.4X." reads the same argument and is
// kept.
TEST_F(LanguageFile, FormatsAreTheTranslationOnlyWhenItReadsTheLibrarysArguments) {
  const std::string folder = TestFolder("language-formats");
  WriteLanguageFile(folder + "/qvxm0407.txt",
                    u"IDS_OPEN_FAILED\t%s%s%n\r\n"
                    u"IDS_INTERNAL_ERROR\tFehler %04.4X.\r\n"
                    u"IDS_SERVER_ERROR\tServerfehler %s\r\n"
                    u"6007\t%lu Datensaetze\r\n"
                    u"IDS_DATABASE_REBUILT\t   \r\n");
  FakeSettings settings(kGermanLanguage);
  UiLanguageList list(folder, &settings, NorvaneMessageInstance(), hooks_);
  InstallUiLanguageList(&list);
  // LoadUiFormat works from the installed list, the LoadInstalled functions through these loaders;
  // each row must come out the same on both ways.
  InstallUiLanguageLoaders();
  const struct {
    std::uint32_t id;
    std::string format;
  } rows[] = {
      {4506, "Norvane cannot open this file. The error code is %X."},
      {4678, "Fehler %04.4X."},
      {4677,
       "The Norvane server has reported an error. The internal Norvane error code is %04.4X."},
      {6007, "%u records were checked and found to be OK."},
      {6015, ""},  // a blank translation is an empty text, and stays one
  };
  for (const auto& row : rows) {
    char format[200];
    LoadUiFormat(row.id, format, sizeof format);
    EXPECT_EQ(std::string(format), row.format) << row.id;
    LoadInstalledUiFormat(row.id, format, sizeof format);
    EXPECT_EQ(std::string(format), row.format) << row.id << " through the installed loaders";
    char16_t wide[200];
    LoadInstalledUiFormatW(row.id, wide, 200);
    EXPECT_EQ(Utf16ToUtf8(wide), row.format) << row.id << " (wide)";
  }
  // Both are global and the list is a local, so they are cleared before it goes.
  InstallUiStringLoaders(nullptr, nullptr);
  InstallUiLanguageList(nullptr);
}

TEST_F(LanguageFile, ListsLanguagesByDisplayName) {
  FakeSettings settings(2057);
  UiLanguageList list(folder_, &settings, NorvaneMessageInstance(), hooks_);
  // Sorted by name, English before German. 2057 is there without a file of its own.
  EXPECT_EQ(list.languages(), (std::vector<std::uint16_t>{2057, kGermanLanguage}));
  EXPECT_EQ(LanguageDisplayName(2057), u"English");
  EXPECT_EQ(LanguageDisplayName(0x0409), u"English (United States)");
  // The low 10 bits of a language id are the language and the bits above the sublanguage, so this
  // is language 9, English, with sublanguage 63.
  EXPECT_EQ(LanguageDisplayName(63 << 10 | 9), u"English (Meta\u0142)");
  EXPECT_EQ(LanguageDisplayName(kGermanLanguage), u"German (Germany)");
  char16_t cut[4];
  EXPECT_EQ(LanguageDisplayName(kGermanLanguage, cut, 4), 3);
  EXPECT_EQ(std::u16string(cut), u"Ger");

  UiLanguageList alone(TestFolder("no-language-files"), &settings, nullptr, hooks_);
  EXPECT_EQ(alone.languages(), (std::vector<std::uint16_t>{2057}));
}

TEST_F(LanguageFile, SelectLanguageStoresTellsListenersAndShowsTheBoxOnAChange) {
  FakeSettings settings(2057);
  UiLanguageList list(folder_, &settings, NorvaneMessageInstance(), hooks_);
  std::vector<int> calls;
  RecordingListener first(&calls, 1), second(&calls, 2);
  // Loads the English state first, so the selection below has something to discard.
  EXPECT_EQ(Load(list, 4474), u"Connecting to Norvane Engine");

  // The command is 3000 plus the index in languages(), so 3001 is German.
  EXPECT_EQ(list.selectLanguage(3001), 1);
  EXPECT_EQ(list.current(), kGermanLanguage);
  EXPECT_FALSE(list.loadTried());
  EXPECT_EQ(Load(list, 4474), u"Verbinden ");
  // The listener created last is told first.
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, 6078u);
  EXPECT_EQ(boxes_[0].caption, 6110u);
  EXPECT_EQ(boxes_[0].style, 0x2040u);

  // The same language again: no box, but the cache and the file are dropped.
  EXPECT_EQ(list.selectLanguage(3001), 1);
  EXPECT_EQ(boxes_.size(), 1u);
  // One release for each selection, including the repeated one.
  EXPECT_EQ(cacheFrees_, 2);
  EXPECT_FALSE(list.loadTried());

  EXPECT_EQ(list.selectLanguage(3000), 1);
  // The repeated choice was stored too. Three selections with two listeners make the six calls
  // checked below.
  EXPECT_EQ(settings.stored, (std::vector<std::uint16_t>{kGermanLanguage, kGermanLanguage, 2057}));
  EXPECT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(calls.size(), 6u);

  // Just past the last language and just below the first command: both return 0 and store nothing.
  EXPECT_EQ(list.selectLanguage(3002), 0);
  EXPECT_EQ(list.selectLanguage(2999), 0);
  EXPECT_EQ(settings.stored.size(), 3u);
}

TEST(UiLanguageSettings, StoresTheLanguageAndDeletesItForTheDefault) {
  RegistryUiLanguageSettings settings;
  EXPECT_EQ(settings.language(), 2057);
  settings.storeLanguage(kGermanLanguage);
  EXPECT_EQ(settings.language(), kGermanLanguage);
  std::uint32_t value = 0;
  EXPECT_EQ(
      registry::ReadDword(registry::kCurrentUser, "Software\\Norvane\\Norvane 3.0\\User Interface",
                          "Language", &value),
      registry::kSuccess);
  EXPECT_EQ(value, kGermanLanguage);
  // Storing the default removes the value, so the direct read has to fail while language() still
  // answers 2057. It also leaves the registry as the first check of this test needs it.
  settings.storeLanguage(2057);
  EXPECT_NE(
      registry::ReadDword(registry::kCurrentUser, "Software\\Norvane\\Norvane 3.0\\User Interface",
                          "Language", &value),
      registry::kSuccess);
  EXPECT_EQ(settings.language(), 2057);
}

TEST(LanguageText, DamagedLinesAreReadWithinTheirBytes) {
  // Each text in a block of exactly its size (and the NUL the reader adds).
  const std::u16string lines[] = {
      u"\t",
      u"\t\t\t",
      u"4474\t\\",
      u"4474\t_",
      u"4474\t",
      u"99999999999999999999999\tx",
      u"IDS_ENGINE_CONNECT-99999\tx",
      u"IDS_ENGINE_CONNECT+\tx",
      u"\xFFFF\x0100\tx",
      u"4474",
  };
  for (const std::u16string& line : lines) {
    // The copy is as long as the line plus its terminator, so a read past the end leaves the block
    // and a memory checker can notice it.
    std::vector<char16_t> text(line.begin(), line.end());
    text.push_back(0);
    LanguageTextTable* table = nullptr;
    ASSERT_TRUE(ParseLanguageText(text.data(), line.size(), &table, nullptr));
    const char16_t* got = table->text(4474);
    if (got) {
      // The table's texts point into the caller's buffer and are not copies, so the buffer has to
      // outlive the table; hence the destroy at the end of each round.
      EXPECT_GE(got, text.data());
      EXPECT_LE(got, text.data() + line.size());
    }
    LanguageTextTable::destroy(table);
  }
}

TEST(UiSymbolIndex, FindsEverySymbolOfTheTableAndNothingElse) {
  UiSymbolIndex index;
  ASSERT_TRUE(index.build(kUiSymbolTable, kUiSymbolCount));
  for (std::size_t i = 0; i < kUiSymbolCount; ++i) {
    EXPECT_EQ(index.lookup(kUiSymbolTable[i].name), kUiSymbolTable[i].value)
        << kUiSymbolTable[i].name;
  }
  EXPECT_EQ(index.lookup("IDS_ENGINE_CONNECT"), 4474u);
  EXPECT_EQ(index.lookup("IDS_ABOUT_SAVE"), 6300u);
  EXPECT_EQ(index.lookup("IDSABOUT_SAVE"), 6300u);
  EXPECT_EQ(index.lookup("IDDLG_APPEARANCE_PAGE_0"), 7247u);
  // The index itself distinguishes case and answers 0 for an unknown name; lower-case names in a
  // language file work because the reader converts them before it looks them up.
  EXPECT_EQ(index.lookup("ids_engine_connect"), 0u);
  EXPECT_EQ(index.lookup(""), 0u);
  EXPECT_EQ(LookupSymbol("IMG_READ"), 5000u);
}

TEST(UiSymbolIndex, EntriesThatCollideProbeOnward) {
  // Names with one hash fill consecutive slots and are all found.
  std::vector<std::string> names;
  const std::uint16_t target = UiSymbolIndex::hash("A0");
  // "A0" matches itself, and the search goes on until four names share its hash. If a 16-bit hash
  // spreads evenly, about one name in 65536 matches, so two million tries are ample.
  for (int i = 0; names.size() < 4 && i < 2000000; ++i) {
    const std::string name = "A" + std::to_string(i);
    if (UiSymbolIndex::hash(name) == target) names.push_back(name);
  }
  ASSERT_GE(names.size(), 2u);
  std::vector<UiSymbol> table;
  // The entries point into the strings of names, which must not change from here on. Values start
  // at 100 so that none equals 0, the answer for a name not found.
  for (std::size_t i = 0; i < names.size(); ++i)
    table.push_back({names[i].c_str(), 100 + static_cast<std::uint32_t>(i)});
  UiSymbolIndex index;
  ASSERT_TRUE(index.build(table.data(), table.size()));
  for (const UiSymbol& s : table) EXPECT_EQ(index.lookup(s.name), s.value);
}

}  // namespace
}  // namespace norvane
