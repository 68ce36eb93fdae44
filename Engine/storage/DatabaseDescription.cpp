/*
 * Reads and replaces the description text of a database, a length-prefixed large object found
 * through a record slot. Calls on an open file first pass hasDescriptions, which loads the header
 * before its version is compared. Reading goes from the slot to the object, its length and then
 * the text. Writing completes a new object before the slot is pointed at it, and
 * ReadDescriptionOfDatabase puts an open and a release around the reader.
 */
#include "Engine/storage/DatabaseDescription.h"

#include <cstring>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

namespace {

bool hasDescriptions(DataFile* file) {
  return file != nullptr && LoadHeaderAndLayout(*file) == kStatusOk &&
         file->header_.version >= kVersionWithTenReservedSlots;
}

}  // namespace

uint32_t ReadDescription(DataFile* file, char* buffer) {
  // Done first, so that a file without a description leaves an empty string in the buffer.
  if (buffer != nullptr) buffer[0] = 0;
  if (!hasDescriptions(file)) return 0;
  DiskAddress address;
  if (GetSlotAddress(*file, kSlotDescription, &address, true) != kStatusOk ||
      address.offsetByte == 0)
    return 0;
  MemHandle handle;
  MemHandleInit(&handle);
  uint32_t size = 0;
  uint8_t head[kDescriptionLengthBytes];
  if (MemHandleOpen(&handle, file, address.offsetByte, address.sector) != kStatusOk ||
      MemHandleSize(&handle, &size) != kStatusOk || size < kDescriptionLengthBytes ||
      MemHandleReadWrite(&handle, 0, head, kDescriptionLengthBytes, 1) != kStatusOk) {
    return 0;
  }
  const uint32_t length = getLe32(head);
  // Added in 64 bits: a damaged length of 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits and pass
  // the check.
  if (uint64_t{length} + kDescriptionLengthBytes > size) return 0;
  if (buffer != nullptr) {
    if (MemHandleReadWrite(&handle, kDescriptionLengthBytes, buffer, length, 1) != kStatusOk)
      return 0;
    buffer[length] = 0;
  }
  return length;
}

bool WriteDescription(DataFile* file, const char* text, uint32_t length) {
  if (!hasDescriptions(file) || file->readOnly()) return false;
  if (text == nullptr) return true;
  DiskAddress old;
  if (GetSlotAddress(*file, kSlotDescription, &old, true) != kStatusOk) return false;
  // Stays an empty address when length is 0, and storing that in the slot is what removes the
  // description.
  DiskAddress fresh;
  if (length > 0) {
    if (uint64_t{length} + kDescriptionLengthBytes > UINT32_MAX) return false;
    std::vector<uint8_t> bytes(kDescriptionLengthBytes + length);
    putLe32(bytes.data(), length);
    std::memcpy(bytes.data() + kDescriptionLengthBytes, text, length);
    MemHandle handle;
    MemHandleInit(&handle);
    if (MemHandleCreate(&handle, file, static_cast<uint32_t>(bytes.size()), &fresh) != kStatusOk)
      return false;
    if (MemHandleReadWrite(&handle, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), 0) !=
        kStatusOk) {
      (void)MemHandleFree(&handle);
      return false;
    }
  }
  // Until this succeeds the slot names the old object, so a failure before it keeps the old
  // description readable.
  if (SetSlotAddress(*file, kSlotDescription, fresh.offsetByte, fresh.sector, true) != kStatusOk) {
    (void)MemHandleFreeAt(file, fresh.offsetByte, fresh.sector);
    return false;
  }
  (void)MemHandleFreeAt(file, old.offsetByte, old.sector);
  return true;
}

Status ReadDescriptionOfDatabase(const std::string& path, std::string* description) {
  description->clear();
  DataFile* file = nullptr;
  Status status = OpenDataFileByName(&file, path.c_str(), kRoleProbe, kOpenReadOnly, nullptr, 0,
                                     nullptr, nullptr, kStatusOk);
  if (status != kStatusOk) return status;
  const uint32_t length = ReadDescription(file, nullptr);
  if (length > 0) {
    // The first read gave the length, the second fills the buffer, with one more byte for the
    // closing 0. Should the second fail, it returns 0 and the description stays empty.
    std::vector<char> text(uint64_t{length} + 1);
    description->assign(text.data(), ReadDescription(file, text.data()));
  }
  DataFile::release(file);
  return kStatusOk;
}

}  // namespace norvane
