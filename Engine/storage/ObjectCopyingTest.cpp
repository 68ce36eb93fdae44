/*
 * Checks how stored objects are converted, upgraded and copied, working on database files on disk.
 * The fixture writes a legacy file that holds one picture twice and four lock bytes, and the tests
 * hand its addresses to the conversion and copy calls. The names that come back are then checked
 * twice over: by their reference count through countOf, and by reading the stored bytes again. A
 * second database is made on demand as the target for copies between files.
 */
#include "Engine/storage/ObjectCopying.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/storage/DataFileHooks.h"
#include "Engine/storage/ImageStoreTestSupport.h"
#include "Engine/storage/LegacyImage.h"
#include "Engine/storage/LockBytesStore.h"
#include "Engine/storage/ObjectReferences.h"
#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/StoredImage.h"

namespace norvane {
namespace {

using testing_support::Hex;
using testing_support::LegacyFileBuilder;

const std::vector<uint8_t> kCommonPart = {'c', 'o', 'm'};
// The two tiles differ in fill byte and in length, so a swapped or cut tile fails the comparison.
const std::vector<uint8_t> kCopyTile0(12, 'p');
const std::vector<uint8_t> kCopyTile1(6, 'q');

// Each call appends the whole picture again and returns its address, so two calls give equal
// pictures at different addresses.
uint64_t putLegacyImage(LegacyFileBuilder& b) {
  return testing_support::PutTwoTileLegacyImage(b, kCommonPart, kCopyTile0, kCopyTile1);
}

// A record file with its legacy file beside it. The directory built in SetUp has the entries {0,
// 0} and {lockBytes_, 4}, which is why the tests name the lock bytes by the text "1".
class ObjectCopyingTest : public testing_support::RecordFileFixture {
 protected:
  void SetUp() override {
    RecordFileFixture::SetUp();
    InstallDataFileHooks();
    // With the counts taken as loaded, LoadImageCounts returns at once and no release starts a
    // recount of the records.
    file_->imageCountsLoaded_ = true;
    first_ = putLegacyImage(builder_);
    second_ = putLegacyImage(builder_);  // the same picture again
    // Read before the bytes are appended, so it is the offset at which "ole!" begins.
    lockBytes_ = static_cast<uint32_t>(builder_.size());
    builder_.putBytes({'o', 'l', 'e', '!'});
    builder_.directory({{0, 0}, {lockBytes_, 4}});
    std::string fim = path_;
    // Only the last three characters change, so both files share a folder and a base name.
    fim.replace(fim.size() - 3, 3, "fim");
    testing_support::WriteFileBytes(fim, builder_.bytes());
  }
  void TearDown() override {
    RemoveDataFileHooks();
    DataFile::release(other_);
    RecordFileFixture::TearDown();
  }
  // Made on the first call and kept in other_, so later calls in the same test get the same
  // database. TearDown releases it.
  DataFile* otherDatabase() {
    if (other_ == nullptr) {
      const std::string path = testing_env::makeTempFolder() + "/other.fil";
      EXPECT_EQ(testing_support::CreateDatabase(path, 1, 4), kStatusOk);
      EXPECT_EQ(testing_support::OpenPlain(&other_, path), kStatusOk);
      other_->imageCountsLoaded_ = true;
    }
    return other_;
  }
  // A delta of 0 leaves the count as it is. Failure is answered with -1 because 0 is a count that
  // an entry can hold.
  static int32_t countOf(DataFile* file, const char* name) {
    int32_t count = -1;
    return countImage(file, &count, name, 0) == kStatusOk ? count : -1;
  }
  // Tile -1 asks for the common part. {0xEE} equals none of the expected byte strings, so an image
  // that does not open shows up as a mismatch.
  static std::vector<uint8_t> tile(DataFile* file, const char* name, int32_t t) {
    StoredImage* image = nullptr;
    if (OpenStoredImage(&image, file, name) != kStatusOk) return {0xEE};
    std::vector<uint8_t> bytes = testing_support::TileBytes(*image, t, true);
    StoredObject::release(image);
    return bytes;
  }

  LegacyFileBuilder builder_;
  uint64_t first_ = 0;
  uint64_t second_ = 0;
  uint32_t lockBytes_ = 0;
  DataFile* other_ = nullptr;
};

TEST_F(ObjectCopyingTest, ConvertingTheSameLegacyAddressTwiceMakesOneImage) {
  char name[kObjectNameBytes];
  ASSERT_EQ(ConvertLegacyImage(file_, file_, Hex(first_).c_str(), name), kStatusOk);
  // Image names start with 'H'; the names of lock bytes, checked further down, start with 'L'.
  EXPECT_EQ(name[0], 'H');
  EXPECT_EQ(countOf(file_, name), 1);
  EXPECT_EQ(tile(file_, name, -1), kCommonPart);
  EXPECT_EQ(tile(file_, name, 0), kCopyTile0);
  EXPECT_EQ(tile(file_, name, 1), kCopyTile1);

  char again[kObjectNameBytes];
  ASSERT_EQ(ConvertLegacyImage(file_, file_, Hex(first_).c_str(), again), kStatusOk);
  EXPECT_STREQ(again, name);
  // Each conversion hands out one more reference even when it makes no new image, so the count
  // goes 1, 2, 3 over the three calls.
  EXPECT_EQ(countOf(file_, name), 2);
  EXPECT_EQ(file_->convertedImages_.size(), 1u);

  // The same picture at another address is found by its digest.
  ASSERT_EQ(ConvertLegacyImage(file_, file_, Hex(second_).c_str(), again), kStatusOk);
  EXPECT_STREQ(again, name);
  EXPECT_EQ(countOf(file_, name), 3);
  // An empty list shows that the conversions and the tile checks left no image open.
  EXPECT_EQ(file_->openImages_, nullptr);

  // An address that names no image cannot be converted.
  EXPECT_EQ(ConvertLegacyImage(file_, file_, "100", again), kStatusDamagedFormat);
}

// Field 8 holds a picture address, field 9 the directory number "1" and field 2 plain text. The
// first two must become names with one reference each, while the text stays as it was.
TEST_F(ObjectCopyingTest, UpgradingARecordStoresTheConvertedNamesWithOneReferenceEach) {
  format_.definitions_.attributes[8] |= format_file_blob::kFieldKey;
  format_.definitions_.attributes[9] |= format_file_blob::kAttributePicture;
  const std::string image = Hex(first_);
  // The leading 2 is a byte below 33, so it separates words and is not part of the address.
  std::vector<uint8_t> images = {2};
  images.insert(images.end(), image.begin(), image.end());
  DbRecord* r =
      storedRecord(50, {{8, images}, {9, {2, '1'}}, {2, testing_support::FieldText("kept")}});
  ASSERT_EQ(UpgradeRecordObjects(&format_, file_, r), kStatusOk);

  const std::vector<uint8_t> field8 = fieldBytes(r, 8);
  // A converted field is the kept leading byte followed by the name, which takes as many bytes as
  // a name with its terminator.
  ASSERT_EQ(field8.size(), kObjectNameBytes);
  EXPECT_EQ(field8[0], 2);
  const std::string name(field8.begin() + 1, field8.end());
  EXPECT_EQ(countOf(file_, name.c_str()), 1);
  const std::vector<uint8_t> field9 = fieldBytes(r, 9);
  ASSERT_EQ(field9.size(), kObjectNameBytes);
  const std::string store(field9.begin() + 1, field9.end());
  EXPECT_EQ(store[0], 'L');
  EXPECT_EQ(countOf(file_, store.c_str()), 1);
  LockBytesStore* copied = nullptr;
  ASSERT_EQ(OpenStoredLockBytes(&copied, file_, store.c_str()), kStatusOk);
  uint8_t bytes[4] = {};
  EXPECT_EQ(copied->read(bytes, 0, 4), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "ole!");
  StoredObject::release(copied);
  EXPECT_EQ(fieldBytes(r, 2), testing_support::FieldText("kept"));

  // A second upgrade finds only names and changes nothing.
  ASSERT_EQ(UpgradeRecordObjects(&format_, file_, r), kStatusOk);
  EXPECT_EQ(countOf(file_, name.c_str()), 1);
  EXPECT_EQ(fieldBytes(r, 8), field8);
}

// The field text holds one name that exists in the source and the word "ZZ", which names nothing.
// The copy must succeed all the same and report one missing object.
TEST_F(ObjectCopyingTest, CopiedFieldsNameCopiesInTheTargetAndCountWhatWasMissing) {
  char name[kObjectNameBytes];
  ASSERT_EQ(ConvertLegacyImage(file_, file_, Hex(first_).c_str(), name), kStatusOk);
  std::vector<uint8_t> text = {3};
  text.insert(text.end(), name, name + kObjectNameChars);
  text.push_back(3);
  text.insert(text.end(), {'Z', 'Z'});  // no image there
  DataFile* target = otherDatabase();
  std::vector<uint8_t> out;
  uint32_t missing = 0;
  ASSERT_EQ(CopyFieldObjects(file_, target, text.data(), static_cast<uint32_t>(text.size()), &out,
                             true, 3, &missing),
            kStatusOk);
  EXPECT_EQ(missing, 1u);
  // The missing name still takes a full place, so the result is two places of kObjectNameBytes.
  // The second one begins and ends with byte 3.
  ASSERT_EQ(out.size(), 2u * kObjectNameBytes);
  EXPECT_EQ(std::string(out.begin() + 1, out.begin() + kObjectNameBytes), std::string(name));
  EXPECT_EQ(out[kObjectNameBytes], 3);
  EXPECT_EQ(out.back(), 3);
  EXPECT_EQ(countOf(target, name), 1);
  EXPECT_EQ(tile(target, name, 0), kCopyTile0);
  EXPECT_EQ(tile(target, name, -1), kCommonPart);
  // A second copy finds the image there and only adds a reference.
  ASSERT_EQ(CopyFieldObjects(file_, target, text.data(), static_cast<uint32_t>(text.size()), &out,
                             true, 3, &missing),
            kStatusOk);
  EXPECT_EQ(countOf(target, name), 2);

  // These bytes are all 32 or below, so the text has no words and there is nothing to copy.
  const uint8_t noAddresses[] = {2, 3, 2};
  EXPECT_EQ(CopyFieldObjects(file_, target, noAddresses, 3, &out, true, 3, &missing),
            kStatusNothingToDo);
}

// Copies the lock bytes twice: first from the legacy directory into file_, then from file_ into
// the other database. The target is searched by the name the second call returned, not by the
// first name.
TEST_F(ObjectCopyingTest, LockBytesCopiesGetNewKeysInTheTarget) {
  char legacy[kObjectNameBytes];
  ASSERT_EQ(CopyLockBytes(file_, file_, "1", legacy), kStatusOk);
  EXPECT_EQ(countOf(file_, legacy), 1);
  char copied[kObjectNameBytes];
  DataFile* target = otherDatabase();
  ASSERT_EQ(CopyLockBytes(file_, target, legacy, copied), kStatusOk);
  EXPECT_EQ(countOf(target, copied), 1);
  LockBytesStore* store = nullptr;
  ASSERT_EQ(OpenStoredLockBytes(&store, target, copied), kStatusOk);
  uint8_t bytes[8] = {};
  // Eight bytes are asked for and four exist. The rest of the zeroed buffer ends the string
  // compared next.
  EXPECT_EQ(store->read(bytes, 0, 8), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), "ole!");
  StoredObject::release(store);
  // The directory has only the entries 0 and 1, so "7" leads to no lock bytes.
  EXPECT_EQ(CopyLockBytes(file_, target, "7", copied), kStatusDamagedFormat);
}

}  // namespace
}  // namespace norvane
