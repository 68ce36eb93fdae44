#pragma once
// The free-space map of a block file: a tree of up to four levels of map
// sectors stored in the file itself. Level 0 has one byte per sector (byte
// i of the map sector of group g describes sector 256g + i):
//   0         free
//   1..252    a small-item sector whose end marker is at that offset
//   253..255  a whole-sector item of that many bytes
//   255       also: in use for anything else (map sectors, header, ...)
// Each higher level holds one two-byte summary {minFill, maxRun} per map
// sector of the level below, at byte (s >> 7L) & 0xFE of the level-L map
// sector for the region containing s; {0, 0} means that region has no map
// sectors yet. Summaries may lag behind the truth; a search that finds one
// stale corrects it. Allocation is first fit from the low end. Each kind
// of request (a fill bound, a run length) remembers, in memory only, a
// sector below which nothing fits it (BlockFile::fitFloor_): a request
// whose floor's group still has room takes its first fit there without the
// walk from the top, the same sector the walk would give, and a map byte
// that goes down, a new map region or a dropped cache moves or forgets the
// floors.
//
// REQUIRES: the engine's window thread (see BlockFile.h).

#include <cstdint>

#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;

inline constexpr uint32_t kMapLevels = 4;
inline constexpr uint32_t kSectorsPerGroup = 256;
// The first sector of the region of each level that contains sector s is
// s & kRegionMask[level].
inline constexpr uint32_t kRegionMask[kMapLevels] = {0xFFFFFF00u, 0xFFFF8000u, 0xFFC00000u,
                                                     0xE0000000u};
// The level-L map sector of each level's first region (whose sector 1 is
// the header), for L = 1 to 3.
inline constexpr uint32_t kFirstRegionMapSector[kMapLevels] = {0, 257, 32770, 4194307};
inline constexpr uint8_t kMapByteFree = 0;
inline constexpr uint8_t kMapByteInUse = 255;
inline constexpr uint32_t kMaxRunSectors = 255;
inline constexpr uint32_t kNoSector = 0xFFFFFFFFu;

// The map sector of that level covering the sector.
uint32_t FreeMapAddress(uint32_t level, uint32_t sector);
// True when the sector is a map sector of some level (the first sector of a
// region plus its level), including the map sectors of the first regions.
bool IsMapSector(uint32_t sector);

struct MapSummary {
  uint8_t minFill;
  uint8_t maxRun;
};
// The summary of a map sector of the given level, as its entry one level
// up holds it.
MapSummary SummariseMapSector(uint32_t level, const uint8_t* mapSector);

// The first of a level-0 map sector's bytes 1 to 255 that is at most
// maxFill (a sector an item of that fill may go into), or -1.
int FirstMapByteAtMost(const uint8_t* mapSector, uint8_t maxFill);

// Reads the map depth (sector 0 byte 0) once; 18 when above 3.
Status LoadMapDepth(BlockFile& file);
// The first-fit search from level, starting at sector (kNoSector: none).
// count > 0: a run of count free sectors in one group; count 0: one sector
// whose map byte is at most maxFill. On success sector is the find (at
// level 0 the sector itself, above it the first sector of a region) and
// mapSector, when not null, the cached level map sector. 18, 37, read
// failures.
Status FindSpaceP(BlockFile& file, uint32_t level, uint32_t* sector, uint8_t maxFill,
                  uint32_t count, BlockHandle* mapSector);
// Finds space (see FindSpaceP) from the low end; with markUsed the count
// map bytes become 255. mapByte points at the first one in the cache. The
// file is extended to cover the space. 19 for a run above 255 sectors.
Status AllocateSectors(BlockFile& file, uint32_t* first, uint8_t maxFill, uint32_t count,
                       bool markUsed, uint8_t** mapByte);
// Stores a level-0 map byte (1 is stored as 0) and brings the summaries
// above it up to date. 244 for a sector below 2 or a map sector.
Status SetMapByte(BlockFile& file, uint32_t sector, uint8_t value);
// Marks count sectors free, a run within one group; 244 for a run that
// crosses its group or covers a sector below 2 or a map sector.
Status FreeSectors(BlockFile& file, uint32_t first, uint32_t count);
// True when the sector lies inside the file and may hold an item (it is
// neither a map sector nor sector 0 or 1).
bool IsItemSector(BlockFile& file, uint32_t sector);
// A pointer to the sector's level-0 map byte in the cache, and optionally
// the map sector's handle.
Status MapByteOf(BlockFile& file, uint32_t sector, uint8_t** mapByte,
                 BlockHandle* mapSector = nullptr);
// Creates the map sectors of the region of that level starting at sector;
// at the depth itself the depth grows by one (37 beyond 3).
Status AddMapRegion(BlockFile& file, uint32_t level, uint32_t sector);

}  // namespace norvane
