// A stored picture on the real engine: the engine probe loads a database
// whose picture field names a 2 x 2-tile picture coded as the coder stores
// them; the client fetches it through OpenStoredImage, and client-probe
// image writes its pixels as a BMP file.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/JpegFiles.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/LocalServer.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using picturetest::Bytes;

// 16 x 8 pixels in 2 x 2 tiles of 8 x 4, tile t's pixel (x, y) of index
// (5 t + x + y) mod 16; tile 3 is one colour, 11.
constexpr int kWidth = 16, kHeight = 8;

// Tiles are numbered down each column first: (0, 4) lies in tile 1, (8, 0) in tile 2. Pixel (9, 2)
// is in tile 2 at local (1, 2), so its index is 10 + 1 + 2 = 13. StoredPicture writes the same
// pattern, and the two have to stay in step.
int ExpectedIndex(int x, int y) {
  const int tile = (x / 8) * 2 + y / 4;
  if (tile == 3) return 11;
  return (5 * tile + x % 8 + y % 4) % 16;
}

Bytes StoredPicture() {
  // The first entry is not one of the four tiles, so tile t's data stands at entries[t + 1].
  std::vector<Bytes> entries = {{0}};
  for (int tile = 0; tile < 3; ++tile) {
    Bytes values;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x)
        values.push_back(static_cast<std::uint8_t>((5 * tile + x + y) % 16));
    }
    entries.push_back(picturetest::TileData(picturetest::Layer(values)));
  }
  // A one-colour tile is stored as the single byte of its colour index, without pixel data; the
  // loading test checks that it arrives with size 0.
  entries.push_back({11});
  return picturetest::Serialized(picturetest::Description(kWidth, kHeight, 2, 2, 24, 12), entries);
}

std::string RunShell(const std::string& command, int* status) {
  return testing_env::runCommand(command, status);
}

// Keeps blanks and shell characters in a path literal; the text must not itself hold a single
// quote.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The picture's name in the loaded record's picture field.
std::string PictureName(const std::string& dump) {
  // The picture column is field 2, found by its number between tabs; at + 3 steps past that mark.
  // The name runs from the next H to the first character that is neither letter nor digit. Without
  // an H both positions are npos, the loop does not run and the result is empty.
  const std::size_t at = dump.find("\t2\t");
  if (at == std::string::npos) return {};
  std::size_t start = dump.find('H', at + 3);
  std::size_t end = start;
  while (end < dump.size() && std::isalnum(static_cast<unsigned char>(dump[end]))) ++end;
  return start == std::string::npos ? std::string() : dump.substr(start, end - start);
}

std::string EngineProbe() {
  return Quoted(testing_env::builtProgram("tools/engine-probe/engine-probe"));
}

// Registers the engine and loads database (in folder) from one record of
// a title and a picture cell; engine-probe's output.
std::string LoadCards(const std::string& folder, const std::string& database,
                      const std::string& pictureCell, int* status) {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  EXPECT_EQ(std::system((Quoted(engine) + " -regserver 2>/dev/null").c_str()), 0);
  // The temporary stream closes at the end of the statement, so the file is complete before
  // engine-probe reads it. An empty cell gives a record without a picture.
  std::ofstream(folder + "/cards.csv") << "title,picture\nfirst," << pictureCell << "\n";
  return RunShell(EngineProbe() + " load " + Quoted(database) + " " +
                      Quoted(folder + "/cards.csv") + " --pictures picture",
                  status);
}

// Each test gets a new folder with a database of one record whose picture is StoredPicture. SetUp
// stores it, dumps the record and takes the picture's name from the dump; a failed ASSERT there
// keeps the test body from running.
class StoredPictureRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_env::makeTempFolder();
    database_ = folder_ + "/cards";
    const std::string picture = folder_ + "/first.pic";
    const Bytes stored = StoredPicture();
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(stored.data()),
               static_cast<std::streamsize>(stored.size()));
    int status = -1;
    const std::string loaded = LoadCards(folder_, database_, picture, &status);
    ASSERT_EQ(status, 0) << loaded;
    const std::string dump =
        RunShell(EngineProbe() + " dump " + Quoted(database_) + " 2>/dev/null", &status);
    ASSERT_EQ(status, 0) << dump;
    name_ = PictureName(dump);
    ASSERT_EQ(name_.size(), 33u) << dump;
  }

  std::string folder_;
  std::string database_;
  std::string name_;
};

TEST_F(StoredPictureRoad, TheStoredPictureArrivesWholeThroughOpenStoredImage) {
  ROpenDataFile* database = nullptr;
  Status status =
      ROpenDataFile::open(&database, database_.c_str(), 0, 0, nullptr, DatabaseKey(), nullptr);
  // open only starts the work; its outcome is known once the conversation has been waited for.
  if (status == kStatusOk) status = WaitForConversation(database, nullptr);
  ASSERT_EQ(status, kStatusOk);
  RIMAGE* picture = OpenStoredImage(database, name_.c_str());
  ASSERT_NE(picture, nullptr);
  IRConv* load = nullptr;
  ASSERT_EQ(picture->startLoad(&load, false), kStatusOk);
  // The load state, sizes and tiles checked below are read only after this wait, since startLoad
  // hands back a conversation still to be finished.
  EXPECT_EQ(WaitForConversation(load, nullptr), kStatusOk);
  IRConv::SafeRelease(load);
  EXPECT_EQ(picture->loadState(), kTilePresent);
  EXPECT_EQ(picture->width(), kWidth);
  EXPECT_EQ(picture->tilesAcross(), 2);
  EXPECT_EQ(picture->tilesDown(), 2);
  EXPECT_EQ(picture->tile(3)->size, 0u);
  EXPECT_EQ(picture->tile(3)->colour, 11);
  // Four bits are enough for the 16 indices, so at() can be compared with ExpectedIndex without
  // going through colours.
  const auto dib = picturetest::ViewDib(picture->makeDib(-4));
  ASSERT_EQ(dib.bits, 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(dib.at(x, y), ExpectedIndex(x, y)) << x << "," << y;
  }
  // A second record of the same database shares the picture.
  RIMAGE* again = OpenStoredImage(database, name_.c_str());
  // The same pointer comes back with a reference of its own, so both are released, and before the
  // database.
  EXPECT_EQ(again, picture);
  again->release();
  picture->release();
  database->Release();
  // The local server need not be gone at once; PumpUntil gives it time, so that it does not
  // outlive the test.
  EXPECT_TRUE(linktest::PumpUntil([] { return LSERVER::firstLocal() == nullptr; }));
}

TEST_F(StoredPictureRoad, ClientProbeImageWritesThePixelsTheTestStored) {
  const std::string bmp = folder_ + "/first.bmp";
  int status = -1;
  const std::string output =
      RunShell(Quoted(testing_env::builtProgram("tools/client-probe/client-probe")) + " image " +
                   Quoted(database_) + " " + name_ + " --bmp " + Quoted(bmp) + " 2>/dev/null",
               &status);
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("size: 16 x 8\ngrid: 2 x 2\nflags: 0x0\nload state: 3\n"),
            std::string::npos)
      << output;
  std::ifstream in(bmp, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A BMP file opens with a 14-byte file header and a 40-byte info header; anything shorter has no
  // pixels to read.
  ASSERT_GT(file.size(), 14u + 40);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(getLe32(file.data() + 2), file.size());
  const std::uint32_t pixels = getLe32(file.data() + 10);
  // 16 palette entries of 4 bytes follow the headers, which puts the pixels at 118.
  EXPECT_EQ(pixels, 14u + 40 + 16 * 4);
  const std::size_t stride = 8;  // 16 four-bit pixels, padded to 4 bytes
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Rows are stored bottom up, and the left pixel of each pair is the high half of its byte.
      // Pixel (9, 2) is in stored row 5, at byte 118 + 40 + 4 = 162, low half, and must be 13.
      const std::uint8_t b =
          file.at(pixels + static_cast<std::size_t>(kHeight - 1 - y) * stride + x / 2);
      EXPECT_EQ(x % 2 == 0 ? b >> 4 : b & 15, ExpectedIndex(x, y)) << x << "," << y;
    }
  }

  // A name the database does not hold gives no picture.
  const std::string missing =
      RunShell(Quoted(testing_env::builtProgram("tools/client-probe/client-probe")) + " image " +
                   Quoted(database_) + " H" + std::string(32, 'Z') + " 2>/dev/null",
               &status);
  // The name has the length of a real one, H and 32 characters, but no record uses it.
  EXPECT_NE(status, 0) << missing;
  EXPECT_NE(missing.find("picture failed"), std::string::npos) << missing;
}

// New pictures stored through client-probe store-image into a record of
// the real engine: an 8-bit BMP file and a JPEG file, each read, coded,
// sent and named in the record's picture field; a second client reads
// them back.
class StoringPictures : public ::testing::Test {
 protected:
  // The record starts with an empty picture cell. record_ is the first word of the dump, which
  // store-image takes as the record to change. load and store-image get the path with .fil, dump
  // and image without it.
  void SetUp() override {
    folder_ = testing_env::makeTempFolder();
    database_ = folder_ + "/cards";
    int status = -1;
    const std::string loaded = LoadCards(folder_, database_ + ".fil", "", &status);
    ASSERT_EQ(status, 0) << loaded;
    std::istringstream dump(fieldsDump());
    dump >> record_;
    ASSERT_FALSE(record_.empty());
  }
  static std::string clientProbe() {
    return Quoted(testing_env::builtProgram("tools/client-probe/client-probe"));
  }
  std::string fieldsDump() {
    int status = -1;
    return RunShell(EngineProbe() + " dump " + Quoted(database_) + " 2>/dev/null", &status);
  }
  std::string storeImage(const std::string& file, int* status) {
    return RunShell(clientProbe() + " store-image " + Quoted(database_ + ".fil") + " " + record_ +
                        " picture " + Quoted(file) + " 2>/dev/null",
                    status);
  }
  void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::string folder_;
  std::string database_;
  std::string record_;
};

// The name that store-image printed for its one picture.
std::string StoredName(const std::string& output) {
  // The mark is 11 characters and a name 33. Cut-off output gives a shorter string, so callers
  // check the size.
  const std::size_t at = output.find("picture 1: ");
  return at == std::string::npos ? std::string() : output.substr(at + 11, 33);
}

TEST_F(StoringPictures, StoredFilesAreNamedByTheRecordAndReadBackAsCoded) {
  // 70 x 50 pixels of 12 colours in bands: a palette picture.
  std::vector<std::uint32_t> table;
  // Gives 12 distinct colours from 0x102030 up to 0xF7AF93; no colour part passes 255, so none
  // carries into the next.
  for (std::uint32_t i = 0; i < 12; ++i) table.push_back(i * 0x150D09 + 0x102030);
  test::TestDib dib = test::MakeTestDib(70, 50, 8, 12, table);
  // Bands are 6 wide and 5 high: pixel (13, 7) gets 2 + 1 = 3.
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 70; ++x) dib.row(y)[x] = static_cast<std::uint8_t>((x / 6 + y / 5) % 12);
  }
  // The test DIB has no file header, so 14 bytes are put before it, and its size and pixel offset
  // grow by as much.
  Bytes bmpFile(14, 0);
  bmpFile[0] = 'B', bmpFile[1] = 'M';
  putLe32(bmpFile.data() + 2, static_cast<std::uint32_t>(14 + dib.size()));
  putLe32(bmpFile.data() + 10, static_cast<std::uint32_t>(14 + dib.pixelOffset));
  bmpFile.insert(bmpFile.end(), dib.bytes.begin(), dib.bytes.end());
  const std::string bmp = folder_ + "/bands.bmp";
  writeFile(bmp, bmpFile);
  test::TestDib photo = test::MakeTestDib(160, 120, 24, 0);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      // Three bytes per pixel; x + y reaches 278 and wraps at 256, which leaves a sharp edge in
      // the last byte.
      std::uint8_t* p = photo.row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(2 * y);
      p[2] = static_cast<std::uint8_t>(x + y);
    }
  }
  ByteBuffer jpegBuffer;
  std::size_t jpegLength = 0;
  ASSERT_EQ(CompressJpegRegion(&jpegBuffer, &jpegLength, photo.data(), photo.size(), 0, 0, 160, 120,
                               80, 0, 0),
            1);
  const std::string jpeg = folder_ + "/photo.jpg";
  writeFile(jpeg, Bytes(jpegBuffer.data(), jpegBuffer.data() + jpegLength));

  int status = -1;
  const std::string first = storeImage(bmp, &status);
  ASSERT_EQ(status, 0) << first;
  EXPECT_NE(first.find(", 70 x 50, flags 0x5, 2 tiles sent\n"), std::string::npos) << first;
  const std::string second = storeImage(jpeg, &status);
  ASSERT_EQ(status, 0) << second;
  // A JPEG file keeps its bytes as the one tile, the preview before it.
  EXPECT_NE(second.find(", 160 x 120, flags 0x80, 2 tiles sent\n"), std::string::npos) << second;
  const std::string bandsName = StoredName(first), photoName = StoredName(second);
  ASSERT_EQ(bandsName.size(), 33u) << first;
  ASSERT_EQ(photoName.size(), 33u) << second;
  // The second store adds its name after the first with a space between; it does not replace it.
  EXPECT_NE(fieldsDump().find("\t2\t" + bandsName + " " + photoName), std::string::npos)
      << fieldsDump();

  // A new client reads the coded pixels: exactly the BMP's colours.
  const std::string out = folder_ + "/bands-back.bmp";
  const std::string read = RunShell(clientProbe() + " image " + Quoted(database_) + " " +
                                        bandsName + " --bmp " + Quoted(out) + " 2>/dev/null",
                                    &status);
  ASSERT_EQ(status, 0) << read;
  EXPECT_NE(read.find("size: 70 x 50\ngrid: 1 x 1\nflags: 0x5\nload state: 3\n"), std::string::npos)
      << read;
  std::ifstream in(out, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(file.size(), 14u + 40);
  const std::uint8_t* back = file.data() + 14;
  ASSERT_EQ(getLe16(back + kDibBitCountAt), 8);
  const std::size_t pixels = getLe32(file.data() + 10);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 70; ++x) {
      // 70 bytes a row are padded to 72, a multiple of 4, and the bottom row comes first.
      const std::uint8_t index = file.at(pixels + static_cast<std::size_t>(49 - y) * 72 + x);
      const std::uint8_t* entry = back + kDibInfoHeaderSize + kDibEntrySize * index;
      // Palette bytes are blue, green, red; joined they take the form of table's values. Colours
      // are compared, not indices, so the palette may come back in another order.
      const std::uint32_t colour = entry[2] << 16 | entry[1] << 8 | entry[0];
      ASSERT_EQ(colour, table[(x / 6 + y / 5) % 12]) << x << "," << y;
    }
  }

  // The same file again: the engine holds the picture, no tile goes.
  const std::string again = storeImage(bmp, &status);
  ASSERT_EQ(status, 0) << again;
  // Both the name and the count matter: the unchanged pixels lead to the same name, and nothing is
  // sent twice.
  EXPECT_NE(again.find("picture 1: " + bandsName + ", 70 x 50, flags 0x5, 0 tiles sent\n"),
            std::string::npos)
      << again;
}

// A BMP file that ImageMagick wrote, and one of its bytes no handler
// knows, through client-probe read-image.
TEST(ClientProbeReadImage, PrintsEachPictureAFileYieldsAndRefusesUnknownBytes) {
  const std::string bmp = testing::TempDir() + "read-image.bmp";
  int status = -1;
  RunShell("convert -size 5x3 xc:red -density 72 -units PixelsPerInch -type TrueColor BMP3:" +
               Quoted(bmp),
           &status);
  if (status != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::string probe = Quoted(testing_env::builtProgram("tools/client-probe/client-probe"));
  const std::string out = RunShell(probe + " read-image " + Quoted(bmp), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("picture 1: source \"File\\BMP\", 5 x 3, 24 bits, resolution 288 x 288"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("1 pictures"), std::string::npos) << out;
  // The block around the stream closes it, so that the text is on disk before the probe opens the
  // file.
  const std::string unknown = testing::TempDir() + "read-image.txt";
  { std::ofstream(unknown) << "not a picture"; }
  const std::string refused = RunShell(probe + " read-image " + Quoted(unknown), &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(refused.find("result 0x8004123e, 0 pictures"), std::string::npos) << refused;
  std::remove(bmp.c_str());
  std::remove(unknown.c_str());
}

}  // namespace
}  // namespace norvane
