/*
 * Keeps a fixed table of fonts with use counts and hands the same handle to equal requests. A
 * request goes through acquire, which looks for an equal font, then a free entry, then the unused
 * entry acquired longest ago; CreateFontIndirectCached falls back to a font outside the table. A
 * release through the services has just the handle, so the table is searched to tell a cached
 * font, whose count falls, from an outside one, which is deleted.
 */
#include "Client/Program/Source/formats/FontCache.h"

#include <cstring>

#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

FontCacheEntry g_entries[FontCache::kEntries];
// Raised at each successful acquire: an order of use, not a time.
uint64_t g_useClock = 0;

// Equal over the numbers and flags and the face up to its terminator,
// byte for byte (faces differing in case are different fonts here).
bool sameRequest(const LogFont& a, const LogFont& b) {
  if (a.height != b.height || a.width != b.width || a.escapement != b.escapement ||
      a.orientation != b.orientation || a.weight != b.weight || a.italic != b.italic ||
      a.underline != b.underline || a.strikeOut != b.strikeOut || a.charSet != b.charSet ||
      a.outPrecision != b.outPrecision || a.clipPrecision != b.clipPrecision ||
      a.quality != b.quality || a.pitchAndFamily != b.pitchAndFamily) {
    return false;
  }
  // What follows the terminator is ignored; a face that fills the array without one is compared in
  // full.
  for (size_t i = 0; i < std::size(a.faceName); ++i) {
    if (a.faceName[i] != b.faceName[i]) return false;
    if (a.faceName[i] == 0) return true;
  }
  return true;
}

GdiHandle makeFont(const LogFont& font) { return CreateFontIndirect(font); }

void deleteFont(GdiHandle font) {
  if (font != 0) DeleteObject(font);
}

// Handle 0 is turned away first, since free entries hold 0 and would match it.
FontCacheEntry* entryOfFont(GdiHandle font) {
  if (font == 0) return nullptr;
  for (FontCacheEntry& entry : g_entries) {
    if (entry.font == font) return &entry;
  }
  return nullptr;
}

GdiHandle createForServices(const LogFont& font) { return CreateFontIndirectCached(font, nullptr); }

int releaseForServices(GdiHandle font) {
  FontCacheEntry* entry = entryOfFont(font);
  if (entry != nullptr) {
    FontCache::releaseEntry(entry);
    return 1;
  }
  // Made outside the cache when every entry was in use.
  deleteFont(font);
  return 1;
}

constexpr FontCacheFunctions kCacheFunctions = {createForServices, releaseForServices};

void installOnce() {
  // A static local is initialised once, so later calls install nothing.
  static const bool installed = [] {
    InstallFontCache(&kCacheFunctions);
    return true;
  }();
  (void)installed;
}

}  // namespace

FontCacheEntry* FontCache::acquire(const LogFont& font) {
  installOnce();
  FontCacheEntry* chosen = nullptr;
  for (FontCacheEntry& entry : g_entries) {
    // A failed request leaves its logFont in an entry with font 0, so the font is checked as well.
    if (entry.font != 0 && sameRequest(entry.logFont, font)) {
      chosen = &entry;
      break;
    }
  }
  if (chosen == nullptr) {
    for (FontCacheEntry& entry : g_entries) {
      if (entry.font == 0) {
        chosen = &entry;
        break;
      }
    }
    if (chosen == nullptr) {
      for (FontCacheEntry& entry : g_entries) {
        // lastUse is set when a font is acquired, not when it is released: an entry acquired 4th
        // goes before one acquired 51st, whichever was released first.
        if (entry.useCount <= 0 && (chosen == nullptr || entry.lastUse < chosen->lastUse)) {
          chosen = &entry;
        }
      }
      if (chosen == nullptr) return nullptr;
      deleteFont(chosen->font);
    }
    chosen->font = makeFont(font);
    chosen->logFont = font;
    // The count starts at 0 because the shared step below raises it for new and found fonts alike.
    // The old metrics belonged to the font just replaced.
    chosen->useCount = 0;
    chosen->metricsValid = false;
    // A font that could not be made leaves the entry free.
    if (chosen->font == 0) return nullptr;
  }
  ++chosen->useCount;
  chosen->lastUse = ++g_useClock;
  return chosen;
}

// The font stays for later requests; a release too many leaves the count at 0.
void FontCache::releaseEntry(FontCacheEntry* entry) {
  if (entry != nullptr && entry->useCount > 0) --entry->useCount;
}

bool FontCache::entryMetrics(FontCacheEntry* entry, DcHandle dc, TextMetrics* out) {
  if (entry == nullptr || entry->font == 0 || out == nullptr) return false;
  const bool display = dc == 0 || GetDeviceCaps(dc, kTechnology) == kDtRasDisplay;
  if (display && entry->metricsValid) {
    *out = entry->metrics;
    return true;
  }
  const DcHandle target = dc != 0 ? dc : CreateScreenDc();
  // The previous font is selected again, so a caller's device comes back unchanged.
  const GdiHandle previous = SelectObject(target, entry->font);
  const bool read = GetTextMetricsCapped(target, out) != 0;
  SelectObject(target, previous);
  if (dc == 0) DeleteDC(target);
  if (read && display) {
    entry->metrics = *out;
    entry->metricsValid = true;
  }
  return read;
}

const FontCacheEntry& FontCache::entryAt(int index) { return g_entries[index]; }

// Deletes fonts still in use too, so handles and counts from before are void.
void FontCache::resetForTests() {
  for (FontCacheEntry& entry : g_entries) {
    deleteFont(entry.font);
    entry = FontCacheEntry{};
  }
  g_useClock = 0;
}

GdiHandle CreateFontIndirectCached(const LogFont& font, FontCacheEntry** entry) {
  FontCacheEntry* cached = FontCache::acquire(font);
  // Null here can also mean that acquire could not make the font; the request is then tried once
  // more below.
  if (entry != nullptr) *entry = cached;
  if (cached != nullptr) return cached->font;
  // Every entry is in use: a font of its own, deleted at its release.
  installOnce();
  return makeFont(font);
}

}  // namespace norvane
