#pragma once
// Tests of print jobs: records of a face test kept for the job, printed on
// one test printer (A4, no edges) to a PDF in a folder of the test's own
// that poppler's tools read back.

#include <gtest/gtest.h>

#include <QPageSize>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/Measure.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/PrintingTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::formats_test {

class PrintJobTest : public FaceTest {
 protected:
  // Installs the printer printerName at dpi as the only and default one.
  void SetUpPrinter(const char* printerName, int dpi) {
    FaceTest::SetUp();
    if (!print_test::HasTool("pdftotext") || !print_test::HasTool("pdfinfo")) {
      GTEST_SKIP() << "poppler-utils missing";
    }
    ui_test::EnsureUiThread();
    ResetUnitsPerInch();
    TestPrinter printer;
    printer.name = printerName;
    printer.papers = {QPageSize::A4};
    printer.dpi = dpi;
    InstallTestPrinters({printer}, printerName);
    folder_ = std::filesystem::temp_directory_path() /
              (std::string(printerName) + "-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    pdf_ = (folder_ / "job.pdf").string();
  }
  void TearDown() override {
    for (Kept& k : kept_) {
      k.header->recordCopy = nullptr;
      delete k.header;
      k.record->Release();
      k.file->Release();
    }
    kept_.clear();
    RemoveTestPrinters();
    ResetUnitsPerInch();
    std::filesystem::remove_all(folder_);
    FaceTest::TearDown();
  }
  // One record whose field 1 holds main (and field 0 extra), kept for the
  // job; deleted marks its header so.
  RECHDR* record(const std::string& main, const std::string& extra = "", bool deleted = false) {
    generatorWith({extra, main});
    formats::TextGenerator::releaseUse(generator_);
    generator_ = nullptr;
    kept_.push_back({header_, record_, file_});
    if (deleted) header_->flags |= RECHDR::kFlagDeleted;
    RECHDR* header = header_;
    header_ = nullptr;
    record_ = nullptr;
    file_ = nullptr;
    return header;
  }
  // Keeps the record the fixture holds now for the job.
  RECHDR* keepCurrentRecord() {
    kept_.push_back({header_, record_, file_});
    RECHDR* header = header_;
    header_ = nullptr;
    record_ = nullptr;
    file_ = nullptr;
    return header;
  }
  std::string text(int page = 0) const {
    const std::string pages =
        page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return print_test::RunTool("pdftotext" + pages + " '" + pdf_ + "' -");
  }
  // The words of the PDF in reading order, blanks and breaks dropped.
  std::vector<std::string> words(int page = 0) const {
    std::istringstream in(text(page));
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  }

  struct Kept {
    RECHDR* header;
    RRecord* record;
    ROpenDataFile* file;
  };
  std::vector<Kept> kept_;
  std::filesystem::path folder_;
  std::string pdf_;
};

}  // namespace norvane::formats_test
