#pragma once
// Where the page renderer's pages go: a printer document, page by page,
// or the preview window's page. The renderer calls the same slots either
// way, so printing and the preview draw through one code.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/storage/shared/Status.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::formats {

class PageTarget {
 public:
  virtual ~PageTarget() = default;
  // Sets the target up for a document: 0 or a negative HRESULT.
  virtual int32_t begin() = 0;
  // The document ends; failed when the job failed (nothing more is sent).
  virtual int32_t end(bool failed) = 0;
  // Preview: whether the rectangle needs drawing, and marking it to be
  // drawn again when its data arrive. A printer draws everything.
  virtual bool needsDrawing(const Rect&) { return true; }
  virtual void invalidate(const Rect&) {}
  // Whether the page footing is drawn on this target.
  virtual bool drawsPageFooting() const { return true; }
  virtual int32_t startPage() = 0;
  virtual int32_t endPage() = 0;
  virtual bool isPreview() const { return false; }
  // Between the parts of a job that pauses after each page: the document
  // so far ends and the next begins with page firstPage.
  virtual int32_t nextDocument(uint32_t) { return 0; }
};

// The HRESULT of a failed printing call: the last printing error as a
// Windows error, E_FAIL when there is none.
int32_t PrintingFailure();

// Pages printed on a printer device context as one or more documents
// (one per part when pausing between pages): "Norvane" first, then
// "Norvane-%lu" with the number of the part's first page. The output is
// "FILE:" when printing to a file, else outputName when given.
class PrinterPageTarget final : public PageTarget {
 public:
  PrinterPageTarget(DcHandle dc, bool toFile, std::string outputName);
  ~PrinterPageTarget() override;
  int32_t begin() override;
  int32_t end(bool failed) override;
  int32_t startPage() override;
  int32_t endPage() override;

  int32_t nextDocument(uint32_t firstPage) override;
  // What StartDoc is given for the document that begins with firstPage.
  DocInfo documentInfo(uint32_t firstPage) const;
  bool documentOpen() const { return documentOpen_; }
  // The document name StartDoc was given last, for tests.
  const std::string& lastDocumentName() const { return lastName_; }

 private:
  int32_t endDocument();
  int32_t startDocument(uint32_t firstPage);
  int32_t fail();
  DcHandle dc_;
  bool toFile_;
  std::string outputName_;
  bool documentOpen_ = false;
  bool pageOpen_ = false;
  std::string lastName_;
};

// The preview's page: nothing to start or end; the rectangles whose data
// has not arrived are kept, for the preview window to draw again.
class PreviewPageTarget final : public PageTarget {
 public:
  int32_t begin() override { return 0; }
  int32_t end(bool) override { return 0; }
  int32_t startPage() override { return 0; }
  int32_t endPage() override { return 0; }
  bool isPreview() const override { return true; }
  void invalidate(const Rect& rect) override { invalid_.push_back(rect); }
  const std::vector<Rect>& invalidRegion() const { return invalid_; }
  void validate() { invalid_.clear(); }

 private:
  std::vector<Rect> invalid_;
};

}  // namespace norvane::formats
