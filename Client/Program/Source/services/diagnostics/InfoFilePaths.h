#pragma once
// The files the system-information display names by kind.
//
// REQUIRES: the UI thread.

#include <cstdint>

namespace norvane {

inline constexpr int kInfoFileErrorLog = 5;
inline constexpr int kInfoFileZizedodIni = 21;

// The path of a kind into buffer (size bytes with the zero): 5 the error
// log's; 21 ZIZEDOD.INI in the program's folder, or the path that file's
// [Files] key "ZIZEDOD.INI" names. Any other kind, and a path that does
// not fit, give an empty text (never a cut path).
void GetInfoFilePath(int kind, char* buffer, std::uint32_t size);

}  // namespace norvane
