#pragma once
// The 20-byte digest of a file's folder: some opening requests carry one
// to check, and macro change notices reach the format files of one folder.

#include <cstdint>
#include <string>

namespace norvane::engine {

// True when digest is null or all zeros, or equals SHA-1 over the folder
// part of path (the bytes before its last '/' or '\', a separator in the
// first position not counted), every '\' taken as '/' and every byte
// upper-cased by the Windows-1252 table.
bool FolderDigestMatches(const std::string& path, const uint8_t* digest);

// That SHA-1 of path's folder part (20 bytes to out): two files in one
// folder have the same digest.
void FolderDigestOf(const std::string& path, uint8_t* out);

}  // namespace norvane::engine
