// A record as lines for the printed page (RecordLines.h).

#include "Client/Program/Source/formats/RecordLines.h"

#include <algorithm>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/FieldText.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"

namespace norvane::formats {

namespace {

// A printed record wants all of its fields.
Status completeRecordData(const RecordDataWait& wait) {
  // With a request, all fields are wanted and the missing ones sent for before the wait. Any
  // result but kStatusOk, a hand-over included, means the data cannot be used yet and the caller
  // has to return it.
  if (!wait.request) return kStatusOk;
  wait.request->wantAll();
  (void)wait.request->requestMissing();
  return WaitOrDeferConversation(wait.request, wait.holder, wait.callback, wait.user, wait.flags);
}

}  // namespace

int32_t RecordLineHeight(const FontSet* set) { return FaceMetricsOf(set).lineHeight; }

int32_t ExtraTextLineHeight(const FontSet* set) {
  // A null set, or one whose height is zero or negative, falls back to the face's line height.
  const int32_t own = set ? set->words[kWordLineHeight + 1] : 0;
  return own > 0 ? own : RecordLineHeight(set);
}

Status MeasureRecordLines(DcHandle device, int32_t width, FontSet* set, TextGenerator* generator,
                          bool omitBlankLines, int32_t* mainLines, int32_t* extraLines,
                          const RecordDataWait& wait) {
  *mainLines = 0;
  *extraLines = 0;
  if (!generator) return kStatusOk;
  // Both counts are already 0 at this point, so a caller never reads stale numbers after an early
  // return.
  const Status status = completeRecordData(wait);
  if (status != kStatusOk) return status;
  MeasureFace(device, width, set, generator, omitBlankLines, mainLines, extraLines);
  return kStatusOk;
}

Status DrawRecordLines(const RecordLinesDrawing& d) {
  if (d.together) *d.together = 1;
  if (!d.generator || !d.surface || d.lines <= 0) return kStatusOk;
  const Status status = completeRecordData(d.wait);
  if (status != kStatusOk) return status;
  const int32_t lineHeight = RecordLineHeight(d.fontSet);
  const int32_t extraHeight = ExtraTextLineHeight(d.fontSet);
  const int32_t width = d.rectangle.right - d.rectangle.left;
  const int32_t end = d.firstLine + d.lines;
  int32_t y = d.rectangle.top;
  if (d.firstLine < d.mainLines) {
    const int32_t shown = std::min(end, d.mainLines) - d.firstLine;
    d.surface->save();
    d.surface->intersectClip(d.rectangle.left, y, d.rectangle.right, y + shown * lineHeight);
    RecordFaceDrawing face;
    face.surface = d.surface;
    face.x = d.rectangle.left;
    // The whole face is drawn, moved up so that firstLine falls on the rectangle's top; the clip
    // hides the lines before and after the range.
    face.y = y - d.firstLine * lineHeight;
    face.flags = d.flags;
    face.fontSet = d.fontSet;
    face.generator = d.generator;
    face.availableWidth = width;
    face.request = d.wait.request;
    DrawRecordFace(face);
    d.surface->restore();
    y += shown * lineHeight;
  }
  if (end > d.mainLines) {
    const int32_t first = std::max(d.firstLine, d.mainLines);
    // The extra text is read as the generator's field 0, so that field has to be selected before
    // DrawFieldText runs.
    d.generator->selectField(0);
    FieldTextDrawing text;
    text.surface = d.surface;
    text.rectangle = {d.rectangle.left, y, d.rectangle.right, y + (end - first) * extraHeight};
    text.firstLine = first - d.mainLines;
    text.fontSet = d.fontSet;
    text.generator = d.generator;
    d.surface->save();
    d.surface->intersectClip(text.rectangle.left, text.rectangle.top, text.rectangle.right,
                             text.rectangle.bottom);
    DrawFieldText(text);
    d.surface->restore();
  }
  if (d.together && d.firstLine < d.mainLines)
    *d.together = std::min(LinesTogether(d.surface->referenceDc, width, d.fontSet, d.generator,
                                         d.firstLine, d.mainLines),
                           d.mainLines - d.firstLine);
  return kStatusOk;
}

}  // namespace norvane::formats
