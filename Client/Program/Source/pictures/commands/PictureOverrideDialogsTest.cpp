/*
 * Drives the two override dialogs through the commands that open them and checks what the picture
 * holds afterwards. The fixture puts one new picture in a field, and a zero-delay timer plays the
 * user once the modal dialog is running its message loop. Inside that callback the tests press
 * controls by id and copy texts and states into locals, which they compare after the command has
 * returned. Later runs in a test start from the override the earlier ones left on the picture, so
 * their order matters.
 */
#include "Client/Program/Source/pictures/commands/PictureOverrideDialogs.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <functional>
#include <string>

#include "Client/Program/Source/pictures/ImageSourceSettings.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/commands/PictureCommandsTestSupport.h"
#include "Client/Program/Source/pictures/commands/PicturePreprocessing.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr int kOverriddenField = 2;
constexpr const char* kSource = "Scan\\Override";

// Settings are reached through static calls, not through the fixture, so each test first sets the
// saved values of kSource that its dialog is to offer.
class OverrideDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
  // A new 12 x 8 photograph of 96 dpi as the field's only picture.
  RIMAGE* hold() {
    // Class 3 counts as a picture kind, so the commands look up the saved values under the picture
    // flag; the tests pass true to the setters to match.
    RIMAGE* picture = picturecommandstest::NewRampPicture(12, 8, 3, kSource);
    EXPECT_EQ(picture->applyChanges(), 1);
    fixture_.hold(kOverriddenField, {picture});
    return picture;
  }
  // Runs the command, the user's part played by act on the dialog.
  int run(std::uint32_t command, const std::function<void(WindowHandle)>& act) {
    bool shown = false;
    // RunPreprocessCommand blocks until the dialog closes, so the user's part must be queued
    // before it. The timer fires from the dialog's own loop, and act has to end the dialog or the
    // command does not return.
    QTimer::singleShot(0, [&] {
      const WindowHandle dialog = RunningOverrideDialog();
      shown = dialog != 0;
      if (dialog != 0) act(dialog);
    });
    const int result = RunPreprocessCommand(0, command, &fixture_.record, kOverriddenField, 0);
    EXPECT_TRUE(shown) << "no dialog came up";
    // The handle must be back to 0 once the command returns, or a later run could take a dead
    // dialog for its own.
    EXPECT_EQ(RunningOverrideDialog(), 0u);
    return result;
  }
  void TearDown() override { ImageSourceSettings::save(); }

  picturecommandstest::PictureFieldRecord fixture_;
};

void Command(WindowHandle dialog, int id, std::uint32_t code = 0) {
  SendMessage(dialog, kMsgCommand, MakeWParam(static_cast<std::uint32_t>(id), code),
              static_cast<LParam>(GetDlgItem(dialog, id)));
}
// Types text into an edit as the user does.
void Type(WindowHandle dialog, int edit, const std::u16string& text) {
  SetDlgItemText(dialog, edit, text);
  // The notice is sent by hand so the dialog has reacted, for example by filling the other edit,
  // before the test reads it back.
  Command(dialog, edit, kEnChange);
}
// Clicks one button of a group of check boxes or radios.
void Click(WindowHandle dialog, int id, std::initializer_list<int> others = {}) {
  // Without others the control is a check box and toggles; with others it is a radio, which is set
  // whatever its state was while the rest of its group is cleared.
  const bool on = SendMessage(GetDlgItem(dialog, id), kBmGetCheck, 0, 0) == 0 || others.size() > 0;
  SendMessage(GetDlgItem(dialog, id), kBmSetCheck, on ? 1 : 0, 0);
  for (const int other : others) SendMessage(GetDlgItem(dialog, other), kBmSetCheck, 0, 0);
  Command(dialog, id);
}
bool Enabled(WindowHandle dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }

TEST_F(OverrideDialogsTest, TheResolutionDialogShowsTheClaimAndSetsOrClearsTheOverride) {
  RIMAGE* picture = hold();
  // Saved as 1200 quarter dots, which the dialog shows as 300.
  ImageSourceSettings::setResolution(kSource, true, 4 * 300, 4 * 300);
  std::u16string claimed;
  bool editsOff = false, savedOn = false;
  std::u16string savedAcross, followed;
  EXPECT_EQ(run(kOverrideResolutionCommand,
                [&](WindowHandle d) {
                  claimed = GetDlgItemText(d, 1109) + u"|" + GetDlgItemText(d, 1110);
                  // The picture has no override yet, so the check box starts off, and the edits
                  // and Use Saved stay disabled until it is clicked.
                  editsOff = !Enabled(d, 1103) && !Enabled(d, 1104) && !Enabled(d, 1012);
                  Click(d, 1102);
                  savedOn = Enabled(d, 1012) && Enabled(d, 1103);
                  Command(d, 1012);
                  savedAcross = GetDlgItemText(d, 1103) + u"," + GetDlgItemText(d, 1104);
                  // Typing across also fills the down edit, so 150 gives 150,150. The down edit
                  // typed afterwards leaves the first alone, which is how 150 by 200 comes about.
                  Type(d, 1103, u"150");
                  followed = GetDlgItemText(d, 1104);
                  Type(d, 1104, u"200");
                  Command(d, kIdOk);
                }),
            kPictureChanged);
  EXPECT_EQ(claimed, u"96 dots per inch horizontally|96 dots per inch vertically");
  EXPECT_TRUE(editsOff);
  EXPECT_TRUE(savedOn);
  EXPECT_EQ(savedAcross, u"300,300");
  EXPECT_EQ(followed, u"150");
  int x = 0, y = 0;
  picture->getResolution(&x, &y);
  EXPECT_EQ(x, 4 * 150);
  EXPECT_EQ(y, 4 * 200);

  // Shown again with the override; 10 dots across clears both.
  std::u16string shown;
  EXPECT_EQ(run(kOverrideResolutionCommand,
                [&](WindowHandle d) {
                  shown = GetDlgItemText(d, 1103) + u"," + GetDlgItemText(d, 1104);
                  // 10 dots are 40 quarter dots, below the limit of 80, so ApplyResolutionOverride
                  // clears the pair even though 300 alone would pass.
                  Type(d, 1103, u"10");
                  Type(d, 1104, u"300");
                  Command(d, kIdOk);
                }),
            kPictureChanged);
  EXPECT_EQ(shown, u"150,200");
  picture->getResolution(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);

  // Cancel changes nothing.
  ASSERT_EQ(picture->setResolution(4 * 72, 4 * 72), 1);
  // An override is set beforehand so that there is something to lose: the box is switched off, but
  // Cancel makes the command return before any setter is called.
  EXPECT_EQ(run(kOverrideResolutionCommand,
                [&](WindowHandle d) {
                  Click(d, 1102);  // off
                  Command(d, kIdCancel);
                }),
            kPictureUnchanged);
  picture->getResolution(&x, &y);
  EXPECT_EQ(x, 4 * 72);
}

TEST_F(OverrideDialogsTest, TheSizeDialogShowsTheNewSizeOfTheChosenSide) {
  RIMAGE* picture = hold();
  ImageSourceSettings::setOverrideSize(kSource, true, 36);
  std::u16string original, byWidth;
  bool keptQuietly = false, onlyWidth = false;
  EXPECT_EQ(run(kOverrideSizeCommand,
                [&](WindowHandle d) {
                  original = GetDlgItemText(d, 1112);
                  // With no pending size the new-size line is hidden and both edits are off, yet
                  // Use Saved is enabled because the source has 36 saved.
                  keptQuietly = !IsWindowVisible(GetDlgItem(d, 1034)) && !Enabled(d, 1103) &&
                                !Enabled(d, 1104) && Enabled(d, 1012);
                  Click(d, 1114, {1111, 1113});
                  onlyWidth = Enabled(d, 1103) && !Enabled(d, 1104);
                  Type(d, 1103, u"24");
                  byWidth = GetDlgItemText(d, 1034);
                  Command(d, kIdOk);
                }),
            kPictureChanged);
  EXPECT_EQ(original, u"The original size of this image is 12 × 8 pixels.");
  EXPECT_TRUE(keptQuietly);
  EXPECT_TRUE(onlyWidth);
  // The other side keeps the proportions: 8 * 24 / 12 = 16.
  EXPECT_EQ(byWidth, u"(the new size of this image will be 24 × 16 pixels)");
  EXPECT_EQ(picture->getNewSize(), 24);

  std::u16string shown, byHeight;
  EXPECT_EQ(run(kOverrideSizeCommand,
                [&](WindowHandle d) {
                  shown = GetDlgItemText(d, 1103);
                  Click(d, 1113, {1111, 1114});
                  Type(d, 1104, u"4");
                  byHeight = GetDlgItemText(d, 1034);
                  Command(d, kIdOk);
                }),
            kPictureChanged);
  EXPECT_EQ(shown, u"24");
  // From the height the width follows as 12 * 4 / 8 = 6, and the choice is stored as -4 because
  // negative sizes mean a height.
  EXPECT_EQ(byHeight, u"(the new size of this image will be 6 × 4 pixels)");
  EXPECT_EQ(picture->getNewSize(), -4);

  // Use Saved takes the source's width; Keep then drops any new size.
  std::u16string saved;
  EXPECT_EQ(run(kOverrideSizeCommand,
                [&](WindowHandle d) {
                  Command(d, 1012);
                  saved = GetDlgItemText(d, 1103);
                  // The 36 is still in the width edit when Keep is chosen, so the 0 below shows
                  // that the radio decides and not the text left in an edit.
                  Click(d, 1111, {1113, 1114});
                  Command(d, kIdOk);
                }),
            kPictureChanged);
  EXPECT_EQ(saved, u"36");
  EXPECT_EQ(picture->getNewSize(), 0);
}

}  // namespace
}  // namespace norvane
