#pragma once
// The description of a block file of format version 4 or later: the large
// object at record slot 6 holding a 32-bit length, then that many bytes of
// text (no terminator). An empty slot means no description.
//
// REQUIRES: the engine's window thread.

#include <cstdint>
#include <string>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;

inline constexpr uint32_t kDescriptionLengthBytes = 4;

// The description's length; with a buffer (of length + 1 bytes) also the
// text and a 0. 0 below format version 4, when there is none, or when the
// stored object is damaged (its length passes the object's end).
uint32_t ReadDescription(DataFile* file, char* buffer);
// Replaces the description: false below format version 4, for a read-only
// file, or when it cannot be written. text null: true, nothing changes;
// length 0 removes it. The old object is freed after the slot names the
// new one.
bool WriteDescription(DataFile* file, const char* text, uint32_t length);

// Opens the database at path read-only in the probe role (or finds it
// open), reads its description and gives the use back. 0 with the text,
// or the status of the failed open.
Status ReadDescriptionOfDatabase(const std::string& path, std::string* description);

}  // namespace norvane
