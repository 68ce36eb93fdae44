#pragma once
// The lines of the field text last laid out. Breaking a line is the costly
// step of drawing, measuring, caret placement and scrolling, so one
// process-wide table keeps every line computed for the current (generator,
// font set, field, width, generation): each entry holds a line's start
// position (a cell position of the field text) and its x offset, and a
// line ends where the next begins. Any key change discards the table.
//
// When its array cannot grow the table thins itself instead of failing:
// it keeps every second entry and doubles its stride (entry i then
// describes line i * stride), and lines between stored ones are broken
// again from the nearest stored line when asked for.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/FontSet.h"

namespace norvane::formats {

class TextGenerator;

struct LineEntry {
  int32_t start = 0;    // position of the line's first cell
  int32_t xOffset = 0;  // horizontal start of the line in pixels
};

inline constexpr int32_t kNoEndLine = 0x7FFFFFFF;
inline constexpr int32_t kUnlimitedWidth = 0x7FFFFFFF;
inline constexpr int kInlineLines = 10;

// Layout options of a field's lines: the item flags in the low byte
// (0x20 single line), bit 8 for field 0 (the extra-text font group).
inline constexpr uint32_t kLayoutExtraTextGroup = 0x100;
uint32_t LineLayoutOptions(const TextGenerator* generator);

// Breaks the line that starts at lineStart: writes the next line's start
// and this line's x offset; 1 when the line has text, 0 at the end of the
// text. The styled-text line breaker is the one installed by default.
using LineBreakFunction = int (*)(TextGenerator* generator, DcHandle dc, FontSet* set,
                                  int32_t lineStart, int32_t width, uint32_t options,
                                  int32_t* nextStart, int32_t* xOffset);
// Null puts the styled-text breaker back.
void SetLineBreakFunction(LineBreakFunction breaker);

class LineTable {
 public:
  // The one table.
  static LineTable& instance();

  // Resets the table when a key differs from the stored one.
  void bind(DcHandle device, FontSet* set, TextGenerator* generator, int32_t width);
  // The entry of line i followed by the next line's entry (its end); null
  // without a generator or when its field has no item. A line at or past
  // the end is an empty line at the text's end.
  const LineEntry* getLine(int32_t line, DcHandle device, FontSet* set, TextGenerator* generator,
                           int32_t width);
  // The last computed line (a multiple of the stride) that starts at or
  // before the position; 0 when no line is computed.
  int32_t lineOfPosition(DcHandle device, FontSet* set, TextGenerator* generator, int32_t width,
                         int32_t position);
  // For the table's field: forgets every line from the one before the
  // line holding the position and returns that line's index; for any
  // other field returns the field number unchanged.
  int32_t invalidateFrom(int field, int32_t position);
  void reset();
  // Tests: reset, and the grown array given back for the inline one.
  void resetToInline();
  // A generator or font set being destroyed lets go of the table.
  void forget(const TextGenerator* generator, const FontSet* set);

  int32_t stride() const { return stride_; }
  int32_t capacity() const { return capacity_; }
  int32_t computed() const { return computed_; }
  int32_t endLine() const { return endLine_; }
  int32_t endPosition() const { return endPosition_; }
  // Lines broken since the table was made (tests count the work done).
  int64_t breaks() const { return breaks_; }

 private:
  LineTable();
  bool makeRoom(int32_t line);
  void thin();
  const LineEntry* breakTo(int32_t line, DcHandle device, FontSet* set, TextGenerator* generator,
                           int32_t width);
  const LineEntry* emptyLine();
  int breakOne(TextGenerator* generator, DcHandle device, FontSet* set, int32_t start,
               int32_t width, LineEntry* line, LineEntry* next);

  LineEntry inline_[kInlineLines + 1];
  LineEntry* entries_;
  int32_t capacity_ = kInlineLines;
  int32_t stride_ = 1;
  int32_t computed_ = 0;
  int32_t endLine_ = kNoEndLine;
  int32_t endPosition_ = 0;
  LineEntry scratch_[2];
  int64_t breaks_ = 0;
  // Keys.
  const TextGenerator* generator_ = nullptr;
  const FontSet* fontSet_ = nullptr;
  bool deviceGiven_ = false;
  int field_ = -1;
  int32_t width_ = 0;
  int32_t generation_ = 0;
  uint32_t serial_ = 0;
};

// What CountLines counts: the current field of the generator at width
// right - left (unlimited without a font set and a right of
// kUnlimitedWidth), from max(first line, 0) until the text ends or the
// count reaches maximum (compared unsigned: -1 has no limit). With first
// line 0 or above, counting also stops after a line that ends with a line
// break: the lines of one paragraph.
struct LineCountRequest {
  DcHandle device = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  FontSet* fontSet = nullptr;
  TextGenerator* generator = nullptr;
  int32_t firstLine = -1;
  int32_t maximum = -1;
};
int32_t CountLines(const LineCountRequest& request);

}  // namespace norvane::formats
