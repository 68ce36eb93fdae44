/*
 * Paints pictures into a small memory bitmap and reads single pixels back to check fitting,
 * centring, the removal cross, the bare background and the error text of a damaged tile. Most
 * cases put pictures in field 1 of a record, paint through the record face's entry point and
 * compare with the palette colour each picture was built from. A second fixture works over a
 * record conversation and checks what is asked for while a field's text is still to come. The last
 * test needs no device context and checks the size arithmetic alone.
 */
#include "Client/Program/Source/pictures/PictureDrawing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using fieldobjects::FieldObjectList;
using picturetest::Description;
using picturetest::Serialized;
using picturetest::SerializedPicture;

// Palette entry i of the test pictures.
ColorRef PaletteRgb(int i) { return Rgb(16 * i, 8 * i, 255 - 16 * i); }

// A one-colour 5 x 3 picture of palette entry colour.
RIMAGE* OneColourPicture(std::uint8_t colour) {
  return SerializedPicture(Serialized(Description(5, 3, 1, 1, 5, 3), {{0}, {colour}}));
}

// Owns a white 100 x 100 canvas and a record whose field 1 the tests fill. storePictures comes
// first, then paint, then GetPixel on image_.
class PictureDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    screen_ = CreateScreenDc();
    image_ = CreateCompatibleDC(screen_);
    // Made compatible with the screen and not with image_: a new memory context holds a monochrome
    // bitmap, and one compatible with it would lose the colours the tests compare.
    bitmap_ = CreateCompatibleBitmap(screen_, 100, 100);
    old_ = SelectObject(image_, bitmap_);
    FillRect(image_, Rect{0, 0, 100, 100}, GetStockObject(kWhiteBrush));
    surface_.outputDc = image_;
    surface_.referenceDc = image_;
  }
  void TearDown() override {
    fieldobjects::FreeFieldObjectTable(&record_);
    // The bitmap must be out of the context before it is deleted, since GDI does not delete a
    // bitmap that is still selected.
    SelectObject(image_, old_);
    DeleteObject(bitmap_);
    DeleteDC(image_);
    DeleteDC(screen_);
  }

  // Field 1 holds the pictures of the given colours.
  void storePictures(const std::vector<std::uint8_t>& colours) {
    // The list is handed to the table entry and not deleted here; TearDown releases it with the
    // table.
    auto* list = new FieldObjectList;
    for (std::uint8_t colour : colours) {
      list->items.push_back(fieldobjects::FieldPicture::make(OneColourPicture(colour)));
    }
    fieldobjects::AddFieldObjectEntry(&record_, 1, fieldobjects::kPictureReferences)->stored = list;
  }

  // Goes through the record face's painter, so the choice of the object and the background are
  // tested along with the drawing itself.
  void paint(std::int32_t shown) {
    formats::FieldObjectDrawing drawing;
    drawing.surface = &surface_;
    drawing.rectangle = Rect{0, 0, 100, 100};
    drawing.record = &record_;
    drawing.field = 1;
    drawing.shownObject = shown;
    DrawFieldObjectsOnFace(drawing);
  }

  DcHandle screen_ = 0;
  DcHandle image_ = 0;
  GdiHandle bitmap_ = 0;
  GdiHandle old_ = 0;
  DrawingSurface surface_;
  selection::RECHDR record_;
};

TEST_F(PictureDrawingTest, APictureIsFittedAndCentredAndAPositionPastTheEndDrawsTheLast) {
  storePictures({3, 9});
  // Two pictures are stored, so position 5 must fall back to index 1, the one of colour 9.
  paint(5);
  // 5 x 3 fitted into 100 x 100 is 100 x 60, from row 20.
  EXPECT_EQ(GetPixel(image_, 50, 50), PaletteRgb(9));
  // Near the left edge and just below row 20, so a picture drawn too small or too low would miss
  // it. Rows 10 and 90 lie in the bands above and below.
  EXPECT_EQ(GetPixel(image_, 2, 21), PaletteRgb(9));
  EXPECT_EQ(GetPixel(image_, 50, 10), Rgb(255, 255, 255));
  EXPECT_EQ(GetPixel(image_, 50, 90), Rgb(255, 255, 255));
  paint(0);
  EXPECT_EQ(GetPixel(image_, 50, 50), PaletteRgb(3));
}

TEST_F(PictureDrawingTest, ARemovedPictureShowsTheBackgroundAndTheRedCross) {
  storePictures({3});
  fieldobjects::MarkFieldObjectRemoved(&record_, 1, 0, true);
  paint(0);
  const ColorRef centre = GetPixel(image_, 50, 50);
  // Either of two reds is accepted where the arms cross; the point at (8, 8) must match exactly.
  EXPECT_TRUE(centre == Rgb(192, 0, 0) || centre == Rgb(255, 0, 0)) << std::hex << centre;
  EXPECT_EQ(GetPixel(image_, 8, 8), Rgb(192, 0, 0));        // on a diagonal arm
  EXPECT_EQ(GetPixel(image_, 50, 25), Rgb(255, 255, 255));  // between two arms
  EXPECT_EQ(GetPixel(image_, 50, 75), Rgb(255, 255, 255));
}

TEST_F(PictureDrawingTest, AFieldWithoutObjectsShowsItsBackground) {
  fieldobjects::AddFieldObjectEntry(&record_, 1, fieldobjects::kPictureReferences)->stored =
      fieldobjects::EmptyObjectList();
  // Blackened first, so that a white pixel afterwards can only come from the painter's background
  // and not from SetUp. The same is done again before position -1.
  FillRect(image_, Rect{0, 0, 100, 100}, GetStockObject(kBlackBrush));
  paint(0);
  EXPECT_EQ(GetPixel(image_, 50, 50), Rgb(255, 255, 255));
  FillRect(image_, Rect{0, 0, 100, 100}, GetStockObject(kBlackBrush));
  paint(-1);
  EXPECT_EQ(GetPixel(image_, 50, 50), Rgb(255, 255, 255));
}

// The id of the last text asked for, kept so that the test can tell which error was reported.
std::uint32_t gAskedText = 0;
int ErrorTexts(std::uint32_t id, char* buffer, int size) {
  gAskedText = id;
  return std::snprintf(buffer, static_cast<std::size_t>(size), "%s", "Corrupt!");
}

TEST_F(PictureDrawingTest, ATileThatCannotBeDecodedShowsItsErrorTextOverItsArea) {
  InstallUiStringLoaders(ErrorTexts, nullptr);
  // Three bytes that are no JPEG stream: the tile is present but cannot be decoded.
  RIMAGE* picture = SerializedPicture(
      Serialized(Description(16, 16, 1, 1, 16, 16, kPictureJpegTiles), {{0}, {1, 2, 3}}));
  ASSERT_NE(picture, nullptr);
  // True although nothing could be decoded, because false is kept for tiles that are missing.
  EXPECT_TRUE(DrawPicture(picture, image_, Rect{0, 0, 100, 100}, -3, 0, 0));
  int white = 0;
  int black = 0;
  for (int y = 0; y < 100; y += 2) {
    for (int x = 0; x < 100; x += 2) {
      const ColorRef pixel = GetPixel(image_, x, y);
      if (pixel == Rgb(255, 255, 255)) ++white;
      if (pixel == Rgb(0, 0, 0)) ++black;
    }
  }
  // Every second pixel both ways gives 50 x 50 = 2500 samples, of which more than 2000 must be
  // pure black or white.
  EXPECT_GT(white + black, 2000);  // the rest the text's smoothed edges
  EXPECT_GT(white, 20);            // the text, repeated
  EXPECT_GT(black, white);
  EXPECT_EQ(gAskedText, 26268u);  // a damaged tile (error 9)
  picture->release();
  // The loaders are shared by the whole process, so the replacement is taken out again for later
  // tests.
  InstallUiStringLoaders(nullptr, nullptr);
}

class PictureFieldOfARecordTest : public recordtest::RecordConversationTest {
 protected:
  void TearDown() override {
    // Cleared before the table is freed and the base fixture ends, so that header_ keeps no
    // pointer to a record it merely borrowed.
    header_.recordCopy = nullptr;
    fieldobjects::FreeFieldObjectTable(&header_);
    RecordConversationTest::TearDown();
  }
  selection::RECHDR header_;
};

TEST_F(PictureFieldOfARecordTest, AFaceAsksForAPictureFieldsTextAndDrawsAPlaceholderMeanwhile) {
  ui_test::EnsureUiThread();
  openWithHeader({1, 2});
  header_.recordCopy = record_;
  RRECREQUEST* request = nullptr;
  ASSERT_EQ(record_->newRequester(&request, nullptr), kStatusOk);
  // Field 2 is not wanted yet, so the later check proves that drawing added it.
  EXPECT_FALSE(request->wants(2));
  // A global flag, lowered here so that finding it raised afterwards shows this drawing did it.
  formats::SetPlaceholdersDrawn(false);
  DrawingSurface surface;
  surface.outputDc = CreateScreenDc();
  formats::FieldObjectDrawing drawing;
  drawing.surface = &surface;
  drawing.rectangle = Rect{0, 0, 10, 10};
  drawing.record = &header_;
  drawing.field = 2;
  drawing.request = request;
  DrawFieldObjectsOnFace(drawing);
  EXPECT_TRUE(request->wants(2));
  EXPECT_TRUE(formats::PlaceholdersDrawn());
  EXPECT_EQ(header_.fieldObjects, nullptr);  // nothing kept of a text still to come
  DeleteDC(surface.outputDc);
  request->Release();
}

TEST(PictureFitting, FitAndCentreKeepTheShapeAndHalveTheSpareRoomDownwards) {
  RIMAGE* picture = OneColourPicture(1);
  ASSERT_NE(picture, nullptr);
  // The width limits both fits: 100 * 3 / 5 = 60 and 10 * 3 / 5 = 6.
  EXPECT_EQ(FitPictureSize(picture, Rect{0, 0, 100, 100}), (Size{100, 60}));
  EXPECT_EQ(FitPictureSize(picture, Rect{0, 0, 10, 100}), (Size{10, 6}));
  EXPECT_EQ(FitPictureSize(picture, Rect{0, 0, 0, 100}), (Size{0, 0}));
  EXPECT_EQ(FitPictureSize(nullptr, Rect{0, 0, 10, 10}), (Size{0, 0}));
  picture->release();
  EXPECT_EQ(CentreRect(Rect{0, 0, 11, 10}, 4, 10), (Rect{3, 0, 7, 10}));
  // The spare room is 4 - 7 = -3, and half of it rounds down to -2, where plain integer division
  // would give -1. In the case before, 11 - 4 = 7 gives 3.
  EXPECT_EQ(CentreRect(Rect{0, 0, 4, 4}, 7, 4), (Rect{-2, 0, 5, 4}));
}

}  // namespace
}  // namespace norvane
