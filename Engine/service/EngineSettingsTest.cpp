/*
 * Checks how engine settings are read back from the registry: sizes with suffixes, integers, texts
 * copied into a buffer, and the log path. The fixture clears the settings key around each test,
 * put() writes strings under it, and EngineSettings getters read them. The tests share that key,
 * so a value left behind by one could change what another reads.
 */
#include "Engine/service/EngineSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/core/Registry.h"

namespace norvane {
namespace {

class EngineSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { registry::DeleteTree(registry::kCurrentUser, kEngineSettingsKey); }
  void TearDown() override { registry::DeleteTree(registry::kCurrentUser, kEngineSettingsKey); }

  static void put(const char* section, const char* name, const std::string& text) {
    std::string path = kEngineSettingsKey;
    // An empty section addresses the settings key itself; other sections become subkeys of it.
    if (*section != '\0') path += std::string("\\") + section;
    ASSERT_EQ(registry::WriteString(registry::kCurrentUser, path, name, text), registry::kSuccess);
  }
};

TEST_F(EngineSettingsTest, SizeSuffixesAndBadTextsGiveDefault) {
  struct Case {
    const char* text;  // null: no value
    int64_t expected;
  };
  // Units are powers of 1024: 2M is 2 * 1048576 = 2097152, and a result too large for 64 bits
  // stops at INT64_MAX. Text after the suffix, or no digits, gives the default 10000000.
  const Case cases[] = {
      {"2M", 2097152},
      {"1gb", 1073741824},
      {"3K", 3072},
      {"7kB", 7168},
      {"12b", 12},
      {" +40", 40},
      {"-2K", -2048},
      {"99999999999", 99999999999},
      {"99999999999G", INT64_MAX},
      {"5x", 10000000},
      {"2Mx", 10000000},
      {"2bb", 10000000},
      {"M", 10000000},
      {"", 10000000},
      {nullptr, 10000000},
  };
  EngineSettings settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(missing)");
    // The previous row's value must go first, or the null row would read it.
    registry::DeleteTree(registry::kCurrentUser, kEngineSettingsKey);
    if (c.text != nullptr) put("Server", "Log limit", c.text);
    EXPECT_EQ(settings.getSize("Server", "Log limit", 10000000), c.expected);
  }
}

TEST_F(EngineSettingsTest, IntegersStringsAndTexts) {
  // Unlike a size, an integer tolerates trailing letters: this text reads as -12.
  put("Debug", "LogMask0", "  -12abc");
  put("Debug", "Empty", "");
  put("Files", "engine.log", "/var/tmp/x.log");
  const uint32_t dword = 5;
  registry::Key key = 0;
  ASSERT_EQ(
      registry::CreateKey(registry::kCurrentUser, std::string(kEngineSettingsKey) + "\\Test", &key),
      registry::kSuccess);
  registry::SetValue(key, "EditDelay", registry::kRegDword, &dword, sizeof dword);
  registry::CloseKey(key);

  EngineSettings settings;
  EXPECT_EQ(settings.getInt("Debug", "LogMask0", 7), -12);
  EXPECT_EQ(settings.getInt("Debug", "Empty", 7), 7);
  EXPECT_EQ(settings.getInt("Debug", "Missing", 7), 7);
  EXPECT_EQ(settings.getInt("NoSection", "LogMask0", 7), 7);
  // Only string values are read; other types give the default.
  EXPECT_EQ(settings.getInt("Test", "EditDelay", 9), 9);

  char buffer[8];
  // Seven characters and the closing zero fill the 8 bytes; without a buffer the full length, 14,
  // is returned.
  EXPECT_EQ(settings.getText("Files", "engine.log", "d", buffer, sizeof buffer), 7u);
  EXPECT_STREQ(buffer, "/var/tm");
  EXPECT_EQ(settings.getText("Files", "engine.log", "d", nullptr, 0), 14u);
  EXPECT_EQ(settings.getText("Files", "missing", "dflt", buffer, sizeof buffer), 4u);
  EXPECT_STREQ(buffer, "dflt");
}

TEST_F(EngineSettingsTest, LogPathFollowsBasePathOrDocumentsFolder) {
  {
    EngineSettings settings;
    const std::string documents = std::getenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(settings.basePath(), documents + "/Norvane/Logs/Engine/dummy.txt");
    EXPECT_EQ(settings.logPath(), documents + "/Norvane/Logs/Engine/engine.log");
  }
  // The unnamed value is the base path: its file name is replaced by engine.log.
  put("", "", "/srv/norvane/base.txt");
  {
    EngineSettings settings;
    EXPECT_EQ(settings.logPath(), "/srv/norvane/engine.log");
  }
  // This entry wins although the base path is still set.
  put("Files", "engine.log", "/elsewhere/my.log");
  {
    EngineSettings settings;
    EXPECT_EQ(settings.logPath(), "/elsewhere/my.log");
  }
}

}  // namespace
}  // namespace norvane
