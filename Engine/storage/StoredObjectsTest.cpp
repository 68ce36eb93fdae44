/*
 * Exercises stored images and lockbytes stores on a test database: counting references, deleting
 * at the last release, choosing keys, committing new versions, size limits and legacy addresses.
 * Many tests store an image without references, change its count through the file and then look at
 * it with countOf and imageThere. Deletion is checked from two sides, by an open that fails and by
 * the captured log line. Tests that run a table of cases on databases call restart, so that rows
 * do not see each other's keys.
 */
#include "Engine/storage/StoredObjects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/storage/DataFileHooks.h"
#include "Engine/storage/ImageStoreTestSupport.h"
#include "Engine/storage/LockBytesStore.h"
#include "Engine/storage/NamedItems.h"
#include "Engine/storage/ObjectReferences.h"
#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/RecordWriter.h"
#include "Engine/storage/StoredImage.h"

namespace norvane {
namespace {

using testing_support::CapturedLog;
using testing_support::ImageBlob;
using testing_support::ImageName;

class StoredObjectsTest : public testing_support::RecordFileFixture {
 protected:
  void SetUp() override {
    // The base comes first because the lines below work on its file_.
    RecordFileFixture::SetUp();
    InstallDataFileHooks();
    // Counting starts at once: the test databases have no format file.
    file_->imageCountsLoaded_ = true;
  }
  void TearDown() override {
    RemoveDataFileHooks();
    RecordFileFixture::TearDown();
    // Emptied after the base has finished, so a restart within one test does not carry records of
    // the previous database along.
    open_.clear();
  }
  // Starts again on a new database (for the rows of a table).
  void restart(const std::string& fileName) {
    // The test framework calls SetUp before and TearDown after the whole test; this pair in
    // between keeps the calls balanced.
    TearDown();
    path_ = testing_env::makeTempFolder() + "/" + fileName;
    SetUp();
  }
  // A stored image of that name (no reference yet), released.
  void storeImage(const std::string& name) {
    StoredImage* image = nullptr;
    const std::vector<uint8_t> blob = ImageBlob(2, 1);
    ASSERT_EQ(CreateImageFromBlob(&image, file_, name.c_str(), blob.data(),
                                  static_cast<uint32_t>(blob.size())),
              kStatusOk);
    // With the flag set, the last release would free the content and remove the key again.
    image->deleteOnDestroy_ = false;
    StoredObject::release(image);
  }
  int32_t countOf(const std::string& name) {
    // -1 stands for a count that could not be read, which sets a missing image apart from one with
    // count 0.
    int32_t count = -1;
    return countImage(file_, &count, name.c_str(), 0) == kStatusOk ? count : -1;
  }
  bool imageThere(const std::string& name) {
    StoredImage* image = nullptr;
    // An image still held open is found too, even when its last reference is gone.
    if (OpenStoredImage(&image, file_, name.c_str()) != kStatusOk) return false;
    StoredObject::release(image);
    return true;
  }
  static std::vector<uint8_t> terminated(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  }
};

TEST_F(StoredObjectsTest, ReleasingTheLastReferenceDeletesTheImageAndLogsItsName) {
  const std::string name = ImageName('A');
  storeImage(name);
  AddObjectReference(file_, name.c_str());
  AddObjectReference(file_, name.c_str());
  EXPECT_EQ(countOf(name), 2);
  CapturedLog log;
  // The count goes from 2 to 1, so the image stays; the second release brings it to 0 and deletes
  // it.
  ReleaseObjectReference(file_, name.c_str());
  EXPECT_TRUE(imageThere(name));
  EXPECT_TRUE(log.has(kStoredObjectLogMask, "countImage(" + name + "): 2 -1 = 1"));
  ReleaseObjectReference(file_, name.c_str());
  EXPECT_TRUE(log.has(kStoredObjectLogMask, "Deleting " + name));
  EXPECT_FALSE(imageThere(name));
  EXPECT_FALSE(HasStoredObjectKind(file_, kObjectKindImage));
  // A further release finds no key and changes nothing.
  ReleaseObjectReference(file_, name.c_str());
  EXPECT_EQ(countOf(name), -1);
}

TEST_F(StoredObjectsTest, AnImageHeldOpenIsDeletedWhenItsLastHolderLetsGo) {
  const std::string name = ImageName('B');
  storeImage(name);
  AddObjectReference(file_, name.c_str());
  StoredImage* held = nullptr;
  ASSERT_EQ(OpenStoredImage(&held, file_, name.c_str()), kStatusOk);
  ReleaseObjectReference(file_, name.c_str());
  EXPECT_TRUE(held->deleteOnDestroy_);
  // This opens and releases the object whose deletion is already pending. The use kept in held is
  // what stops that inner release from being the last.
  EXPECT_TRUE(imageThere(name));  // shared with the holder
  StoredObject::release(held);
  EXPECT_FALSE(imageThere(name));
}

TEST_F(StoredObjectsTest, TextReferencesCountEveryWordBetweenControlBytes) {
  const std::string name = ImageName('C');
  storeImage(name);
  // The first name stands between bytes 3 and 2, the second between 3 and 3, so the count rises by
  // two.
  const std::vector<uint8_t> twice = terminated("\x03" + name + "\x02\x03" + name + "\x03");
  ASSERT_EQ(AddTextReferences(file_, twice.data()), kStatusOk);
  EXPECT_EQ(countOf(name), 2);
  // A word that names no object ("Habc") finds no key and changes nothing.
  const std::vector<uint8_t> once = terminated("\x03Habc\x03" + name);
  ASSERT_EQ(ReleaseTextReferences(file_, once.data()), kStatusOk);
  EXPECT_EQ(countOf(name), 1);
  EXPECT_TRUE(imageThere(name));
}

TEST_F(StoredObjectsTest, LockBytesKeysStepAsABigEndianCounter) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> present;  // identifiers of "L" keys stored first
    bool imageKey;                              // an "H" key is stored too
    std::vector<uint8_t> expectedTail;          // the last two bytes of the new key
  };
  std::vector<uint8_t> endsFF(20, 0);
  endsFF[19] = 0xFF;
  std::vector<uint8_t> small(20, 0);
  small[19] = 0x05;
  // In the last row the identifiers 5 and 255 are present and the new key is 256, bytes {1, 0}:
  // the highest key is stepped, not the number of keys. The middle row checks that an "H" key,
  // which sorts before the "L" keys, is not taken for a predecessor.
  const Case cases[] = {
      {"first key of a database", {}, false, {0x00, 0x01}},
      {"only an image key before", {}, true, {0x00, 0x01}},
      {"carry into the next byte", {small, endsFF}, true, {0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart("k.fil");
    if (c.imageKey) storeImage(ImageName('9'));
    for (const auto& identifier : c.present) {
      LockBytesStore* store = nullptr;
      ASSERT_EQ(CreateLockBytesStore(&store, file_, 4, nullptr), kStatusOk);
      // The key is inserted directly so that the row picks the identifier; the commit further down
      // has to choose its own.
      ASSERT_EQ(InsertStoredObjectKey(store, kObjectKindLockBytes, identifier.data(), false),
                kStatusOk);
      store->writable_ = false;
      StoredObject::release(store);
    }
    EXPECT_EQ(HasStoredObjectKind(file_, kObjectKindLockBytes), !c.present.empty());
    EXPECT_EQ(HasStoredObjectKind(file_, kObjectKindImage), c.imageKey);
    LockBytesStore* store = nullptr;
    ASSERT_EQ(CreateLockBytesStore(&store, file_, 4, nullptr), kStatusOk);
    ASSERT_EQ(store->commit(true), kStatusOk);
    EXPECT_EQ(store->key_[0], kObjectKindLockBytes);
    // Byte 0 of key_ is the kind, so the 20 identifier bytes are 1 to 20 and the last two are 19
    // and 20.
    EXPECT_EQ(std::vector<uint8_t>(store->key_ + 19, store->key_ + 21), c.expectedTail);
    for (int i = 1; i < 19; ++i) EXPECT_EQ(store->key_[i], 0) << i;
    StoredObject::release(store);
  }
}

TEST_F(StoredObjectsTest, ANewVersionTakesItsSourcesNameAndKeepsTheBytesNotSent) {
  LockBytesStore* first = nullptr;
  ASSERT_EQ(CreateLockBytesStore(&first, file_, 10, nullptr), kStatusOk);
  const uint8_t digits[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  ASSERT_EQ(first->writeRuns(0, 0, 0, 0, 0, 10, digits), kStatusOk);
  ASSERT_EQ(first->commit(false), kStatusOk);  // no source: a new key
  char name[kObjectNameBytes];
  ASSERT_TRUE(StoredObjectName(first, name));
  AddObjectReference(file_, name);
  EXPECT_EQ(countOf(name), 1);

  LockBytesStore* next = nullptr;
  ASSERT_EQ(CreateLockBytesStore(&next, file_, 10, first), kStatusOk);
  StoredObject::release(first);  // the new version holds its source
  const uint8_t ab[] = {'a', 'b'};
  // Writes one 'x' at offset 3, the two data bytes at 4 and 5, and one 'y' at 6. Offsets 0 to 2
  // and 7 to 9 are not sent and must come from the source.
  ASSERT_EQ(next->writeRuns(3, 1, 'x', 1, 'y', 2, ab), kStatusOk);
  ASSERT_EQ(next->commit(false), kStatusOk);
  char nextName[kObjectNameBytes];
  ASSERT_TRUE(StoredObjectName(next, nextName));
  EXPECT_STREQ(nextName, name);
  // The count drops from 1 to 0 although no reference was released.
  EXPECT_EQ(countOf(name), 0);  // the count starts again
  StoredObject::release(next);

  LockBytesStore* reopened = nullptr;
  ASSERT_EQ(OpenStoredLockBytes(&reopened, file_, name), kStatusOk);
  uint8_t bytes[12] = {};
  // Twelve bytes are asked for and the ten that exist are delivered; a read starting at the end,
  // below, gives 0 and no failure.
  EXPECT_EQ(reopened->read(bytes, 0, 12), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 10), "012xaby789");
  EXPECT_EQ(reopened->read(bytes, 10, 4), 0u);
  EXPECT_EQ(reopened->writeRuns(0, 0, 0, 0, 0, 1, ab), kStatusReadOnly);
  StoredObject::release(reopened);
}

TEST_F(StoredObjectsTest, ARunPastTheSizeFailsAndLeavesTheMark) {
  LockBytesStore* store = nullptr;
  ASSERT_EQ(CreateLockBytesStore(&store, file_, 8, nullptr), kStatusOk);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Offset 2, two lead bytes, four data bytes and one trailing byte end at 9, past the size of 8.
  // The mark must stay at 0, as nothing was taken.
  EXPECT_EQ(store->writeRuns(2, 2, 0, 1, 0, 4, bytes), kStatusOffsetBeyondObject);
  EXPECT_EQ(store->copyMark_, 0u);
  // Without the trailing byte the run ends exactly at 8, which is still allowed.
  EXPECT_EQ(store->writeRuns(2, 2, 0, 0, 0, 4, bytes), kStatusOk);
  EXPECT_EQ(store->copyMark_, 8u);
  LockBytesStore* huge = nullptr;
  // One more than the largest 32-bit length.
  EXPECT_EQ(CreateLockBytesStore(&huge, file_, uint64_t{1} << 32, nullptr), kStatusDiskFull);
  EXPECT_EQ(huge, nullptr);
  StoredObject::release(store);
  // The released store has left the open list, and the failed creation put nothing into it.
  EXPECT_EQ(file_->openLockBytes_, nullptr);
}

TEST_F(StoredObjectsTest, LegacyAddressesAreHexadecimalUpToAPoint) {
  struct Case {
    const char* text;
    uint64_t value;
  };
  // The last row needs more than 32 bits, and "G1" shows that one bad character voids the whole
  // text.
  const Case cases[] = {
      {"00A", 10}, {"1f.3", 31}, {"", 0}, {"G1", 0}, {"FFFFFFFFFF", 0xFFFFFFFFFFull}};
  for (const Case& c : cases) EXPECT_EQ(ParseLegacyAddress(c.text), c.value) << c.text;
}

TEST_F(StoredObjectsTest, DeletingTheLastRecordThatNamesAnImageFreesIt) {
  format_.definitions_.attributes[8] |= format_file_blob::kFieldKey;
  const std::string name = ImageName('D');
  storeImage(name);
  // Byte 3 opens the name and nothing closes it; the reference runs to the end of the value.
  std::vector<uint8_t> value = {3};
  value.insert(value.end(), name.begin(), name.end());
  DbRecord* first = storedRecord(30, {{2, testing_support::FieldText("x")}});
  DbRecord* second = storedRecord(31, {{2, testing_support::FieldText("y")}});
  for (DbRecord* r : {first, second}) {
    edit(r, 8, value);
    ASSERT_EQ(WriteRecord(r, 0, &format_, false), kStatusOk);
  }
  EXPECT_EQ(countOf(name), 2);
  CapturedLog log;
  ASSERT_EQ(MarkRecordDeleted(&format_, first, kDeleteRecord), kStatusOk);
  ASSERT_EQ(MarkRecordDeleted(&format_, second, kDeleteRecord), kStatusOk);
  RecordRelease(first);
  // Drops the entry of the record just released, so open_ keeps no pointer to it.
  open_.erase(open_.begin());
  EXPECT_EQ(countOf(name), 1);
  RecordRelease(second);
  open_.erase(open_.begin());
  EXPECT_FALSE(imageThere(name));
  EXPECT_TRUE(log.has(kStoredObjectLogMask, "Deleting " + name));
}

TEST_F(StoredObjectsTest, TheFirstReleaseRaisesCountsToWhatTheRecordsShow) {
  const std::string name = ImageName('E');
  struct Case {
    const char* name;
    int16_t keyField;
    int32_t expected;  // the count after one release; -1: deleted
  };
  // In the first row the record names the image twice, so the count is raised to 2 and the release
  // leaves 1. In the second nothing is counted, the stored count is still 0, and the release
  // deletes the image.
  const Case cases[] = {{"key field counted", 5, 1}, {"no key field: nothing counted", -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart("c.fil");
    // Undoes the fixture's setting, so that the first release has to count the records.
    file_->imageCountsLoaded_ = false;
    storeImage(name);
    std::vector<uint8_t> text = {2};
    text.insert(text.end(), name.begin(), name.end());
    text.push_back(2);
    text.insert(text.end(), name.begin(), name.end());
    storedRecord(40, {{5, text}});
    FmtFile* formatFile = nullptr;
    std::string fmtPath = path_;
    // Swaps the ending "fil" for "fmt", which gives the format file the database's own base name.
    fmtPath.replace(fmtPath.size() - 3, 3, "fmt");
    ASSERT_EQ(OpenFormatFile(&formatFile, fmtPath.c_str(), 0, true), kStatusOk);
    formatFile->definitions_.keyField = c.keyField;
    ReleaseObjectReference(file_, name.c_str());
    EXPECT_TRUE(file_->imageCountsLoaded_);
    char flag[4] = {};
    // The returned length 1 and the text "1" show that the finished count is also noted in the
    // database itself.
    EXPECT_EQ(DbGetProfileString("Properties", "ImageCounts", "", flag, sizeof flag, file_), 1u);
    EXPECT_STREQ(flag, "1");
    EXPECT_EQ(countOf(name), c.expected);
    EXPECT_EQ(imageThere(name), c.expected > 0);
    FmtFileRelease(formatFile);
  }
}

}  // namespace
}  // namespace norvane
