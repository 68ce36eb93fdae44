/*
 * Stores, reads and frees whole large objects by address, opening a handle for the length of one
 * call. Empty data has no object: storing it yields the default address, and reading an address
 * without an item yields an empty vector and success.
 */
#include "Engine/storage/StoredObject.h"

#include "Engine/storage/shared/MemHandle.h"

namespace norvane {

bool HasObject(DiskAddress address) {
  // The offset byte is masked first, so its other bits do not make an empty address look used.
  return (address.offsetByte & kOffsetItemMask) != kOffsetNoItem;
}

Status StoreNewObject(BlockFile& file, const uint8_t* data, uint32_t length, DiskAddress* address) {
  *address = DiskAddress{};
  if (length == 0) return kStatusOk;
  MemHandle handle;
  MemHandleInit(&handle);
  DiskAddress top;
  Status status = MemHandleCreate(&handle, &file, length, &top);
  if (status != kStatusOk) return status;
  status = MemHandleReadWrite(&handle, 0, const_cast<uint8_t*>(data), length, 0);
  if (status != kStatusOk) {
    (void)MemHandleFree(&handle);  // the earlier failure is the one reported
    return status;
  }
  *address = top;
  return kStatusOk;
}

Status ReadWholeObject(BlockFile& file, DiskAddress address, std::vector<uint8_t>* out) {
  out->clear();
  if (!HasObject(address)) return kStatusOk;
  MemHandle handle;
  MemHandleInit(&handle);
  Status status = MemHandleOpen(&handle, &file, address.offsetByte, address.sector);
  uint32_t size = 0;
  if (status == kStatusOk) status = MemHandleSize(&handle, &size);
  if (status != kStatusOk) return status;
  out->resize(size);
  if (size == 0) return kStatusOk;
  status = MemHandleReadWrite(&handle, 0, out->data(), size, 1);
  // A failed read may have filled part of the buffer, so callers get nothing instead of mixed
  // bytes.
  if (status != kStatusOk) out->clear();
  return status;
}

Status FreeObject(BlockFile& file, DiskAddress address) {
  return MemHandleFreeAt(&file, address.offsetByte, address.sector);
}

}  // namespace norvane
