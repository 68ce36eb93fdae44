/*
 * Lets B-tree code read and write its blocks as items of a block file. Reads check the address
 * form before ReadAtAddress, writes go to WriteItem, and the two queries answer from the file's
 * loaded header.
 */
#include "Engine/storage/shared/BlockFileTreeItems.h"

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/Items.h"

namespace norvane {

// Files of this format version and later may hold a one-entry leaf in a
// tree address.
inline constexpr uint8_t kInlineLeavesVersion = 3;

Status BlockFileTreeItems::readItem(TreeAddress address, bool writeIntent, const uint8_t** data,
                                    uint32_t* length) {
  // On this return data and length are left untouched, so callers must look at the status first.
  if (!IsItemOffsetByte(address.offsetByte)) return kStatusBadDiskAddress;
  uint8_t* bytes = nullptr;
  const Status st =
      ReadAtAddress(file_, address.offsetByte, address.sector, writeIntent, &bytes, length);
  *data = bytes;
  return st;
}

Status BlockFileTreeItems::writeItem(TreeAddress* address, const uint8_t* data, uint32_t length) {
  bool moved = false;
  // The address is passed on by pointer, so a change of place reaches the caller there and the
  // moved flag is dropped.
  return WriteItem(file_, address, data, length, &moved);
}

uint32_t BlockFileTreeItems::addressWidth() const { return file_.header_.values.diskAddressWidth; }

bool BlockFileTreeItems::inlineLeaves() const {
  return file_.header_.version >= kInlineLeavesVersion;
}

}  // namespace norvane
