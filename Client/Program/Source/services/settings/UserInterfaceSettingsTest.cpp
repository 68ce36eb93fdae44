/*
 * Checks the user interface switches from both sides: through their cached getters and setters,
 * and by uncached reads and writes of the same registry values. The comparison shows when a value
 * is stored, deleted or served from memory. Since the caches outlive a single test, the fixture
 * empties them before and after each one.
 */
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/SettingsTestSupport.h"
#include "Platform/core/Registry.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

// The base prepares the settings environment before the caches are emptied; the teardown runs in
// the opposite order.
class UserInterfaceSettingsTest : public settings_test::FreshSettingsTest {
 protected:
  void SetUp() override {
    FreshSettingsTest::SetUp();
    ForgetUserInterfaceSettings();
  }
  void TearDown() override {
    ForgetUserInterfaceSettings();
    FreshSettingsTest::TearDown();
  }
};

// Differs from the values these tests store, so reading it back means that nothing is there.
constexpr std::uint32_t kAbsent = 77;

// The stored value, kAbsent when there is none.
std::uint32_t Stored(const char* name) {
  // Reads past the cache, with the marker as the default in place of the switch's own.
  return GetRegistryDword(kUserInterfaceSubkey, name, kAbsent);
}

bool UserInterfaceKeyExists() {
  char path[128];
  SettingsKeyPath(kUserInterfaceSubkey, path, sizeof path);
  registry::Key key = 0;
  if (registry::OpenKey(registry::kCurrentUser, path, &key) != registry::kSuccess) return false;
  registry::CloseKey(key);
  return true;
}

TEST_F(UserInterfaceSettingsTest, FreshIndexedSettingsReadTheirDefaults) {
  const std::uint32_t expected[] = {1, 0, 1, 0, 1, 0};
  // Jumps from 4 to 6, as the table has no index 5.
  const int indexes[] = {0, 1, 2, 3, 4, 6};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(GetUserInterfaceSetting(indexes[i]), expected[i]) << indexes[i];
  EXPECT_EQ(GetRelationalUpdateOnStart(), 0u);
  EXPECT_EQ(GetAllowCopy(), 1u);
  EXPECT_EQ(GetToolbarShown(), 1u);
  EXPECT_EQ(GetPromoteMenus(), 0u);
  EXPECT_EQ(GetAllowRememberPasswords(), 1u);
}

TEST_F(UserInterfaceSettingsTest, WritingTheDefaultDeletesTheValue) {
  // This switch defaults to 1, so the 0 is what gets stored and the later 1 removes it.
  SetUserInterfaceSetting(kConfirmRelationalUndoSetting, 0);
  EXPECT_EQ(Stored("Confirm Relational Undo"), 0u);
  EXPECT_EQ(GetUserInterfaceSetting(kConfirmRelationalUndoSetting), 0u);
  SetUserInterfaceSetting(kConfirmRelationalUndoSetting, 1);
  EXPECT_EQ(Stored("Confirm Relational Undo"), kAbsent);
  EXPECT_EQ(GetUserInterfaceSetting(kConfirmRelationalUndoSetting), 1u);

  SetLargeButtons(1);
  EXPECT_EQ(Stored("LargeButtons"), 1u);
  SetLargeButtons(0);
  EXPECT_EQ(Stored("LargeButtons"), kAbsent);
}

TEST_F(UserInterfaceSettingsTest, AnIndexOutsideTheTableReadsZeroAndWritesNothing) {
  // 5 is the gap inside the table and 7 lies past its end. Neither call may so much as create the
  // key.
  SetUserInterfaceSetting(5, 9);
  SetUserInterfaceSetting(7, 9);
  EXPECT_EQ(GetUserInterfaceSetting(7), 0u);
  EXPECT_EQ(GetUserInterfaceSetting(-1), 0u);
  EXPECT_FALSE(UserInterfaceKeyExists());
}

TEST_F(UserInterfaceSettingsTest, ValuesAreReadOnceAndWrongTypesReadAsDefaults) {
  char path[128];
  SettingsKeyPath(kUserInterfaceSubkey, path, sizeof path);
  ASSERT_EQ(registry::WriteString(registry::kCurrentUser, path, "Highlight By Default", "1"),
            registry::kSuccess);
  registry::Key key = 0;
  ASSERT_EQ(registry::OpenKey(registry::kCurrentUser, path, &key), registry::kSuccess);
  // As a little-endian number these bytes would be 5; reading 1 shows that the type decides, not
  // the size.
  const std::uint8_t bytes[] = {5, 0, 0, 0};
  registry::SetValue(key, "Bright Matches", registry::kRegBinary, bytes, sizeof bytes);
  registry::CloseKey(key);

  EXPECT_EQ(GetUserInterfaceSetting(kHighlightByDefaultSetting), 1u);  // decimal text
  EXPECT_EQ(GetUserInterfaceSetting(kBrightMatchesSetting), 1u);       // binary: the default
  // Another program's change is not seen.
  SetRegistryDword(kUserInterfaceSubkey, "Highlight By Default", 0, 0);
  // Writing 0 with a default of 0 has just deleted the value, so this 1 can come from the cache
  // alone.
  EXPECT_EQ(GetUserInterfaceSetting(kHighlightByDefaultSetting), 1u);
}

TEST_F(UserInterfaceSettingsTest, TheToolbarIsHiddenWithoutAMouse) {
  // The default passed is 0, not the toolbar's own 1, so that the 1 is really stored and not
  // deleted.
  SetRegistryDword(kUserInterfaceSubkey, "Toolbar", 1, 0);
  SetMouseButtonCount(0);
  EXPECT_EQ(GetToolbarShown(), 0u);
  SetMouseButtonCount(-1);
  // The check without a mouse did not touch the toolbar's cache, so this is the first read of the
  // stored 1.
  EXPECT_EQ(GetToolbarShown(), 1u);
}

}  // namespace
}  // namespace norvane
