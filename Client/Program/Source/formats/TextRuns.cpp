/*
 * Breaks a generator's text into lines, measures and hit-tests them, and draws them with
 * selection, highlights and wavy marks. LineReader turns the text cells into units with advances
 * taken on the reference DC, or counted one per character when there is no font set or DC.
 * Breaking, measuring, hit-testing and drawing share these units and the same tab rule, which
 * keeps their positions in step. The text is that of the generator's current item, so the item has
 * to be selected first; a caller then gets line starts from BreakLine and hands them to the other
 * functions. Positions are cell offsets in that text, one cell per byte.
 */
#include "Client/Program/Source/formats/TextRuns.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "Client/Program/Source/formats/RecordLinks.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Platform/core/MulDiv.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

constexpr int kCountedTabWidth = 8;  // character counting: tab stops every 8

// One character of a line as laid out: where its bytes start in the
// field text, the UTF-16 unit (or Windows-1252 byte) after control-code
// replacement, its attribute and its advance on the reference DC (0 for
// hidden cells, the second unit of a pair and combining marks when
// counting; tabs get theirs during the walk).
struct Unit {
  int cell = 0;
  // The bytes the character takes: 1 to 4 in Unicode text, and 0 for the second unit of a pair,
  // which shares its cell with the first. The cell after a character is cell + cells.
  int cells = 1;
  char16_t ch = 0;
  uint8_t attribute = 0;
  int width = 0;
  bool pairTail = false;
};

// Hidden is one whole attribute value and not a bit, so it is compared and not masked. Setting
// another style bit on a hidden unit could make it show.
bool isHidden(const Unit& u) { return u.attribute == kStyleHidden; }
bool isBlank(const Unit& u) { return u.ch == u' '; }
bool isTab(const Unit& u) { return u.ch == u'\t'; }
bool isLineFeed(const Unit& u) { return u.ch == u'\n'; }

// Any group number other than 0 becomes 1, because the result is added to word indexes that have
// one entry for each of the two groups.
int groupOf(uint32_t layoutOptions) {
  return static_cast<int>((layoutOptions >> kRunGroupShift) & 0xFF) != 0 ? 1 : 0;
}

int nominalWidth(const FontSet* set, int group) {
  return set != nullptr ? set->words[kWordNominalWidth + group] : 1;
}

// A code point that a character-cell count does not count: combining
// and modifier marks from U+0300 on.
bool isMark(UChar32 c) {
  // Modifier letters below U+0300, such as U+02B0, still take a cell, while U+0301 takes none.
  // Spacing combining marks are not among the types tested and take a cell too.
  if (c < 0x300) return false;
  const int8_t type = u_charType(c);
  return type == U_MODIFIER_LETTER || type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// The font of an attribute: its own, else its style's, else style 0's.
GdiHandle styleFont(FontSet* set, DcHandle dc, uint8_t attribute) {
  // Each step falls back to a simpler style; the result is 0 when even style 0 has no font.
  GdiHandle font = FontSet::getFont(set, dc, attribute & (kStyleCombinations - 1), nullptr);
  if (font == 0) font = FontSet::getFont(set, dc, attribute & kStyleBitsMask, nullptr);
  if (font == 0) font = FontSet::getFont(set, dc, 0, nullptr);
  return font;
}

// The cells of a text, read in chunks of at most kRunChunkCells and
// turned into units as far as they are needed.
class LineReader {
 public:
  // Without a font set the DC is dropped as well, and dc() == 0 is what switches measuring, tabs
  // and bearings to character counting. An end of -1 reads to the end of the text. Breaks turn
  // into blanks for layout alone, not for drawing.
  LineReader(const RunText& text, DcHandle dc, FontSet* set, int start, int end,
             uint32_t layoutOptions, bool drawing, bool markLinks)
      : text_(text),
        dc_(set != nullptr ? dc : 0),
        set_(set),
        next_(start),
        end_(end),
        blankForBreak_(!drawing && (layoutOptions & kRunBreaksAsBlanks) != 0),
        markLinks_(markLinks) {}

  // Unit i, reading more text as needed; null past the end.
  Unit* at(size_t i) {
    // A chunk can yield no unit when all its bytes are broken, hence the loop. The pointer
    // returned holds until the next call that reads more, because the units may move when the
    // vector grows.
    while (i >= units_.size() && readMore()) {
    }
    return i < units_.size() ? &units_[i] : nullptr;
  }
  // The cell after the last unit read so far (the end when all are read).
  int cellAfter(size_t i) {
    Unit* u = at(i);
    if (u != nullptr) return u->cell;
    return next_;
  }
  std::vector<Unit>& units() { return units_; }
  DcHandle dc() const { return dc_; }

 private:
  bool readMore() {
    if (done_ || text_.generator == nullptr) return false;
    int want = kRunChunkCells;
    // Stops the last chunk at the range's end, so no unit starts past it.
    if (end_ >= 0) want = std::min(want, end_ - next_);
    if (want <= 0) {
      done_ = true;
      return false;
    }
    // Two bytes per cell: the character, then its attribute.
    uint8_t cells[2 * kRunChunkCells];
    const int read = text_.generator->readText(next_, cells, want);
    if (read <= 0) {
      done_ = true;
      return false;
    }
    const size_t first = units_.size();
    // UTF-8 decoding may use fewer cells than were read, when a sequence is cut at the chunk's
    // end; the rest is read again from next_.
    const int consumed = text_.unicode ? decodeUtf8(cells, read) : decodeBytes(cells, read);
    if (consumed <= 0) {
      done_ = true;
      return false;
    }
    // Moved on after decoding, since the decoders number the new units from the old next_.
    next_ += consumed;
    measure(first);
    return true;
  }

  int decodeBytes(uint8_t* cells, int count) {
    // Links are looked for in the text as it was read, before control codes are replaced in the
    // copy.
    if (markLinks_) MarkLinksInCells(cells, count);
    char chars[kRunChunkCells];
    for (int i = 0; i < count; ++i) chars[i] = static_cast<char>(cells[2 * i]);
    ReplaceTextControlCodesA(chars, static_cast<size_t>(count),
                             set_ != nullptr && set_->underscoresAsBlanks, blankForBreak_);
    for (int i = 0; i < count; ++i) {
      Unit u;
      u.cell = next_ + i;
      u.ch = static_cast<unsigned char>(chars[i]);
      u.attribute = cells[2 * i + 1];
      units_.push_back(u);
    }
    return count;
  }

  // Complete UTF-8 sequences only; a sequence cut by the chunk's end is
  // read again with the next chunk. Broken bytes count as one cell each
  // and give no character.
  int decodeUtf8(const uint8_t* cells, int count) {
    std::u16string wide;
    std::vector<Unit> made;
    int i = 0;
    while (i < count) {
      const uint8_t lead = cells[2 * i];
      int length = lead < 0x80         ? 1
                   : (lead >> 5) == 6  ? 2
                   : (lead >> 4) == 14 ? 3
                   : (lead >> 3) == 30 ? 4
                                       : 0;
      // A byte that cannot start a sequence is passed over without a unit. Its cell number is
      // simply missing between its neighbours.
      if (length == 0) {
        ++i;
        continue;
      }
      if (i + length > count) {
        // At the front of a chunk there is nothing left to put off: at most three cells remain of
        // a sequence that never ends. Taking them all avoids consuming nothing.
        if (i == 0) return count;  // a broken tail: skip it
        break;
      }
      // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
      // C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
      UChar32 c = length == 1 ? lead : lead & (0x7F >> length);
      bool broken = false;
      for (int k = 1; k < length; ++k) {
        const uint8_t b = cells[2 * (i + k)];
        if ((b & 0xC0) != 0x80) broken = true;
        c = (c << 6) | (b & 0x3F);
      }
      // Just the lead byte is dropped, so a good character right behind it is kept: C3 41 still
      // yields "A".
      if (broken) {
        ++i;
        continue;
      }
      Unit u;
      u.cell = next_ + i;
      u.cells = length;
      // The lead byte's attribute counts for the whole character.
      u.attribute = cells[2 * i + 1];
      // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00. Both units are added
      // together, so a pair is not divided between two chunks.
      if (c >= 0x10000) {
        u.ch = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        made.push_back(u);
        u.ch = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        u.pairTail = true;
        u.cells = 0;
        made.push_back(u);
      } else {
        u.ch = static_cast<char16_t>(c);
        made.push_back(u);
      }
      i += length;
    }
    // Link marking and code replacement work on whole UTF-16 arrays. Both change them in place and
    // keep the length, so index k still belongs to made[k] afterwards.
    std::u16string chars;
    std::vector<uint8_t> attributes;
    for (const Unit& u : made) {
      chars.push_back(u.ch);
      attributes.push_back(u.attribute);
    }
    if (markLinks_) MarkLinksW(chars.data(), attributes.data(), static_cast<int>(chars.size()));
    ReplaceTextControlCodes(chars.data(), chars.size(),
                            set_ != nullptr && set_->underscoresAsBlanks, blankForBreak_);
    for (size_t k = 0; k < made.size(); ++k) {
      made[k].ch = chars[k];
      made[k].attribute = attributes[k];
      units_.push_back(made[k]);
    }
    return i;
  }

  // Advances of units from first on: per run of one font on the DC, else
  // one per counted character.
  void measure(size_t first) {
    // Counting: one cell per character. A pair's first unit carries the width for both, and the
    // whole code point is put together before asking whether it is a mark.
    if (dc_ == 0) {
      for (size_t i = first; i < units_.size(); ++i) {
        Unit& u = units_[i];
        u.width = 1;
        if (isHidden(u) || u.pairTail) u.width = 0;
        if (text_.unicode && !u.pairTail) {
          UChar32 c = u.ch;
          if (U16_IS_LEAD(u.ch) && i + 1 < units_.size()) {
            c = U16_GET_SUPPLEMENTARY(u.ch, units_[i + 1].ch);
          } else if (U16_IS_SURROGATE(u.ch)) {
            u.width = 0;  // a stray surrogate
          }
          if (isMark(c)) u.width = 0;
        }
      }
      return;
    }
    size_t i = first;
    while (i < units_.size()) {
      if (isHidden(units_[i])) {
        units_[i++].width = 0;
        continue;
      }
      // Units whose styles map to the same font slot are measured together, so the placement sees
      // neighbouring characters. A run does not reach back before first, so text divided by a
      // chunk's end is measured in two pieces.
      const int slot = set_->styleMap[units_[i].attribute & (kStyleCombinations - 1)];
      size_t j = i;
      std::u16string run;
      while (j < units_.size() && !isHidden(units_[j]) &&
             set_->styleMap[units_[j].attribute & (kStyleCombinations - 1)] == slot) {
        // A line feed gets the advance of a blank, and unitEdges moves by that much.
        run.push_back(isLineFeed(units_[j]) ? u' ' : units_[j].ch);
        ++j;
      }
      const GdiHandle previous = SelectObject(dc_, styleFont(set_, dc_, units_[i].attribute));
      std::vector<int> advances(run.size());
      if (text_.unicode) {
        GetCharacterPlacementW(dc_, run, INT_MAX, advances.data(), 0);
      } else {
        std::string bytes;
        for (char16_t c : run) bytes.push_back(static_cast<char>(c));
        GetCharacterPlacement(dc_, bytes, INT_MAX, advances.data(), 0);
      }
      SelectObject(dc_, previous);
      // Tabs receive an advance here too, but advanceAt replaces it, because a tab's width depends
      // on where it stands in the line.
      for (size_t k = i; k < j; ++k) units_[k].width = advances[k - i];
      i = j;
    }
  }

  RunText text_;
  DcHandle dc_;
  FontSet* set_;
  // The first cell not yet decoded; new units are numbered from it.
  int next_;
  int end_;  // -1: to the end of the text
  bool blankForBreak_;
  bool markLinks_;
  // Once set, the generator is not asked again, and at() gives null past the units held.
  bool done_ = false;
  std::vector<Unit> units_;
};

// The A or C width of a unit's character on the DC (0 without a DC or when
// the device gives no bearings); tabs and line feeds count as blanks.
void bearings(FontSet* set, DcHandle dc, const Unit& u, int* a, int* c) {
  *a = *c = 0;
  if (set == nullptr || dc == 0 || (GetDeviceCaps(dc, kTextCaps) & kTcCpStroke) == 0) return;
  const char16_t ch = isTab(u) || isLineFeed(u) ? u' ' : u.ch;
  const GdiHandle previous = SelectObject(dc, styleFont(set, dc, u.attribute));
  AbcWidths abc;
  if (GetCharABCWidthsW(dc, ch, ch, &abc)) {
    *a = abc.a;
    *c = abc.c;
  }
  SelectObject(dc, previous);
}

int leftBearing(FontSet* set, DcHandle dc, const Unit& u) {
  int a = 0, c = 0;
  bearings(set, dc, u, &a, &c);
  return a;
}

int rightBearing(FontSet* set, DcHandle dc, const Unit& u) {
  int a = 0, c = 0;
  bearings(set, dc, u, &a, &c);
  return c;
}

// Both results are in the unit of the advances. With a DC and a nominal width of 7, stops lie
// every 56; when counting, every 8.
int tabWidth(const LineReader& reader, const FontSet* set, int group) {
  return reader.dc() == 0 ? kCountedTabWidth : kCountedTabWidth * nominalWidth(set, group);
}

// The advance of unit u at x (relative to the line's start).
int advanceAt(const Unit& u, int x, int tab) {
  // With stops every 8, a tab at 3 advances by 5. The x has to count from the line's start, or the
  // stops would shift.
  if (isTab(u))
    return static_cast<int>(NextTabStop(static_cast<uint32_t>(x), static_cast<uint32_t>(tab))) - x;
  return u.width;
}

// A place where a line may be broken after: a blank, and in Unicode text
// a tab.
bool isBreak(const Unit& u, bool unicode) { return isBlank(u) || (unicode && isTab(u)); }

}  // namespace

// The Unicode flag is copied once here; a null generator reads as byte text, and the functions
// below treat it as empty.
RunText::RunText(formats::TextGenerator* source)
    : generator(source), unicode(source != nullptr && source->unicode()) {}

uint32_t NextTabStop(uint32_t x, uint32_t tabWidth) {
  // Guards the division below.
  if (tabWidth == 0) return x;
  // A tab that starts within the last sixteenth before a stop goes on to the next one, so it keeps
  // a visible width. With stops every 80 the slack is 5: from 74 it reaches 80, from 75 it reaches
  // 160. Stops every 8 have no slack.
  return tabWidth * ((x + tabWidth / 16) / tabWidth + 1);
}

int BreakLine(const RunText& text, DcHandle dc, FontSet* set, int lineStart, int width,
              uint32_t layoutOptions, int* nextLineStart, int* xOffset) {
  // These values stand when there is no text at lineStart; the function then returns 0, which
  // tells the caller that no further line exists.
  if (nextLineStart != nullptr) *nextLineStart = lineStart;
  if (xOffset != nullptr) *xOffset = 0;
  LineReader reader(text, dc, set, lineStart, -1, layoutOptions, false, false);
  if (reader.at(0) == nullptr) return 0;
  const int group = groupOf(layoutOptions);
  const int tab = tabWidth(reader, set, group);
  // A single line ignores the width and ends at a line feed or the end of the text, but this holds
  // with a font set alone; when counting characters the width still applies.
  const int64_t limit = set != nullptr && (layoutOptions & kRunSingleLine) != 0 ? INT64_MAX : width;
  const bool unicode = text.unicode;

  // Walk until a line feed, the end of the text, or the first character
  // past the limit (the line's first character is always taken).
  int x = 0;
  size_t i = 0;
  size_t end = 0;  // units of the line
  int next = 0;
  bool taken = false;
  while (true) {
    Unit* u = reader.at(i);
    if (u == nullptr) {
      end = i;
      next = reader.cellAfter(i);
      break;
    }
    // The line feed belongs to neither line: this one ends before it and the next starts after it.
    // A hidden line feed does not break.
    if (isLineFeed(*u) && !isHidden(*u)) {
      end = i;
      next = u->cell + u->cells;
      break;
    }
    const int w = advanceAt(*u, x, tab);
    // Units without an advance, such as hidden ones, second halves of pairs and combining marks,
    // cannot end a line and do not count as its first character.
    if (w == 0 && !isTab(*u)) {
      ++i;
      continue;
    }
    // A negative right bearing is ink beyond the advance and must fit too: with a limit of 100, an
    // advance ending at 99 and a bearing of -2 reach 101 and fail. A positive bearing gives no
    // extra room.
    const bool fits =
        x + w <= limit && static_cast<int64_t>(x + w) - rightBearing(set, reader.dc(), *u) <= limit;
    // The first character with a width is taken even when it is too wide. Otherwise the next line
    // would start where this one did and a caller's loop would not end.
    if (!fits && taken) {
      end = i;
      // Stopped inside a word: the word moves to the next line, unless it
      // is the first thing on the line, which then breaks where it stops.
      if (!isBreak(*u, unicode)) {
        size_t wordStart = i;
        while (wordStart > 0 && !isBreak(reader.units()[wordStart - 1], unicode)) --wordStart;
        if (wordStart > 0) end = wordStart;
        next = reader.units()[end].cell;
      } else {
        // Stopped at a blank: the next line starts after the blanks.
        size_t k = i;
        // At width 3 the same text stops at the blank: the line is "red" and the blank is skipped,
        // so the next line starts at cell 4. Hidden units between the blanks are skipped with
        // them.
        while (true) {
          Unit* b = reader.at(k);
          if (b == nullptr || !(isBlank(*b) || (unicode && isTab(*b)) || isHidden(*b))) break;
          ++k;
        }
        Unit* after = reader.at(k);
        // In Unicode text a line feed right after the skipped blanks is used up as well, so the
        // wrap and the line feed do not make an empty line between them. Byte text starts the next
        // line at the line feed.
        if (unicode && after != nullptr && isLineFeed(*after)) {
          next = after->cell + after->cells;
        } else {
          next = reader.cellAfter(k);
        }
      }
      break;
    }
    x += w;
    taken = true;
    ++i;
  }
  if (nextLineStart != nullptr) *nextLineStart = next;

  // Alignment: the free room beside the line's visible part.
  const uint32_t alignment = layoutOptions & kRunAlignMask;
  // Without a real width there is no free room to share out, and the offset stays 0.
  if (xOffset != nullptr && alignment != 0 && width != kNoRunWidth) {
    int visible = 0;
    int lineX = 0;
    int lastRight = 0;
    // The walk repeats the advances because the line may have been cut back to a word's start.
    // Trailing blanks and tabs are left out of the visible part.
    for (size_t k = 0; k < end; ++k) {
      const Unit& u = reader.units()[k];
      const int w = advanceAt(u, lineX, tab);
      lineX += w;
      if (w > 0 && !isBlank(u) && !isTab(u)) {
        visible = lineX;
        lastRight = rightBearing(set, reader.dc(), u);
      }
    }
    // The alignment value works as a count of halves: a width of 100 with 60 visible gives 20 for
    // 1 and 40 for 2. The last character's right bearing is added, so its ink and not its advance
    // meets the edge. A line that is too wide starts at 0.
    const int64_t offset = (static_cast<int64_t>(alignment) * (width + lastRight - visible)) / 2;
    *xOffset = offset > 0 ? static_cast<int>(offset) : 0;
  }
  return 1;
}

uint32_t MeasureRun(DcHandle dc, FontSet* set, const RunText& text, int start, int end,
                    uint32_t layoutOptions, uint32_t measureOptions, int* x) {
  if (x != nullptr) *x = 0;
  if (end < start || text.generator == nullptr) return 0;
  uint32_t flags = 0;
  // Both flags are set when the range does not start at a line's beginning, judged by the cell
  // before it; offset 0 counts as a beginning. Bit 1 survives for an empty range alone, bit 2
  // until a blank, tab or line feed is met, so it reports a range still inside what came before
  // it.
  if (start != 0) {
    uint8_t before[2] = {0, 0};
    if (text.generator->readText(start - 1, before, 1) == 1) {
      const bool lineBreak = before[0] == 4 || before[0] == 5;
      if (!lineBreak || before[1] == kStyleHidden ||
          (before[1] != 0 && (layoutOptions & kRunBreaksAsBlanks) == 0)) {
        flags = 3;
      }
    }
  }
  if (end == start) return flags;
  flags &= ~1u;
  LineReader reader(text, dc, set, start, end, layoutOptions, false, false);
  const int tab = tabWidth(reader, set, groupOf(layoutOptions));
  int position = 0;
  bool first = true;
  int wordX = 0;
  uint32_t wordFlags = flags;
  for (size_t i = 0;; ++i) {
    Unit* u = reader.at(i);
    if (u == nullptr) break;
    if (isHidden(*u)) continue;
    // The line is moved so that the ink of its first visible character begins at 0. PositionFromX
    // and DrawTextRun make the same shift, and the three must agree.
    if (first && u->width > 0) {
      position -= leftBearing(set, reader.dc(), *u);
      first = false;
    }
    if (isBlank(*u) || isTab(*u) || isLineFeed(*u)) flags &= ~2u;
    // What follows a line feed in the range is not measured.
    if (isLineFeed(*u)) break;
    position += advanceAt(*u, position, tab);
    // Remembers where the last word begins. For "red car" counted as a whole, the word start is 4
    // while the full width is 7; without a blank it stays 0.
    if (isBlank(*u) || isTab(*u)) {
      wordX = position;
      wordFlags = flags;
    }
  }
  int result = position;
  if ((measureOptions & kMeasureToWordStart) != 0) {
    result = wordX;
    flags = wordFlags;
  }
  if ((measureOptions & kMeasureAddLeftBearing) != 0) {
    // Looks at the one character that begins at end; four cells hold the longest UTF-8 sequence.
    // If its ink reaches to the left of its origin, the result moves left by as much.
    LineReader atEnd(text, dc, set, end, end + 4, layoutOptions, false, false);
    Unit* u = atEnd.at(0);
    if (u != nullptr && !isLineFeed(*u)) {
      const int a = leftBearing(set, atEnd.dc(), *u);
      if (a < 0) result += a;
    }
  }
  if (x != nullptr) *x = result;
  return flags;
}

void PositionFromX(DcHandle dc, FontSet* set, const RunText& text, int lineStart, int x,
                   uint32_t layoutOptions, int* position, int* link, int* mark) {
  if (position != nullptr) *position = lineStart;
  if (link != nullptr) *link = 0;
  if (mark != nullptr) *mark = 0;
  // The link flag is read from marked text.
  LineReader reader(text, dc, set, lineStart, -1, layoutOptions, false, link != nullptr);
  const int tab = tabWidth(reader, set, groupOf(layoutOptions));
  int left = 0;
  bool first = true;
  // The lowest value, so nothing counts as a nearer character before the first one is passed.
  int previousMiddle = INT_MIN;
  const Unit* found = nullptr;
  int result = lineStart;
  for (size_t i = 0;; ++i) {
    Unit* u = reader.at(i);
    const bool stop = u == nullptr || (isLineFeed(*u) && !isHidden(*u));
    if (stop) {
      result = u != nullptr ? u->cell : reader.cellAfter(i);
      if (result != lineStart && previousMiddle >= x) {
        // The character before lies nearer: the position before it.
        for (size_t k = i; k-- > 0;) {
          const Unit& p = reader.units()[k];
          if (p.width > 0 || isTab(p)) {
            result = p.cell;
            break;
          }
        }
      }
      found = u;
      break;
    }
    // Units without an advance cannot be hit, so a position does not fall on a combining mark or
    // between the two halves of a pair.
    if (isHidden(*u) || (u->width == 0 && !isTab(*u))) continue;
    if (first) {
      left = -leftBearing(set, reader.dc(), *u);
      first = false;
    }
    const int right = left + advanceAt(*u, left, tab);
    // The nearer edge wins: for a character from 10 to 20 an x of 15 gives its own position, and
    // 16 gives that of the next character.
    const int middle = (left + right) / 2;
    if (right >= x && middle >= x) {
      result = u->cell;
      found = u;
      break;
    }
    previousMiddle = middle;
    left = right;
  }
  if (position != nullptr) *position = result;
  // Past the end of the text there is no unit, and link and mark keep the 0 set at the start.
  if (found != nullptr) {
    if (link != nullptr)
      *link = found->attribute != kStyleHidden ? (found->attribute & kStyleLink) : 0;
    if (mark != nullptr)
      *mark = found->attribute != kStyleHidden ? (found->attribute & kStyleWavy) : 0;
  }
}

namespace {

// The x of each unit boundary of a line drawn from 0: edges[i] is the left
// edge of unit i, edges[n] the end.
std::vector<int> unitEdges(std::vector<Unit>& units, int start, int tab) {
  // One more edge than units, so a run [i, j) spans edges[i] to edges[j] even at the end. Hidden
  // units have equal edges. Tab stops are counted from start, as in measuring.
  std::vector<int> edges(units.size() + 1, start);
  int x = start;
  for (size_t i = 0; i < units.size(); ++i) {
    edges[i] = x;
    if (!isHidden(units[i])) x += advanceAt(units[i], x - start, tab);
  }
  edges[units.size()] = x;
  return edges;
}

int firstVisibleBearing(FontSet* set, DcHandle dc, const std::vector<Unit>& units) {
  for (const Unit& u : units) {
    if (!isHidden(u) && u.width > 0) return leftBearing(set, dc, u);
  }
  return 0;
}

// One pass over the units of a line: runs of equal style written on the
// baseline, wavy marks under marked runs on markBackground.
void drawUnits(DrawingSurface* surface, FontSet* set, bool unicode, std::vector<Unit>& units,
               const std::vector<int>& edges, int baseline, bool marks, ColorRef markBackground) {
  // When layout was measured on another DC than the one drawn on, explicit widths are passed
  // along, so characters land where the layout put them and not where the output font would.
  const bool placed = surface->referenceDc != surface->outputDc;
  size_t i = 0;
  while (i < units.size()) {
    const Unit& head = units[i];
    // Tabs and line feeds write nothing; their room is already in the edges.
    if (isHidden(head) || isTab(head) || isLineFeed(head)) {
      ++i;
      continue;
    }
    surface->setStyle(head.attribute, set);
    const int slot = set->styleMap[head.attribute & (kStyleCombinations - 1)];
    size_t j = i;
    // A run shares the font slot and the attribute bits in 0xE3. The bits in 0x1C may differ as
    // long as they lead to the same font, and the first unit's attribute styles the whole run.
    while (j < units.size() && !isHidden(units[j]) && !isTab(units[j]) && !isLineFeed(units[j]) &&
           (units[j].attribute & 0xE3) == (head.attribute & 0xE3) &&
           set->styleMap[units[j].attribute & (kStyleCombinations - 1)] == slot) {
      ++j;
    }
    const int left = edges[i];
    const int right = edges[j];
    std::vector<int> widths;
    if (placed) {
      for (size_t k = i; k < j; ++k) widths.push_back(edges[k + 1] - edges[k]);
    }
    if (unicode) {
      std::u16string run;
      for (size_t k = i; k < j; ++k) run.push_back(units[k].ch);
      surface->writeTextOutW(left, baseline, right, run.data(), static_cast<int>(run.size()),
                             placed ? widths.data() : nullptr);
    } else {
      std::string run;
      for (size_t k = i; k < j; ++k) run.push_back(static_cast<char>(units[k].ch));
      surface->writeTextOut(left, baseline, right, run.data(), static_cast<int>(run.size()),
                            placed ? widths.data() : nullptr);
    }
    if (marks && (head.attribute & kStyleWavy) != 0) {
      WavyMark(surface, left, baseline, right - left, markBackground);
    }
    i = j;
  }
}

// Background pixels of key inside the band (surface coordinates) take
// the colour highlight; other pixels (the text) stay. outside, when given,
// is a polygon (band coordinates) whose pixels stay too.
void recolourBand(DrawingSurface* surface, const Rect& band, ColorRef key, ColorRef highlight,
                  const Point* outside, int outsideCount) {
  // Works by exact colour match through a one-bit mask, so the background must really have been
  // drawn in key. Text pixels, including blended edges of another colour, do not match and stay.
  const int width = band.right - band.left;
  const int height = band.bottom - band.top;
  if (width <= 0 || height <= 0) return;
  const DcHandle dc = surface->outputDc;
  const DcHandle mask = CreateCompatibleDC(dc);
  const GdiHandle bitmap = CreateBitmap(width, height, 1, 1, nullptr, 0);
  const GdiHandle oldBitmap = SelectObject(mask, bitmap);
  const ColorRef oldBack = SetBkColor(dc, key);
  const ColorRef oldText = SetTextColor(dc, 0);
  // Key-coloured pixels become 1 (white) in the mask, the rest 0.
  surface->copyTo(mask, 0, 0, width, height, band.left, band.top, kSrcCopy);
  if (outside != nullptr) {
    // Painting the polygon black clears its mask bits, so those pixels are treated like text. The
    // null pen leaves out the outline.
    const GdiHandle oldBrush = SelectObject(mask, GetStockObject(kBlackBrush));
    const GdiHandle oldPen = SelectObject(mask, GetStockObject(kNullPen));
    Polygon(mask, outside, outsideCount);
    SelectObject(mask, oldPen);
    SelectObject(mask, oldBrush);
  }
  // 1 bits draw in the background colour: key XOR (key XOR highlight).
  SetBkColor(dc, key ^ highlight);
  // Mask bits of 0 draw in the text colour, set to 0 above, and XOR with 0 keeps the pixel. For a
  // white key and a yellow highlight the 1 bits draw blue, and white XOR blue is yellow.
  surface->copyFrom(band.left, band.top, width, height, mask, 0, 0, kSrcInvert);
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
  // The bitmap has to leave the DC before it can be deleted.
  SelectObject(mask, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(mask);
}

ColorRef matchBackground(const FontSet* set, int group) {
  return set->description.backgrounds[group == 0 ? kStyleNormal : kStyleExtraText];
}

GdiHandle wavyPattern() {
  // Made on first use and kept for the life of the program. Each row repeats one byte, so pieces
  // of 256 pixels laid side by side join without a seam. A failed creation leaves 0, which
  // WavyMark checks.
  static GdiHandle pattern = [] {
    constexpr int kWidthBytes = 256 / 8;
    uint8_t bits[3 * kWidthBytes];
    const uint8_t rows[3] = {0xEE, 0x55, 0xBB};
    for (int r = 0; r < 3; ++r) std::fill_n(bits + r * kWidthBytes, kWidthBytes, rows[r]);
    return CreateBitmap(256, 3, 1, 1, bits, sizeof bits);
  }();
  return pattern;
}

}  // namespace

void DrawTextRun(DrawingSurface* surface, FontSet* set, const RunText& text, int start, int end,
                 int selectionStart, int selectionEnd, int x, int y, int group, bool marks) {
  if (surface == nullptr || set == nullptr || end <= start) return;
  surface->resetStyle();
  group = group != 0 ? 1 : 0;
  LineReader reader(text, surface->referenceDc, set, start, end, 0, true, set->linkMarking);
  // A text has no more units than cells, so this index lies past the last one and makes the reader
  // fetch the whole range.
  reader.at(static_cast<size_t>(end - start));  // the whole range
  std::vector<Unit>& units = reader.units();
  if (units.empty()) return;
  const int tab = tabWidth(reader, set, group);
  // Moves the line by the first visible character's bearing, so that its ink starts at x as
  // MeasureRun assumes.
  const int origin = x - firstVisibleBearing(set, reader.dc(), units);
  const std::vector<int> edges = unitEdges(units, origin, tab);
  const int baseline = y + set->words[kWordAscent + group];
  const int lineHeight = FontSet::metric(set, group);

  // A selection outside the range clamps to an empty one and draws as none.
  const int from = std::clamp(selectionStart, start, end);
  const int to = std::clamp(selectionEnd, start, end);
  int bandLeft = 0, bandRight = 0;
  // Takes the edge of the last unit that starts at or before each end of the selection, so an end
  // inside a multibyte character falls back to that character's left edge.
  for (size_t i = 0; i <= units.size(); ++i) {
    const int cell = i < units.size() ? units[i].cell : end;
    if (cell <= from) bandLeft = edges[i];
    if (cell <= to) bandRight = edges[i];
  }
  // A selection of hidden cells alone has no width and is left out.
  const bool selection = from < to && bandLeft < bandRight;
  const uint32_t align = SetTextAlign(surface->outputDc, kTaBaseline);
  // The text is drawn twice: first with the selection band clipped away, then inside the band on
  // the highlight colour. Both passes use the same edges, so a character reaching over the band's
  // side is cut there and changes colour in place.
  if (selection) {
    surface->save();
    surface->excludeClip(bandLeft, y, bandRight, y + lineHeight);
  }
  drawUnits(surface, set, text.unicode, units, edges, baseline, marks,
            set->description.backgrounds[kStyleNormal]);
  if (selection) {
    surface->restore();
    surface->save();
    surface->intersectClip(bandLeft, y, bandRight, y + lineHeight);
    SetBkColor(surface->outputDc, GetSysColor(kColorHighlight));
    surface->opaqueRect(Rect{bandLeft, y, bandRight, y + lineHeight});
    surface->resetStyle();
    // The units are altered for good, so this has to follow the plain pass. Hidden ones are left
    // alone, since the extra bit could make them show.
    for (Unit& u : units) {
      if (!isHidden(u)) u.attribute |= kStyleSelected;
    }
    drawUnits(surface, set, text.unicode, units, edges, baseline, marks,
              GetSysColor(kColorHighlight));
    surface->restore();
    surface->resetStyle();
  }
  SetTextAlign(surface->outputDc, align);
}

void EmitTextRun(const RunText& text, TextSink* sink, int start, int end, int column, int row) {
  if (sink == nullptr || text.generator == nullptr) return;
  int at = start;
  while (at < end) {
    uint8_t cells[2 * kRunChunkCells];
    // Text goes out as it is read, chunk by chunk; a read that yields nothing ends the run early.
    const int read = text.generator->readText(at, cells, std::min(kRunChunkCells, end - at));
    if (read <= 0) return;
    char chars[kRunChunkCells];
    for (int i = 0; i < read; ++i) chars[i] = static_cast<char>(cells[2 * i]);
    ReplaceTextControlCodesA(chars, static_cast<size_t>(read), sink->underscoresAsBlanks, false);
    int i = 0;
    while (i < read) {
      // Hidden cells take no column, so the text on either side of them joins up.
      if (cells[2 * i + 1] == kStyleHidden) {
        ++i;
        continue;
      }
      int j = i;
      while (j < read && cells[2 * j + 1] != kStyleHidden) {
        // A tab becomes a single blank here; there are no tab stops in a sink.
        if (chars[j] == '\t') chars[j] = ' ';
        ++j;
      }
      sink->writeCharacters(column, row, chars + i, j - i, text.unicode);
      if (!text.unicode) {
        column += j - i;
      } else {
        // Characters counted as a character cell shows them.
        const std::u16string wide =
            Utf8ToUtf16(std::string_view(chars + i, static_cast<size_t>(j - i)));
        // The column has to move by characters and not bytes: "é" is two bytes and one column, a
        // pair is one column, and a combining mark adds none.
        for (size_t k = 0; k < wide.size(); ++k) {
          UChar32 c = wide[k];
          if (U16_IS_LEAD(wide[k]) && k + 1 < wide.size() && U16_IS_TRAIL(wide[k + 1])) {
            c = U16_GET_SUPPLEMENTARY(wide[k], wide[k + 1]);
            ++k;
          } else if (U16_IS_SURROGATE(wide[k])) {
            continue;
          }
          if (!isMark(c)) ++column;
        }
      }
      i = j;
    }
    at += read;
  }
}

void DrawHighlight(DrawingSurface* surface, FontSet* set, const RunText& text, int lineStart,
                   int lineEnd, int rangeStart, int rangeEnd, int x, int y, int group) {
  if (surface == nullptr || set == nullptr || surface->notDisplay) return;
  group = group != 0 ? 1 : 0;
  // A range that misses the line becomes empty and draws nothing.
  const int from = std::clamp(rangeStart, lineStart, lineEnd);
  const int to = std::clamp(rangeEnd, lineStart, lineEnd);
  if (from >= to) return;
  const uint32_t options = static_cast<uint32_t>(group) << kRunGroupShift;
  int left = 0, right = 0;
  // Both ends are measured from the line's start, so tabs and the first character's bearing come
  // out as they do when the line is drawn.
  MeasureRun(surface->referenceDc, set, text, lineStart, from, options, 0, &left);
  MeasureRun(surface->referenceDc, set, text, lineStart, to, options, 0, &right);
  const Rect band{x + left, y, x + right, y + FontSet::metric(set, group)};
  const ColorRef background = matchBackground(set, group);
  const bool bright = GetUserInterfaceSetting(kBrightMatchesSetting) != 0;
  // Recolouring finds the background by its exact colour. If the device shows it as another one,
  // nothing would match, so the band is inverted instead, as it is when the setting is off.
  if (!bright || GetNearestColor(surface->outputDc, background) != background) {
    surface->invertRect(band);
    return;
  }
  recolourBand(surface, band, background, HighlightColour(background), nullptr, 0);
}

void DrawOverflowMark(DrawingSurface* surface, FontSet* set, int group, int left, int top,
                      int right, int bottom, int kind) {
  if (surface == nullptr || set == nullptr || surface->notDisplay) return;
  group = group != 0 ? 1 : 0;
  const int height = FontSet::metric(set, group);
  const int dpiX = GetDeviceCaps(surface->outputDc, kLogPixelsX);
  const int dpiY = GetDeviceCaps(surface->outputDc, kLogPixelsY);
  // Corrects for unequal resolutions so the mark looks square: a height of 20 at 600 by 300 dots
  // per inch gives a width of 40.
  const int width = dpiY > 0 ? MulDiv(height, dpiX, dpiY) : height;
  // Bit 0x02 places the mark at the right edge and bit 0x01 at the bottom.
  const int x = (kind & 0x02) != 0 ? right - width : left;
  const int y = (kind & 0x01) != 0 ? bottom - height : top;
  // The corner left out, whose half of the square keeps its pixels.
  const int omitted = kind & 3;  // 0 bottom-right, 1 top-right, 2 bottom-left, 3 top-left
  const Point corners[4] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
  const int cornerOf[4] = {3, 1, 2, 0};
  const int missing = cornerOf[omitted];
  // The omitted corner and its two neighbours (not the opposite corner).
  const int opposite = 3 - missing;
  Point outside[3];
  int n = 0;
  for (int c = 0; c < 4; ++c) {
    if (c != opposite) outside[n++] = corners[c];
  }
  const ColorRef background = matchBackground(set, group);
  recolourBand(surface, Rect{x, y, x + width, y + height}, background, HighlightColour(background),
               outside, 3);
}

void WavyMark(DrawingSurface* surface, int x, int baseline, int width, ColorRef background) {
  const GdiHandle pattern = wavyPattern();
  if (surface == nullptr || pattern == 0 || width <= 0) return;
  const DcHandle dc = surface->outputDc;
  TextMetrics metrics;
  if (!GetTextMetrics(dc, &metrics)) return;
  // The three rows end at the bottom of the descent: with a descent of 5 they are baseline + 2 to
  // baseline + 4. The metrics are those of the font now selected in the output DC, so the mark is
  // drawn after its text.
  const int top = baseline + metrics.descent - 3;
  const DcHandle source = CreateCompatibleDC(dc);
  const GdiHandle old = SelectObject(source, pattern);
  const ColorRef oldText = SetTextColor(dc, Rgb(0, 0, 0));
  const ColorRef oldBack = SetBkColor(dc, Rgb(255, 255, 255));
  const ColorRef colour = WavyMarkColour(background);
  for (int done = 0; done < width; done += 256) {
    const int piece = std::min(256, width - done);
    // The zigzag's pixels black, the rest kept; then the zigzag coloured.
    SetTextColor(dc, Rgb(0, 0, 0));
    SetBkColor(dc, Rgb(255, 255, 255));
    // The pattern's 0 bits take the text colour and its 1 bits the background colour. AND with
    // black and white clears the 0 bits' pixels and keeps the others; OR with the colour and black
    // then fills the cleared ones. The order matters, since OR needs black beneath it to give the
    // exact colour.
    surface->copyFrom(x + done, top, piece, 3, source, 0, 0, kSrcAnd);
    SetTextColor(dc, colour);
    SetBkColor(dc, Rgb(0, 0, 0));
    surface->copyFrom(x + done, top, piece, 3, source, 0, 0, kSrcPaint);
  }
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  SelectObject(source, old);
  DeleteDC(source);
}

ColorRef WavyMarkColour(ColorRef background) {
  const int r = RedOf(background), g = GreenOf(background), b = BlueOf(background);
  // Red would be lost on a strongly red background, so the mark is light yellow there.
  if (r > 160 && g < 128 && b < 128) return Rgb(255, 255, 128);
  // The weights add up to 256, so the sum is a brightness from 0 to 255. White gives 255 and a
  // full red mark; a grey of 128 is not above the limit and gets the lighter red.
  return (77 * r + 150 * g + 29 * b) / 256 > 128 ? Rgb(255, 0, 0) : Rgb(255, 128, 128);
}

ColorRef HighlightColour(ColorRef background) {
  // On equal distances the earlier entry wins, because the comparisons below are strict.
  static constexpr ColorRef kChoices[] = {Rgb(255, 255, 255), Rgb(255, 255, 0), Rgb(0, 255, 192),
                                          Rgb(0, 0, 255),     Rgb(160, 128, 0), Rgb(0, 0, 0)};
  auto distance = [&](ColorRef c) {
    const int dr = RedOf(c) - RedOf(background), dg = GreenOf(c) - GreenOf(background),
              db = BlueOf(c) - BlueOf(background);
    // Differences in blue count a quarter, so colours that differ mainly in blue are taken as
    // close.
    return dr * dr + dg * dg + (db * db) / 4;
  };
  int nearest = 0;
  for (int i = 1; i < 6; ++i) {
    if (distance(kChoices[i]) < distance(kChoices[nearest])) nearest = i;
  }
  // Starts from an entry other than the nearest, or the loop could not replace it.
  int second = nearest == 0 ? 1 : 0;
  for (int i = 0; i < 6; ++i) {
    if (i != nearest && distance(kChoices[i]) < distance(kChoices[second])) second = i;
  }
  // The nearest choice may be the background itself and would not show, so the second nearest is
  // used. White is nearest to white at 0, then to yellow at 16256, so it is highlighted in yellow;
  // black gets blue in the same way.
  return kChoices[second];
}

}  // namespace norvane
