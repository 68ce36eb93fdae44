// Settling the mark state of cells just inserted into an attributed text.

#include "Client/Program/Source/services/text/AttributedText.h"

#include <algorithm>

namespace norvane {

namespace {
using cell_marks::kMarked;
using cell_marks::kNotMarked;
}  // namespace

// The walks over runs that settling is made of. Every range whose
// attributes change is handed to the note first.
class AttributedText::Settler {
 public:
  Settler(AttributedText& text, EditNote* note, std::int32_t field)
      : t_(text), note_(note), field_(field) {}

  std::int32_t length() const { return t_.length_; }
  bool separator(std::int32_t i) const { return t_.isSeparator(i); }
  bool marked(std::int32_t i) const { return t_.isMarked(i); }
  bool markedText(std::int32_t i) const { return !separator(i) && marked(i); }
  bool settled(std::int32_t i) const {
    const int state = CellAttribute(t_.cells_[i]) & 3;
    return state == kNotMarked || state == kMarked;
  }

  void note(std::int32_t from, std::int32_t to) {
    if (note_ != nullptr && from < to)
      note_->noteReplacedText(t_.cells_, field_, from, to, to - from);
  }

  // The run before p (from after the nearest separator before p) becomes
  // marked; the separator that ends it is marked too, and a run that
  // begins the text marks the text's default.
  void markRunBefore(std::int32_t p) {
    std::int32_t stop = p - 1;
    while (stop >= 0 && !separator(stop)) --stop;
    note(std::max(stop, 0), p);
    for (std::int32_t i = p - 1; i > stop; --i) t_.setAttribute(i, kMarked);
    if (stop >= 0) {
      t_.setSeparatorMarked(stop, true);
    } else {
      t_.defaultMark_ = 1;
    }
  }

  // The run from p up to the next separator gets the attribute.
  void setRunFrom(std::int32_t p, std::uint8_t attribute) {
    std::int32_t end = p;
    while (end < length() && !separator(end)) ++end;
    note(p, end);
    for (std::int32_t i = p; i < end; ++i) t_.setAttribute(i, attribute);
  }

  // Cells from e - 1 back to s get the attribute; a separator on the way
  // takes it too, with its low bit to match, and ends the walk.
  void setBackTo(std::int32_t s, std::int32_t e, std::uint8_t attribute) {
    std::int32_t from = e - 1;
    while (from > s && !separator(from)) --from;
    note(from, e);
    for (std::int32_t i = e - 1; i >= s; --i) {
      t_.setAttribute(i, attribute);
      if (separator(i)) {
        t_.setSeparatorMarked(i, attribute == kMarked);
        break;
      }
    }
  }

  void setInserted(std::int32_t s, std::int32_t e, std::uint8_t attribute, bool separatorsMarked,
                   bool onlyUnsettled) {
    note(s, e);
    for (std::int32_t i = s; i < e; ++i) {
      if (onlyUnsettled && settled(i)) continue;
      t_.setAttribute(i, attribute);
      if (separator(i)) t_.setSeparatorMarked(i, separatorsMarked);
    }
  }

 private:
  AttributedText& t_;
  EditNote* note_;
  std::int32_t field_;
};

void AttributedText::settleInsertedCells(EditNote* note, std::int32_t field, std::int32_t kind,
                                         std::int32_t start, std::int32_t insertedLength) {
  if (length_ <= 0) return;
  startEdit(note);
  const std::int32_t L = length_;
  const std::int32_t s = std::clamp(start, 0, L);
  const std::int32_t e =
      std::clamp(static_cast<std::int32_t>(std::min<std::int64_t>(
                     static_cast<std::int64_t>(s) + std::max(insertedLength, 0), L)),
                 s, L);
  const std::uint8_t b = field != 0 ? kNotMarked : 3;
  kind &= 3;
  Settler t(*this, note, field);

  if (kind == 0 || kind == 3) {
    t.setInserted(s, e, kind == 3 ? kMarked : b, kind == 3, false);
  } else {
    const std::uint8_t w = kind == 1 ? kNotMarked : kMarked;
    if (e < L && t.markedText(e)) t.markRunBefore(e);
    if (0 < e && e < L && t.markedText(e - 1)) t.setRunFrom(e, kMarked);
    if (0 < s && s < L && !t.separator(s) && (CellAttribute(cells_[s]) & 3) == kNotMarked &&
        t.separator(s - 1) && t.marked(s - 1)) {
      t.note(s - 1, s);
      setAttribute(s - 1, b);
      setSeparatorMarked(s - 1, false);
    }
    if (s != e && s < L && t.markedText(s)) t.markRunBefore(s);
    if (s != 0 && s != e && s < L && t.markedText(s - 1)) t.setRunFrom(s, kMarked);
    if (s < L && !t.settled(s)) {
      const bool markedBefore = s == 0 ? defaultMark_ != 0 : t.marked(s - 1);
      t.setRunFrom(s, markedBefore ? kMarked : b);
    }
    if (0 < e && e < L && !t.settled(e - 1)) t.setBackTo(s, e, t.marked(e) ? kMarked : b);
    t.setInserted(s, e, w, w == kMarked, true);
  }

  defaultMark_ = isMarked(0) ? 1 : 0;
  // The words the insertion touched are checked again by the spelling client.
  std::int32_t from = s;
  while (from > 0 && !isSeparator(from - 1)) --from;
  std::int32_t to = e;
  while (to < L && !isSeparator(to)) ++to;
  zeroMarks(from, to);
}

}  // namespace norvane
