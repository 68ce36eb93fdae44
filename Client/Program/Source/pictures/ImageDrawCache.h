#pragma once
// The drawing cache: decoded tiles, and copies resampled to the size they
// are drawn at, kept for the pictures drawn on the screen. 100 entries,
// keyed by picture, depth, tile and size (a one-colour tile has no bitmap
// and serves every size); the least recently used entry goes first, and
// entries go while those in use hold 100 MiB or more (five at the least
// stay).
//
// UI thread only.

#include <cstddef>
#include <cstdint>

#include "Platform/core/GlobalMemory.h"

namespace norvane {

class RIMAGE;

struct DrawCacheEntry {
  const RIMAGE* picture = nullptr;  // null: the entry is free
  int depth = 0;
  int tile = 0;  // -1 the preview
  int width = 0;
  int height = 0;
  bool solid = false;  // one colour, palette index colour; no bitmap
  std::uint8_t colour = 0;
  int error = 0;  // the tile's odd decode error (3, 5, 7, 9), or 0
  std::uint32_t stamp = 0;
  std::size_t bytes = 0;
  HGLOBAL memory = nullptr;     // a decoded tile's DIB
  std::uint8_t* dib = nullptr;  // a resampled copy (a large block)
};

class ImageDrawCache {
 public:
  static constexpr int kEntries = 100;
  static constexpr std::size_t kBytesKept = 104857600;
  static constexpr int kEntriesKept = 5;

  static ImageDrawCache& instance();

  // The entry of that key, its stamp renewed; null when there is none.
  DrawCacheEntry* find(const RIMAGE* picture, int depth, int tile, int width, int height);
  // A free entry with a new stamp, the least recently used ones freed as
  // the rules say. The caller fills its key.
  DrawCacheEntry* take();
  void free(DrawCacheEntry* entry);
  // Every entry of the picture (it goes, or its pixels changed).
  void purge(const RIMAGE* picture);
  void clear();

  int usedEntries() const;
  std::size_t usedBytes() const;
  const DrawCacheEntry& entry(int index) const { return entries_[index]; }
  // What the cache was filled with: tiles decoded, copies resampled.
  std::uint32_t decodes() const { return decodes_; }
  std::uint32_t resamples() const { return resamples_; }
  void countDecode() { ++decodes_; }
  void countResample() { ++resamples_; }
  // Tests: the use counter, to see it wrap.
  void setCounter(std::uint32_t counter) { counter_ = counter; }

 private:
  std::uint32_t nextStamp();
  DrawCacheEntry* leastRecentlyUsed();

  DrawCacheEntry entries_[kEntries];
  std::uint32_t counter_ = 0;
  std::uint32_t decodes_ = 0;
  std::uint32_t resamples_ = 0;
};

}  // namespace norvane
