#pragma once
// The process-wide cache of 50 shared fonts. Every font the client makes
// for drawing comes from here and goes back here: equal requests share one
// font, a font whose use count falls to 0 stays until its entry is wanted
// for another, and the entry unused for longest is the one reused. When all
// 50 fonts are in use a request gets a font made outside the cache, which
// DeleteFontCached deletes. Installs itself as the services' font cache on first use.
//
// REQUIRES: the UI thread; nothing is locked.

#include <cstdint>

#include "Platform/ui/Fonts.h"

namespace norvane {

struct FontCacheEntry {
  bool metricsValid = false;
  GdiHandle font = 0;  // 0: a free entry
  int32_t useCount = 0;
  LogFont logFont;
  TextMetrics metrics;  // on the screen, when metricsValid
  uint64_t lastUse = 0;
};

class FontCache {
 public:
  static constexpr int kEntries = 50;

  // The entry holding the font of the request, its count raised; null when
  // every entry's font is in use or the font cannot be made.
  static FontCacheEntry* acquire(const LogFont& font);
  static void releaseEntry(FontCacheEntry* entry);
  // The entry's text metrics on dc (the screen for 0). Screen and raster
  // display metrics are kept in the entry; printer metrics never are.
  static bool entryMetrics(FontCacheEntry* entry, DcHandle dc, TextMetrics* out);

  // For tests: entry i (0 .. kEntries - 1), and the cache emptied (its
  // fonts deleted) as at the start of the process.
  static const FontCacheEntry& entryAt(int index);
  static void resetForTests();
};

// The font of the request from the cache; entry (may be null) receives the
// cache entry, null for a font made outside the cache. 0 when no font.
GdiHandle CreateFontIndirectCached(const LogFont& font, FontCacheEntry** entry);

}  // namespace norvane
