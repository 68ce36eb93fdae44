/*
 * Checks barcode controls through their stream form, their layout block and their drawing, and the
 * input family where it shares the stream reader. Expected streams and blocks are put together by
 * hand from byte helpers, so a change of layout shows up even if reader and writer change
 * together. The last test paints a merge item through the record-face painter, saves the page as a
 * PNG and has the external zbarimg program decode it, so that program must be on the path.
 */
#include "Client/Program/Source/formats/BarcodeFieldControl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/OptionListControl.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/com/HResult.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::formats {
namespace {

using Bytes = std::vector<uint8_t>;

// A memory stream released at the end of the scope.
struct MemoryStream {
  explicit MemoryStream(Bytes bytes = {}) { EXPECT_EQ(CreateMemoryStream(bytes, &stream), S_OK); }
  ~MemoryStream() { stream->Release(); }
  Bytes all() {
    // Writing leaves the position at the end, so the stream is rewound first; that also lets a
    // test call this more than once on one stream.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    Bytes bytes;
    EXPECT_EQ(ReadStreamToEnd(stream, &bytes), S_OK);
    return bytes;
  }
  IStream* stream = nullptr;
};

Bytes Le32(uint32_t v) {
  Bytes b(4);
  // Goes through the same little-endian helper as the code under test, so the expected bytes do
  // not depend on the machine's byte order.
  putLe32(b.data(), v);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(BarcodeFieldControl, StreamFormKeepsKindAndSettings) {
  struct Case {
    const char* name;
    Bytes settings;
  };
  // The settings are raw stored bytes. The EAN row has standard size on, numbers off and check
  // digit on; RoyalMail has orientation 3 with a checksum; Code39 has 250 microns narrow, 0 wide
  // and a check character.
  const Case cases[] = {
      {"Barcode", {1, 0, 0, 0, 1, 0}},
      {"RoyalMail", {3, 0, 1, 0}},
      {"Code39", Cat({Le32(250), Le32(0), Le32(1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarcodeFieldControl* control =
        CreateBarcodeFieldControl(c.name, c.settings.data(), c.settings.size(), nullptr, 7);
    ASSERT_NE(control, nullptr);
    MemoryStream out;
    ASSERT_EQ(control->save(out.stream), S_OK);
    const std::string name = c.name;
    // The expected order is family, name, empty list, settings. For "Barcode" that makes 4 + 4 + 7
    // + 4 + 4 + 6 = 29 bytes, with no native flag at the end.
    EXPECT_EQ(out.all(), Cat({Le32(1), Le32(static_cast<uint32_t>(name.size())),
                              Bytes(name.begin(), name.end()), Le32(0),
                              Le32(static_cast<uint32_t>(c.settings.size())), c.settings}));
    control->release();

    MemoryStream in(out.all());
    FieldControl* read = nullptr;
    ASSERT_EQ(ReadFieldControl(in.stream, &read), S_OK);
    auto* barcode = dynamic_cast<BarcodeFieldControl*>(read);
    ASSERT_NE(barcode, nullptr);
    EXPECT_EQ(barcode->kindName(), c.name);
    EXPECT_EQ(barcode->settings(), c.settings);
    EXPECT_EQ(barcode->field(), -1) << "a control read from a stream has no field";
    // Original and clone hold separate references, so both are released, and the copy goes first
    // without disturbing the other.
    BarcodeFieldControl* copy = barcode->clone();
    EXPECT_EQ(copy->settings(), c.settings);
    copy->release();
    barcode->release();
  }
}

TEST(BarcodeFieldControl, StreamsThatMakeNoControl) {
  struct Case {
    const char* name;
    Bytes stream;
    HRESULT result;
  };
  // Well formed to the last byte, so the failure comes from the factory not knowing the name and
  // not from the stream.
  const Bytes unknown = Cat({Le32(1), Le32(4), {'Q', 'R', '4', '2'}, Le32(0), Le32(0)});
  // The fifth number is the native flag that family 0 carries; without it the read would end in
  // E_FAIL before the name was ever looked up.
  const Bytes input =
      Cat({Le32(0), Le32(7), {'L', 'i', 's', 't', 'B', 'o', 'x'}, Le32(0), Le32(0), Le32(0)});
  // The length promises 7 bytes and 3 follow.
  const Bytes cut = Cat({Le32(1), Le32(7), {'B', 'a', 'r'}});
  // The length is above the limit for a part, so it is refused before any memory is set aside for
  // it.
  const Bytes huge = Cat({Le32(1), Le32(0xFFFFFFF0u)});
  const Case cases[] = {
      {"unknown kind name", unknown, E_OUTOFMEMORY},
      {"unknown input kind", input, E_OUTOFMEMORY},
      {"name cut short", cut, E_FAIL},
      {"length beyond any stream", huge, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream in(c.stream);
    // A junk pointer that is never dereferenced; it shows that the reader sets the result to null
    // itself on failure.
    FieldControl* read = reinterpret_cast<FieldControl*>(1);
    EXPECT_EQ(ReadFieldControl(in.stream, &read), c.result);
    EXPECT_EQ(read, nullptr);
  }
  FieldControl* read = nullptr;
  EXPECT_EQ(ReadFieldControl(nullptr, &read), E_POINTER);
}

TEST(BarcodeFieldControl, TheInputFamilysStreamFormKeepsKindListLayoutAndTheNativeMark) {
  // The rows vary the kind, the layout byte and the native mark together; the row with empty
  // settings is there for the default layout.
  const struct {
    const char* kind;
    Bytes settings;
    bool native;
  } rows[] = {
      {"RadioButtons", {kOptionsTable}, false},
      {"CheckBoxes", {kOptionsList}, true},
      {"ComboBox", {}, false},
  };
  const std::string list = "Y=Yes N=No";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    OptionListControl* control = CreateInputFieldControl(
        row.kind, reinterpret_cast<const uint8_t*>(list.data()), list.size(), row.native,
        row.settings.data(), row.settings.size(), nullptr, 4);
    ASSERT_NE(control, nullptr);
    MemoryStream out;
    ASSERT_EQ(control->save(out.stream), S_OK);
    // Input controls are deleted directly, while barcode controls go through release because their
    // destructor is private.
    delete control;
    MemoryStream in(out.all());
    FieldControl* read = nullptr;
    ASSERT_EQ(ReadFieldControl(in.stream, &read), S_OK);
    auto* options = dynamic_cast<OptionListControl*>(read);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->kind(), OptionKindFromName(row.kind));
    EXPECT_EQ(options->listIsNative(), row.native);
    // A native list is the format file's: the stream carries none.
    EXPECT_EQ(options->optionCount(), row.native ? 0 : 2);
    // Without a settings byte the layout falls back to packed.
    EXPECT_EQ(options->layout(), row.settings.empty() ? kOptionsPacked : row.settings[0]);
    delete read;
  }
  // The families do not share names: a barcode name is unknown to the input factory.
  EXPECT_EQ(CreateInputFieldControl("Barcode", nullptr, 0, false, nullptr, 0, nullptr, 4), nullptr);
}

TEST(BarcodeFieldControl, NamesMatchWithoutCaseAndMissingSettingsAreZero) {
  BarcodeFieldControl* control = CreateBarcodeFieldControl("rOYALmAIL", nullptr, 0, nullptr, 3);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->kind(), kBarcodeRoyalMail);
  EXPECT_EQ(control->settings(), (Bytes{0, 0, 0, 0}));
  control->setRoyalMailSettings(RoyalMailSettings{2, true});
  // Both values are stored as 16-bit words with the low byte first, so orientation 2 with a
  // checksum becomes 2,0,1,0.
  EXPECT_EQ(control->settings(), (Bytes{2, 0, 1, 0}));
  control->release();
  // The whole name must match; one extra letter makes it unknown, and a known name as its
  // beginning does not help.
  EXPECT_EQ(CreateBarcodeFieldControl("Barcodes", nullptr, 0, nullptr, 3), nullptr);
  // The input family's names likewise.
  EXPECT_EQ(OptionKindFromName("checkboxes"), kOptionCheckBoxes);
  EXPECT_EQ(OptionKindFromName("COMBOBOX"), kOptionComboBox);
  EXPECT_EQ(OptionKindFromName("CheckBox"), -1);
}

// The kept body of an 'h' block for field with the three parts.
LayoutItemData ControlledItem(uint8_t tag, int16_t field, const std::string& name, const Bytes& a,
                              const Bytes& b) {
  LayoutItemData item;
  // The item's own bytes run just far enough to hold the tag, the byte that decides which family
  // the block belongs to.
  item.bytes.assign(format_blob::LayoutItem::kTagOffset + 1, 0);
  item.bytes[format_blob::LayoutItem::kTagOffset] = tag;
  // The head is the field at offset 0, the name length at 2, the list size at 4 and the settings
  // size at 8, followed by the three parts in that order.
  Bytes head(12);
  putLe16(head.data(), static_cast<uint16_t>(field));
  putLe16(head.data() + 2, static_cast<uint16_t>(name.size()));
  putLe32(head.data() + 4, static_cast<uint32_t>(a.size()));
  putLe32(head.data() + 8, static_cast<uint32_t>(b.size()));
  item.control = Cat({head, Bytes(name.begin(), name.end()), a, b});
  item.hasControl = true;
  return item;
}

TEST(BarcodeFieldControl, FieldControlBlocksOfMergeItemsMakeBarcodes) {
  // Standard size is off and the other two flags are on, so reading the words in the wrong order
  // would be noticed.
  const Bytes settings = {0, 0, 1, 0, 1, 0};
  LayoutItemData merge = ControlledItem('M', 0x4001, "Barcode", {}, settings);
  FieldControl* made = CreateFieldControlFromBlock(merge, nullptr);
  auto* barcode = dynamic_cast<BarcodeFieldControl*>(made);
  ASSERT_NE(barcode, nullptr);
  EXPECT_EQ(barcode->field(), 0x4001);
  EXPECT_TRUE(barcode->eanSettings().showNumbers);
  EXPECT_TRUE(barcode->eanSettings().calculateCheckDigit);
  EXPECT_FALSE(barcode->eanSettings().standardSize);
  barcode->release();

  EXPECT_EQ(CreateFieldControlFromBlock(ControlledItem('F', 2, "Barcode", {}, settings), nullptr),
            nullptr)
      << "field items carry input controls";
  LayoutItemData damaged = merge;
  // Dropping the last settings byte leaves 24 bytes where the lengths in the head ask for 25.
  damaged.control.pop_back();
  EXPECT_EQ(CreateFieldControlFromBlock(damaged, nullptr), nullptr) << "parts past the block";
  // Five bytes cannot hold the 12-byte head, so the block is refused before its lengths are read.
  damaged.control.resize(5);
  EXPECT_EQ(CreateFieldControlFromBlock(damaged, nullptr), nullptr) << "head cut short";
}

class BarcodeControlDrawing : public formats_test::DrawingTest {};

TEST_F(BarcodeControlDrawing, EachKindDrawsWithItsOwnSettings) {
  const DcHandle dc = CreateFixedMetricDc(600, 200, 300, 24);
  DrawingSurface surface;
  surface.init(dc);
  const Rect rect{0, 0, 600, 200};
  // No settings block means all flags are off, so the digits must already include their check
  // digit.
  BarcodeFieldControl* ean = CreateBarcodeFieldControl("barcode", nullptr, 0, nullptr, 0x4000);
  EXPECT_EQ(ean->draw(surface, rect, "1234567"), 0) << "seven digits without a check digit";
  // With the check digit calculated, the same seven digits become a full eight-digit EAN-8 code.
  ean->setEanSettings(EanSettings{false, false, true});
  EXPECT_EQ(ean->draw(surface, rect, "1234567"), 1);
  EXPECT_EQ(ean->draw(surface, rect, ""), 0);
  ean->release();
  BarcodeFieldControl* code39 = CreateBarcodeFieldControl("CODE39", nullptr, 0, nullptr, 0x4000);
  EXPECT_EQ(code39->draw(surface, rect, "A"), 1);
  // The number sign is not in the Code 39 character set, so this text gives no code. The letter
  // above draws even with both widths left at zero.
  EXPECT_EQ(code39->draw(surface, rect, "#"), 0);
  code39->release();
  DeleteDC(dc);
}

// A layout whose merge item 0x4000 shows field 1 as an EAN code, the
// control's 'h' block after the items.
class BarcodeOnAFace : public formats_test::FaceTest {
 protected:
  void loadBarcodeLayout(const Bytes& settings) {
    // Just the block body is taken from the helper; the tag it was given is dropped, since the
    // item written below brings its own.
    const Bytes control = ControlledItem('M', 0x4000, "Barcode", {}, settings).control;
    const Bytes blob = WrittenBlob([&](BlobWriter* w) {
      ClientLayoutHeaderRef header;
      header.width = 40;
      header.height = 4;
      WriteClientLayoutHeaderItem(w, header);
      const size_t items = w->beginItem(format_blob::kLayoutItemsTag);
      // The control slot (4 bytes) comes before the merge text.
      formats_test::WriteMergeItem(w, 0x4000, {0, 0, 40, 4}, 0x08, {0, 0, 0, 0, 0, 1, 0, 0}, 1, 0,
                                   kItemHasControl | kItemFieldShown);
      w->put8(format_blob::kLayoutItemEndTag);
      w->endItem(items);
      // The body names field 0x4000, the same number as the merge item above, which ties the
      // control to that item.
      const size_t h = w->beginItem(format_blob::kFieldControlTag);
      w->putBytes(control.data(), control.size());
      w->endItem(h);
    });
    layout_.reset(Format::create(formatFile_.get(), u"Face"));
    ASSERT_EQ(ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
  }
};

TEST_F(BarcodeOnAFace, TheInstalledPainterDrawsTheMergeTextAsItsCode) {
  loadBarcodeLayout({1, 0, 0, 0, 1, 0});
  // The text stands at index 1 because the merge item shows field 1.
  TextGenerator* generator = generatorWith({"", "590123412345"});
  const DcHandle dc = CreateFixedMetricDc(1200, 500, 300, 24);
  // The whole page is made white first, so the code has a light margin around it for the decoder.
  PatBlt(dc, 0, 0, 1200, 500, kWhiteness);
  DrawingSurface surface;
  surface.init(dc);
  const Rect rect{100, 50, 1100, 450};
  EXPECT_FALSE(PaintBarcodeFieldControl(&surface, rect, generator, nullptr, 0, 1))
      << "field items are not barcodes";
  // True says that the item carries a barcode control, not that bars were drawn; the decoding
  // below proves the drawing.
  ASSERT_TRUE(PaintBarcodeFieldControl(&surface, rect, generator, nullptr, 0, 0x4000));
  const std::string path = testing::TempDir() + "barcode-on-a-face.png";
  ASSERT_TRUE(TestDevicePage(dc)->save(QString::fromStdString(path), "PNG"));
  std::string decoded;
  // If the program cannot be started, the decoded text stays empty and the comparison at the end
  // fails.
  if (FILE* pipe = popen(("zbarimg -q '" + path + "'").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) decoded += line;
    EXPECT_EQ(pclose(pipe), 0) << "zbarimg found no code";
  }
  // The picture is removed before the comparison, so a wrong result leaves no file behind.
  std::remove(path.c_str());
  // Twelve digits went in and the thirteenth was calculated. The digits in odd places add up to 17
  // and those in even places to 22, so 17 + 3 * 22 = 83, and 7 more reach the next multiple of
  // ten.
  EXPECT_EQ(decoded, "EAN-13:5901234123457\n");
  DeleteDC(dc);
}

}  // namespace
}  // namespace norvane::formats
