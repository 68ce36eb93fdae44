#include "Client/Program/Source/frame/opendialog/OpenDialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Client/Program/Source/frame/FrameTestSupport.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

TEST(ServerAddress, IsClassifiedByItsSeparatorsAndComponents) {
  const struct {
    const char* text;
    int kind;
  } rows[] = {
      {"norvane://a", 3}, {"norvane:\\\\a/b", 4},
      {"//a//b", 1},      {"", 2},
      {"NORVANE://a", 5}, {"c:/x", 5},
      {"  //a/b/c", 4},   {"//a/", 1},
      {"norvane:/a", 5},  {"\\\\host", 3},
      {"   ", 2},
  };
  for (const auto& row : rows) EXPECT_EQ(ClassifyServerAddress(row.text), row.kind) << row.text;
}

class OpenDialogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    InstallUiLanguageLoaders();
    char pattern[] = "/tmp/open-dialog.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    frame_ = ui_test::MakeMdiTestFrame().frame;
    Startup().frameWindow = frame_;
    InstallUiMessageBoxes(nullptr, &recordBox);
    boxes().clear();
  }
  void TearDown() override {
    InstallUiMessageBoxes(nullptr, nullptr);
    DestroyWindow(frame_);
    std::filesystem::remove_all(folder_);
  }
  std::string file(const std::string& name, const std::string& text = "x") {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // The open request the frame was posted, taken off its queue; null when
  // none was posted.
  OpenFileRequest* posted() {
    Msg msg;
    if (!PeekMessage(&msg, frame_, kFrameOpenFileHandle, kFrameOpenFileHandle, kPeekRemove)) {
      return nullptr;
    }
    return reinterpret_cast<OpenFileRequest*>(msg.lParam);
  }
  static std::vector<std::u16string>& boxes() {
    static std::vector<std::u16string> texts;
    return texts;
  }
  static int recordBox(WindowHandle, std::uint32_t, const char16_t* text, const char16_t*,
                       std::uint32_t) {
    boxes().push_back(text != nullptr ? text : u"");
    return kIdOk;
  }

  std::string folder_;
  WindowHandle frame_ = 0;
  frame_test::Installed installed_;
};

TEST_F(OpenDialogFiles, DesktopEntriesOpenTheirLocalTargetOnly) {
  const std::string target = file("my cards.fil");
  const struct {
    const char* name;
    std::string text;
    ShortcutResult result;
  } rows[] = {
      {"link.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + folder_ + "/my%20cards.fil\n",
       ShortcutResult::kResolved},
      {"LINK.DESKTOP", "[Desktop Entry]\nType=Link\nURL=" + target + "\n",
       ShortcutResult::kResolved},
      {"app.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + target + "\nExec=run --x\n",
       ShortcutResult::kRefused},
      {"gone.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + folder_ + "/gone.fil\n",
       ShortcutResult::kRefused},
      {"web.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org/a.fil\n",
       ShortcutResult::kRefused},
      {"broken.desktop", "[Desktop Entry]\nType=Link\nURL=file:///a%2\n", ShortcutResult::kRefused},
      {"other.desktop", "[Other]\nType=Link\nURL=" + target + "\n", ShortcutResult::kRefused},
      {"plain.fil", "x", ShortcutResult::kNotShortcut},
  };
  for (const auto& row : rows) {
    std::string resolved = "unchanged";
    EXPECT_EQ(ResolveShortcut(file(row.name, row.text), &resolved), row.result) << row.name;
    const std::string wanted = row.result == ShortcutResult::kResolved ? target : "unchanged";
    EXPECT_EQ(resolved, wanted) << row.name;
  }
}

TEST_F(OpenDialogFiles, AnAcceptedNameIsPostedToTheFrameWithItsCreateFlag) {
  const std::string fil = file("cards.fil");
  ASSERT_TRUE(AcceptChosenFile(frame_, kOpenDialogOpen, fil));
  OpenFileRequest* request = posted();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->flags, 0u);
  EXPECT_EQ(request->names, std::vector<std::string>{fil});
  delete request;

  // A new database beside a format file of the same name is still made.
  const std::string fmt = file("new.fmt");
  ASSERT_TRUE(AcceptChosenFile(frame_, kOpenDialogNew, fmt));
  request = posted();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->flags, OpenFileRequest::kCreateWhenMissing);
  EXPECT_EQ(request->names, std::vector<std::string>{fmt});
  delete request;
  EXPECT_TRUE(boxes().empty());

  // A shortcut opens its target; one that runs a command is refused.
  const std::string link =
      file("link.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + fil + "\n");
  ASSERT_TRUE(AcceptChosenFile(frame_, kOpenDialogOpen, link));
  request = posted();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->names, std::vector<std::string>{fil});
  delete request;
  const std::string command =
      file("cmd.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + fil + "\nExec=x\n");
  EXPECT_FALSE(AcceptChosenFile(frame_, kOpenDialogOpen, command));
  EXPECT_EQ(posted(), nullptr);
}

TEST_F(OpenDialogFiles, ANewDatabaseMayNotTakeTheNameOfOneThatExists) {
  file("taken.fil");
  const std::string fmt = file("taken.fmt");
  EXPECT_FALSE(AcceptChosenFile(frame_, kOpenDialogNew, fmt));
  EXPECT_EQ(posted(), nullptr);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].find(u"already exists"), std::u16string::npos);
  // Opening it is another matter.
  EXPECT_TRUE(AcceptChosenFile(frame_, kOpenDialogOpen, folder_ + "/taken.fil"));
  delete posted();
}

TEST_F(OpenDialogFiles, ADatabaseAlreadyShownOffersItsWindows) {
  const std::string fil = file("shown.fil");
  installed_.automation.shownDatabase = fil;
  const struct {
    const char* name;
    int button;      // pressed in the dialog
    bool newWindow;  // "Open a new window" chosen first
    bool posted;     // an open request follows
  } rows[] = {
      {"Switch", kIdOk, false, false},
      {"Open a new window", kIdOk, true, true},
      {"Cancel", kIdCancel, false, false},
  };
  for (const auto& row : rows) {
    std::u16string shownName;
    Script script({{[] { return TopWindow(u"File Already Open") != 0; },
                    [&] {
                      const WindowHandle dialog = TopWindow(u"File Already Open");
                      shownName = GetDlgItemText(dialog, 1036);
                      if (row.newWindow) {
                        SendDlgItemMessage(dialog, 1032, kBmSetCheck, 0, 0);
                        SendDlgItemMessage(dialog, 1034, kBmSetCheck, 1, 0);
                      }
                      Press(dialog, row.button);
                    }}});
    const int activatedBefore = installed_.automation.activations;
    EXPECT_TRUE(AcceptChosenFile(frame_, kOpenDialogOpen, fil)) << row.name;
    EXPECT_TRUE(script.finished()) << row.name;
    EXPECT_EQ(installed_.automation.activations, activatedBefore + 1) << row.name;
    EXPECT_EQ(shownName, Utf8ToUtf16(fil)) << row.name;
    OpenFileRequest* request = posted();
    EXPECT_EQ(request != nullptr, row.posted) << row.name;
    delete request;
  }
}

// Recent Databases... opens the sheet on Recently Used: OK without a
// choice keeps it, OK with one opens that database and leaves the
// remembered folder alone; the page's Remove drops its entry.
TEST_F(OpenDialogFiles, RecentlyUsedOpensTheChosenEntryAndRefusesOkWithoutOne) {
  for (char letter : RecentFiles().order()) RecentFiles().remove(letter);
  const std::string first = file("first.fil");
  const std::string second = file("second.fil");
  RecentFiles().add(first.c_str());
  RecentFiles().add(second.c_str());
  ASSERT_EQ(WriteSettingsText("Open", "Directory", folder_.c_str()), 0);
  const auto listOf = [] {
    return GetDlgItem(dialogtest::CurrentPage(TopWindow(u"Open Database")), 1322);
  };
  const auto pathOf = [](WindowHandle list, int item) {
    ListViewItem read;
    read.mask = kLvifParam;
    read.item = item;
    SendMessage(list, kLvmGetItem, 0, reinterpret_cast<LParam>(&read));
    return RecentFiles().value(static_cast<char>(read.data));
  };
  LResult rows = -1;
  std::string chosen, removed;
  bool keptAfterEmptyOk = false;
  Script script({{[&] { return listOf() != 0; },
                  [&] {
                    rows = SendMessage(listOf(), kLvmGetItemCount, 0, 0);
                    SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnOk, 0);
                  }},
                 {[] { return true; },
                  [&] {
                    keptAfterEmptyOk = TopWindow(u"Open Database") != 0;
                    // The second row removed, the first chosen.
                    const WindowHandle list = listOf();
                    ListViewItem select;
                    select.state = select.stateMask = kLvisSelected;
                    removed = pathOf(list, 1);
                    SendMessage(list, kLvmSetItemState, 1, reinterpret_cast<LParam>(&select));
                    Press(dialogtest::CurrentPage(TopWindow(u"Open Database")), 1021);
                    chosen = pathOf(list, 0);
                    SendMessage(list, kLvmSetItemState, 0, reinterpret_cast<LParam>(&select));
                    SendMessage(TopWindow(u"Open Database"), kPsmPressButton, kPsbtnOk, 0);
                  }}});
  EXPECT_TRUE(OpenDialog::run(frame_, kOpenDialogRecent));
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(keptAfterEmptyOk);
  OpenFileRequest* request = posted();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->flags, 0u);
  EXPECT_EQ(request->names, std::vector<std::string>{chosen});
  delete request;
  EXPECT_EQ(RecentFiles().order().size(), 1u);
  EXPECT_NE(RecentFiles().value(RecentFiles().order()[0]), removed);
  std::string directory;
  (void)ReadSettingsText("Open", "Directory", &directory);
  EXPECT_EQ(directory, folder_);
}

}  // namespace
}  // namespace norvane
