/*
 * Checks template reading on fixture bytes in both forms: first that the fields come out right,
 * then that cut or altered input gives an error. The damage is made at fixed byte offsets, so a
 * change to the fixture's layout can move it.
 */
#include "Platform/core/DialogTemplate.h"

#include <gtest/gtest.h>

#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using ui_test::FixtureDialog;

TEST(DialogTemplate, BothFormsGiveTheSameDialogAndItems) {
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended" : "classic");
    std::string bytes = FixtureDialog(extended);
    DialogTemplate t;
    ASSERT_EQ(ReadDialogTemplate(bytes, &t), kPlatformOk);
    EXPECT_EQ(t.extended, extended);
    EXPECT_EQ(t.title, u"Fixture");
    EXPECT_TRUE(t.hasFont);
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.face, u"MS Shell Dlg");
    // The classic form stores no weight, so the field keeps its 0.
    EXPECT_EQ(t.weight, extended ? 400 : 0);
    ASSERT_EQ(t.items.size(), 6u);
    EXPECT_EQ(t.items[1].id, 102u);
    EXPECT_EQ(t.items[1].windowClass.number, 0x81);
    EXPECT_EQ(t.items[0].title.name, u"&Name:");
    EXPECT_EQ(t.items[4].x, 66);
    EXPECT_EQ(t.items[4].cy, 14);
    EXPECT_EQ(t.items[5].title.name, u"Cancel");
  }
}

TEST(DialogTemplate, EveryTruncationIsRejected) {
  for (bool extended : {false, true}) {
    std::string bytes = FixtureDialog(extended);
    // The last item ends with its creation-data count: any shorter input
    // cuts a count, a string or an item short.
    for (size_t size = 0; size < bytes.size(); ++size) {
      DialogTemplate t;
      EXPECT_NE(ReadDialogTemplate(std::string_view(bytes).substr(0, size), &t), kPlatformOk)
          << "size " << size;
    }
  }
}

TEST(DialogTemplate, CountsAndStringsPastTheEndAreRejected) {
  std::string bytes = FixtureDialog(false);
  std::string moreItems = bytes;
  moreItems[8] = 7;  // item count 7 with six items present
  // The first 18 bytes are the classic header's fixed fields (4 + 4 + 2 + 8). "AB" then starts the
  // menu name and has no terminating zero.
  std::string unterminated = bytes.substr(0, 18) + std::string("\x41\x00\x42\x00", 4);
  std::string hugeExtra = bytes;
  // The second byte from the end is the low half of the last item's little-endian creation-data
  // count.
  hugeExtra[hugeExtra.size() - 2] = '\xFF';  // creation data of 0xFF bytes
  for (const std::string* damaged : {&moreItems, &unterminated, &hugeExtra}) {
    DialogTemplate t;
    EXPECT_NE(ReadDialogTemplate(*damaged, &t), kPlatformOk);
  }
}

}  // namespace
}  // namespace norvane
