#pragma once
// The format directory of a format file: a B-tree whose root is in record
// slot 0, keyed by format name (compared without regard to case), with 19
// data bytes per entry:
//     0   5  address of item 0, the Format blob (offset byte, 32-bit sector)
//     5   5  address of item 1, the description {32-bit length, text}
//    10   5  address of item 2, the definitions block (kept for the client)
//    15   2  format flags set by the client (kFormatNeverListed, ...)
//    17   2  generation: raised by 1 whenever item 0 is replaced
// Entries have a fixed size, so changes are made in place. The items are
// large objects; a replaced one is freed.
//
// REQUIRES: the engine's window thread; nothing is cached between calls.

#include <cstdint>
#include <functional>
#include <string>

#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;

namespace format_directory {
inline constexpr uint32_t kItemCount = 3;
inline constexpr uint32_t kAddressBytes = 5;
inline constexpr uint32_t kFlagsOffset = 15;
inline constexpr uint32_t kGenerationOffset = 17;
inline constexpr uint32_t kEntryBytes = 19;
inline constexpr uint32_t kMaxNameBytes = 63;

// True for a format name that a directory entry can hold (not null, at
// most kMaxNameBytes bytes).
bool NameFits(const char* name);
}  // namespace format_directory

inline constexpr int kFormatItemBlob = 0;
inline constexpr int kFormatItemDescription = 1;
inline constexpr int kFormatItemDefinitions = 2;

inline constexpr uint16_t kFormatNeverListed = 1;
inline constexpr uint16_t kFormatListedInModes0And2 = 2;

struct FormatEntry {
  DiskAddress item[format_directory::kItemCount];
  uint16_t flags = 0;
  uint16_t generation = 0;
};

// 0, 17 when the name is absent or longer than 63 bytes.
Status FindFormatEntry(DataFile& file, const char* name, FormatEntry* entry);

// Makes address item k of the name and frees the item it replaces. An
// absent name gets a zero entry for item 0 (17 for items 1 and 2; nothing
// happens for no item); item 0 set to no item removes the entry.
// *entryChanged (may be null) tells whether an entry was added or removed.
Status SetFormatItem(DataFile& file, const char* name, int k, DiskAddress address,
                     bool* entryChanged);
// In place; 17 for an absent name.
Status SetFormatFlags(DataFile& file, const char* name, uint16_t flags);
Status SetFormatGeneration(DataFile& file, const char* name, uint16_t generation);

// Visits the entries in name order while visit answers true.
Status ForEachFormatEntry(
    DataFile& file,
    const std::function<bool(const std::string& name, const FormatEntry& entry)>& visit);

}  // namespace norvane
