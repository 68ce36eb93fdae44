/*
 * Builds small image files byte by byte and checks what the legacy image and lockbytes readers
 * make of them. The fixture creates a database in a temporary folder; a test fills a
 * LegacyFileBuilder, openWith writes its bytes beside the database, and the readers are then
 * opened by hex address through the shared file_. The builder must be complete before openWith,
 * since its bytes are written out at that point.
 */
#include "Engine/storage/LegacyImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/ImageStoreTestSupport.h"
#include "Engine/storage/LegacyImageFile.h"
#include "Engine/storage/LockBytesStore.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CapturedLog;
using testing_support::Hex;
using testing_support::LegacyFileBuilder;

// A link chunk with n = 1.
void makeLink(LegacyFileBuilder& b, uint32_t next) {
  // The 4-byte chunk head, the 2-byte count and one 4-byte field make 10 bytes. The field is an
  // offset from this chunk's own start, so 10 leads to the chunk right behind it and 0 leads back
  // here.
  b.chunk(legacy_chunk::kLink);
  b.put16(1);
  b.put32(next);
}

// Tile bytes of the tiled fixture.
const std::vector<uint8_t> kTile0(10, 'a');
const std::vector<uint8_t> kTile2(7, 'c');
const std::vector<uint8_t> kTile3(5, 'd');

// Holds one database path and one open file at a time. The LegacyImage objects are locals of the
// test bodies, so they are destroyed before TearDown drops the file.
class LegacyImageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(testing_support::CreateDatabase(path_, 1, 4), kStatusOk); }
  void TearDown() override { DataFile::release(file_); }
  // Writes the image file beside the database and opens the database.
  void openWith(LegacyFileBuilder& b) {
    std::string fim = path_;
    fim.replace(fim.size() - 3, 3, "fim");
    testing_support::WriteFileBytes(fim, b.bytes());
    ASSERT_EQ(testing_support::OpenPlain(&file_, path_), kStatusOk);
  }
  // A tiled header chunk of 2 x 2 tiles, tile 1 inline (0xAB), the tiles
  // following it; trailing bytes are added after tile 3.
  static uint64_t tiledChunk(LegacyFileBuilder& b, uint16_t across = 2, uint16_t down = 2) {
    const uint64_t h = b.chunk(legacy_chunk::kTiled);
    for (uint16_t v :
         {uint16_t{100}, uint16_t{80}, across, down, uint16_t{50}, uint16_t{40}, uint16_t{0}})
      b.put16(v);
    b.putBytes(std::vector<uint8_t>(image_item::kCarriedBytes, 0x11));
    const uint64_t positions = b.size();
    // The table goes in as zeros first, because a tile's offset is known only once the bytes
    // before it are written; set32 then patches the entries. Offsets count from the chunk start h,
    // not from the file start.
    for (uint32_t i = 0; i < uint32_t{across} * down; ++i) b.put32(0);
    if (across * down != 4) return h;
    b.set32(positions, static_cast<uint32_t>(b.size() - h));
    b.putBytes(kTile0);
    // An inline tile takes no room in the tile data: the entry's low byte is the whole tile. Tile
    // 0 therefore has to find its end at tile 2's offset, 10 bytes on, and not in this entry.
    b.set32(positions + 4, 0xFFFF00AB);
    b.set32(positions + 8, static_cast<uint32_t>(b.size() - h));
    b.putBytes(kTile2);
    b.set32(positions + 12, static_cast<uint32_t>(b.size() - h));
    b.putBytes(kTile3);
    return h;
  }
  static std::vector<uint8_t> tile(LegacyImage& image, int32_t t, bool withSecond = false) {
    return testing_support::TileBytes(image, t, withSecond);
  }
  // Writes the file, opens the image at p and reads its header.
  bool readImage(LegacyFileBuilder& b, uint64_t p, LegacyImage* image, ImageHeader* header) {
    openWith(b);
    // A gtest ASSERT needs a function returning void, so EXPECT is used here. The open is expected
    // to succeed even for the damaged chunk chains, whose failure shows only in readHeader.
    EXPECT_EQ(OpenLegacyImage(image, file_, Hex(p).c_str()), kStatusOk);
    return image->readHeader(header);
  }

  std::string path_ = testing_env::makeTempFolder() + "/old.fil";
  DataFile* file_ = nullptr;
};

TEST_F(LegacyImageTest, ATiledImageRunsEachTileUpToTheNextStoredOne) {
  LegacyFileBuilder b;
  const uint64_t p = b.beginRecord();
  tiledChunk(b);
  b.endRecord(p);
  LegacyImage image;
  ImageHeader header;
  ASSERT_TRUE(readImage(b, p, &image, &header));
  EXPECT_EQ(header.width, 100u);
  EXPECT_EQ(header.tileCount, 4);
  EXPECT_EQ(header.tilesAcross, 2);
  // Nothing written above holds 300 or 250, so these are values the reader supplies when no common
  // chunk gives a resolution.
  EXPECT_EQ(header.horizontalResolution, 300);
  EXPECT_EQ(header.verticalResolution, 250);
  EXPECT_EQ(header.table[0], 0x10);  // the identity table
  EXPECT_EQ(tile(image, 0), kTile0);
  EXPECT_EQ(tile(image, 1), std::vector<uint8_t>{0xAB});
  EXPECT_EQ(tile(image, 2), kTile2);
  EXPECT_EQ(tile(image, 3), kTile3);
  EXPECT_TRUE(tile(image, -1).empty());  // no common part without a type 3 chunk
  EXPECT_EQ(tile(image, 4), std::vector<uint8_t>{0xEE});
  EXPECT_EQ(image.blob(nullptr), 98u);
}

TEST_F(LegacyImageTest, ALinkChunkMovesTheImageEnd) {
  LegacyFileBuilder b;
  const uint64_t p = b.beginRecord();
  const uint64_t link = b.chunk(legacy_chunk::kLink);
  // A count of 2 adds a second field, the image end, after the next-chunk offset. Both count from
  // the link's start; the first becomes 4 + 2 + 8 = 14, right behind the link.
  b.put16(2);
  const uint64_t fields = b.size();
  b.put32(0);
  b.put32(0);
  b.set32(fields, static_cast<uint32_t>(b.size() - link));
  tiledChunk(b);
  b.set32(fields + 4,
          static_cast<uint32_t>(b.size() - 2 - link));  // the end cuts tile 3 by 2 bytes
  b.putBytes(std::vector<uint8_t>(9, 'z'));             // inside the record, past the end
  b.endRecord(p);
  LegacyImage image;
  ImageHeader header;
  ASSERT_TRUE(readImage(b, p, &image, &header));
  // Tile 3 has no stored tile after it, so the image end bounds it: 5 - 2 = 3 bytes. Tile 2 still
  // ends at tile 3's offset and keeps its 7.
  EXPECT_EQ(tile(image, 3), std::vector<uint8_t>(3, 'd'));
  EXPECT_EQ(tile(image, 2), kTile2);
}

TEST_F(LegacyImageTest, ChunkWalksThatWouldNotMoveForwardEnd) {
  struct Case {
    const char* name;
    void (*build)(LegacyFileBuilder& b);
  };
  const Case cases[] = {
      {"link to itself", [](LegacyFileBuilder& b) { makeLink(b, 0); }},
      {"link backwards", [](LegacyFileBuilder& b) { makeLink(b, 0xFFFFFFF8); }},
      {"link past the image end", [](LegacyFileBuilder& b) { makeLink(b, 5000); }},
      {"two links pointing at each other",
       [](LegacyFileBuilder& b) {
         makeLink(b, 10);  // a link chunk is 10 bytes
         makeLink(b, static_cast<uint32_t>(-10));
         b.put32(0);
       }},
      {"65 chunks",
       [](LegacyFileBuilder& b) {
         // Each of these chunks is 4 + 12 + 2 = 18 bytes and well formed, and a valid tiled chunk
         // follows them. What has to stop the walk is the number of chunks, not a bad one.
         for (int i = 0; i < 65; ++i) {
           b.chunk(legacy_chunk::kCommon);
           for (int v = 0; v < 6; ++v) b.put16(0);
           b.put16(0);
         }
         tiledChunk(b);
       }},
      {"head not starting with 0", [](LegacyFileBuilder& b) { b.put32(0x00020001); }},
      {"type 4", [](LegacyFileBuilder& b) { b.chunk(4); }},
      {"65,536 tiles", [](LegacyFileBuilder& b) { tiledChunk(b, 256, 256); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest runs SetUp once per test, so the loop repeats it by hand: drop the previous file,
    // clear the pointer so that it is not released twice, and take a new folder for the next
    // database. On the first pass file_ is still null.
    DataFile::release(file_);
    file_ = nullptr;
    path_ = testing_env::makeTempFolder() + "/old.fil";
    SetUp();
    LegacyFileBuilder b;
    const uint64_t p = b.beginRecord();
    c.build(b);
    b.putBytes(std::vector<uint8_t>(16, 0));
    b.endRecord(p);
    LegacyImage image;
    ImageHeader header;
    EXPECT_FALSE(readImage(b, p, &image, &header));
    EXPECT_EQ(image.blob(nullptr), 0u);
  }
}

TEST_F(LegacyImageTest, ASingleTilePaletteImageHasItsCommonPartAndSecondPart) {
  LegacyFileBuilder b;
  const uint64_t p = b.beginRecord();
  b.chunk(legacy_chunk::kCommon);
  for (uint16_t v :
       {uint16_t{0}, uint16_t{200}, uint16_t{0}, uint16_t{5}, uint16_t{6}, uint16_t{3}})
    b.put16(v);
  b.putBytes({1, 2, 3});
  b.put16(4);
  b.putBytes({'c', 'm', 'm', 'n'});
  b.chunk(legacy_chunk::kSingleTile);
  for (uint16_t v :
       {uint16_t{30}, uint16_t{20}, uint16_t{kImagePaletteKind | kImageTallResolution}})
    b.put16(v);
  b.putBytes(std::vector<uint8_t>(image_item::kCarriedBytes, 0));
  b.put16(3);
  b.putBytes({'x', 'y', 'z'});
  // The palette lies between the tile's two parts, so a read with the second part has to skip it:
  // 'xyz' comes from before it and 'SEC' from after it, up to the image end.
  b.putBytes(std::vector<uint8_t>(image_item::kPaletteHeadBytes, 0x16));
  b.putBytes(std::vector<uint8_t>(image_item::kPaletteBytes, 0x99));
  b.putBytes({'S', 'E', 'C'});
  b.endRecord(p);
  LegacyImage image;
  ImageHeader header;
  ASSERT_TRUE(readImage(b, p, &image, &header));
  EXPECT_EQ(header.horizontalResolution, 200);
  EXPECT_EQ(header.verticalResolution, 300);  // flag 0x40
  EXPECT_EQ(header.extra1, 5);
  EXPECT_EQ(header.tileWidth, 30);
  EXPECT_EQ(header.palette[0], 0x99);
  EXPECT_EQ(header.paletteHead[15], 0x16);
  EXPECT_EQ(tile(image, -1), (std::vector<uint8_t>{'c', 'm', 'm', 'n'}));
  EXPECT_EQ(tile(image, 0), (std::vector<uint8_t>{3, 0, 'x', 'y', 'z'}));
  EXPECT_EQ(tile(image, 0, true), (std::vector<uint8_t>{3, 0, 'x', 'y', 'z', 'S', 'E', 'C'}));
  EXPECT_EQ(image.blob(nullptr), 887u);
}

TEST_F(LegacyImageTest, OpeningRefusesAddressesThatNameNoImage) {
  LegacyFileBuilder b;
  // endRecord is not called for this record, so its length stays 0. The address itself is well
  // formed, and the refusal is therefore damaged format instead of absent.
  const uint64_t empty = b.beginRecord();  // L = 0
  b.putBytes(std::vector<uint8_t>(8, 0));
  openWith(b);
  CapturedLog log;
  LegacyImage image;
  EXPECT_EQ(OpenLegacyImage(&image, file_, "0"), kStatusAbsent);
  EXPECT_EQ(OpenLegacyImage(&image, file_, "G1"), kStatusAbsent);
  EXPECT_EQ(OpenLegacyImage(&image, file_, "100"), kStatusAbsent);
  EXPECT_TRUE(log.has(kLegacyImageLogMask, "**ERROR**: Bad image address"));
  EXPECT_EQ(OpenLegacyImage(&image, file_, Hex(empty).c_str()), kStatusDamagedFormat);
}

TEST_F(LegacyImageTest, LegacyLockBytesAreEntriesOfTheDirectory) {
  LegacyFileBuilder b;
  const uint32_t first = static_cast<uint32_t>(b.size());
  // The two entries lie back to back, so a 16-byte read of "zero" that ran past its 4 bytes would
  // pick up "ten!!" as well.
  b.putBytes({'z', 'e', 'r', 'o'});
  const uint32_t tenth = static_cast<uint32_t>(b.size());
  b.putBytes({'t', 'e', 'n', '!', '!'});
  std::vector<std::pair<uint32_t, uint32_t>> entries(11, {0, 0});
  entries[0] = {first, 4};
  entries[10] = {tenth, 5};
  b.directory(entries);
  openWith(b);
  struct Case {
    const char* address;
    Status status;
    std::string bytes;
  };
  // Addresses are hex with leading zeros ignored: 00A is entry 10, the last of 11, and B is 11,
  // one past it. Entry 3 lies inside the directory but holds {0, 0}.
  const Case cases[] = {{"00A", kStatusOk, "ten!!"}, {"0", kStatusOk, "zero"},
                        {"", kStatusOk, "zero"},     {"G1", kStatusAbsent, ""},
                        {"3", kStatusAbsent, ""},    {"B", kStatusAbsent, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    LegacyLockBytes reader;
    ASSERT_EQ(OpenLegacyLockBytes(&reader, file_, c.address), c.status);
    if (c.status != kStatusOk) continue;
    char bytes[16] = {};
    EXPECT_EQ(LegacyLockBytesRead(&reader, reinterpret_cast<uint8_t*>(bytes), 0, sizeof bytes),
              c.bytes.size());
    EXPECT_EQ(std::string(bytes), c.bytes);
    EXPECT_EQ(LegacyLockBytesRead(&reader, reinterpret_cast<uint8_t*>(bytes), 2, 1), 1u);
    EXPECT_EQ(LegacyLockBytesRead(&reader, reinterpret_cast<uint8_t*>(bytes), reader.size(), 1),
              0u);
    CloseLegacyLockBytes(&reader);
  }
}

}  // namespace
}  // namespace norvane
