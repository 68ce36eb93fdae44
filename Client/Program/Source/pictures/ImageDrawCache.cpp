/*
 * Keeps drawing results in a fixed array and picks the entry to drop by comparing use stamps. A
 * caller tries find first; on a miss it calls take, which frees old entries as needed and returns
 * a slot, and then fills in the key. An entry counts as used only once its picture is set, so two
 * calls of take with no key filled in between return the same slot.
 */
#include "Client/Program/Source/pictures/ImageDrawCache.h"

#include "Client/Program/Source/pictures/LargeBlock.h"

namespace norvane {
namespace {

constexpr std::uint32_t kLastStamp = 2147483647;

}  // namespace

ImageDrawCache& ImageDrawCache::instance() {
  static ImageDrawCache cache;
  return cache;
}

std::uint32_t ImageDrawCache::nextStamp() {
  // The entries in use drop to 0: they lose their order among themselves but stay older than the
  // new stamps, which start again at 1.
  if (counter_ >= kLastStamp) {
    for (DrawCacheEntry& e : entries_) {
      if (e.picture != nullptr) e.stamp = 0;
    }
    counter_ = 0;
  }
  return ++counter_;
}

DrawCacheEntry* ImageDrawCache::find(const RIMAGE* picture, int depth, int tile, int width,
                                     int height) {
  if (picture == nullptr) return nullptr;
  for (DrawCacheEntry& e : entries_) {
    if (e.picture != picture || e.depth != depth || e.tile != tile) continue;
    if (!e.solid && (e.width != width || e.height != height)) continue;
    e.stamp = nextStamp();
    return &e;
  }
  return nullptr;
}

DrawCacheEntry* ImageDrawCache::leastRecentlyUsed() {
  DrawCacheEntry* oldest = nullptr;
  for (DrawCacheEntry& e : entries_) {
    if (e.picture != nullptr && (oldest == nullptr || e.stamp < oldest->stamp)) oldest = &e;
  }
  return oldest;
}

DrawCacheEntry* ImageDrawCache::take() {
  while (usedBytes() >= kBytesKept && usedEntries() >= kEntriesKept) free(leastRecentlyUsed());
  DrawCacheEntry* slot = nullptr;
  for (DrawCacheEntry& e : entries_) {
    if (e.picture == nullptr) {
      slot = &e;
      break;
    }
  }
  if (slot == nullptr) {
    slot = leastRecentlyUsed();
    free(slot);
  }
  slot->stamp = nextStamp();
  return slot;
}

void ImageDrawCache::free(DrawCacheEntry* entry) {
  if (entry == nullptr) return;
  if (entry->memory != nullptr) GlobalFree(entry->memory);
  if (entry->dib != nullptr) FreeLargeBlock(&entry->dib);
  *entry = DrawCacheEntry{};
}

void ImageDrawCache::purge(const RIMAGE* picture) {
  for (DrawCacheEntry& e : entries_) {
    // The key is an address, so an entry left behind could match a later picture created at the
    // same place.
    if (e.picture == picture) free(&e);
  }
}

void ImageDrawCache::clear() {
  for (DrawCacheEntry& e : entries_) free(&e);
}

int ImageDrawCache::usedEntries() const {
  int used = 0;
  for (const DrawCacheEntry& e : entries_) used += e.picture != nullptr ? 1 : 0;
  return used;
}

std::size_t ImageDrawCache::usedBytes() const {
  std::size_t bytes = 0;
  for (const DrawCacheEntry& e : entries_) bytes += e.picture != nullptr ? e.bytes : 0;
  return bytes;
}

}  // namespace norvane
