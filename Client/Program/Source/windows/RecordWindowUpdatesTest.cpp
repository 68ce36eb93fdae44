/*
 * Checks what RequestUpdate leaves behind: the bits in updateFlags, the frame's share in
 * deferredUpdates and the number of messages that wake the loop. The fixture makes two plain
 * windows with record data, so that a test can also show that the second one is not touched. The
 * idle pass itself is not run here.
 */
#include "Client/Program/Source/windows/RecordWindowUpdates.h"

#include <gtest/gtest.h>

#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// Two record windows' data, each over a window of its own.
class RecordWindowUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    // Each test runs SetUp again in the same process, so from the second test on the class can
    // already exist.
    PlatformStatus status =
        RegisterClass(WindowClass{"UpdateTestWindow", DefWindowProc, 0, kRecordWindowExtraBytes});
    ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
    for (auto& [data, window] : windows_) {
      data = PerWindow::create();
      ASSERT_NE(data, nullptr);
      window =
          CreateWindowEx(0, "UpdateTestWindow", "", kWsOverlapped, 0, 0, 50, 50, 0, 0, nullptr);
      ASSERT_NE(window, 0u);
      // Sets just the link from data to window, which is the one RequestUpdate reads.
      data->window = window;
    }
    // Messages from creating the windows would otherwise be counted as wake-ups.
    drain();
  }
  void TearDown() override {
    // Runs even when SetUp stopped halfway, hence the tests for null and 0.
    for (auto& [data, window] : windows_) {
      if (data != nullptr) data->release();
      if (window != 0) DestroyWindow(window);
    }
    ui_test::Pump();
  }
  // The messages queued for the window, taken off the queue.
  int drain(WindowHandle window = 0) {
    // With window 0 this counts the messages of the whole thread.
    int count = 0;
    Msg msg;
    while (PeekMessage(&msg, window, 0, 0, kPeekRemove)) ++count;
    return count;
  }
  struct Made {
    PerWindow* data = nullptr;
    WindowHandle window = 0;
  };
  Made windows_[2];
};

TEST_F(RecordWindowUpdates, ARequestSetsBitsAndWakesTheLoopForThatWindowOnly) {
  struct Row {
    const char* name;
    std::uint32_t flags;
    std::uint32_t deferred;
  };
  // In 0xF40 the bits 0x100 to 0x800 share one deferred bit, while 0x40 belongs to no share and
  // shows up in updateFlags alone.
  const Row rows[] = {
      {"style flags", kUpdateStyleFlags, kDeferRedisplay},
      {"page, field, style and back pane", 0xF40, kDeferRedisplay},
      {"frames and message 1049", 0x80002, kDeferFrameRepaint | kDeferMessage1049},
      {"message 1051", kUpdateMessage1051, kDeferMessage1051},
  };
  Made& asked = windows_[0];
  Made& other = windows_[1];
  for (const Row& row : rows) {
    // Requests accumulate, so without this reset a row would also see the bits of the rows before
    // it.
    asked.data->updateFlags = asked.data->deferredUpdates = 0;
    RequestUpdate(asked.data, row.flags);
    EXPECT_EQ(asked.data->updateFlags, row.flags) << row.name;
    EXPECT_EQ(asked.data->deferredUpdates, row.deferred) << row.name;
    EXPECT_EQ(drain(asked.window), 1) << row.name << ": one wake-up, nothing invalidated";
    EXPECT_EQ(other.data->updateFlags | other.data->deferredUpdates, 0u) << row.name;
    EXPECT_EQ(drain(other.window), 0) << row.name;
  }
}

TEST_F(RecordWindowUpdates, ARequestOnAWindowlessDataOnlySetsItsBits) {
  PerWindow* data = windows_[0].data;
  // Only the data forgets the window; windows_ keeps the handle, so TearDown still destroys it.
  data->window = 0;
  RequestUpdate(data, kUpdateBackPane);
  RequestUpdate(data, kUpdateCurrentField);
  EXPECT_EQ(data->updateFlags, kUpdateBackPane | kUpdateCurrentField) << "requests accumulate";
  EXPECT_EQ(drain(), 0);
  // Passes by returning: null data is ignored.
  RequestUpdate(nullptr, kUpdateBackPane);
}

}  // namespace
}  // namespace norvane::windows
