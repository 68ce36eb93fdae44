#pragma once
// Items reached through record slots: the slot's entry (RecordSlots.h)
// holds the item's address (Items.h), and is updated whenever the item
// moves.
//
// REQUIRES: the engine's window thread (see BlockFile.h).

#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;

// The bytes of the slot's item (length 0 for an empty slot); 22 and 23 for
// a slot beyond highestEntry or freed. The bytes stay valid until the next
// cache read of another sector and must not be changed.
Status ReadSlotItem(BlockFile& file, uint32_t slot, uint8_t** data, uint32_t* length);
// Stores length bytes as the slot's item (length 0 deletes it).
Status WriteSlotItem(BlockFile& file, uint32_t slot, const uint8_t* data, uint32_t length);
// Gives a new slot (never a reused one) holding length bytes.
Status CreateSlotItem(BlockFile& file, uint32_t* slot, const uint8_t* data, uint32_t length);

}  // namespace norvane
