#include "Client/Program/Source/formats/TextRuns.h"

#include "Client/Program/Source/formats/TextGenerator.h"

namespace norvane {

RunText::RunText(formats::TextGenerator* source)
    : generator(source), unicode(source != nullptr && source->unicode()) {}

uint32_t NextTabStop(uint32_t x, uint32_t tabWidth) {
  if (tabWidth == 0) return x;
  return tabWidth * ((x + tabWidth / 16) / tabWidth + 1);
}

int BreakLine(const RunText&, DcHandle, FontSet*, int, int, uint32_t, int* next, int* xOffset) {
  if (next) *next = 0;
  if (xOffset) *xOffset = 0;
  return 0;
}
uint32_t MeasureRun(DcHandle, FontSet*, const RunText&, int, int, uint32_t, uint32_t, int* x) {
  if (x) *x = 0;
  return 0;
}
void PositionFromX(DcHandle, FontSet*, const RunText&, int lineStart, int, uint32_t, int* position,
                   int* link, int* mark) {
  if (position) *position = lineStart;
  if (link) *link = 0;
  if (mark) *mark = 0;
}
void DrawTextRun(DrawingSurface*, FontSet*, const RunText&, int, int, int, int, int, int, int,
                 bool) {}
void EmitTextRun(const RunText&, TextSink*, int, int, int, int) {}
void DrawHighlight(DrawingSurface*, FontSet*, const RunText&, int, int, int, int, int, int, int) {}
void DrawOverflowMark(DrawingSurface*, FontSet*, int, int, int, int, int, int) {}
void WavyMark(DrawingSurface*, int, int, int, ColorRef) {}
ColorRef WavyMarkColour(ColorRef) { return 0; }
ColorRef HighlightColour(ColorRef) { return 0; }
void InstallBrightMatchesQuery(BrightMatchesQuery) {}

}  // namespace norvane
