/*
 * Draws a field's text line by line and converts between text positions and points, taking the
 * line breaks from the one shared LineTable throughout. Drawing goes from the record's status to
 * the background, then to either a hatch or the lines with their highlights, and last to the
 * overflow marks. A line is a pair of neighbouring table entries whose starts bound its text. Both
 * conversions select the field on the generator and leave it selected.
 */
#include "Client/Program/Source/formats/FieldText.h"

#include <algorithm>
#include <vector>

#include "Client/Program/Source/formats/FieldTextSearch.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane::formats {

namespace {

constexpr Status kStatusRecordDeleted{23};
constexpr Status kStatusDataArriving{238};
constexpr uint8_t kItemSingleLine = kItemOneLine;

bool overflowMarksOn() { return GetUserInterfaceSetting(kMarkOverflowTextSetting) != 0; }

int groupOf(const TextGenerator* generator) { return generator->currentField() == 0 ? 1 : 0; }

int32_t textLength(const TextGenerator* generator) {
  TextSource* text = generator->fieldText();
  return text ? text->length() : 0;
}

int32_t labelLength(const TextGenerator* generator) {
  TextSource* text = generator->fieldText();
  return text ? text->prefixLength() : 0;
}

// Takes over the brush and deletes it, so the caller must not use it afterwards.
void fillWith(DrawingSurface* surface, const Rect& rect, GdiHandle brush) {
  surface->fillRect(rect, brush);
  DeleteObject(brush);
}

// The matches of the window's search: of a text search once for the
// field, of a term search line by line.
class Highlights {
 public:
  Highlights(TextGenerator* generator, SearchSpec* spec) : generator_(generator), spec_(spec) {
    // A text match may run over a line break, so matches are found once over the whole field and
    // cut to each line in draw.
    if (IsTextSearch(spec)) textMatches_ = FindTextMatches(generator, spec->conditions[0]);
  }
  void draw(DrawingSurface* surface, FontSet* set, const LineEntry* line, int y, int group) {
    if (!spec_) return;
    const int32_t start = line[0].start, end = line[1].start;
    const std::vector<TextRange> ranges =
        IsTextSearch(spec_) ? textMatches_ : FindTermMatches(generator_, spec_, start, end);
    for (const TextRange& range : ranges) {
      // Ranges are half open. For a line from 10 to 20, a match from 15 to 25 is drawn here as 15
      // to 20, and the next line draws the rest.
      if (range.end <= start || range.start >= end) continue;
      DrawHighlight(surface, set, RunText(generator_), start, end, std::max(range.start, start),
                    std::min(range.end, end), line[0].xOffset, y, group);
    }
  }

 private:
  TextGenerator* generator_;
  SearchSpec* spec_;
  std::vector<TextRange> textMatches_;
};

void drawToSink(const FieldTextDrawing& d) {
  const Rect& r = d.rectangle;
  const int32_t width = r.right == kUnlimitedWidth ? kUnlimitedWidth : r.right - r.left;
  LineTable& table = LineTable::instance();
  for (int32_t row = r.top; row < r.bottom; ++row) {
    const int32_t line = d.firstLine + (row - r.top);
    const LineEntry* entry = table.getLine(line, 0, d.fontSet, d.generator, width);
    if (!entry || entry[0].start == entry[1].start) break;
    EmitTextRun(RunText(d.generator), d.sink, entry[0].start, entry[1].start,
                r.left + entry[0].xOffset, row);
  }
}

}  // namespace

int DrawFieldText(const FieldTextDrawing& d) {
  TextGenerator* generator = d.generator;
  if (!generator) return 0;
  if (!d.surface || !d.fontSet) {
    if (d.sink) drawToSink(d);
    return 0;
  }
  DrawingSurface* surface = d.surface;
  FontSet* set = d.fontSet;
  const Rect& r = d.rectangle;
  const Status status = generator->refreshStatus();
  GdiHandle hatch = 0;
  const ColorRef ink = set->description.textColours[0];
  if (status == kStatusRecordDeleted)
    hatch = CreateHatchBrush(kHsBDiagonal, ink);
  else if (status != kStatusOk && status != kStatusDataArriving && status != kStatusNoRecord)
    hatch = CreateHatchBrush(kHsDiagCross, ink);

  // A hatch brush may already exist here, so it has to be deleted before this early return.
  if (!surface->isRectVisible(r)) {
    if (hatch) DeleteObject(hatch);
    return 0;
  }
  // The background comes before the test for a missing record, so such a record still clears its
  // rectangle.
  if (set->description.backgrounds[0] != format_blob::kNoBackground) {
    const int style = std::clamp(d.colourIndex, 0, 3);
    surface->fillRect(r, static_cast<GdiHandle>(set->words[kWordBrushes + style]));
  }
  if (status == kStatusNoRecord) return 1;
  if (hatch) {
    fillWith(surface, r, hatch);
    return 0;
  }

  SetBkMode(surface->outputDc, kTransparent);
  SetTextAlign(surface->outputDc, kTaBaseline);
  const int group = groupOf(generator);
  const int32_t lineHeight = FontSet::metric(set, group);
  // With a height of zero the loop below would never move down.
  if (lineHeight <= 0) return 0;
  const int32_t width = r.right - r.left;
  LineTable& table = LineTable::instance();
  Highlights highlights(generator, d.search);
  const bool screen = !surface->notDisplay;
  const LayoutItemData* item = generator->currentItem();
  const bool singleLine = d.singleLine || (item && (item->flags() & kItemSingleLine));

  int32_t line = d.firstLine;
  int32_t top = r.top;
  // Stays -1 until a line is drawn, which also keeps the overflow marks away from an empty field.
  int32_t lastTop = -1;
  // Lines above the clip box are passed over (a text cut at its top by a
  // printed label's range or a partial repaint); the first one below it ends the text.
  Rect clip{};
  const bool clipped = surface->getClipBox(&clip) != 0;
  // Draws whole lines only: a rectangle 50 high with lines of 16 gets lines at 0, 16 and 32, and
  // the one at 48 is left out.
  for (; top + lineHeight <= r.bottom; ++line, top += lineHeight) {
    if (!surface->isRectVisible({r.left, top, r.right, top + lineHeight})) {
      // The loop's own step still advances line and top together, so the first visible line keeps
      // its right number.
      if (clipped && top + lineHeight <= clip.top) continue;
      break;
    }
    const LineEntry* entry = table.getLine(line, surface->referenceDc, set, generator, width);
    if (!entry || entry[0].start == entry[1].start) break;
    // Copied so that the spelling check and the drawing do not depend on the table's entry staying
    // as it is.
    const LineEntry shown[2] = {entry[0], entry[1]};
    if (d.spellingChecker != nullptr)
      generator->checkSpelling(d.spellingChecker, shown[0].start, shown[1].start - shown[0].start);
    // Shifts the origin so that x counts from the field's left edge, as the line offsets do. The
    // opposite shift below must follow, or the next line would be displaced.
    surface->offsetOrigin(-r.left, 0, nullptr);
    DrawTextRun(surface, set, RunText(generator), shown[0].start, shown[1].start, d.selectionStart,
                d.selectionEnd, shown[0].xOffset, top, group, d.spellingMarks);
    highlights.draw(surface, set, shown, top, group);
    surface->offsetOrigin(r.left, 0, nullptr);
    lastTop = top;
  }

  // Overflow marks: on the screen, for fields other than the extra text.
  if (!screen || generator->currentField() == 0 || !overflowMarksOn() || lastTop < 0) return 0;
  if (singleLine) {
    // A single line is judged by width, so the whole text is measured, including what lies beyond
    // the drawn line.
    int wide = 0;
    MeasureRun(surface->referenceDc, set, RunText(generator), 0, textLength(generator),
               LineLayoutOptions(generator), 0, &wide);
    if (wide > width)
      DrawOverflowMark(surface, set, group, r.left, r.top, r.right, r.top + lineHeight, 2);
  } else if (top + lineHeight > r.bottom) {
    // The loop ended for lack of room, so line is the first one not drawn. The last drawn line is
    // marked if that one holds text.
    const LineEntry* next = table.getLine(line, surface->referenceDc, set, generator, width);
    if (next && next[0].start != next[1].start)
      DrawOverflowMark(surface, set, group, r.left, lastTop, r.right, lastTop + lineHeight, 1);
  }
  return 0;
}

Point PositionToPoint(const PositionToPointRequest& q) {
  TextGenerator* generator = q.generator;
  if (!generator) return {0, 0};
  generator->selectField(q.field);
  if (generator->isFieldPending(generator->format(), q.field)) return {0, 0};
  int32_t position = q.position;
  // Table positions include the label: with a label of 8, position 3 of the data becomes 11.
  if (!(q.options & kPointPositionHasLabel)) position += labelLength(generator);
  const int32_t lineHeight = FontSet::metric(q.fontSet, groupOf(generator));
  LineTable& table = LineTable::instance();
  // The search starts at the table's guess and moves down until the position lies before the
  // line's end or the lines run out.
  int32_t line = table.lineOfPosition(q.device, q.fontSet, generator, q.width, position);
  const LineEntry* entry = nullptr;
  for (;; ++line) {
    entry = table.getLine(line, q.device, q.fontSet, generator, q.width);
    if (!entry) return {0, 0};
    if (position < entry[1].start || line >= table.endLine()) break;
  }
  if (line >= table.endLine() && line > 0) {
    // Past the last line: the end of the text ends the last line.
    entry = table.getLine(--line, q.device, q.fontSet, generator, q.width);
  }
  LineEntry current[2] = {entry[0], entry[1]};
  const RunText text(generator);
  const uint32_t layout = LineLayoutOptions(generator);
  const uint32_t measure = q.options & kPointMeasureOptions;
  if (position == current[0].start && line > 0 &&
      (q.options & (kPointEndOfLineOnFlag1 | kPointEndOfLineOnFlag2))) {
    const LineEntry* previous = table.getLine(line - 1, q.device, q.fontSet, generator, q.width);
    int x = 0;
    const uint32_t flags =
        MeasureRun(q.device, q.fontSet, text, previous[0].start, position, layout, measure, &x);
    const bool empty = current[0].start == current[1].start;
    if (((q.options & kPointEndOfLineOnFlag1) && ((flags & 1) || empty)) ||
        ((q.options & kPointEndOfLineOnFlag2) && (flags & 2)))
      return {x + previous[0].xOffset, (line - 1) * lineHeight};
  }
  int x = 0;
  MeasureRun(q.device, q.fontSet, text, current[0].start, position, layout, measure, &x);
  return {x + current[0].xOffset, line * lineHeight};
}

int32_t PointToPosition(DcHandle device, FontSet* set, TextGenerator* generator, Point point,
                        int field, int32_t width, int* link, int* mark) {
  if (!generator) return -1;
  generator->selectField(field);
  if (generator->isFieldPending(generator->format(), field)) return -1;
  const int32_t lineHeight = FontSet::metric(set, groupOf(generator));
  if (lineHeight <= 0) return -1;
  LineTable& table = LineTable::instance();
  int32_t line = std::max(point.y / lineHeight, 0);
  const LineEntry* entry = table.getLine(line, device, set, generator, width);
  if (!entry) return -1;
  // endLine is one past the last line, so a point below the text is taken to the last line.
  if (line >= table.endLine() && line > 0) {
    line = table.endLine() - 1;
    entry = table.getLine(line, device, set, generator, width);
  }
  const LineEntry current[2] = {entry[0], entry[1]};
  int position = current[0].start;
  PositionFromX(device, set, RunText(generator), current[0].start, point.x - current[0].xOffset,
                LineLayoutOptions(generator), &position, link, mark);
  // Keeps a point far to the right from giving a position beyond this line.
  position = std::min(position, current[1].start);
  // Back to counting from the data: with a label of 8, position 5 becomes -3 and is reported as
  // -1.
  position -= labelLength(generator);
  return position < 0 ? -1 : position;
}

}  // namespace norvane::formats
