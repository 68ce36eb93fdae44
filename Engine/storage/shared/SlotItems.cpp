#include "Engine/storage/shared/SlotItems.h"

#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/Items.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

Status ReadSlotItem(BlockFile& file, uint32_t slot, uint8_t** data, uint32_t* length) {
  *data = nullptr;
  *length = 0;
  DiskAddress address;
  Status status = GetSlotAddress(file, slot, &address, true);
  if (status != kStatusOk) return status;
  return ReadAtAddress(file, address.offsetByte, address.sector, false, data, length);
}

Status WriteSlotItem(BlockFile& file, uint32_t slot, const uint8_t* data, uint32_t length) {
  DiskAddress address;
  Status status = GetSlotAddress(file, slot, &address, true);
  if (status != kStatusOk) return status;
  bool moved = false;
  status = WriteItem(file, &address, data, length, &moved);
  if (!moved) return status;
  // Also after a failure: the old item may be gone, and its number in that
  // sector may be given to another item, which the slot must not reach.
  Status setStatus = SetSlotAddress(file, slot, address.offsetByte, address.sector, true);
  return status != kStatusOk ? status : setStatus;
}

Status CreateSlotItem(BlockFile& file, uint32_t* slot, const uint8_t* data, uint32_t length) {
  Status status = AllocateSlot(file, slot, false);
  if (status != kStatusOk) return status;
  DiskAddress address;
  bool moved = false;
  status = WriteItem(file, &address, data, length, &moved);
  if (status != kStatusOk) return status;
  return SetSlotAddress(file, *slot, address.offsetByte, address.sector, true);
}

}  // namespace norvane
