#include "Client/Program/Source/formats/PageRenderer.h"

#include <gtest/gtest.h>

#include <QPageSize>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/Measure.h"
#include "Client/Program/Source/formats/PrintJobTestSupport.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/PrintingTestSupport.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::formats {
namespace {

using formats_test::FaceTest;
using formats_test::LayoutWriter;
using formats_test::MakeStoredFont;
using print_test::HasTool;
using print_test::PdfPages;
using print_test::RunTool;

constexpr int kLine = 300;  // printer pixels a line (A4 at 300 dpi: 3508 down)

// Records printed on the test printer "Labels" (A4, 300 dpi, no edges) to
// a PDF that poppler's tools read back. Each record's field 1 lies on
// lines 0-20 of a 40-column layout; its text gives as many lines as it
// has line breaks plus one. Lines are 300 pixels high.
class PageRendererTest : public formats_test::PrintJobTest {
 protected:
  void SetUp() override {
    SetUpPrinter("Labels", 300);
    if (IsSkipped()) return;
    dc_ = CreatePrinterDC("Labels", nullptr);
    ASSERT_NE(dc_, 0u);
    FontSetDescription d = DefaultFontSetDescription();
    for (StoredFont& font : d.fonts) font = MakeStoredFont("DejaVu Sans", -120);
    set_ = CreateFontSet(dc_, d, false);
    ASSERT_NE(set_, nullptr);
    for (int group = 0; group < 3; ++group)
      set_->words[kWordNominalWidth + group] = formats_test::kTestCharWidth;
    setLineHeight(kLine);
    spec_.across = 1;
    spec_.down = 1;
    for (int m : {kLeftMargin, kTopMargin, kRightMargin, kBottomMargin})
      spec_.measures[size_t(m)] = MeasureOf(0, kUnitPixels);
  }
  void TearDown() override {
    FontSet::release(set_);
    if (dc_) DeleteDC(dc_);
    PrintJobTest::TearDown();
  }
  void loadLayout(bool extraText = false) {
    LayoutWriter w(40, 20);
    if (extraText) w.field(0, 0, 20, 40, 21);
    w.field(1, 0, 0, 40, 20);
    load(w);
  }
  // Lines "<stem>1" to "<stem>n".
  static std::string lines(const std::string& stem, int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += (i > 1 ? "\x04" : "") + stem + std::to_string(i);
    return text;
  }
  // The printer measured with the test's label grid: computePageMetrics
  // takes the grid from the label type, so the counts the test set stand
  // in for one.
  void measure() {
    const int across = spec_.across;
    const int down = spec_.down;
    computePageMetrics(dc_, nullptr, &spec_, false);
    spec_.across = across;
    spec_.down = down;
    computeLayout(&spec_);
  }
  int32_t print(std::vector<RECHDR*> records, PrintRequest request = {}) {
    measure();
    request.format = layout_.get();
    request.count = int32_t(records.size());
    PrinterPageTarget target(dc_, false, pdf_);
    PageRenderer renderer(spec_, request, set_, dc_, &target);
    int32_t status = renderer.begin();
    if (status < 0) return status;
    RecordListSource source(layout_.get(), std::move(records));
    return renderer.run(&source);
  }
  void setLineHeight(int32_t height) {
    for (int group = 0; group < 3; ++group) {
      set_->words[kWordLineHeight + group] = height;
      set_->words[kWordAscent + group] = height * 2 / 3;
    }
  }
  int linesPerLabel() {
    measure();
    const LabelRect r = labelTextRect(spec_, 0);
    return (r.bottom - r.top) / kLine;
  }
  DcHandle dc_ = 0;
  FontSet* set_ = nullptr;
  PrintSpecification spec_;
};

TEST_F(PageRendererTest, EachRecordPrintsItsCopiesInARowAndADeletedOneIsSkipped) {
  loadLayout();
  spec_.copiesPerRecord = 3;
  spec_.down = 14;  // a record a label
  spec_.onePerPage = 1;
  const std::vector<RECHDR*> records = {record("Alpha"), record("Gone", "", true), record("Bravo")};
  ASSERT_EQ(print(records), 0);
  EXPECT_EQ(words(),
            (std::vector<std::string>{"Alpha", "Alpha", "Alpha", "Bravo", "Bravo", "Bravo"}));
  EXPECT_EQ(PdfPages(pdf_), 1);
}

TEST_F(PageRendererTest, PrintMode2PrintsOnlyTheExtraTextAndTheLayoutChoosesWhenAskedTo) {
  loadLayout(true);
  PrintRequest request;
  request.printMode = kPrintExtraText;
  ASSERT_EQ(print({record("Main", "Extra")}, request), 0);
  EXPECT_EQ(words(), (std::vector<std::string>{"Extra"}));
  // Chosen by the job: the main record, and everything when the layout's
  // flag 0x04 asks for the extra text.
  ASSERT_EQ(print({record("Main", "Extra")}), 0);
  EXPECT_EQ(words(), (std::vector<std::string>{"Main"}));
  LayoutWriter w(40, 20);
  w.header().layoutFlags = 0x04;
  w.field(0, 0, 20, 40, 21);
  w.field(1, 0, 0, 40, 20);
  load(w);
  ASSERT_EQ(print({record("Main", "Extra")}), 0);
  EXPECT_EQ(words(), (std::vector<std::string>{"Main", "Extra"}));
}

TEST_F(PageRendererTest, KeepTogetherMovesARecordThatFitsALabelAndSplitsOneThatDoesNot) {
  loadLayout();
  const int perLabel = linesPerLabel();
  ASSERT_GE(perLabel, 8);
  // The second record does not fit the two lines left but fits a label.
  ASSERT_EQ(print({record(lines("a", perLabel - 2)), record(lines("b", 4))}), 0);
  EXPECT_EQ(PdfPages(pdf_), 2);
  EXPECT_EQ(words(1).size(), size_t(perLabel - 2));
  EXPECT_EQ(words(2), (std::vector<std::string>{"b1", "b2", "b3", "b4"}));

  // One longer than a label by one line is split, one line fewer on the
  // first label so that two go on.
  ASSERT_EQ(print({record(lines("c", perLabel + 1))}), 0);
  EXPECT_EQ(PdfPages(pdf_), 2);
  EXPECT_EQ(words(1).size(), size_t(perLabel - 1));
  EXPECT_EQ(words(2).size(), 2u);
  EXPECT_EQ(words(2).back(), "c" + std::to_string(perLabel + 1));

  // Without keepTogether the record starts in the rest of the label.
  spec_.keepTogether = 0;
  ASSERT_EQ(print({record(lines("d", perLabel - 2)), record(lines("e", 4))}), 0);
  EXPECT_EQ(words(1).back(), "e2");
  EXPECT_EQ(words(2), (std::vector<std::string>{"e3", "e4"}));
}

}  // namespace
}  // namespace norvane::formats

namespace norvane::formats {
namespace {

// A page target that fails one of its calls, counting what it was asked.
class FailingTarget final : public PageTarget {
 public:
  explicit FailingTarget(int failingPage, bool failEnd)
      : failingPage_(failingPage), failEnd_(failEnd) {}
  int32_t begin() override { return ++begun, 0; }
  int32_t end(bool failed) override {
    ended.push_back(failed);
    return failEnd_ && !failed ? kFailure : 0;
  }
  int32_t startPage() override { return ++started == failingPage_ ? kFailure : 0; }
  int32_t endPage() override { return ++finished, 0; }
  static constexpr int32_t kFailure = static_cast<int32_t>(0x80070000u + 1804);
  int begun = 0;
  int started = 0;
  int finished = 0;
  std::vector<bool> ended;

 private:
  int failingPage_;
  bool failEnd_;
};

TEST_F(PageRendererTest, AFailingPageOrDocumentEndEndsTheJobWithItsError) {
  loadLayout();
  spec_.onePerPage = 1;
  measure();
  const std::vector<RECHDR*> records = {record("One"), record("Two"), record("Three")};
  PrintRequest request;
  request.format = layout_.get();
  request.count = 3;
  {
    FailingTarget target(2, false);
    PageRenderer renderer(spec_, request, set_, dc_, &target);
    ASSERT_EQ(renderer.begin(), 0);
    RecordListSource source(layout_.get(), records);
    EXPECT_EQ(renderer.run(&source), FailingTarget::kFailure);
    EXPECT_EQ(target.started, 2) << "no page after the failing one";
    EXPECT_EQ(target.ended, std::vector<bool>{true}) << "the document is given up";
    EXPECT_EQ(renderer.next(), 1);
  }
  {
    FailingTarget target(0, true);
    PageRenderer renderer(spec_, request, set_, dc_, &target);
    ASSERT_EQ(renderer.begin(), 0);
    RecordListSource source(layout_.get(), records);
    EXPECT_EQ(renderer.run(&source), FailingTarget::kFailure) << "a failing document end";
    EXPECT_EQ(target.finished, 3);
  }
  // On the printer: a document that cannot be written fails at its end.
  pdf_ = (folder_ / "missing" / "job.pdf").string();
  const int32_t status = print({record("Lost")});
  EXPECT_LT(status, 0);
  EXPECT_EQ(uint32_t(status) & 0xFFFF0000u, 0x80070000u) << std::hex << status;
  EXPECT_FALSE(std::filesystem::exists(pdf_));
}

TEST_F(PageRendererTest, DocumentsAreNamedByPartAndPrintingToAFileAsksForOne) {
  PrinterPageTarget toFile(dc_, true, "ignored.pdf");
  EXPECT_EQ(toFile.documentInfo(1).output, kFilePort);
  EXPECT_EQ(toFile.documentInfo(1).docName, "Norvane");
  EXPECT_EQ(toFile.documentInfo(4).docName, "Norvane-4");
  PrinterPageTarget named(dc_, false, "out.pdf");
  EXPECT_EQ(named.documentInfo(1).output, "out.pdf");
  EXPECT_EQ(PrinterPageTarget(dc_, false, "").documentInfo(1).output, "");
}

TEST_F(PageRendererTest, NothingToPrintGivesZeroAndNoDocument) {
  loadLayout();
  PrintRequest request;
  request.first = 1;
  request.last = 1;
  EXPECT_EQ(print({record("One")}, request), 0);
  EXPECT_FALSE(std::filesystem::exists(pdf_));
}

TEST_F(PageRendererTest, PausingPrintsEachPartAsItsOwnDocumentUntilAllOrCancel) {
  loadLayout();
  spec_.onePerPage = 1;
  measure();
  const std::vector<RECHDR*> records = {record("One"), record("Two"), record("Three"),
                                        record("Four")};
  PrintRequest request;
  request.format = layout_.get();
  request.count = 4;
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    std::filesystem::remove(pdf_);
    PrinterPageTarget target(dc_, false, pdf_);
    PageRenderer renderer(spec_, request, set_, dc_, &target);
    renderer.setPausing(true);
    ASSERT_EQ(renderer.begin(), 0);
    RecordListSource source(layout_.get(), records);
    ASSERT_EQ(renderer.run(&source), kPrintPaused);
    EXPECT_EQ(renderer.pageNumber(), 1u);
    EXPECT_EQ(renderer.resume(PageRenderer::PauseAnswer::kNextPage), 0);
    EXPECT_EQ(target.lastDocumentName(), "Norvane-2");
    ASSERT_EQ(renderer.run(&source), kPrintPaused);
    if (cancel) {
      EXPECT_EQ(renderer.resume(PageRenderer::PauseAnswer::kCancel), kPrintCancelled);
      EXPECT_EQ(renderer.run(&source), kPrintCancelled);
      EXPECT_TRUE(words().empty()) << "the cancelled part is given up";
      continue;
    }
    EXPECT_EQ(renderer.resume(PageRenderer::PauseAnswer::kAllRemaining), 0);
    EXPECT_EQ(target.lastDocumentName(), "Norvane-3");
    EXPECT_EQ(renderer.run(&source), 0) << "the rest without asking";
    // The same output was written for each part: the last holds the rest.
    EXPECT_EQ(words(), (std::vector<std::string>{"Three", "Four"}));
    EXPECT_EQ(PdfPages(pdf_), 2);
  }
}

}  // namespace
}  // namespace norvane::formats

namespace norvane::formats {
namespace {

// Where a word lies on a page of the PDF (pdftotext -bbox), in points.
struct WordBox {
  double x = -1;
  double y = -1;
};
WordBox FindWord(const std::string& pdf, const std::string& word) {
  const std::string boxes = RunTool("pdftotext -bbox '" + pdf + "' -");
  const size_t at = boxes.find(">" + word + "</word>");
  if (at == std::string::npos) return {};
  const size_t start = boxes.rfind("<word", at);
  auto value = [&](const char* name) {
    const size_t p = boxes.find(name, start);
    return std::stod(boxes.substr(p + std::strlen(name) + 2));
  };
  return {value("xMin"), value("yMin")};
}

TEST_F(PageRendererTest, LabelsFillTheSheetAcrossThenDownWithHeadingsAndPageFootings) {
  constexpr int kPageCode = 94;
  LayoutWriter w(40, 1);
  w.header().bandHeights[kBandHeading1] = 1;
  w.header().bandHeights[kBandFooting2] = 1;
  w.field(1, 0, 0, 40, 1);
  w.merge(0, kPageCode, 0, -1, 40, 0, 0, 0, 0, -1, kItemFieldShown);  // heading 1
  w.merge(1, kPageCode, 0, 1, 40, 2, 0, 0, 0, -1, kItemFieldShown);   // footing 2
  load(w);
  spec_.across = 2;
  spec_.down = 7;
  spec_.onePerPage = 1;
  setLineHeight(100);  // a heading, a record and the footing's room in a 501-pixel label
  std::vector<RECHDR*> records;
  for (int i = 1; i <= 15; ++i) records.push_back(record("R" + std::to_string(i)));
  ASSERT_EQ(print(records), 0);
  EXPECT_EQ(PdfPages(pdf_), 2);
  const WordBox r1 = FindWord(pdf_, "R1"), r2 = FindWord(pdf_, "R2"), r3 = FindWord(pdf_, "R3");
  ASSERT_GE(r3.y, 0) << "R3 printed";
  EXPECT_NEAR(r3.x, r1.x, 1) << "column 0";
  EXPECT_GT(r2.x, r1.x + 100) << "record 2 in column 1";
  EXPECT_NEAR(r2.y, r1.y, 1);
  EXPECT_GT(r3.y, r1.y + 50) << "row 1";
  // Page 2: its label's heading, the record, the page footing.
  EXPECT_EQ(words(2), (std::vector<std::string>{"2", "R15", "2"}));
}

// What the user typed as the ID prints where a merge text shows it, in
// the heading and in every record, as does each record's place in the set.
TEST_F(PageRendererTest, TheIdAndEachRecordsPositionPrintInItsMergeTexts) {
  constexpr int kIdCode = 90;
  constexpr int kPositionCode = 93;
  LayoutWriter w(40, 1);
  w.header().bandHeights[kBandHeading1] = 1;
  w.field(1, 0, 0, 10, 1);
  w.merge(0, kIdCode, 0, -1, 40, 0, 0, 0, 0, -1, kItemFieldShown);  // heading 1
  w.merge(1, kIdCode, 10, 0, 20, 1, 0, 0, 0, -1, kItemFieldShown);
  w.merge(2, kPositionCode, 20, 0, 30, 1, 0, 0, 0, -1, kItemFieldShown);
  load(w);
  PrintRequest request;
  request.idText = "Batch7";
  ASSERT_EQ(print({record("A"), record("B")}, request), 0);
  EXPECT_EQ(words(1), (std::vector<std::string>{"Batch7", "A", "Batch7", "1", "B", "Batch7", "2"}));
}

// The layout's caption modes decide how a record's first line meets the
// line above it. A two-line heading ("Head", then the page number to the
// right) over
// records of two lines (a caption line, then the data); the table gives
// the line of the label each word lands on, -1 when it does not print.
TEST_F(PageRendererTest, CaptionModesLetARecordsFirstLineShareOrTakeTheLineAboveIt) {
  constexpr int kIdCode = 90;
  constexpr int kPageCode = 94;
  struct Case {
    uint32_t layoutFlags;
    int printMode;
    std::vector<int> lines;  // Head, the page, capA, datA, capB, datB, capC, datC
  };
  const Case cases[] = {
      {0x0000, kPrintModeChosen, {0, 1, 2, 3, 4, 5, 6, 7}},
      // The label's first record shares the heading's last line.
      {0x1000, kPrintModeChosen, {0, 1, 1, 2, 3, 4, 5, 6}},
      // ... or takes its place.
      {0x2000, kPrintModeChosen, {0, -1, 1, 2, 3, 4, 5, 6}},
      // Records below another: mode 1 only keeps their first line's
      // background off, mode 2 leaves that line out.
      {0x0400, kPrintModeChosen, {0, 1, 2, 3, 4, 5, 6, 7}},
      {0x0800, kPrintModeChosen, {0, 1, 2, 3, -1, 4, -1, 5}},
      {0x2800, kPrintModeChosen, {0, -1, 1, 2, -1, 3, -1, 4}},
      // The modes hold only when the main record alone prints.
      {0x2800, kPrintEverything, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    LayoutWriter w(40, 2);
    w.header().layoutFlags = c.layoutFlags;
    w.header().bandHeights[kBandHeading1] = 2;
    w.field(1, 0, 0, 20, 2);
    w.merge(0, kIdCode, 0, -2, 40, -1, 0, 0, 0, -1, kItemFieldShown);
    w.merge(1, kPageCode, 30, -1, 40, 0, 0, 0, 0, -1, kItemFieldShown);
    load(w);
    setLineHeight(100);
    PrintRequest request;
    request.idText = "Head";
    request.printMode = c.printMode;
    ASSERT_EQ(print({record("capA\x04"
                            "datA"),
                     record("capB\x04"
                            "datB"),
                     record("capC\x04"
                            "datC")},
                    request),
              0);
    std::vector<int> at;
    for (const char* word : {"Head", "1", "capA", "datA", "capB", "datB", "capC", "datC"}) {
      const WordBox box = FindWord(pdf_, word);
      at.push_back(box.y < 0 ? -1 : int(box.y * 300 / 72) / 100);
    }
    EXPECT_EQ(at, c.lines) << std::hex << c.layoutFlags << " mode " << c.printMode;
  }
}

// The face keeps its layout's measures on paper: a field 30 cells to the
// right of another starts 30 cells of the printer's font set further
// right (10 printer pixels each at 300 dpi: 300 pixels, an inch, 72
// points), whatever the screen's resolution.
TEST_F(PageRendererTest, AFieldsPlaceOnPaperIsItsColumnInThePrintersCells) {
  double at[2] = {};
  for (int column : {0, 30}) {
    LayoutWriter w(60, 1);
    w.field(1, int16_t(column), 0, int16_t(column + 20), 1);
    load(w);
    ASSERT_EQ(print({record("Placed")}), 0);
    const WordBox box = FindWord(pdf_, "Placed");
    ASSERT_GE(box.y, 0) << column;
    at[column == 0 ? 0 : 1] = box.x;
  }
  EXPECT_NEAR(at[1] - at[0], 30.0 * formats_test::kTestCharWidth * 72 / 300, 1.5);
}

}  // namespace
}  // namespace norvane::formats

namespace norvane::formats {
namespace {

// The records of a list, one of them with its data on the way: its wait
// hands the request over, and the callback notes the arrival.
class DeferringSource final : public PrintRecordSource {
 public:
  DeferringSource(Format* format, std::vector<RECHDR*> records, int32_t waiting,
                  RRECREQUEST* request)
      : list_(format, std::move(records)), waiting_(waiting), request_(request) {}
  ~DeferringSource() override { holder_.finish(); }
  TextGenerator* recordAt(int32_t position, Status* status) override {
    return list_.recordAt(position, status);
  }
  RecordDataWait dataWait(int32_t position) override {
    if (position != waiting_) return {};
    return {request_, &holder_, &arrived, this, kWaitDefer};
  }
  static void arrived(void* user, uint32_t) {
    auto* self = static_cast<DeferringSource*>(user);
    if (self->holder_.busy && self->request_->status() != 1) ++self->arrivals;
  }
  void finishWait() { holder_.finish(); }
  int arrivals = 0;

 private:
  RecordListSource list_;
  int32_t waiting_;
  RRECREQUEST* request_;
  DeferredConversation holder_;
};

TEST_F(PageRendererTest, ThePreviewDrawsAPageAndRedrawsWhatWaitsForData) {
  loadLayout();
  spec_.down = 2;
  spec_.onePerPage = 1;
  setLineHeight(100);
  measure();
  // The second record's data has not come.
  std::vector<RECHDR*> records = {record("One")};
  openWithHeader({0, 1});
  RRECREQUEST* request = RRECREQUEST::create(record_, nullptr);
  ASSERT_NE(request, nullptr);
  RRecord* waiting = record_;
  generatorOverRecord();
  TextGenerator::releaseUse(generator_);
  generator_ = nullptr;
  records.push_back(keepCurrentRecord());
  records.push_back(record("Three"));

  DcHandle screen = CreateRecordingDc(2600, 3600, 300);
  PrintRequest printRequest;
  printRequest.format = layout_.get();
  printRequest.count = 3;
  PreviewPageTarget target;
  PageRenderer renderer(spec_, printRequest, set_, screen, &target);
  ASSERT_EQ(renderer.begin(), 0);
  DeferringSource source(layout_.get(), records, 1, request);
  EXPECT_EQ(renderer.drawPage(2, &source), kPrintPageUnknown);
  EXPECT_EQ(renderer.drawPage(1, &source), kPrintPending);
  ASSERT_FALSE(target.invalidRegion().empty());
  const LabelRect second = labelTextRect(spec_, 1);
  EXPECT_EQ(target.invalidRegion().front().top, second.top) << "from the waiting record on";
  EXPECT_FALSE(renderer.pageStartKnown(2));

  // The data arrive: the page is drawn whole, and page 2's start is known.
  record_ = waiting;
  data({{0, recordtest::stored("")}, {1, recordtest::stored("Two")}});
  record_ = nullptr;
  EXPECT_EQ(source.arrivals, 1);
  source.finishWait();
  target.validate();
  EXPECT_EQ(renderer.drawPage(1, &source), 0);
  EXPECT_TRUE(target.invalidRegion().empty());
  ASSERT_TRUE(renderer.pageStartKnown(2));
  std::vector<std::u16string> drawn;
  for (const RecordedText& t : RecordedTexts(screen)) drawn.push_back(t.text);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), u"Two"), drawn.end());
  EXPECT_EQ(std::find(drawn.begin(), drawn.end(), u"Three"), drawn.end()) << "page 2's record";
  EXPECT_EQ(renderer.drawPage(2, &source), 0);
  drawn.clear();
  for (const RecordedText& t : RecordedTexts(screen)) drawn.push_back(t.text);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), u"Three"), drawn.end());
  request->Release();
  DeleteDC(screen);
}

}  // namespace
}  // namespace norvane::formats
