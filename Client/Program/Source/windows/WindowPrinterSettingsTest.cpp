/*
 * Follows a record window through the printer settings sheet with a stub in place of the dialog.
 * The stub notes what it was offered and what the working copy held, changes the copies to 3 and
 * gives a preset answer. One test then walks through no format, OK, cancel and reset all in that
 * order, each step building on the state the last one left.
 */
#include <gtest/gtest.h>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/PrinterSettings.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows {
namespace {

// The sheet as the user leaves it: three copies, then the answer given.
struct WindowSheet {
  // Static, because the sheet is installed as a plain function pointer that can carry no object.
  static int answer;
  static bool offeredResetAll;
  static int startingCopies;
  static int run(WindowHandle, bool offerResetAll) {
    offeredResetAll = offerResetAll;
    // Read before the next line overwrites it, so the test sees what the sheet started from.
    startingCopies = PrinterSettings().working.copiesPerRecord;
    PrinterSettings().working.copiesPerRecord = 3;
    return answer;
  }
};
int WindowSheet::answer = kPrinterSettingsOk;
bool WindowSheet::offeredResetAll = false;
int WindowSheet::startingCopies = 0;

class WindowPrinterSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    TestPrinter office;
    office.name = "Office";
    InstallTestPrinters({office}, "Office");
    InstallPrinterSettingsSheet(&WindowSheet::run);
    data_ = PerWindow::create();
    ASSERT_NE(data_, nullptr);
  }
  void TearDown() override {
    InstallPrinterSettingsSheet(nullptr);
    RemoveTestPrinters();
    // The window lets go of the format and its file while the fixture still holds them; the
    // fixture's references are dropped only after TearDown.
    data_->setFormat(nullptr);
    data_->setFormatFile(nullptr);
    data_->release();
  }
  void giveLayout() {
    formats_test::LayoutWriter writer(20, 10);
    layout_.reset(formats::Format::create(file_.get(), u"Card"));
    const auto blob = writer.blob();
    ASSERT_EQ(formats::ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
    data_->setFormatFile(file_.get());
    data_->setFormat(layout_.get());
  }
  PerWindow* data_ = nullptr;
  formats_test::FileRef file_{formats::FormatFile::create()};
  // Declared after file_, so it is destroyed first, ahead of the file it was created in.
  formats_test::FormatRef layout_;
};

TEST_F(WindowPrinterSettings, OkGivesTheWindowItsOwnSettingsAndResetAllGivesThemUp) {
  // A marker: a sheet run for this window would be offered false and overwrite it, so true
  // afterwards shows that none ran.
  WindowSheet::offeredResetAll = true;
  data_->processPrinterSettings();  // no format: nothing happens
  EXPECT_TRUE(WindowSheet::offeredResetAll);
  EXPECT_FALSE(data_->hasPrintSpecification);

  giveLayout();
  WindowSheet::answer = kPrinterSettingsOk;
  data_->processPrinterSettings();
  EXPECT_FALSE(WindowSheet::offeredResetAll);
  EXPECT_EQ(WindowSheet::startingCopies, 1);  // the format's settings to start from
  ASSERT_TRUE(data_->hasPrintSpecification);
  EXPECT_EQ(data_->printSpecification.copiesPerRecord, 3);
  EXPECT_EQ(PrinterSettings().working.copiesPerRecord, 1);  // the working copy was reset

  // The window's own settings are what the next sheet starts from.
  data_->printSpecification.copiesPerRecord = 7;
  // The stub still writes 3 into the working copy, but on cancel the window must keep its 7.
  WindowSheet::answer = kPrinterSettingsCancelled;
  data_->processPrinterSettings();
  EXPECT_TRUE(WindowSheet::offeredResetAll);
  EXPECT_EQ(WindowSheet::startingCopies, 7);
  EXPECT_TRUE(data_->hasPrintSpecification);
  EXPECT_EQ(data_->printSpecification.copiesPerRecord, 7);

  WindowSheet::answer = kPrinterSettingsResetAll;
  data_->processPrinterSettings();
  EXPECT_FALSE(data_->hasPrintSpecification);
}

}  // namespace
}  // namespace norvane::windows
