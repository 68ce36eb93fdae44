/*
 * Checks the macro text and the mode rules with plain tables, and the lookups and drawing with a
 * layout built in memory. The fixture's load() writes one 'P' item and its picture block as bytes
 * and reads them through ReadFormatBlob, so the tests work on a parsed layout. Drawing is judged
 * by reading pixels back from a test device context. Each load() replaces layout_ without
 * releasing it, so a test that loads twice has to release the first layout itself.
 */
#include "Client/Program/Source/formats/PictureButtons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::formats {
namespace {

TEST(PictureButtons, TheLaunchMacroKeepsTextOneAProgramAndItsArguments) {
  // The rows cover both ways of finding the program, the doubling of quotes, control characters
  // and empty input. In the line break row, CR and LF each close the literal and reopen it, which
  // leaves the empty "" between Chr(13) and Chr(10).
  const struct {
    const char* name;
    std::u16string text;
    bool minimised;
    std::u16string macro;
  } rows[] = {
      {"a word and its arguments", u"notepad  readme.txt", false,
       u"Launch \"notepad\",\"readme.txt\""},
      {"a quoted name, quotes in the arguments", u" \"C:\\My Tools\\x.exe\" -a \"b c\"", false,
       u"Launch \"C:\\My Tools\\x.exe\",\"-a \"\"b c\"\"\""},
      {"minimised", u"calc", true, u"Launch \"calc\",\"\",qvxWindowStateMinimize"},
      {"a quote that would close the literal stays inside it", u"x \",1:Run \"evil", false,
       u"Launch \"x\",\"\"\",1:Run \"\"evil\""},
      {"a line break that would start a statement is joined in", u"p a\r\nRun \"b\"", false,
       u"Launch \"p\",\"a\" & Chr(13) & \"\" & Chr(10) & \"Run \"\"b\"\"\""},
      {"nothing", u"", false, u"Launch \"\",\"\""},
  };
  for (const auto& row : rows) {
    // Compared as UTF-8 so that a mismatch is printed as readable text.
    EXPECT_EQ(Utf16ToUtf8(LaunchMacroText(row.text, row.minimised)), Utf16ToUtf8(row.macro))
        << row.name;
  }
}

TEST(PictureButtons, ModesAButtonCanBePressedInAndWhenItIsDrawnAnew) {
  const struct {
    std::uint8_t flags;
    bool browse, edit, disabled;
    // Only 0x18 leaves the current record's button alone, as it is enabled in both modes; the
    // other records' buttons depend on 0x08 alone.
    bool updateCurrent, updateOthers;
  } rows[] = {
      {0x08, true, false, false, true, true},
      {0x18, true, true, false, false, true},
      {0x10, false, true, false, true, false},
      {0x00, false, false, false, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(int(row.flags));
    EXPECT_EQ(PictureButtonEnabled(row.flags, kButtonsBrowse), row.browse);
    EXPECT_EQ(PictureButtonEnabled(row.flags, kButtonsEdit), row.edit);
    EXPECT_EQ(PictureButtonEnabled(row.flags, kButtonsDisabled), row.disabled);
    EXPECT_EQ(PictureButtonNeedsUpdate(row.flags, 1), row.updateCurrent);
    EXPECT_EQ(PictureButtonNeedsUpdate(row.flags, 0), row.updateOthers);
  }
}

// A layout of one 'P' button (id 5, cells 0,0 to 4,2, flags as given, the
// texts) whose picture is the 4 x 4 8-bit bitmap of the indexes given
// row by row.
class PictureButtonLayout : public formats_test::DrawingTest {
 protected:
  // The fields must be written in the order of the item's fixed part, since the reader finds them
  // by offset. The ASSERT at the end leaves only this function: a test goes on after a failed
  // load.
  void load(std::uint8_t flags, const std::string& texts, const std::vector<uint8_t>& indexes) {
    formats_test::LayoutWriter writer(4, 2);
    writer.raw([=](BlobWriter* w) {
      w->put8(format_blob::kPictureItemTag);
      w->put8(flags);
      // The item's length covers the fixed part and the texts; the texts' own length is written
      // again just before them, and getPictureItemText uses the smaller of the two.
      w->put16(static_cast<uint16_t>(format_blob::PictureLayoutItem::kFixedLength + texts.size()));
      w->put16(0);
      w->put16(5);
      for (int v : {0, 0, 4, 2}) w->put16(static_cast<uint16_t>(v));
      w->put16(0);  // picture slot
      w->put16(4);  // the picture's width and height
      w->put16(4);
      w->put16(static_cast<uint16_t>(texts.size()));
      w->putBytes(reinterpret_cast<const uint8_t*>(texts.data()), texts.size());
    });
    std::vector<uint8_t> blob = writer.blob();
    // One tag byte, four length bytes, then 24 bytes laid out like a 32-bit Windows BITMAP: width,
    // height and row length of 4, one plane, 8 bits per pixel.
    std::vector<uint8_t> block(5 + 24, 0);
    block[0] = 'G';
    // Copied bytewise because offsets such as 1 and 5 are not aligned for a 32-bit store.
    const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(block.data() + at, &v, 4); };
    // The length counts the whole block, tag and length bytes included: 29 + 16 = 45 for a 4 x 4
    // picture.
    put32(1, static_cast<uint32_t>(block.size() + indexes.size()));
    put32(5 + 4, 4);
    put32(5 + 8, 4);
    put32(5 + 12, 4);
    block[5 + 16] = 1;
    block[5 + 18] = 8;
    block.insert(block.end(), indexes.begin(), indexes.end());
    blob.insert(blob.end(), block.begin(), block.end());
    layout_ = Format::create(file_, u"Buttons");
    ASSERT_EQ(ReadFormatBlob(layout_, blob.data(), blob.size()), kStatusOk);
  }
  void TearDown() override {
    // The layout goes before the file it was created in. It is null when a test has already
    // released it or load() never ran.
    if (layout_ != nullptr) Format::release(layout_);
    FormatFile::release(file_);
    formats_test::DrawingTest::TearDown();
  }
  FormatFile* file_ = FormatFile::create();
  Format* layout_ = nullptr;
};

TEST_F(PictureButtonLayout, TheButtonsTextsAndFlagsByItsId) {
  // The length 23 is given because the literal holds NULs and would otherwise end after "Macro
  // one". The last text has no NUL of its own, which checks the unterminated case. 0x19 is action
  // 1 with both mode bits.
  load(0x19, std::string("Macro one\0topic\0command", 23), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(Format::getPictureItemFlags(layout_, 5), 0x19);
  EXPECT_EQ(Format::getPictureItemFlags(layout_, 6), 0) << "no such button";
  std::string text;
  const char* wanted[] = {"Macro one", "topic", "command"};
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(Format::getPictureItemText(layout_, 5, n, &text)) << n;
    EXPECT_EQ(text, wanted[n - 1]);
  }
  EXPECT_FALSE(Format::getPictureItemText(layout_, 5, 4, &text)) << "three texts only";
  EXPECT_FALSE(Format::getPictureItemText(layout_, 6, 1, &text));
  // Without a layout the call succeeds, unlike the two failures above, and clears what text held.
  EXPECT_TRUE(Format::getPictureItemText(nullptr, 5, 1, &text));
  EXPECT_TRUE(text.empty()) << "no layout: an empty text";
}

TEST_F(PictureButtonLayout, ADisabledButtonsPictureIsEmbossed) {
  const ColorRef light = GetSysColor(kColorBtnHighlight);
  const ColorRef dark = GetSysColor(kColorBtnShadow);
  const ColorRef face = GetSysColor(kColorBtnFace);
  const uint8_t k = 0, w = 255;  // black and white of the display's colours
  const struct {
    const char* name;
    std::vector<uint8_t> picture;
    // In the second case, row 1 is white with black below: 4 * 0 is less than the block's two
    // white pixels, 5610, so it is dark. In row 3 the row below is row 3 itself, so nothing
    // differs and it is face.
    std::vector<ColorRef> rows;  // each row of the result is the same, or each column
    bool byColumn;
  } cases[] = {
      {"black left, white right: the edge's column lights up",
       {k, k, w, w, k, k, w, w, k, k, w, w, k, k, w, w},
       {face, face, light, face},
       true},
      {"white above, black below: the row above the edge darkens",
       {w, w, w, w, w, w, w, w, k, k, k, k, k, k, k, k},
       {face, dark, face, face},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(0x08, "", c.picture);
    // The device is as large as the picture, so each picture pixel lands on one device pixel
    // without scaling.
    const DcHandle dc = CreateFixedMetricDc(4, 4, 96, 24);
    ASSERT_TRUE(DrawEmbossedPicture(dc, Rect{0, 0, 4, 4}, layout_->items()[0], 4, 4));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(GetPixel(dc, x, y), c.rows[size_t(c.byColumn ? x : y)]) << x << "," << y;
    DeleteDC(dc);
    // The next load() would overwrite the pointer, and setting it to null keeps TearDown from
    // releasing the last layout a second time.
    Format::release(layout_);
    layout_ = nullptr;
  }
}

TEST_F(PictureButtonLayout, AButtonForBrowseModeIsDrawnAsItIsThereAndEmbossedInEditMode) {
  // All black: as it is, the picture shows black; embossed, it is all face.
  load(0x08, "", std::vector<uint8_t>(16, 0));
  // Cells of 10 by 20 make the 4 by 2 item 40 by 40, the size of the device, so pixel 20,20 lies
  // well inside the frame. No fit flag is set, so the picture covers that point.
  const auto centre = [&](int state) {
    const DcHandle dc = CreateFixedMetricDc(40, 40, 96, 24);
    DrawingSurface surface;
    surface.init(dc);
    DrawPictureButton(&surface, layout_->items()[0], 10, 20, nullptr, 0, 2, -1, state, 0);
    const ColorRef pixel = GetPixel(dc, 20, 20);
    DeleteDC(dc);
    return pixel;
  };
  EXPECT_EQ(centre(kButtonsBrowse), Rgb(0, 0, 0));
  EXPECT_EQ(centre(kButtonsEdit), GetSysColor(kColorBtnFace));
  EXPECT_EQ(centre(kButtonsDisabled), GetSysColor(kColorBtnFace));
}

}  // namespace
}  // namespace norvane::formats
