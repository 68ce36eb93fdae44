#pragma once
// The check of the 20-byte folder digest some opening requests carry.

#include <cstdint>
#include <string>

namespace norvane::engine {

// True when digest is null or all zeros, or equals SHA-1 over the folder
// part of path (the bytes before its last '/' or '\', a separator in the
// first position not counted), every '\' taken as '/' and every byte
// upper-cased by the Windows-1252 table.
bool FolderDigestMatches(const std::string& path, const uint8_t* digest);

}  // namespace norvane::engine
