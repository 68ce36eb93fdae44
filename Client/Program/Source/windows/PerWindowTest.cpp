/*
 * Checks the life of the per-window data: slots, lookups, copying, a failed build and the tie to a
 * platform window. The tests build objects through PerWindow::create or createCopy and give them
 * back with release, which also takes them off a process-wide list that first and the find
 * functions read. Because that list is shared, a test that left an object behind could change what
 * a later one finds. Use counts on databases and formats show whether each window took and
 * returned its own use.
 */
#include "Client/Program/Source/windows/PerWindow.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows {
namespace {

// The per-window data alone, without the formats library these tests'
// process would otherwise have installed (FormatsLibraryTest.cpp): no
// default font set, and no Qt application for one.
struct WithoutFormatsLibrary {
  Recording<FormatServices> formats;
  // Declared after the recording it points to, so it is destroyed first and never refers to a dead
  // object.
  ScopedNeighbour<FormatServices> installed{&formats};
};

// Releases what a test made even when it fails.
struct Made {
  std::array<PerWindow*, 3> windows{};
  std::array<selection::LFCB*, 3> databases{};
  // Windows go before databases, so a window never gives up its use of a database the test has
  // already let go. Entries still null were never made or were released by the test itself, which
  // must then clear the pointer to avoid a second release.
  ~Made() {
    for (PerWindow* w : windows)
      if (w != nullptr) w->release();
    for (selection::LFCB* d : databases)
      if (d != nullptr) d->release();
  }
};

TEST(PerWindow, SlotCountNeverFallsBelowOne) {
  WithoutFormatsLibrary withoutFormats;
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->slotCount(), 1) << "one slot at construction";
  struct Row {
    int asked, kept;
  };
  // The rows run on one object, so growing, shrinking and growing again are all covered. Asking
  // for 0 or -4 is still accepted, with true returned, but leaves 1 slot: slot(0) exists and
  // slot(1) is null.
  for (const Row row : {Row{3, 3}, Row{0, 1}, Row{-4, 1}, Row{2, 2}}) {
    EXPECT_TRUE(data->setSlotCount(row.asked));
    EXPECT_EQ(data->slotCount(), row.kept) << "asked " << row.asked;
    EXPECT_NE(data->slot(row.kept - 1), nullptr);
    EXPECT_EQ(data->slot(row.kept), nullptr);
  }
  data->release();
}

class PerWindowList : public ::testing::TestWithParam<int> {};

// Builds three windows, releases the one chosen by the parameter and looks for all three by each
// key. Taking out the first, middle and last entry exercises the different ways a list has to be
// relinked.
TEST_P(PerWindowList, DestroyingOneLeavesTheOthersFindableByDatabaseAndWorkspaceId) {
  WithoutFormatsLibrary withoutFormats;
  Made made;
  for (int i = 0; i < 3; ++i) {
    made.databases[i] = new selection::LFCB();
    made.databases[i]->addRef();
    made.windows[i] = PerWindow::create();
    ASSERT_NE(made.windows[i], nullptr);
    made.windows[i]->setDatabase(made.databases[i]);
    // Ids 100, 101 and 102 follow the index, so the loop at the end can rebuild each key without
    // storing it.
    made.windows[i]->workspaceId = 100 + static_cast<std::uint32_t>(i);
  }
  ASSERT_EQ(PerWindow::first(), made.windows[2]) << "newest first";
  const int gone = GetParam();
  // One use is the test's addRef, the other was taken by setDatabase. The test's own use keeps the
  // database alive after the window goes, so its count can still be read and its pointer still
  // serves as a search key.
  EXPECT_EQ(made.databases[gone]->useCount(), 2u);
  made.windows[gone]->release();
  // Cleared so that the destructor of Made does not release this window again.
  made.windows[gone] = nullptr;
  EXPECT_EQ(made.databases[gone]->useCount(), 1u) << "the window's use of its database went";
  for (int i = 0; i < 3; ++i) {
    PerWindow* expected = i == gone ? nullptr : made.windows[i];
    EXPECT_EQ(PerWindow::findByDatabase(made.databases[i]), expected) << i;
    EXPECT_EQ(PerWindow::findByWorkspaceId(100 + static_cast<std::uint32_t>(i)), expected) << i;
    if (expected != nullptr) {
      EXPECT_EQ(PerWindow::findBySerial(expected->serialNumber), expected) << i;
    }
  }
}

// The list runs newest first: 2 is its first entry, 1 a middle one, 0 its last.
INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, PerWindowList, ::testing::Values(2, 1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 2   ? "First"
                                              : info.param == 1 ? "Middle"
                                                                : "Last");
                         });

// Makes the chosen allocation fail and checks that create returns null and the list still starts
// where it did. The second half does the same for a resize of a finished object, which must keep
// its old slots.
TEST(PerWindow, OutOfMemoryWhileBuildingUnwindsAndGivesNone) {
  WithoutFormatsLibrary withoutFormats;
  PerWindow* before = PerWindow::first();
  for (int nth : {1, 2}) {  // the observer array, then the slot array
    PerWindow::failAllocationForTests(nth);
    EXPECT_EQ(PerWindow::create(), nullptr) << nth;
    EXPECT_EQ(PerWindow::first(), before) << "nothing half-built stays listed";
  }
  // Zero turns the forced failure off, so the object for the resize check can be built.
  PerWindow::failAllocationForTests(0);
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  // Armed only after create has finished, so the count of 1 falls on the first allocation made by
  // setSlotCount.
  PerWindow::failAllocationForTests(1);
  EXPECT_FALSE(data->setSlotCount(4));
  EXPECT_EQ(data->slotCount(), 1) << "the slots stay as they were";
  PerWindow::failAllocationForTests(0);
  data->release();
}

// Fills a source with values that differ from one another, copies it and checks which ones carry
// over. What describes the content and its look is copied; what belongs to one window's passing
// state, such as the highlight, the creating bit, the minimised bit and the serial number, is not.
TEST(PerWindow, ACopyHasTheSourcesDatabaseFormatAppearanceAndPosition) {
  // This test makes a real font set, unlike the others here, so the UI thread is set up before
  // anything else.
  ui_test::EnsureUiThread();
  WithoutFormatsLibrary withoutFormats;
  Made made;
  made.databases[0] = new selection::LFCB();
  made.databases[0]->addRef();
  auto* format = new Format();
  auto* file = new FormatFile();
  FontSet* fontSet = CreateFontSet(0, DefaultFontSetDescription(), false);
  ASSERT_NE(fontSet, nullptr);
  made.windows[0] = PerWindow::create();
  ASSERT_NE(made.windows[0], nullptr);
  PerWindow& source = *made.windows[0];
  source.setDatabase(made.databases[0]);
  source.setFormatFile(file);
  source.setFormat(format);
  source.setFontSet(fontSet);
  source.browsePosition = 7;
  source.vMax = 40;
  source.splitY = 120;
  source.faceHeight = 300;
  source.lineHeight = 17;
  source.highlightItem = 5;
  // The creating bit is added to 0x1E to show that the copy drops it and keeps the rest.
  source.layoutFlags = 0x1E | kLayoutCreating;
  source.updateFlags = kUpdateMinimised | kUpdateBackPane;
  source.hasPrintSpecification = true;
  source.printSpecification.across = 4;
  // 200 bytes of settings, compared as a whole below, show that variable-length data is copied in
  // full.
  source.printSpecification.devMode.assign(200, 1);
  made.windows[1] = PerWindow::createCopy(source);
  ASSERT_NE(made.windows[1], nullptr);
  const PerWindow& copy = *made.windows[1];
  EXPECT_EQ(copy.database, made.databases[0]);
  EXPECT_EQ(copy.formatFile, file);
  EXPECT_EQ(copy.format, format);
  EXPECT_EQ(copy.fontSet(), fontSet);
  // Gives up the test's use only after the pointer comparison. The windows still need the font set
  // until Made releases them.
  FontSet::release(fontSet);  // the windows hold their own uses
  EXPECT_EQ(copy.browsePosition, 7);
  EXPECT_EQ(copy.vMax, 40) << "the page layout";
  EXPECT_EQ(copy.splitY, 120);
  EXPECT_EQ(copy.faceHeight, 300) << "and the page metrics";
  EXPECT_EQ(copy.lineHeight, 17);
  EXPECT_EQ(copy.highlightItem, -1) << "but not the highlighted field";
  EXPECT_EQ(copy.layoutFlags, 0x1Eu) << "layout style and headings, not the creating bit";
  EXPECT_EQ(copy.updateFlags, kUpdateBackPane) << "not minimised like its source";
  EXPECT_EQ(copy.placementAction, 3) << "not yet placed";
  EXPECT_TRUE(copy.hasPrintSpecification) << "and the window's own print settings";
  EXPECT_EQ(copy.printSpecification.across, 4);
  EXPECT_EQ(copy.printSpecification.devMode, source.printSpecification.devMode);
  EXPECT_NE(copy.serialNumber, source.serialNumber);
  // The count is 1 from creation plus 1 for the source and 1 for the copy. The test's own use goes
  // next, and the windows return theirs when Made is destroyed.
  EXPECT_EQ(format->references(), 3) << "ours and one use for each window";
  format->release();
  file->release();
}

// Follows one platform window through the states of its mark word. The serial number is stored
// first and stays the same, so only the mark decides whether fromWindow returns the data.
TEST(PerWindow, IsFoundFromAWindowOnlyWhenItCarriesTheRecordMark) {
  WithoutFormatsLibrary withoutFormats;
  PlatformStatus status =
      RegisterClass(WindowClass{"PerWindowTestWindow", DefWindowProc, 0, kRecordWindowExtraBytes});
  // The class name is registered for the process, so finding it already there, as when the test is
  // repeated, is as good as success.
  ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
  WindowHandle window = CreateWindow("PerWindowTestWindow", "", nullptr);
  ASSERT_NE(window, 0u);
  PerWindow* data = PerWindow::create();
  ASSERT_NE(data, nullptr);
  data->window = window;
  // The window holds the serial number and not a pointer, so a lookup goes through the list of
  // live objects.
  SetWindowLong(window, kPerWindowLong, static_cast<std::int32_t>(data->serialNumber));
  EXPECT_EQ(PerWindow::fromWindow(window), nullptr) << "no mark yet, as inside WM_NCCREATE";
  SetWindowWord(window, kRecordMarkWord, 2);
  EXPECT_EQ(PerWindow::fromWindow(window), nullptr) << "the format designer's mark";
  SetWindowWord(window, kRecordMarkWord, kRecordWindowMark);
  EXPECT_EQ(PerWindow::fromWindow(window), data);
  RecordWindowServicesImpl services;
  // Installed for the rest of the test, so the free functions GetPerWindow and RecordWindows reach
  // the real implementation.
  ScopedNeighbour<RecordWindowServices> installed(&services);
  EXPECT_EQ(GetPerWindow(window), data) << "through the frame's seam";
  EXPECT_EQ(RecordWindows().findBySerial(data->serialNumber), data);
  EXPECT_EQ(PerWindow::fromWindow(0), nullptr);
  // Released while the platform window still exists, because the next check reads the window's
  // long to see that it was cleared.
  data->release();
  EXPECT_EQ(GetWindowLong(window, kPerWindowLong), 0) << "the window forgets its data";
  EXPECT_EQ(PerWindow::fromWindow(window), nullptr);
  DestroyWindow(window);
}

}  // namespace
}  // namespace norvane::windows
