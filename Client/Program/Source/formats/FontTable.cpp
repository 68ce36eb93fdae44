/*
 * Keeps a counted array of fonts that holders refer to by index, so that equal fonts share one
 * entry through its use count. Adding looks for an equal font first, then for a free entry, and
 * only then enlarges the array; releasing clears an entry in place, which leaves the other indices
 * valid until CompressFontList moves entries. The remaining functions turn a stored font into a
 * device font and fold the text metrics of several fonts into one measure.
 */
#include "Client/Program/Source/formats/FontTable.h"

#include <cstring>
#include <string>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

std::string_view faceOf(const StoredFont& font) {
  return std::string_view(font.faceName, strnlen(font.faceName, sizeof font.faceName));
}

// The leading bytes are compared as they are, the face apart from them: its case is ignored, and
// so is anything after its terminator, where faceOf stops.
bool sameFont(const StoredFont& a, const StoredFont& b) {
  return std::memcmp(&a, &b, kStoredFontLookBytes) == 0 &&
         EqualsIgnoringAsciiCase(faceOf(a), faceOf(b));
}

}  // namespace

FontTable* FontTable::create() { return PrivateHeapNew<FontTable>(); }

FontTable* FontTable::copy(const FontTable* other) {
  if (other == nullptr) return create();
  return fromEntries(other->entries_, other->count_);
}

FontTable* FontTable::fromEntries(const FontTableEntry* entries, int count) {
  FontTable* table = create();
  if (table == nullptr || count <= 0) return table;
  // count_ has 16 bits; without the limit, 65536 entries would be recorded as 0.
  if (count > UINT16_MAX) count = UINT16_MAX;
  table->entries_ = static_cast<FontTableEntry*>(PrivateHeapAlloc(sizeof(FontTableEntry) * count));
  if (table->entries_ == nullptr) {
    release(table);
    return nullptr;
  }
  std::memcpy(table->entries_, entries, sizeof(FontTableEntry) * count);
  table->count_ = static_cast<uint16_t>(count);
  return table;
}

void FontTable::release(FontTable* table) {
  if (table == nullptr || --table->refCount_ > 0) return;
  PrivateHeapFree(table->entries_);
  PrivateHeapDelete(table);
}

int FontTable::find(const StoredFont& font) const {
  for (int i = 0; i < count_; ++i) {
    // Free entries are passed over because their zeroed font would otherwise match a request that
    // is all zeros.
    if (entries_[i].useCount != 0 && sameFont(entries_[i].font, font)) return i;
  }
  return -1;
}

// Adds exactly one entry and does not fill it, so add must set both of its fields at once. The old
// array is freed only after the new one exists, which keeps the table intact on failure but ends
// any reference obtained from entry().
bool FontTable::grow() {
  if (count_ == UINT16_MAX) return false;
  auto* entries =
      static_cast<FontTableEntry*>(PrivateHeapAlloc(sizeof(FontTableEntry) * (count_ + 1)));
  if (entries == nullptr) return false;
  if (count_ > 0) std::memcpy(entries, entries_, sizeof(FontTableEntry) * count_);
  PrivateHeapFree(entries_);
  entries_ = entries;
  ++count_;
  return true;
}

int FontTable::add(const StoredFont& font) {
  int index = find(font);
  if (index >= 0) {
    ++entries_[index].useCount;
    return index;
  }
  index = lastFree(this);
  if (index < 0) {
    if (!grow()) return -1;
    index = count_ - 1;
  }
  entries_[index].useCount = 1;
  entries_[index].font = font;
  return index;
}

bool FontTable::addList(const StoredFont* fonts, int16_t* indices) {
  for (int i = 0; i < indices[0]; ++i) {
    const int index = add(fonts[i]);
    if (index < 0) return false;
    indices[i + 1] = static_cast<int16_t>(index);
  }
  return true;
}

void FontTable::releaseEntry(int index) {
  if (index < 0 || index >= count_ || entries_[index].useCount == 0) return;
  // The slot is cleared, not removed: closing the gap would change the indices that other lists
  // hold.
  if (--entries_[index].useCount == 0) std::memset(&entries_[index], 0, sizeof(FontTableEntry));
}

void FontTable::releaseList(const int16_t* indices) {
  if (indices == nullptr) return;
  for (int i = 0; i < indices[0]; ++i) releaseEntry(indices[i + 1]);
}

void FontTable::shiftIndices(int16_t* indices, int from, int by) {
  if (indices == nullptr) return;
  for (int i = 0; i < indices[0]; ++i) {
    if (indices[i + 1] > from) indices[i + 1] = static_cast<int16_t>(indices[i + 1] + by);
  }
}

int FontTable::lastFree(const FontTable* table) {
  if (table == nullptr) return -1;
  for (int i = table->count_ - 1; i >= 0; --i) {
    if (table->entries_[i].useCount == 0) return i;
  }
  return -1;
}

void FontTable::getLogFont(const int16_t* indices, int position, LogFont* out) const {
  // Element 0 is the count, so position p is read from element p + 1. A position outside the list
  // takes the same path as a missing list.
  const int index =
      indices != nullptr && position >= 0 && position < indices[0] ? indices[position + 1] : -1;
  if (index < 0 || index >= count_) {
    *out = LogFont{};
    out->charSet = 0;
    return;
  }
  UnpackLogFont(entries_[index].font, out);
}

void FontTable::dump(const char* label, int number, int useCount, const StoredFont& font) {
  std::string line = std::string(label) + " [" + std::to_string(number) + "] ";
  if (useCount >= 0) line += "UseCount=" + std::to_string(useCount) + " ";
  line += std::string(faceOf(font)) + " ";
  if (font.weight > kFwNormal) line += "bold";
  if (font.italic != 0) line += "italic";
  if (font.underline != 0) line += "underline";
  const int values[] = {font.height,        font.width,        font.escapement,    font.orientation,
                        font.weight,        font.italic,       font.underline,     font.strikeOut,
                        font.charSet,       font.outPrecision, font.clipPrecision, font.quality,
                        font.pitchAndFamily};
  line += "(";
  for (size_t i = 0; i < std::size(values); ++i) {
    if (i > 0) line += ",";
    line += std::to_string(values[i]);
  }
  line += ")";
  TraceLog(1, 0, "%s", line.c_str());
}

void CompressFontList(FontTable* table) {
  // Also stops a null table, for which lastFree gives -1, before it is dereferenced below.
  if (FontTable::lastFree(table) < 0) return;
  const int before = table->count_;
  int used = 0;
  for (int i = 0; i < before; ++i) {
    // used never runs ahead of i, so no unread entry is overwritten. With use counts 0, 1, 1 the
    // entries 1 and 2 move to 0 and 1, and the count becomes 2.
    if (table->entries_[i].useCount != 0) table->entries_[used++] = table->entries_[i];
  }
  table->count_ = static_cast<uint16_t>(used);
  TraceLog(1, 0, "CompressFontList count before=%d after=%d", before, used);
}

GdiHandle ScaleFontToDevice(DcHandle dc, const StoredFont& font, int percent) {
  LogFont log;
  UnpackLogFont(font, &log);
  // A twip is 1/1440 inch: -200 at 96 dpi gives 200 * 96 / 1440 = 13.3, rounded to 13 and then
  // negated again.
  const int height = MulDiv(std::abs(log.height), GetDeviceCaps(dc, kLogPixelsY), 1440);
  log.height = log.height < 0 ? -height : height;
  if (percent != -1) log.height = MulDiv(log.height, percent, 100);
  log.width = 0;
  return CreateFontIndirectCached(log, nullptr);
}

// The percentage runs from the average width (0) to the maximum width (100); widths 8 and 24 at 50
// give 16. Width grows on its own, while ascent and descent are taken along with the height, so
// they always describe one font.
void MeasureFont(DcHandle dc, GdiHandle font, int percent, FontMeasure* measure) {
  const GdiHandle previous = SelectObject(dc, font);
  TextMetrics m;
  if (GetTextMetrics(dc, &m)) {
    const int nominal = m.aveCharWidth + (m.maxCharWidth - m.aveCharWidth) * percent / 100;
    measure->width = std::max(measure->width, nominal);
    if (m.height >= measure->height) {
      measure->height = m.height;
      measure->descent = m.descent;
      measure->ascent = m.ascent;
    }
  }
  // The caller may delete the font next, so it must not stay selected.
  SelectObject(dc, previous);
}

void MeasureFontSet(const FontSetDescription& description, DcHandle dc, FontMeasure* measure) {
  *measure = FontMeasure{};
  for (const StoredFont& stored : description.fonts) {
    const GdiHandle font = ScaleFontToDevice(dc, stored, -1);
    // A font that cannot be made is left out; if all four fail, the measure stays zero.
    if (font == 0) continue;
    MeasureFont(dc, font, description.widthPercentage, measure);
    DeleteFontCached(font);
  }
}

// The lowest of the three bits wins when several are set: 0x06 gives 1, not 2.
int AlignmentCode(uint32_t flags) {
  if (flags & 0x01) return 4;
  if (flags & 0x02) return 1;
  if (flags & 0x04) return 2;
  return 0;
}

}  // namespace norvane
