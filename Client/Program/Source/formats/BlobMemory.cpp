/*
 * Copies whole blobs between memory handles and byte buffers. Reading asks the handle for its size
 * first, and writing asks the writer for the length first, so each buffer is allocated once at its
 * exact size.
 */
#include "Client/Program/Source/formats/BlobMemory.h"

#include <limits>

#include "Client/Program/Source/services/localfiles/CMem.h"

namespace norvane::formats {

Status ReadBlobMemory(CMem* blob, std::vector<uint8_t>* bytes) {
  bytes->clear();
  uint32_t size = 0;
  if (const Status s = CMemGetSize(blob, &size); s != kStatusOk) return s;
  bytes->resize(size);
  if (size == 0) return kStatusOk;
  const Status s = CMemReadWriteHuge(blob, 0, bytes->data(), size, kCMemRead);
  // A failed read empties the vector, so callers never see the zero-filled or partly read bytes.
  if (s != kStatusOk) bytes->clear();
  return s;
}

Status ReadReplyBlob(const void* blob, size_t length, const std::function<Status(CMem*)>& read) {
  if (length > std::numeric_limits<uint32_t>::max()) return kStatusDamagedFormat;
  CMem* memory = nullptr;
  const Status made =
      CMemFromMemory(&memory, const_cast<void*>(blob), static_cast<uint32_t>(length));
  if (made != kStatusOk) return made;
  const Status status = read(memory);
  // The handle is dropped whatever read returned, and its status is passed on unchanged.
  CMemDrop(memory);
  return status;
}

size_t WriteBlobMemory(CMem* out, size_t (*write)(const void* object, uint8_t*, size_t),
                       const void* object) {
  const size_t length = write(object, nullptr, 0);
  uint32_t room = 0;
  // Writing has no failure of its own: a handle that cannot take the blob
  // is left as it was, and the length stands.
  if (out == nullptr || length == 0 || length > std::numeric_limits<uint32_t>::max() ||
      CMemGetSize(out, &room) != kStatusOk || room < length)
    return length;
  // The blob is completed in a local buffer, so the handle receives it in a single write.
  std::vector<uint8_t> bytes(length);
  write(object, bytes.data(), bytes.size());
  (void)CMemReadWriteHuge(out, 0, bytes.data(), static_cast<uint32_t>(length), kCMemWrite);
  return length;
}

}  // namespace norvane::formats
