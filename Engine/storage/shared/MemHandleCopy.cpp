// Copies between large objects and into memory, duplication, converted
// copies and resizing.

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/LargeObjectLayout.h"
#include "Engine/storage/shared/MemHandle.h"

namespace norvane {

namespace {

// Appends the UTF-8 form of one UTF-16 unit; the code-page tables hold no
// surrogates.
uint32_t putUtf8(char16_t unit, uint8_t* out) {
  if (unit < 0x80) {
    out[0] = static_cast<uint8_t>(unit);
    return 1;
  }
  // Byte E9 of Windows-1252 is unit 00E9: C0 | 3 gives C3 and 80 | 29 gives A9.
  if (unit < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (unit >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    return 2;
  }
  // The euro sign, unit 20AC, gives E0 | 2, 80 | 02 and 80 | 2C, that is E2 82 AC. Without
  // surrogates no unit needs a fourth byte.
  out[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
  out[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
  return 3;
}

// One source byte maps to one UTF-16 unit, which takes at most 3 bytes. It sizes the conversion
// buffer: 512 source bytes need up to 1,536.
constexpr uint32_t kMaxUtf8PerByte = 3;

}  // namespace

Status MemHandleCopy(MemHandle* destination, uint32_t destOffset, MemHandle* source,
                     uint32_t srcOffset, uint32_t n) {
  // Checked before anything is written, so the 32-bit sums of offset and done in the loop cannot
  // wrap. The real ends of both objects are found by the reads and writes themselves.
  if (uint64_t{destOffset} + n > UINT32_MAX || uint64_t{srcOffset} + n > UINT32_MAX) {
    return kStatusOffsetBeyondObject;
  }
  std::vector<uint8_t> piece(std::min(n, kMemHandleCopyPiece));
  for (uint32_t done = 0; done < n;) {
    const uint32_t take = std::min(n - done, kMemHandleCopyPiece);
    Status status = MemHandleReadWrite(source, srcOffset + done, piece.data(), take, 1);
    if (status == kStatusOk)
      status = MemHandleReadWrite(destination, destOffset + done, piece.data(), take, 0);
    // Pieces copied before the failure stay in the destination; callers that need all or nothing
    // copy into a new object, as MemHandleResize does.
    if (status != kStatusOk) return status;
    done += take;
  }
  return kStatusOk;
}

Status MemoryReadWrite(MemoryRange* memory, uint32_t offset, void* buffer, uint32_t n, int read) {
  if (memory == nullptr || memory->data == nullptr) return kStatusObjectMissing;
  // The sum is taken in 64 bits, so a large offset cannot wrap into range. In a block of 100
  // bytes, offset 100 with n = 1 gives 101 and is refused.
  if (uint64_t{offset} + n > memory->size) return kStatusOffsetBeyondObject;
  if (read) {
    std::memcpy(buffer, memory->data + offset, n);
  } else {
    std::memcpy(memory->data + offset, buffer, n);
  }
  return kStatusOk;
}

Status MemHandleToMemory(MemoryRange* memory, uint32_t memOffset, MemHandle* source,
                         uint32_t srcOffset, uint32_t n) {
  if (memory == nullptr || memory->data == nullptr) return kStatusObjectMissing;
  // The whole target range is checked before the first byte is stored. The source's end is not
  // known here, so a read past it fails in the loop with earlier pieces already in the block.
  if (uint64_t{memOffset} + n > memory->size || uint64_t{srcOffset} + n > UINT32_MAX) {
    return kStatusOffsetBeyondObject;
  }
  for (uint32_t done = 0; done < n;) {
    const uint32_t take = std::min(n - done, kMemHandleCopyPiece);
    // Reads straight into the block without a buffer between; the pieces only bound the size of a
    // single read.
    Status status =
        MemHandleReadWrite(source, srcOffset + done, memory->data + memOffset + done, take, 1);
    if (status != kStatusOk) return status;
    done += take;
  }
  return kStatusOk;
}

Status MemHandleDuplicate(MemHandle* newHandle, MemHandle* source, BlockFile* file) {
  // newHandle is wiped before source is looked at, so the two must be different handles.
  MemHandleInit(newHandle);
  uint32_t size = 0;
  Status status = MemHandleSize(source, &size);
  if (status != kStatusOk) return status;
  DiskAddress address;
  // source may be dereferenced here because MemHandleSize has already refused a null or unopened
  // one.
  status = MemHandleCreate(newHandle, file != nullptr ? file : source->file, size, &address);
  if (status != kStatusOk) return status;
  status = MemHandleCopy(newHandle, 0, source, 0, size);
  if (status != kStatusOk)
    (void)MemHandleFree(newHandle);  // the copy's failure is the one reported
  return status;
}

// A caller can run this twice: first with a null destination to learn the converted length, then
// into an object of that size. *n is both input and output, so it must be set to the source length
// again before the second call.
Status MemHandleCopyConverted(MemHandle* destination, uint32_t destOffset, MemHandle* source,
                              uint32_t srcOffset, uint32_t* n, uint8_t pad, int charset) {
  const uint32_t total = *n;
  *n = 0;
  if (uint64_t{srcOffset} + total > UINT32_MAX) return kStatusOffsetBeyondObject;
  // A null table means the bytes are copied unchanged.
  const char16_t* table = charset != 0 ? BuiltInCodePageTable(charset) : nullptr;
  uint8_t piece[kMemHandleFillPiece];
  uint8_t converted[kMemHandleFillPiece * kMaxUtf8PerByte];
  uint64_t written = 0;
  for (uint32_t done = 0; done < total;) {
    const uint32_t take = std::min<uint32_t>(total - done, kMemHandleFillPiece);
    // After a 24 the piece is still completely filled, with pad bytes from the object's end on, so
    // it is used like any other. Pad bytes go through the conversion too.
    Status status = MemHandleReadPadded(source, srcOffset + done, piece, take, pad);
    if (status != kStatusOk && status != kStatusOffsetBeyondObject) return status;
    uint8_t* out = piece;
    uint32_t outLength = take;
    if (table != nullptr) {
      outLength = 0;
      for (uint32_t i = 0; i < take; ++i)
        outLength += putUtf8(table[piece[i]], converted + outLength);
      out = converted;
    }
    if (destination != nullptr) {
      // Converted text can be up to three times as long as its source, so the target offset is
      // checked for each piece and not once at the start.
      if (uint64_t{destOffset} + written + outLength > UINT32_MAX) return kStatusOffsetBeyondObject;
      status = MemHandleReadWrite(destination, static_cast<uint32_t>(destOffset + written), out,
                                  outLength, 0);
      if (status != kStatusOk) return status;
    }
    // Counted in 64 bits and stored after each piece, so on a failure *n tells how many bytes the
    // finished pieces wrote. The stored value stops at the 32-bit maximum.
    written += outLength;
    *n = static_cast<uint32_t>(std::min<uint64_t>(written, UINT32_MAX));
    done += take;
  }
  return kStatusOk;
}

// Old and new object exist side by side until the copy is complete, so the file needs room for
// both. That is what lets any earlier failure leave the handle and its address untouched.
Status MemHandleResize(MemHandle* handle, uint32_t size, bool zeroFill, DiskAddress* address) {
  if (handle == nullptr || !handle->valid || handle->file == nullptr) return kStatusObjectMissing;
  *address = handle->top;
  uint32_t oldSize = 0;
  Status status = MemHandleSize(handle, &oldSize);
  if (status != kStatusOk) return status;
  MemHandle resized;
  DiskAddress newTop;
  status = MemHandleCreate(&resized, handle->file, size, &newTop);
  if (status != kStatusOk) return status;
  // Growing from 249 to 70,000 bytes copies 249. Without zeroFill the other 69,751 keep whatever
  // the new sectors hold.
  status = MemHandleCopy(&resized, 0, handle, 0, std::min(oldSize, size));
  if (status == kStatusOk && zeroFill && size > oldSize)
    status = MemHandleFill(&resized, oldSize, 0, size - oldSize);
  if (status != kStatusOk) {
    (void)MemHandleFree(&resized);  // the copy's failure is the one reported
    return status;
  }
  // MemHandleFree resets the handle, so the new object is assigned after it, and this is done even
  // when freeing fails: the new object is complete by then.
  status = MemHandleFree(handle);
  *handle = resized;
  *address = newTop;
  return status;
}

int MemHandleResizeKind(MemHandle* handle, uint32_t size) {
  uint32_t current = 0;
  // A null or unopened handle ends here as well, which makes the dereference below sound.
  if (MemHandleSize(handle, &current) != kStatusOk) return kResizeNewObject;
  if (current == size) return kResizeSameSize;
  // The count stored in the loaded chain is compared with the one the new size would need. A chain
  // of 249 bytes has one full segment, and so would 503 bytes, while 504 would need two.
  if (!handle->twoLevel && size <= kMaxSingleChainBytes &&
      ChainShapeOf(size, handle->chainA.width).count == handle->chainA.count) {
    return kResizeTailOnly;
  }
  return kResizeNewObject;
}

}  // namespace norvane
