/*
 * Checks the image window's workspace item at three levels: the bytes cut at various lengths, the
 * fitting of a rectangle into an area, and a complete save and restore with a real window. The
 * first two call the packing and fitting functions directly on local settings. The last goes
 * through the installed picture services and the item handler, so it changes process-wide state
 * (the services, the registered window and the shared settings) and puts it back at its end.
 */
#include "Client/Program/Source/pictures/ImageWindowItem.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/pictures/FieldObjectServices.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/services/files/WorkspaceItemsTestSupport.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Each value differs from the default of ImageWindowSettings, so a field that was not restored
// shows up as a mismatch. The rectangle lies inside the 1000 x 800 area of the first test, so
// fitting leaves it as it is.
ImageWindowSettings Saved() {
  ImageWindowSettings saved;
  saved.zoom.fitMode = kFitHeight;
  saved.zoom.pixelCount = 1;
  saved.zoom.numerator = 3;
  saved.zoom.denominator = 2;
  saved.thumbnailSize = 4;
  saved.stripShown = false;
  saved.rect = Rect{50, 40, 450, 340};
  return saved;
}

TEST(ImageWindowItem, AnItemGivesBackWhatItsLengthHolds) {
  // One complete item serves the whole table; the length passed in decides how much of it is read.
  const auto item = BuildImageWindowItem(Saved());
  const Rect area{0, 0, 1000, 800};
  // Marks a rectangle that was not written: rows with placed false must still hold it afterwards.
  const Rect untouched{1, 2, 3, 4};
  const struct {
    std::uint32_t length;
    int fitMode, pixelCount, numerator, denominator, thumbnails;
    bool strip, placed;
  } cases[] = {
      {3, kFitNone, 0, 1, 1, 2, true, false},  // too short: nothing
      // The first four bytes as the fit mode (the pixel flag's zero high
      // half), at 1/1.
      {4, kFitHeight | (1 << 16), 0, 1, 1, 2, true, false},
      {12, kFitHeight, 1, 3, 2, 2, true, false},
      {16, kFitHeight, 1, 3, 2, 4, false, false},
      {31, kFitHeight, 1, 3, 2, 4, false, false},
      {32, kFitHeight, 1, 3, 2, 4, false, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.length);
    ImageWindowSettings back;
    back.rect = untouched;
    EXPECT_EQ(ApplyImageWindowItem(item.data(), row.length, area, &back), row.placed);
    EXPECT_EQ(back.zoom.fitMode, row.fitMode);
    EXPECT_EQ(back.zoom.pixelCount, row.pixelCount);
    EXPECT_EQ(back.zoom.numerator, row.numerator);
    EXPECT_EQ(back.zoom.denominator, row.denominator);
    EXPECT_EQ(back.thumbnailSize, row.thumbnails);
    EXPECT_EQ(back.stripShown, row.strip);
    EXPECT_TRUE(back.rect == (row.placed ? Saved().rect : untouched));
  }
  // A ratio that scales nothing, an unknown thumbnail size and an empty
  // rectangle are not taken.
  ImageWindowSettings odd = Saved();
  // The builder writes these values unchecked, so it is the reading side that has to turn them
  // away.
  odd.zoom.denominator = 0;
  odd.thumbnailSize = 9;
  odd.rect = Rect{10, 10, 10, 90};
  const auto oddItem = BuildImageWindowItem(odd);
  ImageWindowSettings back;
  // The item has its full 32 bytes, so false comes from the rectangle, whose left and right are
  // both 10.
  EXPECT_FALSE(ApplyImageWindowItem(oddItem.data(), 32, area, &back));
  EXPECT_EQ(back.zoom.numerator, 1);
  EXPECT_EQ(back.zoom.denominator, 1);
  EXPECT_EQ(back.thumbnailSize, 2);
}

TEST(ImageWindowItem, ARectangleOffTheWorkAreaIsMovedBackThenCut) {
  // The top is 20 rather than 0, so a mix-up of the area's origin with zero would fail.
  const Rect area{0, 20, 800, 620};
  const struct {
    Rect saved, fitted;
  } cases[] = {
      {{100, 120, 500, 420}, {100, 120, 500, 420}},   // inside: as it was
      {{600, 500, 1000, 800}, {400, 320, 800, 620}},  // past the right and bottom
      {{-150, -30, 250, 270}, {0, 20, 400, 320}},     // before the left and top
      {{-100, 0, 1000, 900}, {0, 20, 800, 620}},      // larger than the area
  };
  // In the second row the right edge is 200 too far and the bottom 180, which moves 600..1000 to
  // 400..800 and 500..800 to 320..620 with the size kept.
  for (const auto& row : cases) {
    const Rect fitted = FitIntoArea(row.saved, area);
    EXPECT_TRUE(fitted == row.fitted)
        << fitted.left << "," << fitted.top << "," << fitted.right << "," << fitted.bottom;
  }
}

// The viewer on the screen is saved through the picture services and
// restored through the handler of the workspace's items: its settings and
// its place come back.
TEST(ImageWindowItem, TheOpenViewerIsSavedAndComesBackThroughThePictureServices) {
  ui_test::EnsureUiThread();
  // Held so that the services in place before the test can be installed again at the end.
  PictureServices* previous = &Pictures();
  InstallFieldObjectServices();
  const WindowHandle viewer = ui_test::MakeMdiTestFrame(nullptr, 300, 200).frame;
  ASSERT_NE(viewer, 0u);
  SetImageWindow(viewer);
  ASSERT_TRUE(SetWindowPos(viewer, kHwndTop, 40, 60, 320, 240, kSwpNoZOrder | kSwpNoActivate));
  Rect shown;
  // The rectangle is read back from the window instead of being assumed from the numbers passed to
  // SetWindowPos.
  ASSERT_TRUE(GetWindowRect(viewer, &shown));
  ImageWindowSettings& settings = TheImageWindowSettings();
  // Saved() brings a rectangle other than the window's, so the save has to replace it with the
  // live one for the last comparison to hold.
  settings = Saved();

  workspace_test::MemoryWorkspace workspace;
  const std::int32_t id = Pictures().freezePictureViewer(&workspace);
  ASSERT_GT(id, 0);
  ASSERT_EQ(workspace.items.size(), 1u);
  EXPECT_EQ(workspace.items[0].type, kItemImageWindow);
  ASSERT_EQ(workspace.items[0].data.size(), kImageWindowItemBytes);

  // Both the settings and the window's place are changed before the restore; otherwise the checks
  // would pass even if the handler did nothing.
  settings = ImageWindowSettings();
  ASSERT_TRUE(SetWindowPos(viewer, kHwndTop, 5, 5, 100, 100, kSwpNoZOrder | kSwpNoActivate));
  // The handler is looked up by item type, so its registration is tested along with its work.
  StaticHandler* handler = FindStaticHandler(kItemImageWindow);
  ASSERT_NE(handler, nullptr);
  const auto& data = workspace.items[0].data;
  handler->receiveItem(kItemImageWindow, data.data(), static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(settings.zoom.fitMode, kFitHeight);
  EXPECT_EQ(settings.zoom.numerator, 3);
  EXPECT_EQ(settings.thumbnailSize, 4);
  EXPECT_FALSE(settings.stripShown);
  Rect back;
  ASSERT_TRUE(GetWindowRect(viewer, &back));
  // Equality also needs the shown rectangle to lie within the work area, since the restore fits it
  // there.
  EXPECT_TRUE(back == shown);

  // The settings and the handle outlive the test, so they are reset here for whatever runs next in
  // the process.
  SetImageWindow(0);
  DestroyWindow(viewer);
  settings = ImageWindowSettings();
  InstallNeighbour<PictureServices>(previous);
}

}  // namespace
}  // namespace norvane
