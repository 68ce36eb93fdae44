/*
 * Runs stored images against a real data file: creating them from blobs, writing and reading
 * tiles, reopening by name and refusing damaged or duplicate input. Tests of persistence create an
 * image, release it and open it again, so what they read comes from the file and not from the
 * first object's table. The last test needs no image and checks the byte layout of a packed
 * header.
 */
#include "Engine/storage/StoredImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/ImageStoreTestSupport.h"
#include "Engine/storage/ObjectReferences.h"
#include "Engine/storage/StoredObject.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::ImageBlob;
using testing_support::ImageName;
using testing_support::PutItem;

// Gives each test a new database in its own temporary folder. Tests must release every image they
// hold before they end.
class StoredImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing_support::CreateDatabase(path_, 1, 4), kStatusOk);
    ASSERT_EQ(testing_support::OpenPlain(&file_, path_), kStatusOk);
  }
  void TearDown() override {
    // Checked while the file is still open: an image left on the list means that a test, or a
    // failed creation, did not release it.
    EXPECT_EQ(file_->openImages_, nullptr);
    DataFile::release(file_);
  }
  // A new image of the blob, kept (it has a reference) under name.
  StoredImage* created(const std::vector<uint8_t>& blob, const std::string& name) {
    StoredImage* image = nullptr;
    EXPECT_EQ(CreateImageFromBlob(&image, file_, name.c_str(), blob.data(),
                                  static_cast<uint32_t>(blob.size())),
              kStatusOk);
    // Without a reference the image would be deleted at its release and could not be reopened.
    if (image != nullptr) AddObjectReference(file_, name.c_str());
    return image;
  }
  // Call this after the first holder has released the image; otherwise OpenStoredImage returns the
  // object still open and nothing is read back from the file.
  StoredImage* reopened(const std::string& name) {
    StoredImage* image = nullptr;
    EXPECT_EQ(OpenStoredImage(&image, file_, name.c_str()), kStatusOk);
    return image;
  }
  static std::vector<uint8_t> tile(StoredImage* image, int32_t t, bool full = false) {
    return testing_support::TileBytes(*image, t, full);
  }

  std::string path_ = testing_env::makeTempFolder() + "/i.fil";
  DataFile* file_ = nullptr;
};

// Covers the three ways an entry can hold a tile: an object of its own, a single byte and empty. 3
// x 2 tiles plus tile -1 make seven entries.
TEST_F(StoredImageTest, AThreeByTwoImageKeepsSevenDirectoryEntriesAcrossReopening) {
  const std::string name = ImageName('1');
  StoredImage* image = created(ImageBlob(3, 2), name);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->tileCount_, 6u);
  ASSERT_EQ(image->tiles_.size(), 7u);
  const std::vector<uint8_t> big(300, 0x5A);
  ASSERT_EQ(image->writeTile(5, big.data(), 300, false), kStatusOk);
  const uint8_t one = 0x7F;
  ASSERT_EQ(image->writeTile(4, &one, 1, false), kStatusOk);
  // The two writes before this one left the directory alone. This call saves the whole table, so
  // all three tiles reach the file.
  ASSERT_EQ(image->writeTile(-1, nullptr, 0, true), kStatusOk);
  EXPECT_EQ(image->tiles_[5].offsetByte, 0x7Fu);
  EXPECT_EQ(image->tiles_[5].sector, 0u);
  EXPECT_NE(image->tiles_[6].sector, 0u);                     // tile 5 is entry 6
  EXPECT_EQ(image->writeTile(6, &one, 1, false), kStatusOk);  // out of range: ignored
  StoredObject::release(image);

  image = reopened(name);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(tile(image, 5), big);
  EXPECT_EQ(tile(image, 4), std::vector<uint8_t>{0x7F});
  EXPECT_TRUE(tile(image, -1).empty());
  // The helper answers 0xEE where readTile returns false, which keeps a refused tile apart from
  // the empty tile -1.
  EXPECT_EQ(tile(image, 0), std::vector<uint8_t>{0xEE});  // never written
  EXPECT_EQ(tile(image, 6), std::vector<uint8_t>{0xEE});  // out of range
  // An opened image is shared and takes no tiles.
  EXPECT_EQ(image->writeTile(0, big.data(), 300, false), kStatusReadOnly);
  ImageHeader header;
  EXPECT_TRUE(image->readHeader(&header));
  EXPECT_EQ(header.width, 640u);
  EXPECT_EQ(header.tileCount, 6);
  EXPECT_EQ(header.tilesAcross, 3);
  EXPECT_EQ(header.extra2, 9);
  StoredObject::release(image);
}

// The palette flag must be known right after creation, because readTile uses it to decide whether
// to shorten a tile.
TEST_F(StoredImageTest, PaletteTilesHandOutTheirMainPartUnlessFull) {
  const std::vector<uint8_t> palette(image_item::kPaletteItemBytes, 1);
  const std::string name = ImageName('2');
  StoredImage* image =
      created(ImageBlob(2, 1, kImagePaletteKind, {{image_item::kPalette, palette}}), name);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->palette_);
  struct Case {
    const char* name;
    uint16_t mainLength;
    uint32_t expected;
    uint32_t expectedFull;
  };
  // 300 + 2 length bytes give 302. 2000 + 2 would pass the end of the 1000-byte tile, so both
  // kinds of read return all of it.
  const Case cases[] = {{"main part shorter", 300, 302, 1000},
                        {"main part longer than the tile", 2000, 1000, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(1000, 3);
    putLe16(bytes.data(), c.mainLength);
    // The second case writes over the first one's tile, so replacing a stored object is exercised
    // as well.
    ASSERT_EQ(image->writeTile(0, bytes.data(), 1000, true), kStatusOk);
    EXPECT_EQ(tile(image, 0).size(), c.expected);
    EXPECT_EQ(tile(image, 0, true).size(), c.expectedFull);
  }
  StoredObject::release(image);
}

// The 'S' item has a tag the image code does not interpret, so equality with the input shows that
// unknown items survive, in order, and that the directory added at creation is left out again.
TEST_F(StoredImageTest, TheBlobGivesEveryItemButTheDirectory) {
  const std::vector<uint8_t> palette(image_item::kPaletteItemBytes, 4);
  const std::vector<uint8_t> blob = ImageBlob(
      2, 2, kImagePaletteKind, {{'S', {4, 0, 0, 0, 9, 9, 9, 9}}, {image_item::kPalette, palette}});
  StoredImage* image = created(blob, ImageName('3'));
  ASSERT_NE(image, nullptr);
  std::vector<uint8_t> out;
  // A call without a buffer must give the same length, since callers size their buffer by it.
  EXPECT_EQ(image->blob(nullptr), blob.size());
  EXPECT_EQ(image->blob(&out), blob.size());
  EXPECT_EQ(out, blob);
  StoredObject::release(image);
}

TEST_F(StoredImageTest, DamagedBlobsAreRefusedAndLeaveNothing) {
  std::vector<uint8_t> shortHeader;
  PutItem(&shortHeader, image_item::kHeader, std::vector<uint8_t>(91, 0));
  shortHeader.push_back(0);
  std::vector<uint8_t> pastEnd = ImageBlob(1, 1);
  // The length follows the one-byte tag, so this makes the first item claim 200 bytes, more than
  // the blob has left.
  putLe32(pastEnd.data() + 1, 200);
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
  };
  // 256 x 256 is 65,536, one above the limit. 0x10000 x 0x10000 is 2^32, which a 32-bit product
  // would turn into 0 and accept as an image without tiles.
  const Case cases[] = {
      {"H of 91 bytes", shortHeader},
      {"65,536 tiles", ImageBlob(256, 256)},
      {"tile count wrapping 32 bits", ImageBlob(0x10000, 0x10000)},
      {"item past the blob", pastEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredImage* image = nullptr;
    EXPECT_EQ(CreateImageFromBlob(&image, file_, ImageName('4').c_str(), c.blob.data(),
                                  static_cast<uint32_t>(c.blob.size())),
              kStatusDamagedFormat);
    EXPECT_EQ(image, nullptr);
  }
  // No key of the image kind may remain after the refusals.
  EXPECT_FALSE(HasStoredObjectKind(file_, kObjectKindImage));
}

// The blobs are equal, yet the refusal comes from the key already being there. The second object
// is released inside the creation and the caller gets null.
TEST_F(StoredImageTest, ASecondImageOfAStoredNameIsRefused) {
  const std::string name = ImageName('5');
  StoredImage* image = created(ImageBlob(1, 1), name);
  const std::vector<uint8_t> blob = ImageBlob(1, 1);
  StoredImage* again = nullptr;
  EXPECT_EQ(CreateImageFromBlob(&again, file_, name.c_str(), blob.data(),
                                static_cast<uint32_t>(blob.size())),
            kStatusExists);
  EXPECT_EQ(again, nullptr);
  StoredObject::release(image);
}

TEST_F(StoredImageTest, ContentWithoutADirectoryReadsEveryTileAsNotWritten) {
  // Stored by hand: an "H" item of 2 x 2 tiles and no "T".
  const std::vector<uint8_t> content = ImageBlob(2, 2);
  // Built directly and not through newImage, so it is neither on the open list nor writable: its
  // destructor writes no directory, and reopening has to read the stored content.
  StoredImage* holder = new StoredImage(file_);
  DiskAddress top;
  ASSERT_EQ(StoreNewObject(*file_, content.data(), static_cast<uint32_t>(content.size()), &top),
            kStatusOk);
  holder->data_.top = top;
  uint8_t identifier[kObjectIdentifierBytes] = {6};
  ASSERT_EQ(InsertStoredObjectKey(holder, kObjectKindImage, identifier, false), kStatusOk);
  char name[kObjectNameBytes];
  ASSERT_TRUE(StoredObjectName(holder, name));
  StoredObject::release(holder);

  StoredImage* image = reopened(name);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->tileCount_, 4u);
  // Runs over tile -1 and tiles 0 to 3, the five entries the table gets even though no directory
  // was found.
  for (int32_t t = -1; t < 4; ++t) EXPECT_EQ(tile(image, t), std::vector<uint8_t>{0xEE}) << t;
  StoredObject::release(image);
}

TEST_F(StoredImageTest, TheHeaderTravelsAtItsWireOffsets) {
  ImageHeader h;
  h.width = 0x01020304;
  h.tileCount = 6;
  h.extra2 = 0xBEEF;
  h.palette[767] = 0x77;
  SetIdentityTable(h.table);
  std::vector<uint8_t> body(image_header_wire::kBodyBytes);
  PackImageHeader(h, body.data());
  // Turns an offset in the whole message into one in the body, which begins at kBodyStart.
  auto at = [&body](size_t wire) { return body.data() + wire - image_header_wire::kBodyStart; };
  EXPECT_EQ(getLe32(at(image_header_wire::kWidth)), 0x01020304u);
  EXPECT_EQ(getLe16(at(image_header_wire::kTileCount)), 6);
  EXPECT_EQ(getLe16(at(image_header_wire::kExtra2)), 0xBEEF);
  // The expected bytes fit two 4-bit indices per byte, the lower index in the low half: 0 and 1
  // give 0x10, 14 and 15 give 0xFE.
  EXPECT_EQ(*at(image_header_wire::kTable), 0x10);
  EXPECT_EQ(*at(image_header_wire::kTable + 7), 0xFE);
  // The last palette byte is also the last byte of the body, so nothing follows the palette.
  EXPECT_EQ(body.back(), 0x77);
}

}  // namespace
}  // namespace norvane
