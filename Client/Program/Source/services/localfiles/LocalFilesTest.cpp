/*
 * Exercises the opening, sharing, flushing and closing of local data files against real files in a
 * fresh temporary folder. Tests mostly make a file with makeFile, which leaves no block open, then
 * open it through the fixture's open, which records the block for the tear-down. They check the
 * returned status, the fields of the block and the file on disk. The private ini file, the use
 * clock and the alert receiver are shared by the process, so tests set the state they need before
 * acting.
 */
#include "Client/Program/Source/services/localfiles/LocalFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Client/Program/Source/services/localfiles/CMem.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/OsFile.h"

namespace norvane {
namespace {

using testing_support::RecordingAlerts;
using testing_support::TraceCapture;
using testing_support::WritePrivateIni;

// The layout number travels in the request above the option bits; a file created with this one has
// 3 in header_.layout.
constexpr uint32_t kLayout3 = 3u << kLocalOpenLayoutShift;
constexpr uint32_t kLayout1 = 1u << kLocalOpenLayoutShift;

// opened_ holds the blocks that the tear-down must delete. A test that deletes a recorded block
// itself must call forget, or it would be deleted twice.
class LocalFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_env::makeTempFolder("local");
    // Empties the ini file so that a WorkDirectory set by an earlier test does not carry over.
    WritePrivateIni("");
  }
  void TearDown() override {
    for (LLFCB* f : opened_) DeleteLocalDataFile(f);
  }
  // Opens and remembers the block for the tear-down (once per block).
  LLFCB* open(const std::string& name, uint32_t request, Status expected = kStatusOk) {
    LLFCB* f = nullptr;
    // An empty name is passed as null, which is how a test asks for a file without a name.
    EXPECT_EQ(OpenLocalDataFile(&f, name.empty() ? nullptr : name.c_str(), request), expected);
    // Opening a file that is already open gives the same pointer again, and a second entry would
    // make TearDown delete the block twice.
    if (f != nullptr && std::find(opened_.begin(), opened_.end(), f) == opened_.end())
      opened_.push_back(f);
    return f;
  }
  // A new block file on disk, closed again.
  std::string makeFile(const std::string& leaf) {
    std::string path = folder_ + "/" + leaf;
    LLFCB* f = nullptr;
    EXPECT_EQ(OpenLocalDataFile(&f, path.c_str(), kLocalOpenCreate | kLayout3), kStatusOk);
    // Deleted here and never put in opened_, so a later open has to read the header back from
    // disk.
    DeleteLocalDataFile(f);
    return path;
  }
  // The block must be in opened_: erasing the end iterator is undefined.
  void forget(LLFCB* f) { opened_.erase(std::find(opened_.begin(), opened_.end(), f)); }

  std::string folder_;
  std::vector<LLFCB*> opened_;
};

TEST_F(LocalFilesTest, NewFileIsWrittenOutAndOpenedAgainAsAnExistingOne) {
  std::string path = makeFile("work.qvw");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 512);
  LLFCB* f = open(path, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->useCount_, 1u);
  EXPECT_EQ(f->header_.version, 3);
  EXPECT_EQ(f->header_.layout, 3);
  EXPECT_EQ(f->path_, path);
  EXPECT_FALSE(LocalFileReadOnlyFallback(f));
}

TEST_F(LocalFilesTest, ReadOnlyOpenIsUpgradedByALaterReadWriteOne) {
  std::string path = makeFile("shared.qvw");
  LLFCB* reader = open(path, kLocalOpenReadOnly);
  ASSERT_NE(reader, nullptr);
  // Read-only refuses other writers, not other readers.
  EXPECT_EQ(
      OpenOsFile(path.c_str(), kOsAccessReadWrite, kOsShareReadWrite, OsCreation::kOpenExisting, 0),
      nullptr);
  CMem* object = nullptr;
  // A block opened read-only refuses new objects; the same call succeeds below once the block is
  // upgraded.
  EXPECT_NE(CMemCreate(&object, reader, 10, nullptr), kStatusOk);

  TraceCapture trace;
  // The extra "/./" makes the name differ as text, so finding the same block depends on the file
  // it leads to. The trace starts after the first open and therefore counts this one alone.
  LLFCB* writer = open(folder_ + "/./shared.qvw", 0);
  EXPECT_EQ(writer, reader);
  EXPECT_EQ(writer->useCount_, 2u);
  EXPECT_EQ(writer->openFlags_ & kLocalOpenReadOnly, 0u);
  EXPECT_EQ(trace.linesStarting("OpenLocalDataFile: ").size(), 1u);
  // Read-write refuses nothing: another opener may write too.
  OsFile* other =
      OpenOsFile(path.c_str(), kOsAccessReadWrite, kOsShareReadWrite, OsCreation::kOpenExisting, 0);
  EXPECT_NE(other, nullptr);
  OsFile::close(other);
  ASSERT_EQ(CMemCreate(&object, writer, 10, nullptr), kStatusOk);
  CMemDrop(object);
  EXPECT_EQ(FlushLocalDataFile(writer, false), kStatusOk);
}

TEST_F(LocalFilesTest, NamesLeadingToOneFileShareABlockAndCaseMakesTwoFiles) {
  // The two names differ only in case, so this needs a file system that keeps them apart.
  std::string upper = makeFile("Work.qvw");
  std::string lower = makeFile("work.qvw");
  ASSERT_EQ(symlink(upper.c_str(), (folder_ + "/link.qvw").c_str()), 0);
  LLFCB* a = open(upper, 0);
  LLFCB* b = open(lower, 0);
  LLFCB* c = open(folder_ + "/link.qvw", 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(FindLocalDataFile(lower.c_str()), b);
  // The two uses are the direct name and the link; the lower-case file counts on its own block.
  EXPECT_EQ(a->useCount_, 2u);
}

TEST_F(LocalFilesTest, TemporaryFileGoesToTheWorkDirectoryAndIsDeletedAtClose) {
  std::string work = testing_env::makeTempFolder("work");
  WritePrivateIni("[Files]\nWorkDirectory=" + work + "\n");
  LLFCB* f = open("", kLocalOpenCreate | kLocalOpenTemporary | kLayout1);
  ASSERT_NE(f, nullptr);
  // A copy, since the name is still needed to look for the file after the close.
  std::string path = f->path_;
  // rfind with position 0 matches only at the start, so this tests for a prefix.
  EXPECT_EQ(path.rfind(work + "/qvx", 0), 0u) << path;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(f->header_.layout, 1);
  CMem* object = nullptr;
  ASSERT_EQ(CMemCreate(&object, f, 3000, nullptr), kStatusOk);
  CMemDrop(object);
  // Closing leaves the block itself in place: the second close and the tear-down still use the
  // pointer.
  CloseLocalDataFile(f);
  EXPECT_NE(stat(path.c_str(), &st), 0);
  CloseLocalDataFile(f);  // a second close does nothing

  WritePrivateIni("");
  LLFCB* g = open("", kLocalOpenCreate | kLocalOpenTemporary | kLayout1);
  ASSERT_NE(g, nullptr);
  const char* tmp = std::getenv("TMPDIR");
  ASSERT_NE(tmp, nullptr);
  // With no WorkDirectory the file goes to TMPDIR. For "/tmp/t", 6 characters long, "/qvx" must be
  // found at position 6.
  EXPECT_EQ(g->path_.find("/qvx"), std::string(tmp).size()) << g->path_;
}

TEST_F(LocalFilesTest, OpenFailuresLeaveNothingOpen) {
  RecordingAlerts alerts;
  open("", 0, kStatusNoNameNoCreate);
  open(folder_ + "/missing.qvw", 0, kStatusCannotOpen);
  std::string junk = folder_ + "/junk.qvw";
  // As long as a newly made file, so it is the contents that are refused and not the length.
  std::vector<uint8_t> bytes(512, 0x77);
  {
    FILE* out = fopen(junk.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
  }
  open(junk, 0, kStatusBadHeader);
  // None of the failures so far asked for kLocalOpenTellUser, so no box appears; the next request
  // does.
  EXPECT_TRUE(alerts.boxes.empty());
  std::string nowhere = folder_ + "/no/such/folder/new.qvw";
  open(nowhere, kLocalOpenCreate | kLocalOpenTellUser, kStatusCreateFailedOtherwise);
  ASSERT_EQ(alerts.boxes.size(), 1u);
  EXPECT_EQ(alerts.boxes[0].text, "Norvane cannot create " + nowhere);
  EXPECT_EQ(alerts.boxes[0].caption, "File Creation Error");
  EXPECT_EQ(alerts.boxes[0].style, kAlertTaskModal | kAlertStopIcon);
  for (const std::string& name : {folder_ + "/missing.qvw", junk, nowhere}) {
    EXPECT_EQ(FindLocalDataFile(name.c_str()), nullptr) << name;
  }
  // open records every block it gets, so an empty list shows that each failed open gave back null.
  EXPECT_TRUE(opened_.empty());
}

TEST_F(LocalFilesTest, FreeOneHandleClosesTheLeastRecentlyUsedThatMayBeClosed) {
  LLFCB* files[3] = {open(makeFile("a.qvw"), 0), open(makeFile("b.qvw"), 0),
                     open(makeFile("c.qvw"), 0)};
  for (LLFCB* f : files) ASSERT_NE(f->osFile_, nullptr);
  // Run before each round so that the order from oldest to newest is a, c, b again, whatever was
  // accessed in between. With now at 12, a gets 12 - 7 = 5.
  auto stamp = [&] {
    // Stamps 5, 9 and 7 against a use clock of 12.
    const uint32_t now = UseClockStamp() + 1;
    files[0]->lastUse_ = now - 7;
    files[1]->lastUse_ = now - 3;
    files[2]->lastUse_ = now - 5;
  };
  TraceCapture trace;
  stamp();
  EXPECT_EQ(FreeOneHandle(), 1);
  EXPECT_EQ(files[0]->osFile_, nullptr);
  EXPECT_NE(files[1]->osFile_, nullptr);
  EXPECT_EQ(trace.linesStarting("FreeOneHandle: "),
            std::vector<std::string>{"FreeOneHandle: closing \"" + files[0]->path_ + "\""});

  // The next access reopens it; marked never to close, it is passed by.
  OsFile* os = nullptr;
  ASSERT_EQ(files[0]->acquireOsFile(&os), kStatusOk);
  files[0]->fileFlags2_ |= kFileFlags2NeverClose;
  stamp();
  // With a passed by, c (stamp 7) is older than b (stamp 9) and loses its handle.
  EXPECT_EQ(FreeOneHandle(), 1);
  EXPECT_NE(files[0]->osFile_, nullptr);
  EXPECT_EQ(files[2]->osFile_, nullptr);
  files[1]->fileFlags2_ |= kFileFlags2NeverClose;
  stamp();
  // a and b are marked and c has no handle left, so nothing can be closed and the answer is 0.
  EXPECT_EQ(FreeOneHandle(), 0);
}

TEST_F(LocalFilesTest, FlushClosesTheHandleOnlyAfterAWrite) {
  LLFCB* f = open(makeFile("flush.qvw"), 0);
  ASSERT_NE(f, nullptr);
  // Nothing has been written yet, so any success status will do and the handle stays open, even
  // with false as the second argument.
  EXPECT_TRUE(succeeded(FlushLocalDataFile(f, false)));
  EXPECT_NE(f->osFile_, nullptr);
  CMem* object = nullptr;
  DiskAddress address;
  ASSERT_EQ(CMemCreate(&object, f, 600, &address), kStatusOk);
  std::vector<uint8_t> bytes(600);
  // The values wrap at 256: byte 37 is 259, stored as 3.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(CMemReadWrite(object, 0, bytes.data(), 600, kCMemWrite), kStatusOk);
  CMemDrop(object);
  // Passing true keeps the handle open after a write; the flush with false below closes it.
  EXPECT_EQ(FlushLocalDataFile(f, true), kStatusOk);
  EXPECT_NE(f->osFile_, nullptr);
  // The last flush left nothing to write, so a new object is made to give the next one work.
  ASSERT_EQ(CMemCreate(&object, f, 20, nullptr), kStatusOk);
  CMemDrop(object);
  EXPECT_EQ(FlushLocalDataFile(f, false), kStatusOk);
  EXPECT_EQ(f->osFile_, nullptr);

  // What was written reads back from disk in a fresh opening.
  std::string path = f->path_;
  // The block must go first, or the open below would share it and not start afresh from the file.
  DeleteLocalDataFile(f);
  forget(f);
  LLFCB* again = open(path, kLocalOpenReadOnly);
  ASSERT_NE(again, nullptr);
  // The address filled in by CMemCreate is what finds the object again in the new block.
  ASSERT_EQ(CMemOpen(&object, again, address.offsetByte, address.sector), kStatusOk);
  std::vector<uint8_t> back(600);
  ASSERT_EQ(CMemReadWrite(object, 0, back.data(), 600, kCMemRead), kStatusOk);
  EXPECT_EQ(back, bytes);
  CMemDrop(object);
}

TEST_F(LocalFilesTest, HandleClosesOnceAndAFailingCloseGivesTwelve) {
  const std::string path = makeFile("handle.qvw");
  LLFCB* f = open(path, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(LocalFileName(f), path.c_str());
  ASSERT_NE(f->osFile_, nullptr);
  EXPECT_EQ(CloseLocalFileHandle(f), kStatusOk);
  EXPECT_EQ(f->osFile_, nullptr);
  EXPECT_EQ(CloseLocalFileHandle(f), kStatusOk);  // nothing left to close

  // The next access reopens it; a descriptor that is already gone makes
  // the close fail, and the handle is forgotten all the same.
  OsFile* os = nullptr;
  ASSERT_EQ(f->acquireOsFile(&os), kStatusOk);
  ASSERT_NE(os, nullptr);
  // Closes the descriptor underneath the block. No file may be opened before the next call,
  // because the system could hand out the same number again and that close would then succeed.
  ASSERT_EQ(::close(os->handle_), 0);
  EXPECT_EQ(CloseLocalFileHandle(f), kStatusCloseFailed);
  EXPECT_EQ(f->osFile_, nullptr);

  CloseLocalDataFile(f);
  // A closed block and a null one both give an empty string, not a null pointer.
  EXPECT_STREQ(LocalFileName(f), "");
  EXPECT_STREQ(LocalFileName(nullptr), "");
  EXPECT_EQ(CloseLocalFileHandle(nullptr), kStatusOk);
}

}  // namespace
}  // namespace norvane
