#pragma once
// Named items: an initialisation file kept inside a block file, read and
// written with the semantics of the private-profile calls. Two levels of
// B-trees: the directory tree (root in the file's named-item directory
// slot) maps section names to the root of the section's tree, packed in
// the file's disk-address width; a section tree maps key names to the
// packed address of the value item (at most 255 bytes, no terminator).
// Names compare without regard to letter case (CompareCaseless). An empty
// value is no item, and reads as absent.
//
// The directory lives in slot 2 of a file opened with a non-zero role (a
// format file), in slot 9 of a database of format version 4 or later; an
// older database has no named items: reads find nothing, writes fail.
//
// Nothing is cached: every call opens its cursors and ends them.
// REQUIRES: the engine's window thread.

#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;

// Section and key names longer than this are refused by writers (and never
// found by readers), so that two entries always fit a tree block.
inline constexpr uint32_t kMaxNamedItemNameBytes = 80;
inline constexpr uint32_t kMaxNamedItemValueBytes = 255;
// The text reader of DbGetProfileInt reads at most this many characters.
inline constexpr uint32_t kProfileIntTextBytes = 10;

// The file's named-item directory slot; false when it has none.
bool NamedItemDirectorySlot(DataFile* file, uint32_t* slot);

// With key: the value, cut to size - 1 bytes and 0-terminated; the default
// the same way when absent. The result is the bytes copied (without the 0).
// With key null: the names of the section's keys, each 0-terminated, and
// one more 0, as many as fit in size - 2 bytes (the last one cut); the
// result is the total without the final 0. size 0 gives 0 and touches
// nothing; buffer null only measures.
uint32_t DbGetProfileString(const char* section, const char* key, const char* defaultText,
                            char* buffer, uint32_t size, DataFile* file);
// The decimal number at the start of the value as strtol reads it; the
// default when the value is empty or absent.
int32_t DbGetProfileInt(const char* section, const char* key, int32_t defaultValue, DataFile* file);
// The first min(value length, size) bytes of the value; 0 when absent.
uint32_t DbGetProfileBinary(DataFile* file, const char* section, const char* key, uint8_t* buffer,
                            uint32_t size);

// Writes text (no terminator) as the value; text null deletes the key, key
// null the whole section (and frees its values). A null file counts as
// success. False for a read-only file, a value of 256 bytes or more, a
// name longer than kMaxNamedItemNameBytes, or any tree or item failure.
bool DbWriteProfileString(const char* section, const char* key, const char* text, DataFile* file);
bool DbWriteProfileBinary(DataFile* file, const char* section, const char* key, const uint8_t* data,
                          uint32_t length);

// Replaces name (a buffer of size bytes) by the first section name that
// sorts after it, cut to size - 1 bytes and 0-terminated; false when none.
bool DbNextSectionName(char* name, uint32_t size, DataFile* file);
// All entries of a section as {8-bit key length, key, 0, 32-bit value
// length, value} in key order (empty keys skipped); the total size (buffer
// null: only the size); 0 for an absent section.
uint32_t DbGetProfileSection(DataFile* file, uint8_t* buffer, const char* section);

// Copies every section and key of source into destination (names shorter
// than 255 bytes; unreadable values are skipped), then stores the
// destination's directory root. The status of that store.
Status DbCopyNamedItems(DataFile* destination, DataFile* source);

}  // namespace norvane
