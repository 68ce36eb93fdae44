/*
 * Checks the preprocessing commands without their dialogs, comparing results, picture values and
 * whole state words. The fixture holds one picture at position 0 of a field and sends commands and
 * state queries to that place. The override rules are tested by calling the two Apply functions
 * directly, since the commands would open a dialog. Where a test needs a second picture it frees
 * the field's table first.
 */
#include "Client/Program/Source/pictures/commands/PicturePreprocessing.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/pictures/ImageSourceSettings.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/commands/PictureCommandsTestSupport.h"

namespace norvane {
namespace {

using picturecommandstest::NewRampPicture;

constexpr int kPreprocessedField = 4;

class PicturePreprocessingTest : public ::testing::Test {
 protected:
  // A new picture of 12 x 8, coded, as the field's only one.
  RIMAGE* hold(int imageClass) {
    RIMAGE* picture = NewRampPicture(12, 8, imageClass, "Scan\\Flatbed");
    // Coding once up front leaves no changes pending, so what a test sees afterwards comes from
    // its own command.
    EXPECT_EQ(picture->applyChanges(), 1);
    fixture_.hold(kPreprocessedField, {picture});
    return picture;
  }
  int run(std::uint32_t id) {
    return RunPreprocessCommand(0, id, &fixture_.record, kPreprocessedField, 0);
  }
  std::uint32_t state(std::uint32_t id, bool editable = true) {
    return GetPictureCommandState(id, &fixture_.record, kPreprocessedField, 0, editable);
  }
  void TearDown() override { ImageSourceSettings::save(); }

  picturecommandstest::PictureFieldRecord fixture_;
};

TEST_F(PicturePreprocessingTest, ARotationIsCodedAtOnceAndTheSameOneChangesNothing) {
  RIMAGE* picture = hold(3);
  EXPECT_EQ(run(kRotateRightCommand), kPictureChanged);
  EXPECT_EQ(picture->getRotation(), 270);
  // A quarter turn swaps the sides, 12 x 8 to 8 x 12, which shows that the command coded the
  // picture and did not just note the angle.
  EXPECT_EQ(picture->width(), 8);  // turned and coded as turned
  EXPECT_EQ(picture->height(), 12);
  EXPECT_TRUE(picture->tilesBuilt());
  // Radio mark 0x20000 + enabled 0x8000 + checked 0x2000; the rotation not chosen has 0x1000 in
  // place of 0x2000.
  EXPECT_EQ(state(kRotateRightCommand), 0x2a000u);
  EXPECT_EQ(state(kNoRotationCommand), 0x29000u);
  // One pending change is enough to check this entry; undoing the rotation below takes it back to
  // 0x9000.
  EXPECT_EQ(state(kAnyPreprocessingCommand), 0xa000u);
  EXPECT_EQ(run(kRotateRightCommand), kPictureUnchanged);
  EXPECT_EQ(state(kRotateRightCommand), 0x2a000u);
  EXPECT_EQ(run(kNoRotationCommand), kPictureChanged);
  EXPECT_EQ(picture->width(), 12);
  EXPECT_EQ(state(kAnyPreprocessingCommand), 0x9000u);
}

TEST_F(PicturePreprocessingTest, TheClassChangesOnlyBetweenDocumentAndPicture) {
  struct Case {
    int imageClass;
    std::uint32_t document, picture;
    int afterDocument, afterPicture;
  };
  // Rows 0 and 3 carry the greyed 0x10000 and keep their class; rows 1 and 2 carry the enabled
  // 0x8000 and can move to each other.
  const Case cases[] = {
      {0, 0x32000, 0x31000, 0, 0},
      {1, 0x2a000, 0x29000, 1, 2},
      {2, 0x29000, 0x2a000, 1, 2},
      {3, 0x31000, 0x32000, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imageClass);
    fieldobjects::FreeFieldObjectTable(&fixture_.record);
    RIMAGE* picture = hold(c.imageClass);
    // Set again after the coding in hold, so that the row starts from exactly its own class.
    picture->setImageClass(c.imageClass);
    EXPECT_EQ(state(kDocumentCommand), c.document);
    EXPECT_EQ(state(kPictureCommand), c.picture);
    const int documented = run(kDocumentCommand);
    EXPECT_EQ(picture->imageClass(), c.afterDocument);
    EXPECT_EQ(documented, c.afterDocument != c.imageClass ? kPictureChanged : kPictureUnchanged);
    // Back to the row's class, so that the second command is judged apart from what the first one
    // did.
    picture->setImageClass(c.imageClass);
    const int pictured = run(kPictureCommand);
    EXPECT_EQ(picture->imageClass(), c.afterPicture);
    EXPECT_EQ(pictured, c.afterPicture != c.imageClass ? kPictureChanged : kPictureUnchanged);
  }
  // The last change made was of a picture to a document.
  EXPECT_EQ(ImageSourceSettings::imageType("Scan\\Flatbed"), kImageTypeDocument);
}

TEST_F(PicturePreprocessingTest, AResolutionOverrideNeedsBothValuesOfAtLeastTwenty) {
  RIMAGE* picture = hold(3);
  // 80 quarter dots is the smallest value accepted, so this pair is set.
  EXPECT_EQ(ApplyResolutionOverride(picture, 4 * 20, 4 * 300), kPictureChanged);
  EXPECT_EQ(state(kOverrideResolutionCommand), 0xa000u);
  int x = 0, y = 0;
  // 40 is too small and takes the valid 1200 with it. The result is still kPictureChanged, so the
  // cleared pair has to be read from the picture.
  EXPECT_EQ(ApplyResolutionOverride(picture, 4 * 10, 4 * 300), kPictureChanged);
  picture->getResolution(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(state(kOverrideResolutionCommand), 0x9000u);
  EXPECT_EQ(ApplySizeOverride(picture, -4), kPictureChanged);
  EXPECT_EQ(picture->getNewSize(), -4);
  EXPECT_EQ(state(kOverrideSizeCommand), 0xa000u);
}

TEST_F(PicturePreprocessingTest, CompressionFixedByTheScanIsGreyedAndKept) {
  RIMAGE* picture = hold(1);
  picture->setCompressFixed(true);
  ASSERT_EQ(picture->newImageState(), 1);
  // Greyed 0x10000 + checked 0x2000, without the enabled bit: the mark still shows the compression
  // in force.
  EXPECT_EQ(state(kStoreCompressedCommand), 0x12000u);
  EXPECT_EQ(run(kStoreCompressedCommand), kPictureUnchanged);
  EXPECT_TRUE(picture->compressFlag());
  EXPECT_EQ(state(kStoreCompressedCommand), 0x12000u);

  fieldobjects::FreeFieldObjectTable(&fixture_.record);
  RIMAGE* free = hold(1);
  const bool before = free->compressFlag();
  EXPECT_EQ(run(kStoreCompressedCommand), kPictureChanged);
  EXPECT_EQ(free->compressFlag(), !before);
  // The mark is the opposite of the state before: 0x9000 if compression was on, 0xa000 if it was
  // off.
  EXPECT_EQ(state(kStoreCompressedCommand), (before ? 0x1000u : 0x2000u) + 0x8000u);
  // Class 1 is not a picture kind, so the choice is found under false.
  EXPECT_EQ(ImageSourceSettings::compression("Scan\\Flatbed", false), before ? 0 : 1);
}

TEST_F(PicturePreprocessingTest, StoredPicturesAndOtherCommandsAreLeftAlone) {
  // A serialized picture is not of the new kind, so the lookup gives null: each state is the bare
  // disabled bit, and each command returns without a change.
  fixture_.hold(kPreprocessedField, {picturetest::SerializedPicture(picturetest::Serialized(
                                        picturetest::Description(5, 3, 1, 1, 5, 3), {{0}, {4}}))});
  for (std::uint32_t id : {kStoreCompressedCommand, kRotateLeftCommand, kDocumentCommand,
                           kOverrideSizeCommand, kSaveSourceSettingsCommand}) {
    EXPECT_EQ(state(id), 0x4000u) << id;
    EXPECT_EQ(run(id), kPictureUnchanged) << id;
  }
  // Reading an image is a picture command with a state but no preprocessing, so the caller is told
  // to handle it elsewhere.
  EXPECT_EQ(run(kReadImageCommand), kNotPreprocessing);
  EXPECT_EQ(state(12345), 0u);
  // The field commands.
  struct Case {
    std::uint32_t id;
    bool editable;
    std::uint32_t state;
  };
  const Case cases[] = {
      {kReadImageCommand, true, 0x8000},   {kReadImageCommand, false, 0x4043},
      {kSaveImageCommand, false, 0x8000},  {kDeleteImageCommand, false, 0x4043},
      {kDeleteImageCommand, true, 0x9000},
  };
  // Saving is allowed in a field that cannot be edited, while reading and deleting are not.
  for (const Case& c : cases) EXPECT_EQ(state(c.id, c.editable), c.state) << c.id;
  fieldobjects::MarkFieldObjectRemoved(&fixture_.record, kPreprocessedField, 0, true);
  // The removed mark checks Delete and leaves it enabled, but Print is refused with its own code.
  EXPECT_EQ(state(kDeleteImageCommand), 0xa000u);
  EXPECT_EQ(state(kPrintImageCommand), 0x405eu);
  // Field 9 holds no objects, which gives the code for an empty field.
  EXPECT_EQ(GetPictureCommandState(kSaveImageCommand, &fixture_.record, 9, 0, true), 0x404au);
}

}  // namespace
}  // namespace norvane
