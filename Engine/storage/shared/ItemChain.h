#pragma once
// One chain of a large object (its stored form is in LargeObjectLayout.h):
// creating it, loading and checking its header, reading and writing its
// data at offsets, pointing into its cached segments, and freeing it.
//
// REQUIRES: the engine's window thread (see BlockFile.h). Buffers handed in
// must not lie in the page cache, since every segment is a cache read.

#include <cstdint>

#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;

struct ItemChain {
  BlockFile* file = nullptr;
  DiskAddress head;
  DiskAddress tail;
  uint32_t count = 0;  // full segments
  uint32_t width = 0;  // the file's disk-address width
};

// The file's disk-address width from its header; 18 when there is none.
Status ChainAddressWidth(BlockFile& file, uint32_t* width);

// Creates a chain of dataLength bytes (contents unspecified) with its
// header stored. On failure nothing of it is left.
Status ChainCreate(BlockFile& file, uint32_t dataLength, ItemChain* chain);

// Loads the header of the chain at head, which may hold at most maxData
// data bytes. An empty head is an empty chain. 34 for a header no chain of
// that size can have: fewer bytes than the header, more full segments than
// maxData needs, a run that is not whole 255-byte segments inside one
// 256-sector group, a tail that is not the head when there are no full
// segments, or more data than maxData. Item statuses are passed on.
Status ChainLoad(BlockFile& file, DiskAddress head, uint32_t maxData, ItemChain* chain);

// Reads (read) or writes n bytes at data offset. 24 when the range passes
// the chain's end (the bytes before it are moved); 245 for a chain without
// a file.
Status ChainAccess(ItemChain& chain, uint32_t offset, uint8_t* buffer, uint32_t n, bool read);

// The data length: the tail's length (0 when it cannot be read) plus the
// full segments, less the header. 34 when that is below 0; an empty chain
// is 0 bytes.
Status ChainSize(ItemChain& chain, uint32_t* size);

// A pointer to the cached byte at data offset and the number of bytes
// that follow it in the same segment; length 0 (and status 0) at or beyond
// the end. With writeIntent and a length above 0 the segment is marked
// dirty and a cache write bracket is open: the caller ends it
// (EndCacheWrite) after storing.
Status ChainDirect(ItemChain& chain, uint32_t offset, uint8_t** pointer, uint32_t* length,
                   bool writeIntent);

// Frees the run of full segments (their cached copies stop being dirty)
// and deletes the tail item; the chain becomes empty. The first failure is
// returned, after the rest has been freed.
Status ChainFree(ItemChain& chain);

}  // namespace norvane
