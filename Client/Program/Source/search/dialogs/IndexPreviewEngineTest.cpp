// The road of a search through the index page and its preview against the
// real engine: the terms listed with their counts, two of them marked, and
// a selection of exactly their records.
//
// With NORVANE_SEARCH_SHOTS naming a folder, the test leaves pictures of
// the index page and of the preview there.

#include <gtest/gtest.h>

#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/RulesOnlyFormat.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/dialogs/SearchCommandHandler.h"
#include "Client/Program/Source/search/dialogs/SearchPages.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane::selection {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;
using namespace testing_support;

constexpr int kTermListBox = 172;
constexpr int kPreviewStatus = 175;
constexpr std::uint32_t kUnicodeText = 13;

// Does nothing unless the environment variable names a folder. The result of the save is not
// looked at, so a picture that cannot be written does not fail the test.
void Picture(WindowHandle window, const char* name) {
  const char* folder = std::getenv("NORVANE_SEARCH_SHOTS");
  if (folder == nullptr || *folder == '\0') return;
  const QPixmap picture = WidgetOfWindow(window)->grab();
  picture.save(QString::fromLocal8Bit((std::string(folder) + "/" + name + ".png").c_str()), "PNG");
}

// Recognises the index page as the visible child that has the count button. It returns 0 while
// there is none, which the scripts use as "not ready yet".
WindowHandle IndexPage(WindowHandle container) {
  for (WindowHandle child : GetChildWindows(container)) {
    if (IsWindowVisible(child) && GetDlgItem(child, kPageCount) != 0) return child;
  }
  return 0;
}

std::vector<std::u16string> ListTexts(WindowHandle dialog) {
  std::vector<std::u16string> texts;
  const auto count = SendDlgItemMessage(dialog, kTermListBox, kLbGetCount, 0, 0);
  for (LResult i = 0; i < count; ++i) {
    // The list box copies a row without being told the buffer size, so rows must stay below 256
    // characters including the closing null.
    char16_t text[256] = {};
    SendDlgItemMessage(dialog, kTermListBox, kLbGetText, static_cast<WParam>(i),
                       reinterpret_cast<LParam>(text));
    texts.emplace_back(text);
  }
  return texts;
}

// Gives each test the sample database of the base class, a temporary local data file registered as
// the client's own, and a record window whose level covers the whole sample.
class IndexPreviewOnTheEngine : public EngineSampleTest {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    EngineSampleTest::SetUp();
    ASSERT_EQ(
        OpenLocalDataFile(&work_, nullptr,
                          kLocalOpenCreate | kLocalOpenTemporary | (3 << kLocalOpenLayoutShift)),
        kStatusOk);
    SetClientLocalDataFile(work_);
  }
  void TearDown() override {
    if (window_ != nullptr) {
      // The format is a local variable of the test body and is already gone here, so the window
      // must let go of it, and of the database, before it is destroyed.
      window_->database = nullptr;
      window_->format = nullptr;
    }
    windows_.reset();
    // Unregistered before it is deleted, so that nobody can look up a file that no longer exists.
    SetClientLocalDataFile(nullptr);
    if (work_ != nullptr) DeleteLocalDataFile(work_);
    EngineSampleTest::TearDown();
  }

  // A record window on the sample's baseset, with the format.
  void showInWindow(Format* format) {
    Level* bottom = Level::create();
    Level::setBitmap(bottom, baseset_);
    // The record count is whatever the scan reports when it is attached to the baseset, so the
    // level's count and its records agree.
    bottom->recordCount =
        static_cast<std::int32_t>(Scan::attach(bottom->records, nullptr, baseset_));
    window_ = static_cast<TestPerWindow*>(windows_->window(bottom));
    // Gives up the reference from create() once the window has been made from the level.
    Level::release(bottom);
    window_->database = database_;
    window_->format = format;
  }

  std::unique_ptr<LevelWindowsFixture> windows_ = std::make_unique<LevelWindowsFixture>();
  TestPerWindow* window_ = nullptr;
  LLFCB* work_ = nullptr;
};

// The script plays the user while CreateSearchCommand() blocks in its dialogs: it types a pattern,
// opens the preview with counts, marks the blue and green rows, copies them and presses OK. The
// resulting operation is then run and its records are compared with those of a direct search for
// the two words.
TEST_F(IndexPreviewOnTheEngine, TwoMarkedTermsSelectExactlyTheirRecords) {
  ASSERT_NO_FATAL_FAILURE(open());
  RulesOnlyFormat format(rules_);
  showInWindow(&format);

  WindowHandle dialog = 0;
  WindowHandle page = 0;
  WindowHandle preview = 0;
  std::vector<std::u16string> listed;
  std::u16string status;
  std::u16string copied;
  Script script({
      {[&] { return (dialog = TopWindow(u"Select (index)")) != 0 && IndexPage(dialog) != 0; },
       [&] {
         page = IndexPage(dialog);
         SetDlgItemText(page, kPageText, u"b* g*");
       }},
      {[&] { return IsWindowEnabled(GetDlgItem(page, kPageCount)); },
       [&] {
         Picture(dialog, "index-page");
         // Posted: the preview's own loop must run outside this step.
         PostLocalMessage(page, kMsgCommand, MakeWParam(kPageCount, kBnClicked),
                          static_cast<LParam>(GetDlgItem(page, kPageCount)));
       }},
      {[&] {
         // The preview enables OK only when its listing has ended, so from here on the rows are
         // complete.
         return (preview = TopWindow(u"Preview of")) != 0 &&
                IsWindowEnabled(GetDlgItem(preview, 1));
       },
       [&] {
         listed = ListTexts(preview);
         for (std::size_t i = 0; i < listed.size(); ++i) {
           // Compares beginnings only, because a row carries its count after the term, as in
           // "GREEN,1".
           const bool wanted =
               listed[i].rfind(u"BLUE", 0) == 0 || listed[i].rfind(u"blue", 0) == 0 ||
               listed[i].rfind(u"GREEN", 0) == 0 || listed[i].rfind(u"green", 0) == 0;
           if (wanted)
             SendDlgItemMessage(preview, kTermListBox, kLbSetSel, 1, static_cast<LParam>(i));
         }
         // Setting a selection by message raises no notification, so the one a real click would
         // cause is sent by hand; the status line is recalculated from it.
         SendMessage(preview, kMsgCommand, MakeWParam(kTermListBox, kLbnSelChange),
                     GetDlgItem(preview, kTermListBox));
         status = GetDlgItemText(preview, kPreviewStatus);
         Picture(preview, "preview");
         Press(preview, 1013);
         if (OpenClipboard(preview)) {
           const HGLOBAL block = GetClipboardData(kUnicodeText);
           const auto* text =
               static_cast<const char16_t*>(block != nullptr ? GlobalLock(block) : nullptr);
           // Copied while the block is locked and the clipboard open, since the pointer is not
           // valid afterwards.
           if (text != nullptr) copied = text;
           if (block != nullptr) GlobalUnlock(block);
           CloseClipboard();
         }
         Press(preview, 1);
       }},
  });
  SearchOperation* operation = nullptr;
  // Returns only after the dialogs have closed, so the variables filled by the script can be
  // checked from here on.
  ASSERT_EQ(CreateSearchCommand(window_->getWindow(), 1701, 0x8000, 0, &operation), S_OK);
  ASSERT_TRUE(script.finished());
  ASSERT_NE(operation, nullptr);
  // Every term listed with its count within the records searched.
  ASSERT_GE(listed.size(), 3u);
  bool counted = false;
  // A comma in a row separates the term from its count; one such row is enough to show that counts
  // were listed.
  for (const std::u16string& text : listed) counted = counted || text.find(u',') != text.npos;
  EXPECT_TRUE(counted);
  EXPECT_NE(status.find(u"terms marked for use in the search."), std::u16string::npos);
  // The clipboard has the marked terms, a line each.
  EXPECT_NE(copied.find(u"GREEN,1\r\n"), std::u16string::npos)
      << std::string(copied.begin(), copied.end());
  // BUS also matches "b*" but was not marked, so it must not have been copied.
  EXPECT_EQ(copied.find(u"BUS"), std::u16string::npos);

  // Declared here so that it outlives the operation, which holds its address until it is released
  // below.
  NoInteraction sink;
  operation->setSink(&sink);
  (void)operation->run();
  // The search finishes through messages, so they have to be pumped until the operation reports
  // completion.
  ASSERT_TRUE(linktest::PumpUntil([&] { return operation->completed(); }));
  EXPECT_EQ(operation->status(), S_OK);
  operation->Release();
  const Records expected = probeSearch("blue green");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(RecordsOf(window_->getCurrentLevel()->bitmap), expected);
  // Shows that the sample can tell the cases apart: if "bus" added no records, the check above
  // would pass even with every term selected.
  EXPECT_NE(expected, probeSearch("blue bus green"));
}

// Uses a pattern that matches nothing and the preview button without counts. Both dialogs are then
// cancelled, which must yield S_FALSE and no operation.
TEST_F(IndexPreviewOnTheEngine, APreviewWithoutMatchingTermsSaysSo) {
  ASSERT_NO_FATAL_FAILURE(open());
  RulesOnlyFormat format(rules_);
  showInWindow(&format);

  WindowHandle dialog = 0;
  WindowHandle page = 0;
  WindowHandle preview = 0;
  std::u16string status;
  bool saveEnabled = false;
  Script script({
      {[&] { return (dialog = TopWindow(u"Select (index)")) != 0 && IndexPage(dialog) != 0; },
       [&] {
         page = IndexPage(dialog);
         SetDlgItemText(page, kPageText, u"zebra*");
       }},
      {[&] { return IsWindowEnabled(GetDlgItem(page, kPagePreview)); },
       [&] {
         PostLocalMessage(page, kMsgCommand, MakeWParam(kPagePreview, kBnClicked),
                          static_cast<LParam>(GetDlgItem(page, kPagePreview)));
       }},
      {[&] {
         return (preview = TopWindow(u"Preview of")) != 0 &&
                IsWindowEnabled(GetDlgItem(preview, 1));
       },
       [&] {
         status = GetDlgItemText(preview, kPreviewStatus);
         saveEnabled = IsWindowEnabled(GetDlgItem(preview, 1044));
         // Cancelling the preview leads back to the index page, so the last step waits for that
         // page and cancels it separately.
         Press(preview, 2);
       }},
      {[&] { return TopWindow(u"Preview of") == 0 && TopWindow(u"Select (index)") != 0; },
       [&] { Press(TopWindow(u"Select (index)"), 2); }},
  });
  SearchOperation* operation = nullptr;
  EXPECT_EQ(CreateSearchCommand(window_->getWindow(), 1701, 0x8000, 0, &operation), S_FALSE);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(operation, nullptr);
  EXPECT_EQ(status, u"No matching terms were found.");
  EXPECT_TRUE(saveEnabled);  // a whole listing, though empty
}

}  // namespace
}  // namespace norvane::selection
