#pragma once
// Growing items of a list layout. The layout's '>' item says which item
// edges (positions 0..N-1, N the face's bottom) move with which growing
// merge items (1..K) and which may not move up (row 0); a growth record
// holds, for one (generator, font set, key), how many lines each growing
// item grew by and the shift of each position worked out from them. The
// key is the available width in pixels, or another value the caller
// chooses.
//
// One process-wide list of records, most recently used first. A record is
// measured once, when it is made, and lives until discard() removes it:
// when its generator or its font set is destroyed.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/FontSet.h"
#include "Engine/storage/shared/FormatBlobItems.h"

namespace norvane::formats {

class Format;
class TextGenerator;

// A growth value not measured yet, and a shift that depends on one.
inline constexpr int32_t kGrowthUnmeasured = 0x7FFFFFFF;
// A cached shift that has not been computed (also "no shift" inside the
// computation).
inline constexpr int32_t kShiftNotComputed = INT32_MIN;
// The position that stands for the face's bottom (N) in calls.
inline constexpr int kFaceBottomPosition = -1;

// Bits of the third merge setting of an 'M' item.
inline constexpr uint16_t kMergeGrows = 0x01;
inline constexpr uint16_t kMergeReachesRight = 0x02;
inline constexpr uint16_t kMergeCollapsesWhenEmpty = 0x04;
inline constexpr uint16_t kMergeFixedHeight = 0x40;
inline constexpr uint16_t kMergeKeepTogether = 0x80;

struct GrowthRecord {
  GrowthRecord* next;
  const TextGenerator* generator;
  const FontSet* fontSet;
  int32_t key;
  const Format* format;
  GrowthTableRef table;  // points into the format's '>' item
  bool dirty;
  int32_t* growth;  // K values, lines
  int32_t* shifts;  // N + 1 cached shifts
};

class GrowthCache {
 public:
  // None when the layout has no growth table or memory runs out. A record
  // of (generator, face, key) is moved to the front and returned; else a
  // new one is made at the front and its growing items are measured on
  // the device at the key's width. trace writes a line for each item
  // measured.
  static GrowthRecord* get(DcHandle device, TextGenerator* generator, FontSet* face, Format* format,
                           int32_t key, bool trace);
  // The lines position p moves by (kFaceBottomPosition: N); 0 above N;
  // kGrowthUnmeasured when it depends on an unmeasured growth.
  static int32_t shift(GrowthRecord* record, int position);
  // Item 1..K grew by lines (negative: shrank); marks the record dirty.
  // Other item numbers are ignored.
  static void setGrowth(GrowthRecord* record, int item, int32_t lines);
  // Frees every record of the generator and of the font set; a null key
  // matches every record.
  static void discard(const TextGenerator* generator, const FontSet* fontSet);

  // Tests.
  static int recordCount();
  // A record for the format without measuring: every growth unmeasured.
  static GrowthRecord* makeUnmeasured(const TextGenerator* generator, const FontSet* face,
                                      const Format* format, int32_t key);
};

// A shift as coordinates take it: 0 for the two marker values.
int32_t UsableShift(int32_t shift);

// Measures the growing items of the record's layout into it (each item's
// growth through setGrowth). The generator's current field changes.
void MeasureGrowingItems(DcHandle device, TextGenerator* generator, FontSet* face,
                         GrowthRecord* record, int32_t availableWidth, bool trace);

}  // namespace norvane::formats
