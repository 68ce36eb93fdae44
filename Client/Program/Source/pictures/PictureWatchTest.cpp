/*
 * Two tests drive watches through real RecordFieldBlocks holders and read the outcome from sinks
 * that collect the field numbers they are told. The first shares two pictures among the fields of
 * two holders, then replaces and empties fields, checking who hears a notification and when a
 * watch lets its picture go. The second has a test server refuse a stored picture, checks that the
 * holder hears of it, and draws the picture into a bitmap to count black pixels.
 */
#include "Client/Program/Source/pictures/PictureWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "Client/Program/Source/pictures/PictureDrawing.h"
#include "Client/Program/Source/pictures/RImageSource.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// What a record sink hears from its holder.
class HeardFields final : public RecordWatcher {
 public:
  void recordStatusChanged(RRecord*) override {}
  void headerSlow(RRecord*) override {}
  void fieldsArrived(RRecord*, const std::uint16_t* fields, std::int32_t count) override {
    // Numbers pile up over several notifications, so a test clears heard before one it wants to
    // check alone.
    heard.insert(heard.end(), fields, fields + count);
  }
  void dataSlow(RRecord*) override {}
  void recordChanged(RRecord*) override {}

  std::vector<std::uint16_t> heard;
};

// The references a picture holds: one more taken and given back.
std::int32_t ReferencesOf(RIMAGE* picture) {
  // The result of retain is read as the count with the new reference in it, hence one less.
  const std::int32_t count = picture->retain() - 1;
  picture->release();
  return count;
}

TEST(PictureWatch, AHolderHearsOfTheFieldsThatShowAPictureWhoseTilesArrive) {
  RIMAGE* first = RIMAGE::create("");
  RIMAGE* second = RIMAGE::create("");
  // The sinks stand outside the block so that they outlive the holders given their addresses.
  HeardFields sink, otherSink;
  {
    RecordFieldBlocks holder(&sink), other(&otherSink);
    holder.setField(2, PictureWatch::of(first));
    // This finds the watch made for field 2; the holder is now on its list twice, once for each
    // field.
    holder.setField(5, PictureWatch::of(first));
    holder.setField(7, PictureWatch::of(second));
    other.setField(3, PictureWatch::of(first));
    EXPECT_EQ(PictureWatch::of(first), PictureWatch::find(first));  // one watch a picture
    EXPECT_EQ(ReferencesOf(first), 2);                              // the caller's and the watch's

    // Listed twice, the holder is still told once and reports both fields together; being told
    // twice would give 2, 5, 2, 5.
    first->notifyTile(0);
    EXPECT_EQ(sink.heard, (std::vector<std::uint16_t>{2, 5}));
    EXPECT_EQ(otherSink.heard, std::vector<std::uint16_t>{3});
    second->notifyHeader();
    EXPECT_EQ(sink.heard.back(), 7);

    // Field 5 shows the second picture now; the first is still held by
    // field 2 and the other holder.
    sink.heard.clear();
    // find is enough, as field 7 keeps the second picture's watch alive.
    holder.setField(5, PictureWatch::find(second));
    first->notifyTile(1);
    EXPECT_EQ(sink.heard, std::vector<std::uint16_t>{2});
    other.releaseAll();
    EXPECT_NE(PictureWatch::find(first), nullptr);
    // Field 2 had the last reference to the watch, whose destructor stops observing and gives its
    // picture reference back: the count falls from 2 to 1.
    holder.setField(2, nullptr);
    // Nobody shows the first picture: its watch has gone with its reference.
    EXPECT_EQ(PictureWatch::find(first), nullptr);
    EXPECT_EQ(ReferencesOf(first), 1);
    sink.heard.clear();
    first->notifyTile(0);
    EXPECT_TRUE(sink.heard.empty());
  }
  // Both holders ended with the block, and with them the references of fields 5 and 7.
  EXPECT_EQ(PictureWatch::find(second), nullptr);
  EXPECT_EQ(ReferencesOf(second), 1);
  first->release();
  second->release();
}

int DamagedText(std::uint32_t id, char* buffer, int size) {
  return id == 26268 ? std::snprintf(buffer, static_cast<std::size_t>(size), "%s", "Corrupt!") : 0;
}

TEST(PictureWatch, APictureTheServerCannotGiveIsToldToItsHoldersAndShowsTheDamagedMark) {
  ui_test::EnsureUiThread();
  linktest::QueueServer* server = linktest::QueueServer::create();
  server->signOn(19);
  auto* dataFile = new linktest::RecordingConv(server);
  ASSERT_TRUE(dataFile->start(wire::C_DATAFILE_OPEN));
  RIMAGE* picture = OpenStoredImage(dataFile, "HAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  ASSERT_NE(picture, nullptr);
  HeardFields sink;
  RecordFieldBlocks holder(&sink);
  holder.setField(4, PictureWatch::of(picture));
  EXPECT_FALSE(picture->loadFailed());
  // The reply carries the conversation id of the picture's own source, not that of dataFile.
  server->dispatch(wire::BuildFailReply({picture->source()->convId(), 17, 0}));
  EXPECT_TRUE(picture->loadFailed());
  EXPECT_EQ(sink.heard, std::vector<std::uint16_t>{4});  // the field is painted again

  InstallUiStringLoaders(DamagedText, nullptr);
  const DcHandle screen = CreateScreenDc();
  const DcHandle image = CreateCompatibleDC(screen);
  const GdiHandle bitmap = CreateCompatibleBitmap(screen, 60, 40);
  const GdiHandle old = SelectObject(image, bitmap);
  // The bitmap starts white, so the black counted below comes from the drawing.
  FillRect(image, Rect{0, 0, 60, 40}, GetStockObject(kWhiteBrush));
  EXPECT_TRUE(DrawPictureInField(picture, image, Rect{0, 0, 60, 40}, 0));
  int black = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) black += GetPixel(image, x, y) == Rgb(0, 0, 0) ? 1 : 0;
  }
  // More than 1200 of the 2400 pixels must be exactly black, which leaves room for the text
  // whatever its font.
  EXPECT_GT(black, 60 * 40 / 2);  // white text on black over the field
  // A bitmap must be out of its device context before it is deleted.
  SelectObject(image, old);
  DeleteObject(bitmap);
  DeleteDC(image);
  DeleteDC(screen);
  InstallUiStringLoaders(nullptr, nullptr);
  holder.releaseAll();
  picture->release();
  dataFile->Release();
  server->close();
}

}  // namespace
}  // namespace norvane
