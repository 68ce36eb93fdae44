#include "Client/Program/Source/windows/FieldUpdates.h"

#include <gtest/gtest.h>

#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows {
namespace {

TEST(ExtraTextScroll, TheRangeIsWhatDoesNotFitAndAtLeastOne) {
  struct Row {
    const char* name;
    int lines, lineHeight, clientHeight, expected;
  } rows[] = {
      {"three lines in a taller pane", 3, 16, 100, 1},
      {"exactly filling the pane", 5, 20, 100, 1},
      {"two lines too many", 7, 20, 100, 40},
      {"no lines", 0, 16, 100, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ExtraTextScrollMax(row.lines, row.lineHeight, row.clientHeight), row.expected);
  }
}

TEST(ExtraTextScroll, NothingIsMeasuredBeforeTheExtraTextArrives) {
  ui_test::EnsureUiThread();
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  data->updateFlags = kUpdateBackResized;
  UpdateExtraTextScroll(data);  // no record, no sink
  EXPECT_EQ(data->updateFlags, kUpdateBackResized);
  UpdateExtraTextScroll(nullptr);
  data->release();
}

}  // namespace
}  // namespace norvane::windows
