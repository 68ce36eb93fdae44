/*
 * Checks the active window queries against a real test window whose record data is a fake without
 * a database. The fixture makes that window the frame's active child and installs a lookup that
 * knows this one handle, so the tests only set the help file and the record count and read the
 * answers.
 */
#include "Client/Program/Source/frame/ActiveWindowQueries.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/PerWindowTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

class HelpedPerWindow : public TestPerWindow {
 public:
  std::string helpFile;
  std::int32_t records = 0;
  std::string databaseHelpFile() override { return helpFile; }
  std::int32_t getRecordCount() override { return records; }
};

class QueryRecordWindows : public Recording<RecordWindowServices> {
 public:
  WindowHandle window = 0;
  PerWindow* perWindow = nullptr;
  PerWindow* getPerWindow(WindowHandle handle) override {
    // A handle other than the fixture's gets null, as a window that holds no records would.
    return handle == window ? perWindow : nullptr;
  }
};

class ActiveWindowQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterClassOnce(WindowClass{"ActiveQueryWindow", DefWindowProc, 1});
    window_ = CreateWindowEx(0, "ActiveQueryWindow", "Cards", 0, 0, 0, 100, 100, 0, 0, nullptr);
    perWindow_.window = window_;
    windows_.window = window_;
    windows_.perWindow = &perWindow_;
    TheFrame().activeChild = window_;
  }
  void TearDown() override {
    // Cleared before the window is destroyed, so the frame is not left with a dead handle for the
    // next test.
    TheFrame().activeChild = 0;
    DestroyWindow(window_);
  }

  uitest::StringTable strings_{{{4507, "To get help for this database, click here."}}};
  HelpedPerWindow perWindow_;
  QueryRecordWindows windows_;
  // Declared after windows_, whose address it takes, so it is destroyed first.
  ScopedNeighbour<RecordWindowServices> installed_{&windows_};
  WindowHandle window_ = 0;
};

TEST_F(ActiveWindowQueries, TheHintIsTheTitleWithTheHelpSentenceWhenThereIsHelp) {
  EXPECT_EQ(ActiveHelpLocation(), u"");
  EXPECT_EQ(ActiveDatabaseHint(), u"Cards");
  perWindow_.helpFile = "/usr/share/doc/cards/index.html";
  EXPECT_EQ(ActiveHelpLocation(), u"/usr/share/doc/cards/index.html");
  EXPECT_EQ(ActiveDatabaseHint(), u"Cards To get help for this database, click here.");
}

TEST_F(ActiveWindowQueries, WithoutARecordWindowEveryQueryAnswersItsEmptyValue) {
  perWindow_.records = 12;
  EXPECT_EQ(ActiveRecordCount(), 12);
  perWindow_.records = -3;  // a broken count reads as none
  EXPECT_EQ(ActiveRecordCount(), 0);
  // A window without a database.
  std::int32_t black = -1;
  std::int32_t red = -1;
  // Both counts start at -1, so the zeros below prove that they were written.
  EXPECT_EQ(ActiveTagCounts(&black, &red), 0);
  EXPECT_EQ(black, 0);
  EXPECT_EQ(red, 0);
  EXPECT_EQ(ActiveWindowLinkSecurity(), -1);
  EXPECT_EQ(ActiveMaintenanceState(), 0);
  EXPECT_EQ(ActiveDatabaseStatus(nullptr), 0);

  TheFrame().activeChild = 0;
  // The count is 12 again, so the 0 below can come only from the missing window.
  perWindow_.records = 12;
  EXPECT_EQ(ActiveRecordWindow(), nullptr);
  EXPECT_EQ(ActiveRecordCount(), 0);
  EXPECT_EQ(ActiveDatabaseHint(), u"");
  EXPECT_EQ(ActiveHelpLocation(), u"");
}

}  // namespace
}  // namespace norvane
