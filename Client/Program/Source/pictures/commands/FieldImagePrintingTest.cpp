/*
 * Tests the choice of orientation, the scale on the page, the print job and the Print dialog. The
 * fixture installs two test printers that differ in name and in one failing page, and gives the
 * tests a folder of their own for the PDF files. Tests call holdPictures before printing, then
 * look at the outcome, the recorded message boxes and the files left in the folder. Page sizes are
 * read with an external tool, and checks that need it are left out where it is missing.
 */
#include "Client/Program/Source/pictures/commands/FieldImagePrinting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QPageSize>
#include <QTimer>
#include <filesystem>
#include <string>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/commands/PictureCommandsTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/PrintDialog.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/PrintingTestSupport.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using picturecommandstest::NewRampPicture;

constexpr int kPrintedField = 5;

TEST(PrintOrientation, TheOtherOrientationOnlyWhenItShowsThePictureClearlyLarger) {
  struct Case {
    double preferred, other;
    bool turn;
  };
  // The case of exactly 5 % is no matter of rounding: multiplying by 0.5 is exact in binary, so
  // 1.05 * 0.5 and 0.525 are the same double and the strict comparison is false.
  const Case cases[] = {
      {1.0, 2.0, false},    // fits at its size
      {0.41, 0.58, true},   // a wide picture on a portrait page
      {0.97, 1.0, false},   // only 3 % larger
      {0.5, 0.525, false},  // exactly 5 %: not more
      {0.5, 0.53, true},   {0.5, 0.4, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrefersOtherOrientation(c.preferred, c.other), c.turn)
        << c.preferred << " against " << c.other;
  }
}

class FieldImagePrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    TestPrinter portrait;
    portrait.name = "Portrait";
    portrait.papers = {QPageSize::A4};
    portrait.dpi = 100;
    // The second printer fails on its second page, so one page has already been printed when the
    // job must be aborted.
    TestPrinter failing = portrait;
    failing.name = "Failing";
    failing.failingPage = 2;
    InstallTestPrinters({portrait, failing}, "Portrait");
    // The process id keeps test processes running at the same time out of each other's folder.
    folder_ = testing::TempDir() + "print-images-" + std::to_string(::getpid());
    fs::create_directories(folder_);
  }
  void TearDown() override {
    SetTestPrinterQueueFolder("");
    RemoveTestPrinters();
    fs::remove_all(folder_);
  }
  // Pictures at 96 dpi: 20 x 4 inches, 5 x 3 and 8.5 x 8.
  void holdPictures() {
    std::vector<RIMAGE*> pictures;
    for (auto [w, h] : {std::pair{1920, 400}, std::pair{480, 288}, std::pair{816, 768}}) {
      RIMAGE* picture = NewRampPicture(w, h);
      ASSERT_EQ(picture->applyChanges(), 1);
      pictures.push_back(picture);
    }
    fixture_.hold(kPrintedField, pictures);
  }
  // One line for each page; the range up to 9 covers the three pages printed here.
  static std::string PageSizes(const std::string& pdf) {
    return print_test::RunTool("pdfinfo -f 1 -l 9 '" + pdf + "' | grep 'size:'");
  }

  uitest::LibraryStrings strings_;
  uitest::RecordingBoxes boxes_;
  picturecommandstest::PictureFieldRecord fixture_;
  std::string folder_;
};

TEST_F(FieldImagePrintingTest, AWidePictureTurnsItsPageOnlyWhenThatShowsItClearlyLarger) {
  if (!print_test::HasTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  holdPictures();
  const std::string pdf = folder_ + "/pictures.pdf";
  EXPECT_EQ(PrintFieldImages(0, &fixture_.record, kPrintedField, 0, 2, "Portrait", {}, pdf),
            kPrintDone);
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(print_test::PdfPages(pdf), 3);
  const std::string sizes = PageSizes(pdf);
  // A4 is 595 x 842 points, so the first page lies on its side and the second shows that the page
  // was turned back.
  EXPECT_NE(sizes.find("Page    1 size:  842 x 595 pts"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    2 size:  595 x 842 pts"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    3 size:  595 x 842 pts"), std::string::npos) << sizes;
}

TEST_F(FieldImagePrintingTest, ThePictureIsPrintedAtItsSizeOrShrunkToThePage) {
  holdPictures();
  DcHandle dc = CreatePrinterDC("Portrait", nullptr);
  ASSERT_NE(dc, 0u);
  RIMAGE* wide = fieldobjects::GetFieldImage(&fixture_.record, kPrintedField, 0);
  RIMAGE* small = fieldobjects::GetFieldImage(&fixture_.record, kPrintedField, 1);
  const double across = GetDeviceCaps(dc, kHorzRes);
  const double down = GetDeviceCaps(dc, kVertRes);
  // The picture is 20 inches wide, thus 2000 pixels at 100 dpi, and its width sets the scale both
  // ways.
  EXPECT_NEAR(PrintScale(wide, dc, false), across / (20 * 100), 0.01);
  EXPECT_NEAR(PrintScale(wide, dc, true), down / (20 * 100), 0.01);
  // An exact comparison works because a picture that fits keeps the fraction 1/1.
  EXPECT_EQ(PrintScale(small, dc, false), 1.0);
  EXPECT_EQ(PrintScale(nullptr, dc, false), 0.0);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(FieldImagePrintingTest, APageThatFailsAbortsTheJobAndSaysWhy) {
  holdPictures();
  SetTestPrinterQueueFolder(folder_);
  EXPECT_EQ(PrintFieldImages(0, &fixture_.record, kPrintedField, 0, 2, "Failing", {}, ""),
            kPrintPageFailed);
  // One box, not two: a failed page shows its own message and skips the general one.
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text,
            "Either Print Manager or the printer device driver has signalled an error.");
  EXPECT_EQ(boxes_.boxes()[0].caption, "Printing Norvane records");
  EXPECT_TRUE(fs::is_empty(folder_)) << "nothing reached the queue";

  // A document that cannot even be started says that not all were printed.
  EXPECT_EQ(PrintFieldImages(0, &fixture_.record, kPrintedField, 0, 0, "Portrait", {},
                             folder_ + "/no-such-folder/x.pdf"),
            kPrintNoPicture);
  // The count goes on from the first run, so the second run added exactly one box.
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  EXPECT_EQ(boxes_.boxes()[1].caption, "Print Images");
}

TEST_F(FieldImagePrintingTest, TheDialogPrintsTheRangeChosenAndOfferNoRangeForOnePicture) {
  holdPictures();
  SetTestPrinterQueueFolder(folder_);
  bool rangeOffered = false;
  // PrintImages does not return until the dialog closes, so the choice is queued beforehand and
  // runs inside the dialog's own event loop.
  QTimer::singleShot(0, [&rangeOffered] {
    rangeOffered = PrintDialogChoose("Portrait", kPdPageNums, 2, 3);
    PrintDialogPress(kIdOk);
  });
  PrintImages(0, &fixture_.record, kPrintedField, 0, false);
  EXPECT_TRUE(rangeOffered);
  const std::string queued = folder_ + "/Portrait-1.pdf";
  ASSERT_TRUE(fs::exists(queued));
  if (print_test::HasTool("pdfinfo")) {
    // Pictures 2 to 3 were chosen, both included.
    EXPECT_EQ(print_test::PdfPages(queued), 2);
  }

  picturecommandstest::PictureFieldRecord one;
  RIMAGE* picture = NewRampPicture(50, 40);
  ASSERT_EQ(picture->applyChanges(), 1);
  one.hold(kPrintedField, {picture});
  QTimer::singleShot(0, [&rangeOffered] {
    rangeOffered = PrintDialogChoose("", kPdPageNums, 1, 1);
    PrintDialogPress(kIdCancel);
  });
  PrintImages(0, &one.record, kPrintedField, 0, false);
  // The flag was true from the first dialog, so false also shows that the second timer ran.
  EXPECT_FALSE(rangeOffered);
  EXPECT_TRUE(boxes_.boxes().empty());
}

}  // namespace
}  // namespace norvane
