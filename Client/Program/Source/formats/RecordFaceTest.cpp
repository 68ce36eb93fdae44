/*
 * Draws small layouts through DrawRecordFace and DrawFaceBack and checks what reaches the device,
 * the text sink and the record's data requests. A test writes its items with a LayoutWriter, loads
 * them, sets up a record, often with partialRecord, and draws with the parameters that face()
 * fills in. Expected positions are computed from fixed cell sizes and compared with the recorded
 * fills, texts and calls; other tests look at pixels or sink cells instead. The fixture holds the
 * current device, font set and request, and face() copies their pointers, so it has to be called
 * after useDevice and partialRecord.
 */
#include "Client/Program/Source/formats/RecordFace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FieldListItems.h"
#include "Client/Program/Source/formats/RecordDisplayState.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Engine/service/shared/RecordMessages.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::formats {
namespace {

using formats_test::Bytes;
using formats_test::FaceTest;
using formats_test::LayoutWriter;
using formats_test::MakeStoredFont;

// Captions and fields get different colours so that the colour of a fill tells which part of the
// face painted it. kInk and kPaper serve style 0 and background 0, kFieldInk and kFieldPaper serve
// index 1.
constexpr ColorRef kInk = Rgb(0, 0, 0);
constexpr ColorRef kPaper = Rgb(255, 255, 255);
constexpr ColorRef kFieldInk = Rgb(0, 0, 128);
constexpr ColorRef kFieldPaper = Rgb(255, 255, 192);

// A 'T' item: text anchored at (column, line), alignment in flag bits 0-1.
void WriteTextItem(LayoutWriter* w, int16_t column, int16_t line, const std::string& text,
                   uint8_t flags) {
  w->raw([=](BlobWriter* b) {
    b->put8(format_blob::kTextItemTag);
    b->put8(flags);
    // The stored length covers the fixed part, the text and its closing zero: "fixed" gives
    // kFixedLength + 6. It has to agree with the putBytes call below, which also writes size() + 1
    // bytes.
    b->put16(uint16_t(format_blob::TextLayoutItem::kFixedLength + text.size() + 1));
    b->put16(0);
    b->put16(uint16_t(column));
    b->put16(uint16_t(line));
    b->put16(0);
    b->putBytes(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
  });
}

// An 'L' item over the cells with its item flags.
void WriteLineItem(LayoutWriter* w, int16_t left, int16_t top, int16_t right, int16_t bottom,
                   uint8_t flags) {
  w->raw([=](BlobWriter* b) {
    b->put8(format_blob::kLineItemTag);
    b->put8(flags);
    b->put16(format_blob::LineLayoutItem::kLength);
    b->put16(0);
    b->put16(0);
    // Right and bottom are exclusive cell edges: a box from column 2 to 6 has its right edge drawn
    // in column 5.
    for (int16_t v : {left, top, right, bottom}) b->put16(uint16_t(v));
  });
}

// Faces on the recording device with cells 8 pixels wide and lines 16
// high (ascent 13), a line width of 2 pixels, black captions on white and
// navy field text on pale yellow. Fields 1 and 2 are text fields, field 3
// an object field (attribute 0xA0).
class RecordFaceTest : public FaceTest {
 protected:
  void SetUp() override {
    FaceTest::SetUp();
    // The line break function outlives a test, and the text sink test installs its own. Clearing
    // it here keeps that one from reaching the next test.
    SetLineBreakFunction(nullptr);
    ui_test::EnsureUiThread();
    const uint8_t attributes[] = {0x80, 0x80, 0x80, 0xA0};
    const char names[] = "ID\0Name\0Notes\0Photo\0";
    const Bytes fields = WrittenBlob([&](BlobWriter* w) {
      // The literal ends with a written zero and the one the language adds. Taking 1 off drops
      // only the latter, which leaves four names, each with its closing zero, for the four
      // attributes.
      WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes, 4,
                          reinterpret_cast<const uint8_t*>(names), sizeof names - 1);
    });
    formatFile_.reset(FormatFile::create());
    ASSERT_EQ(ReadFormatFileBlob(fields.data(), fields.size(), formatFile_.get()), kStatusOk);
    formatFile_->selectTermRules();
    useDevice(CreateRecordingDc(400, 300, 96));
  }
  // GoogleTest calls this even when SetUp or the test stopped at a failed assertion, so request_
  // may still be null here.
  void TearDown() override {
    if (request_) request_->Release();
    request_ = nullptr;
    LineTable::instance().reset();
    FontSet::release(set_);
    DeleteDC(dc_);
    // The flag is not part of the fixture, so a placeholder drawn in one test would otherwise
    // still be reported in the next.
    SetPlaceholdersDrawn(false);
    FaceTest::TearDown();
  }
  // Swaps in a new device and remakes the font set and surface on it; the layout, record and
  // request stay, so the same face can be drawn again with an empty recording. The old set is
  // released before the device it was created on is deleted. A RecordFaceDrawing made earlier
  // still points to the old set.
  void useDevice(DcHandle dc, const char* face = "Arial") {
    FontSet::release(set_);
    if (dc_) DeleteDC(dc_);
    dc_ = dc;
    FontSetDescription d = DefaultFontSetDescription();
    for (StoredFont& font : d.fonts) font = MakeStoredFont(face, -240);
    for (ColorRef& b : d.backgrounds) b = kPaper;
    for (ColorRef& t : d.textColours) t = kInk;
    d.backgrounds[1] = kFieldPaper;
    d.textColours[1] = kFieldInk;
    d.lineWidth = 30;
    set_ = CreateFontSet(dc_, d, false);
    ASSERT_NE(set_, nullptr);
    for (int group = 0; group < 3; ++group) {
      // Overwrites the metrics measured from the font for all three groups, so that column c
      // starts at pixel 8c and line n at 16n whatever font the machine supplies.
      set_->words[kWordNominalWidth + group] = 8;
      set_->words[kWordLineHeight + group] = 16;
      set_->words[kWordAscent + group] = 13;
    }
    surface_ = DrawingSurface();
    surface_.init(dc_);
  }
  // Record 7 whose header lists fields 0 to 3, with the texts given for
  // the first fields; the others have not arrived and were never asked
  // for. The data request on it has sent nothing yet.
  TextGenerator* partialRecord(std::vector<std::string> texts) {
    openWithHeader({0, 1, 2, 3});
    request_ = RRECREQUEST::create(record_, nullptr);
    std::vector<wire::RecordDataEntry> entries;
    // The index in texts is the field number. Only these fields are wanted and answered; a later
    // one stays unrequested, so a draw that needs it has to ask for it itself.
    for (uint16_t f = 0; f < texts.size(); ++f) {
      (void)request_->wantField(f);
      entries.push_back({f, recordtest::stored(texts[f])});
    }
    (void)request_->requestMissing();
    data(std::move(entries));
    // Takes the requests sent above off the list, so that a test's own call to fieldRequests()
    // sees just what the draw asked for.
    fieldRequests();
    return generatorOverRecord();
  }
  RecordFaceDrawing face(uint32_t flags) {
    RecordFaceDrawing d;
    d.surface = &surface_;
    d.flags = flags;
    d.fontSet = set_;
    d.generator = generator_;
    // 40 columns of 8 pixels, the width of the layouts drawn on the recording device.
    d.availableWidth = 320;
    d.request = request_;
    return d;
  }
  std::vector<RecordedFill> fillsOf(ColorRef colour, const char* kind = "FillRect") const {
    std::vector<RecordedFill> out;
    for (const RecordedFill& f : RecordedFills(dc_))
      if (f.color == colour && f.kind == kind) out.push_back(f);
    return out;
  }
  // Compares all four edges exactly, so a rectangle that is one pixel off or merely overlaps does
  // not count.
  static bool hasRect(const std::vector<RecordedFill>& fills, Rect r) {
    return std::any_of(fills.begin(), fills.end(), [&](const RecordedFill& f) {
      return f.rect.left == r.left && f.rect.top == r.top && f.rect.right == r.right &&
             f.rect.bottom == r.bottom;
    });
  }
  // The result points into texts_, which the next call refills, so it must be used before textOf
  // is called again. Null when no recorded text equals the whole string.
  const RecordedText* textOf(const std::u16string& text) const {
    texts_ = RecordedTexts(dc_);
    for (const RecordedText& t : texts_)
      if (t.text == text) return &t;
    return nullptr;
  }

  DcHandle dc_ = 0;
  FontSet* set_ = nullptr;
  DrawingSurface surface_;
  RRECREQUEST* request_ = nullptr;
  mutable std::vector<RecordedText> texts_;
};

TEST_F(RecordFaceTest, ADeletedRecordHatchesEveryDataItemAndKeepsTheStaticItems) {
  LayoutWriter w(40, 8);
  w.field(1, 0, 0, 10, 1);
  w.field(2, 0, 2, 12, 4);
  WriteLineItem(&w, 0, 5, 20, 6, 0);
  WriteTextItem(&w, 1, 6, "fixed", 0);
  load(w);
  unreadableRecord(wire::kRecordUnreadableSlotFree);
  EXPECT_EQ(DrawRecordFace(face(0)), 8 * 16);
  // The hatch brush is drawn in style 0's text colour, as the line is.
  const std::vector<RecordedFill> inked = fillsOf(kInk);
  EXPECT_TRUE(hasRect(inked, {0, 0, 80, 16})) << "field 1 hatched";
  EXPECT_TRUE(hasRect(inked, {0, 32, 96, 64})) << "field 2 hatched";
  // The line runs through cell centres: x from 0 * 8 + 4 = 4 to 19 * 8 + 4 = 156, y at 5 * 16 + 8
  // = 88, each widened by 1 pixel.
  EXPECT_TRUE(hasRect(inked, {3, 87, 157, 89})) << "the line drawn";
  ASSERT_NE(textOf(u"fixed"), nullptr) << "the fixed text drawn";
  EXPECT_EQ(textOf(u"fixed")->at.x, 8);
  // No text other than the fixed one may appear, so nothing of the fields is written over their
  // hatching.
  for (const RecordedText& t : RecordedTexts(dc_)) EXPECT_EQ(t.text, u"fixed");
}

TEST_F(RecordFaceTest, AMissingRecordShowsTheFaceFrameOnly) {
  LayoutWriter w(40, 8);
  w.field(1, 0, 0, 10, 1);
  WriteTextItem(&w, 1, 6, "fixed", 0);
  load(w);
  header_ = new RECHDR;  // no record copy: no record
  generator_ = TextGenerator::create(layout_.get(), header_, false);
  // The height still comes from the layout's 8 lines, although only the frame of 40 * 8 by 8 * 16
  // pixels is filled and even the fixed text is left out.
  EXPECT_EQ(DrawRecordFace(face(0)), 8 * 16);
  const std::vector<RecordedFill> fills = RecordedFills(dc_);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].color, kPaper);
  EXPECT_TRUE(hasRect(fills, {0, 0, 320, 128}));
  EXPECT_TRUE(RecordedTexts(dc_).empty());
}

TEST_F(RecordFaceTest, AListLayoutWhoseGrowingItemsLackDataDrawsNothingAndAsksOnce) {
  LayoutWriter w(40, 10);
  w.merge(0, 2, 0, 2, 40, 4, 0, 1, kMergeGrows | 0x08);
  w.field(1, 0, 5, 40, 6, 2);
  w.growth(4, {0}, {{2}, {1, 2, 4}});
  load(w);
  partialRecord({"1", "Ann"});
  DrawRecordFace(face(0));
  EXPECT_TRUE(RecordedCalls(dc_).empty());
  // Fields 2 and 3 are both missing, but the layout uses only field 2, and one request for it is
  // all that goes out.
  EXPECT_EQ(fieldRequests(), (std::vector<std::vector<uint16_t>>{{2}}));
  EXPECT_EQ(GrowthCache::recordCount(), 0) << "no growth worked out from missing data";
}

TEST_F(RecordFaceTest, APlaceholderPassDrawsOnlyFieldsWhoseDataIsMissing) {
  LayoutWriter w(40, 8);
  w.field(1, 0, 0, 10, 1);
  w.field(2, 0, 1, 10, 2);
  w.field(3, 0, 3, 10, 6);
  load(w);
  // The back counts as drawn already, so whatever is recorded below comes from the data items
  // alone.
  const uint32_t flags = kFaceBackDrawn | kFacePlaceholdersOnly | kFaceRecordChanged;

  partialRecord({"1", "Ann", "Lund", "x"});
  DrawRecordFace(face(flags));
  EXPECT_TRUE(RecordedCalls(dc_).empty()) << "a complete face draws nothing";
  EXPECT_TRUE(fieldRequests().empty());
  EXPECT_FALSE(PlaceholdersDrawn());
  // The request was made for the record about to be dropped, so it goes first. partialRecord then
  // stores a new one in request_ without releasing what was there.
  if (request_) request_->Release();
  request_ = nullptr;
  dropRecord();

  useDevice(CreateRecordingDc(400, 300, 96));
  partialRecord({"1", "Ann", "Lund"});
  DrawRecordFace(face(flags));
  const std::vector<RecordedFill> fills = RecordedFills(dc_);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect.top, 48);
  EXPECT_EQ(fills[0].rect.bottom, 96);
  EXPECT_EQ(fills[0].rect.right, 80);
  EXPECT_TRUE(PlaceholdersDrawn());
  EXPECT_EQ(fieldRequests(), (std::vector<std::vector<uint16_t>>{{3}}));
}

TEST_F(RecordFaceTest, FixedTextsAlignOnTheirAnchor) {
  // The text is 40 pixels wide and its anchor lies at 10 * 8 = 80, so centring starts it at 80 -
  // 20 = 60 and right alignment at 80 - 40 = 40. Alignment 3 behaves like 2.
  struct Row {
    const char* name;
    uint8_t alignment;
    int x;
  } rows[] = {{"left", 0, 80}, {"centred", 1, 60}, {"right", 2, 40}, {"right too", 3, 40}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LayoutWriter w(40, 4);
    WriteTextItem(&w, 10, 2, "abcde", row.alignment);  // 5 x 8 pixels
    load(w);
    useDevice(CreateRecordingDc(400, 300, 96));
    DrawFaceBack(&surface_, 0, 0, set_, layout_.get(), nullptr, kBandBody, false, 0, -1, nullptr);
    const RecordedText* text = textOf(u"abcde");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->at.x, row.x);
    EXPECT_EQ(text->at.y, 2 * 16 + 13) << "on the anchor's baseline";
  }
}

TEST_F(RecordFaceTest, LineItemsRunThroughTheMiddleOfTheirCells) {
  // Cells 8 x 16, a line 2 pixels wide: each line is filled 1 pixel out
  // on either side of its edges.
  struct Row {
    const char* name;
    int16_t left, right;
    uint8_t flags;
    std::vector<Rect> lines;
  } rows[] = {
      {"one cell wide with flag 0x01: vertical", 2, 3, 0x01, {{19, 16, 21, 80}}},
      {"one cell wide without the flag", 2, 3, 0x00, {{19, 23, 21, 73}}},
      {"a box: four edges",
       2,
       6,
       0x00,
       {{19, 23, 45, 25}, {43, 23, 45, 73}, {19, 71, 45, 73}, {19, 23, 21, 73}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LayoutWriter w(40, 8);
    WriteLineItem(&w, row.left, 1, row.right, 5, row.flags);
    load(w);
    useDevice(CreateRecordingDc(400, 300, 96));
    DrawFaceBack(&surface_, 0, 0, set_, layout_.get(), nullptr, kBandBody, false, 0, -1, nullptr);
    const std::vector<RecordedFill> lines = fillsOf(kInk);
    // Together with the exact rectangles below, the count rules out an additional edge, such as a
    // box drawn where a single line is wanted.
    ASSERT_EQ(lines.size(), row.lines.size());
    for (const Rect& r : row.lines)
      EXPECT_TRUE(hasRect(lines, r)) << r.left << " " << r.top << " " << r.right << " " << r.bottom;
  }
}

TEST_F(RecordFaceTest, PrintingDrawsACrossedBoxForAnObjectField) {
  LayoutWriter w(40, 8);
  w.field(3, 2, 1, 12, 5);
  load(w);
  partialRecord({"1", "Ann", "Lund", "x"});
  DrawRecordFace(face(kFaceBackDrawn | kFacePrinting));
  const std::vector<std::string> calls = RecordedCalls(dc_);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "Rectangle 16 16 96 80"), calls.end());
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("LineTo", 0) == 0; }),
            2)
      << "both diagonals";

  // On the screen, without an object painter, only its background shows.
  useDevice(CreateRecordingDc(400, 300, 96));
  DrawRecordFace(face(kFaceBackDrawn));
  for (const std::string& c : RecordedCalls(dc_)) EXPECT_NE(c.rfind("Rectangle", 0), 0u) << c;
}

TEST_F(RecordFaceTest, EachFieldsLabelAndTextAreDrawnAtItsCells) {
  LayoutWriter w(40, 8);
  w.field(1, 2, 0, 20, 1, 0, "Name: ");
  w.field(2, 4, 2, 20, 4);
  load(w);
  partialRecord({"1", "Ann", "Lund"});
  EXPECT_EQ(DrawRecordFace(face(kFaceBackDrawn)), 8 * 16);
  // Field 1's line: its label, then its text, from the item's first cell.
  std::vector<RecordedText> line;
  for (const RecordedText& t : RecordedTexts(dc_))
    if (t.at.y == 13) line.push_back(t);
  std::sort(line.begin(), line.end(), [](auto& a, auto& b) { return a.at.x < b.at.x; });
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.front().at.x, 16);
  std::u16string shown;
  for (const RecordedText& t : line) shown += t.text;
  EXPECT_EQ(shown, u"Name: Ann");
  const RecordedText* lund = textOf(u"Lund");
  ASSERT_NE(lund, nullptr);
  EXPECT_EQ(lund->at.x, 32);
  EXPECT_EQ(lund->at.y, 32 + 13);
  EXPECT_TRUE(hasRect(fillsOf(kFieldPaper), {32, 32, 160, 64})) << "field 2's background";
}

TEST_F(RecordFaceTest, AScrolledFieldIsClippedToItsRectangle) {
  // Clipping has to be judged on real pixels, so this test replaces the recording device by one
  // with a page image.
  useDevice(CreateFixedMetricDc(400, 300, 96, 32));
  LayoutWriter w(40, 8);
  w.field(1, 0, 0, 10, 1);
  w.field(2, 0, 1, 10, 3);
  load(w);
  partialRecord({"1", "", "wwww\x04wwww\x04wwww"});
  RecordDisplayState state;
  state.init();
  state.setFieldScroll(2, 0, 8);  // half a line up
  RecordFaceDrawing d = face(kFaceBackDrawn);
  d.displayState = &state;
  const GdiHandle red = CreateSolidBrush(Rgb(255, 0, 0));
  // Red marks pixels the face never touched. The back is flagged as drawn, so the face does not
  // paint over it outside the fields.
  FillRect(dc_, {0, 0, 400, 300}, red);
  DeleteObject(red);
  DrawRecordFace(d);
  const QImage* page = TestDevicePage(dc_);
  // Ink: anything but the red page and the fields' background.
  auto inked = [&](int x, int y) {
    const QRgb p = page->pixel(x, y) & 0xFFFFFF;
    return p != (qRgb(255, 0, 0) & 0xFFFFFF) && p != (qRgb(255, 255, 192) & 0xFFFFFF);
  };
  int above = 0, inside = 0;
  for (int x = 0; x < 80; ++x) {
    // These 16 rows belong to field 1, whose text is empty. Any ink here could only be field 2's
    // first line, which the scroll moves up by 8 pixels.
    for (int y = 0; y < 16; ++y) above += inked(x, y);
    for (int y = 16; y < 48; ++y) inside += inked(x, y);
  }
  EXPECT_EQ(above, 0) << "nothing of field 2 above its rectangle";
  EXPECT_GT(inside, 0);
}

// A text sink that keeps every character at its cell.
class CellSink final : public TextSink {
 public:
  // Line break characters are not stored, but they still take up a column in the count. A later
  // write to a cell replaces the earlier one.
  void writeCharacters(int column, int row, const char* text, int count, bool) override {
    for (int i = 0; i < count; ++i) {
      if (text[i] != '\n' && text[i] != '\r') cells[{row, column + i}] = text[i];
    }
  }
  // Cells without a character read as '.', which keeps them apart from a space that was really
  // written.
  std::string row(int r, int from, int to) const {
    std::string out;
    for (int c = from; c < to; ++c) {
      auto it = cells.find({r, c});
      out += it == cells.end() ? '.' : it->second;
    }
    return out;
  }
  std::map<std::pair<int, int>, char> cells;
};

TEST_F(RecordFaceTest, WithoutAFontSetTheFaceGoesToTheTextSinkInCells) {
  LayoutWriter w(30, 5);
  w.field(1, 2, 0, 12, 1);
  WriteTextItem(&w, 10, 1, "abcd", 1);
  w.field(2, 0, 2, 10, 4);
  load(w);
  partialRecord({"1", "Ann", "Lund\x04Oslo"});
  // Passing kUnlimitedWidth in place of the given width keeps the sink's lines from wrapping, so
  // only the \x04 in field 2 splits its text.
  SetLineBreakFunction([](TextGenerator* g, DcHandle dc, FontSet* set, int32_t start, int32_t,
                          uint32_t options, int32_t* next, int32_t* x) {
    // Lines end at line breaks only.
    const int result =
        formats_test::CharacterBreaker(g, dc, set, start, kUnlimitedWidth, options, next, x);
    *x = 0;
    return result;
  });
  CellSink sink;
  RecordFaceDrawing d = face(0);
  d.surface = nullptr;
  d.fontSet = nullptr;
  d.textSink = &sink;
  d.x = 1;
  d.y = 10;
  EXPECT_EQ(DrawRecordFace(d), 5) << "the height in lines";
  EXPECT_EQ(sink.row(10, 0, 8), "...Ann..");
  EXPECT_EQ(sink.row(11, 7, 13), "..abcd") << "centred on column 11";
  EXPECT_EQ(sink.row(12, 0, 6), ".Lund.");
  EXPECT_EQ(sink.row(13, 0, 6), ".Oslo.");
}

// Runs without the fixture, so it has to set up the UI thread itself before asking for fonts.
TEST(ListFontPairs, AreTheDialogFontsThenTheControlFonts) {
  ui_test::EnsureUiThread();
  const ListFontPair* pairs = ListFontPairs();
  ASSERT_NE(pairs, nullptr);
  EXPECT_NE(pairs[0].bold, 0u);
  EXPECT_NE(pairs[0].normal, 0u);
  EXPECT_EQ(pairs[0].bold, GetLibraryBoldFont());
  EXPECT_EQ(pairs[0].normal, GetLibraryNormalFont());
  EXPECT_EQ(pairs[1].bold, GetControlBoldFont());
  EXPECT_EQ(pairs[1].normal, GetControlNormalFont());
}

TEST_F(RecordFaceTest, AFaceInDejaVuIsKeptAsAPicture) {
  const DcHandle screen = CreateScreenDc();
  const DcHandle image = CreateCompatibleDC(screen);
  const GdiHandle bitmap = CreateCompatibleBitmap(screen, 360, 150);
  // The old bitmap is kept so that it can be selected back at the end; GDI does not delete a
  // bitmap while a device context still holds it.
  const GdiHandle oldBitmap = SelectObject(image, bitmap);
  FillRect(image, Rect{0, 0, 360, 150}, GetStockObject(kWhiteBrush));
  FontSetDescription d = DefaultFontSetDescription();
  for (StoredFont& font : d.fonts) font = MakeStoredFont("DejaVu Sans", -200);
  d.backgrounds[0] = Rgb(236, 236, 236);
  d.backgrounds[1] = kFieldPaper;
  d.textColours[0] = kInk;
  d.textColours[1] = kFieldInk;
  d.lineWidth = 15;
  // This set keeps the metrics of its real font, so no exact positions are checked below, only
  // that text in the field colour is there.
  FontSet* real = CreateFontSet(image, d, false);
  ASSERT_NE(real, nullptr);
  LayoutWriter w(40, 8);
  WriteTextItem(&w, 1, 0, "Name", 0);
  w.field(1, 8, 0, 36, 1);
  WriteTextItem(&w, 1, 1, "Town", 0);
  w.field(2, 8, 1, 36, 3);
  WriteLineItem(&w, 0, 4, 40, 7, 0);
  w.field(3, 2, 5, 12, 7);
  load(w);
  partialRecord({"1", "Ann Lindqvist", "Lund\nSk\xE5ne", "x"});
  DrawingSurface surface;
  surface.init(image);
  RecordFaceDrawing f = face(0);
  f.surface = &surface;
  f.fontSet = real;
  DrawRecordFace(f);
  const QImage* picture = gdi_internal::BitmapImage(bitmap);
  ASSERT_NE(picture, nullptr);
  // Saving does not create missing directories, so the path is made first.
  QDir().mkpath(NORVANE_ARTEFACT_DIR);
  EXPECT_TRUE(picture->save(QStringLiteral(NORVANE_ARTEFACT_DIR "/RecordFace.png"), "PNG"));
  int ink = 0;
  for (int y = 0; y < picture->height(); ++y)
    for (int x = 0; x < picture->width(); ++x) ink += (picture->pixel(x, y) & 0xFFFFFF) == 0x80;
  EXPECT_GT(ink, 20) << "field text in its colour";
  FontSet::release(real);
  SelectObject(image, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(image);
  DeleteDC(screen);
}

}  // namespace
}  // namespace norvane::formats
