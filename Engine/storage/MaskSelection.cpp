/*
 * Tests the records of one bitmap against a wildcard pattern and moves the matching ones to
 * another, a time slice at a time. After init, PerformMaskSelection is called until it stops
 * answering that the slice is used up; position_ carries the last finished record from one call to
 * the next. For each record it opens, matchRecord chooses the fields and matchField hands their
 * text to the shared matcher_, stopping at the first match.
 */
#include "Engine/storage/MaskSelection.h"

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFormat.h"
#include "Engine/storage/SelectionOwner.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/TextNormalisation.h"

namespace norvane {

unsigned MaskComparisonOptions(uint32_t flags) {
  // The search flags ask for strictness and the options for folding, so a clear flag adds an
  // option. Flags of 0 give all four bits.
  unsigned options = kNormaliseWildcards;
  if ((flags & kSearchMatchPunctuation) == 0) options |= kNormaliseDropPunctuation;
  if ((flags & kSearchMatchCase) == 0) options |= kNormaliseUpperCase;
  if ((flags & kSearchMatchAccents) == 0) options |= kNormaliseDecompose;
  return options;
}

MaskSelection::MaskSelection(SelectionOwner* owner) : owner_(owner) {}

MaskSelection::~MaskSelection() { RecordRelease(current_); }

void MaskSelection::init(const SearchTerm& term, RecordBitmap* in, RecordBitmap* out) {
  term_ = term;
  // Ends the copied text at its last byte, so that SearchTextLength finds an end even when the
  // term fills the whole buffer.
  term_.firstText[kSearchTextBytes] = 0;
  in_ = in;
  out_ = out;
  options_ = MaskComparisonOptions(term.flags);
  position_ = RecordBitmap::kNoRecord;
  examined_ = 0;
  patternReady_ = false;
  RecordRelease(current_);
  current_ = nullptr;
}

Status MaskSelection::PerformMaskSelection() {
  DataFile* file = owner_->file_;
  if (file == nullptr) return kStatusObjectMissing;
  // Done in the first slice and not in init, because the charset is known only after the file
  // header is loaded. A failed load leaves patternReady_ false, so the next call tries again. The
  // pattern is decoded by the owner's text encoding and the stored text by charsetKind_, as the
  // two can differ.
  if (!patternReady_) {
    const Status st = LoadHeaderAndLayout(*file);
    if (st != kStatusOk) return st;
    charsetKind_ = file->header_.utf8Mark ? kCodePageKindUtf8 : file->header_.charset;
    const char16_t* units = nullptr;
    const size_t n =
        NormaliseBytes(&units, term_.firstText, SearchTextLength(term_.firstText),
                       owner_->utf8Texts_ ? kCodePageKindUtf8 : kCodePageKindAnsi, options_);
    pattern_.assign(units != nullptr ? units : u"", units != nullptr ? n : 0);
    patternReady_ = true;
  }
  for (;;) {
    uint32_t r = position_;
    if (RecordBitmap::nextInMask(in_, in_, &r, nullptr) != kStatusOk) {
      RecordRelease(current_);
      current_ = nullptr;
      return kStatusOk;
    }
    ++examined_;
    if (out_ != nullptr && RecordBitmap::test(out_, r) == 1) {
      // Already selected: it only leaves I, without being opened.
      if (RecordBitmap::moveRecord(out_, in_, r) != kStatusOk) return kStatusOutOfMemory;
      position_ = r;
      continue;
    }
    owner_->progressRecords(examined_);
    if (owner_->sliceUsedUp()) {
      // position_ has not moved, so the next call finds this same record again; taking the count
      // back keeps it from being counted twice.
      --examined_;
      return kStatusSliceUsedUp;
    }
    RecordRelease(current_);
    current_ = RecordOpen(file, static_cast<int32_t>(r));
    if (current_ == nullptr) return kStatusOutOfMemory;
    bool matched = false;
    const Status header = RecordReadHeader(current_);
    if (header == kStatusOk) {
      const Status st = matchRecord(current_, &matched);
      if (st != kStatusOk) return st;
    } else {
      if (header != kStatusSlotFree) {
        EngineLogPrintf(kMaskLogMask, 0, "PerformMaskSelection: slot %d invalid.",
                        static_cast<int>(r));
      }
      // An unreadable record leaves I only when there is no O to keep it from.
      if (out_ == nullptr) {
        int state = 0;
        (void)RecordBitmap::set(in_, r, &state);  // clearing a bit cannot fail
      }
    }
    if (matched) {
      if (out_ != nullptr) {
        if (RecordBitmap::moveRecord(out_, in_, r) != kStatusOk) return kStatusOutOfMemory;
      } else {
        int state = 0;
        (void)RecordBitmap::set(in_, r, &state);  // clearing a bit cannot fail
      }
    }
    // Moved on only after the record is dealt with. The search continues behind r, so it does not
    // matter that r may have just left I.
    position_ = r;
  }
}

Status MaskSelection::matchRecord(DbRecord* record, bool* matched) {
  *matched = false;
  if (term_.field != kSearchAnyField) return matchField(record, term_.field, matched);
  const int count = owner_->fieldCount();
  // With kSearchAllFields the loop starts at 1 and leaves field 0 out.
  for (int f = (term_.flags & kSearchAllFields) != 0 ? 1 : 0; f < count && !*matched; ++f) {
    const Status st = matchField(record, static_cast<uint16_t>(f), matched);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

Status MaskSelection::matchField(DbRecord* record, uint16_t field, bool* matched) {
  *matched = false;
  if (owner_->format_ != nullptr && !FormatShowsField(owner_->format_, field)) return kStatusOk;
  if (owner_->fieldExcluded(field)) return kStatusOk;
  RecordFieldRef ref;
  // A length of 1 is the separator alone, so there is no text to match. A length of 6 gives the
  // matcher 5 bytes from offset + 1. The wildcard option is taken off for this text, as it applies
  // to the pattern.
  if (!RecordGetField(record, field, &ref) || ref.length <= 1) return kStatusOk;
  // The first byte is the field's leading separator.
  matcher_.start(ref.handle, ref.offset + 1, ref.length - 1, charsetKind_,
                 options_ & ~kNormaliseWildcards);
  if ((term_.flags & kSearchWholeField) != 0)
    return matcher_.matchWhole(pattern_.data(), pattern_.size(), matched);
  return matcher_.matchWords(pattern_.data(), pattern_.size(), matched);
}

}  // namespace norvane
