/*
 * These tests build data objects from a list of file URLs, a PNG image or a file group with its
 * contents, and check which pictures come out of them. The objects come from a QMimeData through
 * CreateMimeDataObject or from the clipboard, and the pictures are gathered in a CollectedPictures
 * sink. Return values and sink contents are checked separately, since a file group can deliver
 * pictures while the paste returns 0. The tests that compare trace lines set the global LogMask0
 * for the calls they watch and set it to 1 afterwards.
 */
#include "Client/Program/Source/pictures/PastedPictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/JpegFiles.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/DroppedFiles.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/ui/DataTransfer.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using picturetest::CollectedPictures;

// A 6 x 4 JPEG file's bytes.
std::string SmallJpeg() {
  test::TestDib dib = test::MakeTestDib(6, 4, 24, 0, {});
  ByteBuffer buffer;
  std::size_t length = 0;
  EXPECT_EQ(CompressJpegRegion(&buffer, &length, dib.data(), dib.size(), 0, 0, 6, 4, 75, 0, 0), 1);
  // The string takes the length the compressor reported, not the size of the buffer.
  return std::string(reinterpret_cast<const char*>(buffer.data()), length);
}

std::string PngOf(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Files of a test folder offered as a drop list (text/uri-list, CF_HDROP).
class PastedPicturesTest : public testing::Test {
 protected:
  // Clipboard and data objects belong to the UI thread, so it is made ready before the test body
  // runs.
  void SetUp() override {
    ui_test::EnsureUiThread();
    folder_ = testing_env::makeTempFolder("paste");
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The caller gets a reference of its own and must Release it.
  static IDataObject* DropOf(const std::vector<std::string>& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& path : paths)
      urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
    mime.setUrls(urls);
    return CreateMimeDataObject(mime);
  }

  uitest::LibraryStrings strings_;
  std::string folder_;
};

TEST_F(PastedPicturesTest, ADropReadsItsPictureFilesAndCountsThem) {
  const std::string text = file("notes.txt", "just words");
  const std::string jpeg = file("photo.jpg", SmallJpeg());
  const std::string other = file("more.txt", "other words");
  // The result counts the pictures read, the query only says yes or no. In the last case a text
  // file between two pictures does not end the walk, and a path listed twice is read twice, so the
  // result is 2 while the query stays 1.
  struct Case {
    std::vector<std::string> files;
    int result;
    int query;
  } cases[] = {
      {{text, jpeg}, 1, 1},
      {{text, other}, 0, 0},
      {{jpeg, text, jpeg}, 2, 1},
  };
  for (const Case& c : cases) {
    IDataObject* data = DropOf(c.files);
    ASSERT_NE(data, nullptr);
    CollectedPictures sink;
    EXPECT_EQ(PasteImagesFromDataObject(data, &sink), c.result);
    ASSERT_EQ(sink.pictures.size(), static_cast<std::size_t>(c.result));
    for (RIMAGE* picture : sink.pictures) {
      EXPECT_STREQ(picture->sourceName(), "File\\JPEG");
      EXPECT_EQ(picture->width(), 6);
    }
    // The query comes after the paste on the same object, so pasting has to leave the object's
    // content readable.
    EXPECT_EQ(QueryExtractImage(data), c.query);
    data->Release();
  }
}

TEST_F(PastedPicturesTest, ADropOfTextFilesOnlyTracesThatNothingWasFound) {
  testing_support::TraceCapture trace;
  // Only the bit of category 28 is set, so the captured lines can be compared as a whole with the
  // query's one answer.
  LogMask0 = 1u << 28;
  IDataObject* data = DropOf({file("a.txt", "a"), file("b.txt", "b")});
  EXPECT_EQ(QueryExtractImage(data), 0);
  data->Release();
  LogMask0 = 1;
  EXPECT_EQ(trace.lines(), std::vector<std::string>{"QueryExtractImage: nothing found."});
}

TEST_F(PastedPicturesTest, AnotherProgramsPngOnTheClipboardPastesAsOnePicture) {
  testing_support::TraceCapture trace;
  LogMask0 = 1u << 28;
  // Made with new because the clipboard takes ownership in setMimeData and deletes it later.
  auto* mime = new QMimeData;
  mime->setData("image/png", QByteArray::fromStdString(PngOf(7, 5)));
  QGuiApplication::clipboard()->setMimeData(mime);
  EXPECT_EQ(ZorvQueryPaste(), 1);
  CollectedPictures sink;
  EXPECT_EQ(RIMAGE::paste(&sink), S_OK);
  // Set before the ASSERT below, which leaves the test at once when it fails and would leave the
  // changed mask to later tests.
  LogMask0 = 1;
  ASSERT_EQ(sink.pictures.size(), 1u);
  EXPECT_STREQ(sink.pictures[0]->sourceName(), "Paste");
  EXPECT_EQ(sink.pictures[0]->width(), 7);
  EXPECT_EQ(sink.pictures[0]->height(), 5);
  // A query and a paste both ran, yet one line is expected: the paste adds none of its own to this
  // category.
  EXPECT_EQ(trace.lines(), std::vector<std::string>{"QueryExtractImage: DIB format found."});
  // Text alone gives nothing.
  QGuiApplication::clipboard()->setText("no picture");
  EXPECT_EQ(ZorvQueryPaste(), 0);
  // The sink is the one already used, so a count that is still 1 shows that the failed paste
  // delivered nothing.
  EXPECT_EQ(RIMAGE::paste(&sink), E_FAIL);
  EXPECT_EQ(sink.pictures.size(), 1u);
}

// A wide file-group descriptor of the names.
std::string WideGroup(const std::vector<std::u16string>& names) {
  // The structure itself already declares one descriptor in fgd, so the size counts from the
  // offset of fgd. Two names need that offset plus two descriptors; starting from sizeof would
  // make the block one descriptor too long.
  std::string block(offsetof(FILEGROUPDESCRIPTORW, fgd) + names.size() * sizeof(FILEDESCRIPTORW),
                    '\0');
  const UINT count = static_cast<UINT>(names.size());
  std::memcpy(block.data(), &count, sizeof count);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Zeroed first, so that the copied name, which brings no terminator, is ended by the zeros
    // after it. A name must therefore be shorter than cFileName.
    FILEDESCRIPTORW descriptor{};
    std::copy(names[i].begin(), names[i].end(), descriptor.cFileName);
    std::memcpy(block.data() + offsetof(FILEGROUPDESCRIPTORW, fgd) + i * sizeof descriptor,
                &descriptor, sizeof descriptor);
  }
  return block;
}

TEST_F(PastedPicturesTest, AFileGroupIsReadInMemoryUpToTheFirstFileNoHandlerKnows) {
  const VirtualFileFormats& formats = RegisterVirtualFileFormats();
  const std::string group = WideGroup({u"one.jpg", u"note.txt", u"two.jpg"});
  auto* mime = new QMimeData;
  mime->setData(MimeTypeOfFormat(formats.groupDescriptorWide), QByteArray::fromStdString(group));
  // The second argument is the file's place in the descriptor, counted from 0: one.jpg, note.txt,
  // two.jpg.
  mime->setData(MimeTypeOfFormat(formats.contents, 0), QByteArray::fromStdString(SmallJpeg()));
  mime->setData(MimeTypeOfFormat(formats.contents, 1), QByteArray("plain text"));
  mime->setData(MimeTypeOfFormat(formats.contents, 2), QByteArray::fromStdString(SmallJpeg()));
  // The same mime serves twice, for this object and further down for the clipboard, which owns it
  // from then on.
  IDataObject* data = CreateMimeDataObject(*mime);
  EXPECT_EQ(QueryExtractImage(data), 1);
  CollectedPictures sink;
  // one.jpg reaches the sink, note.txt ends the walk and two.jpg is not read: one picture, with a
  // result of 0.
  EXPECT_EQ(PasteImagesFromDataObject(data, &sink), 0);
  EXPECT_EQ(sink.pictures.size(), 1u);
  data->Release();
  // Through the clipboard the picture that arrived makes the paste a success.
  QGuiApplication::clipboard()->setMimeData(mime);
  CollectedPictures pasted;
  EXPECT_EQ(RIMAGE::paste(&pasted), S_OK);
  EXPECT_EQ(pasted.pictures.size(), 1u);
}

TEST_F(PastedPicturesTest, NamesAreMatchedAgainstThePicturePatterns) {
  const std::string text = WideGroup({u"a.txt", u"b.doc"});
  // The match is in the second name and in capitals, so the search must go past the first name and
  // ignore case.
  const std::string photo = WideGroup({u"a.txt", u"B.JPEG"});
  EXPECT_EQ(FileGroupHasPictureFile(text.data(), text.size(), true), 0);
  EXPECT_EQ(FileGroupHasPictureFile(photo.data(), photo.size(), true), 1);
  // A count the block cannot hold is no group.
  EXPECT_EQ(FileGroupHasPictureFile(photo.data(), photo.size() - 1, true), 0);
  std::string narrow(offsetof(FILEGROUPDESCRIPTORA, fgd) + sizeof(FILEDESCRIPTORA), '\0');
  const UINT one = 1;
  std::memcpy(narrow.data(), &one, sizeof one);
  // Just the 8 characters of the name are copied; the zero fill of the block ends it.
  std::memcpy(
      narrow.data() + offsetof(FILEGROUPDESCRIPTORA, fgd) + offsetof(FILEDESCRIPTORA, cFileName),
      "scan.tif", 8);
  EXPECT_EQ(FileGroupHasPictureFile(narrow.data(), narrow.size(), false), 1);
}

}  // namespace
}  // namespace norvane
