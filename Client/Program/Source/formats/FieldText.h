#pragma once
// A field's (or merge item's) text drawn into its rectangle line by line
// from the line table, with the record's state shown as a hatch, overflow
// marks on the screen and the window's search matches highlighted; text
// positions mapped to points and back.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/TextRuns.h"

namespace norvane {
class AttributedText;
class SearchSpec;
}  // namespace norvane

namespace norvane::formats {

class TextGenerator;

// Check as you type: each run of the edited field's own text that is laid
// out is handed over before it is drawn (cells of its value, without the
// format's lead text), so that its dubious words' marks are there to draw.
class SpellingRangeChecker {
 public:
  virtual void checkRange(AttributedText* text, std::int32_t start, std::int32_t count) = 0;

 protected:
  ~SpellingRangeChecker() = default;
};

// What DrawFieldText draws. Without a surface and font set the lines go
// to the text sink, the rectangle then counting columns and lines.
struct FieldTextDrawing {
  DrawingSurface* surface = nullptr;
  Rect rectangle;
  int32_t firstLine = 0;
  FontSet* fontSet = nullptr;
  TextGenerator* generator = nullptr;
  int colourIndex = 0;  // the style whose background brush fills the rectangle
  int32_t selectionStart = 0;
  int32_t selectionEnd = 0;
  SearchSpec* search = nullptr;  // matches to highlight, or none
  TextSink* sink = nullptr;
  bool spellingMarks = false;                       // the wavy marks of misspelt words
  SpellingRangeChecker* spellingChecker = nullptr;  // checks the runs drawn
  bool singleLine = false;
};

// By the generator's record status: a deleted record (23) fills the
// rectangle with a back-diagonal hatch, other errors (but 238, data
// arriving) with a diagonal cross hatch; a missing record (44) fills the
// background only and gives 1. Otherwise the lines are drawn; 0.
int DrawFieldText(const FieldTextDrawing& drawing);

// Options of PositionToPoint.
inline constexpr uint32_t kPointEndOfLineOnFlag1 = 0x01;
inline constexpr uint32_t kPointEndOfLineOnFlag2 = 0x02;
inline constexpr uint32_t kPointPositionHasLabel = 0x08;
inline constexpr uint32_t kPointMeasureOptions = kMeasureToWordStart | kMeasureAddLeftBearing;

struct PositionToPointRequest {
  DcHandle device = 0;
  FontSet* fontSet = nullptr;
  TextGenerator* generator = nullptr;
  int field = 0;
  int32_t width = 0;
  int32_t position = 0;
  uint32_t options = 0;
};
// The point of a text position of the field: x from its line's start plus
// the line's offset, y the line's top. (0, 0) while the field's data has
// not arrived.
Point PositionToPoint(const PositionToPointRequest& request);

// The text position under a point of the field, its label's length taken
// off; -1 while the field's data has not arrived or when the point lies
// in the label. link and mark (may be null) receive the link and mark
// flags of the character found.
int32_t PointToPosition(DcHandle device, FontSet* set, TextGenerator* generator, Point point,
                        int field, int32_t width, int* link, int* mark);

}  // namespace norvane::formats
