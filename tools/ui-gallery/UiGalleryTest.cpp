// ui-gallery run as a user runs it, offscreen, on the layer's compiled
// fixture dialogs.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Platform/testing/TestEnvironment.h"

namespace {

// The arguments are pasted into a shell command as they stand, so callers put their own single
// quotes round paths. Output is thrown away, which leaves the exit code and the written PNG as the
// only things a test can judge.
int runGallery(const std::string& arguments) {
  std::string command = "QT_QPA_PLATFORM=offscreen '" +
                        testing_env::builtProgram("tools/ui-gallery/ui-gallery") + "' " +
                        arguments + " > /dev/null 2>&1";
  int status = std::system(command.c_str());
  // std::system gives a wait status, not an exit code: on Linux an exit code of 2 arrives as 512,
  // and WEXITSTATUS turns it back into 2. The -1 matches none of the codes the tests expect, so an
  // abnormal end cannot pass.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string fixtureRes() {
  return testing_env::builtProgram("Platform/ui/platform_ui_tests_resources/DialogFixture.res");
}

TEST(UiGallery, SavesAPictureOfADialogOfACompiledResourceFile) {
  std::string png = testing_env::makeTempFolder() + "/fixture.png";
  ASSERT_EQ(runGallery("dialog '" + fixtureRes() + "' 100 '" + png + "'"), 0);
  QImage picture(QString::fromStdString(png));
  // QImage reports a missing or undecodable file only by being null, so this is what proves that a
  // PNG was written.
  ASSERT_FALSE(picture.isNull());
  // 180 by 70 dialog units at the fixture font's base units.
  EXPECT_GT(picture.width(), 180);
  EXPECT_GT(picture.height(), 70);
}

TEST(UiGallery, SavesAPictureOfWhatTheDrawingLayerDraws) {
  std::string png = testing_env::makeTempFolder() + "/drawing.png";
  ASSERT_EQ(runGallery("drawing '" + png + "'"), 0);
  QImage picture(QString::fromStdString(png));
  // An assertion rather than an expectation, because the pixel reads below need coordinates inside
  // the picture.
  ASSERT_EQ(picture.size(), QSize(480, 300));
  // The button-face background, and the 4-bit DIB's bright red cell
  // (second row, second of eight, stretched over 260..460 x 218..268).
  EXPECT_EQ(picture.pixel(470, 290) & 0xFFFFFF, 0xF0F0F0u);
  // Eight cells over 200 pixels are 25 wide, so the second covers x 285 to 309 and 297 is about
  // its middle, well clear of blurred cell edges. The mask drops the alpha byte that pixel()
  // returns on top.
  EXPECT_EQ(picture.pixel(260 + 25 + 12, 218 + 37) & 0xFFFFFF, 0xFF0000u);
  // Without a file name the command is refused with 1, the code for malformed arguments.
  EXPECT_EQ(runGallery("drawing"), 1);
}

TEST(UiGallery, SavesAPictureOfTheOwnSheetWithTwelveTabs) {
  std::string png = testing_env::makeTempFolder() + "/sheet.png";
  ASSERT_EQ(runGallery("sheet '" + png + "'"), 0);
  QImage picture(QString::fromStdString(png));
  ASSERT_FALSE(picture.isNull());
  EXPECT_GT(picture.width(), 240);
  EXPECT_GT(picture.height(), 120);
}

TEST(UiGallery, SavesAPictureOfTheBuiltInToolbarItems) {
  std::string png = testing_env::makeTempFolder() + "/toolbar.png";
  ASSERT_EQ(runGallery("toolbar-items '" + png + "'"), 0);
  QImage picture(QString::fromStdString(png));
  ASSERT_EQ(picture.size(), QSize(1020, 460));
  // The colour item, enabled, then disabled as plain button face.
  EXPECT_EQ(picture.pixel(130 + 5, 380 + 5) & 0xFFFFFF, 0x008060u);
  // Same spot in the item 40 pixels lower, so only the enabled state differs between the two
  // reads.
  EXPECT_EQ(picture.pixel(130 + 5, 380 + 40 + 5) & 0xFFFFFF, 0xF0F0F0u);
  // The first viewing button, Open, is no longer plain button face.
  bool drawn = false;
  // One differing pixel in the 32 by 32 area is enough, so the test does not depend on how the
  // icon looks.
  for (int y = 8; y < 40; ++y) {
    for (int x = 120; x < 152; ++x) drawn = drawn || (picture.pixel(x, y) & 0xFFFFFF) != 0xF0F0F0u;
  }
  EXPECT_TRUE(drawn);
}

TEST(UiGallery, SavesAPictureOfAFrameWithThreeCascadedDocuments) {
  std::string png = testing_env::makeTempFolder() + "/mdi.png";
  ASSERT_EQ(runGallery("mdi '" + png + "'"), 0);
  QImage picture(QString::fromStdString(png));
  // Only the frame's size is checked; the cascaded documents inside it are not.
  ASSERT_EQ(picture.size(), QSize(640, 480));
}

TEST(UiGallery, SavesAPictureOfTheValidationWindowOfARefusedSave) {
  std::string png = testing_env::makeTempFolder() + "/validation.png";
  ASSERT_EQ(runGallery("validation '" + png + "'"), 0);
  QImage picture(QString::fromStdString(png));
  ASSERT_FALSE(picture.isNull());
  // 240 by 150 dialog units.
  EXPECT_GT(picture.width(), 240);
  EXPECT_GT(picture.height(), 150);
}

TEST(UiGallery, SavesAPictureOfTheMacroEditorInEachOfItsForms) {
  // The empty option leaves just a trailing space, which the shell drops, so the first pass runs
  // the plain form.
  for (const char* option : {"", "--new", "--rich"}) {
    SCOPED_TRACE(option);
    std::string png = testing_env::makeTempFolder() + "/editor.png";
    ASSERT_EQ(runGallery("macro-editor '" + png + "' " + option), 0);
    QImage picture(QString::fromStdString(png));
    ASSERT_FALSE(picture.isNull());
    // 360 by 222 dialog units.
    EXPECT_GT(picture.width(), 360);
    EXPECT_GT(picture.height(), 222);
  }
}

// Exit code 2 stands for a resource that cannot be read or found, 1 for an argument that is not
// even well formed, such as a dialog number of x.
TEST(UiGallery, BadInputWritesNoPicture) {
  std::string folder = testing_env::makeTempFolder();
  std::string truncated = folder + "/truncated.res";
  {
    std::ifstream in(fixtureRes(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unopened fixture would give an empty string and the subtraction below would wrap round,
    // leaving an empty file instead of one cut short.
    ASSERT_GT(bytes.size(), 100u);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the gallery reads the file.
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() - 9);
  }
  std::string png = folder + "/none.png";
  EXPECT_EQ(runGallery("dialog '" + truncated + "' 100 '" + png + "'"), 2);
  EXPECT_EQ(runGallery("dialog '" + fixtureRes() + "' 999 '" + png + "'"), 2);
  EXPECT_EQ(runGallery("dialog '" + fixtureRes() + "' x '" + png + "'"), 1);
  // All three runs name the same picture, so one look covers them.
  EXPECT_FALSE(std::ifstream(png).good());
}

}  // namespace

namespace {

TEST(UiGallery, ShowsALibraryDialogTranslatedAndLaidOutAgain) {
  const std::string folder = testing_env::makeTempFolder();
  const std::string english = folder + "/english.png", german = folder + "/german.png";
  ASSERT_EQ(runGallery("dialog 10012 '" + english + "'"), 0);
  // The test data folder is joined by literal concatenation, so the macro has to expand to a
  // quoted string.
  ASSERT_EQ(runGallery("dialog 10012 --language '" NORVANE_GALLERY_TESTDATA "/qvxm0407.txt' '" +
                       german + "'"),
            0);
  const QImage before(QString::fromStdString(english)), after(QString::fromStdString(german));
  ASSERT_FALSE(before.isNull());
  ASSERT_FALSE(after.isNull());
  // The longer German button makes the dialog wider.
  EXPECT_GT(after.width(), before.width());
  // Equal height shows that the new layout only widened the dialog.
  EXPECT_EQ(after.height(), before.height());
  // The test writes neither german.txt nor the qvxm0407.txt of the next run, yet the codes differ:
  // an unsuitable file name counts as a bad argument, a suitable name without a file as a failed
  // load.
  EXPECT_EQ(runGallery("dialog 10012 --language '" + folder + "/german.txt' '" + german + "'"), 1);
  EXPECT_EQ(runGallery("dialog 10012 --language '" + folder + "/qvxm0407.txt' '" + german + "'"),
            2);
  EXPECT_EQ(runGallery("dialog 55555 '" + german + "'"), 2);
}

}  // namespace
