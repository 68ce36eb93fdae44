/*
 * Runs the ini move end to end: a test writes an ini text below the fixture's root, calls
 * MoveIniSettings on that path, then looks at both sides. The registry or the recent-files list
 * shows what arrived, and the file itself shows which keys went and which stayed. Both checks are
 * needed, because a value could arrive while its key is left behind, or a key could go without its
 * value being stored.
 */
#include "Client/Program/Source/frame/registration/IniSettingsMove.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

class IniSettingsMoveTest : public frame_test::WorkspaceSettingsTest {
 protected:
  void SetUp() override {
    WorkspaceSettingsTest::SetUp();
    ini_ = root_ + "/norvane.ini";
  }
  // Opening the stream truncates the file, so a second write in one test replaces the whole text.
  // The temporary stream closes at the end of the statement, before the move reads the file.
  void write(const std::string& text) { std::ofstream(ini_) << text; }
  // Parses the file anew at each call, so the answer is what the move left on disk.
  bool has(const char* section, const char* key) {
    return IniFile::parse(frame_test::ReadWholeFileText(ini_)).value(section, key).has_value();
  }
  std::string ini_;
};

TEST_F(IniSettingsMoveTest, ObsoleteKeysVanishAndOthersStay) {
  write(
      "[Norvane]\nExists=1\nGroup=Norvane\nThumbnailSize=3\n3-D controls=1\nTrueColour=1\n"
      "Log=trace.log\nPickDlgWidth=200\n[NorvaneNet]\nExists=1\n[Other]\nExists=1\n");
  MoveIniSettings(ini_);
  for (const char* key :
       {"Exists", "Group", "ThumbnailSize", "3-D controls", "TrueColour", "PickDlgWidth"}) {
    EXPECT_FALSE(has("Norvane", key)) << key;
  }
  EXPECT_FALSE(has("NorvaneNet", "Exists"));
  EXPECT_TRUE(has("Norvane", "Log"));
  EXPECT_TRUE(has("Other", "Exists"));
}

TEST_F(IniSettingsMoveTest, TheSwitchesMoveToUserInterfaceAndBadValuesArePassedOver) {
  write(
      "[Norvane]\nToolbar=0\nLargeButtons=1\nLanguage=1031\nHighlightMatches=5\n"
      "KeyScroll=yes\nAllowCopy=" +
      std::string(2000, '1') + "\nPromoted=3\nPrintableArea=1\nMeasure=2\n");
  MoveIniSettings(ini_);
  ForgetUserInterfaceSettings();
  // The fallback 99 tells a stored 0 from a missing value.
  EXPECT_EQ(GetRegistryDword(kUserInterfaceSubkey, "Toolbar", 99), 0u);
  EXPECT_EQ(GetLargeButtons(), 1u);
  EXPECT_EQ(GetRegistryDword(kUserInterfaceSubkey, "Date Language", 0), 1031u);
  EXPECT_EQ(GetRegistryDword(kUserInterfaceSubkey, "Measurement Unit", 99), 2u);
  // A nonzero number is stored as 1, so the 5 in the file does not arrive as 5.
  EXPECT_EQ(GetUserInterfaceSetting(kHighlightByDefaultSetting), 1u);
  EXPECT_EQ(GetPromoteMenus(), 3u);
  for (const char* moved : {"Toolbar", "LargeButtons", "Language", "HighlightMatches", "Promoted",
                            "PrintableArea", "Measure"}) {
    EXPECT_FALSE(has("Norvane", moved)) << moved;
  }
  // Neither a word nor an overlong number is a setting: both stay where they were.
  EXPECT_TRUE(has("Norvane", "KeyScroll"));
  EXPECT_EQ(GetKeyScroll(), 0u);
  EXPECT_TRUE(has("Norvane", "AllowCopy"));
  // Getting the fallback 42 back shows that nothing was stored for the overlong value.
  EXPECT_EQ(GetRegistryDword(kUserInterfaceSubkey, "AllowCopy", 42), 42u);
}

TEST_F(IniSettingsMoveTest, TheOldRecentFilesJoinTheListWithTheFirstAsTheMostRecent) {
  write(
      "[Files]\nLastUsed=1\nFile1=/data/one.fil\nFile2=/data/two.fil\nFile3=/data/three.fil\n"
      "File5=/data/after-a-gap.fil\n");
  MoveIniSettings(ini_);
  const std::string order = RecentFiles().order();
  // File4 is missing, so the walk ends there and File5 is neither added nor removed.
  ASSERT_EQ(order.size(), 3u) << order;
  EXPECT_EQ(RecentFiles().value(order[0]), "/data/one.fil");
  EXPECT_EQ(RecentFiles().value(order[1]), "/data/two.fil");
  EXPECT_EQ(RecentFiles().value(order[2]), "/data/three.fil");
  for (const char* key : {"LastUsed", "File1", "File2", "File3"}) {
    EXPECT_FALSE(has("Files", key)) << key;
  }
  EXPECT_TRUE(has("Files", "File5"));

  // Without LastUsed the section is not the old list.
  write("[Files]\nFile1=/data/four.fil\n");
  MoveIniSettings(ini_);
  EXPECT_EQ(RecentFiles().order().size(), 3u);
  EXPECT_TRUE(has("Files", "File1"));
}

}  // namespace
}  // namespace norvane
