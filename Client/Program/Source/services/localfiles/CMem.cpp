/*
 * Gives one set of calls over bytes that lie either in a stored object of a local block file or in
 * plain memory of the caller. The calls branch on the handle's kind: stored handles go on to the
 * MemHandle functions, memory handles are answered here or by MemoryReadWrite. A handle is made in
 * a fixed order: reserve tracker room, allocate, open or create the object, then register. Copying
 * and duplicating are built on the same reads and writes, so they work between the kinds.
 */
#include "Client/Program/Source/services/localfiles/CMem.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/LargeObjectLayout.h"

namespace norvane {

namespace {

bool storedKind(const CMem* handle) {
  return handle->kind == kCMemStored || handle->kind == kCMemLarge;
}

// A zero-filled handle with room reserved in the tracker; null when either
// cannot be had.
CMem* newHandle(int32_t kind) {
  // The probe comes before the allocation, so a handle that exists has tracker room waiting for
  // finish. If the allocation then fails, the reservation stays and serves a later handle of this
  // kind.
  if (ThingUse(kThingMemoryHandle, kThingProbe) == 0) return nullptr;
  CMem* handle = PrivateHeapNew<CMem>();
  if (handle != nullptr) handle->kind = kind;
  return handle;
}

// Ends the paths that make a handle. A failure frees the handle, which was not registered yet and
// so needs no ThingUnuse; success registers it with one use and hands it out. On failure *out
// keeps the null the caller stored there.
Status finish(CMem** out, CMem* handle, Status status) {
  if (status != kStatusOk) {
    PrivateHeapDelete(handle);
    return status;
  }
  ThingUse(kThingMemoryHandle, reinterpret_cast<ThingHandle>(handle));
  *out = handle;
  return kStatusOk;
}

Status openAs(CMem** out, LLFCB* file, uint8_t offsetByte, uint32_t sector, bool large) {
  *out = nullptr;
  if (file == nullptr) return kStatusObjectMissing;
  CMem* handle = newHandle(kCMemStored);
  if (handle == nullptr) return kStatusOutOfMemory;
  Status status = MemHandleOpen(&handle->stored, file, offsetByte, sector);
  // Whether the object is segmented is known only once it has been opened, so the kind is settled
  // here; large makes a small object count as large too.
  if (status == kStatusOk && (large || handle->stored.twoLevel)) handle->kind = kCMemLarge;
  return finish(out, handle, status);
}

Status createAs(CMem** out, LLFCB* file, uint32_t size, DiskAddress* address, bool large) {
  *out = nullptr;
  if (address != nullptr) *address = DiskAddress{};
  if (file == nullptr) return kStatusObjectMissing;
  CMem* handle = newHandle(large || size > kMaxSingleChainBytes ? kCMemLarge : kCMemStored);
  if (handle == nullptr) return kStatusOutOfMemory;
  DiskAddress made;
  Status status = MemHandleCreate(&handle->stored, file, size, &made);
  if (status == kStatusOk && address != nullptr) *address = made;
  return finish(out, handle, status);
}

// Reads count bytes at offset; what lies beyond the end reads as fill. The
// status of the first read, as the stored objects' padded read answers.
Status readPadded(CMem* source, uint32_t offset, uint8_t* buffer, uint32_t count, uint8_t fill) {
  if (storedKind(source)) return MemHandleReadPadded(&source->stored, offset, buffer, count, fill);
  Status status = CMemReadWrite(source, offset, buffer, count, kCMemRead);
  if (status == kStatusOk) return status;
  const uint32_t size = source->memory.size;
  // The test on offset keeps size - offset from wrapping. With 700 bytes of memory, offset 600 and
  // count 200, present is min(200, 100) = 100 and the other 100 bytes become fill.
  const uint32_t present = offset >= size ? 0 : std::min(count, size - offset);
  if (present > 0) std::memcpy(buffer, source->memory.data + offset, present);
  std::memset(buffer + present, fill, count - present);
  return status;
}

// Copies in pieces of kCMemCopyPiece, each read then written; with fill,
// bytes beyond the source's end read as *fill.
Status copyPieces(CMem* destination, uint32_t destinationOffset, CMem* source,
                  uint32_t sourceOffset, uint32_t count, const uint8_t* fill) {
  // Summed in 64 bits, since the 32-bit offsets in the loop would wrap: offset 4,294,967,000 with
  // count 296 ends at 4,294,967,296 and is refused before a byte moves.
  if (uint64_t{sourceOffset} + count > UINT32_MAX ||
      uint64_t{destinationOffset} + count > UINT32_MAX) {
    return kStatusOffsetBeyondObject;
  }
  uint8_t piece[kCMemCopyPiece];
  for (uint32_t done = 0; done < count;) {
    const uint32_t take = std::min(count - done, kCMemCopyPiece);
    Status status = fill != nullptr
                        ? readPadded(source, sourceOffset + done, piece, take, *fill)
                        : CMemReadWrite(source, sourceOffset + done, piece, take, kCMemRead);
    // A padded read can report the range as beyond the object although it has filled the piece, so
    // that one status counts as success here; other failures still stop the copy.
    if (fill != nullptr && status == kStatusOffsetBeyondObject) status = kStatusOk;
    if (status == kStatusOk)
      status = CMemReadWrite(destination, destinationOffset + done, piece, take, kCMemWrite);
    // Pieces already written stay written when a later one fails.
    if (status != kStatusOk) return status;
    done += take;
  }
  return kStatusOk;
}

}  // namespace

Status CMemOpen(CMem** out, LLFCB* file, uint8_t offsetByte, uint32_t sector) {
  return openAs(out, file, offsetByte, sector, false);
}

Status CMemOpenLarge(CMem** out, LLFCB* file, uint8_t offsetByte, uint32_t sector) {
  return openAs(out, file, offsetByte, sector, true);
}

Status CMemCreate(CMem** out, LLFCB* file, uint32_t size, DiskAddress* address) {
  return createAs(out, file, size, address, false);
}

Status CMemCreateLarge(CMem** out, LLFCB* file, uint32_t size, DiskAddress* address) {
  return createAs(out, file, size, address, true);
}

// The handle only borrows pointer, so the memory must outlive the handle.
Status CMemFromMemory(CMem** out, void* pointer, uint32_t size) {
  *out = nullptr;
  CMem* handle = newHandle(kCMemMemory);
  if (handle == nullptr) return kStatusOutOfMemory;
  handle->memory = MemoryRange{static_cast<uint8_t*>(pointer), size};
  return finish(out, handle, kStatusOk);
}

Status CMemReadWrite(CMem* handle, uint32_t offset, void* buffer, uint32_t count, int direction) {
  if (handle == nullptr) return kStatusObjectMissing;
  if (storedKind(handle))
    return MemHandleReadWrite(&handle->stored, offset, buffer, count, direction);
  // The 64-bit sum keeps a large offset from wrapping past the check. Offset 12 with count 4 fits
  // 16 bytes, offset 13 does not; a zero count passes at offset 16 and fails at 17.
  if (uint64_t{offset} + count > handle->memory.size) return kStatusOffsetBeyondObject;
  if (count == 0) return kStatusOk;
  return MemoryReadWrite(&handle->memory, offset, buffer, count, direction);
}

Status CMemReadWriteHuge(CMem* handle, uint32_t offset, void* buffer, uint32_t count,
                         int direction) {
  return CMemReadWrite(handle, offset, buffer, count, direction);
}

Status CMemGetSize(CMem* handle, uint32_t* size) {
  *size = 0;
  if (handle == nullptr) return kStatusObjectMissing;
  if (storedKind(handle)) return MemHandleSize(&handle->stored, size);
  *size = handle->memory.size;
  return kStatusOk;
}

Status CMemGetPointer(CMem* handle, uint32_t offset, uint8_t** pointer, uint32_t* count,
                      bool create) {
  *pointer = nullptr;
  *count = 0;
  if (handle == nullptr || !storedKind(handle)) return kStatusOffsetBeyondObject;
  return MemHandleDirect(&handle->stored, offset, pointer, count, create);
}

Status CMemResize(CMem* handle, uint32_t newSize, bool fill, DiskAddress* address) {
  if (handle == nullptr) return kStatusObjectMissing;
  if (!storedKind(handle)) return kStatusOk;
  DiskAddress moved;
  Status status = MemHandleResize(&handle->stored, newSize, fill, &moved);
  if (address != nullptr) *address = moved;
  // The kind only moves up: a large object that shrinks stays kCMemLarge, which storedKind treats
  // alike.
  if (handle->stored.twoLevel || newSize > kMaxSingleChainBytes) handle->kind = kCMemLarge;
  return status;
}

Status CMemDeleteStored(CMem* handle) {
  if (handle == nullptr) return kStatusObjectMissing;
  if (!storedKind(handle)) return kStatusOk;
  return MemHandleFree(&handle->stored);
}

void CMemFree(CMem* handle) { PrivateHeapDelete(handle); }

// Only the last use frees the handle: if ThingUse was called once more on it, the first drop
// leaves it valid and the second frees it.
void CMemDrop(CMem* handle) {
  if (handle != nullptr &&
      ThingUnuse(kThingMemoryHandle, reinterpret_cast<ThingHandle>(handle)) != 0) {
    CMemFree(handle);
  }
}

Status CMemCopy(CMem* destination, uint32_t destinationOffset, CMem* source, uint32_t sourceOffset,
                uint32_t count) {
  return copyPieces(destination, destinationOffset, source, sourceOffset, count, nullptr);
}

Status CMemCopyPadded(CMem* destination, uint32_t destinationOffset, CMem* source,
                      uint32_t sourceOffset, uint32_t count, uint8_t fill) {
  // Checked here because readPadded looks into source before any call that tests for null.
  if (source == nullptr || destination == nullptr) return kStatusObjectMissing;
  return copyPieces(destination, destinationOffset, source, sourceOffset, count, &fill);
}

Status CMemDuplicate(CMem** out, CMem* source, LLFCB* file) {
  *out = nullptr;
  if (source == nullptr) return kStatusOk;
  uint32_t size = 0;
  Status status = CMemGetSize(source, &size);
  if (status != kStatusOk) return status;
  CMem* copy = nullptr;
  // A memory source has no file of its own, so with file null too the create answers
  // kStatusObjectMissing.
  status = CMemCreateLarge(&copy, file != nullptr ? file : CMemGetLLFCB(source), size, nullptr);
  if (status != kStatusOk) return status;
  status = CMemCopy(copy, 0, source, 0, size);
  if (status != kStatusOk) {
    // The copy's own failure is the one to report; what is left of it goes.
    (void)CMemDeleteStored(copy);
    CMemDrop(copy);
    return status;
  }
  *out = copy;
  return kStatusOk;
}

LLFCB* CMemGetLLFCB(CMem* handle) {
  if (handle == nullptr || !storedKind(handle)) return nullptr;
  return static_cast<LLFCB*>(handle->stored.file);
}

Status CMemGetDiskad(CMem* handle, DiskAddress* address) {
  *address = DiskAddress{};
  if (handle == nullptr || !storedKind(handle)) return kStatusObjectMissing;
  *address = handle->stored.top;
  return kStatusOk;
}

}  // namespace norvane
