#include "Client/Program/Source/pictures/FieldObjectServices.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/commands/PictureCommandsTestSupport.h"

namespace norvane {
namespace {

using picturecommandstest::NewRampPicture;
using picturecommandstest::PictureFieldRecord;

constexpr int kPictureField = 3;

// What a print job finds before it prints a record: a field that shows no
// picture, or one that is whole already, starts no load and lets the
// record print at once.
TEST(FieldImageLoad, NothingToLoadWhenTheFieldShowsNoPictureOrAWholeOne) {
  struct Case {
    const char* what;
    bool holds;
    bool removed;
    int field;
  };
  const Case cases[] = {
      {"a new picture is whole", true, false, kPictureField},
      {"a removed picture is not printed", true, true, kPictureField},
      {"an empty list", false, false, kPictureField},
      {"another field", true, false, kPictureField + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureFieldRecord record;
    if (c.holds) {
      RIMAGE* picture = NewRampPicture(40, 30);
      ASSERT_NE(picture, nullptr);
      record.hold(kPictureField, {picture});
      if (c.removed) {
        fieldobjects::FieldObjectEntry* entry = fieldobjects::GetFieldObjectEntry(
            fieldobjects::kPictureReferences, &record.record, kPictureField);
        ASSERT_NE(entry, nullptr);
        fieldobjects::ObjectAt(entry->current(), 0)->setRemoved(true);
      }
    } else {
      record.hold(kPictureField, {});
    }
    IRConv* load = reinterpret_cast<IRConv*>(1);
    EXPECT_EQ(fieldobjects::LoadShownPictureWhole(&record.record, c.field, &load), kStatusOk);
    EXPECT_EQ(load, nullptr);
  }
}

}  // namespace
}  // namespace norvane
