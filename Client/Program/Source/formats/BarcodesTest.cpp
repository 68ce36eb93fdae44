/*
 * Checks the encoders and drawers by drawing on in-memory test devices and reading the pages back.
 * zbarimg decodes the EAN/UPC and Code 39 pages, zint's dump is the reference for the 4-state
 * code, and runs of black pixels are measured where exact widths matter. Page sets dc_ and
 * surface_ for one drawing; loops delete the DC before asking for the next, and TearDown frees one
 * that is still held. Both tools must be on the command path, since without them the comparisons
 * fail rather than being skipped.
 */
#include "Client/Program/Source/formats/Barcodes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTransform>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::formats {
namespace {

constexpr int kDpi = 300;

// Returns what the command wrote to standard output, read to its end before pclose collects the
// exit status. A status of -1 with empty output means the pipe could not be opened.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char chunk[512];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  *status = pclose(pipe);
  return out;
}

class BarcodesTest : public formats_test::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // The setting is cached for the whole process, so each test starts by dropping what an earlier
    // one read.
    ForgetBarcodeNarrowBlack();
  }
  void TearDown() override {
    // A failed ASSERT leaves a test before its own DeleteDC, so the page is freed here. Tests that
    // delete it themselves set dc_ to 0 to avoid a second delete.
    if (dc_ != 0) DeleteDC(dc_);
    DrawingTest::TearDown();
  }
  // A 24-bit page of width x height at 300 dpi, grey so that the white
  // fill of the code's rectangle shows.
  DrawingSurface& Page(int width, int height) {
    // This overwrites dc_, so a previous page must have been deleted before.
    dc_ = CreateFixedMetricDc(width, height, kDpi, 24);
    PatBlt(dc_, 0, 0, width, height, kWhiteness);
    surface_.init(dc_);
    return surface_;
  }
  // The copy is deep, so it does not depend on the device's later drawing or deletion.
  QImage Image() const { return TestDevicePage(dc_)->copy(); }
  // What zbarimg reads from the page ("EAN-13:..."), one symbol a line.
  std::string Decode() const {
    // The file is named after the running test, so tests do not overwrite each other's page; the
    // cases of one test reuse the name, which works because the file is removed after each read.
    const std::string path = testing::TempDir() + "barcode-" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
    EXPECT_TRUE(Image().save(QString::fromStdString(path), "PNG"));
    int status = 0;
    // The status is not looked at: a tool that is absent or reads nothing leaves the output empty,
    // which then differs from the expected text.
    std::string out = RunCommand("zbarimg -q -Supca.enable '" + path + "'", &status);
    std::remove(path.c_str());
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  DcHandle dc_ = 0;
  DrawingSurface surface_;
};

TEST_F(BarcodesTest, DrawnCodesDecodeToTheirTextAndCheck) {
  struct Case {
    const char* name;
    int kind;  // 0 EAN/UPC, 2 Code 39
    const char* text;
    bool check;
    const char* decoded;
  };
  // Check characters are part of the decoded text. For $/+%. the values 39 + 40 + 41 + 42 + 37
  // make 199, and 199 % 43 = 27 is 'R'. The UPC-A cases have 12 digits in the end, an even count,
  // so no digit is taken for parity.
  const Case cases[] = {
      {"ean13 with check digit", 0, "400638133393", true, "EAN-13:4006381333931"},
      {"ean13 digits among punctuation", 0, "978-0-306-40615", true, "EAN-13:9780306406157"},
      {"ean8 with check digit", 0, "9638507", true, "EAN-8:96385074"},
      {"upca from eleven digits and check", 0, "03600029145", true, "UPC-A:036000291452"},
      {"upca twelve digits as given", 0, "036000291452", false, "UPC-A:036000291452"},
      {"code39 without check", 2, "CODE-39 TEST", false, "CODE-39:CODE-39 TEST"},
      {"code39 lower case and check", 2, "abc123", true, "CODE-39:ABC123$"},
      {"code39 symbols and check", 2, "$/+%.", true, "CODE-39:$/+%.R"},
      {"code39 whole alphabet", 2, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", false,
       "CODE-39:0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawingSurface& surface = Page(1800, 500);
    const Rect rect{100, 50, 1700, 450};
    int drawn = 0;
    if (c.kind == 0) {
      drawn = DrawEanBarcode(surface, rect, c.text, EanSettings{true, false, c.check});
    } else {
      // 170 microns give 2 pixels at 300 dpi, and the wide width of 0 falls back to 5.
      drawn = DrawCode39Barcode(surface, rect, c.text, Code39Settings{170, 0, c.check});
    }
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(Decode(), c.decoded);
    DeleteDC(dc_);
    dc_ = 0;
  }
}

TEST_F(BarcodesTest, ShownNumbersAndFittedSizeStillDecode) {
  // The standard size gives modules of 4 pixels here. The fitted size divides the 1200 pixels by
  // 102 modules and gets 11, so the two passes draw clearly different codes.
  for (const bool standard : {true, false}) {
    SCOPED_TRACE(standard);
    DrawingSurface& surface = Page(1400, 500);
    ASSERT_EQ(DrawEanBarcode(surface, Rect{100, 40, 1300, 400}, "590123412345",
                             EanSettings{standard, true, true}),
              1);
    EXPECT_EQ(Decode(), "EAN-13:5901234123457");
    DeleteDC(dc_);
    dc_ = 0;
  }
}

TEST_F(BarcodesTest, TextWithoutACodeDrawsNothingAndLeavesTheRectangleWhite) {
  struct Case {
    const char* name;
    const char* text;
  };
  // Seven digits leave 6 to draw and eleven leave 10, both below the 12 an odd count needs. The
  // hyphenated text is exactly 19 characters long, so the cap on the text cuts none of its digits.
  const Case cases[] = {
      {"seven digits without check digit", "1234567"},
      {"eleven digits after a prefix with hyphens", "ISBN-123-456-789-01"},
      {"empty text", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawingSurface& surface = Page(400, 200);
    // The page starts black, so that white inside the rectangle can only come from the drawer's
    // fill.
    PatBlt(dc_, 0, 0, 400, 200, kBlackness);
    const Rect rect{20, 20, 380, 180};
    EXPECT_EQ(DrawEanBarcode(surface, rect, c.text, EanSettings{false, true, false}), 0);
    const QImage page = Image();
    for (int y = 20; y < 180; y += 7) {
      for (int x = 20; x < 380; x += 7) {
        ASSERT_EQ(page.pixel(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
      }
    }
    EXPECT_EQ(page.pixel(10, 10) & 0xFFFFFF, 0u) << "outside the rectangle is left";
    DeleteDC(dc_);
    dc_ = 0;
  }
  // These characters have no value in their code, and an empty result gets no check character or
  // start and stop bars either.
  EXPECT_TRUE(Code39Characters("#&!", true).empty());
  EXPECT_TRUE(RoyalMailBars(" -/", true).empty());
}

// The widths of the black runs along row y, with their counts.
std::map<int, int> BarWidths(const QImage& page, int y) {
  std::map<int, int> runs;
  // The loop runs one step past the last column, so that a run touching the right edge is still
  // counted.
  for (int x = 0, run = 0; x <= page.width(); ++x) {
    const bool black = x < page.width() && (page.pixel(x, y) & 0xFFFFFF) == 0;
    if (black) {
      ++run;
    } else if (run > 0) {
      ++runs[run];
      run = 0;
    }
  }
  return runs;
}

// zint's dump of the 4-state code: three rows (ascenders, tracker,
// descenders) of hex digits, each bar followed by a gap column.
std::string ZintRoyalMail(const std::string& text) {
  int status = 0;
  const std::string dump = RunCommand("zint -b 70 --dump -d '" + text + "'", &status);
  EXPECT_EQ(status, 0) << "zint did not run";
  std::vector<std::string> rows;
  std::string bits;
  for (char c : dump) {
    if (c == '\n') {
      rows.push_back(bits);
      bits.clear();
    } else if (c != ' ') {
      const int v = std::stoi(std::string(1, c), nullptr, 16);
      // Each hex digit holds four columns, the leftmost in its highest bit.
      for (int b = 3; b >= 0; --b) bits += (v >> b & 1) != 0 ? '1' : '0';
    }
  }
  if (rows.size() != 3) return "bad dump: " + dump;
  std::string bars;
  for (size_t i = 0; i < rows[1].size(); i += 2) {
    // Every bar crosses the tracker row, so a clear bit there ends the code instead of being read
    // as another bar.
    if (rows[1][i] != '1') break;
    const bool a = rows[0][i] == '1';
    const bool d = rows[2][i] == '1';
    bars += a && d ? 'F' : a ? 'A' : d ? 'D' : 'T';
  }
  return bars;
}

// The bar states read back from a drawn code turned to orientation 0.
std::string ReadRoyalMail(const QImage& page) {
  const int centre = page.height() / 2;
  const auto black = [&](int x, int y) { return (page.pixel(x, y) & 0xFFFFFF) == 0; };
  std::string bars;
  for (int x = 0; x < page.width(); ++x) {
    // Every bar covers the centre row, so a black pixel there with no black one to its left marks
    // the start of a new bar.
    if (!black(x, centre) || (x > 0 && black(x - 1, centre))) continue;
    int top = centre;
    while (top > 0 && black(x, top - 1)) --top;
    int bottom = centre;
    while (bottom + 1 < page.height() && black(x, bottom + 1)) ++bottom;
    // At 300 dpi an extender adds 23 pixels to that, reaching 30 from the centre, so 12 separates
    // the two cases clearly.
    const bool a = centre - top > 12;  // the tracker's half is 7 pixels at 300 dpi
    const bool d = bottom - centre > 12;
    bars += a && d ? 'F' : a ? 'A' : d ? 'D' : 'T';
  }
  return bars;
}

TEST_F(BarcodesTest, RoyalMailBarsMatchTheReferenceInEveryOrientation) {
  const std::string expected = ZintRoyalMail("SN34RD1A");
  EXPECT_EQ(RoyalMailBars("SN34RD1A", true), expected);
  EXPECT_EQ(RoyalMailBars("sn34 rd-1a.", true), expected) << "case, blanks and punctuation";
  // Without the checksum the last five bars go, four of the check character and the stop bar, and
  // the stop bar is put back.
  EXPECT_EQ(RoyalMailBars("SN34RD1A", false), expected.substr(0, expected.size() - 5) + "F");
  EXPECT_EQ(RoyalMailBars("0", true), ZintRoyalMail("0"));

  for (int orientation = 0; orientation < 4; ++orientation) {
    SCOPED_TRACE(orientation);
    const bool vertical = orientation % 2 == 1;
    const int along = 900;
    // An odd size across the code gives it a true middle pixel, 100, so the tracker reaches 7
    // pixels to both sides and turning the page does not move its centre.
    const int across = 201;
    DrawingSurface& surface = vertical ? Page(across, along) : Page(along, across);
    const Rect rect = vertical ? Rect{0, 0, across, along} : Rect{0, 0, along, across};
    ASSERT_EQ(DrawRoyalMailBarcode(surface, rect, "SN34RD1A", RoyalMailSettings{orientation, true}),
              1);
    // Turn the page back so the ascenders point up, read left to right.
    const QImage upright = Image().transformed(QTransform().rotate(-90.0 * orientation));
    EXPECT_EQ(ReadRoyalMail(upright), expected);
    DeleteDC(dc_);
    dc_ = 0;
  }
}

TEST_F(BarcodesTest, Code39WithoutAWideWidthDrawsWideBarsTwoAndAHalfNarrow) {
  DrawingSurface& surface = Page(1600, 100);
  ASSERT_EQ(DrawCode39Barcode(surface, Rect{0, 0, 1600, 100}, "A1", Code39Settings{508, 0, false}),
            1);
  // 6 pixels narrow at 300 dpi, 15 wide; 4 characters of 5 bars, 2 wide.
  EXPECT_EQ(BarWidths(Image(), 50), (std::map<int, int>{{6, 12}, {15, 8}}));
}

TEST_F(BarcodesTest, NarrowBlackNarrowsWideBarsOnRasterPrintersOnly) {
  // The value is written before the cache is dropped, so that the first bar drawn on the printer
  // reads 1.
  ASSERT_EQ(WritePrivateProfileInt("BARCODE.DLL", "NarrowBlack", 1, nullptr), 1);
  ForgetBarcodeNarrowBlack();
  struct Case {
    const char* name;
    int dpi;  // test devices above 150 dpi are raster printers
    std::map<int, int> widths;
  };
  // 762 um narrow and 1905 um wide: 3 and 7 pixels at 96 dpi, 9 and 23 at
  // 300 dpi, less one on the printer.
  const Case cases[] = {
      {"screen", 96, {{3, 12}, {7, 8}}},
      {"raster printer", kDpi, {{8, 12}, {22, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dc_ = CreateFixedMetricDc(1200, 60, c.dpi, 24);
    surface_.init(dc_);
    ASSERT_EQ(
        DrawCode39Barcode(surface_, Rect{0, 0, 1200, 60}, "A1", Code39Settings{762, 1905, false}),
        1);
    EXPECT_EQ(BarWidths(Image(), 30), c.widths);
    DeleteDC(dc_);
    dc_ = 0;
  }
  // The setting outlives the test in the ini file, so it is put back to 0 and the cached 1 is
  // dropped.
  WritePrivateProfileInt("BARCODE.DLL", "NarrowBlack", 0, nullptr);
  ForgetBarcodeNarrowBlack();
}

TEST(BarcodeEncoding, EanCheckDigitsAndHalves) {
  EXPECT_EQ(EanCheckDigit("400638133393"), '1');
  EXPECT_EQ(EanCheckDigit("9638507"), '4');
  EXPECT_EQ(EanDigits("a1b2", false), "12");
  // Guards and digits: 3 + 6 x 4 + 5 + 6 x 4 + 3 widths, 95 modules.
  const std::vector<int> modules = EanModules("4006381333931");
  ASSERT_EQ(modules.size(), 59u);
  int total = 0;
  for (int w : modules) total += w;
  EXPECT_EQ(total, 95);
  // Eleven digits would leave ten once the first is taken for parity.
  EXPECT_TRUE(EanModules("40063813339").empty()) << "an odd count needs 12 drawn digits";
}

}  // namespace
}  // namespace norvane::formats
