// Where the page renderer's pages go (PageTarget.h).

#include "Client/Program/Source/formats/PageTarget.h"

#include <cstdio>
#include <utility>

namespace norvane::formats {

namespace {
// Drives a printer device context through documents and their pages, turning a failed printing
// call into a negative status. Two flags track the open document and page, so closing what is not
// open gives 0. A page can start only once begin or nextDocument has opened a document.
constexpr int32_t kFailed = static_cast<int32_t>(0x80004005);
}  // namespace

// Error 1804 (0x70C) becomes 0x8007070C; with no error recorded the general failure stands in, so
// the result is always negative.
int32_t PrintingFailure() {
  const uint32_t error = GetPrintingLastError();
  if (error == 0) return kFailed;
  return static_cast<int32_t>(0x80070000u | (error & 0xFFFFu));
}

PrinterPageTarget::PrinterPageTarget(DcHandle dc, bool toFile, std::string outputName)
    : dc_(dc), toFile_(toFile), outputName_(std::move(outputName)) {}

PrinterPageTarget::~PrinterPageTarget() {
  if (documentOpen_) AbortDoc(dc_);
}

int32_t PrinterPageTarget::fail() {
  // Read before AbortDoc, which could replace the last error.
  const int32_t status = PrintingFailure();
  if (documentOpen_) AbortDoc(dc_);
  documentOpen_ = false;
  pageOpen_ = false;
  return status;
}

DocInfo PrinterPageTarget::documentInfo(uint32_t firstPage) const {
  DocInfo info;
  if (firstPage <= 1) {
    info.docName = "Norvane";
  } else {
    char name[32];
    std::snprintf(name, sizeof name, "Norvane-%lu", static_cast<unsigned long>(firstPage));
    info.docName = name;
  }
  info.output = toFile_ ? std::string(kFilePort) : outputName_;
  return info;
}

int32_t PrinterPageTarget::startDocument(uint32_t firstPage) {
  const DocInfo info = documentInfo(firstPage);
  lastName_ = info.docName;
  // Cleared so that an error left by an earlier call is not reported for this one.
  SetPrintingLastError(0);
  if (StartDoc(dc_, info) <= 0) return PrintingFailure();
  documentOpen_ = true;
  return 0;
}

int32_t PrinterPageTarget::begin() { return startDocument(1); }

int32_t PrinterPageTarget::endDocument() {
  if (!documentOpen_) return 0;
  SetPrintingLastError(0);
  if (EndDoc(dc_) <= 0) return fail();
  documentOpen_ = false;
  return 0;
}

int32_t PrinterPageTarget::nextDocument(uint32_t firstPage) {
  // A failed end stops here, so no new part is opened after it.
  const int32_t status = endDocument();
  return status < 0 ? status : startDocument(firstPage);
}

int32_t PrinterPageTarget::end(bool failed) {
  if (failed) {
    // After fail() the flag is already false, so the document is not aborted twice.
    if (documentOpen_) AbortDoc(dc_);
    documentOpen_ = false;
    return 0;
  }
  return endDocument();
}

int32_t PrinterPageTarget::startPage() {
  if (!documentOpen_) return kFailed;
  SetPrintingLastError(0);
  if (StartPage(dc_) <= 0) return fail();
  pageOpen_ = true;
  return 0;
}

int32_t PrinterPageTarget::endPage() {
  if (!pageOpen_) return 0;
  pageOpen_ = false;
  SetPrintingLastError(0);
  if (EndPage(dc_) <= 0) return fail();
  return 0;
}

}  // namespace norvane::formats
