/*
 * Checks how dialog templates are loaded, restyled, cached and translated. Each test first
 * installs a language list over its own folder, then asks for templates by dialog id and parses
 * the returned bytes, so that styles, titles and items can be compared with the built-in resource.
 * The cache and the installed list are global state, which is why the fixture clears both after
 * each test.
 */
#include "Client/Program/Source/ui/DialogTemplates.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "Platform/core/DialogTemplate.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

constexpr std::uint32_t kAppearancePage = 10233;
constexpr std::uint32_t kAboutBox = 10012;
constexpr std::uint32_t kNotInTable = 10124;
constexpr std::uint32_t kAboutNotice = 1001;  // ABOUT_1

// The result of mkdir is ignored, so a folder left by an earlier run is used again together with
// the files in it. Each test passes a different name to keep its language files apart.
std::string folderFor(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp ? tmp : "/tmp") + "/" + name;
  mkdir(folder.c_str(), 0700);
  return folder;
}

// A parse failure is only an EXPECT, so the caller still gets a template and goes on to its own
// checks.
DialogTemplate read(const void* bytes, std::size_t size) {
  DialogTemplate t;
  EXPECT_EQ(ReadDialogTemplate(std::string_view(static_cast<const char*>(bytes), size), &t),
            kPlatformOk);
  return t;
}

// Reads the dialog straight from the message resources, past the cache and the translation, as the
// reference to compare with. A missing entry fails the test but yields an empty template instead
// of a null access.
DialogTemplate english(std::uint32_t id) {
  const ResourceEntry* entry =
      NorvaneMessageInstance()->find(kResourceDialog, static_cast<std::uint16_t>(id));
  EXPECT_NE(entry, nullptr);
  return entry == nullptr ? DialogTemplate() : read(entry->bytes.data(), entry->bytes.size());
}

// A language list over a folder of its own, installed while the test runs.
class DialogTemplates : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
  // Both steps run before the fixture's members are destroyed, so the global list pointer is gone
  // by the time list_ is.
  void TearDown() override {
    FreeDialogTemplateCache();
    InstallUiLanguageList(nullptr);
  }
  void useLanguage(const std::string& folder, std::uint16_t language) {
    UiLanguageHooks hooks;
    hooks.freeDialogTemplateCache = FreeDialogTemplateCache;
    settings_ = std::make_unique<FixedLanguageSettings>(language);
    list_ =
        std::make_unique<UiLanguageList>(folder, settings_.get(), NorvaneMessageInstance(), hooks);
    InstallUiLanguageList(list_.get());
  }
  // The list is given a raw pointer to these settings. Members are destroyed in reverse order, so
  // being declared first lets the settings outlive the list.
  std::unique_ptr<FixedLanguageSettings> settings_;
  std::unique_ptr<UiLanguageList> list_;
};

TEST_F(DialogTemplates, WithoutALanguageFileCopiesAreRestyledAndCached) {
  useLanguage(folderFor("no-language"), kDefaultUiLanguage);
  EXPECT_EQ(DialogHasTranslation(kAppearancePage), 0);
  const DialogTemplate original = english(kAppearancePage);
  std::size_t size = 0;
  // The second argument names the style bits to remove and the third those to add; the style check
  // below computes the same from the original.
  const void* copy = LoadDialogTemplate(kAppearancePage, kWsChild, kWsPopup | kWsCaption, &size);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(size % 4, 0u);
  const DialogTemplate restyled = read(copy, size);
  EXPECT_EQ(restyled.style, (original.style & ~kWsChild) | kWsPopup | kWsCaption);
  EXPECT_EQ(restyled.title, original.title);
  EXPECT_EQ(restyled.items.size(), original.items.size());
  // The first request's style stays in the cache.
  EXPECT_EQ(LoadDialogTemplate(kAppearancePage, 0, 0), copy);
  EXPECT_EQ(DialogHasTranslation(kAppearancePage), 0);
  char16_t caption[64];
  // Without a translation there is no caption to copy, and the length is 0.
  EXPECT_EQ(DialogCaptionText(kAppearancePage, caption, 64), 0);
  // This ends the life of the cached copy, so the pointer in copy must not be read from here on.
  // The next load with no style changes then shows the original style again.
  FreeDialogTemplateCache();
  const void* fresh = LoadDialogTemplate(kAppearancePage, 0, 0, &size);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(read(fresh, size).style, original.style);
  EXPECT_EQ(LoadDialogTemplate(55555, 0, 0), nullptr);  // no such resource
}

TEST_F(DialogTemplates, DialogsOutsideTheTableGetRowsOfTheirOwn) {
  useLanguage(folderFor("added-rows"), kDefaultUiLanguage);
  const void* copy = LoadDialogTemplate(kNotInTable, 0, kWsCaption);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(LoadDialogTemplate(kNotInTable, 0, 0), copy);
  EXPECT_EQ(DialogHasTranslation(kNotInTable), 0);  // added rows never count
  FreeDialogTemplateCache();
  // Without room for a row the copy is still made, but not kept.
  PrivateHeapFailNext(1);
  std::size_t size = 0;
  const void* unkept = LoadDialogTemplate(kNotInTable, 0, kWsCaption, &size);
  ASSERT_NE(unkept, nullptr);
  EXPECT_NE(read(unkept, size).style & kWsCaption, 0u);
  // The failed row left nothing in the cache, so this request makes another copy. That one is
  // kept, as the last request shows by getting the same pointer without asking for a style.
  const void* kept = LoadDialogTemplate(kNotInTable, 0, kWsCaption);
  EXPECT_NE(kept, unkept);
  EXPECT_EQ(LoadDialogTemplate(kNotInTable, 0, 0), kept);
}

TEST_F(DialogTemplates, ATranslatedAboutBoxKeepsTheFirstSentenceOfItsNotice) {
  const std::string folder = folderFor("about-language");
  const std::u16string file =
      u"IDDLG_NORVANE_ABOUT_0\tÜber Norvane\r\n"
      u"IDDLG_NORVANE_ABOUT_ABOUT_1\tNorvane ist etwas anderes. Seine Datensätze halten freien "
      u"Text.\r\n"
      u"IDDLG_NORVANE_ABOUT_IDOK\tSchließen\r\n";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the language list looks for it. The first two bytes are the UTF-16 little-endian byte order
  // mark. The 0407 in the name is hexadecimal for language 1031 (4 * 256 + 7).
  std::ofstream(folder + "/qvxm0407.txt", std::ios::binary) << "\xFF\xFE" << Utf16ToBytes(file);
  useLanguage(folder, 1031);
  EXPECT_EQ(DialogHasTranslation(kAboutBox), 1);
  std::size_t size = 0;
  const void* copy = LoadDialogTemplate(kAboutBox, 0, 0, &size);
  ASSERT_NE(copy, nullptr);
  const DialogTemplate t = read(copy, size);
  EXPECT_EQ(t.title, u"Über Norvane");
  // Guards against a pass in which the loop meets no notice item and so compares nothing.
  bool found = false;
  for (const DialogItemTemplate& item : t.items) {
    if (item.id != kAboutNotice) continue;
    found = true;
    EXPECT_EQ(item.title.name,
              u"Norvane is a card-index database. Seine Datensätze halten freien Text.");
  }
  EXPECT_TRUE(found);
  char16_t caption[64];
  // The result counts characters without the terminator: 4 for the first word, 1 blank and 7 for
  // the second make 12.
  EXPECT_EQ(DialogCaptionText(kAboutBox, caption, 64), 12);
  EXPECT_EQ(std::u16string(caption), u"Über Norvane");
  // A dialog the file says nothing of is not translated.
  EXPECT_EQ(DialogHasTranslation(kAppearancePage), 0);
}

}  // namespace
}  // namespace norvane
