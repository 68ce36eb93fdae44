#pragma once
// Large objects: byte strings of up to 845,649,600 bytes in a block file,
// addressed by one top address and read and written at byte offsets
// through a MemHandle. Objects of up to 64,500 bytes are one chain; larger
// ones are two-level (LargeObjectLayout.h).
//
// A handle is plain state: copying it copies the reference, not the
// object. It caches one chunk chain, which operations through another
// handle on the same object do not update: use one handle per object at a
// time.
//
// REQUIRES: the engine's window thread (see BlockFile.h). Buffers handed in
// must not lie in the page cache.

#include <cstdint>

#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/ItemChain.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;

struct MemHandle {
  BlockFile* file = nullptr;
  DiskAddress top;
  ItemChain chainA;  // the single chain, or the index chain
  bool twoLevel = false;
  uint16_t firstChunk = 0;
  uint16_t chunkSize = 0;
  int32_t cachedChunk = 0;  // chunk loaded in chainB, -1 none
  ItemChain chainB;         // the chunk chain last used
  bool valid = false;       // opened or created successfully
};

// Copies move this much at a time, fills this much.
inline constexpr uint32_t kMemHandleCopyPiece = 65536;
inline constexpr uint32_t kMemHandleFillPiece = 512;

void MemHandleInit(MemHandle* handle);

// Creates an object of size bytes (contents unspecified until written) and
// gives its top address; on failure nothing is left and *address is
// empty. 29 above 845,649,600 bytes.
Status MemHandleCreate(MemHandle* handle, BlockFile* file, uint32_t size, DiskAddress* address);

// Opens the object at the address, checking its top item and chain
// headers: 34 for a two-level top item whose first chunk is not 64,500 or
// whose chunk size lies outside 4,000 to 65,025, for a single chain of more
// than 252 full segments, for an index that is not whole 5-byte entries,
// and for the other impossible chain headers of ChainLoad. 245 null file.
Status MemHandleOpen(MemHandle* handle, BlockFile* file, uint8_t offsetByte, uint32_t sector);

// read = 1 reads, 0 writes n bytes at offset. 24 when the range passes the
// object's end; 245 for a null or unopened handle.
Status MemHandleReadWrite(MemHandle* handle, uint32_t offset, void* buffer, uint32_t n, int read);
// A read that, when the object ends inside the range, reads the bytes that
// exist, fills the rest with pad and still answers 24.
Status MemHandleReadPadded(MemHandle* handle, uint32_t offset, void* buffer, uint32_t n,
                           uint8_t pad);
// Writes n copies of byte, 512 at a time.
Status MemHandleFill(MemHandle* handle, uint32_t offset, uint8_t byte, uint32_t n);
Status MemHandleSize(MemHandle* handle, uint32_t* size);

// Copies n bytes between objects, 64 KB at a time.
Status MemHandleCopy(MemHandle* destination, uint32_t destOffset, MemHandle* source,
                     uint32_t srcOffset, uint32_t n);

// A memory block as a copy target.
struct MemoryRange {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};
// 24 when offset + n passes the block's size.
Status MemoryReadWrite(MemoryRange* memory, uint32_t offset, void* buffer, uint32_t n, int read);
// Copies n bytes of the object into the block, 64 KB at a time.
Status MemHandleToMemory(MemoryRange* memory, uint32_t memOffset, MemHandle* source,
                         uint32_t srcOffset, uint32_t n);

// Copies the object into a new one in file (the source's file when null);
// newHandle holds the copy and its top address.
Status MemHandleDuplicate(MemHandle* newHandle, MemHandle* source, BlockFile* file);

// Copies *n bytes in pieces of 512 read with MemHandleReadPadded (its 24 is
// ignored: pad bytes stand in beyond the end). A non-zero charset is the
// code-page kind (CodePageTables.h) the bytes are converted from to UTF-8
// on the way. *n returns the bytes written, or that would be written when
// destination is null.
Status MemHandleCopyConverted(MemHandle* destination, uint32_t destOffset, MemHandle* source,
                              uint32_t srcOffset, uint32_t* n, uint8_t pad, int charset);

// Makes a new object of size bytes, copies the common part, with zeroFill
// writes 0 over the rest, frees the old object, and the handle takes the
// new one over; *address is the address the owner stores (the old one
// while nothing changed). A failure before the old object is freed leaves
// everything as it was and is returned; a failure to free the old object
// is returned after the handle has taken the new object over.
Status MemHandleResize(MemHandle* handle, uint32_t size, bool zeroFill, DiskAddress* address);

inline constexpr int kResizeSameSize = 0;
inline constexpr int kResizeTailOnly = 1;
inline constexpr int kResizeNewObject = 2;
// 0 same size; 1 a single-chain object whose full-segment count stays the
// same (only its tail changes); 2 any other case, failures included.
int MemHandleResizeKind(MemHandle* handle, uint32_t size);

// A pointer into the page cache at offset and the number of bytes that
// follow it in its segment (0 at or beyond the end). With writeIntent and a
// length above 0 the segment is marked dirty and a cache write bracket is
// open: the caller ends it (EndCacheWrite) after storing.
Status MemHandleDirect(MemHandle* handle, uint32_t offset, uint8_t** pointer, uint32_t* length,
                       bool writeIntent);

// Frees the object (0 for a handle that is not valid or has no file).
Status MemHandleFree(MemHandle* handle);
// Opens and frees the object at the address (0 for a null file or an empty
// address).
Status MemHandleFreeAt(BlockFile* file, uint8_t offsetByte, uint32_t sector);

inline constexpr int kVerifyValid = 1;
inline constexpr int kVerifyNoObject = 0;
inline constexpr int kVerifyDamaged = -1;
inline constexpr int kVerifyOutsideItems = -2;  // outside the file or at map sectors
// Checks the object at the address with the same rules as MemHandleOpen,
// and that every full segment lies in an item sector.
int MemHandleVerify(BlockFile* file, uint8_t offsetByte, uint32_t sector);
int MemHandleVerifyHandle(MemHandle* handle);

// MemHandleReadWrite as the ObjectReader of a ReadWindow (object is the
// MemHandle).
Status MemHandleObjectReader(void* object, uint64_t offset, void* buffer, uint32_t count);

}  // namespace norvane
