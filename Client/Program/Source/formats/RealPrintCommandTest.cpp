/*
 * Runs print jobs from start to end over records in memory and checks the status returned, the
 * words and pages of the PDF, and how often the user was asked something. The fixture installs
 * functions in place of the pause dialog and the message boxes; they answer from variables at file
 * level, so a test sets its answers before it prints and reads the counters afterwards. print()
 * carries a job through its pauses to a final status. A test that has to step in between calls the
 * job directly. SetUp empties the answer list and zeroes the counters, because these variables
 * outlive a single test.
 */
#include "Client/Program/Source/formats/RealPrintCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/PrintJobTestSupport.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"

namespace norvane::formats {
namespace {

using formats_test::LayoutWriter;
using print_test::PdfPages;

// What the job's questions were answered and how often they were asked.
std::vector<PageRenderer::PauseAnswer> g_pauseAnswers;
// Doubles as the index of the next entry in g_pauseAnswers, so it has to be zeroed whenever a new
// list of answers is set.
int g_pausesAsked = 0;
int g_storeAnswer = kIdNo;
int g_storeAsked = 0;

// Once the list is used up the answer is cancel, so a job that pauses more often than a test
// expects ends instead of looping in print().
PageRenderer::PauseAnswer AnswerPause(WindowHandle, uint32_t) {
  const size_t n = size_t(g_pausesAsked);
  return n < g_pauseAnswers.size() ? g_pauseAnswers[n] : PageRenderer::PauseAnswer::kCancel;
}

// Both character widths count into the same counter, so a test need not know which of the two the
// job calls.
int AnswerStore(WindowHandle, std::uint32_t, const char*, const char*, std::uint32_t) {
  ++g_storeAsked;
  return g_storeAnswer;
}
int AnswerStoreW(WindowHandle, std::uint32_t, const char16_t*, const char16_t*, std::uint32_t) {
  ++g_storeAsked;
  return g_storeAnswer;
}

// A sink that counts how often the job let the user interface run.
class CountingSink final : public CommandSink {
 public:
  void onCommandComplete(Command*) override { ++completions; }
  bool canInteract() override { return true; }
  void yield() override { ++yields; }
  int completions = 0;
  int yields = 0;
};

// Print jobs of records in memory on the test printer "Office" (A4, 300
// dpi) to a PDF read back with poppler's tools: field 1 of a one-line
// layout, one record a label.
class RealPrintCommandTest : public formats_test::PrintJobTest {
 protected:
  void SetUp() override {
    SetUpPrinter("Office", 300);
    // A skip raised inside SetUpPrinter returns only from that call, so the rest of the set-up has
    // to be left out here.
    if (IsSkipped()) return;
    InstallSinglePageDialog(&AnswerPause);
    InstallUiMessageBoxes(AnswerStore, AnswerStoreW);
    g_pauseAnswers.clear();
    g_pausesAsked = 0;
    g_storeAsked = 0;
    spec_.printerName = "Office";
    spec_.outputName = pdf_.c_str();
    spec_.onePerPage = 1;
    LayoutWriter w(40, 1);
    w.field(1, 0, 0, 40, 1);
    load(w);
  }
  void TearDown() override {
    InstallSinglePageDialog(nullptr);
    InstallUiMessageBoxes(nullptr, nullptr);
    PrintJobTest::TearDown();
  }
  PrintRequest request(int32_t count) const {
    PrintRequest r;
    r.format = layout_.get();
    r.count = count;
    return r;
  }
  // Runs a job over records: its status once it no longer waits for the
  // user, each pause answered from g_pauseAnswers.
  HRESULT print(const std::vector<RECHDR*>& records, PrintRequest r, bool pause = false,
                bool askToStore = false, CountingSink* sink = nullptr) {
    // Lives on the stack and is handed to the job by address; the job is released before this goes
    // out of scope.
    RecordListSource source(layout_.get(), records);
    // The constructor takes askToStore before pause, the reverse of this function's own parameter
    // order.
    auto* job = new RealPrintCommand(&spec_, r, askToStore, pause, nullptr);
    job->setRecordSource(&source);
    if (sink) job->setSink(sink);
    HRESULT status = job->run();
    while (status == COMMAND_PENDING && job->needsInteraction()) {
      // Read before the pause is answered, while the text still names the page just printed.
      pausedTexts_.push_back(statusText(job));
      job->runInteraction(0);
      // Counted only after the interaction, since AnswerPause uses the count as its index: the
      // first pause reads entry 0.
      ++g_pausesAsked;
      status = job->status();
    }
    job->Release();
    return status;
  }
  // Narrows each UTF-16 unit to one char, which is enough for ASCII status texts. A null text
  // gives an empty string, and the BSTR is freed here.
  static std::string statusText(Command* job) {
    BSTR text = nullptr;
    job->statusText(&text);
    std::string out;
    for (const char16_t* c = text; c && *c; ++c) out += char(*c);
    SysFreeString(text);
    return out;
  }
  PrintSpecification spec_;
  std::vector<std::string> pausedTexts_;
};

// Two live records at 3 copies each give 6 labels, with the copies of one record next to each
// other. The deleted record still counts among the 3 requested.
TEST_F(RealPrintCommandTest, CopiesPrintInARowADeletedRecordIsSkippedAndTheQuestionAsked) {
  spec_.copiesPerRecord = 3;
  const std::vector<RECHDR*> records = {record("Alpha"), record("Gone", "", true), record("Bravo")};
  ASSERT_EQ(print(records, request(3)), S_OK);
  EXPECT_EQ(words(),
            (std::vector<std::string>{"Alpha", "Alpha", "Alpha", "Bravo", "Bravo", "Bravo"}));
  EXPECT_EQ(g_storeAsked, 0) << "settings not changed: nothing to ask";

  // Changed settings are offered to the format unless its flag 0x80 keeps
  // its own.
  ASSERT_EQ(print(records, request(3), false, true), S_OK);
  EXPECT_EQ(g_storeAsked, 1);
  LayoutWriter w(40, 1);
  w.header().layoutFlags = 0x80;
  w.field(1, 0, 0, 40, 1);
  load(w);
  ASSERT_EQ(print(records, request(3), false, true), S_OK);
  // The counter is not reset between the jobs, so a count still at 1 means the third job asked
  // nothing.
  EXPECT_EQ(g_storeAsked, 1);
}

TEST_F(RealPrintCommandTest, AJobThatCannotPrintSaysWhyAndWritesNothing) {
  const std::vector<RECHDR*> records = {record("One"), record("Two")};
  struct Case {
    const char* what;
    int32_t first;
    int32_t last;
    bool noRight;
    bool noPrinter;
    HRESULT status;
  };
  // With two records counted from 0, a first of 2 starts past the end, and the range 1 to 1 holds
  // no record. Both end as S_OK without a file. The last status is Win32 error 1797 as an HRESULT,
  // 0x80070705. That row has to stay last, because the loop does not put the printers back.
  const Case cases[] = {
      {"no printing right", 0, -1, true, false, kHresultNoPrintRight},
      {"first at the end", 2, -1, false, false, S_OK},
      {"first after last", 1, 1, false, false, S_OK},
      {"no printer at all", 0, -1, false, true, static_cast<HRESULT>(0x80070000u + 1797)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.noRight) formatFile_->applyProfileRights(1, kAllRights & ~kRightPrint, nullptr, 0);
    if (c.noPrinter) {
      RemoveTestPrinters();
      InstallTestPrinters({}, "");
    }
    PrintRequest r = request(2);
    r.first = c.first;
    r.last = c.last;
    EXPECT_EQ(print(records, r), c.status);
    EXPECT_FALSE(std::filesystem::exists(pdf_));
    // Drops the reduced rights again so that the next row does not fail for want of the printing
    // right.
    formatFile_->dropProfile();
  }
}

// One label a page makes four pages. The job pauses after page 1 and after page 2, then prints
// pages 3 and 4 without asking. Each stretch between pauses is a document of its own written to
// the same file, so only the last one, with two pages, is left to read.
TEST_F(RealPrintCommandTest, PausingAsksAfterEachPageUntilAllRemainingOrCancel) {
  const std::vector<RECHDR*> records = {record("One"), record("Two"), record("Three"),
                                        record("Four")};
  spec_.across = 1;
  spec_.down = 1;
  g_pauseAnswers = {PageRenderer::PauseAnswer::kNextPage, PageRenderer::PauseAnswer::kAllRemaining};
  ASSERT_EQ(print(records, request(4), true), S_OK);
  EXPECT_EQ(g_pausesAsked, 2) << "none after all remaining pages";
  EXPECT_EQ(pausedTexts_, (std::vector<std::string>{"Printing page 1", "Printing page 2"}));
  EXPECT_EQ(words(), (std::vector<std::string>{"Three", "Four"})) << "the last part's document";
  EXPECT_EQ(PdfPages(pdf_), 2);

  g_pausesAsked = 0;
  g_pauseAnswers = {PageRenderer::PauseAnswer::kCancel};
  // Takes away the first job's PDF, so that the check below speaks only of the cancelled job.
  std::filesystem::remove(pdf_);
  EXPECT_EQ(print(records, request(4), true), kPrintCancelled);
  EXPECT_EQ(g_pausesAsked, 1);
  EXPECT_FALSE(std::filesystem::exists(pdf_)) << "the cancelled part is given up";
}

// Drives the jobs by hand, because print() would answer the pause before cancel() could be called.
TEST_F(RealPrintCommandTest, CancelEndsAPausedJobAsCancelledButLeavesAFinishedOneAlone) {
  const std::vector<RECHDR*> records = {record("One"), record("Two")};
  spec_.across = 1;
  spec_.down = 1;
  RecordListSource source(layout_.get(), records);
  auto* paused = new RealPrintCommand(&spec_, request(2), false, true, nullptr);
  paused->setRecordSource(&source);
  ASSERT_EQ(paused->run(), COMMAND_PENDING);
  ASSERT_TRUE(paused->needsInteraction());
  // Cancels while the job waits for its answer; the pause dialog is never run.
  paused->cancel();
  EXPECT_EQ(paused->status(), kPrintCancelled);
  EXPECT_TRUE(paused->completed());
  paused->Release();
  EXPECT_FALSE(std::filesystem::exists(pdf_)) << "the cancelled document is given up";

  auto* done = new RealPrintCommand(&spec_, request(2), false, false, nullptr);
  done->setRecordSource(&source);
  ASSERT_EQ(done->run(), S_OK);
  done->cancel();
  EXPECT_EQ(done->status(), S_OK) << "a cancel after the end changes nothing";
  done->Release();
  EXPECT_EQ(PdfPages(pdf_), 2);
}

TEST_F(RealPrintCommandTest, TheAbortProcedureLetsTheUserInterfaceRunWhilePrinting) {
  const std::vector<RECHDR*> records = {record("One"), record("Two"), record("Three")};
  spec_.across = 1;
  spec_.down = 1;
  CountingSink sink;
  ASSERT_EQ(print(records, request(3), false, false, &sink), S_OK);
  EXPECT_EQ(PdfPages(pdf_), 3);
  // Three records at one label a page make three pages, hence the lower bound of 3.
  EXPECT_GE(sink.yields, 3) << "at least once a page";
  // A result of 1 tells GDI to go on printing, so a context that belongs to no job is not aborted.
  EXPECT_EQ(RealPrintCommand::abortProcedure(DcHandle(12345)), 1) << "no job of that context";
}

}  // namespace
}  // namespace norvane::formats
