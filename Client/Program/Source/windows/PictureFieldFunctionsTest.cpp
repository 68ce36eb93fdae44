#include "Client/Program/Source/windows/PictureFieldFunctions.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PictureDataObject.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/windows/EditRecordTestSupport.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/ui/Clipboard.h"

namespace norvane::windows::edit_test {
namespace {

constexpr int kPhotoField = 1;

class EditingAPictureField : public EditingARecord {
 protected:
  void SetUp() override {
    EditingARecord::SetUp();
    previous_ = InstallFieldFunctions(kFieldKindPicture, &TheImageFunctions());
    // As the picture services count them for the faces.
    formats::InstallFieldObjectCounter(fieldobjects::CountFieldObjects);
  }
  void TearDown() override {
    ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
    formats::InstallFieldObjectCounter(nullptr);
    InstallFieldFunctions(kFieldKindPicture, previous_);
    EditingARecord::TearDown();
  }
  // A picture of 5 x 3 on the clipboard.
  static void CopyAPicture() {
    RIMAGE* picture = picturetest::SerializedPicture(
        picturetest::Serialized(picturetest::Description(5, 3, 1, 1, 5, 3), {{0}, {4}}));
    ASSERT_EQ(CopyPictureToClipboard(picture), S_OK);
    picture->release();
  }
  FieldFunctions* previous_ = nullptr;
};

TEST_F(EditingAPictureField, APastedPictureIsShownLastAndTheChangeCounted) {
  RECHDR* record = edit();
  // The picture field's text (no pictures yet) is here.
  server_->dispatch(wire::BuildRecordDataReply({record->recordCopy->convId(), {{1, {}}}}));
  ASSERT_EQ(PerWindow::goToField(data, kPhotoField, true), 1);
  ASSERT_EQ(data->edit.handler, &TheImageFunctions());
  FieldFunctions& handler = *data->edit.handler;
  selection::RECHDR* copy = data->edit.recordCopy;
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
  EXPECT_EQ(handler.commandState(data, kCommandPaste), 18462u);
  CopyAPicture();
  EXPECT_EQ(handler.queryPaste(data), kPastePicture);
  EXPECT_EQ(handler.commandState(data, kCommandPaste), 0x8400u);
  const std::int32_t changes = data->edit.changeCount;
  EXPECT_EQ(handler.command(data, kCommandPaste), 1);
  EXPECT_EQ(handler.command(data, kCommandPaste), 1);
  EXPECT_EQ(fieldobjects::CountFieldObjects(copy, kPhotoField), 2);
  EXPECT_GT(data->edit.changeCount, changes);
  EXPECT_EQ(data->edit.editor.displayState->getFieldValue(kPhotoField).value_or(-1), 1);
  // The page's update keeps the new picture shown: the field holds two.
  data->currentField = kPhotoField;
  data->updateFlags |= 0x800;
  PerWindow::updateCurrentField(data);
  EXPECT_EQ(data->edit.editor.displayState->getFieldValue(kPhotoField).value_or(-1), 1);

  // Delete marks the shown picture removed and back.
  EXPECT_EQ(handler.commandState(data, 5005), 0x9000u);
  EXPECT_EQ(handler.keyDown(data, 46, 0), kInputDoneRecord);
  EXPECT_TRUE(fieldobjects::IsFieldObjectRemoved(copy, kPhotoField, 1));
  EXPECT_EQ(handler.commandState(data, 5005), 0xa000u);
  EXPECT_EQ(handler.commandState(data, 5001), 0x405eu);
  EXPECT_EQ(handler.command(data, 5005), 1);
  EXPECT_FALSE(fieldobjects::IsFieldObjectRemoved(copy, kPhotoField, 1));
  EXPECT_EQ(handler.command(data, 99999), 0);  // not a picture command

  // A field that cannot change takes nothing.
  data->edit.flags |= kEditFieldFixed;
  EXPECT_EQ(handler.commandState(data, kCommandPaste), 22595u);
  EXPECT_EQ(handler.command(data, kCommandPaste), 1);
  EXPECT_EQ(handler.keyDown(data, 46, 0), kInputRefused);
  EXPECT_EQ(fieldobjects::CountFieldObjects(copy, kPhotoField), 2);
  EXPECT_FALSE(fieldobjects::IsFieldObjectRemoved(copy, kPhotoField, 1));
  EXPECT_EQ(handler.commandState(data, 5000), 0x4043u);
  data->edit.flags &= ~kEditFieldFixed;
  // The frame's picture services would free them with the record.
  fieldobjects::FreeFieldObjectTable(copy);
}

}  // namespace
}  // namespace norvane::windows::edit_test
