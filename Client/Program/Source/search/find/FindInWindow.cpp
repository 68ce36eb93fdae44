/*
 * Searches from a position in the current field, then optionally through the other fields, and
 * last around to the text before the starting point. FindInWindow works only on the positions
 * passed in and leaves them alone when nothing is found; FindNextInWindow and ReplaceAllInWindow
 * read the selection, call it and select the hit. A SearchOrigin marks where the run began, and
 * ReplaceSelection moves it along with each edit so that a wrapped search still stops in the right
 * place.
 */
#include "Client/Program/Source/search/find/FindInWindow.h"

#include <algorithm>

namespace norvane {

namespace {

// The fields of one search: pending data is fetched at most once.
class FindFieldSearch {
 public:
  FindFieldSearch(FindTarget& target, FindSpecification& specification, bool fetchAllowed)
      : target_(target), specification_(specification), fetchAllowed_(fetchAllowed) {}

  // The first hit in field from cell from on: its start, and its length in
  // *length; -1 when none (or the field is not to be searched).
  std::int32_t search(int field, std::int32_t from, std::int32_t* length) {
    *length = 0;
    if (field < 0 || (field == 0 && specification_.onlyIndexed())) return -1;
    std::int32_t count = 0;
    const TextCell* cells = textOf(field, &count);
    if (cells == nullptr || !specification_.prepare()) return -1;
    return specification_.findInFieldText(cells, std::max(from, 0), count,
                                          target_.databaseIsUnicode(), length);
  }

 private:
  const TextCell* textOf(int field, std::int32_t* count) {
    if (target_.isFieldPending(field)) {
      // One fetch asks for all fields, so a field still pending after it would gain nothing from
      // another and counts as having no match.
      if (!fetchAllowed_ || fetched_) return nullptr;
      fetched_ = true;
      target_.fetchFields(!specification_.onlyIndexed());
      if (target_.isFieldPending(field)) return nullptr;
    }
    return target_.fieldText(field, count);
  }

  FindTarget& target_;
  FindSpecification& specification_;
  bool fetchAllowed_;
  bool fetched_ = false;
};

}  // namespace

int FindInWindow(FindTarget& target, FindSpecification& specification, bool fetchAllowed,
                 const SearchOrigin& origin, int* field, std::int32_t* start, std::int32_t* end) {
  FindFieldSearch search(target, specification, fetchAllowed);
  const int currentField = *field;
  // With [4, 7) selected the search starts at 5, so the selected match is not found again but one
  // overlapping it can be. An empty selection is searched from its own start.
  const std::int32_t currentStart = *start + (*end > *start ? 1 : 0);
  int hitField = currentField;
  std::int32_t length = 0;
  std::int32_t searchBegin = currentStart;
  bool wrapped = false;
  std::int32_t hit = search.search(currentField, currentStart, &length);

  int fieldInHand = currentField;
  if (hit < 0 && (specification.options & kFindSearchAllFields) != 0) {
    fieldInHand = origin.field;
    // At most one pass over the format's order, so a field missing from it
    // cannot keep the walk going.
    int next = target.nextField(currentField);
    // With order 1, 2, 3, origin in 1 and the search in 2, the walk searches 3, runs off the end,
    // restarts at 1 and stops there. The origin's field is left to the wrapped search below, which
    // applies the limits.
    for (int steps = 0; steps < 0x10000 && next != origin.field; ++steps) {
      if (next < 0) {
        next = target.nextField(-1);
        if (next < 0 || next == currentField) break;
        continue;
      }
      if (!target.isPictureField(next)) {
        hit = search.search(next, 0, &length);
        if (hit >= 0) {
          hitField = next;
          searchBegin = 0;
          break;
        }
      }
      next = target.nextField(next);
      if (next == currentField) break;
    }
  }

  if (hit < 0) {
    // An origin at 0 has no text before it, so there is nothing to wrap into.
    if (fieldInHand == origin.field && origin.start == 0) return kFindNone;
    hit = search.search(fieldInHand, 0, &length);
    if (hit < 0) return kFindNone;
    hitField = fieldInHand;
    searchBegin = 0;
    wrapped = fieldInHand != currentField || hit < currentStart;
  }

  // Example: in "one two two" with [8, 11) selected, nothing is found from 9; the wrapped search
  // hits 4, which lies before the origin at 8 and ends within the limit, so it counts. With only
  // one "two", the hit would be the selection itself, at the origin, and is refused.
  if (hitField == origin.field && searchBegin < origin.start) {
    const std::int64_t hitEnd = std::int64_t(hit) + length;
    // The last rule holds only when the search began in the origin's field:
    // a position of another field says nothing about this one.
    if (hit >= origin.start || hitEnd > origin.endLimit ||
        (currentField == origin.field && hit < currentStart && currentStart < origin.start)) {
      return kFindNone;
    }
  }
  *field = hitField;
  *start = hit;
  *end = hit + length;
  return wrapped ? kFindWrapped : kFindFound;
}

int FindNextInWindow(FindTarget& target, FindSpecification& specification, bool automation) {
  int field = target.currentField();
  std::int32_t start = target.selectionStart();
  std::int32_t end = target.selectionEnd();
  // The origin is the selection itself, so each call may go around once and stops short of the
  // match already selected.
  SearchOrigin origin{std::int16_t(field), start, end};
  int result = FindInWindow(target, specification, !automation, origin, &field, &start, &end);
  if (result != kFindNone) {
    target.selectFieldText(field, start, end - start);
    target.noteEditField();
  }
  return result;
}

bool ReplaceSelection(FindTarget& target, const FindSpecification& specification,
                      SearchOrigin* origin) {
  // Read before the replacement, which may move the selection.
  const int field = target.currentField();
  const std::int32_t replacedStart = target.selectionStart();
  const std::int32_t replacedEnd = target.selectionEnd();
  std::int32_t inserted = target.replaceSelection(specification.replacementText,
                                                  specification.options & kReplaceIndexMask);
  // Zero is a success: an empty replacement text deletes the selection.
  if (inserted < 0) return false;
  const std::int32_t insertedEnd = replacedStart + inserted;
  if (origin != nullptr && origin->field == field) {
    const std::int32_t originStart = origin->start;
    // Keeps a wrapped search out of text already replaced. Replacing "a" by "aa" at 0 moves the
    // origin to 2 and the limit to 0; the wrapped hit at 0 ends at 1, past the limit, and the run
    // stops.
    if (replacedStart >= originStart) origin->endLimit = std::min(origin->endLimit, replacedStart);
    if (originStart >= replacedEnd) {
      // Replacing [2, 5) by five cells moves an origin at 10 to 12.
      origin->start = originStart + (inserted - (replacedEnd - replacedStart));
    } else if (originStart >= replacedStart) {
      // The origin was inside the replaced text, so it moves to the end of the new text.
      origin->start = insertedEnd;
    }
  }
  // An empty selection after the inserted text makes the next search start behind it.
  target.selectFieldText(field, insertedEnd, 0);
  target.noteEditField();
  return true;
}

int ReplaceAllInWindow(FindTarget& target, FindSpecification& specification, bool fetchAllowed) {
  int field = target.currentField();
  std::int32_t start = target.selectionStart();
  SearchOrigin origin{std::int16_t(field), start, std::numeric_limits<std::int32_t>::max()};
  // Passed as an empty selection, so a match right at the start is included.
  std::int32_t end = start;
  int count = 0;
  bool wrappedOnce = false;
  for (;;) {
    int result = FindInWindow(target, specification, fetchAllowed, origin, &field, &start, &end);
    if (result == kFindNone) break;
    if (result == kFindWrapped) {
      // The search may go around once; a second wrap means the whole range has been covered.
      if (wrappedOnce) break;
      wrappedOnce = true;
    }
    target.selectFieldText(field, start, end - start);
    // Going on after a failed replacement would risk finding the same unchanged match again.
    if (!ReplaceSelection(target, specification, &origin)) break;
    ++count;
    start = target.selectionStart();
    end = start;
  }
  // Puts the caret back where the run began, shifted by the replacements made before it.
  target.selectFieldText(origin.field, origin.start, 0);
  target.noteEditField();
  return count;
}

}  // namespace norvane
