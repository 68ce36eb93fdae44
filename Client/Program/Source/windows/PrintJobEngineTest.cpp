// The print job of a record window's selection against the real engine:
// thirty loaded cards through a sheet of 3 x 7 labels onto a test printer,
// and the same records in the preview.

#include <gtest/gtest.h>

#include <QPageSize>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/contexts/CommandContexts.h"
#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/RealPrintCommand.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/EngineClientTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/windows/PrintDialogs.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/PrintingTestSupport.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;
using linktest::PumpUntil;

// Two digits with a leading zero, so 7 gives "Card07". The name has no space and comes back from
// the PDF as one word.
std::string CardName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "Card%02d", n);
  return name;
}

// Loads thirty cards into the engine, shows them in a record window and prints them through a
// one-field layout to a PDF, whose text the tests read back. Records come from the engine through
// the message loop, so tests pump messages until what they wait for has happened.
class PrintJobOnTheEngine : public ::testing::Test, protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    // GoogleTest calls TearDown after a skip in SetUp as well, so TearDown has to cope with a
    // window that was never made; that is why it tests data for null.
    if (!print_test::HasTool("pdftotext") || !print_test::HasTool("pdfinfo")) {
      GTEST_SKIP() << "poppler-utils missing";
    }
    std::string rows = "title\n";
    for (int n = 1; n <= 30; ++n) rows += CardName(n) + "\n";
    const std::string base = linktest::LoadCardsIntoEngine(rows);
    folder_ = std::filesystem::path(base).parent_path().string();
    link_.open(base);
    ASSERT_NE(link_.database, nullptr);
    // The record numbers are found by trying them in ascending order rather than assumed. Each
    // record read is released at once, as only its number is kept, and the search stops at thirty.
    for (std::int32_t n = 0; n < 64 && numbers_.size() < 30; ++n) {
      if (RRecord* record = link_.read(n)) {
        record->Release();
        numbers_.push_back(static_cast<std::uint32_t>(n));
      }
    }
    ASSERT_EQ(numbers_.size(), 30u);
    ASSERT_TRUE(makeRecordWindow());
    database_ = linkDatabase(link_.database);
    show(numbers_);
    // Replaces the file the member was initialised with; the layout below must be created from
    // this one.
    file_.reset(formats::FormatFile::createForConversation(link_.format, 3));
    const char names[] = "Notes\0title\0";
    ASSERT_EQ(formats_test::ReadNamedFields(file_.get(), names, sizeof names - 1), kStatusOk);
    // The layout draws field 1, the title, on a single line, so a printed record adds exactly one
    // word to the PDF.
    formats_test::LayoutWriter writer(20, 1);
    writer.field(1, 0, 0, 20, 1);
    layout_.reset(formats::Format::create(file_.get(), u"Card"));
    const Bytes blob = writer.blob();
    ASSERT_EQ(formats::ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
    data->setFormatFile(file_.get());
    data->setFormat(layout_.get());
    TestPrinter printer;
    printer.name = "Labels";
    printer.papers = {QPageSize::A4};
    printer.dpi = 300;
    InstallTestPrinters({printer}, "Labels");
    pdf_ = folder_ + "/labels.pdf";
  }
  // Undoes SetUp from the window inwards: the window drops the layout and the file, then it is
  // destroyed, then the references and the link go. The final wait lets the local server
  // disappear, so that the next test does not find it still running.
  void TearDown() override {
    RemoveTestPrinters();
    if (data != nullptr) {
      data->setFormat(nullptr);
      data->setFormatFile(nullptr);
    }
    destroyRecordWindow();
    layout_.reset();
    file_.reset();
    LFCB::safeRelease(database_);
    link_.close();
    EXPECT_TRUE(PumpUntil([] { return LSERVER::firstLocal() == nullptr; }));
  }
  // Has pdftotext write a single page to its standard output and splits that at white space. The
  // path is quoted for the shell.
  std::vector<std::string> words(int page) const {
    std::istringstream in(print_test::RunTool("pdftotext -f " + std::to_string(page) + " -l " +
                                              std::to_string(page) + " '" + pdf_ + "' -"));
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  }

  linktest::EngineClient link_;
  std::vector<std::uint32_t> numbers_;
  LFCB* database_ = nullptr;
  formats_test::FileRef file_{formats::FormatFile::create()};
  formats_test::FormatRef layout_;
  std::string folder_;
  std::string pdf_;
};

// Three across and seven down make 21 labels a sheet, so thirty records need two sheets: 21 on the
// first and 9 on the second.
TEST_F(PrintJobOnTheEngine, ThirtyRecordsFillTwoSheetsOfTwentyOneLabelsInOrder) {
  PrintSpecification spec;
  spec.printerName = "Labels";
  spec.outputName = pdf_.c_str();
  // A standard sheet of A4 labels, three across and seven down.
  spec.labelTypeName = " Avery L7160";
  // One record to a label; otherwise several records could share a label and the count per sheet
  // would not hold.
  spec.onePerPage = 1;
  formats::PrintRequest request;
  request.recordSet = level->records;
  request.database = database_;
  request.format = layout_.get();
  request.count = 30;
  request.printMode = formats::kPrintMainRecord;
  auto* job = new formats::RealPrintCommand(&spec, request, false, false, nullptr);
  // The job waits for no record: it goes on as each one comes from the engine.
  EXPECT_EQ(job->run(), COMMAND_PENDING);
  // run() has only started the job. The rest happens as messages are pumped, and the status leaves
  // COMMAND_PENDING at the end.
  EXPECT_TRUE(PumpUntil([&] { return job->status() != COMMAND_PENDING; }));
  EXPECT_EQ(job->status(), S_OK);
  EXPECT_TRUE(job->completed());
  job->Release();
  ASSERT_EQ(print_test::PdfPages(pdf_), 2);
  std::vector<std::string> printed = words(1);
  ASSERT_EQ(printed.size(), 21u);
  for (const std::string& word : words(2)) printed.push_back(word);
  std::vector<std::string> expected;
  for (int n = 1; n <= 30; ++n) expected.push_back(CardName(n));
  // Across then down: the sheet's rows are read in the records' order.
  EXPECT_EQ(printed, expected);
}

// Positions count from 1 and a last of -1 means the end of the selection: 1 to -1 prints 30
// records, and 29 to -1 prints 29 and 30. From 5 to 3 is an empty range, which succeeds without a
// job or a wait context.
TEST_F(PrintJobOnTheEngine, AnAutomationCallerPrintsTheWindowsSelectionOrNothing) {
  level->recordCount = 30;
  // Printer name and output file in one string, split by a comma. Because a printer is named, the
  // format's print data is used and not the window's own settings.
  const std::string printer = "Labels," + pdf_;
  struct Case {
    std::int32_t first;
    std::int32_t last;
    HRESULT status;
    std::size_t printed;
  };
  for (const Case& c : {Case{5, 3, S_OK, 0}, Case{1, -1, formats::kPrintPending, 30},
                        Case{29, -1, formats::kPrintPending, 2}}) {
    SCOPED_TRACE(c.first);
    // Without this, a case could read the PDF left by the one before it.
    std::filesystem::remove(pdf_);
    formats::AutomationPrint print;
    print.flags = formats::kPrintMainRecord;
    print.first = c.first;
    print.last = c.last;
    print.printer = printer.c_str();
    // A manual-reset event stays set, so the pump loop sees it even when it looks late.
    platform::Event done(platform::Event::Reset::kManual);
    WaitContext* wait = nullptr;
    EXPECT_EQ(PrintWindowRecords(data, print, &done, &wait), c.status);
    EXPECT_EQ(wait != nullptr, c.printed > 0);
    if (wait != nullptr) {
      EXPECT_TRUE(PumpUntil([&] { return done.isSet(); }));
      wait->Release();
    }
    std::vector<std::string> printed;
    // No labels are chosen here, so records follow one another and all thirty fit on page 1. The
    // empty range leaves no PDF to read.
    if (c.printed > 0) printed = words(1);
    EXPECT_EQ(printed.size(), c.printed);
    if (!printed.empty()) {
      EXPECT_EQ(printed.back(), CardName(30));
    }
  }
}

// Position p sits in slot p modulo the ring size. With five slots, position 5 needs slot 0, which
// becomes free only when the caller goes on from position 0 to position 1.
TEST_F(PrintJobOnTheEngine, FiveRecordsAreAskedForAheadAndEachSlotWaitsForItsOwnToPrint) {
  formats::RecordSetSource source(layout_.get(), level->records, database_, 30);
  const auto held = [&] {
    std::vector<std::int32_t> positions;
    for (int slot = 0; slot < formats::RecordSetSource::kSlots; ++slot) {
      positions.push_back(source.slotPosition(slot));
    }
    return positions;
  };
  Status status = kStatusOk;
  // Without an arrival handler recordAt waits for the record, so the very first call already
  // returns a generator.
  formats::TextGenerator* generator = source.recordAt(0, &status);
  ASSERT_NE(generator, nullptr);
  formats::TextGenerator::releaseUse(generator);
  EXPECT_EQ(held(), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  generator = source.recordAt(1, &status);
  ASSERT_NE(generator, nullptr);
  formats::TextGenerator::releaseUse(generator);
  EXPECT_EQ(held(), (std::vector<std::int32_t>{5, 1, 2, 3, 4})) << "position 0 has printed";
}

TEST_F(PrintJobOnTheEngine, ARecordOnTheWayIsNotWaitedForAndTheHandlerRunsWhenItComes) {
  formats::RecordSetSource source(layout_.get(), level->records, database_, 30, 30);
  int arrivals = 0;
  // Setting a handler changes recordAt: a record not yet here gives null and kStatusDeferred
  // instead of a wait.
  source.setArrivalHandler([&] { ++arrivals; });
  Status status = kStatusOk;
  EXPECT_EQ(source.recordAt(0, &status), nullptr);
  EXPECT_EQ(status, kStatusDeferred) << "the data is on the way";
  EXPECT_EQ(arrivals, 0) << "never called back inside recordAt";
  formats::TextGenerator* generator = nullptr;
  // Asks again only after the handler has run, so the record is found because of the arrival and
  // not by polling.
  EXPECT_TRUE(PumpUntil([&] {
    if (arrivals == 0) return false;
    generator = source.recordAt(0, &status);
    return generator != nullptr;
  }));
  ASSERT_NE(generator, nullptr);
  EXPECT_EQ(status, kStatusOk);
  formats::TextGenerator::releaseUse(generator);
  // A ring as large as the set keeps every record it reached: going back
  // to the start finds the first one at once.
  for (std::int32_t p = 1; p < 30; ++p) {
    ASSERT_TRUE(PumpUntil([&] {
      generator = source.recordAt(p, &status);
      return generator != nullptr;
    })) << p;
    formats::TextGenerator::releaseUse(generator);
  }
  // Asked without pumping, so the first record must still be in its slot.
  generator = source.recordAt(0, &status);
  ASSERT_NE(generator, nullptr);
  formats::TextGenerator::releaseUse(generator);
  EXPECT_EQ(source.slotPosition(29), 29);
}

// The 40 asked for are cut to the 25 slots, giving positions 3 to 27. Positions 3 to 24 sit in the
// slots of the same number, while 25, 26 and 27 wrap round to slots 0, 1 and 2.
TEST_F(PrintJobOnTheEngine, APageDrawnTheFirstTimeAsksForItsRecordsTogether) {
  // A ring of 25 slots over 30 records; the page is guessed at 40.
  formats::RecordSetSource source(layout_.get(), level->records, database_, 30, 25);
  source.requestAhead(3, 40);
  std::vector<std::int32_t> held;
  for (int slot = 0; slot < 25; ++slot) held.push_back(source.slotPosition(slot));
  std::vector<std::int32_t> expected;
  for (int slot = 0; slot < 25; ++slot) expected.push_back(slot < 3 ? 25 + slot : slot);
  EXPECT_EQ(held, expected) << "positions 3 to 27, as many as the ring holds";
  Status status = kStatusOk;
  formats::TextGenerator* generator = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (generator = source.recordAt(27, &status)) != nullptr; }));
  formats::TextGenerator::releaseUse(generator);
}

// Thirty records at 21 a sheet leave nine for a second page, so "Next page" has something to
// offer. The script's condition is tried again until the button is enabled, and Cancel then makes
// RunPreview return 0.
TEST_F(PrintJobOnTheEngine, ThePreviewDrawsThePageAsItsRecordsComeAndThenOffersTheNext) {
  PrintRun run;
  run.window = data;
  run.format = layout_.get();
  run.spec.printerName = "Labels";
  run.spec.labelTypeName = " Avery L7160";
  run.spec.onePerPage = 1;
  run.request.recordSet = level->records;
  run.request.database = database_;
  run.request.format = layout_.get();
  run.request.count = 30;
  run.request.printMode = formats::kPrintMainRecord;
  bool offered = false;
  // The first page waits for no record, so "Next page" comes only once
  // the page was drawn again with all twenty-one of them.
  dialogtest::Script script(
      {{[&] {
          const WindowHandle box = dialogtest::TopWindow(u"Preview printed output");
          return box != 0 && IsWindowEnabled(GetDlgItem(box, kPreviewNextPage));
        },
        [&] {
          offered = true;
          dialogtest::Press(dialogtest::TopWindow(u"Preview printed output"), kIdCancel);
        }}});
  EXPECT_EQ(RunPreview(&run, window), 0);
  EXPECT_TRUE(offered);
}

}  // namespace
}  // namespace norvane::windows
