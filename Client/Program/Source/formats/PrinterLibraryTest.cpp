/*
 * Checks the printer library and the printer contexts against test printers installed in memory,
 * with no real driver behind them. The fixture installs two printers that differ in colour, depth,
 * paper order and paper sources, so a result shows which printer it came from. Many checks count
 * trace lines, because a skipped open or a fallback does not show in the return values.
 * PrinterTrace collects those lines, and its first count ends the collecting, so counts come after
 * the work they measure.
 */
#include "Client/Program/Source/formats/PrinterLibrary.h"

#include <gtest/gtest.h>

#include <QPageSize>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/PrinterDC.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

// Joins the two bytes by hand, low byte first, so the checks do not depend on the reader used by
// the code under test.
int DmField(const DevModeBlock& block, int at) {
  return block[static_cast<size_t>(at)] | (block[static_cast<size_t>(at) + 1] << 8);
}
void SetDmField(DevModeBlock* block, int at, int value) {
  (*block)[static_cast<size_t>(at)] = static_cast<uint8_t>(value);
  (*block)[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(value >> 8);
}
// The test driver's option text starts 6 bytes into the private data, and a zero must end it.
std::string TailText(const DevModeBlock& block) {
  return std::string(reinterpret_cast<const char*>(block.data() + kDevModePublicSize + 6));
}

TestPrinter MakePrinter(const std::string& name, std::vector<int> papers, bool colour,
                        int bitsPixel, const std::string& options) {
  TestPrinter printer;
  printer.name = name;
  printer.papers = std::move(papers);
  printer.colour = colour;
  printer.bitsPixel = bitsPixel;
  printer.options = options;
  return printer;
}

// The printer lines a block of work traces.
class PrinterTrace {
 public:
  // Adds the printer category's bit to the mask in force, since the trace functions return at once
  // without it.
  PrinterTrace() : path_(testing::TempDir() + "/printer-trace.log"), mask_(LogMask0.load()) {
    StartTraceLog(path_.c_str(), 0);
    LogMask0 = mask_ | 0x20000;
  }
  ~PrinterTrace() { stop(); }
  // The first call restores the mask, closes the log and reads it; later calls return the text
  // kept then. The destructor calls it too, so a test that never counts still puts the mask back.
  std::string stop() {
    if (!stopped_) {
      LogMask0 = mask_;
      StopTraceLog();
      std::ifstream in(path_);
      std::stringstream read;
      read << in.rdbuf();
      text_ = read.str();
      stopped_ = true;
    }
    return text_;
  }
  int count(const std::string& line) {
    const std::string text = stop();
    int found = 0;
    // The search moves on by one character after a match, so overlapping matches would count as
    // well.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
      ++found;
    }
    return found;
  }

 private:
  std::string path_;
  uint32_t mask_;
  bool stopped_ = false;
  std::string text_;
};

// Office is the default printer: colour, 24 bits, A4 before Letter, two paper sources. Draft is
// its opposite: one bit, Letter before A4, no sources.
class PrinterLibraryTest : public formats_test::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    TestPrinter office =
        MakePrinter("Office", {QPageSize::A4, QPageSize::Letter}, true, 24, "sides=one-sided");
    office.port = "lpd://host/office";
    office.bins = {"auto", "tray-1"};
    TestPrinter draft =
        MakePrinter("Draft", {QPageSize::Letter, QPageSize::A4}, false, 1, "print-quality=3");
    install({office, draft}, "Office");
  }
  void TearDown() override {
    // A test's sink may refer to its local variables, so it must not outlive the test.
    PrinterLibrary::setNoticeSink(nullptr);
    RemoveTestPrinters();
    DrawingTest::TearDown();
  }
  static void install(std::vector<TestPrinter> printers, const std::string& defaultName) {
    InstallTestPrinters(std::move(printers), defaultName);
  }
  // Uses a library of its own, so the printer a test has open and the block it has validated stay
  // untouched.
  static DevModeBlock DefaultsOf(const char* name) {
    PrinterLibrary library;
    EXPECT_EQ(library.load(name), 1);
    DevModeBlock block;
    library.loadDevMode(&block);
    return block;
  }
};

TEST_F(PrinterLibraryTest, ADisplayNameOpensThePrinterOnceAndAMissingOneTheDefault) {
  PrinterLibrary library;
  PrinterTrace trace;
  EXPECT_EQ(library.load("Office, on lpd://host"), 1);
  EXPECT_EQ(library.load("Office, on lpd://host"), 1);
  EXPECT_EQ(library.load("Office"), 1);
  EXPECT_STREQ(library.printerName().c_str(), "Office");
  EXPECT_EQ(TestPrinterOpenCount("Office"), 1);
  EXPECT_EQ(library.port(), "lpd://host/office");
  EXPECT_EQ(library.driverName(), "Test driver");

  EXPECT_EQ(library.load("Draft"), 1);
  // Draft is closed, "Gone" fails to open, and the second round opens Office again.
  EXPECT_EQ(library.load("Gone"), 1);
  EXPECT_STREQ(library.printerName().c_str(), "Office") << "the default printer";
  EXPECT_EQ(library.closePrinter(), 1);
  EXPECT_EQ(library.closePrinter(), 0);
  EXPECT_EQ(trace.count("PrinterLibrary::load(Office, on lpd://host = Office)"), 2);
  // One open comes from the first load and one from the fallback after "Gone"; the repeated loads
  // in between add none.
  EXPECT_EQ(trace.count("OpenPrinter(Office)..."), 2);
  EXPECT_EQ(trace.count("PrinterLibrary::load(\"Gone\"): printer not found, using default."), 1);
  // The second round of the fallback runs with an emptied name, which is why nothing stands before
  // the equals sign.
  EXPECT_EQ(trace.count("PrinterLibrary::load( = Office)"), 1);
}

TEST_F(PrinterLibraryTest, OnlyAPrinterChosenThisSessionTellsTheUserItIsMissing) {
  std::vector<std::string> notices;
  PrinterLibrary::setNoticeSink([&](const std::string& text) { notices.push_back(text); });
  PrinterLibrary library;
  // The default origin is a stored printer, so the fallback leaves no notice.
  EXPECT_EQ(library.load("Gone"), 1) << "a format's printer";
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(library.load("Lost, on usb://x", PrinterOrigin::kChosenThisSession), 1);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "The printer \"Lost\" is not available; printing goes to \"Office\".");
  install({}, "");
  // With no printers both rounds fail: the first sends the notice, the second has an empty name
  // and returns 0.
  EXPECT_EQ(library.load("Lost", PrinterOrigin::kChosenThisSession), 0);
  EXPECT_EQ(notices.back(), "The printer \"Lost\" is not available; there is no default printer.");
  EXPECT_FALSE(library.isOpen());
}

TEST_F(PrinterLibraryTest, ABlockOfAnotherPrinterKeepsItsPublicSettingsAndTakesTheNewTail) {
  DevModeBlock block = DefaultsOf("Draft");
  SetDmField(&block, kDmOrientationAt, kDmOrientLandscape);
  SetDmField(&block, kDmPaperSizeAt, 9);
  SetDmField(&block, kDmCopiesAt, 4);
  SetDmField(&block, kDmScaleAt, 75);
  // Claims the scale in dmFields, so that the driver takes the 75 as a setting.
  block[kDmFieldsAt] |= kDmScale;
  PrinterLibrary library;
  ASSERT_EQ(library.load("Office"), 1);
  library.revalidateDevMode(&block, false);
  // The name shows that the header was replaced, while the four settings below were carried over
  // from Draft's block.
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data()), "Office");
  EXPECT_EQ(DmField(block, kDmOrientationAt), kDmOrientLandscape);
  EXPECT_EQ(DmField(block, kDmPaperSizeAt), 9);
  EXPECT_EQ(DmField(block, kDmCopiesAt), 4);
  EXPECT_EQ(DmField(block, kDmScaleAt), 75);
  // The private text is now Office's; Draft's was "print-quality=3".
  EXPECT_EQ(TailText(block), "sides=one-sided");

  // Validated, it goes through the driver and back byte for byte.
  const DevModeBlock validated = block;
  // force drops the private data and loads it again even though the name matches; equal bytes show
  // that the round trip loses nothing.
  library.revalidateDevMode(&block, true);
  EXPECT_EQ(block, validated);
  DevModeBlock out;
  EXPECT_EQ(library.documentProperties(0, &out, &block, kDmInBuffer | kDmOutBuffer), 1);
  EXPECT_EQ(out, validated);
}

TEST_F(PrinterLibraryTest, ABlockOfNinetyBytesReachesTheDriverAsSeventy) {
  PrinterLibrary library;
  ASSERT_EQ(library.load("Office"), 1);
  DevModeBlock block = DefaultsOf("Office");
  // 90 lies in the range from 71 to 101, where dmSize would end inside the form name.
  SetDmField(&block, kDmSizeAt, 90);
  DevModeBlock out;
  EXPECT_EQ(library.documentProperties(0, &out, &block, kDmInBuffer | kDmOutBuffer), 1);
  // Shows what the driver was given, not just what the caller's block looks like afterwards.
  const std::vector<uint8_t> seen = TestPrinterLastInput("Office");
  ASSERT_GE(seen.size(), 40u);
  EXPECT_EQ(DmField(DevModeBlock(seen.begin(), seen.end()), kDmSizeAt), 70);
  EXPECT_EQ(DmField(block, kDmSizeAt), 70) << "corrected in place";
  SetDmField(&block, kDmSizeAt, 102);                      // from 102 on it is left alone
  std::memcpy(block.data() + kDmFormNameAt, "Letter", 6);  // not claimed in dmFields
  library.documentProperties(0, &out, &block, kDmInBuffer | kDmOutBuffer);
  EXPECT_EQ(DmField(block, kDmSizeAt), 102);
  EXPECT_EQ(block[kDmFormNameAt], 0) << "a form name dmFields does not claim is emptied";
}

TEST_F(PrinterLibraryTest, ADriverClaimingMoreThanSixtyFourKilobytesGetsThePublicDefaults) {
  TestPrinter greedy = MakePrinter("Greedy", {QPageSize::A4}, true, 24, "");
  // Larger than the limit, so driverSize returns 0 although the driver did give a size.
  greedy.devModeSize = 70000;
  install({greedy}, "Greedy");
  PrinterLibrary library;
  ASSERT_EQ(library.load("Greedy"), 1);
  DevModeBlock block;
  library.loadDevMode(&block);
  ASSERT_EQ(block.size(), static_cast<size_t>(kDevModePublicSize));
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data()), "Greedy");
  EXPECT_EQ(DmField(block, kDmDriverExtraAt), 0);
  block.clear();
  // The empty block goes straight to loadDevMode, which gives the public defaults again.
  library.revalidateDevMode(&block, true);
  EXPECT_EQ(block.size(), static_cast<size_t>(kDevModePublicSize));
  // With no usable size the call returns 2 before any dialog is opened.
  EXPECT_EQ(library.propertiesDialog(0, &block), 2);
  PrinterDC* dc = PrinterDC::createPrinterDC("Greedy", block);
  EXPECT_NE(dc->hdc(), 0u) << "the printer's defaults apply";
  dc->release();
}

TEST_F(PrinterLibraryTest, CapabilityListsAreCachedUntilTheNextRevalidation) {
  PrinterLibrary library;
  ASSERT_EQ(library.load("Office"), 1);
  DevModeBlock block;
  const uint16_t* ids = nullptr;
  // The empty block is filled with Office's defaults and remembered. The later calls pass the same
  // bytes, so the lists are not freed between them.
  ASSERT_EQ(library.getPaperIDs(&ids, &block), 2);
  // 9 is the DEVMODE paper number of A4 and 1 that of Letter, in the order the printer was set up
  // with.
  EXPECT_EQ(ids[0], 9);
  EXPECT_EQ(ids[1], 1);
  const std::array<char, kPaperNameLength>* names = nullptr;
  ASSERT_EQ(library.getPaperNames(&names, &block), 2);
  EXPECT_STREQ(names[1].data(), "Letter / ANSI A");
  ASSERT_EQ(library.getBinIDs(&ids, &block), 2);
  EXPECT_EQ(ids[0], kDmBinAuto);
  EXPECT_EQ(ids[1], kDmBinFirstSlot);
  const std::array<char, kBinNameLength>* bins = nullptr;
  ASSERT_EQ(library.getBinNames(&bins, &block), 2);
  EXPECT_STREQ(bins[1].data(), "tray-1");

  // The same block on another printer is that printer's after revalidation,
  // with its own lists.
  ASSERT_EQ(library.load("Draft"), 1);
  // load has forgotten the validated block, so the lists are freed here, and the name Office in
  // the block no longer matches, which brings in Draft's private data.
  ASSERT_EQ(library.getPaperIDs(&ids, &block), 2);
  EXPECT_EQ(ids[0], 1) << "Draft's lists, not Office's";
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data()), "Draft");
  EXPECT_EQ(library.getBinIDs(&ids, &block), 0);
}

TEST_F(PrinterLibraryTest, WithNoPrintersNoContextIsMadeAndTheErrorSaysSo) {
  install({}, "");
  PrinterTrace trace;
  EXPECT_EQ(PrinterDC::createDC("Office", nullptr), 0u);
  EXPECT_EQ(GetPrintingLastError(), kErrorUnknownPrinterDriver);
  EXPECT_EQ(PrinterDC::createIC("", nullptr), 0u);
  EXPECT_EQ(GetPrintingLastError(), kErrorUnknownPrinterDriver);
  PrinterDC* dc = PrinterDC::createPrinterDC("Office", {});
  EXPECT_EQ(dc->hdc(), 0u);
  EXPECT_EQ(dc->isColour(), 0);
  dc->release();
  // One line comes from createDC and one from createPrinterDC. The nested attempts run with the
  // guard raised and trace nothing of their own.
  EXPECT_EQ(trace.count("CreateDC(Office)=0x705, falling back to default printer."), 2);
  EXPECT_EQ(trace.count("Default printer DC not created, falling back to full defaults."), 2);
  EXPECT_EQ(trace.count("Default printer DC with full defaults - creation failed, error=0x"), 2);
  EXPECT_EQ(trace.count("CreateIC( )=0x705"), 0);
  EXPECT_EQ(trace.count("CreateIC()=0x705"), 1);
}

TEST_F(PrinterLibraryTest, AMissingPrintersContextIsTheDefaultPrinters) {
  DcHandle dc = PrinterDC::createDC("Gone, on usb://x", nullptr);
  ASSERT_NE(dc, 0u);
  // The depth tells the two printers apart: Office has 24 bits, Draft has 1.
  EXPECT_EQ(GetDeviceCaps(dc, kBitsPixel), 24) << "Office, not Draft";
  DeleteDC(dc);
}

TEST_F(PrinterLibraryTest, InformationContextsAreSharedForEqualNameAndBytes) {
  const DevModeBlock block = DefaultsOf("Office");
  PrinterTrace trace;
  PrinterDC* first = PrinterDC::getSharedPrinterIC("Office", block);
  PrinterDC* same = PrinterDC::getSharedPrinterIC("Office", block);
  EXPECT_EQ(first, same);
  DevModeBlock changed = block;
  // Changes one bit at the end of the private data, enough to make the settings differ.
  changed.back() ^= 1;
  PrinterDC* other = PrinterDC::getSharedPrinterIC("Office", changed);
  EXPECT_NE(other, first);
  PrinterDC* otherName = PrinterDC::getSharedPrinterIC("office", block);
  EXPECT_NE(otherName, first) << "names compare with case";
  PrinterDC* device = PrinterDC::createPrinterDC("Office", block);
  PrinterDC* deviceAgain = PrinterDC::createPrinterDC("Office", block);
  EXPECT_NE(device, deviceAgain) << "device contexts are never shared";
  EXPECT_TRUE(first->isInformationContext());
  EXPECT_FALSE(device->isInformationContext());
  // first and same are one object with two references, so six releases delete five objects.
  for (PrinterDC* dc : {first, same, other, otherName, device, deviceAgain}) dc->release();
  EXPECT_EQ(trace.count("::~PrinterDC() - deleting DC(0x"), 5);
  // These are the contexts for block and changed; the one named "office" is spelled differently
  // and does not match.
  EXPECT_EQ(trace.count("::PrinterDC(IC,Office) = 0x"), 2);
  EXPECT_EQ(trace.count("::PrinterDC(DC,Office) = 0x"), 2);
}

TEST_F(PrinterLibraryTest, TheColourTest) {
  TestPrinter planes = MakePrinter("Planes", {QPageSize::A4}, true, 1, "");
  // With only one bit per pixel, the plane count alone must give the answer.
  planes.planes = 3;
  TestPrinter colour = MakePrinter("Colour", {QPageSize::A4}, true, 24, "");
  TestPrinter mono = MakePrinter("Mono", {QPageSize::A4}, false, 1, "");
  TestPrinter bitColour = MakePrinter("BitColour", {QPageSize::A4}, true, 1, "");
  install({planes, colour, mono, bitColour}, "Colour");
  DevModeBlock monochrome = DefaultsOf("BitColour");
  SetDmField(&monochrome, kDmColorAt, kDmColorMonochrome);
  DevModeBlock monochromeUnclaimed = monochrome;
  // The dmColor bit lies in the second byte of dmFields, hence the shift by 8: 0x0800 becomes
  // 0x08, and only that bit is cleared.
  monochromeUnclaimed[kDmFieldsAt + 1] &= static_cast<uint8_t>(~(kDmColor >> 8));
  struct Case {
    const char* name;
    DevModeBlock devMode;
    int colour;
  } cases[] = {
      {"Planes", {}, 1},                      // three planes
      {"Colour", {}, 1},                      // 24 bits, red is red
      {"Mono", {}, 0},                        // one bit, and no colour device
      {"BitColour", {}, 1},                   // one bit on a colour device
      {"BitColour", monochrome, 0},           // asked for monochrome
      {"BitColour", monochromeUnclaimed, 1},  // not claimed: the printer's own colour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterDC* dc = PrinterDC::createPrinterDC(c.name, c.devMode);
    // Without a context isColour returns 0, which would let the cases that expect 0 pass for the
    // wrong reason.
    ASSERT_NE(dc->hdc(), 0u);
    EXPECT_EQ(dc->isColour(), c.colour);
    dc->release();
  }
}

}  // namespace
}  // namespace norvane
