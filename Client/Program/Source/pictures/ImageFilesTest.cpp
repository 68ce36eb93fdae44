/*
 * Puts three fake handlers in front of the program's own and checks which of them is asked, what
 * it is given and what the caller gets back. Each fake claims bytes by their first character, so
 * the contents of a test decide the handler: 'M' loads from memory, 'F' wants a file and 'B' can
 * be made to throw. The file tests write real files to the temporary folder. The last test also
 * installs a recorder and captures the message boxes.
 */
#include "Client/Program/Source/pictures/ImageFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/ui/MessageBox.h"

namespace norvane {
namespace {

// A handler that knows bytes starting with its tag and says what it saw.
class FakeHandler final : public ImageFormatHandler {
 public:
  FakeHandler(char tag, int answer) : tag_(tag), answer_(answer) {}
  int detect(const std::uint8_t* bytes, std::size_t count) override {
    ++detects;
    if (throwInDetect) throw std::runtime_error("detect");
    // The count is tested first, because an empty input has no first byte to read.
    return count > 0 && bytes[0] == tag_ ? answer_ : kImageNotRecognised;
  }
  void load(const std::uint8_t*, std::size_t, const char* fileName, PictureSink*) override {
    ++loads;
    loadedName = fileName;
    // The file is read during the load, since a private copy no longer exists once
    // OpenImageFromMemory has returned.
    std::ifstream in(fileName, std::ios::binary);
    fileBytes.assign(std::istreambuf_iterator<char>(in), {});
    const std::string folder = loadedName.substr(0, loadedName.rfind('/'));
    struct stat info;
    // The mask leaves only the permission bits, which the test compares with 0700.
    folderMode = ::stat(folder.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
    // Thrown last, so the load is still counted and its name noted.
    if (throwInLoad) throw std::runtime_error("load");
  }
  int detects = 0, loads = 0;
  bool throwInDetect = false, throwInLoad = false;
  std::string loadedName, fileBytes;
  unsigned folderMode = 0;

 private:
  char tag_;
  int answer_;
};

class NoSink final : public PictureSink {
 public:
  void takePicture(RIMAGE*) override {}
};

class ImageFilesTest : public testing::Test {
 protected:
  // Each is put at the head, so the order of asking is the reverse: broken, needsFile, inMemory,
  // then the program's own.
  void SetUp() override {
    AddImageFormatHandler(&inMemory);
    AddImageFormatHandler(&needsFile);
    AddImageFormatHandler(&broken);  // asked first
  }
  // The list outlives the fixture, so handlers left on it would dangle for the next test.
  void TearDown() override {
    RemoveImageFormatHandler(&broken);
    RemoveImageFormatHandler(&needsFile);
    RemoveImageFormatHandler(&inMemory);
  }
  FakeHandler inMemory{'M', kImageFromMemory};
  FakeHandler needsFile{'F', kImageNeedsFile};
  FakeHandler broken{'B', kImageFromMemory};
  NoSink sink;
};

TEST_F(ImageFilesTest, UnknownBytesAreRefusedAfterEveryHandlerWasAsked) {
  // None of the three tags matches '?', so the question goes on to the program's own handlers, and
  // they have to refuse it as well.
  const std::uint8_t bytes[] = {'?', 1, 2};
  EXPECT_EQ(OpenImageFromMemory(bytes, sizeof bytes, "x.bin", &sink, false), kUnknownImageFormat);
  EXPECT_EQ(broken.detects, 1);
  EXPECT_EQ(needsFile.detects, 1);
  EXPECT_EQ(inMemory.detects, 1);
  EXPECT_EQ(OpenImageFromMemory(bytes, 0, "x.bin", &sink, false), kUnknownImageFormat);
}

// The copy lives in a folder of its own, readable by the owner alone, is
// named only after the extension and is gone after the load.
TEST_F(ImageFilesTest, AHandlerThatNeedsAFileGetsAPrivateCopyThatIsGoneAfterwards) {
  const std::uint8_t bytes[] = {'F', 'I', 'L', 'E'};
  // The name carries backslashes and "..", of which nothing may reach the name of the copy except
  // the extension.
  ASSERT_EQ(OpenImageFromMemory(bytes, sizeof bytes, "C:\\scans\\..\\report.pdf", &sink, false),
            S_OK);
  ASSERT_EQ(needsFile.loads, 1);
  EXPECT_EQ(needsFile.fileBytes, "FILE");
  EXPECT_EQ(needsFile.folderMode, 0700u);
  EXPECT_EQ(needsFile.loadedName.substr(needsFile.loadedName.rfind('/')), "/copy.pdf");
  struct stat info;
  // A failing stat, here and for the folder below, shows that the copy and its folder are gone.
  EXPECT_NE(::stat(needsFile.loadedName.c_str(), &info), 0);
  const std::string folder = needsFile.loadedName.substr(0, needsFile.loadedName.rfind('/'));
  EXPECT_NE(::stat(folder.c_str(), &info), 0);
  // An existing file is read as it is.
  ASSERT_EQ(OpenImageFromMemory(bytes, sizeof bytes, "/data/report.pdf", &sink, true), S_OK);
  EXPECT_EQ(needsFile.loadedName, "/data/report.pdf");
}

TEST_F(ImageFilesTest, AHandlerThatThrowsIsPassedOverOrEndsItsLoadQuietly) {
  broken.throwInDetect = true;
  const std::uint8_t memory[] = {'M'};
  // broken is asked first and throws, needsFile does not know the tag, and the search still
  // arrives at inMemory.
  EXPECT_EQ(OpenImageFromMemory(memory, 1, "m", &sink, false), S_OK);
  EXPECT_EQ(inMemory.loads, 1);
  broken.throwInDetect = false;
  broken.throwInLoad = true;
  const std::uint8_t tagged[] = {'B'};
  // The result is S_OK although the load threw, because a handler was found and called.
  EXPECT_EQ(OpenImageFromMemory(tagged, 1, "b", &sink, false), S_OK);
  EXPECT_EQ(broken.loads, 1);
}

TEST_F(ImageFilesTest, FilesAreReadWholeAndDevicesAndMissingFilesRefused) {
  const std::string path = testing::TempDir() + "image-files-test.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out << "FILE BYTES";
  }
  // The contents start with 'F', so needsFile takes the file.
  EXPECT_EQ(ReadImageFile(path.c_str(), &sink), S_OK);
  ASSERT_EQ(needsFile.loads, 1);
  EXPECT_EQ(needsFile.loadedName, path);  // the file itself, no copy
  EXPECT_EQ(ReadImageFile((path + ".missing").c_str(), &sink), hresultFrom(0x80070002u));
  EXPECT_EQ(ReadImageFile("/dev/zero", &sink), hresultFrom(0x80070005u));
  { std::ofstream empty(path, std::ios::binary | std::ios::trunc); }
  // An empty file also gives S_OK, but the count of loads stays at 1: no handler saw it.
  EXPECT_EQ(ReadImageFile(path.c_str(), &sink), S_OK);
  EXPECT_EQ(needsFile.loads, 1);
  std::remove(path.c_str());
}

// Keeps the statements recorded.
class ReadFileRecorder final : public MacroRecorder {
 public:
  // The question is put in the negative, so 0 means that a macro is being recorded.
  int notRecording() override { return recording ? 0 : 1; }
  void appendText(const char* text) override { statement += text; }
  void appendQuoted(const char16_t* text) override {
    statement += '"';
    // Narrowing unit by unit is enough for the ASCII paths used here.
    for (const char16_t* c = text; *c != 0; ++c) statement += static_cast<char>(*c);
    statement += '"';
  }
  void endStatement(int) override { statement += "\n"; }
  bool recording = true;
  std::string statement;
};

TEST_F(ImageFilesTest, InsertingAFileShowsWhyItFailedAndRecordsWhatItRead) {
  uitest::LibraryStrings strings;
  uitest::RecordingBoxes boxes;
  ReadFileRecorder recorder;
  ScopedNeighbour<MacroRecorder> installed{&recorder};
  const std::string path = testing::TempDir() + "insert-image.bin";
  { std::ofstream(path, std::ios::binary) << "MEMORY"; }
  // "MEMORY" starts with 'M', so inMemory reads the file and the statement is recorded.
  EXPECT_EQ(InsertImageFile(path.c_str(), &sink), 1);
  EXPECT_EQ(inMemory.loads, 1);
  EXPECT_EQ(recorder.statement, "ActiveRecord.Images.ReadFromFile \"" + path + "\"\n");
  EXPECT_TRUE(boxes.boxes().empty());

  struct Case {
    std::string name, contents, text;
  };
  // The first case has no contents, so its file is not created and cannot be opened. The second
  // starts with 'u', which no fake handler claims.
  const Case cases[] = {
      {path + ".missing", "", "Cannot open the requested file \"" + path + ".missing\"."},
      {path, "unknown", "The file \"" + path + "\" is in an unrecognisable format."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The temporary stream is closed at the end of the statement, so the contents are on disk
    // before the file is inserted.
    if (!c.contents.empty()) std::ofstream(c.name, std::ios::binary) << c.contents;
    const std::size_t before = boxes.boxes().size();
    EXPECT_EQ(InsertImageFile(c.name.c_str(), &sink), 0);
    ASSERT_EQ(boxes.boxes().size(), before + 1);
    const uitest::RecordedBox& box = boxes.boxes().back();
    EXPECT_EQ(box.textW, std::u16string(c.text.begin(), c.text.end()));
    EXPECT_EQ(box.captionW, u"Read Image");
    EXPECT_EQ(box.style, kMbIconHand | kMbTaskModal);
  }
  // An empty file cannot be mapped: nothing read, nothing said.
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  const std::size_t shown = boxes.boxes().size();
  EXPECT_EQ(InsertImageFile(path.c_str(), &sink), 0);
  EXPECT_EQ(boxes.boxes().size(), shown);
  // Still the one statement of the first insertion: neither the two failures nor the empty file
  // added to it.
  EXPECT_EQ(recorder.statement, "ActiveRecord.Images.ReadFromFile \"" + path + "\"\n");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace norvane
