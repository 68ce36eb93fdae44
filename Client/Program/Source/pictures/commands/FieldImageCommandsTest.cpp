/*
 * Runs the picture commands against a record whose field starts with one stored 5 x 3 picture,
 * using a JPEG and a PNG written to the temporary folder for each test. Results are read from the
 * sizes in the working list, the message boxes raised and the macro statements recorded. Dialog
 * tests queue the user's answer before opening the dialog. Clipboard tests empty the clipboard
 * first, because its contents outlive a single test.
 */
#include "Client/Program/Source/pictures/commands/FieldImageCommands.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/commands/FieldImageInserter.h"
#include "Client/Program/Source/pictures/commands/PictureCommandsTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using picturecommandstest::PictureFieldRecord;

constexpr int kField = 3;

class FieldImageCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    folder_ = testing::TempDir();
    jpeg_ = folder_ + "read-one.jpg";
    png_ = folder_ + "read-two.png";
    // The three pictures differ in size, so sizes() shows which picture stands at which position:
    // 5 x 3 stored, 40 x 30 from the JPEG, 17 x 9 from the PNG.
    picturecommandstest::WriteJpegFile(jpeg_, 40, 30);
    picturecommandstest::WritePngFile(png_, 17, 9);
    // A stored picture of 5 x 3 (new ones give no DIB to copy).
    fixture_.hold(kField, {picturetest::SerializedPicture(picturetest::Serialized(
                              picturetest::Description(5, 3, 1, 1, 5, 3), {{0}, {4}}))});
  }
  void TearDown() override {
    std::remove(jpeg_.c_str());
    std::remove(png_.c_str());
  }
  selection::RECHDR* record() { return &fixture_.record; }
  // Asks for the list again on each call, the same way the commands do, so the checks see what the
  // commands edited.
  fieldobjects::FieldObjectList* working() {
    return fieldobjects::GetFieldObjectsForEdit(record(), kField);
  }
  // The sizes of the working list's pictures, in order.
  std::vector<std::pair<int, int>> sizes() {
    std::vector<std::pair<int, int>> out;
    for (fieldobjects::FieldObject* object : working()->items) {
      out.emplace_back(object->picture()->width(), object->picture()->height());
    }
    return out;
  }

  uitest::LibraryStrings strings_;
  uitest::RecordingBoxes boxes_;
  // Declared before installed_, which holds its address: members are destroyed in reverse order,
  // so the recorder outlives its installation.
  picturecommandstest::StatementRecorder recorder_;
  ScopedNeighbour<MacroRecorder> installed_{&recorder_};
  PictureFieldRecord fixture_;
  std::string folder_, jpeg_, png_;
};

TEST_F(FieldImageCommandsTest, FilesReadGoToTheEndOfTheWorkingListAndAreRecorded) {
  FieldImageInserter inserter(working(), record(), kField);
  // CR LF between the paths and an LF after the last one: the empty pieces these leave are passed
  // over, so exactly two files are read.
  InsertImageFileList(jpeg_ + "\r\n" + png_ + "\n", &inserter);
  EXPECT_EQ(inserter.count(), 2);
  const std::vector<std::pair<int, int>> expected{{5, 3}, {40, 30}, {17, 9}};
  EXPECT_EQ(sizes(), expected);
  EXPECT_EQ(recorder_.statements, "ActiveRecord.Images.ReadFromFile \"" + jpeg_ +
                                      "\"\nActiveRecord.Images.ReadFromFile \"" + png_ + "\"\n");
  EXPECT_TRUE(boxes_.boxes().empty());
  // Each new picture was coded for storage as it arrived.
  EXPECT_TRUE(working()->items[1]->picture()->tilesBuilt());
  EXPECT_TRUE(working()->items[2]->picture()->tilesBuilt());
  // The stored list stays as it was until the edit is committed.
  EXPECT_EQ(fieldobjects::FindFieldObjectEntry(record(), kField)->stored->count(), 1);
}

TEST_F(FieldImageCommandsTest, AFileThatIsNoPictureIsReportedAndEndsTheWalk) {
  const std::string text = folder_ + "not-a-picture.txt";
  {
    std::FILE* file = std::fopen(text.c_str(), "wb");
    std::fputs("just words", file);
    std::fclose(file);
  }
  FieldImageInserter inserter(working(), record(), kField);
  // The good PNG comes second, so a count of 0 shows that the walk stopped at the text file
  // instead of going on.
  InsertImageFileList(text + "\n" + png_, &inserter);
  EXPECT_EQ(inserter.count(), 0);
  EXPECT_EQ(working()->count(), 1);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].textW,
            u"The file \"" + Utf8ToUtf16(text) + u"\" is in an unrecognisable format.");
  EXPECT_TRUE(recorder_.statements.empty());
  std::remove(text.c_str());
}

TEST_F(FieldImageCommandsTest, APathWithNoRoomIsPassedOverAndTheNextOneRead) {
  // PATH_MAX letters plus the folder and extension exceed the limit whatever the temporary folder
  // is. Unlike an unreadable file, such a path raises no box and does not end the walk.
  const std::string tooLong = folder_ + std::string(PATH_MAX, 'a') + ".png";
  FieldImageInserter inserter(working(), record(), kField);
  InsertImageFileList(tooLong + "\n" + png_, &inserter);
  EXPECT_EQ(inserter.count(), 1);
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST(ChosenFileList, OnePathStandsAloneAndSeveralNamesFollowTheirFolder) {
  struct Case {
    const char* name;
    std::u16string result;
    std::string list;
  };
  // The lengths are given because the texts hold zeros, at which a plain literal would be cut. The
  // second case counts 5 + 1 + 5 + 1 + 5 + 2 = 19 units. The last case has no zero within its
  // size, so only the size ends it.
  const Case cases[] = {
      {"one path", std::u16string(u"/data/a.png\0\0", 13), "/data/a.png"},
      {"folder and names", std::u16string(u"/data\0a.png\0b.jpg\0\0", 19),
       "/data/a.png\n/data/b.jpg"},
      {"the root", std::u16string(u"/\0a.png\0b.jpg\0\0", 15), "/a.png\n/b.jpg"},
      {"nothing", std::u16string(u"\0\0", 2), ""},
      {"no final zero", u"/data/c.gif", "/data/c.gif"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChosenFileList(c.result.data(), c.result.size()), c.list) << c.name;
  }
}

TEST_F(FieldImageCommandsTest, TheOpenDialogReadsEveryFileChosen) {
  // Queued before the call because the dialog blocks until it is answered; the timer fires once
  // the dialog's own event loop is running.
  QTimer::singleShot(0, [this] {
    FileDialogChoose({Utf8ToUtf16(jpeg_), Utf8ToUtf16(png_)});
    FileDialogPress(kIdOk);
  });
  EXPECT_EQ(ReadImagesIntoField(0, record(), kField), 2);
  EXPECT_EQ(working()->count(), 3);

  QTimer::singleShot(0, [] { FileDialogPress(kIdCancel); });
  EXPECT_EQ(ReadImagesIntoField(0, record(), kField), 0);
  // Still the stored picture and the two read before: cancelling adds nothing.
  EXPECT_EQ(working()->count(), 3);
}

// A customised button's picture: one file, whole, as a packed DIB of its
// own size; nothing for a file no handler reads or a cancelled dialog.
TEST_F(FieldImageCommandsTest, OneFileChosenIsReadAsAPackedDib) {
  const std::string text = folder_ + "no-picture.txt";
  {
    std::FILE* file = std::fopen(text.c_str(), "wb");
    std::fputs("just words", file);
    std::fclose(file);
  }
  // An empty path stands for pressing Cancel; any other path is chosen and confirmed with OK.
  const auto readChoosing = [](const std::string& path) {
    QTimer::singleShot(0, [path] {
      if (!path.empty()) FileDialogChoose({Utf8ToUtf16(path)});
      FileDialogPress(path.empty() ? kIdCancel : kIdOk);
    });
    return ReadPictureFileAsDib(0);
  };
  HGLOBAL dib = readChoosing(png_);
  ASSERT_NE(dib, nullptr);
  // 40 bytes is the size of a BITMAPINFOHEADER, whose width lies at offset 4 and height at offset
  // 8.
  ASSERT_GE(GlobalSize(dib), 40u);
  const auto* header = static_cast<const std::uint8_t*>(GlobalLock(dib));
  std::int32_t width = 0, height = 0;
  std::memcpy(&width, header + 4, 4);
  std::memcpy(&height, header + 8, 4);
  GlobalUnlock(dib);
  GlobalFree(dib);
  EXPECT_EQ(width, 17);
  // A DIB stored top-down has a negative height, so either row order is accepted.
  EXPECT_EQ(height < 0 ? -height : height, 9);
  EXPECT_EQ(readChoosing(text), nullptr);
  EXPECT_EQ(readChoosing(""), nullptr);
  // Nothing is recorded for a macro: the picture is no record's.
  EXPECT_TRUE(recorder_.statements.empty());
  std::remove(text.c_str());
}

TEST_F(FieldImageCommandsTest, APictureJustReadIsCopiedAsItWasCoded) {
  FieldImageInserter inserter(working(), record(), kField);
  InsertImageFileList(png_, &inserter);
  ASSERT_EQ(inserter.count(), 1);
  // With the clipboard emptied, the picture pasted below can only come from this test's own copy.
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
  // Position 1 is the PNG just read, as the fixture's stored picture holds position 0.
  EXPECT_EQ(CopyFieldImage(0, record(), kField, 1, true, true), 1);
  EXPECT_TRUE(fieldobjects::IsFieldObjectRemoved(record(), kField, 1));
  EXPECT_EQ(PasteImage(record(), kField), 1);
  // The cut picture is still listed, since cutting only marks it; the pasted one follows as a
  // third entry.
  const std::vector<std::pair<int, int>> expected{{5, 3}, {17, 9}, {17, 9}};
  EXPECT_EQ(sizes(), expected);
  EXPECT_TRUE(boxes_.boxes().empty());
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
}

TEST_F(FieldImageCommandsTest, CutCopiesAndMarksRemovedAndDeleteTogglesTheMark) {
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
  EXPECT_EQ(CopyFieldImage(0, record(), kField, 0, false, false), 1);  // possible
  // Asking whether a copy is possible must not touch the clipboard, which was emptied above.
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_EQ(CopyFieldImage(0, record(), kField, 0, true, true), 1);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_TRUE(fieldobjects::IsFieldObjectRemoved(record(), kField, 0));
  // A picture marked removed is neither copied nor cut again.
  EXPECT_EQ(CopyFieldImage(0, record(), kField, 0, false, false), 0);
  // Returning 0 before the toggle matters here: a second cut that reached it would clear the mark
  // again.
  EXPECT_EQ(CopyFieldImage(0, record(), kField, 0, true, true), 0);
  EXPECT_TRUE(fieldobjects::IsFieldObjectRemoved(record(), kField, 0));

  // Pasting what was cut puts a new picture of its size at the end.
  EXPECT_EQ(PasteImage(record(), kField), 1);
  const std::vector<std::pair<int, int>> expected{{5, 3}, {5, 3}};
  EXPECT_EQ(sizes(), expected);
  EXPECT_FALSE(fieldobjects::IsFieldObjectRemoved(record(), kField, 1));

  // One call for each direction: position 0 was marked by the cut and becomes unmarked, while the
  // pasted picture at position 1 becomes marked.
  ToggleImageRemoved(record(), kField, 0);
  EXPECT_FALSE(fieldobjects::IsFieldObjectRemoved(record(), kField, 0));
  ToggleImageRemoved(record(), kField, 1);
  EXPECT_TRUE(fieldobjects::IsFieldObjectRemoved(record(), kField, 1));
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
  EXPECT_EQ(PasteImage(record(), kField), 0);  // nothing there to paste
  // Both pictures are still counted although one is marked, because the mark takes nothing out of
  // the working list.
  EXPECT_EQ(working()->count(), 2);
}

}  // namespace
}  // namespace norvane
