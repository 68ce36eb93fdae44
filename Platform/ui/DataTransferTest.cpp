/*
 * Checks that clipboard formats convert to and from Qt's MIME data without loss, and that the
 * clipboard calls agree with those conversions. The picture tests compare single pixels of tiny
 * images, so a swapped colour order or an upside-down row shows at once. DibSource stands in for
 * another program's data object; its two counters let a test tell a mere offer from an actual read
 * and see that the references taken are given back. The last test covers the order in which
 * formats are listed, first through the clipboard and then through its data object.
 */
#include "Platform/ui/DataTransfer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstring>
#include <vector>

#include "Platform/ui/Clipboard.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// A 2 x 1 24-bit packed DIB: red, then blue.
std::vector<unsigned char> TwoPixelDib() {
  // A 40-byte header and one row: 2 pixels of 3 bytes make 6, padded to 8 because DIB rows end on
  // a 4-byte boundary. The header fields are little-endian, so writing the low byte is enough for
  // such small values.
  std::vector<unsigned char> dib(40 + 8, 0);
  dib[0] = 40;
  dib[4] = 2;
  dib[8] = 1;
  dib[12] = 1;
  dib[14] = 24;
  const unsigned char pixels[6] = {0, 0, 255, 255, 0, 0};  // B G R, B G R
  std::memcpy(dib.data() + 40, pixels, sizeof pixels);
  return dib;
}

// A data object that offers CF_DIB and counts how often it renders it.
class DibSource final : public IDataObject {
 public:
  HRESULT QueryInterface(const IID&, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are only recorded and nothing deletes itself at zero, so an instance may live on
  // the stack and be inspected after the last Release.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    // Compared with S_OK because S_FALSE is a success code too and would pass a SUCCEEDED test.
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    ++rendered;
    const std::vector<unsigned char> dib = TwoPixelDib();
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = GlobalFromBytes(dib.data(), dib.size());
    // With no release object the receiver owns the block and frees it, so each call makes a new
    // one.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT QueryGetData(FORMATETC* format) override {
    // tymed is a set of flags; a caller that also accepts other media still matches.
    return format->cfFormat == CF_DIB && (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK : S_FALSE;
  }

  // Starts with the creator's own reference, so one holder more makes 2.
  ULONG references = 1;
  int rendered = 0;
};

TEST(PictureTransfer, ADibIsRenderedOnlyWhenReadAndOfferedAsPngAndBmp) {
  ui_test::EnsureUiThread();
  DibSource source;
  QMimeData* data = CreateDataObjectMimeData(&source);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(source.references, 2u);
  EXPECT_TRUE(data->hasFormat("image/png"));
  EXPECT_TRUE(data->hasFormat("image/bmp"));
  EXPECT_TRUE(data->hasFormat(MimeTypeOfFormat(CF_DIB)));
  EXPECT_FALSE(data->hasFormat("text/plain"));
  // Asking which formats exist must not render anything.
  EXPECT_EQ(source.rendered, 0);
  for (const char* type : {"image/png", "image/bmp"}) {
    QImage image;
    ASSERT_TRUE(image.loadFromData(data->data(type))) << type;
    ASSERT_EQ(image.size(), QSize(2, 1)) << type;
    // The mask drops the alpha byte of 0xAARRGGBB, which the decoders may fill in.
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0xFF0000u) << type;
    EXPECT_EQ(image.pixel(1, 0) & 0xFFFFFF, 0x0000FFu) << type;
  }
  // One rendering for each of the two types read.
  EXPECT_EQ(source.rendered, 2);
  HGLOBAL block = BlockFromMimeData(*data, CF_DIB);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), TwoPixelDib().size());
  GlobalFree(block);
  delete data;
  EXPECT_EQ(source.references, 1u);
}

TEST(PictureTransfer, ADibPutOnTheClipboardIsAlsoAPngAndABmpFile) {
  ui_test::EnsureUiThread();
  const std::vector<unsigned char> dib = TwoPixelDib();
  QMimeData data;
  HGLOBAL block = GlobalFromBytes(dib.data(), dib.size());
  ASSERT_TRUE(PutBlockIntoMimeData(&data, CF_DIB, block));
  // Freed before anything is read back, so the MIME data must have taken its own copy of the
  // bytes.
  GlobalFree(block);
  for (const char* type : {"image/png", "image/bmp"}) {
    QImage image;
    ASSERT_TRUE(image.loadFromData(data.data(type))) << type;
    EXPECT_EQ(image.pixel(1, 0) & 0xFFFFFF, 0x0000FFu) << type;
  }
}

TEST(PictureTransfer, AnotherProgramsPictureIsTakenAsADib) {
  ui_test::EnsureUiThread();
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(QColor(10, 20, 30));
  // One odd pixel in a plain picture gives away a flipped or mirrored conversion.
  image.setPixel(0, 0, qRgb(200, 100, 50));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  QMimeData data;
  data.setData("image/png", png);
  EXPECT_TRUE(MimeDataHasFormat(data, CF_DIB));
  HGLOBAL block = BlockFromMimeData(data, CF_DIB);
  ASSERT_NE(block, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(GlobalLock(block));
  EXPECT_EQ(bytes[4], 3);
  EXPECT_EQ(bytes[8], 2);
  EXPECT_EQ(bytes[14], 32);
  // Bottom up: the top-left pixel opens the second row.
  const unsigned char* topLeft = bytes + 40 + 3 * 4;
  // Row one is 3 pixels of 4 bytes, so the second starts at 40 + 12 = 52; the colour 200, 100, 50
  // is stored as blue 50, green 100, red 200.
  EXPECT_EQ(topLeft[0], 50);
  EXPECT_EQ(topLeft[1], 100);
  EXPECT_EQ(topLeft[2], 200);
  // The first stored pixel is the bottom-left one, with the fill colour's blue.
  EXPECT_EQ(bytes[40], 30);
  GlobalUnlock(block);
  GlobalFree(block);
  QMimeData none;
  none.setText("no picture");
  EXPECT_FALSE(MimeDataHasFormat(none, CF_DIB));
  EXPECT_EQ(BlockFromMimeData(none, CF_DIB), nullptr);
  QMimeData bitmap;  // a bitmap of this process is no DIB
  bitmap.setImageData(image);
  EXPECT_FALSE(MimeDataHasFormat(bitmap, CF_DIB));
}

TEST(PictureTransfer, ADataObjectOnTheClipboardIsReadThroughIt) {
  ui_test::EnsureUiThread();
  auto* source = new DibSource;
  ASSERT_EQ(OleSetClipboard(source), S_OK);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_TRUE(OpenClipboard(0));
  // This block stays the clipboard's, so it is not freed here, unlike one from BlockFromMimeData.
  HGLOBAL block = GetClipboardData(CF_DIB);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), TwoPixelDib().size());
  ASSERT_TRUE(CloseClipboard());
  // Setting null makes the clipboard drop its reference, which has to happen before the source is
  // deleted.
  ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_EQ(source->references, 1u);  // the clipboard let go
  delete source;
}

TEST(ClipboardFormats, TheyAreListedInTheOrderTheyWerePutAndTheObjectListsThemToo) {
  ui_test::EnsureUiThread();
  const std::uint32_t record = RegisterClipboardFormatA("Test Record Block");
  const std::uint32_t rtf = RegisterClipboardFormatA("rich text format");
  EXPECT_EQ(MimeTypeOfFormat(rtf), QStringLiteral("text/rtf")) << "the type other programs use";
  ASSERT_TRUE(OpenClipboard(0));
  ASSERT_TRUE(EmptyClipboard());
  const char text[] = "caf\xE9";
  for (const std::uint32_t format : {record, std::uint32_t{CF_TEXT}, rtf}) {
    // A block that SetClipboardData accepts belongs to the clipboard, so every format gets a new
    // one and none is freed here.
    HGLOBAL block = GlobalFromBytes(text, sizeof text);
    ASSERT_NE(SetClipboardData(format, block), nullptr);
  }
  std::vector<std::uint32_t> listed;
  for (std::uint32_t f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f))
    listed.push_back(f);
  // Three formats were put but four are listed: CF_TEXT brings CF_UNICODETEXT along, directly
  // before it.
  EXPECT_EQ(listed, (std::vector<std::uint32_t>{record, CF_UNICODETEXT, CF_TEXT, rtf}))
      << "plain text as Unicode text first";
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(EnumClipboardFormats(0), 0u) << "only while open";

  IDataObject* object = nullptr;
  ASSERT_EQ(OleGetClipboard(&object), S_OK);
  IEnumFORMATETC* entries = nullptr;
  ASSERT_EQ(object->EnumFormatEtc(DATADIR_GET, &entries), S_OK);
  FORMATETC got[8];
  ULONG fetched = 0;
  EXPECT_EQ(entries->Next(8, got, &fetched), S_FALSE) << "fewer than asked";
  ASSERT_EQ(fetched, 4u);
  EXPECT_EQ(got[0].cfFormat, record);
  EXPECT_EQ(got[3].cfFormat, rtf);
  EXPECT_EQ(got[0].lindex, -1);
  IEnumFORMATETC* copy = nullptr;
  ASSERT_EQ(entries->Clone(&copy), S_OK);
  // The original has handed out all 4 entries, so its clone has none left; a clone starting afresh
  // would return S_OK.
  EXPECT_EQ(copy->Next(1, got, &fetched), S_FALSE) << "the clone keeps the position";
  EXPECT_EQ(entries->Reset(), S_OK);
  EXPECT_EQ(entries->Skip(3), S_OK);
  // The count may be null only when a single entry is asked for. Skipping 3 of the 4 leaves rtf,
  // and after it the next Skip falls short.
  EXPECT_EQ(entries->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0].cfFormat, rtf);
  EXPECT_EQ(entries->Skip(1), S_FALSE);
  copy->Release();
  entries->Release();
  object->Release();
}

}  // namespace
}  // namespace norvane
