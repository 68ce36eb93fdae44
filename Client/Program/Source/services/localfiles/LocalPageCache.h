#pragma once
// The client's page cache: its implementation of the cache interface of
// Engine/storage/shared/PageCache.h, linked into the client in place of the
// engine's. 20 entries of one 512-byte block each (two sectors, the block
// at an even sector), in a ring from most to least recently used. A miss
// takes the least recently used entry that is not valid, else the least
// recently used one none of whose sectors is held. A write-back writes the
// whole block.
//
// There is no memory protection in the client. With the ini switch
// [Norvane] "DebugBuffers" (read when the cache is made) a shadow copy of
// the cache catches stores into cached sectors that bypass the layer: it is
// checked before and refreshed after every change the layer makes (the
// cache write brackets), and a hidden window of class "QorvB" checks it
// every 750 ms. Each alteration is reported once, through LocalFileAlerts.
//
// REQUIRES: the UI thread; nothing is locked.

#include <cstdint>
#include <vector>

namespace norvane {

class BlockFile;

inline constexpr int kLocalCacheBlocks = 20;
inline constexpr uint32_t kLocalCacheBlockBytes = 512;
inline constexpr uint32_t kLocalCacheBytes = kLocalCacheBlocks * kLocalCacheBlockBytes;

inline constexpr const char* kBufferCheckClass = "QorvB";
inline constexpr uint32_t kBufferCheckTimerId = 4267;
inline constexpr uint32_t kBufferCheckIntervalMs = 750;

// One entry as tests and dumps see it.
struct LocalCacheBlockView {
  BlockFile* file;
  uint32_t block;  // even sector number
  bool valid;
  uint8_t state[2];  // per sector: bit 0 valid, bit 1 dirty, bits 3-7 held
};
// The entries from most to least recently used.
std::vector<LocalCacheBlockView> LocalCacheBlocksInOrder();

// Makes the shadow copy and the check window when they do not exist yet
// (what "DebugBuffers" does when the cache is made). False when the window
// cannot be made; the shadow check still runs in the brackets.
bool EnableBufferCheck();
bool BufferCheckEnabled();
// Runs one check now: every byte that differs from the shadow is reported
// (the first of each block in full, with the block dump), the first report
// of the check with a message box, each byte with a breakpoint; then the
// shadow takes a fresh copy. Answers the number of differing bytes (0 also
// without a shadow, or while a change of the layer is under way).
uint32_t CheckCacheShadow();

}  // namespace norvane
