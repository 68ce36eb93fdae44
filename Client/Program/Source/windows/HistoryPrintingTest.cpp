/*
 * Prints histories to a PDF through a test printer and reads the result back with the poppler
 * command line tools. The fixture installs the printer, opens its device context and makes a
 * temporary output path; the tests then look at page counts and page texts. A second set of job
 * calls makes a page fail, to show that the job is aborted and that the same device context can
 * print again.
 */
#include "Client/Program/Source/windows/HistoryPrinting.h"

#include <gtest/gtest.h>

#include <QPageSize>
#include <filesystem>
#include <string>
#include <vector>

#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/PrintingTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows {
namespace {

class HistoryPrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves out the test body but TearDown still runs, which is why TearDown
    // checks dc_ before deleting it.
    if (!print_test::HasTool("pdftotext") || !print_test::HasTool("pdfinfo")) {
      GTEST_SKIP() << "poppler-utils missing";
    }
    ui_test::EnsureUiThread();
    TestPrinter printer;
    printer.name = "Office";
    // Small paper makes few levels fill a page. At 150 dpi the body font is 150 / 6 = 25 dots
    // high.
    printer.papers = {QPageSize::A5};
    printer.dpi = 150;
    InstallTestPrinters({printer}, "Office");
    pdf_ = testing_env::makeTempFolder("history-print") + "/history.pdf";
    dc_ = CreatePrinterDC("Office", nullptr);
    ASSERT_NE(dc_, 0u);
  }
  void TearDown() override {
    if (dc_ != 0) DeleteDC(dc_);
    RemoveTestPrinters();
  }

  // Levels of n searches each, the last with two terms of its own.
  static std::vector<HistoryPrintItem> history(int levels) {
    // Each level adds two searches, two terms and a level line. Numbers are cut to their last
    // digit to fit one character, so level 12 prints as "Level 2".
    std::vector<HistoryPrintItem> items{{u"Level 0: 40 records selected.", true, {}}};
    for (int n = 1; n <= levels; ++n) {
      items.push_back({u"Select records " + std::u16string(1, u'0' + n % 10) + u"-", false, {}});
      items.push_back({u"Select kept (temp) x...", false, {u"XENON (temp)", u"XYLEM (perm)"}});
      items.push_back(
          {u"Level " + std::u16string(1, u'0' + n % 10) + u": 3 records selected.", true, {}});
    }
    return items;
  }
  std::string pageText(int page) const {
    // The same first and last page limits the output to one page, and the final dash sends the
    // text to standard output.
    return print_test::RunTool("pdftotext -f " + std::to_string(page) + " -l " +
                               std::to_string(page) + " '" + pdf_ + "' -");
  }

  uitest::LibraryStrings strings_;
  std::string pdf_;
  DcHandle dc_ = 0;
};

TEST_F(HistoryPrinting, EveryPageHasTheTitleAndAllButTheLastSayContinued) {
  ASSERT_TRUE(PrintHistoryPages(dc_, u"Cards:1", history(12), HistoryPrintFont(dc_), pdf_));
  const int pages = print_test::PdfPages(pdf_);
  // With a single page the footer would never be expected, so the test insists on two or more.
  ASSERT_GE(pages, 2);
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const std::string text = pageText(page);
    EXPECT_NE(text.find("Cards:1"), std::string::npos);
    // Comparing the two conditions catches both a footer missing from an earlier page and one
    // printed on the last.
    EXPECT_EQ(text.find("Continued...") != std::string::npos, page < pages) << text;
  }
  const std::string first = pageText(1);
  EXPECT_NE(first.find("Level 0: 40 records selected."), std::string::npos) << first;
  EXPECT_NE(first.find("XENON (temp)"), std::string::npos) << first;
}

// A spooler whose second page fails and leaves the job open, as a real
// driver's may: the job must be abandoned, never ended nor left open.
struct FailingSpooler {
  // The calls are plain function pointers and carry no object, so the counts live in function
  // statics. They outlast a test, which therefore sets them to 0 first.
  static int& pages() {
    static int count = 0;
    return count;
  }
  static int& aborted() {
    static int count = 0;
    return count;
  }
  static int& ended() {
    static int count = 0;
    return count;
  }
  static int startPage(DcHandle dc) { return StartPage(dc); }
  // The first page ends normally. The second returns -1 without calling EndPage, so that page is
  // still open when the job is aborted.
  static int endPage(DcHandle dc) { return ++pages() < 2 ? EndPage(dc) : -1; }
  static int endDoc(DcHandle dc) {
    ++ended();
    return EndDoc(dc);
  }
  static int abortDoc(DcHandle dc) {
    ++aborted();
    return AbortDoc(dc);
  }
};

TEST_F(HistoryPrinting, AFailedPageAbandonsTheJob) {
  FailingSpooler::pages() = FailingSpooler::aborted() = FailingSpooler::ended() = 0;
  const HistoryPrintCalls failing{&FailingSpooler::startPage, &FailingSpooler::endPage,
                                  &FailingSpooler::endDoc, &FailingSpooler::abortDoc};
  EXPECT_FALSE(
      PrintHistoryPages(dc_, u"Cards:1", history(12), HistoryPrintFont(dc_), pdf_, failing));
  EXPECT_EQ(FailingSpooler::aborted(), 1);
  EXPECT_EQ(FailingSpooler::ended(), 0);
  // The first page had already ended, yet the abort must leave no partial file behind.
  EXPECT_FALSE(std::filesystem::exists(pdf_));
  // The printer takes the next job: the failed one is not left open.
  EXPECT_TRUE(PrintHistoryPages(dc_, u"Cards:1", history(1), HistoryPrintFont(dc_), pdf_));
  // One level fits on a single page, and the file holds only the second job.
  EXPECT_EQ(print_test::PdfPages(pdf_), 1);
}

}  // namespace
}  // namespace norvane::windows
