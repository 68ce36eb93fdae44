#pragma once
// Styled field text as cells (a character byte and its StyleAttribute
// byte): lines broken for a width, ranges measured, the position under an
// x, ranges drawn with their styles, selection, links and wavy marks,
// ranges written to a character-cell sink, and the screen's search-match
// highlight and overflow mark. Text is Windows-1252 bytes or, for Unicode
// databases, UTF-8 bytes; positions are always cell positions. Widths are
// measured on the reference DC (the layout device). Without a DC the same
// routines count characters (one each, tab stops every 8), for text
// output in character cells. Hidden cells (attribute 255) take no room.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/seams/FormatServices.h"

namespace norvane {

namespace formats {
class TextGenerator;
}

// The cells a run is read from, and whether their characters are UTF-8.
struct RunText {
  ::norvane::TextGenerator* generator = nullptr;
  bool unicode = false;
  RunText(::norvane::TextGenerator* source, bool isUnicode)
      : generator(source), unicode(isUnicode) {}
  // The generator's current item, in the generator's text kind.
  RunText(formats::TextGenerator* source);  // NOLINT: converts on purpose
};

// Text is read at most this many cells at a time.
inline constexpr int kRunChunkCells = 132;

// Layout options (from the text run layout of a line table).
inline constexpr uint32_t kRunAlignMask = 0x03;  // 0 left, 1 centre, 2 right
inline constexpr uint32_t kRunBreaksAsBlanks = 0x08;
inline constexpr uint32_t kRunSingleLine = 0x20;
inline constexpr int kRunGroupShift = 8;  // bits 8-15: 0 fields, 1 extra text
// Measure options.
inline constexpr uint32_t kMeasureToWordStart = 0x04;
inline constexpr uint32_t kMeasureAddLeftBearing = 0x10;
// Width meaning no width: no wrapping, no alignment.
inline constexpr int kNoRunWidth = 0x7FFFFFFF;

// The next tab stop at least 1/16 of a tab after x.
uint32_t NextTabStop(uint32_t x, uint32_t tabWidth);

// Breaks the line starting at lineStart for width (set may be null; dc 0
// counts characters). 1 with the next line's start and the alignment's x
// offset, 0 at the end of the text.
int BreakLine(const RunText& text, DcHandle dc, FontSet* set, int lineStart, int width,
              uint32_t layoutOptions, int* nextLineStart, int* xOffset);

// The x reached by the cells [start, end) of a line; returns the flags
// (bit 0: the start continues a line; bit 1: no word delimiter yet).
uint32_t MeasureRun(DcHandle dc, FontSet* set, const RunText& text, int start, int end,
                    uint32_t layoutOptions, uint32_t measureOptions, int* x);

// The cell position under x on the line starting at lineStart; link
// and mark (may be null) receive bits 0x20 and 0x80 of its attribute.
void PositionFromX(DcHandle dc, FontSet* set, const RunText& text, int lineStart, int x,
                   uint32_t layoutOptions, int* position, int* link, int* mark);

// Draws the cells [start, end) of one line with their left edge at x and
// the line's top at y in font group group; the selection [selectionStart,
// selectionEnd) in highlight colours; marks: wavy underlines.
void DrawTextRun(DrawingSurface* surface, FontSet* set, const RunText& text, int start, int end,
                 int selectionStart, int selectionEnd, int x, int y, int group, bool marks);

// A writer of character cells.
class TextSink {
 public:
  // count characters (bytes of UTF-8 when unicode) at column and row.
  virtual void writeCharacters(int column, int row, const char* text, int count, bool unicode) = 0;
  bool underscoresAsBlanks = false;

 protected:
  ~TextSink() = default;
};
// Writes the cells [start, end) at column and row.
void EmitTextRun(const RunText& text, TextSink* sink, int start, int end, int column, int row);

// Search-match highlight of [rangeStart, rangeEnd) on the line [lineStart,
// lineEnd) drawn at x, y; display surfaces only.
void DrawHighlight(DrawingSurface* surface, FontSet* set, const RunText& text, int lineStart,
                   int lineEnd, int rangeStart, int rangeEnd, int x, int y, int group);
// Overflow triangle of kind (bit 0 bottom, bit 1 right) in the rectangle.
void DrawOverflowMark(DrawingSurface* surface, FontSet* set, int group, int left, int top,
                      int right, int bottom, int kind);

// Wavy underline of width pixels under the baseline, coloured against
// background.
void WavyMark(DrawingSurface* surface, int x, int baseline, int width, ColorRef background);
ColorRef WavyMarkColour(ColorRef background);
// The highlight colour of a search match on background.
ColorRef HighlightColour(ColorRef background);

}  // namespace norvane
