/*
 * Hands out line starts and x offsets of a field's text, breaking lines only as far as a caller
 * asks. getLine binds the keys, makes room, then either extends the stored run or, once the table
 * has thinned, lets breakTo walk on from a stored line. Both paths break through breakOne, which
 * calls the installed breaker. CountLines steps getLine forward and checks endLine to tell a real
 * line from the empty one past the end. Returned pointers lead into the table's own array or
 * scratch pair, so read them before the next call that can change the table.
 */
#include "Client/Program/Source/formats/LineTable.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/formats/TextRuns.h"
#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane::formats {

namespace {

// The styled-text line breaker over the generator's current field.
int styledBreaker(TextGenerator* generator, DcHandle dc, FontSet* set, int32_t lineStart,
                  int32_t width, uint32_t options, int32_t* nextStart, int32_t* xOffset) {
  return BreakLine(RunText(generator), dc, set, lineStart, width, options, nextStart, xOffset);
}

LineBreakFunction g_breaker = nullptr;

void forgetFontSet(FontSet* set) { LineTable::instance().forget(nullptr, set); }

// Cell characters that end a paragraph.
bool isLineBreak(uint8_t character) { return character == 4 || character == 5; }

}  // namespace

void SetLineBreakFunction(LineBreakFunction breaker) { g_breaker = breaker; }

uint32_t LineLayoutOptions(const TextGenerator* generator) {
  uint32_t options = 0;
  if (generator->currentField() == 0) options |= kLayoutExtraTextGroup;
  if (const LayoutItemData* item = generator->currentItem()) options |= item->flags();
  return options;
}

LineTable& LineTable::instance() {
  static LineTable* table = [] {
    // Runs once, with the table's creation. The table is never deleted, so the listener can reach
    // it for the rest of the process.
    AddFontSetDestroyListener(forgetFontSet);
    return new LineTable;
  }();
  return *table;
}

// entries_ == inline_ marks the array that must not go to PrivateHeapFree; makeRoom and
// resetToInline both test for it.
LineTable::LineTable() : entries_(inline_) {}

// Keeps the array and its capacity but returns to stride 1, so growth is tried again. Only entry 0
// has to be valid, because each later start comes from breaking the line before it.
void LineTable::reset() {
  computed_ = 0;
  endLine_ = kNoEndLine;
  endPosition_ = 0;
  stride_ = 1;
  entries_[0] = LineEntry{};
}

void LineTable::resetToInline() {
  if (entries_ != inline_) PrivateHeapFree(entries_);
  entries_ = inline_;
  capacity_ = kInlineLines;
  reset();
}

// A null argument matches nothing, so passing only a font set leaves a table bound without one
// alone. The keys are cleared too, or a later object at the same address could match them.
void LineTable::forget(const TextGenerator* generator, const FontSet* set) {
  if ((generator && generator == generator_) || (set && set == fontSet_)) {
    generator_ = nullptr;
    fontSet_ = nullptr;
    field_ = -1;
    reset();
  }
}

void LineTable::bind(DcHandle device, FontSet* set, TextGenerator* generator, int32_t width) {
  // The handle itself is no key: what counts is whether lines are broken from a device without a
  // font set.
  const bool deviceGiven = !set && device != 0;
  const int field = generator ? generator->currentField() : -1;
  const int32_t generation = generator ? generator->generation() : 0;
  // A changed serial discards the lines even when the font set pointer is the same.
  const uint32_t serial = set ? set->serial : 0;
  if (generator == generator_ && set == fontSet_ && deviceGiven == deviceGiven_ &&
      field == field_ && width == width_ && generation == generation_ && serial == serial_)
    return;
  generator_ = generator;
  fontSet_ = set;
  deviceGiven_ = deviceGiven;
  field_ = field;
  width_ = width;
  generation_ = generation;
  serial_ = serial;
  reset();
}

// Makes entries for lines up to `line` (and the entry after it) fit: the
// array grows while the stride is 1; when it cannot, or the stride is
// already above 1, every second entry is dropped until the line fits.
bool LineTable::makeRoom(int32_t line) {
  if (stride_ == 1 && line + 1 >= capacity_) {
    const int32_t wanted = std::max(2 * line, line + 1);
    auto* grown = static_cast<LineEntry*>(PrivateHeapAlloc(size_t(wanted + 1) * sizeof(LineEntry)));
    if (grown) {
      std::memcpy(grown, entries_, size_t(capacity_ + 1) * sizeof(LineEntry));
      if (entries_ != inline_) PrivateHeapFree(entries_);
      entries_ = grown;
      capacity_ = wanted;
    }
  }
  while (int64_t{capacity_} * stride_ <= int64_t{line} + 1) thin();
  return true;
}

void LineTable::thin() {
  // computed_ counts lines, not entries, so thinning leaves it unchanged. With 8 lines computed at
  // stride 1, entries 0, 2, 4, 6 and 8 move to 0 to 4; the last is the start from which breaking
  // resumes.
  const int32_t stored = computed_ / stride_;
  for (int32_t k = 0; 2 * k <= stored; ++k) entries_[k] = entries_[2 * k];
  stride_ *= 2;
}

int LineTable::breakOne(TextGenerator* generator, DcHandle device, FontSet* set, int32_t start,
                        int32_t width, LineEntry* line, LineEntry* next) {
  LineBreakFunction breaker = g_breaker ? g_breaker : styledBreaker;
  int32_t nextStart = start;
  int32_t xOffset = 0;
  ++breaks_;
  const int hasText = breaker(generator, device, set, start, width, LineLayoutOptions(generator),
                              &nextStart, &xOffset);
  line->start = start;
  line->xOffset = xOffset;
  // The next line's offset is known only once that line is broken itself, so it stays 0 until
  // then.
  next->start = nextStart;
  next->xOffset = 0;
  return hasText;
}

const LineEntry* LineTable::emptyLine() {
  scratch_[0] = {endPosition_, 0};
  scratch_[1] = {endPosition_, 0};
  return scratch_;
}

const LineEntry* LineTable::getLine(int32_t line, DcHandle device, FontSet* set,
                                    TextGenerator* generator, int32_t width) {
  if (!generator) return nullptr;
  // Comes before the item check, so a call that returns null has still moved the table to the new
  // keys.
  bind(device, set, generator, width);
  if (!generator->currentItemObject()) return nullptr;
  if (line < 0) line = 0;
  if (line >= endLine_) return emptyLine();
  makeRoom(line);
  if (stride_ == 1) {
    // entries_[computed_] already holds the start of the first unbroken line. For "abcde" at one
    // character a line, the sixth break starts at 5, finds no text and sets endLine_ to 5.
    while (computed_ <= line) {
      LineEntry next;
      if (!breakOne(generator, device, set, entries_[computed_].start, width, &entries_[computed_],
                    &next)) {
        endLine_ = computed_;
        endPosition_ = entries_[computed_].start;
        return emptyLine();
      }
      entries_[++computed_] = next;
    }
    // The loop has also written the entry at line + 1, so the caller can read the line's end from
    // the second entry.
    return &entries_[line];
  }
  return breakTo(line, device, set, generator, width);
}

// With a stride above 1: from the stored line at or before the one asked
// for, lines are broken into the scratch entries; lines on the stride are
// stored as they pass.
const LineEntry* LineTable::breakTo(int32_t line, DcHandle device, FontSet* set,
                                    TextGenerator* generator, int32_t width) {
  int32_t at = (std::min(line, computed_) / stride_) * stride_;
  scratch_[0] = entries_[at / stride_];
  for (;;) {
    LineEntry next;
    if (!breakOne(generator, device, set, scratch_[0].start, width, &scratch_[0], &next)) {
      endLine_ = at;
      endPosition_ = scratch_[0].start;
      computed_ = std::max(computed_, at);
      return emptyLine();
    }
    if (at % stride_ == 0 && at / stride_ <= capacity_) entries_[at / stride_] = scratch_[0];
    computed_ = std::max(computed_, at + 1);
    if (at == line) {
      scratch_[1] = next;
      // Only the start is stored ahead; the offset follows when that line is broken.
      if ((at + 1) % stride_ == 0 && (at + 1) / stride_ <= capacity_)
        entries_[(at + 1) / stride_].start = next.start;
      return scratch_;
    }
    ++at;
    scratch_[0] = next;
  }
}

int32_t LineTable::lineOfPosition(DcHandle device, FontSet* set, TextGenerator* generator,
                                  int32_t width, int32_t position) {
  bind(device, set, generator, width);
  int32_t result = 0;
  // Looks only at lines already computed and breaks none, so a position beyond them gives the last
  // stored line.
  for (int32_t line = 0; line < computed_; line += stride_) {
    if (entries_[line / stride_].start > position) break;
    result = line;
  }
  return result;
}

int32_t LineTable::invalidateFrom(int field, int32_t position) {
  if (field != field_) return field;
  int32_t holding = 0;
  for (int32_t line = 0; line < computed_; line += stride_) {
    if (entries_[line / stride_].start > position) break;
    holding = line;
  }
  const int32_t from = std::max(holding - 1, 0);
  // Rounded down to the stride, because breaking can resume only from a stored entry.
  computed_ = std::min(computed_, (from / stride_) * stride_);
  endLine_ = kNoEndLine;
  return from;
}

int32_t CountLines(const LineCountRequest& request) {
  TextGenerator* generator = request.generator;
  if (!generator) return 0;
  const int32_t width = !request.fontSet && request.right == kUnlimitedWidth
                            ? kUnlimitedWidth
                            : request.right - request.left;
  const bool paragraph = request.firstLine >= 0;
  LineTable& table = LineTable::instance();
  uint32_t count = 0;
  for (int32_t line = std::max(request.firstLine, 0);; ++line) {
    if (count >= uint32_t(request.maximum)) break;
    const LineEntry* entry = table.getLine(line, request.device, request.fontSet, generator, width);
    // getLine answers past the end with an empty line, not null, so the end has to be checked
    // after the call that may have found it.
    if (!entry || line >= table.endLine()) break;
    ++count;
    // A line break cell belongs to the line it ends, so it is the cell just before the next start.
    // An empty line has no such cell; start - 1 would lie in the line before.
    if (paragraph && entry[1].start > entry[0].start) {
      TextCell last = 0;
      if (generator->readText(entry[1].start - 1, reinterpret_cast<uint8_t*>(&last), 1) == 1 &&
          isLineBreak(CellChar(last)))
        break;
    }
  }
  return static_cast<int32_t>(count);
}

}  // namespace norvane::formats
