#include "Client/Program/Source/frame/customise/CommandMenuText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Client/Program/Source/ui/UiMenus.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

std::string TextOf(std::uint16_t command, int context, int size = 256) {
  char buffer[256];
  const int length = CommandMenuText(buffer, size, command, context);
  EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(buffer));
  return buffer;
}

class CommandMenuTextTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
  void TearDown() override { SetCommandTextMenus(nullptr, nullptr, nullptr); }
};

// The client's own menu bars.
TEST_F(CommandMenuTextTest, PathsRunFromTheBarOrFromAPopupThatStandsOnItsOwn) {
  struct Case {
    std::uint16_t command;
    int context;
    const char* text;
  } const cases[] = {
      {0, kContextViewing, "(do nothing)"},
      {40089, kContextNoDatabase, "Tools, Toolbar"},
      {1701, kContextViewing, "Search, Select"},
      // Tag, Relational and Browse can stand on the bar: their paths start
      // there.
      {751, kContextViewing, "Tag, Tag/Untag Record"},
      {1741, kContextViewing, "Relational, Select"},
      {761, kContextViewing, "Browse, Go to Record"},
      // Only the menus of the context are searched.
      {1701, kContextNoDatabase, "#1701"},
      {40999, kContextNoDatabase | kContextViewing | kContextEditing, "#40999"},
      // The macro buttons' commands are in no menu: their built-in buttons'
      // texts name them, in every context (Play also by its other id).
      {9013, kContextNoDatabase, "Start recording a macro"},
      {8912, kContextNoDatabase, "Play"},
      {532, kContextViewing, "Play"},
      {9014, kContextEditing, "Pause the macro"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextOf(c.command, c.context), c.text) << c.command;
}

// Texts of a bar made here: ampersands, shortcut columns, trailing dots,
// an empty item, and the search order no database, viewing, editing.
TEST_F(CommandMenuTextTest, TextsLoseMnemonicsShortcutsAndTrailingDots) {
  MenuHandle viewing = CreateMenu();
  MenuHandle popup = CreatePopupMenu();
  AppendMenuW(popup, kMfString, 10, u"Save && &Close...\bCtrl+W");
  AppendMenuW(popup, kMfString, 11, u"");
  AppendMenuW(popup, kMfString, 12, u"&Viewing");
  AppendMenuW(viewing, kMfPopup, reinterpret_cast<uintptr_t>(popup), u"&File.");
  MenuHandle editing = CreateMenu();
  MenuHandle other = CreatePopupMenu();
  AppendMenuW(other, kMfString, 12, u"&Editing");
  AppendMenuW(editing, kMfPopup, reinterpret_cast<uintptr_t>(other), u"&Record");
  MenuHandle none = CreateMenu();
  SetCommandTextMenus(none, viewing, editing);
  EXPECT_EQ(TextOf(10, kContextViewing), "File, Save & Close");
  EXPECT_EQ(TextOf(11, kContextViewing), "");
  EXPECT_EQ(TextOf(12, kContextViewing | kContextEditing), "File, Viewing");
  EXPECT_EQ(TextOf(12, kContextEditing), "Record, Editing");
  // Cut to the buffer.
  EXPECT_EQ(TextOf(10, kContextViewing, 5), "File");
  DestroyMenu(none);
  DestroyMenu(viewing);
  DestroyMenu(editing);
}

}  // namespace
}  // namespace norvane
