#pragma once
// Memory handles: byte-addressed access to one variable-length object,
// stored in a local block file (LocalFiles.h) or lying in the caller's
// memory. Stored objects are the shared large objects (MemHandle.h): up to
// 64,500 bytes one chain of whole sectors and a tail item, above that a
// segmented object (LargeObjectLayout.h holds both stored forms).
//
// Kinds: 0 an object of at most 64,500 bytes in a file, 1 an object opened
// or made as a large one (segmented, or small), 2 caller memory (which
// stays the caller's). Every handle is registered with the handle tracker
// under kind 10 ("MICB"): room is reserved before the handle is made (none:
// 255) and the handle registered after. To drop a handle, ask the tracker
// (ThingUnuse(kThingMemoryHandle, handle)) and call CMemFree only when it
// answers nonzero; CMemDrop does both.
//
// REQUIRES: the UI thread. Buffers handed in must not lie in
// the page cache.

#include <cstdint>

#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class LLFCB;

inline constexpr int32_t kCMemStored = 0;
inline constexpr int32_t kCMemLarge = 1;
inline constexpr int32_t kCMemMemory = 2;

inline constexpr int kCMemRead = 1;
inline constexpr int kCMemWrite = 0;
// Copies move this much at a time.
inline constexpr uint32_t kCMemCopyPiece = 512;

struct CMem {
  int32_t kind = kCMemStored;
  MemHandle stored;    // kinds 0 and 1
  MemoryRange memory;  // kind 2
};

// Opens the object at the address (a large one when its item is a
// descriptor). 7 not found, 244 bad address, 34 damaged, 255 no room.
[[nodiscard]] Status CMemOpen(CMem** out, LLFCB* file, uint8_t offsetByte, uint32_t sector);
[[nodiscard]] Status CMemOpenLarge(CMem** out, LLFCB* file, uint8_t offsetByte, uint32_t sector);
// Makes an object of size bytes (contents unspecified until written);
// address, when not null, receives its address. On failure nothing is left
// and *out is null.
[[nodiscard]] Status CMemCreate(CMem** out, LLFCB* file, uint32_t size, DiskAddress* address);
[[nodiscard]] Status CMemCreateLarge(CMem** out, LLFCB* file, uint32_t size, DiskAddress* address);
// A kind-2 handle over size bytes of caller memory.
[[nodiscard]] Status CMemFromMemory(CMem** out, void* pointer, uint32_t size);

// direction kCMemRead reads into buffer, kCMemWrite writes from it. 245 for
// a null handle; 24 when the range runs past the object's end.
[[nodiscard]] Status CMemReadWrite(CMem* handle, uint32_t offset, void* buffer, uint32_t count,
                                   int direction);
[[nodiscard]] Status CMemReadWriteHuge(CMem* handle, uint32_t offset, void* buffer, uint32_t count,
                                       int direction);
[[nodiscard]] Status CMemGetSize(CMem* handle, uint32_t* size);
// A pointer into the cached sector holding the byte at offset and how many
// bytes follow it in that piece; null and 0 beyond the object. With create
// and a pointer returned, a cache write is open: store, then call
// EndCacheWrite(). 24 for a kind-2 or null handle.
[[nodiscard]] Status CMemGetPointer(CMem* handle, uint32_t offset, uint8_t** pointer,
                                    uint32_t* count, bool create);
// Makes a new stored object of newSize in the same file, copies the common
// part (with fill, zeros the rest), deletes the old one; the handle stays
// the same and address receives the new address. Kind 2: nothing. On a
// failure the old object and the handle are unchanged.
[[nodiscard]] Status CMemResize(CMem* handle, uint32_t newSize, bool fill, DiskAddress* address);
// Deletes the stored object; the handle stays, empty. Kind 2: nothing.
[[nodiscard]] Status CMemDeleteStored(CMem* handle);
// Frees the handle itself (null ignored); see the file comment.
void CMemFree(CMem* handle);
// Asks the tracker and frees the handle when it says so.
void CMemDrop(CMem* handle);
// Copies count bytes in pieces of kCMemCopyPiece, stopping at the first
// failure.
[[nodiscard]] Status CMemCopy(CMem* destination, uint32_t destinationOffset, CMem* source,
                              uint32_t sourceOffset, uint32_t count);
// The same, with fill standing in for bytes beyond the source's end.
[[nodiscard]] Status CMemCopyPadded(CMem* destination, uint32_t destinationOffset, CMem* source,
                                    uint32_t sourceOffset, uint32_t count, uint8_t fill);
// A copy of source as a new large-capable object in file (the source's
// file when null). A null source gives 0 and null.
[[nodiscard]] Status CMemDuplicate(CMem** out, CMem* source, LLFCB* file);
// The handle's file, or null.
LLFCB* CMemGetLLFCB(CMem* handle);
// The object's address; 245 for a null or kind-2 handle.
[[nodiscard]] Status CMemGetDiskad(CMem* handle, DiskAddress* address);

}  // namespace norvane
