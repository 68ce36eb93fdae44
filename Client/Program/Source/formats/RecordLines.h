#pragma once
// A record as lines for the printed page: measured at a label's width
// (the face's lines, growth included, then the lines of its extra text)
// and drawn a range of lines at a time into a rectangle, so a record can
// be split across labels. Both first complete the record's data request,
// waiting for it or handing it over to a holder whose callback reports
// the completion.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {
class RRECREQUEST;
}

namespace norvane::formats {

class TextGenerator;

// How the record's data is completed before measuring or drawing.
struct RecordDataWait {
  RRECREQUEST* request = nullptr;  // none: the data counts as present
  DeferredConversation* holder = nullptr;
  ConvCallback callback = nullptr;
  void* user = nullptr;
  uint32_t flags = 0;  // kWaitDefer: hand the request over, else wait
};

// The record's main lines (the face with growth; with omitBlankLines only
// as far as anything on it reaches) and the lines of its extra text at
// width. 0, 238 when the data was handed over, or the wait's failure.
Status MeasureRecordLines(DcHandle device, int32_t width, FontSet* set, TextGenerator* generator,
                          bool omitBlankLines, int32_t* mainLines, int32_t* extraLines,
                          const RecordDataWait& wait);

struct RecordLinesDrawing {
  DrawingSurface* surface = nullptr;
  Rect rectangle;  // the lines' place: its top takes firstLine
  FontSet* fontSet = nullptr;
  TextGenerator* generator = nullptr;
  int32_t mainLines = 0;  // as measured; the extra text's lines follow them
  int32_t firstLine = 0;
  int32_t lines = 0;
  int32_t* together = nullptr;  // out: the lines from firstLine that belong together
  uint32_t flags = 0;           // face flags
  RecordDataWait wait;
};

// Draws lines [firstLine, firstLine + lines) clipped to their place: the
// face's with its line height, the extra text's with the extra line height.
// 0, 238 when the data was handed over, or the wait's failure.
Status DrawRecordLines(const RecordLinesDrawing& drawing);

// The line heights a record is printed with: the face's and the extra
// text's (the face's when the set gives none).
int32_t RecordLineHeight(const FontSet* set);
int32_t ExtraTextLineHeight(const FontSet* set);

}  // namespace norvane::formats
