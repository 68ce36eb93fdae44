#pragma once
// Whole byte strings kept as large objects (MemHandle.h): the blobs, rules
// texts, descriptions and definition blocks of a format file.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <vector>

#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;

// Stores length bytes as a new object; length 0 gives the empty address.
// On failure nothing is left and *address is empty.
Status StoreNewObject(BlockFile& file, const uint8_t* data, uint32_t length, DiskAddress* address);
// The whole object at the address (empty for the empty address).
Status ReadWholeObject(BlockFile& file, DiskAddress address, std::vector<uint8_t>* out);
// Frees the object at the address (0 for the empty address).
Status FreeObject(BlockFile& file, DiskAddress address);
bool HasObject(DiskAddress address);

}  // namespace norvane
