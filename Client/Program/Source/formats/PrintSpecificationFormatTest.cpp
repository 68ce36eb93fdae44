/*
 * Checks how print settings are put together from their sources, and that they survive a save. The
 * window tests run against two installed test printers and call getPrintSpecification with
 * overrides, a ready print data block or a window's own settings, so no server is needed. The
 * engine test goes the whole way instead: it saves a block through a loaded format, fetches it,
 * closes the format file and fetches it again from a newly opened one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/formats/PrinterLibrary.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::formats {
namespace {

using formats_test::FileRef;
using formats_test::FormatRef;

// The two printers differ in what the tests look at: Office has a list of two ports and Labels has
// 300 dpi, so the resolution in a result tells which printer was measured.
class PrintSpecificationOfAWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    TestPrinter office;
    office.name = "Office";
    office.port = "lpd://host/queue,lpd://spare";
    TestPrinter labels;
    labels.name = "Labels";
    labels.dpi = 300;
    InstallTestPrinters({office, labels}, "Labels");
  }
  void TearDown() override {
    // The tests open printers through the shared library, so it lets go of its printer before the
    // printers are removed.
    SharedPrinterLibrary().closePrinter();
    RemoveTestPrinters();
  }
};

// Only the first of the two ports may appear in the name. The spec starts without a DEVMODE, so
// the size check shows that one was loaded from the printer.
TEST_F(PrintSpecificationOfAWindow, APrinterOverrideNamesItsFirstPort) {
  PrintSpecification spec;
  PrinterLibrary library;
  ASSERT_EQ(getPrintSpecification(&spec, nullptr, &library, 0, "Office"), S_OK);
  EXPECT_EQ(spec.printerName, "Office, on lpd://host/queue");
  EXPECT_EQ(spec.devMode.size() >= static_cast<size_t>(kDevModePublicSize), true);
  EXPECT_EQ(spec.dpiX, 600);

  PrintSpecification missing;
  EXPECT_EQ(getPrintSpecification(&missing, nullptr, &library, 0, "Gone"),
            static_cast<HRESULT>(0x80041245u));
}

// Both sources are given at once with different printers and copy counts, so each value shows
// where it came from.
TEST_F(PrintSpecificationOfAWindow, AWindowsOwnSpecificationWinsOverTheFormats) {
  PrintSpecification formats;
  formats.printerName = "Office";
  formats.copiesPerRecord = 4;
  std::vector<uint8_t> printData = BuildPrintData(formats);
  PrintSpecification window;
  // This port is not one of the installed printer's own. It must come back as written, because a
  // window's name is copied and not rebuilt.
  window.printerName = "Labels, on FILE:";
  window.copiesPerRecord = 2;
  PrintSpecification spec;
  ASSERT_EQ(getPrintSpecification(&spec, nullptr, &SharedPrinterLibrary(), 1, nullptr, &printData,
                                  "/tmp/out.pdf", &window),
            S_OK);
  EXPECT_EQ(spec.printerName, "Labels, on FILE:");
  EXPECT_EQ(spec.copiesPerRecord, 2);
  EXPECT_STREQ(spec.outputName.c_str(), "/tmp/out.pdf");
  EXPECT_EQ(spec.dpiX, 300);

  // The same block without a window spec must now take effect. Its name has gained the first port,
  // since the block stores the display form.
  PrintSpecification fromFormat;
  ASSERT_EQ(
      getPrintSpecification(&fromFormat, nullptr, &SharedPrinterLibrary(), 1, nullptr, &printData),
      S_OK);
  EXPECT_EQ(fromFormat.printerName, "Office, on lpd://host/queue");
  EXPECT_EQ(fromFormat.copiesPerRecord, 4);
}

// The real engine: print data saved for the card layout of a loaded
// database come back equal after the format file is closed and opened.
TEST(PrintSpecificationOnTheEngine, SavedPrintDataComeBackAfterTheFormatFileIsReopened) {
  formattest::WriteSampleForEngine();  // registers the engine
  const std::string base = formats_test::LoadCardDatabase();

  PrintSpecification saved;
  saved.across = 3;
  saved.down = 8;
  saved.measures[kLeftMargin] = MeasureOf(25, kUnitMillimetres);
  saved.measures[kLabelWidth] = MeasureOf(250, kUnitInches);
  saved.onePerPage = 1;
  // A full public-size DEVMODE with its size field set; a shorter one would be grown on reading
  // and no longer compare equal.
  saved.devMode.assign(kDevModePublicSize, 0);
  saved.devMode[kDmSizeAt] = kDevModePublicSize;
  saved.labelTypeName = " Avery";
  RFORMATFILE* conversation = nullptr;
  // Round 0 saves and reads back on the open file; round 1 saves nothing, so its data can come
  // only from what the file kept.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    FileRef file(FormatFile::create());
    ASSERT_EQ(file->open(base.c_str(), nullptr, 0, false, nullptr, &conversation), COMMAND_PENDING);
    ASSERT_EQ(WaitForConversation(conversation, nullptr), kStatusOk);
    FormatRef card(Format::create(file.get(), u""));
    RFORMAT* request = nullptr;
    ASSERT_EQ(card->startLoad(&request), COMMAND_PENDING);
    ASSERT_EQ(WaitForConversation(request, nullptr), kStatusOk);
    request->Release();
    if (round == 0) {
      ASSERT_EQ(savePrintSpecification(card.get(), saved), kStatusOk);
    }
    std::vector<uint8_t> data;
    ASSERT_EQ(card->fetchPrintData(&data), kStatusOk);
    EXPECT_EQ(data, BuildPrintData(saved));
    PrintSpecification read;
    ApplyPrintData(&read, data.data(), data.size());
    EXPECT_EQ(read.across, 3);
    EXPECT_EQ(read.measures, saved.measures);
    EXPECT_EQ(read.devMode, saved.devMode);
    EXPECT_STREQ(read.labelTypeName.c_str(), " Avery");
    // The format goes before the file it was created from. Round 0 then releases its conversation
    // so that round 1 can open a new one, which is left for ReleaseAndEndEngine below.
    card.reset();
    file.reset();
    if (round == 0) conversation->Release();
  }
  formattest::ReleaseAndEndEngine(conversation);
}

}  // namespace
}  // namespace norvane::formats
