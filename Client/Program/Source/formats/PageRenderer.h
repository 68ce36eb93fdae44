#pragma once
// The page renderer of a print job: records laid out label by label on
// the label grid of the print specification, split across labels where
// they must be, with the page heading and footing bands, onto a page
// target (a printer document or the preview's page). The page loop
// prints a range of positions, each record copiesPerRecord times in a
// row, skipping records that are deleted or cannot be read, and can stop
// after each page for the user to decide how to go on.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/LabelGeometry.h"
#include "Client/Program/Source/formats/PageTarget.h"
#include "Client/Program/Source/formats/PrintRequest.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/formats/RecordLines.h"
#include "Client/Program/Source/search/RECHDR.h"

namespace norvane::formats {

class Format;
class TextGenerator;

// The records a job prints, by position in the record set.
class PrintRecordSource {
 public:
  virtual ~PrintRecordSource() = default;
  // The generator of the record at set position (a use for the caller),
  // or null with *status: 238 while its data is on the way, anything
  // else for a record to skip (deleted, unavailable, failed).
  virtual TextGenerator* recordAt(int32_t position, Status* status) = 0;
  // How the record's data is completed before it is measured and drawn.
  virtual RecordDataWait dataWait(int32_t) { return {}; }
};

// The records of a list, through one format.
class RecordListSource final : public PrintRecordSource {
 public:
  RecordListSource(Format* format, std::vector<RECHDR*> records)
      : format_(format), records_(std::move(records)) {}
  TextGenerator* recordAt(int32_t position, Status* status) override;

 private:
  Format* format_;
  std::vector<RECHDR*> records_;
};

// Drawing flags of a record.
inline constexpr uint32_t kPrintNoImages = 0x20000;
inline constexpr uint32_t kPrintNoGraphics = 0x40000;

// Results of the page loop beside 0 and failures.
inline constexpr int32_t kPrintPending = 0x41200;  // waits for a record's data
inline constexpr int32_t kPrintPaused = 1;         // a page ended: ask the user
inline constexpr int32_t kPrintCancelled = static_cast<int32_t>(0x80041206);
inline constexpr int32_t kPrintPageUnknown = 600;  // the preview has not reached the page

class PageRenderer {
 public:
  // spec is copied; fontSet (a use is taken) draws the records; dc is the
  // target's device context.
  PageRenderer(const PrintSpecification& spec, const PrintRequest& request, FontSet* fontSet,
               DcHandle dc, PageTarget* target);
  ~PageRenderer();
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  // Positions (copies counted), the drawing surface, the bands, and the
  // target's document: 0 or a negative HRESULT.
  int32_t begin();
  // Prints positions from next on while records are in; stops after each
  // page with kPrintPaused when pausing, with kPrintPending when a record
  // is on the way, with 0 at the end (the last page ended and the document
  // closed) and with a failure, which ends the job.
  int32_t run(PrintRecordSource* source);
  // One record: 1 when it was placed, 0 when it goes on (or starts) on
  // the next label, a negative status on failure.
  int32_t printRecord(TextGenerator* generator, uint32_t flags, const RecordDataWait& wait);
  // Closes the open label, and the page when it is full or final is set.
  int32_t endLabel(bool final);
  // Preview: draws page (from 1), whose start is known once the page
  // before it was drawn; then the next page's start is known. 0,
  // kPrintPending when a record's data is on the way (the rest of the
  // page is marked invalid on the target, to be drawn again when it
  // comes), kPrintPageUnknown, or a failure.
  int32_t drawPage(uint32_t page, PrintRecordSource* source);
  bool pageStartKnown(uint32_t page) const;
  // The record position page starts at (copies not counted), -1 when the
  // preview has not reached it.
  int32_t pageStartRecord(uint32_t page) const;
  // Closes what is open and ends the document (not after a failure).
  int32_t finish(bool failed);

  // The user's answer after a page when pausing: cancel (the job ends
  // with kPrintCancelled), the next page, or all remaining pages without
  // asking again. The next part is a document of its own.
  enum class PauseAnswer { kCancel, kNextPage, kAllRemaining };
  int32_t resume(PauseAnswer answer);

  void setPausing(bool on) { pausing_ = on; }
  bool pausing() const { return pausing_; }
  uint32_t pageNumber() const { return pageNumber_; }
  int32_t first() const { return first_; }
  int32_t end() const { return end_; }
  int32_t next() const { return next_; }
  int printMode() const { return printMode_; }
  DrawingSurface* surface() { return &surface_; }

 private:
  struct PageStart {
    int32_t next;
    int32_t linesPrinted;
    uint32_t continuation;
  };
  // One position of the loop: 0 (placed, skipped or going on), pending, or a failure.
  int32_t step(PrintRecordSource* source);
  int32_t startLabel();
  // Draws band's lines from the current position, clipped to clipLines
  // of them; the height drawn.
  int32_t printBand(int band, TextGenerator* generator, int32_t lines, int32_t clipLines);
  int32_t linesRoom() const;
  int32_t usableLinesOfNextLabel() const;

  PrintSpecification spec_;
  PrintRequest request_;
  FontSet* fontSet_;
  DcHandle dc_;
  PageTarget* target_;
  DrawingSurface surface_;
  int printMode_ = kPrintMainRecord;
  int32_t lineHeight_ = 1;
  int32_t extraLineHeight_ = 1;
  int32_t labelsPerPage_ = 1;
  int32_t labelIndex_ = 0;
  uint32_t pageNumber_ = 0;
  uint32_t continuation_ = 0;
  int32_t recordsInLabel_ = 0;
  int32_t linesPrinted_ = 0;  // of the record being split across labels
  int32_t heading1Lines_ = 0;
  int32_t heading2Lines_ = 0;
  int32_t footing1Lines_ = 0;
  int32_t footing2Lines_ = 0;
  // How a record's first line meets the line above it: for a label's
  // first record (its first line lies on heading 1's last) and for the
  // records after it. 1: both show, the record's background starting one
  // line lower; 2: the record's line takes the place, the one above is
  // cut (heading 1) or, below another record, the record's own first
  // line is left out.
  int firstCaptionMode_ = 0;
  int laterCaptionMode_ = 0;
  int32_t headerLines_ = 0;  // the lines heading 1 takes from the label
  LabelRect label_;
  int32_t y_ = 0;
  int32_t first_ = 0;
  int32_t end_ = 0;
  int32_t next_ = 0;
  bool labelOpen_ = false;
  bool pageOpen_ = false;
  bool pageEnded_ = false;
  bool pausing_ = false;
  bool failed_ = false;
  int32_t failure_ = 0;  // the status that ended the job
  TextGenerator* lastGenerator_ = nullptr;
  // The ID text and the moment the job began, for the merge texts that show them.
  ExpandedTextRef* idAndMoment_ = nullptr;
  std::vector<PageStart> pageStarts_;  // of the pages the preview reached
};

}  // namespace norvane::formats
