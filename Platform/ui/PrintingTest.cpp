/*
 * Checks printing from the device block up to finished PDFs, against two made-up printers that the
 * fixture installs for each test. The block tests write 16-bit fields into raw bytes at fixed
 * offsets, send them through DocumentProperties and read the result back the same way. The
 * document tests go from a printer DC through StartDoc, pages and EndDoc, then let poppler's tools
 * read the PDF for page count, paper, text or pixels; without the tools they skip. Calls that open
 * a modal dialog are answered by a zero timer set beforehand.
 */
#include "Platform/ui/Printing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QPageSize>
#include <QSpinBox>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/PrintingTestSupport.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// The low byte comes first whatever the machine's own order: bytes 0x2C 0x01 read as 0x012C, 300.
// Both at and at + 1 must lie inside the block.
uint16_t At16(const std::vector<uint8_t>& block, int at) {
  return static_cast<uint16_t>(block[static_cast<size_t>(at)] |
                               (block[static_cast<size_t>(at) + 1] << 8));
}
// Keeps the low 16 bits of value and leaves the bytes around them alone, so 300 is stored as 0x2C
// 0x01 and At16 gives 300 back.
void Put16(std::vector<uint8_t>* block, int at, int value) {
  (*block)[static_cast<size_t>(at)] = static_cast<uint8_t>(value);
  (*block)[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(value >> 8);
}

using print_test::HasTool;
using print_test::PdfPages;
using print_test::RunTool;

// The two printers differ in port, bins, resolution, colour and first paper, so a setting taken
// from the wrong one shows up in a comparison. A4 and Letter are on both lists, A5 on Office's
// alone.
class PrintingTest : public testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    TestPrinter office;
    office.name = "Office";
    office.port = "lpd://host/office";
    office.papers = {QPageSize::A4, QPageSize::Letter, QPageSize::A5};
    office.bins = {"auto", "tray-1", "manual"};
    office.dpi = 600;
    office.marginLeftMm = office.marginRightMm = 5;
    office.marginTopMm = office.marginBottomMm = 5;
    office.options = "sides=two-sided-long-edge";
    TestPrinter draft;
    // Port and bins stay unset here: the tests expect the port to be listed as FILE: and the bin
    // count to be 0.
    draft.name = "Draft";
    // The first paper acts as the default: Draft prints Letter when no block is given, while
    // Office falls back to A4.
    draft.papers = {QPageSize::Letter, QPageSize::A4};
    draft.dpi = 150;
    draft.colour = false;
    draft.bitsPixel = 1;
    draft.options = "print-quality=3";
    InstallTestPrinters({office, draft}, "Office");
  }
  void TearDown() override { RemoveTestPrinters(); }

  // Asks twice, because the caller cannot know the size of a block: the call without buffers gives
  // the byte count, the second fills a block of that size. The mode must hold kDmOutBuffer for the
  // block to be written and kDmInBuffer for in to be read.
  static std::vector<uint8_t> Block(const std::string& name, const uint8_t* in, uint32_t mode) {
    PrinterHandle printer = OpenPrinter(name);
    EXPECT_NE(printer, 0u);
    const int size = DocumentProperties(0, printer, name, nullptr, nullptr, 0);
    // A failing call gives -1, which as a size_t would ask for an enormous vector; the clamp turns
    // it into 0.
    std::vector<uint8_t> block(static_cast<size_t>(std::max(size, 0)));
    EXPECT_EQ(DocumentProperties(0, printer, name, block.data(), in, mode), 1);
    ClosePrinter(printer);
    return block;
  }
};

TEST_F(PrintingTest, PrintersAreListedWithTheirPortsAndTheDefault) {
  EXPECT_EQ(DefaultPrinterName(), "Office");
  const std::vector<PrinterInfo> printers = EnumPrinters();
  ASSERT_EQ(printers.size(), 2u);
  // Draft comes first although Office was installed first, so the list does not follow the order
  // of installation.
  EXPECT_EQ(printers[0].printerName, "Draft");
  EXPECT_EQ(printers[0].portName, "FILE:") << "no device";
  EXPECT_EQ(printers[1].portName, "lpd://host/office");
  EXPECT_EQ(OpenPrinter("office"), 0u) << "names are exact";
  EXPECT_EQ(GetPrintingLastError(), kErrorInvalidPrinterName);
}

// Office's block is edited and given to Draft. Public settings that Draft can follow carry over,
// while the name, the colour and the private tail come out as Draft's own.
TEST_F(PrintingTest, ABlockOfAnotherPrinterKeepsItsPublicSettingsAndTakesTheTail) {
  std::vector<uint8_t> office = Block("Office", nullptr, kDmOutBuffer);
  ASSERT_EQ(office.size(), static_cast<size_t>(kDevModePublicSize + kDevModeTailSize));
  Put16(&office, kDmOrientationAt, kDmOrientLandscape);
  Put16(&office, kDmPaperSizeAt, 9);  // A4, which both have
  Put16(&office, kDmCopiesAt, 3);
  Put16(&office, kDmScaleAt, 80);  // not read, but kept
  // The fields word says which settings a block names, so the scale needs its bit as well as its
  // value. Or-ing keeps the bits that the printer had already set.
  office[kDmFieldsAt] |= kDmScale;
  const std::vector<uint8_t> draft = Block("Draft", office.data(), kDmInBuffer | kDmOutBuffer);
  EXPECT_EQ(At16(draft, kDmOrientationAt), kDmOrientLandscape);
  EXPECT_EQ(At16(draft, kDmPaperSizeAt), 9);
  EXPECT_EQ(At16(draft, kDmCopiesAt), 3);
  EXPECT_EQ(At16(draft, kDmScaleAt), 80);
  EXPECT_EQ(At16(draft, kDmColorAt), kDmColorMonochrome) << "a printer without colour";
  EXPECT_STREQ(reinterpret_cast<const char*>(draft.data()), "Draft");
  // The tail's text starts 6 bytes in, after a 16-bit length at offset 4. Reading it as a C string
  // relies on a zero byte after the text.
  const std::string tail(reinterpret_cast<const char*>(draft.data() + kDevModePublicSize + 6));
  EXPECT_EQ(tail, "print-quality=3") << "the new printer's private tail";

  // Its own block, given back, comes out byte for byte.
  EXPECT_EQ(Block("Draft", draft.data(), kDmInBuffer | kDmOutBuffer), draft);
  // Its own tail is kept with its own block.
  std::vector<uint8_t> edited = Block("Office", nullptr, kDmOutBuffer);
  const char mine[] = "sides=one-sided";
  // The old text has 25 characters and the new one 15. Without clearing, the last 10 would stay
  // behind the new text and could upset the comparison of whole blocks.
  std::memset(edited.data() + kDevModePublicSize + 6, 0, kDevModeTailSize - 6);
  std::memcpy(edited.data() + kDevModePublicSize + 6, mine, sizeof mine - 1);
  // sizeof counts the closing zero, so one is taken off and the stored length is 15.
  Put16(&edited, kDevModePublicSize + 4, sizeof mine - 1);
  EXPECT_EQ(Block("Office", edited.data(), kDmInBuffer | kDmOutBuffer), edited);
}

// Mixes usable and unusable settings in one block to show that they are judged one by one: the
// orientation lies within the 54 declared bytes and survives, while copies and paper fall back to
// 1 and A4.
TEST_F(PrintingTest, SettingsPastTheBlocksSizeOrOutOfRangeAreTheDefaults) {
  std::vector<uint8_t> block = Block("Office", nullptr, kDmOutBuffer);
  const std::vector<uint8_t> defaults = block;
  Put16(&block, kDmSizeAt, 54);  // copies lie past it
  Put16(&block, kDmCopiesAt, 5);
  Put16(&block, kDmPaperSizeAt, 8);  // A3, which Office has not
  Put16(&block, kDmOrientationAt, kDmOrientLandscape);
  const std::vector<uint8_t> out = Block("Office", block.data(), kDmInBuffer | kDmOutBuffer);
  EXPECT_EQ(At16(out, kDmCopiesAt), 1);
  EXPECT_EQ(At16(out, kDmPaperSizeAt), 9);
  EXPECT_EQ(At16(out, kDmOrientationAt), kDmOrientLandscape);
  EXPECT_EQ(At16(out, kDmSizeAt), kDevModePublicSize);
  // The printer is handed just the 54 declared bytes, although the block that comes out has its
  // full public size again.
  EXPECT_EQ(TestPrinterLastInput("Office").size(), 54u);
  // A declared size of 12 makes the whole call fail with -1, where 54 merely cut some settings
  // off.
  Put16(&block, kDmSizeAt, 12);
  PrinterHandle printer = OpenPrinter("Office");
  std::vector<uint8_t> refused = defaults;
  EXPECT_EQ(DocumentProperties(0, printer, "Office", refused.data(), block.data(),
                               kDmInBuffer | kDmOutBuffer),
            -1);
  // A zero handle is refused too, even with a valid printer name beside it.
  EXPECT_EQ(DocumentProperties(0, 0, "Office", refused.data(), nullptr, kDmOutBuffer), -1);
  ClosePrinter(printer);
}

// Papers and bins come back in the order the printer was given them, and a name has the same index
// as its number. A null buffer asks for the count alone; an unknown printer gives -1, which
// differs from the 0 of a printer without bins.
TEST_F(PrintingTest, CapabilitiesComeFromThePrintersPapersSlotsAndColour) {
  uint16_t ids[8] = {};
  ASSERT_EQ(DeviceCapabilities("Office", "", kDcPapers, ids, nullptr), 3);
  EXPECT_EQ(ids[0], 9);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 11);
  char names[3][kPaperNameLength];
  ASSERT_EQ(DeviceCapabilities("Office", "", kDcPaperNames, names, nullptr), 3);
  EXPECT_STREQ(names[0], "A4");
  uint16_t bins[4] = {};
  ASSERT_EQ(DeviceCapabilities("Office", "", kDcBins, bins, nullptr), 3);
  EXPECT_EQ(bins[0], kDmBinAuto);
  // "auto" has a number of its own; the other bins count up from 256 in list order, so tray-1 is
  // 256 and manual 257.
  EXPECT_EQ(bins[1], 256);
  EXPECT_EQ(bins[2], 257);
  char binNames[3][kBinNameLength];
  ASSERT_EQ(DeviceCapabilities("Office", "", kDcBinNames, binNames, nullptr), 3);
  EXPECT_STREQ(binNames[1], "tray-1");
  EXPECT_EQ(DeviceCapabilities("Office", "", kDcColorDevice, nullptr, nullptr), 1);
  EXPECT_EQ(DeviceCapabilities("Draft", "", kDcColorDevice, nullptr, nullptr), 0);
  EXPECT_EQ(DeviceCapabilities("Draft", "", kDcBins, nullptr, nullptr), 0);
  EXPECT_EQ(DeviceCapabilities("Nobody", "", kDcPapers, nullptr, nullptr), -1);
}

TEST_F(PrintingTest, PageMetricsComeFromThePageLayoutAtThePrintersResolution) {
  std::vector<uint8_t> block = Block("Office", nullptr, kDmOutBuffer);
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    Put16(&block, kDmOrientationAt, landscape ? kDmOrientLandscape : kDmOrientPortrait);
    DcHandle ic = CreatePrinterIC("Office", block.data());
    ASSERT_NE(ic, 0u);
    // 210 mm / 25.4 * 600 is 4960.6, rounded to 4961; 297 mm gives 7016 in the same way.
    const int wide = landscape ? 7016 : 4961;  // A4 at 600 dpi
    const int tall = landscape ? 4961 : 7016;
    EXPECT_EQ(GetDeviceCaps(ic, kPhysicalWidth), wide);
    EXPECT_EQ(GetDeviceCaps(ic, kPhysicalHeight), tall);
    EXPECT_EQ(GetDeviceCaps(ic, kPhysicalOffsetX), 118);  // 5 mm
    EXPECT_EQ(GetDeviceCaps(ic, kPhysicalOffsetY), 118);
    // The printable width is the paper less both edges: 4961 - 236 = 4725 in portrait and 7016 -
    // 236 = 6780 in landscape.
    EXPECT_EQ(GetDeviceCaps(ic, kHorzRes), wide - 2 * 118);
    EXPECT_EQ(GetDeviceCaps(ic, kHorzSize), landscape ? 287 : 200);  // less 10 mm of edges
    EXPECT_EQ(GetDeviceCaps(ic, kVertSize), landscape ? 200 : 287);
    EXPECT_EQ(GetDeviceCaps(ic, kLogPixelsX), 600);
    EXPECT_EQ(GetDeviceCaps(ic, kLogPixelsY), 600);
    EXPECT_EQ(GetDeviceCaps(ic, kTechnology), kDtRasPrinter);
    EXPECT_TRUE(IsPrinterDc(ic));
    EXPECT_EQ(StartDoc(ic, DocInfo{"Norvane", "/dev/null"}), kSpError) << "it only measures";
    const DcHandle memory = CreateCompatibleDC(ic);
    EXPECT_FALSE(IsPrinterDc(memory)) << "a memory DC of the printer has no documents";
    EXPECT_EQ(GetDeviceCaps(memory, kLogPixelsX), 600);
    DeleteDC(memory);
    EXPECT_TRUE(DeleteDC(ic));
  }
  EXPECT_EQ(CreatePrinterIC("Nobody", nullptr), 0u);
}

// Adds a scratch folder for the PDFs. The process id in its name keeps test runs side by side from
// deleting each other's files.
class PrintedDocument : public PrintingTest {
 protected:
  void SetUp() override {
    PrintingTest::SetUp();
    folder_ = testing::TempDir() + "/printing-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder_);
  }
  // Undoes SetUp backwards: the folder goes first, then the base class removes the printers.
  void TearDown() override {
    SetTestPrinterQueueFolder("");
    std::filesystem::remove_all(folder_);
    PrintingTest::TearDown();
  }
  // Needs a started document with no page open. A failed ASSERT leaves just this function, and the
  // calling test goes on with its next line.
  static void DrawPage(DcHandle dc, const std::u16string& text) {
    ASSERT_GT(StartPage(dc), 0);
    LogFont font;
    font.height = FontHeightOfPoints(dc, 12);
    const std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), font.faceName);
    GdiHandle made = CreateFontIndirect(font);
    GdiHandle old = SelectObject(dc, made);
    TextOut(dc, 100, 100, text);
    Rectangle(dc, 90, 90, 1000, 200);
    // The font must be out of the DC before it is deleted, so the old one is selected back first.
    SelectObject(dc, old);
    DeleteObject(made);
    ASSERT_GT(EndPage(dc), 0);
  }
  std::string folder_;
};

TEST_F(PrintedDocument, APageDrawnToAnOutputPathIsAPdfWithItsText) {
  if (!HasTool("pdftotext") || !HasTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  std::vector<uint8_t> block = Block("Office", nullptr, kDmOutBuffer);
  DcHandle dc = CreatePrinterDC("Office", block.data());
  ASSERT_NE(dc, 0u);
  const std::string pdf = folder_ + "/page.pdf";
  ASSERT_GT(StartDoc(dc, DocInfo{"Norvane", pdf}), 0);
  DrawPage(dc, u"Printed card text");
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  // The closing "-" makes pdftotext write to standard output, where RunTool collects it.
  EXPECT_NE(RunTool("pdftotext '" + pdf + "' -").find("Printed card text"), std::string::npos);
  const std::string info = RunTool("pdfinfo '" + pdf + "'");
  EXPECT_EQ(PdfPages(pdf), 1) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
}

// A reset is taken between StartDoc and the first page and again between pages, but refused with 0
// while a page is open. The refusal must not spoil the document, which still ends with three
// pages.
TEST_F(PrintedDocument, ResetBetweenPagesTurnsTheFollowingPages) {
  if (!HasTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  std::vector<uint8_t> portrait = Block("Office", nullptr, kDmOutBuffer);
  DcHandle dc = CreatePrinterDC("Office", portrait.data());
  ASSERT_NE(dc, 0u);
  const int width = GetDeviceCaps(dc, kHorzRes);
  const int height = GetDeviceCaps(dc, kVertRes);
  ASSERT_LT(width, height);
  // Only the orientation named: the rest of the settings stay.
  std::vector<uint8_t> turn(kDevModePublicSize, 0);
  // Without this the block would declare 0 bytes, and the orientation would lie past its end.
  Put16(&turn, kDmSizeAt, kDevModePublicSize);
  turn[kDmFieldsAt] = kDmOrientation;
  Put16(&turn, kDmOrientationAt, kDmOrientLandscape);
  const std::string pdf = folder_ + "/turned.pdf";
  ASSERT_GT(StartDoc(dc, DocInfo{"Turned", pdf}), 0);
  ASSERT_EQ(ResetDC(dc, turn.data()), 1);  // before the first page
  // With edges of 5 mm on all four sides, the printable width and height change places exactly.
  EXPECT_EQ(GetDeviceCaps(dc, kHorzRes), height);
  EXPECT_EQ(GetDeviceCaps(dc, kVertRes), width);
  DrawPage(dc, u"one");
  Put16(&turn, kDmOrientationAt, kDmOrientPortrait);
  ASSERT_EQ(ResetDC(dc, turn.data()), 1);
  EXPECT_EQ(GetDeviceCaps(dc, kHorzRes), width);
  DrawPage(dc, u"two");
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(ResetDC(dc, turn.data()), 0);  // not inside a page
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(PdfPages(pdf), 3);
  const std::string sizes = RunTool("pdfinfo -f 1 -l 3 '" + pdf + "'");
  // A4 in points is 210 / 25.4 * 72 = 595 by 297 / 25.4 * 72 = 842, and the turned page has the
  // long side first.
  EXPECT_NE(sizes.find("Page    1 size:  842 x 595 pts"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    2 size:  595 x 842 pts"), std::string::npos) << sizes;
}

// The dark pixels of a page of pdf rendered grey at 50 dpi, in rows from
// top to bottom (-1 when it cannot be rendered).
int DarkPixels(const std::string& pdf, int top, int bottom) {
  const std::string base = pdf + "-page";
  // With -singlefile just one page is written and the name gets no page number, so the picture is
  // base.pgm.
  RunTool("pdftoppm -r 50 -gray -singlefile '" + pdf + "' '" + base + "'");
  std::ifstream in(base + ".pgm", std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  int maximum = 0;
  // A missing file fails the chained reads and ends here. As -1 is neither 0 nor above 0, both
  // kinds of check in the test below fail on it.
  if (!(in >> magic >> width >> height >> maximum) || magic != "P5") return -1;
  // One whitespace byte parts the header from the pixels and >> leaves it unread. Without this
  // step the picture would be shifted by one pixel.
  in.get();
  std::vector<char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  int dark = 0;
  for (int y = std::max(0, top); y < std::min(bottom, height); ++y) {
    for (int x = 0; x < width; ++x) {
      // Where char is signed, white (255) would read as -1 and count as dark; the cast keeps the
      // range 0 to 255. The comparison adds 1 or 0.
      dark += static_cast<unsigned char>(pixels[static_cast<size_t>(y * width + x)]) < 128;
    }
  }
  return dark;
}

// Judges rendered pixels, since text extraction can still find words that lie under a fill.
TEST_F(PrintedDocument, TextALaterFillPaintsOverIsHidden) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  DcHandle dc = CreatePrinterDC("Office", nullptr);
  ASSERT_NE(dc, 0u);
  const std::string pdf = folder_ + "/covered.pdf";
  ASSERT_GT(StartDoc(dc, DocInfo{"Norvane", pdf}), 0);
  ASSERT_GT(StartPage(dc), 0);
  LogFont font;
  font.height = FontHeightOfPoints(dc, 24);
  GdiHandle made = CreateFontIndirect(font);
  GdiHandle old = SelectObject(dc, made);
  TextOut(dc, 100, 100, u"Hidden under the fill");
  TextOut(dc, 100, 1300, u"Shown below it");
  const GdiHandle white = CreateSolidBrush(Rgb(255, 255, 255));
  // The first text starts at 100 and is 24 points high, 200 pixels at 600 dpi, so it lies well
  // inside the fill. The second starts at 1300, below it.
  FillRect(dc, Rect{0, 0, 3000, 1000}, white);  // 0 to 1000 pixels at 600 dpi
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  SelectObject(dc, old);
  DeleteObject(made);
  DeleteObject(white);
  EXPECT_TRUE(DeleteDC(dc));
  // At 50 dpi the printable area starts at row 10 (5 mm); the fill ends at
  // row 93, the second line lies in rows 118 to 135.
  EXPECT_EQ(DarkPixels(pdf, 0, 90), 0);
  // Guards against a page that came out blank, on which the check above would pass by itself.
  EXPECT_GT(DarkPixels(pdf, 110, 145), 0);
}

TEST_F(PrintedDocument, TheQueueGetsTheDocumentAtItsEndAndNothingWhenAborted) {
  if (!HasTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  SetTestPrinterQueueFolder(folder_);
  DcHandle dc = CreatePrinterDC("Draft", nullptr);
  ASSERT_NE(dc, 0u);
  ASSERT_GT(StartDoc(dc, DocInfo{"Norvane", ""}), 0);
  DrawPage(dc, u"First");
  DrawPage(dc, u"Second");
  ASSERT_GT(EndDoc(dc), 0);
  // With no output path the finished document goes to the queue folder, named after the printer
  // and a number.
  const std::string queued = folder_ + "/Draft-1.pdf";
  ASSERT_TRUE(std::filesystem::exists(queued));
  EXPECT_EQ(PdfPages(queued), 2);
  EXPECT_NE(RunTool("pdfinfo '" + queued + "'").find("(letter)"), std::string::npos)
      << "the printer's default paper";

  // Aborted, or stopped by its abort procedure: nothing reaches the queue.
  ASSERT_GT(StartDoc(dc, DocInfo{"Norvane", ""}), 0);
  DrawPage(dc, u"Gone");
  EXPECT_EQ(AbortDoc(dc), 1);
  int asked = 0;
  // The first call makes asked 1 and answers true, the second makes it 2 and answers false, so the
  // page "Kept" ends normally and the next EndPage reports the abort. The procedure holds asked by
  // reference, so asked must live as long as the DC may call it.
  SetAbortProc(dc, [&](DcHandle, int) { return ++asked < 2; });
  ASSERT_GT(StartDoc(dc, DocInfo{"Norvane", ""}), 0);
  DrawPage(dc, u"Kept");
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(EndPage(dc), kSpAppAbort);
  // The abort has already closed the document, so there is none left to end.
  EXPECT_EQ(EndDoc(dc), kSpError);
  EXPECT_TRUE(DeleteDC(dc));
  // The one file expected is Draft-1.pdf from the first document; an aborted document must not
  // leave even a partial file.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(PrintedDocument, OutputToFileAsksForTheFileName) {
  if (!HasTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  DcHandle dc = CreatePrinterDC("Office", nullptr);
  ASSERT_NE(dc, 0u);
  // StartDoc blocks inside the file dialog, so the answer has to be queued before the call. The
  // zero timer fires once the dialog's event loop runs.
  QTimer::singleShot(0, [] { FileDialogPress(kIdCancel); });
  EXPECT_EQ(StartDoc(dc, DocInfo{"Norvane", kFilePort}), kSpError);
  EXPECT_EQ(GetPrintingLastError(), kErrorPrintCancelled);

  const std::string chosen = folder_ + "/chosen.pdf";
  QTimer::singleShot(0, [this] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(widget);
      if (dialog != nullptr && dialog->isVisible()) {
        EXPECT_EQ(dialog->selectedFiles().value(0).section('/', -1), "Norvane.pdf")
            << "the document's name";
        // The folder is set first because the name selected next is relative to it.
        dialog->setDirectory(QString::fromStdString(folder_));
        dialog->selectFile("chosen.pdf");
      }
    }
    FileDialogPress(kIdOk);
  });
  // Uses the same DC as the cancelled attempt, so a cancel must leave it able to start a document.
  ASSERT_GT(StartDoc(dc, DocInfo{"Norvane", kFilePort}), 0);
  DrawPage(dc, u"To a file");
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(PdfPages(chosen), 1);
}

TEST_F(PrintingTest, PromptingShowsThePageSetupDialogOverTheBlock) {
  std::vector<uint8_t> block = Block("Office", nullptr, kDmOutBuffer);
  PrinterHandle printer = OpenPrinter("Office");
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) return;
    // Index 1 is the second entry of a list: Letter after A4, landscape after portrait, tray-1
    // after auto. In the block they become 1, kDmOrientLandscape and 256.
    dialog->findChild<QComboBox*>("paper")->setCurrentIndex(1);
    dialog->findChild<QComboBox*>("orientation")->setCurrentIndex(1);
    dialog->findChild<QSpinBox*>("copies")->setValue(2);
    dialog->findChild<QComboBox*>("source")->setCurrentIndex(1);
    static_cast<QDialog*>(dialog)->accept();
  });
  std::vector<uint8_t> out(block.size());
  EXPECT_EQ(DocumentProperties(0, printer, "Office", out.data(), block.data(),
                               kDmInBuffer | kDmInPrompt | kDmOutBuffer),
            1);
  EXPECT_EQ(At16(out, kDmPaperSizeAt), 1) << "Letter";
  EXPECT_EQ(At16(out, kDmOrientationAt), kDmOrientLandscape);
  EXPECT_EQ(At16(out, kDmCopiesAt), 2);
  EXPECT_EQ(At16(out, kDmDefaultSourceAt), 256);
  QTimer::singleShot(0, [] {
    if (QWidget* dialog = QApplication::activeModalWidget())
      static_cast<QDialog*>(dialog)->reject();
  });
  // Starting as a copy of the block makes a byte written by the cancelled call show up as a
  // difference.
  std::vector<uint8_t> untouched = block;
  // The result tells the two endings apart: 1 for an accepted dialog, 2 for a cancelled one.
  EXPECT_EQ(DocumentProperties(0, printer, "Office", untouched.data(), block.data(),
                               kDmInBuffer | kDmInPrompt | kDmOutBuffer),
            2);
  EXPECT_EQ(untouched, block) << "a cancelled dialog writes nothing";
  ClosePrinter(printer);
}

}  // namespace
}  // namespace norvane
