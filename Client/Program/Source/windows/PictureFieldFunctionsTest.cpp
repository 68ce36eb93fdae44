/*
 * Tests the picture field's handler inside a record being edited, with real pictures on the
 * clipboard. Each test enters edit mode, delivers the field's empty text as a server reply, moves
 * to the field and then calls the handler that the edit state holds. Results are read from the
 * record copy, the display state, the change count and the clipboard. The tests that paste
 * pictures free the copy's object table at their end.
 */
#include "Client/Program/Source/windows/PictureFieldFunctions.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PictureDataObject.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/windows/EditRecordTestSupport.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordDragDrop.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/MessageBox.h"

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
    // The clipboard outlives the test, so it is emptied before the next one could find this one's
    // picture.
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
    // The clipboard must keep the picture by itself from here on, as the test gives up its own
    // reference.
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
  // An empty clipboard comes first, so that the state of Paste is seen to follow it, from 18462 to
  // 0x8400.
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
  EXPECT_EQ(handler.commandState(data, kCommandPaste), 18462u);
  CopyAPicture();
  EXPECT_EQ(handler.queryPaste(data), kPastePicture);
  EXPECT_EQ(handler.commandState(data, kCommandPaste), 0x8400u);
  const std::int32_t changes = data->edit.changeCount;
  EXPECT_EQ(handler.command(data, kCommandPaste), 1);
  // Two pastes make the expected number 1 differ from 0, the number of the first picture;
  // value_or(-1) below tells a missing value from both.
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
  // 46 is the Delete key. It acts on the shown picture, number 1, and command 5005 below flips the
  // same mark back.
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
  // A refused Paste still returns 1, as the command was handled; that it added nothing shows in
  // the count of 2 below.
  EXPECT_EQ(handler.command(data, kCommandPaste), 1);
  EXPECT_EQ(handler.keyDown(data, 46, 0), kInputRefused);
  EXPECT_EQ(fieldobjects::CountFieldObjects(copy, kPhotoField), 2);
  EXPECT_FALSE(fieldobjects::IsFieldObjectRemoved(copy, kPhotoField, 1));
  EXPECT_EQ(handler.commandState(data, 5000), 0x4043u);
  data->edit.flags &= ~kEditFieldFixed;
  // The frame's picture services would free them with the record.
  fieldobjects::FreeFieldObjectTable(copy);
}

// The same Cut is made twice, first with the field fixed and then with it free. Both fill the
// clipboard, but just the second marks the picture removed and moves the change count.
TEST_F(EditingAPictureField, CutOfAPictureThatMayNotChangeCopiesIt) {
  RECHDR* record = edit();
  server_->dispatch(wire::BuildRecordDataReply({record->recordCopy->convId(), {{1, {}}}}));
  ASSERT_EQ(PerWindow::goToField(data, kPhotoField, true), 1);
  FieldFunctions& handler = *data->edit.handler;
  selection::RECHDR* copy = data->edit.recordCopy;
  CopyAPicture();
  ASSERT_EQ(handler.command(data, kCommandPaste), 1);
  // A Cut marks the picture removed just when the selection is the edited field, so the selection
  // is put there first.
  handler.resetSelectionToCaret(data);
  // Takes away what CopyAPicture put there, so that a picture found later must come from the Cut.
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);

  data->edit.flags |= kEditFieldFixed;
  const std::int32_t changes = data->edit.changeCount;
  EXPECT_EQ(handler.command(data, kCommandCut), 1);
  EXPECT_FALSE(fieldobjects::IsFieldObjectRemoved(copy, kPhotoField, 0));
  EXPECT_EQ(data->edit.changeCount, changes);
  EXPECT_NE(handler.queryPaste(data), 0u) << "the picture was copied";

  // A real Cut copies and marks it removed.
  data->edit.flags &= ~kEditFieldFixed;
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
  EXPECT_EQ(handler.command(data, kCommandCut), 1);
  EXPECT_TRUE(fieldobjects::IsFieldObjectRemoved(copy, kPhotoField, 0));
  EXPECT_GT(data->edit.changeCount, changes);
  EXPECT_NE(handler.queryPaste(data), 0u);
  fieldobjects::FreeFieldObjectTable(copy);
}

TEST_F(EditingAPictureField, TypingIsRefusedAndADropOnItselfDoesNothing) {
  RECHDR* record = edit();
  server_->dispatch(wire::BuildRecordDataReply({record->recordCopy->convId(), {{1, {}}}}));
  ASSERT_EQ(PerWindow::goToField(data, kPhotoField, true), 1);
  FieldFunctions& handler = *data->edit.handler;
  (void)TakeRecordedBeeps();
  const std::int32_t changes = data->edit.changeCount;
  // Sent to the window and not to the handler, so the way of a typed character through the window
  // is covered too.
  SendMessage(data->window, kMsgChar, 'x', 0);
  EXPECT_FALSE(TakeRecordedBeeps().empty());
  EXPECT_EQ(data->edit.changeCount, changes);

  handler.resetSelectionToCaret(data);
  EXPECT_EQ(handler.hasSelection(data), 1);
  EXPECT_EQ(handler.dropHere(data, kDropMove), 1) << "its own field";
  EXPECT_EQ(data->edit.changeCount, changes);
  // With the selection in another field, the drop no longer comes from the edited field itself.
  data->edit.selectionField = 3;
  EXPECT_EQ(handler.dropHere(data, kDropMove), 0) << "another field";

  // The permissions count for kind -1 alone: a picture field may be dropped with none set, while a
  // text field is refused although a picture could be pasted.
  const struct {
    int sourceKind;
    std::uint32_t keys;
    std::uint32_t permissions;
    int effect;
  } drops[] = {
      {-1, 0, kPastePicture, kDropCopy},
      {-1, kDragKeyShift, kPastePicture, kDropMove},
      {-1, 0, kPasteText, kDropNone},
      {kFieldKindPicture, 0, 0, kDropMove},
      {kFieldKindPicture, kDragKeyControl, 0, kDropCopy},
      {kFieldKindText, 0, kPastePicture, kDropNone},
  };
  for (const auto& row : drops) {
    SetPastePermissions(row.permissions);
    EXPECT_EQ(handler.queryDrop(data, row.sourceKind, row.keys), row.effect)
        << row.sourceKind << " " << row.keys;
  }
  // The permissions are kept outside the fixture, so the last row's value is cleared here.
  SetPastePermissions(0);
  EXPECT_EQ(handler.commandState(data, 820), 16466u);
  EXPECT_EQ(handler.commandState(data, 834), 16447u);
  // This state needs the earlier checks to pass: no macro being recorded, no protection by the
  // layout, and an edit that is neither read-only nor fixed.
  EXPECT_EQ(handler.commandState(data, 841), 0x8000u);
}

}  // namespace
}  // namespace norvane::windows::edit_test
