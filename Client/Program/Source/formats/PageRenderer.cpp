// The page renderer of a print job (PageRenderer.h).

#include "Client/Program/Source/formats/PageRenderer.h"

#include <algorithm>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Engine/storage/shared/PackedDate.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane::formats {

namespace {

// The record's data is still on its way. It is turned into kPrintPending, which leaves the
// position unchanged so that the same record is tried again.
constexpr Status kRecordArriving{238};
// The layout flag that prints the extra text after the record.
constexpr uint16_t kLayoutPrintsExtraText = 0x04;
// The layout's caption modes: for records below another in a label, and
// for the first record of a label.
constexpr int kLaterCaptionShift = 10;
constexpr int kFirstCaptionShift = 12;
// The record's first line shares the line above it; in mode 2 it takes that line's place, and in
// mode 0 the two do not meet.
constexpr int kCaptionOverlaid = 1;
constexpr int kCaptionReplaces = 2;

// Runs draw with the device's default font selected and the surface's
// remembered style forgotten, so nothing a band or chunk before left
// behind decides how the next one looks.
template <typename Draw>
auto inDefaultFont(DrawingSurface* surface, Draw draw) {
  // The result of draw is stored, so draw must return a value; a caller with nothing to return
  // gives 0.
  const GdiHandle previous = surface->selectFont(GetStockObject(kDeviceDefaultFont));
  surface->resetStyle();
  auto result = draw();
  if (previous) surface->selectFont(previous);
  surface->resetStyle();
  return result;
}

int32_t bandHeight(const Format* format, int band) {
  if (!format) return 0;
  const LineRange lines = BandLines(format, band);
  return std::max(0, lines.last - lines.first);
}

}  // namespace

// A null result always comes with a status other than kStatusOk. The caller takes over the use of
// the generator and gives it back with releaseUse.
TextGenerator* RecordListSource::recordAt(int32_t position, Status* status) {
  *status = kStatusOk;
  RECHDR* record =
      position >= 0 && size_t(position) < records_.size() ? records_[size_t(position)] : nullptr;
  if (!record || RECHDR::isDeletedOrUnavailable(record)) {
    *status = kStatusSlotFree;
    return nullptr;
  }
  TextGenerator* generator = TextGenerator::create(format_, record, false);
  if (!generator) *status = kStatusOutOfMemory;
  return generator;
}

PageRenderer::PageRenderer(const PrintSpecification& spec, const PrintRequest& request,
                           FontSet* fontSet, DcHandle dc, PageTarget* target)
    : spec_(spec), request_(request), fontSet_(fontSet), dc_(dc), target_(target) {
  if (fontSet_) ++fontSet_->refCount;
}

PageRenderer::~PageRenderer() {
  if (lastGenerator_) TextGenerator::releaseUse(lastGenerator_);
  ReleaseExpandedTextRef(idAndMoment_);
  FontSet::release(fontSet_);
}

// Has to run before run or drawPage, since it sets the position, line heights and band heights
// they work with.
int32_t PageRenderer::begin() {
  pageNumber_ = 0;
  // Made once and kept, so a second begin prints the same ID and moment.
  if (!idAndMoment_) {
    idAndMoment_ =
        CreateExpandedTextRef(int32_t(GetPackedDate()), int32_t(GetPackedTime()), request_.idText);
    if (!idAndMoment_) return E_OUTOFMEMORY;
  }
  const int copies = std::max(1, spec_.copiesPerRecord);
  // Positions count copies, not records: with 3 copies, record 4 starts at 12, and 12, 13 and 14
  // all divide back to 4.
  first_ = copies * request_.first;
  end_ = copies * request_.end();
  next_ = first_;
  printMode_ = request_.printMode;
  if (printMode_ == kPrintModeChosen) {
    // Everything when the layout shows the extra text and asks for it in print.
    const Format* format = request_.format;
    printMode_ = format && format->isFieldVisible(0) &&
                         (format->header().layoutFlags & kLayoutPrintsExtraText)
                     ? kPrintEverything
                     : kPrintMainRecord;
  }
  surface_.init(dc_);
  // At least 1, because the room in a label is divided by it.
  lineHeight_ = std::max(1, RecordLineHeight(fontSet_));
  extraLineHeight_ = std::max(1, ExtraTextLineHeight(fontSet_));
  // The sign of across and down does not matter here, and 0 counts as 1: -2 by 5 gives 10 labels.
  labelsPerPage_ = std::max(1, std::abs(spec_.across)) * std::max(1, std::abs(spec_.down));
  heading1Lines_ = bandHeight(request_.format, kBandHeading1);
  heading2Lines_ = bandHeight(request_.format, kBandHeading2);
  footing1Lines_ = bandHeight(request_.format, kBandFooting1);
  footing2Lines_ = bandHeight(request_.format, kBandFooting2);
  const uint32_t layoutFlags = request_.format ? request_.format->header().layoutFlags : 0;
  const bool captions = printMode_ == kPrintMainRecord;
  // Each mode takes two bits: flags of 0x2400 give 1 here (9 & 3) and 2 for the first caption.
  laterCaptionMode_ = captions ? int(layoutFlags >> kLaterCaptionShift) & 3 : 0;
  firstCaptionMode_ =
      captions && heading1Lines_ > 0 ? int(layoutFlags >> kFirstCaptionShift) & 3 : 0;
  // With a caption mode set, the first record starts one line early, on the heading's last line: a
  // heading of 3 lines then takes up 2.
  headerLines_ = heading1Lines_ - (firstCaptionMode_ != 0 ? 1 : 0);
  // Page 1 can be drawn at once; drawPage adds each later start when the page before it is
  // complete.
  pageStarts_.assign(1, {first_, 0, 0});
  if (first_ >= end_) return 0;
  const int32_t status = target_->begin();
  if (status < 0) {
    // Remembered so that a later run returns this failure without printing anything.
    failed_ = true;
    failure_ = status;
  }
  return status;
}

// Whole lines only: 100 pixels at a line height of 16 hold 6. The space for the footings is
// already off label_.bottom.
int32_t PageRenderer::linesRoom() const { return std::max(0, (label_.bottom - y_) / lineHeight_); }

// Takes off all four bands, heading 2 included, since a record carried over has that above it. For
// 400 pixels, lines of 16 and 5 band lines this leaves 20.
int32_t PageRenderer::usableLinesOfNextLabel() const {
  const LabelRect next = labelTextRect(spec_, labelIndex_ + 1);
  const int32_t height =
      next.bottom - next.top -
      (heading1Lines_ + heading2Lines_ + footing1Lines_ + footing2Lines_) * lineHeight_;
  return std::max(0, height / lineHeight_);
}

// Draws the whole band but shows only clipLines of it, which is how a heading loses its last line.
// It returns the height shown and leaves y_ alone, so the caller decides whether to move down.
int32_t PageRenderer::printBand(int band, TextGenerator* generator, int32_t lines,
                                int32_t clipLines) {
  if (lines <= 0 || clipLines <= 0 || !generator) return 0;
  RecordFaceDrawing face;
  face.surface = &surface_;
  face.x = label_.left;
  face.y = y_;
  face.flags = kFacePrinting;
  face.fontSet = fontSet_;
  face.generator = generator;
  face.availableWidth = label_.right - label_.left;
  face.band = band;
  surface_.save();
  surface_.intersectClip(label_.left, y_, label_.right, y_ + clipLines * lineHeight_);
  inDefaultFont(&surface_, [&] { return DrawRecordFace(face), 0; });
  surface_.restore();
  return clipLines * lineHeight_;
}

bool PageRenderer::pageStartKnown(uint32_t page) const {
  return page >= 1 && page <= pageStarts_.size();
}

// Pages count from 1, and an unknown one gives -1. A start at 7 with 2 copies is record 3.
int32_t PageRenderer::pageStartRecord(uint32_t page) const {
  if (!pageStartKnown(page)) return -1;
  return pageStarts_[page - 1].next / std::max(1, spec_.copiesPerRecord);
}

// Opens a page only when none is open; otherwise it goes on to the next label of the same page. If
// the target refuses the page, pageOpen_ stays false.
int32_t PageRenderer::startLabel() {
  if (!pageOpen_) {
    labelIndex_ = 0;
    const int32_t status = target_->startPage();
    if (status < 0) return status;
    pageOpen_ = true;
  } else {
    ++labelIndex_;
  }
  if (labelIndex_ % labelsPerPage_ == 0) ++pageNumber_;
  label_ = labelTextRect(spec_, labelIndex_);
  if (target_->isPreview()) {
    // Filled before the footings are taken off the bottom, so their area is cleared as well.
    surface_.fillRect({label_.left, label_.top, label_.right, label_.bottom},
                      GetStockObject(kWhiteBrush));
  }
  label_.bottom -= (footing1Lines_ + footing2Lines_) * lineHeight_;
  y_ = label_.top;
  labelOpen_ = true;
  recordsInLabel_ = 0;
  return 0;
}

int32_t PageRenderer::endLabel(bool final) {
  // The last page ends at the end of the job even when its last label
  // was closed already.
  if (!labelOpen_ && !(final && pageOpen_)) return 0;
  labelOpen_ = false;
  // The label index starts at 0, so with 10 labels the page ends after index 9, or earlier when
  // the job is done.
  if (!pageOpen_ || ((labelIndex_ + 1) % labelsPerPage_ != 0 && !final)) return 0;
  if (footing2Lines_ > 0 && target_->drawsPageFooting() && lastGenerator_) {
    lastGenerator_->setMergeEnvironment(int32_t(pageNumber_) - 1, next_ / spec_.copiesPerRecord,
                                        request_.count, idAndMoment_);
    // Footing 2 goes below the space kept for footing 1, even if no footing 1 was printed.
    y_ = label_.bottom + footing1Lines_ * lineHeight_;
    printBand(kBandFooting2, lastGenerator_, footing2Lines_, footing2Lines_);
  }
  pageOpen_ = false;
  // This is how run knows where it may pause and drawPage where to stop.
  pageEnded_ = true;
  return target_->endPage();
}

// Places as much of the record as the current label takes. It returns 1 when the record is done, 0
// when it must be called again for the same record, kPrintPending while data is missing, or a
// negative failure. linesPrinted_ carries the progress between calls.
int32_t PageRenderer::printRecord(TextGenerator* generator, uint32_t flags,
                                  const RecordDataWait& wait) {
  if (!labelOpen_) {
    const int32_t status = startLabel();
    if (status < 0) return status;
  }
  // The page, the record's place in the set, the ID and the moment, for
  // the record's merge texts as for the bands.
  generator->setMergeEnvironment(int32_t(pageNumber_) - 1, next_ / spec_.copiesPerRecord,
                                 request_.count, idAndMoment_);
  // Read before linesPrinted_ is moved past the main lines below, so that printing the extra text
  // alone does not make a fresh record look like a continued one.
  const bool continuing = linesPrinted_ > 0;
  const int32_t width = label_.right - label_.left;
  int32_t mainLines = 0, extraLines = 0;
  const Status measured =
      MeasureRecordLines(surface_.referenceDc, width, fontSet_, generator,
                         spec_.omitBlankLines != 0, &mainLines, &extraLines, wait);
  if (measured == kRecordArriving) return kPrintPending;
  if (measured != kStatusOk) return 1;  // data that cannot be had: the record is skipped
  if (!(printMode_ & kPrintExtraText)) extraLines = 0;
  if (printMode_ == kPrintExtraText && !continuing) linesPrinted_ = mainLines;
  const int32_t total = mainLines + extraLines;

  // Heading 1 over the label's first record, heading 2 over a record that
  // goes on from the label before. A record starting here may share the
  // heading's last line or take its place.
  if (recordsInLabel_ == 0 && y_ == label_.top) {
    const int32_t under = continuing ? heading1Lines_ : headerLines_;
    const int32_t top = y_;
    printBand(kBandHeading1, generator, heading1Lines_,
              !continuing && firstCaptionMode_ == kCaptionReplaces ? under : heading1Lines_);
    y_ = top + under * lineHeight_;
    if (continuing) y_ += printBand(kBandHeading2, generator, heading2Lines_, heading2Lines_);
  }

  const bool firstOfLabel = recordsInLabel_ == 0;
  const int32_t rest = total - linesPrinted_;
  if (!firstOfLabel && !spec_.onePerPage && linesRoom() < 1) {
    const int32_t status = endLabel(false);
    return status < 0 ? status : 0;
  }
  // The chunk that starts the record meets the line above by the caption
  // mode; below another record, mode 2 leaves the record's first line out
  // by drawing it a line higher than the rest of the label, which clips.
  const int captionMode = continuing ? 0 : firstOfLabel ? firstCaptionMode_ : laterCaptionMode_;
  const int32_t clipTop = y_;
  // Done before the room is measured: the hidden line needs no space, so 10 free lines count as
  // 11.
  if (captionMode == kCaptionReplaces && !firstOfLabel) y_ -= lineHeight_;
  const int32_t room = linesRoom();
  // Moves the record only if the next label can hold it whole; a longer one is split here, as
  // moving it would gain nothing.
  if (spec_.keepTogether && !firstOfLabel && !continuing && rest > room &&
      rest <= usableLinesOfNextLabel()) {
    y_ = clipTop;
    const int32_t status = endLabel(false);
    return status < 0 ? status : 0;
  }

  RecordLinesDrawing lines;
  lines.surface = &surface_;
  lines.fontSet = fontSet_;
  lines.generator = generator;
  lines.mainLines = mainLines;
  lines.flags = kFacePrinting | (flags & kPrintNoGraphics ? kFaceNoBitmaps : 0) |
                (captionMode == kCaptionOverlaid ? kFaceBackgroundLineDown : 0);
  lines.wait = wait;
  int32_t together = 1;
  lines.together = &together;
  auto draw = [&](int32_t from, int32_t count) {
    lines.rectangle = {label_.left, y_, label_.right, label_.bottom};
    lines.firstLine = from;
    lines.lines = count;
    surface_.save();
    surface_.intersectClip(label_.left, clipTop, label_.right, label_.bottom);
    const Status status = inDefaultFont(&surface_, [&] { return DrawRecordLines(lines); });
    surface_.restore();
    const int32_t mainShown = std::max(0, std::min(from + count, mainLines) - from);
    y_ += mainShown * lineHeight_ + (count - mainShown) * extraLineHeight_;
    return status;
  };

  const bool truncate = spec_.onePerPage && spec_.truncateAtEnd;
  if (rest <= room || truncate) {
    // When truncating, the remainder is dropped: of 20 lines with room for 12, the last 8 are not
    // printed. A record without lines draws nothing but still counts as placed.
    if (rest > 0) (void)draw(linesPrinted_, std::min(rest, std::max(room, 1)));
    y_ += toDisplay(spec_.measures[kRecordGap], kUnitPixelsDown);
    linesPrinted_ = 0;
    continuation_ = 0;
    ++recordsInLabel_;
    if (spec_.onePerPage || linesRoom() < 1) {
      const int32_t status = endLabel(false);
      if (status < 0) return status;
    }
    return 1;
  }

  // Split: whole groups of lines as far as they fit, a group that fits on
  // the next label moved there, and never one line left over alone.
  const int32_t nextLines = usableLinesOfNextLabel();
  int32_t take = 0;
  // With room for 10 and groups of 4, two groups fit and the third waits for the next label. A
  // group too long for that label, or one that is first here, is cut at the room instead.
  while (take < room) {
    const int32_t group = LinesTogether(surface_.referenceDc, width, fontSet_, generator,
                                        linesPrinted_ + take, mainLines);
    if (take + group > room) {
      if (group > nextLines || take == 0) take = room;
      break;
    }
    take += group;
  }
  // With 9 lines left and 8 taken, one is held back so that 2 go over together.
  if (rest - take == 1 && take > 1 && nextLines >= 2) --take;
  if (take == 0 && !firstOfLabel) {
    y_ = clipTop;
    const int32_t status = endLabel(false);
    return status < 0 ? status : 0;
  }
  // At least one line is placed even in a label without room; otherwise the same record would open
  // new labels without end.
  take = std::max(take, 1);
  (void)draw(linesPrinted_, take);
  linesPrinted_ += take;
  ++recordsInLabel_;
  // Printed only when a record is split here, in the space startLabel kept free.
  if (footing1Lines_ > 0) {
    y_ = label_.bottom;
    printBand(kBandFooting1, generator, footing1Lines_, footing1Lines_);
  }
  ++continuation_;
  const int32_t status = endLabel(false);
  return status < 0 ? status : 0;
}

int32_t PageRenderer::step(PrintRecordSource* source) {
  const int copies = std::max(1, spec_.copiesPerRecord);
  Status state = kStatusOk;
  TextGenerator* generator = source->recordAt(next_ / copies, &state);
  if (!generator) {
    if (state == kRecordArriving) return kPrintPending;
    ++next_;  // deleted, unavailable or failed: skipped
    return 0;
  }
  // The generator of the last record is kept until the next one is there, because footing 2 is
  // drawn with it when the page ends.
  if (lastGenerator_) TextGenerator::releaseUse(lastGenerator_);
  lastGenerator_ = generator;
  uint32_t flags = 0;
  if (request_.suppressImages) flags |= kPrintNoImages;
  if (request_.suppressGraphics) flags |= kPrintNoGraphics;
  const int32_t placed = printRecord(generator, flags, source->dataWait(next_ / copies));
  // Only a finished record moves the position; after 0 the next step goes on with the same one.
  if (placed == 1) ++next_;
  return placed == 1 ? 0 : placed;
}

// Can be called again after kPrintPending or a pause: the position is held in members, so it goes
// on where it stopped.
int32_t PageRenderer::run(PrintRecordSource* source) {
  while (next_ < end_ && !failed_) {
    pageEnded_ = false;
    const int32_t status = step(source);
    if (status == kPrintPending) return kPrintPending;
    if (status < 0) {
      failed_ = true;
      failure_ = status;
      target_->end(true);
      return status;
    }
    // No pause after the last page, where nothing is left to ask about.
    if (pageEnded_ && pausing_ && next_ < end_) return kPrintPaused;
  }
  if (failed_) return failure_;
  return finish(false);
}

// Draws one page from its stored start, in any order among the pages already known. A page becomes
// known once the one before it has been drawn in full.
int32_t PageRenderer::drawPage(uint32_t page, PrintRecordSource* source) {
  if (page == 0 || page > pageStarts_.size()) return kPrintPageUnknown;
  const PageStart& start = pageStarts_[page - 1];
  next_ = start.next;
  linesPrinted_ = start.linesPrinted;
  continuation_ = start.continuation;
  // One less than asked, because startLabel adds 1 when it opens the page.
  pageNumber_ = page - 1;
  pageOpen_ = false;
  labelOpen_ = false;
  pageEnded_ = false;
  while (next_ < end_ && !pageEnded_) {
    const int32_t status = step(source);
    if (status == kPrintPending) {
      // Nothing below the record can be placed before its data: the rest
      // of the label and the labels after it are drawn again later.
      target_->invalidate({label_.left, y_, label_.right, label_.bottom});
      for (int32_t n = labelIndex_ + 1; n < labelsPerPage_; ++n) {
        const LabelRect r = labelTextRect(spec_, n);
        target_->invalidate({r.left, r.top, r.right, r.bottom});
      }
      // Dropped without ending the page on the target; the next call starts the page afresh.
      pageOpen_ = false;
      labelOpen_ = false;
      return kPrintPending;
    }
    if (status < 0) return status;
  }
  if (!pageEnded_) {
    const int32_t status = endLabel(true);
    if (status < 0) return status;
  }
  // Only the last known page adds a start, so drawing an earlier page again does not add a second
  // entry.
  if (next_ < end_ && pageStarts_.size() == page)
    pageStarts_.push_back({next_, linesPrinted_, continuation_});
  return 0;
}

// Answers a pause before run is called again. Cancelling ends the target at once; any other answer
// opens the next document, and a failure there makes the following run return it.
int32_t PageRenderer::resume(PauseAnswer answer) {
  if (answer == PauseAnswer::kCancel) {
    failed_ = true;
    failure_ = kPrintCancelled;
    target_->end(true);
    return kPrintCancelled;
  }
  if (answer == PauseAnswer::kAllRemaining) pausing_ = false;
  const int32_t status = target_->nextDocument(pageNumber_ + 1);
  if (status < 0) {
    failed_ = true;
    failure_ = status;
  }
  return status;
}

// The target is ended in either case and told whether the job failed. An error from closing the
// last label takes precedence over the result of end.
int32_t PageRenderer::finish(bool failed) {
  int32_t status = 0;
  if (!failed && !failed_) {
    status = endLabel(true);
    if (status < 0) failed_ = true;
  }
  const int32_t ended = target_->end(failed || failed_);
  return status < 0 ? status : ended;
}

}  // namespace norvane::formats
