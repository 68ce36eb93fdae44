/*
 * Tests the data object directly, through IDataObject and through the real clipboard calls. Most
 * cases use one small picture of a single colour, so a rendered DIB can be checked by its size and
 * one pixel. The values returned by Release are checked as well, since they show whether the
 * enumerators gave back their hold on the object. The last test puts a picture into a record field
 * and copies it from there.
 */
#include "Client/Program/Source/pictures/PictureDataObject.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Platform/com/Stream.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using picturetest::Description;
using picturetest::Serialized;
using picturetest::SerializedPicture;

// A one-colour 5 x 3 picture of palette entry 4.
RIMAGE* SmallPicture() {
  // The first entry is the preview, the second the only tile, whose one byte is the palette index.
  return SerializedPicture(Serialized(Description(5, 3, 1, 1, 5, 3), {{0}, {4}}));
}

// Each row pairs a format with the answers of QueryGetData and GetData, which must agree: where
// one says S_FALSE, the other gives DV_E_FORMATETC.
TEST(PictureDataObject, OnlyTheContentDibInGlobalMemoryIsGiven) {
  RIMAGE* picture = SmallPicture();
  ASSERT_NE(picture, nullptr);
  PictureDataObject* object = PictureDataObject::create(picture);
  ASSERT_NE(object, nullptr);
  const struct {
    FORMATETC format;
    HRESULT query;
    HRESULT get;
  } cases[] = {
      {{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, S_OK, S_OK},
      {{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_ISTREAM}, S_OK, S_OK},
      {{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, S_FALSE, DV_E_FORMATETC},
      {{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, S_FALSE, DV_E_FORMATETC},
      {{CF_DIB, nullptr, 4, -1, TYMED_HGLOBAL}, S_FALSE, DV_E_FORMATETC},  // the icon aspect
  };
  for (const auto& each : cases) {
    // Copied because the methods take a pointer to a format that is not const.
    FORMATETC format = each.format;
    EXPECT_EQ(object->QueryGetData(&format), each.query) << format.cfFormat << " " << format.tymed;
    STGMEDIUM medium{};
    EXPECT_EQ(object->GetData(&format, &medium), each.get)
        << format.cfFormat << " " << format.tymed;
    if (each.get != S_OK) continue;
    EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
    EXPECT_EQ(medium.pUnkForRelease, nullptr);
    const auto dib = picturetest::ViewDib(medium.hGlobal);  // frees the block
    EXPECT_EQ(dib.width, 5);
    EXPECT_EQ(dib.height, 3);
    // The far corner of the 5 x 3 picture, to show that the tile's colour reaches the last column
    // and row.
    EXPECT_EQ(dib.at(4, 2), 4);
  }
  FORMATETC in{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  FORMATETC out{};
  EXPECT_EQ(object->GetCanonicalFormatEtc(&in, &out), kDataSameFormatEtc);
  EXPECT_EQ(out.cfFormat, 0);  // untouched
  void* unknown = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IDataObject, &unknown), S_OK);
  // The successful query added a reference to the one from create, so one is left.
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(object->QueryInterface(IID_IStream, &unknown), E_NOINTERFACE);
  // The pointer still held the result of the first query, so null here proves that a failed query
  // clears it.
  EXPECT_EQ(unknown, nullptr);
  object->Release();
  picture->release();
}

TEST(PictureDataObject, TheInterfacesEnumeratorListsTheSameOneFormat) {
  RIMAGE* picture = SmallPicture();
  PictureDataObject* object = PictureDataObject::create(picture);
  // Through the interface pointer only the overload with IEnumFORMATETC can be called.
  IDataObject* data = object;
  IEnumFORMATETC* formats = nullptr;
  // Direction 2 is not kDataDirGet, so it is refused and the output is null.
  EXPECT_EQ(data->EnumFormatEtc(2, &formats), E_FAIL);
  EXPECT_EQ(formats, nullptr);
  ASSERT_EQ(data->EnumFormatEtc(kDataDirGet, &formats), S_OK);
  FORMATETC got[2] = {};
  ULONG fetched = 0;
  // Two were asked for and one exists: S_FALSE, yet one format is delivered.
  EXPECT_EQ(formats->Next(2, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].cfFormat, CF_DIB);
  EXPECT_EQ(got[0].tymed, TYMED_HGLOBAL);
  formats->Release();
  // Zero shows that the released enumerator left no reference to the data object behind.
  EXPECT_EQ(object->Release(), 0u);
  picture->release();
}

TEST(PictureDataObject, TheEnumeratorGivesTheOneFormatOnceAndAgainAfterReset) {
  RIMAGE* picture = SmallPicture();
  PictureDataObject* object = PictureDataObject::create(picture);
  PictureFormatEnumerator* formats = nullptr;
  EXPECT_EQ(object->EnumFormatEtc(2, &formats), E_FAIL);
  EXPECT_EQ(formats, nullptr);
  ASSERT_EQ(object->EnumFormatEtc(kDataDirGet, &formats), S_OK);
  FORMATETC got[3] = {};
  // Starts at 9 so that a count Next failed to write would be noticed.
  ULONG fetched = 9;
  EXPECT_EQ(formats->Next(1, got, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].cfFormat, CF_DIB);
  EXPECT_EQ(got[0].dwAspect, DVASPECT_CONTENT);
  EXPECT_EQ(got[0].lindex, -1);
  EXPECT_EQ(got[0].tymed, TYMED_HGLOBAL);
  EXPECT_EQ(formats->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  PictureFormatEnumerator* copy = nullptr;
  // Cloned after the format was given, so the copy must begin at the end as well.
  ASSERT_EQ(formats->Clone(&copy), S_OK);
  EXPECT_EQ(copy->Next(1, got, &fetched), S_FALSE);  // at the same place
  EXPECT_EQ(formats->Reset(), S_OK);
  EXPECT_EQ(formats->Next(3, got, &fetched), S_FALSE);  // more asked than there are
  EXPECT_EQ(fetched, 1u);
  // A count of 0 succeeds even at the end of the list, because it returns before the position is
  // looked at.
  EXPECT_EQ(formats->Next(0, got, &fetched), S_OK);
  copy->Release();
  formats->Release();
  // The enumerator and its clone each held a reference; zero shows both were returned.
  EXPECT_EQ(object->Release(), 0u);
  picture->release();
}

// Supplies a record whose field table is freed after the test, and makes sure the UI thread is set
// up before the clipboard is used.
class CopyFieldObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
  void TearDown() override { fieldobjects::FreeFieldObjectTable(&record_); }
  selection::RECHDR record_;
};

TEST_F(CopyFieldObjectTest, APictureGoesToTheClipboardOnlyWhenDone) {
  auto* list = new fieldobjects::FieldObjectList;
  list->items.push_back(fieldobjects::FieldPicture::make(SmallPicture()));
  fieldobjects::AddFieldObjectEntry(&record_, 1, fieldobjects::kPictureReferences)->stored = list;
  ASSERT_TRUE(OpenClipboard(0));
  ASSERT_TRUE(EmptyClipboard());
  // A text left on the clipboard serves as a marker: it survives a query and disappears with a
  // real copy.
  const char text[] = "kept";
  (void)SetClipboardData(CF_TEXT, GlobalFromBytes(text, sizeof text));
  ASSERT_TRUE(CloseClipboard());

  // With doIt false the answer is 1 for field 1, but the checks below find the text still there
  // and no DIB.
  EXPECT_EQ(fieldobjects::CopyFieldObject(&record_, 1, 0, false), 1);
  EXPECT_EQ(fieldobjects::CopyFieldObject(&record_, 2, 0, false), 0);  // no pictures there
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));

  // Object 7 of a list of one is clamped to the picture that exists.
  EXPECT_EQ(fieldobjects::CopyFieldObject(&record_, 1, 7, true), 1);  // the last one
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(0));
  HGLOBAL block = GetClipboardData(CF_DIB);
  ASSERT_NE(block, nullptr);
  // The block from GetClipboardData remains the clipboard's, and ViewDib frees what it is given,
  // so the bytes are copied and ViewDib gets a block of its own.
  std::vector<std::uint8_t> bytes(GlobalSize(block));
  std::memcpy(bytes.data(), GlobalLock(block), bytes.size());
  GlobalUnlock(block);
  ASSERT_TRUE(CloseClipboard());
  const auto dib = picturetest::ViewDib(GlobalFromBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(dib.width, 5);
  EXPECT_EQ(dib.at(0, 0), 4);
  // Empties the clipboard, which lets go of the data object and with it the picture.
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);

  PictureDataObject* dragged = fieldobjects::GetFieldObjectDataObject(&record_, 1, 0);
  ASSERT_NE(dragged, nullptr);
  // The same picture object, not a copy, is behind the dragged data.
  EXPECT_EQ(dragged->picture(), fieldobjects::GetFieldImage(&record_, 1, 0));
  dragged->Release();
  // Only numbers past the end are clamped; -1 finds no object, so there is nothing to drag.
  EXPECT_EQ(fieldobjects::GetFieldObjectDataObject(&record_, 1, -1), nullptr);
}

}  // namespace
}  // namespace norvane
