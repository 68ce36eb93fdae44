// ui-gallery run as a user runs it, offscreen, on the layer's compiled
// fixture dialogs.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Platform/testing/TestEnvironment.h"

namespace {

int runGallery(const std::string& arguments) {
  std::string command = "QT_QPA_PLATFORM=offscreen '" +
                        testing_env::builtProgram("tools/ui-gallery/ui-gallery") + "' " +
                        arguments + " > /dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string fixtureRes() {
  return testing_env::builtProgram(
      "Platform/ui/platform_ui_tests_resources/DialogFixture.res");
}

TEST(UiGallery, SavesAPictureOfADialogOfACompiledResourceFile) {
  std::string png = testing_env::makeTempFolder() + "/fixture.png";
  ASSERT_EQ(runGallery("dialog '" + fixtureRes() + "' 100 '" + png + "'"), 0);
  QImage picture(QString::fromStdString(png));
  ASSERT_FALSE(picture.isNull());
  // 180 by 70 dialog units at the fixture font's base units.
  EXPECT_GT(picture.width(), 180);
  EXPECT_GT(picture.height(), 70);
}

TEST(UiGallery, BadInputWritesNoPicture) {
  std::string folder = testing_env::makeTempFolder();
  std::string truncated = folder + "/truncated.res";
  {
    std::ifstream in(fixtureRes(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u);
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() - 9);
  }
  std::string png = folder + "/none.png";
  EXPECT_EQ(runGallery("dialog '" + truncated + "' 100 '" + png + "'"), 2);
  EXPECT_EQ(runGallery("dialog '" + fixtureRes() + "' 999 '" + png + "'"), 2);
  EXPECT_EQ(runGallery("dialog '" + fixtureRes() + "' x '" + png + "'"), 1);
  EXPECT_FALSE(std::ifstream(png).good());
}

}  // namespace
