// The Image and Images automation objects on the real engine: the engine
// probe loads a database whose picture field holds one stored picture; a
// Record object of the sample's current record hands out the pictures of
// that field, and in an edit pictures are read from files, turned, sized,
// added, moved and removed, and the engine probe reads back what was
// saved.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Program/Source/automation/ExifTestSupport.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SImage.h"
#include "Client/Program/Source/automation/SImages.h"
#include "Client/Program/Source/automation/SRecords.h"
#include "Client/Program/Source/internet/ImageTestSupport.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/JpegFiles.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/program/ActiveRecordRoadTestSupport.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/com/LocalServerRegistry.h"
#include "Platform/com/SafeArray.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::windows {
namespace {

using automation::SImage;
using automation::SImages;

constexpr HRESULT kImageNotEditing = hresultFrom(0x8004120Fu);
// For an Image whose application cannot be had, or whose number belongs to no live Image here.
constexpr HRESULT kImageOtherClient = hresultFrom(0x8004120Du);
constexpr HRESULT kImageAttributesFixed = hresultFrom(0x8004123Du);
constexpr HRESULT kImageNotAnImage = hresultFrom(0x8004123Eu);

// The stored picture: 16 x 8 pixels in 2 x 2 tiles, as the coder stores
// them.
picturetest::Bytes StoredPicture() {
  std::vector<picturetest::Bytes> entries = {{0}};
  // A tile is 8 x 4 pixels, half the picture each way. Its values start 5 higher than those of the
  // tile before and are kept to 0..15: tile 2 at x 7, y 3 gives 10 + 7 + 3 = 20, stored as 4.
  for (int tile = 0; tile < 3; ++tile) {
    picturetest::Bytes values;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x)
        values.push_back(static_cast<std::uint8_t>((5 * tile + x + y) % 16));
    }
    entries.push_back(picturetest::TileData(picturetest::Layer(values)));
  }
  entries.push_back({11});
  return picturetest::Serialized(picturetest::Description(16, 8, 2, 2, 24, 12), entries);
}

// A photograph of 40 x 24 pixels taken on 2004:05:06 at 12:34:56 at f/2.8,
// its camera held so that it is to be shown turned (orientation 6).
constexpr int kPhotoWidth = 40;
// The two sizes differ so that a quarter turn can be seen in the width and height read back.
constexpr int kPhotoHeight = 24;
picturetest::Bytes Photograph() {
  test::TestDib dib = test::MakeTestDib(kPhotoWidth, kPhotoHeight, 24, 0);
  for (int y = 0; y < kPhotoHeight; ++y) {
    for (int x = 0; x < kPhotoWidth; ++x) {
      std::uint8_t* pixel = dib.row(y) + 3 * x;
      // The highest values, 6 * 39 = 234 here and 10 * 23 = 230 in the next line, still fit a
      // byte, so the colours rise evenly without wrapping.
      pixel[0] = static_cast<std::uint8_t>(6 * x);
      pixel[1] = static_cast<std::uint8_t>(10 * y);
      pixel[2] = 128;
    }
  }
  ByteBuffer buffer;
  std::size_t length = 0;
  EXPECT_EQ(CompressJpegRegion(&buffer, &length, dib.data(), dib.size(), 0, 0, kPhotoWidth,
                               kPhotoHeight, 90, 0, 0),
            1);
  const picturetest::Bytes jpeg(buffer.data(), buffer.data() + length);
  // Three Exif items: 274 is the orientation; 306 is the date and time, whose 19 characters and
  // closing NUL make the count 20; 33437 is the aperture as the fraction 28/10.
  return exif_test::WithExifSegment(jpeg,
                                    {{274, 3, 1, exif_test::ExifShort(6)},
                                     {306, 2, 20, exif_test::ExifAscii("2004:05:06 12:34:56")},
                                     {33437, 5, 1, exif_test::ExifRational(28, 10)}});
}

void WriteSampleFile(const std::string& path, const picturetest::Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ImageText(BSTR text) {
  return text != nullptr ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "(null)";
}

// An Image that is none of this client's: its application and number are
// what the test gives.
class ForeignImage final : public testing::RefusingImage {
 public:
  ForeignImage(bool ownApplication, std::int32_t id) : ownApplication_(ownApplication), id_(id) {}
  HRESULT get_Application(automation::_Application** value) override {
    // Without an application the object counts as another client's, whatever its number.
    if (!ownApplication_) return E_FAIL;
    // Gives this client's own application, so that the number alone decides.
    return automation::SApplication::applicationFace(value);
  }
  HRESULT getpSImage(std::int32_t* value) override {
    *value = id_;
    return S_OK;
  }

 private:
  bool ownApplication_;
  std::int32_t id_;
};

class ImageObjectRoad : public ActiveRecordOnSample {
 protected:
  const char* rows() const override { return "title,picture\nfirst,first.pic\nsecond,\n"; }
  std::string loadOptions() const override { return "--pictures picture"; }
  // first.pic goes into the database through rows(); the others lie beside it for ReadFromFile.
  // notes.txt is no picture at all, while broken.jpg is there to be refused by the JPEG reader.
  void writeSampleFiles(const std::string& folder) const override {
    WriteSampleFile(folder + "/first.pic", StoredPicture());
    WriteSampleFile(folder + "/photo.jpg", Photograph());
    std::ofstream(folder + "/notes.txt") << "not a picture";
    WriteSampleFile(folder + "/broken.jpg", {0xFF, 0xD8, 0xFF, 0xC0, 0, 3, 1, 2, 3, 4, 5, 6});
  }

  void SetUp() override {
    ActiveRecordOnSample::SetUp();
    // An empty index asks for the picture field, which this database has.
    VARIANT none;
    VariantInit(&none);
    pictureField_ = item(none);
    ASSERT_NE(pictureField_, nullptr);
    automation::Images* images = nullptr;
    ASSERT_EQ(pictureField_->get_Images(&images), S_OK);
    images_ = static_cast<SImages*>(images);
  }
  // googletest calls this even when an assertion ended SetUp early, so either pointer may still be
  // null. The images and the field are released before the base takes down what they belong to.
  void TearDown() override {
    if (images_ != nullptr) images_->Release();
    if (pictureField_ != nullptr) pictureField_->Release();
    ActiveRecordOnSample::TearDown();
  }

  std::int32_t count() {
    std::int32_t n = -1;
    EXPECT_EQ(images_->get_Count(&n), S_OK);
    return n;
  }
  // Picture `index` from 1 (taken over).
  SImage* image(std::int32_t index) {
    automation::Image* made = nullptr;
    EXPECT_EQ(images_->get_Item(index, &made), S_OK) << index;
    return static_cast<SImage*>(made);
  }
  // Waits until the picture is whole, through the event GetE hands out.
  static void whole(SImage* picture) {
    // GetE hands out two events, one for the header and one for the whole picture, and both
    // handles are the caller's to close. They are in hand before Preload is called, the wait pumps
    // messages meanwhile, and the header must have come by the time the whole has.
    std::int32_t header = 0;
    std::int32_t complete = 0;
    ASSERT_EQ(picture->GetE(&header, &complete), S_OK);
    ASSERT_NE(complete, 0);
    ASSERT_EQ(picture->Preload(), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return EventOfHandle(EventHandle(complete))->isSet(); }));
    EXPECT_TRUE(EventOfHandle(EventHandle(header))->isSet());
    EXPECT_EQ(CloseHandle(EventHandle(header)), S_OK);
    EXPECT_EQ(CloseHandle(EventHandle(complete)), S_OK);
  }
  HRESULT readFromFile(const char* name, std::int32_t type = 0, std::int32_t rotate = 0,
                       std::int32_t newWidth = 0, std::int32_t newHeight = 0,
                       std::int32_t* added = nullptr) {
    Text path(Utf8ToUtf16(folder_ + "/" + name).c_str());
    // n starts at -1 and is handed on after a failure too, so a test that expects 0 sees that the
    // call wrote it.
    std::int32_t n = -1;
    const HRESULT hr =
        images_->ReadFromFile(path, type, newWidth, newHeight, rotate, VARIANT_FALSE, 0, 0, &n);
    if (added != nullptr) *added = n;
    return hr;
  }
  // An item the picture lacks succeeds with a null string, shown as (null); a real failure shows
  // as (failed).
  static std::string exif(SImage* picture, std::int32_t which) {
    BSTR text = nullptr;
    const HRESULT hr = picture->get_Exif(which, &text);
    std::string shown = hr == S_OK ? ImageText(text) : "(failed)";
    SysFreeString(text);
    return shown;
  }
  static std::int32_t get(SImage* picture, HRESULT (SImage::*member)(std::int32_t*)) {
    std::int32_t value = -1;
    EXPECT_EQ((picture->*member)(&value), S_OK);
    return value;
  }
  // The names of stored pictures in the saved record's picture field.
  std::vector<std::string> storedPictureNames() const {
    const std::string dump = stored();
    // Field 2 is the picture field, and the search takes the first line with that number between
    // tabs. The 3 skips those three characters, so the text runs from after the second tab up to
    // the line's end.
    const std::size_t line = dump.find("\t2\t");
    std::vector<std::string> names;
    if (line == std::string::npos) return names;
    const std::size_t end = dump.find('\n', line);
    const std::string text = dump.substr(line + 3, end - line - 3);
    std::string name;
    // Any run of letters and digits is a name. The blank added at the end closes the last one:
    // from "ab, cd" come ab and cd, and cd would be lost without it.
    for (const char c : text + ' ') {
      // isalnum is not defined for negative values, which a plain char can have, hence the cast.
      if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
        name += c;
      } else if (!name.empty()) {
        names.push_back(name);
        name.clear();
      }
    }
    return names;
  }

  automation::SField* pictureField_ = nullptr;
  SImages* images_ = nullptr;
};

TEST_F(ImageObjectRoad, TheStoredPictureIsReadWholeAndItsAttributesCannotChange) {
  ASSERT_EQ(count(), 1);
  automation::Image* none = nullptr;
  // Positions run from 1 to the count, here 1, so 0 and 2 are both outside.
  EXPECT_EQ(images_->get_Item(0, &none), DISP_E_BADINDEX);
  EXPECT_EQ(images_->get_Item(2, &none), DISP_E_BADINDEX) << "not the last one again";
  EXPECT_EQ(none, nullptr);

  SImage* picture = image(1);
  ASSERT_NE(picture, nullptr);
  whole(picture);
  EXPECT_EQ(get(picture, &SImage::get_Width), 16);
  EXPECT_EQ(get(picture, &SImage::get_Height), 8);
  EXPECT_EQ(get(picture, &SImage::get_NewWidth), 16);
  EXPECT_EQ(get(picture, &SImage::get_NewHeight), 8);
  EXPECT_EQ(get(picture, &SImage::get_Type), automation::qvxImageDocument) << "a palette picture";
  VARIANT_BOOL isNew = VARIANT_TRUE;
  EXPECT_EQ(picture->get_IsNew(&isNew), S_OK);
  EXPECT_EQ(isNew, VARIANT_FALSE);
  EXPECT_EQ(picture->put_Type(3), E_INVALIDARG) << "no kind before the stored check";
  // All six setters have run by the time the loop looks at their results. The refusal is about the
  // picture being a stored one, not about the values: 90, for one, is a proper quarter turn.
  for (const HRESULT hr : {picture->put_Type(automation::qvxImagePicture), picture->put_Rotate(90),
                           picture->put_NewWidth(5), picture->put_NewHeight(5),
                           picture->put_Compress(VARIANT_TRUE), picture->put_NewResolutionX(300)}) {
    EXPECT_EQ(hr, kImageAttributesFixed);
  }
  EXPECT_EQ(exif(picture, 306), "(null)") << "a stored picture keeps no JPEG data here";

  // The picture as the bytes of a file, here a BMP file whose header
  // gives the size of what came.
  VARIANT bytes;
  VariantInit(&bytes);
  ASSERT_EQ(picture->WriteToBytes(0, 0, 0, -1, &bytes), S_OK);
  ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
  std::string written;
  for (const VARIANT& b : bytes.parray->items) written += static_cast<char>(b.bVal);
  VariantClear(&bytes);
  // A BMP file header takes 14 bytes; at least that many must be there before bytes 2 to 5 are
  // read.
  ASSERT_GE(written.size(), 14u);
  EXPECT_EQ(written.substr(0, 2), "BM");
  std::size_t size = 0;
  // The size is stored low byte first in bytes 2 to 5, so the loop starts at the high byte: 0x36,
  // 0x01, 0, 0 gives 0x136 = 310.
  for (int i = 5; i >= 2; --i) size = size << 8 | static_cast<std::uint8_t>(written[i]);
  EXPECT_EQ(size, written.size());
  Text file(Utf8ToUtf16(folder_ + "/out.bmp").c_str());
  EXPECT_EQ(picture->WriteToFile(file, 0, 0, 0, -1), S_OK);
  EXPECT_EQ(ReadWholeFile(folder_ + "/out.bmp"), written);
  EXPECT_TRUE(FAILED(picture->WriteToFile(file, 0, 0, 0, -1))) << "an existing file";
  EXPECT_EQ(picture->WriteToFile(file, automation::qvxImageOverwriteFile, 0, 0, -1), S_OK);
  EXPECT_EQ(picture->WriteToFile(file, automation::qvxImageFullColour | automation::qvxImageNonBMP,
                                 0, 0, -1),
            E_INVALIDARG);

  // Every Image object gives out a number of its own, which finds it.
  SImage* again = image(1);
  // again is a second object for the same picture, so the number belongs to the object and not to
  // the picture.
  const std::int32_t id = get(picture, &SImage::getpSImage);
  EXPECT_NE(id, get(again, &SImage::getpSImage));
  EXPECT_EQ(SImage::fromId(id), picture);
  again->Release();
  picture->Release();
  // The last reference has gone, and the number must stop finding the object with it, or a caller
  // could be led to freed memory.
  EXPECT_EQ(SImage::fromId(id), nullptr) << "gone with its object";

  IUnknown* enumerator = nullptr;
  ASSERT_EQ(images_->get__NewEnum(&enumerator), S_OK);
  IEnumVARIANT* items = nullptr;
  ASSERT_EQ(enumerator->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)), S_OK);
  VARIANT element[2];
  VariantInit(&element[0]);
  VariantInit(&element[1]);
  ULONG fetched = 0;
  EXPECT_EQ(items->Next(2, element, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  VariantClear(&element[0]);
  items->Release();
  enumerator->Release();
}

TEST_F(ImageObjectRoad, OutsideAnEditEveryChangeIsRefusedAndNothingChanges) {
  std::int32_t added = -1;
  EXPECT_EQ(readFromFile("photo.jpg", 0, 0, 0, 0, &added), kImageNotEditing);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(images_->Paste(&added), kImageNotEditing);
  // Position 1 exists, so the missing edit is the one reason to refuse this move and the removal
  // after it.
  EXPECT_EQ(images_->MoveFromTo(1, 1), kImageNotEditing);
  EXPECT_EQ(images_->Remove(1), kImageNotEditing);
  IStream* stream = nullptr;
  // Add has to be given a real picture object, so one is loaded from a stream in memory; its
  // refusal is then due to the missing edit and not to the argument.
  ASSERT_EQ(CreateMemoryStream({'B', 'M'}, &stream), S_OK);
  IPictureDisp* loaded = nullptr;
  ASSERT_EQ(OleLoadPicture(stream, 0, false, IID_IPictureDisp, reinterpret_cast<void**>(&loaded)),
            S_OK);
  stream->Release();
  EXPECT_EQ(images_->Add(loaded, &added), kImageNotEditing);
  loaded->Release();
  EXPECT_EQ(count(), 1);
}

TEST_F(ImageObjectRoad, AJpegReadWithItsOrientationResetIsTurnedAndKeepsItsExif) {
  startEdit();
  std::int32_t added = 0;
  // 9090 is 9000 + 90: the 9000 sets the orientation back, and 90 is the turn to make.
  ASSERT_EQ(readFromFile("photo.jpg", automation::qvxImagePicture, 9090, 0, 0, &added), S_OK);
  EXPECT_EQ(added, 1);
  ASSERT_EQ(count(), 2);
  SImage* photo = image(2);
  ASSERT_NE(photo, nullptr);
  VARIANT_BOOL isNew = VARIANT_FALSE;
  EXPECT_EQ(photo->get_IsNew(&isNew), S_OK);
  EXPECT_EQ(isNew, VARIANT_TRUE);
  // Read as it was taken, not turned by its orientation, then turned by 90.
  EXPECT_EQ(get(photo, &SImage::get_Width), kPhotoHeight);
  // A quarter turn swaps the sizes, 40 x 24 to 24 x 40. Had the orientation been applied as well,
  // two quarter turns would give 40 x 24 again.
  EXPECT_EQ(get(photo, &SImage::get_Height), kPhotoWidth);
  EXPECT_EQ(get(photo, &SImage::get_Rotate), 90);
  EXPECT_EQ(exif(photo, 274), "1") << "its JPEG data keeps orientation 1";
  EXPECT_EQ(exif(photo, 306), "2004.05.06.12.34.56");
  EXPECT_EQ(exif(photo, 33437), "2.8");
  EXPECT_EQ(exif(photo, 37385), "(null)") << "absent, and no failure";
  // A whole-number item is written in place; the others are not.
  VARIANT three = com_test::i4(3);
  EXPECT_EQ(photo->put_Exif(274, three), S_OK);
  EXPECT_EQ(exif(photo, 274), "3");
  // Item 306 is text, and a put for it is refused even though the picture has it.
  EXPECT_EQ(photo->put_Exif(306, three), DISP_E_BADINDEX);
  photo->Release();

  save();
  EXPECT_EQ(storedPictureNames().size(), 2u);
  EXPECT_EQ(count(), 2);
}

TEST_F(ImageObjectRoad, ANewPicturesTurnAndSizeFollowWhatIsAsked) {
  startEdit();
  ASSERT_EQ(readFromFile("photo.jpg"), S_OK);
  SImage* photo = image(2);
  ASSERT_NE(photo, nullptr);
  // Read rather than taken from the constants, since without the reset the photograph's
  // orientation may already have swapped them.
  const std::int32_t width = get(photo, &SImage::get_Width);
  const std::int32_t height = get(photo, &SImage::get_Height);
  // An angle is set, not added: -90 gives 360 - 90 = 270, and -270 after it gives 90, not 0. 45 is
  // no quarter turn, and 360 is refused rather than taken as 0; both leave the angle at 0.
  const struct {
    std::int32_t angle;
    HRESULT result;
    std::int32_t stored;
  } turns[] = {{45, E_INVALIDARG, 0}, {360, E_INVALIDARG, 0}, {-90, S_OK, 270},
               {-270, S_OK, 90},      {180, S_OK, 180},       {0, S_OK, 0}};
  for (const auto& t : turns) {
    EXPECT_EQ(photo->put_Rotate(t.angle), t.result) << t.angle;
    EXPECT_EQ(get(photo, &SImage::get_Rotate), t.stored) << t.angle;
  }
  EXPECT_EQ(get(photo, &SImage::get_Width), width) << "turned back";

  EXPECT_EQ(photo->put_NewWidth(0), E_INVALIDARG);
  EXPECT_EQ(photo->put_NewWidth(width), S_OK);
  EXPECT_EQ(get(photo, &SImage::get_NewHeight), height) << "the width it has asks for nothing";
  EXPECT_EQ(photo->put_NewHeight(height / 2), S_OK);
  EXPECT_EQ(get(photo, &SImage::get_NewHeight), height / 2);
  // The width follows in the picture's proportion. For 24 x 40, the height 20 asks for (10 + 20 *
  // 24) / 40 = 12.
  EXPECT_EQ(get(photo, &SImage::get_NewWidth), (height / 2 / 2 + height / 2 * width) / height);
  EXPECT_EQ(photo->put_NewWidth(width / 4), S_OK) << "replaces the height asked for";
  EXPECT_EQ(get(photo, &SImage::get_NewWidth), width / 4);
  // The other way round: for 24 x 40, the width 6 gives the height (6 * 40 + 12) / 24 = 10, half
  // the divisor being added to round.
  EXPECT_EQ(get(photo, &SImage::get_NewHeight), (width / 4 * height + width / 2) / width);

  EXPECT_EQ(photo->put_NewResolutionX(0), E_INVALIDARG);
  EXPECT_EQ(photo->put_NewResolutionX(300), S_OK);
  EXPECT_EQ(get(photo, &SImage::get_NewResolutionX), 300);
  EXPECT_EQ(photo->put_NewResolutionY(150), S_OK);
  EXPECT_EQ(get(photo, &SImage::get_NewResolutionX), 300) << "the other axis kept";
  EXPECT_EQ(get(photo, &SImage::get_NewResolutionY), 150);
  // A photograph stays a picture.
  EXPECT_EQ(photo->put_Type(automation::qvxImageDocument), S_OK);
  EXPECT_EQ(get(photo, &SImage::get_Type), automation::qvxImagePicture);
  EXPECT_EQ(photo->UpdateDisplay(), S_OK);
  photo->Release();

  save();
  EXPECT_EQ(storedPictureNames().size(), 2u);
}

TEST_F(ImageObjectRoad, AFileThatCannotBeReadOrBadSettingsLeaveThePicturesAsTheyWere) {
  startEdit();
  // In the last row 9000 is the reset and 360 is left as the turn, refused just as put_Rotate
  // refuses it.
  const struct {
    const char* edge;
    const char* file;
    std::int32_t type;
    std::int32_t rotate;
    std::int32_t newWidth;
    std::int32_t newHeight;
    HRESULT result;  // S_FALSE: any failure
  } cases[] = {
      {"no such file", "missing.jpg", 0, 0, 0, 0, S_FALSE},
      {"no picture format", "notes.txt", 0, 0, 0, 0, kImageNotAnImage},
      {"a JPEG the reader refuses", "broken.jpg", 0, 0, 0, 0, kImageNotAnImage},
      {"both sizes", "photo.jpg", automation::qvxImagePicture, 0, 5, 5, E_INVALIDARG},
      {"no quarter turn", "photo.jpg", automation::qvxImagePicture, 45, 0, 0, E_INVALIDARG},
      {"a turn past the reset's", "photo.jpg", automation::qvxImagePicture, 9000 + 360, 0, 0,
       E_INVALIDARG},
  };
  for (const auto& c : cases) {
    std::int32_t added = -1;
    const HRESULT hr = readFromFile(c.file, c.type, c.rotate, c.newWidth, c.newHeight, &added);
    if (c.result == S_FALSE) {
      EXPECT_TRUE(FAILED(hr)) << c.edge;
    } else {
      EXPECT_EQ(hr, c.result) << c.edge;
    }
    EXPECT_EQ(added, 0) << c.edge;
    EXPECT_EQ(count(), 1) << c.edge;
  }
}

TEST_F(ImageObjectRoad, MovesAndRemovalsReachTheRecordWhenItIsSaved) {
  const std::vector<std::string> before = storedPictureNames();
  ASSERT_EQ(before.size(), 1u);
  startEdit();
  ASSERT_EQ(readFromFile("photo.jpg"), S_OK);
  ASSERT_EQ(count(), 2);
  EXPECT_EQ(images_->Remove(0), DISP_E_BADINDEX);
  EXPECT_EQ(images_->Remove(3), DISP_E_BADINDEX);
  // A removal reports a position outside the pictures as a bad index, a move as a bad argument.
  EXPECT_EQ(images_->MoveFromTo(1, 5), E_INVALIDARG);
  // The new picture goes to the front and the stored one becomes number 2, which Remove(2) below
  // takes out.
  EXPECT_EQ(images_->MoveFromTo(2, 1), S_OK);
  SImage* first = image(1);
  VARIANT_BOOL isNew = VARIANT_FALSE;
  EXPECT_EQ(first->get_IsNew(&isNew), S_OK);
  EXPECT_EQ(isNew, VARIANT_TRUE) << "the new one moved to the front";
  first->Release();
  EXPECT_EQ(images_->Remove(2), S_OK);
  EXPECT_EQ(count(), 1);
  save();
  const std::vector<std::string> after = storedPictureNames();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]) << "the stored picture removed, the new one kept";
}

TEST_F(ImageObjectRoad, AddTakesPicturesAndFindsImagesOnlyByTheNumbersOfLiveOnes) {
  // The class has to be registered with its built library before the process can create it.
  ASSERT_EQ(RegisterInprocServer(
                {0xF06B7AF6, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}},
                testing_env::builtProgram("Components/Qorv32/libQorv32.so")),
            S_OK);
  startEdit();
  SImage* stored = image(1);
  ASSERT_NE(stored, nullptr);
  whole(stored);
  automation::SharedPicture* shared = nullptr;
  ASSERT_EQ(stored->get_Picture(&shared), S_OK);
  ASSERT_NE(shared, nullptr);
  std::int32_t result = -1;
  EXPECT_EQ(images_->Add(shared, &result), S_OK) << "the picture's file read back";
  // Add reports success as 0 and not as the number added, which ReadFromFile gives; the count
  // below shows that one came.
  EXPECT_EQ(result, 0);
  shared->Release();
  EXPECT_EQ(count(), 2);

  EXPECT_EQ(images_->Add(stored, &result), E_NOTIMPL) << "an Image of this client";
  const std::int32_t live = get(stored, &SImage::getpSImage);
  automation::Records* records = nullptr;
  ASSERT_EQ(window_->windowObject().get_Records(&records), S_OK);
  // The number of a live object of another kind, to show that a number has to be an Image's.
  std::int32_t recordsId = 0;
  ASSERT_EQ(records->getpSRecords(&recordsId), S_OK);
  // E_NOTIMPL in the last row means the Image was found: the lookup has passed and only adding it
  // is not offered. The other rows stop earlier, at the application or at the number.
  const struct {
    const char* edge;
    bool ownApplication;
    std::int32_t id;
    HRESULT result;
  } foreign[] = {
      {"another client's", false, live, kImageOtherClient},
      {"a number nothing has", true, live + 100000, kImageOtherClient},
      {"a Records object's number", true, recordsId, kImageOtherClient},
      {"a live Image's number", true, live, E_NOTIMPL},
  };
  for (const auto& f : foreign) {
    // The object lives on the stack for one turn of the loop, so nothing may keep a reference to
    // it.
    ForeignImage other(f.ownApplication, f.id);
    EXPECT_EQ(images_->AddDirect(&other, &result), f.result) << f.edge;
  }
  records->Release();
  stored->Release();
  EXPECT_EQ(images_->Add(record_, &result), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(count(), 2);
}

}  // namespace
}  // namespace norvane::windows
