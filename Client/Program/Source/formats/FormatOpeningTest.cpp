/*
 * Runs the opening of a format file and the loading of its card layout against the real engine.
 * Each step starts a request, expects COMMAND_PENDING, and waits on it before looking at the
 * result, as the objects are filled only by the replies. The layout is loaded on the file's
 * conversation, so the file comes first and goes last.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::formats {
namespace {

using formats_test::FileRef;
using formats_test::FormatRef;

// The real engine: the format file and the card layout that the engine
// probe made of a three-column file, opened and loaded as the client does.
TEST(FormatOpeningOnTheEngine, ReadsTheFieldsAndCardLayoutOfALoadedDatabase) {
  formattest::WriteSampleForEngine();  // registers the engine
  const std::string base = formats_test::LoadCardDatabase();

  FileRef file(FormatFile::create());
  RFORMATFILE* conversation = nullptr;
  ASSERT_EQ(file->open(base.c_str(), nullptr, 0, false, nullptr, &conversation), COMMAND_PENDING);
  ASSERT_EQ(WaitForConversation(conversation, nullptr), kStatusOk);
  EXPECT_TRUE(file->flags() & kFormatFileLoaded);
  EXPECT_EQ(file->conversation(), conversation);
  EXPECT_EQ(FormatFile::findOpen(base), file.get());
  // One more than the three columns: the columns are numbered 1 to 3, as the field order shows.
  ASSERT_EQ(file->getFieldCount(), 4);
  EXPECT_EQ(file->fieldOrder(), (std::vector<int16_t>{1, 2, 3}));

  FormatRef card(Format::create(file.get(), u""));
  RFORMAT* request = nullptr;
  ASSERT_EQ(card->startLoad(&request), COMMAND_PENDING);
  ASSERT_EQ(WaitForConversation(request, nullptr), kStatusOk);
  // Gives back the caller's reference from startLoad; the card still holds its own until it is
  // reset.
  request->Release();
  EXPECT_EQ(card->header().width, 60);
  EXPECT_EQ(card->header().height, 3);
  const char* names[] = {"title", "colour", "notes"};
  ASSERT_EQ(card->itemObjects().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const auto* item = dynamic_cast<const FieldItem*>(card->itemObjects()[i].get());
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(item->fieldNumber(), i + 1) << "shown";
    EXPECT_EQ(item->ansiLabel(), std::string(names[i]) + ": ");
    // One row for each field over the full width: the second item, i = 1, covers {0, 1, 60, 2},
    // and the three rows fill the height of 3.
    EXPECT_EQ(item->rectangle(), (ItemRectangle{0, i, 60, i + 1}));
    EXPECT_TRUE(item->item().flags() & kItemOneLine);
  }
  EXPECT_EQ(card->nextField(1), 2);

  // No profile in use: the conversation lifts what one hid.
  const uint8_t hideTitle[] = {0, 2};
  file->applyProfileRights(3, 0x800, hideTitle, sizeof hideTitle);
  EXPECT_FALSE(file->isFieldUsable(1));
  static_cast<::norvane::FormatFile&>(*file).clearProfile();
  EXPECT_TRUE(file->isFieldUsable(1));
  EXPECT_EQ(file->rights(), kAllRights);
  EXPECT_EQ(file->profileNumber(), 0);

  // The card lets go of its request before the file lets go of the conversation it was made on.
  // The test's own reference from open is released last, as the engine ends.
  card.reset();
  file.reset();  // gives back its hold on the conversation
  formattest::ReleaseAndEndEngine(conversation);
}

}  // namespace
}  // namespace norvane::formats
