/*
 * Checks how the pictures of a field end up as files: the names they get, the formats, the range
 * chosen and what happens on failure or Cancel. Two plain tests cover the name and range helpers
 * without any window. The others use a fixture that puts coded pictures into a record, runs the
 * writing into a folder of its own and compares the sorted file names and the recorded message
 * boxes. Where a dialog blocks the call, a timer set beforehand acts as the user from inside the
 * dialog's event loop.
 */
#include "Client/Program/Source/pictures/commands/FieldImageWriting.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/commands/ImageRunProgress.h"
#include "Client/Program/Source/pictures/commands/PictureCommandsTestSupport.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using picturecommandstest::NewRampPicture;
using picturecommandstest::PictureFieldRecord;

constexpr int kWrittenField = 2;
constexpr int kPhotographic = 3;
constexpr int kDocument = 1;

TEST(NumberedImageNames, TheNumberBeforeTheExtensionIsKeptOnlyWhenItCanCountThemAll) {
  struct Case {
    const char* name;
    int count;
    const char* first;
    const char* afterNext;
  };
  // Only as many digits as count has are looked at. For scan09 and 2 files that is the single 9,
  // and 9 + 1 needs a second digit, so a 1 is inserted. For scan19 and 11 files it is 19, and 19 +
  // 10 = 29 still fits.
  const Case cases[] = {
      {"scan.jpg", 12, "scan01.jpg", "scan02.jpg"},
      {"scan05.jpg", 12, "scan05.jpg", "scan06.jpg"},   // 05 + 11 fits two digits
      {"scan8.jpg", 3, "scan81.jpg", "scan82.jpg"},     // 8 + 2 would need another
      {"scan09.jpg", 2, "scan091.jpg", "scan092.jpg"},  // two count on one digit only
      {"scan19.jpg", 11, "scan19.jpg", "scan20.jpg"},   // the carry stays inside two
      {"scan.jpg", 1, "scan.jpg", "scan.jpg"},
      {"/a.b/scan", 2, "/a.b/scan1", "/a.b/scan2"},  // a dot of the folder is no extension
      {"p.jpg", 100, "p001.jpg", "p002.jpg"},
  };
  for (const Case& c : cases) {
    std::string first;
    ASSERT_TRUE(FirstNumberedName(c.name, c.count, &first)) << c.name;
    EXPECT_EQ(first, c.first) << c.name << " x " << c.count;
    NextNumberedName(&first);
    EXPECT_EQ(first, c.afterNext) << c.name << " x " << c.count;
  }
  std::string first = "kept";
  // The slash, the PATH_MAX - 4 letters and the extension already make PATH_MAX + 1 characters
  // before a digit is inserted. The refusal must leave the caller's string as it was.
  EXPECT_FALSE(FirstNumberedName("/" + std::string(PATH_MAX - 4, 'n') + ".jpg", 12, &first));
  EXPECT_EQ(first, "kept");
}

TEST(ImageRangeBoxes, TheRangeIsCheckedAgainstTheCount) {
  struct Case {
    const char* name;
    std::u16string from, to;
    std::uint32_t refusal;
    int first, last;
  };
  // All cases run against 5 pictures. With both boxes empty From counts as 1 and To as 0, hence
  // the refusal. A From above 5 is refused, while a To above 5 is cut to 5. A refusal leaves first
  // and last at the 0 they started with.
  const Case cases[] = {
      {"an empty to box", u"2", u"", kToBelowFromText, 0, 0},
      {"both empty", u"", u"", kToBelowFromText, 0, 0},
      {"from past n", u"6", u"9", kFromOutOfRangeText, 0, 0},
      {"to before from", u"4", u"3", kToBelowFromText, 0, 0},
      {"from below 1 and to past n", u"0", u"9", 0, 1, 5},
      {"within", u" 2", u"3", 0, 2, 3},
      {"words", u"two", u"5", 0, 1, 5},
  };
  for (const Case& c : cases) {
    int first = 0, last = 0;
    EXPECT_EQ(CheckImageRange(c.from, c.to, 5, &first, &last), c.refusal) << c.name;
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
  }
}

// The folder carries the test's name, so tests do not see each other's files, and it is emptied
// before and removed after each test.
class FieldImageWritingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    folder_ = testing::TempDir() + "write-images-" +
              testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // n coded pictures, of the classes given in turn.
  void holdPictures(int n, std::vector<int> classes) {
    std::vector<RIMAGE*> pictures;
    for (int i = 0; i < n; ++i) {
      // The class list is used in rotation: four pictures with {3, 1} become 3, 1, 3, 1. Each
      // picture is one pixel wider than the one before.
      RIMAGE* picture =
          NewRampPicture(6 + i, 4, classes[static_cast<std::size_t>(i) % classes.size()]);
      ASSERT_EQ(picture->applyChanges(), 1);
      pictures.push_back(picture);
    }
    // The record takes over the references, so the pictures are not released here.
    fixture_.hold(kWrittenField, pictures);
  }
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<std::string> Names(const char* stem, int from, int to, int width,
                                        const char* extension) {
    std::vector<std::string> names;
    for (int i = from; i <= to; ++i) {
      std::string number = std::to_string(i);
      // The max keeps a number longer than width from giving a negative count, which would turn
      // into a huge size_t. With width 2, 5 becomes 05 and 16 stays as it is.
      number.insert(0, static_cast<std::size_t>(std::max(0, width - int(number.size()))), '0');
      names.push_back(stem + number + extension);
    }
    return names;
  }

  uitest::LibraryStrings strings_;
  uitest::RecordingBoxes boxes_;
  PictureFieldRecord fixture_;
  std::string folder_;
};

TEST_F(FieldImageWritingTest, SeveralPicturesAreNumberedFromTheNameChosen) {
  holdPictures(12, {kPhotographic});
  struct Case {
    const char* name;
    int count;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"scan.jpg", 12, Names("scan", 1, 12, 2, ".jpg")},
      {"scan05.jpg", 12, Names("scan", 5, 16, 2, ".jpg")},
      {"scan8.jpg", 3, Names("scan8", 1, 3, 1, ".jpg")},
  };
  // The folder is emptied for each case, otherwise files of the case before would show up in the
  // list. The last position is 0-based, so 12 pictures are 0 to 11.
  for (const Case& c : cases) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    EXPECT_TRUE(
        WriteFieldImages(0, &fixture_.record, kWrittenField, 0, c.count - 1, folder_ + c.name));
    EXPECT_EQ(written(), c.files) << c.name;
  }
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(FieldImageWritingTest, CancelInTheProgressDialogStopsTheWriting) {
  holdPictures(12, {kPhotographic});
  // Cancel is pressed once the first file is there.
  std::size_t pressedAt = 0;
  QTimer presser;
  QObject::connect(&presser, &QTimer::timeout, [&] {
    const WindowHandle progress = ImageRunProgress::running();
    // The timer fires again and again, so pressedAt also serves as the mark that Cancel was
    // already sent. Its value is the number of files there just before the press.
    if (pressedAt != 0 || progress == 0 || written().empty()) return;
    pressedAt = written().size();
    SendMessage(progress, kMsgCommand, MakeWParam(kIdCancel, kBnClicked),
                static_cast<LParam>(GetDlgItem(progress, kIdCancel)));
  });
  presser.start(0);
  // Stopping on Cancel is not a failure: the call still returns true and shows no message.
  EXPECT_TRUE(WriteFieldImages(0, &fixture_.record, kWrittenField, 0, 11, folder_ + "scan.jpg"));
  presser.stop();
  ASSERT_GT(pressedAt, 0u) << "the progress dialog was never there to cancel";
  EXPECT_LT(written().size(), 12u);
  // The picture being written when Cancel arrives may still be finished, but none after it.
  EXPECT_LE(written().size(), pressedAt + 1);
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(ImageRunProgress::running(), 0u);
}

TEST_F(FieldImageWritingTest, ACompressedNameWritesPhotographsAsJpegAndDocumentsAsGif) {
  holdPictures(4, {kPhotographic, kDocument});
  ASSERT_TRUE(
      IsPhotographicForWriting(fieldobjects::GetFieldImage(&fixture_.record, kWrittenField, 0)));
  EXPECT_FALSE(
      IsPhotographicForWriting(fieldobjects::GetFieldImage(&fixture_.record, kWrittenField, 1)));
  // A JPEG or GIF name asks for compression in general, and each picture's class then picks its
  // own format. Only the first file keeps the spelling .jpeg, as it fits that picture; the third
  // gets .jpg.
  EXPECT_TRUE(WriteFieldImages(0, &fixture_.record, kWrittenField, 0, 3, folder_ + "mixed.jpeg"));
  EXPECT_EQ(written(),
            (std::vector<std::string>{"mixed1.jpeg", "mixed2.gif", "mixed3.jpg", "mixed4.gif"}));
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  // The first picture is photographic, so even the first file leaves the .gif that was chosen.
  EXPECT_TRUE(WriteFieldImages(0, &fixture_.record, kWrittenField, 0, 1, folder_ + "plain.gif"));
  EXPECT_EQ(written(), (std::vector<std::string>{"plain1.jpg", "plain2.gif"}));
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  // PNG is not one of the compressed formats, so both classes fall back to BMP. Positions 1 and 2
  // are written, yet the numbers start at 1.
  EXPECT_TRUE(WriteFieldImages(0, &fixture_.record, kWrittenField, 1, 2, folder_ + "flat.png"));
  EXPECT_EQ(written(), (std::vector<std::string>{"flat1.bmp", "flat2.bmp"}));
}

TEST_F(FieldImageWritingTest, AFailedWriteNamesTheFile) {
  holdPictures(2, {kPhotographic});
  const std::string missing = folder_ + "no-such-folder/one.jpg";
  EXPECT_FALSE(WriteFieldImages(0, &fixture_.record, kWrittenField, 0, 0, missing));
  // This name fails by its length, the one before by its missing folder. Both must put up a box
  // that begins with the file's path.
  const std::string tooLong = folder_ + std::string(PATH_MAX, 'n') + ".jpg";
  EXPECT_FALSE(WriteFieldImages(0, &fixture_.record, kWrittenField, 0, 1, tooLong));
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  EXPECT_EQ(boxes_.boxes()[0].textW,
            Utf8ToUtf16(missing) + u"\r\n\r\nCould not write the image to this file.");
  EXPECT_EQ(boxes_.boxes()[0].captionW, u"Save Image To File");
  EXPECT_EQ(boxes_.boxes()[0].style, kMbIconHand | kMbTaskModal);
  EXPECT_EQ(boxes_.boxes()[1].textW.substr(0, folder_.size()), Utf8ToUtf16(folder_));
  EXPECT_TRUE(written().empty());
}

TEST_F(FieldImageWritingTest, TheNameChosenSetsTheFormatOfTheFirstPicturesClassOnly) {
  holdPictures(1, {kPhotographic});
  WriteImageSettings before;
  // Both settings start as compressed, so the test can tell the one that changes from the one that
  // must stay.
  before.documentsAsGif = true;
  before.picturesAsJpeg = true;
  before.write();
  const std::string chosen = folder_ + "flat.bmp";
  // The save call does not return until its dialog closes, so the answer has to be queued first.
  // It runs once the dialog's loop handles events.
  QTimer::singleShot(0, [&chosen] {
    FileDialogChoose({Utf8ToUtf16(chosen)});
    FileDialogPress(kIdOk);
  });
  WriteImagesToFiles(0, &fixture_.record, kWrittenField, 0, true);
  EXPECT_EQ(written(), std::vector<std::string>{"flat.bmp"});
  const WriteImageSettings after = WriteImageSettings::read();
  EXPECT_FALSE(after.picturesAsJpeg);
  EXPECT_TRUE(after.documentsAsGif);
  // folder_ ends in a slash, so its parent_path is the same folder without the slash, the form the
  // stored directory is compared in.
  EXPECT_EQ(fs::path(Utf16ToUtf8(after.directory)), fs::path(folder_).parent_path());
  char text[16] = {};
  GetRegistryString("Write Image", "Picture Format", "", text, sizeof text);
  EXPECT_STREQ(text, "BMP");
}

TEST_F(FieldImageWritingTest, TheWhichImagesPanelChoosesTheRangeAndRefusesABadOne) {
  holdPictures(4, {kPhotographic});
  const std::string chosen = folder_ + "set.jpg";
  std::u16string all, selection;
  // The flags start at the opposite of what is expected, so the test also fails if the queued
  // steps never run.
  bool selectionEnabled = true, stayed = false;
  QTimer::singleShot(0, [&] {
    const WindowHandle panel = WhichImagesPanelWindow();
    ASSERT_NE(panel, 0u);
    all = GetDlgItemText(panel, 108);
    selection = GetDlgItemText(panel, 1057);
    selectionEnabled = IsWindowEnabled(GetDlgItem(panel, 1057));
    EXPECT_EQ(GetDlgItemText(panel, 109), u"2");  // the picture at the position
    FileDialogChoose({Utf8ToUtf16(chosen)});
    SetDlgItemText(panel, 109, u"3");
    // An empty To box reads as 0, which is below the From of 3. The first OK must therefore show
    // the message and leave the dialog open for a second try.
    SetDlgItemText(panel, 1153, u"");
    FileDialogPress(kIdOk);
    stayed = RunningFileDialog() != 0;
    SetDlgItemText(panel, 1153, u"4");
    FileDialogPress(kIdOk);
  });
  WriteImagesToFiles(0, &fixture_.record, kWrittenField, 1, false);
  EXPECT_EQ(all, u"&All (4)");
  EXPECT_EQ(selection, u"&Selection (0)");
  EXPECT_FALSE(selectionEnabled);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, "The 'To' value must not be less than the 'From' value.");
  // Pictures 3 and 4 are written, but the files are numbered by their place in the run, not by
  // their position in the field.
  EXPECT_EQ(written(), (std::vector<std::string>{"set1.jpg", "set2.jpg"}));
  EXPECT_EQ(WhichImagesPanelWindow(), 0u);
}

TEST_F(FieldImageWritingTest, OnePictureOffersNoRangeInTheSaveDialog) {
  holdPictures(1, {kPhotographic});
  bool rangeEnabled = true, fromEnabled = true;
  QTimer::singleShot(0, [&] {
    // The panel is there even for a single picture; only its range controls are disabled. Cancel
    // then leaves the folder empty.
    const WindowHandle panel = WhichImagesPanelWindow();
    ASSERT_NE(panel, 0u);
    rangeEnabled = IsWindowEnabled(GetDlgItem(panel, 1058));
    fromEnabled = IsWindowEnabled(GetDlgItem(panel, 109));
    FileDialogPress(kIdCancel);
  });
  WriteImagesToFiles(0, &fixture_.record, kWrittenField, 0, false);
  EXPECT_FALSE(rangeEnabled);
  EXPECT_FALSE(fromEnabled);
  EXPECT_TRUE(written().empty());
}

}  // namespace
}  // namespace norvane
